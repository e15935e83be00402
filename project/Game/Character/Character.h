#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "Game/Animation/StateMachineIds.h"
#include "Game/Character/CharacterExpression.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/CharacterMotion.h"
#include "Game/Character/GameCharacter.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

class CAmmunition;
class CAnimatedModelEffects;
class CCharacterPathfinding;
class CCharacterSounds;
class CInventory;
class CWeapon;
class IEnterable;
struct STarget;
struct SGameModelInstance;
namespace NAnimationSystem
{
class IAnimation;
class IAnimationInstance;
class IIKSetTransform;
} // namespace NAnimationSystem
namespace NCharacterSystem
{
class ICharacterComponent;
}
namespace NPlatform
{
class CPhysicsObject;
}
namespace NVumAI
{
class CAISystem;
class CAIPathfindingSystem;
} // namespace NVumAI

// What the three item events carry: the character whose item changes.
struct SItemEventRecord
{
    float value = 0.0f;
    NCharacterSystem::CCharacterBase* character = nullptr;
    int32_t extra = 0;
};

// A projectile's hit as the human character takes it.
struct SCharacterHitRecord
{
    CVector3f position{0.0f, 0.0f, 0.0f};
    // Unit direction of flight.
    CVector3f direction{0.0f, 0.0f, 1.0f};
    float damage = 0.0f;
    // The weapon that fired is still there.
    bool shooterKnown = true;
    // Set by the character whether it takes the hit or not.
    bool handled = false;
};

// The human character: the player's body, and the body of a human AI agent.
// Four animation layers (full body, upper body, right arm, left arm), the
// coordination of wielding through three item events, three bone
// controllers the camera and aiming move, a target record while active and
// the ground material under its feet. Its component runs its frame.
class CCharacter : public CGameCharacter
{
    RTTI_CLASS_IDENTITY("CCharacter", CGameCharacter)

public:
    int32_t GetUpdatePriority() const override { return kCharacterUpdatePriority; }
    static constexpr size_t kLayerSlots = 6;
    static constexpr size_t kAnimationSetSlots = 6;
    static constexpr size_t kLoadedAnimationSets = 5;
    static constexpr float kWorldMin = -16284.0f;
    static constexpr float kWorldMax = 16384.0f;
    static constexpr float kWorldTop = 6000.0f;
    // The aim blend's rates, per second.
    static constexpr float kAimBlendInRate = 3.14159265f;
    static constexpr float kAimBlendOutRate = 5.0f * 3.14159265f;
    static constexpr int32_t kTargetBone = 2;
    static constexpr int32_t kNoTargetKind = 2;
    static constexpr int32_t kPlayerTargetKind = 3;
    enum EBoneController : size_t
    {
        E_WHOLE_BODY_PARENT = 0,
        E_SPINE = 1,
        E_ATTACH_CAMERA_POS = 2,
    };
    static constexpr const char* kBoneControllerNames[3] = {"WholeBodyParent", "Spine", "AttachCameraPos"};

    // The layers from the description's state machines (the character
    // manager's where it names none), the physics proxy, and registered
    // with the character manager.
    explicit CCharacter(const CCharacterInfo& description);
    CCharacter();
    ~CCharacter() override;

    // The base, the description copy, the animation sets and control, the
    // bone controllers, the layers' owner and callback, the attached model,
    // the item events and the expression object.
    void Init(const CCharacterInfo& description);
    const CCharacterInfo& GetDescription() const { return m_description; }

    // The component's step, while initialised, enabled and the game runs.
    void UpdatePhase(int32_t phase, float dt) override;
    // The character manager's player's character.
    bool IsPlayer() const override;
    bool IsLayerAnimationFinished(size_t layer) const override;
    // Runs a deferred expression or advances the expression object, and
    // lets go of a placeable that no longer holds the character.
    bool Update(float dt) override;
    void SetAlpha(float alpha) override;
    void HandleEvent(CEventChannel* channel, void* data) override;
    void Activate() override;
    void Deactivate() override;
    void SetVisible(bool visible) override;
    bool IsVisible() const override { return m_visibleRequested; }
    void SetupBoneControllers(std::shared_ptr<const NAnimationSystem::ISkeleton> skeleton) override;
    void AttachToParent(const CMatrix4f* parent, const CMatrix4f* offset, int32_t collisionLayer) override;
    bool IsPlayingCustomAnimation() const override;
    // Custom animations play over the whole body on layer 0; a null
    // instance or animation is reported and plays nothing.
    void DoPlayCustomAnimation(const std::shared_ptr<NAnimationSystem::IAnimationInstance>& instance,
                               float blendTime) override;
    void PlayCustomAnimationResource(const std::shared_ptr<const NAnimationSystem::IAnimation>& animation,
                                     float blendTime, bool loop) override;
    void PlayCustomAnimationFile(const std::string& name, float blendTime, bool loop) override;
    // Only offers the abort act: the full-body machine decides what follows.
    void AbortCustomAnimation() override;
    // The player's walk and run: the full-body phase published to the
    // control state and the upper body kept in step; then the pose.
    void UpdateAnimation(float dt) override;
    // Layers, weapons' pending flags, controller, parent, smart object,
    // transform, collision and ragdoll back to their plain state.
    void Reset(bool resetLayers);
    // The running context action is marked finished; a smart-object action
    // ends for this character and its smart object lets the character go.
    void FinishSmartObjectAction();
    // The smart object in use lets the character go and is forgotten.
    void LeaveSmartObject();
    // The tree stand or ground blind the character is in; dropped once its
    // Update answers false. A place dropped for another hears OnExited.
    void SetOccupiedPlaceable(std::weak_ptr<IEnterable> placeable);
    void SetEnterable(std::weak_ptr<IEnterable> placeable) { SetOccupiedPlaceable(std::move(placeable)); }
    std::shared_ptr<IEnterable> GetOccupiedPlaceable() const { return m_occupiedPlaceable.lock(); }
    // Set while the character sits up on a stand.
    bool IsInStand() const { return m_inStand; }
    void SetInStand(bool on) { m_inStand = on; }
    // The proxy's no-collision flag and the kinematic bit together.
    void SetCollisionFree(bool on);

    // Pathfinding: an AI agent's own agent, or the player's obstacle box.
    void CreatePathfindingAgent(NVumAI::CAISystem& ai);
    void CreatePathfindingBox(NVumAI::CAIPathfindingSystem* pathfinding);
    CCharacterPathfinding* GetPathfinding() const { return m_pathfinding.get(); }
    // The wrapper's per-frame step, when there is one.
    void StepPathfinding();
    // Follows an attached parent; the world matrix re-orthonormalised.
    // Nothing for dt up to 0.00001.
    virtual void UpdateMotion(float dt);

    // Per-frame services the component calls.
    virtual void PassLookPoint();
    virtual void UpdateAccuracy(float frameTime);
    void AddAccuracy(float delta);
    virtual void UpdateShotTimer(float dt);
    virtual void ProbeGround();
    virtual void UpdateTargetPoint();
    virtual void UpdateBoneControllers(float dt);
    virtual void ApplyVisibility();
    // Ends a put-away whose animation finished: the three item events.
    virtual void CheckPutAwayFinished();
    // The inventory's frame: the used-up item leaves here, early in the
    // frame; the items themselves step once, in UpdateInventoryItems.
    virtual void UpdateInventory(float dt);
    virtual void UpdateInventoryItems(float dt);
    // The wield modifiers of the selected slot and of the first equipped
    // item (its own, its scope's, a nocked arrow's), on every layer.
    virtual void ApplyWieldModifiers();

    // Called under the character manager's lock when the full body changes
    // state.
    void OnFullBodyStateChanged(const NAnimationSystem::StateIdString& from,
                                const NAnimationSystem::StateIdString& to);

    CVector3f GetBoneWorldPosition() const;
    // The attach point is a bone index of this character's skeleton.
    bool GetAttachBoneMatrix(int32_t attachPoint, CMatrix4f& out) const override;
    // Clamps x and z to the world's square and y to its top.
    void KeepInsideWorld();
    // The models at the render transform with the level by camera distance,
    // the attached model's fade, and the carried items' models.
    void SetModelTransforms(float dt);
    SGameModelInstance* GetAttachedModel() const { return m_attachedModel; }
    void CharacterPostUpdate(float dt) override;
    // The expression now on the main thread, deferred elsewhere; false for
    // a dead character.
    bool QueueExpression(const SCharacterExpressionRecord& request);
    bool QueueExpressionByKey(const SCharacterExpressionRecord& request);
    CCharacterExpression* GetExpression() const { return m_expression.get(); }

    // Pose queries.
    bool IsStandingStillWielding() const;
    bool IsDead() const;
    bool IsInWieldPose() const;
    bool IsInSteadyWieldOrAimPose() const;
    bool IsInSteadyAimPose() const;
    bool IsReloading() const;
    bool IsInAimExitOrBowStance() const;
    bool IsInAimPose(bool ignoreBlend) const;
    bool IsInUsePose(bool ignoreBlend) const;
    bool IsInUsePoseIdle(bool ignoreBlend) const;
    bool IsNavigating() const;
    bool IsInPoseNavigation() const;
    bool IsTurningLeftProne() const;
    bool IsTurningRightProne() const;
    bool IsAiming() const;
    bool IsInSteadyUsePose() const;
    bool IsEquippedItemBinoculars() const;
    bool IsEquippedItemAnimalCaller() const;
    bool IsEquippedItemCamera() const;
    bool IsUsingBinoculars() const;
    bool IsActiveItemNotWeapon() const;
    bool IsWeaponScopeAttached() const;
    bool IsUsingOptics(bool ignoreBlend) const;
    // The weapon's question: looking through optics, the blend counted.
    bool IsUsingOptics() const override { return IsUsingOptics(false); }
    static bool IsPlayerCharacter(const CGameCharacter* character);

    // Stance of the full body: 0 standing, 1 crouched, 2 prone, 3 anything
    // else. During a stance change the destination with the flag, else the
    // source.
    int32_t GetStance(bool toDestination) const;
    // The water here against the player's limits; prone also needs no bow
    // and no placeable in hand.
    bool CanCrouchHere() const;
    bool CanGoProneHere() const;

    // Requests offered to the layers' machines; true when one moved.
    bool Aim();
    bool Unaim();
    bool RaiseItem();
    bool LowerItem();
    bool UseItem();
    // Needs a cartridge for the active weapon; breaks the player's aim.
    bool Reload();
    bool Cock();
    // Only when both the full body and the upper body accept the change.
    bool Stand();
    bool Crouch();
    bool Prone();
    // The put-away animation first; the swap follows when it ends.
    bool PutAwayItem();
    // At once: everything unequipped and no slot requested.
    bool Unwield();
    void ForceWield(int32_t slot);
    // Through the camera while the player looks through optics, else from
    // the muzzle; only while every layer allows firing.
    bool FireWeapon(CWeapon* weapon);
    // Raised in the frame of a shot and cleared after it: the animals that
    // hear the shot listen for its rise.
    bool IsFiring() const { return m_firing; }
    void SetFiring(bool on) { m_firing = on; }
    // Layers, motion and optionally the items back to their start; the
    // right arm keeps its state.
    void ResetState(bool resetInventory);

    // The character's own component, which runs its frame.
    void SetOwnedComponent(std::unique_ptr<NCharacterSystem::ICharacterComponent> component);

    // The control state (owned).
    SCharacterControlState& GetControl() { return *m_control; }
    const SCharacterControlState& GetControl() const { return *m_control; }

    int32_t GetTargetKind() const { return m_targetKind; }
    void SetTargetKind(int32_t kind);
    const STarget* GetTarget() const { return m_target.get(); }
    const CVector3f& GetTargetPoint() const { return m_targetPoint; }
    bool IsCharacterActive() const { return m_characterActive; }
    bool IsInitialised() const { return m_initialised; }

    float GetAccuracy() const { return m_accuracy; }
    void SetAccuracy(float accuracy) { m_accuracy = accuracy; }
    float GetMaxAccuracy() const { return m_maxAccuracy; }
    void SetMaxAccuracy(float maximum) { m_maxAccuracy = maximum; }
    float GetMinAccuracy() const { return m_minAccuracy; }
    float GetTimeSinceShot() const { return m_timeSinceShot; }
    void SetJustFired(bool fired) { m_justFired = fired; }
    bool IsJustFired() const { return m_justFired; }

    // The agent's optional activation and deactivation events.
    void SetActivationEvent(const std::string& names);
    void SetDeactivationEvent(const std::string& names);

    const NAnimationSystem::IIKSetTransform* GetBoneController(size_t index) const
    {
        return m_boneControllers[index].get();
    }
    const CVector3f& GetLookAtPoint() const { return m_lookAtPoint; }
    float GetLookAtWeight() const { return m_lookAtWeight; }
    int32_t GetDefaultMotionMode() const { return m_defaultMotionMode; }

    // Null until the sound system made it (the character's frame, or the
    // player's for the player's own).
    CCharacterSounds* GetSounds() const { return m_sounds.get(); }
    void SetSounds(std::unique_ptr<CCharacterSounds> sounds);
    void UpdateSounds(float dt);
    // Null while the character carries nothing.
    CInventory* GetInventory() const { return m_inventory.get(); }
    void SetInventory(std::shared_ptr<CInventory> inventory) { m_inventory = std::move(inventory); }
    // The item of the first equipment slot whose item is active.
    class CItem* GetActiveItem() const;

    // Above 0 alive.
    bool IsAlive() const { return GetHealth() > 0.0f; }

    // Per second; 0 keeps a hit indication.
    float GetHitIndicationFadeRate() const { return m_hitIndicationFadeRate; }
    void SetHitIndicationFadeRate(float rate) { m_hitIndicationFadeRate = rate; }

    int32_t GetFaction() const { return m_faction; }
    // The damage of an area-damage volume the character stands in.
    void ApplyAreaDamage(float damage, int32_t damageType, int32_t faction)
    {
        ApplyDamage(damage, damageType, faction, true);
    }
    void SetFaction(int32_t faction) { m_faction = faction; }
    // The name and its lookup3 hash, which triggers filter by.
    const std::string& GetCharacterName() const { return m_name; }
    uint32_t GetNameHash() const { return m_nameHash; }
    void SetCharacterName(const std::string& name);

    // What the carried items read and write: the timer since the last equip,
    // the two carry flags, the wield value (the inventory's current public
    // slot) and the noise the animals' threat sense reads (at most 1).
    float GetItemTimer() const { return m_itemTimer; }
    void SetItemTimer(float seconds) { m_itemTimer = seconds; }
    bool GetCarryFlag(size_t index) const { return m_carryFlags[index]; }
    void SetCarryFlag(size_t index, bool on) { m_carryFlags[index] = on; }
    void ClearCarryFlags() { m_carryFlags[0] = m_carryFlags[1] = false; }
    int32_t GetWieldValue() const { return m_wieldValue; }
    void SetWieldValue(int32_t value) { m_wieldValue = value; }
    float GetNoise() const { return m_noise; }
    void AddNoise(float amount);
    void SetNoise(float noise) { m_noise = noise; }

    // Clears the carry flags, records the slot as the inventory's selected
    // one and equips it. Nothing without an inventory.
    void SelectItemSlot(int32_t publicSlot);
    // The put-away request under the name the inventory calls it by.
    bool CanUnwield() { return PutAwayItem(); }

    // 0 at creation and after every step with ground contact.
    float GetFallValue() const { return m_fallValue; }
    void SetFallValue(float value) { m_fallValue = value; }
    // The player's threshold is the largest float: it never stumbles.
    float GetStumbleAccumulator() const { return m_stumbleAccumulator; }
    void SetStumbleAccumulator(float value) { m_stumbleAccumulator = value; }
    float GetStumbleThreshold() const { return m_stumbleThreshold; }
    void SetStumbleThreshold(float value) { m_stumbleThreshold = value; }
    // Hits and death. The projectile's hit: marked handled, then (unless
    // the avatar refuses it) blood, the struck body part, the damage
    // accumulated and a push for the struck body.
    using CGameCharacter::OnHit;
    bool OnHit(SCharacterHitRecord& hit, const NPlatform::CPhysicsObject* body);
    bool OnProjectileHit(CAmmunition& projectile, SPfxRayResult& result, bool& handled) override;
    // Explosions and force pulses: the damage, then the ragdoll's push.
    void ApplyImpulse(const CVector3f& direction, float damage, float force, int32_t source, float extra);
    void ScheduleImpact(const CVector3f& direction, float damage, float impulse, int32_t sourceId,
                        float delay) override
    {
        ApplyImpulse(direction, damage, impulse, sourceId, delay);
    }
    // The damage entry: through the avatar's health model when it has one.
    float TakeDamage(float amount, int32_t kind, bool direct);
    void AccumulateDamage(const CVector3f& direction, float damage,
                          const NAnimationSystem::RagdollRBGroupIdString& bodyPart);
    // The accumulator's exponential decay, clamped to the cap.
    void UpdateHitDecay(float dt);
    // Nothing without an effect system; decals from strength 40.
    void ShowBlood(const CVector3f& direction, const CVector3f& position, float strength);
    // A 3 m ray past the character's own bodies; a decal where it lands.
    virtual void PlaceBloodDecal(const CVector3f& start, const CVector3f& direction, int32_t kind);
    void OnDeath();
    void OnDestroyed() override { OnDeath(); }
    // Back to life at full health, the state reset.
    void Respawn();
    // Hits do not accumulate and death is followed by an immediate respawn.
    bool IsRespawning() const { return m_respawn; }
    void SetRespawning(bool on) { m_respawn = on; }
    float GetPeakDamage() const { return m_peakDamage; }
    float GetDamageCap() const { return m_description.hitReaction[kMaxImpactForce]; }
    float GetHitImpulseFactor() const { return m_description.hitReaction[kExtremeImpactMultiplier]; }
    float GetDamageDecayRate() const { return m_description.hitReaction[kImpactForceDecaySpeed]; }
    float GetRagdollImpulseFactor() const { return m_description.hitReaction[kExplosionImpulseMultiplier]; }
    static constexpr int32_t kBloodEffect = 4;
    static constexpr int32_t kBloodDecalEffect = 0;
    static constexpr int32_t kRagdollOwnerId = 10;
    static constexpr int32_t kPlayerRagdollOwnerId = 666;

    // Zero until the character is first hit.
    const CVector3f& GetLastHitDirection() const { return m_lastHitDirection; }
    const NAnimationSystem::RagdollRBGroupIdString& GetLastHitBodyGroup() const { return m_lastHitBodyGroup; }
    void SetLastHit(const CVector3f& direction, const NAnimationSystem::RagdollRBGroupIdString& group)
    {
        m_lastHitDirection = direction;
        m_lastHitBodyGroup = group;
    }
    // The local player's character, and whether its aim assistance holds a
    // target and is not suspended.
    bool IsLocalPlayer() const { return m_localPlayer; }
    void SetLocalPlayer(bool local) { m_localPlayer = local; }
    bool IsAimAssistHolding() const { return m_aimAssistHolding; }
    void SetAimAssistHolding(bool holding) { m_aimAssistHolding = holding; }

private:
    // Where the description keeps the hit values.
    enum EHitReaction : size_t
    {
        kExtremeImpactForce = 2,
        kMaxImpactForce = 3,
        kExtremeImpactMultiplier = 6,
        kImpactForceDecaySpeed = 7,
        kExplosionImpulseMultiplier = 8,
    };
    void ApplyHitThreshold();

    enum EExpressionKind : uint8_t
    {
        E_EXPRESSION_BY_TYPE = 0,
        E_EXPRESSION_BY_KEY = 1,
    };
    struct SDeferredExpression
    {
        SCharacterExpressionRecord request;
        EExpressionKind kind = E_EXPRESSION_BY_TYPE;
        bool waiting = false;
    };

    void BuildLayers(const CCharacterInfo& description);
    void CreateProxy();
    void LoadAnimation(const CCharacterInfo& description);
    void PrepareItemEvents();
    bool RunExpression(const SCharacterExpressionRecord& request, EExpressionKind kind);
    bool DeferExpression(const SCharacterExpressionRecord& request, EExpressionKind kind);
    bool LayerStateIn(size_t layer, const NAnimationSystem::StateIdString* first, size_t count) const;
    template <size_t N>
    bool LayerStateIn(size_t layer, const std::array<NAnimationSystem::StateIdString, N>& names) const
    {
        return LayerStateIn(layer, names.data(), N);
    }
    bool UpperBodyBlendFinished() const;
    bool ActiveItemIs(const char* className) const;
    bool ChangeStance(const NAnimationSystem::EventIdString& act, const CSendEvent& playerEvent);
    void BreakPlayerAim() const;
    bool IsLookingThroughOptics() const;
    void SetItemModifier(const uint32_t* modifier);
    void ResetLayerInstance(size_t layer);
    void AddTargetRecord();
    void RemoveTargetRecord();
    float ProbeMaterial(float length, int32_t& material) const;
    void ReleaseAttachedModel();
    // The parts cull with the body: they take its bounds.
    void ShareBounds();
    // After the world matrix changed while attached: the offset that keeps
    // the character there.
    void KeepOffsetToParent();

    CCharacterInfo m_description;
    std::unique_ptr<SCharacterControlState> m_control;
    std::unique_ptr<CCharacterExpression> m_expression;
    std::unique_ptr<CAnimatedModelEffects> m_effects;
    std::unique_ptr<CCharacterSounds> m_sounds;
    std::unique_ptr<NCharacterSystem::ICharacterComponent> m_ownedComponent;
    std::mutex m_deferredLock;
    SDeferredExpression m_deferred;
    std::shared_ptr<CInventory> m_inventory;
    std::unique_ptr<STarget> m_target;
    int32_t m_targetKind = 0;
    bool m_firing = false;
    CVector3f m_targetPoint{0.0f, 0.0f, 0.0f};
    std::array<std::shared_ptr<NAnimationSystem::IIKSetTransform>, 3> m_boneControllers;
    // All three sit in the animation control's pose.
    bool m_boneControllersInPose = false;
    // A request that is not a number is said once per character.
    bool m_badBoneRequestReported = false;
    CVector3f m_lookAtPoint{0.0f, 0.0f, 0.0f};
    float m_lookAtWeight = 0.0f;
    SGameModelInstance* m_attachedModel = nullptr;

    // Subscribed: equip, unequip, switch, and the agent's two.
    CSendEvent m_equipEvent;
    CSendEvent m_unequipEvent;
    CSendEvent m_switchEvent;
    CSendEvent m_activationEvent;
    CSendEvent m_deactivationEvent;
    // Send only.
    CSendEvent m_sendSwitch;
    CSendEvent m_sendEquip;
    CSendEvent m_sendUnequip;
    CSendEvent m_sendRun;
    CSendEvent m_sendStand;
    CSendEvent m_sendCrouch;
    CSendEvent m_sendProne;

    float m_accuracy = 1.0f;
    float m_minAccuracy = 0.0f;
    float m_maxAccuracy = 1.0f;
    float m_timeSinceShot = 0.0f;
    bool m_justFired = false;
    int32_t m_defaultMotionMode = 0;
    bool m_visibleRequested = false;
    bool m_visibleApplied = false;
    bool m_characterActive = false;
    bool m_initialised = false;

    float m_hitIndicationFadeRate = 0.0f;
    float m_fallValue = 0.0f;
    float m_stumbleAccumulator = 0.0f;
    float m_stumbleThreshold = std::numeric_limits<float>::max();
    float m_peakDamage = 0.0f;
    bool m_respawn = false;
    CVector3f m_lastHitDirection{0.0f, 0.0f, 0.0f};
    NAnimationSystem::RagdollRBGroupIdString m_lastHitBodyGroup;
    float m_itemTimer = 0.0f;
    bool m_carryFlags[2] = {false, false};
    int32_t m_wieldValue = 0;
    float m_noise = 0.0f;
    bool m_localPlayer = false;
    bool m_aimAssistHolding = false;
    int32_t m_faction = 0;
    std::string m_name;
    uint32_t m_nameHash = 0;
    std::weak_ptr<IEnterable> m_occupiedPlaceable;
    bool m_inStand = false;
    std::unique_ptr<CCharacterPathfinding> m_pathfinding;
};
