#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NLibrary
{
class CFile;
class CAsyncFile;
} // namespace NLibrary

// One 12-byte entry of a ".tab" index.
struct SArchiveEntry
{
    uint32_t key = 0;    // HashLittle of the lower-cased file name, no folder
    uint32_t offset = 0; // of the data in the ".arc"
    uint32_t size = 0;
};

struct SArchiveFind
{
    const SArchiveEntry* entry = nullptr;
    NLibrary::CFile* file = nullptr;
    NLibrary::CAsyncFile* asyncFile = nullptr;
};

// Every ".arc"/".tab" pair found at start-up; resolves a file name to an entry
// of one of them. Archives opened later are searched first.
class CArchive : public CSingle<CArchive>
{
public:
    // The folders come from the path manager: MasterRoot + "archives", the
    // updates folder and the downloaded-content folder.
    CArchive();
    CArchive(const std::string& gameArchivesFolder, const std::string& updatesFolder,
             const std::string& downloadedContentFolder);
    ~CArchive() override;
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    SArchiveFind FindEntry(const std::string& path) const;
    bool OpenArchive(const std::string& arcPath, const std::string& tabPath);
    // HashLittle over the first (and, above 32 MiB, the last) 32 MiB, seeded with the size.
    static uint32_t ComputeChecksum(NLibrary::CFile& file);

    size_t GetArchiveCount() const { return m_records.size(); }
    // High word: the ".arc"'s checksum, low word: the ".tab"'s (0 unless computed).
    uint64_t GetChecksum(size_t archive) const;
    uint32_t GetTableHeader() const { return m_tableHeader; }
    void SetComputeChecksums(bool compute) { m_computeChecksums = compute; }

    // The first entry of a downloaded-content table: its offset is the version.
    static uint32_t VersionKey();

private:
    struct SRecord;
    void Build(const std::string& gameArchivesFolder, const std::string& updatesFolder,
               const std::string& downloadedContentFolder);
    void OpenByVersion(const std::string& folder);

    std::vector<std::unique_ptr<SRecord>> m_records;
    uint32_t m_tableHeader = 0;
    bool m_computeChecksums = false;
};
