/*
 * Keeps a copy of the skills section and answers lookups from it. Fill stores the section and
 * caches its sizes, and the tracking and spotting getters check their index against those sizes.
 */
#include "Online/QuilmSkills.h"

#include "Online/QuilmJson.h"
#include "Online/QuilmKeys.h"

#include <string>

namespace
{
int32_t ReadSkillLevel(const Json::Value& list, int32_t count, int32_t index)
{
    // -1 tells an index outside the list from a real level of 0.
    if (index < 0 || index >= count)
        return -1;
    return NQuilm::AsInt(NQuilm::Element(list, index));
}
} // namespace

void CQuilmSkills::Fill(const Json::Value& section)
{
    m_value = section;
    // A weapon table is an object by weapon id; count its members.
    const Json::Value& weapons = NQuilm::Member(m_value, NQuilm::kWeapon);
    // Any other kind of value counts as no weapons.
    m_weaponCount = weapons.isObject() || weapons.isArray() ? static_cast<int32_t>(weapons.size()) : 0;
    m_trackingCount = NQuilm::ElementCount(NQuilm::Member(m_value, NQuilm::kTracking));
    m_spottingCount = NQuilm::ElementCount(NQuilm::Member(m_value, NQuilm::kSpotting));
}

int32_t CQuilmSkills::WeaponSkill(int32_t weaponId) const
{
    const Json::Value& weapons = NQuilm::Member(m_value, NQuilm::kWeapon);
    // JSON member names are text, so id 12 is looked up as "12".
    return NQuilm::AsInt(NQuilm::Member(weapons, std::to_string(weaponId).c_str()));
}

int32_t CQuilmSkills::TrackingSkill(int32_t index) const
{
    return ReadSkillLevel(NQuilm::Member(m_value, NQuilm::kTracking), m_trackingCount, index);
}

int32_t CQuilmSkills::SpottingSkill(int32_t index) const
{
    return ReadSkillLevel(NQuilm::Member(m_value, NQuilm::kSpotting), m_spottingCount, index);
}
