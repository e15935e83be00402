#pragma once
#include "AI/AIContainerAllocator.h"
#include "AI/AIFactoryObject.h"
#include "AI/Goal.h"
#include "AI/PlanningAction.h"
#include "AI/PlanningScheduler.h"
#include "AI/PlanningSearch.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NVumAI
{
class CPlanningAgent;

// The agent's actions indexed by the key ids of their effects: an action
// with three effects has three entries.
class CActionPool
{
public:
    struct SEntry
    {
        int32_t keyId;
        std::shared_ptr<CAIPlanningAction> action;
    };
    using TEntries = std::vector<SEntry>;

    void Add(const std::shared_ptr<CAIPlanningAction>& action);
    const TEntries& GetEntries() const { return m_entries; }
    // The entries of one key id.
    std::pair<TEntries::const_iterator, TEntries::const_iterator> Find(int32_t keyId) const;

private:
    TEntries m_entries;
};

// The planner's successor generator: a node's predecessors through the
// actions that provide one of its conditions still open in the agent's
// world state.
template <class TPool> class CPlanningMap
{
public:
    using TNodeList = std::vector<CAIPlanningNode, TAIContainerAllocator<CAIPlanningNode>>;

    CPlanningMap(const TPool& pool, CPlanningAgent& agent) : m_pool(pool), m_agent(agent) {}
    void GetSuccessors(const TPlanningPathNode& node, TNodeList& successors);

private:
    const TPool& m_pool;
    CPlanningAgent& m_agent;
    std::vector<CAIPlanningAction*> m_candidates;
};

using TPlannerSearchBase = CAStarCoreFunc<CPlanningGoal, CPlanningStorage, CPlanningMap<CActionPool>>;

// The planner's A* search as the planning scheduler works it.
class CPlannerSearch final : public TPlannerSearchBase, public IPlanSearch
{
public:
    bool IsSearching() const override { return GetStatus() == kSearching; }
    void SetCallIterationLimit(int limit) override { SetIterationLimit(limit); }
    int RunSearchStep() override { return Search(); }
    void SetCompletionStamp(int stamp) override { m_completionStamp = stamp; }
};

// Turns an agent's goals into plans of actions, planned backwards from the
// goal, and runs them step by step.
class CActionPlanner : public CAIPersistentObject
{
    RTTI_CLASS_IDENTITY("CActionPlanner", CAIPersistentObject)

public:
    enum EState
    {
        kSearching = 0,
        kExecuting = 1,
        kIdle = 2,
        kExecutingAndSearching = 3,
    };
    static constexpr float kReplanInterval = 1.0f;
    static constexpr float kRequestCheckInterval = 0.01f;

    // Steps are kept in reverse order of execution: the last runs now.
    struct SPlan
    {
        CAgentGoalBase* goal = nullptr;
        std::vector<CAIPlanningNode> steps;
        int32_t cost = 0;
    };

    CActionPlanner(CPlanningAgent& agent, CPlanningScheduler& scheduler);
    ~CActionPlanner() override;

    void Update(float dt, bool lowDetail);
    void ReplanNow(float dt);
    void StartPlanning(const TWorldStateVector& worldState);
    virtual void HandleSearchResult(float dt);
    virtual void ExecutePlan(float dt);
    void AddAction(const std::shared_ptr<CAIPlanningAction>& action);
    // Resets the search, then empties the plan; with stop, its running
    // action is deactivated first.
    void ClearPlan(SPlan& plan, bool stopCurrentAction);

    int GetState() const { return m_state; }
    void SetState(int state) { m_state = state; }
    float GetReplanTimer() const { return m_replanTimer; }
    void SetReplanTimer(float seconds) { m_replanTimer = seconds; }
    CGoalPicker& GetGoalPicker() { return m_goalPicker; }
    const CActionPool& GetActionPool() const { return m_pool; }
    SPlan& GetCurrentPlan() { return m_current; }
    SPlan& GetNewPlan() { return m_new; }
    CPlannerSearch& GetSearch() { return m_search; }

private:
    void ResetSearch();
    void ExtractPlan();
    bool KeepsCurrentPlan() const;
    void AdoptNewPlan();
    int StepCurrentAction(float dt);
    void UpdateLowDetail(float dt);
    void CheckReplanRequest(float dt);
    void CheckDisabledGoals();
    int StateAfterPlanEnded() const { return m_new.steps.empty() ? kIdle : kSearching; }
    int StateWithoutSearch() const { return m_current.steps.empty() ? kIdle : kExecuting; }

    CActionPool m_pool;
    CPlanningMap<CActionPool> m_map;
    CPlannerSearch m_search;
    CPlanningAgent& m_agent;
    CGoalPicker m_goalPicker;
    SPlan m_current;
    SPlan m_new;
    int m_state = kIdle;
    float m_replanTimer = 0.0f;
    float m_requestCheckTimer = 0.0f;
    std::vector<int> m_disabledGoals;
    CPlanningScheduler& m_scheduler;
    TWorldStateVector m_target;
};
} // namespace NVumAI
