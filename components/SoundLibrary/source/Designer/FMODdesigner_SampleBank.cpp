/*
 * Reads a sample bank into memory and registers it as a RAM stream under its name. The synchronous
 * way does this in one call. The streamed way queues the file in chunks, appends each one as
 * ResourceCreated delivers it, and registers the whole after the last. Waiting callbacks are told
 * once, on success or failure, and are then dropped. ReleaseRamStream takes the registration away
 * and allows a fresh load.
 */
#include "Designer/FMODdesigner_SampleBank.h"

#include "Base/AsyncFile.h"
#include "Base/Debug.h"
#include "Base/File.h"
#include "Base/Profiler.h"
#include "Designer/FMODdesigner_SoundSystem.h"
#include "Designer/RamStreamRegistry.h"
#include "GameSystem/Resources/ResourceStreamer.h"

#include <algorithm>
#include <cstring>

namespace NSoundLibrary
{
namespace
{
constexpr int kSampleBankStreamPriority = 1;
} // namespace

CFMODdesigner_SampleBank::CFMODdesigner_SampleBank(CFMODdesigner_SoundSystem& core, std::string name)
    : m_core(core), m_name(std::move(name))
{
}

CFMODdesigner_SampleBank::~CFMODdesigner_SampleBank()
{
    // A held file means chunks may still be queued with this object as their handler, so they must
    // be cancelled before it goes.
    if (m_file)
        CResourceStreamer::GetInstance()->CancelRequests(m_file);
    if (m_state == E_IN_MEMORY)
        UnregisterRamStream(m_name);
}

std::string CFMODdesigner_SampleBank::MediaFile() const
{
    std::string path = m_core.GetMediaPath() + m_name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

void CFMODdesigner_SampleBank::LoadSyncToRamStream()
{
    PROFILE_SCOPE("CFMODdesigner_SampleBank::LoadSyncToRamStream", "SOUND");
    // A bank that is being streamed is left to finish; this call does not wait for it.
    if (m_state != E_NOT_IN_MEMORY)
        return;
    const std::string path = MediaFile();
    NLibrary::CFile file;
    const int64_t size = file.Open(path) ? file.GetSize() : -1;
    if (size < 0 || size > int64_t(INT32_MAX))
    {
        DebugPrintf("CFMODdesigner_SampleBank: cannot open \"%s\"\n", path.c_str());
        return;
    }
    // At least 4 bytes are allocated so that data() is not null for an empty file; the resize
    // below removes the padding again.
    std::vector<uint8_t> bytes(std::max<size_t>(size_t(size), 4));
    size_t got = 0;
    file.Read(bytes.data(), 1, size_t(size), &got);
    if (got != size_t(size))
    {
        DebugPrintf("CFMODdesigner_SampleBank: \"%s\" ends early\n", path.c_str());
        return;
    }
    bytes.resize(size_t(size));
    // The bytes are moved into the registration, with no separate pointer passed, so the bank
    // keeps no copy.
    RegisterRamStream(m_name, nullptr, int32_t(size), std::move(bytes));
    CSoundSystemCore::LogMessage(E_LOG_SAMPLEBANK | E_LOG_INFO, "Samplebank (%s) loaded", m_name.c_str());
    m_state = E_IN_MEMORY;
}

void CFMODdesigner_SampleBank::LoadStreamed(Callback callback, void* argument)
{
    // Added before the state test, so a call made while the bank is loading waits for the same
    // outcome without queueing the file twice.
    m_callbacks.emplace_back(callback, argument);
    if (m_state != E_NOT_IN_MEMORY)
        return;
    CResourceStreamer* streamer = CResourceStreamer::GetInstance();
    if (m_file)
        streamer->CancelRequests(m_file); // what is left of a failed load
    const std::string path = MediaFile();
    m_file = std::make_shared<NLibrary::CAsyncFile>(path);
    // UINT32_MAX for a file that is not open is above the limit below, so one test covers both a
    // failed open and a file that is too large.
    const uint32_t size = m_file->IsOpen() ? m_file->GetFileSize() : UINT32_MAX;
    if (size > uint32_t(INT32_MAX))
    {
        m_file.reset();
        DebugPrintf("CFMODdesigner_SampleBank: cannot open \"%s\"\n", path.c_str());
        Fail("cannot be opened");
        return;
    }
    // The minimum of 4 keeps data() from being null, which ResourceCreated would ignore; an empty
    // file would then stay in the loading state.
    m_buffer.assign(std::max<size_t>(size, 4), 0);
    m_received = 0;
    for (uint32_t offset = 0; offset < size; offset += kMaxChunkSize)
    {
        // A file of 7000000 bytes gives chunks at 0, 3145728 and 6291456, the last of them 708544
        // bytes long.
        const uint32_t chunk = std::min(kMaxChunkSize, size - offset);
        auto item = std::make_shared<CStreamQueueItem>(m_name, m_file, offset, chunk, this);
        m_outstanding.push_back(item);
        streamer->Enqueue(kSampleBankStreamPriority, item);
    }
    CSoundSystemCore::LogMessage(E_LOG_SAMPLEBANK | E_LOG_INFO, "Samplebank (%s) loading", m_name.c_str());
    m_state = E_LOADING;
    // An empty file has nothing to wait for.
    if (m_outstanding.empty())
        ResourceCreated(m_name, m_buffer.data(), 0);
}

bool CFMODdesigner_SampleBank::ResourceCreated(const std::string& name, const void* data, uint32_t size)
{
    PROFILE_SCOPE("CFMODdesigner_SampleBank::ResourceCreated", "SOUND");
    (void)name;
    // Chunks of a load that has failed still arrive here and are dropped; their buffer is already
    // gone.
    if (m_state != E_LOADING || !data)
        return true;
    // A chunk past the buffer would overrun it: the bank fails instead.
    if (size > m_buffer.size() - std::min<size_t>(m_received, m_buffer.size()))
    {
        DebugPrintf("CFMODdesigner_SampleBank: \"%s\" delivered more than its %zu bytes\n", m_name.c_str(),
                    m_buffer.size());
        Fail("overran its buffer");
        return true;
    }
    // Appended in order of arrival, without looking at the chunk's offset, so chunks have to be
    // delivered in the order they were queued.
    std::memcpy(m_buffer.data() + m_received, data, size);
    m_received += size;
    if (!m_outstanding.empty())
        m_outstanding.pop_front();
    // Completion is counted by items, not bytes: the bank is done when the last queued item has
    // been taken off.
    if (!m_outstanding.empty())
        return true;
    // Cuts the buffer to what arrived, which also removes the padding of a file shorter than 4
    // bytes.
    m_buffer.resize(m_received);
    RegisterRamStream(m_name, nullptr, int32_t(m_received), std::move(m_buffer));
    m_buffer = {};
    CSoundSystemCore::LogMessage(E_LOG_SAMPLEBANK | E_LOG_INFO, "Samplebank (%s) loaded", m_name.c_str());
    // State and file are settled before NotifyAll, so a callback finds the bank in memory and may
    // release it.
    m_state = E_IN_MEMORY;
    m_file.reset();
    NotifyAll(true);
    return true;
}

void CFMODdesigner_SampleBank::ResourceFailed()
{
    if (m_state == E_LOADING)
        Fail("could not be streamed");
}

void CFMODdesigner_SampleBank::Fail(const char* why)
{
    CSoundSystemCore::LogMessage(E_LOG_SAMPLEBANK | E_LOG_ERROR, "Samplebank (%s) %s", m_name.c_str(), why);
    // Chunks still queued arrive into state 0 and are dropped; cancelling
    // here could run inside the streamer's own delivery, so the file stays
    // until the bank goes or loads again.
    m_outstanding.clear();
    m_buffer = {};
    m_received = 0;
    // Set before the callbacks run, so one of them may start a new load of this bank.
    m_state = E_NOT_IN_MEMORY;
    NotifyAll(false);
}

// Callbacks may load or unload other banks; the list is taken first.
void CFMODdesigner_SampleBank::NotifyAll(bool loaded)
{
    std::vector<std::pair<Callback, void*>> callbacks;
    // The swap also empties the member, so each callback is told once and one added during the
    // loop waits for the next outcome.
    callbacks.swap(m_callbacks);
    for (const auto& [callback, argument] : callbacks)
        if (callback)
            callback(argument, loaded);
}

void CFMODdesigner_SampleBank::RemoveCallbacks(void* argument)
{
    // Removes each entry with this argument, however often it was added, so that no callback runs
    // with a pointer to an object that is gone.
    std::erase_if(m_callbacks, [argument](const auto& entry) { return entry.second == argument; });
}

void CFMODdesigner_SampleBank::ReleaseRamStream()
{
    if (m_state != E_IN_MEMORY)
        return;
    UnregisterRamStream(m_name);
    // Back to the first state, so the bank can be read from disk again when it is next needed.
    m_state = E_NOT_IN_MEMORY;
}
} // namespace NSoundLibrary
