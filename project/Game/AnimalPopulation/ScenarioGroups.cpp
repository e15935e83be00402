/*
 * Lets scenario code enable, disable and look up one population group by population id and group
 * index, and place, remove or test clues through the clue manager. A group's enabled flag decides
 * whether a spawn or despawn does anything, so repeating either call has no effect. Between the
 * two, the members carry a link to the scenario spawn that enabled them.
 */
#include "Base/Matrix.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/ClueManager.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"

SPopulationGroup* CAnimalPopulationManager::GetScenarioGroup(int32_t populationId, int32_t group)
{
    CAnimalPopulation* population = FindPopulation(populationId);
    return population ? population->FindGroup(group) : nullptr;
}

void CAnimalPopulationManager::SpawnScenarioGroup(int32_t populationId, int32_t group, const CMatrix4f& transform,
                                                  const std::weak_ptr<NScenario::CScnAnimalSpawn>& link)
{
    CAnimalPopulation* population = FindPopulation(populationId);
    SPopulationGroup* target = population ? population->FindGroup(group) : nullptr;
    // A group that is already enabled keeps its place and its present link; a second spawn cannot
    // take it over.
    if (!target || target->enabled)
        return;
    population->EnableGroupAt(group, transform, 1);
    for (CPopulationAnimal* member : target->members)
        member->SetScenarioLink(link);
}

void CAnimalPopulationManager::DespawnScenarioGroup(int32_t populationId, int32_t group)
{
    CAnimalPopulation* population = FindPopulation(populationId);
    SPopulationGroup* target = population ? population->FindGroup(group) : nullptr;
    if (!target || !target->enabled)
        return;
    population->DisableGroup(group);
    // Members stay in the group after it is disabled, so their link and followed spline are
    // cleared here, or the next use would start with the old ones.
    for (CPopulationAnimal* member : target->members)
    {
        member->SetScenarioLink({});
        member->followedSpline.reset();
        member->enableValue = 0;
    }
}

const SClue* CAnimalPopulationManager::PlaceClue(CPopulationAnimal& animal, int32_t clueType, float u, float v,
                                                 float directionU, float directionV, float parameter, bool creator)
{
    const auto& types = m_clues->GetClueTypes();
    // The type is an index into the loaded list: with five types, 0 to 4 pass and 5 gives null.
    if (clueType < 0 || size_t(clueType) >= types.size())
        return nullptr;
    return m_clues->AddClue(animal, *types[size_t(clueType)], u, v, directionU, directionV, parameter, false,
                            creator);
}

void CAnimalPopulationManager::RemoveAnimalClues(const CPopulationAnimal& animal)
{
    m_clues->RemoveCluesOfAnimal(animal);
}

bool CAnimalPopulationManager::IsClueInView(const SClue& clue) const { return m_clues->IsClueInView(clue); }
