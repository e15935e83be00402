#pragma once
#include <cstdint>
#include <string>

// Prints the animal types, paper dolls and one reserve's
// population definitions of a data folder, read as the game reads them.
namespace NPopulationDump
{
// False, with out holding the reason, when the types file cannot be read.
bool DumpPopulationData(const std::string& folder, int32_t reserve, std::string& out);
// The sizes and per-layer bit counts of a forbidden map file; false, with out
// holding the reason, when it is refused.
bool DumpMap(const std::string& path, std::string& out);
} // namespace NPopulationDump
