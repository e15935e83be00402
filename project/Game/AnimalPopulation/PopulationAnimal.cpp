/*
 * Keeps one animal's record usable with or without a character. The threat, nervousness and death
 * queries ask the character while the animal is spawned and has one, and otherwise read
 * stateRecord. Body-part damage is found through hashes of localised texts, which have to be
 * entered before any damage can be added. Wounds and death change the record first and then go
 * through the population to its manager, so without a population only the record changes.
 */
#include "Game/AnimalPopulation/PopulationAnimal.h"

#include "Base/Hash.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpawn.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "GameSystem/Text/Locator.h"
#include "System/Landscape/TerrainMap.h"

#include <string_view>

namespace
{
// Pairs a text key with an index into m_bodyParts: each leg has its own entry, while body, neck,
// head and ears share entry 4.
struct SBodyPartText
{
    const char* key;
    int32_t entry;
};

// In insertion order: a later text wins when a language gives two parts one
// text.
constexpr SBodyPartText kBodyPartTexts[] = {
    {"[tvk_gui_body_part_right_front_leg]", 0},
    {"[tvk_gui_body_part_right_leg]", 2},
    {"[tvk_gui_body_part_left_front_leg]", 1},
    {"[tvk_gui_body_part_left_leg]", 3},
    {"[tvk_gui_body_part_body]", 4},
    {"[tvk_gui_body_part_neck]", 4},
    {"[tvk_gui_body_part_head]", 4},
    {"[tvk_gui_body_part_left_ear]", 4},
    {"[tvk_gui_body_part_right_ear]", 4},
};

// Storing and looking up both go through this hash of the text's bytes, so a caller must pass the
// text exactly as the locator gives it.
uint32_t BodyPartKey(const std::string& text) { return HashLittle(text.data(), text.size(), 0); }

// Without a locator the key stands for its own text, so the name table can still be filled.
std::string LocalisedText(const char* key)
{
    const CLocator* locator = CLocator::GetInstance();
    return locator ? locator->GetText(key) : std::string(key);
}
} // namespace

CPopulationAnimal::CPopulationAnimal(CAnimalPopulation& owner, int32_t seed0, int32_t seed1)
    : population(&owner), variationSeeds{seed0, seed1}
{
    ResetBodyParts();
}

void CPopulationAnimal::ResetBodyParts()
{
    // The constructor relies on this to give a new record its entries. On later calls the size may
    // already fit, so the loop overwrites every entry to clear old damage.
    m_bodyParts.resize(kBodyPartCount);
    for (int32_t i = 0; i < kBodyPartCount; ++i)
        m_bodyParts[size_t(i)] = {0.0f, i};
    for (const SBodyPartText& text : kBodyPartTexts)
        m_bodyPartNames[BodyPartKey(LocalisedText(text.key))] = text.entry;
    secondMode = 6;
    flag = false;
}

bool CPopulationAnimal::AddBodyPartDamage(const std::string& localisedText, float damage)
{
    // Uses find, not the index operator, so that an unknown text adds no entry to the map. The
    // range is checked against the vector itself because EditBodyParts lets callers resize it.
    const auto found = m_bodyPartNames.find(BodyPartKey(localisedText));
    if (found == m_bodyPartNames.end() || found->second < 0 || size_t(found->second) >= m_bodyParts.size())
        return false;
    // Damage adds up per entry: 10 on the head and then 5 on the neck leave 15 in entry 4.
    m_bodyParts[size_t(found->second)].damage += damage;
    return true;
}

CVector3f CPopulationAnimal::GetWorldPosition(bool withHeight) const
{
    CVector3f position(NWorldGrid::ToX(u), 0.0f, NWorldGrid::ToZ(v));
    if (withHeight)
        position.y = spawned ? GetTerrainHeight(position) : GetCoarseTerrainHeight(position);
    return position;
}

bool CPopulationAnimal::IsDead() const
{
    // While there is a character its answer is final, even if stateRecord already says dead.
    if (spawned && character)
        return character->IsDead();
    return stateRecord.state == SAbstractAnimalState::kStateDead ||
           stateRecord.state == SAbstractAnimalState::kStateDisabled;
}

float CPopulationAnimal::GetAnimalWeightFraction() const
{
    const CAnimalType& type = population->GetType();
    const float minimum = sex == E_MALE ? type.minWeightMale : type.minWeightFemale;
    const float maximum = sex == E_MALE ? type.maxWeightMale : type.maxWeightFemale;
    // Equal bounds leave nothing to place the weight in.
    if (maximum == minimum)
        return 0.0f;
    // The result is not clamped: with bounds 60 and 100 a weight of 90 gives 0.75, and one of 110
    // gives 1.25.
    return (weight - minimum) / (maximum - minimum);
}

float CPopulationAnimal::GetThreatLevel() const
{
    return spawned && character ? character->GetThreatLevel() : stateRecord.threatLevel;
}

int32_t CPopulationAnimal::GetThreatState() const
{
    return spawned && character ? character->GetThreatState() : stateRecord.threatState;
}

bool CPopulationAnimal::IsNervous() const
{
    return spawned && character ? character->IsNervous() : stateRecord.calmTimer > 0.0f;
}

bool IPopulationCharacter::GetTransform(CVector3f& position, CVector3f& forward) const
{
    (void)position;
    (void)forward;
    return false;
}

int32_t CPopulationAnimal::UpdateInterestPoint(SInterestRecord& record) const
{
    // The record is overwritten even in mode 0, so callers have to test the returned mode before
    // using it.
    record = interest;
    return interestMode;
}

bool CPopulationAnimal::IsHerdFollower() const { return group && group->leader && group->leader != this; }

namespace
{
// Compares the characters of the name, not the pointers; null counts as no sleep action.
bool IsSleepAction(const char* action) { return action && std::string_view(action) == "CAction_AnimalSleep"; }
} // namespace

int32_t CPopulationAnimal::GetActivityCode() const
{
    // Asks for the character alone, not for spawned, and the running sleep action overrides
    // whatever code is stored.
    if (IsSleepAction(character ? character->GetRunningAction() : nullptr))
        return kActivityResting;
    return activityCode;
}

// Overwrites the stored code either way, so a code from an earlier spawn does not survive.
void CPopulationAnimal::StartSpawnActivity()
{
    const bool resting =
        stateRecord.state == SAbstractAnimalState::kStateSleeping && !(character && character->IsDead());
    activityCode = resting ? kActivityResting : 0;
}

void CPopulationAnimal::NoteRunningAction(const char* action)
{
    // Null means no planner action yet and must leave the resting code alone, or the rest would
    // end before the planner starts.
    if (action && !IsSleepAction(action))
        activityCode = 0;
}

// --- Wounds, hits and death ------------------------------------------------------

void CPopulationAnimal::AddWound(const SAnimalWound& wound, float factor)
{
    if (health <= 0.0f)
        return;
    // The record keeps its own list of wounds, filled even without a population; the running
    // damage is the manager's.
    wounds.push_back(SWoundEntry{wound, factor});
    if (population)
        population->GetManager().AddDamageOverTime(*this, wound, factor);
}

float CPopulationAnimal::GetWoundDamage() const
{
    return population ? population->GetManager().PendingDamageOverTime(*this) : 0.0f;
}

bool CPopulationAnimal::IsWoundFatal() const
{
    return population && population->GetManager().IsDotCritical(*this);
}

void CPopulationAnimal::DropWoundClue()
{
    if (population)
        population->GetManager().DropDotClue(*this);
}

void CPopulationAnimal::SetScenarioLink(const std::weak_ptr<NScenario::CScnAnimalSpawn>& link)
{
    // Held weakly, so the link does not keep the spawn alive. An expired link also clears
    // linkHitEvent; otherwise the event captures this record's address, so the record has to stay
    // in place while linked.
    watchingScenarioObject = link;
    if (link.expired())
    {
        linkHitEvent = nullptr;
        return;
    }
    // Through the link at the time of the hit: a spawn gone since sends nothing.
    linkHitEvent = [this] { NScenario::NotifyScenarioAnimalHit(*this); };
}

void CPopulationAnimal::SetDead()
{
    // Zeroed before the manager is called, so from here on AddWound ignores further wounds.
    // Without a population the dead state is set directly, which is what IsDead reads when there
    // is no character.
    health = 0.0f;
    if (population)
        population->GetManager().DieAbstract(*this);
    else
        stateRecord.state = SAbstractAnimalState::kStateDead;
}
