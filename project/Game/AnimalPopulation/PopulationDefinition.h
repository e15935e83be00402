#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <vector>

class CAnimalPopulationManager;

// One "group%d" of a population definition.
struct SGroupDefinition
{
    int32_t radius = 0;
    int32_t males = 0;
    int32_t females = 0;
    int32_t minWeight = 0;
    int32_t maxWeight = 0;
    // Bits 24 to 31 the feature set (255: none), bits 0 to 23 all ones.
    int32_t feature = -1;
    int32_t reserved = -1;
    int32_t positionX = 0;
    int32_t positionZ = 0;
    int32_t interestTime = 0;
    int32_t interestPositionX = 0;
    int32_t interestPositionZ = 0;
    int32_t textureId = 0;
    bool enabled = true;
    bool wounded = false;
    float health = 0.0f;
    float visionSenseScale = 0.0f;
    float smellSenseScale = 0.0f;
    float hearingSenseScale = 0.0f;
};

// One population of a reserve as the populations file and the online
// service describe it.
struct SPopulationDefinition
{
    // Index into the manager's animal types; -1 until known.
    int32_t animal = -1;
    // Reserve x 100 + number.
    int32_t index = 0;
    // The animal type whose density map the population uses; -1 until set.
    int32_t densityType = -1;
    int32_t malesTotal = 0;
    int32_t femalesTotal = 0;
    // 1 takes full part, 0 lives without clues and calls, 2 has no animals.
    int32_t spawnLicense = 1;
    std::vector<SGroupDefinition> groups;
};

namespace NPopulationDefinitions
{
// The packed feature word of a "feature" value.
int32_t MakeFeatureWord(int32_t feature);

// Merges the file's populations of one reserve into the definitions. Reading
// stops at the first child without "index".
void ReadPopulation(std::vector<SPopulationDefinition>& definitions, const CPropertyContainer& root,
                    const CAnimalPopulationManager& manager, int32_t reserve);

// The definition with that index, or a new one appended.
SPopulationDefinition& FindOrAddDefinition(std::vector<SPopulationDefinition>& definitions, int32_t index);
} // namespace NPopulationDefinitions
