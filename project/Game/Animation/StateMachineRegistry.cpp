/*
 * Maps class ids to creator functions and uses them to build the states and conditions of a
 * machine. Creation looks the id up, calls the creator or falls back to the plain base class, and
 * then adds the object to the machine. Registration therefore has to come before creation, or the
 * object silently loses its special behaviour apart from a line in the trace.
 */
#include "Game/Animation/StateMachineRegistry.h"

#include "Base/Debug.h"
#include "Game/Animation/Condition.h"
#include "Game/Animation/State.h"
#include "Game/Animation/StateMachine.h"

#include <algorithm>

namespace NAnimationSystem
{
bool CStateMachineRegistry::RegisterStateType(const CRtti::TClassId& type, StateCreator create)
{
    // emplace leaves an existing entry untouched, so replacing a creator takes an unregistration
    // first.
    return m_stateTypes.emplace(type, create).second;
}

bool CStateMachineRegistry::RegisterConditionType(const ConditionTypeIdString& type, ConditionCreator create)
{
    return m_conditionTypes.emplace(type, create).second;
}

bool CStateMachineRegistry::UnregisterStateType(const CRtti::TClassId& type)
{
    return m_stateTypes.erase(type) > 0;
}

bool CStateMachineRegistry::UnregisterConditionType(const ConditionTypeIdString& type)
{
    return m_conditionTypes.erase(type) > 0;
}

CStateMachineRegistry::StateCreator CStateMachineRegistry::FindStateCreator(const CRtti::TClassId& type) const
{
    // Null stands for an unknown id, which is what sends CreateState to its fallback.
    const auto found = m_stateTypes.find(type);
    return found == m_stateTypes.end() ? nullptr : found->second;
}

CStateMachineRegistry::ConditionCreator
CStateMachineRegistry::FindConditionCreator(const ConditionTypeIdString& type) const
{
    const auto found = m_conditionTypes.find(type);
    return found == m_conditionTypes.end() ? nullptr : found->second;
}

std::vector<std::string> CStateMachineRegistry::GetStateTypeNames() const
{
    std::vector<std::string> names;
    for (const auto& [type, create] : m_stateTypes)
        names.emplace_back(type.c_str());
    // The map is ordered by its keys' own comparison, which need not be the order of the texts,
    // hence the sort.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> CStateMachineRegistry::GetConditionTypeNames() const
{
    std::vector<std::string> names;
    for (const auto& [type, create] : m_conditionTypes)
        names.emplace_back(type.c_str());
    std::sort(names.begin(), names.end());
    return names;
}

std::shared_ptr<CState> CStateMachineRegistry::CreateState(const CRtti::TClassId& type,
                                                           const std::string& name, CStateMachine& machine)
{
    std::shared_ptr<CState> state;
    if (const StateCreator create = FindStateCreator(type))
    {
        // A registered creator that yields nothing ends the call before the machine is touched;
        // the plain CState is only for ids without a creator.
        state = create(name);
        if (!state)
            return nullptr;
    }
    else
    {
        DebugPrintf("Failed to create state of type '%s'. Creating CState instead.\n", type.c_str());
        state = std::make_shared<CState>(name);
    }
    // The state knows its machine before it is added to it.
    state->SetStateMachine(&machine);
    machine.AddState(state);
    return state;
}

std::shared_ptr<CCondition> CStateMachineRegistry::CreateCondition(const ConditionTypeIdString& type,
                                                                   const std::string& name,
                                                                   CStateMachine& machine)
{
    std::shared_ptr<CCondition> condition;
    if (const ConditionCreator create = FindConditionCreator(type))
        condition = create(name);
    else
    {
        DebugPrintf("Failed to create condition '%s' of type '%s'. Creating CCondition instead.\n",
                    name.c_str(), type.c_str());
        condition = std::make_shared<CCondition>(name);
    }
    // A creator may return null; nothing is added then and the caller gets the null.
    if (condition)
        machine.AddCondition(condition);
    return condition;
}
} // namespace NAnimationSystem
