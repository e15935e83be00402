#pragma once
#include "platform/Sound/SoundData.h"
#include "platform/Sound/SoundEvent.h"
#include "platform/Sound/SoundSystem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The event side of the sound layer: projects of event groups loaded from the
// project's own files, their sample and stream data, and the per-frame update.
namespace NPlatform
{
class CSoundProject;

// What LoadEventData and FreeEventData act on.
enum class ESoundEventResource : int32_t
{
    StreamsAndSamples = 0,
    Streams = 1,
    Samples = 2,
};

enum class ESoundLoadMode : int32_t
{
    Blocking = 0,
    NonBlocking = 1,
};

struct SSoundWaveBankInfo
{
    std::string name;
    uint32_t sampleMemory = 0; // decoded samples loaded from the bank
    uint32_t streamMemory = 0; // stream buffers open on it
};

struct SSoundEventSystemInfo
{
    int32_t numPlayingEvents = 0;
    std::vector<SSoundWaveBankInfo> waveBanks;
};

class CSoundEventGroup
{
public:
    virtual ~CSoundEventGroup() = default;
    virtual const std::string& GetName() const = 0;
    virtual int32_t GetNumEvents(int32_t& count) const = 0;
    virtual const SSoundEventDesc* GetEventInfo(int32_t index) const = 0;
    virtual int32_t FindEvent(const char* name, int32_t& index) const = 0;
    // Samples are decoded into the output before a blocking call returns;
    // streams are opened by the streaming side (ready once IsLoaded says so).
    virtual int32_t LoadEventData(ESoundEventResource resource, ESoundLoadMode mode) = 0;
    // index -1 frees every event's data. Without wait, data still in use
    // (a stream still opening, a copy still playing) answers kSoundNotReady
    // and stays; with wait the copies are stopped first.
    virtual int32_t FreeEventData(int32_t index, bool wait) = 0;
    virtual bool IsLoaded(ESoundEventResource resource) const = 0;
    // A new playing copy (kSoundEventModeNonBlocking, kSoundEventModeErrorOnDiskAccess)
    // within the event's maximum playbacks, or its description (kSoundEventModeInfoOnly,
    // one per event, owned by the group). Copies live until released or their group goes.
    virtual int32_t GetEventByIndex(int32_t index, uint32_t mode, CSoundEvent** event) = 0;
    virtual CSoundProject& GetProject() = 0;
};

class CSoundProject
{
public:
    virtual ~CSoundProject() = default;
    virtual const SSoundProjectDesc& GetDesc() const = 0;
    virtual int32_t GetNumGroups(int32_t& count) const = 0;
    virtual CSoundEventGroup* GetGroup(int32_t index) = 0;
    virtual CSoundEventGroup* GetGroup(const char* name) = 0;
    virtual uint32_t GetMemoryUsed() const = 0;
    // Frees its data; the project is gone afterwards.
    virtual int32_t Release() = 0;
};

class CSoundEventSystem
{
public:
    // kSoundOk and a system, or a result and nothing.
    static int32_t Create(const SSoundSystemSetup& setup, std::unique_ptr<CSoundEventSystem>& out);
    virtual ~CSoundEventSystem() = default;

    virtual CSoundSystem& GetSystemObject() = 0;
    // Opens the output and, unless kSoundInitStreamFromUpdate or on the Memory
    // output, starts the streaming thread.
    virtual int32_t Init(int32_t maxChannels, uint32_t flags, void* extraDriverData) = 0;
    virtual bool IsInitialized() const = 0;
    virtual uint32_t GetInitFlags() const = 0;
    virtual int32_t GetMaxChannels() const = 0;
    virtual int32_t GetVersion(uint32_t& version) const = 0;
    virtual int32_t SetMediaPath(const char* path) = 0;
    virtual const std::string& GetMediaPath() const = 0;

    // Reads media path + name through the file callbacks (or the file layer).
    virtual int32_t Load(const char* name, CSoundProject** project) = 0;
    virtual int32_t GetNumProjects(int32_t& count) const = 0;
    virtual CSoundProject* GetProject(int32_t index) = 0;
    // Releases every loaded project.
    virtual int32_t Unload() = 0;

    // A sample bank held by the caller; the system copies nothing. Loads look
    // for banks here (by file name, any case) before the files.
    virtual int32_t RegisterMemoryFSB(const char* name, const void* data, uint32_t size) = 0;
    virtual int32_t UnregisterMemoryFSB(const char* name) = 0;

    virtual int32_t GetReverbPreset(const char* name, SSoundReverbProperties& properties, int32_t* index) = 0;
    virtual int32_t GetReverbPresetByIndex(int32_t index, SSoundReverbProperties& properties,
                                           std::string* name) = 0;

    virtual int32_t GetInfo(SSoundEventSystemInfo& info) const = 0;
    // The global and the ambient reverb every event sends to; SoundReverbOff() silences them.
    virtual int32_t SetReverbProperties(const SSoundReverbProperties& properties) = 0;
    virtual int32_t SetReverbAmbientProperties(const SSoundReverbProperties& properties) = 0;
    virtual int32_t CreateReverb(CSoundReverb** reverb) = 0;
    // The one listener; null arguments keep their values. Coordinates follow
    // the handedness of the init flags.
    virtual int32_t Set3DListenerAttributes(const float* position, const float* velocity,
                                            const float* forward, const float* up) = 0;
    // Services streams (with kSoundInitStreamFromUpdate or on the Memory
    // output) and, on the Null
    // output, renders the time passed since the previous update.
    virtual int32_t Update() = 0;
    // Memory output only: mixes frames into out (interleaved, the output's
    // channels); the next update's events advance by that much time.
    virtual int32_t Render(int16_t* out, uint32_t frames) = 0;
    virtual int32_t GetOutputFormat(int32_t& channels, int32_t& rate) const = 0;
    // Releases everything and closes the output; the object stays valid.
    virtual int32_t Release() = 0;
};
} // namespace NPlatform
