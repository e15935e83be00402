/*
 * Runs path requests as jobs on the pathfinding system's main-thread queue and holds the resulting
 * path. A request resets the old one, fills the single reusable request job, queues it and waits.
 * Execute later stores its result in the job, and Update moves that result into the request and
 * changes its state. The request owns both of its jobs, while the queue only refers to them, so a
 * job must leave the queue before it is deleted.
 */
#include "AI/PathRequest.h"

#include "AI/Blackboard.h"
#include "AI/PathfindingAgent.h"
#include "AI/PathfindingQueues.h"
#include "AI/PathfindingSystem.h"
#include "AI/Waypoint.h"

namespace NVumAI
{
namespace
{
const TFactoryKey& AllowedOffsetKey()
{
    static const TFactoryKey key("pf_AllowedOffset");
    return key;
}
} // namespace

void CAIRequestPathJob::Begin()
{
    // Reset marks a job finished even while it is still queued, and starting it must not undo
    // that.
    if (m_status != kFinished)
        m_status = kRunning;
}

void CAIRequestPathJob::Execute(int64_t)
{
    // Keeps the requester alive until this call returns, even when the job's own reference,
    // released below, was the last.
    const TIntrusivePointer<CAIPathfindingAgent> requester = m_requester;
    if (m_kind == kPosition)
    {
        // A position request does no search: its path is one waypoint at the target.
        m_path.clear();
        m_path.emplace_back(new CAIWaypoint(m_target));
        m_requester.Reset();
        m_success = true;
        m_kind = kNone;
        m_status = kFinished;
        return;
    }
    if (m_kind == kArea)
    {
        m_status = kFinished;
        return;
    }
    // A job reset while queued arrives here with no kind, and just ends without producing a path.
    m_status = kFinished;
    m_kind = kNone;
    m_requester.Reset();
}

CAIPathRequest::CAIPathRequest(CAIPathfindingSystem* system)
    : m_system(system), m_requestJob(new CAIRequestPathJob), m_followJob(new CAIFollowPathJob)
{
}

CAIPathRequest::~CAIPathRequest()
{
    // Cancels first, which also lets go of the requester, then takes queued jobs out so that the
    // queue is not left with deleted pointers.
    Reset();
    CAIMainThreadJobQueue* queue = m_system ? m_system->GetMainThreadQueue() : nullptr;
    if (queue && m_requestJob->IsQueued())
        queue->Remove(m_requestJob);
    if (queue && m_followJob->IsQueued())
        queue->Remove(m_followJob);
    delete m_requestJob;
    delete m_followJob;
}

// Copies the tolerance as it is now, so callers must set it first. Success is cleared here so that
// Update cannot mistake an earlier result for this one.
void CAIPathRequest::PrepareJob(CAIPathfindingAgent* requester, int kind)
{
    CAIRequestPathJob& job = *m_requestJob;
    job.m_status = CAIRequestPathJob::kRunning;
    job.m_system = m_system;
    job.m_requester = TIntrusivePointer<CAIPathfindingAgent>(requester);
    job.m_success = false;
    job.m_tolerance = m_tolerance;
    job.m_kind = kind;
}

void CAIPathRequest::QueueJob()
{
    CAIMainThreadJobQueue* queue = m_system ? m_system->GetMainThreadQueue() : nullptr;
    // The one job serves all requests. If it is still queued, the fields just written are what it
    // will run with, and a second push would queue it twice.
    if (queue && !m_requestJob->IsQueued())
        queue->Push(m_requestJob);
}

void CAIPathRequest::RequestToPosition(const CVector3f& target, CAIPathfindingAgent* requester,
                                       CBlackboard* blackboard, bool keepTolerance)
{
    // Has to come before the job is filled, since it wipes the kind, the requester and the state.
    Reset();
    // When the tolerance is kept, the blackboard entry is neither read nor removed. Otherwise an
    // entry of 1.5 gives this request 1.5, and the next one falls back to 0 unless the entry is
    // written again.
    if (!keepTolerance)
    {
        m_tolerance = 0.0f;
        if (blackboard)
        {
            const CBlackboard::TValuePtr value = blackboard->GetValue(AllowedOffsetKey());
            if (value && value->IsKindOf(CBBFloat::StaticClassId()))
                m_tolerance = static_cast<const CBBFloat*>(value.Get())->Get();
            // The offset applies to one request only.
            blackboard->RemoveValue(AllowedOffsetKey());
        }
    }
    m_requestJob->m_target = target;
    PrepareJob(requester, CAIRequestPathJob::kPosition);
    QueueJob();
    m_storedTarget = target;
    m_state = kWaiting;
    m_mode = kModePosition;
}

void CAIPathRequest::RequestToArea(const CVector3f& centre, float radius, CAIPathfindingAgent* requester)
{
    Reset();
    // The area's radius serves as the tolerance and replaces the one from an earlier request.
    m_tolerance = radius;
    m_requestJob->m_areaCentre = centre;
    PrepareJob(requester, CAIRequestPathJob::kArea);
    QueueJob();
    m_storedCentre = centre;
    m_state = kWaiting;
    m_mode = kModeArea;
}

void CAIPathRequest::Reset()
{
    m_requestJob->m_status = CAIRequestPathJob::kFinished;
    m_requestJob->m_kind = CAIRequestPathJob::kNone;
    m_requestJob->m_requester.Reset();
    // Update acts only on waiting and following requests, so a cancelled one stays as it is until
    // the next request.
    m_state = kCancelled;
    m_mode = kModeNone;
    m_path.clear();
    m_currentPath = nullptr;
}

void CAIPathRequest::Update(CAIPathfindingAgent*, CBlackboard*)
{
    if (m_state == kWaiting)
    {
        if (!m_requestJob->IsDone())
            return;
        // The path was emptied by Reset when the request began, so a failed request holds no
        // waypoints.
        if (!m_requestJob->m_success)
        {
            m_mode = kModeNone;
            m_state = kFailed;
            return;
        }
        m_path = m_requestJob->m_path;
        m_state = kFollowing;
        m_followerFlag = false;
        m_followerInt = -1;
        m_followerFloat = 0.0f;
        // Points at this object's own path, so it must be nulled wherever that path is cleared.
        m_currentPath = &m_path;
        m_currentIndex = 0;
        m_requestJob->m_path.clear();
        return;
    }
    if (m_state == kFollowing)
    {
        // The index is not advanced here. A path of one waypoint is followed while the index is 0
        // and ends once it reaches 1.
        if (m_currentPath && m_currentIndex < m_currentPath->size())
            return;
        m_state = kIdle;
        m_mode = kModeNone;
        m_path.clear();
        m_currentPath = nullptr;
    }
}

void CAIPathRequest::GetWaypoints(std::vector<IAIWaypoint*>& out) const
{
    // The pointers carry no reference of their own; they are to be used only while this request
    // still holds the path.
    out.resize(m_path.size());
    for (size_t i = 0; i < m_path.size(); ++i)
        out[i] = m_path[i].Get();
}

bool CAIPathRequest::GetCurrentWaypointPosition(CVector3f& out) const
{
    // Covers both no path and a finished one; the output is then left unchanged.
    if (!m_currentPath || m_currentIndex >= m_currentPath->size())
        return false;
    out = (*m_currentPath)[m_currentIndex]->GetPosition();
    return true;
}
} // namespace NVumAI
