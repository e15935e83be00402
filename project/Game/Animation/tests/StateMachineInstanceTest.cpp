/*
 * Runs machine instances through events, resets and forced state changes, and checks both the
 * resulting state and the order of the calls made on the way. The fixture writes a small machine
 * with the sample writer, loads it and puts one instance with a listener on it. States and
 * listener write into one shared log, so a single comparison covers the order between them. The
 * machine holds the states and transitions, while the current state, the counters and the
 * per-state values belong to the instance.
 */
#include "StateMachineTestSupport.h"

#include "Base/PathManager.h"
#include "Game/Animation/AnimationManager.h"

#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

using namespace NAnimationSystem;
using namespace NStateMachineTest;
using NSampleData::CStateMachineWriter;

namespace
{
// The value starts at 0, so reading 3 back shows that the second lookup found the first object and
// did not make a new one.
struct SCounter : IStateInstanceData
{
    int value = 0;
};
} // namespace

// "IDLE" goes to "WALK" on "GO" and back to itself on "STAY"; a global
// "GO" leads to "DEAD", as does "DIE" from anywhere. Every state records.
class StateMachineInstanceTest : public testing::Test, public CStateMachineFixture
{
protected:
    StateMachineInstanceTest()
    {
        CStateMachineWriter writer;
        writer.State("IDLE", {"IDLE_GO", "IDLE_STAY", "IDLE_BLOCKED"}, {}, "CRecordingState");
        writer.State("WALK", {}, {}, "CRecordingState");
        writer.State("DEAD", {}, {}, "CRecordingState");
        writer.Transition("IDLE_GO", "WALK", "GO");
        writer.Transition("IDLE_STAY", "IDLE", "STAY");
        // The condition answers 0 but this entry wants 1, so the transition cannot pass;
        // ANY_BLOCKED has no conditions and takes the event instead.
        writer.Transition("IDLE_BLOCKED", "WALK", "BLOCKED", {{"INSTANCE_NO", 1}});
        writer.Transition("ANY_GO", "DEAD", "GO");
        writer.Transition("ANY_DIE", "DEAD", "DIE");
        writer.Transition("ANY_BLOCKED", "DEAD", "BLOCKED");
        writer.Condition("INSTANCE_NO", "CTestValueCondition", 0);
        writer.GlobalTransitions({"ANY_GO", "ANY_DIE", "ANY_BLOCKED"});
        writer.SetInitialState("IDLE");
        m_machine = Load(writer);
        m_instance = std::make_unique<CStateMachineInstance>(m_machine);
        m_instance->SetListener(&m_changes);
    }

    CState* State(const char* name) const { return m_machine->FindState(StateIdString(name)); }
    static std::vector<std::string>& Log() { return CRecordingState::Log(); }

    std::shared_ptr<CStateMachine> m_machine;
    std::unique_ptr<CStateMachineInstance> m_instance;
    // Destroyed before m_instance, which still points at it, so an instance must not call its
    // listener while being destroyed.
    CChangeRecorder m_changes;
};

TEST_F(StateMachineInstanceTest, StartsInTheInitialStateWithoutEnteringIt)
{
    EXPECT_EQ(m_instance->GetCurrentState(), State("IDLE"));
    EXPECT_TRUE(Log().empty());
    // The instance is in the initial state already, so Reset has no change to make and calls
    // neither exit nor enter.
    m_instance->Reset();
    EXPECT_TRUE(Log().empty());
}

TEST_F(StateMachineInstanceTest, AChangeExitsSwitchesEntersThenTellsTheListener)
{
    EXPECT_EQ(m_instance->HandleEvent(EventIdString("GO")), State("WALK"));
    EXPECT_EQ(Log(), (std::vector<std::string>{"exit IDLE (current IDLE)", "enter WALK (current WALK)",
                                               "changed IDLE->WALK"}));
    Log().clear();
    m_instance->Reset();
    EXPECT_EQ(Log(), (std::vector<std::string>{"exit WALK (current WALK)", "enter IDLE (current IDLE)",
                                               "changed WALK->IDLE"}));
    Log().clear();
    m_instance->SetState(State("DEAD"));
    m_instance->SetState(State("DEAD"));
    // Three entries are one exit, one enter and one listener call: the second SetState names the
    // current state and adds nothing.
    EXPECT_EQ(Log().size(), 3u);
}

// "GO" is both the state's and a global transition: the state's wins. "DIE"
// only the global's. "BLOCKED" fails in the state, so the global one runs.
TEST_F(StateMachineInstanceTest, GlobalTransitionsRunOnlyWhenNoneOfTheStatesPassed)
{
    struct SCase
    {
        const char* event;
        const char* state;
    };
    const SCase cases[] = {{"GO", "WALK"}, {"DIE", "DEAD"}, {"BLOCKED", "DEAD"}};
    for (const SCase& test : cases)
    {
        // The case before ended in WALK or DEAD, which have no transitions of their own, so each
        // case has to start over from IDLE.
        m_instance->SetState(State("IDLE"));
        EXPECT_EQ(m_instance->HandleEvent(EventIdString(test.event)), State(test.state)) << test.event;
    }
}

TEST_F(StateMachineInstanceTest, ATransitionBackToTheSameStateChangesNothing)
{
    m_instance->HandleEvent(EventIdString("STAY"));
    EXPECT_EQ(m_instance->GetCurrentState(), State("IDLE"));
    EXPECT_TRUE(Log().empty());
    // One lookup: the global list was not searched.
    EXPECT_EQ(m_instance->GetEventsLookedUp(), 1u);
    EXPECT_EQ(m_instance->GetTransitionsTaken(), 1u);
}

TEST_F(StateMachineInstanceTest, AnUnmatchedEventCountsALookupInEachList)
{
    m_instance->HandleEvent(EventIdString("NOTHING"));
    EXPECT_EQ(m_instance->GetCurrentState(), State("IDLE"));
    EXPECT_TRUE(Log().empty());
    // One lookup in IDLE's list and one in the global list; no transition has this event, so none
    // is tested.
    EXPECT_EQ(m_instance->GetEventsLookedUp(), 2u);
    EXPECT_EQ(m_instance->GetTransitionsTested(), 0u);
    m_instance->ClearCounters();
    EXPECT_EQ(m_instance->GetEventsLookedUp(), 0u);
}

TEST_F(StateMachineInstanceTest, KeepsItsMachineAndItsOwnValuesPerState)
{
    std::weak_ptr<CStateMachine> machine = m_machine;
    // From here the instance's own reference keeps the machine alive, and with it the state that
    // idle refers to.
    m_machine.reset();
    EXPECT_FALSE(machine.expired());

    const CState& idle = *m_instance->GetCurrentState();
    m_instance->GetOrCreateStateData<SCounter>(idle).value = 3;
    EXPECT_EQ(m_instance->GetOrCreateStateData<SCounter>(idle).value, 3);
    CStateMachineInstance other(machine.lock());
    // GetStateData only looks and creates nothing, so null shows that values are kept per instance
    // though both share the machine.
    EXPECT_EQ(other.GetStateData(idle), nullptr);

    m_instance.reset();
    EXPECT_TRUE(Log().empty()); // destruction exits nothing
    other.SetListener(nullptr);
}

TEST(StateMachineInstance, AMachineWithoutStatesIgnoresEvents)
{
    auto machine = std::make_shared<CStateMachine>();
    CStateMachineInstance instance(machine);
    EXPECT_EQ(instance.GetCurrentState(), nullptr);
    EXPECT_EQ(instance.HandleEvent(EventIdString("GO")), nullptr);
    // With no current state the event is dropped before either list is searched.
    EXPECT_EQ(instance.GetEventsLookedUp(), 0u);
    instance.Reset();
    EXPECT_EQ(instance.GetCurrentState(), nullptr);
}

TEST(StateMachineInstance, TheManagerBuildsInstancesOnItsCachedMachine)
{
    NTest::CTempFolder root;
    CStateMachineWriter writer;
    writer.State("CACHED_A", {});
    std::string error;
    ASSERT_TRUE(writer.Save(root.Path() + "/Animations/cached.afsm", error)) << error;
    CPathManager paths;
    paths.SetMasterRoot(root.Path() + "/");
    CPathManager::SetInstance(&paths);
    {
        IAnimationManager manager;
        const auto first = manager.CreateStateMachineInstance("Animations\\cached.afsm");
        // The path differs from the first in case only and must reach the same cached machine.
        const auto second = manager.CreateStateMachineInstance("Animations\\Cached.afsm");
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->GetStateMachine(), second->GetStateMachine());
        EXPECT_EQ(first->GetCurrentState()->GetName(), StateIdString("CACHED_A"));
    }
    CPathManager::SetInstance(nullptr);
}
