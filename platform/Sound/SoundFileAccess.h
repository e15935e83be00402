#pragma once
#include "platform/Sound/SoundSystem.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace NPlatform
{
// One open file: through the callbacks set when it was opened, or a file of
// the platform file layer.
struct SSoundOpenFile
{
    SSoundFileCallbacks callbacks;
    void* handle = nullptr;
    void* userData = nullptr;
    FILE* file = nullptr;
    uint32_t size = 0;
    bool open = false;
};

// The file callbacks the caller set (or none), shared by the main thread and
// the streaming thread.
class CSoundFileAccess
{
public:
    void SetCallbacks(const SSoundFileCallbacks& callbacks, int32_t blockAlign);
    // Returns once no call of the previous observer runs any more.
    void SetReadObserver(SoundReadObserver observer);
    uint32_t GetBlockAlign() const;

    int32_t Open(const std::string& path, SSoundOpenFile& file) const;
    // Reads up to size bytes: kSoundOk when all arrived, kSoundFileEof when fewer.
    int32_t Read(SSoundOpenFile& file, void* buffer, uint32_t size, uint32_t& bytesRead) const;
    // Read, then the observer is told (streaming reads).
    int32_t ReadObserved(SSoundOpenFile& file, void* buffer, uint32_t size, uint32_t& bytesRead) const;
    int32_t Seek(SSoundOpenFile& file, uint32_t position) const;
    void Close(SSoundOpenFile& file) const;
    // The whole file; kSoundFileNotFound, kSoundFileEof or kSoundMemory on failure.
    int32_t ReadAll(const std::string& path, std::vector<uint8_t>& out) const;

private:
    mutable std::mutex m_lock;
    SSoundFileCallbacks m_callbacks;
    SoundReadObserver m_observer = nullptr;
    mutable int32_t m_observerCalls = 0; // observer calls running, outside the lock
    mutable std::condition_variable m_observerIdle;
    uint32_t m_blockAlign = 2048;
};
} // namespace NPlatform
