#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace NArcTool
{
// The largest archive the game's 32-bit offsets can address.
constexpr uint64_t kMaxArchiveBytes = 0x7fffffff;

// Packs every file under folder into arcPath and the ".tab" beside it. An
// archive is one flat name space: two files whose names give the same key
// are refused, as is output above kMaxArchiveBytes. A version puts the
// downloaded-content version entry first in the table.
bool PackFolder(const std::string& folder, const std::string& arcPath, std::optional<uint32_t> version,
                std::string& error);
// Prints the table's entries (key, offset, size) in file order.
bool ListArchive(const std::string& tabPath, std::ostream& out, std::string& error);
// Writes the entry found under name (any folder, any case) to outPath.
bool ExtractEntry(const std::string& arcPath, const std::string& name, const std::string& outPath,
                  std::string& error);

std::string TablePathOf(const std::string& arcPath);
} // namespace NArcTool
