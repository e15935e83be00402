#pragma once
#include "AI/AIContainerAllocator.h"
#include "AI/IntrusivePointer.h"
#include "AI/MemoryPool.h"
#include "AI/PathfindingJob.h"
#include "Base/Vector.h"

#include <cstdint>
#include <vector>

namespace NVumAI
{
class CAIPathfindingAgent;
class CAIPathfindingSystem;
class CBlackboard;
class IAIWaypoint;

using TWaypointPath =
    std::vector<TIntrusivePointer<IAIWaypoint>, TAIContainerAllocator<TIntrusivePointer<IAIWaypoint>>>;

// Carries out one path request on the main-thread queue. The search is the
// direct one: a request to a position gets one waypoint at the target, a
// request into an area gets no path.
class CAIRequestPathJob final : public CPathfindingJob, public TPoolAllocated<CAIRequestPathJob>
{
public:
    enum EStatus
    {
        kFinished = 0,
        kRunning = 1,
    };
    enum EKind
    {
        kArea = 0,
        kPosition = 1,
        kNone = 2,
    };

    void Begin() override;
    void Execute(int64_t budget) override;
    bool IsDone() const override { return m_status == kFinished; }

    int m_status = kFinished;
    CAIPathfindingSystem* m_system = nullptr;
    TIntrusivePointer<CAIPathfindingAgent> m_requester;
    bool m_success = false;
    TWaypointPath m_path;
    int m_kind = kNone;
    CVector3f m_target;
    CVector3f m_areaCentre;
    float m_tolerance = 0.0f;
};

// Placeholder for path following on the queue: never active, so done at once.
class CAIFollowPathJob final : public CPathfindingJob, public TPoolAllocated<CAIFollowPathJob>
{
public:
    void Execute(int64_t) override {}
    bool IsDone() const override { return !m_active; }

    bool m_active = false;
};

// One path request of an agent on foot; owned by its steering. Main thread
// only.
class CAIPathRequest
{
public:
    enum EMode
    {
        kModeNone = 0,
        kModePosition = 1,
        kModeArea = 2,
    };
    enum EState
    {
        kIdle = 0,
        kFailed = 1,
        kFollowing = 2,
        kWaiting = 3,
        kCancelled = 5,
    };

    explicit CAIPathRequest(CAIPathfindingSystem* system);
    ~CAIPathRequest();
    CAIPathRequest(const CAIPathRequest&) = delete;
    CAIPathRequest& operator=(const CAIPathRequest&) = delete;

    // keepTolerance: the previous tolerance stays and "pf_AllowedOffset" is
    // neither read nor removed.
    void RequestToPosition(const CVector3f& target, CAIPathfindingAgent* requester, CBlackboard* blackboard,
                           bool keepTolerance);
    void RequestToArea(const CVector3f& centre, float radius, CAIPathfindingAgent* requester);
    void Update(CAIPathfindingAgent* requester, CBlackboard* blackboard);
    void Reset();

    // Plain pointers, no references taken.
    void GetWaypoints(std::vector<IAIWaypoint*>& out) const;
    bool GetCurrentWaypointPosition(CVector3f& out) const;

    int GetMode() const { return m_mode; }
    int GetState() const { return m_state; }
    const TWaypointPath& GetPath() const { return m_path; }
    float GetTolerance() const { return m_tolerance; }
    const CAIRequestPathJob& GetRequestJob() const { return *m_requestJob; }
    const CAIFollowPathJob& GetFollowJob() const { return *m_followJob; }
    // The target of the last request to a position, the centre of the last
    // request into an area.
    const CVector3f& GetStoredTarget() const { return m_storedTarget; }
    const CVector3f& GetStoredCentre() const { return m_storedCentre; }
    // True when the current waypoint is the last of the path.
    bool IsOnLastWaypoint() const
    {
        return m_currentPath && !m_currentPath->empty() && m_currentIndex + 1 == m_currentPath->size();
    }

    // The follower's state, read and kept by the steering.
    uint32_t m_currentIndex = 0xFFFFFFFF;
    bool m_followerFlag = false;
    int m_followerInt = -1;
    bool m_followerInput = true;
    float m_followerFloat = 0.0f;

private:
    void PrepareJob(CAIPathfindingAgent* requester, int kind);
    void QueueJob();

    int m_mode = kModeNone;
    int m_state = kIdle;
    CAIPathfindingSystem* m_system = nullptr;
    TWaypointPath m_path;
    CAIRequestPathJob* m_requestJob = nullptr;
    CAIFollowPathJob* m_followJob = nullptr;
    const TWaypointPath* m_currentPath = nullptr;
    CVector3f m_storedTarget;
    CVector3f m_storedCentre;
    float m_tolerance = 0.0f;
};
} // namespace NVumAI
