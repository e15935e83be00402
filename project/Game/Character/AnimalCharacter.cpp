/*
 * Implements the animal character and the component that chooses a controller key for an animation
 * state. CreateAnimalComponents sets an animal up in a fixed order: the character's kind, then the
 * component, whose default key depends on that kind, then a pathfinding agent if the AI system
 * exists. State lookups use a table sorted by state id and fall back to the default keys.
 */
#include "Game/Character/AnimalCharacter.h"

#include "AI/AISystem.h"
#include "AI/PathfindingAgent.h"
#include "Base/Key.h"
#include "Game/Character/CharacterBase.h"
#include "System/Landscape/TerrainMap.h"

#include <algorithm>

const CRtti::TClassId& CAnimalCharacter::StaticClassId()
{
    static const CRtti::TClassId id("CAnimalCharacter");
    return id;
}

CAnimalCharacter::CAnimalCharacter(const CCharacterInfo& info)
    : CGameCharacter(info), m_kind(info.characterKind), m_pathfindWrapper(*this)
{
    // The record is a member, so the pointer handed over stays valid as long as the character
    // does.
    SetControlState(&m_controlStateRecord);
}

// The pointer set by CreateAnimalComponents does not own the component, so it is cleared before
// the owning slot is destroyed.
CAnimalCharacter::~CAnimalCharacter() { SetComponent(nullptr); }

void CAnimalCharacter::Init(const CCharacterInfo& info)
{
    m_kind = info.characterKind;
    GetBase().Init(info);
}

float CAnimalCharacter::GetHeightAboveTerrain() const
{
    const CVector3f position = GetBase().GetWorldTransform().GetTranslation();
    // Negative below the ground: at y 12 over terrain of height 10 the result is 2, at y 9 it is
    // -1.
    return position.y - GetTerrainHeight(position);
}

void CAnimalCharacter::SetPathfindingAgent(
    NVumAI::TIntrusivePointer<NVumAI::CAIPredefinedPathfindingAgent> agent)
{
    m_agent = std::move(agent);
}

bool CAnimalCharacter::CPathfindWrapper::IsStationary() const
{
    // Comparing squares avoids a square root. A speed of exactly 1 still counts as stationary; a
    // velocity of (1, 0, 1) gives 2 and does not.
    return m_owner.GetBase().GetWorldVelocity().LengthSquared() <= 1.0f;
}

void CAnimalComponent::Init(NCharacterSystem::CCharacterBase& character)
{
    m_floatingKey = MakeKeyFromString("CFloatingAnimalController");
    CGameCharacter* body = character.GetGameCharacter();
    if (!body || !body->IsKindOf(CAnimalCharacter::StaticClassId()))
        return;
    const int32_t kind = static_cast<CAnimalCharacter*>(body)->GetAnimalKind();
    // Any other kind leaves m_mainKey as it was.
    if (kind == 1 || kind == 3)
        m_mainKey = MakeKeyFromString("CAnimalController");
    else if (kind == 2)
        m_mainKey = MakeKeyFromString("CLandBirdController");
}

void CAnimalComponent::Update(float dt, int32_t phase, NCharacterSystem::CCharacterBase& character)
{
    (void)dt;
    (void)phase;
    (void)character;
}

void CAnimalComponent::SetStateTable(std::vector<std::pair<NAnimationSystem::StateIdString, uint32_t>> table)
{
    m_table = std::move(table);
    // GetControllerForState searches by halves, so the table must be ordered by id. States should
    // be unique: std::sort does not keep the order of equal ids.
    std::sort(m_table.begin(), m_table.end(),
              [](const auto& a, const auto& b) { return a.first.GetId() < b.first.GetId(); });
}

uint32_t CAnimalComponent::GetControllerForState(const NAnimationSystem::StateIdString& state) const
{
    const auto found = std::lower_bound(m_table.begin(), m_table.end(), state.GetId(),
                                        [](const auto& entry, auto id) { return entry.first.GetId() < id; });
    // lower_bound gives the first id not below the one sought. With ids 5 and 9, a search for 7
    // lands on 9, so equality must be tested too.
    if (found != m_table.end() && found->first == state)
        return found->second;
    static const NAnimationSystem::StateIdString kDead("S_DEAD");
    // Without a row of its own, the dead state takes the floating controller; a row in the table
    // overrides this.
    return state == kDead ? m_floatingKey : m_mainKey;
}

void CreateAnimalComponents(const SAnimalDescription& description, CAnimalCharacter& character)
{
    // Must come before the component's Init, which reads the kind stored here.
    character.Init(description.info);
    auto component = std::make_unique<CAnimalComponent>();
    component->Init(character.GetBase());
    character.SetComponent(component.get());
    // Moving the unique_ptr does not move the component, so the pointer just set stays valid.
    character.ComponentSlot() = std::move(component);
    NVumAI::CAISystem* ai = NVumAI::CAISystem::GetInstance();
    // Without an AI system the animal keeps its component but gets no pathfinding agent.
    if (!ai)
        return;
    NVumAI::TIntrusivePointer<NVumAI::CAIPredefinedPathfindingAgent> agent(
        new NVumAI::CAIPredefinedPathfindingAgent());
    agent->m_userFlagA = false;
    agent->SetSystem(ai->GetPathfinding());
    agent->SetEnabled(true);
    character.SetPathfindingAgent(agent);
    NVumAI::CreateCharacterPathfindingAgentBox(character.GetPathfindWrapper(), agent.Get(),
                                               ai->GetPathfinding());
}
