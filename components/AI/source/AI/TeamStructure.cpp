/*
 * Reads team communication entries from content properties and runs a team's share of the AI
 * update. Update goes through the members first, then ages the shared blackboard and last the
 * unanswered requests stored on it. The structure owns the blackboard, while its members are plain
 * pointers that it never deletes.
 */
#include "AI/TeamStructure.h"

#include "AI/Blackboard.h"
#include "AI/PlanningAgent.h"
#include "Base/PropertyContainer.h"

#include <algorithm>

namespace NVumAI
{
namespace
{
uint32_t TeamPropertyKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

TFactoryKey CAITeamCommunicationEntry::GetFactoryKey() const { return TFactoryKey(m_entryId.c_str()); }

void CAITeamCommunicationEntry::LoadProperties(const CPropertyContainer& properties, CAIFactory&)
{
    properties.GetString(TeamPropertyKey("EntryID"), m_entryId);
    properties.GetString(TeamPropertyKey("SoundResource"), m_soundResource);
    properties.GetString(TeamPropertyKey("AnimationResource"), m_animationResource);
    properties.GetFloat(TeamPropertyKey("TeamCooldown"), m_teamCooldown);
    float range = 0.0f;
    // Kept squared, so 5 is stored as 25; without the property the minimum is 0.
    m_minResponseRangeSquared =
        properties.GetFloat(TeamPropertyKey("MinResponseRange"), range) ? range * range : 0.0f;
}

std::shared_ptr<CRtti> CAITeamCommunicationEntryFactory::Create()
{
    return NewFactoryObject<CAITeamCommunicationEntry>();
}

TFactoryKey CAITeamCommunicationEntryFactory::GetFactoryKey() const
{
    return TFactoryKey(CAITeamCommunicationEntry::StaticClassId().GetText());
}

void SBBValueTraits<TCommEntryRequests>::Save(CPropertyContainer& container,
                                              const TCommEntryRequests& requests)
{
    container.SetInt(TeamPropertyKey("Size"), int32_t(requests.size()));
    for (const STeamBBCommEntryRequest& request : requests)
        container.SetString(TeamPropertyKey(request.key.c_str()), request.key.c_str());
}

void CAITeamStructure::SBlackboardDeleter::operator()(CBlackboard* blackboard) const
{
    if (!blackboard)
        return;
    // MemFree takes back raw memory, so the destructor has to run by hand first.
    blackboard->~CBlackboard();
    MemFree(blackboard, EMemPool::Object);
}

CAITeamStructure::CAITeamStructure(void* faction) : m_blackboard(MemNew<CBlackboard>()), m_faction(faction) {}

CAITeamStructure::~CAITeamStructure() = default;

void CAITeamStructure::RemoveMember(CPlanningAgent* agent)
{
    auto found = std::find(m_members.begin(), m_members.end(), agent);
    if (found != m_members.end())
        m_members.erase(found);
}

void CAITeamStructure::Update(float dt)
{
    // The loop walks the member vector itself: AddMember or RemoveMember on this team from inside
    // an agent's Update would invalidate its iterators.
    for (CPlanningAgent* agent : m_members)
        agent->Update(dt);
    // Without a blackboard the members have still been updated; only the ageing is skipped.
    if (!m_blackboard)
        return;
    m_blackboard->Update(dt);
    UpdateUnansweredRequests(*m_blackboard, dt);
}

void SetTeamStructure(CAITeamStructure* teamStructure, CBlackboard& agentBlackboard)
{
    static const TFactoryKey key("TeamStructure");
    agentBlackboard.Set(key, teamStructure, 0.0f);
}

void UpdateUnansweredRequests(CBlackboard& teamBlackboard, float dt)
{
    static const TFactoryKey key("UnresponsedCommKeys");
    const CBlackboard::TValuePtr value = teamBlackboard.GetValue(key);
    // The key may be unset or hold another kind of value; this test is what makes the static_cast
    // below valid.
    if (!value || !value->IsKindOf(CBBCommEntryRequests::StaticClassId()))
        return;
    auto& list = static_cast<CBBCommEntryRequests&>(*value);
    // Ageing works on a copy, which goes back through Set once the loop has ended.
    TCommEntryRequests requests = list.Get();
    for (auto request = requests.begin(); request != requests.end();)
    {
        request->remainingTime -= dt;
        // With dt 0.016 a request at 0.04 goes to 0.024, then 0.008, and is erased on the third
        // call. Since erase returns the next request, only the other branch advances.
        if (request->remainingTime <= 0.0f)
            request = requests.erase(request);
        else
            ++request;
    }
    list.Set(requests);
}

const TAIInputName (&GetTeamCommunicationKeys())[2]
{
    static TAIInputName names[2];
    names[0] = TAIInputName("TeamCommunication");
    names[1] = TAIInputName("SetAlerted");
    return names;
}
} // namespace NVumAI
