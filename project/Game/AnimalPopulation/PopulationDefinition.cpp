/*
 * Turns a property tree into population definitions. ReadPopulation walks the root's children,
 * picks those of one reserve by their index, and finds or adds the list entry for each.
 * ReadDefinition then fills that entry, resolving animal names to type indices through the manager
 * and reading the groups one by one. Since entries are matched by index, a later tree can
 * overwrite definitions read earlier.
 */
#include "Game/AnimalPopulation/PopulationDefinition.h"

#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"

#include <cstdio>

namespace
{
uint32_t DefinitionKey(const char* name) { return CPropertyContainer::MakeKey(name); }

void ReadGroupDefinition(const CPropertyContainer& node, SGroupDefinition& group)
{
    node.GetInt(DefinitionKey("radius"), group.radius);
    node.GetInt(DefinitionKey("males"), group.males);
    node.GetInt(DefinitionKey("females"), group.females);
    node.GetInt(DefinitionKey("min_weight"), group.minWeight);
    node.GetInt(DefinitionKey("max_weight"), group.maxWeight);
    node.GetInt(DefinitionKey("pos_x"), group.positionX);
    node.GetInt(DefinitionKey("pos_z"), group.positionZ);
    node.GetInt(DefinitionKey("interest_time"), group.interestTime);
    node.GetInt(DefinitionKey("interest_pos_x"), group.interestPositionX);
    node.GetInt(DefinitionKey("interest_pos_z"), group.interestPositionZ);
    node.GetBool(DefinitionKey("wounded"), group.wounded);
    node.GetInt(DefinitionKey("texture_id"), group.textureId);
    node.GetFloat(DefinitionKey("health"), group.health);
    node.GetFloat(DefinitionKey("vision_sense_scale"), group.visionSenseScale);
    node.GetFloat(DefinitionKey("smell_sense_scale"), group.smellSenseScale);
    node.GetFloat(DefinitionKey("hearing_sense_scale"), group.hearingSenseScale);
    // Starts at -1, which MakeFeatureWord turns into the word for no chosen feature.
    int32_t feature = -1;
    node.GetInt(DefinitionKey("feature"), feature);
    group.feature = NPopulationDefinitions::MakeFeatureWord(feature);
    group.reserved = -1;
    node.GetBool(DefinitionKey("enabled"), group.enabled);
}

void ReadDefinition(const CPropertyContainer& node, const CAnimalPopulationManager& manager,
                    SPopulationDefinition& definition)
{
    std::string name;
    node.GetString(DefinitionKey("animal"), name);
    definition.animal = manager.FindAnimalTypeByName(name);
    // The entry is already in the list at this point, so an unknown animal leaves it there with a
    // negative type and its groups and totals untouched.
    if (definition.animal < 0)
        return;
    std::string density;
    node.GetString(DefinitionKey("density_map"), density);
    definition.densityType = manager.FindAnimalTypeByName(density);
    // Set before the read so that a reused entry does not carry over its previous licence. A value
    // of 2 makes the group count 0 below, which empties the groups and leaves both totals at 0.
    definition.spawnLicense = 1;
    node.GetInt(DefinitionKey("spawn_license"), definition.spawnLicense);
    // Every child container counts as a group, whatever its name.
    const int32_t count = definition.spawnLicense == 2 ? 0 : static_cast<int32_t>(node.CountChildren());
    // Assigning replaces all groups with default ones, so reading the same index again does not
    // append to or mix with the old groups.
    definition.groups.assign(size_t(count), SGroupDefinition());
    definition.malesTotal = 0;
    definition.femalesTotal = 0;
    for (int32_t n = 0; n < count; ++n)
    {
        char key[32];
        // Groups are fetched by name, not by position: three children lead to group0, group1 and
        // group2, so the numbering has to start at 0 without gaps.
        std::snprintf(key, sizeof(key), "group%d", n);
        SGroupDefinition& group = definition.groups[size_t(n)];
        ReadGroupDefinition(node.GetChild(DefinitionKey(key)), group);
        definition.malesTotal += group.males;
        definition.femalesTotal += group.females;
    }
}
} // namespace

namespace NPopulationDefinitions
{
int32_t MakeFeatureWord(int32_t feature)
{
    // The low byte of the feature goes into the top byte and the other 24 bits are set: 3 gives
    // 0x03FFFFFF, and any negative value gives 0xFFFFFFFF, which is -1. The shift is done unsigned
    // to keep it clear of the sign bit.
    const uint32_t set = feature < 0 ? 255u : static_cast<uint32_t>(feature) & 255u;
    return static_cast<int32_t>((set << 24) | 0xFFFFFFu);
}

SPopulationDefinition& FindOrAddDefinition(std::vector<SPopulationDefinition>& definitions, int32_t index)
{
    for (SPopulationDefinition& definition : definitions)
        if (definition.index == index)
            return definition;
    // Adding may reallocate the vector, so a reference returned earlier must not be used after
    // another call.
    definitions.emplace_back();
    definitions.back().index = index;
    return definitions.back();
}

void ReadPopulation(std::vector<SPopulationDefinition>& definitions, const CPropertyContainer& root,
                    const CAnimalPopulationManager& manager, int32_t reserve)
{
    for (auto at = root.FirstChild(); at != root.End(); at = root.NextChild(at))
    {
        const CPropertyContainer& node = root.ChildAt(at);
        int32_t index = 0;
        // A child without an index ends the whole walk; definitions read before it stay in the
        // list.
        if (!node.GetInt(DefinitionKey("index"), index))
            return;
        // The hundreds of the index name the reserve: 307 / 100 is 3, so reserve 3 owns 300 to
        // 399.
        if (index / 100 != reserve)
            continue;
        ReadDefinition(node, manager, FindOrAddDefinition(definitions, index));
    }
}
} // namespace NPopulationDefinitions
