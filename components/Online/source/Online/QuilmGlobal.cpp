/*
 * Answers the global values by looking them up in the stored JSON at each call, so a new Fill or a
 * Clear shows at once. The spawn licences are instead converted to integers once, when filled.
 */
#include "Online/QuilmGlobal.h"

#include "Online/QuilmJson.h"
#include "Online/QuilmKeys.h"

using NQuilm::AsInt;
using NQuilm::Member;

int32_t CQuilmGlobal::SlotDelta() const { return AsInt(Member(m_value, NQuilm::kSlotDelta)); }

int32_t CQuilmGlobal::HandTexture() const { return AsInt(Member(m_value, NQuilm::kHandTexture)); }

int32_t CQuilmGlobal::BodyTexture() const { return AsInt(Member(m_value, NQuilm::kBodyTexture)); }

int32_t CQuilmGlobal::Smell(int32_t i) const
{
    return AsInt(NQuilm::Element(Member(m_value, NQuilm::kSmell), i));
}

int32_t CQuilmGlobal::Hearing(int32_t i) const
{
    return AsInt(NQuilm::Element(Member(m_value, NQuilm::kHearing), i));
}

int32_t CQuilmGlobal::Vision(int32_t i) const
{
    return AsInt(NQuilm::Element(Member(m_value, NQuilm::kVision), i));
}

void CQuilmSpawnLicenseList::Fill(const Json::Value& section)
{
    const int32_t count = NQuilm::ElementCount(section);
    // Resizing to the new count drops leftovers of a longer earlier list, and the loop overwrites
    // the rest, so no Clear is needed first.
    m_licenses.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        m_licenses[static_cast<size_t>(i)] = AsInt(NQuilm::Element(section, i));
}

int32_t CQuilmSpawnLicenseList::License(int32_t i) const
{
    // With three licences, -1 and 3 both answer 2; after Clear every index does.
    if (i < 0 || i >= GetCount())
        return 2;
    return m_licenses[static_cast<size_t>(i)];
}
