#pragma once
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/Rtti.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "Game/Character/CharacterMotion.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCharacter;
class CGameObject;
class CGuiImage;
class CPhysicsGameObject;
class CPlayer;
class IEnterable;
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

// What the player's controller asks of the world around the character: the
// game's own systems by default, fakes in tests.
class IFPSControllerWorld
{
public:
    enum EScenarioNotice : int32_t
    {
        E_NOTICE_STAND_UP = 0,
        E_NOTICE_CROUCH = 1,
        E_NOTICE_GO_PRONE = 2,
        E_NOTICE_UNAIM = 3,
    };

    virtual ~IFPSControllerWorld() = default;
    // The frame time; 1e-6 while the clock is paused.
    virtual float GetFrameTime() const = 0;
    virtual float GetTerrainHeight(const CVector3f& position) const = 0;
    virtual CVector3f GetTerrainNormal(const CVector3f& position) const = 0;
    // The active camera's world matrix (rows: axes, then the eye).
    virtual CMatrix4f GetCameraTransform() const = 0;
    virtual void SetCameraTransform(const CMatrix4f& transform) = 0;
    // To the game UI, presentation slot 1.
    virtual void SendGuiEvent(const char* name) = 0;
    // The running scenario's notifications; nothing while none runs.
    virtual void NotifyScenario(EScenarioNotice notice) = 0;
    virtual void PlayEffect(int32_t effectId, const CVector3f& position) = 0;
    // The screen fade: black at full level at once, and fading out to black.
    virtual void SetFadeToBlack() = 0;
    virtual void FadeOutToBlack(float speed) = 0;
    // The death camera's box: made from its settings in the world, pushed,
    // stepped and taken out again.
    virtual std::shared_ptr<CPhysicsGameObject> CreateCameraBox(const CPropertyContainer& settings) = 0;
    virtual void PushCameraBox(CPhysicsGameObject& box, const CVector3f& impulse, float extra) = 0;
    virtual void StepCameraBox(CPhysicsGameObject& box, float dt) = 0;
    virtual void RemoveCameraBox(const std::shared_ptr<CPhysicsGameObject>& box) = 0;
    // The player's side: its first-aid screen, its sound, the sway and aim
    // assistance of the target view while looking through a weapon's optics.
    virtual void ShowFirstAidScreen(CPlayer& player) = 0;
    virtual void MakeSound(CPlayer& player) = 0;
    virtual void AdjustAim(CPlayer& player, float& yaw, float& pitch) = 0;
    // The tree stand or blind the character is in; null when none.
    virtual IEnterable* GetEnvironmentObject(CCharacter& character) = 0;
    // A head tracker is connected.
    virtual bool HasHeadTracker() const = 0;
};

// The player on foot: movement, look and free look, the feet and spine that
// follow the view, stance changes, the head bob, equipment selection and the
// death camera, written into the character's control state.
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

    // The game's systems unless a test hands its own; never null.
    void SetWorld(std::shared_ptr<IFPSControllerWorld> world);
    IFPSControllerWorld& GetWorld() const { return *m_world; }

    // 0 off, 1 on, 2 returning to the body's view.
    int32_t GetFreeLookState() const { return m_freeLookState; }
    bool IsFreeLookResuming() const { return m_freeLookResume; }
    const std::shared_ptr<CPhysicsGameObject>& GetCameraBox() const { return m_cameraBox; }
    const CVector3f& GetDeathPushDirection() const { return m_deathPushDirection; }

    // False when both the ground under the character and 10 m ahead along
    // the input lie deeper than the stance allows below the water surface.
    bool CanMoveInDirection(CCharacter& character, const CPlayer& player, const CVector2f& input) const;
    void SwitchLookMode(CCharacter& character, int32_t index);
    void AlignBody(CCharacter& character);
    void RotateBody(CCharacter& character, float angle, bool forced);
    void Navigate(CCharacter& character);
    void HeadBob(CCharacter& character);
    void SelectEquipment(CCharacter& character, Input::CInputActionMap& actions);
    // One frame of the death camera; true: the frame ends here.
    bool UpdateDeathCamera(CCharacter& character, CPlayer& player);
    // The feet yaw limit in force.
    float GetYawLimit(const SCharacterControlState& control) const;

    static constexpr float kWaterLevel = 200.0f;
    static constexpr float kDeathPushStrength = 40.0f;
    static constexpr int32_t kDeathEffectId = 41;

private:
    void LoadLookModes(const CPropertyContainer& modes);
    void LoadOverrides(const CPropertyContainer& overrides);
    void LoadHeadTracker(const CPropertyContainer& tracker);
    void ReadMovement(CCharacter& character, const CPlayer& player, Input::CInputActionMap& actions);
    void UpdateLook(CCharacter& character, CPlayer& player, Input::CInputActionMap& actions, float dt);
    void UpdateFreeLookState(CCharacter& character, Input::CInputActionMap& actions, bool optics);
    void UpdateStance(CCharacter& character, CPlayer& player, Input::CInputActionMap& actions);
    void ApplyLookMode(CCharacter& character, float dt);
    void AlignSpine(CCharacter& character, SCharacterControlState& control, float dt);
    void RunEnvironmentAndBreath(CCharacter& character, CPlayer& player, Input::CInputActionMap& actions);
    void EndDeathCamera();
    float Setting(size_t index) const { return m_currentLookMode.values[index]; }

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
    CVector3f m_deathPushDirection{0.0f, 0.0f, 0.0f};
    int32_t m_pushCount = 3;
    std::shared_ptr<CPhysicsGameObject> m_cameraBox;
    std::array<std::array<float, 2>, kLookModeCount> m_lookSpeedScales{};
    int32_t m_freeLookState = 0;
    bool m_freeLookResume = false;
    std::shared_ptr<IFPSControllerWorld> m_world;
};

// What the trophy-photo camera asks of the game: its own systems by default,
// fakes in tests.
class ITrophyPhotoWorld
{
public:
    virtual ~ITrophyPhotoWorld() = default;
    // The frame time; 1e-6 while the clock is paused.
    virtual float GetFrameTime() const = 0;
    virtual float GetTerrainHeight(const CVector3f& position) const = 0;
    // The active camera's world matrix (rows: axes, then the eye).
    virtual CMatrix4f GetCameraTransform() const = 0;
    virtual void SetCameraTransform(const CMatrix4f& transform) = 0;
    virtual void PlayEffect(int32_t effectId, const CMatrix4f& transform) = 0;
    // The screen fade set to a colour at a level, then clearing at a speed.
    virtual void FlashScreen(const CVector3f& colour, float level, float speed) = 0;
    // The graphics engine's capture of the next frame into a texture.
    virtual void RequestCapture() = 0;
    virtual bool IsCaptureDone() const = 0;
    // The captured image into the preview; false without one.
    virtual bool ShowCapture(CGuiImage& preview) = 0;
    virtual void DropCapture() = 0;
    // The captured image as a BMP file.
    virtual bool SaveCapture(const std::string& path) = 0;
    virtual void GetBackBufferSize(int32_t& width, int32_t& height) const = 0;
    // Ends with a separator; empty when there is none.
    virtual std::string GetScreenshotFolder() const = 0;
    // The localised text; the key itself when there is none.
    virtual std::string GetText(const std::string& key) const = 0;
    virtual int32_t GetReserveNumber() const = 0;
    // Year in full, month 1-12, day, hour, minute.
    virtual void GetLocalTime(int32_t& year, int32_t& month, int32_t& day, int32_t& hour, int32_t& minute) const = 0;
    // Queued when the online client has a session and its upload slot is
    // free; false otherwise.
    virtual bool UploadPhoto(const std::string& path, int32_t animalId) = 0;
    // The player's controller back to walking, the trophy-shot screen away.
    virtual void LeaveTrophyShot() = 0;
};

// The trophy-photo camera: after a kill it orbits the dead animal, takes the
// picture with a flash, previews it and keeps it as a JPEG in the screenshot
// folder (uploaded when online) or throws it away.
class CTrophyController : public CCharacterController
{
    RTTI_CLASS_IDENTITY("CTrophyController", CCharacterController)

public:
    static constexpr float kFlashLevel = 0.6f;
    static constexpr float kFlashSpeed = 0.4f;
    static constexpr size_t kNamePartLimit = 64;

    // Makes the hidden preview window under the engine GUI's root.
    CTrophyController();
    ~CTrophyController() override;

    void Load(const CPropertyContainer& section) override;
    void Activate(CCharacterBase& character) override;
    void Deactivate(CCharacterBase& character) override;
    void UpdateControl(CCharacterBase& character, Input::CInputActionMap& actions) override;

    // The dead animal's game object (its character).
    void SetTarget(const std::weak_ptr<CGameObject>& target);
    // Lets the animal's body go: its AI is told, its record fades it out.
    void ReleaseTarget();
    std::shared_ptr<CGameObject> GetTarget() const { return m_target.lock(); }

    void TakePhoto();
    // Saves the preview as a JPEG (uploads it when online) and leaves the
    // trophy shot. False when the photo could not be written.
    bool ConfirmPhoto();
    void DiscardPhoto();
    // The discard effect at the active camera ("TrophyShotDiscardPhoto"
    // plays it before DiscardPhoto).
    void PlayDiscardEffect();
    // Both 0 when the captured size is kept.
    void GetPhotoSize(int32_t& width, int32_t& height) const;
    void CheckCapture();
    void Orbit(Input::CInputActionMap& actions);
    // The photo's path in the screenshot folder, ending ".bmp".
    std::string BuildPhotoName() const;
    // A name part that cannot leave the folder: see the source.
    static std::string CleanNamePart(const std::string& text);
    // The score part of a trophy text.
    static std::string ScoreOfTrophyText(const std::string& text);

    void SetTrophyText(const std::string& text) { m_trophyText = text; }
    const std::string& GetTrophyText() const { return m_trophyText; }
    int32_t GetShootEffectId() const { return m_shootEffect; }
    int32_t GetDiscardEffectId() const { return m_discardEffect; }
    bool IsCapturing() const { return m_capturing; }
    float GetPitch() const { return m_pitch; }
    float GetYaw() const { return m_yaw; }
    float GetDistance() const { return m_distance; }
    float GetHeightOffset() const { return m_heightOffset; }
    const CVector3f& GetPanOffset() const { return m_pan; }
    float GetMinPitch() const { return m_minPitch; }
    float GetMaxPitch() const { return m_maxPitch; }
    float GetMinDistance() const { return m_minDistance; }
    float GetMaxDistance() const { return m_maxDistance; }
    float GetZoomSpeed() const { return m_zoomSpeed; }
    float GetSpringConstant() const { return m_springConstant; }
    float GetSpringDrag() const { return m_springDrag; }
    int32_t GetMaxPhotoWidth() const { return m_maxPhotoWidth; }
    CGuiImage& GetPreview() const { return *m_preview; }

    // The game's systems unless a test hands its own; never null.
    void SetWorld(std::shared_ptr<ITrophyPhotoWorld> world);
    ITrophyPhotoWorld& GetWorld() const { return *m_world; }

private:
    std::weak_ptr<CGameObject> m_target;
    bool m_capturing = false;
    float m_pitch = 0.0f;
    float m_yaw = 0.0f;
    float m_distance = 3.0f;
    CVector3f m_pan{0.0f, 0.0f, 0.0f};
    float m_heightOffset = 0.0f;
    float m_springConstant = 50.0f;
    float m_springDrag = 10.0f;
    float m_minPitch = 0.0f;
    float m_maxPitch = 0.0f;
    float m_minDistance = 1.0f;
    float m_maxDistance = 15.0f;
    float m_maxHeight = 1.0f;
    float m_zoomSpeed = 10.0f;
    float m_rotationSpeed = 8.0f;
    float m_panSpeed = 1.0f;
    float m_maxPanDistance = 10.0f;
    int32_t m_maxPhotoWidth = 1920;
    std::unique_ptr<CGuiImage> m_preview;
    std::string m_trophyText;
    int32_t m_shootEffect = 17;
    int32_t m_discardEffect = 18;
    std::shared_ptr<ITrophyPhotoWorld> m_world;
};
} // namespace NCharacterSystem
