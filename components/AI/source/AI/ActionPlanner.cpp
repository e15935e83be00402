/*
 * Plans an agent's actions by searching backwards: the search starts from the goal's conditions
 * and regresses them through actions whose effects meet them, until what remains holds in the
 * agent's world state. Update takes the result of a search queued with the shared scheduler, steps
 * the running plan, and picks a goal for the next search when the replan timer runs out. One
 * search object serves both the current and the new plan, so clearing either one cancels the
 * search. Steps are stored last action first, and the one at the back is running.
 */
#include "AI/ActionPlanner.h"

#include "AI/PlanningAgent.h"

#include <algorithm>

namespace NVumAI
{
// Makes one entry per effect, so an action with three effects has three. Sorting here is what lets
// Find use binary search; the stable sort keeps actions of equal key in the order they were added.
void CActionPool::Add(const std::shared_ptr<CAIPlanningAction>& action)
{
    if (!action || !action->GetPrototype())
        return;
    for (const CWorldStateKey& effect : action->GetPrototype()->GetEffects())
        m_entries.push_back(SEntry{effect.key.GetId(), action});
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const SEntry& a, const SEntry& b) { return a.keyId < b.keyId; });
}

// Gives a half-open range, empty when no entry has the key. With key ids 2, 5, 5, 9, a call with 5
// gives positions 1 up to 3, and a call with 6 an empty range at 3.
std::pair<CActionPool::TEntries::const_iterator, CActionPool::TEntries::const_iterator>
CActionPool::Find(int32_t keyId) const
{
    const auto lower = std::lower_bound(m_entries.begin(), m_entries.end(), keyId,
                                        [](const SEntry& entry, int32_t id) { return entry.keyId < id; });
    const auto upper = std::upper_bound(lower, m_entries.end(), keyId,
                                        [](int32_t id, const SEntry& entry) { return id < entry.keyId; });
    return {lower, upper};
}

template <class TPool>
void CPlanningMap<TPool>::GetSuccessors(const TPlanningPathNode& node, TNodeList& successors)
{
    // Only conditions the agent does not already meet bring candidates; an
    // action found twice in a row is tried once.
    const TWorldStateVector& states = m_agent.GetWorldState();
    m_candidates.clear();
    for (const CWorldStateKey& condition : node.conditions)
    {
        if (WorldStateEquals(condition, GetWorldStateEntry(states, condition.key.GetId())))
            continue;
        const auto [first, last] = m_pool.Find(condition.key.GetId());
        for (auto entry = first; entry != last; ++entry)
        {
            CAIPlanningAction* action = entry->action.get();
            // The pool matches by key alone, so the effect itself still has to be compared with
            // the condition.
            if (action->IsDisabled() || !SetContains(action->GetPrototype()->GetEffects(), condition))
                continue;
            if (m_candidates.empty() || m_candidates.back() != action)
                m_candidates.push_back(action);
        }
    }
    for (CAIPlanningAction* action : m_candidates)
    {
        std::shared_ptr<CActionContextData> context = action->CreateContextData();
        // Variables are resolved before the precondition check, because the check is handed this
        // context.
        if (context)
            ResolvePlanningVariables(action->GetPrototype()->GetEffects(), &node, *context);
        if (!action->CheckContextPreconditions(m_agent, context.get()))
            continue;
        std::unique_ptr<CAIPlanningNode> successor = RegressNode(node, *action);
        if (!successor)
            continue;
        // Stays with the node so that the step later runs with the same context that was checked
        // here.
        successor->context = std::move(context);
        successors.push_back(std::move(*successor));
    }
}

template class CPlanningMap<CActionPool>;

CActionPlanner::CActionPlanner(CPlanningAgent& agent, CPlanningScheduler& scheduler)
    : m_map(m_pool, agent), m_agent(agent), m_scheduler(scheduler)
{
    m_search.SetMap(&m_map);
}

// Deactivates a running action and takes the search off the scheduler, so the agent and the
// scheduler must both outlive the planner.
CActionPlanner::~CActionPlanner()
{
    ClearPlan(m_current, true);
    ClearPlan(m_new, false);
}

void CActionPlanner::AddAction(const std::shared_ptr<CAIPlanningAction>& action) { m_pool.Add(action); }

void CActionPlanner::ResetSearch()
{
    m_search.Reset();
    ZeroValues(m_target);
    m_scheduler.Remove(&m_search);
}

// Leaves m_state for the caller to set. stopCurrentAction is for the plan being executed; steps of
// the new plan have not been activated yet.
void CActionPlanner::ClearPlan(SPlan& plan, bool stopCurrentAction)
{
    ResetSearch();
    if (stopCurrentAction && !plan.steps.empty())
    {
        CAIPlanningNode& running = plan.steps.back();
        if (running.action)
            running.action->Deactivate(m_agent, running.context.get());
    }
    plan.steps.clear();
    plan.goal = nullptr;
    plan.cost = 0;
}

void CActionPlanner::StartPlanning(const TWorldStateVector& worldState)
{
    ClearPlan(m_new, false);
    CAgentGoalBase* goal = m_goalPicker.PickGoal(worldState);
    if (!goal)
    {
        m_state = StateWithoutSearch();
        return;
    }
    // A more important plan keeps running; an equal one is searched again.
    if (!m_current.steps.empty() && m_current.goal && m_current.goal->GetPriority() > goal->GetPriority())
    {
        m_state = kExecuting;
        return;
    }
    if (!goal->CanBePursued(m_agent.GetBlackboard()))
    {
        // With the goal suspended and the timer at zero, the next timer check plans again instead
        // of waiting out kReplanInterval.
        m_goalPicker.Suspend(goal->GetFactoryKey(), goal->GetDisableTime());
        m_replanTimer = 0.0f;
        m_state = StateWithoutSearch();
        return;
    }
    m_new.goal = goal;
    const CAIPlanningNode& desired = *goal;
    // A copy, so ExtractPlan tests the result against the world state the search began with, even
    // if the agent's has changed since.
    m_target.assign(worldState.begin(), worldState.end());
    m_search.SetTargetWorldState(&m_target);
    // Both nodes are made from the goal's conditions. The goal node only lets Start enter
    // kSearching; a successful search replaces it with the node it ended on.
    if (TPlanningPathNode* goalNode = m_search.MakeNode(desired))
        m_search.Start(desired, goalNode);
    m_scheduler.Enqueue(&m_search);
    m_state = m_current.steps.empty() ? kSearching : kExecutingAndSearching;
}

void CActionPlanner::ExtractPlan()
{
    const TPlanningPathNode* result = m_search.GetGoalNode();
    if (!result)
        return;
    if (!result->conditions.empty() && !IsSatisfiedBy(result->conditions, m_target))
        return;
    // Parent links run from the first action towards the goal: stored
    // reversed, the first action to run is the last step.
    std::vector<const TPlanningPathNode*> chain;
    // The node without a parent stands for the goal itself and is left out. If Draw must come
    // before Shoot, the chain reads Draw, Shoot and the steps Shoot, Draw, so Draw is at the back
    // and runs first.
    for (const TPlanningPathNode* node = result; node && node->parent; node = node->GetParent())
        chain.push_back(node);
    m_new.cost = 0;
    for (auto node = chain.rbegin(); node != chain.rend(); ++node)
    {
        m_new.steps.push_back(static_cast<const CAIPlanningNode&>(**node));
        if ((*node)->action)
            m_new.cost += (*node)->action->GetPenaltyCost();
    }
}

// True means the new plan is dropped and the running action goes on undisturbed. A plan for a
// different goal is adopted whatever it costs.
bool CActionPlanner::KeepsCurrentPlan() const
{
    if (m_current.steps.empty() || m_current.goal != m_new.goal)
        return false;
    if (m_new.cost >= m_current.cost)
        return true;
    // The current plan with its running step done is no reason to switch.
    if (m_new.steps.size() + 1 != m_current.steps.size())
        return false;
    // With Shoot, Draw in hand and Draw running, a new plan of just Shoot is cheaper only because
    // it leaves Draw out. The sizes fit (1 + 1 = 2) and Shoot matches, so the current plan stays.
    for (size_t i = 0; i < m_new.steps.size(); ++i)
    {
        if (m_new.steps[i].action != m_current.steps[i].action)
            return false;
    }
    return true;
}

void CActionPlanner::AdoptNewPlan()
{
    // The old action is deactivated before any new step hears of its adoption. This resets the
    // search too, but the new steps are already copies of its nodes.
    ClearPlan(m_current, true);
    m_current.goal = m_new.goal;
    m_current.steps = std::move(m_new.steps);
    m_current.cost = m_new.cost;
    // A moved-from vector has no guaranteed contents, and Update plans only while m_new.steps is
    // empty.
    m_new.steps.clear();
    m_new.goal = nullptr;
    m_new.cost = 0;
    for (CAIPlanningNode& step : m_current.steps)
    {
        if (step.action)
            step.action->OnPlanAdopted(m_agent, step.context.get());
    }
    if (!m_current.steps.empty() && m_current.steps.back().action)
        m_current.steps.back().action->Activate(m_agent, m_current.steps.back().context.get());
    m_state = kExecuting;
}

void CActionPlanner::HandleSearchResult(float)
{
    switch (m_search.GetStatus())
    {
    case CPlannerSearch::kFound:
        ExtractPlan();
        if (KeepsCurrentPlan())
        {
            ClearPlan(m_new, false);
            m_state = kExecuting;
            return;
        }
        AdoptNewPlan();
        return;
    case CPlannerSearch::kLimitReached:
    case CPlannerSearch::kNoPath:
        // A failed search for the goal already being pursued leaves the plan in hand running and
        // does not suspend the goal.
        if (!m_current.steps.empty() && m_current.goal == m_new.goal)
        {
            ClearPlan(m_new, false);
            m_state = kExecuting;
            return;
        }
        // Has to come before ClearPlan, which nulls m_new.goal. The zeroed timer then makes the
        // same Update plan again.
        if (m_new.goal)
            m_goalPicker.Suspend(m_new.goal->GetFactoryKey(), m_new.goal->GetDisableTime());
        ClearPlan(m_new, false);
        m_replanTimer = 0.0f;
        return;
    default:
        return;
    }
}

// On kFailed the step stays in the plan without being deactivated; the callers do that through
// ClearPlan.
int CActionPlanner::StepCurrentAction(float dt)
{
    if (m_current.steps.empty())
        return CAIPlanningAction::kFinished;
    CAIPlanningNode& step = m_current.steps.back();
    CAIPlanningAction* action = step.action;
    if (!action || action->IsDisabled())
        return CAIPlanningAction::kFailed;
    if (m_agent.IsLowDetail() && !action->RunsInLowDetail())
        return CAIPlanningAction::kFailed;
    const int result = action->Update(m_agent, dt, step.context.get());
    // A step still running draws what it is doing (when debug drawing is on).
    if (result == CAIPlanningAction::kRunning)
        action->DebugDraw(m_agent);
    if (result != CAIPlanningAction::kFinished)
        return result;
    // After pop_back the reference step is no longer valid; this copy keeps the context alive
    // until the method returns.
    const std::shared_ptr<CActionContextData> context = step.context;
    action->Deactivate(m_agent, context.get());
    m_current.steps.pop_back();
    // Counts only the steps still to run, so KeepsCurrentPlan compares a new plan with the
    // remaining cost.
    m_current.cost = 0;
    for (const CAIPlanningNode& rest : m_current.steps)
    {
        if (rest.action)
            m_current.cost += rest.action->GetPenaltyCost();
    }
    if (!m_current.steps.empty() && m_current.steps.back().action)
        m_current.steps.back().action->Activate(m_agent, m_current.steps.back().context.get());
    return result;
}

void CActionPlanner::ExecutePlan(float dt)
{
    if (m_current.goal && m_current.goal->IsDisabled())
    {
        ClearPlan(m_current, true);
        m_state = StateAfterPlanEnded();
        return;
    }
    const int result = StepCurrentAction(dt);
    if (result == CAIPlanningAction::kFailed)
    {
        ClearPlan(m_current, true);
        m_state = StateAfterPlanEnded();
        return;
    }
    // The goal pointer stays set after the last step, so a plan in progress is recognised by its
    // steps, not by its goal.
    if (result == CAIPlanningAction::kFinished && m_current.steps.empty())
        m_state = StateAfterPlanEnded();
}

// Finishes at most the step in progress: once it ends, in success or failure, the rest of the plan
// is dropped. No search runs, and the replan timer and goal picker stand still.
void CActionPlanner::UpdateLowDetail(float dt)
{
    ClearPlan(m_new, false);
    if (m_current.steps.empty())
        return;
    if (StepCurrentAction(dt) == CAIPlanningAction::kRunning)
        return;
    ClearPlan(m_current, true);
    m_state = kIdle;
}

// Only an honoured request zeroes the timer, so replans on request are at least
// kRequestCheckInterval apart, while one after a quiet stretch is seen at the next update.
void CActionPlanner::CheckReplanRequest(float dt)
{
    static const TFactoryKey requestKey("Replanning_Requested");
    m_requestCheckTimer += dt;
    if (m_requestCheckTimer < kRequestCheckInterval)
        return;
    CBlackboard& blackboard = m_agent.GetBlackboard();
    const CBlackboard::TValuePtr request = blackboard.GetValue(requestKey);
    if (request && request->IsKindOf(CBBBool::StaticClassId()) && static_cast<const CBBBool&>(*request).Get())
    {
        ReplanNow(dt);
        m_requestCheckTimer = 0.0f;
    }
    // Removed whatever its type or value, so one request cannot trigger a second replan.
    blackboard.RemoveValue(requestKey);
}

// Replans only when the set of disabled goals changes: if goal 2 becomes disabled, {} against {2}
// triggers once, and the next update finds {2} equal to {2}.
void CActionPlanner::CheckDisabledGoals()
{
    std::vector<int> disabled;
    const CGoalPicker::TEntries& entries = m_goalPicker.GetEntries();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (entries[i].goal->IsDisabled())
            disabled.push_back(int(i));
    }
    if (disabled == m_disabledGoals)
        return;
    m_disabledGoals = std::move(disabled);
    ClearPlan(m_new, false);
    m_replanTimer = 0.0f;
}

void CActionPlanner::Update(float dt, bool lowDetail)
{
    if (lowDetail)
    {
        UpdateLowDetail(dt);
        return;
    }
    // Clamped at zero, which makes the exact comparison with 0.0f below reliable.
    m_replanTimer = std::max(m_replanTimer - dt, 0.0f);
    CheckReplanRequest(dt);
    if (m_state == kSearching || m_state == kExecutingAndSearching)
        HandleSearchResult(dt);
    if (m_state == kExecuting || m_state == kExecutingAndSearching)
        ExecutePlan(dt);
    m_goalPicker.Update(dt);
    CheckDisabledGoals();
    if (m_replanTimer != 0.0f)
        return;
    // Set before StartPlanning, which may zero it again when it refuses a goal.
    m_replanTimer = kReplanInterval;
    if (m_new.steps.empty())
        StartPlanning(m_agent.GetWorldState());
}

// Clears the running plan first, so StartPlanning cannot keep it for its higher priority.
void CActionPlanner::ReplanNow(float dt)
{
    ClearPlan(m_new, false);
    if (m_state == kExecuting || m_state == kExecutingAndSearching)
        ClearPlan(m_current, true);
    m_goalPicker.Update(dt);
    StartPlanning(m_agent.GetWorldState());
}
} // namespace NVumAI
