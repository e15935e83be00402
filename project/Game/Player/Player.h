#pragma once
#include "Base/AppSystem.h"
#include "Base/EventHandler.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainerFwd.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "Game/Character/Avatar.h"
#include "Game/Player/Fatigue.h"
#include "Game/Player/PlayerHealth.h"
#include "Game/Player/AimWobble.h"
#include "Game/Player/PlayerSkills.h"
#include "Game/Player/TargetRagdollCollector.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct SShotBallistics;
class CCharacter;
class CCharacterManager;
class CEffect;
class CGameCharacter;
class CGameObject;
class CItem;
class CPlayerAimControl;
class CSaveContainer;
class CWeapon;
class CSteeringPlayer;
struct SCharacterMotion;
namespace Input
{
class CInputActionMap;
}
namespace NParticleSystem
{
class CParticleSystem;
class CParticleSystemData;
} // namespace NParticleSystem

// What the aim zoom reads of the equipped item and writes back to it.
struct SAimZoomItem
{
    // The item itself: the view events carry it to the interface.
    CItem* source = nullptr;
    // The item's own zoom (its scope's); the target never goes past it.
    float zoom = 1.0f;
    // A weapon of type 4 (a bow) zooms to 1.0 only.
    bool isBow = false;
    bool aiming = false;
    // The aim asks to hide the character while zoomed.
    bool hideCharacter = false;
    // Written: the zoom in force and whether the scope view renders.
    float currentZoom = 1.0f;
    bool scopeRender = false;
};

// A temporary scale of one of the player's senses.
struct SSenseScale
{
    int32_t kind = 0;
    float value = 1.0f;
    float remaining = 0.0f;
};

// What "_player_fire_weapon" carries: where the player fired and with what.
struct SPlayerFireRecord
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int32_t reserved = 0;
    int32_t weaponType = -1;
    int32_t ammunitionType = -1;
    int32_t scopeType = -1;
};

// The local player: owns its character, turns input into character control
// through its steering, keeps the player-side rules (the reserve boundary,
// the aim zoom, the sense scales) and talks to the UI through named events.
class CPlayer : public NEvent::CEventHandler, public CAvatar, public CSingle<CPlayer>
{
    RTTI_CLASS_IDENTITY("CPlayer", CAvatar)

public:
    enum EAimZoomState : int32_t
    {
        E_ZOOM_IDLE = 0,
        E_ZOOM_ZOOMED = 1,
        E_ZOOM_IN = 2,
        E_ZOOM_OUT = 3,
    };
    enum EShelter : int32_t
    {
        E_SHELTER_NONE = 0,
        E_SHELTER_CAMP = 1,
        E_SHELTER_LODGE = 2,
    };
    enum ERestReason : int32_t
    {
        E_REST_NONE = -1,
        E_REST_CHOSEN = 0,
        E_REST_OUTSIDE_RESERVE = 1,
        E_REST_FIRST_AID = 2,
        E_REST_FATIGUE = 3,
        E_REST_LATE = 4,
    };
    // Hours of the world clock: the day ends at 19:00, a rest ends at 05:00.
    static constexpr float kEndOfDay = 19.0f;
    static constexpr float kMorning = 5.0f;
    enum EAreaFlag : uint32_t
    {
        E_AREA_LODGE = 1u << 0,
        E_AREA_HUNTING_TOWER = 1u << 1,
        E_AREA_TARGET_RANGE = 1u << 2,
        E_AREA_TRAP_SHOOTING = 1u << 3,
        E_AREA_ARCHERY_RANGE = 1u << 4,
    };
    static constexpr float kTurnRate = 3.7f;
    // The world object id of the player's character.
    static constexpr uint32_t kPlayerObjectId = 47;
    static constexpr int32_t kHeadBone = 2;
    static constexpr int32_t kMeleeDamage = 5;
    // Half the unzoomed field of view: 32.5 degrees.
    static constexpr float kHalfFov = 0.567232f;
    // The grass gives way this far around the player's feet.
    static constexpr float kGrassBendRadius = 0.6f;
    static constexpr const char* kReserveStartsFile = "settings\\reserves.bin";

    CPlayer();
    ~CPlayer() override;
    CPlayer(const CPlayer&) = delete;
    CPlayer& operator=(const CPlayer&) = delete;

    // The player definition: the character made when there is none, the
    // reserve starts, the controllers and cameras, the look and water
    // settings and the reserve timer.
    // The character manager that reads the definition (its instance when null).
    void LoadSettings(const CPropertyContainer& definition, CCharacterManager* characters = nullptr);
    // The character takes over the inventory the item manager fills, whichever
    // of the two is made first.
    void TakeOverCarriedInventory();
    // "reserve_0", "reserve_1", ... of the reserve file up to the first gap.
    void LoadReserveStarts();
    void LoadReserveStarts(const CPropertyContainer& root);
    // Looks along the direction from 5 m behind the position.
    static CMatrix4f MakeStartTransform(const CVector3f& direction, const CVector3f& position);
    const std::vector<CMatrix4f>& GetReserveStarts() const { return m_reserveStarts; }

    // Empty until the player has a character in the world.
    std::shared_ptr<CGameObject> GetCharacter() const { return m_character.lock(); }
    void SetCharacter(const std::shared_ptr<CGameObject>& character) { m_character = character; }
    // The player's own human character, when it has made one.
    CCharacter* GetHumanCharacter() const { return m_humanCharacter.get(); }
    // A character made elsewhere becomes the player's own.
    void SetHumanCharacter(std::shared_ptr<CCharacter> character);
    // The player's character is in a placed tree stand or ground blind.
    bool IsInPlacedEquipment() const;

    // The player's animated body; null until it has one.
    CGameCharacter* GetGameCharacter() const { return m_gameCharacter; }
    void SetGameCharacter(CGameCharacter* character) { m_gameCharacter = character; }

    // True disables the player's control: the character is frozen and its
    // base deactivated.
    virtual void SetEnabled(bool disabled);
    bool IsDisabled() const { return m_disabled; }
    // Places the player's character (the view 2 m above the point while it
    // has none) and waits for the terrain under it.
    virtual void Teleport(const CMatrix4f& transform, int32_t flag, const char* state);
    // Once a frame, from the player job.
    virtual void Update();
    // dt given: the frame's own work after the clock is read.
    void UpdateFrame(float dt);
    // Once a frame from the RUN state, on the main thread: the body effects.
    void UpdateEffects();
    // The player character's sounds, made once the sound system runs.
    void UpdateSounds(float dt);
    // How often UpdateEffects ran.
    int32_t GetEffectsUpdateCount() const { return m_effectsUpdates; }
    // Frames whose update reached the grass step, and those of them whose
    // point the grass took.
    int32_t GetGrassBendSteps() const { return m_grassBendSteps; }
    int32_t GetGrassBendsAdded() const { return m_grassBendsAdded; }
    bool IsWaitingForTerrain() const { return m_waitingForTerrain; }

    // 0 the controller of the character's state, 1 the trophy camera's,
    // any other none.
    int32_t GetControllerMode() const { return m_controllerMode; }
    void SetControllerMode(int32_t mode) { m_controllerMode = mode; }

    // 1 camp, 2 lodge: the next Update takes the player there.
    void SetPendingShelterReturn(int32_t mode) { m_pendingShelterReturn = mode; }
    int32_t GetPendingShelterReturn() const { return m_pendingShelterReturn; }
    // To the GPS device's camp or lodge, rested, an hour later.
    void ReturnToShelter();
    // The slope under the player along the view: the unit vector between two
    // ground points 0.2 m apart below the head; out stays when either misses.
    virtual void GetGroundDirection(CVector3f& out) const;
    // The flush button: a clay pigeon on the trap range, else a pheasant
    // flush with a cool-down.
    void PlayFlushEffect();
    // The inventory's current slot into the control state; the wield
    // modifiers again.
    void RefreshEquipment(bool refreshInventory = false);
    // Tells the world where and with what the player fired.
    void OnFireWeapon();
    void OnEquip(int32_t side) const;
    void OnUnequip(int32_t side) const;
    // The health model's hit path; the damage the character took.
    float OnDamaged(float amount, int32_t kind, bool direct);
    // CAvatar: the character's damage goes through the health model.
    bool TakeCharacterDamage(float amount, int32_t kind, bool direct, float& taken) override
    {
        taken = OnDamaged(amount, kind, direct);
        return true;
    }
    void StopEffects() override;
    // The protection table of the character from the "Armor" child.
    void LoadArmor(const CPropertyContainer& container);
    // The health model's frame and the health-bar anchors.
    void UpdateHealth(float dt);
    // The player's and the aim target's health-bar points.
    const CVector3f& GetHealthBarAnchor() const { return m_healthBarAnchor; }
    const CVector3f& GetTargetHealthBarAnchor() const { return m_targetHealthBarAnchor; }
    // Body effects of one frame.
    void UpdateColdBreath(float dt);
    void UpdateWaterEffects();
    void PlaySplashEffect();
    bool IsInWater() const { return m_inWater; }
    float GetColdBreathTimer() const { return m_coldBreathTimer; }

    // The player's own record of a saved game: health, the character's
    // matrix, the weapons of slots 1-8 and the selected slot.
    virtual void Save(CSaveContainer& container) const;
    static constexpr uint16_t kSaveHealthField = 0;
    static constexpr uint16_t kSaveMatrixField = 1;
    static constexpr uint16_t kSaveFirstWeaponField = 30;
    static constexpr uint16_t kSaveSelectionField = 100;

    // The steering's map; null without one.
    Input::CInputActionMap* GetActionMap() const { return m_actionMap; }
    void SetActionMap(Input::CInputActionMap* actionMap) { m_actionMap = actionMap; }
    CSteeringPlayer* GetSteering() const { return m_steering.get(); }
    bool IsControlEnabled() const { return m_controlEnabled; }
    void SetControlEnabled(bool enabled) { m_controlEnabled = enabled; }

    // The character's state; a player without a character is not alive.
    virtual float GetCharacterHealth() const { return GetCharacter() ? 1.0f : 0.0f; }
    virtual bool IsCharacterAiming() const { return false; }
    virtual bool IsCharacterReloading() const { return false; }
    // Takes the character out of the world and the target system, or puts
    // it back.
    virtual void SetCharacterActive(bool active) { (void)active; }
    virtual void HideCharacterModel() {}

    // The state flags word: bit 0 in the lodge, bit 1 in a hunting tower,
    // the others set by player events.
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    // The sniper view's blend: 0 off, 1 fully on.
    float GetSniperViewBlend() const { return m_sniperViewBlend; }
    void SetSniperViewBlend(float blend) { m_sniperViewBlend = blend; }
    // CAvatar
    void GetCharacter(std::shared_ptr<NCharacterSystem::CCharacterBase>& out) const override;
    float GetTurnRate() const override { return kTurnRate; }
    float GetSecondRate() const override { return kTurnRate; }
    // Runs the camera control manager's frame.
    virtual void NotifyCameraControl();

    void HandleEvent(CEventChannel* channel, void* data) override;

    // CAvatar: the aim control's frame, then its aim point and shoot end
    // point into the character's control state.
    void SyncAimTargetToCharacter() override;
    // The character's accuracy limit: the weapon's, lowered by how far the
    // aim strays from the cone while nothing is locked on.
    void UpdateAimAccuracy() override;
    // The character's accuracy recovered at `accuracy_increase_rate` per
    // second, between its minimum and maximum.
    float StepAimAccuracy(float dt) override;
    // The look point kept in front of the head (the rule below).
    void ConstrainLookTarget(CVector3f& point) override;

    // The weapon-skill wobble factor from the skill of the weapon type;
    // left as it was, with a diagnostic, when the type has no skill.
    void SetWobbleByWeaponSkill(int32_t weaponType);
    float GetWeaponSkillWobbleFactor() const { return m_weaponSkillWobble; }
    CAimWobble& GetAimWobble() { return m_aimWobble; }
    // The wobble of one frame added to the look angles, scaled by the
    // stance's sway factor.
    void ApplyAimSway(float& yaw, float& pitch);

    // The control state's two raw aim inputs into the ring, the weighted
    // mean of the last seven into the smoothed pair.
    void SmoothAimInput(SCharacterMotion& control);
    // Keeps a look target in front of the head: not more than 120 degrees
    // aside, at least 2.5 m away, at its own height.
    static CVector3f ConstrainLookTarget(const CVector3f& point, const CMatrix4f& head,
                                         bool debugLook = false);
    void UpdateAimZoom(float dt, SAimZoomItem* item);
    int32_t GetAimZoomState() const { return m_zoomState; }
    float GetAimZoom() const { return m_zoom; }
    float GetBlurAmount() const { return m_blur; }
    // The field of view of a zoom.
    static float FovOfZoom(float zoom);

    void SetSenseScale(const SSenseScale& entry);
    void UpdateSenseScales(float dt);
    const std::vector<SSenseScale>& GetSenseScales() const { return m_senseScales; }
    uint32_t GetAreaFlags() const { return m_areaFlags; }
    // 2 in a tree stand, 3 in a ground blind, else the hunting-tower bit.
    int32_t GetHidingPlace() const;

    // The reserve boundary of one frame at the position.
    void UpdateReserveBoundary(const CVector3f& position, float dt);
    float GetOutsideReserveElapsed() const { return m_outsideElapsed; }
    float GetOutsideReserveTimer() const { return m_outsideReserveTimer; }
    int32_t GetRestReason() const { return m_restReason; }
    // The reason the next shelter return reports; -1 none.
    void SetRestReason(int32_t reason) { m_restReason = reason; }
    // The first-aid screen is up: going on or to camp takes a first-aid kit.
    bool IsFirstAidNeeded() const { return m_restReason == E_REST_FIRST_AID; }
    // Set while the player stands outside the reserve.
    bool IsOutsideReserve() const { return m_outsideNotificationShown; }
    // Ends the outing: the rest reason, an hour on (or the next morning),
    // the fatigue screen and a pause. Shown once until the player rests or
    // carries on.
    void ShowFatigueScreen();
    void ShowFirstAidScreen();
    // The player carries on: extended limits, icons hidden.
    void HideFatigueIcons();
    void StopHoldBreath();
    // One frame of walking and time: icons at the warning levels, the
    // fatigue screen at the limits or after the end of the day.
    void UpdateCamping(float distance, float dt);
    // The air-supply indicator follows the air ratio.
    void UpdateAirSupplyIndicator();
    void RestFocusInputs();
    bool IsAirSupplyShown() const { return m_airSupplyShown; }
    float GetResistanceEffectStrength() const { return m_resistanceEffectStrength; }
    float GetSpeed() const { return m_speed; }
    // Debug texts to the diagnostic printer: the last animal hit's
    // ballistics, once per hit, and the position each frame.
    static constexpr uint32_t kDebugBallistics = 1u;
    static constexpr uint32_t kDebugPosition = 2u;
    void SetDebugFlag(uint32_t flag, bool on) { m_debugFlags = on ? m_debugFlags | flag : m_debugFlags & ~flag; }
    bool IsDebugFlagOn(uint32_t flag) const { return (m_debugFlags & flag) != 0; }
    // Nothing for a hit already shown or for none yet.
    void ShowBallisticsDebug(const SShotBallistics& shot);
    // Metres the character has walked, run or driven over the ground since
    // the player was made (teleports add nothing); the session reports it.
    float GetDistanceTravelled() const { return m_distanceTravelled; }
    // The horizontal step from the last frame's position, unless a teleport
    // has not landed yet.
    void CountDistance(const CVector3f& from, const CVector3f& to);
    float GetFlushCooldown() const { return m_flushCooldown; }
    bool IsMouseInverted() const { return m_mouseInvert; }
    float GetImpactDamage(float speed) const
    {
        return (speed - m_impactDamageThreshold) * m_impactDamageFactor;
    }

    CPlayerSkills& GetSkills() { return m_skills; }
    const CPlayerSkills& GetSkills() const { return m_skills; }
    CPlayerHealth& GetHealth() { return m_health; }
    const CPlayerHealth& GetHealth() const { return m_health; }
    int32_t GetStance() const;
    CFatigue& GetFatigue() { return m_fatigue; }
    const CFatigue& GetFatigue() const { return m_fatigue; }
    // The deepest water the character may move in by stance (0 stand,
    // 1 crouch, 2 prone; others as standing).
    float GetMaxWaterDepth(int32_t stance) const
    {
        return stance == 1   ? m_maxWaterDepthCrouch
               : stance == 2 ? m_maxWaterDepthProne
                             : m_maxWaterDepthStand;
    }
    void SetMaxWaterDepths(float stand, float crouch, float prone)
    {
        m_maxWaterDepthStand = stand;
        m_maxWaterDepthCrouch = crouch;
        m_maxWaterDepthProne = prone;
    }

    CPlayerAimControl& GetAimControl() { return *m_aimControl; }
    const CPlayerAimControl& GetAimControl() const { return *m_aimControl; }
    // What the aim hands its animals to.
    CTargetRagdollCollector& GetRagdollCollector();

private:
    std::unique_ptr<CPlayerAimControl> m_aimControl;
    CAimWobble m_aimWobble;
    float m_weaponSkillWobble = 0.0f;
    // The weapon last seen in the hands: a new one sets the wobble by skill.
    const CWeapon* m_wobbleWeapon = nullptr;
    void CreateCharacter(const CPropertyContainer& definition);
    void PlaceAtReserveStart();
    void UpdateController(float dt);
    void SyncAimFromCamera();
    void SelectControllerCamera();
    void SubscribeEvents();
    void ReadPlayerSettings(const CPropertyContainer& definition, const CPropertyContainer& body);
    void ReadEffectSettings(const CPropertyContainer& effects);
    void LoadSkillsFile(const std::string& name);
    void AdvanceClockForRest() const;
    void UpdateCharacterFrame(float dt);
    void BendGrass();
    void HandleEnableEvent(bool on);
    bool HandlePayloadEvent(const std::string_view& name, void* data);
    std::shared_ptr<CEffect> PlayCachedEffect(std::shared_ptr<CEffect>& cached, int32_t id,
                                              const CMatrix4f& transform) const;

    CPlayerSkills m_skills;
    CFatigue m_fatigue;
    CPlayerHealth m_health;
    bool m_airSupplyShown = false;
    float m_resistanceEffectStrength = 0.0f;
    int32_t m_effectsUpdates = 0;
    int32_t m_grassBendSteps = 0;
    int32_t m_grassBendsAdded = 0;

    std::weak_ptr<CGameObject> m_character;
    std::shared_ptr<CCharacter> m_humanCharacter;
    CGameCharacter* m_gameCharacter = nullptr;
    std::unique_ptr<CSteeringPlayer> m_steering;
    bool m_disabled = false;
    Input::CInputActionMap* m_actionMap = nullptr;
    bool m_controlEnabled = true;
    int32_t m_controllerMode = 0;
    uint32_t m_flags = 0;
    float m_sniperViewBlend = 0.0f;
    int32_t m_pendingShelterReturn = 0;
    int32_t m_restReason = -1;

    std::vector<CMatrix4f> m_reserveStarts;
    std::vector<SSenseScale> m_senseScales;
    uint32_t m_areaFlags = 0;
    // Frames left before the character's firing flag falls.
    int32_t m_firingFrames = 0;

    float m_outsideReserveTimer = 20.0f;
    float m_outsideElapsed = 0.0f;
    bool m_outsideNotificationShown = false;
    int32_t m_outsideSecondsShown = -1;
    CVector3f m_lastPosition{0.0f, 0.0f, 0.0f};
    float m_speed = 0.0f;
    uint32_t m_debugFlags = 0;
    uint32_t m_ballisticsShown = 0;
    float m_distanceTravelled = 0.0f;
    // Where the last teleport puts the character, and the frames it may
    // take to get there; the moves until then are not travel.
    CVector3f m_teleportTarget{0.0f, 0.0f, 0.0f};
    int32_t m_teleportFrames = 0;
    // The character's position at the last counted frame.
    CVector3f m_travelPosition{0.0f, 0.0f, 0.0f};
    bool m_travelStarted = false;
    bool m_waitingForTerrain = false;

    int32_t m_zoomState = E_ZOOM_IDLE;
    float m_zoom = 1.0f;
    float m_blur = 0.0f;
    float m_lastFov = -1.0f;
    float m_flushCooldown = 0.0f;

    static constexpr size_t kAimRing = 7;
    std::array<float, kAimRing> m_aimRingX{};
    std::array<float, kAimRing> m_aimRingY{};
    size_t m_aimRingIndex = 0;

    float m_mouseSensitivityNormal = 1.0f;
    float m_mouseSensitivityAiming = 1.0f;
    bool m_mouseInvert = false;
    float m_impactDamageFactor = 0.0f;
    float m_impactDamageThreshold = 0.0f;
    float m_resourceItemPickupRange = 0.0f;
    float m_maxWaterDepthStand = 1.0f;
    float m_maxWaterDepthCrouch = 0.5f;
    float m_maxWaterDepthProne = 0.0f;
    float m_accuracyIncreaseRate = 0.5f;
    float m_softlockVelocity = 0.0f;
    float m_inputAccelerationPeriod = 0.0f;
    float m_aimConstraintAcceleration = 5.0f;
    float m_noTargetAccuracy = 1.0f;
    bool m_weaponSwapIndication = false;

    // Effect names by key, the mouth bone and the two button effects.
    uint32_t m_coldBreathKey = 0;
    uint32_t m_underwaterBreathKey = 0;
    uint32_t m_waterIdleKey = 0;
    uint32_t m_waterSwimKey = 0;
    uint32_t m_waterSplashKey = 0;
    int32_t m_mouthBone = 0;
    int32_t m_pheasantFlushEffectId = -1;
    int32_t m_trapButtonEffectId = -1;
    std::shared_ptr<CEffect> m_flushEffect;
    std::shared_ptr<CEffect> m_trapEffect;

    void UpdateResistanceEffect(float dt);
    std::shared_ptr<CEffect> m_resistanceEffect;
    CVector3f m_healthBarAnchor{0.0f, 0.0f, 0.0f};
    CVector3f m_targetHealthBarAnchor{0.0f, 0.0f, 0.0f};
    float m_coldBreathTimer = 0.0f;
    bool m_breathDataFetched = false;
    const NParticleSystem::CParticleSystemData* m_coldBreathData = nullptr;
    const NParticleSystem::CParticleSystemData* m_underwaterBreathData = nullptr;
    NParticleSystem::CParticleSystem* m_coldBreathSystem = nullptr;
    // Particle systems follow these; they live as long as the player.
    CMatrix4f m_mouthTransform;
    CMatrix4f m_waterTransform;
    bool m_inWater = false;

    std::vector<std::pair<const char*, CSendEvent>> m_events;
};
