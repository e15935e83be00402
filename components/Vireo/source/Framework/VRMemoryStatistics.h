#pragma once

#include <cstdint>

struct lua_State;

namespace Vireo
{
struct SMemoryStats;

// The pool manager's and the system heap's counters as Lua tables (string
// keys, number values), filled into the table at a stack index of the
// calling state. Only manager 0, the global manager, is answered; other
// indexes leave the table untouched.
void FillMemoryStatsTable(lua_State* lua, int32_t table, const SMemoryStats& stats);
// One pool's own counters (in blocks) and its chunk figures.
void FillPoolSummaryTable(lua_State* lua, int32_t table, int32_t manager, int32_t pool);
// The nine pools' counters summed, "HeapOverflow" and a pool summary under
// each of the number keys 0 to 8 (table size 9).
void FillManagerSummaryTable(lua_State* lua, int32_t table, int32_t manager);
// Peak and whole-run figures of the memory report, with its text.
void FillMiscStatsTable(lua_State* lua, int32_t table);
void FillHeapStatsTable(lua_State* lua, int32_t table);
// Misc, heap, and the list of managers (the manager summary under key 0).
void FillAllStatsTables(lua_State* lua, int32_t misc, int32_t heap, int32_t managers);

int32_t GetStatsManagerCount();
int32_t GetStatsPoolCount();

// Each clears only the resettable counters; the Global ones go on.
void ResetAllStats();
void ResetHeapStats();
void ResetManagerStats(int32_t manager);
void ResetPoolStats(int32_t manager, int32_t pool);
} // namespace Vireo
