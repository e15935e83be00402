/*
 * Plays one event for a sound and follows it through a small state machine, from a requested start
 * through waiting and loading to playing, starving, paused and stopped. The event layer is driven
 * from the main thread: calls from elsewhere store their value and queue a command or mark a
 * pending bit, and Update carries these out. EnterState handles the change of state, OnEvent
 * receives the layer's callbacks, and ReleaseEvent or DropEvent end the hold on the event. Since a
 * callback can release the event in the middle of a call, m_event is tested again after such
 * calls.
 */
#include "Designer/FMODdesigner_SoundInstance.h"

#include "Base/MainThread.h"
#include "Designer/FMODdesigner_Sound.h"
#include "Designer/FMODdesigner_SoundBank.h"
#include "Designer/FMODdesigner_SoundSystem.h"
#include "Designer/FMODdesigner_StreamHandler.h"
#include "SoundLibrary/Mixer.h"
#include "platform/Sound/SoundEventSystem.h"
#include "platform/Sound/SoundResult.h"
#include "platform/Sound/SoundStreamer.h"
#include "platform/System/Time.h"

#include <algorithm>
#include <string>

namespace NSoundLibrary
{
namespace
{
constexpr uint32_t kInstanceLog = E_LOG_SOUNDINSTANCE;

// Events of these types wait for the disc, are created without blocking and count as streaming
// instances in the core.
bool IsStreamingType(int32_t type)
{
    return type == SSoundBankDescription::E_TYPE_STREAMING || type == SSoundBankDescription::E_TYPE_LOOKUP;
}

// The event's mode property is 3D from here on; said once per forcing.
void ForceEvent3D(NPlatform::CSoundEvent& event, const CFMODdesigner_SoundInstance& instance)
{
    // The mode is read first, so an event that is already 3D gets no second warning; if it cannot
    // be read, the event is left alone.
    int32_t mode = 0;
    if (event.GetProperty(NPlatform::kSoundEventPropertyMode, mode) != NPlatform::kSoundOk ||
        mode == NPlatform::kSoundEventMode3D)
        return;
    event.SetProperty(NPlatform::kSoundEventPropertyMode, NPlatform::kSoundEventMode3D);
    CSoundSystemCore::LogMessage(kInstanceLog | E_LOG_WARNING, "Forcing 3D-mode on event %s",
                                 instance.GetDisplayName().c_str());
}
} // namespace

// --- 2D ----------------------------------------------------------------------------------

void CFMODdesigner_Sound2DInterface::SetGain(float gain)
{
    // The layer receives gain times pan, so a new gain means sending the pan again. A gain of 0.5
    // with a pan of -0.8 sends -0.4.
    m_gain = std::clamp(gain, 0.0f, 1.0f);
    SetPan(m_pan);
}

void CFMODdesigner_Sound2DInterface::SetPan(float pan)
{
    // The value is stored in any case. Without an event, at zero gain or off the main thread
    // nothing is sent now; Start sends it again for a new event that is ready.
    m_pan = std::clamp(pan, -1.0f, 1.0f);
    if (m_instance && m_instance->GetEvent() && m_gain > 0.0f && IsMainThread())
        m_instance->GetCore().CheckResult(m_instance->GetEvent()->SetPan(m_gain * m_pan));
}

// --- 3D ----------------------------------------------------------------------------------

void CFMODdesigner_Sound3DInterface::MarkPending(int32_t bits)
{
    // Callers have already tested m_instance. The lock is the one that guards the command queue,
    // since other threads set bits while the main thread collects them.
    std::lock_guard guard(m_instance->GetLock());
    m_pending |= bits;
}

int32_t CFMODdesigner_Sound3DInterface::GetPendingMask() const
{
    if (!m_instance)
        return 0;
    std::lock_guard guard(m_instance->GetLock());
    return m_pending;
}

void CFMODdesigner_Sound3DInterface::ApplyPlacement(bool position, bool velocity)
{
    NPlatform::CSoundEvent* event = m_instance->GetEvent();
    if (!event)
        return;
    // The event must be in 3D mode before it takes a placement. Below, a null pointer stands for
    // the half that was not asked for, so a new position does not resend the velocity.
    ForceEvent3D(*event, *m_instance);
    const float p[3] = {m_position.x, m_position.y, m_position.z};
    const float v[3] = {m_velocity.x, m_velocity.y, m_velocity.z};
    m_instance->GetCore().CheckResult(event->Set3DAttributes(position ? p : nullptr, velocity ? v : nullptr));
}

void CFMODdesigner_Sound3DInterface::ApplyOcclusion()
{
    if (NPlatform::CSoundEvent* event = m_instance->GetEvent())
        m_instance->GetCore().CheckResult(event->Set3DOcclusion(m_directOcclusion, m_reverbOcclusion));
}

void CFMODdesigner_Sound3DInterface::SetPosition(const CVector3f& position)
{
    m_position = position;
    // Without an event the stored value is enough for now, as Start passes the whole placement to
    // an event it finds ready.
    if (!m_instance || !m_instance->HasEvent())
        return;
    if (IsMainThread())
        ApplyPlacement(true, false);
    else
        MarkPending(E_PENDING_PLACEMENT);
}

void CFMODdesigner_Sound3DInterface::SetVelocity(const CVector3f& velocity)
{
    m_velocity = velocity;
    if (!m_instance || !m_instance->HasEvent())
        return;
    if (IsMainThread())
        ApplyPlacement(false, true);
    else
        MarkPending(E_PENDING_PLACEMENT);
}

void CFMODdesigner_Sound3DInterface::SetDirectOcclusion(float occlusion)
{
    m_directOcclusion = occlusion;
    if (!m_instance)
        return;
    // ApplyOcclusion tests for the event itself, so none is needed here. Both occlusion values
    // travel in one call, whichever of them changed.
    if (IsMainThread())
        ApplyOcclusion();
    else
        MarkPending(E_PENDING_OCCLUSION);
}

void CFMODdesigner_Sound3DInterface::SetReverbOcclusion(float occlusion)
{
    m_reverbOcclusion = occlusion;
    if (!m_instance)
        return;
    if (IsMainThread())
        ApplyOcclusion();
    else
        MarkPending(E_PENDING_OCCLUSION);
}

// With all set, sends placement and occlusion whether marked or not, as a new event knows neither;
// otherwise sends just what other threads have marked.
void CFMODdesigner_Sound3DInterface::ApplyPending(bool all)
{
    if (!m_instance)
        return;
    // The layer is not called from here. A full request is turned into marks for the next update,
    // and a partial one has its marks already.
    if (!IsMainThread())
    {
        if (all)
            MarkPending(E_PENDING_PLACEMENT | E_PENDING_OCCLUSION);
        return;
    }
    int32_t pending = 0;
    {
        // Reading and clearing under one lock means that a bit set by another thread a moment
        // later survives for the next update. The layer is called after the lock is released.
        std::lock_guard guard(m_instance->GetLock());
        pending = all ? (E_PENDING_PLACEMENT | E_PENDING_OCCLUSION) : m_pending;
        m_pending = 0;
    }
    if ((pending & E_PENDING_PLACEMENT) != 0)
        ApplyPlacement(true, true);
    if ((pending & E_PENDING_OCCLUSION) != 0)
        ApplyOcclusion();
}

// --- the instance ------------------------------------------------------------------------

CFMODdesigner_SoundInstance::CFMODdesigner_SoundInstance(CFMODdesigner_SoundSystem& core,
                                                         const std::weak_ptr<CFMODdesigner_Sound>& sound,
                                                         const std::shared_ptr<IMixer>& mixer)
    : m_core(core), m_sound(sound), m_stateEntered(NPlatform::QueryPerformanceCounter())
{
    // Remembered here because the type is still needed for counting and releasing when the sound
    // itself may be gone.
    if (const std::shared_ptr<CFMODdesigner_Sound> owner = sound.lock())
        m_bankType = owner->GetBank().GetDescription().type;
    SetMixer(mixer);
}

// On the main thread the event is stopped and released here, and EnterState corrects the core's
// streaming count. Elsewhere the event is handed to the core with all that is needed to finish it
// without this instance.
CFMODdesigner_SoundInstance::~CFMODdesigner_SoundInstance()
{
    if (IsMainThread())
    {
        if (m_event)
            m_event->Stop(true);
        EnterState(E_STOPPED);
        // Tested again, as stopping can run OnEvent, which releases the event itself.
        if (m_event)
            ReleaseEvent();
    }
    else if (m_event)
    {
        // The main thread stops it in the core's next update.
        m_core.AddDyingEvent(m_event, m_sound, m_bankType);
        m_event = nullptr;
    }
    // The mixer knows the instance by a raw pointer, so it has to forget it before the memory
    // goes.
    DetachFromMixer();
}

// Used for log lines, so it gives some text in any case: the name, else the id, else a fixed text
// when the sound is gone.
std::string CFMODdesigner_SoundInstance::GetDisplayName() const
{
    const std::shared_ptr<CFMODdesigner_Sound> sound = m_sound.lock();
    if (!sound)
        return "(released sound)";
    std::string name = sound->GetName();
    return name.empty() ? std::to_string(sound->GetId()) : name;
}

void CFMODdesigner_SoundInstance::Queue(int32_t kind, int32_t argument, float value)
{
    // Any thread may add commands; RunCommands carries them out in the order they were queued.
    std::lock_guard guard(m_lock);
    m_commands.push_back({kind, argument, value});
}

// --- mixer -------------------------------------------------------------------------------

void CFMODdesigner_SoundInstance::SetMixer(const std::shared_ptr<IMixer>& mixer)
{
    const std::shared_ptr<IMixer> current = m_mixer.lock();
    if (mixer == current)
        return;
    // Leaves the old mixer before joining the new one, so that just one of them sets the gains.
    // The new mixer's current gains are fetched at once instead of at its next change.
    if (current)
        current->RemoveSound(this);
    m_mixer = mixer;
    if (!mixer)
        return;
    mixer->AddSound(this);
    SetMixerGains(mixer->GetGain(true), mixer->GetGain(false));
}

void CFMODdesigner_SoundInstance::DetachFromMixer()
{
    // The local shared_ptr keeps the mixer alive through the call, even though the member is
    // cleared first.
    const std::shared_ptr<IMixer> current = m_mixer.lock();
    m_mixer.reset();
    if (current)
        current->RemoveSound(this);
}

void CFMODdesigner_SoundInstance::SetMixerGains(float dryGain, float wetGain)
{
    // An instance that ignores modulation takes the dry gain, the others the wet one.
    const float volume = m_ignoreMixerModulation ? dryGain : wetGain;
    if (volume == m_volume)
        return;
    // Stored before the test for an event, so a volume set early is there when Start applies it to
    // a new one.
    m_volume = volume;
    if (!m_event)
        return;
    if (IsMainThread())
        ApplyVolume();
    else
        Queue(E_COMMAND_VOLUME);
}

void CFMODdesigner_SoundInstance::ApplyVolume()
{
    if (m_event)
        m_core.CheckResult(m_event->SetVolume(m_volume));
}

// --- parameters --------------------------------------------------------------------------

size_t CFMODdesigner_SoundInstance::GetCachedParameterCount() const { return m_parameters.size(); }

// True for a value set while there was no event and not yet passed to one.
bool CFMODdesigner_SoundInstance::IsParameterPending(int32_t index) const
{
    return index >= 0 && size_t(index) < m_parameterSet.size() && m_parameterSet[size_t(index)];
}

// A live event is the authority on its values; without one the answer is the cached value, or 0 if
// none was set.
float CFMODdesigner_SoundInstance::GetParameterValue(int32_t index) const
{
    if (m_event)
    {
        float value = 0.0f;
        return m_core.CheckResult(m_event->GetParameterValue(index, value)) ? value : 0.0f;
    }
    return IsParameterPending(index) ? m_parameters[size_t(index)] : 0.0f;
}

// Takes one of three ways: straight to the event on the main thread, as a command from another
// thread, or into the cache when there is no event yet. Negative indices are ignored.
void CFMODdesigner_SoundInstance::SetParameterValue(int32_t index, float value)
{
    if (index < 0)
        return;
    if (m_event)
    {
        if (IsMainThread())
            m_core.CheckResult(m_event->SetParameterValue(index, value));
        else
            Queue(E_COMMAND_PARAMETER, index, value);
        return;
    }
    // Both vectors grow together: setting index 3 in an empty cache makes four entries, of which 0
    // to 2 stay marked as not set and are not sent.
    if (size_t(index) >= m_parameters.size())
    {
        m_parameters.resize(size_t(index) + 1, 0.0f);
        m_parameterSet.resize(size_t(index) + 1, false);
    }
    m_parameters[size_t(index)] = value;
    m_parameterSet[size_t(index)] = true;
}

void CFMODdesigner_SoundInstance::KeyOff(int32_t parameterIndex)
{
    if (m_event && IsMainThread())
        m_core.CheckResult(m_event->KeyOff(parameterIndex));
}

int32_t CFMODdesigner_SoundInstance::GetParameterIndex(const std::string& name) const
{
    const std::shared_ptr<CFMODdesigner_Sound> sound = m_sound.lock();
    return sound ? sound->GetParameterIndex(name) : -1;
}

std::string CFMODdesigner_SoundInstance::GetParameterName(int32_t index) const
{
    const std::shared_ptr<CFMODdesigner_Sound> sound = m_sound.lock();
    return sound ? sound->GetParameterName(index) : std::string();
}

int32_t CFMODdesigner_SoundInstance::GetNumParameters() const
{
    const std::shared_ptr<CFMODdesigner_Sound> sound = m_sound.lock();
    return sound ? sound->GetNumParameters() : 0;
}

void CFMODdesigner_SoundInstance::GetParameterRange(int32_t index, float& minimum, float& maximum) const
{
    // Set first, so that a range asked for after the sound is gone reads as 0 to 0.
    minimum = 0.0f;
    maximum = 0.0f;
    if (const std::shared_ptr<CFMODdesigner_Sound> sound = m_sound.lock())
        sound->GetParameterRange(index, minimum, maximum);
}

// --- playing -----------------------------------------------------------------------------

uint32_t CFMODdesigner_SoundInstance::ReadLoadState() const
{
    if (!m_event)
        return 0;
    // An event fed from a lookup stream is no further than that stream, so an open or failed
    // stream decides the answer, and the event's own state counts once the stream is ready.
    // Without an event the result is 0, which is neither ready nor loading.
    if (m_lookupStream)
    {
        switch (m_lookupStream->GetOpenState())
        {
        case NPlatform::ESoundOpenState::Ready:
            break;
        case NPlatform::ESoundOpenState::Error:
            return NPlatform::kSoundEventStateError;
        default:
            return NPlatform::kSoundEventStateLoading;
        }
    }
    uint32_t state = 0;
    m_event->GetState(state);
    return state;
}

// Has three outcomes: true with m_event set; false with waiting set, when the disc is not free yet
// and the start should be tried again; false without it, when the event cannot be created.
bool CFMODdesigner_SoundInstance::CreateEvent(bool& waiting)
{
    waiting = false;
    const std::shared_ptr<CFMODdesigner_Sound> sound = m_sound.lock();
    if (!sound)
        return false;
    CFMODdesigner_SoundBank& bank = sound->GetBank();
    CFMODdesigner_StreamHandler* handler = m_core.GetStreamHandler();
    const bool streaming = IsStreamingType(m_bankType);
    // A streaming event is not created before the handler has the disc for the layer. The request
    // goes out on each attempt, and its argument tells whether the bank still has old events to
    // free.
    if (streaming && handler && handler->IsEnabled() &&
        handler->GetState() != CFMODdesigner_StreamHandler::E_FMOD_OWNS)
    {
        waiting = true;
        handler->RequestDisc(bank.GetEventsToFreeCount() != 0 ? 1 : 0);
        return false;
    }
    NPlatform::CSoundEventGroup* group = bank.GetGroup();
    // A lookup group plays each cue through its event 0; which cue it is gets decided later, in
    // OnSoundDefinitionCreate.
    const int32_t eventId = m_bankType == SSoundBankDescription::E_TYPE_LOOKUP ? 0 : sound->GetEventId();
    // Streaming events may load in the background. For the others the samples should be in memory
    // already, so creation fails rather than stall the main thread on the disc.
    const uint32_t mode =
        streaming ? NPlatform::kSoundEventModeNonBlocking : NPlatform::kSoundEventModeErrorOnDiskAccess;
    NPlatform::CSoundEvent* event = nullptr;
    if (!group || !m_core.CheckResult(group->GetEventByIndex(eventId, mode, &event)) || !event)
    {
        CSoundSystemCore::LogMessage(E_LOG_SOUND | E_LOG_WARNING,
                                     "Failed to create event (id=%d) in eventgroup %s", eventId,
                                     group ? group->GetName().c_str() : "");
        return false;
    }
    m_event = event;
    return true;
}

// Can run several times for one playback, as UpdateState calls it again until the disc is free and
// the data is loaded. From another thread it returns true for the request, not for playing.
bool CFMODdesigner_SoundInstance::Start()
{
    if (!IsMainThread())
    {
        Queue(E_COMMAND_START);
        EnterState(E_START_REQUESTED);
        return true;
    }
    // A silenced instance counts as playing without making a sound, so that EvaluateConditions can
    // start it once a condition lets it be heard.
    if (m_silenced)
    {
        EnterState(E_PLAYING);
        return IsPlaying();
    }
    // The event is still held, for example after E_LOADING, so it is started as it is instead of
    // creating a second one.
    if (m_event)
    {
        if (m_core.CheckResult(m_event->Start()))
            EnterState(E_PLAYING);
        else
        {
            m_event->Stop(false);
            EnterState(E_STOPPED);
        }
        return IsPlaying();
    }
    bool waiting = false;
    if (CreateEvent(waiting))
    {
        // Set before the event starts, since a lookup event asks for its sound through this
        // callback. It carries a raw pointer to the instance, which is why ReleaseEvent and
        // DropEvent clear it.
        m_event->SetCallback(&OnEvent, this);
        const uint32_t state = ReadLoadState();
        if ((state & NPlatform::kSoundEventStateReady) != 0)
        {
            // What was set before the event existed is passed on ahead of its Start, so it does
            // not begin with the wrong volume, parameters or place.
            ApplyVolume();
            for (size_t i = 0; i < m_parameterSet.size(); ++i)
                if (m_parameterSet[i])
                {
                    m_core.CheckResult(m_event->SetParameterValue(int32_t(i), m_parameters[i]));
                    // The event holds the value from now on, and GetParameterValue asks the event.
                    m_parameterSet[i] = false;
                }
            if (m_3d)
                m_3d->ApplyPending(true);
            if (m_2d)
                m_2d->SetPan(m_2d->GetPan());
            // Starting can run OnEvent, and that may stop the instance and release the event; it
            // only counts as playing if the event is still held.
            if (m_core.CheckResult(m_event->Start()) && m_event)
                EnterState(E_PLAYING);
        }
        else if ((state & NPlatform::kSoundEventStateLoading) != 0)
            EnterState(E_LOADING);
    }
    else if (waiting)
        EnterState(E_WAITING_FOR_DISC);
    else if (!m_silenced)
        EnterState(E_STOPPED);
    return IsPlaying();
}

// Returns true once nothing plays any more. A gentle stop usually returns false, because
// E_STOPPING still counts as playing until UpdateState sees the event end.
bool CFMODdesigner_SoundInstance::Stop(bool immediate)
{
    if (m_playState == E_STOPPED)
        return true;
    if (!IsMainThread())
    {
        // Entering E_STOPPING at once means that further calls before the next update queue no
        // second command.
        if (m_playState != E_STOPPING)
        {
            Queue(E_COMMAND_STOP, immediate ? 1 : 0);
            EnterState(E_STOPPING);
        }
        return !IsPlaying();
    }
    if (m_event)
        m_event->Stop(immediate);
    // A silenced instance has no sound to fade out, so it is stopped at once even when a gentle
    // stop was asked for.
    if (immediate || m_silenced)
    {
        m_silenced = false;
        EnterState(E_STOPPED);
        if (m_event)
            ReleaseEvent();
    }
    else if (m_playState != E_STOPPING)
        EnterState(E_STOPPING);
    return !IsPlaying();
}

bool CFMODdesigner_SoundInstance::IsPlaying() const
{
    // Depends on the order of the state values: those from E_STOPPING up to E_STARVING count as
    // playing, so a state inserted between them would count too.
    const int32_t state = m_playState;
    return state >= E_STOPPING && state <= E_STARVING;
}

// Returns whether the instance is paused afterwards. The state changes at once, also off the main
// thread, while the event itself follows when the queued command runs.
bool CFMODdesigner_SoundInstance::SetPaused(bool paused)
{
    if (m_playState == E_STOPPED)
        return IsPaused();
    if (m_event)
    {
        if (!IsMainThread())
        {
            if (m_playState != E_STOPPING)
                Queue(E_COMMAND_PAUSE, paused ? 1 : 0);
        }
        else if (m_silenced && paused)
            m_event->Stop(true);
        else if (!m_silenced)
        {
            // The pause is passed on only to an event that is really playing; in other phases just
            // the instance's state changes.
            uint32_t state = 0;
            m_event->GetState(state);
            if ((state & NPlatform::kSoundEventStatePlaying) != 0)
                m_core.CheckResult(m_event->SetPaused(paused));
        }
    }
    if (paused)
    {
        if (m_playState != E_PAUSED)
            EnterState(E_PAUSED);
    }
    else if (m_event)
        EnterState(E_PLAYING);
    else
    {
        // Paused before it had an event, for instance while waiting for the disc, so resuming
        // means starting afresh in an update.
        Queue(E_COMMAND_START);
        EnterState(E_START_REQUESTED);
    }
    return IsPaused();
}

// Changes the play state together with what depends on it: pausing a starving event, the streaming
// count and the log. Entering the current state again does nothing, so none of this happens twice
// for one change.
void CFMODdesigner_SoundInstance::EnterState(int32_t state)
{
    const int32_t previous = m_playState;
    if (state == previous)
        return;
    const bool main = IsMainThread();
    // Undoes the pause that entering E_STARVING put on the event, whatever the next state is.
    if (previous == E_STARVING && m_event && main)
        m_event->SetPaused(false);
    const int64_t now = NPlatform::QueryPerformanceCounter();
    // The time spent in the state being left, for the messages below; the lower limit of 1 rules
    // out a division by zero.
    const double seconds =
        double(now - m_stateEntered) / double(std::max<int64_t>(NPlatform::QueryPerformanceFrequency(), 1));
    const std::string name = GetDisplayName();
    if (previous == E_WAITING_FOR_DISC)
        CSoundSystemCore::LogMessage(kInstanceLog | E_LOG_WARNING,
                                     "Event \"%s\" waited for disc access for %.3f s", name.c_str(), seconds);
    else if (previous == E_LOADING)
        CSoundSystemCore::LogMessage(kInstanceLog | E_LOG_INFO,
                                     "Event \"%s\" was delayed %.3f s due to loading resources.",
                                     name.c_str(), seconds);
    else if (previous == E_STARVING)
        CSoundSystemCore::LogMessage(kInstanceLog | E_LOG_INFO, "Event \"%s\" starved for %.3f s",
                                     name.c_str(), seconds);
    m_playState = state;
    m_stateEntered = now;
    const bool streaming = IsStreamingType(m_bankType);
    if (state == E_STOPPED)
    {
        // Only playback that has got going is counted. From E_LOADING to E_PLAYING adds 1, to
        // E_STARVING and back adds nothing, and on to E_STOPPED subtracts 1, so the sum is 0
        // again.
        if (streaming && (previous == E_STOPPING || previous == E_PLAYING || previous == E_STARVING ||
                          previous == E_PAUSED))
            m_core.ChangeStreamingInstanceCount(-1);
        // Stopping ends the silence too. Code that has to keep a silenced instance going therefore
        // tests the flag before it enters E_STOPPED.
        m_silenced = false;
    }
    else if (state == E_PLAYING)
    {
        if (streaming && previous != E_STOPPING && previous != E_STARVING && previous != E_PAUSED)
            m_core.ChangeStreamingInstanceCount(1);
    }
    else if (state == E_STARVING && main)
    {
        // Held while the data is missing and the disc is asked for; UpdateState resumes it when
        // the handler gives the disc back.
        if (m_event)
            m_event->SetPaused(true);
        if (CFMODdesigner_StreamHandler* handler = m_core.GetStreamHandler())
            handler->RequestDisc(2);
    }
    if (state == E_WAITING_FOR_DISC)
        CSoundSystemCore::LogMessage(kInstanceLog | E_LOG_INFO, "Waiting for disc access to play %s.",
                                     name.c_str());
    else if (state == E_LOADING)
        CSoundSystemCore::LogMessage(kInstanceLog | E_LOG_WARNING,
                                     "Latency in playback of %s. Still loading resources.", name.c_str());
    else if (state == E_STARVING)
        CSoundSystemCore::LogMessage(kInstanceLog | E_LOG_WARNING, "%s is starving.", name.c_str());
}

// Gives up the event without changing the play state, which callers set themselves. In a streaming
// group the bank frees it later, as its data may still be in use; otherwise, or when the sound is
// gone, it is released at once.
void CFMODdesigner_SoundInstance::ReleaseEvent()
{
    NPlatform::CSoundEvent* event = m_event;
    // Cleared before the event is touched, so a callback arriving now fails the comparison in
    // OnEvent and cannot release it again.
    m_event = nullptr;
    m_lookupStream = nullptr;
    if (!event)
        return;
    // The event may live on in the bank's list after this instance is deleted, so it must no
    // longer point to it.
    event->SetCallback(nullptr, nullptr);
    const std::shared_ptr<CFMODdesigner_Sound> sound = m_sound.lock();
    if (m_bankType == SSoundBankDescription::E_TYPE_STREAMING && sound)
        sound->GetBank().AddEventToFree(event);
    else
        event->Release();
}

// Releases the event at once, also in a streaming group, and does not put it on the bank's list as
// ReleaseEvent does. The instance survives as a stopped one.
void CFMODdesigner_SoundInstance::DropEvent()
{
    if (!m_event)
        return;
    NPlatform::CSoundEvent* event = m_event;
    m_event = nullptr;
    m_lookupStream = nullptr;
    event->SetCallback(nullptr, nullptr);
    event->Release();
    EnterState(E_STOPPED);
}

int32_t CFMODdesigner_SoundInstance::OnEvent(NPlatform::CSoundEvent* event, int32_t type, intptr_t param1,
                                             intptr_t param2, void* userData)
{
    auto& instance = *static_cast<CFMODdesigner_SoundInstance*>(userData);
    // Leaves out late callbacks of an event that this instance has already given up.
    if (event != instance.m_event)
        return NPlatform::kSoundOk;
    switch (type)
    {
    case NPlatform::kSoundEventCallbackSyncPoint:
    {
        // Without a listener the sync point is not even logged.
        if (!instance.m_syncPointCallback)
            break;
        const char* name = reinterpret_cast<const char*>(param1);
        const std::string soundName = instance.GetDisplayName();
        if (name && *name)
            CSoundSystemCore::LogMessage(kInstanceLog | E_LOG_INFO, "(%s) Syncpoint %s encountered at %d",
                                         soundName.c_str(), name, int32_t(param2));
        else
            CSoundSystemCore::LogMessage(kInstanceLog | E_LOG_INFO,
                                         "(%s) Unnamed syncpoint encountered at %d", soundName.c_str(),
                                         int32_t(param2));
        // The listener gets an empty string for an unnamed point, never a null pointer.
        instance.m_syncPointCallback(name ? name : "", int32_t(param2), instance.m_syncPointContext);
        break;
    }
    case NPlatform::kSoundEventCallbackSoundDefCreate:
        instance.OnSoundDefinitionCreate(*event,
                                         *reinterpret_cast<NPlatform::SSoundDefinitionRequest*>(param2));
        break;
    // The layer took the event away, so its callback is removed before it is treated like one that
    // finished.
    case NPlatform::kSoundEventCallbackStolen:
        event->SetCallback(nullptr, nullptr);
        [[fallthrough]];
    case NPlatform::kSoundEventCallbackFinished:
        // A silenced instance loses its event but keeps its play state, which lets
        // EvaluateConditions start it again later.
        if (!instance.m_silenced)
            instance.EnterState(E_STOPPED);
        instance.ReleaseEvent();
        break;
    default:
        break;
    }
    return NPlatform::kSoundOk;
}

// A lookup bank's event asks for its sound: a subsound of the bank's next
// lookup stream (the two take turns).
void CFMODdesigner_SoundInstance::OnSoundDefinitionCreate(NPlatform::CSoundEvent& event,
                                                          NPlatform::SSoundDefinitionRequest& request)
{
    const std::shared_ptr<CFMODdesigner_Sound> sound = m_sound.lock();
    NPlatform::CSoundStream* stream = nullptr;
    if (sound && m_bankType == SSoundBankDescription::E_TYPE_LOOKUP)
        stream = sound->GetBank().TakeLookupStream();
    // A missing sound or stream and a bank of another type all count as an error, so once Ready is
    // seen below, both stream and sound are known to exist.
    const NPlatform::ESoundOpenState open =
        stream ? stream->GetOpenState() : NPlatform::ESoundOpenState::Error;
    // Nothing is filled in yet; the instance goes to E_LOADING and leaves the request as it came.
    if (open == NPlatform::ESoundOpenState::Opening)
    {
        EnterState(E_LOADING);
        return;
    }
    NPlatform::SSoundSubSoundInfo info;
    // Asking for the subsound also checks that the cue's id exists in the stream; if not, the
    // instance stops instead of playing something else.
    if (open != NPlatform::ESoundOpenState::Ready ||
        !m_core.CheckResult(stream->GetSubSound(sound->GetLookupSoundId(), info)))
    {
        Stop(true);
        return;
    }
    request.stream = stream;
    request.subsound = sound->GetLookupSoundId();
    // Remembered so that ReadLoadState follows the stream as well as the event.
    m_lookupStream = stream;
    const bool is2D = (sound->GetLookupMode() & kLookupMode2D) != 0;
    m_core.CheckResult(event.SetProperty(NPlatform::kSoundEventPropertyMode,
                                         is2D ? NPlatform::kSoundEventMode2D : NPlatform::kSoundEventMode3D));
}

void CFMODdesigner_SoundInstance::SetSyncPointCallback(SoundSyncPointCallback callback, void* context)
{
    m_syncPointCallback = callback;
    m_syncPointContext = context;
}

// --- the update --------------------------------------------------------------------------

void CFMODdesigner_SoundInstance::RunCommands()
{
    // The queue is emptied under the lock but carried out without it, because a command such as
    // SetPaused can queue another one and takes the same lock. Such a new command runs in the next
    // update.
    std::vector<SCommand> commands;
    {
        std::lock_guard guard(m_lock);
        commands.swap(m_commands);
    }
    for (const SCommand& command : commands)
    {
        switch (command.kind)
        {
        case E_COMMAND_START:
            Start();
            break;
        case E_COMMAND_STOP:
            Stop(command.argument != 0);
            break;
        case E_COMMAND_PAUSE:
            SetPaused(command.argument != 0);
            break;
        case E_COMMAND_PARAMETER:
            SetParameterValue(command.argument, command.value);
            break;
        // Carries no value: ApplyVolume sends the latest m_volume, so several queued changes end
        // in the newest one.
        case E_COMMAND_VOLUME:
            ApplyVolume();
            break;
        default:
            break;
        }
    }
}

// Moves the instance on where the layer reports nothing by itself. Stopped, paused and requested
// instances are left alone; a requested start arrives through the command queue.
void CFMODdesigner_SoundInstance::UpdateState()
{
    switch (m_playState)
    {
    case E_STOPPING:
    {
        uint32_t state = 0;
        if (m_event)
            m_event->GetState(state);
        // The fade has ended. A missing event leaves state at 0 and counts as ended too.
        if ((state & NPlatform::kSoundEventStatePlaying) == 0)
        {
            if (!m_silenced)
                EnterState(E_STOPPED);
            ReleaseEvent();
        }
        break;
    }
    case E_WAITING_FOR_DISC:
        // Tries again on each update; CreateEvent repeats the disc request until the handler owns
        // the disc.
        Start();
        break;
    case E_LOADING:
        if ((ReadLoadState() & NPlatform::kSoundEventStateReady) != 0)
            Start();
        break;
    case E_PLAYING:
        // Only streaming events can run out of data, so others are not asked.
        if (IsStreamingType(m_bankType) && m_event)
        {
            uint32_t state = 0;
            m_event->GetState(state);
            if ((state & NPlatform::kSoundEventStateStarving) != 0)
                EnterState(E_STARVING);
        }
        break;
    case E_STARVING:
    {
        const CFMODdesigner_StreamHandler* handler = m_core.GetStreamHandler();
        // Also ends the starving when there is no handler or it is switched off, as nobody would
        // report the disc then. EnterState resumes the event.
        if (!handler || !handler->IsEnabled() ||
            handler->GetState() == CFMODdesigner_StreamHandler::E_FMOD_OWNS)
            EnterState(E_PLAYING);
        break;
    }
    default:
        break;
    }
}

// Lets the conditions mute or free the instance. An answer of 2 silences and overrules the rest, 1
// makes it audible, and others have no say: answers 1 and 2 silence it, 0 and 1 free it, and 0
// alone leaves things as they are.
void CFMODdesigner_SoundInstance::EvaluateConditions()
{
    bool silence = false;
    bool audible = false;
    for (const SSoundCondition& condition : m_conditions)
    {
        const int32_t answer = EvaluateSoundCondition(condition, *this);
        if (answer == 2)
        {
            silence = true;
            break;
        }
        audible = audible || answer == 1;
    }
    if (silence)
    {
        if (m_silenced)
            return;
        // Set before the stop, because the finished callback reads it to keep the play state. The
        // instance goes on as E_PLAYING without sound.
        m_silenced = true;
        if (m_playState == E_PLAYING && m_event)
            m_event->Stop(false);
        return;
    }
    if (audible && m_silenced)
    {
        // Cleared first, or Start would take its silenced branch and no event would play.
        m_silenced = false;
        if (m_playState == E_PLAYING)
            Start();
    }
}

void CFMODdesigner_SoundInstance::AddPlayCondition(const SSoundCondition& condition)
{
    m_conditions.push_back(condition);
    // Evaluated right away, so a condition added before Start can already keep the first sound
    // from being heard.
    EvaluateConditions();
}

void CFMODdesigner_SoundInstance::Update(float dt)
{
    (void)dt;
    // The order counts: requests from other threads come first, then the state they led to is
    // followed up, then the conditions judge it. Pending placement comes last and so reaches an
    // event created in this same update.
    RunCommands();
    UpdateState();
    EvaluateConditions();
    if (m_3d)
        m_3d->ApplyPending(false);
}

void CFMODdesigner_SoundInstance::Reset()
{
    if (m_event)
        m_event->Stop(true);
    EnterState(E_STOPPED);
    // The values stay in the cache, but without their marks they are neither sent nor returned.
    std::fill(m_parameterSet.begin(), m_parameterSet.end(), false);
}

// --- interfaces and copies ---------------------------------------------------------------

std::weak_ptr<ISound2DInterface> CFMODdesigner_SoundInstance::Get2DInterface()
{
    Get2DInterfacePointer();
    return m_2d;
}

ISound2DInterface* CFMODdesigner_SoundInstance::Get2DInterfacePointer()
{
    // Created on first use and owned by the instance. It holds a raw pointer back, which is why
    // callers of Get2DInterface receive just a weak reference.
    if (!m_2d)
        m_2d = std::make_shared<CFMODdesigner_Sound2DInterface>(this);
    return m_2d.get();
}

std::weak_ptr<ISound3DInterface> CFMODdesigner_SoundInstance::Get3DInterface()
{
    Get3DInterfacePointer();
    return m_3d;
}

ISound3DInterface* CFMODdesigner_SoundInstance::Get3DInterfacePointer()
{
    // Asking for this interface has an effect of its own: once it exists, Start passes a placement
    // to a ready event, and that forces the event into 3D mode.
    if (!m_3d)
        m_3d = std::make_shared<CFMODdesigner_Sound3DInterface>(this);
    return m_3d.get();
}

std::weak_ptr<ISound> CFMODdesigner_SoundInstance::GetSound() { return m_sound; }

// Makes a new instance of the same sound with the same mixer, parameters, pan and placement. Play
// state, conditions and the sync point callback are not handed over here. If the sound is gone,
// out stays empty.
void CFMODdesigner_SoundInstance::Clone(std::shared_ptr<ISoundInstance>& out)
{
    out.reset();
    const std::shared_ptr<CFMODdesigner_Sound> sound = m_sound.lock();
    if (!sound)
        return;
    const std::shared_ptr<CFMODdesigner_SoundInstance> copy = sound->CreateInstanceEx(m_mixer.lock(), false);
    // With an event the values of all parameters are read from it. Without one only cached entries
    // that were set are copied, so a cache of four with just index 3 set passes on one value.
    const int32_t count = m_event ? GetNumParameters() : int32_t(m_parameters.size());
    for (int32_t i = 0; i < count; ++i)
        if (m_event || m_parameterSet[size_t(i)])
            copy->SetParameterValue(i, GetParameterValue(i));
    copy->SetIgnoreMixerModulation(m_ignoreMixerModulation);
    if (m_2d)
    {
        copy->Get2DInterfacePointer()->SetGain(m_2d->GetGain());
        copy->Get2DInterfacePointer()->SetPan(m_2d->GetPan());
    }
    if (m_3d)
    {
        ISound3DInterface& placement = *copy->Get3DInterfacePointer();
        placement.SetScale(m_3d->GetScale());
        placement.SetPosition(m_3d->GetPosition());
        placement.SetVelocity(m_3d->GetVelocity());
        placement.SetVector(m_3d->GetVector());
        placement.SetDirectOcclusion(m_3d->GetDirectOcclusion());
        placement.SetReverbOcclusion(m_3d->GetReverbOcclusion());
    }
    out = copy;
}
} // namespace NSoundLibrary
