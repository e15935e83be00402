#pragma once
#include "Base/AppSystem.h"
#include "Base/Rtti.h"
#include "Game/Animation/StateMachineIds.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NAnimationSystem
{
class CCondition;
class CState;
class CStateMachine;

// The state and condition classes that machine files name in "Class"; the
// animation manager creates and deletes it, the game registers its classes.
class CStateMachineRegistry : public CSingle<CStateMachineRegistry>
{
public:
    using StateCreator = std::shared_ptr<CState> (*)(const std::string& name);
    using ConditionCreator = std::shared_ptr<CCondition> (*)(const std::string& name);

    // False, the first entry kept, when the id is registered already.
    bool RegisterStateType(const CRtti::TClassId& type, StateCreator create);
    bool RegisterConditionType(const ConditionTypeIdString& type, ConditionCreator create);
    // True when an entry went.
    bool UnregisterStateType(const CRtti::TClassId& type);
    bool UnregisterConditionType(const ConditionTypeIdString& type);
    StateCreator FindStateCreator(const CRtti::TClassId& type) const;
    ConditionCreator FindConditionCreator(const ConditionTypeIdString& type) const;
    // The registered class names, in name order.
    std::vector<std::string> GetStateTypeNames() const;
    std::vector<std::string> GetConditionTypeNames() const;

    // A new state of the type (a plain CState without flags when nobody
    // registered it) appended to the machine; null when the creator made none.
    std::shared_ptr<CState> CreateState(const CRtti::TClassId& type, const std::string& name,
                                        CStateMachine& machine);
    // The same for conditions; the stand-in is a plain CCondition.
    std::shared_ptr<CCondition> CreateCondition(const ConditionTypeIdString& type, const std::string& name,
                                                CStateMachine& machine);

private:
    std::map<CRtti::TClassId, StateCreator> m_stateTypes;
    std::map<ConditionTypeIdString, ConditionCreator> m_conditionTypes;
};

// The registration of one state class under its class id; the class is
// constructed from the state's name.
template <class TState> bool RegisterStateClass()
{
    CStateMachineRegistry* registry = CStateMachineRegistry::GetInstance();
    return registry && registry->RegisterStateType(TState::StaticClassId(), [](const std::string& name) {
        return std::shared_ptr<CState>(std::make_shared<TState>(name));
    });
}
// True also when the registry is gone already.
template <class TState> bool UnregisterStateClass()
{
    CStateMachineRegistry* registry = CStateMachineRegistry::GetInstance();
    return !registry || registry->UnregisterStateType(TState::StaticClassId());
}
template <class TCondition> bool RegisterConditionClass()
{
    CStateMachineRegistry* registry = CStateMachineRegistry::GetInstance();
    return registry &&
           registry->RegisterConditionType(TCondition::StaticTypeId(), [](const std::string& name) {
               return std::shared_ptr<CCondition>(std::make_shared<TCondition>(name));
           });
}
template <class TCondition> bool UnregisterConditionClass()
{
    CStateMachineRegistry* registry = CStateMachineRegistry::GetInstance();
    return !registry || registry->UnregisterConditionType(TCondition::StaticTypeId());
}
} // namespace NAnimationSystem
