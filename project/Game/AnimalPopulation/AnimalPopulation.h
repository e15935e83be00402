#pragma once
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationDefinition.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAnimalPopulationManager;
class CAnimalType;

// A share of a sex's animals and the paper-doll specification they get.
struct SPaperDollShare
{
    int32_t share = 1;
    int32_t specification = -1;
};

// A runtime group of a population.
struct SPopulationGroup
{
    bool enabled = true;
    std::vector<CPopulationAnimal*> members;
    CPopulationAnimal* leader = nullptr;
    float radius = 50.0f;
};

// The animals of one animal type in one area of the reserve.
class CAnimalPopulation
{
public:
    // Creates males + females animals, the males first, and hands out the
    // paper-doll specifications of each sex by their shares.
    CAnimalPopulation(CAnimalPopulationManager& manager, int32_t index, CAnimalType& type, int32_t males,
                      int32_t females, std::string forbiddenMapPath,
                      const std::vector<SPaperDollShare>& maleDolls,
                      const std::vector<SPaperDollShare>& femaleDolls);
    ~CAnimalPopulation();
    CAnimalPopulation(const CAnimalPopulation&) = delete;
    CAnimalPopulation& operator=(const CAnimalPopulation&) = delete;

    int32_t GetIndex() const { return m_index; }
    CAnimalType& GetType() const { return m_type; }
    const std::string& GetForbiddenMapPath() const { return m_forbiddenMapPath; }
    const std::vector<std::unique_ptr<CPopulationAnimal>>& GetAnimals() const { return m_animals; }
    int32_t GetAnimalCount() const { return static_cast<int32_t>(m_animals.size()); }

    // A weight in the sex's bounds of the type, and the size percent it gives.
    void DrawWeight(CPopulationAnimal& animal);
    // n groups, each without a leader and with radius 50.
    void ResetGroups(int32_t count);
    void BuildGroup(int32_t group, const SGroupDefinition& definition);
    const std::vector<SPopulationGroup>& GetGroups() const { return m_groups; }
    // Numbers the animals from first on; the next free number.
    int32_t AssignSerials(int32_t first);

    bool GetMayReport() const { return m_mayReport; }
    void SetMayReport(bool mayReport) { m_mayReport = mayReport; }
    float GetDefensiveInfluenceDist() const { return m_defensiveInfluenceDist; }
    void SetDefensiveInfluenceDist(float distance) { m_defensiveInfluenceDist = distance; }
    const std::string& GetDensityMapName() const { return m_densityMapName; }
    void SetDensityMapName(std::string name) { m_densityMapName = std::move(name); }
    int32_t GetRoundRobinCursor() const { return m_roundRobinCursor; }

private:
    void HandOutDolls(int32_t& next, int32_t sex, int32_t count, const std::vector<SPaperDollShare>& dolls);

    CAnimalPopulationManager& m_manager;
    int32_t m_index;
    CAnimalType& m_type;
    std::string m_forbiddenMapPath;
    std::string m_densityMapName;
    std::vector<std::unique_ptr<CPopulationAnimal>> m_animals;
    std::vector<SPopulationGroup> m_groups;
    float m_defensiveInfluenceDist = 50.0f;
    int32_t m_roundRobinCursor = 0;
    bool m_mayReport = true;
};
