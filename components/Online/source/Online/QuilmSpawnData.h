#pragma once
#include <cstdint>

class CQuilmSession;

// One group as the service describes it.
struct SQuilmSpawnGroup
{
    int32_t radius = 0;
    int32_t males = 0;
    int32_t females = 0;
    int32_t minWeight = 0;
    int32_t maxWeight = 0;
    int32_t minFeature = 0;
    int32_t maxFeature = 0;
    int32_t x = 0;
    int32_t z = 0;
    int32_t interestTime = 0;
    int32_t interestX = 0;
    int32_t interestZ = 0;
    int32_t textureId = 0;
    bool active = true;
    bool wounded = false;
};

// The population definitions of the reserve being built, as the game keeps
// them; the spawn data finds, adds and changes them through this.
class IQuilmPopulationTarget
{
public:
    virtual ~IQuilmPopulationTarget() = default;

    virtual int32_t GetAnimalTypeCount() const = 0;
    // The animal type index of a species id; -1 when none has it.
    virtual int32_t FindAnimalTypeIndex(int32_t speciesId) const = 0;

    virtual int32_t GetPopulationCount() const = 0;
    virtual int32_t GetPopulationId(int32_t population) const = 0;
    virtual int32_t GetPopulationAnimal(int32_t population) const = 0;
    // Appends a definition with that id; its index.
    virtual int32_t AddPopulation(int32_t id) = 0;
    virtual void SetPopulationAnimal(int32_t population, int32_t animalTypeIndex) = 0;
    // State 2 also empties the groups.
    virtual void SetPopulationLicense(int32_t population, int32_t license) = 0;
    virtual void SetPopulationSpawnMap(int32_t population, int32_t spawnMapId) = 0;
    // Resizes the group list and zeroes the totals.
    virtual void ResizeGroups(int32_t population, int32_t count) = 0;
    virtual SQuilmSpawnGroup GetGroup(int32_t population, int32_t group) const = 0;
    // Stores the group and adds its counts to the totals.
    virtual void SetGroup(int32_t population, int32_t group, const SQuilmSpawnGroup& value) = 0;
};

namespace NQuilmSpawnData
{
// The licence state of an animal type: 1 for every type when the session has
// no licence list, else the list's entry (2 past its end).
int32_t LicenseOf(const CQuilmSession& session, int32_t animalTypeIndex);

// Merges the session's spawn data of one reserve into the definitions: the
// licence of the definitions read from the file, then the service's
// populations added or updated by id.
void ApplySpawnData(const CQuilmSession& session, IQuilmPopulationTarget& populations, int32_t reserve);

// Element quilmId of the service's "smell", "hearing" and "vision", each in
// hundredths; false, outputs untouched, when the global section has no
// "smell" list.
bool GetSenseScales(const CQuilmSession& session, int32_t quilmId, float& smell, float& hearing,
                    float& vision);

// The reserve of the expedition the service starts the player in: its lodge
// number / 100. False, reserve untouched, when the session has no expedition.
bool GetReserveIndex(const CQuilmSession& session, int32_t& reserve);
} // namespace NQuilmSpawnData
