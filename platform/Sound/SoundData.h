#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The sound layer's two data files, in formats of our own (little-endian,
// written by tools/soundbank):
//  - a sample bank (".fsb"): named subsounds, each a complete encoded sound
//    file that libsndfile reads from memory;
//  - a project: event groups with their events, and reverb presets.
// Readers check every count, offset and name against the bytes present and
// answer kSoundFormat with a reason instead of reading past them.
namespace NPlatform
{
constexpr uint32_t kSampleBankMagic = 0x42535654;   // "TVSB"
constexpr uint32_t kSoundProjectMagic = 0x50535654; // "TVSP"
constexpr uint32_t kSoundDataVersion = 2;

struct SSampleBankEntry
{
    std::string name;
    uint32_t offset = 0; // from the start of the file
    uint32_t size = 0;
};

struct SSampleBankDesc
{
    std::vector<SSampleBankEntry> entries;
};

int32_t ParseSampleBank(const uint8_t* data, size_t size, SSampleBankDesc& out, std::string& error);
// The table from the first `available` bytes of a bank of fileSize bytes:
// kSoundNotReady when it needs more of them.
int32_t ParseSampleBankTable(const uint8_t* data, size_t available, size_t fileSize, SSampleBankDesc& out,
                             std::string& error);

struct SSampleBankSource
{
    std::string name;
    std::vector<uint8_t> encoded; // a whole sound file (see EncodeWav)
};
std::vector<uint8_t> WriteSampleBank(const std::vector<SSampleBankSource>& sounds);

// Decoded sound: interleaved 16-bit samples.
struct SDecodedSound
{
    int32_t channels = 0;
    int32_t rate = 0;
    std::vector<int16_t> samples;

    size_t GetFrames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

struct SSoundFormatInfo
{
    int32_t channels = 0;
    int32_t rate = 0;
    int64_t frames = 0;
};

// What libsndfile sees in an encoded sound held in memory.
int32_t ProbeSound(const uint8_t* data, size_t size, SSoundFormatInfo& out, std::string& error);
int32_t DecodeSound(const uint8_t* data, size_t size, SDecodedSound& out, std::string& error);
// 16-bit PCM WAV in memory.
bool EncodeWav(const SDecodedSound& sound, std::vector<uint8_t>& out);

struct SSoundCurvePoint
{
    float x = 0.0f; // parameter value
    float y = 0.0f; // gain or pitch factor
};

struct SSoundParameterDesc
{
    std::string name;
    float minimum = 0.0f;
    float maximum = 1.0f;
    std::vector<SSoundCurvePoint> volumeCurve;
    std::vector<SSoundCurvePoint> pitchCurve;
};

struct SSoundSyncPointDesc
{
    std::string name;
    uint32_t positionMs = 0;
};

struct SSoundSampleRef
{
    uint32_t bank = 0;     // index into the project's sample banks
    uint32_t subsound = 0; // index inside that bank
};

enum class ESoundMaxPlaybackRule : uint8_t
{
    Fail = 0,        // a further start is refused
    StealOldest = 1, // the oldest playback makes room
};

struct SSoundEventDesc
{
    std::string name;
    bool is3D = false;
    bool looping = false;
    bool streamed = false;       // played from a stream instead of loaded samples
    bool lookupTemplate = false; // the game supplies the sound (a subsound of a streamed bank)
    ESoundMaxPlaybackRule maxPlaybackRule = ESoundMaxPlaybackRule::StealOldest;
    uint32_t maxPlaybacks = 1;
    float volume = 1.0f;
    float minDistance = 1.0f;
    float maxDistance = 100.0f;
    uint32_t memoryBytes = 0; // what an instance costs, reported to callers
    // How long a stop that is not immediate fades the copy out, in ms; 0
    // stops it at once. A negative time in a file is kept here and clamped
    // by the event system, which reports it.
    int32_t fadeOutMs = 0;
    std::vector<SSoundSampleRef> samples;
    std::vector<SSoundParameterDesc> parameters;
    std::vector<float> sustainPoints; // seconds
    std::vector<SSoundSyncPointDesc> syncPoints;
};

struct SSoundGroupDesc
{
    std::string name;
    std::vector<SSoundEventDesc> events;
};

// The standard EFX reverb model.
struct SSoundReverbProperties
{
    float density = 1.0f;
    float diffusion = 1.0f;
    float gain = 0.32f;
    float gainHF = 0.89f;
    float decayTime = 1.49f;
    float decayHFRatio = 0.83f;
    float reflectionsGain = 0.05f;
    float reflectionsDelay = 0.007f;
    float lateReverbGain = 1.26f;
    float lateReverbDelay = 0.011f;
    float airAbsorptionGainHF = 0.994f;
    float roomRolloffFactor = 0.0f;
};

struct SSoundReverbPresetDesc
{
    std::string name;
    uint32_t index = 0;
    SSoundReverbProperties properties;
};

struct SSoundProjectDesc
{
    std::string name;
    std::vector<std::string> sampleBanks; // file names relative to the media path
    std::vector<SSoundGroupDesc> groups;
    std::vector<SSoundReverbPresetDesc> reverbs;
};

int32_t ParseSoundProject(const uint8_t* data, size_t size, SSoundProjectDesc& out, std::string& error);
std::vector<uint8_t> WriteSoundProject(const SSoundProjectDesc& project);
} // namespace NPlatform
