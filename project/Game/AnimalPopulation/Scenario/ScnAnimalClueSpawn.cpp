/*
 * Leaves one clue of the parent spawn's animal at a set place and reports when the player finds
 * it. SetProperties reads the placement and the events; the clue is then made at scenario start or
 * on the create event, through the parent, which picks the clue type. From then on Update compares
 * the player's position with the clue's until it is found. The clue pointer is borrowed and is
 * dropped when the scenario stops.
 */
#include "Game/AnimalPopulation/Scenario/ScnAnimalClueSpawn.h"

#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpawn.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/World/Scenario/ScenarioManager.h"

#include <cmath>

namespace NScenario
{
// The create channel holds this object as a handler, so it must be let go before the object is
// gone.
CScnAnimalClueSpawn::~CScnAnimalClueSpawn() { m_create.Unsubscribe(this); }

void CScnAnimalClueSpawn::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    if (node.GetMatrix(CPropertyContainer::MakeKey("world"), m_placement))
    {
        // Clues lie on whole metres: x and z are rounded half up.
        m_placement.m[3][0] = std::trunc(m_placement.m[3][0] + 0.5f);
        m_placement.m[3][2] = std::trunc(m_placement.m[3][2] + 0.5f);
    }
    node.GetFloat(kParameterKey, m_parameter);
    node.GetBool(kSpawnAtStartKey, m_spawnAtStart);
    node.GetInt(CPropertyContainer::MakeKey("clue_type"), m_kind);
    CSendEvent::LoadAndSubscribe(m_create, kCreateEventKey, this, "", node);
    CSendEvent::Load(m_examined, kExaminedEventKey, "", node);
    CSendEvent::Load(m_foundEvent, kFoundEventKey, "", node);
    RegisterScenarioObject(GetSelfPointer(), this);
}

bool CScnAnimalClueSpawn::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_placement;
    return true;
}

void CScnAnimalClueSpawn::OnScenarioStart()
{
    if (m_spawnAtStart)
        CreateClue();
}

void CScnAnimalClueSpawn::OnScenarioStop()
{
    // The clue is the population's: it goes when the spawn despawns its group.
    m_found = false;
    m_clue = nullptr;
}

void CScnAnimalClueSpawn::HandleEvent(CEventChannel* channel, void*)
{
    if (m_create.Contains(channel))
        CreateClue();
}

void CScnAnimalClueSpawn::CreateClue()
{
    const std::shared_ptr<CGameObject> parent = GetParent();
    // While a clue is held, another create event changes nothing; after OnScenarioStop one can be
    // made again.
    if (!parent || m_clue)
        return;
    // The class check makes the cast below valid; under a parent of another class no clue is made.
    if (*parent->GetClassId() != CScnAnimalSpawn::StaticClassId())
        return;
    // This may be null, for example when the group has no animal; a later create event then tries
    // again.
    m_clue = static_cast<CScnAnimalSpawn&>(*parent).CreateClue(m_placement, m_kind, m_parameter);
    m_found = false;
}

CVector3f CScnAnimalClueSpawn::ClueWorldPosition(const SClue& clue)
{
    CVector3f position(NWorldGrid::ToX(clue.u), 0.0f, NWorldGrid::ToZ(clue.v));
    // Without a manager the height stays 0.
    if (const CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance())
        position.y = populations->GetWorld().GetTerrainHeight(position);
    return position;
}

void CScnAnimalClueSpawn::GetClueTransform(CMatrix4f& out) const
{
    out = m_placement;
    if (m_clue)
        out.SetTranslation(ClueWorldPosition(*m_clue));
}

bool CScnAnimalClueSpawn::Update(float)
{
    // Once found, the event is not sent again until a new clue or a scenario stop clears the flag.
    if (m_found || !m_clue)
        return true;
    const IScenarioHost* host = GetScenarioHost();
    CVector3f player;
    if (!host || !host->GetPlayerPosition(player))
        return true;
    // Strictly inside the range.
    const float distance = (ClueWorldPosition(*m_clue) - player).Length();
    if (distance < host->GetGpsRange() && host->IsClueInView(*m_clue))
    {
        m_foundEvent.Send(nullptr);
        m_found = true;
    }
    return true;
}
} // namespace NScenario
