/*
 * Works out what a hit does to an animal and what is told about it. OnAnimalHit books the damage
 * on the struck body part, then queues one hit record per shot and remembers the shot on the
 * animal. Wounds that bleed go into the shared table m_dot under a key kept by the animal;
 * StepDamageOverTime later reads them back as health to be taken off, and the wounds leave blood
 * clues on the way. DieAbstract lowers the health before it calls ReportKilledAnimal, because the
 * kill event is sent only at zero health or below.
 */
#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/MainThread.h"
#include "Game/AnimalPopulation/AnimalHit.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/AnimalPopulation/WorldGrid.h"
#include "Game/World/ProjectileSource.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <utility>

namespace
{
// 10 m in normalised units, squared.
constexpr float kDotClueSpacingSquared = 9.313225746154785e-08f;
// WoundAtStart picks the wounded part from this many leading entries of the body part list, or
// from fewer when the list is shorter.
constexpr int32_t kWoundedBodyParts = 4;

// Rounds towards minus infinity, so -0.5 becomes -1 where a plain cast would give 0; world
// coordinates can be negative.
int32_t FloorToInt(float value) { return int32_t(std::floor(value)); }

bool HasAnimalHit(const CPopulationAnimal& animal, int32_t id)
{
    return std::any_of(animal.hits.begin(), animal.hits.end(),
                       [id](const SAnimalHitRecord& hit) { return hit.id == id; });
}

// The lambda takes unsigned char because std::tolower is undefined for negative char values other
// than EOF.
std::string LowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Where the animal is: its character's position while it has one, else the
// abstract position at the coarse height.
CVector3f HitPosition(const CPopulationAnimal& animal)
{
    CVector3f position;
    CVector3f forward;
    if (animal.character && animal.character->GetTransform(position, forward))
        return position;
    return animal.GetWorldPosition(true);
}

// An animal without a character knows only two codes: 1 while it sleeps and 4 for every other
// state.
int32_t ActivityCode(const CPopulationAnimal& animal)
{
    if (animal.character)
        return animal.character->GetActivityCode();
    return animal.stateRecord.state == SAbstractAnimalState::kStateSleeping ? 1 : 4;
}

// The damage still to come from the owner's wounds that end.
float PendingOf(const SDamageOverTimeTable& table, int32_t key)
{
    // Key 0 marks an animal that was never given a key, so it can own no entries. Permanent
    // entries are left out of the sum: 5 s at 3 per second and 10 s at 2 per second give 35, with
    // or without a permanent wound beside them.
    if (key == 0)
        return 0.0f;
    float total = 0.0f;
    for (int32_t i = 0; i < table.entryCount; ++i)
        if (table.entryOwner[i] == key && !table.entries[i].permanent)
            total += table.entries[i].duration * table.entries[i].rate;
    return total;
}

// Counts permanent wounds too, unlike PendingOf, so an animal can have entries while its pending
// damage is 0.
bool HasEntries(const SDamageOverTimeTable& table, int32_t key)
{
    if (key == 0)
        return false;
    for (int32_t i = 0; i < table.entryCount; ++i)
        if (table.entryOwner[i] == key)
            return true;
    return false;
}
} // namespace

// The key is handed out at the first wound and then kept, so all later wounds of the animal land
// under the same owner.
int32_t CAnimalPopulationManager::GetDotKey(CPopulationAnimal& animal)
{
    if (animal.damageOverTimeKey == 0)
        animal.damageOverTimeKey = m_nextDotKey++;
    return animal.damageOverTimeKey;
}

// Only the first name of the report is used. Its hash, with seed 0, has to match the keys of the
// type's name table; an unknown name or an index outside the part list adds no damage.
void CAnimalPopulationManager::AddBodyPartDamage(const SAnimalHitReport& report, CPopulationAnimal& animal)
{
    if (report.bodyParts.empty())
        return;
    const std::string& name = report.bodyParts.front();
    const uint32_t key = HashLittle(name.data(), name.size(), 0);
    const auto found = animal.GetBodyPartNames().find(key);
    if (found == animal.GetBodyPartNames().end())
        return;
    std::vector<SBodyPartDamage>& parts = animal.EditBodyParts();
    if (found->second >= 0 && size_t(found->second) < parts.size())
        parts[size_t(found->second)].damage += report.damage;
}

void CAnimalPopulationManager::OnAnimalHit(CPopulationAnimal& animal, const SAnimalHitReport& report)
{
    assert(IsMainThread());
    // Has to come before the duplicate check: when one shot passes through two parts, the second
    // call still books its damage here and only then returns.
    AddBodyPartDamage(report, animal);
    // One projectile passing through two body parts counts once.
    if (HasAnimalHit(animal, report.shotId))
        return;
    const CAnimalType& type = animal.GetPopulation().GetType();
    SAnimalHitRecordOut record;
    record.weaponId = report.source.weaponItemId;
    record.ammunitionId = report.source.ammunitionTypeId;
    record.scopeId = report.source.scopeTypeId;
    record.playerPosition = m_clueServices->GetPlayerPosition();
    record.stance = m_clueServices->GetPlayerStance();
    record.hidingPlace = m_clueServices->GetHidingPlace();
    record.activity = ActivityCode(animal);
    record.animalPosition = HitPosition(animal);
    // The report holds the weapon weakly, so it may be gone by now; the hit is then recorded
    // without telling it.
    if (const std::shared_ptr<IProjectileSource> weapon = report.source.weapon.lock())
        weapon->ForgetShot(report.shotId);
    // On the first report this queues the animal's own record ahead of the hit record that refers
    // to it by serial number.
    ReportKilledAnimal(animal);
    record.individual = animal.serialNumber;
    record.species = type.typeId.GetId();
    // Whole centimetres, rounded down: 12.345 m is sent as 1234.
    record.distanceCms = FloorToInt(report.distance * 100.0f);
    record.organs = report.organs;
    record.hitAreas = report.bodyParts;
    record.hasLicense = animal.GetPopulation().GetMayReport();
    record.shotId = report.shotId;
    DebugPrintf("CAnimalPopulationManager: %s %d hit by shot %d at %d cm, type %d\n", type.GetName(),
                animal.serialNumber, record.shotId, record.distanceCms, record.species);
    if (m_clueServices->IsOnlineConnected())
        m_clueServices->QueueAnimalHit(record);
    ++m_animalHits;
    SAnimalHitRecord hit;
    hit.id = report.shotId;
    hit.distance = report.distance;
    hit.bodyPartNames = report.bodyParts;
    hit.bodyPartIds = report.organs;
    // From here on HasAnimalHit finds this shot id, which is what makes a repeated report of the
    // same shot return early.
    animal.hits.push_back(std::move(hit));
    animal.stateRecord.immobilizationTimer = kImmobilizedAfterHit;
}

// A dead animal takes no new wounds. The clue is tried at once, so a fresh wound can leave blood
// before the next health step; DropDotClue still applies its own conditions and spacing.
void CAnimalPopulationManager::AddDamageOverTime(CPopulationAnimal& animal, const SAnimalWound& wound,
                                                 float factor)
{
    if (animal.health <= 0.0f)
        return;
    SDamageOverTimeTable::SEntry entry;
    entry.duration = wound.time;
    entry.rate = wound.damagePerSecond;
    entry.permanent = wound.constant;
    entry.stackKey = wound.organ;
    m_dot.Add(entry, factor, GetDotKey(animal));
    DropDotClue(animal);
}

float CAnimalPopulationManager::PendingDamageOverTime(const CPopulationAnimal& animal) const
{
    return PendingOf(m_dot, animal.damageOverTimeKey);
}

// Critical means that the wounds which end would together take at least the type's threshold: 35
// pending against a threshold of 30 is critical. A permanent wound adds nothing to that sum.
bool CAnimalPopulationManager::IsDotCritical(const CPopulationAnimal& animal) const
{
    // Without a wound nothing is critical, whatever the threshold.
    if (!HasEntries(m_dot, animal.damageOverTimeKey))
        return false;
    return PendingDamageOverTime(animal) >= animal.GetPopulation().GetType().criticalDeathHealthThreshold;
}

void CAnimalPopulationManager::StartBleedingOut(CPopulationAnimal& animal)
{
    // The flag lets the wound be added once; a second call would otherwise stack another permanent
    // wound.
    if (animal.stateRecord.bleedingStarted)
        return;
    animal.stateRecord.bleedingStarted = true;
    SAnimalWound wound;
    wound.time = kBleedOutSeconds;
    // The rate is fixed from the health at this moment and does not follow it down: 70 health
    // gives 10 per second.
    wound.damagePerSecond = animal.health / 7.0f;
    wound.constant = true;
    wound.organ = 0;
    AddDamageOverTime(animal, wound, 1.0f);
}

// The damage lies one point above the critical injury threshold, so a threshold of 50 gives 51. It
// is booked on one body part and also taken from the health; without body parts only the health
// drops.
void CAnimalPopulationManager::WoundAtStart(CPopulationAnimal& animal)
{
    const float damage = animal.GetPopulation().GetType().criticalInjuryDamageThreshold + 1.0f;
    std::vector<SBodyPartDamage>& parts = animal.EditBodyParts();
    const int32_t count = std::min(int32_t(parts.size()), kWoundedBodyParts);
    if (count > 0)
        parts[size_t(RandomIndex(count))].damage += damage;
    animal.health -= damage;
}

// Returns the damage of this step and leaves the health itself unchanged. A dead animal loses its
// table entries and gets 0.
float CAnimalPopulationManager::StepDamageOverTime(CPopulationAnimal& animal, const CAnimalType& type)
{
    if (animal.health <= 0.0f)
    {
        if (animal.damageOverTimeKey != 0)
            m_dot.RemoveOwner(animal.damageOverTimeKey);
        return 0.0f;
    }
    const float health = animal.health;
    // Critical wounds return the whole remaining health, which kills in one step. HasEntries is
    // needed as well, since with a threshold of 0 an unwounded animal would pass the comparison.
    // Otherwise the damage accumulated in the table is taken.
    const float damage =
        PendingDamageOverTime(animal) >= type.criticalDeathHealthThreshold &&
                HasEntries(m_dot, animal.damageOverTimeKey)
            ? health
            : (animal.damageOverTimeKey != 0 ? m_dot.TakeAccumulated(animal.damageOverTimeKey) : 0.0f);
    const float threshold = type.dotClueHealthThreshold;
    // The threshold is a divisor further down, so 0 or less leaves here with the damage intact.
    // The warning appears once per manager, not once per type.
    if (threshold <= 0.0f)
    {
        if (damage > 0.0f && !m_dotClueThresholdReported)
        {
            m_dotClueThresholdReported = true;
            DebugPrintf("WARNING: %s has dot_clue_health_threshold %.1f: health steps drop no blood clues\n",
                        type.GetName(), double(threshold));
        }
        return damage;
    }
    if (std::trunc((health + damage) / threshold) != std::trunc(health / threshold))
        DropDotClue(animal);
    return damage;
}

void CAnimalPopulationManager::DropDotClue(CPopulationAnimal& animal)
{
    const CAnimalType& type = animal.GetPopulation().GetType();
    if (!animal.GetPopulation().GetMayReport() || m_clueServices->IsScenarioLoaded() ||
        type.dotClueTypes.empty())
        return;
    const float du = animal.u - animal.lastDotClueU;
    const float dv = animal.v - animal.lastDotClueV;
    // Squared distances spare the root. In normalised units a move of 0.0002 on both axes gives
    // 8e-8 and drops nothing, while 0.0003 on both gives 1.8e-7 and drops a clue.
    if (du * du + dv * dv <= kDotClueSpacingSquared)
        return;
    // Moved only when a clue is really dropped, so short steps add up until the spacing is
    // exceeded.
    animal.lastDotClueU = animal.u;
    animal.lastDotClueV = animal.v;
    const int32_t clueType = type.dotClueTypes[size_t(RandomIndex(int32_t(type.dotClueTypes.size())))];
    AddClue(animal, clueType, animal.u, animal.v, animal.stateRecord.directionU,
            animal.stateRecord.directionV, 0.0f, false, animal.GetThreatState() == 2);
}

// May be called for an animal that is already dead: the sound and the log line then stay out,
// while the reports below rely on their own conditions.
void CAnimalPopulationManager::DieAbstract(CPopulationAnimal& animal)
{
    const bool wasDead = animal.stateRecord.state == SAbstractAnimalState::kStateDead;
    // Keeps a health that is already negative and brings a positive one to 0.
    animal.health = std::min(animal.health, 0.0f);
    animal.stateRecord.state = SAbstractAnimalState::kStateDead;
    if (!wasDead)
        PlayDeathSound(animal);
    animal.spottingProgress = 0.0f;
    CVector3f animalPosition(NWorldGrid::ToX(animal.u), 0.0f, NWorldGrid::ToZ(animal.v));
    animalPosition.y = m_world->GetTerrainHeight(animalPosition);
    const CVector3f player = m_clueServices->GetPlayerPosition();
    if (!wasDead)
        DebugPrintf("CAnimalPopulationManager: %s %d died at (%.1f, %.1f)\n",
                    animal.GetPopulation().GetType().GetName(), animal.serialNumber, double(animalPosition.x),
                    double(animalPosition.z));
    ReportKilledAnimal(animal);
    if (animal.GetPopulation().GetMayReport() && m_clueServices->IsOnlineConnected())
        m_clueServices->QueueAnimalState(animal, animalPosition, player);
    if (!animal.watchingScenarioObject.expired())
        m_clueServices->SendDeathEvent(animal);
}

// Packs the looks of the animal into one integer whose layout depends on the type name. Two types
// use measured sizes, all others use the drawn feature models.
int32_t CAnimalPopulationManager::ComputeFeatureValue(const CPopulationAnimal& animal)
{
    const CAnimalType& type = animal.GetPopulation().GetType();
    const std::string name = type.GetName();
    // An entry the animal does not have reads as 0, so a short feature list still gives a value.
    const auto measure = [&animal](size_t entry) {
        return entry < animal.features.size() ? animal.features[entry].size : 0.0f;
    };
    if (name == "pheasant")
    {
        // The cast goes through int32_t because converting a negative float directly to an
        // unsigned type is undefined.
        const uint32_t d = uint32_t(int32_t(measure(0) / 10.0f));
        if (animal.sex == CPopulationAnimal::E_FEMALE)
            return int32_t(d);
        const uint32_t a = uint32_t(int32_t(measure(1)));
        const uint32_t c = uint32_t(int32_t(measure(2)));
        // With a first size of 450 and the others 12 and 30, d is 45 and the result is (12 << 16)
        // | (30 << 8) | 45 = 794157.
        return int32_t((a << 16) | (c << 8) | d);
    }
    if (name == "black_bear")
        return int32_t((uint32_t(int32_t(measure(0))) << 16) | (uint32_t(int32_t(measure(1))) & 0xFFFFu));
    // Computed unsigned: the unmasked shift keeps only the low 8 bits of p0 + 1.
    const uint32_t p0 = uint32_t(animal.featureModelsFirst[0] + 1);
    const uint32_t p1 = uint32_t(animal.featureModelsFirst[1]);
    const uint32_t q0 = uint32_t(animal.featureModelsSecond[0] + 1);
    const uint32_t q1 = uint32_t(animal.featureModelsSecond[1]);
    // Adding one turns a model of -1 into 0. First models 2 and 5 with second models -1 and 0 give
    // 3 << 24 | 5 << 16 = 50659328.
    return int32_t((p0 << 24) | ((p1 & 0xFFu) << 16) | ((q0 & 0xFFu) << 8) | (q1 & 0xFFu));
}

SAnimalDataRecord CAnimalPopulationManager::BuildAnimalData(CPopulationAnimal& animal)
{
    const CAnimalType& type = animal.GetPopulation().GetType();
    if (!animal.textureLookedUp)
    {
        // Set before the outcome is known, so a failed lookup is neither repeated nor logged
        // again.
        animal.textureLookedUp = true;
        const bool female = animal.sex == CPopulationAnimal::E_FEMALE;
        // The name is lower-cased, so only lower-case keys of the type's texture tables can match.
        const std::string texture = LowerCased(m_textureLookup ? m_textureLookup(animal) : std::string());
        const std::map<std::string, int32_t>& table = female ? type.femaleTextures : type.maleTextures;
        // No texture known (no paper doll to ask): nothing to look up, 0 is
        // sent, even where the table has an entry without a name.
        const auto found = texture.empty() ? table.end() : table.find(texture);
        if (found != table.end())
            animal.textureQuilmId = found->second;
        else if (!texture.empty())
            DebugPrintf(female ? "ERROR: Could not determine quilm if of female texture %s  (%s)\n"
                               : "ERROR: Could not determine quilm if of male texture %s  (%s)\n",
                        texture.c_str(), type.GetName());
    }
    const CVector3f position = animal.GetWorldPosition(true);
    SAnimalDataRecord record;
    record.individual = animal.serialNumber;
    record.species = animal.typeQuilmId;
    record.population = animal.populationIndex;
    record.x = FloorToInt(position.x);
    record.y = FloorToInt(position.y);
    record.z = FloorToInt(position.z);
    record.special = 0;
    record.texture = animal.textureQuilmId;
    record.gender = animal.sex == CPopulationAnimal::E_FEMALE ? 1 : 0;
    record.weightGrams = FloorToInt(animal.weight * 1000.0f);
    record.feature = ComputeFeatureValue(animal);
    return record;
}

// Sends up to three things, each behind its own flag, so repeated calls are harmless and a part
// that was not ready yet can go out with a later call.
void CAnimalPopulationManager::ReportKilledAnimal(CPopulationAnimal& animal)
{
    if (!animal.killReported)
    {
        const SAnimalDataRecord record = BuildAnimalData(animal);
        DebugPrintf("CAnimalPopulationManager: %s %d reported, feature %d, %d g\n",
                    animal.GetPopulation().GetType().GetName(), animal.serialNumber, record.feature,
                    record.weightGrams);
        if (m_clueServices->IsOnlineConnected())
            m_clueServices->QueueAnimalData(record);
        // Offline the record is dropped, and not sent later either.
        animal.killReported = true;
    }
    // Separate from the record above because the trophy may be measured only after that record has
    // gone out.
    if (animal.trophyMeasured && !animal.trophyReported)
    {
        m_clueServices->ReportTrophy(animal.serialNumber, animal.trophy.values.data());
        animal.trophyReported = true;
    }
    // The record is also sent at the first identification and at a hit that
    // does not kill; the spawn hears of the kill only once there is one.
    if (!animal.killEventSent && animal.health <= 0.0f && !animal.watchingScenarioObject.expired())
    {
        // Set before sending, so a call back into this method during the event cannot send it
        // twice.
        animal.killEventSent = true;
        m_clueServices->SendKilledEvent(animal);
    }
}
