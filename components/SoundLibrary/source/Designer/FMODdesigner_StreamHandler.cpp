/*
 * Decides in each update whether FMOD's streams or the game's resource streamer may use the disc.
 * RequestDisc puts the handler in the requested state, Update grants the disc or takes it back as
 * the streamer falls idle or gets busy, and the core hears of it through SetDiscAccessAllowed. The
 * file-level atomics carry what the read callback needs on the streaming thread, so they serve one
 * active handler at a time.
 */
#include "Designer/FMODdesigner_StreamHandler.h"

#include "Base/PropertyContainer.h"
#include "Designer/FMODdesigner_SoundSystem.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "platform/Sound/SoundSystem.h"

#include <atomic>

namespace NSoundLibrary
{
namespace
{
constexpr int32_t kDiscWeights[] = {9, 6, 2, 1, 0};
constexpr float kStreamerIdleRequestSeconds = 1.0f;

// Shared with the layer's streaming thread, hence atomic; the read callback
// reads only these, never the handler itself.
std::atomic<CFMODdesigner_StreamHandler*> g_activeHandler{nullptr};
std::atomic<bool> g_fmodOwnsDisc{false};
std::atomic<int32_t> g_expectedReads{0};
std::atomic<float> g_timeSinceLastRead{0.0f};

struct SStreamKeys
{
    uint32_t syncRequestTimeout = CPropertyContainer::MakeKey("stream_sync_request_timeout");
    uint32_t updateDelta = CPropertyContainer::MakeKey("stream_update_delta");
    uint32_t schedulerUsage = CPropertyContainer::MakeKey("stream_scheduler_usage");
};
const SStreamKeys& StreamKeys()
{
    // Built on the first call, so the keys are made once and not before they are needed.
    static const SStreamKeys keys;
    return keys;
}

bool StreamerBusy()
{
    const CResourceStreamer* streamer = CResourceStreamer::GetInstance();
    return streamer->HasQueuedItems() || !streamer->IsIdle();
}
} // namespace

CFMODdesigner_StreamHandler::CFMODdesigner_StreamHandler(CFMODdesigner_SoundSystem& core) : m_core(core) {}

// Detaches the read callback and clears g_activeHandler, which would otherwise still point at the
// destroyed handler.
CFMODdesigner_StreamHandler::~CFMODdesigner_StreamHandler() { SetEnabled(false); }

int32_t CFMODdesigner_StreamHandler::GetExpectedReads() { return g_expectedReads; }

float CFMODdesigner_StreamHandler::GetTimeSinceLastRead() { return g_timeSinceLastRead; }

void CFMODdesigner_StreamHandler::Configure(const CPropertyContainer& settings)
{
    settings.GetFloat(StreamKeys().syncRequestTimeout, m_threshold);
    settings.GetFloat(StreamKeys().updateDelta, m_threshold);
    int32_t usage = 0;
    settings.GetInt(StreamKeys().schedulerUsage, usage);
    // Any non-zero usage switches the handler on. Configuring again with the same choice leaves
    // the running state alone, as SetEnabled returns early.
    SetEnabled(usage != 0);
}

void CFMODdesigner_StreamHandler::EnterState(int32_t state)
{
    m_state = state;
    // Every timeout in Update counts from the moment its state was entered.
    m_timer = 0.0f;
    if (g_activeHandler == this)
        g_fmodOwnsDisc = state == E_FMOD_OWNS;
}

void CFMODdesigner_StreamHandler::DenyFMOD()
{
    // The state goes first: it clears g_fmodOwnsDisc, so new callbacks stop counting reads before
    // the count is reset.
    EnterState(E_HANDING_TO_STREAMER);
    m_core.SetDiscAccessAllowed(false);
    g_expectedReads = 0;
}

void CFMODdesigner_StreamHandler::AllowFMOD()
{
    EnterState(E_FMOD_OWNS);
    m_core.SetDiscAccessAllowed(true);
}

void CFMODdesigner_StreamHandler::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    NPlatform::CSoundSystem* system = m_core.GetFMODSystem();
    if (enabled)
    {
        // Set before the attach, so that the first read callback already finds its handler.
        g_activeHandler = this;
        g_fmodOwnsDisc = m_state == E_FMOD_OWNS;
        if (system)
            m_core.CheckResult(system->AttachFileSystem(&ReadCallback));
        // A handler coming from E_OFF first takes the disc from FMOD; the next Update then passes
        // it to the streamer.
        if (m_state != E_HANDING_TO_STREAMER)
            DenyFMOD();
        return;
    }
    // The detach returns once no read callback runs any more.
    if (system)
        m_core.CheckResult(system->AttachFileSystem(nullptr));
    // Clears the pointer only if it still names this handler, as another may have become active
    // since. A failed exchange overwrites its first argument, hence the local copy.
    CFMODdesigner_StreamHandler* self = this;
    if (g_activeHandler.compare_exchange_strong(self, nullptr))
        g_fmodOwnsDisc = false;
    if (m_state != E_OFF)
    {
        EnterState(E_OFF);
        // With nobody left to share out the disc, FMOD must not stay locked out.
        m_core.SetDiscAccessAllowed(true);
    }
}

void CFMODdesigner_StreamHandler::Update(float dt)
{
    if (!m_enabled)
        return;
    m_timer += dt;
    g_timeSinceLastRead = g_timeSinceLastRead + dt;
    switch (m_state)
    {
    case E_STREAMER_OWNS:
        if (m_core.GetStreamingInstanceCount() > 0 && m_timer > kStreamerIdleRequestSeconds)
            RequestDisc(3);
        break;
    case E_HANDING_TO_STREAMER:
        EnterState(E_STREAMER_OWNS);
        break;
    case E_FMOD_OWNS:
        if (!StreamerBusy())
            break;
        // Let the reads FMOD still expects finish, within the threshold.
        if (m_core.GetStreamingInstanceCount() > 0 && g_expectedReads > 0 && m_timer <= m_threshold)
            break;
        // With the default threshold of 1 second and one read still expected, FMOD keeps the disc
        // at 0.5 s and loses it at 1.1 s.
        DenyFMOD();
        break;
    case E_FMOD_REQUESTED:
        // The time limit keeps a streamer that is never idle from starving the sound streams.
        if (!StreamerBusy() || m_timer > m_threshold)
            AllowFMOD();
        break;
    default:
        break;
    }
}

void CFMODdesigner_StreamHandler::RequestDisc(int32_t weightIndex)
{
    if (!m_enabled)
        return;
    // An index outside the table adds no reads but still asks for the disc. Index 3, which Update
    // uses, adds 1.
    if (weightIndex >= 0 && weightIndex < int32_t(std::size(kDiscWeights)))
        g_expectedReads += kDiscWeights[weightIndex];
    // A repeated request does not restart the timer, so the wait is measured from the first one.
    if (m_state != E_FMOD_REQUESTED)
        EnterState(E_FMOD_REQUESTED);
}

int32_t CFMODdesigner_StreamHandler::ReadCallback(void* handle, void* buffer, uint32_t size,
                                                  uint32_t* bytesRead, void* userData)
{
    (void)handle;
    (void)buffer;
    (void)bytesRead;
    (void)userData;
    if (!g_activeHandler.load() || !g_fmodOwnsDisc.load())
        return 0;
    CSoundSystemCore::LogMessage(E_LOG_SYSTEM | E_LOG_INFO,
                                 "Reading %d bytes to streambuffer. Time since last read = %f s",
                                 int32_t(size), double(g_timeSinceLastRead.load()));
    int32_t expected = g_expectedReads;
    // Counts one read off without going below zero, even if DenyFMOD resets the count meanwhile. A
    // failed exchange reloads expected, and at 0 the loop ends without writing.
    while (expected > 0 && !g_expectedReads.compare_exchange_weak(expected, expected - 1))
    {
    }
    g_timeSinceLastRead = 0.0f;
    return 0;
}
} // namespace NSoundLibrary
