/*
 * Presents a caller's vector of population definitions as the target that spawn data writes to. It
 * copies nothing: edits land directly in that vector, and species are looked up in the manager, so
 * both must outlive this object.
 */
#pragma once
#include "Game/AnimalPopulation/PopulationDefinition.h"
#include "Online/QuilmSpawnData.h"

#include <vector>

class CAnimalPopulationManager;

// The population definitions of a reserve as the online service's spawn
// data reaches them.
class CPopulationSpawnTarget final : public IQuilmPopulationTarget
{
public:
    CPopulationSpawnTarget(std::vector<SPopulationDefinition>& definitions,
                           const CAnimalPopulationManager& manager)
        : m_definitions(definitions), m_manager(manager)
    {
    }

    int32_t GetAnimalTypeCount() const override;
    int32_t FindAnimalTypeIndex(int32_t speciesId) const override;
    int32_t GetPopulationCount() const override;
    // Gives the definition's index field, not its place in the vector; the other calls take the
    // place.
    int32_t GetPopulationId(int32_t population) const override;
    int32_t GetPopulationAnimal(int32_t population) const override;
    int32_t AddPopulation(int32_t id) override;
    void SetPopulationAnimal(int32_t population, int32_t animalTypeIndex) override;
    void SetPopulationLicense(int32_t population, int32_t license) override;
    void SetPopulationSpawnMap(int32_t population, int32_t spawnMapId) override;
    void ResizeGroups(int32_t population, int32_t count) override;
    SQuilmSpawnGroup GetGroup(int32_t population, int32_t group) const override;
    void SetGroup(int32_t population, int32_t group, const SQuilmSpawnGroup& value) override;

private:
    SPopulationDefinition* At(int32_t population) const;

    // Being a reference, it lets the const At hand out definitions that the setters can change.
    std::vector<SPopulationDefinition>& m_definitions;
    const CAnimalPopulationManager& m_manager;
};
