#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace NScnPack
{
inline constexpr uint32_t kPackageTag = 0xCAE62352u;
inline constexpr uint32_t kEntryTag = 0x53E67435u;
inline constexpr uint32_t kNameBytes = 256;
inline constexpr uint32_t kEntryHeaderBytes = 264;
inline constexpr uint32_t kMaxEntryBytes = 0x40000;

using Entries = std::vector<std::pair<std::string, std::string>>;

// The package of the entries (name, bytes), in order. False, with the
// reason, for a name of 256 characters or more or an entry over 262,144
// bytes (the game would refuse it).
bool BuildPackage(const Entries& entries, std::string& package, std::string& error);
// The raw form, unchecked: tests and fuzz seeds build damaged packages.
std::string BuildRawPackage(const Entries& entries, uint32_t count);
std::string BuildRawEntry(const std::string& nameField, uint32_t tag, uint32_t size, const std::string& bytes);

// One line per entry ("name size crc32") and a last line with the
// package's CRC-32; false, with the reason, where the package is damaged.
bool ListPackage(const std::string& package, std::string& listing, std::string& error);

uint32_t Crc32(const std::string& bytes);
bool ReadFile(const std::string& path, std::string& bytes);
bool WriteFile(const std::string& path, const std::string& bytes);
} // namespace NScnPack
