/*
 * Declares the abstract types through which callers use the sound core. A bank gives out sounds, a
 * sound makes instances, and both offer separate 2D and 3D views for gain, pan, position and
 * occlusion. An instance is also a mixer sound, so a mixer can push gains into it without knowing
 * anything about playback. Listener, reverb, geometry and envelope interfaces stand beside that
 * chain. The header fixes signatures, forms of ownership and number codes, and holds no behaviour
 * of its own.
 */
#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the sound core hands out. Every object is held through a shared
// pointer; the realisation behind the core gives the behaviour. Ids are signed
// 32-bit values and -1 means none.
namespace NSoundLibrary
{
// Declaring the names is enough here because signatures use them through pointers, references and
// smart pointers; code that calls into a mixer or builds a condition needs the full type.
class IMixer;
class ISound;
class ISoundInstance;
class ISound2DInterface;
class ISound3DInterface;
struct SSoundCondition;

// Reads the sender out of an event's data: the identity that a character's
// events carry. The game knows the records its events send.
using EventSenderReader = const void* (*)(const void* eventData);

// Bank load modes.
enum ESoundLoadMode : int32_t
{
    // Modes and states are numbered separately: 3 is samples here, but in ESoundLoadState it means
    // that streams are being loaded.
    E_LOAD_METADATA = 0,
    E_LOAD_NOTHING = 1,
    E_LOAD_STREAMS = 2,
    E_LOAD_SAMPLES = 3,
    E_LOAD_ALL = 4,
};

// Bank load states.
enum ESoundLoadState : int32_t
{
    E_STATE_UNLOADED = 0,
    // A loading state is the matching mode plus one: streams are mode 2 and state 3, everything is
    // mode 4 and state 5. Mode 1, nothing, has no loading state, which leaves 2 without a name.
    E_STATE_LOADING_METADATA = 1,
    E_STATE_LOADING_STREAMS = 3,
    E_STATE_LOADING_SAMPLES = 4,
    E_STATE_LOADING_ALL = 5,
    // From here on the values mean finished loads, so state >= 6 holds for the four loaded states
    // and for none of the loading ones.
    E_STATE_METADATA_LOADED = 6,
    E_STATE_STREAMS_LOADED = 7,
    E_STATE_SAMPLES_LOADED = 8,
    E_STATE_ALL_LOADED = 9,
};

// A caller that sets nothing gets kind 0 and so asks for the load at once, not through the
// streamer.
struct SSoundLoadOptions
{
    // 0 at once, 1 through the resource streamer.
    int32_t kind = 0;
    int32_t reserved0 = 0;
    int32_t reserved1 = 0;
};

// A group of sounds loaded and unloaded as a unit.
class ISoundBank
{
public:
    virtual int32_t GetId() const = 0;
    virtual std::string GetName() const = 0;
    // The mode is a plain int32_t, so the compiler also accepts an ESoundLoadState value here; the
    // caller must keep the two numberings apart.
    virtual int32_t Load(int32_t mode, const SSoundLoadOptions& options, const std::string& text) = 0;
    virtual int32_t Unload(int32_t mode) = 0;
    virtual int32_t GetLoadState() const = 0;
    virtual uint32_t GetMemorySize() const = 0;
    // Copying a std::shared_ptr to the bank does not call AddRef, so this count is separate from
    // the one that owns the object, and its calls have to be paired by hand.
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual int32_t GetRefCount() const = 0;
    // The result does not keep the sound alive: lock it before use and test the locked pointer for
    // null.
    virtual std::weak_ptr<ISound> GetSound(int32_t soundId, const std::weak_ptr<IMixer>& mixer) = 0;
    // A raw pointer cannot show that its sound is gone, so use it only while something else is
    // known to hold the sound.
    virtual ISound* GetSoundPointer(int32_t soundId, const std::weak_ptr<IMixer>& mixer) = 0;
    virtual std::weak_ptr<ISound> GetSoundByName(const std::string& name,
                                                 const std::weak_ptr<IMixer>& mixer) = 0;
    virtual ISound* GetSoundPointerByName(const std::string& name, const std::weak_ptr<IMixer>& mixer) = 0;
    virtual int32_t GetNumEvents() const = 0;
    virtual void ClearSounds() = 0;
    virtual void Update(float dt) = 0;
    virtual void GetDebugInfo(std::string& out) const = 0;
    virtual ~ISoundBank() = default;
};

// One playable sound of a bank, the template of its instances.
class ISound
{
public:
    virtual int32_t GetId() const = 0;
    virtual std::string GetName() const = 0;
    virtual float GetParameterValue(int32_t index) const = 0;
    virtual void SetParameterValue(int32_t index, float value) = 0;
    virtual int32_t GetParameterIndex(const std::string& name) const = 0;
    virtual std::string GetParameterName(int32_t index) const = 0;
    virtual int32_t GetNumParameters() const = 0;
    virtual void GetParameterRange(int32_t index, float& minimum, float& maximum) const = 0;
    virtual bool Play() = 0;
    virtual bool Stop() = 0;
    virtual bool IsPlaying() const = 0;
    virtual std::weak_ptr<ISound2DInterface> Get2DInterface() = 0;
    virtual ISound2DInterface* Get2DInterfacePointer() = 0;
    virtual std::weak_ptr<ISound3DInterface> Get3DInterface() = 0;
    virtual ISound3DInterface* Get3DInterfacePointer() = 0;
    // Gives the caller a share in the new instance, unlike the sound getters of the bank, which
    // give weak or raw pointers.
    virtual std::shared_ptr<ISoundInstance> CreateInstance(const std::shared_ptr<IMixer>& mixer) = 0;
    virtual int32_t GetNumPlaying() const = 0;
    virtual int32_t GetNumInstances() const = 0;
    virtual void SetMixer(const std::weak_ptr<IMixer>& mixer) = 0;
    virtual void SetIgnoreMixerModulation(bool ignore) = 0;
    virtual void Reset() = 0;
    virtual void Update(float dt) = 0;
    virtual ~ISound() = default;
};

// What a mixer sees of an attached sound. SetMixerGains is called under the
// mixer's lock of its sounds and must not call back into the mixer.
class IMixerSound
{
public:
    // Takes a shared pointer where ISound::SetMixer takes a weak one, so a mixer that is held
    // weakly must be locked first.
    virtual void SetMixer(const std::shared_ptr<IMixer>& mixer) = 0;
    virtual void DetachFromMixer() = 0;
    // Set: the sound follows the mixer's dry gain, else its wet gain.
    virtual void SetIgnoreMixerModulation(bool ignore) = 0;
    // Both gains come in one call, so the sound can choose by its flag without asking the mixer.
    // With dry 1.0 and wet 0.25, a sound with the flag set follows 1.0 and one without it 0.25.
    virtual void SetMixerGains(float dryGain, float wetGain) = 0;
    virtual ~IMixerSound() = default;
};

// (the sync point's name, its position in milliseconds, the context given with it)
using SoundSyncPointCallback = void (*)(const char* name, int32_t position, void* context);

// One playing copy of a sound.
class ISoundInstance : public IMixerSound
{
public:
    virtual void Clone(std::shared_ptr<ISoundInstance>& out) = 0;
    virtual float GetParameterValue(int32_t index) const = 0;
    virtual void SetParameterValue(int32_t index, float value) = 0;
    virtual void KeyOff(int32_t parameterIndex) = 0;
    virtual int32_t GetParameterIndex(const std::string& name) const = 0;
    virtual std::string GetParameterName(int32_t index) const = 0;
    virtual int32_t GetNumParameters() const = 0;
    virtual void GetParameterRange(int32_t index, float& minimum, float& maximum) const = 0;
    virtual bool Start() = 0;
    virtual bool Stop(bool immediate) = 0;
    virtual bool IsPlaying() const = 0;
    virtual bool SetPaused(bool paused) = 0;
    virtual bool IsPaused() const = 0;
    virtual void AddPlayCondition(const SSoundCondition& condition) = 0;
    virtual void ClearPlayConditions() = 0;
    virtual std::weak_ptr<ISound2DInterface> Get2DInterface() = 0;
    virtual ISound2DInterface* Get2DInterfacePointer() = 0;
    virtual std::weak_ptr<ISound3DInterface> Get3DInterface() = 0;
    virtual ISound3DInterface* Get3DInterfacePointer() = 0;
    virtual std::weak_ptr<ISound> GetSound() = 0;
    // The pointer is untyped: whoever sets it and whoever reads it through GetUserData must agree
    // on what it points to.
    virtual void SetUserData(void* data) = 0;
    virtual void GetUserData(void*& out) const = 0;
    // A plain function pointer cannot carry captured state, so state travels through context. That
    // raw pointer owns nothing; the caller keeps its target alive for as long as the callback may
    // run.
    virtual void SetSyncPointCallback(SoundSyncPointCallback callback, void* context) = 0;
    virtual void Reset() = 0;
    virtual void Update(float dt) = 0;
    virtual std::weak_ptr<ISound3DInterface> Get3DInterfaceWeak() = 0;
};

// Sounds and instances both hand out this view, so code that sets gain and pan can work on either.
class ISound2DInterface
{
public:
    virtual ~ISound2DInterface() = default;
    virtual float GetGain() const = 0;
    virtual void SetGain(float gain) = 0;
    virtual float GetPan() const = 0;
    virtual void SetPan(float pan) = 0;
};

class ISound3DInterface
{
public:
    virtual ~ISound3DInterface() = default;
    virtual float GetScale() const = 0;
    virtual void SetScale(float scale) = 0;
    virtual CVector3f GetPosition() const = 0;
    virtual CVector3f GetVelocity() const = 0;
    virtual CVector3f GetVector() const = 0;
    virtual void SetPosition(const CVector3f& position) = 0;
    virtual void SetVelocity(const CVector3f& velocity) = 0;
    virtual void SetVector(const CVector3f& vector) = 0;
    virtual float GetDirectOcclusion() const = 0;
    virtual float GetReverbOcclusion() const = 0;
    virtual void SetDirectOcclusion(float occlusion) = 0;
    virtual void SetReverbOcclusion(float occlusion) = 0;
};

class IListener
{
public:
    virtual ~IListener() = default;
    // Has a return value and an out parameter of the same type, unlike GetPosition of
    // ISound3DInterface; an override must match both.
    virtual CVector3f GetPosition(CVector3f& out) const = 0;
    virtual CVector3f GetVelocity(CVector3f& out) const = 0;
    virtual void GetOrientation(CVector3f& forward, CVector3f& up) const = 0;
    virtual void SetPosition(const CVector3f& position) = 0;
    virtual void SetVelocity(const CVector3f& velocity) = 0;
    virtual void SetOrientation(const CVector3f& forward, const CVector3f& up) = 0;
};

class IReverb
{
public:
    virtual ~IReverb() = default;
    // 0 global, 1 ambient, 2 event reverb.
    virtual void SetTarget(int32_t target) = 0;
    virtual int32_t GetTarget() const = 0;
    virtual void SetActive(bool active) = 0;
    virtual bool IsActive() const = 0;
};

class IGeometry
{
public:
    virtual ~IGeometry() = default;
    virtual void SetFollowListener(bool follow) = 0;
    virtual bool IsFollowingListener() const = 0;
    virtual CVector3f GetPosition() const = 0;
    virtual void SetPosition(const CVector3f& position) = 0;
    virtual void SetScale(const CVector3f& scale) = 0;
    virtual void SetRotation(const CVector3f& forward, const CVector3f& up) = 0;
    virtual float GetDirectOcclusion() const = 0;
    virtual float GetReverbOcclusion() const = 0;
    // Sets both parts in one call, while the getters read them one by one.
    virtual void SetOcclusion(float direct, float reverb) = 0;
    virtual void SetActive(bool active) = 0;
    virtual bool IsActive() const = 0;
    virtual void Update(float dt) = 0;
};

// A curve over time.
class IEnvelope
{
public:
    virtual ~IEnvelope() = default;
    virtual float Evaluate(float x) const = 0;
    virtual float GetLength() const = 0;
};

struct SGeometryDescription
{
    // By default a description is single-sided, occludes nothing and has no polygons. Each inner
    // vector holds the points of one polygon, so polygons may differ in their number of points.
    float directOcclusion = 0.0f;
    float reverbOcclusion = 0.0f;
    bool doubleSided = false;
    std::vector<std::vector<CVector3f>> polygons;
};
} // namespace NSoundLibrary
