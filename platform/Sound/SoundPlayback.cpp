/*
 * Plays sound event copies through OpenAL, sharing a limited number of sources among them by
 * loudness. A copy keeps its own clock and state whether or not it holds a source, so one that is
 * drowned out goes on silently and can come back at the right place. Each Update advances the
 * copies, works out geometry occlusion, hands sources to the loudest and last runs the callbacks
 * queued on the way. Callbacks are queued by serial number and looked up again before each call,
 * because the game may release copies from inside one. Reverb lives in a few effect slots that the
 * audible copies send to; the latest activated event reverb takes slot 2.
 */
#include "platform/Sound/SoundPlayback.h"

#include "platform/Sound/SoundGeometry.h"
#include "platform/Sound/SoundOutput.h"
#include "platform/Sound/SoundResult.h"
#include "platform/Sound/SoundStreamPlayer.h"
#include "platform/Sound/SoundSystem.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/efx.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string>

namespace NPlatform
{
// Outside the anonymous namespace: a member of CSoundEventImpl has this type.
enum class EPlayState : uint8_t
{
    // Set only at creation; no later step goes back to it. An idle copy already counts against its
    // event's playback limit, although it gets no source until it is started.
    Idle,
    Playing,
    Paused,
    Stopped,
};

namespace
{

// Piecewise linear, flat beyond the ends; no points means 1.
float EvaluateCurve(const std::vector<SSoundCurvePoint>& curve, float x)
{
    // An empty curve must be neutral, since Gain and Pitch multiply the curves of all parameters
    // together.
    if (curve.empty())
        return 1.0f;
    if (x <= curve.front().x)
        return curve.front().y;
    for (size_t i = 1; i < curve.size(); ++i)
    {
        const SSoundCurvePoint& a = curve[i - 1];
        const SSoundCurvePoint& b = curve[i];
        // With the points (0, 1) and (10, 0.5), x = 4 gives 1 + (0.5 - 1) * 4 / 10 = 0.8. The b.x
        // > a.x test keeps two points at the same x from dividing by zero.
        if (x <= b.x)
            return b.x > a.x ? a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) : b.y;
    }
    return curve.back().y;
}

float Distance(const float (&a)[3], const float (&b)[3])
{
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A parameter with this name is driven by the playback itself: SetDistanceParameter overwrites its
// value on each Advance of a playing copy.
constexpr const char* kDistanceParameter = "(distance)";

// Each value is clamped to the range that OpenAL's effects extension accepts. An out-of-range
// value would raise an AL error and leave the effect with its former setting.
void SetReverbEffect(ALuint effect, const SSoundReverbProperties& p)
{
    alEffectf(effect, AL_REVERB_DENSITY, std::clamp(p.density, 0.0f, 1.0f));
    alEffectf(effect, AL_REVERB_DIFFUSION, std::clamp(p.diffusion, 0.0f, 1.0f));
    alEffectf(effect, AL_REVERB_GAIN, std::clamp(p.gain, 0.0f, 1.0f));
    alEffectf(effect, AL_REVERB_GAINHF, std::clamp(p.gainHF, 0.0f, 1.0f));
    alEffectf(effect, AL_REVERB_DECAY_TIME, std::clamp(p.decayTime, 0.1f, 20.0f));
    alEffectf(effect, AL_REVERB_DECAY_HFRATIO, std::clamp(p.decayHFRatio, 0.1f, 2.0f));
    alEffectf(effect, AL_REVERB_REFLECTIONS_GAIN, std::clamp(p.reflectionsGain, 0.0f, 3.16f));
    alEffectf(effect, AL_REVERB_REFLECTIONS_DELAY, std::clamp(p.reflectionsDelay, 0.0f, 0.3f));
    alEffectf(effect, AL_REVERB_LATE_REVERB_GAIN, std::clamp(p.lateReverbGain, 0.0f, 10.0f));
    alEffectf(effect, AL_REVERB_LATE_REVERB_DELAY, std::clamp(p.lateReverbDelay, 0.0f, 0.1f));
    alEffectf(effect, AL_REVERB_AIR_ABSORPTION_GAINHF, std::clamp(p.airAbsorptionGainHF, 0.892f, 1.0f));
    alEffectf(effect, AL_REVERB_ROOM_ROLLOFF_FACTOR, std::clamp(p.roomRolloffFactor, 0.0f, 10.0f));
}
} // namespace

// Zero gains make SetSlotReverb treat the result as silent and unload the slot, so this is the
// value to pass for turning a slot off.
SSoundReverbProperties SoundReverbOff()
{
    SSoundReverbProperties off;
    off.gain = 0.0f;
    off.reflectionsGain = 0.0f;
    off.lateReverbGain = 0.0f;
    return off;
}

// A reverb that the game can switch on and off. Changes go through the owner's UpdateEventReverb,
// which picks one reverb out of all active ones, so setting properties here is heard only if this
// one is picked.
class CSoundReverbImpl final : public CSoundReverb
{
public:
    explicit CSoundReverbImpl(CSoundPlayback& owner) : m_owner(owner) {}

    int32_t SetProperties(const SSoundReverbProperties& properties) override
    {
        m_properties = properties;
        m_owner.UpdateEventReverb();
        return kSoundOk;
    }
    int32_t GetProperties(SSoundReverbProperties& properties) const override
    {
        properties = m_properties;
        return kSoundOk;
    }
    int32_t SetActive(bool active) override
    {
        // Only the step from inactive to active takes a new stamp. If A gets 1 and B gets 2, B is
        // heard; activating A again while it is still active leaves it at 1, so B stays. Switching
        // A off and on gives it 3 and puts it in front.
        if (active && !m_active)
            m_stamp = ++m_owner.m_reverbClock;
        m_active = active;
        m_owner.UpdateEventReverb();
        return kSoundOk;
    }
    int32_t GetActive(bool& active) const override
    {
        active = m_active;
        return kSoundOk;
    }
    int32_t Release() override
    {
        // Nothing after this call may touch a member, as the object is gone.
        m_owner.RemoveReverb(this); // destroys this
        return kSoundOk;
    }

    bool IsActive() const { return m_active; }
    uint64_t GetStamp() const { return m_stamp; }
    const SSoundReverbProperties& Properties() const { return m_properties; }

private:
    CSoundPlayback& m_owner;
    SSoundReverbProperties m_properties;
    bool m_active = false;
    uint64_t m_stamp = 0;
};

// One playing copy of an event. It holds the game's settings, the clock and, while audible, an
// OpenAL source. Samples play from one resolved buffer, while streamed and lookup copies play
// through m_stream; most methods branch on that difference. Setters only store values, which reach
// the source at the next Update through SetAudible.
class CSoundEventImpl final : public CSoundEvent
{
public:
    CSoundEventImpl(CSoundPlayback& owner, const SSoundEventDesc& desc, SSoundEventSource source,
                    bool infoOnly, uint64_t serial)
        : m_owner(owner), m_desc(desc), m_source(std::move(source)), m_infoOnly(infoOnly), m_serial(serial),
          m_values(desc.parameters.size()), m_is3D(desc.is3D)
    {
        // Parameters start at the low end of their range, so the first Gain and Pitch already
        // evaluate the curves at a valid point.
        for (size_t i = 0; i < desc.parameters.size(); ++i)
            m_values[i] = desc.parameters[i].minimum;
        // Opening at creation gives the stream time to load before Start, which answers
        // kSoundNotReady until it is ready. Lookup copies have no stream yet, and info-only copies
        // never play. If openStream gives null, m_stream stays empty, GetState reports an error
        // and Start returns kSoundFormat.
        if (!infoOnly && desc.streamed && !desc.lookupTemplate && m_source.openStream)
            if (CSoundStream* stream = m_source.openStream())
            {
                m_stream =
                    std::make_unique<CSoundStreamPlayer>(owner.Output(), *stream, true, m_source.subsound);
                // A stream opened with a known table is ready now, and its
                // subsound is asked for at once.
                m_stream->Service();
            }
    }
    ~CSoundEventImpl() override
    {
        // The source goes first because DropSource detaches it from the stream player, which must
        // still exist then.
        DropSource();
        m_stream.reset();
    }

    const SSoundEventDesc& GetDesc() const override { return m_desc; }

    int32_t Start() override
    {
        if (m_infoOnly)
            return kSoundInvalidHandle;
        // A refused Start returns before any member below is changed, so the copy keeps its former
        // state and the game can simply try again.
        if (m_desc.streamed || m_desc.lookupTemplate)
        {
            const int32_t result = StartStream();
            if (result != kSoundOk)
                return result;
        }
        else if (!Resolve())
            return kSoundNotReady;
        m_started = true;
        m_state = EPlayState::Playing;
        m_fadeTotal = 0.0;
        m_position = 0.0;
        // Below zero, so that a sync point at 0 ms lies after it and fires on the first advance.
        m_lastSyncMs = -1.0;
        m_sustainsReleased = 0;
        return kSoundOk;
    }

    int32_t Stop(bool immediate) override
    {
        // An idle copy stays idle here and so still counts as live. Steal is the way to force such
        // a copy to Stopped.
        if (m_state == EPlayState::Idle || m_state == EPlayState::Stopped)
            return kSoundOk;
        // A playing copy with a fade-out time fades and still plays meanwhile;
        // a paused one would never get through its fade.
        if (!immediate && m_desc.fadeOutMs > 0 && m_state == EPlayState::Playing)
        {
            // A second Stop during a fade must not start the fade over, or repeated calls would
            // keep the copy alive.
            if (m_fadeTotal <= 0.0)
                BeginFade();
            return kSoundOk;
        }
        // No finished callback is queued for a stop the game asked for; it is fired when the sound
        // ends by itself or its stream fails or is taken away.
        m_state = EPlayState::Stopped;
        m_fadeTotal = 0.0;
        DropSource();
        return kSoundOk;
    }

    int32_t SetPaused(bool paused) override
    {
        if (m_state != EPlayState::Playing && m_state != EPlayState::Paused)
            return kSoundInvalidHandle;
        m_state = paused ? EPlayState::Paused : EPlayState::Playing;
        // A copy without a source changes only its state. If it gets one later, ApplySource brings
        // the source in line with that state.
        if (m_sourceId)
        {
            m_owner.Output().MakeCurrent();
            paused ? alSourcePause(m_sourceId) : alSourcePlay(m_sourceId);
        }
        return kSoundOk;
    }

    int32_t GetPaused(bool& paused) const override
    {
        paused = m_state == EPlayState::Paused;
        return kSoundOk;
    }

    int32_t SetVolume(float volume) override
    {
        // Written as a negated comparison so that NaN is refused as well as negative values.
        // Volumes above 1 are accepted.
        if (!(volume >= 0.0f))
            return kSoundInvalidHandle;
        m_volume = volume;
        return kSoundOk;
    }

    int32_t GetVolume(float& volume) const override
    {
        volume = m_volume;
        return kSoundOk;
    }

    int32_t GetState(uint32_t& state) const override
    {
        state = 0;
        // An info-only copy has nothing to load or play, so its state has no bits set.
        if (m_infoOnly)
            return kSoundOk;
        uint32_t buffer = 0;
        double seconds = 0.0;
        if (m_desc.streamed || m_desc.lookupTemplate)
            state = StreamLoadState();
        else
            state = m_source.resolve && m_source.resolve(buffer, seconds) ? kSoundEventStateReady
                                                                          : kSoundEventStateLoading;
        if (m_state == EPlayState::Playing || m_state == EPlayState::Paused)
            state |= kSoundEventStatePlaying;
        if (IsRunning() && m_stream && m_stream->IsStarving())
            state |= kSoundEventStateStarving;
        return kSoundOk;
    }

    uint32_t GetMemoryUsed() const override { return m_desc.memoryBytes; }

    int32_t SetCallback(SoundEventCallback callback, void* userData) override
    {
        m_callback = callback;
        m_callbackUser = userData;
        return kSoundOk;
    }

    int32_t GetNumParameters(int32_t& count) const override
    {
        count = int32_t(m_desc.parameters.size());
        return kSoundOk;
    }

    int32_t GetParameterIndex(const char* name, int32_t& index) const override
    {
        index = -1;
        // If two parameters share a name, the last one wins. A null name skips the loop and gives
        // kSoundEventNotFound.
        for (size_t i = 0; name && i < m_desc.parameters.size(); ++i)
            if (m_desc.parameters[i].name == name)
                index = int32_t(i);
        return index >= 0 ? kSoundOk : kSoundEventNotFound;
    }

    int32_t GetParameterRange(int32_t index, float& minimum, float& maximum) const override
    {
        if (!ValidParameter(index))
            return kSoundInvalidHandle;
        minimum = m_desc.parameters[size_t(index)].minimum;
        maximum = m_desc.parameters[size_t(index)].maximum;
        return kSoundOk;
    }

    int32_t SetParameterValue(int32_t index, float value) override
    {
        if (!ValidParameter(index))
            return kSoundInvalidHandle;
        const SSoundParameterDesc& parameter = m_desc.parameters[size_t(index)];
        m_values[size_t(index)] = std::clamp(value, parameter.minimum, parameter.maximum);
        return kSoundOk;
    }

    int32_t GetParameterValue(int32_t index, float& value) const override
    {
        if (!ValidParameter(index))
            return kSoundInvalidHandle;
        value = m_values[size_t(index)];
        return kSoundOk;
    }

    int32_t KeyOff(int32_t index) override
    {
        if (!ValidParameter(index))
            return kSoundInvalidHandle;
        // Each call lets go of one sustain point, in order, even if the clock has not reached it
        // yet; that point is then passed without a hold. The index is only checked for validity,
        // since the points belong to the event and not to one parameter. Further calls change
        // nothing until Start resets the count.
        if (m_sustainsReleased < m_desc.sustainPoints.size())
            ++m_sustainsReleased;
        return kSoundOk;
    }

    int32_t Set3DAttributes(const float* position, const float* velocity) override
    {
        // A null pointer leaves that vector as it was, so position and velocity can be set
        // separately.
        if (position)
            std::copy_n(position, 3, m_position3D);
        if (velocity)
            std::copy_n(velocity, 3, m_velocity3D);
        return kSoundOk;
    }

    int32_t Set3DOcclusion(float direct, float reverb) override
    {
        m_directOcclusion = std::clamp(direct, 0.0f, 1.0f);
        m_reverbOcclusion = std::clamp(reverb, 0.0f, 1.0f);
        return kSoundOk;
    }

    int32_t GetProperty(int32_t index, int32_t& value) const override
    {
        if (index != kSoundEventPropertyMode)
            return kSoundInvalidHandle;
        value = m_is3D ? kSoundEventMode3D : kSoundEventMode2D;
        return kSoundOk;
    }

    int32_t SetProperty(int32_t index, int32_t value) override
    {
        if (index != kSoundEventPropertyMode || (value != kSoundEventMode2D && value != kSoundEventMode3D))
            return kSoundInvalidHandle;
        m_is3D = value == kSoundEventMode3D;
        return kSoundOk;
    }

    int32_t SetPan(float pan) override
    {
        m_pan = std::clamp(pan, -1.0f, 1.0f);
        return kSoundOk;
    }

    int32_t Release() override
    {
        m_owner.Remove(this); // destroys this
        return kSoundOk;
    }

    // --- for the playback ---
    bool IsLive() const { return m_state == EPlayState::Idle || IsRunning(); }
    // Paused copies count as running: they compete for sources, keep their group in use and can
    // hold an audible channel.
    bool IsRunning() const { return m_state == EPlayState::Playing || m_state == EPlayState::Paused; }
    bool IsInfoOnly() const { return m_infoOnly; }
    uint64_t GetSerial() const { return m_serial; }
    const void* GetGroup() const { return m_source.group; }
    bool HasSource() const { return m_sourceId != 0; }
    SoundEventCallback GetCallback() const { return m_callback; }
    void* GetCallbackUser() const { return m_callbackUser; }

    // The copy as heard: volume, curves and occlusion (and roll-off for 3D).
    float GetAudibility(const float (&listener)[3]) const
    {
        float gain = Gain();
        if (m_is3D)
        {
            const float distance = Distance(m_position3D, listener);
            const float reference = std::max(m_desc.minDistance, 0.001f);
            const float clamped = std::clamp(distance, reference, std::max(m_desc.maxDistance, reference));
            gain *= reference / clamped;
        }
        return gain;
    }

    bool Is3D() const { return m_is3D; }
    CSoundGeometryImpl::Vec3 GetPosition3D() const
    {
        return {m_position3D[0], m_position3D[1], m_position3D[2]};
    }
    void SetGeometryOcclusion(float direct, float reverb)
    {
        m_geometryDirect = direct;
        m_geometryReverb = reverb;
    }

    // Ends the copy from any state, an idle one included, without a fade. The caller queues the
    // stolen callback, and the object lives on until the game releases it.
    void Steal()
    {
        m_state = EPlayState::Stopped;
        m_fadeTotal = 0.0;
        DropSource();
    }

    // Advances the clock and reports what happened through `fire`.
    template <typename Fire> void Advance(double seconds, const float (&listener)[3], Fire&& fire)
    {
        if (m_stream)
            ServiceStream(fire);
        // Paused copies stop here, so neither their fade nor their clock moves.
        if (m_state != EPlayState::Playing)
            return;
        if (m_fadeTotal > 0.0)
        {
            // The fade runs on the time passed in and is not scaled by pitch.
            m_fadeLeft -= seconds;
            if (m_fadeLeft <= 0.0)
            {
                // Faded out: stopped as an immediate stop leaves it.
                m_state = EPlayState::Stopped;
                m_fadeTotal = 0.0;
                DropSource();
                return;
            }
        }
        SetDistanceParameter(listener);
        if (m_desc.streamed || m_desc.lookupTemplate)
        {
            AdvanceStream(seconds, fire);
            return;
        }
        const double length = m_length;
        if (m_sourceId)
        {
            m_owner.Output().MakeCurrent();
            ALfloat offset = 0.0f;
            ALint state = AL_STOPPED;
            alGetSourcef(m_sourceId, AL_SEC_OFFSET, &offset);
            alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
            // A stopped source reports offset 0, which would look like the beginning, so its state
            // is used to tell that the sound has reached its end.
            m_position = state == AL_STOPPED ? length : double(offset);
        }
        else
        {
            // Without a source the clock is estimated. A looping sound of 2 s at 1.9 s, advanced
            // by 0.2 s at pitch 1, gets to 2.1 s and wraps to 0.1 s. AcquireSource later starts
            // the source from this position.
            m_position += seconds * Pitch();
            if (m_desc.looping && length > 0.0 && m_position >= length)
                m_position = std::fmod(m_position, length);
        }
        // The hold comes before the sync points, so that points beyond the held position do not
        // fire early, and before the end test, so that a held sound is not taken for finished.
        HoldAtSustainPoint();
        FireSyncPoints(fire);
        if (!m_desc.looping && m_position >= length)
        {
            m_state = EPlayState::Stopped;
            DropSource();
            fire(kSoundEventCallbackFinished, nullptr, 0);
        }
    }

    // Gives the copy a source (true) or takes it away (false).
    void SetAudible(bool audible, uint32_t initFlags)
    {
        // A lookup copy has nothing to play until its sound comes.
        if (!audible || (m_desc.lookupTemplate && !m_stream))
        {
            DropSource();
            return;
        }
        if (!m_sourceId && !AcquireSource())
            return;
        ApplySource(initFlags);
    }

    // The game's answer to kSoundEventCallbackSoundDefCreate.
    void AttachSound(const SSoundDefinitionRequest& request)
    {
        // Without a stream in the answer the copy stays as it is: running, but silent, with its
        // clock standing still. An answer for a copy stopped in the meantime is ignored.
        if (!request.stream || !IsRunning())
            return;
        // Must come before the new player replaces the old one, since a source still in use has to
        // be detached from the player that fed it.
        DropSource();
        m_stream =
            std::make_unique<CSoundStreamPlayer>(m_owner.Output(), *request.stream, false, request.subsound);
        // Failure reports and the clock belong to the stream, so a new one starts them afresh.
        m_streamFailReported = false;
        m_position = 0.0;
        m_lastSyncMs = -1.0;
    }

    void RefillStream()
    {
        if (m_stream && m_sourceId && m_state == EPlayState::Playing)
            m_stream->Refill(m_sourceId);
    }

    // True when the copy played from that stream, which it does no longer.
    bool LoseStream(const CSoundStream* stream)
    {
        if (!m_stream || !m_stream->Uses(stream) || m_stream->IsOwned())
            return false;
        // The source is detached through m_stream, so it has to be dropped before the reset.
        DropSource();
        m_stream.reset();
        const bool wasRunning = IsRunning();
        if (wasRunning)
            m_state = EPlayState::Stopped;
        return wasRunning;
    }

private:
    // Streamed copies are ready once their stream is open; lookup copies are
    // ready at once (their sound comes as they start).
    uint32_t StreamLoadState() const
    {
        if (!m_stream)
            return m_desc.lookupTemplate ? kSoundEventStateReady : kSoundEventStateError;
        switch (m_stream->GetStatus())
        {
        case CSoundStreamPlayer::EStatus::Ready:
            return kSoundEventStateReady;
        case CSoundStreamPlayer::EStatus::Failed:
            return kSoundEventStateError;
        default:
            return m_desc.lookupTemplate ? kSoundEventStateReady : kSoundEventStateLoading;
        }
    }

    // Prepares the stream for Start, which sets the Playing state only after this returns
    // kSoundOk.
    int32_t StartStream()
    {
        if (m_desc.lookupTemplate && !m_stream)
        {
            // The request is queued and not answered on the spot, because AttachSound ignores a
            // copy that is not running and this one becomes so only when Start has finished.
            m_owner.RequestSound(*this);
            return kSoundOk;
        }
        if (!m_stream || m_stream->GetStatus() == CSoundStreamPlayer::EStatus::Failed)
            return kSoundFormat;
        if (m_stream->GetStatus() != CSoundStreamPlayer::EStatus::Ready && !m_desc.lookupTemplate)
            return kSoundNotReady;
        // The first start uses the stream as it was opened. Later starts rewind it, after dropping
        // the source that may still hold buffers from the earlier run.
        if (m_started)
        {
            DropSource();
            m_stream->Restart();
        }
        return kSoundOk;
    }

    // A failure is reported once per stream, however often the stream is serviced. A running copy
    // also ends with a finished callback; one that is not running has only the diagnostic to show
    // for it.
    template <typename Fire> void ServiceStream(Fire& fire)
    {
        if (m_stream->Service() != CSoundStreamPlayer::EStatus::Failed || m_streamFailReported)
            return;
        m_streamFailReported = true;
        const std::string text =
            "Sound: event \"" + m_desc.name + "\" cannot play its stream: " + m_stream->GetError() + "\n";
        m_owner.Diagnostic(text.c_str());
        if (!IsRunning())
            return;
        m_state = EPlayState::Stopped;
        DropSource();
        fire(kSoundEventCallbackFinished, nullptr, 0);
    }

    // Played as the stream's bytes arrive; no time passes while it starves.
    template <typename Fire> void AdvanceStream(double seconds, Fire& fire)
    {
        if (!m_stream)
            return; // a lookup copy waiting for its sound
        // With a source the stream feeds it; without one the same stretch of sound is skipped,
        // scaled by pitch, so that the copy can become audible again at the proper place.
        if (m_sourceId)
            m_stream->Feed(m_sourceId);
        else
            m_stream->Skip(seconds * Pitch());
        m_position = m_stream->GetPlayedSeconds(m_sourceId);
        FireSyncPoints(fire);
        // Feeding or skipping may have brought the failure to light, and handling it now spares
        // the copy another round as a playing one.
        if (m_stream->GetStatus() == CSoundStreamPlayer::EStatus::Failed)
        {
            ServiceStream(fire);
            return;
        }
        if (!m_stream->IsFinished())
            return;
        if (m_desc.looping)
        {
            // From the start again; the source is given the new buffers.
            DropSource();
            m_stream->Restart();
            // Lets sync points at 0 ms fire again on the new round.
            m_lastSyncMs = -1.0;
            return;
        }
        m_state = EPlayState::Stopped;
        DropSource();
        fire(kSoundEventCallbackFinished, nullptr, 0);
    }

    // The event's own occlusion combined with what the geometry adds.
    float DirectOcclusion() const { return 1.0f - (1.0f - m_directOcclusion) * (1.0f - m_geometryDirect); }
    float ReverbOcclusion() const { return 1.0f - (1.0f - m_reverbOcclusion) * (1.0f - m_geometryReverb); }

    void BeginFade()
    {
        double fade = double(m_desc.fadeOutMs) / 1000.0;
        // A fade longer than the sound itself is cut to its length.
        if (m_length > 0.0 && fade > m_length)
        {
            m_owner.ReportLongFade(m_desc, m_length);
            fade = m_length;
        }
        m_fadeTotal = fade;
        m_fadeLeft = fade;
    }

    bool ValidParameter(int32_t index) const
    {
        return index >= 0 && size_t(index) < m_desc.parameters.size();
    }

    // Fetches the buffer and length from the sound's source. On failure m_length keeps its former
    // value, and Start gives kSoundNotReady.
    bool Resolve()
    {
        double seconds = 0.0;
        if (!m_source.resolve || !m_source.resolve(m_buffer, seconds))
            return false;
        m_length = seconds;
        return true;
    }

    // Direct occlusion is already part of this gain, which is why ApplyEffects leaves the direct
    // filter's overall gain at 1. Halfway through a fade the result is half of what it would
    // otherwise be.
    float Gain() const
    {
        float gain = m_volume * m_desc.volume * (1.0f - DirectOcclusion());
        if (m_fadeTotal > 0.0)
            gain *= float(std::clamp(m_fadeLeft / m_fadeTotal, 0.0, 1.0));
        for (size_t i = 0; i < m_values.size(); ++i)
            gain *= EvaluateCurve(m_desc.parameters[i].volumeCurve, m_values[i]);
        return std::max(gain, 0.0f);
    }

    float Pitch() const
    {
        float pitch = 1.0f;
        for (size_t i = 0; i < m_values.size(); ++i)
            pitch *= EvaluateCurve(m_desc.parameters[i].pitchCurve, m_values[i]);
        // OpenAL needs a pitch above zero, and the lower limit also keeps the estimated clock of a
        // copy without a source moving when a curve reaches 0.
        return std::clamp(pitch, 0.01f, 16.0f);
    }

    // SetParameterValue clamps to the parameter's range, so a distance of 250 on a range of 0 to
    // 100 is stored as 100. Events without such a parameter are left untouched.
    void SetDistanceParameter(const float (&listener)[3])
    {
        int32_t index = -1;
        if (GetParameterIndex(kDistanceParameter, index) == kSoundOk)
            SetParameterValue(index, Distance(m_position3D, listener));
    }

    void HoldAtSustainPoint()
    {
        // Streams play through: their sound is not held in memory to hold on to.
        if (m_sustainsReleased >= m_desc.sustainPoints.size())
            return;
        // With points at 1.0 and 2.5, a clock at 1.03 is put back to 1.0 on each advance until
        // KeyOff; then the sound runs on to 2.5 and holds there.
        const double hold = m_desc.sustainPoints[m_sustainsReleased];
        if (m_position < hold)
            return;
        m_position = hold;
        // Relies on the context that Advance has made current for a copy with a source.
        if (m_sourceId)
            alSourcef(m_sourceId, AL_SEC_OFFSET, ALfloat(hold));
    }

    // Fires the points after the last position up to and including the present one, so none fires
    // twice. Going from 100 to 133 ms, a point at 120 fires and one at 100 does not, as it was
    // fired the time before.
    template <typename Fire> void FireSyncPoints(Fire& fire)
    {
        const double nowMs = m_position * 1000.0;
        if (nowMs < m_lastSyncMs) // wrapped round a loop
            m_lastSyncMs = -1.0;
        for (const SSoundSyncPointDesc& sync : m_desc.syncPoints)
            if (double(sync.positionMs) > m_lastSyncMs && double(sync.positionMs) <= nowMs)
                fire(kSoundEventCallbackSyncPoint, sync.name.c_str(), intptr_t(sync.positionMs));
        m_lastSyncMs = nowMs;
    }

    bool AcquireSource()
    {
        m_owner.Output().MakeCurrent();
        // Clears any older error, so that the check below sees only whether the source was
        // created.
        alGetError();
        alGenSources(1, &m_sourceId);
        if (alGetError() != AL_NO_ERROR)
        {
            m_sourceId = 0;
            return false;
        }
        // A new source has OpenAL's defaults, so the settings must be sent even if they equal
        // those given to the previous source.
        m_appliedValid = false;
        if (m_stream)
        {
            // A stream loops by being restarted in AdvanceStream. Looping on the source itself
            // would repeat its queued buffers and never let them be replaced.
            alSourcei(m_sourceId, AL_LOOPING, AL_FALSE);
            m_stream->Feed(m_sourceId);
            return true;
        }
        alSourcei(m_sourceId, AL_BUFFER, ALint(m_buffer));
        alSourcei(m_sourceId, AL_LOOPING, m_desc.looping ? AL_TRUE : AL_FALSE);
        // Starts at the copy's own clock, so a copy that was silent for a while joins in where it
        // would have been.
        alSourcef(m_sourceId, AL_SEC_OFFSET, ALfloat(m_position));
        return true;
    }

    // What a source was last given; unchanged settings cost no OpenAL calls.
    using SApplied = std::array<float, 18>;

    // Must contain everything ApplySettings and ApplyEffects depend on. An input missing here
    // would not reach the source until some other setting changed. Slot names are included so that
    // sends are renewed when the slots change.
    SApplied Settings(uint32_t initFlags) const
    {
        return {Gain(),
                Pitch(),
                m_is3D ? 1.0f : 0.0f,
                m_position3D[0],
                m_position3D[1],
                m_position3D[2],
                m_velocity3D[0],
                m_velocity3D[1],
                m_velocity3D[2],
                m_pan,
                DirectOcclusion(),
                ReverbOcclusion(),
                float(initFlags & (kSoundInitRightHanded | kSoundInitOcclusionLowpass)),
                m_desc.minDistance,
                m_desc.maxDistance,
                float(m_owner.GetSlot(0)),
                float(m_owner.GetSlot(1)),
                float(m_owner.GetSlot(2))};
    }

    void ApplySource(uint32_t initFlags)
    {
        m_owner.Output().MakeCurrent();
        const SApplied settings = Settings(initFlags);
        if (!m_appliedValid || settings != m_applied)
            ApplySettings(initFlags);
        m_applied = settings;
        m_appliedValid = true;
        ALint state = AL_INITIAL;
        alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
        // A new source has not been started yet, and a streaming source stops by itself when its
        // queue runs dry; both are set going here. This runs on each Update, even when the
        // settings are unchanged.
        if (m_state == EPlayState::Playing && state != AL_PLAYING)
            alSourcePlay(m_sourceId);
        else if (m_state == EPlayState::Paused && state == AL_PLAYING)
            alSourcePause(m_sourceId);
    }

    void ApplySettings(uint32_t initFlags)
    {
        alSourcef(m_sourceId, AL_GAIN, Gain());
        alSourcef(m_sourceId, AL_PITCH, Pitch());
        if (m_is3D)
        {
            // OpenAL's axes are right-handed, so z is negated unless the game uses the same
            // convention: (1, 2, 5) becomes (1, 2, -5). SetListener applies the same sign, and the
            // two must agree or front and back would be swapped. The stored positions stay
            // unflipped.
            const float zSign = (initFlags & kSoundInitRightHanded) ? 1.0f : -1.0f;
            alSourcei(m_sourceId, AL_SOURCE_RELATIVE, AL_FALSE);
            alSource3f(m_sourceId, AL_POSITION, m_position3D[0], m_position3D[1], zSign * m_position3D[2]);
            alSource3f(m_sourceId, AL_VELOCITY, m_velocity3D[0], m_velocity3D[1], zSign * m_velocity3D[2]);
            alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, std::max(m_desc.minDistance, 0.001f));
            alSourcef(m_sourceId, AL_MAX_DISTANCE, std::max(m_desc.maxDistance, m_desc.minDistance));
            alSourcef(m_sourceId, AL_ROLLOFF_FACTOR, 1.0f);
        }
        else
        {
            // A 2D copy sits on a unit circle around the listener, -1 left to 1 right.
            alSourcei(m_sourceId, AL_SOURCE_RELATIVE, AL_TRUE);
            // Pan 0 lies straight ahead at (0, 0, -1), and 0.6 gives (0.6, 0, -0.8). SetPan clamps
            // to -1..1, so the root never sees a negative number.
            alSource3f(m_sourceId, AL_POSITION, m_pan, 0.0f, -std::sqrt(1.0f - m_pan * m_pan));
            alSource3f(m_sourceId, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
            alSourcef(m_sourceId, AL_ROLLOFF_FACTOR, 0.0f);
        }
        ApplyEffects(initFlags);
    }

    // Gives back the source and its filters but keeps state, clock and stream, so the copy can go
    // on without them. Calling it without a source does nothing, so callers need not check first.
    void DropSource()
    {
        if (!m_sourceId)
            return;
        // The player has to let go of its queued buffers while the source name is still valid.
        if (m_stream)
            m_stream->Detach(m_sourceId);
        m_owner.Output().MakeCurrent();
        alSourceStop(m_sourceId);
        alDeleteSources(1, &m_sourceId);
        m_sourceId = 0;
        if (m_filters[0])
            alDeleteFilters(2, m_filters);
        m_filters[0] = m_filters[1] = 0;
    }

    // Occlusion: with low-pass filtering on, the direct path also loses its
    // highs; the reverb sends lose what the reverb occlusion takes.
    void ApplyEffects(uint32_t initFlags)
    {
        if (!m_owner.HasEfx())
            return;
        // Both filters are made together and dropped together, so testing the first is enough.
        if (!m_filters[0])
        {
            alGenFilters(2, m_filters);
            for (ALuint filter : m_filters)
                alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        }
        const bool lowpass = (initFlags & kSoundInitOcclusionLowpass) != 0;
        alFilterf(m_filters[0], AL_LOWPASS_GAIN, 1.0f);
        // Only the highs are cut here, as the level itself is lowered by Gain. With a direct
        // occlusion of 0.75 the highs are cut to a further 0.25 of what remains.
        alFilterf(m_filters[0], AL_LOWPASS_GAINHF, lowpass ? 1.0f - DirectOcclusion() : 1.0f);
        const float send = 1.0f - ReverbOcclusion();
        alFilterf(m_filters[1], AL_LOWPASS_GAIN, send);
        alFilterf(m_filters[1], AL_LOWPASS_GAINHF, lowpass ? send : 1.0f);
        // OpenAL copies a filter's values when it is attached, so the filters must be attached
        // again after each change for it to be heard.
        alSourcei(m_sourceId, AL_DIRECT_FILTER, ALint(m_filters[0]));
        for (int slot = 0; slot < CSoundPlayback::kReverbSlots; ++slot)
            alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, ALint(m_owner.GetSlot(slot)), slot,
                       ALint(m_filters[1]));
    }

    CSoundPlayback& m_owner;
    // A reference to the event's description, which must outlive the copy. Its address also
    // identifies the event when copies are counted.
    const SSoundEventDesc& m_desc;
    SSoundEventSource m_source;
    const bool m_infoOnly;
    // Grows with each copy created and is not reused. It tells which copy is oldest and lets
    // queued callbacks find their copy without keeping a pointer.
    const uint64_t m_serial;
    EPlayState m_state = EPlayState::Idle;
    // The OpenAL buffer found by Resolve at Start; streamed and lookup copies do not use it.
    uint32_t m_buffer = 0;
    ALuint m_sourceId = 0;
    ALuint m_filters[2] = {}; // direct, reverb sends
    SApplied m_applied{};
    bool m_appliedValid = false;
    double m_length = 0.0;
    double m_position = 0.0; // seconds into the sound
    double m_fadeTotal = 0.0; // above 0 while fading out
    double m_fadeLeft = 0.0;
    double m_lastSyncMs = -1.0;
    size_t m_sustainsReleased = 0;
    float m_volume = 1.0f;
    std::vector<float> m_values;
    bool m_is3D;
    float m_pan = 0.0f;
    float m_position3D[3] = {};
    float m_velocity3D[3] = {};
    float m_directOcclusion = 0.0f;
    float m_reverbOcclusion = 0.0f;
    float m_geometryDirect = 0.0f;
    float m_geometryReverb = 0.0f;
    SoundEventCallback m_callback = nullptr;
    void* m_callbackUser = nullptr;
    std::unique_ptr<CSoundStreamPlayer> m_stream; // streamed and lookup copies
    bool m_streamFailReported = false;
    bool m_started = false;
};

// A callback waiting for RunCallbacks. It names its copy by serial, as the copy may be gone by
// then, and holds its own string, so a sync point's name stays valid during the call.
struct CSoundPlayback::SPendingCallback
{
    uint64_t serial;
    int32_t type;
    std::string name;
    intptr_t param2;
};

CSoundPlayback::CSoundPlayback(COpenALOutput& output, std::function<void(const char*)> diagnostic)
    : m_output(output), m_diagnostic(std::move(diagnostic))
{
}

CSoundPlayback::~CSoundPlayback() { Shutdown(); }

void CSoundPlayback::Shutdown()
{
    // A null group means all copies. They go before the effect slots, since their sources may
    // still be sending to them. A second call, as from the destructor, finds nothing left to
    // release.
    ReleaseGroup(nullptr);
    m_reverbs.clear();
    m_geometries.clear();
    ReleaseEfx();
}

// Creates the effect slots at first need. The outcome is remembered, failure included, so the
// diagnostic is not repeated on each reverb change; ReleaseEfx clears it for a new try.
bool CSoundPlayback::EnsureEfx()
{
    if (m_efxTried)
        return m_efxReady;
    m_efxTried = true;
    if (!m_output.IsOpen() || !m_output.HasEfx())
        return false;
    m_output.MakeCurrent();
    alGetError();
    alGenAuxiliaryEffectSlots(kReverbSlots, m_slots);
    alGenEffects(kReverbSlots, m_effects);
    if (alGetError() != AL_NO_ERROR)
    {
        m_diagnostic("Sound: no effect slots for reverb\n");
        return false;
    }
    for (int slot = 0; slot < kReverbSlots; ++slot)
    {
        alEffecti(m_effects[slot], AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        SetReverbEffect(m_effects[slot], SoundReverbOff());
        // Slots start out with no effect loaded, and stay so until SetSlotReverb gets a reverb
        // that can be heard.
        alAuxiliaryEffectSloti(m_slots[slot], AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        m_slotOn[slot] = false;
    }
    m_efxReady = true;
    return true;
}

void CSoundPlayback::ReleaseEfx()
{
    if (m_efxReady)
    {
        m_output.MakeCurrent();
        alDeleteAuxiliaryEffectSlots(kReverbSlots, m_slots);
        alDeleteEffects(kReverbSlots, m_effects);
    }
    m_efxReady = false;
    m_efxTried = false;
    std::fill(std::begin(m_slotOn), std::end(m_slotOn), false);
}

int32_t CSoundPlayback::SetSlotReverb(int slot, const SSoundReverbProperties& properties)
{
    if (slot < 0 || slot >= kReverbSlots)
        return kSoundInvalidHandle;
    if (!EnsureEfx())
        return kSoundOk; // no effects on this output: reverb is not heard
    m_output.MakeCurrent();
    // A silent reverb is not run at all: it costs as much as a loud one.
    const bool on =
        properties.gain > 0.0f && (properties.lateReverbGain > 0.0f || properties.reflectionsGain > 0.0f);
    SetReverbEffect(m_effects[slot], properties);
    // A slot takes a copy of the effect when it is loaded, so it has to be loaded again after each
    // change of properties.
    alAuxiliaryEffectSloti(m_slots[slot], AL_EFFECTSLOT_EFFECT, on ? ALint(m_effects[slot]) : AL_EFFECT_NULL);
    m_slotOn[slot] = on;
    return kSoundOk;
}

int32_t CSoundPlayback::CreateReverb(CSoundReverb** reverb)
{
    if (!reverb)
        return kSoundInvalidHandle;
    m_reverbs.push_back(std::make_unique<CSoundReverbImpl>(*this));
    *reverb = m_reverbs.back().get();
    return kSoundOk;
}

void CSoundPlayback::RemoveReverb(CSoundReverbImpl* reverb)
{
    std::erase_if(m_reverbs, [&](const auto& r) { return r.get() == reverb; });
    // If the removed reverb was the one heard, the next latest active one takes over, or the slot
    // is switched off.
    UpdateEventReverb();
}

// The most recently activated event reverb is the one heard.
void CSoundPlayback::UpdateEventReverb()
{
    // Inactive reverbs keep their stamps but are passed over. When the latest is switched off, the
    // one activated before it is heard again.
    const CSoundReverbImpl* latest = nullptr;
    for (const auto& reverb : m_reverbs)
        if (reverb->IsActive() && (!latest || reverb->GetStamp() > latest->GetStamp()))
            latest = reverb.get();
    SetSlotReverb(2, latest ? latest->Properties() : SoundReverbOff());
}

// Takes effect on the next Update. The slots are released and made again because an earlier result
// of EnsureEfx may not hold for the present output. A negative channel count becomes 0, which
// leaves every copy silent.
void CSoundPlayback::Configure(int32_t audibleChannels, uint32_t initFlags)
{
    m_audibleChannels = std::max(audibleChannels, 0);
    m_initFlags = initFlags;
    ReleaseEfx();
    EnsureEfx();
}

bool CSoundPlayback::IsRightHanded() const { return (m_initFlags & kSoundInitRightHanded) != 0; }

// Copies belong to the same event if they refer to the same description object, not merely an
// equal one. Idle copies count too; stopped and info-only ones do not.
int32_t CSoundPlayback::CountLive(const SSoundEventDesc& desc) const
{
    return int32_t(std::count_if(m_events.begin(), m_events.end(), [&](const auto& event) {
        return &event->GetDesc() == &desc && !event->IsInfoOnly() && event->IsLive();
    }));
}

CSoundEventImpl* CSoundPlayback::Oldest(const SSoundEventDesc& desc) const
{
    CSoundEventImpl* oldest = nullptr;
    for (const auto& event : m_events)
        if (&event->GetDesc() == &desc && !event->IsInfoOnly() && event->IsLive() &&
            (!oldest || event->GetSerial() < oldest->GetSerial()))
            oldest = event.get();
    return oldest;
}

int32_t CSoundPlayback::CreateEvent(const SSoundEventDesc& desc, SSoundEventSource source, uint32_t mode,
                                    CSoundEvent** out)
{
    if (!out)
        return kSoundInvalidHandle;
    *out = nullptr;
    const bool infoOnly = (mode & kSoundEventModeInfoOnly) != 0;
    if (!infoOnly)
    {
        uint32_t buffer = 0;
        double seconds = 0.0;
        // Only samples can be checked for being in memory. This comes before the playback limit,
        // so a creation refused here does not cost another copy its place.
        const bool samples = !desc.streamed && !desc.lookupTemplate;
        if (samples && (mode & kSoundEventModeErrorOnDiskAccess) &&
            !(source.resolve && source.resolve(buffer, seconds)))
            return kSoundNotReady;
        // With a limit of 3 and three live copies, the Fail rule refuses the fourth, while any
        // other rule stops the oldest and lets the new one in. A limit of 0 means no limit.
        if (desc.maxPlaybacks > 0 && CountLive(desc) >= int32_t(desc.maxPlaybacks))
        {
            CSoundEventImpl* oldest = Oldest(desc);
            if (desc.maxPlaybackRule == ESoundMaxPlaybackRule::Fail || !oldest)
                return kSoundEventFailed;
            oldest->Steal();
            // The game hears of the theft at the next Update, not inside this call.
            m_pending.push_back({oldest->GetSerial(), kSoundEventCallbackStolen, {}, 0});
        }
    }
    m_events.push_back(
        std::make_unique<CSoundEventImpl>(*this, desc, std::move(source), infoOnly, m_nextSerial++));
    *out = m_events.back().get();
    return kSoundOk;
}

int32_t CSoundPlayback::SetListener(const float* position, const float* velocity, const float* forward,
                                    const float* up)
{
    m_output.MakeCurrent();
    const float zSign = IsRightHanded() ? 1.0f : -1.0f;
    if (position)
    {
        // Kept as the game gave it, without the z flip, because distances are measured against
        // event positions that are not flipped either.
        std::copy_n(position, 3, m_listenerPosition);
        alListener3f(AL_POSITION, position[0], position[1], zSign * position[2]);
    }
    if (velocity)
        alListener3f(AL_VELOCITY, velocity[0], velocity[1], zSign * velocity[2]);
    // Both vectors are needed, since OpenAL takes the orientation as one set of six values.
    if (forward && up)
    {
        const ALfloat orientation[6] = {forward[0], forward[1], zSign * forward[2],
                                        up[0],      up[1],      zSign * up[2]};
        alListenerfv(AL_ORIENTATION, orientation);
    }
    return kSoundOk;
}

void CSoundPlayback::GetListenerPosition(float (&position)[3]) const
{
    std::copy_n(m_listenerPosition, 3, position);
}

// Advancing comes first so that ended copies give up their sources, geometry next because
// occlusion counts towards audibility, then the sources. Callbacks run last, outside any loop over
// m_events, since they may create or release copies.
void CSoundPlayback::Update(double seconds)
{
    for (auto& event : m_events)
    {
        const uint64_t serial = event->GetSerial();
        event->Advance(seconds, m_listenerPosition, [&](int32_t type, const char* name, intptr_t param2) {
            m_pending.push_back({serial, type, name ? name : "", param2});
        });
    }
    ApplyGeometry();
    AssignSources();
    RunCallbacks();
}

int32_t CSoundPlayback::CreateGeometry(int32_t maxPolygons, int32_t maxVertices, CSoundGeometry** geometry)
{
    if (!geometry)
        return kSoundInvalidHandle;
    *geometry = nullptr;
    // A polygon takes at least three vertices.
    if (maxPolygons <= 0 || maxVertices < 3)
        return kSoundInvalidHandle;
    m_geometries.push_back(std::make_unique<CSoundGeometryImpl>(*this, maxPolygons, maxVertices));
    *geometry = m_geometries.back().get();
    return kSoundOk;
}

void CSoundPlayback::RemoveGeometry(CSoundGeometryImpl* geometry)
{
    std::erase_if(m_geometries, [&](const auto& g) { return g.get() == geometry; });
}

void CSoundPlayback::ApplyGeometry()
{
    const CSoundGeometryImpl::Vec3 listener = {m_listenerPosition[0], m_listenerPosition[1],
                                               m_listenerPosition[2]};
    for (auto& event : m_events)
    {
        if (!event->IsRunning() || !event->Is3D())
            continue;
        // 1 means everything gets through. The two factors are handed from one active geometry to
        // the next, so several can act together; with no geometry the occlusion comes out as 0.
        float directPass = 1.0f;
        float reverbPass = 1.0f;
        for (const auto& geometry : m_geometries)
            if (geometry->IsActive())
                geometry->Occlude(listener, event->GetPosition3D(), directPass, reverbPass);
        event->SetGeometryOcclusion(1.0f - directPass, 1.0f - reverbPass);
    }
}

// The loudest running copies, up to the audible channel count, get sources.
void CSoundPlayback::AssignSources()
{
    std::vector<std::pair<float, CSoundEventImpl*>> running;
    for (auto& event : m_events)
        if (event->IsRunning())
            running.emplace_back(event->GetAudibility(m_listenerPosition), event.get());
    // The sort is stable, so equally loud copies keep their order of creation and do not swap
    // sources from one Update to the next.
    std::stable_sort(running.begin(), running.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    const bool volume0Virtual = (m_initFlags & kSoundInitVol0BecomesVirtual) != 0;
    for (size_t i = 0; i < running.size(); ++i)
    {
        // With two channels and audibilities of 0.2, 0.9 and 0.5, the copies at 0.9 and 0.5 get
        // sources and the one at 0.2 goes on without. With the flag set, silent copies get none
        // even if channels are free.
        const bool audible = int32_t(i) < m_audibleChannels && !(volume0Virtual && running[i].first <= 0.0f);
        running[i].second->SetAudible(audible, m_initFlags);
    }
}

void CSoundPlayback::RunCallbacks()
{
    std::vector<SPendingCallback> callbacks;
    // Taking the list out first lets callbacks queue new entries without disturbing this loop;
    // those wait for the next Update.
    callbacks.swap(m_pending);
    for (const SPendingCallback& pending : callbacks)
    {
        // A callback may release copies, this one included.
        auto it = std::find_if(m_events.begin(), m_events.end(),
                               [&](const auto& event) { return event->GetSerial() == pending.serial; });
        if (it == m_events.end())
            continue;
        if (pending.type == kSoundEventCallbackSoundDefCreate)
        {
            RunSoundRequest(**it);
            continue;
        }
        if (!(*it)->GetCallback())
            continue;
        CSoundEventImpl* event = it->get();
        const intptr_t param1 = pending.type == kSoundEventCallbackSyncPoint
                                    ? reinterpret_cast<intptr_t>(pending.name.c_str())
                                    : 0;
        // The copy may be destroyed by this call, so it must not be used afterwards. The name
        // passed in param1 is valid only until the callback returns.
        event->GetCallback()(event, pending.type, param1, pending.param2, event->GetCallbackUser());
    }
}

int32_t CSoundPlayback::GetPlayingCount() const
{
    return int32_t(
        std::count_if(m_events.begin(), m_events.end(), [](const auto& e) { return e->IsRunning(); }));
}

int32_t CSoundPlayback::GetAudibleCount() const
{
    return int32_t(
        std::count_if(m_events.begin(), m_events.end(), [](const auto& e) { return e->HasSource(); }));
}

// Only running copies keep a group in use; idle and stopped ones still belong to it but do not
// count.
bool CSoundPlayback::IsGroupInUse(const void* group) const
{
    return std::any_of(m_events.begin(), m_events.end(),
                       [&](const auto& e) { return e->GetGroup() == group && e->IsRunning(); });
}

void CSoundPlayback::StopGroup(const void* group)
{
    for (auto& event : m_events)
        if (event->GetGroup() == group)
            event->Stop(true);
}

void CSoundPlayback::ReleaseGroup(const void* group)
{
    std::vector<std::unique_ptr<CSoundEventImpl>> doomed;
    // Copies that stay are moved to the front in their old order, and a null group keeps none of
    // them.
    auto keep = std::stable_partition(m_events.begin(), m_events.end(),
                                      [&](const auto& e) { return group && e->GetGroup() != group; });
    std::move(keep, m_events.end(), std::back_inserter(doomed));
    m_events.erase(keep, m_events.end());
    // The copies are destroyed only once m_events no longer lists them, so it never holds an entry
    // that is being torn down.
    Destroy(std::move(doomed));
}

void CSoundPlayback::Remove(CSoundEventImpl* event)
{
    auto it = std::find_if(m_events.begin(), m_events.end(), [&](const auto& e) { return e.get() == event; });
    // A pointer that is not in the list is ignored.
    if (it == m_events.end())
        return;
    std::vector<std::unique_ptr<CSoundEventImpl>> doomed;
    doomed.push_back(std::move(*it));
    m_events.erase(it);
    Destroy(std::move(doomed));
}

void CSoundPlayback::Destroy(std::vector<std::unique_ptr<CSoundEventImpl>> doomed) { doomed.clear(); }

void CSoundPlayback::RefillStreams()
{
    for (const auto& event : m_events)
        event->RefillStream();
}

// Copies that were running on the stream are stopped, and the finished callback is queued for
// them, so the game learns that they ended. It arrives with the next Update.
void CSoundPlayback::ForgetStream(const CSoundStream* stream)
{
    for (auto& event : m_events)
        if (event->LoseStream(stream))
            m_pending.push_back({event->GetSerial(), kSoundEventCallbackFinished, {}, 0});
}

void CSoundPlayback::ReportLongFade(const SSoundEventDesc& desc, double length)
{
    // The set remembers descriptions by address, so each event is reported once, however many
    // copies of it fade.
    if (!m_longFadesReported.insert(&desc).second)
        return;
    const std::string text = "Sound: event \"" + desc.name + "\" fades out over " +
                             std::to_string(desc.fadeOutMs) + " ms, longer than its " +
                             std::to_string(int(length * 1000.0)) + " ms; the fade is cut to its length\n";
    m_diagnostic(text.c_str());
}

void CSoundPlayback::RequestSound(const CSoundEventImpl& event)
{
    m_pending.push_back({event.GetSerial(), kSoundEventCallbackSoundDefCreate, {}, 0});
}

// The game hands a lookup copy its sound; without a callback nobody will.
void CSoundPlayback::RunSoundRequest(CSoundEventImpl& event)
{
    // The copy would otherwise run on in silence for good, waiting for a sound that cannot come.
    if (!event.GetCallback())
    {
        event.Stop(true);
        return;
    }
    const uint64_t serial = event.GetSerial();
    SSoundDefinitionRequest request;
    // Copied so that the pointer given to the callback does not depend on the copy, which may be
    // released during the call.
    const std::string name = event.GetDesc().name;
    event.GetCallback()(&event, kSoundEventCallbackSoundDefCreate, reinterpret_cast<intptr_t>(name.c_str()),
                        reinterpret_cast<intptr_t>(&request), event.GetCallbackUser());
    // The callback may have released the copy.
    auto it = std::find_if(m_events.begin(), m_events.end(),
                           [&](const auto& e) { return e->GetSerial() == serial; });
    // The copy is looked up again by serial, because the reference passed in may no longer be
    // valid after the callback.
    if (it != m_events.end())
        (*it)->AttachSound(request);
}
} // namespace NPlatform
