#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// A scenario arrives as one package file: a header (tag, entry count) and
// entries, each a 264-byte header (tag, 256-byte zero-terminated name, size)
// and its bytes. Little-endian, no padding.
namespace NScenario
{
inline constexpr uint32_t kPackageTag = 0xCAE62352u;
inline constexpr uint32_t kPackageEntryTag = 0x53E67435u;
inline constexpr uint32_t kPackageHeaderBytes = 8;
inline constexpr uint32_t kPackageNameBytes = 256;
inline constexpr uint32_t kPackageEntryHeaderBytes = 264;
inline constexpr uint32_t kPackageEntryMaxBytes = 0x40000;

// A name the unpacker writes: not empty, not "." or "..", without '/', '\\'
// or ':', so that it stays inside the target folder.
bool IsPlainPackageFileName(std::string_view name);
} // namespace NScenario

// Unpacks every entry into folder (ending in a separator). True when the
// package opened, its tag matched and every entry was written; entries
// written before a failure stay. A refused name, an oversize entry or a
// package that ends early fails without writing that entry.
bool ExtractScenarioPackage(const std::string& folder, const std::string& packagePath);

// The zlib CRC-32 of the whole file, read in 1 MiB blocks through one
// process-wide buffer (not re-entrant); 0 when it cannot be opened.
uint32_t ComputeFileCrc32(const std::string& path);
