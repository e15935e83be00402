/*
 * Opens, reads, seeks and closes sound files either through the caller's callbacks or through
 * stdio. Open copies the callback set into the SSoundOpenFile, and a non-null open callback there
 * decides the route for every later call on that file, so SetCallbacks affects only files opened
 * afterwards. One mutex guards the callbacks, the block alignment and the observer, while file I/O
 * and user callbacks run outside it.
 */
#include "platform/Sound/SoundFileAccess.h"

#include "platform/Sound/SoundResult.h"
#include "platform/System/FileSystem.h"

#include <limits>

namespace NPlatform
{
void CSoundFileAccess::SetCallbacks(const SSoundFileCallbacks& callbacks, int32_t blockAlign)
{
    std::lock_guard guard(m_lock);
    m_callbacks = callbacks;
    // Zero or a negative value keeps the alignment already in force, which starts at 2048.
    if (blockAlign > 0)
        m_blockAlign = uint32_t(blockAlign);
}

void CSoundFileAccess::SetReadObserver(SoundReadObserver observer)
{
    // A unique_lock, because the wait below must let go of the mutex for ReadObserved to lower the
    // count. An observer must not call this itself: its own running call is counted, so the wait
    // would never end.
    std::unique_lock guard(m_lock);
    m_observer = observer;
    // The old observer's owner may go once this returns: a call still running
    // on the streaming thread is waited for.
    m_observerIdle.wait(guard, [this] { return m_observerCalls == 0; });
}

uint32_t CSoundFileAccess::GetBlockAlign() const
{
    std::lock_guard guard(m_lock);
    return m_blockAlign;
}

int32_t CSoundFileAccess::Open(const std::string& path, SSoundOpenFile& file) const
{
    // Whatever the struct held is dropped without being closed, so pass in one that is not open.
    file = {};
    {
        std::lock_guard guard(m_lock);
        file.callbacks = m_callbacks;
    }
    if (file.callbacks.open)
    {
        const int32_t result = file.callbacks.open(path.c_str(), &file.size, &file.handle, &file.userData);
        file.open = result == kSoundOk;
        return result;
    }
    file.file = OpenFile(path, "rb");
    if (!file.file)
        return kSoundFileNotFound;
    long length = -1;
    if (std::fseek(file.file, 0, SEEK_END) == 0)
        length = std::ftell(file.file);
    // Sizes are 32-bit here, so a longer file is refused rather than truncated. The last seek
    // rewinds, so that the first Read starts at byte 0.
    if (length < 0 || uint64_t(length) > std::numeric_limits<uint32_t>::max() ||
        std::fseek(file.file, 0, SEEK_SET) != 0)
    {
        std::fclose(file.file);
        file.file = nullptr;
        return kSoundFileCouldNotSeek;
    }
    file.size = uint32_t(length);
    file.open = true;
    return kSoundOk;
}

int32_t CSoundFileAccess::Read(SSoundOpenFile& file, void* buffer, uint32_t size, uint32_t& bytesRead) const
{
    bytesRead = 0;
    if (!file.open)
        return kSoundInvalidHandle;
    if (file.callbacks.open)
    {
        if (!file.callbacks.read)
            return kSoundInvalidHandle;
        const int32_t result = file.callbacks.read(file.handle, buffer, size, &bytesRead, file.userData);
        if (bytesRead > size)
            bytesRead = size; // a callback never hands us more than we asked for
        // A callback may report success on a short read. With 100 bytes asked and 60 delivered,
        // the caller gets kSoundFileEof and bytesRead 60; error codes pass through unchanged.
        if (result == kSoundOk && bytesRead < size)
            return kSoundFileEof;
        return result;
    }
    bytesRead = uint32_t(std::fread(buffer, 1, size, file.file));
    return bytesRead == size ? kSoundOk : kSoundFileEof;
}

int32_t CSoundFileAccess::ReadObserved(SSoundOpenFile& file, void* buffer, uint32_t size,
                                       uint32_t& bytesRead) const
{
    const int32_t result = Read(file, buffer, size, bytesRead);
    SoundReadObserver observer;
    {
        std::lock_guard guard(m_lock);
        observer = m_observer;
        if (!observer)
            return result;
        // Counted in the same locked section that copies the pointer. SetReadObserver therefore
        // either sees this call and waits, or has already swapped the observer we read.
        ++m_observerCalls;
    }
    // Outside the lock: the observer may take its own locks.
    uint32_t observed = bytesRead;
    // The observer gets a copy of the count, so writing to it does not change what our caller
    // sees.
    observer(file.handle, buffer, size, &observed, file.userData);
    {
        std::lock_guard guard(m_lock);
        --m_observerCalls;
    }
    m_observerIdle.notify_all();
    return result;
}

int32_t CSoundFileAccess::Seek(SSoundOpenFile& file, uint32_t position) const
{
    if (!file.open)
        return kSoundInvalidHandle;
    if (file.callbacks.open)
        return file.callbacks.seek ? file.callbacks.seek(file.handle, position, file.userData)
                                   : kSoundInvalidHandle;
    return std::fseek(file.file, long(position), SEEK_SET) == 0 ? kSoundOk : kSoundFileCouldNotSeek;
}

void CSoundFileAccess::Close(SSoundOpenFile& file) const
{
    if (!file.open)
        return;
    if (file.callbacks.open)
    {
        if (file.callbacks.close)
            file.callbacks.close(file.handle, file.userData);
    }
    else
    {
        std::fclose(file.file);
    }
    // Clearing the open flag makes a second Close do nothing.
    file = {};
}

int32_t CSoundFileAccess::ReadAll(const std::string& path, std::vector<uint8_t>& out) const
{
    out.clear();
    SSoundOpenFile file;
    int32_t result = Open(path, file);
    if (result != kSoundOk)
        return result;
    uint32_t got = 0;
    out.resize(file.size);
    // An empty file succeeds without a read, leaving out empty.
    result = file.size ? Read(file, out.data(), file.size, got) : kSoundOk;
    Close(file);
    // No partial content is handed out: a file that ends early leaves out empty too.
    if (result != kSoundOk)
        out.clear();
    return result;
}
} // namespace NPlatform
