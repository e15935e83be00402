/*
 * Takes the game's sound calls: it keeps settings, creates streams and drives the output step by
 * step. Calls return a result code and hand their values back through references. Channel count,
 * mixing buffer and speaker mode must be set before the output opens, as they are refused
 * afterwards. Each step passes the elapsed time through stream service, playback and rendering,
 * then turns the measured times into shares of it.
 */
#include "platform/Sound/SoundResult.h"
#include "platform/Sound/SoundSystemImpl.h"
#include "platform/System/Time.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace NPlatform
{
namespace
{
constexpr int32_t kDefaultCodecCount = 16;

// Zero or less asks for the default; a positive count is kept as it is.
void DefaultCodecCount(int32_t& count)
{
    if (count <= 0)
        count = kDefaultCodecCount;
}

// A step in which no time passed reports 0 instead of dividing by zero.
float Percent(double part, double whole) { return whole > 0.0 ? float(100.0 * part / whole) : 0.0f; }
} // namespace

CSoundSystemImpl::CSoundSystemImpl(const SSoundSystemSetup& setup)
    : m_setup(setup), m_memory(setup),
      m_streamer(m_files, [this](const std::string& text) { Diagnostic("%s\n", text.c_str()); }),
      m_playback(m_output, [this](const char* text) { Diagnostic("%s", text); })
{
    m_lastStep = QueryPerformanceCounter();
    // The streamer calls this before it destroys a stream, so playback can drop its references
    // while the pointer is still good.
    m_streamer.SetReleaseHook([this](CSoundStream* stream) { m_playback.ForgetStream(stream); });
}

CSoundSystemImpl::~CSoundSystemImpl() { CloseOutput(); }

// Text beyond 1023 characters is cut, as vsnprintf keeps room for the final zero. Without a
// callback in the setup, it goes to stderr if the environment variable is set, else nowhere.
void CSoundSystemImpl::Diagnostic(const char* format, ...) const
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (m_setup.diagnostic)
        m_setup.diagnostic(text);
    else if (std::getenv("TERVOK_DEBUG"))
        std::fputs(text, stderr);
}

int32_t CSoundSystemImpl::SetCallback(SoundSystemCallback callback, void* userData)
{
    m_memory.SetFailureCallback(callback, userData);
    return kSoundOk;
}

int32_t CSoundSystemImpl::GetNumDrivers(int32_t& count)
{
    count = 1; // the loopback device
    if (m_setup.output != ESoundOutput::Device)
        return kSoundOk;
    const ALCchar* names = nullptr;
    // The wider list is preferred where the extension exists. With neither extension, names stays
    // null and the count is 0.
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT"))
        names = alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER);
    else if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT"))
        names = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    count = 0;
    // The names follow one another, each ended by a zero byte, with an empty name closing the
    // list: "A", "BC" and "" give a count of 2.
    for (const ALCchar* name = names; name && *name; name += std::strlen(name) + 1)
        ++count;
    return kSoundOk;
}

int32_t CSoundSystemImpl::GetDriverSpeakerMode(int32_t driver, int32_t& speakerMode)
{
    int32_t count = 0;
    // Counts the drivers afresh, so the index is checked against the devices present now.
    GetNumDrivers(count);
    speakerMode = 0;
    if (driver < 0 || driver >= count)
        return kSoundInvalidHandle;
    // OpenAL does not tell a device's layout; every device takes stereo.
    speakerMode = kSoundSpeakerModeStereo;
    return kSoundOk;
}

int32_t CSoundSystemImpl::SetAdvancedSettings(SSoundAdvancedSettings& settings)
{
    // Checked before anything is changed, so refused settings leave both the caller's and the
    // stored ones as they were.
    if (settings.eventQueueSize < 0 || settings.vol0VirtualVolume < 0.0f)
        return kSoundInvalidHandle;
    // The defaults go into the caller's own structure too, which shows it the counts in effect.
    DefaultCodecCount(settings.maxMpegCodecs);
    DefaultCodecCount(settings.maxAdpcmCodecs);
    DefaultCodecCount(settings.maxXmaCodecs);
    DefaultCodecCount(settings.maxPcmCodecs);
    m_advanced = settings;
    return kSoundOk;
}

int32_t CSoundSystemImpl::GetAdvancedSettings(SSoundAdvancedSettings& settings) const
{
    settings = m_advanced;
    return kSoundOk;
}

int32_t CSoundSystemImpl::SetSoftwareChannels(int32_t count)
{
    // The range is checked first, so a bad count gives kSoundInvalidHandle even while the output
    // runs.
    if (count < 0 || count > 4096)
        return kSoundInvalidHandle;
    if (m_output.IsOpen())
        return kSoundNotReady; // fixed once the output runs
    m_softwareChannels = count;
    return kSoundOk;
}

int32_t CSoundSystemImpl::GetSoftwareChannels(int32_t& count) const
{
    count = m_softwareChannels;
    return kSoundOk;
}

int32_t CSoundSystemImpl::SetHardwareChannels(int32_t min2D, int32_t max2D, int32_t min3D, int32_t max3D)
{
    // Everything mixes in software here; the figures are kept for the asking.
    if (min2D < 0 || max2D < min2D || min3D < 0 || max3D < min3D)
        return kSoundInvalidHandle;
    m_hardwareChannels[0] = min2D;
    m_hardwareChannels[1] = max2D;
    m_hardwareChannels[2] = min3D;
    m_hardwareChannels[3] = max3D;
    return kSoundOk;
}

int32_t CSoundSystemImpl::SetFileSystem(const SSoundFileCallbacks& callbacks, int32_t blockAlign)
{
    // The callbacks come as a full set or not at all: open and read without close and seek are
    // refused, while four empty ones are passed on.
    const bool any = callbacks.open || callbacks.close || callbacks.read || callbacks.seek;
    const bool all = callbacks.open && callbacks.close && callbacks.read && callbacks.seek;
    if (any && !all)
        return kSoundInvalidHandle;
    m_files.SetCallbacks(callbacks, blockAlign);
    return kSoundOk;
}

int32_t CSoundSystemImpl::AttachFileSystem(SoundReadObserver readObserver)
{
    m_files.SetReadObserver(readObserver);
    return kSoundOk;
}

int32_t CSoundSystemImpl::SetStreamBufferSize(uint32_t size, uint32_t unit)
{
    if (unit != kSoundTimeUnitRawBytes || size == 0)
        return kSoundInvalidHandle;
    // Used for streams created from now on; those already open keep the ring they have.
    m_streamBufferSize = size;
    return kSoundOk;
}

int32_t CSoundSystemImpl::SetGeometrySettings(float maxWorldSize)
{
    // Written as a negation so that NaN is refused too, as every comparison with it is false.
    if (!(maxWorldSize > 0.0f))
        return kSoundInvalidHandle;
    m_geometryWorldSize = maxWorldSize;
    return kSoundOk;
}

int32_t CSoundSystemImpl::SetDSPBufferSize(uint32_t length, int32_t count)
{
    if (length == 0 || count <= 0)
        return kSoundInvalidHandle;
    if (m_output.IsOpen())
        return kSoundNotReady;
    m_dspBufferLength = length;
    m_dspBufferCount = count;
    return kSoundOk;
}

int32_t CSoundSystemImpl::SetSpeakerMode(int32_t mode)
{
    if (mode < kSoundSpeakerModeMono || mode > kSoundSpeakerModeLast)
        return kSoundInvalidHandle;
    if (m_output.IsOpen())
        return kSoundNotReady;
    m_speakerMode = mode;
    return kSoundOk;
}

int32_t CSoundSystemImpl::GetSpeakerMode(int32_t& mode) const
{
    mode = m_speakerMode;
    return kSoundOk;
}

int32_t CSoundSystemImpl::GetVersion(uint32_t& version) const
{
    version = m_setup.libraryVersion;
    return kSoundOk;
}

int32_t CSoundSystemImpl::GetCPUUsage(SSoundCpuUsage& usage) const
{
    usage = m_cpu;
    return kSoundOk;
}

int32_t CSoundSystemImpl::GetChannelsPlaying(int32_t& count) const
{
    count = m_playback.GetAudibleCount();
    return kSoundOk;
}

int32_t CSoundSystemImpl::GetSoundRAM(int32_t& current, int32_t& maximum, int32_t& total) const
{
    // No sound card memory here: everything lives in main memory.
    current = maximum = total = 0;
    return kSoundOk;
}

int32_t CSoundSystemImpl::CreateStream(const char* name, uint32_t mode, CSoundStream** stream)
{
    // The result pointer is cleared before the other checks, so a call that fails later leaves
    // null in it.
    if (!stream)
        return kSoundInvalidHandle;
    *stream = nullptr;
    if (!name || !*name)
        return kSoundInvalidHandle;
    // The ring is allocated first, so running out of memory leaves no stream behind in the
    // streamer. It then moves into the stream.
    CSoundBlock buffer(m_memory, m_streamBufferSize, ESoundMemory::StreamBuffer);
    if (!buffer)
        return kSoundMemory;
    CSoundStreamImpl* created =
        m_streamer.Add(std::make_unique<CSoundStreamImpl>(m_streamer, name, mode, std::move(buffer)));
    if (!(mode & kSoundModeNonBlocking))
    {
        // A blocking open reads the table now, whoever services streams.
        while (created->GetOpenState() == ESoundOpenState::Opening && !m_streamer.IsDiskBusy())
            m_streamer.Service();
        if (created->GetOpenState() == ESoundOpenState::Error)
        {
            // The result is read before the release, which destroys the stream.
            const int32_t result = created->GetOpenResult();
            created->Release();
            return result;
        }
    }
    *stream = created;
    return kSoundOk;
}

// Reuses the parsed table of an open stream on the same file name, compared without folder or
// case, which saves reading it again. If the table cannot be had, it falls back to an ordinary
// open.
int32_t CSoundSystemImpl::CreateStreamLike(const CSoundStream& open, const char* name, uint32_t mode,
                                           CSoundStream** stream)
{
    const auto* known = dynamic_cast<const CSoundStreamImpl*>(&open);
    SSampleBankDesc table;
    // The order counts: the pointers are tested before the names are compared, and the table is
    // copied last, once all else fits.
    if (!stream || !name || !*name || !known || SoundFileKey(known->GetPath()) != SoundFileKey(name) ||
        !known->CopyTable(table))
        return CreateStream(name, mode, stream);
    *stream = nullptr;
    CSoundBlock buffer(m_memory, m_streamBufferSize, ESoundMemory::StreamBuffer);
    if (!buffer)
        return kSoundMemory;
    *stream = m_streamer.Add(
        std::make_unique<CSoundStreamImpl>(m_streamer, name, mode, std::move(buffer), std::move(table)));
    return kSoundOk;
}

int32_t CSoundSystemImpl::GetMemoryStats(uint32_t& current, uint32_t& peak) const
{
    current = m_memory.GetCurrent();
    peak = m_memory.GetPeak();
    return kSoundOk;
}

uint32_t CSoundSystemImpl::GetMemoryUsed(ESoundMemory category) const { return m_memory.GetUsed(category); }

int32_t CSoundSystemImpl::SetDiskBusy(bool busy)
{
    m_streamer.SetDiskBusy(busy);
    // Streams are not served while the disk is busy, so the thread is woken to catch up without
    // sitting out its wait.
    if (!busy)
        m_streamer.Wake();
    return kSoundOk;
}

int32_t CSoundSystemImpl::GetDiskBusy(bool& busy) const
{
    busy = m_streamer.IsDiskBusy();
    return kSoundOk;
}

int32_t CSoundSystemImpl::OpenOutput()
{
    const int32_t result =
        m_output.Open(m_setup.output, m_speakerMode, [this](const char* text) { Diagnostic("%s", text); });
    // Restarts the step clock, so time spent before or during the opening is not taken for played
    // time by the first step.
    m_lastStep = QueryPerformanceCounter();
    m_renderedSeconds = 0.0;
    // A device that gave a single channel overrides the mode asked for, so GetSpeakerMode reports
    // what is really heard.
    if (result == kSoundOk && m_output.GetChannels() == 1)
        m_speakerMode = kSoundSpeakerModeMono;
    return result;
}

void CSoundSystemImpl::CloseOutput()
{
    // OpenAL calls act on the current context, so it is chosen before playback shuts down, and the
    // output closes last.
    m_output.MakeCurrent();
    m_playback.Shutdown();
    m_streamer.StopThread();
    m_output.Close();
}

void CSoundSystemImpl::Step(bool serviceStreams)
{
    const int64_t start = QueryPerformanceCounter();
    const double frequency = double(QueryPerformanceFrequency());
    double elapsed = double(start - m_lastStep) / frequency;
    m_lastStep = start;
    // Output to memory runs on rendered time instead of the clock. The sum is taken and zeroed at
    // once, so each stretch counts for one step.
    if (m_output.GetKind() == ESoundOutput::Memory)
        elapsed = std::exchange(m_renderedSeconds, 0.0);

    // Streams come before playback, so bytes read now can be decoded in this same step.
    if (serviceStreams)
        m_streamer.Service();
    m_output.MakeCurrent();
    m_playback.Update(elapsed);
    const int64_t mixStart = QueryPerformanceCounter();
    // Rendering gets a way to refill the streams' queues, so that a long stretch need not run them
    // dry halfway.
    m_output.RenderTime(elapsed, [this] { m_playback.RefillStreams(); });
    const int64_t end = QueryPerformanceCounter();

    // Mixing done here is taken out of the update time so it is not counted twice. If a step lasts
    // 4 ms, 3 of them rendering, and 20 ms elapsed, dsp is 15 percent and update 5. An output that
    // mixes alone reports its own mixing time instead.
    const double mixHere = double(end - mixStart) / frequency;
    const double mix = m_output.MixesAlone() ? m_output.TakeMixerSeconds() : mixHere;
    const double stream = m_streamer.TakeServiceSeconds();
    const double update = double(end - start) / frequency - mixHere;
    m_cpu.dsp = Percent(mix, elapsed);
    m_cpu.stream = Percent(stream, elapsed);
    m_cpu.update = Percent(update, elapsed);
    m_cpu.total = m_cpu.dsp + m_cpu.stream + m_cpu.update;
}
} // namespace NPlatform
