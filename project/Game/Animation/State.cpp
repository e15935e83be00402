/*
 * Keeps a state's ordered list of transitions, picks the one an event triggers, and moves list and
 * flags to and from property containers. The list holds plain pointers to transitions the machine
 * owns. Loading passes transition names to the machine, which calls back into AddTransition at
 * once or when its own load resolves names, so the list may still be incomplete when Load returns.
 * List order is priority: the first match wins.
 */
#include "Game/Animation/State.h"

#include "Base/PropertyContainer.h"
#include "Game/Animation/StateMachine.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Animation/Transition.h"

#include <algorithm>
#include <cstdio>

namespace NAnimationSystem
{
namespace
{
// One row per flag; the row's position is its bit number, so rows have to stay in step with
// EStateFlag.
struct SStateFlagKey
{
    const char* key;
    int32_t defaultValue;
};

// In bit order.
constexpr SStateFlagKey kStateFlagKeys[] = {
    {"CanRotateInState", 1},
    {"CanAimInState", 1},
    {"CanWieldInState", 1},
    {"CanUseInventory", 1},
    {"CanChangeStanceInState", 1},
    {"AutoCockOnReloadInState", 1},
    {"CanMoveInState", 1},
    {"GhostMode", 0},
    {"CanFire", 1},
    {"ForceUpright", 0},
    {"CanUseLookAtIK", 0},
};

PropertyIdString StateKey(const char* name) { return CPropertyContainerIdString::MakeKey(name); }

PropertyIdString TransitionEntryKey(size_t index)
{
    // Large enough for any index: 10 letters, up to 20 digits of a 64-bit number and the
    // terminator make 31.
    char key[32];
    std::snprintf(key, sizeof(key), "Transition%zu", index);
    return StateKey(key);
}
} // namespace

int FindTransitionInList(const std::vector<CTransition*>& transitions, const EventIdString& event,
                         CStateMachineInstance& instance)
{
    // Counted before the search, so an event that matches nothing still counts as a lookup.
    instance.CountEventLookup();
    for (size_t index = 0; index < transitions.size(); ++index)
    {
        const CTransition* transition = transitions[index];
        // One that leads nowhere is passed over like a missing entry.
        if (!transition || transition->GetEvent() != event || !transition->GetDestination())
            continue;
        // Only transitions that reach their conditions count as tested. With A on the event but
        // failing, B on another event and C on the event and passing, the counts are one lookup,
        // two tests and one take, and the result is 2.
        instance.CountTransitionTested();
        if (!transition->CheckConditions(instance))
            continue;
        instance.CountTransitionTaken();
        return static_cast<int>(index);
    }
    return CState::kNoTransition;
}

// Only the plain pointer is kept, so the machine's own reference has to keep the transition alive.
void CState::AddTransition(const std::shared_ptr<CTransition>& transition)
{
    AddTransition(transition.get());
}

void CState::AddTransition(CTransition* transition) { m_transitions.push_back(transition); }

int CState::FindTransition(const EventIdString& event, CStateMachineInstance& instance) const
{
    return FindTransitionInList(m_transitions, event, instance);
}

// The new transition is tried before the one now at index. An index equal to the count appends; a
// larger one is out of range.
void CState::InsertTransition(CTransition* transition, size_t index)
{
    m_transitions.insert(m_transitions.begin() + static_cast<std::ptrdiff_t>(index), transition);
}

// Removes the first occurrence only; a transition listed twice stays once. False when it is not in
// the list.
bool CState::RemoveTransition(const CTransition* transition)
{
    const auto found = std::find(m_transitions.begin(), m_transitions.end(), transition);
    if (found == m_transitions.end())
        return false;
    m_transitions.erase(found);
    return true;
}

// The index has to be below GetTransitionCount().
void CState::RemoveTransitionAt(size_t index)
{
    m_transitions.erase(m_transitions.begin() + static_cast<std::ptrdiff_t>(index));
}

CState* CState::GetTransitionTarget(const EventIdString& event, CStateMachineInstance& instance) const
{
    const int index = FindTransition(event, instance);
    if (index == kNoTransition)
        return instance.GetCurrentState();
    // Not null, since the search passes over transitions without a destination.
    return m_transitions[static_cast<size_t>(index)]->GetDestination();
}

void CState::OnEnter(CStateMachineInstance&) {}

void CState::OnExit(CStateMachineInstance&) {}

void CState::LoadTransitionsByEvent(const CPropertyContainerIdString& container)
{
    static const PropertyIdString transitionsKey = StateKey("Transitions");
    if (!m_machine)
        return;
    const CPropertyContainerIdString& byEvent = container.GetChild(transitionsKey);
    for (auto group = byEvent.FirstChild(); group != byEvent.End(); group = byEvent.NextChild(group))
    {
        // The group's key is the event, and each value in the group names a transition.
        const EventIdString event(CPropertyContainerIdString::KeyAt(group).GetText());
        const CPropertyContainerIdString& names = byEvent.ChildAt(group);
        std::string name;
        for (auto entry = names.FirstValue(); entry != names.End(); entry = names.NextValue(entry))
        {
            // Cleared so that the previous entry's name cannot carry over.
            name.clear();
            names.ValueAt(entry).GetString(name);
            m_machine->AddTransitionReferenceForEvent(this, TransitionIdString(name), event);
        }
    }
}

void CState::Load(const CPropertyContainerIdString& container)
{
    if (m_machine)
        m_machine->ReadTransitionList(container, this);
    // Flags are rebuilt from zero, whereas transitions are added to those already in the list.
    m_flags = 0;
    for (size_t bit = 0; bit < std::size(kStateFlagKeys); ++bit)
    {
        // The default is in place before the read and stands for a key the container lacks. With
        // no keys at all, bits 0 to 6 and bit 8 are set, which is kDefaultStateFlags, 0x17F.
        int32_t value = kStateFlagKeys[bit].defaultValue;
        container.GetInt(StateKey(kStateFlagKeys[bit].key), value);
        if (value != 0)
            m_flags |= 1u << bit;
    }
}

void CState::SaveTransitionsByEvent(CPropertyContainerIdString& container) const
{
    static const PropertyIdString transitionsKey = StateKey("Transitions");
    std::vector<const CTransition*> sorted(m_transitions.begin(), m_transitions.end());
    // Null entries have to go before the sort, whose comparison dereferences both sides.
    std::erase(sorted, nullptr);
    // Sorting brings transitions of one event together so that each event gets one group. The sort
    // is stable because order within an event is priority; order between different events does not
    // affect which transition is chosen.
    std::stable_sort(sorted.begin(), sorted.end(), [](const CTransition* a, const CTransition* b) {
        return a->GetEvent().GetId() < b->GetEvent().GetId();
    });
    CPropertyContainerIdString& byEvent = container.CreateChild(transitionsKey);
    CPropertyContainerIdString* group = nullptr;
    const EventIdString* groupEvent = nullptr;
    size_t number = 0;
    for (const CTransition* transition : sorted)
    {
        if (!group || *groupEvent != transition->GetEvent())
        {
            groupEvent = &transition->GetEvent();
            group = &byEvent.CreateChild(StateKey(groupEvent->c_str()));
        }
        // The number runs on across groups: two transitions on one event and one on the next are
        // written as 0, 1 and 2.
        group->SetString(TransitionEntryKey(number++), transition->GetName().c_str());
    }
}

void CState::Save(CPropertyContainerIdString& container) const
{
    static const PropertyIdString transitionsKey = StateKey("Transitions");
    CPropertyContainerIdString& list = container.CreateChild(transitionsKey);
    size_t index = 0;
    // The index advances only for written entries, so a null in the list leaves no gap in the
    // keys.
    for (const CTransition* transition : m_transitions)
        if (transition)
            list.SetString(TransitionEntryKey(index++), transition->GetName().c_str());
    // Every flag is written, even at its default, so the saved state does not depend on the
    // defaults table.
    for (size_t bit = 0; bit < std::size(kStateFlagKeys); ++bit)
        container.SetInt(StateKey(kStateFlagKeys[bit].key), static_cast<int32_t>((m_flags >> bit) & 1u));
}

void CAnimationState::Update(CStateMachineInstance&, float, std::vector<std::shared_ptr<ISampler>>&) {}
} // namespace NAnimationSystem
