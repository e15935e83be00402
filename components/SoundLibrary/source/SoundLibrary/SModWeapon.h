/*
 * Weapon events become sound here in three layers. The module holds the loaded tables and hands
 * out controllers behind IController; a controller is a state machine that owns multi-cursor
 * sequences, whose tracks play the instances. The setups and the hardness table reach a controller
 * as shared pointers to const, so it can go on reading them after the module lets go of its own.
 * The module holds its controllers weakly, so whoever keeps the pointer from CreateController
 * decides how long one lives. Gain travels back from the module through a function pointer stored
 * in the controller.
 */
#pragma once
#include "Base/Vector.h"
#include "SoundLibrary/SoundEnvelopes.h"
#include "SoundLibrary/SoundModule.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace NSoundLibrary
{
class ISoundBank;
class ISoundInstance;

// The hardness of the ground under a shooter, by physics material id.
struct SGroundHardness
{
    float defaultHardness = 0.0f;
    std::vector<float> hardness;

    // The material id is the index into the table, and an id outside it gets the default. With a
    // default of 0.5 and a table of {0.2, 0.8}, material 1 gives 0.8, while 2 and -1 both give
    // 0.5.
    float Of(int32_t material) const
    {
        return material >= 0 && size_t(material) < hardness.size() ? hardness[size_t(material)] : defaultHardness;
    }
};

// One sound of a set, as plain values. Left at -1, setupId names no setup:
// CConnectionSetups::Lookup answers -1 for a negative id, so Set then writes no parameter.
struct SWeaponSoundDescription
{
    int32_t soundBankId = -1;
    int32_t soundId = -1;
    int32_t setupId = -1;
    float startOffsetMs = 0.0f;
    int32_t offsetTrigger = 0;
    int32_t retriggerCount = -1;
    bool looping = false;
    int32_t detailLevel = 1;
    int32_t maxPlaybacks = 1;
    // 0 firing, 1 tail, 2 release; anything else plays nowhere.
    int32_t eventType = 0;
};

struct SWeaponSoundSet
{
    int32_t id = -1;
    float holdMs = 0.0f;
    std::vector<SWeaponSoundDescription> sounds;
};

// Makes weapons heard: each weapon drives a controller of its sound set,
// whose firing, tail and release sequences play the set's sounds. Every
// frame the module sets the controllers' gains from the focus system and
// from whether the player's own weapon fires. Main thread only.
class CSMod_Weapon : public CSMod_Base
{
public:
    enum EFocusMode
    {
        E_FOCUS_RANKED = 0,
        E_FOCUS_CONDITIONAL = 1,
    };
    enum EInput
    {
        E_INPUT_GAIN = 0,
        E_INPUT_VARIATION = 1,
        E_INPUT_DISTANCE = 2,
        E_INPUT_HARDNESS = 3,
        E_INPUT_EXTRA = 4,
    };
    // Material ids size the hardness table.
    static constexpr int32_t kMaxMaterialId = 65535;

    class IController
    {
    public:
        // kind 0 fires, 1 releases.
        virtual void Trigger(int32_t kind, bool primary) = 0;
        virtual void Stop(bool immediate) = 0;
        virtual void SetActive(bool active) = 0;
        virtual void SetPosition(const CVector3f& position) = 0;
        virtual void SetDistance(float distance) = 0;
        virtual void SetGroundMaterial(int32_t material) = 0;
        virtual void SetExtraInput(float value) = 0;
        // Virtual because callers hold a controller through this interface and may destroy it
        // through that pointer.
        virtual ~IController() = default;
    };

    class CController : public IController
    {
    public:
        enum EState
        {
            E_IDLE = 0,
            E_FIRING = 1,
            E_RELEASING = 2,
            E_HOLDING = 3,
            E_DEACTIVATED = 4,
            E_STOP_REQUESTED = 5,
        };
        // Indexes into the controller's sequences, numbered like
        // SWeaponSoundDescription::eventType. They differ from the kinds Trigger takes: release is
        // kind 1 there but sequence 2 here, so the two must not be mixed.
        enum ESequence
        {
            E_SEQUENCE_FIRING = 0,
            E_SEQUENCE_TAIL = 1,
            E_SEQUENCE_RELEASE = 2,
            E_SEQUENCE_COUNT = 3,
        };
        using GainFunction = float (*)(const CSMod_Weapon& module, bool primary);

        CController(std::shared_ptr<const CConnectionSetups> setups,
                    std::shared_ptr<const SGroundHardness> hardness, float holdMs);
        ~CController() override;
        // A controller owns its sequences through unique pointers and holds a mutex, so it cannot
        // be copied; share it by pointer.
        CController(const CController&) = delete;
        CController& operator=(const CController&) = delete;

        void Trigger(int32_t kind, bool primary) override;
        void Stop(bool immediate) override;
        void SetActive(bool active) override;
        void SetPosition(const CVector3f& position) override;
        void SetDistance(float distance) override;
        void SetGroundMaterial(int32_t material) override;
        void SetExtraInput(float value) override;

        // ms: milliseconds since the last update.
        void Update(float ms);
        // Sets an input on every playing instance (only while active).
        void SetInput(int32_t input, float value);

        int32_t GetState() const { return m_state; }
        bool IsActive() const { return m_active; }
        bool IsPrimary() const { return m_primary; }
        float GetDistance() const { return m_distance; }
        float GetVariation() const { return m_variation; }
        const CVector3f& GetPosition() const { return m_position; }
        // Null for an index past the end as well as for a slot that holds no sequence, so callers
        // must test the result. The controller keeps ownership of what it returns.
        CMultiCursorSequence* GetSequence(size_t index) const
        {
            return index < m_sequences.size() ? m_sequences[index].get() : nullptr;
        }
        // The gain a new instance gets now.
        float ComputeGain() const;

    private:
        // An enclosing class has no special access to the private members of a nested one, so the
        // module needs this to call SetSequence, SetGainFunction and Detach.
        friend class CSMod_Weapon;
        // Static because a track's callback is a plain function pointer, so any state has to come
        // in through user. A track runs its callback for instances it creates from the bank and
        // not for the clones its ring makes afterwards.
        static void OnInstanceCreated(const std::shared_ptr<ISoundInstance>& instance,
                                      CMultiCursorSequence::CTrack& track, void* user);

        void SetSequence(size_t index, std::unique_ptr<CMultiCursorSequence> sequence);
        void SetGainFunction(GainFunction function, const CSMod_Weapon* module);
        void Detach();
        bool HasLoopingFiringTrack() const;
        bool IsSequenceBusy(size_t index) const;
        void TriggerSequence(size_t index);
        void ChangeState(int32_t state);
        void GoIdle();
        void GoFiring();
        void GoReleasing();
        void GoHolding();

        // Recursive, so a method that holds it may call another method of the same controller that
        // locks it again on the same thread.
        std::recursive_mutex m_lock;
        std::shared_ptr<const CConnectionSetups> m_setups;
        std::shared_ptr<const SGroundHardness> m_hardness;
        std::vector<std::unique_ptr<CMultiCursorSequence>> m_sequences;
        bool m_active = false;
        int32_t m_state = E_IDLE;
        float m_holdMs;
        float m_timeInState = 0.0f;
        bool m_primary = false;
        GainFunction m_gainFunction = nullptr;
        // A plain pointer that does not keep the module alive, so it must not be used once the
        // module is gone.
        const CSMod_Weapon* m_module = nullptr;
        CVector3f m_position;
        float m_distance;
        float m_variation;
        float m_extraInput = 0.5f;
    };

    CSMod_Weapon(bool enabled, uint32_t pauseCount);
    ~CSMod_Weapon() override;

    bool InitEx(const std::string& path) override;
    void LoadEx(bool flag) override;
    void UnloadEx() override;
    void OnEnabled(bool enabled) override;
    void SetPaused(bool paused) override;
    void UpdateEx(float dt) override;

    // Empty for an unknown set or one without a firing sound.
    std::shared_ptr<IController> CreateController(int32_t soundSetId);

    // The number of the player's weapon controllers that fire now.
    static int32_t GetPrimaryFiringCount() { return s_primaryFiringCount.load(std::memory_order_relaxed); }

    float GetFocusValue() const;
    float GetSustainGain() const { return m_primarySustainGain; }
    float GetSecondaryGain() const { return m_secondaryGain; }
    float GetConditionGain() const { return m_conditionGain; }
    int32_t GetFocusMode() const { return m_focusMode; }
    int32_t GetSustainState() const { return m_sustainState; }
    const std::map<int32_t, SWeaponSoundSet>& GetSoundSets() const { return m_soundSets; }
    const std::map<int32_t, std::weak_ptr<ISoundBank>>& GetSoundBanks() const { return m_soundBanks; }
    const SGroundHardness& GetGroundHardness() const { return *m_hardness; }
    // Counts the entries of the list, and an entry whose controller has died stays a weak pointer
    // in it until removed. The number can therefore exceed that of the living controllers.
    size_t GetControllerCount() const { return m_controllers.size(); }

    // These two share the signature of CController::GainFunction. Being static, they read the
    // module through the argument and can be stored as plain pointers.
    static float RankedGain(const CSMod_Weapon& module, bool primary);
    static float ConditionalGain(const CSMod_Weapon& module, bool primary);

private:
    friend class CController;
    void ReadSettings(const CPropertyContainer& settings);
    void ReadHardness(const CPropertyContainer& maps);
    void ReadSoundSets(const CPropertyContainer& sets);
    void UpdateSustain(float dt);
    // Declared here without a body, so it can be used just where its definition is visible, in the
    // source file that holds it.
    template <class TEach> void ForLiveControllers(TEach each);

    // Shared by all modules of the process, not kept per module. The getter reads it relaxed, so
    // the count says nothing about the order of other writes.
    static std::atomic<int32_t> s_primaryFiringCount;

    // Unlike the controller's lock this one is not recursive: a method that holds it must not call
    // another that takes it.
    std::mutex m_lock;
    std::vector<std::weak_ptr<CController>> m_controllers;
    // Weak, so an entry may have expired; lock it and test the result before using the bank.
    std::map<int32_t, std::weak_ptr<ISoundBank>> m_soundBanks;
    std::shared_ptr<CConnectionSetups> m_setups;
    std::shared_ptr<SGroundHardness> m_hardness;
    std::map<int32_t, SWeaponSoundSet> m_soundSets;
    int32_t m_focusMode = E_FOCUS_CONDITIONAL;
    float m_conditionGain = 1.0f;
    float m_primarySustainGain = 1.0f;
    float m_sustainDecay = 0.2f;
    float m_sustainHoldTime = 0.01f;
    float m_sustainReleaseTime = 0.5f;
    float m_secondaryGain = 1.0f;
    int32_t m_sustainState = 0;
    float m_sustainTimer = 0.0f;
    int32_t m_defaultMaxPlaybacks = 1;
    int32_t m_inactiveSoundsPerWeapon = 1;
};

// The weapon module of the running sound system's sfx group, or null.
CSMod_Weapon* GetWeaponSoundModule();
} // namespace NSoundLibrary
