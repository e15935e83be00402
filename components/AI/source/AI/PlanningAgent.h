#pragma once
#include "AI/Agent.h"

#include <memory>

namespace NVumAI
{
class CActionPlanner;
class CPlanningScheduler;

// The goal-driven agent: its planner turns its goals into plans over its
// actions, searched within the AI system's planning budget.
class CPlanningAgent : public CAgent
{
    RTTI_CLASS_IDENTITY("CPlanningAgent", CAgent)

public:
    // The world-state vector starts from the keys the factory holds.
    CPlanningAgent(CPlanningScheduler& scheduler, const CAIFactory& factory);
    ~CPlanningAgent() override;

    // The planner at the agent's level of detail, then the blackboard's
    // ageing.
    void Update(float dt) override;

    // Rebuilds the world-state vector from the factory's keys and plans
    // again from it.
    void SyncWorldStateKeys(const CAIFactory& factory);

    // Null when the object pool was exhausted at construction.
    CActionPlanner* GetPlanner() const { return m_planner.get(); }

private:
    std::unique_ptr<CActionPlanner> m_planner;
};
} // namespace NVumAI
