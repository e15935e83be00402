/*
 * Opens pairs of data file and index table, keeps each index in memory sorted by key, and turns a
 * file name into an entry plus the handles to read it with. A constructor runs Build, which scans
 * the folders and passes each archive found to OpenArchive; a pair that passes its checks is
 * appended to m_records. FindEntry walks that list backwards, so the order of opening decides
 * which archive wins when several hold the same name. A table is a 4-byte header followed by
 * 12-byte little-endian entries.
 */
#include "Base/Archive.h"

#include "Base/AsyncFile.h"
#include "Base/Debug.h"
#include "Base/Directory.h"
#include "Base/File.h"
#include "Base/Hash.h"
#include "Base/Path.h"
#include "Base/PathManager.h"

#include <algorithm>
#include <cstring>

using NLibrary::CFile;

// FindEntry hands out pointers into entries and to both files, so a record must not change once it
// is in m_records. Records are held by pointer, so growth of that list does not move them.
struct CArchive::SRecord
{
    std::vector<SArchiveEntry> entries; // sorted by key
    uint64_t checksum = 0;
    // Null when the asynchronous open failed; the archive then serves only reads through file.
    std::unique_ptr<NLibrary::CAsyncFile> asyncFile;
    std::unique_ptr<CFile> file;
};

namespace
{
const size_t kEntryBytes = 12;
const int64_t kChecksumSpan = 32 * 1024 * 1024;

// Built byte by byte, so the result does not depend on the machine's byte order: 01 02 00 00 gives
// 0x201, or 513.
uint32_t LittleEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

SArchiveEntry DecodeEntry(const uint8_t* bytes)
{
    return {LittleEndian32(bytes), LittleEndian32(bytes + 4), LittleEndian32(bytes + 8)};
}

// Archives of the game's own folder, by name. Only names with the extension
// "arc" count (a ".tab" is not an archive); archives sit directly in the folder.
class CGameArchivesIndexingCallback : public CCallback
{
public:
    int OnDirectory(const std::string&, const std::string&, const std::string&) override { return 1; }
    int OnFile(const std::string&, const std::string& name, const std::string&) override
    {
        if (GetExtension(name) == "arc")
            names.push_back(name);
        return 0;
    }
    std::vector<std::string> names;
};

struct SVersionedArchive
{
    std::string path;
    uint32_t version = 0;
};

// Archives of a downloaded-content or updates folder, by full path.
class CDLCIndexingCallback : public CCallback
{
public:
    int OnFile(const std::string&, const std::string& name, const std::string& fullPath) override
    {
        if (GetExtension(name) == "arc")
            archives.push_back({fullPath, 0});
        return 0;
    }
    std::vector<SVersionedArchive> archives;
};

std::string TablePathOf(const std::string& arcPath) { return RemoveExtension(arcPath) + ".tab"; }

// Reads each table's version entry. A table without one stops the pass and
// leaves the list in the order found.
void SortByVersion(std::vector<SVersionedArchive>& archives)
{
    for (SVersionedArchive& archive : archives)
    {
        CFile table;
        if (!table.OpenOnDisk(TablePathOf(archive.path)))
            return;
        // Skips the header; the version entry is looked for only in the first slot after it.
        table.Seek(4);
        uint8_t bytes[kEntryBytes];
        size_t read = 0;
        table.Read(bytes, 1, kEntryBytes, &read);
        if (read < kEntryBytes)
            return;
        const SArchiveEntry entry = DecodeEntry(bytes);
        if (entry.key != CArchive::VersionKey())
            return;
        // In the version entry the offset field carries the version number, not a position.
        archive.version = entry.offset;
    }
    // Ascending, so the highest version is opened last and searched first. Equal versions keep the
    // order of the scan.
    std::stable_sort(
        archives.begin(), archives.end(),
        [](const SVersionedArchive& a, const SVersionedArchive& b) { return a.version < b.version; });
}

bool ReadTable(CFile& table, const std::string& tabPath, std::vector<SArchiveEntry>& entries,
               uint32_t& header)
{
    if (NLibrary::ReadInt32(table, header) != 4)
    {
        DebugPrintf("Read error on %s\n", tabPath.c_str());
        return false;
    }
    const int64_t tableSize = table.GetSize();
    // A tail shorter than one entry is ignored: a table of 30 bytes gives (30 - 4) / 12 = 2
    // entries and leaves 2 bytes unread.
    const size_t count = tableSize > 4 ? static_cast<size_t>(tableSize - 4) / kEntryBytes : 0;
    std::vector<uint8_t> bytes(count * kEntryBytes);
    table.Seek(4);
    size_t read = 0;
    if (count)
        table.Read(bytes.data(), kEntryBytes, count, &read);
    // The count returned in read is in bytes, not entries. A table with no entries is refused as
    // well.
    if (count == 0 || read != bytes.size())
    {
        DebugPrintf("Read error on %s\n", tabPath.c_str());
        return false;
    }
    entries.resize(count);
    for (size_t i = 0; i < count; ++i)
        entries[i] = DecodeEntry(bytes.data() + i * kEntryBytes);
    return true;
}

// Every entry must lie inside the archive; the version entry holds no data.
bool EntriesFit(const std::vector<SArchiveEntry>& entries, int64_t arcSize)
{
    return std::all_of(entries.begin(), entries.end(), [arcSize](const SArchiveEntry& entry) {
        // Added in 64 bits, because a 32-bit sum could wrap and pass: 0xFFFFFFF0 + 0x20 would
        // become 0x10.
        return entry.key == CArchive::VersionKey() || int64_t(entry.offset) + int64_t(entry.size) <= arcSize;
    });
}
} // namespace

CArchive::CArchive()
{
    const CPathManager* paths = CPathManager::GetInstance();
    if (!paths)
    {
        // Without a path manager the folder is relative, and OpenByVersion skips the two empty
        // names.
        Build("archives", {}, {});
        return;
    }
    Build(paths->GetDirectory(CPathManager::KeyOf("MasterRoot")) + "archives",
          paths->GetDirectory(CPathManager::UpdatesDirectoryKey()),
          paths->GetDirectory(CPathManager::KeyOf("DLCDirectory")));
}

CArchive::CArchive(const std::string& gameArchivesFolder, const std::string& updatesFolder,
                   const std::string& downloadedContentFolder)
{
    Build(gameArchivesFolder, updatesFolder, downloadedContentFolder);
}

CArchive::~CArchive() = default;

void CArchive::Build(const std::string& gameArchivesFolder, const std::string& updatesFolder,
                     const std::string& downloadedContentFolder)
{
    CGameArchivesIndexingCallback game;
    ScanDirectory(game, gameArchivesFolder);
    for (const std::string& name : game.names)
    {
        const std::string arcPath = gameArchivesFolder + "\\" + name;
        // Cutting four characters removes ".arc", the one extension the callback lets through.
        OpenArchive(arcPath, arcPath.substr(0, arcPath.size() - 4) + ".tab");
    }
    // Updates first, so that downloaded content is searched before them.
    OpenByVersion(updatesFolder);
    OpenByVersion(downloadedContentFolder);
}

void CArchive::OpenByVersion(const std::string& folder)
{
    if (folder.empty())
        return;
    CDLCIndexingCallback found;
    ScanDirectory(found, folder);
    SortByVersion(found.archives);
    for (const SVersionedArchive& archive : found.archives)
        OpenArchive(archive.path, TablePathOf(archive.path));
}

bool CArchive::OpenArchive(const std::string& arcPath, const std::string& tabPath)
{
    auto record = std::make_unique<SRecord>();
    record->file = std::make_unique<CFile>();
    if (!record->file->OpenOnDisk(arcPath))
    {
        DebugPrintf("Archive file %s is not ok\n", arcPath.c_str());
        return false;
    }
    CFile table;
    if (!table.OpenOnDisk(tabPath))
    {
        DebugPrintf("Table file %s is not ok\n", tabPath.c_str());
        return false;
    }
    // Each table read overwrites m_tableHeader, so it holds the header of the latest one, even if
    // that archive is refused below.
    if (!ReadTable(table, tabPath, record->entries, m_tableHeader))
        return false;
    if (!EntriesFit(record->entries, record->file->GetSize()))
    {
        DebugPrintf("Table file %s has entries outside %s\n", tabPath.c_str(), arcPath.c_str());
        return false;
    }
    // FindEntry's binary search needs this order. The version entry loses its first place here,
    // which is why SortByVersion reads it from the table on disk.
    std::sort(record->entries.begin(), record->entries.end(),
              [](const SArchiveEntry& a, const SArchiveEntry& b) { return a.key < b.key; });

    record->asyncFile = std::make_unique<NLibrary::CAsyncFile>(arcPath, NLibrary::CAsyncFile::SOnDisk{});
    if (!record->asyncFile->IsOpen())
    {
        DebugPrintf("Could not open async arcfile %s\n", arcPath.c_str());
        record->asyncFile.reset();
    }
    // Only archives opened while the flag is on get a checksum. The widening must come before the
    // shift, or the high word would be lost.
    if (m_computeChecksums)
        record->checksum = uint64_t(ComputeChecksum(*record->file)) << 32 | ComputeChecksum(table);
    // Reached only after the checks above, so a refused archive leaves the list as it was and its
    // files are released with the record.
    m_records.push_back(std::move(record));
    return true;
}

// The folder part of the path is dropped and only hashes are compared, so files of the same name
// in different folders share one key. The pointers returned stay owned by the archive; all are
// null when nothing matches.
SArchiveFind CArchive::FindEntry(const std::string& path) const
{
    const std::string name = GetBaseNameLower(path);
    const uint32_t key = HashLittle(name.data(), name.size(), 0);
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it)
    {
        const std::vector<SArchiveEntry>& entries = (*it)->entries;
        auto entry = std::lower_bound(entries.begin(), entries.end(), key,
                                      [](const SArchiveEntry& e, uint32_t k) { return e.key < k; });
        // The search stops at the first key not below the wanted one, which may be a larger key or
        // the end.
        if (entry != entries.end() && entry->key == key)
            return {&*entry, (*it)->file.get(), (*it)->asyncFile.get()};
    }
    return {};
}

uint32_t CArchive::ComputeChecksum(CFile& file)
{
    const int64_t size = file.GetSize();
    const size_t span = static_cast<size_t>(std::min(size, kChecksumSpan));
    std::vector<uint8_t> buffer(std::max<size_t>(span, 4));
    file.Seek(0);
    file.Read(buffer.data(), 1, span, nullptr);
    uint32_t hash = HashLittle(buffer.data(), span, static_cast<uint32_t>(size));
    // For 40 MiB the second pass starts at 8 MiB, so the overlap is hashed twice; for 100 MiB the
    // middle 36 MiB are not covered. The first hash seeds the second, so the result depends on
    // both spans.
    if (size > kChecksumSpan)
    {
        file.Seek(size - static_cast<int64_t>(span));
        file.Read(buffer.data(), 1, span, nullptr);
        hash = HashLittle(buffer.data(), span, hash);
    }
    file.Seek(0);
    return hash;
}

uint64_t CArchive::GetChecksum(size_t archive) const
{
    return archive < m_records.size() ? m_records[archive]->checksum : 0;
}

uint32_t CArchive::VersionKey()
{
    // Hashed once, on the first call; 22 is the length of the text without its terminating zero.
    static const uint32_t key = HashLittle("archive_version_number", 22, 0);
    return key;
}
