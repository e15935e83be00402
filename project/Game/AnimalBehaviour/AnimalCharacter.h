#pragma once
#include "AI/AgentAvatar.h"
#include "AI/IntrusivePointer.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Base/Vector.h"
#include "Game/AnimalPopulation/AnimalHit.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AntlerBuilder.h"
#include "Game/Animation/StateMachineIds.h"
#include "Game/Character/AgentBody.h"
#include "Game/Character/CharacterControlState.h"
#include "Game/Character/CharacterInfo.h"
#include "Game/Character/GameCharacter.h"
#include "Game/World/DecalTarget.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CAnimalCharacterSounds;
class CAnimatedModelEffects;
namespace NAnimationSystem
{
class IRagdollInstance;
}
namespace NAnimalSkin
{
struct SSkinPose;
struct SStruckSkin;
} // namespace NAnimalSkin
struct SPfxRayResult;
namespace NCharacterSystem
{
class CRuleSystem;
}
class CPfxRigidBody;
struct SAnimalHit;
struct SAnimalProjectile;
class CAnimalComponent;
class IAnimalSoundHost;
class CAnimalType;
class CPopulationAnimal;
class IAnimalWorld;
struct SGameModelInstance;
struct STrophyMeasures;
struct STarget;
namespace NPlatform
{
class CPhysicsObject;
} // namespace NPlatform
namespace NVumAI
{
class CAgent;
class CAIPredefinedPathfindingAgent;
} // namespace NVumAI

// What an animal body is made from: its character description (name,
// health, state machines; the character kind is the animal kind, 1 deer,
// 2 land bird, 3 wolf), its size and its paper-doll model.
struct SAnimalDescription
{
    CCharacterInfo info;
    int32_t sizePercent = 100;
    std::string paperDollModel;
};

// The animal tuning values the controllers read.
struct SAnimalTuning
{
    float walkSpeed = 1.5f;
    float runSpeed = 8.0f;
    float chargeSpeed = 10.0f;
    float woundWeightThreshold = 0.5f;
    float lieDownThreshold = 1.0f;
    float driftSpeedAmplitude = 0.5f;
    float driftSpeedBase = 0.5f;
    float driftFactor = 1.0f;
};

// What the animal AI keeps about its body that the controllers use.
struct SAnimalAIRecord
{
    static constexpr int32_t kNoWound = 6;
    bool busy = false;
    bool wounded = false;
    bool locked = false;
    int32_t currentWoundKind = kNoWound;
    int32_t threatState = 0;
    CVector3f threatPoint{0.0f, 0.0f, 0.0f};
    float damageOverTime = 0.0f;
    float damageRate = 0.0f;
    // (weight, wound kind) per wound.
    std::vector<std::pair<float, int32_t>> wounds;
    std::vector<float> addedDamageOverTime;
    int32_t pathRefreshes = 0;
    // The trophy photo of the body is done with it.
    bool releasedByTrophyShot = false;
};

// One antler or other feature model the population attached.
struct SAnimalFeature
{
    bool mirrored = false;
    int32_t bone = -1;
    CVector3f offset;
    // The model belongs to the paper doll: hidden, never released, with the
    // feature.
    bool borrowed = false;
    CMatrix4f matrix;
    bool hasPhysics = false;
    float value = 0.0f;
    std::string model;
    // The feature's model; null when none could be had.
    SGameModelInstance* instance = nullptr;
    // Released with the body (a model loaded for it); borrowed models and
    // the antler builder's halves are only hidden.
    bool owned = false;
};

// The body of a wild animal: the animated, damageable character the animal
// AI drives through its inputs and acts. It reports what it is doing, keeps
// its look-at point smooth and its population entry up to date.
class CAnimalCharacter : public CGameCharacter,
                         public IAgentBody,
                         public std::enable_shared_from_this<CAnimalCharacter>
{
    RTTI_CLASS_IDENTITY("CAnimalCharacter", CGameCharacter)

public:
    const char* GetClassName() const override { return "CAnimalCharacter"; }
    int32_t GetUpdatePriority() const override { return kCharacterUpdatePriority; }

    static constexpr float kHitReactionTime = 0.3f;
    // The skeleton bone at the body's centre: the target system aims at it
    // and an impact pushes its ragdoll body.
    static constexpr int32_t kCentreBone = 2;
    static constexpr float kRagdollVelocityLimit = 202.8f;
    // Water surfaces lie at this height.
    static constexpr float kWaterLevel = 200.0f;

    // world: what the body, its steering and actions read of the world; the
    // game's by default.
    explicit CAnimalCharacter(const SAnimalDescription& description = SAnimalDescription());
    CAnimalCharacter(const SAnimalDescription& description, const IAnimalWorld& world);
    ~CAnimalCharacter() override;

    // --- The animal-body operations -------------------------------------------
    // Applies the damage and copies health into previous health.
    virtual float TakeDamage(float amount, int32_t damageType, void* source);
    // A body given to an animal that died before it was despawned: no
    // health, straight into S_DEAD on every layer, ragdoll and the corpse's
    // collision; no dying act and no second death report.
    void LieDead();
    // The character base described by the info, the size and the model.
    virtual void Init(const SAnimalDescription& description);
    using CGameCharacter::Teleport;
    // Unrotated at the position, ghost mode off.
    virtual void Teleport(const CVector3f& position);
    // The skinned wound decal at the struck body (effect 23).
    virtual void PlaceWoundEffect(const SAnimalProjectile& projectile, const SAnimalHit& hit);
    // A hit effect of the type and, from amount 40 up, blood decals around.
    virtual void SpawnBlood(const CVector3f& point, const CVector3f& direction, float amount);
    using CGameCharacter::OnHit;
    // The projectile hit: false when refused, nothing changed then.
    virtual bool OnHit(SAnimalProjectile& projectile, const SAnimalHit& hit);
    // Damage of type 1 and the push unless the override record holds it.
    void ApplyImpactDamage(const CVector3f& direction, float damage, float force, void* source);
    // A projectile struck the body: marked as an animal hit and accepted.
    bool OnProjectileHit(CAmmunition& projectile, SPfxRayResult& result, bool& handled) override;
    // The last projectile that struck any animal, as the hit saw it; main
    // thread.
    static const SShotBallistics& GetLastShotBallistics() { return s_lastShot; }
    virtual bool IsLyingDead() const;
    virtual void ApplyAnimalType(const CAnimalType& type);
    virtual bool IsEating() const { return false; }
    virtual bool IsStandingIdle(bool ignoreBlend) const
    {
        (void)ignoreBlend;
        return false;
    }
    virtual bool IsLookingAt() const { return false; }
    virtual bool IsRunning() const { return false; }
    virtual bool IsLying() const { return false; }
    virtual bool IsLayingDown() const { return false; }
    virtual bool IsGettingUp() const { return false; }
    virtual bool IsSleeping() const { return false; }
    virtual bool IsLyingAwake() const { return false; }
    virtual bool IsCharging() const;
    // In one of the walking states of the base layer.
    bool IsWalking() const;
    // What the body is doing, as a hit report counts it: the first of
    // charging 9, running 6, lying (resting) 1, eating 2, looking at
    // something 5, standing idle 8 and walking 3 that holds, else 4.
    int32_t GetActivityCode() const;
    virtual bool IsFlying(bool onlyFlightStates, bool ignoreBlend) const
    {
        (void)onlyFlightStates;
        (void)ignoreBlend;
        return false;
    }
    virtual bool IsAirborne() const { return false; }
    virtual bool CanFly() const { return false; }
    virtual bool CanHide() const;
    virtual bool CanCall() const { return false; }
    virtual void Call() {}
    virtual void UpdateDead(float dt) { (void)dt; }
    virtual void UpdatePoseBegin(float dt) { (void)dt; }
    virtual void UpdatePoseMiddle(float dt) { (void)dt; }
    // Death in water: every layer straight into S_DEAD.
    virtual void UpdatePoseEnd();
    virtual void OnHitReaction(const CVector3f& direction, const std::string& body, const std::string& part)
    {
        (void)direction;
        (void)body;
        (void)part;
    }

    // --- Decal target: wounds stay on the skinned body -----------------------
    // Visible while its model is shown, gone without one.
    uint32_t GetDecalTargetFlags() const override;
    CMatrix4f GetDecalTargetWorld() const override { return GetBase().GetWorldTransform(); }
    // The skinned block only: the wound's vertices carry its bone indices.
    void CollectDecalBlocks(std::vector<NGraphicsEngine::CRenderBlock*>& out) const override;
    NGraphicsEngine::CRenderBlockSkinnedGeneral* GetDecalSkinnedBlock() const override;
    const NGraphicsEngine::SRenderInstanceData* GetDecalRenderData() const override;

    // --- The frame --------------------------------------------------------------
    // Nothing unless initialised, active and the game runs.
    void UpdatePhase(int32_t phase, float dt) override;
    // Main thread, after the update: the model matrices, detail levels,
    // features and bone offsets and, once its time in S_DEAD has run out,
    // the corpse freeze.
    void UpdatePostFrame();
    // The ground under the body: the base layer's ground inputs and the
    // ground material; the short probe while the proxy is airborne.
    void ProbeGround();
    // The visibility times and the dead-look events; the species' object update.
    void UpdateVisibility(float dt);
    void UpdateLookAt(float dt);
    void UpdateInterestPoint(float dt);
    // Layer 0 entered a state: listeners, ghost mode, the avatar, the call
    // sound.
    void OnBaseLayerStateChanged(const NAnimationSystem::StateIdString& state, bool ghostMode);
    // The rule systems' callback of layer 0: the body behind the rules hears
    // of the new state with its "GhostMode" flag.
    static void BaseLayerStateChanged(NCharacterSystem::CRuleSystem& rules,
                                      const NAnimationSystem::StateIdString& previous,
                                      const NAnimationSystem::StateIdString& current);

    void SetLookAtTarget(const CVector3f& point, bool snap);
    // Kind 0: the model loaded by name on the named bone (bone 0 when the
    // skeleton lacks it); kind 1: the paper doll's part of that name, not on
    // a bone, its box widened once by its diagonal; kind 2: the builder's
    // antlers on the named bone (a mirrored feature takes the second half),
    // and the first antlers of an unmeasured population animal store its
    // trophy record and score. False, and no record, when there is no model.
    bool AttachFeatures(int32_t kind, const std::string& boneName, const std::string& modelName,
                        bool mirrored, bool borrowed, float value, float baseScore);
    // The highlight pass on the model and its attachments (flag, colour and
    // intensity) and on the feature models at twice the intensity (at most
    // 255); intensity 0 takes the highlight off.
    void SetHighlight(uint32_t colour, uint8_t intensity);
    void SetAlpha(float alpha) override;
    // Ready for the spawn system to use again.
    void Reset();
    bool IsDying() const;
    // The blend of the base layer into its state: 0 while it eases in, 1
    // once there (or without a control).
    float GetBaseLayerBlend() const { return IsBaseBlendFinished() ? 1.0f : 0.0f; }
    // lookup3 of "%s_%d": the paper doll's model name and the size percent.
    uint32_t GetInternalsKey() const;
    // The character manager's internal ragdoll of this body, found under
    // GetInternalsKey when the body was initialised: its bodies are the
    // organs a shot is traced through. Null without one.
    const std::shared_ptr<NAnimationSystem::IRagdollInstance>& GetInternals() const { return m_internals; }
    // A ragdoll taken builds the feature bodies a death left pending; the
    // capsule stand-in leaves the world while a ragdoll is held.
    void AcquireRagdoll(bool force) override;
    void ReleaseRagdoll() override;

    // --- IAgentBody ---------------------------------------------------------------
    // The body itself: the team adds it to the game world while it is active.
    std::shared_ptr<CGameObject> GetGameObject() override { return weak_from_this().lock(); }
    void Activate() override;
    void Deactivate() override;
    void ResetBody() override { Reset(); }
    const CMatrix4f& GetWorldMatrix() const override { return GetBase().GetWorldTransform(); }
    int32_t GetPlacementValue() const override { return m_placementValue; }
    void SetPlacementValue(int32_t value) override { m_placementValue = value; }
    // The avatar drives this body: its inputs reach the body's controller.
    void LinkAvatar(CAgentAvatar& avatar) override;
    std::shared_ptr<CRtti> GetCharacter() override { return weak_from_this().lock(); }
    // The physics proxy's velocity, else the motion the controller set.
    CVector3f GetVelocity() const;

    // While the body holds no ragdoll, projectiles strike a keyframed capsule
    // along its spine that follows the body while it is active. Its hits
    // name the spine bone, push the capsule and find no organs. It leaves
    // the world while a ragdoll is held and comes back when it goes.
    static inline SShotBallistics s_lastShot;
    static void RecordShotBallistics(const CAmmunition& projectile, const SAnimalProjectile& record,
                                     const std::string& bodyName);
    static constexpr int32_t kProxyBone = kCentreBone;
    static constexpr const char* kProxyBoneName = "Spine1";
    void CreateProxyBody();
    void ReleaseProxyBody();
    // The capsule in the world exactly while the body is active without a
    // ragdoll.
    void SyncProxyBody();
    bool IsProxyBodyInWorld() const { return m_proxyInWorld; }
    // Main thread: the capsule moved to the body's world matrix.
    void FollowProxyBody();
    bool IsProxyBody(const NPlatform::CPhysicsObject* body) const;
    // The world position of a named bone: the skeleton's, else for the
    // capsule's bone the capsule's centre; false without either.
    bool GetBonePosition(const char* bone, CVector3f& position) const;
    const std::shared_ptr<CPfxRigidBody>& GetProxyBody() const { return m_proxyBody; }
    void CharacterPostUpdate(float dt) override;

    void SetVisible(bool visible) override;
    bool IsVisible() const override { return m_wantedVisible; }
    bool IsAppliedVisible() const { return m_appliedVisible; }

    // --- State the AI and the steering read -------------------------------------
    const IAnimalWorld& GetWorld() const { return m_world; }
    CPopulationAnimal* GetPopulationEntry() const { return m_entry; }
    void SetPopulationEntry(CPopulationAnimal* entry) { m_entry = entry; }
    // The entry's type, else the one ApplyAnimalType was given; null without.
    const CAnimalType* GetAnimalType() const;
    // The type's layer of the navigation patches; 0 without a type.
    int32_t GetPathFindingLayer() const;
    int32_t GetAnimalKind() const { return m_animalKind; }
    int32_t GetSizePercent() const { return m_sizePercent; }
    float GetScale() const { return m_scale; }
    CVector3f GetPosition() const { return GetWorldMatrix().GetTranslation(); }
    // Horizontal, unit: the body looks along its local -z.
    CVector3f GetFacing() const;
    const CVector3f& GetBodyCentre() const { return m_bodyCentre; }
    const SInterestRecord& GetInterestRecord() const { return m_interest; }
    void SetInterestRecord(const SInterestRecord& record) { m_interest = record; }
    // What the population entry reported: the world point and its mode.
    void SetInterest(const CVector3f& point, int32_t mode)
    {
        m_interestPoint = point;
        m_interestMode = mode;
    }
    const CVector3f& GetInterestPoint() const { return m_interestPoint; }
    int32_t GetInterestMode() const { return m_interestMode; }
    // Zero until a hit stored one.
    const CVector3f& GetLastHitDirection() const { return m_lastHitDirection; }
    void SetLastHitDirection(const CVector3f& direction) { m_lastHitDirection = direction; }
    float GetVisibleTime() const { return m_visibleTime; }
    float GetOutOfViewTime() const { return m_outOfViewTime; }
    // Lying dead and looked at from near enough to confirm the kill.
    bool IsLookedAtDead() const { return IsLyingDead() && m_deadLookState == 0; }
    float GetHitReactionTime() const { return m_hitReactionTime; }
    void SetHitReactionTime(float time) { m_hitReactionTime = time; }
    float GetTerrainPitch() const { return m_terrainPitch; }
    // The animal type's steering and lean values, in the type's order.
    const std::array<float, 9>& GetTypeTuning() const { return m_typeTuning; }
    const NAnimationSystem::ModifierIdString& GetSpeciesModifier() const { return m_speciesModifier; }
    const CVector3f& GetLookAtTarget() const { return m_lookAtTarget; }
    const CVector3f& GetSmoothedLookAt() const { return m_lookAtSmoothed; }
    const std::vector<SAnimalFeature>& GetFeatures() const { return m_features; }
    CAnimalCharacterSounds* GetSounds() const { return m_sounds.get(); }
    void SetSounds(std::unique_ptr<CAnimalCharacterSounds> sounds);
    CAnimalComponent* GetAnimalComponent() const { return m_animalComponent.get(); }
    void SetAntlerBuilder(IAntlerBuilder* builder) { m_antlers = builder; }
    // The sound side the body's sounds use; the game's by default.
    void SetSoundHost(IAnimalSoundHost* host) { m_soundHost = host; }
    IAnimalSoundHost* GetSoundHost() const { return m_soundHost; }
    NVumAI::CPathfindAgentWrapper& GetPathfindWrapper() { return m_pathfindWrapper; }
    NVumAI::CAIPredefinedPathfindingAgent* GetPathfindingAgent() const { return m_agent.Get(); }
    void SetPathfindingAgent(NVumAI::TIntrusivePointer<NVumAI::CAIPredefinedPathfindingAgent> agent);
    // Takes the component and makes it the character's.
    void SetAnimalComponent(std::unique_ptr<CAnimalComponent> component);
    STarget* GetTargetRecord() const { return m_target.get(); }
    bool IsTargetRegistered() const { return m_targetRegistered; }

    // The state layer 0 is in or entering.
    const NAnimationSystem::StateIdString& GetBaseLayerState() const { return m_baseLayerState; }
    // The clearance of the movement layer's rule system.
    float GetClearance() const { return m_clearance; }
    void SetClearance(float clearance) { m_clearance = clearance; }
    // The movement state's trot request: the controller trots while it is set.
    // The AI's posture requests live in the control state the animal
    // controller reads.
    bool GetTrotFlag() const { return m_controlStateRecord.trot; }
    void SetTrotFlag(bool on) { m_controlStateRecord.trot = on; }
    void SetStottFlag(bool on) { m_controlStateRecord.stott = on; }
    void SetAnimationTimeScale(float scale) { m_animationTimeScale = scale; }
    float GetAnimationTimeScale() const { return m_animationTimeScale; }
    // Modifiers set on the animation layers this frame.
    using CGameCharacter::SetModifier;
    void SetModifier(const NAnimationSystem::ModifierIdString& modifier) { m_modifiers.push_back(modifier); }
    const std::vector<NAnimationSystem::ModifierIdString>& GetModifiers() const { return m_modifiers; }
    // Where a body without a physics proxy is moving (the controller's own).
    void SetMotionVelocity(const CVector3f& velocity) { m_motionVelocity = velocity; }

    bool IsInitialised() const { return m_initialised; }
    bool IsActive() const { return m_active; }
    bool IsGhostMode() const { return m_ghostMode; }
    // The body and its physics proxy: a ghost passes through everything.
    void SetGhostMode(bool on);
    bool IsCorpseFrozen() const { return m_corpseFrozen; }
    float GetTimeInDead() const { return m_timeInDead; }
    int32_t GetLodIndex() const { return m_lodIndex; }
    uint32_t GetHighlightColour() const { return m_highlightColour; }
    uint8_t GetHighlightIntensity() const { return m_highlightIntensity; }
    uint8_t GetFade() const { return m_fade; }

    // --- The skin projectiles meet ----------------------------------------------
    // The skeleton bone of the part the ray struck, and its name: the
    // ragdoll body's bone through the ragdoll's mapping, the spine's for the
    // standing capsule (or a ray that names only its shape); -1 for none.
    int32_t FindStruckBone(const SPfxRayResult& result, std::string& name) const;
    // The palette of the frame being built and the model's world of the same
    // parity; false without an animated model.
    virtual bool GetSkinPose(NAnimalSkin::SSkinPose& out) const;
    // The pose, the model's skinned meshes and the skeleton bone of the
    // struck part; false without a pose.
    virtual bool GetStruckSkin(const SPfxRayResult& result, NAnimalSkin::SStruckSkin& out) const;

    // The death and corpse steps still waiting for their parts (the avatar's
    // death notice, feature bodies, the frozen corpse's features); a
    // recording body in tests shows them.
    virtual void OnPhaseStep(const char* step) { (void)step; }

    // The bone offsets applied to the pose after every frame's features.
    struct SBoneOffset
    {
        CVector3f scale{1.0f, 1.0f, 1.0f};
        CVector3f offset;
        std::vector<int32_t> bones;
    };
    void AddBoneOffset(SBoneOffset offset) { m_boneOffsets.push_back(std::move(offset)); }
    // One bone-offset record per entry, its bones found by name (bone 0 for
    // a name the skeleton lacks).
    struct SNamedBoneOffset
    {
        CVector3f scale{1.0f, 1.0f, 1.0f};
        CVector3f offset;
        std::vector<std::string> bones;
    };
    void AttachBoneOffsets(const std::vector<SNamedBoneOffset>& offsets);
    // Lets go of the features and bone offsets (a body the spawn system
    // hands to another animal starts bare).
    void DetachFeatures();
    const std::vector<SBoneOffset>& GetBoneOffsets() const { return m_boneOffsets; }
    // The model instance's levels of detail into every attachment.
    void CopyLodToAttachments();

    // --- What the controllers read and write ------------------------------------
    SCharacterControlState& GetAnimalControlState() { return m_controlStateRecord; }
    const SCharacterControlState& GetAnimalControlStateConst() const { return m_controlStateRecord; }
    SAnimalTuning& GetTuning() { return m_tuning; }
    SAnimalAIRecord& GetAI() { return m_ai; }
    // The height of the body over the terrain; the terrain's own without a
    // landscape is 0.
    float GetHeightAboveTerrain() const;

    // Steering limits: radians per second, metres per second squared, and
    // the turn amount's limit and rate at walking and at running speed.
    float turnRate = 3.0f;
    float acceleration = 4.0f;
    CVector2f turnLimitRange{0.5f, 1.0f};
    CVector2f turnRateRange{1.0f, 2.0f};
    // Written by the controllers for the animation.
    float animationSpeedParameter = 0.0f;
    bool animationSpeedEnabled = false;
    // A posture value (how far the body leans) and a timer the AI runs.
    float postureValue = 0.0f;
    float bodyTimer = 0.0f;
    // A land bird's speed wobble ranges and hover height.
    CVector2f wobblePeriodRange{0.5f, 1.5f};
    CVector2f wobbleFactorRange{-0.2f, 0.2f};
    float hoverHeight = 0.5f;
    // The bones a floating body is pushed at.
    std::array<int32_t, 4> driftBones{0, 1, 2, 3};

    // The bone turns of this frame's lean, as (bone, angle about its x axis);
    // the pose takes them after the animation control has built it.
    const std::vector<std::pair<int32_t, float>>& GetBoneTurns() const { return m_boneTurns; }
    void ApplyBoneTurns();
    // The skeleton's bone of that name; bone 0 when there is none.
    int32_t FindBone(const char* name) const;
    // The bone's posed model transform carried into the world; the body's
    // world matrix without an animation control.
    CMatrix4f GetBoneWorldMatrix(int32_t bone) const;
    bool AreFeatureBodiesPending() const { return m_featureBodiesPending; }
    int32_t GetRagdollMode() const { return m_ragdollMode; }

protected:
    // --- What the species share ---------------------------------------------------
    // The dying states that send a body in water straight into S_DEAD.
    virtual bool IsInDyingState() const { return IsDying(); }
    // Layer 0 has finished blending into its state; true without a control.
    virtual bool IsBaseBlendFinished() const;
    // The first layer other than the base one is in that state.
    virtual bool IsHeadLayerIn(const NAnimationSystem::StateIdString& state) const;
    // Turns a bone about its x axis; the animation control takes the turn
    // into this frame's pose.
    virtual void TurnBone(int32_t bone, float angle) { m_boneTurns.emplace_back(bone, angle); }
    // Movement input at running strength and faster than roaming.
    bool IsRunningForDeath() const;
    // The running test the species' queries read: movement input at least
    // the type's running threshold.
    float GetRunningThreshold() const;
    // The target pitch from two rays down of the given length; level
    // without both hits.
    float PitchFromRays(float rayLength) const;
    // Moves the terrain pitch towards the target at the turn rate and leans
    // the frame and the bones.
    void LeanToTerrain(float dt, float targetPitch, float rate, const std::vector<const char*>& limbs,
                       bool inverted);
    // The lean's turn rate; 50 in the string jumps for the four-legged.
    float LeanRate(bool stringJumps) const;
    // Left when the hit came from the right side, the coin's side otherwise.
    const NAnimationSystem::EventIdString& DeathActBySide(bool zeroIsLeft) const;

    // The state queries read the base layer's state.
    bool InState(const NAnimationSystem::StateIdString& state) const { return m_baseLayerState == state; }
    void SetBaseLayerState(const NAnimationSystem::StateIdString& state) { m_baseLayerState = state; }
    // Ragdoll, the proxy's death filter, the entry dead, the features' bodies.
    virtual void OnDeath();
    // The features' rigid bodies, fixed to the head's ragdoll body.
    virtual void BuildFeatureBodies();
    // The corpse freeze; the frozen flag is the caller's.
    virtual void FreezeCorpse();
    virtual void UnfreezeCorpse();

private:
    friend class CAnimalComponent;
    // Four layers: the description's first and second machines on layers 0
    // and 1, its third on 3 and its fourth on 2.
    void BuildLayers(const CCharacterInfo& description);
    // The physics character proxy, owned by the body, outside the world.
    void CreateProxy();
    // The sets, the animation control over the four layers, the skeleton.
    void LoadAnimation(const CCharacterInfo& description);
    void UpdateModelInstances();
    void UpdateFeatureMatrices();
    void ApplyBoneOffsets();
    bool AttachAntlers(SAnimalFeature& feature, float baseScore);
    // The part instance whose model has that name (case aside, path or not).
    SGameModelInstance* FindPaperDollPart(const std::string& name) const;
    void ReleaseFeatures();
    // The internals entry under GetInternalsKey (Init).
    void FindInternals();
    // Deactivation and the destructor: the corpse's freeze undone, the
    // ragdoll's caps reset and the ragdoll back in the pool.
    void GiveRagdollBack();
    // What a shot through the struck ragdoll is traced through for organs:
    // the internals posed like the body, else the struck ragdoll itself.
    const NAnimationSystem::IRagdollInstance* OrganRagdoll(const NAnimationSystem::IRagdollInstance& struck) const;

    // Publishes the body as an obstacle box while it stands still.
    class CPathfindAgentWrapperCharacterBase final : public NVumAI::CPathfindAgentWrapper
    {
    public:
        explicit CPathfindAgentWrapperCharacterBase(const CAnimalCharacter& body) : m_body(body) {}
        bool IsStationary() const override { return m_body.GetVelocity().Length() <= 1.0f; }

    private:
        const CAnimalCharacter& m_body;
    };

    const IAnimalWorld& m_world;
    bool m_wantedVisible = true;
    bool m_appliedVisible = false;
    std::unique_ptr<CAnimalCharacterSounds> m_sounds;
    std::unique_ptr<CAnimatedModelEffects> m_modelEffects;
    std::unique_ptr<CAnimalComponent> m_animalComponent;
    float m_visibleTime = 0.0f;
    float m_outOfViewTime = 0.0f;
    // Why a body lying dead is not looked at (0 while it is), for the line
    // that reports each change.
    int32_t m_deadLookState = -1;
    CPathfindAgentWrapperCharacterBase m_pathfindWrapper{*this};
    std::unique_ptr<STarget> m_target;
    bool m_targetRegistered = false;
    CVector3f m_bodyCentre;
    CSendEvent m_lookAtDead;
    CSendEvent m_clearLookAtDead;
    CPopulationAnimal* m_entry = nullptr;
    std::shared_ptr<CPfxRigidBody> m_proxyBody;
    bool m_proxyInWorld = false;
    std::shared_ptr<NAnimationSystem::IRagdollInstance> m_internals;
    int32_t m_sizePercent = 100;
    float m_scale = 1.0f;
    CVector3f m_activatedAt;
    bool m_movedReported = false;
    bool m_corpseFrozen = false;
    bool m_freezePending = false;
    // LieDead again at the first pose step, should the layers not have
    // taken it yet.
    bool m_lieDeadPending = false;
    float m_timeInDead = 0.0f;
    CVector3f m_lookAtTarget{0.0f, 0.0f, -10.0f};
    CVector3f m_lookAtSmoothed{0.0f, 0.0f, -10.0f};
    SInterestRecord m_interest;
    CVector3f m_interestPoint;
    int32_t m_interestMode = 0;
    CVector3f m_lastHitDirection;
    float m_hitReactionTime = 0.0f;
    int32_t m_animalKind = 0;
    float m_terrainPitch = 0.0f;
    std::array<float, 9> m_typeTuning{};
    bool m_featureBodiesPending = false;
    int32_t m_ragdollMode = 0;
    std::vector<std::pair<int32_t, float>> m_boneTurns;
    std::vector<SAnimalFeature> m_features;
    std::vector<SBoneOffset> m_boneOffsets;
    NAnimationSystem::ModifierIdString m_speciesModifier;

    const CAnimalType* m_type = nullptr;
    std::string m_paperDollModel;
    IAntlerBuilder* m_antlers = nullptr;
    IAnimalSoundHost* m_soundHost = nullptr;
    NAnimationSystem::StateIdString m_baseLayerState;
    std::vector<NAnimationSystem::ModifierIdString> m_modifiers;
    CVector3f m_motionVelocity;
    float m_clearance = 0.0f;
    float m_animationTimeScale = 1.0f;
    int32_t m_placementValue = 0;
    int32_t m_lodIndex = 0;
    uint32_t m_highlightColour = 0;
    uint8_t m_highlightIntensity = 0;
    uint8_t m_fade = 255;
    bool m_initialised = false;
    bool m_active = false;
    bool m_ghostMode = false;
    SCharacterControlState m_controlStateRecord;
    SAnimalTuning m_tuning;
    SAnimalAIRecord m_ai;
    NVumAI::TIntrusivePointer<NVumAI::CAIPredefinedPathfindingAgent> m_agent;
};

// The body initialised from the description, its component, and, with an AI
// system, its own pathfinding agent.
void CreateAnimalComponents(const SAnimalDescription& description, CAnimalCharacter& character);

// The animal body behind the agent's avatar; null without one.
CAnimalCharacter* GetAgentAnimalCharacter(const NVumAI::CAgent& agent);

// The body of a population animal, shared; null while it has none.
std::shared_ptr<CAnimalCharacter> GetPopulationAnimalBody(const CPopulationAnimal& animal);
