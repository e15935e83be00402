/*
 * Declares a playable sound instance and the 2D and 3D parameter objects that hang off it. The
 * instance shares ownership of both objects and hands them out as weak pointers, while each object
 * points back to the instance with a plain pointer. Calls made off the main thread leave commands
 * in a queue or bits in a pending mask, both guarded by the instance's one lock, and the main
 * thread's update carries them out. Sound and mixer are held weakly, so an instance keeps neither
 * alive and has to cope with either one being gone.
 */
#pragma once
#include "SoundLibrary/SoundInterfaces.h"
#include "SoundLibrary/SoundUtilities.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace NPlatform
{
class CSoundEvent;
class CSoundStream;
struct SSoundDefinitionRequest;
} // namespace NPlatform

namespace NSoundLibrary
{
class CFMODdesigner_Sound;
class CFMODdesigner_SoundInstance;
class CFMODdesigner_SoundSystem;

// Pan and gain of an instance, or of a sound's template when unbound.
class CFMODdesigner_Sound2DInterface final : public ISound2DInterface
{
public:
    // A null instance gives the unbound template form, so code that uses m_instance must test it
    // first. The constructor is explicit so that a bare instance pointer can't silently turn into
    // an interface.
    explicit CFMODdesigner_Sound2DInterface(CFMODdesigner_SoundInstance* instance) : m_instance(instance) {}
    float GetGain() const override { return m_gain; }
    void SetGain(float gain) override;
    float GetPan() const override { return m_pan; }
    void SetPan(float pan) override;

private:
    CFMODdesigner_SoundInstance* m_instance;
    float m_gain = 1.0f;
    float m_pan = 0.0f;
};

// Position, velocity and occlusion of an instance, or of a sound's template.
// Off the main thread a change only sets a pending bit for the next update.
class CFMODdesigner_Sound3DInterface final : public ISound3DInterface
{
public:
    // The values are separate bits so that one mask can hold both: placement and occlusion waiting
    // together read as 1 | 2 = 3. A further kind would need 4, since 3 already means both.
    enum EPending : int32_t
    {
        E_PENDING_PLACEMENT = 1,
        E_PENDING_OCCLUSION = 2,
    };

    explicit CFMODdesigner_Sound3DInterface(CFMODdesigner_SoundInstance* instance) : m_instance(instance) {}
    float GetScale() const override { return m_scale; }
    // Stores the number and nothing more. No pending bit is set and no event is touched, unlike a
    // change of position, velocity or occlusion. SetVector works the same way.
    void SetScale(float scale) override { m_scale = scale; }
    CVector3f GetPosition() const override { return m_position; }
    CVector3f GetVelocity() const override { return m_velocity; }
    CVector3f GetVector() const override { return m_vector; }
    void SetPosition(const CVector3f& position) override;
    void SetVelocity(const CVector3f& velocity) override;
    void SetVector(const CVector3f& vector) override { m_vector = vector; }
    float GetDirectOcclusion() const override { return m_directOcclusion; }
    float GetReverbOcclusion() const override { return m_reverbOcclusion; }
    void SetDirectOcclusion(float occlusion) override;
    void SetReverbOcclusion(float occlusion) override;

    // Main thread: what waits, or everything when all is true.
    void ApplyPending(bool all);
    int32_t GetPendingMask() const;

private:
    void ApplyPlacement(bool position, bool velocity);
    void ApplyOcclusion();
    void MarkPending(int32_t bits);

    // Not owned. Someone who locks the weak pointer can keep this object alive past its instance,
    // and the pointer would then dangle, so such a lock should be held only briefly.
    CFMODdesigner_SoundInstance* m_instance;
    float m_scale = 1.0f;
    CVector3f m_position{0.0f, 0.0f, 0.0f};
    CVector3f m_velocity{0.0f, 0.0f, 0.0f};
    CVector3f m_vector{0.0f, 0.0f, 0.0f};
    float m_directOcclusion = 0.0f;
    float m_reverbOcclusion = 0.0f;
    int32_t m_pending = 0; // under the instance's lock
};

// One playing copy of a sound. It makes its layer event when it starts and
// follows it through the play states; calls from other threads only queue
// commands for the main thread's next update.
class CFMODdesigner_SoundInstance final : public ISoundInstance
{
public:
    enum EPlayState : int32_t
    {
        E_STOPPED = 0,
        E_STOPPING = 1,
        E_START_REQUESTED = 2,
        E_WAITING_FOR_DISC = 3,
        E_LOADING = 4,
        E_PLAYING = 5,
        E_STARVING = 6,
        E_PAUSED = 7,
    };

    CFMODdesigner_SoundInstance(CFMODdesigner_SoundSystem& core,
                                const std::weak_ptr<CFMODdesigner_Sound>& sound,
                                const std::shared_ptr<IMixer>& mixer);
    ~CFMODdesigner_SoundInstance() override;
    // The mutex and the raw event pointer belong to one object, so copying is ruled out. Clone is
    // the way to get a second instance.
    CFMODdesigner_SoundInstance(const CFMODdesigner_SoundInstance&) = delete;
    CFMODdesigner_SoundInstance& operator=(const CFMODdesigner_SoundInstance&) = delete;

    void SetMixer(const std::shared_ptr<IMixer>& mixer) override;
    void DetachFromMixer() override;
    void SetIgnoreMixerModulation(bool ignore) override { m_ignoreMixerModulation = ignore; }
    void SetMixerGains(float dryGain, float wetGain) override;
    void Clone(std::shared_ptr<ISoundInstance>& out) override;
    float GetParameterValue(int32_t index) const override;
    void SetParameterValue(int32_t index, float value) override;
    void KeyOff(int32_t parameterIndex) override;
    int32_t GetParameterIndex(const std::string& name) const override;
    std::string GetParameterName(int32_t index) const override;
    int32_t GetNumParameters() const override;
    void GetParameterRange(int32_t index, float& minimum, float& maximum) const override;
    bool Start() override;
    bool Stop(bool immediate) override;
    bool IsPlaying() const override;
    bool SetPaused(bool paused) override;
    // Reports the state reached, not the one asked for: a pause queued from another thread doesn't
    // show here until the main thread has run the command.
    bool IsPaused() const override { return m_playState == E_PAUSED; }
    void AddPlayCondition(const SSoundCondition& condition) override;
    void ClearPlayConditions() override { m_conditions.clear(); }
    std::weak_ptr<ISound2DInterface> Get2DInterface() override;
    ISound2DInterface* Get2DInterfacePointer() override;
    std::weak_ptr<ISound3DInterface> Get3DInterface() override;
    ISound3DInterface* Get3DInterfacePointer() override;
    std::weak_ptr<ISound> GetSound() override;
    // The pointer is untyped and handed back unchanged by GetUserData, so the caller must keep the
    // target alive and cast it back to the type it was stored as.
    void SetUserData(void* data) override { m_userData = data; }
    void GetUserData(void*& out) const override { out = m_userData; }
    void SetSyncPointCallback(SoundSyncPointCallback callback, void* context) override;
    void Reset() override;
    void Update(float dt) override;
    std::weak_ptr<ISound3DInterface> Get3DInterfaceWeak() override { return m_3d; }

    int32_t GetPlayState() const { return m_playState; }
    bool IsSilenced() const { return m_silenced; }
    float GetVolume() const { return m_volume; }
    bool GetIgnoreMixerModulation() const { return m_ignoreMixerModulation; }
    bool HasEvent() const { return m_event != nullptr; }
    NPlatform::CSoundEvent* GetEvent() const { return m_event; }
    size_t GetCachedParameterCount() const;
    bool IsParameterPending(int32_t index) const;
    // The name for diagnostics: the sound's, or its id as text.
    void OnSoundDefinitionCreate(NPlatform::CSoundEvent& event, NPlatform::SSoundDefinitionRequest& request);
    std::string GetDisplayName() const;
    // The bank's sound is going: the event stops and is let go.
    void DropEvent();

    // Const callers can lock too, because the mutex is mutable. It isn't recursive: a thread
    // already holding it must not call anything that takes it again.
    std::mutex& GetLock() const { return m_lock; }
    CFMODdesigner_SoundSystem& GetCore() const { return m_core; }

private:
    struct SCommand
    {
        // Stays 0 until filled in, which matches none of the ECommand values, so a default-made
        // record names no command.
        int32_t kind = 0; // 1 start, 2 stop, 3 pause, 4 set parameter, 5 apply volume
        int32_t argument = 0;
        float value = 0.0f;
    };
    enum ECommand : int32_t
    {
        E_COMMAND_START = 1,
        E_COMMAND_STOP = 2,
        E_COMMAND_PAUSE = 3,
        E_COMMAND_PARAMETER = 4,
        E_COMMAND_VOLUME = 5,
    };

    // Static because a plain callback has no object to run on; userData is the parameter through
    // which an instance can reach it.
    static int32_t OnEvent(NPlatform::CSoundEvent* event, int32_t type, intptr_t param1, intptr_t param2,
                           void* userData);
    void Queue(int32_t kind, int32_t argument = 0, float value = 0.0f);
    void RunCommands();
    void UpdateState();
    void EvaluateConditions();
    bool CreateEvent(bool& waiting);
    uint32_t ReadLoadState() const;
    void ApplyVolume();
    void EnterState(int32_t state);
    void ReleaseEvent();

    CFMODdesigner_SoundSystem& m_core;
    std::weak_ptr<CFMODdesigner_Sound> m_sound;
    int32_t m_bankType = 0; // of the sound's bank: 1 streams, 2 lookup
    std::shared_ptr<CFMODdesigner_Sound2DInterface> m_2d;
    std::shared_ptr<CFMODdesigner_Sound3DInterface> m_3d;
    std::weak_ptr<IMixer> m_mixer;
    bool m_ignoreMixerModulation = false;
    // Atomic because IsPaused and GetPlayState read it without the lock. Two reads in a row may
    // differ, so code that tests several states should load it once and compare the copy.
    std::atomic<int32_t> m_playState{E_STOPPED};
    float m_volume = 1.0f;
    // Written with parentheses on purpose: braces, as in {3, 0.0f}, would make a two-element list
    // of 3.0 and 0.0 instead of three zeros. An index is in range from 0 to 2 at this size.
    std::vector<float> m_parameters = std::vector<float>(3, 0.0f);
    // Runs parallel to m_parameters, so the two must be resized together. The flag tells a
    // parameter set to 0.0 from one still at its initial 0.0. Vector<bool> packs its flags into
    // shared words, so writing two different indices from two threads is still a data race.
    std::vector<bool> m_parameterSet = std::vector<bool>(3, false);
    SoundSyncPointCallback m_syncPointCallback = nullptr;
    void* m_syncPointContext = nullptr;
    void* m_userData = nullptr;
    std::vector<SSoundCondition> m_conditions;
    bool m_silenced = false;
    mutable std::mutex m_lock; // the command queue and the 3D pending bits
    std::vector<SCommand> m_commands;
    NPlatform::CSoundEvent* m_event = nullptr;
    NPlatform::CSoundStream* m_lookupStream = nullptr;
    // Counter ticks, not seconds: a difference must be divided by the counter's frequency. At
    // 10,000,000 ticks a second, 5,000,000 ticks are 0.5 s.
    int64_t m_stateEntered = 0; // performance counter at the last state change
};
} // namespace NSoundLibrary
