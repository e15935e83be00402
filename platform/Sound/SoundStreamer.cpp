/*
 * Reads sample bank files into one ring buffer per stream, ahead of whoever consumes the bytes. A
 * stream starts Opening and gathers the file's first blocks until the table parses; then it turns
 * Ready and fills its ring from the selected subsound, or it ends in Error. The streamer owns the
 * streams and gives them turns, on its own thread or from a direct call, under one recursive lock
 * that the consumer's calls take too. Selecting, rewinding or draining a stream wakes the thread,
 * since each can make room for more bytes.
 */
#include "platform/Sound/SoundStreamer.h"

#include "platform/System/Time.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

namespace NPlatform
{
// The directory is dropped, with either slash, so files of the same name in different folders
// share a key. A path that ends in a slash gives an empty key.
std::string SoundFileKey(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    std::string key = slash == std::string::npos ? path : path.substr(slash + 1);
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 may
    // be.
    for (char& c : key)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

CSoundStreamImpl::CSoundStreamImpl(CSoundStreamer& owner, std::string path, uint32_t mode, CSoundBlock buffer)
    : m_owner(owner), m_path(std::move(path)), m_mode(mode), m_buffer(std::move(buffer))
{
}

// Starting in Ready skips ServiceOpen altogether. The file is still closed, so ServiceFill opens
// it once a subsound is selected.
CSoundStreamImpl::CSoundStreamImpl(CSoundStreamer& owner, std::string path, uint32_t mode, CSoundBlock buffer,
                                   SSampleBankDesc table)
    : m_owner(owner), m_path(std::move(path)), m_mode(mode), m_state(ESoundOpenState::Ready),
      m_openResult(kSoundOk), m_bank(std::move(table)), m_buffer(std::move(buffer))
{
}

// Copies under the lock, as the servicing thread may be parsing into m_bank. On false the caller's
// table is left untouched.
bool CSoundStreamImpl::CopyTable(SSampleBankDesc& table) const
{
    std::lock_guard guard(m_owner.Lock());
    if (m_state != ESoundOpenState::Ready)
        return false;
    table = m_bank;
    return true;
}

ESoundOpenState CSoundStreamImpl::GetOpenState() const
{
    std::lock_guard guard(m_owner.Lock());
    return m_state;
}

int32_t CSoundStreamImpl::GetOpenResult() const
{
    std::lock_guard guard(m_owner.Lock());
    return m_openResult;
}

// While opening the answer is kSoundNotReady, after a failure the stored open error; the count is
// 0 in both cases.
int32_t CSoundStreamImpl::GetNumSubSounds(int32_t& count) const
{
    std::lock_guard guard(m_owner.Lock());
    count = 0;
    if (m_state != ESoundOpenState::Ready)
        return m_state == ESoundOpenState::Error ? m_openResult : kSoundNotReady;
    count = int32_t(m_bank.entries.size());
    return kSoundOk;
}

int32_t CSoundStreamImpl::GetSubSound(int32_t index, SSoundSubSoundInfo& info)
{
    std::lock_guard guard(m_owner.Lock());
    info = {};
    if (m_state != ESoundOpenState::Ready)
        return m_state == ESoundOpenState::Error ? m_openResult : kSoundNotReady;
    if (index < 0 || size_t(index) >= m_bank.entries.size())
        return kSoundInvalidHandle;
    const SSampleBankEntry& entry = m_bank.entries[size_t(index)];
    info.name = entry.name;
    info.encodedBytes = entry.size;
    // Asking again for the selected subsound keeps its position and buffered bytes. Another index
    // empties the ring, because what it holds belongs to the former subsound.
    if (m_selected != index)
    {
        m_selected = index;
        m_readPos = 0;
        m_head = 0;
        m_count = 0;
        m_owner.Wake();
    }
    return kSoundOk;
}

// Never waits for the disk: it hands over what is buffered, which may be less than asked or
// nothing. A wrapped ring takes two copies: with capacity 100, head 90, 30 bytes held and 20
// asked, 10 come from offset 90 and 10 from offset 0, leaving head at 10.
uint32_t CSoundStreamImpl::ReadBuffered(void* out, uint32_t size)
{
    std::lock_guard guard(m_owner.Lock());
    const uint32_t capacity = m_buffer.Size();
    const uint32_t n = std::min(size, m_count);
    auto* target = static_cast<uint8_t*>(out);
    for (uint32_t done = 0; done < n;)
    {
        const uint32_t part = std::min(n - done, capacity - m_head);
        std::memcpy(target + done, m_buffer.Data() + m_head, part);
        m_head = (m_head + part) % capacity;
        done += part;
    }
    m_count -= n;
    if (n > 0)
        m_owner.Wake();
    return n;
}

// Keeps the selection but drops the buffered bytes, so the next fill reads from the subsound's
// start.
int32_t CSoundStreamImpl::Rewind()
{
    std::lock_guard guard(m_owner.Lock());
    if (m_state != ESoundOpenState::Ready || m_selected < 0)
        return kSoundNotReady;
    m_readPos = 0;
    m_head = 0;
    m_count = 0;
    m_owner.Wake();
    return kSoundOk;
}

uint32_t CSoundStreamImpl::GetBufferedBytes() const
{
    std::lock_guard guard(m_owner.Lock());
    return m_count;
}

// Removal destroys this object, so the caller's pointer is dead on return.
void CSoundStreamImpl::Release() { m_owner.Remove(this); }

// Error is final: Service does nothing more for the stream. A file already open stays so until the
// stream is removed or the streamer goes.
void CSoundStreamImpl::Fail(int32_t result)
{
    m_state = ESoundOpenState::Error;
    m_openResult = result;
    m_table.clear();
}

bool CSoundStreamImpl::Service(const CSoundFileAccess& files,
                               const std::function<void(const std::string&)>& diagnostic)
{
    if (m_state == ESoundOpenState::Opening)
        return ServiceOpen(files, diagnostic);
    if (m_state == ESoundOpenState::Ready)
        return ServiceFill(files, diagnostic);
    return false;
}

// Reads the bank a block at a time until its table parses.
bool CSoundStreamImpl::ServiceOpen(const CSoundFileAccess& files,
                                   const std::function<void(const std::string&)>& diagnostic)
{
    if (!m_file.open)
    {
        const int32_t result = files.Open(m_path, m_file);
        if (result != kSoundOk)
        {
            diagnostic("Sound: cannot open stream \"" + m_path + "\": " + SoundResultText(result));
            Fail(result);
            return true;
        }
    }
    // The table grows by up to one block a pass and is then cut to what was really read. With
    // blocks of 2048 and a file of 5000 bytes, the passes ask for 2048, 2048 and 904, then 0.
    const size_t have = m_table.size();
    const uint32_t want = std::min<uint32_t>(files.GetBlockAlign(), m_file.size - uint32_t(have));
    m_table.resize(have + want);
    uint32_t got = 0;
    const int32_t readResult = want ? files.ReadObserved(m_file, m_table.data() + have, want, got) : kSoundOk;
    m_table.resize(have + got);
    // Reaching the end of the file is no failure here; the bytes that did come still go to the
    // parser.
    if (readResult != kSoundOk && readResult != kSoundFileEof)
    {
        diagnostic("Sound: cannot read stream \"" + m_path + "\": " + SoundResultText(readResult));
        Fail(readResult);
        return true;
    }
    std::string error;
    const int32_t parse = ParseSampleBankTable(m_table.data(), m_table.size(), m_file.size, m_bank, error);
    // More bytes can help only if this pass brought some. With none, the file has ended short of
    // its table and the open fails below, which keeps a blocking open from looping forever.
    if (parse == kSoundNotReady && got > 0)
        return true;
    if (parse != kSoundOk)
    {
        if (parse == kSoundNotReady)
            error = "file shorter than its table";
        diagnostic("Sound: damaged sample bank \"" + m_path + "\": " + error);
        Fail(kSoundFormat);
        return true;
    }
    m_table.clear();
    m_table.shrink_to_fit();
    m_state = ESoundOpenState::Ready;
    m_openResult = kSoundOk;
    return true;
}

bool CSoundStreamImpl::ServiceFill(const CSoundFileAccess& files,
                                   const std::function<void(const std::string&)>& diagnostic)
{
    if (m_selected < 0 || !m_buffer)
        return false;
    if (!m_file.open)
    {
        const int32_t result = files.Open(m_path, m_file);
        if (result != kSoundOk)
        {
            diagnostic("Sound: cannot open stream \"" + m_path + "\": " + SoundResultText(result));
            Fail(result);
            return true;
        }
    }
    const SSampleBankEntry& entry = m_bank.entries[size_t(m_selected)];
    const uint32_t capacity = m_buffer.Size();
    // One read must not cross the ring's end. With capacity 100, head 70 and 20 bytes held, tail
    // is 90 and room is 10, although 80 bytes are free; the next pass goes on from offset 0.
    const uint32_t tail = (m_head + m_count) % capacity;
    const uint32_t room = std::min(capacity - m_count, capacity - tail);
    const uint32_t left = entry.size - m_readPos;
    const uint32_t want = std::min({room, left, files.GetBlockAlign()});
    // The ring is full or the subsound is read to its end. False lets the thread sleep.
    if (want == 0)
        return false;
    uint32_t got = 0;
    // Seeks on every pass, since a selection or rewind may have moved m_readPos since the last
    // read.
    if (files.Seek(m_file, entry.offset + m_readPos) != kSoundOk)
        return false;
    files.ReadObserved(m_file, m_buffer.Data() + tail, want, got);
    m_readPos += got;
    m_count += got;
    return got > 0;
}

CSoundStreamer::CSoundStreamer(const CSoundFileAccess& files,
                               std::function<void(const std::string&)> diagnostic)
    : m_files(files), m_diagnostic(std::move(diagnostic))
{
}

CSoundStreamer::~CSoundStreamer()
{
    // Join before taking the lock: the thread needs it to see m_stop, so joining with it held
    // would deadlock.
    StopThread();
    std::lock_guard guard(m_lock);
    for (auto& stream : m_streams)
        m_files.Close(stream->m_file);
    m_streams.clear();
}

bool CSoundStreamer::StartThread()
{
    if (m_thread)
        return true;
    m_stop.store(false);
    m_thread = std::make_unique<CThread>();
    SThreadOptions options;
    options.name = "SoundStream";
    if (m_thread->Start(&CSoundStreamer::ThreadMain, this, options))
        return true;
    // Forgetting the failed thread lets a later call try again and keeps StopThread from joining
    // it.
    m_thread.reset();
    return false;
}

void CSoundStreamer::StopThread()
{
    if (!m_thread)
        return;
    {
        // Set under the lock so the flag cannot change between the thread's check and its wait,
        // where the notification would be lost.
        std::lock_guard guard(m_lock);
        m_stop.store(true);
    }
    m_wake.notify_all();
    m_thread->Join();
    m_thread.reset();
}

uint32_t CSoundStreamer::ThreadMain(void* self)
{
    auto& streamer = *static_cast<CSoundStreamer*>(self);
    for (;;)
    {
        const int64_t start = QueryPerformanceCounter();
        std::unique_lock lock(streamer.m_lock);
        if (streamer.m_stop.load())
            break;
        const bool worked = streamer.ServiceLocked();
        streamer.m_serviceTicks += QueryPerformanceCounter() - start;
        // Waiting gives up the lock. The 10 ms limit covers a wake sent while the thread was not
        // waiting, as Wake does not need the lock.
        if (!worked)
            streamer.m_wake.wait_for(lock, std::chrono::milliseconds(10));
    }
    return 0;
}

void CSoundStreamer::Service()
{
    const int64_t start = QueryPerformanceCounter();
    {
        std::lock_guard guard(m_lock);
        // Passes repeat until one finds nothing to do, with the lock held throughout.
        while (ServiceLocked())
        {
        }
    }
    m_serviceTicks += QueryPerformanceCounter() - start;
}

bool CSoundStreamer::ServiceLocked()
{
    // Checked once a pass, so a pass already running finishes after the flag is set.
    if (m_diskBusy.load())
        return false;
    bool worked = false;
    // The |= always calls Service, so every stream gets its turn of at most one block, even after
    // an earlier one reported work.
    for (auto& stream : m_streams)
        worked |= stream->Service(m_files, m_diagnostic);
    return worked;
}

double CSoundStreamer::TakeServiceSeconds()
{
    // Reading and zeroing in one atomic step, so ticks the thread adds meanwhile count towards the
    // next call.
    const int64_t ticks = m_serviceTicks.exchange(0);
    return double(ticks) / double(QueryPerformanceFrequency());
}

// The streamer keeps ownership; the returned pointer holds until the stream is removed.
CSoundStreamImpl* CSoundStreamer::Add(std::unique_ptr<CSoundStreamImpl> stream)
{
    CSoundStreamImpl* raw = stream.get();
    {
        std::lock_guard guard(m_lock);
        m_streams.push_back(std::move(stream));
    }
    m_wake.notify_all();
    return raw;
}

void CSoundStreamer::Remove(CSoundStreamImpl* stream)
{
    // The hook runs while the stream still exists, so those who use it can let go first.
    if (m_releaseHook)
        m_releaseHook(stream);
    std::lock_guard guard(m_lock);
    auto it =
        std::find_if(m_streams.begin(), m_streams.end(), [&](const auto& s) { return s.get() == stream; });
    if (it == m_streams.end())
        return;
    m_files.Close((*it)->m_file);
    m_streams.erase(it);
}

uint32_t CSoundStreamer::GetStreamMemory(const std::string& fileName) const
{
    const std::string key = SoundFileKey(fileName);
    std::lock_guard guard(m_lock);
    uint32_t bytes = 0;
    for (const auto& stream : m_streams)
        if (SoundFileKey(stream->GetPath()) == key)
            bytes += stream->GetBufferSize();
    return bytes;
}

size_t CSoundStreamer::GetCount() const
{
    std::lock_guard guard(m_lock);
    return m_streams.size();
}
} // namespace NPlatform
