#include "Game/Player/PlayerSkills.h"

float CPlayerSkills::GetSkillFraction(int32_t row, int32_t typeKey, bool allowBelowMinimum) const
{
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
        if (skill >= entry.maxSkill)
            return 1.0f;
        return float(skill) / float(entry.maxSkill - entry.minSkill);
    }
    return -1.0f;
}

float CPlayerSkills::GetSpottingRate(int32_t animalType) const
{
    const float f = GetSkillFraction(E_SPOTTING, animalType, true);
    if (f <= 0.0f)
        return 0.0f;
    return 1.0f / (spottingSuccessTime - f * spottingSuccessMultiplier);
}
