/*
 * Opens an OpenAL Soft device, either the sound card or a loopback device, and keeps the loopback
 * mixing. A sound card mixes by itself. The null output is driven in one of two ways: with a WAV
 * file, RenderTime mixes on the caller's thread and writes the result; without one, a thread of
 * its own mixes by the clock. Open chooses between them, and Close undoes either.
 */
#include "platform/Sound/SoundOutput.h"

#include "platform/Sound/SoundResult.h"
#include "platform/System/Thread.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

namespace NPlatform
{
namespace
{
// Modes 4 and 5 share the six-channel layout, and numbers not listed fall back to stereo.
ALCenum LoopbackChannels(int32_t speakerMode)
{
    switch (speakerMode)
    {
    case 1:
        return ALC_MONO_SOFT;
    case 3:
        return ALC_QUAD_SOFT;
    case 4:
    case 5:
        return ALC_5POINT1_SOFT;
    case 6:
        return ALC_7POINT1_SOFT;
    default:
        return ALC_STEREO_SOFT; // stereo and matrix-encoded stereo
    }
}

// The mix buffers are sized with this count, so it has to agree with the layout the device
// renders; too small a number would let a render run past the buffer.
int32_t ChannelCount(ALCenum layout)
{
    switch (layout)
    {
    case ALC_MONO_SOFT:
        return 1;
    case ALC_QUAD_SOFT:
        return 4;
    case ALC_5POINT1_SOFT:
        return 6;
    case ALC_7POINT1_SOFT:
        return 8;
    default:
        return 2;
    }
}
} // namespace

// A non-empty WAV path wins even on a desktop, since only the null output writes the file.
// Otherwise an X11 or Wayland session selects the sound card, and a process without either gets
// the null output.
ESoundOutput DefaultSoundOutput()
{
    const char* wav = std::getenv("TERVOK_SOUND_WAV");
    if (wav && *wav)
        return ESoundOutput::Null;
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    return display ? ESoundOutput::Device : ESoundOutput::Null;
}

int32_t COpenALOutput::Open(ESoundOutput kind, int32_t speakerMode,
                            const std::function<void(const char*)>& diagnostic)
{
    // Makes reopening possible, and leaves m_context null so that the checks below tell whether
    // this attempt succeeded.
    Close();
    m_kind = kind;
    if (kind == ESoundOutput::Device)
    {
        m_device = alcOpenDevice(nullptr);
        if (m_device)
        {
            const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, 4, 0};
            m_context = alcCreateContext(m_device, attributes);
            if (!m_context)
            {
                alcCloseDevice(m_device);
                m_device = nullptr;
            }
        }
        if (m_context)
        {
            // Preset, so that a usable rate remains if the query writes nothing.
            ALCint rate = kLoopbackRate;
            alcGetIntegerv(m_device, ALC_FREQUENCY, 1, &rate);
            m_rate = rate;
            m_channels = 2;
        }
        else
        {
            diagnostic("Sound: no sound device could be opened; rendering to the null output\n");
            // GetKind then tells what was really opened, and the null output's setup below runs as
            // if it had been asked for.
            m_kind = ESoundOutput::Null;
        }
    }
    // Reached without a context both for a requested null output and after a failed sound card.
    if (!m_context && !OpenLoopback(speakerMode))
    {
        diagnostic("Sound: the OpenAL loopback device could not be opened\n");
        Close();
        return kSoundInvalidHandle;
    }
    MakeCurrent();
    m_efx = alcIsExtensionPresent(m_device, "ALC_EXT_EFX") == ALC_TRUE;
    if (m_kind == ESoundOutput::Null)
    {
        OpenWavFile(diagnostic);
        // Only one side may pull samples from the loopback: a mixing thread next to RenderTime
        // would take audio that belongs in the file. If the file cannot be created, the thread
        // starts, so playback still advances.
        if (!m_wav)
            StartMixer();
    }
    return kSoundOk;
}

bool COpenALOutput::OpenLoopback(int32_t speakerMode)
{
    if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE)
        return false;
    m_device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!m_device)
        return false;
    ALCenum layout = LoopbackChannels(speakerMode);
    // An unsupported layout becomes stereo, and m_channels is later taken from the layout in use,
    // not the one requested.
    if (!alcIsRenderFormatSupportedSOFT(m_device, kLoopbackRate, layout, ALC_SHORT_SOFT))
        layout = ALC_STEREO_SOFT;
    // Pairs of attribute and value, ended by a zero.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                 ALCint(layout),
                                 ALC_FORMAT_TYPE_SOFT,
                                 ALC_SHORT_SOFT,
                                 ALC_FREQUENCY,
                                 kLoopbackRate,
                                 ALC_MAX_AUXILIARY_SENDS,
                                 4,
                                 0};
    m_context = alcCreateContext(m_device, attributes);
    if (!m_context)
    {
        alcCloseDevice(m_device);
        m_device = nullptr;
        return false;
    }
    m_channels = ChannelCount(layout);
    m_rate = kLoopbackRate;
    return true;
}

void COpenALOutput::OpenWavFile(const std::function<void(const char*)>& diagnostic)
{
    const char* path = std::getenv("TERVOK_SOUND_WAV");
    if (!path || !*path)
        return;
    // For writing, libsndfile needs channels, rate and format filled in beforehand; they must
    // match what Render produces.
    SF_INFO info{};
    info.channels = m_channels;
    info.samplerate = m_rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    m_wav = sf_open(path, SFM_WRITE, &info);
    if (!m_wav)
        diagnostic(
            (std::string("Sound: cannot write \"") + path + "\": " + sf_strerror(nullptr) + "\n").c_str());
}

void COpenALOutput::Close()
{
    // Must come first: the mixing thread renders on m_device, which is closed below.
    StopMixer();
    if (m_wav)
        sf_close(m_wav);
    m_wav = nullptr;
    if (m_context)
    {
        // A context has to be released as current before it is destroyed, and the device can close
        // only after its context is gone. Another system's current context is left alone.
        if (alcGetCurrentContext() == m_context)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
    }
    m_context = nullptr;
    if (m_device)
        alcCloseDevice(m_device);
    m_device = nullptr;
    m_pendingFrames = 0.0;
}

void COpenALOutput::MakeCurrent() const
{
    if (m_context && alcGetCurrentContext() != m_context)
        alcMakeContextCurrent(m_context);
}

void COpenALOutput::Render(int16_t* out, uint32_t frames)
{
    // Only a loopback device can be asked for samples; a sound card pulls its own.
    if (!m_context || m_kind == ESoundOutput::Device || frames == 0)
        return;
    alcRenderSamplesSOFT(m_device, out, ALCsizei(frames));
}

void COpenALOutput::RenderTime(double seconds, const std::function<void()>& betweenSlices)
{
    if (m_kind != ESoundOutput::Null || !m_context || MixesAlone() || seconds <= 0.0)
        return;
    // Whole frames are mixed and the fraction waits for the next call, so the file does not drift
    // from game time. At 48000 Hz, 0.0333 s is 1598.4 frames: 1598 now, 0.4 carried over.
    m_pendingFrames += seconds * m_rate;
    auto frames = uint64_t(m_pendingFrames);
    m_pendingFrames -= double(frames);
    // A slice is well under what a stream's source holds queued.
    constexpr uint32_t kChunk = 4096;
    m_scratch.resize(size_t(kChunk) * size_t(m_channels));
    // 10000 frames become slices of 4096, 4096 and 1808, with betweenSlices called twice, before
    // the second and the third.
    for (bool first = true; frames > 0; first = false)
    {
        if (!first && betweenSlices)
            betweenSlices();
        const uint32_t n = frames < kChunk ? uint32_t(frames) : kChunk;
        Render(m_scratch.data(), n);
        if (m_wav)
            sf_writef_short(m_wav, m_scratch.data(), n);
        frames -= n;
    }
}
void COpenALOutput::StartMixer()
{
    // Reset before the thread exists, so no lock is needed, and a stop left over from an earlier
    // run cannot end the new one.
    m_mixerStop = false;
    m_mixerNs = 0;
    m_mixer = std::thread([this] { MixInRealTime(); });
}

void COpenALOutput::StopMixer()
{
    // Without a running thread this does nothing, so Close can be called repeatedly.
    if (!m_mixer.joinable())
        return;
    {
        // Set under the lock, so the change cannot slip in between the mixer's check of the flag
        // and its going to sleep, where the wake-up would be missed.
        const std::lock_guard lock(m_mixerLock);
        m_mixerStop = true;
    }
    m_mixerWake.notify_all();
    m_mixer.join();
}

// Reads and clears in one atomic step, so time added by the mixer in between is not lost.
double COpenALOutput::TakeMixerSeconds() { return double(m_mixerNs.exchange(0)) * 1e-9; }

// Mixes what the clock says has passed, every few milliseconds, as a device's
// mixer does; the loopback device locks itself against the game's calls. A
// stall longer than a quarter second is not made up: a device drops it too.
void COpenALOutput::MixInRealTime()
{
    SetCurrentThreadName("SoundMixer");
    using Clock = std::chrono::steady_clock;
    constexpr auto kPeriod = std::chrono::milliseconds(10);
    constexpr uint32_t kChunk = 4096;
    std::vector<int16_t> scratch(size_t(kChunk) * size_t(m_channels));
    double pending = 0.0;
    Clock::time_point last = Clock::now();
    std::unique_lock lock(m_mixerLock);
    // A timeout returns false and runs one round of mixing; a stop request returns true and ends
    // the loop.
    while (!m_mixerWake.wait_for(lock, kPeriod, [this] { return m_mixerStop; }))
    {
        // StopMixer can set the flag while a round is mixing; the next wait sees it at once.
        lock.unlock();
        const Clock::time_point now = Clock::now();
        pending += std::chrono::duration<double>(now - last).count() * m_rate;
        last = now;
        auto frames = std::min(uint64_t(pending), uint64_t(m_rate / 4));
        // Removes all whole frames, not just those mixed, and this is what drops a long stall.
        // After one second at 48000 Hz, 12000 frames are mixed, the other 36000 are forgotten, and
        // only the fraction stays.
        pending -= double(uint64_t(pending));
        while (frames > 0)
        {
            const uint32_t n = frames < kChunk ? uint32_t(frames) : kChunk;
            alcRenderSamplesSOFT(m_device, scratch.data(), ALCsizei(n));
            frames -= n;
        }
        // Measured from the start of the round, so the waiting is not counted.
        m_mixerNs += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - now).count();
        lock.lock();
    }
}
} // namespace NPlatform
