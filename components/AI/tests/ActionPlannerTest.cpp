/*
 * Follows one agent's planner through choosing a goal, searching, adopting a plan, running its
 * steps and giving it up. Step updates the planner first and then lets the scheduler work, so a
 * search started in one step is evaluated by the planner in the next. Scripted actions write their
 * activate, update and deactivate calls to a shared journal, which the tests clear before the
 * phase they want to examine. The world state, goals, action results and blackboard are changed
 * between steps to provoke each transition.
 */
#include "AI/ActionPlanner.h"
#include "AI/AIMemory.h"
#include "AI/Goal.h"
#include "AI/PlanningAgent.h"
#include "AI/PlanningScheduler.h"
#include "Base/EventSystem.h"
#include "PlannerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace NVumAI;
using namespace NAITest;

// Three actions and two goals: "Eat" needs "AtFood", which "Walk"
// provides; "Teleport" reaches "Fed" alone but costs 10. "Rested" has a goal
// of its own and nothing provides "Flying".
class AIActionPlanner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MemStartup();
        events = std::make_unique<CEventSystem>();
        CEventSystem::SetInstance(events.get());
        factory = std::make_unique<CAIFactory>();
        // The keys are registered before the agent is built, because its world state and the
        // actions refer to them.
        for (const char* name : {"AtFood", "Fed", "Rested", "Flying"})
            RegisterCodedWorldStateKey(*factory, name);
        scheduler.SetMode(CPlanningScheduler::kIterationBudget);
        // Far more than these small searches need, so one call to Work finishes whatever is
        // queued.
        scheduler.SetIterationBudget(1000);
        agent = std::make_unique<CPlanningAgent>(scheduler, *factory);
        eat = MakeScriptedAction("eat", {BoolState("AtFood", true)}, {BoolState("Fed", true)}, 3, *factory,
                                 &journal);
        walk = MakeScriptedAction("walk", {}, {BoolState("AtFood", true)}, 3, *factory, &journal);
        // Walking and eating cost 3 + 3 = 6, so teleporting at 10 loses until a test lowers its
        // cost.
        teleport = MakeScriptedAction("teleport", {}, {BoolState("Fed", true)}, 10, *factory, &journal);
        for (const SMadeAction* made : {&eat, &walk, &teleport})
            Planner().AddAction(made->action);
        SetState("AtFood", false);
        SetState("Fed", false);
        SetState("Rested", false);
        SetState("Flying", false);
    }
    void TearDown() override
    {
        // The agent goes first, while the actions, goals and factory it works with still exist;
        // everything is released before the pools shut down.
        agent.reset();
        eat = walk = teleport = {};
        goals.clear();
        factory.reset();
        CEventSystem::SetInstance(nullptr);
        events.reset();
        MemShutdown();
    }

    CActionPlanner& Planner() { return *agent->GetPlanner(); }
    void SetState(const char* name, bool value)
    {
        GetWorldStateEntryForWrite(agent->GetWorldState(), CWorldStateKey::TKeyId(name).GetId()) =
            BoolState(name, value);
    }
    // The goal is shared between the planner and the goals list, which lets a test alter it later
    // or give it to a second agent.
    CAgentGoalBase& AddGoal(const char* id, int priority, std::initializer_list<CWorldStateKey> desired)
    {
        auto goal = NewFactoryObject<CAgentGoalBase>();
        goal->SetGoalId(TFactoryKey(id));
        goal->SetPriority(priority);
        goal->GetDesiredStates().assign(desired);
        goals.push_back(goal);
        Planner().GetGoalPicker().AddGoal(goal);
        return *goal;
    }
    // One planner update, then the scheduler runs every queued search to its end.
    void Step(float dt)
    {
        Planner().Update(dt, false);
        scheduler.Work();
    }
    std::vector<std::string> RunningActions()
    {
        // Lists the steps in stored order, which is the reverse of execution: the last entry is
        // the action that runs now.
        std::vector<std::string> names;
        for (const CAIPlanningNode& step : Planner().GetCurrentPlan().steps)
            names.push_back(static_cast<CScriptedAction*>(step.action)->name);
        return names;
    }
    // Plans for "Fed" and adopts walk, then eat; walk is running.
    void AdoptWalkThenEat()
    {
        AddGoal("Feed", 5, {BoolState("Fed", true)});
        // Two steps are needed: the first queues the search and completes it, the second adopts
        // the plan and activates walk.
        Step(0.1f);
        Step(0.1f);
        ASSERT_EQ(RunningActions(), (std::vector<std::string>{"eat", "walk"}));
        ASSERT_EQ(Planner().GetState(), CActionPlanner::kExecuting);
        ASSERT_EQ(Planner().GetCurrentPlan().cost, 6);
        // Drops the entries from adoption, so that tests see only what happens afterwards.
        journal.clear();
    }

    std::unique_ptr<CEventSystem> events;
    std::unique_ptr<CAIFactory> factory;
    CPlanningScheduler scheduler;
    std::unique_ptr<CPlanningAgent> agent;
    std::vector<std::string> journal;
    SMadeAction eat, walk, teleport;
    std::vector<std::shared_ptr<CAgentGoalBase>> goals;
};

TEST_F(AIActionPlanner, AnAgentWithoutAGoalToPursueStaysIdle)
{
    Step(0.1f);
    EXPECT_EQ(Planner().GetState(), CActionPlanner::kIdle);
    // The goal is already met by the world state, so there is nothing to plan and no search may be
    // queued.
    SetState("Fed", true);
    AddGoal("Feed", 5, {BoolState("Fed", true)});
    Step(1.0f);
    Step(1.0f);
    EXPECT_EQ(Planner().GetState(), CActionPlanner::kIdle);
    EXPECT_TRUE(scheduler.GetQueue().empty());
}

TEST_F(AIActionPlanner, TheCheapestPlanRunsItsFirstActionAndFinishedStepsHandOver)
{
    AdoptWalkThenEat();
    Step(0.1f);
    EXPECT_EQ(journal, (std::vector<std::string>{"walk update"}));
    walk.action->result = CAIPlanningAction::kFinished;
    journal.clear();
    Step(0.1f);
    // The next action starts in the same update.
    EXPECT_EQ(journal, (std::vector<std::string>{"walk update", "walk deactivate", "eat activate"}));
    // The finished step's cost leaves the plan: 6 - 3 = 3 for eat alone.
    EXPECT_EQ(Planner().GetCurrentPlan().cost, 3);
    eat.action->result = CAIPlanningAction::kFinished;
    // With no step left after eat, the plan is cleared and the planner turns idle within this
    // update.
    Step(0.1f);
    EXPECT_EQ(Planner().GetState(), CActionPlanner::kIdle);
    EXPECT_TRUE(Planner().GetCurrentPlan().steps.empty());
}

TEST_F(AIActionPlanner, AReplanKeepsAnEqualPlanAndAdoptsACheaperOne)
{
    AdoptWalkThenEat();
    // After a second the same plan is found again: the running action goes on.
    Step(1.0f);
    // The old plan goes on running while the new search is made; the result is judged in the next
    // step.
    EXPECT_EQ(Planner().GetState(), CActionPlanner::kExecutingAndSearching);
    Step(0.1f);
    EXPECT_EQ(Planner().GetState(), CActionPlanner::kExecuting);
    EXPECT_EQ(RunningActions(), (std::vector<std::string>{"eat", "walk"}));
    // An equal plan must not replace the current one, since that would stop and restart walk.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "walk deactivate"), 0);

    // Brings the cost of teleport down to 1, well below the 6 of the current plan.
    SetPenalty(*teleport.action, 1, *factory);
    journal.clear();
    Step(1.0f);
    Step(0.1f);
    EXPECT_EQ(RunningActions(), (std::vector<std::string>{"teleport"}));
    EXPECT_EQ(Planner().GetCurrentPlan().cost, 1);
    const std::vector<std::string> handOver = {"walk deactivate", "teleport activate"};
    // Looks for the two entries side by side: the old action has to be stopped immediately before
    // the new one starts.
    EXPECT_NE(std::search(journal.begin(), journal.end(), handOver.begin(), handOver.end()), journal.end());
}

TEST_F(AIActionPlanner, APlanThatIsTheCurrentOneWithoutItsRunningStepIsDropped)
{
    AdoptWalkThenEat();
    // The world already holds what walk brings: the new plan is eat alone,
    // cheaper, but the current plan without walk.
    SetState("AtFood", true);
    Step(1.0f);
    Step(0.1f);
    // Eat alone costs 3 against 6 and would win on cost. Adopting it would cut walk off halfway,
    // so the current plan stays.
    EXPECT_EQ(RunningActions(), (std::vector<std::string>{"eat", "walk"}));
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "walk deactivate"), 0);
}

TEST_F(AIActionPlanner, AnUnreachableGoalIsSuspendedAndTheNextOneIsPlanned)
{
    // The higher priority makes the planner try this goal first, although no action provides
    // Flying.
    AddGoal("Fly", 9, {BoolState("Flying", true)});
    AddGoal("Feed", 5, {BoolState("Fed", true)});
    Step(0.1f); // searches for Fly; it finds nothing
    EXPECT_EQ(Planner().GetNewPlan().goal->GetFactoryKey(), TFactoryKey("Fly"));
    Step(0.1f); // Fly suspended; Feed searched at once
    // The goal is suspended for 2 seconds and the same update already takes off its 0.1, leaving
    // 1.9.
    EXPECT_FLOAT_EQ(Planner().GetGoalPicker().GetEntries()[0].suspension, 2.0f - 0.1f);
    ASSERT_NE(Planner().GetNewPlan().goal, nullptr);
    EXPECT_EQ(Planner().GetNewPlan().goal->GetFactoryKey(), TFactoryKey("Feed"));
    Step(0.1f);
    EXPECT_EQ(RunningActions(), (std::vector<std::string>{"eat", "walk"}));
}

TEST_F(AIActionPlanner, AReplanRequestStopsThePlanAndIsRemovedEitherWay)
{
    AdoptWalkThenEat();
    const TFactoryKey request("Replanning_Requested");
    // A request holding false is removed from the blackboard as well, but the plan goes on.
    agent->GetBlackboard().SetValue(request, false, 30.0f);
    Step(0.1f);
    EXPECT_EQ(agent->GetBlackboard().FindEntry(request), nullptr);
    EXPECT_EQ(Planner().GetState(), CActionPlanner::kExecuting);

    agent->GetBlackboard().SetValue(request, true, 30.0f);
    journal.clear();
    // Updates the planner without letting the scheduler work, so the newly queued search can still
    // be seen unfinished.
    Planner().Update(0.1f, false);
    EXPECT_EQ(agent->GetBlackboard().FindEntry(request), nullptr);
    EXPECT_EQ(journal.front(), "walk deactivate");
    EXPECT_TRUE(Planner().GetCurrentPlan().steps.empty());
    EXPECT_EQ(Planner().GetState(), CActionPlanner::kSearching);
    EXPECT_EQ(scheduler.GetQueue().size(), 1u);
}

TEST_F(AIActionPlanner, ASearchStillRunningAfterASecondRestartsAtTheBackOfTheQueue)
{
    AddGoal("Feed", 5, {BoolState("Fed", true)});
    CPlanningAgent other(scheduler, *factory);
    // A second agent with the same goal puts another search in the queue, so that front and back
    // can be told apart.
    other.GetPlanner()->GetGoalPicker().AddGoal(goals.front());
    Planner().Update(0.1f, false);
    other.GetPlanner()->Update(0.1f, false);
    ASSERT_EQ(scheduler.GetQueue().size(), 2u);
    EXPECT_EQ(scheduler.GetQueue().front(), &Planner().GetSearch());
    Planner().Update(0.5f, false);
    EXPECT_EQ(scheduler.GetQueue().front(), &Planner().GetSearch());
    // Two updates of 0.5 make a full second since the search began. It moves behind the other
    // agent's search and is not queued twice, so the size remains 2.
    Planner().Update(0.5f, false);
    ASSERT_EQ(scheduler.GetQueue().size(), 2u);
    EXPECT_EQ(scheduler.GetQueue().back(), &Planner().GetSearch());
    EXPECT_EQ(Planner().GetSearch().GetStatus(), CPlannerSearch::kSearching);
}

TEST_F(AIActionPlanner, DisablingTheGoalAbortsItsPlan)
{
    AdoptWalkThenEat();
    goals.front()->SetDisabled(true);
    // The journal has to begin with the deactivation: walk gets no further update once its goal is
    // disabled.
    Step(0.1f);
    EXPECT_EQ(journal.front(), "walk deactivate");
    EXPECT_TRUE(Planner().GetCurrentPlan().steps.empty());
    EXPECT_EQ(Planner().GetState(), CActionPlanner::kIdle);
}

TEST_F(AIActionPlanner, AtLowDetailAStepThatCannotRunThereEndsThePlan)
{
    AdoptWalkThenEat();
    agent->SetLowDetail(true);
    Planner().Update(0.1f, true);
    // Walk is stopped without a last update, and no new plan is sought in the same call.
    EXPECT_EQ(journal, (std::vector<std::string>{"walk deactivate"}));
    EXPECT_EQ(Planner().GetState(), CActionPlanner::kIdle);
}

TEST_F(AIActionPlanner, ActionsAreIndexedOncePerEffect)
{
    auto both = MakeScriptedAction("both", {}, {BoolState("Rested", true), BoolState("AtFood", true)}, 3,
                                   *factory, &journal);
    Planner().AddAction(both.action);
    const CActionPool::TEntries& entries = Planner().GetActionPool().GetEntries();
    // Eat, walk and teleport give one entry each and the new action two, one for each effect.
    EXPECT_EQ(entries.size(), 5u);
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const auto& a, const auto& b) { return a.keyId < b.keyId; }));
    // Sorting by key id puts the actions with the same effect next to each other, so a lookup can
    // return one range; here it holds walk and the new action.
    const auto [first, last] = Planner().GetActionPool().Find(CWorldStateKey::TKeyId("AtFood").GetId());
    EXPECT_EQ(last - first, 2);
}
