/*
 * Steps an animal body through its frame and names the controller for each of its states. Update
 * sends each phase number to one step: animation and movement at -1, the pose at 0, sounds and
 * upkeep at 1, the ground probe at 2, bones at 3 and following the ragdoll at 4. The component
 * keeps only controller keys; all else lives in the body, and later phases build on what earlier
 * ones left there.
 */
#include "Game/AnimalBehaviour/AnimalComponent.h"

#include "AI/AgentAvatar.h"
#include "Base/Hash.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalCharacterSounds.h"
#include "Game/Animation/AnimationControl.h"
#include "Game/Character/AgentAvatar.h"
#include "Graphics/GraphicsEngine.h"
#include "Physics/PfxCharacterInstance.h"

#include <algorithm>
#include <cstring>

namespace
{
uint32_t ControllerKeyOf(const char* className) { return HashLittle(className, std::strlen(className), 0); }
} // namespace

uint32_t CAnimalComponent::AnimalControllerKey()
{
    // Hashed once on the first call. The class name is the key, so it must match the controller's
    // registered name letter for letter.
    static const uint32_t key = ControllerKeyOf("CAnimalController");
    return key;
}

uint32_t CAnimalComponent::LandBirdControllerKey()
{
    static const uint32_t key = ControllerKeyOf("CLandBirdController");
    return key;
}

uint32_t CAnimalComponent::FloatingControllerKey()
{
    static const uint32_t key = ControllerKeyOf("CFloatingAnimalController");
    return key;
}

// Kinds 1 and 3 share the animal controller and kind 2 takes the land bird's. For another kind the
// main key stays 0.
void CAnimalComponent::Init(NCharacterSystem::CCharacterBase&)
{
    switch (m_body.GetAnimalKind())
    {
    case 1:
    case 3:
        m_mainController = AnimalControllerKey();
        break;
    case 2:
        m_mainController = LandBirdControllerKey();
        break;
    default:
        break;
    }
    m_floatingController = FloatingControllerKey();
}

uint32_t CAnimalComponent::GetControllerKey(const NAnimationSystem::StateIdString& state) const
{
    // The binary search needs the list sorted by state id. It stops at the first id not below the
    // wanted one, so a search for 7 among 3 and 9 lands on 9 and the equality check rejects it. A
    // listed state wins over the dead and main defaults.
    const uint32_t id = uint32_t(state.GetId());
    const auto found = std::lower_bound(
        m_stateControllers.begin(), m_stateControllers.end(), id,
        [](const std::pair<uint32_t, uint32_t>& pair, uint32_t wanted) { return pair.first < wanted; });
    if (found != m_stateControllers.end() && found->first == id)
        return found->second;
    return state == NAnimalAIKeys::S_DEAD() ? m_floatingController : m_mainController;
}

void CAnimalComponent::Update(float dt, int32_t phase, NCharacterSystem::CCharacterBase&)
{
    switch (phase)
    {
    case -1:
        PhaseAnimation(dt);
        break;
    case 0:
        PhasePose(dt);
        break;
    case 1:
        PhaseFrame(dt);
        break;
    case 2:
        PhaseGroundProbe();
        break;
    case 3:
        PhaseBones();
        break;
    case 4:
        // The body stands where its ragdoll lies; the proxy stays.
        m_body.GetBase().FollowRagdoll(true);
        break;
    default:
        break;
    }
}

void CAnimalComponent::PhaseAnimation(float dt)
{
    // The modifiers are rebuilt each frame, with the species modifier first, so one from the last
    // frame does not linger.
    m_body.m_modifiers.clear();
    if (m_body.GetSpeciesModifier().GetId() != 0)
    {
        m_body.SetModifier(m_body.GetSpeciesModifier());
        // The qualified call goes straight to the base class version, past any override in the
        // animal class.
        m_body.CGameCharacter::SetModifier(m_body.GetLayerCount(), m_body.GetSpeciesModifier());
    }
    m_body.ComputeVelocity(dt);
    m_body.RotateTowardsTarget(dt, false);
    m_body.ApplyMotion(dt);
    if (!m_body.IsGhostMode())
        if (CPfxCharacterInstance* proxy = m_body.GetPhysicsInstance())
            if (proxy->IsNoCollision())
                proxy->SetNoCollision(false);
    m_body.UpdateLookAt(dt);
    m_body.UpdateInterestPoint(dt);
    NCharacterSystem::CAnimationControl* control = m_body.GetBase().GetAnimationControl();
    // The control may be missing; movement and rules still run then. The rules come after the
    // layers have advanced and before the track events are handled, so they see this frame's
    // layers.
    if (control)
    {
        control->UpdateLayers(dt);
        control->ExtractRootMotion(dt);
    }
    m_body.UpdateRules(true);
    if (control)
        control->ProcessTrackEvents(dt);
}

// Advances the clips, readies the ragdoll, lets the body change its state and only then samples
// the final pose. Sampling before UpdatePoseEnd would leave a dead state set there unseen until
// the next frame.
void CAnimalComponent::PhasePose(float dt)
{
    NCharacterSystem::CCharacterBase& base = m_body.GetBase();
    base.UpdateAnimation(dt);
    base.KeepRagdollInWorld();
    base.AcquireRagdoll(false);
    base.DriveRagdoll(dt);
    m_body.UpdatePoseBegin(dt);
    m_body.UpdatePoseMiddle(dt);
    m_body.UpdatePoseEnd();
    // The clips moved on in UpdateAnimation: this only samples them again,
    // with the constraints, the ragdoll and the modifiers.
    if (NCharacterSystem::CAnimationControl* control = base.GetAnimationControl())
    {
        // A step of 0 keeps the clips from advancing twice in one frame.
        control->UpdatePose(0.0f);
        control->ApplyPoseModifiers();
    }
    // The lean's bone turns go onto the pose just built.
    m_body.ApplyBoneTurns();
    // Comes last, so the targets are worked out from the pose with the bone turns in it.
    base.UpdateIKTargets(dt);
}

void CAnimalComponent::PhaseFrame(float dt)
{
    m_body.ResetRuleTriggers();
    IAnimalSoundHost* host = m_body.GetSoundHost();
    // Sounds are made on the first frame with a running sound system; a body without a host stays
    // silent.
    if (!m_body.GetSounds() && host && host->HasSoundSystem())
        m_body.SetSounds(std::make_unique<CAnimalCharacterSounds>(m_body, *host));
    if (CAnimalCharacterSounds* sounds = m_body.GetSounds())
        sounds->Update(dt);
    if (m_body.GetHealth() <= 0.0f)
        m_body.UpdateDead(dt);
    NVumAI::CPathfindAgentWrapper& wrapper = m_body.GetPathfindWrapper();
    // Only a wrapper that has been created has an agent to move.
    if (wrapper.created)
        NVumAI::UpdateObstacleAgent(wrapper, m_body.GetWorldMatrix());
}

void CAnimalComponent::PhaseGroundProbe()
{
    // A corpse lying still needs no ground under it.
    if (m_body.IsLyingDead())
        return;
    m_body.ProbeGround();
}

void CAnimalComponent::PhaseBones()
{
    NCharacterSystem::CCharacterBase& base = m_body.GetBase();
    base.DriveRagdollFromPose();
    // Read after the ragdoll has been driven from the pose, so the centre belongs to this frame's
    // bones.
    m_body.m_bodyCentre = base.GetBoneWorldTransform(CAnimalCharacter::kProxyBone).GetTranslation();
    // The frame counter marks which graphics frame the stored transform belongs to.
    base.StoreRenderTransform(NGraphicsEngine::GetGraphicsFrameCounter());
    m_body.SetVisible(m_body.IsVisible());
}
