#pragma once
#include "platform/Sound/SoundData.h"
#include "platform/Sound/SoundFileAccess.h"
#include "platform/Sound/SoundMemory.h"
#include "platform/Sound/SoundResult.h"
#include "platform/Sound/SoundSystem.h"
#include "platform/System/Thread.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NPlatform
{
class CSoundStreamer;

class CSoundStreamImpl final : public CSoundStream
{
public:
    CSoundStreamImpl(CSoundStreamer& owner, std::string path, uint32_t mode, CSoundBlock buffer);
    // Open at once with a table another stream of the same file parsed: the
    // file itself is opened by whoever services it first.
    CSoundStreamImpl(CSoundStreamer& owner, std::string path, uint32_t mode, CSoundBlock buffer,
                     SSampleBankDesc table);
    // The parsed table, false while it is not.
    bool CopyTable(SSampleBankDesc& table) const;

    ESoundOpenState GetOpenState() const override;
    int32_t GetOpenResult() const override;
    int32_t GetNumSubSounds(int32_t& count) const override;
    int32_t GetSubSound(int32_t index, SSoundSubSoundInfo& info) override;
    uint32_t ReadBuffered(void* out, uint32_t size) override;
    int32_t Rewind() override;
    uint32_t GetBufferedBytes() const override;
    uint32_t GetMode() const override { return m_mode; }
    void Release() override;

    const std::string& GetPath() const { return m_path; }
    uint32_t GetBufferSize() const { return m_buffer.Size(); }

private:
    friend class CSoundStreamer;

    // Under the streamer's lock. True when it read something.
    bool Service(const CSoundFileAccess& files, const std::function<void(const std::string&)>& diagnostic);
    bool ServiceOpen(const CSoundFileAccess& files,
                     const std::function<void(const std::string&)>& diagnostic);
    bool ServiceFill(const CSoundFileAccess& files, const std::function<void(const std::string&)>& diagnostic);
    void Fail(int32_t result);

    CSoundStreamer& m_owner;
    const std::string m_path;
    const uint32_t m_mode;
    ESoundOpenState m_state = ESoundOpenState::Opening;
    int32_t m_openResult = kSoundNotReady;
    SSoundOpenFile m_file;
    std::vector<uint8_t> m_table; // the bank's first bytes, until its table parses
    SSampleBankDesc m_bank;
    int32_t m_selected = -1;
    uint32_t m_readPos = 0; // within the selected subsound
    CSoundBlock m_buffer;   // ring of stream data
    uint32_t m_head = 0;
    uint32_t m_count = 0;
};

// Opens and fills streams, on its own thread or from the update.
class CSoundStreamer
{
public:
    CSoundStreamer(const CSoundFileAccess& files, std::function<void(const std::string&)> diagnostic);
    ~CSoundStreamer();

    bool StartThread();
    void StopThread();
    // One pass over the streams; the time it took goes to the CPU figures.
    void Service();

    // Told of a stream as it is released, before it goes.
    void SetReleaseHook(std::function<void(CSoundStream*)> hook) { m_releaseHook = std::move(hook); }

    void SetDiskBusy(bool busy) { m_diskBusy.store(busy); }
    bool IsDiskBusy() const { return m_diskBusy.load(); }
    double TakeServiceSeconds();

    CSoundStreamImpl* Add(std::unique_ptr<CSoundStreamImpl> stream);
    void Remove(CSoundStreamImpl* stream);
    // Buffer bytes of the open streams whose file name is this one (any case).
    uint32_t GetStreamMemory(const std::string& fileName) const;
    size_t GetCount() const;

    std::recursive_mutex& Lock() const { return m_lock; }
    void Wake() { m_wake.notify_all(); }

private:
    static uint32_t ThreadMain(void* self);
    bool ServiceLocked();

    const CSoundFileAccess& m_files;
    std::function<void(const std::string&)> m_diagnostic;
    std::function<void(CSoundStream*)> m_releaseHook;
    mutable std::recursive_mutex m_lock;
    std::condition_variable_any m_wake;
    std::vector<std::unique_ptr<CSoundStreamImpl>> m_streams;
    std::atomic<bool> m_diskBusy{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_serviceTicks{0};
    std::unique_ptr<CThread> m_thread;
};

// "Sound\Banks\A.FSB" -> "a.fsb"
std::string SoundFileKey(const std::string& path);
} // namespace NPlatform
