/*
 * Runs one user through a shared state machine. An event goes first to the current state's own
 * transitions, then to the machine's global ones, and a differing target is handed to ChangeState.
 * Direct switches and resets end there too, so exit, switch, enter and listener call keep one
 * order.
 */
#include "Game/Animation/StateMachineInstance.h"

#include "Game/Animation/State.h"
#include "Game/Animation/StateMachine.h"
#include "Game/Animation/Transition.h"
#include "Base/Debug.h"
#include "Base/OnceSet.h"

#include <string>

namespace NAnimationSystem
{
// m_machine is declared before m_currentState, so it is already filled when the initial state is
// read from it.
CStateMachineInstance::CStateMachineInstance(std::shared_ptr<CStateMachine> machine)
    : m_machine(std::move(machine)), m_currentState(m_machine ? m_machine->GetInitialState() : nullptr)
{
}

CStateMachineInstance::~CStateMachineInstance() = default;

CState* CStateMachineInstance::HandleEvent(const EventIdString& event)
{
    if (!m_currentState)
        return m_currentState;
    // Tells a taken transition that leads back to the same state from no transition at all, as the
    // target is the current state in both cases. A count going from 4 to 5 keeps the global list
    // out; one staying at 4 opens it.
    const uint32_t takenBefore = m_transitionsTaken;
    CState* target = m_currentState->GetTransitionTarget(event, *this);
    if (m_transitionsTaken == takenBefore && m_machine)
    {
        const std::vector<CTransition*>& global = m_machine->GetGlobalTransitions();
        const int index = FindTransitionInList(global, event, *this);
        if (index != CState::kNoTransition)
            target = global[static_cast<size_t>(index)]->GetDestination();
    }
    if (target != m_currentState)
        ChangeState(target);
    return m_currentState;
}

void CStateMachineInstance::SetState(CState* state)
{
    if (state != m_currentState)
        ChangeState(state);
}

void CStateMachineInstance::Reset()
{
    // Counters and per-state data survive a reset.
    CState* initial = m_machine ? m_machine->GetInitialState() : nullptr;
    if (initial != m_currentState)
        ChangeState(initial);
}

namespace
{
// The first entry into a state of each of the game's own state classes
// shows in the trace: which kinds the running game reaches.
void ReportFirstEntry(const CState& state)
{
    static COnceSet seen;
    const std::string type = state.GetClassId()->c_str();
    if (type == "CState" || type == "CAnimationState")
        return;
    if (seen.First(type))
        DebugPrintf("CStateMachine: first %s entered, state %s\n", type.c_str(), state.GetName().c_str());
}
} // namespace

void CStateMachineInstance::ChangeState(CState* target)
{
    CState* previous = m_currentState;
    // OnExit still finds the old state as current, OnEnter the new one. A null target leaves the
    // instance stateless, and HandleEvent then ignores events.
    if (previous)
        previous->OnExit(*this);
    m_currentState = target;
    if (target)
    {
        ReportFirstEntry(*target);
        target->OnEnter(*this);
    }
    if (m_listener)
        m_listener->OnStateChanged(previous, target);
}

void CStateMachineInstance::ClearCounters()
{
    m_eventsLookedUp = 0;
    m_transitionsTested = 0;
    m_transitionsTaken = 0;
}

IStateInstanceData* CStateMachineInstance::GetStateData(const CState& state) const
{
    const auto found = m_stateData.find(&state);
    return found == m_stateData.end() ? nullptr : found->second.get();
}

void CStateMachineInstance::SetStateData(const CState& state, std::unique_ptr<IStateInstanceData> data)
{
    // Null removes the entry; replacing a value destroys the former one.
    if (data)
        m_stateData[&state] = std::move(data);
    else
        m_stateData.erase(&state);
}
} // namespace NAnimationSystem
