/*
 * Turns the runtime's memory counters into fields of Lua tables and resets them on request. The
 * functions that fetch counters copy them into native values before writing to Lua; pool figures
 * are copied under the pool manager's lock, which is released before the first push.
 * FillAllStatsTables combines the misc, heap and manager fills. Managers are addressed by number,
 * and a call naming one other than 0 leaves the table or the counters as they were.
 */
#include "Framework/VRMemoryStatistics.h"

#include "Framework/VRLua.h"
#include "Framework/VRLuaState.h"
#include "Kernel/VRMemoryPool.h"

#include <mutex>

namespace Vireo
{
namespace
{
// Read once at start-up, like every other user of the runtime's pools.
CPoolManager* const g_StatsManager = &GetGlobalPoolManager();

struct SPoolSummary
{
    SMemoryStats m_Stats;
    int32_t m_ChunkOverhead;
    int32_t m_ChunkSize;
    int32_t m_ChunkCount;
    int32_t m_FreeHoles;
    int32_t m_FreeTops;
};

// One whole reading of the manager, so that its totals and its pools come from the same hold of
// the lock.
struct SManagerSummary
{
    SMemoryStats m_Stats;
    int32_t m_HeapOverflow;
    SPoolSummary m_Pools[CPoolManager::kPoolCount];
};

// Numbers reach the scripts as single-precision floats.
void SetNumber(lua_State* lua, int32_t table, const char* key, int32_t value)
{
    // Above 2^24 the float rounds: 16777217 arrives as 16777216. The push also raises the stack by
    // one, so the table index must not be relative to the top.
    lua_pushnumber(lua, lua_Number(float(value)));
    lua_setfield(lua, table, key);
}

// Gathered under the manager's lock; Lua, which allocates from the same
// manager, is filled only afterwards.
SPoolSummary GatherPool(int32_t pool)
{
    const CMemoryPool& source = g_StatsManager->GetPool(pool);
    SPoolSummary summary;
    summary.m_Stats = source.GetStats();
    // Taken from the manager's hit counters for this pool, not from the pool itself.
    summary.m_ChunkOverhead = g_StatsManager->GetHitStats(pool).BytesCurrent;
    summary.m_ChunkSize = source.GetBlockSize();
    summary.m_ChunkCount = source.GetBlockCount();
    summary.m_FreeHoles = source.GetFreeListLength();
    summary.m_FreeTops = source.GetUntouchedCount();
    return summary;
}

void PushPoolSummary(lua_State* lua, int32_t table, const SPoolSummary& summary)
{
    FillMemoryStatsTable(lua, table, summary.m_Stats);
    SetNumber(lua, table, "ChunkOverhead", summary.m_ChunkOverhead);
    SetNumber(lua, table, "ChunkSize", summary.m_ChunkSize);
    SetNumber(lua, table, "ChunkCount", summary.m_ChunkCount);
    SetNumber(lua, table, "FreeHoles", summary.m_FreeHoles);
    SetNumber(lua, table, "FreeTops", summary.m_FreeTops);
    // The sum of the two free counts: 3 holes and 5 untouched blocks give 8.
    SetNumber(lua, table, "FreeChunks", summary.m_FreeHoles + summary.m_FreeTops);
}

bool IsAnswered(int32_t manager) { return manager == 0; }

int32_t AbsoluteIndex(lua_State* lua, int32_t index)
{
    // With five values on the stack, -1 becomes 5 and -2 becomes 4. Positive indices, and
    // pseudo-indices at or below LUA_REGISTRYINDEX, do not depend on the top and pass unchanged.
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(lua) + index + 1 : index;
}
} // namespace

void FillMemoryStatsTable(lua_State* lua, int32_t table, const SMemoryStats& stats)
{
    table = AbsoluteIndex(lua, table);
    const struct
    {
        const char* m_Name;
        int32_t m_Value;
    } counters[] = {
        {"CallsAlloc", stats.CallsAlloc},
        {"CallsFree", stats.CallsFree},
        {"CallsPeak", stats.CallsPeak},
        {"CallsCurrent", stats.CallsCurrent},
        {"BytesAlloc", stats.BytesAlloc},
        {"BytesFree", stats.BytesFree},
        {"BytesPeak", stats.BytesPeak},
        {"BytesCurrent", stats.BytesCurrent},
        {"GlobalCallsAlloc", stats.GlobalCallsAlloc},
        {"GlobalCallsFree", stats.GlobalCallsFree},
        {"GlobalCallsPeak", stats.GlobalCallsPeak},
        {"GlobalCallsCurrent", stats.GlobalCallsCurrent},
        {"GlobalBytesAlloc", stats.GlobalBytesAlloc},
        {"GlobalBytesFree", stats.GlobalBytesFree},
        {"GlobalBytesPeak", stats.GlobalBytesPeak},
        {"GlobalBytesCurrent", stats.GlobalBytesCurrent},
    };
    for (const auto& counter : counters)
        SetNumber(lua, table, counter.m_Name, counter.m_Value);
}

void FillPoolSummaryTable(lua_State* lua, int32_t table, int32_t manager, int32_t pool)
{
    // The pool number is checked before it reaches GetPool; a bad one leaves the table without new
    // fields.
    if (!IsAnswered(manager) || pool < 0 || pool >= CPoolManager::kPoolCount)
        return;
    SPoolSummary summary;
    {
        std::lock_guard lock(g_StatsManager->GetLock());
        summary = GatherPool(pool);
    }
    PushPoolSummary(lua, AbsoluteIndex(lua, table), summary);
}

void FillManagerSummaryTable(lua_State* lua, int32_t table, int32_t manager)
{
    if (!IsAnswered(manager))
        return;
    table = AbsoluteIndex(lua, table);
    SManagerSummary summary;
    {
        // One hold of the lock covers the totals, the large allocations and the pools, so no
        // change made under that lock can fall between them.
        std::lock_guard lock(g_StatsManager->GetLock());
        g_StatsManager->AccumulatePoolStats(summary.m_Stats);
        summary.m_HeapOverflow = g_StatsManager->GetLargeStats().BytesCurrent;
        for (int32_t pool = 0; pool < CPoolManager::kPoolCount; ++pool)
            summary.m_Pools[pool] = GatherPool(pool);
    }
    FillMemoryStatsTable(lua, table, summary.m_Stats);
    SetNumber(lua, table, "HeapOverflow", summary.m_HeapOverflow);
    for (int32_t pool = 0; pool < CPoolManager::kPoolCount; ++pool)
    {
        // The key goes below its value, as lua_settable expects; that call pops both, so each
        // round leaves the stack level.
        lua_pushnumber(lua, pool);
        lua_newtable(lua);
        PushPoolSummary(lua, lua_gettop(lua), summary.m_Pools[pool]);
        lua_settable(lua, table);
    }
    // The pool keys start at 0, so a count from 1 would come out one short; the size is therefore
    // stored explicitly.
    NLua::SetTableSize(lua, table, CPoolManager::kPoolCount);
}

void FillMiscStatsTable(lua_State* lua, int32_t table)
{
    table = AbsoluteIndex(lua, table);
    SMemoryReport report;
    const int32_t actual = GatherMemoryReport(report, true, true);
    // Copied out before the first push, so the text stored under "Report" does not depend on what
    // the Lua calls below do.
    TString text(GetMemoryReportText());
    const SMemoryReportRow& managers = report.m_Rows[2];
    SetNumber(lua, table, "PeakHeapBytes", report.m_Rows[0].m_Memory);
    SetNumber(lua, table, "PeakHeapCalls", report.m_Rows[0].m_Hits);
    SetNumber(lua, table, "TotalAllocBytes", report.m_Rows[1].m_Memory);
    SetNumber(lua, table, "TotalAllocCalls", report.m_Rows[1].m_Hits);
    SetNumber(lua, table, "PresBytes", actual);
    SetNumber(lua, table, "ManagerMem", managers.m_Memory);
    SetNumber(lua, table, "ManagerHits", managers.m_Hits);
    SetNumber(lua, table, "ManagerUsed", managers.m_Used);
    SetNumber(lua, table, "ManagerAlign", managers.m_Align);
    SetNumber(lua, table, "ManagerMiss", managers.m_Misses);
    lua_pushlstring(lua, text.data(), text.size());
    lua_setfield(lua, table, "Report");
}

void FillHeapStatsTable(lua_State* lua, int32_t table)
{
    // A copy, so the counters written come from one reading even if filling the table moves the
    // live ones.
    const SMemoryStats heap = GetSystemHeapStats();
    FillMemoryStatsTable(lua, table, heap);
}

void FillAllStatsTables(lua_State* lua, int32_t misc, int32_t heap, int32_t managers)
{
    // All three are fixed before anything is pushed. Were managers still -1 at the final
    // lua_settable, it would name the new inner table instead of the caller's.
    misc = AbsoluteIndex(lua, misc);
    heap = AbsoluteIndex(lua, heap);
    managers = AbsoluteIndex(lua, managers);
    FillMiscStatsTable(lua, misc);
    FillHeapStatsTable(lua, heap);
    // Manager 0 gets its own table under the numeric key 0, matching the number the other
    // functions accept.
    lua_pushnumber(lua, 0);
    lua_newtable(lua);
    FillManagerSummaryTable(lua, lua_gettop(lua), 0);
    lua_settable(lua, managers);
}

int32_t GetStatsManagerCount() { return 1; }

int32_t GetStatsPoolCount() { return CPoolManager::kPoolCount; }

void ResetAllStats()
{
    ResetHeapStats();
    ResetManagerStats(0);
}

void ResetHeapStats() { GetSystemHeapStats().Reset(); }

void ResetManagerStats(int32_t manager)
{
    if (!IsAnswered(manager))
        return;
    // The manager has its counters reset pool by pool, over the same range the summary reads.
    for (int32_t pool = 0; pool < CPoolManager::kPoolCount; ++pool)
        g_StatsManager->ResetPoolStats(pool);
}

void ResetPoolStats(int32_t manager, int32_t pool)
{
    if (IsAnswered(manager))
        g_StatsManager->ResetPoolStats(pool);
}
} // namespace Vireo
