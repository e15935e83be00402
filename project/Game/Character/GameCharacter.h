#pragma once
#include "Base/Matrix.h"
#include "Game/Animation/StateMachineIds.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterMotion.h"
#include "Game/World/Physics/Damageable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAvatar;
class CCharacterInfo;
class CPfxCharacterInstance;

namespace NAnimationSystem
{
class CAnimationSet;
class IAnimation;
class IAnimationInstance;
} // namespace NAnimationSystem
namespace NCharacterSystem
{
class ICharacterComponent;
class CRuleSystem;
} // namespace NCharacterSystem

// A character of the game: a damageable world object whose animated part
// (the character base, which its state machines know it by) answers through
// it, with one rule system per animation layer. The player and the animals
// derive from it.
class CGameCharacter : public CDamageable
{
public:
    static const CRtti::TClassId& StaticClassId();
    const CRtti::TClassId* GetClassId() const override { return &StaticClassId(); }
    // Itself, then the damageable chain, then the character base's.
    bool IsKindOf(const CRtti::TClassId& id) const override;
    const char* GetClassName() const override { return "CGameCharacter"; }
    // The human and animal characters update before the rest of the world.
    static constexpr int32_t kCharacterUpdatePriority = -11;

    // Motion modes of ApplyMotion.
    enum EMotionMode : int32_t
    {
        E_MOTION_ROOT_AND_EXTRA = 0,
        E_MOTION_ROOT = 1,
        E_MOTION_EXTRA = 2,
        E_MOTION_NONE = 3,
        E_MOTION_KEEP_VELOCITY = 4,
        E_MOTION_TARGET_FRAME = 5,
        E_MOTION_TARGET_FRAME_SCALED = 6,
        E_MOTION_ANCHORED = 7,
        E_MOTION_ANCHORED_STILL = 8,
        E_MOTION_STILL = 9,
    };
    // Flag word: bit 0 placed kinematically, bit 1 may turn to its target.
    static constexpr uint32_t kKinematicFlag = 1u;
    static constexpr uint32_t kTurnFlag = 2u;
    static constexpr int kAnchorBone = 2;
    // Turns closer than this (radians) to the target have arrived.
    static constexpr float kArrivedAngle = 1e-3f;
    // Below these (distance over the camera's factor) the detail levels 0..3.
    static constexpr float kLodLevelLimits[4] = {49.0f, 400.0f, 2500.0f, 10000.0f};

    // Health from the info's health; the base described by it.
    explicit CGameCharacter(const CCharacterInfo& info);
    CGameCharacter();
    ~CGameCharacter() override;
    CGameCharacter(const CGameCharacter&) = delete;
    CGameCharacter& operator=(const CGameCharacter&) = delete;

    // The animated part.
    NCharacterSystem::CCharacterBase& GetBase() { return m_base; }
    const NCharacterSystem::CCharacterBase& GetBase() const { return m_base; }
    NCharacterSystem::CCharacterBase* GetCharacterBase() const override;
    SCharacterMotion& GetMotion() { return m_motion; }
    const SCharacterMotion& GetMotion() const { return m_motion; }

    // The character's body in the physics world; null before it has one.
    CPfxCharacterInstance* GetPhysicsInstance() const { return m_base.GetPhysicsInstance(); }
    void GetPfxInstance(CPfxInstance& out) const override;
    // The up component of the physics proxy's velocity; 0 without a body.
    float GetVerticalVelocity() const;
    // The proxy's linear velocity (y up); zero without a body.
    CVector3f GetLinearVelocity() const;
    // The proxy's ground contact: 1 sliding, 2 standing, 0 in the air or
    // without a body.
    int32_t GetContactState() const;

    // An animal's wounded flag, kept by its controller.
    bool IsWounded() const { return m_wounded; }
    void SetWounded(bool wounded) { m_wounded = wounded; }

    // The character's link to a smart object, and the object's own target.
    // The link is alive while the object is.
    void SetSmartObjectLink(std::weak_ptr<const void> object, std::weak_ptr<const void> target)
    {
        m_smartObject = std::move(object);
        m_smartObjectTarget = std::move(target);
    }
    bool IsSmartObjectLinkAlive() const { return !m_smartObject.expired(); }
    bool IsSmartObjectTargetAlive() const { return !m_smartObjectTarget.expired(); }

    // One numbered phase of the character's frame; nothing here.
    virtual void UpdatePhase(int32_t phase, float dt)
    {
        (void)phase;
        (void)dt;
    }
    // The primary layer's alive flag; with fire, each layer's update act and,
    // when that moved nothing, its idle act. The counters start again.
    virtual void UpdateRules(bool fire);
    // The layer's animation has finished; the layer count asks whether all have.
    virtual bool IsLayerAnimationFinished(size_t layer) const;
    // After the world's object update, once per frame.
    virtual void CharacterPostUpdate(float dt) { (void)dt; }

    // The model-space matrix of the bone an item is carried at; false while
    // the character has no skeleton (the item then sits at its origin).
    virtual bool GetAttachBoneMatrix(int32_t attachPoint, CMatrix4f& out) const
    {
        (void)attachPoint;
        (void)out;
        return false;
    }

    // The animation layers: full body, upper body, right arm, left arm.
    static constexpr size_t kLayerCount = 4;
    // Offers the act to every layer; true when one of them took it.
    bool DoAct(const NAnimationSystem::EventIdString& act);
    // Whether every layer with rules is in a state that carries the flag
    // (a layer without a current state does not).
    bool StatesAllowAim() const;
    virtual bool StatesAllowInventory() const;
    bool StatesAllowStanceChange() const;
    bool StatesAutoCockOnReload() const;
    bool StatesAllowFire() const;
    bool StatesAllowLookAtIK() const;

    // Both must be on for the character to be stepped.
    bool IsEnabled() const { return m_enabled && m_active; }
    void SetEnabled(bool on) override
    {
        m_enabled = on;
        CDamageable::SetEnabled(on);
    }
    void SetActive(bool on) { m_active = on; }

    uint32_t GetFlags() const { return m_flags; }
    bool IsKinematic() const { return (m_flags & kKinematicFlag) != 0; }
    void SetKinematic(bool on) { SetFlag(kKinematicFlag, on); }
    void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }

    // The player's own character refuses ragdoll requests.
    virtual bool IsPlayer() const { return false; }
    // Looking through a weapon's optics; drawing a bow.
    virtual bool IsUsingOptics() const { return false; }
    virtual bool IsDrawingBow() const { return false; }

    // The character base's activation, visibility, bone controllers, parent
    // link and custom animation, which derived characters refine; by
    // default the base's own behaviour.
    virtual void Activate() {}
    virtual void Deactivate() {}
    virtual void SetVisible(bool visible) { (void)visible; }
    virtual bool IsVisible() const { return false; }
    virtual void SetupBoneControllers(std::shared_ptr<const NAnimationSystem::ISkeleton> skeleton)
    {
        skeleton.reset();
    }
    virtual void AttachToParent(const CMatrix4f* parent, const CMatrix4f* offset, int32_t collisionLayer)
    {
        m_base.AttachBaseToParent(parent, offset, collisionLayer);
    }
    virtual bool IsPlayingCustomAnimation() const { return false; }
    virtual void DoPlayCustomAnimation(const std::shared_ptr<NAnimationSystem::IAnimationInstance>& instance,
                                       float blendTime)
    {
        (void)instance;
        (void)blendTime;
    }
    virtual void
    PlayCustomAnimationResource(const std::shared_ptr<const NAnimationSystem::IAnimation>& animation,
                                float blendTime, bool loop)
    {
        (void)animation;
        (void)blendTime;
        (void)loop;
    }
    virtual void PlayCustomAnimationFile(const std::string& name, float blendTime, bool loop)
    {
        (void)name;
        (void)blendTime;
        (void)loop;
    }
    virtual void AbortCustomAnimation() {}
    virtual void UpdateAnimation(float dt) { m_base.UpdateBaseAnimation(dt); }

    // Not owned; null until the character has one.
    NCharacterSystem::ICharacterComponent* GetComponent() const { return m_component; }
    void SetComponent(NCharacterSystem::ICharacterComponent* component) { m_component = component; }
    // Not owned; null for a character nobody drives.
    CAvatar* GetAvatar() const { return m_avatar; }
    void SetAvatar(CAvatar* avatar) { m_avatar = avatar; }
    // Not owned; the player and animal characters create it.
    SCharacterControlState* GetControlState() const { return m_controlState; }
    void SetControlState(SCharacterControlState* state) { m_controlState = state; }

    // Layers: an empty rule system is skipped; the layer count as index
    // means every layer.
    void SetLayers(std::vector<std::shared_ptr<NCharacterSystem::CRuleSystem>> layers, size_t primary);
    size_t GetLayerCount() const { return m_layers.size(); }
    const std::shared_ptr<NCharacterSystem::CRuleSystem>& GetLayer(size_t layer) const
    {
        return m_layers[layer];
    }
    virtual bool CanDoAct(size_t layer, const NAnimationSystem::EventIdString& act);
    virtual bool DoAct(size_t layer, const NAnimationSystem::EventIdString& act);
    void SetModifier(size_t layer, const NAnimationSystem::ModifierIdString& modifier);
    void ResetRuleTriggers();
    virtual void SetLayerState(size_t layer, const NAnimationSystem::StateIdString& state);
    const NAnimationSystem::StateIdString& GetCurrentStateName() const;
    // Every layer with rules is in a state that allows it (a layer without
    // a current state does not).
    bool StatesAllowRotation() const;
    bool StatesAllowMovement() const;
    // Any layer's state forces the character upright.
    bool StatesForceUpright() const;

    void ApplyProxyShape();
    void SetProxyShape(int32_t shape) { m_proxyShape = shape; }
    // Moves the character by its motion mode; nothing for dt up to 0.00001.
    void ApplyMotion(float dt);
    void ComputeVelocity(float dt);
    int32_t GetMotionMode() const { return m_motionMode; }
    void SetMotionMode(int32_t mode) { m_motionMode = mode; }
    void SetMotionScale(float scale) { m_motionScale = scale; }
    int32_t GetGroundMaterial() const { return m_groundMaterial; }
    void SetGroundMaterial(int32_t material) { m_groundMaterial = material; }
    void SetTurnRate(float rate)
    {
        m_turnRate = rate;
        m_turnRateSet = true;
    }

    bool GetTransform(CMatrix4f& matrix) const override;
    // Also the physics proxy: at bone 2 plus the anchor offset in motion
    // modes 7 and 8, else at the translation.
    void SetTransform(const CMatrix4f& transform) override;
    void RotateTowardsTarget(float dt, bool force);
    // With an avatar the controller is chosen again; false without one.
    bool ResetController();

    // The base's ragdoll taken from the pool and given back; derived
    // characters follow what their ragdoll does.
    virtual void AcquireRagdoll(bool force) { m_base.AcquireBaseRagdoll(force); }
    virtual void ReleaseRagdoll() { m_base.ReleaseBaseRagdoll(); }
    // Refused for the player. Whether a ragdoll is held already.
    bool RequestRagdoll(int32_t ownerId);
    bool AcquireRagdollFor(uint32_t flags, int32_t ownerId);
    // Takes the reasons back; with none left the ragdoll returns to the pool.
    void WithdrawRagdollRequest(uint32_t flags);
    int32_t GetRagdollOwnerId() const { return m_ragdollOwnerId; }
    uint32_t GetRagdollFlags() const { return m_ragdollFlags; }

    void SetAlpha(float alpha) override;
    // 0..4 by distance to the active camera; 0 without a camera manager.
    int32_t GetLodLevel() const;
    static int32_t LodLevelFor(float distanceSquared, float factor);

    using AnimationSetTable = std::vector<std::shared_ptr<NAnimationSystem::CAnimationSet>>;
    AnimationSetTable& GetAnimationSets() { return m_animationSets; }

    // What the on-foot steering leaves for the character: where to go (x at
    // the lowest float: nowhere) and whether its path and its movement
    // controller's path are ready.
    struct SPathState
    {
        CVector3f movementTarget{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
        bool pathReady = true;
        bool controllerPathReady = true;
    };
    SPathState& GetPathState() { return m_pathState; }

private:
    // The character base as this character's states and physics see it: its
    // operations answer through the game character.
    class CBase final : public NCharacterSystem::CCharacterBase
    {
    public:
        explicit CBase(CGameCharacter& owner) : m_owner(owner) {}
        IPfxGameObject* GetGameObject() override { return &m_owner; }
        void ResetController() override;
        void SetTransform(const CMatrix4f& transform) override { m_owner.SetTransform(transform); }
        void RotateTowardsTarget(float dt, bool force) override { m_owner.RotateTowardsTarget(dt, force); }
        bool CanDoAct(size_t layer, const NAnimationSystem::EventIdString& act) override
        {
            return m_owner.CanDoAct(layer, act);
        }
        bool DoAct(size_t layer, const NAnimationSystem::EventIdString& act) override
        {
            return m_owner.DoAct(layer, act);
        }
        void SetLayerState(const NAnimationSystem::StateIdString& state) override
        {
            m_owner.SetLayerState(m_owner.m_primaryLayer, state);
        }
        const NAnimationSystem::StateIdString& GetCurrentStateName() const override
        {
            return m_owner.GetCurrentStateName();
        }
        bool IsPlayer() const override { return m_owner.IsPlayer(); }
        void Activate() override { m_owner.Activate(); }
        void Deactivate() override { m_owner.Deactivate(); }
        void SetVisible(bool visible) override { m_owner.SetVisible(visible); }
        bool IsVisible() const override { return m_owner.IsVisible(); }
        void SetupBoneControllers(std::shared_ptr<const NAnimationSystem::ISkeleton> skeleton) override
        {
            m_owner.SetupBoneControllers(std::move(skeleton));
        }
        void AttachToParent(const CMatrix4f* parent, const CMatrix4f* offset, int32_t collisionLayer) override
        {
            m_owner.AttachToParent(parent, offset, collisionLayer);
        }
        bool IsPlayingCustomAnimation() const override { return m_owner.IsPlayingCustomAnimation(); }
        void DoPlayCustomAnimation(const std::shared_ptr<NAnimationSystem::IAnimationInstance>& instance,
                                   float blendTime) override
        {
            m_owner.DoPlayCustomAnimation(instance, blendTime);
        }
        void PlayCustomAnimationResource(const std::shared_ptr<const NAnimationSystem::IAnimation>& animation,
                                         float blendTime, bool loop) override
        {
            m_owner.PlayCustomAnimationResource(animation, blendTime, loop);
        }
        void PlayCustomAnimationFile(const std::string& name, float blendTime, bool loop) override
        {
            m_owner.PlayCustomAnimationFile(name, blendTime, loop);
        }
        void AbortCustomAnimation() override { m_owner.AbortCustomAnimation(); }
        void UpdateAnimation(float dt) override { m_owner.UpdateAnimation(dt); }
        void UpdateBaseAnimation(float dt) { CCharacterBase::UpdateAnimation(dt); }
        void AcquireRagdoll(bool force) override { m_owner.AcquireRagdoll(force); }
        void ReleaseRagdoll() override { m_owner.ReleaseRagdoll(); }
        void AcquireBaseRagdoll(bool force) { CCharacterBase::AcquireRagdoll(force); }
        void ReleaseBaseRagdoll() { CCharacterBase::ReleaseRagdoll(); }
        void AttachBaseToParent(const CMatrix4f* parent, const CMatrix4f* offset, int32_t collisionLayer)
        {
            CCharacterBase::AttachToParent(parent, offset, collisionLayer);
        }
        // The base's own transform step, for the game character.
        void SetBaseTransform(const CMatrix4f& transform) { CCharacterBase::SetTransform(transform); }
        void ResetBaseController() { CCharacterBase::ResetController(); }

    private:
        CGameCharacter& m_owner;
    };

    template <class TTest> bool AllLayerStates(TTest test) const;
    void HandToProxy(const CVector3f& velocity, const CVector3f& positionStep, float dt);
    void MoveToProxy();
    bool GuardRagdollRequest(int32_t ownerId);

    CBase m_base;
    SCharacterMotion m_motion;
    SCharacterControlState* m_controlState = nullptr;
    CAvatar* m_avatar = nullptr;
    float m_turnRate = 0.0f;
    bool m_turnRateSet = false;
    CMatrix4f m_previousTransform;
    CVector3f m_anchorOffset{0.0f, -0.9f, 0.0f};
    std::vector<std::shared_ptr<NCharacterSystem::CRuleSystem>> m_layers;
    size_t m_primaryLayer = 0;
    NCharacterSystem::ICharacterComponent* m_component = nullptr;
    AnimationSetTable m_animationSets;
    int32_t m_groundMaterial = -1;
    int32_t m_proxyShape = 0;
    int32_t m_motionMode = E_MOTION_ROOT_AND_EXTRA;
    uint32_t m_ragdollFlags = 0;
    int32_t m_ragdollOwnerId = 0;
    uint32_t m_flags = 0;
    float m_motionScale = 1.0f;
    std::weak_ptr<const void> m_smartObject;
    std::weak_ptr<const void> m_smartObjectTarget;
    bool m_enabled = true;
    bool m_active = true;
    bool m_wounded = false;
    SPathState m_pathState;
};
