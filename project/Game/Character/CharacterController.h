#pragma once
#include "Base/EventHandler.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Rtti.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Input
{
class CInputActionMap;
}

namespace NCharacterSystem
{
class CCharacterBase;

// Turns an action map into motion and animation input for a character. One
// instance per class, shared by every character that uses it: a controller
// keeps nothing per character except what it writes into the character.
class CCharacterController : public CRtti
{
    RTTI_CLASS_IDENTITY("CCharacterController", CRtti)

public:
    CCharacterController() = default;
    ~CCharacterController() override = default;
    CCharacterController(const CCharacterController&) = delete;
    CCharacterController& operator=(const CCharacterController&) = delete;

    // Picks and runs the character's context action; an exclusive one takes
    // the character out of the controller's hands until it finishes.
    virtual void Update(CCharacterBase* character, Input::CInputActionMap* actions, float dt);
    // The three ids; a missing or mistyped key keeps its member.
    virtual void Load(const CPropertyContainer& section);
    virtual bool IsLocked() const { return false; }
    // The class's own per-frame work.
    virtual void UpdateControl(CCharacterBase& character, Input::CInputActionMap& actions)
    {
        (void)character;
        (void)actions;
    }
    virtual int32_t GetCameraId() const { return m_cameraId; }
    virtual int32_t GetAimCameraId() const { return m_aimCameraId; }
    virtual int32_t Query() const { return 0; }
    virtual void Activate(CCharacterBase& character) { (void)character; }
    virtual void Deactivate(CCharacterBase& character) { (void)character; }
    virtual void Notify(uintptr_t argument) { (void)argument; }

    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    void SetCameraId(int32_t id) { m_cameraId = id; }
    int32_t GetControlledObjectId() const { return m_controlledObjectId; }

protected:
    // The base's keys from the section's "CharacterController" child.
    void LoadBaseFromChild(const CPropertyContainer& section);

private:
    bool m_enabled = true;
    int32_t m_controlledObjectId = 0;
    int32_t m_cameraId = -1;
    int32_t m_aimCameraId = -1;
};

// The look settings of one stance and pose, in the data's order.
struct SLookModeSettings
{
    static constexpr size_t kCount = 33;
    uint32_t modeKey = 0;
    std::array<float, kCount> values{};
};

// A look setting that replaces a mode's where present.
struct SLookModeOverride
{
    uint32_t modeKey = 0;
    std::array<bool, SLookModeSettings::kCount> present{};
    std::array<float, SLookModeSettings::kCount> values;
    SLookModeOverride() { values.fill(1.0f); }
};

// The player on foot. Control itself comes with the player's own code;
// here the settings it reads.
class CFPSController : public CCharacterController, public NEvent::CEventHandler
{
    RTTI_CLASS_IDENTITY("CFPSController", CCharacterController)

public:
    static constexpr size_t kLookModeCount = 8;
    static const std::array<const char*, kLookModeCount> kLookModeNames;
    static const std::array<const char*, SLookModeSettings::kCount> kLookSettingNames;
    // What each file value is multiplied by when stored.
    static const std::array<float, SLookModeSettings::kCount> kLookSettingFactors;

    CFPSController();
    ~CFPSController() override;

    void Load(const CPropertyContainer& section) override;

    const CVector3f& GetSpineOffsetFromHead() const { return m_spineOffsetFromHead; }
    float GetStanceSwitchFatiguePenalty() const { return m_stanceSwitchFatiguePenalty; }
    const SLookModeSettings& GetLookMode(size_t index) const { return m_lookModes[index]; }
    const SLookModeSettings& GetCurrentLookMode() const { return m_currentLookMode; }
    // Appended on every load, in file order.
    const std::vector<SLookModeOverride>& GetLookModeOverrides() const { return m_overrides; }
    const CVector3f& GetHeadTrackerRotationConversion() const { return m_trackerRotation; }
    const CVector3f& GetHeadTrackerOffsetConversion() const { return m_trackerOffset; }
    const CVector3f& GetHeadTrackerSpineRoll() const { return m_trackerSpineRoll; }
    // "player.death" starts the death camera at its position; "player.reset" ends it.
    void HandleEvent(CEventChannel* channel, void* data) override;

    // The player's frame: movement input and look from the action map into
    // the character's control state.
    void UpdateControl(CCharacterBase& character, Input::CInputActionMap& actions) override;
    // The view back to straight ahead.
    void Activate(CCharacterBase& character) override;
    // The head and spine bone controls off.
    void Deactivate(CCharacterBase& character) override;
    // False while the screen fades in.
    virtual bool IsActive() const;
    // Column 0 looking, 1 aiming, of every look mode.
    void SetLookSpeedScale(size_t column, float value);
    float GetLookSpeedScale(size_t mode, size_t column) const { return m_lookSpeedScales[mode][column]; }
    float GetLookSetting(const char* name) const;
    float GetDeathTimer() const { return m_deathTimer; }
    const CVector3f& GetDeathPosition() const { return m_deathPosition; }
    int32_t GetPushCount() const { return m_pushCount; }

private:
    void LoadLookModes(const CPropertyContainer& modes);
    void LoadOverrides(const CPropertyContainer& overrides);
    void LoadHeadTracker(const CPropertyContainer& tracker);

    CVector3f m_spineOffsetFromHead{0.0f, -0.5f, 0.2f};
    float m_stanceSwitchFatiguePenalty = 0.0f;
    std::array<SLookModeSettings, kLookModeCount> m_lookModes{};
    SLookModeSettings m_currentLookMode;
    std::vector<SLookModeOverride> m_overrides;
    CVector3f m_trackerRotation{0.0f, 0.0f, 0.0f};
    CVector3f m_trackerOffset{0.0f, 0.0f, 0.0f};
    CVector3f m_trackerSpineRoll{0.0f, 0.0f, 0.0f};
    CSendEvent m_resetEvent;
    CSendEvent m_deathEvent;
    CVector3f m_deathPosition{0.0f, 0.0f, 0.0f};
    float m_deathTimer = -1.0f;
    int32_t m_pushCount = 0;
    std::array<std::array<float, 2>, kLookModeCount> m_lookSpeedScales{};
};

// The trophy-photo camera: its settings and control come with the trophy
// photo code; here only what the base gives it.
class CTrophyController : public CCharacterController
{
    RTTI_CLASS_IDENTITY("CTrophyController", CCharacterController)

public:
    void Load(const CPropertyContainer& section) override { LoadBaseFromChild(section); }
};
} // namespace NCharacterSystem
