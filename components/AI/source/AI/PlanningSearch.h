#pragma once
#include "AI/AStar.h"
#include "AI/AStarStorage.h"
#include "AI/PlanningAction.h"
#include "AI/WorldStateKey.h"

namespace NVumAI
{
// The planner's side of the A* search over planning nodes: the target world
// state, the goal test (no condition left that the target does not hold)
// and the costs. Searches end after a bounded number of iterations: with
// cyclic actions and no duplicate detection a goal that no plan reaches
// would otherwise never empty its open set.
class CPlanningGoal : public CAStarGoalBase<CAIPlanningNode>
{
public:
    static constexpr int kTotalIterationLimit = 2048;

    CPlanningGoal() { m_totalIterationLimit = kTotalIterationLimit; }

    void SetTargetWorldState(const TWorldStateVector* target) { m_target = target; }
    const TWorldStateVector* GetTargetWorldState() const { return m_target; }

    bool IsGoal(const TPathNode& node) const
    {
        return node.conditions.empty() || (m_target && IsSatisfiedBy(node.conditions, *m_target));
    }
    int Heuristic(const TPathNode& node) const
    {
        static const TWorldStateVector none;
        return CountUnsatisfied(node.conditions, m_target ? *m_target : none);
    }
    // The action's penalty plus its context's extra cost.
    int StepCost(const TPathNode&, const TPathNode& to) const
    {
        int cost = to.action ? to.action->GetPenaltyCost() : 0;
        if (to.context)
            cost += to.context->extraCost;
        return cost;
    }
    void ClearGoalData() { m_target = nullptr; }

private:
    const TWorldStateVector* m_target = nullptr;
};

using CPlanningStorage = CAStarVectorStorage<CAIPlanningNode>;
} // namespace NVumAI
