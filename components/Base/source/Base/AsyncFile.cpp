/*
 * Resolves a path to a handle plus a base offset, and reads from it with overlapped, block-aligned
 * requests. The owner calls SetReadBuffer, then Read, and must later sleep alertably on the same
 * thread, for instance in WaitUntilIdle, so that OnCompletion can run. OnCompletion frees the
 * reader first and then reports through the callbacks. A file inside an archive borrows the
 * archive's handle, so the archive must outlive it.
 */
#include "Base/AsyncFile.h"

#include "Base/Archive.h"
#include "Base/Debug.h"
#include "platform/System/FileSystem.h"
#include "platform/System/Time.h"

#include <algorithm>

namespace NLibrary
{
CAsyncFile::CAsyncFile(const std::string& path) : m_path(path)
{
    const CArchive* archive = CArchive::GetInstance();
    if (archive)
    {
        const SArchiveFind found = archive->FindEntry(path);
        if (found.entry && found.asyncFile)
        {
            m_handle = found.asyncFile->GetHandle();
            m_size = found.entry->size;
            // Replacing the -1 marks the handle as borrowed, which keeps the destructor from
            // closing it.
            m_baseOffset = found.entry->offset;
            return;
        }
    }
    OpenFromDisk();
    // The archives' own files lie in the archives folder; every other data
    // file is expected inside an archive.
    if (IsOpen() && archive && NPlatform::NormalizePath(path).find("rchives/pc") == std::string::npos)
        DebugPrintf("!!! WTF !!! ASYNC !!! file on disk but not in arc: %s\n", path.c_str());
}

CAsyncFile::CAsyncFile(const std::string& path, SOnDisk) : m_path(path) { OpenFromDisk(); }

void CAsyncFile::OpenFromDisk() { m_handle = NPlatform::OpenAsyncFile(NPlatform::ResolvePath(m_path)); }

CAsyncFile::~CAsyncFile()
{
    // Closing a borrowed handle would cut off the archive and the other files that share it.
    if (OwnsHandle() && IsOpen())
        NPlatform::CloseAsyncFile(m_handle);
}

uint32_t CAsyncFile::GetFileSize()
{
    if (m_size == 0)
        m_size = NPlatform::GetAsyncFileSize(m_handle);
    return m_size;
}

CAsyncFileReader::CAsyncFileReader() { m_overlapped.context = this; }

CAsyncFileReader::~CAsyncFileReader()
{
    if (m_busy)
        NPlatform::CancelAsyncRead(&m_overlapped);
}

void CAsyncFileReader::SetReadBuffer(void* buffer, uint32_t size)
{
    m_readBuffer = buffer;
    m_readBufferSize = buffer ? size : 0;
}

// The callback runs before Read returns false, so a caller with callbacks hears of the failure
// twice.
bool CAsyncFileReader::Fail(uint32_t code)
{
    if (m_callbacks)
        m_callbacks->OnReadFailed(this, code);
    return false;
}

bool CAsyncFileReader::Read(std::shared_ptr<IAsyncFile> file, uint32_t offset, uint32_t size, void* target,
                            IAsyncFileReaderCallbacks* callbacks)
{
    if (m_busy)
    {
        // The running read keeps its own callbacks.
        if (callbacks)
            callbacks->OnReadFailed(this, ASYNC_ALREADY_IN_USE);
        return false;
    }
    m_requestSize = size;
    m_remainingSize = size;
    m_target = target;
    m_callbacks = callbacks;

    // A null file or another implementation of IAsyncFile gives null here and ends as
    // ASYNC_INVALID_FILE.
    const auto* asyncFile = dynamic_cast<const CAsyncFile*>(file.get());
    m_handle = asyncFile ? asyncFile->GetHandle() : NPlatform::kInvalidAsyncHandle;
    if (m_handle == NPlatform::kInvalidAsyncHandle)
        return Fail(ASYNC_INVALID_FILE);
    if (!m_readBuffer)
    {
        DebugPrintf("Obsolete function!\n");
        return Fail(ASYNC_UNDEFINED);
    }

    // With base 5000 and offset 100 the position is 5100, the aligned start 4096 and the lead
    // 1004. A size of 3000 then needs 4004 bytes, rounded up to 4096. The mask works because the
    // block size is a power of two.
    const uint64_t position = uint64_t(file->GetBaseOffset()) + offset;
    const uint64_t alignedStart = position & ~uint64_t(kAsyncBlockSize - 1);
    m_lead = static_cast<uint32_t>(position - alignedStart);
    const uint64_t readLength =
        (uint64_t(size) + m_lead + kAsyncBlockSize - 1) / kAsyncBlockSize * kAsyncBlockSize;
    if (readLength > m_readBufferSize)
    {
        DebugPrintf("CAsyncFileReader: read of %u bytes does not fit the read buffer of %u\n", size,
                    m_readBufferSize);
        return Fail(ASYNC_UNDEFINED);
    }
    m_overlapped.offset = static_cast<uint32_t>(alignedStart);
    m_overlapped.offsetHigh = static_cast<uint32_t>(alignedStart >> 32);
    m_overlapped.context = this;
    if (!NPlatform::ReadFileEx(m_handle, m_readBuffer, static_cast<uint32_t>(readLength), &m_overlapped,
                               &CAsyncFileReader::OnCompletion))
        return Fail(ASYNC_UNDEFINED);
    // Setting this after the start is in time, since the completion runs only in a later alertable
    // sleep on this thread.
    m_file = std::move(file);
    m_busy = true;
    return true;
}

void CAsyncFileReader::OnCompletion(uint32_t error, uint32_t bytesTransferred,
                                    NPlatform::SOverlapped* overlapped)
{
    auto* reader = static_cast<CAsyncFileReader*>(overlapped->context);
    // Cleared before the callbacks run, so that a callback can start the next read on this reader.
    reader->m_busy = false;
    reader->m_file.reset();
    // Whatever arrived before the requested bytes begin does not count; a
    // read that failed part way is no success either.
    const bool arrived = bytesTransferred > reader->m_lead;
    // Rounding to blocks can bring more than was asked for, and the minimum keeps the counter from
    // wrapping. In the example above 4096 - 1004 = 3092 bytes arrive for a request of 3000, so 0
    // remain.
    if (arrived)
        reader->m_remainingSize -= std::min(reader->m_remainingSize, bytesTransferred - reader->m_lead);
    IAsyncFileReaderCallbacks* callbacks = reader->m_callbacks;
    if (!callbacks)
        return;
    if (error != 0)
        return callbacks->OnReadFailed(reader, ASYNC_UNDEFINED);
    if (!arrived)
        return callbacks->OnReadFailed(reader, ASYNC_INCOMPLETE_FILE);
    callbacks->OnReadFinished(reader, bytesTransferred - reader->m_lead);
}

void CAsyncFileReader::WaitUntilIdle()
{
    const uint32_t start = NPlatform::GetTimeMs();
    // The sleep must be alertable, or OnCompletion could not run and m_busy would stay set. The
    // unsigned difference survives a wrap of the timer. After a timeout the read may still be
    // running, so check IsBusy.
    while (m_busy && NPlatform::GetTimeMs() - start < kIdleWaitMs)
        NPlatform::SleepEx(1, true);
}
} // namespace NLibrary
