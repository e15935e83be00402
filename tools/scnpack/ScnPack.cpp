/*
 * Builds and lists scenario packages held in memory as strings. A package is a tag and an entry
 * count, then for each entry a tag, a fixed-size name field, a size and the bytes, with numbers in
 * little-endian order. BuildPackage checks the entries before it lets the raw builders lay them
 * out, and ListPackage walks the same layout with a check before each read.
 */
#include "ScnPack.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <zlib.h>

namespace NScnPack
{
namespace
{
// Lowest byte first: 0x01020304 is written as 04 03 02 01.
void PutLe32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((value >> (8 * i)) & 0xffu));
}

// The caller must make sure that four bytes exist at this position.
uint32_t GetLe32(const std::string& in, size_t at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(in[at + size_t(i)])) << (8 * i);
    return value;
}
} // namespace

uint32_t Crc32(const std::string& bytes)
{
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// Checks nothing: tag and size are written as given, even if size differs from the length of
// bytes. The name is cut or zero-padded to kNameBytes.
std::string BuildRawEntry(const std::string& nameField, uint32_t tag, uint32_t size, const std::string& bytes)
{
    std::string out;
    PutLe32(out, tag);
    std::string field = nameField.substr(0, kNameBytes);
    field.resize(kNameBytes, '\0');
    out += field;
    PutLe32(out, size);
    out += bytes;
    return out;
}

// The count is also taken as given and may differ from the number of entries; BuildPackage passes
// the true one.
std::string BuildRawPackage(const Entries& entries, uint32_t count)
{
    std::string out;
    PutLe32(out, kPackageTag);
    PutLe32(out, count);
    for (const auto& [name, bytes] : entries)
        out += BuildRawEntry(name, kEntryTag, uint32_t(bytes.size()), bytes);
    return out;
}

bool BuildPackage(const Entries& entries, std::string& package, std::string& error)
{
    for (const auto& [name, bytes] : entries)
    {
        // A name of exactly kNameBytes is refused too, since the field needs room for the zero
        // that ListPackage looks for.
        if (name.empty() || name.size() >= kNameBytes)
        {
            error = "entry name \"" + name + "\" is empty or too long";
            return false;
        }
        if (bytes.size() > kMaxEntryBytes)
        {
            error = "entry " + name + " has " + std::to_string(bytes.size()) + " bytes, more than " +
                    std::to_string(kMaxEntryBytes);
            return false;
        }
    }
    package = BuildRawPackage(entries, uint32_t(entries.size()));
    return true;
}

bool ListPackage(const std::string& package, std::string& listing, std::string& error)
{
    // The two leading numbers take 8 bytes; the size is tested first so that GetLe32 stays in
    // range.
    if (package.size() < 8 || GetLe32(package, 0) != kPackageTag)
    {
        error = "not a scenario package";
        return false;
    }
    const uint32_t count = GetLe32(package, 4);
    size_t at = 8;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The position never passes the package's end, so the subtraction cannot wrap. A count
        // that is too high ends here.
        if (package.size() - at < kEntryHeaderBytes)
        {
            error = "entry " + std::to_string(i) + " is cut short";
            return false;
        }
        if (GetLe32(package, at) != kEntryTag)
        {
            error = "entry " + std::to_string(i) + " has a wrong tag";
            return false;
        }
        const char* field = package.data() + at + 4;
        // The search stays within the name field, so a missing zero is noticed instead of reading
        // on into the size.
        const void* end = std::memchr(field, 0, kNameBytes);
        if (!end)
        {
            error = "entry " + std::to_string(i) + " has an unterminated name";
            return false;
        }
        const std::string name(field, size_t(static_cast<const char*>(end) - field));
        const uint32_t size = GetLe32(package, at + 4 + kNameBytes);
        at += kEntryHeaderBytes;
        // Size is compared with the bytes left, which avoids a sum that could overflow.
        if (size > kMaxEntryBytes || package.size() - at < size)
        {
            error = "entry " + name + " is too large or cut short";
            return false;
        }
        char line[64];
        std::snprintf(line, sizeof(line), " %u %08x\n", size, Crc32(package.substr(at, size)));
        // Lines are appended as entries pass, so after a failure listing still holds the earlier
        // ones.
        listing += name + line;
        at += size;
    }
    char last[32];
    // This checksum covers the whole package, headers included.
    std::snprintf(last, sizeof(last), "crc32 %08x\n", Crc32(package));
    listing += last;
    return true;
}

bool ReadFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file is normal; only a real read error sets bad.
    return !in.bad();
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}
} // namespace NScnPack
