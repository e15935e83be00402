// The action planner's backward search, driven to the end, against a
// textbook backward A* (std::priority_queue, closed set of condition sets)
// over the same twelve actions and eleven goals; plan costs are checked
// equal. Then 100 and 300 agents starting their searches in one update,
// worked within the shared 500 us budget: the longest Work and the updates
// until every agent has a plan. Ratios below 1: the library is faster.
#include "AI/AIMemory.h"
#include "AI/ActionPlanner.h"
#include "AI/Goal.h"
#include "AI/PlanningAgent.h"
#include "AI/PlanningScheduler.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace NVumAI;

// A condition: key id and the value it must have.
using TCondition = std::pair<int32_t, uint32_t>;
using TConditions = std::vector<TCondition>; // sorted by key id

// One action in plain names. A name in either list stands for the condition that the key of that
// name is true; SWorld turns the names into keys and conditions.
struct SActionSpec
{
    const char* name;
    std::vector<const char*> preconditions;
    std::vector<const char*> effects;
};

// A name used as a precondition must also be an effect of some action in the list, as each one is
// now, because SWorld registers keys from the effects only. Each action has exactly one effect,
// which the estimate in TextbookPlan depends on.
const std::vector<SActionSpec>& ActionSpecs()
{
    static const std::vector<SActionSpec> specs = {
        {"Wake", {}, {"Awake"}},
        {"Sleep", {"Safe"}, {"Rested"}},
        {"WalkToFood", {"Awake"}, {"AtFood"}},
        {"Eat", {"AtFood"}, {"Fed"}},
        {"WalkToWater", {"Awake"}, {"AtWater"}},
        {"Drink", {"AtWater"}, {"Watered"}},
        {"Hide", {"Awake"}, {"Hidden"}},
        {"Flee", {"Awake", "Alert"}, {"Safe"}},
        {"Watch", {"Awake"}, {"Alert"}},
        {"JoinHerd", {"Awake"}, {"HerdClose"}},
        {"CalmDown", {"HerdClose", "Safe"}, {"Calm"}},
        {"Stroll", {"Awake", "Fed"}, {"Strolled"}},
    };
    return specs;
}

const std::vector<std::vector<const char*>>& GoalSpecs()
{
    // The goals range from short chains to shared ones. Fed takes three actions (Wake, WalkToFood,
    // Eat). Calm with Rested takes six, since CalmDown and Sleep both need Safe and one Flee
    // serves them both.
    static const std::vector<std::vector<const char*>> goals = {
        {"Fed"},       {"Watered"}, {"Rested"},   {"Hidden"},         {"Safe"},           {"Alert"},
        {"HerdClose"}, {"Calm"},    {"Strolled"}, {"Fed", "Watered"}, {"Calm", "Rested"},
    };
    return goals;
}

// Preconditions, effects and goals are all built here, so equal conditions get the same id and the
// same value, and the textbook search can compare them as plain number pairs.
CWorldStateKey TrueState(const char* name)
{
    CWorldStateKey key;
    key.key = CWorldStateKey::TKeyId(name);
    key.dataType = CWorldStateKey::kBool;
    key.SetBool(true);
    return key;
}

class CBenchAction final : public CAIPlanningAction
{
public:
    // The action never reports an end of its own, so only the planning is under load and acting
    // costs next to nothing.
    int Update(CAgent&, float, CActionContextData*) override { return kRunning; }
};

class CBenchPrototype final : public CSpecificActionPrototype<CBenchAction>
{
public:
    explicit CBenchPrototype(const SActionSpec& spec)
    {
        for (const char* name : spec.preconditions)
            m_preconditions.push_back(TrueState(name));
        for (const char* name : spec.effects)
            m_effects.push_back(TrueState(name));
    }
};

// The AI memory, the event system, the keys, prototypes, actions and goals
// every agent shares.
struct SWorld
{
    // The AI memory and the event system are in place before the factory and the objects made from
    // it. The goals come last, when every effect name has been through registration.
    SWorld()
    {
        MemStartup();
        CEventSystem::SetInstance(&events);
        factory = std::make_unique<CAIFactory>();
        for (const SActionSpec& spec : ActionSpecs())
        {
            // Each key is registered as a bool that is false, the opposite of what the goals ask
            // for. A null result is skipped. A prototype may name a key that a later spec
            // registers: Sleep needs Safe, which comes with Flee.
            for (const char* name : spec.effects)
                if (CWorldStateKey* key = RegisterCodedWorldStateKey(*factory, name))
                {
                    key->dataType = CWorldStateKey::kBool;
                    key->SetBool(false);
                }
            auto prototype = NewFactoryObject<CBenchPrototype>(spec);
            // The prototype gets its pointer to itself before Create is called, and the new action
            // is tied to that prototype before any agent can see it.
            prototype->SetSelf(prototype);
            auto action = std::static_pointer_cast<CBenchAction>(prototype->Create());
            action->SetFactory(prototype);
            prototypes.push_back(prototype);
            actions.push_back(action);
        }
        for (const auto& desired : GoalSpecs())
        {
            auto goal = NewFactoryObject<CAgentGoalBase>();
            for (const char* name : desired)
                goal->GetDesiredStates().push_back(TrueState(name));
            goals.push_back(goal);
        }
    }

    // The event system instance is set to the address of this member, so an SWorld must not be
    // copied or moved; World keeps the one object on the heap.
    CEventSystem events;
    std::unique_ptr<CAIFactory> factory;
    std::vector<std::shared_ptr<CBenchPrototype>> prototypes;
    std::vector<std::shared_ptr<CAIPlanningAction>> actions;
    std::vector<std::shared_ptr<CAgentGoalBase>> goals;
};

SWorld& World()
{
    static SWorld* world = new SWorld; // lives to the end of the process, with the AI memory
    return *world;
}

// The actions and goals are shared by all agents through shared pointers; only the agent is new.
// It takes the scheduler by reference, so callers declare the scheduler first and it is destroyed
// last. Without goals, LibraryPlan puts in the one to be searched.
std::unique_ptr<CPlanningAgent> MakeAgent(CPlanningScheduler& scheduler, bool withGoals)
{
    SWorld& world = World();
    auto agent = std::make_unique<CPlanningAgent>(scheduler, *world.factory);
    for (const auto& action : world.actions)
        agent->GetPlanner()->AddAction(action);
    if (withGoals)
        for (const auto& goal : world.goals)
            agent->GetPlanner()->GetGoalPicker().AddGoal(goal);
    return agent;
}

// The plan cost for one goal from the agent's world state, searched to the end.
int LibraryPlan(CPlanningAgent& agent, CPlanningScheduler& scheduler,
                const std::shared_ptr<CAgentGoalBase>& goal)
{
    CActionPlanner& planner = *agent.GetPlanner();
    CGoalPicker picker;
    picker.AddGoal(goal);
    // Replaces whatever goals the planner had by this single one, so that the planner has no
    // choice and the cost belongs to the goal asked for.
    planner.GetGoalPicker() = picker;
    planner.StartPlanning(agent.GetWorldState());
    CPlannerSearch& search = planner.GetSearch();
    // With the limit at 0 the single RunSearchStep below carries the search to its end instead of
    // stopping after a share of the iterations.
    search.SetCallIterationLimit(0);
    search.RunSearchStep();
    // TextbookPlan also returns -1 when there is no plan, so two failures compare as equal.
    int cost = -1;
    if (search.GetStatus() == CPlannerSearch::kFound)
        cost = search.GetGoalNode()->g;
    // The cost has been copied out by now. The same search object serves the next goal, so it must
    // not stay with the scheduler between calls.
    scheduler.Remove(&search);
    return cost;
}

// Both lists must be sorted, because TextbookPlan looks conditions up in the effects by binary
// search.
struct SAction
{
    TConditions preconditions;
    TConditions effects;
    int cost;
};

// Reads the conditions and costs back from the library's own action objects rather than from the
// specs, so both planners work on the same data and their plan costs can be compared.
std::vector<SAction> TextbookActions()
{
    std::vector<SAction> actions;
    for (const auto& action : World().actions)
    {
        SAction out;
        for (const CWorldStateKey& key : action->GetPrototype()->GetPreconditions())
            out.preconditions.push_back({key.key.GetId(), key.value});
        for (const CWorldStateKey& key : action->GetPrototype()->GetEffects())
            out.effects.push_back({key.key.GetId(), key.value});
        std::sort(out.preconditions.begin(), out.preconditions.end());
        std::sort(out.effects.begin(), out.effects.end());
        out.cost = action->GetPenaltyCost();
        actions.push_back(std::move(out));
    }
    return actions;
}

// The entry returned may belong to another key, so its id is checked before its value. A key that
// is absent from the states therefore counts as not holding.
bool Holds(const TCondition& condition, const TWorldStateVector& states)
{
    const CWorldStateKey& entry = GetWorldStateEntry(states, condition.first);
    return entry.key.GetId() == condition.first && entry.value == condition.second;
}

// This count is also the A* estimate. As every action has one effect, it removes at most one unmet
// condition, so the estimate never exceeds the true cost as long as each action costs at least 1.
int Unmet(const TConditions& conditions, const TWorldStateVector& states)
{
    int count = 0;
    for (const TCondition& condition : conditions)
        count += !Holds(condition, states);
    return count;
}

// Backward A* over condition sets: a closed set, one expansion per pop.
int TextbookPlan(const std::vector<SAction>& actions, const TConditions& goal,
                 const TWorldStateVector& states)
{
    using TEntry = std::pair<int, std::pair<int, TConditions>>; // f, (g, conditions)
    // std::greater puts the smallest f on top. On equal f the smaller g comes first, then the
    // smaller condition set, so the order is fixed.
    std::priority_queue<TEntry, std::vector<TEntry>, std::greater<>> open;
    std::set<TConditions> closed;
    open.push({Unmet(goal, states), {0, goal}});
    while (!open.empty())
    {
        // This has to be a copy, since pop destroys the top entry; g and conditions below refer
        // into the copy.
        const auto [f, node] = open.top();
        open.pop();
        const auto& [g, conditions] = node;
        // Tested when a set is popped, not when it is pushed: only then can no cheaper entry
        // remain in the queue. A goal that already holds returns 0 at once.
        if (Unmet(conditions, states) == 0)
            return g;
        // The same set can be queued several times by different paths. The first one popped is the
        // cheapest, so later ones are dropped.
        if (!closed.insert(conditions).second)
            continue;
        for (const SAction& action : actions)
        {
            // An action is worth trying if it brings about at least one condition that does not
            // hold yet, and is ruled out if a precondition wants another value for a key already
            // in the set.
            bool useful = false;
            bool consistent = true;
            for (const TCondition& condition : conditions)
            {
                const auto effect = std::lower_bound(action.effects.begin(), action.effects.end(), condition);
                if (!Holds(condition, states) && effect != action.effects.end() && *effect == condition)
                    useful = true;
                for (const TCondition& pre : action.preconditions)
                    if (pre.first == condition.first && pre.second != condition.second)
                        consistent = false;
            }
            if (!useful || !consistent)
                continue;
            // Steps backward over the action: its effects leave the set and its preconditions join
            // it, without duplicates and in sorted order, so equal sets compare equal in closed.
            // From Calm and Rested, CalmDown gives HerdClose, Safe and Rested; Sleep then finds
            // Safe already there, so Flee is paid for once.
            TConditions next;
            for (const TCondition& condition : conditions)
                if (!std::binary_search(action.effects.begin(), action.effects.end(), condition))
                    next.push_back(condition);
            for (const TCondition& pre : action.preconditions)
                if (!std::binary_search(next.begin(), next.end(), pre))
                    next.insert(std::upper_bound(next.begin(), next.end(), pre), pre);
            // With all keys false and every cost 1, the goal Fed starts at f 1, goes to AtFood
            // with g 1 and f 2, to Awake with g 2 and f 3, and to the empty set with g 3 and f 3,
            // which returns 3.
            open.push({g + action.cost + Unmet(next, states), {g + action.cost, next}});
        }
    }
    return -1;
}

void BM_PlannerAgainstTextbookAStar(benchmark::State& state)
{
    CPlanningScheduler scheduler;
    auto agent = MakeAgent(scheduler, false);
    const std::vector<SAction> actions = TextbookActions();
    std::vector<TConditions> goals;
    for (const auto& goal : World().goals)
    {
        TConditions conditions;
        for (const CWorldStateKey& key : goal->GetDesiredStates())
            conditions.push_back({key.key.GetId(), key.value});
        std::sort(conditions.begin(), conditions.end());
        goals.push_back(conditions);
    }
    // The costs are compared before any timing. After SkipWithError the timed loop below runs no
    // iterations.
    for (size_t i = 0; i < goals.size(); ++i)
    {
        const int library = LibraryPlan(*agent, scheduler, World().goals[i]);
        const int textbook = TextbookPlan(actions, goals[i], agent->GetWorldState());
        if (library != textbook)
            state.SkipWithError(("plan costs differ for goal " + std::to_string(i)).c_str());
    }
    double libraryTime = 0.0;
    double textbookTime = 0.0;
    for (auto _ : state)
    {
        // The two sides run one after the other in each iteration, so a change in machine load
        // touches both. The library's time includes setting the goal, starting the search and
        // removing it from the scheduler.
        auto start = std::chrono::steady_clock::now();
        for (const auto& goal : World().goals)
            benchmark::DoNotOptimize(LibraryPlan(*agent, scheduler, goal));
        libraryTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        for (const TConditions& goal : goals)
            benchmark::DoNotOptimize(TextbookPlan(actions, goal, agent->GetWorldState()));
        textbookTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The sum is divided by the goals here and by the iterations in the counter: 0.0011 s over 10
    // iterations and 11 goals gives 10 us per goal.
    state.counters["library_us_per_goal"] =
        benchmark::Counter(libraryTime * 1e6 / double(goals.size()), benchmark::Counter::kAvgIterations);
    state.counters["textbook_us_per_goal"] =
        benchmark::Counter(textbookTime * 1e6 / double(goals.size()), benchmark::Counter::kAvgIterations);
    // Both times are still zero when the check above failed, hence the guard against dividing by
    // zero.
    state.counters["ratio_library_to_textbook"] = textbookTime > 0.0 ? libraryTime / textbookTime : 0.0;
}
BENCHMARK(BM_PlannerAgainstTextbookAStar)->Unit(benchmark::kMicrosecond);

// Every agent starts a search in the same update; the scheduler then works
// them within the game's budget until every agent runs a plan.
void BM_ManyAgentsShareThePlanningBudget(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    double longestWorkUs = 0.0;
    int updates = 0;
    for (auto _ : state)
    {
        CPlanningScheduler scheduler;
        scheduler.SetMode(CPlanningScheduler::kTimeBudget);
        scheduler.SetTimeBudget(500);
        std::vector<std::unique_ptr<CPlanningAgent>> agents;
        for (size_t i = 0; i < count; ++i)
            agents.push_back(MakeAgent(scheduler, true));
        // Remembers which agents have been counted, so that an agent counts once however often its
        // plan changes. The cap of 100000 updates ends the loop even if some agent never gets a
        // plan.
        std::vector<bool> hadPlan(count, false);
        size_t planned = 0;
        for (updates = 0; planned < count && updates < 100000; ++updates)
        {
            for (size_t i = 0; i < count; ++i)
            {
                agents[i]->GetPlanner()->Update(1.0f / 30.0f, false);
                if (!hadPlan[i] && !agents[i]->GetPlanner()->GetCurrentPlan().steps.empty())
                {
                    hadPlan[i] = true;
                    ++planned;
                }
            }
            // Only Work is timed here, not the agents' updates. A plan found in Work is counted in
            // the next pass at the earliest, because the check comes right after each planner's
            // Update.
            const auto start = std::chrono::steady_clock::now();
            scheduler.Work();
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            longestWorkUs = std::max(longestWorkUs, us);
        }
    }
    state.counters["longest_work_us"] = longestWorkUs;
    state.counters["updates_until_all_planned"] = updates;
    std::printf(
        "%zu agents: longest Work %.1f us (budget 500 us plus one iteration), all planned after %d updates\n",
        count, longestWorkUs, updates);
}
// One iteration is enough, as each already spans many updates. The time the benchmark itself
// reports includes making the agents; the counters hold the figures of interest.
BENCHMARK(BM_ManyAgentsShareThePlanningBudget)
    ->Arg(100)
    ->Arg(300)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
