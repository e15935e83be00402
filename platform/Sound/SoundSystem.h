#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The low-level side of the sound layer: output, files, memory, streams.
// Backed by OpenAL Soft (one context per system) and libsndfile. Created and
// owned by CSoundEventSystem (SoundEventSystem.h).
namespace NPlatform
{
class CSoundEventSystem;
class CSoundGeometry;
struct SSoundSubSoundInfo;

constexpr uint32_t kSoundLibraryVersion = 0x41618;

// Init flags of CSoundEventSystem::Init.
constexpr uint32_t kSoundInitStreamFromUpdate = 0x1; // no streaming thread: Update services streams
constexpr uint32_t kSoundInitRightHanded = 0x2;      // else left-handed: z is negated towards OpenAL
constexpr uint32_t kSoundInitSoftwareDisabled = 0x4;
constexpr uint32_t kSoundInitOcclusionLowpass = 0x8;
constexpr uint32_t kSoundInitVol0BecomesVirtual = 0x80;

// Stream modes.
constexpr uint32_t kSoundMode2D = 0x8;
constexpr uint32_t kSoundMode3D = 0x10;
constexpr uint32_t kSoundModeSoftware = 0x40;
constexpr uint32_t kSoundModeNonBlocking = 0x10000;
constexpr uint32_t kSoundModeLowMemory = 0x8000000;

// SetStreamBufferSize unit: raw file bytes (the only unit this layer takes).
constexpr uint32_t kSoundTimeUnitRawBytes = 8;

// Speaker modes: 1 mono, 2 stereo, 3 quad, 4 surround, 5 5.1, 6 7.1, 7 matrix-encoded stereo.
constexpr int32_t kSoundSpeakerModeMono = 1;
constexpr int32_t kSoundSpeakerModeStereo = 2;
constexpr int32_t kSoundSpeakerModeLast = 7;

// System callback types.
constexpr int32_t kSoundCallbackMemoryAllocationFailed = 1;
using SoundSystemCallback = int32_t (*)(int32_t type, intptr_t arg1, intptr_t arg2, void* userData);

// Memory categories of the statistics.
enum class ESoundMemory : uint8_t
{
    Project,
    SampleData,
    StreamBuffer,
    Other,
};

// File access. With no callbacks set, files are read through the platform
// file layer. Answers are result codes (SoundResult.h).
struct SSoundFileCallbacks
{
    int32_t (*open)(const char* name, uint32_t* fileSize, void** handle, void** userData) = nullptr;
    int32_t (*close)(void* handle, void* userData) = nullptr;
    int32_t (*read)(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void* userData) = nullptr;
    int32_t (*seek)(void* handle, uint32_t position, void* userData) = nullptr;
};
// Told of every read the streaming side makes (with the size asked for); its
// answer is ignored.
using SoundReadObserver = int32_t (*)(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead,
                                      void* userData);

// Memory: from a pool the caller hands over (its size is the budget), or from
// the caller's callbacks, or from the C++ heap. The type word is passed through.
struct SSoundMemoryCallbacks
{
    void* (*alloc)(uint32_t size, uint32_t type) = nullptr;
    void* (*realloc)(void* block, uint32_t size, uint32_t type) = nullptr;
    void (*free)(void* block, uint32_t type) = nullptr;
};

enum class ESoundOutput : uint8_t
{
    Device, // the default sound device; without one, as Null
    Null,   // loopback rendered in Update for the time passed, thrown away or
            // written to the WAV file TERVOK_SOUND_WAV names
    Memory, // loopback rendered only by CSoundEventSystem::Render (tests)
};

// Device where a display exists and TERVOK_SOUND_WAV is unset, else Null.
ESoundOutput DefaultSoundOutput();

struct SSoundSystemSetup
{
    ESoundOutput output = ESoundOutput::Null;
    void* pool = nullptr; // used when no callbacks are set
    uint32_t poolSize = 0;
    SSoundMemoryCallbacks memory;
    uint32_t memoryType = 0;
    // Every diagnostic line; null writes to stderr when TERVOK_DEBUG is set.
    std::function<void(const char*)> diagnostic;
    // What the two libraries report as their version; tests script others.
    uint32_t libraryVersion = kSoundLibraryVersion;
    uint32_t eventSystemVersion = kSoundLibraryVersion;
};

struct SSoundAdvancedSettings
{
    int32_t maxMpegCodecs = 0; // 0 takes the default (16), for every codec count
    int32_t maxAdpcmCodecs = 0;
    int32_t maxXmaCodecs = 0;
    int32_t maxPcmCodecs = 0;
    float hrtfMinAngle = 180.0f;
    float hrtfMaxAngle = 360.0f;
    float hrtfFrequency = 4000.0f;
    float vol0VirtualVolume = 0.0f;
    int32_t eventQueueSize = 32;
};

struct SSoundCpuUsage
{
    float dsp = 0.0f; // percent of the time since the previous update
    float stream = 0.0f;
    float update = 0.0f;
    float total = 0.0f;
};

enum class ESoundOpenState : int32_t
{
    Ready = 0,
    Opening = 1,
    Error = 2,
};

// A sample bank opened as a stream: its table is read by the streaming side,
// and the chosen subsound's bytes are fed into a stream buffer of the set size.
class CSoundStream
{
public:
    virtual ~CSoundStream() = default;
    virtual ESoundOpenState GetOpenState() const = 0;
    virtual int32_t GetOpenResult() const = 0;
    virtual int32_t GetNumSubSounds(int32_t& count) const = 0;
    // Selects the subsound the stream buffer is fed from; kSoundNotReady while opening.
    virtual int32_t GetSubSound(int32_t index, SSoundSubSoundInfo& info) = 0;
    // Takes up to size buffered bytes, making room for the next reads.
    virtual uint32_t ReadBuffered(void* out, uint32_t size) = 0;
    // Feeds the selected subsound again from its start (a restarted event).
    virtual int32_t Rewind() = 0;
    virtual uint32_t GetBufferedBytes() const = 0;
    virtual uint32_t GetMode() const = 0;
    virtual void Release() = 0;
};

struct SSoundSubSoundInfo
{
    std::string name;
    int32_t channels = 0;
    int32_t rate = 0;
    int64_t frames = 0;
    uint32_t encodedBytes = 0;
};

class CSoundSystem
{
public:
    virtual ~CSoundSystem() = default;

    virtual int32_t SetCallback(SoundSystemCallback callback, void* userData) = 0;
    virtual int32_t GetNumDrivers(int32_t& count) = 0;
    virtual int32_t GetDriverSpeakerMode(int32_t driver, int32_t& speakerMode) = 0;
    virtual int32_t SetAdvancedSettings(SSoundAdvancedSettings& settings) = 0; // codec counts read back
    virtual int32_t GetAdvancedSettings(SSoundAdvancedSettings& settings) const = 0;
    virtual int32_t SetSoftwareChannels(int32_t count) = 0;
    virtual int32_t GetSoftwareChannels(int32_t& count) const = 0;
    virtual int32_t SetHardwareChannels(int32_t min2D, int32_t max2D, int32_t min3D, int32_t max3D) = 0;
    // Null callbacks go back to the platform file layer. blockAlign is the
    // most the streaming side reads at once (0 or below keeps the current).
    virtual int32_t SetFileSystem(const SSoundFileCallbacks& callbacks, int32_t blockAlign) = 0;
    // The observer is told of every streaming read, on the streaming thread.
    // Returns once the previous observer runs no more, so that its owner can go.
    virtual int32_t AttachFileSystem(SoundReadObserver readObserver) = 0;
    virtual int32_t SetStreamBufferSize(uint32_t size, uint32_t unit) = 0;
    virtual uint32_t GetStreamBufferSize() const = 0;
    virtual int32_t SetGeometrySettings(float maxWorldSize) = 0;
    virtual float GetGeometryWorldSize() const = 0;
    virtual int32_t SetDSPBufferSize(uint32_t length, int32_t count) = 0;
    virtual int32_t SetSpeakerMode(int32_t mode) = 0; // before Init
    virtual int32_t GetSpeakerMode(int32_t& mode) const = 0;
    virtual int32_t GetVersion(uint32_t& version) const = 0;
    virtual int32_t GetCPUUsage(SSoundCpuUsage& usage) const = 0;
    virtual int32_t GetChannelsPlaying(int32_t& count) const = 0;
    virtual int32_t GetSoundRAM(int32_t& current, int32_t& maximum, int32_t& total) const = 0;
    virtual int32_t CreateStream(const char* name, uint32_t mode, CSoundStream** stream) = 0;
    // Occlusion geometry (see SoundEvent.h); the system owns it until released.
    virtual int32_t CreateGeometry(int32_t maxPolygons, int32_t maxVertices, CSoundGeometry** geometry) = 0;
    // Memory in use by the layer (current, peak), and per category.
    virtual int32_t GetMemoryStats(uint32_t& current, uint32_t& peak) const = 0;
    virtual uint32_t GetMemoryUsed(ESoundMemory category) const = 0;
    // While the disk is busy the streaming side reads nothing.
    virtual int32_t SetDiskBusy(bool busy) = 0;
    virtual int32_t GetDiskBusy(bool& busy) const = 0;
    virtual void SetDebugLevel(uint32_t flags) = 0;
    virtual uint32_t GetDebugLevel() const = 0;
};
} // namespace NPlatform
