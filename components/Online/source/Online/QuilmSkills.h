#pragma once
#include <json/value.h>

#include <cstdint>

// The player's skills from the service: a weapon skill per weapon id, and
// tracking and spotting skills by level.
class CQuilmSkills
{
public:
    void Fill(const Json::Value& section);
    void Clear() { Fill(Json::Value()); }

    const Json::Value& GetValue() const { return m_value; }
    int32_t GetWeaponCount() const { return m_weaponCount; }
    int32_t GetTrackingCount() const { return m_trackingCount; }
    int32_t GetSpottingCount() const { return m_spottingCount; }

    // "weapon"'s member named by the decimal id, as an integer (0 if none).
    int32_t WeaponSkill(int32_t weaponId) const;
    // Element i of "tracking" or "spotting"; -1 outside the list.
    int32_t TrackingSkill(int32_t index) const;
    int32_t SpottingSkill(int32_t index) const;

private:
    Json::Value m_value;
    int32_t m_weaponCount = 0;
    int32_t m_trackingCount = 0;
    int32_t m_spottingCount = 0;
};
