/*
 * Gathers the parts of the sound layer (memory, file access, streaming, output and playback) in
 * one object, together with the settings made on them. The settings methods answer through
 * CSoundSystem, while the event system reaches the parts through plain accessors and drives them
 * with OpenOutput, Step and CloseOutput. Time moves on in Step, and on the Memory output through
 * Rendered, which turns mixed frames into seconds.
 */
#pragma once
#include "platform/Sound/SoundFileAccess.h"
#include "platform/Sound/SoundMemory.h"
#include "platform/Sound/SoundOutput.h"
#include "platform/Sound/SoundPlayback.h"
#include "platform/Sound/SoundStreamer.h"
#include "platform/Sound/SoundSystem.h"

#include <cstdarg>
#include <string>

namespace NPlatform
{
// The low-level system; its event system owns it and reaches its parts.
class CSoundSystemImpl final : public CSoundSystem
{
public:
    explicit CSoundSystemImpl(const SSoundSystemSetup& setup);
    ~CSoundSystemImpl() override;

    int32_t SetCallback(SoundSystemCallback callback, void* userData) override;
    int32_t GetNumDrivers(int32_t& count) override;
    int32_t GetDriverSpeakerMode(int32_t driver, int32_t& speakerMode) override;
    int32_t SetAdvancedSettings(SSoundAdvancedSettings& settings) override;
    int32_t GetAdvancedSettings(SSoundAdvancedSettings& settings) const override;
    int32_t SetSoftwareChannels(int32_t count) override;
    int32_t GetSoftwareChannels(int32_t& count) const override;
    int32_t SetHardwareChannels(int32_t min2D, int32_t max2D, int32_t min3D, int32_t max3D) override;
    int32_t SetFileSystem(const SSoundFileCallbacks& callbacks, int32_t blockAlign) override;
    int32_t AttachFileSystem(SoundReadObserver readObserver) override;
    int32_t SetStreamBufferSize(uint32_t size, uint32_t unit) override;
    uint32_t GetStreamBufferSize() const override { return m_streamBufferSize; }
    int32_t SetGeometrySettings(float maxWorldSize) override;
    float GetGeometryWorldSize() const override { return m_geometryWorldSize; }
    int32_t SetDSPBufferSize(uint32_t length, int32_t count) override;
    int32_t SetSpeakerMode(int32_t mode) override;
    int32_t GetSpeakerMode(int32_t& mode) const override;
    int32_t GetVersion(uint32_t& version) const override;
    int32_t GetCPUUsage(SSoundCpuUsage& usage) const override;
    int32_t GetChannelsPlaying(int32_t& count) const override;
    int32_t GetSoundRAM(int32_t& current, int32_t& maximum, int32_t& total) const override;
    int32_t CreateStream(const char* name, uint32_t mode, CSoundStream** stream) override;
    // A stream of the same file as `open`, open at once when that one has
    // read its table (no read here), else as CreateStream.
    int32_t CreateStreamLike(const CSoundStream& open, const char* name, uint32_t mode, CSoundStream** stream);
    int32_t CreateGeometry(int32_t maxPolygons, int32_t maxVertices, CSoundGeometry** geometry) override
    {
        // Limits are not checked here: the playback part makes the geometry, and its result code
        // goes back unchanged.
        return m_playback.CreateGeometry(maxPolygons, maxVertices, geometry);
    }
    int32_t GetMemoryStats(uint32_t& current, uint32_t& peak) const override;
    uint32_t GetMemoryUsed(ESoundMemory category) const override;
    int32_t SetDiskBusy(bool busy) override;
    int32_t GetDiskBusy(bool& busy) const override;
    void SetDebugLevel(uint32_t flags) override { m_debugLevel = flags; }
    uint32_t GetDebugLevel() const override { return m_debugLevel; }

    // In a member function the hidden this counts as argument 1, so the format is argument 2 and
    // the values to check start at 3.
    void Diagnostic(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // For the event system.
    int32_t OpenOutput();
    void CloseOutput();
    // Asked of the output itself, so there is no second flag to keep in step with it.
    bool IsOutputOpen() const { return m_output.IsOpen(); }
    COpenALOutput& Output() { return m_output; }
    const COpenALOutput& Output() const { return m_output; }
    CSoundMemory& Memory() { return m_memory; }
    // Only a const view is handed out; the callbacks are changed through SetFileSystem and
    // AttachFileSystem.
    const CSoundFileAccess& Files() const { return m_files; }
    CSoundStreamer& Streamer() { return m_streamer; }
    const CSoundStreamer& Streamer() const { return m_streamer; }
    CSoundPlayback& Playback() { return m_playback; }
    const CSoundPlayback& Playback() const { return m_playback; }
    // Update: steps the playing events and, on the Null output, renders the
    // time since the previous update.
    void Step(bool serviceStreams);
    // Memory output: the mix the caller asked for is the time that passes.
    void Rendered(uint32_t frames) { m_renderedSeconds += double(frames) / m_output.GetRate(); }

private:
    // A copy, so the setup given to the constructor may go out of scope. The pool in it is still
    // just a pointer to the caller's memory.
    SSoundSystemSetup m_setup;
    // Members are built from here downwards and destroyed in reverse: playback goes first, then
    // output, streamer and files, and memory goes last. A part can therefore lean on those
    // declared above it for its whole life; reordering these lines takes that away.
    CSoundMemory m_memory;
    CSoundFileAccess m_files;
    CSoundStreamer m_streamer;
    COpenALOutput m_output;
    CSoundPlayback m_playback;
    SSoundAdvancedSettings m_advanced;
    int32_t m_softwareChannels = 32;
    int32_t m_hardwareChannels[4] = {};
    uint32_t m_streamBufferSize = 16384;
    float m_geometryWorldSize = 1000.0f;
    uint32_t m_dspBufferLength = 1024;
    int32_t m_dspBufferCount = 4;
    int32_t m_speakerMode = kSoundSpeakerModeStereo;
    uint32_t m_debugLevel = 0;
    int64_t m_lastStep = 0;
    // Sum of the time passed through Rendered: 960 frames at 48000 Hz add 0.02 s. The frame count
    // is cast to double before the division so that the fraction is kept.
    double m_renderedSeconds = 0.0;
    SSoundCpuUsage m_cpu;
};
} // namespace NPlatform
