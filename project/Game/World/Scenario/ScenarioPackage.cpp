/*
 * Unpacks a scenario package into a folder and computes file checksums. Extraction reads the
 * header, then walks the entries in file order, checking each one's tag, size and name before its
 * bytes are read and its file is created. It stops at the first failure, and the smart pointer
 * around each FILE closes it on every return path.
 */
#include "Game/World/Scenario/ScenarioPackage.h"

#include "Base/Debug.h"
#include "platform/System/FileSystem.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>
#include <zlib.h>

namespace NScenario
{
bool IsPlainPackageFileName(std::string_view name)
{
    // The colon is refused along with the slashes because Windows gives it a meaning in paths, as
    // in the drive prefix of "C:x".
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}
} // namespace NScenario

namespace NScenarioPackageDetail
{
uint32_t ReadLe32(const uint8_t* bytes)
{
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
    // fit a signed int. The bytes 52 23 E6 CA give 0xCAE62352.
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

struct SFileCloser
{
    void operator()(FILE* file) const
    {
        if (file)
            std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<FILE, SFileCloser>;

// The entry's name when its field holds a terminated plain name.
bool ReadEntryName(const uint8_t* field, std::string& name)
{
    // The search ends at the field's 256 bytes, so a name has at most 255 characters and a field
    // without a zero is refused.
    const void* end = std::memchr(field, 0, NScenario::kPackageNameBytes);
    if (!end)
        return false;
    name.assign(reinterpret_cast<const char*>(field), size_t(static_cast<const uint8_t*>(end) - field));
    return NScenario::IsPlainPackageFileName(name);
}
} // namespace NScenarioPackageDetail

bool ExtractScenarioPackage(const std::string& folder, const std::string& packagePath)
{
    using namespace NScenarioPackageDetail;
    const FilePtr package(NPlatform::OpenFile(packagePath, "rb"));
    if (!package)
        return false;
    uint8_t header[NScenario::kPackageHeaderBytes];
    if (std::fread(header, 1, sizeof(header), package.get()) != sizeof(header) ||
        ReadLe32(header) != NScenario::kPackageTag)
        return false;
    const uint32_t count = ReadLe32(header + 4);
    // One buffer of the largest allowed entry, 256 KiB, serves all entries. The size check below
    // must therefore stay ahead of the read into it.
    std::vector<uint8_t> buffer(NScenario::kPackageEntryMaxBytes);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t entry[NScenario::kPackageEntryHeaderBytes];
        if (std::fread(entry, 1, sizeof(entry), package.get()) != sizeof(entry))
        {
            DebugPrintf("ExtractScenarioPackage: %s ends in entry %u's header\n", packagePath.c_str(), i);
            return false;
        }
        // The size follows the 4-byte tag and the 256-byte name, at offset 260 of the 264-byte
        // entry header.
        const uint32_t size = ReadLe32(entry + 4 + NScenario::kPackageNameBytes);
        std::string name;
        if (ReadLe32(entry) != NScenario::kPackageEntryTag || size > NScenario::kPackageEntryMaxBytes)
            return false;
        if (!ReadEntryName(entry + 4, name))
        {
            DebugPrintf("ExtractScenarioPackage: entry %u of %s has no plain file name\n", i, packagePath.c_str());
            return false;
        }
        // The bytes are read in full before the output is opened, so a package that ends here
        // leaves no partial file for this entry.
        if (std::fread(buffer.data(), 1, size, package.get()) != size)
        {
            DebugPrintf("ExtractScenarioPackage: %s ends in %s\n", packagePath.c_str(), name.c_str());
            return false;
        }
        // A size of zero skips the write but still creates an empty file.
        const FilePtr out(NPlatform::OpenFile(folder + name, "wb"));
        if (!out || (size != 0 && std::fwrite(buffer.data(), 1, size, out.get()) != size))
            return false;
    }
    return true;
}

uint32_t ComputeFileCrc32(const std::string& path)
{
    static std::vector<uint8_t> s_block(size_t(1) << 20);
    const NScenarioPackageDetail::FilePtr file(NPlatform::OpenFile(path, "rb"));
    if (!file)
        return 0;
    // This call yields zlib's starting value. Feeding each result into the next call gives the
    // same checksum as one pass over the whole file, whatever the block size.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;)
    {
        const size_t read = std::fread(s_block.data(), 1, s_block.size(), file.get());
        if (read == 0)
            break;
        crc = crc32(crc, s_block.data(), static_cast<uInt>(read));
    }
    return static_cast<uint32_t>(crc);
}
