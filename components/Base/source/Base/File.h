#pragma once
#include "Base/Stream.h"

#include <cstdio>
#include <memory>
#include <string>

namespace NLibrary
{
// The record behind a CFile: a plain file on disk, or an entry inside an
// archive whose FILE it shares with every other handle on that archive.
struct SFileHandle
{
    SFileHandle() = default;
    SFileHandle(const SFileHandle&) = delete;
    SFileHandle& operator=(const SFileHandle&) = delete;
    ~SFileHandle(); // closes a plain file; an archive's FILE belongs to the archive

    bool IsEntry() const { return baseOffset >= 0; }

    FILE* file = nullptr;
    int64_t position = 0;    // inside the entry
    int64_t baseOffset = -1; // of the entry in the archive; -1 for a plain file
    int64_t size = 0;        // of the entry
    std::string name;
};
using FileHandle = std::unique_ptr<SFileHandle>;

// Modes: 0 read (an archive entry first, else the disk), 1 write, 2 append,
// 3 read/write (always on disk). Null when nothing opens.
FileHandle OpenFileHandle(int mode, const std::string& path);
// Opens on disk only, whatever the archives hold.
FileHandle OpenDiskFileHandle(int mode, const std::string& path);
void CloseFileHandle(FileHandle& handle);
// Returns the bytes read; an entry read is clamped to the bytes left in it.
size_t ReadFileHandle(SFileHandle& handle, size_t length, void* buffer);
bool FileExists(const std::string& path);
// Seconds since 1970 of the file on disk; 0 when missing or only in an archive.
int64_t GetFileTime(const std::string& path);

class CFile final : public CStream
{
public:
    CFile() = default;
    explicit CFile(const std::string& path, int mode = 0, bool honourLock = true);
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    bool Open(const std::string& path, int mode = 0, bool honourLock = true);
    // Opens on disk without asking the archives (the archives' own files).
    bool OpenOnDisk(const std::string& path, int mode = 0);
    void Close();
    int64_t GetSize();

    int Read(void* buffer, size_t elementSize, size_t count, size_t* bytesOut) override;
    int Write(const void* data, size_t elementSize, size_t count, size_t* bytesOut) override;
    void Flush() override;
    int64_t Tell() override;
    void Seek(int64_t position) override;
    void Skip(int64_t offset) override;
    // Relative to the end: n <= 0.
    void SeekFromEnd(int64_t offset) override;
    bool IsOpen() const override { return m_handle != nullptr; }
    bool IsEof() override;

    // The handle's FILE (the archive's for an entry); null when closed.
    FILE* GetFilePointer() const { return m_handle ? m_handle->file : nullptr; }

private:
    bool Adopt(FileHandle handle, const std::string& path);
    void SetEntryPosition(int64_t position);

    FileHandle m_handle;
};
} // namespace NLibrary
