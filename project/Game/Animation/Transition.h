#pragma once
#include "Game/Animation/StateMachineIds.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NAnimationSystem
{
class CCondition;
class CState;
class CStateMachine;
class CStateMachineInstance;

// A way out of a state: on its event, to its destination, when its
// conditions have the values the transition wants.
class CTransition
{
public:
    enum EEvaluationMethod : int32_t
    {
        kAnd = 0,
        kOr = 1,
    };

    CTransition(const std::string& name, CStateMachine* machine) : m_machine(machine), m_name(name) {}
    virtual ~CTransition() = default;
    CTransition(const CTransition&) = delete;
    CTransition& operator=(const CTransition&) = delete;

    // "Dest", "Event", "Conditions" with "ConditionsValidOn", and
    // "EvaluationMethod". Conditions the machine does not hold yet are
    // attached when its load ends.
    void Load(const CPropertyContainerIdString& container, CStateMachine& machine);
    // "AND": every condition has its value; "OR": the first one that has it
    // passes and the rest are not evaluated.
    bool CheckConditions(CStateMachineInstance& instance) const;

    // Appends a condition with the value it must have.
    void AddCondition(CCondition* condition, bool validOn);
    // Attaches a condition to the entry that waited for it.
    void ResolveCondition(size_t entry, CCondition* condition);
    // Entries whose condition never arrived are dropped, with their values,
    // so that each remaining condition keeps its own value.
    void DropUnresolvedConditions();

    CStateMachine* GetStateMachine() const { return m_machine; }
    const TransitionIdString& GetName() const { return m_name; }
    CState* GetDestination() const { return m_destination; }
    void SetDestination(CState* state) { m_destination = state; }
    const EventIdString& GetEvent() const { return m_event; }
    void SetEvent(const EventIdString& event) { m_event = event; }
    EEvaluationMethod GetEvaluationMethod() const { return m_evaluationMethod; }
    void SetEvaluationMethod(EEvaluationMethod method) { m_evaluationMethod = method; }
    size_t GetConditionCount() const { return m_conditions.size(); }
    // Null while the condition waits for the end of the machine's load.
    CCondition* GetCondition(size_t index) const { return m_conditions[index].condition; }
    bool GetValidOn(size_t index) const { return m_conditions[index].validOn; }

private:
    struct SConditionEntry
    {
        CCondition* condition;
        bool validOn;
    };

    CStateMachine* m_machine;
    TransitionIdString m_name;
    CState* m_destination = nullptr;
    std::vector<SConditionEntry> m_conditions;
    EventIdString m_event;
    EEvaluationMethod m_evaluationMethod = kAnd;
};
} // namespace NAnimationSystem
