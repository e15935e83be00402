// The feature description of an animal type and the features the
// populations hand their animals.
#include "Game/AnimalPopulation/AnimalFeatures.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cstdio>

namespace
{
uint32_t FeatureKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// The buffer is large enough for the formats used here: "scale_feature_" and "feature_group_" are
// 14 characters, and an int32_t adds at most 11. A longer name would be cut by snprintf and so
// hash to a different key.
std::string FeatureKeyName(const char* format, int32_t n)
{
    char key[48];
    std::snprintf(key, sizeof(key), format, n);
    return key;
}

// Only the exact lower-case spellings "f" and "female" give 1; other text, the empty string
// included, counts as male.
int32_t Gender(const std::string& text)
{
    if (text == "f" || text == "female")
        return 1;
    return 0;
}

void ReadScaleFeature(const CPropertyContainer& node, SScaleFeature& feature)
{
    node.GetString(FeatureKey("name"), feature.name);
    node.GetVec3(FeatureKey("min_offset"), feature.minOffset);
    node.GetVec3(FeatureKey("max_offset"), feature.maxOffset);
    node.GetVec3(FeatureKey("min_scale"), feature.minScale);
    node.GetVec3(FeatureKey("max_scale"), feature.maxScale);
    node.GetFloat(FeatureKey("feature_min_mm"), feature.featureMinMm);
    node.GetFloat(FeatureKey("feature_max_mm"), feature.featureMaxMm);
    node.GetFloat(FeatureKey("min_sense_scale"), feature.minSenseScale);
    node.GetFloat(FeatureKey("max_sense_scale"), feature.maxSenseScale);
    node.GetBool(FeatureKey("use_sense_scale"), feature.useSenseScale);
    node.GetBool(FeatureKey("scale_depends_previous_feature"), feature.dependsOnPrevious);
    node.GetFloat(FeatureKey("scale_depend_random"), feature.previousSpread);
    node.GetBool(FeatureKey("scale_depends_on_animal_scale"), feature.dependsOnAnimalScale);
    node.GetFloat(FeatureKey("scale_depend_on_animal_scale_random"), feature.animalScaleSpread);
    const CPropertyContainer& bones = node.GetChild(FeatureKey("bones"));
    // The list is walked by value, so the names of its entries do not matter, and entries that are
    // not strings are left out.
    for (auto it = bones.FirstValue(); it != bones.End(); it = bones.NextValue(it))
    {
        std::string bone;
        if (bones.ValueAt(it).GetString(bone))
            feature.bones.push_back(bone);
    }
}

// Numbering must start at 0 and have no gaps: with scale_feature_0, _1 and _3 present, only the
// first two are read. The order is kept because ApplyScaleFeatures can make a feature depend on
// the one before it.
void ReadScaleFeatures(const CPropertyContainer& node, std::vector<SScaleFeature>& out)
{
    for (int32_t i = 0;; ++i)
    {
        const uint32_t key = FeatureKey(FeatureKeyName("scale_feature_%d", i).c_str());
        if (node.GetEntryKind(key) != CPropertyContainer::kEntryChild)
            break;
        SScaleFeature feature;
        ReadScaleFeature(node.GetChild(key), feature);
        out.push_back(std::move(feature));
    }
}

float FeatureClamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

CVector3f FeatureLerp(const CVector3f& a, const CVector3f& b, float t)
{
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// Within every slot (255: not given) of a packed range word pair.
struct SFeatureBounds
{
    uint32_t startGroup = 255;
    uint32_t endGroup = 255;
    uint32_t startSlot = 255;
    uint32_t endSlot = 255;
};

// The bounds are tested before the element is read, so callers may pass 255 or a negative number.
// Requiring at least one slot is what keeps the modulo draws on featureCount away from zero.
bool UsableGroup(const std::vector<SFeatureGroup>& groups, int32_t group)
{
    return group >= 0 && size_t(group) < groups.size() && groups[size_t(group)].featureCount >= 1;
}
} // namespace

void SFeatureDescription::Read(const CPropertyContainer& node, const char* typeName)
{
    node.GetString(FeatureKey("animal_tag"), animalTag);
    node.GetFloat(FeatureKey("female_sense_scale"), femaleSenseScale);
    node.GetInt(FeatureKey("flip_axis_1"), flipAxis1);
    node.GetInt(FeatureKey("flip_axis_2"), flipAxis2);
    // An empty attach point switches that feature off in AssignAnimalFeatures, so a name left from
    // an earlier Read must not survive.
    attachPoint1.clear();
    attachPoint2.clear();
    node.GetString(FeatureKey("attach_point_1"), attachPoint1);
    node.GetString(FeatureKey("attach_point_2"), attachPoint2);
    node.GetInt(FeatureKey("attach_type"), attachType);
    node.GetFloat(FeatureKey("feature_mass"), featureMass);
    groupWeights.clear();
    // The weights end at the first missing number. AssignFeatures uses each of them twice, as a
    // share of the males and as a share of the groups.
    for (int32_t i = 0;; ++i)
    {
        float weight = 0.0f;
        if (!node.GetFloat(FeatureKey(FeatureKeyName("feature_group_%d", i).c_str()), weight))
            break;
        groupWeights.push_back(weight);
    }
    // Slots no child names keep probability 0: they are never drawn.
    const CPropertyContainer& list = node.GetChild(FeatureKey("groups"));
    groups.assign(list.CountChildren(), SFeatureGroup());
    for (auto it = list.FirstChild(); it != list.End(); it = list.NextChild(it))
    {
        const CPropertyContainer& child = list.ChildAt(it);
        int32_t index = -1;
        child.GetInt(FeatureKey("index"), index);
        // Valid indices run from 0 to the number of children minus one: with three children, index
        // 3 is reported and skipped. Two children with the same index write to the same entry.
        if (index < 0 || size_t(index) >= groups.size())
        {
            DebugPrintf("SFeatureDescription: %s: a feature group has index %d of %zu; skipped\n", typeName,
                        index, groups.size());
            continue;
        }
        SFeatureGroup& group = groups[size_t(index)];
        std::string gender;
        if (child.GetString(FeatureKey("gender"), gender))
            group.gender = Gender(gender);
        child.GetInt(FeatureKey("probability"), group.probability);
        child.GetInt(FeatureKey("match_probability"), group.matchProbability);
        child.GetInt(FeatureKey("feature_count"), group.featureCount);
        child.GetFloat(FeatureKey("sense_scale"), group.senseScale);
    }
    positiveGroups = int32_t(std::count_if(groups.begin(), groups.end(),
                                           [](const SFeatureGroup& group) { return group.probability > 0; }));
    maleScaleFeatures.clear();
    femaleScaleFeatures.clear();
    const CPropertyContainer& scale = node.GetChild(FeatureKey("scale_features"));
    ReadScaleFeatures(scale.GetChild(FeatureKey("male")), maleScaleFeatures);
    ReadScaleFeatures(scale.GetChild(FeatureKey("female")), femaleScaleFeatures);
}

namespace NAnimalFeatures
{
// Both group and slot are inputs as well as results, and 255 in either asks for a draw. A group of
// 255 is drawn from the candidates by probability, and a given group is kept. A slot of 255 is
// drawn evenly, while a given slot is kept or exchanged according to the group's matchProbability.
// On false the arguments hold no usable pick.
bool PickFeatureGroupAndSlot(const std::vector<SFeatureGroup>& groups, const std::vector<int32_t>& candidates,
                             int32_t& group, int32_t& slot)
{
    if (group == 255)
    {
        // The sum has to use the same filter as the loop below; otherwise the drawn number could
        // lie beyond the last running total and no group would be chosen.
        int32_t sum = 0;
        for (int32_t candidate : candidates)
            if (UsableGroup(groups, candidate) && groups[size_t(candidate)].probability > 0)
                sum += groups[size_t(candidate)].probability;
        if (sum <= 0)
            return false;
        // With probabilities 10, 30 and 60 the sum is 100. A draw of 35 passes the first total,
        // 10, and stops at the second, 40, so the second candidate wins. The strict comparison
        // gives a candidate exactly as many draws as its probability.
        const int32_t a = NPlatform::Rand() % sum;
        int32_t running = 0;
        for (int32_t candidate : candidates)
        {
            if (!UsableGroup(groups, candidate) || groups[size_t(candidate)].probability <= 0)
                continue;
            running += groups[size_t(candidate)].probability;
            if (running > a)
            {
                group = candidate;
                break;
            }
        }
    }
    // A group without slots would draw modulo 0.
    if (!UsableGroup(groups, group))
        return false;
    const SFeatureGroup& chosen = groups[size_t(group)];
    if (slot == 255)
    {
        slot = NPlatform::Rand() % chosen.featureCount;
        return true;
    }
    // With a matchProbability of 70, a draw from 0 to 70 keeps the given slot and one from 71 to
    // 99 replaces it. A group with one slot has nothing else to offer and keeps it.
    const int32_t x = NPlatform::Rand() % 100;
    if (chosen.matchProbability < x && chosen.featureCount > 1)
    {
        const int32_t given = slot;
        // The limit on tries bounds the loop; should all of them hit the given slot, that slot
        // stays.
        for (int32_t tries = 0; tries < 100 && slot == given; ++tries)
            slot = NPlatform::Rand() % chosen.featureCount;
    }
    return true;
}

bool PickFeatureInRange(const std::vector<SFeatureGroup>& groups, uint32_t startGroup, uint32_t endGroup,
                        uint32_t startSlot, uint32_t endSlot, int32_t& group, int32_t& slot)
{
    if (startGroup > 255 || endGroup > 255 || startSlot > 255 || endSlot > 255)
        return false;
    if (startGroup == endGroup)
    {
        group = int32_t(startGroup);
        slot = int32_t(startSlot);
        return true;
    }
    // Moves to the next slot, or to slot 0 of the next group after the last one: with three slots,
    // (0, 2) becomes (1, 0). A group that is empty or out of range counts 0 slots, so one step
    // leaves it.
    const auto step = [&groups](int32_t& g, int32_t& s) {
        const int32_t count = size_t(g) < groups.size() ? groups[size_t(g)].featureCount : 0;
        if (++s > count - 1)
        {
            ++g;
            s = 0;
        }
    };
    // The walk ends at the end bounds, or past the last group.
    int32_t g = int32_t(startGroup), s = int32_t(startSlot);
    int32_t n = 0;
    while (s != int32_t(endSlot) && g != int32_t(endGroup) && size_t(g) < groups.size())
    {
        step(g, s);
        ++n;
    }
    group = int32_t(startGroup);
    slot = int32_t(startSlot);
    // The pick is one of the n positions from the start on, and the position where the walk ended
    // is excluded. From (0, 1) to (1, 0) with three slots in group 0, n is 2 and the result is (0,
    // 1) or (0, 2). When n is 0 the start is the result, and no modulo by zero happens.
    if (n > 0)
        for (int32_t k = NPlatform::Rand() % n; k > 0; --k)
            step(group, slot);
    return true;
}
} // namespace NAnimalFeatures

// Splits the groups into zones, each with a quota of males, then visits the animals in random
// order and hands them the current zone. Weights of 0.5 and 0.5 with 10 males and 6 groups give
// two zones of 5 males, one drawing from groups 0 to 2 and the other from 3 to 5.
void CAnimalPopulation::AssignFeatures()
{
    const SFeatureDescription& description = m_type.features;
    int32_t males = 0;
    for (const auto& animal : m_animals)
        males += animal->sex == CPopulationAnimal::E_MALE;
    const int32_t groupCount = int32_t(description.groups.size());
    const auto positive = [&description](int32_t j) { return description.groups[size_t(j)].probability > 0; };
    std::vector<SFeatureZone> zones;
    if (!description.groupWeights.empty())
    {
        int32_t t = 0;
        int32_t quotas = 0;
        for (float weight : description.groupWeights)
        {
            SFeatureZone zone;
            zone.quota = int32_t(weight * float(males));
            // t carries the end of the previous slice, so the zones take consecutive groups.
            // Groups with probability 0 are left out of the candidates but still count towards the
            // width of the slice.
            const int32_t u = int32_t(weight * float(groupCount) + float(t));
            for (int32_t j = std::max(t, 0); j < u && j < groupCount; ++j)
                if (positive(j))
                    zone.candidates.push_back(j);
            t = u;
            quotas += zone.quota;
            zones.push_back(std::move(zone));
        }
        // Truncation can leave males without a quota: 7 males at 0.5 and 0.5 give 3 and 3, and the
        // missing one makes the first zone 4.
        if (quotas < males)
            zones.front().quota += males - quotas;
    }
    else
    {
        SFeatureZone zone;
        zone.quota = GetAnimalCount();
        for (int32_t j = 0; j < groupCount; ++j)
            if (positive(j))
                zone.candidates.push_back(j);
        zones.push_back(std::move(zone));
    }
    std::vector<int32_t> order(m_animals.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int32_t(i);
    size_t zone = 0;
    for (size_t remaining = order.size(); remaining > 0; --remaining)
    {
        const size_t pick = size_t(NPlatform::Rand()) % remaining;
        CPopulationAnimal& animal = *m_animals[size_t(order[pick])];
        // The last unvisited index fills the gap, so the next draw over one entry fewer cannot
        // repeat an animal.
        order[pick] = order[remaining - 1];
        AssignAnimalFeatures(animal, zones[zone]);
        if (animal.sex != CPopulationAnimal::E_MALE)
            continue;
        // Only males use up quota, since females draw no groups. The last zone is never left, so
        // it serves any males beyond its quota.
        if (--zones[zone].quota < 1 && zone + 1 < zones.size())
            ++zone;
    }
}

void CAnimalPopulation::AssignAnimalFeatures(CPopulationAnimal& animal, const SFeatureZone& zone)
{
    const SFeatureDescription& description = m_type.features;
    // This is the starting value for males too; a first feature replaces it with its group's
    // value, and ApplyScaleFeatures may replace it again.
    animal.senseScale = description.femaleSenseScale;
    animal.featureModelsFirst = {-1, -1};
    animal.featureModelsSecond = {-1, -1};
    animal.features.clear();
    if (animal.sex == CPopulationAnimal::E_MALE && !description.groups.empty())
    {
        // Packed words: bits 24-31 and 16-23 bound the first feature's group
        // and slot, bits 8-15 and 0-7 the second's.
        const uint32_t r1 = animal.group ? uint32_t(animal.group->featureRange1) : 0xFFFFFFFFu;
        // An animal without a population group gets 255 in all bounds, which leads to the weighted
        // draw from the zone.
        const uint32_t r2 = animal.group ? uint32_t(animal.group->featureRange2) : 0xFFFFFFFFu;
        // For example, 0x0201FFFF and 0x0403FFFF bound the first feature from group 2, slot 1 to
        // group 4, slot 3 and leave the second without bounds.
        const SFeatureBounds first{r1 >> 24, r2 >> 24, (r1 >> 16) & 255u, (r2 >> 16) & 255u};
        const SFeatureBounds second{(r1 >> 8) & 255u, (r2 >> 8) & 255u, r1 & 255u, r2 & 255u};
        const std::vector<SFeatureGroup>& groups = description.groups;
        // A missing start with a given end means no first feature. A missing end means a draw:
        // within the start group if there is one, otherwise among the zone's candidates.
        if (!description.attachPoint1.empty() && !(first.startGroup == 255 && first.endGroup != 255))
        {
            int32_t group = int32_t(first.startGroup);
            int32_t slot = 255;
            const bool found =
                first.endGroup == 255
                    ? NAnimalFeatures::PickFeatureGroupAndSlot(groups, zone.candidates, group, slot)
                    : NAnimalFeatures::PickFeatureInRange(groups, first.startGroup, first.endGroup,
                                                          first.startSlot, first.endSlot, group, slot);
            if (found)
            {
                animal.featureModelsFirst = {group, slot};
                animal.senseScale = groups[size_t(group)].senseScale;
            }
        }
        if (!description.attachPoint2.empty() && !(second.startGroup == 255 && second.endGroup != 255))
        {
            // Without a first feature the second is drawn as from none.
            int32_t group = animal.featureModelsFirst[0] >= 0 ? animal.featureModelsFirst[0] : 255;
            // Passing on the first feature's pick makes the unbounded draw stay in the same group
            // and apply matchProbability to the slot, so that the two sides tend to match. A
            // bounded draw overwrites both values.
            int32_t slot = animal.featureModelsFirst[0] >= 0 ? animal.featureModelsFirst[1] : 255;
            const bool found =
                second.endGroup == 255
                    ? NAnimalFeatures::PickFeatureGroupAndSlot(groups, zone.candidates, group, slot)
                    : NAnimalFeatures::PickFeatureInRange(groups, second.startGroup, second.endGroup,
                                                          second.startSlot, second.endSlot, group, slot);
            if (found)
                animal.featureModelsSecond = {group, slot};
        }
    }
    // This comes last, and for both sexes, because a scale feature may override the sense scale
    // set above.
    ApplyScaleFeatures(animal);
}

void CAnimalPopulation::ApplyScaleFeatures(CPopulationAnimal& animal)
{
    const SFeatureDescription& description = m_type.features;
    const std::vector<SScaleFeature>& features =
        animal.sex == CPopulationAnimal::E_MALE ? description.maleScaleFeatures : description.femaleScaleFeatures;
    const float k = float(animal.sizePercent) / 100.0f;
    // The weight range spans both sexes, so males and females of a type are placed on one common
    // scale.
    const float w0 = std::min(m_type.minWeightMale, m_type.minWeightFemale);
    const float w1 = std::max(m_type.maxWeightMale, m_type.maxWeightFemale);
    const auto unit = [this] { return float(double(m_manager.GetRandom().Next()) / 4294967295.0); };
    // A first feature that depends on its predecessor therefore leans to the top of its range: a
    // spread of 0.2 gives 0.9 to 1.
    float previous = 1.0f;
    float previousSense = 1.0f;
    for (const SScaleFeature& feature : features)
    {
        // Drawn even when the dependent branch replaces it; leaving it out there would shift the
        // later draws from the manager's generator.
        const float u1 = unit();
        float t = u1;
        if (feature.dependsOnAnimalScale || feature.dependsOnPrevious)
        {
            // Dependence on the animal's weight wins when both flags are set. With limits of 40
            // and 140, a weight of 90 gives 0.5. Equal limits give 0 instead of a division by
            // zero.
            const float r = feature.dependsOnAnimalScale ? (w1 != w0 ? (animal.weight - w0) / (w1 - w0) : 0.0f)
                                                         : previous;
            const float spread = feature.dependsOnAnimalScale ? feature.animalScaleSpread : feature.previousSpread;
            // The window is centred on r and cut to 0 to 1: r 0.95 with a spread of 0.2 draws from
            // 0.85 to 1.
            t = m_manager.RandomFloat(FeatureClamp01(r - spread * 0.5f), FeatureClamp01(r + spread * 0.5f));
        }
        SAnimalFeatureEntry entry;
        entry.scale = FeatureLerp(feature.minScale, feature.maxScale, t);
        const float u2 = unit();
        const CVector3f range = (feature.maxOffset - feature.minOffset) * k;
        entry.offset = feature.minOffset + range * u2;
        const float mm = feature.featureMaxMm - feature.featureMinMm;
        const bool offsetMoves = range.x != 0.0f || range.y != 0.0f || range.z != 0.0f;
        // The size follows whatever varies: the offset if it has a range, otherwise the scale.
        // From 100 to 300 mm, k 0.8 and u2 0.5 give 180, while a fixed offset with t 0.25 gives
        // 150.
        entry.size = feature.featureMinMm + (offsetMoves ? k * u2 : t) * mm;
        if (feature.useSenseScale)
        {
            const float q = mm != 0.0f ? (entry.size - feature.featureMinMm) / mm : 0.0f;
            float v = feature.minSenseScale + q * (feature.maxSenseScale - feature.minSenseScale);
            // A dependent feature is averaged with the sense scale before it, so 1.2 followed by
            // 0.8 gives 1. A predecessor without a sense scale counts as 1.
            if (feature.dependsOnPrevious)
                v = (previousSense + v) * 0.5f;
            // Each such feature overwrites the value, so the last one in the list decides the
            // animal's sense scale.
            animal.senseScale = v;
            previousSense = v;
        }
        else
            previousSense = 1.0f;
        entry.bones = feature.bones;
        animal.features.push_back(std::move(entry));
        // Passes on the final t, not u1, so dependence carries through a chain of features.
        previous = t;
    }
}
