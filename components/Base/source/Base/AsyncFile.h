#pragma once
#include "platform/System/AsyncIo.h"

#include <cstdint>
#include <memory>
#include <string>

namespace NLibrary
{
// Why a read did not deliver. 2, 3 and 6 are never raised by the reader.
enum EAsyncError : uint32_t
{
    ASYNC_ALREADY_IN_USE = 1,
    ASYNC_STOPPED = 2,
    ASYNC_EOF = 3,
    ASYNC_INVALID_FILE = 4,
    ASYNC_INCOMPLETE_FILE = 5,
    ASYNC_UNDEFINED = 7,
};

// Reads start on this boundary and cover whole blocks of it.
constexpr uint32_t kAsyncBlockSize = 2048;

class IAsyncFile
{
public:
    virtual ~IAsyncFile() = default;
    virtual bool IsOpen() const = 0;
    virtual uint32_t GetFileSize() = 0;
    // Offset of the file's first byte within its handle.
    virtual uint32_t GetBaseOffset() const = 0;
    virtual const std::string& GetName() const = 0;
};

// A file for overlapped reads: an entry of an open archive, sharing the
// archive's handle, or a file of its own on disk.
class CAsyncFile final : public IAsyncFile
{
public:
    struct SOnDisk
    {
    };
    // Never fails; a file that cannot be found shows as !IsOpen().
    explicit CAsyncFile(const std::string& path);
    // Opens on disk without asking the archives (the archives' own files).
    CAsyncFile(const std::string& path, SOnDisk);
    ~CAsyncFile() override;
    CAsyncFile(const CAsyncFile&) = delete;
    CAsyncFile& operator=(const CAsyncFile&) = delete;

    bool IsOpen() const override { return m_handle != NPlatform::kInvalidAsyncHandle; }
    // For an invalid handle, the system's 0xFFFFFFFF.
    uint32_t GetFileSize() override;
    uint32_t GetBaseOffset() const override
    {
        return m_baseOffset < 0 ? 0 : static_cast<uint32_t>(m_baseOffset);
    }
    const std::string& GetName() const override { return m_name; }

    const std::string& GetPath() const { return m_path; }
    NPlatform::AsyncHandle GetHandle() const { return m_handle; }
    bool OwnsHandle() const { return m_baseOffset < 0; }

private:
    void OpenFromDisk();

    std::string m_name;
    std::string m_path;
    NPlatform::AsyncHandle m_handle = NPlatform::kInvalidAsyncHandle;
    uint32_t m_size = 0;
    int64_t m_baseOffset = -1; // -1: the file owns its handle
};

class IAsyncFileReader;

class IAsyncFileReaderCallbacks
{
public:
    virtual ~IAsyncFileReaderCallbacks() = default;
    // bytes: how many bytes from the requested offset arrived; may pass the
    // requested size by up to a block, or fall short at the end of the file.
    virtual void OnReadFinished(IAsyncFileReader* reader, uint32_t bytes) = 0;
    virtual void OnReadFailed(IAsyncFileReader* reader, uint32_t code) = 0;
};

class IAsyncFileReader
{
public:
    virtual ~IAsyncFileReader() = default;
    virtual bool Read(std::shared_ptr<IAsyncFile> file, uint32_t offset, uint32_t size, void* target,
                      IAsyncFileReaderCallbacks* callbacks) = 0;
    virtual bool HasNoRequest() const = 0;
    virtual uint32_t GetRequestProgress() const = 0;
    virtual void WaitUntilIdle() = 0;
};

// Runs one overlapped read at a time into the owner's aligned buffer. Its end
// is reported on the thread that started it, inside an alertable sleep.
// Main thread only.
class CAsyncFileReader final : public IAsyncFileReader
{
public:
    // How long WaitUntilIdle keeps sleeping (alertably, 1 ms at a time) for
    // the read to end, measured on the platform's millisecond timer.
    static constexpr uint32_t kIdleWaitMs = 2001;

    CAsyncFileReader();
    // Withdraws a read still in flight, so nothing lands in the buffer later.
    ~CAsyncFileReader() override;
    CAsyncFileReader(const CAsyncFileReader&) = delete;
    CAsyncFileReader& operator=(const CAsyncFileReader&) = delete;

    bool Read(std::shared_ptr<IAsyncFile> file, uint32_t offset, uint32_t size, void* target,
              IAsyncFileReaderCallbacks* callbacks) override;
    bool HasNoRequest() const override { return m_requestSize == 0; }
    uint32_t GetRequestProgress() const override { return m_requestSize - m_remainingSize; }
    void WaitUntilIdle() override;

    // Where the data lands: kAsyncBlockSize aligned, at least the largest
    // request plus two blocks long. Set by the owner before each read.
    void SetReadBuffer(void* buffer, uint32_t size);
    void* GetReadBuffer() const { return m_readBuffer; }
    // The requested bytes begin this far into the read buffer.
    uint32_t GetLead() const { return m_lead; }
    bool IsBusy() const { return m_busy; }
    void* GetTarget() const { return m_target; }

private:
    static void OnCompletion(uint32_t error, uint32_t bytesTransferred, NPlatform::SOverlapped* overlapped);
    bool Fail(uint32_t code);

    NPlatform::SOverlapped m_overlapped;
    NPlatform::AsyncHandle m_handle = NPlatform::kInvalidAsyncHandle;
    bool m_busy = false;
    uint32_t m_requestSize = 0;
    uint32_t m_remainingSize = 0;
    void* m_target = nullptr;
    void* m_readBuffer = nullptr;
    uint32_t m_readBufferSize = 0;
    uint32_t m_lead = 0;
    IAsyncFileReaderCallbacks* m_callbacks = nullptr;
    // Kept until the read ends, so that the handle stays open under it.
    std::shared_ptr<IAsyncFile> m_file;
};
} // namespace NLibrary
