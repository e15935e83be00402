/*
 * Gives sound tests their data: one helper loads generated files from disk, and an in-memory store
 * serves named byte vectors to the sound code through static file callbacks. Those callbacks carry
 * no object, so they reach the store through its one shared instance, whose lock guards the names
 * and the open handles. Bytes must be put in under a name before an open can find it; the counters
 * then show what was opened and observed.
 */
#pragma once
#include "platform/Sound/SoundData.h"
#include "platform/Sound/SoundEventSystem.h"
#include "platform/Sound/SoundResult.h"

#include <atomic>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The generated sound data, written by tools/soundbank at build time.
inline std::vector<uint8_t> ReadGenerated(const std::string& name)
{
    // A file that cannot be opened gives an empty vector, just as an empty file does.
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen((std::string(TERVOK_SOUND_DATA_DIR) + "/" + name).c_str(), "rb");
    if (!file)
        return bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}

// File callbacks over named byte vectors, counting what passes through them.
class CMemoryFiles
{
public:
    static CMemoryFiles& Get()
    {
        static CMemoryFiles files;
        return files;
    }

    void Reset()
    {
        // Drops the handles along with the data they point into, so a handle opened before this
        // must not be used again.
        std::lock_guard guard(m_lock);
        m_files.clear();
        m_open.clear();
        opens = 0;
        observedReads = 0;
    }
    void Put(const std::string& name, std::vector<uint8_t> bytes)
    {
        std::lock_guard guard(m_lock);
        // Assigning to a known name keeps its map entry, so a handle already open on it sees the
        // new bytes.
        m_files[name] = std::move(bytes);
    }
    size_t OpenCount()
    {
        std::lock_guard guard(m_lock);
        return m_open.size();
    }

    static NPlatform::SSoundFileCallbacks Callbacks() { return {&Open, &Close, &Read, &Seek}; }
    static int32_t Observe(void*, void*, uint32_t, uint32_t*, void*)
    {
        ++Get().observedReads;
        return 0;
    }

    std::atomic<int> opens{0};
    std::atomic<int> observedReads{0};

private:
    struct SHandle
    {
        const std::vector<uint8_t>* data = nullptr;
        size_t pos = 0;
    };

    static int32_t Open(const char* name, uint32_t* size, void** handle, void** userData)
    {
        CMemoryFiles& self = Get();
        std::lock_guard guard(self.m_lock);
        // Counted before the lookup, so a failed open counts too.
        ++self.opens;
        auto it = self.m_files.find(name);
        if (it == self.m_files.end())
            return NPlatform::kSoundFileNotFound;
        // A list keeps the handle at a fixed address, which is what the caller holds and what
        // Close compares.
        self.m_open.push_back({&it->second, 0});
        *handle = &self.m_open.back();
        *size = uint32_t(it->second.size());
        *userData = nullptr;
        return NPlatform::kSoundOk;
    }
    static int32_t Close(void* handle, void*)
    {
        CMemoryFiles& self = Get();
        std::lock_guard guard(self.m_lock);
        self.m_open.remove_if([&](const SHandle& h) { return &h == handle; });
        return NPlatform::kSoundOk;
    }
    static int32_t Read(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void*)
    {
        std::lock_guard guard(Get().m_lock);
        auto& h = *static_cast<SHandle*>(handle);
        // Clamped to what is left: asking for 4 bytes at position 8 of 10 gives n = 2 and the
        // end-of-file result, while asking for just those 2 gives success.
        const size_t n = std::min<size_t>(size, h.data->size() - std::min(h.pos, h.data->size()));
        std::copy_n(h.data->begin() + std::ptrdiff_t(h.pos), n, static_cast<uint8_t*>(buffer));
        h.pos += n;
        *bytesRead = uint32_t(n);
        return n == size ? NPlatform::kSoundOk : NPlatform::kSoundFileEof;
    }
    static int32_t Seek(void* handle, uint32_t position, void*)
    {
        std::lock_guard guard(Get().m_lock);
        auto& h = *static_cast<SHandle*>(handle);
        // The end itself is a valid position; reading on from there gives 0 bytes and end of file.
        if (position > h.data->size())
            return NPlatform::kSoundFileCouldNotSeek;
        h.pos = position;
        return NPlatform::kSoundOk;
    }

    std::mutex m_lock;
    std::map<std::string, std::vector<uint8_t>> m_files;
    std::list<SHandle> m_open;
};
