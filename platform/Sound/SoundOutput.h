#pragma once
#include "platform/Sound/SoundSystem.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ALCdevice_struct;
struct ALCcontext_struct;
struct sf_private_tag;

namespace NPlatform
{
// One OpenAL Soft device and context: the sound card, or the loopback device
// that renders on request (no audio hardware needed).
class COpenALOutput
{
public:
    static constexpr int32_t kLoopbackRate = 48000;

    COpenALOutput() = default;
    ~COpenALOutput() { Close(); }
    COpenALOutput(const COpenALOutput&) = delete;
    COpenALOutput& operator=(const COpenALOutput&) = delete;

    // speakerMode picks the loopback's channel layout.
    int32_t Open(ESoundOutput kind, int32_t speakerMode, const std::function<void(const char*)>& diagnostic);
    void Close();
    bool IsOpen() const { return m_context != nullptr; }
    ESoundOutput GetKind() const { return m_kind; }
    int32_t GetChannels() const { return m_channels; }
    int32_t GetRate() const { return m_rate; }
    bool HasEfx() const { return m_efx; }
    // OpenAL calls act on the current context; every entry that makes them
    // first selects ours, so that several systems may live in one process.
    void MakeCurrent() const;

    void Render(int16_t* out, uint32_t frames);
    // Null output written to a WAV file: mixes that much time and writes it.
    // Like a device's mixer, which runs on while the game's update waits, it
    // mixes in short slices and lets `betweenSlices` top up the streams'
    // sources before each slice after the first. A null output that keeps
    // nothing mixes on a thread of its own, as a device does; then this does
    // nothing.
    void RenderTime(double seconds, const std::function<void()>& betweenSlices = {});
    // Seconds the own mixing thread spent mixing since the last call.
    double TakeMixerSeconds();
    bool MixesAlone() const { return m_mixer.joinable(); }

private:
    bool OpenLoopback(int32_t speakerMode);
    void OpenWavFile(const std::function<void(const char*)>& diagnostic);
    void StartMixer();
    void StopMixer();
    void MixInRealTime();

    ALCdevice_struct* m_device = nullptr;
    ALCcontext_struct* m_context = nullptr;
    ESoundOutput m_kind = ESoundOutput::Null;
    int32_t m_channels = 2;
    int32_t m_rate = kLoopbackRate;
    bool m_efx = false;
    double m_pendingFrames = 0.0; // fractions carried between updates
    std::vector<int16_t> m_scratch;
    sf_private_tag* m_wav = nullptr;
    std::thread m_mixer;
    std::mutex m_mixerLock;
    std::condition_variable m_mixerWake;
    bool m_mixerStop = false;
    std::atomic<int64_t> m_mixerNs{0};
};
} // namespace NPlatform
