#pragma once
#include "Base/Vector.h"
#include "SoundLibrary/SoundContainers.h"
#include "SoundLibrary/SoundModule.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace NSoundLibrary
{
class CSMod_Traffic;
class ISoundBank;
class ISoundInstance;

// One sound of a vehicle component: its bank, the parameter each output
// drives and the sound of each preset.
struct SVehicleSoundDesc
{
    enum EOutput
    {
        E_OUTPUT_FOCUS = 0,
        E_OUTPUT_INTENSITY = 1,
        E_OUTPUT_DURATION = 2,
        E_OUTPUT_DISTANCE = 3,
        E_OUTPUT_DAMAGE = 4,
        E_OUTPUT_SPEED = 5,
        E_OUTPUT_RPM = 6,
        E_OUTPUT_LOAD = 7,
        E_OUTPUT_COUNT = 8,
    };
    static const char* const kOutputNames[E_OUTPUT_COUNT];

    struct SPreset
    {
        int32_t soundId = -1;
        float minDurationMs = 0.0f;
    };

    int32_t bankId = -1;
    std::array<int32_t, E_OUTPUT_COUNT> outputs{-1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<SPreset> presets;
};

struct SVehicleComponentDesc
{
    enum EPrimary
    {
        E_KEY_ON = 0,
        E_SUSTAIN = 1,
        E_KEY_OFF = 2,
    };

    std::array<std::shared_ptr<const SVehicleSoundDesc>, 3> primary;
    std::vector<std::shared_ptr<const SVehicleSoundDesc>> secondary;
    bool hasTriggerSpeed = false;
    float triggerSpeed = 0.0f;
    // The component may sound while its rank is at most this.
    int32_t rankThreshold = 0;
};

// A sound instance with the description whose outputs it takes.
struct SVehicleSound
{
    std::shared_ptr<ISoundInstance> instance;
    std::shared_ptr<const SVehicleSoundDesc> description;
};

// The sounds of one vehicle part, made and fed (speed, position, focus,
// rank) by the code that owns the vehicles; the module only runs it.
class CVehicleSoundComponent
{
public:
    enum EState
    {
        E_STATE_OFF = 0,
        E_STATE_STARTING = 1,
        E_STATE_KEY_ON = 2,
        E_STATE_SUSTAIN = 3,
        E_STATE_KEY_OFF = 4,
    };
    // (bank id, sound id) -> a new instance; empty: the module's mixer.
    using CreateCallback = std::function<std::shared_ptr<ISoundInstance>(int32_t bankId, int32_t soundId)>;

    std::shared_ptr<const SVehicleComponentDesc> description;
    uint32_t presetIndex = 0;
    int32_t state = E_STATE_OFF;
    float timer = 0.0f;
    float minDuration = 0.0f;
    int32_t pendingSecondary = -1;
    SVehicleSound primary;
    TSoundFIFO<ISoundInstance> oneShots{2};
    std::vector<SVehicleSound> secondaries;
    CVector3f position;
    float speed = 0.0f;
    int32_t atListener = 0;
    float focus = 1.0f;
    uint32_t rank = 0;
    CreateCallback create;
};

// A vehicle's claim on the listener's attention, registered by its owner:
// the module ranks the entries and hands each its focus.
class CVehicleFocusEntry
{
public:
    using ChangeCallback = std::function<void(const CVehicleFocusEntry&)>;

    float value = 0.0f;
    std::vector<ChangeCallback> callbacks;
    float distance = 0.0f;
    bool active = false;
    int32_t player = 0;
    uint32_t rank = 0;
};

// Ranks the vehicles that can be heard and runs their sound components:
// key-on, sustain and key-off sounds from presets, started at a trigger
// speed and silenced while the vehicle ranks too low. Its one child is
// the traffic module.
class CSMod_Vehicle : public CSMod_Base
{
public:
    // Preset keys run from "preset_00" to "preset_99".
    static constexpr size_t kMaxPresets = 100;
    // Component and secondary uids size tables.
    static constexpr int32_t kMaxUid = 255;

    CSMod_Vehicle(bool enabled, uint32_t pauseCount);

    bool InitEx(const std::string& path) override;
    void LoadEx(bool flag) override;
    void UnloadEx() override;
    void OnEnabled(bool enabled) override;
    void SetPaused(bool paused) override;
    void UpdateEx(float dt) override;

    // The owner keeps both alive; the module holds weak references.
    void AddComponent(const std::shared_ptr<CVehicleSoundComponent>& component);
    void AddFocusEntry(const std::shared_ptr<CVehicleFocusEntry>& entry);
    // Null for a uid the settings do not describe.
    std::shared_ptr<const SVehicleComponentDesc> GetComponentDesc(int32_t uid) const;

    size_t GetComponentDescCount() const { return m_descriptions.size(); }
    size_t GetSoundBankCount() const { return m_banks.size(); }
    int32_t GetFocusTargetIdPlayer() const { return m_focusTargetIdPlayer; }
    float GetFocusFalloff() const { return m_focusFalloff; }
    CSMod_Traffic* GetTraffic() const;

private:
    std::shared_ptr<const SVehicleSoundDesc> ReadSound(const CPropertyContainer& entry, size_t presetCount);
    void ReadComponent(const CPropertyContainer& entry);
    void RankEntries();
    void UpdateComponent(CVehicleSoundComponent& component, float dtMs);
    SVehicleSound CreateSound(const CVehicleSoundComponent& component,
                              const std::shared_ptr<const SVehicleSoundDesc>& description);
    // The state's entry action: what the update runs when it enters it.
    void EnterKeyOn(CVehicleSoundComponent& component, bool mayPlay);
    void EnterSustain(CVehicleSoundComponent& component, bool mayPlay);
    void EnterKeyOff(CVehicleSoundComponent& component, bool mayPlay);
    template <class TEach> void ForEachComponent(TEach each);

    std::map<int32_t, std::shared_ptr<ISoundBank>> m_banks;
    std::vector<std::shared_ptr<const SVehicleComponentDesc>> m_descriptions;
    std::vector<std::weak_ptr<CVehicleSoundComponent>> m_components;
    std::vector<std::weak_ptr<CVehicleFocusEntry>> m_focusEntries;
    int32_t m_focusTargetIdPlayer = -1;
    float m_focusFalloff = 0.75f;
    float m_meanDistance;
};

// The SFX group's vehicle module, or null.
CSMod_Vehicle* GetVehicleSoundModule();
} // namespace NSoundLibrary
