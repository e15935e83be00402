/*
 * Merges the spawn data of a session into the game's population definitions, and reads sense
 * scales and the reserve number from the same session. ApplySpawnData first sets licences on the
 * definitions already there, then walks the service's entries; ApplyEntry finds or adds the
 * population, sets its species, checks the licence and rewrites its groups. The order matters,
 * since the licence depends on the species and an emptied population must not get groups again.
 */
#include "Online/QuilmSpawnData.h"

#include "Base/Debug.h"
#include "Online/QuilmJson.h"
#include "Online/QuilmKeys.h"
#include "Online/QuilmSession.h"

namespace NQuilmSpawnData
{
namespace
{
int32_t SpawnInt(const Json::Value& value, const char* key)
{
    return NQuilm::AsInt(NQuilm::Member(value, key));
}

void KeepIfNotNegative(int32_t& field, int32_t value)
{
    // A negative value means "leave as it is": a radius of -1 keeps the old one, while 0 is
    // stored.
    if (value >= 0)
        field = value;
}

// Applies a licence state; true when it emptied the population.
bool ApplyLicense(IQuilmPopulationTarget& populations, int32_t population, int32_t license)
{
    // States outside 0 to 2 are ignored, leaving the population's licence unchanged.
    if (license < 0 || license > 2)
        return false;
    populations.SetPopulationLicense(population, license);
    return license == 2;
}

int32_t FindPopulation(const IQuilmPopulationTarget& populations, int32_t id)
{
    for (int32_t i = 0; i < populations.GetPopulationCount(); ++i)
        if (populations.GetPopulationId(i) == id)
            return i;
    // Callers get an index, not an id; -1 tells ApplyEntry to add the population.
    return -1;
}

void ReadGroup(const Json::Value& value, SQuilmSpawnGroup& group)
{
    group.active = SpawnInt(value, NQuilm::kActive) != 0;
    KeepIfNotNegative(group.radius, SpawnInt(value, NQuilm::kRadius));
    KeepIfNotNegative(group.males, SpawnInt(value, NQuilm::kMaleCount));
    KeepIfNotNegative(group.females, SpawnInt(value, NQuilm::kFemaleCount));
    // From here on values are stored as they come, negative ones included; only the radius and the
    // two counts can keep their old value.
    group.minWeight = SpawnInt(value, NQuilm::kMinWeight);
    group.maxWeight = SpawnInt(value, NQuilm::kMaxWeight);
    group.minFeature = SpawnInt(value, NQuilm::kMinFeature);
    group.maxFeature = SpawnInt(value, NQuilm::kMaxFeature);
    group.x = SpawnInt(value, NQuilm::kX);
    group.z = SpawnInt(value, NQuilm::kZ);
    group.interestTime = SpawnInt(value, NQuilm::kInterestTime);
    group.interestX = SpawnInt(value, NQuilm::kInterestX);
    group.interestZ = SpawnInt(value, NQuilm::kInterestZ);
    group.wounded = SpawnInt(value, NQuilm::kWoundedState) != 0;
    group.textureId = SpawnInt(value, NQuilm::kTextureId);
}

void ApplyEntry(const CQuilmSession& session, const CQuilmSpawnEntry& entry,
                IQuilmPopulationTarget& populations, int32_t reserve)
{
    const Json::Value& value = entry.GetValue();
    const int32_t id = SpawnInt(value, NQuilm::kPopulationId);
    // The hundreds of the id name the reserve: 304 / 100 is 3, so ids 300 to 399 belong to reserve
    // 3.
    if (id / 100 != reserve)
        return;
    int32_t population = FindPopulation(populations, id);
    if (population < 0)
        population = populations.AddPopulation(id);
    const int32_t species = SpawnInt(value, NQuilm::kSpecies);
    if (species >= 0)
    {
        // A species the game does not know leaves the population's type as it was.
        const int32_t animalType = populations.FindAnimalTypeIndex(species);
        if (animalType >= 0)
            populations.SetPopulationAnimal(population, animalType);
        else
            DebugPrintf("CQuilmConnection: population %d names the unknown species %d\n", id, species);
    }
    // Looked up after the species is set, because the licence goes by the population's current
    // animal type. On state 2 the groups have been emptied, and going on would fill them again.
    if (ApplyLicense(populations, population,
                     LicenseOf(session, populations.GetPopulationAnimal(population))))
        return;
    const int32_t spawnMap = SpawnInt(value, NQuilm::kSpawnMapId);
    if (spawnMap >= 0)
        populations.SetPopulationSpawnMap(population, spawnMap);
    const int32_t groups = entry.GetGroupCount();
    // Must come before the loop: it makes every index j valid and zeroes the totals, to which
    // SetGroup then adds. Without it, applying the data twice would double the counts.
    populations.ResizeGroups(population, groups);
    for (int32_t j = 0; j < groups; ++j)
    {
        // Starts from the stored group so that counts sent as negative keep their present values.
        SQuilmSpawnGroup group = populations.GetGroup(population, j);
        ReadGroup(*entry.Group(j), group);
        populations.SetGroup(population, j, group);
    }
}
} // namespace

int32_t LicenseOf(const CQuilmSession& session, int32_t animalTypeIndex)
{
    const CQuilmSpawnLicenseList& licenses = session.GetSpawnLicenses();
    if (licenses.GetCount() == 0)
        return 1;
    return licenses.License(animalTypeIndex);
}

void ApplySpawnData(const CQuilmSession& session, IQuilmPopulationTarget& populations, int32_t reserve)
{
    // Covers definitions that no entry mentions. An entry that changes the species gets its
    // licence set again in ApplyEntry.
    for (int32_t i = 0; i < populations.GetPopulationCount(); ++i)
        ApplyLicense(populations, i, LicenseOf(session, populations.GetPopulationAnimal(i)));
    const CQuilmSpawnList& list = session.GetSpawnList();
    for (int32_t i = 0; i < list.GetEntryCount(); ++i)
        if (const CQuilmSpawnEntry* entry = list.Entry(i))
            ApplyEntry(session, *entry, populations, reserve);
}

bool GetSenseScales(const CQuilmSession& session, int32_t quilmId, float& smell, float& hearing,
                    float& vision)
{
    const Json::Value& global = session.GetGlobal().GetValue();
    // All three lists are checked before any output is written, so a short list cannot leave the
    // scales half set.
    for (const char* key : {NQuilm::kSmell, NQuilm::kHearing, NQuilm::kVision})
        if (quilmId < 0 || quilmId >= NQuilm::ElementCount(NQuilm::Member(global, key)))
            return false;
    // An entry of 85 gives 0.85.
    smell = float(session.GetGlobal().Smell(quilmId)) / 100.0f;
    hearing = float(session.GetGlobal().Hearing(quilmId)) / 100.0f;
    vision = float(session.GetGlobal().Vision(quilmId)) / 100.0f;
    return true;
}

bool GetReserveIndex(const CQuilmSession& session, int32_t& reserve)
{
    const Json::Value& expedition = session.GetExpedition().GetValue();
    if (!expedition.isObject())
        return false;
    // The same division as for population ids: lodge 412 gives reserve 4, which matches
    // populations 400 to 499.
    reserve = NQuilm::AsInt(NQuilm::Member(expedition, NQuilm::kLodge)) / 100;
    return true;
}
} // namespace NQuilmSpawnData
