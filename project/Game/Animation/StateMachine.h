#pragma once
#include "Game/Animation/StateMachineIds.h"
#include "GameSystem/Resources/ResourceFactory.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CPropertyValue;
namespace NLibrary
{
class CStream;
}

namespace NAnimationSystem
{
class CCondition;
class CState;
class CStateMachineInstance;
class CTransition;

// Told each name that a machine's load could not resolve.
class IStateMachineLoadListener
{
public:
    virtual ~IStateMachineLoadListener() = default;
    virtual void ConditionNotFound(const char* name) = 0;
    virtual void TransitionNotFound(const char* name) = 0;
};

// A value the states of a machine read by name.
class IStateMachineVariable
{
public:
    virtual ~IStateMachineVariable() = default;
    virtual void GetValue(CStateMachineInstance& instance, const char* name, CPropertyValue& value) = 0;
};

// A graph of states joined by transitions, read from a ".afsm" file (the XML
// property form) and shared by every instance that runs it. Owns its states,
// transitions and conditions; everything else points into them. Read-only
// once loaded.
class CStateMachine : public IResource
{
public:
    CStateMachine();
    ~CStateMachine() override;
    CStateMachine(const CStateMachine&) = delete;
    CStateMachine& operator=(const CStateMachine&) = delete;

    // The resource factory's entry for ".afsm" files: the animation manager's
    // cached machine of that name.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);
    // Reads the stream as an XML property file and loads the machine from it.
    // False only when the file does not parse; a machine that loaded with
    // unresolved names is still read.
    static bool Read(CStateMachine& machine, NLibrary::CStream& stream);
    // True when every name in the file was resolved. Without "Version" the
    // machine stays empty and the answer is false.
    bool Load(const CPropertyContainerIdString& root);

    // The named initial state, else the first state; null without states.
    CState* GetInitialState() const;
    CState* FindState(const StateIdString& name) const;
    std::shared_ptr<CTransition> FindTransition(const TransitionIdString& name) const;
    std::shared_ptr<CCondition> FindCondition(const ConditionIdString& name) const;
    // False, value untouched, when no provider has the name.
    bool GetVariable(CStateMachineInstance& instance, const char* name, CPropertyValue& value) const;
    // Not owned; null removes the name.
    void SetVariable(const std::string& name, IStateMachineVariable* provider);

    // The list under "Transitions" keyed "Transition0".."Transition63", given
    // to owner (null: the global transitions).
    void ReadTransitionList(const CPropertyContainerIdString& container, CState* owner);
    void AddTransitionReference(CState* owner, const TransitionIdString& name);
    // As above; a transition already loaded takes the event.
    void AddTransitionReferenceForEvent(CState* owner, const TransitionIdString& name,
                                        const EventIdString& event);
    // Attaches the condition to the transition, now or at the end of the load.
    void AddConditionReference(CTransition& transition, const ConditionIdString& name, bool validOn);

    // Used by the registry while the machine loads.
    void AddState(std::shared_ptr<CState> state);
    void AddCondition(std::shared_ptr<CCondition> condition);

    // Not owned; null for none.
    void SetLoadListener(IStateMachineLoadListener* listener) { m_loadListener = listener; }

    const std::vector<std::shared_ptr<CState>>& GetStates() const { return m_states; }
    const std::vector<std::shared_ptr<CTransition>>& GetTransitions() const { return m_transitions; }
    const std::vector<std::shared_ptr<CCondition>>& GetConditions() const { return m_conditions; }
    const std::vector<CTransition*>& GetGlobalTransitions() const { return m_globalTransitions; }

private:
    struct SPendingConditionRef
    {
        CTransition* transition;
        size_t entry; // the transition's condition entry that waits
        ConditionIdString name;
    };
    struct SPendingTransitionRef
    {
        CState* owner; // null: the global list
        TransitionIdString name;
        EventIdString event;
    };

    void Clear();
    void GiveTransition(CState* owner, CTransition* transition);
    void LoadStates(const CPropertyContainerIdString& states);
    void LoadTransitions(const CPropertyContainerIdString& transitions);
    void LoadConditions(const CPropertyContainerIdString& conditions);
    bool ResolveConditions();
    bool ResolveTransitions();

    IStateMachineLoadListener* m_loadListener = nullptr;
    CState* m_initialState = nullptr;
    std::vector<std::shared_ptr<CState>> m_states;
    std::vector<std::shared_ptr<CTransition>> m_transitions;
    std::vector<std::shared_ptr<CCondition>> m_conditions;
    std::vector<CTransition*> m_globalTransitions;
    std::vector<SPendingConditionRef> m_pendingConditions;
    std::vector<SPendingTransitionRef> m_pendingTransitions;
    std::map<std::string, IStateMachineVariable*> m_variables;
};
} // namespace NAnimationSystem
