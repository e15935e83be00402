#pragma once
#include "Base/PropertyContainerFwd.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The player's skill tables: weapon skill per weapon type, tracking and
// spotting skill per animal type. Empty until the skills file is read.
class CPlayerSkills
{
public:
    enum ERow : int32_t
    {
        E_WEAPON = 0,
        E_TRACKING = 1,
        E_SPOTTING = 2,
    };
    struct SEntry
    {
        int32_t skill = 0;
        int32_t minSkill = 0;
        int32_t maxSkill = 0;
        std::string name;
        int32_t typeKey = -1;
    };

    // The skills file: "weapon_skills" entries by weapon type, then one
    // tracking and one spotting entry per animal type of the population
    // (in its order; a type the file lacks gets an empty entry), then the
    // spotting settings.
    void Load(const CPropertyContainer& file);
    const std::vector<SEntry>& GetRow(int32_t row) const { return m_rows[row]; }

    // The profile's skill of a row and type key.
    using TProfileSkill = std::function<int32_t(int32_t row, int32_t typeKey)>;
    // Back to the profile's skills, each capped at its maximum; without a
    // profile every skill is 0. The animal rows take their index as key.
    void Reset(const TProfileSkill& profile = {});

    // The skill of the first entry of the row with that key as a fraction of
    // its range; -1 without an entry, and below the minimum unless allowed.
    float GetSkillFraction(int32_t row, int32_t typeKey, bool allowBelowMinimum) const;
    // Spotting progress per second; 0 without spotting skill.
    float GetSpottingRate(int32_t animalType) const;
    // The tracking skill of the animal type; -1 below its minimum or
    // without an entry.
    int32_t GetTrackingSkill(int32_t animalType) const;
    // The random error of a clue hint: drawn between the max-skill value and
    // the value the tracking skill reaches (the zero-skill value without one).
    float GetTrackingRangeOffset(int32_t animalType) const;
    float GetTrackingAngleOffset(int32_t animalType) const;
    // Shrinks with the distance inside the reference distance.
    float GetTrackingAudioOffset(int32_t animalType, float distance) const;

    std::vector<SEntry>& EditRow(int32_t row) { return m_rows[row]; }
    // Spotting counts within this range (square metres; the file gives
    // metres) and from this share of the screen (percent) on.
    float spottingDistanceSquared = 0.0f;
    float screenCoverageThreshold = 0.0f;
    float spottingSuccessTime = 1.0f;
    float spottingSuccessMultiplier = 0.0f;
    float spottingResetTime = 1.0f;
    float spottingResetMultiplier = 0.0f;

    // Radians (the file gives degrees).
    float angleOffsetAtZeroSkill = 0.0f;
    float angleOffsetAtMaxSkill = 0.0f;
    float rangeOffsetAtZeroSkill = 0.0f;
    float rangeOffsetAtMaxSkill = 0.0f;
    float audioOffsetAtZeroSkill = 0.0f;
    float audioOffsetAtMaxSkill = 0.0f;
    float audioOffsetReferenceDistance = 0.0f;
    // The tracking skill from which a track tells the animal's gender.
    int32_t genderTrackingSkillLevel = 0;

private:
    // Between the max-skill value and the value the fraction reaches.
    static float DrawOffset(float atZero, float atMax, float fraction, float scale = 1.0f);

    std::vector<SEntry> m_rows[3];
};
