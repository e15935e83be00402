/*
 * Loads, saves and switches an agent's goals, and picks the one to plan for. A content goal is
 * read by LoadProperties, and Create then makes a copy for one agent that keeps its id and desired
 * states. Events reach HandleEvent through two subscriptions that RegisterGoalEvents renews after
 * each load, and the disabled flag is what the picker reads. CGoalPicker keeps its entries sorted
 * by priority, so PickGoal can take the first eligible one. Suspend starts a countdown on an entry
 * and Update runs it down to zero.
 */
#include "AI/Goal.h"

#include "AI/EnableEvents.h"

#include "Base/PropertyContainer.h"

#include <algorithm>
#include <cctype>

namespace NVumAI
{
namespace
{
// The two container types take different keys, a 32-bit number here and an id string below, so
// each save or load method must use the helper that matches its container.
uint32_t GoalKey(const char* name) { return CPropertyContainer::MakeKey(name); }
PropertyIdString GoalNameKey(const char* name) { return CPropertyContainerIdString::MakeKey(name); }

// Stored as an int, the goal starts enabled only for 1; any other type
// leaves the flag as it is.
void ReadEnabledFromSpawn(const CPropertyContainer& properties, bool& disabled)
{
    // A value of 0 or 2 disables the goal, and 1 enables it.
    int32_t enabled = 1;
    if (properties.GetInt(GoalKey("EnabledFromSpawn"), enabled))
        disabled = enabled != 1;
}
} // namespace

CAgentGoalBase::~CAgentGoalBase()
{
    // Both subscriptions were made with this object as the handler, so they are ended before it
    // goes away.
    m_enableHandle.Unsubscribe(this);
    m_disableHandle.Unsubscribe(this);
}

bool CAgentGoalBase::CanBePursued(CBlackboard&) { return true; }

std::shared_ptr<CRtti> CAgentGoalBase::Create()
{
    std::shared_ptr<CAgentGoalBase> copy = NewFactoryObject<CAgentGoalBase>();
    if (!copy)
        return {};
    copy->conditions = conditions;
    copy->m_disableTime = m_disableTime;
    copy->m_priority = m_priority;
    copy->m_goalId = m_goalId;
    copy->m_disabled = m_disabled;
    // Makes a later LoadProperties on the copy stop before the id and desired states. Without it
    // the copied conditions would be followed by a second set read from content.
    copy->m_definedByCode = true;
    return copy;
}

void CAgentGoalBase::LoadProperties(const CPropertyContainer& properties, CAIFactory&)
{
    properties.GetFloat(GoalKey("DisableTime"), m_disableTime);
    properties.GetInt(GoalKey("_priority"), m_priority);
    // On a full load a missing entry means no events, so names from an earlier load are dropped.
    // LoadExposedParams does no such clearing.
    if (!properties.GetString(GoalKey("EnableOnEvent"), m_enableEvents))
        m_enableEvents.clear();
    if (!properties.GetString(GoalKey("DisableOnEvent"), m_disableEvents))
        m_disableEvents.clear();
    // The helper leaves the flag alone when the entry is missing, so it is reset first: a full
    // load without "EnabledFromSpawn" gives an enabled goal. LoadExposedParams skips this reset
    // and keeps the current state.
    m_disabled = false;
    ReadEnabledFromSpawn(properties, m_disabled);
    // Must come before the early return, since code-defined goals react to events too.
    RegisterGoalEvents();
    if (m_definedByCode)
        return;
    std::string id;
    if (properties.GetString(GoalKey("GoalID"), id))
        m_goalId = TFactoryKey(id.c_str());
    const uint32_t desiredKey = GoalKey("DesiredStates");
    // The entry is used as a child container only after its kind is checked; a goal without one
    // gets no conditions from this load.
    if (properties.GetEntryKind(desiredKey) != CPropertyContainer::kEntryChild)
        return;
    const CPropertyContainer& desired = properties.GetChild(desiredKey);
    for (auto child = desired.FirstChild(); child != desired.End(); child = desired.NextChild(child))
        conditions.push_back(ReadWorldStateKey(desired.ChildAt(child)));
}

void CAgentGoalBase::SaveProperties(CPropertyContainer& properties) const
{
    CExposedPersistentObject::SaveProperties(properties);
    properties.SetFloat(GoalKey("DisableTime"), m_disableTime);
    properties.SetInt(GoalKey("_priority"), m_priority);
    properties.SetString(GoalKey("EnableOnEvent"), m_enableEvents.c_str());
    properties.SetString(GoalKey("DisableOnEvent"), m_disableEvents.c_str());
    // Writes the flag as it stands now, so a goal switched off after loading is saved as 0.
    properties.SetInt(GoalKey("EnabledFromSpawn"), m_disabled ? 0 : 1);
    if (m_definedByCode)
        return;
    properties.SetString(GoalKey("Name"), m_goalId.c_str());
    // No empty child is written; LoadProperties accepts its absence.
    if (conditions.empty())
        return;
    CPropertyContainer& desired = properties.CreateChild(GoalKey("DesiredStates"));
    for (const CWorldStateKey& state : conditions)
        WriteWorldStateKey(state, desired.CreateChild(GoalKey(state.key.c_str())));
}

void CAgentGoalBase::SaveExposedProperties(CPropertyContainerIdString& properties) const
{
    CExposedPersistentObject::SaveExposedProperties(properties);
    properties.SetFloat(GoalNameKey("DisableTime"), m_disableTime);
    properties.SetInt(GoalNameKey("_priority"), m_priority);
    properties.SetString(GoalNameKey("EnableOnEvent"), m_enableEvents.c_str());
    properties.SetString(GoalNameKey("DisableOnEvent"), m_disableEvents.c_str());
    properties.SetInt(GoalNameKey("EnabledFromSpawn"), m_disabled ? 0 : 1);
}

void CAgentGoalBase::LoadExposedParams(const CPropertyContainer& properties)
{
    properties.GetString(GoalKey("EnableOnEvent"), m_enableEvents);
    properties.GetString(GoalKey("DisableOnEvent"), m_disableEvents);
    ReadEnabledFromSpawn(properties, m_disabled);
    RegisterGoalEvents();
}

void CAgentGoalBase::SaveExposedParams(CPropertyContainerIdString& properties) const
{
    properties.SetString(GoalNameKey("EnableOnEvent"), m_enableEvents.c_str());
    properties.SetString(GoalNameKey("DisableOnEvent"), m_disableEvents.c_str());
    properties.SetInt(GoalNameKey("EnabledFromSpawn"), m_disabled ? 0 : 1);
}

void CAgentGoalBase::RegisterGoalEvents()
{
    // Loading can run more than once on the same goal, so old subscriptions end before the current
    // event names are subscribed.
    m_enableHandle.Unsubscribe(this);
    m_disableHandle.Unsubscribe(this);
    SubscribeEnableEvents(this, m_enableEvents, m_enableHandle);
    SubscribeEnableEvents(this, m_disableEvents, m_disableHandle);
}

void CAgentGoalBase::HandleEvent(CEventChannel* channel, void*)
{
    // The channel is passed with both handles so that the event can be matched to the enable or
    // the disable side; the event's data is not used.
    ApplyEnableEvent(channel, m_enableHandle, m_disableHandle, m_disabled);
}

// The new goal is not marked as defined by code, so LoadProperties goes on to read its id and
// desired states.
std::shared_ptr<CRtti> CContentGoalFactory::Create() { return NewFactoryObject<CAgentGoalBase>(); }

void CGoalPicker::AddGoal(const std::shared_ptr<CAgentGoalBase>& goal)
{
    if (!goal)
        return;
    m_entries.push_back(SEntry{goal, 0.0f});
    // Sorting happens only here, so a priority changed after adding takes effect at the next
    // AddGoal.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const SEntry& a, const SEntry& b) {
        return a.goal->GetPriority() > b.goal->GetPriority();
    });
}

// With priorities 5, 3 and 1, where the first is suspended and the second already satisfied, the
// goal of priority 1 is returned. The pointer is borrowed; the entry keeps ownership.
CAgentGoalBase* CGoalPicker::PickGoal(const TWorldStateVector& worldState) const
{
    for (const SEntry& entry : m_entries)
    {
        if (entry.goal->IsDisabled() || entry.suspension != 0.0f)
            continue;
        if (!IsSatisfiedBy(entry.goal->GetDesiredStates(), worldState))
            return entry.goal.get();
    }
    return nullptr;
}

void CGoalPicker::Update(float dt)
{
    for (SEntry& entry : m_entries)
    {
        if (entry.suspension <= 0.0f)
            continue;
        entry.suspension -= dt;
        // PickGoal tests for exactly zero, so an overshoot must be clamped: 0.3 s left and a step
        // of 0.5 s gives -0.2, stored as 0.
        if (entry.suspension < 0.0f)
            entry.suspension = 0.0f;
    }
}

void CGoalPicker::Suspend(const TFactoryKey& goalId, float seconds)
{
    for (SEntry& entry : m_entries)
    {
        if (entry.goal->GetFactoryKey() != goalId)
            continue;
        // The new time replaces what is left rather than adding to it: 0.5 over a remaining 2.0
        // leaves 0.5.
        if (seconds > 0.0f)
            entry.suspension = seconds;
        return;
    }
}
} // namespace NVumAI
