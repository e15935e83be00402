/*
 * Packs a folder into an archive, which is the files' bytes laid end to end, and a table of
 * little-endian 32-bit words that locates them. PackFolder lets PlanArchive collect the files and
 * refuse clashes and excess size before any output is created, then copies the data in the
 * collected order while the table grows in memory. ListArchive needs the table alone, while
 * ExtractEntry looks names up through CArchive.
 */
#include "ArcPack.h"

#include "Base/Archive.h"
#include "Base/Directory.h"
#include "Base/File.h"
#include "Base/Hash.h"
#include "Base/Path.h"
#include "platform/System/FileSystem.h"

#include <algorithm>
#include <map>
#include <vector>

namespace NArcTool
{
namespace
{
// The name gives the key and the path opens the file on disk. The size stays 0 until PlanArchive
// has opened the file, and CopyInto then insists on exactly that many bytes.
struct SPackedFile
{
    std::string name;
    std::string path;
    uint64_t size = 0;
};

class CFileCollector : public CCallback
{
public:
    int OnFile(const std::string&, const std::string& name, const std::string& fullPath) override
    {
        files.push_back({name, fullPath, 0});
        return 0;
    }
    std::vector<SPackedFile> files;
};

// Hashes the base name in lower case, so "Models\Deer.MDL" and "deer.mdl" share a key. The clash
// check and the table rows must both use this function, or the check would not cover the keys that
// are written.
uint32_t EntryKey(const std::string& name)
{
    const std::string lower = GetBaseNameLower(name);
    return HashLittle(lower.data(), lower.size(), 0);
}

// Shifting out one byte at a time gives the same result on a host of any byte order: 0x0A0B0C0D
// becomes 0D 0C 0B 0A.
std::string Le32(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// The bytes must be unsigned: a signed byte of 0x80 or more would extend its sign over the higher
// bytes of the result.
uint32_t FromLe32(const unsigned char* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool WriteAll(NLibrary::CFile& out, const void* data, size_t size)
{
    size_t written = 0;
    // Zero bytes succeed without a call, so the possibly null data pointer of an empty buffer does
    // not get to Write.
    return size == 0 || (out.Write(data, 1, size, &written) == 0 && written == size);
}

bool CopyInto(NLibrary::CFile& out, const SPackedFile& file, std::string& error)
{
    NLibrary::CFile in;
    if (!in.OpenOnDisk(file.path))
    {
        error = "cannot read " + file.path;
        return false;
    }
    std::vector<char> buffer(1 << 20);
    uint64_t left = file.size;
    // Copies in chunks of at most 1 MiB; a file of 2.5 MiB takes three. A file that shrank since
    // PlanArchive measured it fails on a short read, and bytes added since are left out, so the
    // offsets in the table stay right.
    while (left > 0)
    {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        size_t read = 0;
        in.Read(buffer.data(), 1, chunk, &read);
        if (read != chunk || !WriteAll(out, buffer.data(), chunk))
        {
            error = "copy of " + file.path + " failed";
            return false;
        }
        left -= chunk;
    }
    return true;
}

// Checks names and sizes before anything is written.
bool PlanArchive(const std::string& folder, std::vector<SPackedFile>& files,
                 std::map<uint32_t, size_t>& byKey, std::string& error)
{
    CFileCollector collector;
    ScanDirectory(collector, folder);
    files = std::move(collector.files);
    if (files.empty())
    {
        error = "nothing to pack in " + folder;
        return false;
    }
    uint64_t total = 0;
    for (size_t i = 0; i < files.size(); ++i)
    {
        const uint32_t key = EntryKey(files[i].name);
        // The version key is reserved even when the caller asks for no version entry.
        if (key == CArchive::VersionKey())
        {
            error = files[i].path + " has the name of the version entry";
            return false;
        }
        // When the key is taken, emplace keeps the first index, so the message can name both
        // files.
        auto [it, added] = byKey.emplace(key, i);
        if (!added)
        {
            error = files[i].path + " and " + files[it->second].path + " give the same key";
            return false;
        }
        NLibrary::CFile in;
        if (!in.OpenOnDisk(files[i].path))
        {
            error = "cannot read " + files[i].path;
            return false;
        }
        files[i].size = static_cast<uint64_t>(in.GetSize());
        total += files[i].size;
        // The 64-bit sum cannot wrap before it is tested: two files of 0x40000000 bytes give
        // 0x80000000, one above the limit. Passing this test is also what makes PackFolder's casts
        // to 32 bits lossless.
        if (total > kMaxArchiveBytes)
        {
            error = "the archive would be larger than 2 GiB";
            return false;
        }
    }
    return true;
}
} // namespace

std::string TablePathOf(const std::string& arcPath) { return RemoveExtension(arcPath) + ".tab"; }

bool PackFolder(const std::string& folder, const std::string& arcPath, std::optional<uint32_t> version,
                std::string& error)
{
    std::vector<SPackedFile> files;
    std::map<uint32_t, size_t> byKey;
    if (!PlanArchive(folder, files, byKey, error))
        return false;

    const size_t separator = arcPath.find_last_of("\\/");
    // A separator at position 0 means the archive lies directly below the root, where there is no
    // folder to create.
    if (separator != std::string::npos && separator > 0)
        NPlatform::CreateDirectories(NPlatform::ResolvePath(arcPath.substr(0, separator)));
    NLibrary::CFile arc;
    if (!arc.OpenOnDisk(arcPath, 1))
    {
        error = "cannot write " + arcPath;
        return false;
    }
    // The first word counts the packed files; the version row is not part of it.
    std::string table = Le32(static_cast<uint32_t>(files.size()));
    if (version)
        table += Le32(CArchive::VersionKey()) + Le32(*version) + Le32(0);
    // A running sum of the sizes: files of 10, 4 and 0 bytes start at 0, 10 and 14. The order must
    // match that of the copies.
    uint32_t offset = 0;
    for (const SPackedFile& file : files)
    {
        if (!CopyInto(arc, file, error))
            return false;
        table += Le32(EntryKey(file.name)) + Le32(offset) + Le32(static_cast<uint32_t>(file.size));
        offset += static_cast<uint32_t>(file.size);
    }
    // The table is written last, so a failed copy does not leave a new table beside an incomplete
    // archive.
    NLibrary::CFile tab;
    if (!tab.OpenOnDisk(TablePathOf(arcPath), 1) || !WriteAll(tab, table.data(), table.size()))
    {
        error = "cannot write " + TablePathOf(arcPath);
        return false;
    }
    return true;
}

bool ListArchive(const std::string& tabPath, std::ostream& out, std::string& error)
{
    NLibrary::CFile tab;
    if (!tab.OpenOnDisk(tabPath))
    {
        error = "cannot read " + tabPath;
        return false;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(tab.GetSize()));
    size_t read = 0;
    tab.Read(bytes.data(), 1, bytes.size(), &read);
    if (read != bytes.size() || bytes.size() < 4)
    {
        error = "cannot read " + tabPath;
        return false;
    }
    char line[64];
    std::snprintf(line, sizeof line, "header %08x\n", FromLe32(bytes.data()));
    out << line;
    // Rows are three words after the 4-byte header, so a table of 40 bytes has rows at 4, 16 and
    // 28. A tail shorter than a row is passed over.
    for (size_t at = 4; at + 12 <= bytes.size(); at += 12)
    {
        const uint32_t key = FromLe32(&bytes[at]);
        if (key == CArchive::VersionKey())
            std::snprintf(line, sizeof line, "version %u\n", FromLe32(&bytes[at + 4]));
        else
            std::snprintf(line, sizeof line, "%08x %10u %10u\n", key, FromLe32(&bytes[at + 4]),
                          FromLe32(&bytes[at + 8]));
        out << line;
    }
    return true;
}

bool ExtractEntry(const std::string& arcPath, const std::string& name, const std::string& outPath,
                  std::string& error)
{
    CArchive archive({}, {}, {});
    if (!archive.OpenArchive(arcPath, TablePathOf(arcPath)))
    {
        error = "cannot open the archive " + arcPath;
        return false;
    }
    const SArchiveFind found = archive.FindEntry(name);
    if (!found.entry)
    {
        error = name + " is not in " + arcPath;
        return false;
    }
    // The handle is a window on the open archive, beginning at the entry's offset and as long as
    // its size.
    NLibrary::SFileHandle entry;
    entry.file = found.file->GetFilePointer();
    entry.baseOffset = found.entry->offset;
    entry.size = found.entry->size;
    std::vector<char> data(found.entry->size);
    if (NLibrary::ReadFileHandle(entry, data.size(), data.data()) != data.size())
    {
        error = "cannot read " + name + " from " + arcPath;
        return false;
    }
    // Opened after the entry has been read in full, so a missing or short entry leaves an existing
    // output file alone.
    NLibrary::CFile out;
    if (!out.OpenOnDisk(outPath, 1) || !WriteAll(out, data.data(), data.size()))
    {
        error = "cannot write " + outPath;
        return false;
    }
    return true;
}
} // namespace NArcTool
