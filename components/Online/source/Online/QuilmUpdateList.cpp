/*
 * Keeps copies of a heartbeat's updates and reads them by index as typed values. The typed readers
 * share Find, which checks index and kind before a field is read, so their output arguments change
 * only when they return true. Clear has to come before Fill for a new heartbeat, since Fill
 * appends.
 */
#include "Online/QuilmUpdateList.h"

#include "Online/QuilmJson.h"
#include "Online/QuilmKeys.h"

using NQuilm::AsInt;
using NQuilm::Member;

void CQuilmUpdateList::Clear() { m_updates.clear(); }

void CQuilmUpdateList::Fill(const Json::Value& updates)
{
    const int32_t count = NQuilm::ElementCount(updates);
    m_updates.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        m_updates.push_back(NQuilm::Element(updates, i));
}

// The pointer leads into m_updates and is good only until the next Fill or Clear.
const Json::Value* CQuilmUpdateList::Find(int32_t i, int64_t kind) const
{
    if (i < 0 || i >= GetCount())
        return nullptr;
    const Json::Value& update = m_updates[static_cast<size_t>(i)];
    return NQuilm::IsInteger(Member(update, NQuilm::kUpdate), kind) ? &update : nullptr;
}

// Gives -1 both for an index outside the list and for an update whose kind is null, so loops
// should end on GetCount instead. A kind without a reader, such as 4, is still reported here.
int32_t CQuilmUpdateList::GetKind(int32_t i) const
{
    if (i < 0 || i >= GetCount())
        return -1;
    const Json::Value& kind = Member(m_updates[static_cast<size_t>(i)], NQuilm::kUpdate);
    return kind.isNull() ? -1 : AsInt(kind);
}

bool CQuilmUpdateList::GetObjective(int32_t i, int32_t& mission, int32_t& objective) const
{
    const Json::Value* update = Find(i, 1);
    if (!update)
        return false;
    mission = AsInt(Member(*update, NQuilm::kMission));
    objective = AsInt(Member(*update, NQuilm::kObjective));
    return true;
}

bool CQuilmUpdateList::GetMission(int32_t i, int32_t& mission) const
{
    const Json::Value* update = Find(i, 2);
    if (!update)
        return false;
    mission = AsInt(Member(*update, NQuilm::kMission));
    return true;
}

bool CQuilmUpdateList::GetMessage(int32_t i, int32_t& type, std::string& destination, std::string& text,
                                  uint32_t& colour, int32_t& timer) const
{
    // On a mismatch all five outputs keep the caller's values.
    const Json::Value* update = Find(i, 3);
    if (!update)
        return false;
    type = AsInt(Member(*update, NQuilm::kType));
    destination = NQuilm::AsText(Member(*update, NQuilm::kDestination));
    text = NQuilm::AsText(Member(*update, NQuilm::kText));
    colour = NQuilm::AsUInt(Member(*update, NQuilm::kColour));
    timer = AsInt(Member(*update, NQuilm::kTimer));
    return true;
}

bool CQuilmUpdateList::GetPopulationGroup(int32_t i, int32_t& populationId, int32_t& group) const
{
    const Json::Value* update = Find(i, 5);
    if (!update)
        return false;
    populationId = AsInt(Member(*update, NQuilm::kPopulationId));
    group = AsInt(Member(*update, NQuilm::kGroup));
    return true;
}

bool CQuilmUpdateList::GetTrophyScore(int32_t i, std::string& score, int32_t& individual,
                                      bool& trophyShot) const
{
    const Json::Value* update = Find(i, 6);
    if (!update)
        return false;
    score = NQuilm::AsText(Member(*update, NQuilm::kScore));
    individual = AsInt(Member(*update, NQuilm::kIndividual));
    // Any non-zero number counts as true, so 1 and 2 read alike.
    trophyShot = AsInt(Member(*update, NQuilm::kTrophyShot)) != 0;
    return true;
}
