#pragma once
#include "Base/SendEvent.h"
#include "Game/Character/CharacterRaycastFilter.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/WeaponParameters.h"
#include "Game/Equipment/Item/ZoomHelper.h"
#include "Game/World/ProjectileSource.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NCharacterSystem
{
class CAnimationControl;
class ICharacterAnimationSource;
} // namespace NCharacterSystem
namespace NGraphicsEngine
{
class CRenderBlockInstance;
class IRenderBlock;
struct SRenderInstanceData;
} // namespace NGraphicsEngine
class CEffect;
class CWeaponScope;
class CWeaponRules;
class IWeaponServices;
class IWeaponSoundHandle;
class IWeaponUser;
struct SAmmunitionType;

// What a weapon offers those who fire it without knowing it as an item (the
// weapon holder, scripted shooters).
class IWeapon
{
public:
    virtual ~IWeapon() = default;
    // The flag is not used.
    virtual void SetAimTarget(const CVector3f& target, const CVector3f& secondTarget, float flag) = 0;
    virtual bool TryFire() = 0;
    virtual bool AddCartridges(int32_t count) = 0;
    virtual bool CanFireAgain() const = 0;
    virtual int32_t GetLoadedCartridges() const = 0;
};

// A gun or bow: its tuning record, its models and the cartridges shown on it,
// the hand it follows and the scope it may carry.
class CWeapon : public CItem, public IWeapon, public IProjectileSource
{
    GAMEOBJECT_IDENTITY("CWeapon", "CWeapon", CItem)
    int32_t GetUpdatePriority() const override { return kHeldItemUpdatePriority; }

    // One cartridge bone and the spent-case bone at the same index.
    struct SAttachedAmmunition
    {
        int32_t cartridgeBone = 0;
        std::unique_ptr<CItemModelInstance> cartridge;
        int32_t caseBone = 0;
        std::unique_ptr<CItemModelInstance> spentCase;
        CMatrix4f cartridgeMatrix;
        CMatrix4f caseMatrix;
        CVector3f cartridgePosition{0.0f, 0.0f, 0.0f};
        CVector3f casePosition{0.0f, 0.0f, 0.0f};
    };

    // One shot still flying: its projectiles launched and ended so far.
    struct SShotRecord
    {
        int32_t shotId = 0;
        int32_t launched = 0;
        int32_t ended = 0;
        int32_t unused = 0;
    };

    // Trigger states: idle, pulled, held, waiting, finishing.
    enum ETriggerState : int32_t
    {
        TRIGGER_IDLE = 0,
        TRIGGER_PULLED = 1,
        TRIGGER_HELD = 2,
        TRIGGER_WAITING = 3,
        TRIGGER_FINISHING = 4,
    };
    // Fire modes: single, repeat, burst, on release.
    static constexpr int32_t kFireSingle = 0;
    static constexpr int32_t kFireRepeat = 1;
    static constexpr int32_t kFireBurst = 2;
    static constexpr int32_t kFireOnRelease = 3;
    // The world-triggered aim when no event data gives a target.
    static constexpr float kWorldShotRayLength = 1000.0f;

    // The magazine's counters, all 0 once the weapon is unloaded.
    struct SRoundCounters
    {
        int32_t loaded = 0;
        int32_t shotsSinceReload = 0;
        int32_t loadedThisReload = 0;
        int32_t shown = 0;
        int32_t reloadCycles = 0;
    };

    CWeapon();
    ~CWeapon() override;

    // Item operations.
    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override;
    bool IsWeapon() const override { return true; }
    void Equip(int32_t attachPoint) override;
    void Unequip(int32_t attachPoint) override;
    bool IsZooming(bool& scoped) const override;
    float GetZoomFactor() const override;
    std::string GetZoomOverlay() const override;
    // Loaded rounds are the weapon's own; the table count is not drawn on here.
    bool Consume(int32_t amount) override
    {
        (void)amount;
        return false;
    }
    int32_t GetCount() const override { return m_rounds.loaded; }
    void SetModelVisible(bool show) override;
    bool UpdateHeldItem(float dt, bool show) override;
    void FollowHolder() override;
    CMatrix4f& GetItemSpaceTransform(CMatrix4f& out) const override;
    float GetWeight() const override;
    const uint32_t* GetAnimModifier() const override { return &m_parameters.animModifierId; }
    int32_t MapKey(int32_t key) const override { return int32_t(GetLookModeOverride(uint32_t(key))); }
    int32_t GetObjectCategory() const override { return 10; }
    // The carrier's movement, which the muzzle effect starts with; the
    // character writes it every frame.
    void SetCarrierVelocity(const CVector3f& velocity) { m_carrierVelocity = velocity; }
    const CVector3f& GetCarrierVelocity() const { return m_carrierVelocity; }

    // Game-object operations.
    void PostLoad() override;
    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void PostUpdate(float dt) override;
    void SetEnabled(bool on) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    // IWeapon.
    void SetAimTarget(const CVector3f& target, const CVector3f& secondTarget, float flag) override;
    bool TryFire() override;
    // Never above the magazine.
    bool AddCartridges(int32_t count) override;
    bool CanFireAgain() const override { return m_parameters.fireRate <= m_timeSinceLastShot; }
    int32_t GetLoadedCartridges() const override { return m_rounds.loaded; }

    // Actions and reloading.
    void ProcessInput(float value, CGameCharacter* character, Input::CInputActionMap* inputMap) override;
    // True when the weapon's state machine took the action.
    virtual bool DoAction(const NAnimationSystem::EventIdString& action);
    void SubscribeEvents();
    void UnsubscribeEvents();
    // The inventory count of the weapon's ammunition minus what is loaded.
    int32_t GetAvailableCartridges() const;
    bool IsIdle() const { return !(m_reloading || m_cocking || m_decocking || m_scopeBusy || m_fireLatch); }
    bool CanReload() const { return m_rounds.loaded < m_parameters.magazineSize && IsIdle(); }
    bool CanCock() const { return NeedsCockAndLoaded() && IsIdle(); }
    bool NeedsCockAndLoaded() const { return m_needsCocking && m_rounds.loaded > 0; }
    void StartReload();
    // Adds n (a full magazine for characters other than the player's) and
    // ends the reload.
    void FinishReload(int32_t count);
    // Once layer 0 of the weapon's animation has finished: what the state
    // that played it ends.
    void OnAnimationFinished();
    void ProcessRequests();
    void UpdateModifiers();
    // One step of the reload loop, from the weapon's reload state.
    void ReloadLoopStep();
    // The current state of the weapon's rule system; empty without one.
    virtual const NAnimationSystem::StateIdString& GetRulesState() const;
    const std::shared_ptr<CWeaponRules>& GetRules() const { return m_rules; }

    // Firing.
    void PullTrigger();
    bool CanShoot() const;
    void Shoot(const CVector3f& origin);
    void Fire();
    void EndFireSequence();
    // The trigger's step of one frame.
    void UpdateTrigger(float dt);
    // A shot the world asks for: the weapon enabled, the trigger tried and
    // the magazine full again; the shot itself leaves on the next update.
    // What the trigger answered.
    bool FireWorldShot();
    bool FireWorldShotAt(const CVector3f& target);
    void ComputeAim(const CVector3f& origin);
    // IProjectileSource: what the weapon's projectiles report back.
    void ReportMiss(const CVector3f& endPosition, int32_t shotId) override;
    bool GetHolderPosition(CVector3f& out) const override;
    void ForgetShot(int32_t shotId) override;
    void GetReportIds(int32_t& itemId, int32_t& ammunitionTypeId, int32_t& scopeTypeId) const override;
    int32_t GetPelletCount() const;
    // The ammunition manager's record of the loaded ammunition; null without.
    const SAmmunitionType* GetWeaponAmmunitionData() const;
    // Where shots start: the muzzle point on the barrel's line, or the
    // stored camera position.
    CVector3f GetShotOrigin() const;
    void SetCameraOrigin(const CVector3f& position) { m_cameraOrigin = position, m_useCameraOrigin = true; }
    void UseMuzzleOrigin() { m_useCameraOrigin = false; }
    int32_t GetTriggerState() const { return m_triggerState; }
    int32_t GetShotsInBurst() const { return m_shotsInBurst; }
    float GetAimInaccuracy() const { return m_aimInaccuracy; }
    const CMatrix4f& GetAimMatrix() const { return m_aimMatrix; }
    const std::vector<SShotRecord>& GetShotRecords() const { return m_shotRecords; }
    // The id the next shot of any weapon takes.
    static int32_t GetNextShotId();

    // The character and the world the weapon works with; tests hand their
    // own, null goes back to the game's.
    void SetUser(IWeaponUser* user) { m_userOverride = user; }
    void SetServices(IWeaponServices* services) { m_services = services; }
    IWeaponUser* GetUser() const;
    IWeaponServices& GetServices() const;

    // Fills the record from the settings' "weapon_parameters".
    void ReadWeaponParameters(const CPropertyContainer& settings);
    // The services' sound controller of a sound id, made on first use.
    std::shared_ptr<IWeaponSoundHandle>& SoundHandle(int32_t soundId) const { return m_soundHandles[soundId]; }
    template <typename Visit> void ForEachSoundHandle(Visit&& visit) const
    {
        for (const auto& entry : m_soundHandles)
            if (entry.second)
                visit(*entry.second);
    }
    const SWeaponParameters& GetParameters() const { return m_parameters; }
    SWeaponParameters& Parameters() { return m_parameters; }
    // The override key of a look mode, 0 when none is stored.
    uint32_t GetLookModeOverride(uint32_t lookMode) const;
    bool IsBow() const { return m_parameters.weaponType == SWeaponParameters::kBowType; }
    // A bow's zoom started by its draw and not ended yet.
    bool IsZoomPending() const { return m_bowZooming; }
    void ClearPendingZoom() { m_bowZooming = false; }

    // The type id of the ammunition in this weapon's ammunition slot, of the
    // scope in its scope slot, and the item index held in its ammunition slot;
    // -1 for each when there is none.
    int32_t GetWeaponAmmoTypeId() const;
    int32_t GetWeaponScopeTypeId() const;
    int32_t GetWeaponAmmoIndex() const;

    // Scope.
    const std::shared_ptr<CWeaponScope>& GetScope() const { return m_scope; }
    // Anything but a scope is refused.
    void AttachScope(const std::shared_ptr<CItem>& scope);
    void ShowScope();
    void HideScope();
    void DetachScope();
    bool IsScopeShown() const { return m_scope && m_scopeShown; }
    int32_t GetScopeBone() const { return m_scopeBone; }

    // The cartridges and cases shown on the weapon: rebuilt from the loaded
    // ammunition's models; none without a type or models.
    void BuildAttachedAmmunition();
    void BuildAttachedAmmunition(const SAmmunitionType* ammunition);
    void ShowAmmunitionForReloadStart();
    void ShowAmmunitionForSwitch(int32_t toShow);
    void ShowAmmunitionForReloadFinish();
    void ShowAttachedCartridges(bool show);
    const std::vector<SAttachedAmmunition>& GetAttachedAmmunition() const { return m_attached; }

    // The muzzle: the world matrix turned a quarter turn about Y, and the
    // parameters' muzzle point in the world.
    CMatrix4f GetMuzzleMatrix() const;
    CVector3f GetMuzzlePosition() const;

    // Models besides the main one; null when the settings name none.
    CItemModelInstance* GetSecondModel() const { return m_secondModel.get(); }
    CItemModelInstance* GetPropModel() const { return m_propModel.get(); }
    // The laser spot of a "laser_aim" weapon: its block, the instance that
    // draws it and its three matrices; null without the setting.
    NGraphicsEngine::IRenderBlock* GetLaserBlock() const { return m_laserBlock.get(); }
    NGraphicsEngine::CRenderBlockInstance* GetLaserInstance() const { return m_laserInstance.get(); }
    const CMatrix4f* GetLaserMatrices() const { return m_laserMatrices; }
    // The spot was handed to the renderer by the last post update: the
    // weapon is held and shown, and its barrel's line meets something.
    bool IsLaserSpotShown() const { return m_laserSpotShown; }
    const CZoomHelper& GetBowZoom() const { return m_bowZoom; }
    CZoomHelper& BowZoom() { return m_bowZoom; }
    const std::vector<const CGameObject*>& GetIgnoreList() const { return m_ignoreList; }
    uint32_t GetSeed() const { return m_seed; }
    float GetTimeSinceLastShot() const { return m_timeSinceLastShot; }
    const SBoneNameList& GetBoneMap() const { return m_boneMap; }

    // Set by "start_aimpose_reload", cleared by "start_wieldpose_reload".
    bool IsAimPoseReload() const { return m_reloadPose == 1; }
    void SetAimPoseReload(bool aimPose) { m_reloadPose = aimPose ? 1 : 0; }
    // Reload steps still to run.
    int32_t GetRoundsToLoad() const { return m_rounds.reloadCycles; }
    void SetRoundsToLoad(int32_t rounds) { m_rounds.reloadCycles = rounds; }
    bool NeedsCocking() const { return m_needsCocking; }
    bool IsReloading() const { return m_reloading; }
    bool IsCocking() const { return m_cocking; }
    bool IsDecocking() const { return m_decocking; }
    bool IsScopeBusy() const { return m_scopeBusy; }
    bool HasFireLatch() const { return m_fireLatch; }
    bool WantsLower() const { return m_wantLower; }
    bool WantsCock() const { return m_wantCock; }
    bool WantsRaise() const { return m_wantRaise; }
    bool IsBowZooming() const { return m_bowZooming; }

    // The weapon's own animation control; null without one. A source set
    // from outside stands in for it.
    NCharacterSystem::ICharacterAnimationSource* GetAnimationSource() const;
    void SetAnimationSource(NCharacterSystem::ICharacterAnimationSource* animation)
    {
        m_animationSource = animation;
    }
    NCharacterSystem::CAnimationControl* GetAnimationControl() const { return m_animation.get(); }

    SRoundCounters& Rounds() { return m_rounds; }
    const SRoundCounters& GetRounds() const { return m_rounds; }
    void Unload() { m_rounds = {}; }

    // Forces the weapon's state machine into the named state.
    void SetAnimationState(const std::string& state);
    const std::string& GetAnimationState() const { return m_animationState; }

private:
    void CreateStateMachine();
    void CreateLaser();
    // Puts the spot where the barrel's line meets the world, on the frame
    // parity being built, and hands it to the laser pass.
    void UpdateLaserSpot();
    void ReleaseLaser();
    void HandleActionEvent(size_t handle, void* data);
    void HandleSoundEvent(size_t handle, void* data);
    void HandleFireEvent(void* data);
    void StartReloadAction(const NAnimationSystem::EventIdString& action, int32_t pose);
    void StartScopeAction(const NAnimationSystem::EventIdString& action);
    void StartCock();
    void StartDecock();
    void RequestReloadFromHolder();
    void ProcessFireButton(IWeaponUser& user, Input::CInputActionMap* inputMap);
    void ProcessZoom(IWeaponUser& user, Input::CInputActionMap* inputMap);
    void ApplyCameraRecoil();
    void PlayFireEffects();
    void UpdateLiveEffects();
    // The player's weapon places its sounds every frame, others every fifth.
    void UpdateSoundPlacement();
    void UpdateAimInaccuracy();
    void LaunchPellet(const CMatrix4f& frame, int32_t& launched);
    float NextAimRandom();
    bool ShotsAreFree() const;
    void CreateModelInstance(std::unique_ptr<CItemModelInstance>& model, const std::string& name);
    void SetAttachedVisible(bool cartridges, bool cases);
    void PlaceAttachment(int32_t bone, CMatrix4f& matrix, CVector3f& renderPosition,
                         const CVector3f& cameraPosition) const;
    CMatrix4f OwnBoneTransform(int32_t bone) const;
    int32_t FindOwnBone(const std::string& name) const;
    int32_t FindWeaponSlot() const;
    void ReleaseAnimationControl();

    SWeaponParameters m_parameters;
    SBoneNameList m_boneMap;
    std::vector<const CGameObject*> m_ignoreList;
    CZoomHelper m_bowZoom;
    bool m_bowZooming = false;
    std::unique_ptr<CItemModelInstance> m_secondModel;
    std::unique_ptr<CItemModelInstance> m_propModel;
    std::vector<SAttachedAmmunition> m_attached;
    std::unique_ptr<NCharacterSystem::CAnimationControl> m_animation;
    NCharacterSystem::ICharacterAnimationSource* m_animationSource = nullptr;
    std::shared_ptr<CWeaponScope> m_scope;
    bool m_scopeShown = false;
    int32_t m_scopeBone = -1;
    CSendEvent m_fireEvent;
    // The animation events, in the order of the reaction table.
    static constexpr size_t kEventHandleCount = 32;
    std::array<CSendEvent, kEventHandleCount> m_eventHandles;
    std::shared_ptr<CWeaponRules> m_rules;
    IWeaponUser* m_userOverride = nullptr;
    mutable std::unique_ptr<IWeaponUser> m_holderUser;
    mutable CGameCharacter* m_holderUserFor = nullptr;
    IWeaponServices* m_services = nullptr;
    CMatrix4f m_aimMatrix;
    CMatrix4f m_secondAimMatrix;
    CMatrix4f m_muzzleMatrix;
    CMatrix4f m_laserMatrices[3];
    // The block before the instance that draws it, which goes first.
    std::unique_ptr<NGraphicsEngine::IRenderBlock> m_laserBlock;
    std::unique_ptr<NGraphicsEngine::CRenderBlockInstance> m_laserInstance;
    // The spot's world matrices as the draw reads them.
    std::shared_ptr<NGraphicsEngine::SRenderInstanceData> m_laserData;
    bool m_laserSpotShown = false;
    CVector3f m_aimTarget{0.0f, 0.0f, 0.0f};
    CVector3f m_aimOffset{0.0f, 0.0f, 0.0f};
    CVector3f m_secondAimOffset{0.0f, 0.0f, 0.0f};
    CVector3f m_muzzlePosition{0.0f, 0.0f, 0.0f};
    CVector3f m_cameraOrigin{0.0f, 0.0f, 0.0f};
    bool m_useCameraOrigin = false;
    // Never changed: projectiles and the muzzle effect inherit it.
    CVector3f m_carrierVelocity{0.0f, 0.0f, 0.0f};
    uint32_t m_seed = 0;
    uint32_t m_soundPlacementFrame = 0;
    uint32_t m_soundPlacementPhase = 0; // 0..4, drawn once
    float m_timeSinceLastShot = 0.0f;
    float m_timeSinceTrigger = 0.0f;
    int32_t m_triggerState = TRIGGER_IDLE;
    int32_t m_shotsInBurst = 0;
    float m_aimInaccuracy = 0.0f;
    std::vector<SShotRecord> m_shotRecords;
    // Muzzle effects of the shots, following the muzzle until they end.
    std::vector<std::shared_ptr<CEffect>> m_liveEffects;
    bool m_needsCocking = false;
    bool m_cocking = false;
    bool m_decocking = false;
    bool m_scopeBusy = false;
    bool m_raiseHeld = false;
    bool m_reloading = false;
    bool m_fireLatch = false;
    bool m_wantLower = false;
    bool m_wantCock = false;
    bool m_wantRaise = false;
    bool m_reloadSoundPending = false;
    int32_t m_reloadPose = 0;
    std::string m_animationState;
    SRoundCounters m_rounds;
    // Kept for the services, which play through a const weapon.
    mutable std::map<int32_t, std::shared_ptr<IWeaponSoundHandle>> m_soundHandles;
};
