#pragma once
#include "AI/Blackboard.h"
#include "AI/WorldStateKey.h"

namespace NVumAI
{
// An agent's facts: its blackboard and its world-state vector. The agent's
// senses, planner and update come with the agent itself.
class CAgent
{
public:
    CBlackboard& GetBlackboard() { return m_blackboard; }
    TWorldStateVector& GetWorldState() { return m_worldState; }

    // A bool world state; with the request, the blackboard asks for a new plan.
    void SetWorldState(int32_t keyId, bool value, bool requestReplanning)
    {
        NVumAI::SetWorldState(m_worldState, m_blackboard, keyId, value, requestReplanning);
    }

private:
    CBlackboard m_blackboard;
    TWorldStateVector m_worldState;
};
} // namespace NVumAI
