/*
 * Gives state-machine tests doubles that can be observed and a registry in which machines can be
 * built from written data. The fixture installs its registry, registers the test classes and then
 * loads machines from a writer's root container. Recording states and the change recorder append
 * to one static log, so a test can compare enters, exits, updates and change notices as a single
 * sequence. Because that log outlives any one machine, the fixture clears it both when it is built
 * and when it is destroyed.
 */
#pragma once
#include "Base/PropertyContainer.h"
#include "Game/Animation/Condition.h"
#include "Game/Animation/State.h"
#include "Game/Animation/StateMachine.h"
#include "Game/Animation/StateMachineInstance.h"
#include "Game/Animation/StateMachineRegistry.h"
#include "SampleStateMachines.h"

#include <memory>
#include <string>
#include <vector>

// Condition and state classes that say what happened to them, and a
// registry that knows them, for the state-machine tests.
namespace NStateMachineTest
{
// Evaluates to its "Value"; counts its evaluations.
class CTestValueCondition : public NAnimationSystem::CCondition
{
public:
    using CCondition::CCondition;

    static const NAnimationSystem::ConditionTypeIdString& StaticTypeId()
    {
        static const NAnimationSystem::ConditionTypeIdString id("CTestValueCondition");
        return id;
    }
    const NAnimationSystem::ConditionTypeIdString& GetTypeId() const override { return StaticTypeId(); }
    bool Evaluate(NAnimationSystem::CStateMachineInstance&) const override
    {
        ++evaluations;
        return value;
    }
    void Load(const CPropertyContainerIdString& container) override
    {
        int32_t read = 0;
        // A non-zero integer means true, so 5 reads as true and 0 as false. When GetInt finds no
        // such integer, value keeps what it had.
        if (container.GetInt(CPropertyContainerIdString::MakeKey("Value"), read))
            value = read != 0;
    }

    bool value = false;
    // Mutable because Evaluate is const and still has to count its calls.
    mutable int evaluations = 0;
};

// Writes "enter NAME (current CURRENT)" and "exit ..." to a log.
class CRecordingState : public NAnimationSystem::CAnimationState
{
    RTTI_CLASS_IDENTITY("CRecordingState", NAnimationSystem::CAnimationState)

public:
    using CAnimationState::CAnimationState;

    void OnEnter(NAnimationSystem::CStateMachineInstance& instance) override { Record("enter", instance); }
    void OnExit(NAnimationSystem::CStateMachineInstance& instance) override { Record("exit", instance); }
    void Update(NAnimationSystem::CStateMachineInstance& instance, float,
                std::vector<std::shared_ptr<NAnimationSystem::ISampler>>&) override
    {
        Record("update", instance);
    }

    // Built on first use and shared by the recording states of whichever machine is running, so
    // entries from several machines end up in one list.
    static std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }

private:
    void Record(const char* what, NAnimationSystem::CStateMachineInstance& instance) const
    {
        // Read at the moment of the call, so the entry shows whether the instance had already
        // switched its current state when the hook ran.
        const NAnimationSystem::CState* current = instance.GetCurrentState();
        Log().push_back(std::string(what) + " " + GetName().c_str() + " (current " +
                        (current ? current->GetName().c_str() : "none") + ")");
    }
};

// Writes "changed PREVIOUS->CURRENT" to the states' log.
class CChangeRecorder : public NAnimationSystem::IStateMachineInstanceListener
{
public:
    void OnStateChanged(NAnimationSystem::CState* previous, NAnimationSystem::CState* current) override
    {
        // Going into the states' own log fixes the place of the notice between the exit and enter
        // lines.
        CRecordingState::Log().push_back(std::string("changed ") + previous->GetName().c_str() + "->" +
                                         current->GetName().c_str());
    }
};

// Remembers the names a load could not resolve, in order.
class CLoadRecorder : public NAnimationSystem::IStateMachineLoadListener
{
public:
    void ConditionNotFound(const char* name) override { missing.push_back(std::string("condition ") + name); }
    void TransitionNotFound(const char* name) override
    {
        missing.push_back(std::string("transition ") + name);
    }

    // Both kinds share one list, with a prefix to tell them apart, so their relative order is kept
    // too.
    std::vector<std::string> missing;
};

// A registry with the test classes, installed for the fixture's life.
class CStateMachineFixture
{
public:
    CStateMachineFixture()
    {
        // Installed first, because the registration calls below are given no registry of their
        // own.
        NAnimationSystem::CStateMachineRegistry::SetInstance(&registry);
        NAnimationSystem::RegisterStateClass<NAnimationSystem::CAnimationState>();
        NAnimationSystem::RegisterStateClass<CRecordingState>();
        NAnimationSystem::RegisterConditionClass<CTestValueCondition>();
        CRecordingState::Log().clear();
    }
    ~CStateMachineFixture() { CRecordingState::Log().clear(); }

    // A machine loaded from what the writer holds.
    std::shared_ptr<NAnimationSystem::CStateMachine> Load(NSampleData::CStateMachineWriter& writer,
                                                          bool* resolved = nullptr)
    {
        auto machine = std::make_shared<NAnimationSystem::CStateMachine>();
        // The machine is returned even when Load reports false, so a test can look at what an
        // incomplete load left behind.
        const bool result = machine->Load(writer.GetRoot());
        if (resolved)
            *resolved = result;
        return machine;
    }

    // SetInstance was given the address of this member, so whatever consults the registry has to
    // run while the fixture is alive.
    NAnimationSystem::CStateMachineRegistry registry;
};
} // namespace NStateMachineTest
