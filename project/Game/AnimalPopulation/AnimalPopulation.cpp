#include "Game/AnimalPopulation/AnimalPopulation.h"

#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"

#include <algorithm>
#include <cmath>

CAnimalPopulation::CAnimalPopulation(CAnimalPopulationManager& manager, int32_t index, CAnimalType& type,
                                     int32_t males, int32_t females, std::string forbiddenMapPath,
                                     const std::vector<SPaperDollShare>& maleDolls,
                                     const std::vector<SPaperDollShare>& femaleDolls)
    : m_manager(manager), m_index(index), m_type(type), m_forbiddenMapPath(std::move(forbiddenMapPath))
{
    const int32_t count = std::max(males, 0) + std::max(females, 0);
    m_animals.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t seed0 = int32_t(manager.GetRandom().NextInRange(65534));
        const int32_t seed1 = int32_t(manager.GetRandom().NextInRange(65534));
        auto animal = std::make_unique<CPopulationAnimal>(*this, seed0, seed1);
        animal->health = type.health;
        animal->typeQuilmId = type.quilmId;
        animal->populationIndex = index;
        m_animals.push_back(std::move(animal));
    }
    int32_t next = 0;
    HandOutDolls(next, CPopulationAnimal::E_MALE, std::max(males, 0), maleDolls);
    HandOutDolls(next, CPopulationAnimal::E_FEMALE, std::max(females, 0), femaleDolls);
}

CAnimalPopulation::~CAnimalPopulation() = default;

void CAnimalPopulation::HandOutDolls(int32_t& next, int32_t sex, int32_t count,
                                     const std::vector<SPaperDollShare>& dolls)
{
    if (dolls.empty())
        return;
    int32_t total = 0;
    for (const SPaperDollShare& doll : dolls)
        total += doll.share;
    int32_t handedOut = 0;
    auto handOut = [&](const SPaperDollShare& doll) {
        if (next >= GetAnimalCount())
            return;
        CPopulationAnimal& animal = *m_animals[size_t(next++)];
        animal.sex = sex;
        animal.paperDollSpecification = doll.specification;
        DrawWeight(animal);
        ++handedOut;
    };
    for (const SPaperDollShare& doll : dolls)
    {
        const int32_t share =
            total > 0 ? int32_t(std::floor(float(doll.share) * float(count) / float(total) + 0.5f)) : 0;
        for (int32_t i = 0; i < share && handedOut < count; ++i)
            handOut(doll);
    }
    while (handedOut < count && next < GetAnimalCount())
    {
        const size_t pick =
            dolls.size() > 1 ? m_manager.GetRandom().NextInRange(uint32_t(dolls.size() - 1)) : 0;
        handOut(dolls[pick]);
    }
}

void CAnimalPopulation::DrawWeight(CPopulationAnimal& animal)
{
    const bool male = animal.sex == CPopulationAnimal::E_MALE;
    const float minimum = male ? m_type.minWeightMale : m_type.minWeightFemale;
    const float maximum = male ? m_type.maxWeightMale : m_type.maxWeightFemale;
    animal.weight = m_manager.RandomFloat(minimum, maximum);
    const float span = m_type.maxWeightMale - m_type.minWeightFemale;
    const float share = span != 0.0f ? (animal.weight - m_type.minWeightFemale) / span : 0.0f;
    const float scale =
        std::clamp(m_type.minScale + (m_type.maxScale - m_type.minScale) * (share + 0.1f),
                   std::min(m_type.minScale, m_type.maxScale), std::max(m_type.minScale, m_type.maxScale));
    animal.sizePercent = int32_t(scale * 100.0f) / 10 * 10;
}

void CAnimalPopulation::ResetGroups(int32_t count)
{
    m_groups.assign(size_t(std::max(count, 0)), SPopulationGroup());
}

void CAnimalPopulation::BuildGroup(int32_t group, const SGroupDefinition& definition)
{
    if (group < 0 || size_t(group) >= m_groups.size() || definition.males + definition.females <= 0)
        return;
    SPopulationGroup& target = m_groups[size_t(group)];
    target.enabled = definition.enabled;
    target.members.clear();
    int32_t males = 0;
    int32_t females = 0;
    for (const auto& animal : m_animals)
    {
        if (animal->groupIndex >= 0)
            continue;
        const bool male = animal->sex == CPopulationAnimal::E_MALE;
        if (male ? males >= definition.males : females >= definition.females)
            continue;
        (male ? males : females) += 1;
        animal->groupIndex = group;
        animal->group = &target;
        target.members.push_back(animal.get());
    }
    target.leader = target.members.empty() ? nullptr : target.members.front();
    target.radius = float(definition.radius);
}

int32_t CAnimalPopulation::AssignSerials(int32_t first)
{
    for (const auto& animal : m_animals)
        animal->serialNumber = first++;
    return first;
}
