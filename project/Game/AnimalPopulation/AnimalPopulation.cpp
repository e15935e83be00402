/*
 * Creates the animals of one population, gives them sex, paper doll and weight, sorts them into
 * groups and moves them on one at a time. The constructor has to finish handing out dolls before
 * BuildGroup runs, because groups pick their members by sex. Members point into m_groups, so
 * ResetGroups belongs before the groups are built. Step works on the animal under the round-robin
 * cursor, and AdvanceCursor moves that cursor; an alarm spreads along the same round. Enabling and
 * disabling a group rewrites the abstract state of its members.
 */
#include "Game/AnimalPopulation/AnimalPopulation.h"

#include "Base/Debug.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/WorldGrid.h"

#include "Base/Matrix.h"

#include <algorithm>
#include <cmath>

CAnimalPopulation::CAnimalPopulation(CAnimalPopulationManager& manager, int32_t index, CAnimalType& type,
                                     int32_t males, int32_t females, std::string forbiddenMapPath,
                                     const std::vector<SPaperDollShare>& maleDolls,
                                     const std::vector<SPaperDollShare>& femaleDolls)
    : m_manager(manager), m_index(index), m_type(type), m_forbiddenMapPath(std::move(forbiddenMapPath))
{
    // A missing map stays empty: every position then counts as blocked.
    m_forbiddenMap.Load(manager.DataFilePath(m_forbiddenMapPath));
    // A negative count is treated as none, here and in the calls that hand out the dolls.
    const int32_t count = std::max(males, 0) + std::max(females, 0);
    m_animals.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t seed0 = int32_t(manager.GetRandom().NextInRange(65534));
        const int32_t seed1 = int32_t(manager.GetRandom().NextInRange(65534));
        // Each animal is its own heap object, so the raw pointers held by groups stay valid
        // however the vector moves its elements.
        auto animal = std::make_unique<CPopulationAnimal>(*this, seed0, seed1);
        animal->health = type.health;
        animal->typeQuilmId = type.quilmId;
        animal->populationIndex = index;
        manager.InitAbstractState(*animal);
        m_animals.push_back(std::move(animal));
    }
    // Both calls share this cursor, so females continue where the males stopped. With 4 males but
    // no male dolls and 6 females, the females take animals 0 to 5 and the last 4 stay without a
    // doll.
    int32_t next = 0;
    HandOutDolls(next, CPopulationAnimal::E_MALE, std::max(males, 0), maleDolls);
    HandOutDolls(next, CPopulationAnimal::E_FEMALE, std::max(females, 0), femaleDolls);
    if (next < count)
        DebugPrintf("CAnimalPopulation %d: %d animals have no paper doll and are never "
                    "spawned.\n",
                    index, count - next);
    m_interests.reserve(1000);
}

// Characters are given up while their animals still exist, which also means that the manager has
// to outlive the population.
CAnimalPopulation::~CAnimalPopulation()
{
    for (const auto& animal : m_animals)
        if (animal->character)
            m_manager.Despawn(*animal);
}

// Gives each doll its rounded share of the count and draws the rest at random. Shares 1, 1, 1 for
// 10 animals give 3 each and one random draw.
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
        animal.paperDoll = doll.index;
        DrawWeight(animal);
        ++handedOut;
    };
    for (const SPaperDollShare& doll : dolls)
    {
        const int32_t share =
            total > 0 ? int32_t(std::floor(float(doll.share) * float(count) / float(total) + 0.5f)) : 0;
        // Rounding up can promise too many: shares 1 and 1 for 5 animals come to 3 each, and the
        // second doll is stopped after 2.
        for (int32_t i = 0; i < share && handedOut < count; ++i)
            handOut(doll);
    }
    while (handedOut < count && next < GetAnimalCount())
    {
        // A single doll is taken without a draw, so it uses up no random number.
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
    const SPopulationSettings& settings = m_manager.GetSettings();
    if (settings.weightUseNormalDistribution)
    {
        const float sigma = settings.weightSigma;
        const float x =
            std::clamp(m_manager.NormalSample(settings.weightMean, sigma), -3.0f * sigma, 3.0f * sigma);
        // Maps -3 to +3 sigma onto the weight range: with sigma 1 a sample of 1.5 gives 0.75,
        // which is 175 between 100 and 200. A sigma of 0 would divide by zero and gives the middle
        // instead.
        const float q = sigma != 0.0f ? (x + 3.0f * sigma) / (6.0f * sigma) : 0.5f;
        animal.weight = minimum + q * (maximum - minimum);
    }
    else
        animal.weight = m_manager.RandomFloat(minimum, maximum);
    // The span runs from the lightest female to the heaviest male, so both sexes are measured on
    // one size scale.
    const float span = m_type.maxWeightMale - m_type.minWeightFemale;
    const float share = span != 0.0f ? (animal.weight - m_type.minWeightFemale) / span : 0.0f;
    // The added 0.1 can push the result past the end of the range, hence the clamp; its bounds are
    // sorted because std::clamp needs the lower one first. A share of 0.5 between scales 0.8 and
    // 1.2 gives 1.04.
    const float scale =
        std::clamp(m_type.minScale + (m_type.maxScale - m_type.minScale) * (share + 0.1f),
                   std::min(m_type.minScale, m_type.maxScale), std::max(m_type.minScale, m_type.maxScale));
    // Scales come from the type file; keep a hostile value inside int range.
    const float percent = std::isfinite(scale) ? std::clamp(scale * 100.0f, -1.0e8f, 1.0e8f) : 100.0f;
    // The integer division drops the last digit, so 104 becomes 100 and 97 becomes 90.
    animal.sizePercent = int32_t(percent) / 10 * 10;
}

void CAnimalPopulation::ResetGroups(int32_t count)
{
    m_groups.assign(size_t(std::max(count, 0)), SPopulationGroup());
}

// Fills the group with the first ungrouped animals of each sex, in population order, until both
// counts are met or no animals are left. A definition without animals leaves the group as it was.
void CAnimalPopulation::BuildGroup(int32_t group, const SGroupDefinition& definition)
{
    SPopulationGroup* target = FindGroup(group);
    if (!target || definition.males + definition.females <= 0)
        return;
    target->enabled = definition.enabled;
    // Kept apart from the current flag so that ResetAfterRebuild can return to it.
    target->definedEnabled = definition.enabled;
    target->members.clear();
    target->members.reserve(size_t(std::max(definition.males, 0) + std::max(definition.females, 0)));
    int32_t males = 0;
    int32_t females = 0;
    for (const auto& animal : m_animals)
    {
        if (animal->groupIndex >= 0)
            continue;
        const bool male = animal->sex == CPopulationAnimal::E_MALE;
        // Goes on instead of stopping, since the other sex may still be wanted further along.
        if (male ? males >= definition.males : females >= definition.females)
            continue;
        (male ? males : females) += 1;
        TakeIntoGroup(*animal, group, *target, definition);
    }
    target->leader = target->members.empty() ? nullptr : target->members.front();
    target->radius = float(definition.radius);
    target->featureRange1 = definition.feature;
    target->featureRange2 = definition.reserved;
    target->fixedX = definition.positionX;
    target->fixedZ = definition.positionZ;
    // Position 0, 0 stands for no interest point; one coordinate other than 0 is enough to set it.
    const bool hasInterest = definition.interestPositionX != 0 || definition.interestPositionZ != 0;
    target->interestU = hasInterest ? NWorldGrid::ToU(float(definition.interestPositionX)) : 0.0f;
    target->interestV = hasInterest ? NWorldGrid::ToV(float(definition.interestPositionZ)) : 0.0f;
    target->interestTime = float(definition.interestTime);
    target->visionSenseScale = definition.visionSenseScale;
    target->smellSenseScale = definition.smellSenseScale;
    target->hearingSenseScale = definition.hearingSenseScale;
}

void CAnimalPopulation::TakeIntoGroup(CPopulationAnimal& animal, int32_t group, SPopulationGroup& target,
                                      const SGroupDefinition& definition)
{
    // Stored as the bitwise complement, which is negative for every id from 0 up: 0 becomes -1 and
    // 5 becomes -6.
    if (definition.textureId != -1)
        animal.textureChoice = ~definition.textureId;
    target.members.push_back(&animal);
    animal.groupIndex = group;
    animal.group = &target;
    // Replaces the weight drawn with the doll, but only when both limits are at least 1.
    if (definition.minWeight >= 1 && definition.maxWeight >= 1)
        animal.weight = m_manager.RandomFloat(float(definition.minWeight), float(definition.maxWeight));
    if (definition.wounded)
        m_manager.WoundAtStart(animal);
    if (definition.health > 0.0f)
        animal.maximumHealthOverride = definition.health;
    if (!definition.enabled)
        animal.stateRecord.state = SAbstractAnimalState::kStateDisabled;
}

// Returns the next free number for the caller to go on with: 3 animals starting at 10 get 10 to 12
// and the result is 13.
int32_t CAnimalPopulation::AssignSerials(int32_t first)
{
    for (const auto& animal : m_animals)
        animal->serialNumber = first++;
    return first;
}

// True when the cursor is back at the first animal, so a full round is done. An empty population
// counts as done at once, which also avoids a modulo by zero.
bool CAnimalPopulation::AdvanceCursor()
{
    if (m_animals.empty())
        return true;
    m_roundRobinCursor = (m_roundRobinCursor + 1) % GetAnimalCount();
    return m_roundRobinCursor == 0;
}

SPopulationGroup* CAnimalPopulation::FindGroup(int32_t group)
{
    if (group < 0 || size_t(group) >= m_groups.size())
        return nullptr;
    return &m_groups[size_t(group)];
}

// A new alarm replaces a running one and restarts its count, so it again lasts for as many steps
// as there are animals.
void CAnimalPopulation::RaiseAlarm(float strength, float u, float v)
{
    m_alarm = true;
    m_alarmStrength = strength;
    m_alarmCursor = 0;
    m_alarmU = u;
    m_alarmV = v;
}

void CAnimalPopulation::Step()
{
    if (m_animals.empty())
        return;
    CPopulationAnimal& animal = *m_animals[size_t(m_roundRobinCursor % GetAnimalCount())];
    if (m_alarm)
    {
        // Spawned and dead animals are passed over but still count towards the end of the alarm.
        if (!animal.spawned && !animal.IsDead())
        {
            SAbstractAnimalState& record = animal.stateRecord;
            record.state = SAbstractAnimalState::kStateFleeing;
            // The strength adds to the present threat and stops at 1: 0.7 plus 0.5 gives 1.
            record.threatLevel = std::clamp(record.threatLevel + m_alarmStrength, 0.0f, 1.0f);
        }
        if (++m_alarmCursor >= GetAnimalCount())
        {
            m_alarm = false;
            m_alarmStrength = 0.0f;
        }
    }
    m_manager.StepAnimal(animal);
}

void CAnimalPopulation::UpdateInterestTimers(float dt)
{
    for (size_t i = 0; i < m_interests.size(); ++i)
    {
        SInterestRecord& record = m_interests[i];
        record.lifetime -= dt;
        record.age += dt;
        if (record.lifetime <= 0.0f)
        {
            // The rest and the groups wait for the next call.
            record = m_interests.back();
            // The last record has taken the freed place, so the order of the records is not kept,
            // and at most one is removed per call.
            m_interests.pop_back();
            return;
        }
        record.radius = std::min(record.radius + record.radiusIncrease * dt, record.maximumRadius);
    }
    for (SPopulationGroup& group : m_groups)
        if (group.interestTime > 0.0f)
            group.interestTime -= dt;
}

// Takes the first living member in member order, or none. A spawned animal is judged by its
// character, the others by their abstract state, where disabled counts as not living.
void SPopulationGroup::ElectLeader()
{
    leader = nullptr;
    for (CPopulationAnimal* member : members)
    {
        const bool lives = member->spawned && member->character
                               ? !member->character->IsDead()
                               : member->stateRecord.state != SAbstractAnimalState::kStateDead &&
                                     member->stateRecord.state != SAbstractAnimalState::kStateDisabled;
        if (lives)
        {
            leader = member;
            return;
        }
    }
}

// Null when there is no record or all have been visited. The result points into m_interests, so it
// must not be kept across a change to that list. On equal distance the earlier record wins.
const SInterestRecord* CAnimalPopulation::FindNearestUnvisitedInterest(const CPopulationAnimal& animal) const
{
    const SInterestRecord* nearest = nullptr;
    float best = 0.0f;
    for (const SInterestRecord& record : m_interests)
    {
        const auto& visited = animal.visitedInterests;
        if (std::find(visited.begin(), visited.end(), record.callNumber) != visited.end())
            continue;
        const float du = record.u - animal.u;
        const float dv = record.v - animal.v;
        const float distance = du * du + dv * dv;
        if (!nearest || distance < best)
        {
            nearest = &record;
            best = distance;
        }
    }
    return nearest;
}

// Members go back to the initialising state; EnableGroupAt instead places them and lets them roam
// right away.
void CAnimalPopulation::EnableGroup(int32_t group)
{
    SPopulationGroup* target = FindGroup(group);
    if (!target || target->enabled)
        return;
    for (CPopulationAnimal* member : target->members)
        if (member->stateRecord.state != SAbstractAnimalState::kStateInitialising)
            member->stateRecord.state = SAbstractAnimalState::kStateInitialising;
    target->enabled = true;
}

void CAnimalPopulation::EnableGroupAt(int32_t group, const CMatrix4f& transform, int32_t value)
{
    SPopulationGroup* target = FindGroup(group);
    if (!target || target->enabled)
        return;
    const CVector3f position = transform.GetRow(3);
    CVector3f forward = transform.GetRow(2);
    // Only the horizontal part counts: a forward of x 3 and z 4 has length 5 and gives direction
    // 0.6, -0.8. A vertical forward gives 0, 0.
    const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    for (CPopulationAnimal* member : target->members)
    {
        member->stateRecord.state = SAbstractAnimalState::kStateRoaming;
        member->u = NWorldGrid::ToU(position.x);
        member->v = NWorldGrid::ToV(position.z);
        // v grows towards smaller z.
        member->stateRecord.directionU = length > 0.0f ? forward.x / length : 0.0f;
        member->stateRecord.directionV = length > 0.0f ? -forward.z / length : 0.0f;
        m_manager.RestoreHealth(*member);
        member->enableValue = value;
    }
    target->enabled = true;
}

void CAnimalPopulation::DisableGroup(int32_t group)
{
    SPopulationGroup* target = FindGroup(group);
    if (!target || !target->enabled)
        return;
    for (CPopulationAnimal* member : target->members)
    {
        m_manager.Despawn(*member);
        // Written after Despawn, so the disabled state stands whatever Despawn leaves in the
        // record.
        member->stateRecord.state = SAbstractAnimalState::kStateDisabled;
        member->stateRecord.threatLevel = 0.0f;
        member->stateRecord.threatState = 0;
    }
    target->enabled = false;
}

// Undoes enabling and disabling done since the groups were built; membership stays as it is.
void CAnimalPopulation::ResetAfterRebuild()
{
    for (const auto& animal : m_animals)
        m_manager.ResetForRespawn(*animal);
    for (SPopulationGroup& group : m_groups)
        group.enabled = group.definedEnabled;
}
