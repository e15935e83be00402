#pragma once
#include "Game/AnimalPopulation/AnimalFeatures.h"
#include "Game/AnimalPopulation/BinaryMap.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationDefinition.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CAnimalPopulationManager;
class CAnimalType;
class CMatrix4f;

// A share of a sex's animals and the paper doll they get.
struct SPaperDollShare
{
    int32_t share = 1;
    int32_t index = -1;
};

// A runtime group of a population.
struct SPopulationGroup
{
    bool enabled = true;
    // The definition's value, which a rebuild restores.
    bool definedEnabled = true;
    std::vector<CPopulationAnimal*> members;
    CPopulationAnimal* leader = nullptr;
    float radius = 50.0f;
    int32_t featureRange1 = -1;
    int32_t featureRange2 = -1;
    // World metres; (0, 0): none.
    int32_t fixedX = 0;
    int32_t fixedZ = 0;
    float interestU = 0.0f;
    float interestV = 0.0f;
    float interestTime = 0.0f;
    float visionSenseScale = 0.0f;
    float smellSenseScale = 0.0f;
    float hearingSenseScale = 0.0f;
    // While clear the group's bodies take no projectile hits.
    bool hitsEnabled = true;

    bool HasFixedPosition() const { return fixedX != 0 || fixedZ != 0; }
    // The first living member, or none.
    void ElectLeader();
};

// The animals of one animal type in one area of the reserve.
class CAnimalPopulation
{
public:
    // Creates males + females animals, the males first, and hands out the
    // paper dolls of each sex by their shares.
    CAnimalPopulation(CAnimalPopulationManager& manager, int32_t index, CAnimalType& type, int32_t males,
                      int32_t females, std::string forbiddenMapPath,
                      const std::vector<SPaperDollShare>& maleDolls,
                      const std::vector<SPaperDollShare>& femaleDolls);
    ~CAnimalPopulation();
    CAnimalPopulation(const CAnimalPopulation&) = delete;
    CAnimalPopulation& operator=(const CAnimalPopulation&) = delete;

    int32_t GetIndex() const { return m_index; }
    CAnimalPopulationManager& GetManager() const { return m_manager; }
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
    // Once at setup, after the groups: every animal's feature pairs, sense
    // scale and scale features; the males fill the zones of the type's
    // feature-group weights in turn. Draws from the run-time generator.
    void AssignFeatures();
    void AssignAnimalFeatures(CPopulationAnimal& animal, const SFeatureZone& zone);
    // The sex's scale features drawn from the manager's generator.
    void ApplyScaleFeatures(CPopulationAnimal& animal);
    // Numbers the animals from first on; the next free number.
    int32_t AssignSerials(int32_t first);

    bool GetMayReport() const { return m_mayReport; }
    void SetMayReport(bool mayReport) { m_mayReport = mayReport; }
    float GetDefensiveInfluenceDist() const { return m_defensiveInfluenceDist; }
    void SetDefensiveInfluenceDist(float distance) { m_defensiveInfluenceDist = distance; }
    const std::string& GetDensityMapName() const { return m_densityMapName; }
    void SetDensityMapName(std::string name) { m_densityMapName = std::move(name); }
    int32_t GetRoundRobinCursor() const { return m_roundRobinCursor; }
    // One further modulo the animal count; true when it wrapped to 0.
    bool AdvanceCursor();

    const CBinaryMap2D& GetForbiddenMap() const { return m_forbiddenMap; }
    CBinaryMap2D& EditForbiddenMap() { return m_forbiddenMap; }
    std::vector<SPopulationGroup>& EditGroups() { return m_groups; }
    // Null for an index outside the population.
    SPopulationGroup* FindGroup(int32_t group);
    std::vector<SInterestRecord>& EditInterests() { return m_interests; }
    const std::vector<SInterestRecord>& GetInterests() const { return m_interests; }

    // Hands the pending alarm to the animal at the cursor, then steps it.
    void Step();
    void RaiseAlarm(float strength, float u, float v);
    bool IsAlarmed() const { return m_alarm; }
    float GetAlarmStrength() const { return m_alarmStrength; }
    void UpdateInterestTimers(float dt);
    const SInterestRecord* FindNearestUnvisitedInterest(const CPopulationAnimal& animal) const;
    void EnableGroup(int32_t group);
    void EnableGroupAt(int32_t group, const CMatrix4f& transform, int32_t value);
    void DisableGroup(int32_t group);
    void ResetAfterRebuild();

private:
    void TakeIntoGroup(CPopulationAnimal& animal, int32_t group, SPopulationGroup& target,
                       const SGroupDefinition& definition);
    void HandOutDolls(int32_t& next, int32_t sex, int32_t count, const std::vector<SPaperDollShare>& dolls);

    CAnimalPopulationManager& m_manager;
    int32_t m_index;
    CAnimalType& m_type;
    std::string m_forbiddenMapPath;
    std::string m_densityMapName;
    std::vector<std::unique_ptr<CPopulationAnimal>> m_animals;
    std::vector<SPopulationGroup> m_groups;
    float m_defensiveInfluenceDist = 50.0f;
    CBinaryMap2D m_forbiddenMap;
    std::vector<SInterestRecord> m_interests;
    float m_alarmStrength = 0.0f;
    float m_alarmU = 0.0f;
    float m_alarmV = 0.0f;
    int32_t m_alarmCursor = 0;
    int32_t m_roundRobinCursor = 0;
    bool m_alarm = false;
    bool m_mayReport = true;
};
