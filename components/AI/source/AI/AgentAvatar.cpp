/*
 * Unpacks blackboard values for AI code and keeps a character's obstacle box in step with its
 * body. The box is created switched off; the per-frame update then switches it on or off and moves
 * it, and the wrapper's destructor takes it out of the pathfinding service. The creation step must
 * run first, since the update does nothing without a box.
 */
#include "AI/AgentAvatar.h"

#include "AI/Agent.h"
#include "AI/PathfindingAgent.h"
#include "AI/PathfindingSystem.h"

namespace NVumAI
{
IWeaponSystemStatus* GetWeaponSystemStatus(const CBBVariantBase* value)
{
    return *CBBWeaponSystemStatus::GetValuePtr(value);
}

bool GetLastWaypoint(CAgent& agent, CVector3f& waypoint)
{
    static const TFactoryKey key("LastWaypoint");
    const CBlackboard::TValuePtr value = agent.GetBlackboard().GetValue(key, true);
    // The class check must come before the cast: a key that holds another type counts as no
    // waypoint.
    if (!value || !value->IsKindOf(CBBVector::StaticClassId()))
        return false;
    waypoint = static_cast<const CBBVector&>(*value).Get();
    return true;
}

CPathfindAgentWrapper::CPathfindAgentWrapper() = default;

CPathfindAgentWrapper::~CPathfindAgentWrapper()
{
    // The service keeps plain pointers: the box leaves it before it may go.
    if (obstacleAgent)
        if (CAIPathfindingSystem* system = obstacleAgent->GetSystem())
            system->UnregisterAgent(obstacleAgent.Get());
}

void CreateCharacterPathfindingAgentBox(CPathfindAgentWrapper& wrapper, CAIPathfindingAgent* ownAgent,
                                        CAIPathfindingSystem* pathfinding)
{
    TIntrusivePointer<CAIPathfindingAgentBox> box(new CAIPathfindingAgentBox);
    if (box)
    {
        if (pathfinding)
            pathfinding->RegisterAgent(box.Get());
        box->m_userFlagA = false;
        box->SetEnabled(false);
        box->m_userFlagB = wrapper.obstacleAllowed;
    }
    wrapper.ownAgent = TIntrusivePointer<CAIPathfindingAgent>(ownAgent);
    wrapper.obstacleAgent = box;
    if (wrapper.ownAgent)
        wrapper.ownAgent->SetEnabled(true);
    wrapper.created = true;
}

void UpdateObstacleAgent(CPathfindAgentWrapper& wrapper, const CMatrix4f& world)
{
    CAIPathfindingAgentBox* box = wrapper.obstacleAgent.Get();
    if (!wrapper.obstacleAllowed || !box)
        return;
    if (!wrapper.ownAgent || !wrapper.IsStationary())
    {
        box->SetEnabled(false);
        return;
    }
    box->SetEnabled(true);
    const CVector3f position(world.m[3][0], world.m[3][1], world.m[3][2]);
    // The distance is squared and measured from the last reported position, not the last frame's,
    // so slow drift adds up. An offset of 0.6 in x and z gives 0.72 and leaves the box; 0.8 in
    // both gives 1.28 and moves it.
    if (CVector3f::DistanceSquared(position, wrapper.lastReportedPosition) < 1.0f)
        return;
    wrapper.lastReportedPosition = position;
    box->SetPosition(position + CVector3f(0.0f, 1.0f, 0.0f));
}
} // namespace NVumAI
