/*
 * Reads a transition from its properties and decides whether its conditions let it pass. Load
 * looks up the destination in the machine and hands it each condition name; a condition the
 * machine does not hold yet leaves an entry that ResolveCondition fills by index.
 * DropUnresolvedConditions therefore belongs after the last ResolveCondition, since erasing
 * entries shifts the indexes behind them.
 */
#include "Game/Animation/Transition.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Game/Animation/Condition.h"
#include "Game/Animation/StateMachine.h"

#include <algorithm>

namespace NAnimationSystem
{
namespace
{
PropertyIdString TransitionKey(const char* name) { return CPropertyContainerIdString::MakeKey(name); }
} // namespace

void CTransition::Load(const CPropertyContainerIdString& container, CStateMachine& machine)
{
    static const PropertyIdString destKey = TransitionKey("Dest");
    static const PropertyIdString eventKey = TransitionKey("Event");
    static const PropertyIdString conditionsKey = TransitionKey("Conditions");
    static const PropertyIdString validOnKey = TransitionKey("ConditionsValidOn");
    static const PropertyIdString methodKey = TransitionKey("EvaluationMethod");

    // Only these two start afresh; the event and the evaluation method keep their earlier values
    // when their keys are absent or, for the method, not recognised.
    m_destination = nullptr;
    m_conditions.clear();
    std::string text;
    if (container.GetString(destKey, text))
    {
        m_destination = machine.FindState(StateIdString(text));
        if (!m_destination)
            DebugPrintf("Transition %s: no state '%s' to lead to\n", m_name.c_str(), text.c_str());
    }
    if (container.GetString(eventKey, text))
        m_event = EventIdString(text);

    const CPropertyContainerIdString& conditions = container.GetChild(conditionsKey);
    const CPropertyContainerIdString& validOn = container.GetChild(validOnKey);
    for (auto entry = conditions.FirstValue(); entry != conditions.End(); entry = conditions.NextValue(entry))
    {
        if (!conditions.ValueAt(entry).GetString(text))
            continue;
        int32_t wanted = 1;
        // The two lists pair up by key, not by position: the wanted value of a condition stands
        // under the same key in the second list. The default of 1 wants the condition to be true.
        validOn.GetInt(CPropertyContainerIdString::KeyAt(entry), wanted);
        machine.AddConditionReference(*this, ConditionIdString(text), wanted != 0);
    }

    if (container.GetString(methodKey, text))
    {
        if (text == "AND")
            m_evaluationMethod = kAnd;
        else if (text == "OR")
            m_evaluationMethod = kOr;
        else
            DebugPrintf("'%s' is not a valid evaluation method\n", text.c_str());
    }
}

bool CTransition::CheckConditions(CStateMachineInstance& instance) const
{
    const bool any = m_evaluationMethod == kOr;
    for (const SConditionEntry& entry : m_conditions)
    {
        if (!entry.condition)
            continue; // still waiting for the end of the load
        // A condition wanted false matches when it evaluates to false.
        const bool match = entry.condition->Evaluate(instance) == entry.validOn;
        if (any && match)
            return true;
        if (!any && !match)
            return false;
    }
    // Nothing decided early. With no attached conditions at all, AND passes and OR does not.
    return !any;
}

void CTransition::AddCondition(CCondition* condition, bool validOn)
{
    m_conditions.push_back({condition, validOn});
}

void CTransition::ResolveCondition(size_t entry, CCondition* condition)
{
    if (entry < m_conditions.size())
        m_conditions[entry].condition = condition;
}

void CTransition::DropUnresolvedConditions()
{
    std::erase_if(m_conditions, [](const SConditionEntry& entry) { return entry.condition == nullptr; });
}
} // namespace NAnimationSystem
