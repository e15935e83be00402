#include "AI/PlanningAgent.h"

#include "AI/ActionPlanner.h"

namespace NVumAI
{
CPlanningAgent::CPlanningAgent(CPlanningScheduler& scheduler, const CAIFactory& factory)
    : m_planner(new CActionPlanner(*this, scheduler))
{
    SyncWorldStateKeys(factory);
}

CPlanningAgent::~CPlanningAgent() = default;

void CPlanningAgent::Update(float dt)
{
    if (m_planner)
    {
        const int state = m_planner->GetState();
        const bool executing =
            state == CActionPlanner::kExecuting || state == CActionPlanner::kExecutingAndSearching;
        m_planner->Update(dt, IsLowDetail() && executing);
    }
    m_blackboard.Update(dt);
}

void CPlanningAgent::SyncWorldStateKeys(const CAIFactory& factory)
{
    BuildWorldStateVector(factory, m_worldState);
    if (m_planner)
        m_planner->ReplanNow(0.0f);
}
} // namespace NVumAI
