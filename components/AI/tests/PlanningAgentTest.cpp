/*
 * Drives a planning agent through its updates and watches what reaches its senses, steerings and
 * actions. The agent ignores a fixed number of updates after its creation, so tests call Start
 * first and expect work from the next Update. Planning takes several calls: an update asks for a
 * plan, the scheduler searches for it in Work, and a later update starts the action. Senses count
 * their evaluations, while steerings and actions write to journals whose order is compared.
 */
#include "AI/PlanningAgent.h"
#include "AI/AIMemory.h"
#include "AI/AISystem.h"
#include "AI/ActionPlanner.h"
#include "AI/Goal.h"
#include "AI/PlanningScheduler.h"
#include "AI/Sense.h"
#include "AI/Steering.h"
#include "Base/EventSystem.h"
#include "Base/Key.h"
#include "Base/PropertyContainer.h"
#include "PlannerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace NVumAI;
using namespace NAITest;

namespace
{
class CCountingSense final : public CAISense
{
    RTTI_CLASS_IDENTITY("CCountingSense", CAISense)

public:
    void Evaluate(float, CAgent&) override { ++evaluations; }
    // Reads straight into the base class's rate, which GetRate returns. Without a "Rate" entry the
    // call adds nothing else.
    void LoadExposedParams(const CPropertyContainer& properties) override
    {
        properties.GetInt(CPropertyContainer::MakeKey("Rate"), m_rate);
    }
    int evaluations = 0;
};

// Steerings that write what happens to them into one journal.
std::vector<std::string>& SteeringJournal()
{
    // One journal serves all tests in the process, so SetUp clears it to keep entries of an
    // earlier test out of the comparison.
    static std::vector<std::string> journal;
    return journal;
}

class CSteeringA : public CAISteering
{
    RTTI_CLASS_IDENTITY("CSteeringA", CAISteering)

public:
    void Activate(CAgent&) override { SteeringJournal().push_back("A activate"); }
    void Update(float, CAgent&) override { SteeringJournal().push_back("A update"); }
    void Deactivate(CAgent&) override { SteeringJournal().push_back("A deactivate"); }
};

class CSteeringB : public CAISteering
{
    RTTI_CLASS_IDENTITY("CSteeringB", CAISteering)

public:
    void Activate(CAgent&) override { SteeringJournal().push_back("B activate"); }
    void Update(float, CAgent&) override { SteeringJournal().push_back("B update"); }
    void Deactivate(CAgent&) override { SteeringJournal().push_back("B deactivate"); }
};
} // namespace

class AIPlanningAgent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MemStartup();
        // The instance is set before the agent and its actions exist, so that event subscriptions
        // made while loading have somewhere to go.
        CEventSystem::SetInstance(&events);
        factory = std::make_unique<CAIFactory>();
        RegisterCodedWorldStateKey(*factory, "Fed");
        agent = std::make_unique<CPlanningAgent>(scheduler, *factory);
        agent->SetAvatar(&avatar);
        SteeringJournal().clear();
    }
    void TearDown() override
    {
        // The agent goes first because it was built on the factory and holds components. The
        // scheduler, avatar and journal are fixture members and outlive this call, so the agent
        // can still use them while it is destroyed.
        agent.reset();
        made = {};
        factory.reset();
        CEventSystem::SetInstance(nullptr);
        MemShutdown();
    }

    // Past the start delay.
    void Start()
    {
        // These updates are used up by the delay and do no work. The next Update is the first full
        // one.
        for (int i = 0; i < CPlanningAgent::kStartDelayUpdates; ++i)
            agent->Update(0.1f);
    }
    void AddFeeding()
    {
        // The action needs nothing and yields exactly the state the goal below asks for, so the
        // plan has the single step "eat". Keeping it in the fixture also keeps its prototype
        // alive.
        made = MakeScriptedAction("eat", {}, {BoolState("Fed", true)}, 3, *factory, &journal);
        agent->AddComponent(made.action);
        auto goal = NewFactoryObject<CAgentGoalBase>();
        goal->SetGoalId(TFactoryKey("Feed"));
        goal->GetDesiredStates().push_back(BoolState("Fed", true));
        agent->AddComponent(goal);
    }

    CEventSystem events;
    CPlanningScheduler scheduler;
    std::unique_ptr<CAIFactory> factory;
    CTestAvatar avatar;
    std::unique_ptr<CPlanningAgent> agent;
    std::vector<std::string> journal;
    SMadeAction made;
};

TEST_F(AIPlanningAgent, ANewAgentWaitsTenUpdatesThenRunsItsFirstFullUpdate)
{
    auto sense = NewFactoryObject<CCountingSense>();
    agent->AddComponent(sense);
    // Moves the body along x before the delay ends, so the check below can tell when the agent
    // reads its position.
    avatar.world.m[3][0] = 5.0f;
    Start();
    EXPECT_EQ(sense->evaluations, 0);
    EXPECT_TRUE(agent->IsFirstUpdate());
    // During the delay the agent does not follow its body; the 5 arrives with the first full
    // update.
    EXPECT_EQ(agent->GetPosition().x, 0.0f);
    agent->Update(0.1f);
    EXPECT_EQ(sense->evaluations, 1);
    EXPECT_FALSE(agent->IsFirstUpdate());
    EXPECT_EQ(agent->GetPosition().x, 5.0f);

    // Without an avatar nothing runs; re-activation with a restart waits again.
    agent->SetAvatar(nullptr);
    agent->Update(0.1f);
    EXPECT_EQ(sense->evaluations, 1);
    agent->SetAvatar(&avatar);
    agent->SetActive(true, true);
    Start();
    // Ten further updates leave the count at 1, so the restart has begun a new delay.
    EXPECT_EQ(sense->evaluations, 1);
}

TEST_F(AIPlanningAgent, LowDetailTicksTheSensesOnceAndReplansAnIdleAgentOncePerSwitch)
{
    auto sense = NewFactoryObject<CCountingSense>();
    agent->AddComponent(sense);
    Start();
    agent->Update(0.1f);
    ASSERT_EQ(sense->evaluations, 1);
    avatar.SetLowLOD(true);
    const int queuedBefore = scheduler.GetCompletionCount();
    for (int i = 0; i < 3; ++i)
        agent->Update(0.1f);
    // Three updates in low detail add one evaluation to the earlier one: the senses run on the
    // switch and then rest.
    EXPECT_EQ(sense->evaluations, 2);
    EXPECT_TRUE(agent->IsLowDetail());
    // Idle without goals: one replan for the switch, none after it.
    EXPECT_EQ(agent->GetPlanner()->GetState(), CActionPlanner::kIdle);
    EXPECT_EQ(scheduler.GetCompletionCount(), queuedBefore);

    avatar.SetLowLOD(false);
    agent->Update(0.1f);
    avatar.SetLowLOD(true);
    agent->Update(0.1f);
    // One evaluation comes from the update back in full detail and one from the new switch to low
    // detail, so 2 becomes 4.
    EXPECT_EQ(sense->evaluations, 4);
}

// Steerings are kept by class, one for each, and the blackboard entry holds the key of the one
// that should run.
TEST_F(AIPlanningAgent, CurrentSteeringSwitchesBetweenTheSteeringsItNames)
{
    agent->AddComponent(std::shared_ptr<CAISteering>(new CSteeringA));
    agent->AddComponent(std::shared_ptr<CAISteering>(new CSteeringB));
    agent->AddComponent(std::shared_ptr<CAISteering>(new CSteeringB)); // replaces the first B
    EXPECT_EQ(agent->GetSteerings().size(), 2u);
    Start();
    agent->Update(0.1f); // no "Current_Steering": none runs
    EXPECT_TRUE(SteeringJournal().empty());

    const TFactoryKey current("Current_Steering");
    // The key depends on the class and not on the instance, so a temporary object is enough to
    // obtain it.
    agent->GetBlackboard().SetValue(current, CPlanningAgent::SteeringKeyOf(CSteeringA()));
    agent->Update(0.1f);
    agent->GetBlackboard().SetValue(current, CPlanningAgent::SteeringKeyOf(CSteeringB()));
    agent->Update(0.1f);
    // A newly selected steering is activated and updated within the same update, and the old one
    // is deactivated before the new one starts.
    EXPECT_EQ(SteeringJournal(),
              (std::vector<std::string>{"A activate", "A update", "A deactivate", "B activate", "B update"}));
    SteeringJournal().clear();
    // The value -1 names no steering: the running one is deactivated and gets no further update.
    agent->GetBlackboard().SetValue(current, -1);
    agent->Update(0.1f);
    EXPECT_EQ(SteeringJournal(), (std::vector<std::string>{"B deactivate"}));
    EXPECT_EQ(agent->GetCurrentSteeringKey(), -1);
}

TEST_F(AIPlanningAgent, DeactivatingStopsTheRunningActionAndLeavesThePlannerIdle)
{
    AddFeeding();
    scheduler.SetIterationBudget(100);
    Start();
    // The first full update only asks for a plan. Work then searches within the budget set above,
    // and the update after it starts the action.
    agent->Update(0.1f);
    scheduler.Work();
    agent->Update(0.1f);
    ASSERT_EQ(agent->GetPlanner()->GetState(), CActionPlanner::kExecuting);
    // Drops the entries from starting the action, so that what follows shows the effect of
    // SetActive alone.
    journal.clear();
    agent->SetActive(false, false);
    EXPECT_EQ(journal, (std::vector<std::string>{"eat deactivate"}));
    EXPECT_EQ(agent->GetPlanner()->GetState(), CActionPlanner::kIdle);
    EXPECT_TRUE(agent->GetPlanner()->GetCurrentPlan().steps.empty());
    agent->Update(0.1f);
    // An inactive agent neither plans nor runs anything, so the journal keeps its single entry.
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(AIPlanningAgent, ContentLeavesBecomeComponentsAndExposedParametersReachThem)
{
    auto prototype = NewFactoryObject<CSpecificSensePrototype<CCountingSense>>();
    CAISystem::RegisterSharedFactoryObject(*factory, prototype);
    CPropertyContainer content;
    CPropertyContainer& senses = content.CreateChild(CPropertyContainer::MakeKey("senses"));
    senses.CreateChild(CPropertyContainer::MakeKey("one"))
        .SetString(CPropertyContainer::MakeKey("_factory_key"), "CCountingSense");
    // No object is registered under this name, so the leaf is skipped and the load goes on.
    senses.CreateChild(CPropertyContainer::MakeKey("unknown"))
        .SetString(CPropertyContainer::MakeKey("_factory_key"), "NoSuchThing");
    agent->LoadProperties(content, *factory);
    ASSERT_EQ(agent->GetSenses().size(), 1u);

    CPropertyContainer exposed;
    // The parameters for a component sit in a child keyed by its class name, which is how the 7
    // finds the sense.
    exposed.CreateChild(MakeKeyFromString("CCountingSense")).SetInt(CPropertyContainer::MakeKey("Rate"), 7);
    agent->ApplyExposedParameters(exposed);
    EXPECT_EQ(agent->GetSenses()[0]->GetRate(), 7);
}

TEST_F(AIPlanningAgent, ResetPutsTheFirstSteeringSelectionInTheBlackboard)
{
    agent->Reset();
    const CBlackboard::SEntry* entry = agent->GetBlackboard().FindEntry(TFactoryKey("Current_Steering"));
    ASSERT_NE(entry, nullptr);
    // The entry starts as the int 0, which differs from the -1 that stands for no running
    // steering.
    EXPECT_EQ(*CBBInt::GetValuePtr(entry->value.Get()), 0);
    EXPECT_EQ(entry->lifetime, 30.0f);
}
