/*
 * Holds skill levels per weapon and animal type and turns them into hint errors and spotting
 * speed. Load builds the three rows and reads the tuning values, and Reset then replaces the
 * skills with those of a profile while keeping each entry's range. The tracking offsets and the
 * spotting rate both go through GetSkillFraction, where a negative result stands for no usable
 * skill. The animal rows follow the order of the population's animal types, so that manager must
 * exist before Load for them to be filled.
 */
#include "Game/Player/PlayerSkills.h"

#include "Base/Debug.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"

#include <algorithm>
#include <utility>

namespace
{
// skill, min_skill, max_skill with the range put in order and the skill
// capped at its top.
CPlayerSkills::SEntry ReadSkillEntry(const CPropertyContainer& node)
{
    CPlayerSkills::SEntry entry;
    node.GetInt(MakeKeyFromString("skill"), entry.skill);
    node.GetInt(MakeKeyFromString("min_skill"), entry.minSkill);
    node.GetInt(MakeKeyFromString("max_skill"), entry.maxSkill);
    // A reversed range is swapped before the cap is applied: minimum 5, maximum 2 and skill 9
    // become 2, 5 and 5. A skill below the minimum is left alone, since the lookups treat that
    // case separately.
    if (entry.maxSkill < entry.minSkill)
        std::swap(entry.minSkill, entry.maxSkill);
    entry.skill = std::min(entry.skill, entry.maxSkill);
    return entry;
}

const CPropertyContainer* FindSkillsChild(const CPropertyContainer& container, const char* name)
{
    const uint32_t key = MakeKeyFromString(name);
    return container.GetEntryKind(key) == CPropertyContainer::kEntryChild ? &container.GetChild(key)
                                                                          : nullptr;
}
} // namespace

void CPlayerSkills::Load(const CPropertyContainer& file)
{
    std::vector<SEntry>& weapons = m_rows[E_WEAPON];
    weapons.clear();
    if (const CPropertyContainer* list = FindSkillsChild(file, "weapon_skills"))
        for (auto at = list->FirstChild(); at != list->End(); at = list->NextChild(at))
        {
            SEntry entry = ReadSkillEntry(list->ChildAt(at));
            entry.typeKey = -1;
            list->ChildAt(at).GetInt(MakeKeyFromString("type"), entry.typeKey);
            weapons.push_back(entry);
        }
    // Both rows are emptied before the manager is looked up, so without a population they end up
    // empty rather than stale.
    const CPropertyContainer* tracking = FindSkillsChild(file, "tracking_skills");
    const CPropertyContainer* spotting = FindSkillsChild(file, "spotting_skills");
    m_rows[E_TRACKING].clear();
    m_rows[E_SPOTTING].clear();
    if (const CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance())
    {
        const auto& types = population->GetAnimalTypes();
        for (size_t index = 0; index < types.size(); ++index)
        {
            const char* name = types[index]->GetName();
            for (auto [row, table] : {std::pair{E_TRACKING, tracking}, std::pair{E_SPOTTING, spotting}})
            {
                const CPropertyContainer* node = table ? FindSkillsChild(*table, name) : nullptr;
                if (!node)
                {
                    DebugPrintf("WARNING: Failed to initialize skill for animal type %s.\n", name);
                    // The placeholder keeps row positions in step with the animal types, which
                    // Reset relies on when it uses the index as key. Until then its key is -1, so
                    // a lookup by animal index does not find it.
                    m_rows[row].push_back(SEntry());
                    continue;
                }
                SEntry entry = ReadSkillEntry(*node);
                entry.name = name;
                entry.typeKey = static_cast<int32_t>(index);
                m_rows[row].push_back(entry);
            }
        }
    }
    if (const CPropertyContainer* settings = FindSkillsChild(file, "spotting_settings"))
    {
        float distance = 0.0f;
        // Stored squared, 20 metres as 400, and only when the file gives a distance; otherwise the
        // earlier value stays.
        if (settings->GetFloat(MakeKeyFromString("spotting_counter_distance"), distance))
            spottingDistanceSquared = distance * distance;
        settings->GetFloat(MakeKeyFromString("screen_coverage_percentage_threshold"), screenCoverageThreshold);
        settings->GetFloat(MakeKeyFromString("spotting_success_time"), spottingSuccessTime);
        settings->GetFloat(MakeKeyFromString("spotting_success_multiplier"), spottingSuccessMultiplier);
        settings->GetFloat(MakeKeyFromString("spotting_reset_time"), spottingResetTime);
        settings->GetFloat(MakeKeyFromString("spotting_reset_multiplier"), spottingResetMultiplier);
    }
    if (const CPropertyContainer* settings = FindSkillsChild(file, "tracking_settings"))
    {
        constexpr float kTrackingDegreesToRadians = 3.1415927f / 180.0f;
        // Read through a local so that a missing key leaves the old radians untouched instead of
        // converting them a second time.
        for (auto [name, value] : {std::pair{"angle_offset_at_zero_skill", &angleOffsetAtZeroSkill},
                                   std::pair{"angle_offset_at_max_skill", &angleOffsetAtMaxSkill}})
            if (float degrees = 0.0f; settings->GetFloat(MakeKeyFromString(name), degrees))
                *value = degrees * kTrackingDegreesToRadians;
        settings->GetFloat(MakeKeyFromString("range_offset_at_zero_skill"), rangeOffsetAtZeroSkill);
        settings->GetFloat(MakeKeyFromString("range_offset_at_max_skill"), rangeOffsetAtMaxSkill);
        settings->GetFloat(MakeKeyFromString("audio_offset_at_zero_skill"), audioOffsetAtZeroSkill);
        settings->GetFloat(MakeKeyFromString("audio_offset_at_max_skill"), audioOffsetAtMaxSkill);
        settings->GetFloat(MakeKeyFromString("audio_offset_reference_distance"), audioOffsetReferenceDistance);
        settings->GetInt(MakeKeyFromString("gender_tracking_skill_level"), genderTrackingSkillLevel);
    }
}

int32_t CPlayerSkills::GetTrackingSkill(int32_t animalType) const
{
    // The first matching entry decides; a skill under its minimum gives the same -1 as a missing
    // entry.
    for (const SEntry& entry : m_rows[E_TRACKING])
        if (entry.typeKey == animalType)
            return entry.skill >= entry.minSkill ? entry.skill : -1;
    return -1;
}

// A negative fraction means no entry and gives the zero-skill value. With 10 at zero skill, 2 at
// maximum and a fraction of 0.5, the reached value is 10 - 8 * 0.5 = 6, and the result is drawn
// between 2 and 6. The scale applies to the reached value only, not to the maximum-skill end.
// Without a population manager there is no random source, and the reached value is returned as it
// is.
float CPlayerSkills::DrawOffset(float atZero, float atMax, float fraction, float scale)
{
    float reached = fraction < 0.0f ? atZero : atZero + (atMax - atZero) * fraction;
    reached *= scale;
    CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
    return population ? population->RandomFloat(atMax, reached) : reached;
}

float CPlayerSkills::GetTrackingRangeOffset(int32_t animalType) const
{
    // Skills below the minimum are allowed here and count as the minimum, so only a missing entry
    // falls back to the zero-skill offset.
    return DrawOffset(rangeOffsetAtZeroSkill, rangeOffsetAtMaxSkill, GetSkillFraction(E_TRACKING, animalType, true));
}

float CPlayerSkills::GetTrackingAngleOffset(int32_t animalType) const
{
    return DrawOffset(angleOffsetAtZeroSkill, angleOffsetAtMaxSkill, GetSkillFraction(E_TRACKING, animalType, true));
}

float CPlayerSkills::GetTrackingAudioOffset(int32_t animalType, float distance) const
{
    // At 10 metres with a reference distance of 40 the scale is 0.25; from the reference distance
    // on it is 1. A reference of 0 also gives 1 for any distance that is not negative, so it is
    // not divided by.
    const float scale = audioOffsetReferenceDistance > distance ? distance / audioOffsetReferenceDistance : 1.0f;
    return DrawOffset(audioOffsetAtZeroSkill, audioOffsetAtMaxSkill, GetSkillFraction(E_TRACKING, animalType, true),
                      scale);
}

float CPlayerSkills::GetSkillFraction(int32_t row, int32_t typeKey, bool allowBelowMinimum) const
{
    // The check has to come before the row is used as an index into the three tables.
    if (row < 0 || row > 2)
        return -1.0f;
    for (const SEntry& entry : m_rows[row])
    {
        if (entry.typeKey != typeKey)
            continue;
        int32_t skill = entry.skill;
        if (skill < entry.minSkill)
        {
            if (!allowBelowMinimum)
                return -1.0f;
            skill = entry.minSkill;
        }
        // Besides capping the result, this keeps an empty range from being divided by: when
        // minimum and maximum are equal, a skill that reached the minimum returns here.
        if (skill >= entry.maxSkill)
            return 1.0f;
        return float(skill) / float(entry.maxSkill - entry.minSkill);
    }
    return -1.0f;
}

// The fraction shortens the time a successful spotting takes: with a success time of 4, a
// multiplier of 2 and a fraction of 0.5, it takes 3 seconds, a rate of one third. The rate is
// positive only while the fraction times the multiplier stays below the success time. A missing
// entry yields -1 and so ends in 0.
float CPlayerSkills::GetSpottingRate(int32_t animalType) const
{
    const float f = GetSkillFraction(E_SPOTTING, animalType, true);
    if (f <= 0.0f)
        return 0.0f;
    return 1.0f / (spottingSuccessTime - f * spottingSuccessMultiplier);
}

void CPlayerSkills::Reset(const TProfileSkill& profile)
{
    // Calling an empty std::function would throw, so a missing profile is answered with 0 here.
    const auto profileSkill = [&profile](int32_t row, int32_t typeKey) {
        return profile ? profile(row, typeKey) : 0;
    };
    // Weapon entries keep the type key read from the file, and that key selects the profile skill.
    // A profile skill of 7 with a maximum of 5 becomes 5; the minimum is not applied.
    for (SEntry& entry : m_rows[E_WEAPON])
        entry.skill = std::min(profileSkill(E_WEAPON, entry.typeKey), entry.maxSkill);
    for (const int32_t row : {E_TRACKING, E_SPOTTING})
        for (size_t index = 0; index < m_rows[row].size(); ++index)
        {
            SEntry& entry = m_rows[row][index];
            // The key is set before the profile is asked, so placeholders that Load left at -1 are
            // looked up by their animal type as well.
            entry.typeKey = static_cast<int32_t>(index);
            entry.skill = std::min(profileSkill(row, entry.typeKey), entry.maxSkill);
        }
}
