#pragma once
#include "AI/IntrusivePointer.h"
#include "AI/Steering.h"

#include <memory>

namespace NVumAI
{
class CAgent;
class CAIPathRequest;
class CAIPathfindingSystem;
class CBBVariantBase;
} // namespace NVumAI

// The steering of agents that walk through the local pathfinding: turns
// "Desired_AtPosition" or "Undesired_AtPosition" into path requests, keeps
// walking the old path while a new one is searched, publishes the path's
// state in the blackboard and presses the body's movement inputs toward the
// current waypoint.
class CAIPathfindingOnFootSteering final : public NVumAI::CAISteering
{
    RTTI_CLASS_IDENTITY("CAIPathfindingOnFootSteering", NVumAI::CAISteering)

public:
    // Within this (metres, 3D) a moved target keeps its request.
    static constexpr float kTargetMoveTolerance = 0.1f;
    // A path followed to its end further than this (squared, horizontal)
    // from the target has failed.
    static constexpr float kArrivalLimitSquared = 1.5f;
    // The follower counts as at its waypoint within this (squared, horizontal).
    static constexpr float kWaypointReachedSquared = 1.0f;

    CAIPathfindingOnFootSteering();
    ~CAIPathfindingOnFootSteering() override;

    // Requests made by the next Init use this service; null: the AI system's.
    void SetPathfindingSystem(NVumAI::CAIPathfindingSystem* system) { m_system = system; }

    void Init(NVumAI::CAgent& agent) override;
    void Activate(NVumAI::CAgent& agent) override;
    void Update(float dt, NVumAI::CAgent& agent) override;
    // Advances one request and steers toward its current waypoint.
    virtual void FollowRequest(float dt, NVumAI::CAgent& agent, NVumAI::CAIPathRequest& request);

    const NVumAI::CAIPathRequest* GetCurrentRequest() const { return m_current.get(); }
    const NVumAI::CAIPathRequest* GetNextRequest() const { return m_next.get(); }
    int GetLastState() const { return m_lastState; }

private:
    void TrackTargets(float dt, NVumAI::CAgent& agent);
    void RequestPath(NVumAI::CAgent& agent);
    void TrackState(NVumAI::CAgent& agent);
    void Follow(float dt, NVumAI::CAgent& agent);
    void FailRequest(NVumAI::CAgent& agent);
    bool IsPathAccepted(NVumAI::CAgent& agent) const;
    void SetStatus(int32_t status);
    void SetPathLength(float length);

    std::unique_ptr<NVumAI::CAIPathRequest> m_current;
    std::unique_ptr<NVumAI::CAIPathRequest> m_next;
    NVumAI::TIntrusivePointer<NVumAI::CBBVariantBase> m_movementParameters;
    NVumAI::TIntrusivePointer<NVumAI::CBBVariantBase> m_consideredAgents;
    NVumAI::TIntrusivePointer<NVumAI::CBBVariantBase> m_currentWaypoint;
    NVumAI::TIntrusivePointer<NVumAI::CBBVariantBase> m_status;
    int m_lastState = 0;
    bool m_activated = false;
    NVumAI::CAIPathfindingSystem* m_system = nullptr;
};
