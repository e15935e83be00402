#include "Game/AnimalBehaviour/AnimalComponent.h"

#include "AI/AgentAvatar.h"
#include "Base/Hash.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalCharacterSounds.h"
#include "Game/Character/AgentAvatar.h"

#include <algorithm>
#include <cstring>

namespace
{
uint32_t ControllerKeyOf(const char* className) { return HashLittle(className, std::strlen(className), 0); }
} // namespace

uint32_t CAnimalComponent::AnimalControllerKey()
{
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
        m_body.OnPhaseStep("final physics step");
        break;
    default:
        break;
    }
}

void CAnimalComponent::PhaseAnimation(float dt)
{
    m_body.m_modifiers.clear();
    if (m_body.GetSpeciesModifier().GetId() != 0)
        m_body.SetModifier(m_body.GetSpeciesModifier());
    m_body.OnPhaseStep("species modifier");
    m_body.OnPhaseStep("pre-animation");
    m_body.OnPhaseStep("movement");
    m_body.OnPhaseStep(m_body.IsGhostMode() ? "proxy collisions kept" : "proxy collisions on");
    m_body.UpdateLookAt(dt);
    m_body.OnPhaseStep("look-at");
    m_body.UpdateInterestPoint(dt);
    m_body.OnPhaseStep("interest point");
    m_body.OnPhaseStep("animation layers");
    m_body.OnPhaseStep("layer bookkeeping");
    m_body.OnPhaseStep("track events");
}

void CAnimalComponent::PhasePose(float dt)
{
    m_body.OnPhaseStep("animated pose");
    m_body.OnPhaseStep("ragdoll");
    m_body.UpdatePoseBegin(dt);
    m_body.UpdatePoseMiddle(dt);
    m_body.UpdatePoseEnd();
    m_body.OnPhaseStep("pose steps");
    m_body.OnPhaseStep("animation control pose");
    m_body.OnPhaseStep("post-pose");
}

void CAnimalComponent::PhaseFrame(float dt)
{
    // The agent's team runs the avatar's controller once a frame; here the
    // avatar link only hears of the frame.
    if (m_body.GetAvatar())
        m_body.OnPhaseStep("avatar");
    m_body.OnPhaseStep("rule triggers");
    IAnimalSoundHost* host = m_body.GetSoundHost();
    if (!m_body.GetSounds() && host && host->HasSoundSystem())
        m_body.SetSounds(std::make_unique<CAnimalCharacterSounds>(m_body, *host));
    if (CAnimalCharacterSounds* sounds = m_body.GetSounds())
    {
        sounds->Update(dt);
        m_body.OnPhaseStep("sounds");
    }
    if (m_body.GetHealth() <= 0.0f)
    {
        m_body.UpdateDead(dt);
        m_body.OnPhaseStep("dead");
    }
    NVumAI::CPathfindAgentWrapper& wrapper = m_body.GetPathfindWrapper();
    if (wrapper.created)
    {
        NVumAI::UpdateObstacleAgent(wrapper, m_body.GetWorldMatrix());
        m_body.OnPhaseStep("obstacle agent");
    }
}

void CAnimalComponent::PhaseGroundProbe()
{
    // A corpse lying still needs no ground under it.
    if (m_body.IsLyingDead())
        return;
    m_body.OnPhaseStep("ground probe");
}

void CAnimalComponent::PhaseBones()
{
    m_body.OnPhaseStep("bone pass");
    m_body.m_bodyCentre = m_body.GetBase().GetBoneWorldTransform(2).GetTranslation();
    m_body.OnPhaseStep("matrix pass");
    m_body.SetVisible(m_body.IsVisible());
}
