/*
 * Copies the JSON spawn section into entries that own their values, so reading by index does not
 * depend on the parsed reply staying alive. Fill builds one entry per element, and the entry's
 * constructor copies out its groups in turn. Entry and Group then hand out pointers into that
 * storage, or null for an index out of range.
 */
#include "Online/QuilmSpawnList.h"

#include "Online/QuilmJson.h"
#include "Online/QuilmKeys.h"

CQuilmSpawnEntry::CQuilmSpawnEntry(const Json::Value& element) : m_value(element)
{
    const Json::Value& groups = NQuilm::Member(m_value, NQuilm::kGroup);
    m_groupCount = NQuilm::ElementCount(groups);
    m_groups.reserve(static_cast<size_t>(m_groupCount));
    for (int32_t j = 0; j < m_groupCount; ++j)
        m_groups.push_back(NQuilm::Element(groups, j));
}

const Json::Value* CQuilmSpawnEntry::Group(int32_t j) const
{
    if (j < 0 || j >= m_groupCount)
        return nullptr;
    // The pointer holds as long as the entry does, because m_groups is not changed after the
    // constructor.
    return &m_groups[static_cast<size_t>(j)];
}

void CQuilmSpawnEntry::ReadFeatureRange(const Json::Value& value, int32_t& minimum, int32_t& maximum)
{
    minimum = NQuilm::AsInt(NQuilm::Member(value, NQuilm::kMinFeature));
    maximum = NQuilm::AsInt(NQuilm::Member(value, NQuilm::kMaxFeature));
}

void CQuilmSpawnEntry::ReadWeightRange(const Json::Value& value, int32_t& minimum, int32_t& maximum)
{
    minimum = NQuilm::AsInt(NQuilm::Member(value, NQuilm::kMinWeight));
    maximum = NQuilm::AsInt(NQuilm::Member(value, NQuilm::kMaxWeight));
}

CQuilmSpawnList::CQuilmSpawnList() = default;
CQuilmSpawnList::~CQuilmSpawnList() = default;

void CQuilmSpawnList::Fill(const Json::Value& section)
{
    // The count is the new section's size; entries of an earlier section stay
    // in front unless the owner cleared the list first.
    m_entryCount = NQuilm::ElementCount(section);
    for (int32_t i = 0; i < m_entryCount; ++i)
        m_entries.push_back(std::make_unique<CQuilmSpawnEntry>(NQuilm::Element(section, i)));
}

void CQuilmSpawnList::Clear()
{
    m_entries.clear();
    m_entryCount = 0;
}

// Each entry sits in its own allocation, so a returned pointer survives a later Fill that grows
// the vector; Clear ends it.
const CQuilmSpawnEntry* CQuilmSpawnList::Entry(int32_t i) const
{
    if (i < 0 || i >= m_entryCount || static_cast<size_t>(i) >= m_entries.size())
        return nullptr;
    return m_entries[static_cast<size_t>(i)].get();
}
