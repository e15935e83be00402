/*
 * Ties a character's animation layers, physics proxy, transform and ragdoll together. Operations
 * the animated base receives as virtual calls come back to the owning character, which does the
 * work or passes it on to the base's own version by a separate name. State flags of the layers
 * decide what is allowed, while the motion mode decides how animation velocity becomes movement.
 * That movement either steps the position directly or goes through the proxy, whose resulting
 * place is copied back into the world transform. Layer operations share one rule: an index at or
 * past the layer count addresses all layers.
 */
#include "Game/Character/GameCharacter.h"

#include "Base/Quaternion.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Animation/RuleSystem.h"
#include "Game/Animation/State.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Character/Avatar.h"
#include "Game/Character/CharacterControlState.h"
#include "Game/Character/CharacterInfo.h"
#include "Graphics/CameraManager.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Physics/PfxCharacterInstance.h"
#include "Physics/PfxCharacterProxy.h"

#include <algorithm>
#include <cmath>

namespace
{
// Per-state flags the layer tests read.
constexpr uint32_t kStateCanRotate = 1u << 0;
// Each flag is one bit of a state's flag word: a word of 65 has bits 0 and 6 set, so it allows
// both turning and moving.
constexpr uint32_t kStateCanMove = 1u << 6;
constexpr uint32_t kStateForceUpright = 1u << 9;

// Builds the test handed to AllLayerStates. The flag is captured by value because the returned
// lambda outlives this call's parameter.
auto HasStateFlag(uint32_t flag)
{
    return [flag](uint32_t flags) { return (flags & flag) != 0; };
}

// Null both when the rules have no instance and when the instance has no current state; callers
// treat the two alike.
const NAnimationSystem::CState* LayerState(const NCharacterSystem::CRuleSystem& rules)
{
    const auto& instance = rules.GetInstance();
    return instance ? instance->GetCurrentState() : nullptr;
}

// Works on a copy, so the caller's transform keeps its translation. Scale in the rows, if there is
// one, stays.
CMatrix4f CharacterRotationOf(const CMatrix4f& transform)
{
    CMatrix4f rotation = transform;
    rotation.SetTranslation(CVector3f(0.0f, 0.0f, 0.0f));
    return rotation;
}

// A world vector in the frame of the rotation (its transpose for a rotation).
CVector3f ToLocal(const CVector3f& world, const CMatrix4f& rotation)
{
    // Each dot product measures the vector along one row, which is exact only for perpendicular
    // unit rows. With rows (0,0,-1), (0,1,0) and (1,0,0), the world vector (2,0,0) becomes
    // (0,0,2).
    return CVector3f(CVector3f::Dot(world, rotation.GetRow(0)), CVector3f::Dot(world, rotation.GetRow(1)),
                     CVector3f::Dot(world, rotation.GetRow(2)));
}

CVector3f AddVectors(const CVector3f& a, const CVector3f& b)
{
    return CVector3f(a.x + b.x, a.y + b.y, a.z + b.z);
}
} // namespace

const CRtti::TClassId& CGameCharacter::StaticClassId()
{
    // Built on the first call, so it is ready even during static initialisation, and its address
    // stays valid for GetClassId to hand out.
    static const CRtti::TClassId id("CGameCharacter");
    return id;
}

bool CGameCharacter::IsKindOf(const CRtti::TClassId& id) const
{
    return id == StaticClassId() || CDamageable::IsKindOf(id) || m_base.IsKindOf(id);
}

CGameCharacter::CGameCharacter(const CCharacterInfo& info)
    : CDamageable(info.health, info.health), m_base(*this)
{
    // These calls wait for the constructor body, when all members exist, since the base can call
    // back into its owner. A virtual call made that way still reaches this class's version, not a
    // derived one.
    m_base.SetGameCharacter(this);
    m_base.SetInfo(info);
}

CGameCharacter::CGameCharacter() : CGameCharacter(CCharacterInfo()) {}

CGameCharacter::~CGameCharacter() = default;

NCharacterSystem::CCharacterBase* CGameCharacter::GetCharacterBase() const
{
    // The override is const but must return a mutable pointer, hence the cast.
    return const_cast<CBase*>(&m_base);
}

void CGameCharacter::GetPfxInstance(CPfxInstance& out) const { out = m_base.GetPhysicsProxy(); }

float CGameCharacter::GetVerticalVelocity() const
{
    CPfxCharacterInstance* physics = GetPhysicsInstance();
    return physics ? physics->GetProxy().GetLinearVelocity().y : 0.0f;
}

CVector3f CGameCharacter::GetLinearVelocity() const
{
    CPfxCharacterInstance* physics = GetPhysicsInstance();
    return physics ? physics->GetProxy().GetLinearVelocity() : CVector3f(0.0f, 0.0f, 0.0f);
}

int32_t CGameCharacter::GetContactState() const
{
    const CPfxCharacterInstance* physics = GetPhysicsInstance();
    return physics ? physics->GetSupport().supportedState : E_PFX_UNSUPPORTED;
}

bool CGameCharacter::DoAct(const NAnimationSystem::EventIdString& act) { return DoAct(m_layers.size(), act); }

// The primary index is stored unchecked. UpdateRules and GetCurrentStateName test it before use,
// but SetLayerState called on the base passes it straight on, so an index past the end would set
// the state of all layers.
void CGameCharacter::SetLayers(std::vector<std::shared_ptr<NCharacterSystem::CRuleSystem>> layers,
                               size_t primary)
{
    m_layers = std::move(layers);
    m_primaryLayer = primary;
}

bool CGameCharacter::CanDoAct(size_t layer, const NAnimationSystem::EventIdString& act)
{
    // A valid index asks that layer alone, and a layer without rules refuses. With no layers at
    // all, index 0 already counts as past the end and the answer is false.
    if (layer < m_layers.size())
        return m_layers[layer] && m_layers[layer]->CanDoAct(act);
    bool any = false;
    for (const auto& rules : m_layers)
        any = (rules && rules->CanDoAct(act)) || any;
    return any;
}

bool CGameCharacter::DoAct(size_t layer, const NAnimationSystem::EventIdString& act)
{
    if (layer < m_layers.size())
        return m_layers[layer] && m_layers[layer]->DoAct(act);
    bool changed = false;
    // The call stands left of the "or" so that each layer with rules gets the act. With the
    // operands swapped, the first layer to accept it would keep the later ones from seeing it.
    for (const auto& rules : m_layers)
        changed = (rules && rules->DoAct(act)) || changed;
    return changed;
}

void CGameCharacter::SetModifier(size_t layer, const NAnimationSystem::ModifierIdString& modifier)
{
    // The loop covers both cases: one matching index, or all layers when the index is past the
    // end. Layers without rules are passed over.
    for (size_t i = 0; i < m_layers.size(); ++i)
        if ((layer == i || layer >= m_layers.size()) && m_layers[i])
            m_layers[i]->SetModifier(modifier, true);
}

void CGameCharacter::ResetRuleTriggers()
{
    for (const auto& rules : m_layers)
        if (rules)
            rules->ResetModifiers();
}

void CGameCharacter::SetLayerState(size_t layer, const NAnimationSystem::StateIdString& state)
{
    for (size_t i = 0; i < m_layers.size(); ++i)
        if ((layer == i || layer >= m_layers.size()) && m_layers[i])
            m_layers[i]->SetState(state);
}

const NAnimationSystem::StateIdString& CGameCharacter::GetCurrentStateName() const
{
    if (m_primaryLayer < m_layers.size() && m_layers[m_primaryLayer])
        return m_layers[m_primaryLayer]->GetCurrentStateName();
    // The qualified name bypasses virtual dispatch. A plain call would reach CBase's override,
    // which returns here, and recurse without end.
    return m_base.NCharacterSystem::CCharacterBase::GetCurrentStateName();
}

bool CGameCharacter::IsLayerAnimationFinished(size_t layer) const
{
    const NCharacterSystem::ICharacterAnimationSource* source = m_base.GetAnimationSource();
    if (layer < m_layers.size())
        return source && source->IsLayerAnimationFinished(layer);
    // Layers without rules are asked too, unlike in the state tests. A missing source counts as
    // unfinished, yet with no layers the loop never runs and the answer is true.
    for (size_t i = 0; i < m_layers.size(); ++i)
        if (!source || !source->IsLayerAnimationFinished(i))
            return false;
    return true;
}

// One layer can veto: if three states carry the flag and the fourth does not, the result is false.
// Layers without rules have no say, so a character with no rules at all is allowed everything
// tested here.
template <class TTest> bool CGameCharacter::AllLayerStates(TTest test) const
{
    for (const auto& rules : m_layers)
    {
        if (!rules)
            continue;
        const NAnimationSystem::CState* state = LayerState(*rules);
        if (!state || !test(state->GetFlags()))
            return false;
    }
    return true;
}

bool CGameCharacter::StatesAllowRotation() const
{
    return AllLayerStates([](uint32_t flags) { return (flags & kStateCanRotate) != 0; });
}

bool CGameCharacter::StatesAllowMovement() const
{
    return AllLayerStates([](uint32_t flags) { return (flags & kStateCanMove) != 0; });
}

bool CGameCharacter::StatesAllowAim() const
{
    return AllLayerStates(HasStateFlag(NAnimationSystem::kStateCanAim));
}

bool CGameCharacter::StatesAllowInventory() const
{
    return AllLayerStates(HasStateFlag(NAnimationSystem::kStateCanUseInventory));
}

bool CGameCharacter::StatesAllowStanceChange() const
{
    return AllLayerStates(HasStateFlag(NAnimationSystem::kStateCanChangeStance));
}

bool CGameCharacter::StatesAutoCockOnReload() const
{
    return AllLayerStates(HasStateFlag(NAnimationSystem::kStateAutoCockOnReload));
}

bool CGameCharacter::StatesAllowFire() const
{
    return AllLayerStates(HasStateFlag(NAnimationSystem::kStateCanFire));
}

bool CGameCharacter::StatesAllowLookAtIK() const
{
    return AllLayerStates(HasStateFlag(NAnimationSystem::kStateCanUseLookAtIK));
}

bool CGameCharacter::StatesForceUpright() const
{
    // The opposite of AllLayerStates: a single state with the flag is enough, and layers without
    // rules or a current state count as no. With no layers the result is false.
    return std::any_of(m_layers.begin(), m_layers.end(), [](const auto& rules) {
        const NAnimationSystem::CState* state = rules ? LayerState(*rules) : nullptr;
        return state && (state->GetFlags() & kStateForceUpright) != 0;
    });
}

void CGameCharacter::UpdateRules(bool fire)
{
    // Set before the acts below, so the primary layer's rules handle them with the alive flag
    // matching the current health.
    if (m_primaryLayer < m_layers.size() && m_layers[m_primaryLayer])
        m_layers[m_primaryLayer]->SetAlive(GetHealth() > 0.0f);
    for (const auto& rules : m_layers)
    {
        if (!rules)
            continue;
        const auto& instance = rules->GetInstance();
        if (fire)
        {
            rules->DoAct(rules->GetUpdateAct());
            // The idle act is a fallback, offered only if the transition count is still zero after
            // the update act. A layer without an instance gets the update act alone.
            if (instance && instance->GetTransitionsTested() == 0)
                rules->DoAct(rules->GetIdleAct());
        }
        // Clearing has to follow the check above, which reads these counters. It also happens
        // without fire, so the next pass starts from zero.
        if (instance)
            instance->ClearCounters();
    }
}

void CGameCharacter::ApplyProxyShape()
{
    CPfxCharacterInstance* physics = GetPhysicsInstance();
    // The comparison keeps repeated calls from setting a stance the body already has.
    if (physics && physics->GetStance() != m_proxyShape)
        physics->SetStance(m_proxyShape);
}

// Kinematic: the position steps and the proxy follows; else the proxy is
// integrated and the character stands where it ends.
void CGameCharacter::HandToProxy(const CVector3f& velocity, const CVector3f& positionStep, float dt)
{
    // Only this branch uses the position step; the proxy branch is driven by the velocity. The two
    // arguments differ only in the root-and-extra mode.
    if (IsKinematic())
    {
        const CVector3f position = m_base.GetWorldTransform().GetTranslation();
        m_base.SetWorldVelocity(velocity);
        m_base.SetPosition(AddVectors(position, positionStep * dt));
        return;
    }
    // The velocity is recorded even when there is no body, in which case the character stays where
    // it is.
    m_base.SetWorldVelocity(velocity);
    CPfxCharacterInstance* physics = GetPhysicsInstance();
    if (!physics)
        return;
    physics->SetOrientation(m_base.GetTargetOrientation());
    SPfxCharacterInput input;
    input.velocity = velocity;
    // A proxy that meets nothing (a ghost, such as a corpse) has no ground to
    // land on: it moves as it is driven, without gravity, instead of falling
    // through the world.
    input.fly = physics->IsNoCollision();
    // The order matters: the update takes the input, the integration moves the proxy, and only
    // then is there a new place to copy back.
    physics->Update(input, dt);
    physics->GetProxy().Integrate(dt);
    MoveToProxy();
}

void CGameCharacter::MoveToProxy()
{
    CPfxCharacterInstance* physics = GetPhysicsInstance();
    if (!physics)
        return;
    CMatrix4f placed;
    physics->GetTransform(placed, true);
    CMatrix4f world = m_base.GetWorldTransform();
    // Only the translation is taken from the proxy. The character's rotation is kept, because the
    // proxy was given the target orientation, which the character may still be turning towards.
    world.SetTranslation(placed.GetTranslation());
    m_base.SetWorldTransform(world);
}

void CGameCharacter::ApplyMotion(float dt)
{
    if (dt <= 0.00001f)
        return;
    const NCharacterSystem::CAnimationControl* control = m_base.GetAnimationControl();
    const CVector3f root = control ? control->GetRootVelocity() : CVector3f(0.0f, 0.0f, 0.0f);
    const CVector3f extra = m_base.TakeExtraVelocity();
    const bool turns = m_motionMode <= E_MOTION_EXTRA ||
                       (m_motionMode >= E_MOTION_TARGET_FRAME && m_motionMode <= E_MOTION_ANCHORED);
    // Applied before the world matrix is read below, so the velocities are turned by the new
    // heading.
    if (turns)
        m_base.ApplyRootRotation();
    const CMatrix4f& world = m_base.GetWorldTransform();
    // Velocities handed on in modes 5 to 7 follow the base's convention.
    auto handed = [this, &world](const CVector3f& local) {
        // Either a world vector, or the local one with x mirrored: (1,0,2) is handed on as
        // (-1,0,2).
        if (m_base.IsWorldSpaceVelocity())
            return CVector3f::TransformNormal(local, world);
        return CVector3f(-local.x, local.y, local.z);
    };
    // Modes without a case of their own, such as 3, 8 and 9, hand nothing to the proxy but still
    // reach the clean-up after the switch.
    switch (m_motionMode)
    {
    case E_MOTION_ROOT_AND_EXTRA:
        // The motion scale affects only the velocity, not the kinematic step. With root z 2, scale
        // 1.5 and extra z 1, the velocity is 4 and the step velocity 3, both before turning into
        // world space.
        HandToProxy(CVector3f::TransformNormal(AddVectors(root * m_motionScale, extra), world),
                    CVector3f::TransformNormal(AddVectors(root, extra), world), dt);
        break;
    case E_MOTION_ROOT:
    {
        const CVector3f velocity = CVector3f::TransformNormal(root, world);
        HandToProxy(velocity, velocity, dt);
        break;
    }
    case E_MOTION_EXTRA:
    {
        const CVector3f velocity = CVector3f::TransformNormal(extra, world);
        HandToProxy(velocity, velocity, dt);
        break;
    }
    case E_MOTION_KEEP_VELOCITY:
    {
        CVector3f local = ToLocal(m_base.GetWorldVelocity(), CharacterRotationOf(world));
        local.x = -local.x;
        HandToProxy(local, local, dt);
        break;
    }
    case E_MOTION_TARGET_FRAME:
    case E_MOTION_TARGET_FRAME_SCALED:
    {
        // The root velocity goes to world space by the character's rotation, then into the frame
        // of the target orientation. Once the character faces its target the two cancel and the
        // root velocity comes out unchanged.
        CVector3f reexpressed = ToLocal(CVector3f::TransformNormal(root, CharacterRotationOf(world)),
                                        m_base.GetTargetOrientation());
        // Scaled before the extra velocity is added, so only the root's share along the target's z
        // axis changes: z 2 with a forward scale of 0.5 gives 1.
        if (m_motionMode == E_MOTION_TARGET_FRAME_SCALED && m_controlState)
            reexpressed.z *= m_controlState->forwardScale;
        const CVector3f velocity = handed(AddVectors(reexpressed, extra));
        HandToProxy(velocity, velocity, dt);
        break;
    }
    case E_MOTION_ANCHORED:
    {
        // The root velocity is left out here; only the extra velocity moves an anchored character.
        const CVector3f velocity = handed(extra);
        HandToProxy(velocity, velocity, dt);
        break;
    }
    default:
        break;
    }
    // Repeated small rotations let the rows drift from unit length and right angles, which ToLocal
    // depends on, so the matrix is squared up after each motion step.
    CMatrix4f settled = m_base.GetWorldTransform();
    settled.Orthonormalize();
    m_base.SetWorldTransform(settled);
}

void CGameCharacter::ComputeVelocity(float dt)
{
    const CMatrix4f& world = m_base.GetWorldTransform();
    if (dt > 0.0f)
    {
        // Derived from the distance actually covered, replacing the velocity stored earlier: 0.5
        // moved in 0.25 seconds gives 2.
        const CVector3f moved = world.GetTranslation() - m_previousTransform.GetTranslation();
        m_base.SetWorldVelocity(moved * (1.0f / dt));
    }
    // Updated for a zero dt too, so a move made during such a step is not counted in the next
    // velocity.
    m_previousTransform = world;
}

bool CGameCharacter::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_base.GetWorldTransform();
    return true;
}

void CGameCharacter::SetTransform(const CMatrix4f& transform)
{
    const bool anchored = m_motionMode == E_MOTION_ANCHORED || m_motionMode == E_MOTION_ANCHORED_STILL;
    CPfxCharacterInstance* physics = GetPhysicsInstance();
    if (!anchored || !physics)
    {
        m_base.SetBaseTransform(transform);
        return;
    }
    // The base places the proxy at the translation; move it on to the anchor.
    m_base.SetBaseTransform(transform);
    const NCharacterSystem::CAnimationControl* control = m_base.GetAnimationControl();
    const CVector3f bone =
        control ? control->GetBoneTransform(kAnchorBone).GetTranslation() : CVector3f(0.0f, 0.0f, 0.0f);
    // The offset is added in model space, before the transform, so it turns with the character.
    // With the default offset of -0.9, a bone 1.0 above the origin puts the proxy 0.1 above it.
    const CVector3f anchor = CVector3f::TransformCoord(AddVectors(bone, m_anchorOffset), transform);
    physics->SetPosition(anchor.x, anchor.y, anchor.z);
}

void CGameCharacter::RotateTowardsTarget(float dt, bool force)
{
    // Force skips only the layers' permission; a pending target, positive health and the turn flag
    // are still required.
    if (!m_base.HasFlag(NCharacterSystem::CCharacterBase::kTargetOrientationFlag) || !(GetHealth() > 0.0f) ||
        (m_flags & kTurnFlag) == 0 || (!force && !StatesAllowRotation()))
        return;
    CQuaternion current;
    current.FromMatrix(m_base.GetWorldTransform());
    CQuaternion target;
    target.FromMatrix(m_base.GetTargetOrientation());
    const float angle = CQuaternion::AngleBetween(current, target);
    // The matrix round trip leaves a snapped turn a rounding error short.
    if (angle < kArrivedAngle)
    {
        m_base.SetFlag(NCharacterSystem::CCharacterBase::kTargetOrientationFlag, false);
        return;
    }
    if (!m_avatar)
        return;
    // A rate given through SetTurnRate serves one turning step; after that the avatar's rate
    // applies again unless a new one is set.
    if (!m_turnRateSet)
        m_turnRate = m_avatar->GetTurnRate();
    m_turnRateSet = false;
    // The fraction of the remaining angle covered now: a rate of 3 over 0.1 seconds covers 0.3 of
    // 1.2 radians, a step of 0.25. At 1 or more the turn snaps to the target instead of
    // overshooting.
    const float step = m_turnRate * dt / angle;
    CQuaternion turned = current;
    if (step >= 1.0f)
    {
        turned = target;
        if (m_controlState)
            m_controlState->turning = false;
    }
    else
        CQuaternion::Slerp(target, turned, step);
    CMatrix4f rotation;
    turned.ToMatrix(rotation);
    // Rebuilt from the turned rotation and the old translation, so the character turns on the
    // spot.
    CMatrix4f world = rotation;
    world.SetTranslation(m_base.GetWorldTransform().GetTranslation());
    m_base.SetWorldTransform(world);
}

void CGameCharacter::CBase::ResetController() { m_owner.ResetController(); }

bool CGameCharacter::ResetController()
{
    if (!m_avatar)
        return false;
    // Calls the base's own reset by its separate name, since ResetController on the base leads
    // back to this method. Without an avatar the base is not reset either.
    m_base.ResetBaseController();
    return m_avatar->AssignController();
}

// Common gate for both ways of asking for a ragdoll. An accepted request replaces the stored
// owner, even if no ragdoll is obtained afterwards.
bool CGameCharacter::GuardRagdollRequest(int32_t ownerId)
{
    if (IsPlayer())
        return false;
    m_ragdollOwnerId = ownerId;
    // Reasons left from a ragdoll no longer held are dropped, so they cannot keep the next one
    // from being released.
    if (!m_base.GetRagdollInstance())
        m_ragdollFlags = 0;
    return true;
}

bool CGameCharacter::RequestRagdoll(int32_t ownerId)
{
    if (!GuardRagdollRequest(ownerId))
        return false;
    m_base.SetRagdollWanted(true);
    m_base.RequestRagdoll();
    // Bit 0 is the reason recorded for plain requests; AcquireRagdollFor records the caller's own
    // bits. It is set whether or not a ragdoll was obtained.
    m_ragdollFlags |= 1u;
    return m_base.GetRagdollInstance() != nullptr;
}

void CGameCharacter::WithdrawRagdollRequest(uint32_t flags)
{
    // Each bit is one reason to keep the ragdoll: with flags 5, withdrawing 1 leaves 4 and it
    // stays; withdrawing 4 as well releases it.
    m_ragdollFlags &= ~flags;
    // The last reason gone, the ragdoll goes back to the pool.
    if (m_ragdollFlags == 0 && m_base.GetRagdollInstance())
    {
        // Goes through the base's override to the character's virtual ReleaseRagdoll, so a derived
        // character's version runs as well.
        m_base.ReleaseRagdoll();
        m_base.SetRagdollWanted(false);
    }
}

bool CGameCharacter::AcquireRagdollFor(uint32_t flags, int32_t ownerId)
{
    if (!GuardRagdollRequest(ownerId))
        return false;
    m_base.AcquireRagdoll(true);
    m_ragdollFlags |= flags;
    return m_base.GetRagdollInstance() != nullptr;
}

void CGameCharacter::SetAlpha(float alpha)
{
    // Both the entry and the model instance inside it may be null, for the character's own model
    // and for its parts.
    if (SGameModelInstance* own = m_base.GetModelInstance(); own && own->instance)
        own->instance->SetAlpha(alpha);
    for (SGameModelInstance* part : m_base.GetPartInstances())
        if (part && part->instance)
            part->instance->SetAlpha(alpha);
}

// Squared limits stand for scaled distances of 7, 20, 50 and 100. At distance 30 with factor 2,
// 900 / 4 is 225, which is level 1. A value equal to a limit falls into the next level, and a
// factor of zero or less leaves the distance unscaled.
int32_t CGameCharacter::LodLevelFor(float distanceSquared, float factor)
{
    const float v = factor > 0.0f ? distanceSquared / (factor * factor) : distanceSquared;
    int32_t level = 0;
    while (level < 4 && !(v < kLodLevelLimits[level]))
        ++level;
    return level;
}

int32_t CGameCharacter::GetLodLevel() const
{
    const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!cameras)
        return 0;
    const NGraphicsEngine::CCamera& camera = cameras->GetActiveCamera();
    // The model is placed at the render transform.
    const CVector3f position = m_base.GetRenderTransform().GetTranslation();
    return LodLevelFor(CVector3f::DistanceSquared(camera.world.GetTranslation(), position),
                       camera.zoomFactor);
}
