/*
 * Lets incoming spawn data read and edit a vector of population definitions by position. Most
 * calls go through At, which checks the range: outside it, getters give -1 or a default group and
 * setters do nothing. AddPopulation comes first and returns the position the setters take;
 * ResizeGroups must come before SetGroup, which neither grows the list nor resets the totals.
 */
#include "Game/AnimalPopulation/PopulationSpawnTarget.h"

#include "Game/AnimalPopulation/AnimalPopulationManager.h"

int32_t CPopulationSpawnTarget::GetAnimalTypeCount() const
{
    return static_cast<int32_t>(m_manager.GetAnimalTypes().size());
}

int32_t CPopulationSpawnTarget::FindAnimalTypeIndex(int32_t speciesId) const
{
    return m_manager.FindAnimalTypeIndex(speciesId);
}

int32_t CPopulationSpawnTarget::GetPopulationCount() const
{
    return static_cast<int32_t>(m_definitions.size());
}

// The pointer leads into the vector, so it must not be kept across AddPopulation, which may move
// the elements.
SPopulationDefinition* CPopulationSpawnTarget::At(int32_t population) const
{
    if (population < 0 || size_t(population) >= m_definitions.size())
        return nullptr;
    return &m_definitions[size_t(population)];
}

int32_t CPopulationSpawnTarget::GetPopulationId(int32_t population) const
{
    const SPopulationDefinition* definition = At(population);
    return definition ? definition->index : -1;
}

int32_t CPopulationSpawnTarget::GetPopulationAnimal(int32_t population) const
{
    const SPopulationDefinition* definition = At(population);
    return definition ? definition->animal : -1;
}

int32_t CPopulationSpawnTarget::AddPopulation(int32_t id)
{
    // The other fields keep their defaults, so animal and density type stay -1 until their setters
    // run.
    m_definitions.emplace_back();
    m_definitions.back().index = id;
    return GetPopulationCount() - 1;
}

void CPopulationSpawnTarget::SetPopulationAnimal(int32_t population, int32_t animalTypeIndex)
{
    if (SPopulationDefinition* definition = At(population))
        definition->animal = animalTypeIndex;
}

void CPopulationSpawnTarget::SetPopulationLicense(int32_t population, int32_t license)
{
    SPopulationDefinition* definition = At(population);
    if (!definition)
        return;
    definition->spawnLicense = license;
    // Licence 2 stands for a population without animals, so its groups go too; a later SetGroup
    // finds nothing to write to unless ResizeGroups runs again.
    if (license == 2)
        definition->groups.clear();
}

void CPopulationSpawnTarget::SetPopulationSpawnMap(int32_t population, int32_t spawnMapId)
{
    if (SPopulationDefinition* definition = At(population))
        definition->densityType = spawnMapId;
}

void CPopulationSpawnTarget::ResizeGroups(int32_t population, int32_t count)
{
    SPopulationDefinition* definition = At(population);
    if (!definition || count < 0)
        return;
    // Groups that remain keep their content and new ones take the struct's defaults. The totals
    // restart at 0 because SetGroup adds them up again.
    definition->groups.resize(size_t(count));
    definition->malesTotal = 0;
    definition->femalesTotal = 0;
}

SQuilmSpawnGroup CPopulationSpawnTarget::GetGroup(int32_t population, int32_t group) const
{
    SQuilmSpawnGroup out;
    const SPopulationDefinition* definition = At(population);
    if (!definition || group < 0 || size_t(group) >= definition->groups.size())
        return out;
    const SGroupDefinition& in = definition->groups[size_t(group)];
    out.radius = in.radius;
    out.males = in.males;
    out.females = in.females;
    out.minWeight = in.minWeight;
    out.maxWeight = in.maxWeight;
    // The feature and reserved words travel as the lower and upper feature; SetGroup maps them
    // back the same way.
    out.minFeature = in.feature;
    out.maxFeature = in.reserved;
    out.x = in.positionX;
    out.z = in.positionZ;
    out.interestTime = in.interestTime;
    out.interestX = in.interestPositionX;
    out.interestZ = in.interestPositionZ;
    out.textureId = in.textureId;
    out.active = in.enabled;
    out.wounded = in.wounded;
    return out;
}

void CPopulationSpawnTarget::SetGroup(int32_t population, int32_t group, const SQuilmSpawnGroup& value)
{
    SPopulationDefinition* definition = At(population);
    if (!definition || group < 0 || size_t(group) >= definition->groups.size())
        return;
    SGroupDefinition& out = definition->groups[size_t(group)];
    out.radius = value.radius;
    out.males = value.males;
    out.females = value.females;
    out.minWeight = value.minWeight;
    out.maxWeight = value.maxWeight;
    out.feature = value.minFeature;
    out.reserved = value.maxFeature;
    out.positionX = value.x;
    out.positionZ = value.z;
    out.interestTime = value.interestTime;
    out.interestPositionX = value.interestX;
    out.interestPositionZ = value.interestZ;
    out.textureId = value.textureId;
    out.enabled = value.active;
    out.wounded = value.wounded;
    // Added rather than assigned, so a group is to be written once after ResizeGroups: two groups
    // with 3 and 2 males give a total of 5. Health and the sense scales are not part of the
    // exchanged group and keep their values.
    definition->malesTotal += value.males;
    definition->femalesTotal += value.females;
}
