#pragma once
#include "platform/Sound/SoundData.h"

#include <cstdint>

// A playing copy of a project's event, taken from its group.
namespace NPlatform
{
class CSoundEvent;
class CSoundStream;

// How CSoundEventGroup::GetEventByIndex takes an event.
constexpr uint32_t kSoundEventModeNonBlocking = 0x1;
constexpr uint32_t kSoundEventModeErrorOnDiskAccess = 0x2; // refuse when its data is not loaded
constexpr uint32_t kSoundEventModeInfoOnly = 0x4;          // a description only: nothing plays

// State flags.
constexpr uint32_t kSoundEventStateReady = 0x1;
constexpr uint32_t kSoundEventStateLoading = 0x2;
constexpr uint32_t kSoundEventStateError = 0x4;
constexpr uint32_t kSoundEventStatePlaying = 0x8;
constexpr uint32_t kSoundEventStateStarving = 0x40;

// Callback types; they run inside CSoundEventSystem::Update on its thread.
constexpr int32_t kSoundEventCallbackSyncPoint = 0; // param1: the name (const char*), param2: position in ms
constexpr int32_t kSoundEventCallbackStolen = 3;
constexpr int32_t kSoundEventCallbackFinished = 4;
// An event of a lookup template asks for its sound as it starts. param1: the
// event's name (const char*); param2: the SSoundDefinitionRequest to fill.
// Left empty, the event waits silently for its next Start to ask again.
constexpr int32_t kSoundEventCallbackSoundDefCreate = 6;
using SoundEventCallback = int32_t (*)(CSoundEvent* event, int32_t type, intptr_t param1, intptr_t param2,
                                       void* userData);

// The answer to kSoundEventCallbackSoundDefCreate: a subsound of an open
// stream that the caller keeps until the event is done with it (a stream
// released earlier stops the event).
struct SSoundDefinitionRequest
{
    CSoundStream* stream = nullptr;
    int32_t subsound = -1;
};

// Per-copy properties.
constexpr int32_t kSoundEventPropertyMode = 14;
constexpr int32_t kSoundEventMode2D = 8;
constexpr int32_t kSoundEventMode3D = 16;

// A reverb of its own for 3D events; the latest active one is heard.
class CSoundReverb
{
public:
    virtual ~CSoundReverb() = default;
    virtual int32_t SetProperties(const SSoundReverbProperties& properties) = 0;
    virtual int32_t GetProperties(SSoundReverbProperties& properties) const = 0;
    virtual int32_t SetActive(bool active) = 0;
    virtual int32_t GetActive(bool& active) const = 0;
    virtual int32_t Release() = 0;
};

// Occluding polygons in their own frame, placed in the world by position,
// rotation and scale. Each update the line from the listener to every 3D event
// is tested against the active geometry: the occlusions of the polygons it
// crosses combine (two halves make three quarters).
class CSoundGeometry
{
public:
    virtual ~CSoundGeometry() = default;
    // A convex polygon of at least three vertices (x, y, z each); a single-sided
    // one occludes only from the side its vertices turn anticlockwise to.
    virtual int32_t AddPolygon(float directOcclusion, float reverbOcclusion, bool doubleSided,
                               int32_t vertexCount, const float* vertices, int32_t* index) = 0;
    virtual int32_t GetNumPolygons(int32_t& count) const = 0;
    virtual int32_t SetPolygonAttributes(int32_t index, float directOcclusion, float reverbOcclusion,
                                         bool doubleSided) = 0;
    virtual int32_t SetPosition(const float* position) = 0;
    virtual int32_t SetRotation(const float* forward, const float* up) = 0;
    virtual int32_t SetScale(const float* scale) = 0;
    virtual int32_t SetActive(bool active) = 0;
    virtual int32_t GetActive(bool& active) const = 0;
    virtual int32_t Release() = 0;
};

// Properties that silence a reverb.
SSoundReverbProperties SoundReverbOff();

class CSoundEvent
{
public:
    virtual ~CSoundEvent() = default;
    virtual const SSoundEventDesc& GetDesc() const = 0;
    virtual int32_t Start() = 0;
    virtual int32_t Stop(bool immediate) = 0;
    virtual int32_t SetPaused(bool paused) = 0;
    virtual int32_t GetPaused(bool& paused) const = 0;
    virtual int32_t SetVolume(float volume) = 0;
    virtual int32_t GetVolume(float& volume) const = 0;
    virtual int32_t GetState(uint32_t& state) const = 0;
    virtual uint32_t GetMemoryUsed() const = 0;
    virtual int32_t SetCallback(SoundEventCallback callback, void* userData) = 0;

    virtual int32_t GetNumParameters(int32_t& count) const = 0;
    virtual int32_t GetParameterIndex(const char* name, int32_t& index) const = 0;
    virtual int32_t GetParameterRange(int32_t index, float& minimum, float& maximum) const = 0;
    virtual int32_t SetParameterValue(int32_t index, float value) = 0;
    virtual int32_t GetParameterValue(int32_t index, float& value) const = 0;
    virtual int32_t KeyOff(int32_t index) = 0;

    // Either may be null; the other keeps its value.
    virtual int32_t Set3DAttributes(const float* position, const float* velocity) = 0;
    // 0 leaves the sound as it is, 1 silences it.
    virtual int32_t Set3DOcclusion(float direct, float reverb) = 0;
    virtual int32_t GetProperty(int32_t index, int32_t& value) const = 0;
    virtual int32_t SetProperty(int32_t index, int32_t value) = 0;
    // Left-right placement of a 2D event: -1 left, 0 centre, 1 right.
    virtual int32_t SetPan(float pan) = 0;
    // Stops it at once; the pointer is dead afterwards.
    virtual int32_t Release() = 0;
};
} // namespace NPlatform
