#pragma once
#include <memory>

namespace NAnimationSystem
{
class CStateMachine;

// One character's run through a state machine.
class CStateMachineInstance
{
public:
    explicit CStateMachineInstance(std::shared_ptr<CStateMachine> machine) : m_machine(std::move(machine)) {}

    const std::shared_ptr<CStateMachine>& GetStateMachine() const { return m_machine; }

private:
    std::shared_ptr<CStateMachine> m_machine;
};
} // namespace NAnimationSystem
