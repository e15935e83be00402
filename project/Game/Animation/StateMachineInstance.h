#pragma once
#include "Game/Animation/StateMachineIds.h"

#include <cstdint>
#include <map>
#include <memory>

namespace NAnimationSystem
{
class CState;
class CStateMachine;

// Told after every change of state of an instance.
class IStateMachineInstanceListener
{
public:
    virtual ~IStateMachineInstanceListener() = default;
    virtual void OnStateChanged(CState* previous, CState* current) = 0;
};

// What a state class keeps per instance (a timer, a chosen animation).
class IStateInstanceData
{
public:
    virtual ~IStateInstanceData() = default;
};

// One user's run through a shared machine: one layer of one character, or a
// rule system. Holds a share of the machine, so the machine outlives it.
// Takes no lock: one user drives it at a time.
class CStateMachineInstance
{
public:
    // Starts in the machine's initial state without entering it.
    explicit CStateMachineInstance(std::shared_ptr<CStateMachine> machine);
    virtual ~CStateMachineInstance();
    CStateMachineInstance(const CStateMachineInstance&) = delete;
    CStateMachineInstance& operator=(const CStateMachineInstance&) = delete;

    // Moves to where the first passing transition of the current state leads;
    // the machine's global transitions are tried only when none of the
    // state's passed. Returns the current state afterwards.
    CState* HandleEvent(const EventIdString& event);
    // Exit, switch, enter and listener, when the state differs.
    void SetState(CState* state);
    void Reset();

    const std::shared_ptr<CStateMachine>& GetStateMachine() const { return m_machine; }
    CState* GetCurrentState() const { return m_currentState; }
    // Whatever runs the instance; the state classes reach their character
    // through it.
    void* GetOwner() const { return m_owner; }
    void SetOwner(void* owner) { m_owner = owner; }
    // Not owned; null for none.
    void SetListener(IStateMachineInstanceListener* listener) { m_listener = listener; }

    uint32_t GetEventsLookedUp() const { return m_eventsLookedUp; }
    uint32_t GetTransitionsTested() const { return m_transitionsTested; }
    uint32_t GetTransitionsTaken() const { return m_transitionsTaken; }
    void CountEventLookup() { ++m_eventsLookedUp; }
    void CountTransitionTested() { ++m_transitionsTested; }
    void CountTransitionTaken() { ++m_transitionsTaken; }
    void ClearCounters();

    // Per-instance values of the state classes, by state: shared machines
    // keep nothing per user.
    IStateInstanceData* GetStateData(const CState& state) const;
    void SetStateData(const CState& state, std::unique_ptr<IStateInstanceData> data);
    // The state's value of the class's own type, made on first use.
    template <class TData> TData& GetOrCreateStateData(const CState& state)
    {
        if (IStateInstanceData* data = GetStateData(state))
            return static_cast<TData&>(*data);
        auto fresh = std::make_unique<TData>();
        TData& result = *fresh;
        SetStateData(state, std::move(fresh));
        return result;
    }

private:
    void ChangeState(CState* target);

    std::shared_ptr<CStateMachine> m_machine;
    CState* m_currentState = nullptr;
    void* m_owner = nullptr;
    IStateMachineInstanceListener* m_listener = nullptr;
    uint32_t m_eventsLookedUp = 0;
    uint32_t m_transitionsTested = 0;
    uint32_t m_transitionsTaken = 0;
    std::map<const CState*, std::unique_ptr<IStateInstanceData>> m_stateData;
};
} // namespace NAnimationSystem
