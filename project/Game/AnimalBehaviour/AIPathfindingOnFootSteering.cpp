/*
 * Walks an agent along paths from the local pathfinding, with the blackboard as its input and
 * output. Each update first compares the posted target with the one the current request was made
 * for, then reacts once to a change of the request's state, and last moves the body. Two requests
 * share the work: m_current belongs to the newest target, while m_next can hold the previous path,
 * which is walked until the new one is ready. Init must run before the first Update, since it
 * creates both requests and binds the blackboard entries. The character's path state is kept in
 * step for game characters only.
 */
#include "Game/AnimalBehaviour/AIPathfindingOnFootSteering.h"

#include "AI/AISystem.h"
#include "AI/Agent.h"
#include "AI/AgentAvatar.h"
#include "AI/Blackboard.h"
#include "AI/MovementOperations.h"
#include "AI/PathRequest.h"
#include "AI/PathfindingValues.h"
#include "AI/Waypoint.h"
#include "Game/Character/GameCharacter.h"

#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
using namespace NVumAI;

struct SOnFootKeys
{
    TFactoryKey movementParameters{"MovementParameters"};
    TFactoryKey consideredAgents{"pf_ConsideredAgents"};
    TFactoryKey currentWaypoint{"CurrentWayPoint"};
    TFactoryKey status{"PathfindStatus"};
    TFactoryKey desired{"Desired_AtPosition"};
    TFactoryKey undesired{"Undesired_AtPosition"};
    TFactoryKey failed{"PathfindingFailed"};
    TFactoryKey lastWaypoint{"LastWaypoint"};
    TFactoryKey validator{"PathfindingValidator"};
};

// The keys are built on the first call, so they do not depend on the order in which static objects
// of other source files are initialised.
const SOnFootKeys& OnFootKeys()
{
    static const SOnFootKeys keys;
    return keys;
}

// Marks the current waypoint entry as holding no waypoint.
const CVector3f kOnFootNoWaypoint(-FLT_MAX, -FLT_MAX, -FLT_MAX);

// The entry under the key, replaced by the value when missing or of another class.
template <class T>
TIntrusivePointer<CBBVariantBase> BindOnFootEntry(CBlackboard& blackboard, const TFactoryKey& key,
                                                  const T& value)
{
    // An entry of the right class keeps its value, so settings placed in the blackboard before
    // Init survive it.
    TIntrusivePointer<CBBVariantBase> held = blackboard.GetValue(key);
    if (held && held->IsKindOf(CBBVariantClass<T>::StaticClassId()))
        return held;
    blackboard.RemoveValue(key);
    return blackboard.Set(key, value, 0.0f);
}

// Gives null for an empty pointer and for a value of another class, so callers treat a missing and
// a mistyped entry alike. The class test has to come first because static_cast checks nothing at
// run time. The result holds no reference, so something else must keep the value alive while it is
// used.
template <class T> CBBVariantClass<T>* OnFootValue(const TIntrusivePointer<CBBVariantBase>& value)
{
    if (!value || !value->IsKindOf(CBBVariantClass<T>::StaticClassId()))
        return nullptr;
    return static_cast<CBBVariantClass<T>*>(value.Get());
}

CAIPathfindingAgent* OnFootPathfindingAgentOf(CAgent& agent)
{
    IAgentAvatar* avatar = agent.GetAvatar();
    return avatar ? avatar->GetPathfindingAgent() : nullptr;
}

// The character behind the agent's avatar, when it is a game character.
std::shared_ptr<CGameCharacter> OnFootCharacterOf(CAgent& agent)
{
    auto* avatar = dynamic_cast<CAgentAvatarBase*>(agent.GetAvatar());
    if (!avatar)
        return nullptr;
    std::shared_ptr<CRtti> character;
    avatar->GetCharacter(character);
    return std::dynamic_pointer_cast<CGameCharacter>(character);
}

void SetOnFootPathReady(CAgent& agent, bool ready)
{
    if (const std::shared_ptr<CGameCharacter> character = OnFootCharacterOf(agent))
    {
        character->GetPathState().pathReady = ready;
        character->GetPathState().controllerPathReady = ready;
    }
}

void SetOnFootMovementTarget(CAgent& agent, const CVector3f& target)
{
    if (const std::shared_ptr<CGameCharacter> character = OnFootCharacterOf(agent))
        character->GetPathState().movementTarget = target;
}

// Only x is overwritten; y and z keep their last values, so x is the component that marks the
// target as unset.
void ClearOnFootMovementTarget(CAgent& agent)
{
    if (const std::shared_ptr<CGameCharacter> character = OnFootCharacterOf(agent))
        character->GetPathState().movementTarget.x = -FLT_MAX;
}
} // namespace

CAIPathfindingOnFootSteering::CAIPathfindingOnFootSteering() = default;
CAIPathfindingOnFootSteering::~CAIPathfindingOnFootSteering() = default;

void CAIPathfindingOnFootSteering::Init(CAgent& agent)
{
    // A service set through SetPathfindingSystem wins over the AI system's. A later change of it
    // does not reach requests that already exist.
    CAIPathfindingSystem* system = m_system;
    if (!system)
        if (CAISystem* ai = CAISystem::GetInstance())
            system = ai->GetPathfinding();
    m_current = std::make_unique<CAIPathRequest>(system);
    m_next = std::make_unique<CAIPathRequest>(system);

    const SOnFootKeys& keys = OnFootKeys();
    CBlackboard& blackboard = agent.GetBlackboard();
    m_movementParameters = BindOnFootEntry(blackboard, keys.movementParameters, SMovementParameters());
    m_consideredAgents = blackboard.GetValue(keys.consideredAgents);
    // Tested before binding so that a new list is allocated only when there is no usable one.
    if (!OnFootValue<ipPathfindingAgentList>(m_consideredAgents))
    {
        const ipPathfindingAgentList list(new CAIPathfindingAgentList);
        m_consideredAgents = BindOnFootEntry(blackboard, keys.consideredAgents, list);
    }
    m_currentWaypoint = BindOnFootEntry(blackboard, keys.currentWaypoint, kOnFootNoWaypoint);
    m_status = BindOnFootEntry(blackboard, keys.status, CAIPathfindStatus{CAIPathfindStatus::kIdle, 0.0f});
}

void CAIPathfindingOnFootSteering::Activate(CAgent&) { m_activated = true; }

// The order matters: a target change must be handled before the state is compared, and the state
// before Follow decides which request moves the body.
void CAIPathfindingOnFootSteering::Update(float dt, CAgent& agent)
{
    if (!m_current || !m_next)
        return;
    TrackTargets(dt, agent);
    TrackState(agent);
    Follow(dt, agent);
}

// Watches the blackboard entry that matches the current request's mode. If that entry is gone,
// both requests are reset. If the target moved too far, a new request takes over; otherwise the
// update leaves the request alone.
void CAIPathfindingOnFootSteering::TrackTargets(float dt, CAgent& agent)
{
    if (auto* list = OnFootValue<ipPathfindingAgentList>(m_consideredAgents); list && list->Get())
        list->Get()->Update(dt);

    const SOnFootKeys& keys = OnFootKeys();
    CBlackboard& blackboard = agent.GetBlackboard();
    const int mode = m_current->GetMode();
    if (mode == CAIPathRequest::kModePosition || mode == CAIPathRequest::kModeArea)
    {
        const bool toPosition = mode == CAIPathRequest::kModePosition;
        const TIntrusivePointer<CBBVariantBase> watched =
            blackboard.GetValue(toPosition ? keys.desired : keys.undesired);
        const CBBVector* desired = toPosition ? OnFootValue<CVector3f>(watched) : nullptr;
        const CBBUndesiredPosition* area = toPosition ? nullptr : OnFootValue<SUndesiredPosition>(watched);
        if (desired || area)
        {
            const CVector3f target = desired ? desired->Get() : area->Get().centre;
            const CVector3f stored = toPosition ? m_current->GetStoredTarget() : m_current->GetStoredCentre();
            // A settled request is left alone while its target entry exists, and the return also
            // skips RequestPath. For an active one the distance decides: a target moved by 0.05 m
            // keeps the request, one moved by 0.3 m exceeds the 0.1 m tolerance and replaces it.
            // For an area the centre alone is compared.
            const bool settled = m_lastState == CAIPathRequest::kIdle ||
                                 m_lastState == CAIPathRequest::kFailed ||
                                 m_lastState == CAIPathRequest::kCancelled;
            if (settled || (target - stored).Length() <= kTargetMoveTolerance)
                return;
            // The old request keeps being walked while the new one is searched.
            std::swap(m_current, m_next);
            // After the swap this is the spare request, cleared for the new target. m_lastState
            // still describes the old one, so if that was waiting or following, the test below
            // holds the new search back until TrackState has recorded the change.
            m_current->Reset();
        }
        else
        {
            m_next->Reset();
            m_current->Reset();
        }
    }
    // A running search or a path being followed is not replaced here.
    if (m_lastState != CAIPathRequest::kWaiting && m_lastState != CAIPathRequest::kFollowing)
        RequestPath(agent);
}

void CAIPathfindingOnFootSteering::RequestPath(CAgent& agent)
{
    const SOnFootKeys& keys = OnFootKeys();
    CBlackboard& blackboard = agent.GetBlackboard();
    CAIPathfindingAgent* requester = OnFootPathfindingAgentOf(agent);
    bool requested = false;
    // A desired position takes precedence; the undesired area is looked at only when there is
    // none. Without a pathfinding agent nothing is requested, and the ready flags stay as they
    // are.
    if (const CBBVector* desired = OnFootValue<CVector3f>(blackboard.GetValue(keys.desired, true)))
    {
        if (requester)
        {
            m_current->RequestToPosition(desired->Get(), requester, &blackboard, false);
            requested = true;
        }
    }
    else if (const CBBUndesiredPosition* area =
                 OnFootValue<SUndesiredPosition>(blackboard.GetValue(keys.undesired)))
    {
        if (requester)
        {
            m_current->RequestToArea(area->Get().centre, area->Get().radius, requester);
            requested = true;
        }
    }
    // Lowered only for a request really made; TrackState raises the flags again when the request
    // leaves the waiting state.
    if (requested)
        SetOnFootPathReady(agent, false);
}

// Runs the matching case once per state change, not on each update. The value stored at the end is
// the state read at the top, so if a Reset inside a case changes the state, the next update sees
// that as a further change.
void CAIPathfindingOnFootSteering::TrackState(CAgent& agent)
{
    const int state = m_current->GetState();
    if (state == m_lastState)
        return;
    // Any way out of waiting raises the flags, a failed search included.
    if (m_lastState == CAIPathRequest::kWaiting)
        SetOnFootPathReady(agent, true);

    const SOnFootKeys& keys = OnFootKeys();
    CBlackboard& blackboard = agent.GetBlackboard();
    switch (state)
    {
    case CAIPathRequest::kIdle:
        // Height is ignored and the limit is a squared distance, about 1.22 m. Being off by 1 m in
        // x and 0.5 m in z gives 1.25 and counts as arrived; 1 m in both gives 2.0 and is reported
        // as a failure. Either way the target entries are removed below.
        if (HorizontalDistanceSquared(agent.GetPosition(), m_current->GetStoredTarget()) >
            kArrivalLimitSquared)
            FailRequest(agent);
        blackboard.RemoveValue(keys.desired);
        blackboard.RemoveValue(keys.undesired);
        ClearOnFootMovementTarget(agent);
        break;
    case CAIPathRequest::kFailed:
        FailRequest(agent);
        break;
    case CAIPathRequest::kFollowing:
    {
        // The validator is asked before anything about the path is published, so a refused path
        // leaves no waypoint or length behind.
        if (!IsPathAccepted(agent))
        {
            m_current->Reset();
            FailRequest(agent);
            break;
        }
        blackboard.RemoveValue(keys.failed);
        CVector3f waypoint;
        if (m_current->GetCurrentWaypointPosition(waypoint))
        {
            blackboard.SetVector(keys.lastWaypoint, waypoint, 0.0f);
            SetOnFootMovementTarget(agent, waypoint);
        }
        std::vector<IAIWaypoint*> path;
        m_current->GetWaypoints(path);
        float length = 0.0f;
        // Adds up the straight pieces between waypoints: (0,0,0), (3,0,4), (3,0,10) give 5 + 6 =
        // 11. The way from the agent to the first waypoint is not included, and a path of fewer
        // than two waypoints has length 0.
        for (size_t i = 1; i < path.size(); ++i)
            length += (path[i]->GetPosition() - path[i - 1]->GetPosition()).Length();
        SetPathLength(length);
        // The new path takes over from here, so the old one is dropped.
        m_next->Reset();
        break;
    }
    case CAIPathRequest::kWaiting:
        // A new search clears the previous failure and length, so readers do not take them for
        // results of this request.
        blackboard.RemoveValue(keys.failed);
        SetPathLength(0.0f);
        break;
    case CAIPathRequest::kCancelled:
        if (CBBVector* waypoint = OnFootValue<CVector3f>(m_currentWaypoint))
            waypoint->Set(kOnFootNoWaypoint);
        ClearOnFootMovementTarget(agent);
        break;
    default:
        break;
    }
    m_lastState = state;
}

// Publishes the target that could not be reached; the entry stays until a search starts or a path
// is accepted. Resetting m_next also ends the walk along the older path.
void CAIPathfindingOnFootSteering::FailRequest(CAgent& agent)
{
    agent.GetBlackboard().SetVector(OnFootKeys().failed, m_current->GetStoredTarget(), 0.0f);
    m_next->Reset();
}

// Without a validator every path passes. With one, an empty path is refused without asking it.
bool CAIPathfindingOnFootSteering::IsPathAccepted(CAgent& agent) const
{
    const CBBPathValidator* held =
        OnFootValue<IAIPathValidatorPtr>(agent.GetBlackboard().GetValue(OnFootKeys().validator));
    IAIPathValidator* validator = held ? held->Get() : nullptr;
    if (!validator)
        return true;
    std::vector<IAIWaypoint*> waypoints;
    m_current->GetWaypoints(waypoints);
    if (waypoints.empty())
        return false;
    std::vector<CVector3f> path;
    path.reserve(waypoints.size());
    for (const IAIWaypoint* waypoint : waypoints)
        path.push_back(waypoint->GetPosition());
    return validator->IsPathAcceptable(path);
}

void CAIPathfindingOnFootSteering::Follow(float dt, CAgent& agent)
{
    switch (m_current->GetState())
    {
    case CAIPathRequest::kFollowing:
        // The return keeps m_next from steering the body in the same update.
        FollowRequest(dt, agent, *m_current);
        SetStatus(CAIPathfindStatus::kFollowingPath);
        return;
    case CAIPathRequest::kWaiting:
        // Keeps the search going while it waits; the older path below may still move the body,
        // though the status says searching.
        if (CAIPathfindingAgent* requester = OnFootPathfindingAgentOf(agent))
            m_current->Update(requester, &agent.GetBlackboard());
        SetStatus(CAIPathfindStatus::kSearching);
        break;
    default:
        SetStatus(CAIPathfindStatus::kIdle);
        break;
    }
    // Reached only when the current request is not being followed, which is how the body stays in
    // motion between two paths.
    if (m_next->GetState() == CAIPathRequest::kFollowing)
        FollowRequest(dt, agent, *m_next);
}

void CAIPathfindingOnFootSteering::FollowRequest(float, CAgent& agent, CAIPathRequest& request)
{
    IAgentAvatar* avatar = agent.GetAvatar();
    CAIPathfindingAgent* requester = avatar ? avatar->GetPathfindingAgent() : nullptr;
    if (!requester)
        return;
    const SMovementParameters& parameters = *CBBMovementParameters::GetValuePtr(m_movementParameters.Get());
    const CVector3f position = agent.GetPosition();

    // The follower moves on within a metre of a waypoint, and off the last
    // one once it has arrived.
    CVector3f waypoint;
    bool reached = false;
    if (request.GetCurrentWaypointPosition(waypoint))
    {
        const float distance = HorizontalDistanceSquared(position, waypoint);
        reached = distance < kWaypointReachedSquared;
        const float arrival = parameters.ArrivalThreshold;
        // An intermediate waypoint is passed within 1 m, the last one only within the arrival
        // threshold. With a threshold of 0.3, an agent 0.5 m from the last waypoint compares 0.25
        // with 0.09 and stays on it, although reached is already true.
        if (request.IsOnLastWaypoint() ? distance < arrival * arrival : reached)
            ++request.m_currentIndex;
    }
    // Until Activate has been called the flag is set on each update, whatever the distance.
    request.m_followerFlag = reached || !m_activated;
    request.Update(requester, &agent.GetBlackboard());

    // Starting from the agent's own position keeps its height, so steering is purely horizontal.
    // With no waypoint left, the point is where the agent already stands.
    CVector3f point = position;
    if (request.GetCurrentWaypointPosition(waypoint))
    {
        point.x = waypoint.x;
        point.z = waypoint.z;
    }
    if (CBBVector* current =
            OnFootValue<CVector3f>(agent.GetBlackboard().GetValue(OnFootKeys().currentWaypoint)))
        current->Set(point);

    float slowDown = 0.0f;
    // Asked again after the index may have advanced, so slowing down begins in the same update in
    // which the last waypoint becomes current. An override of 0 means the normal distance applies.
    if (request.IsOnLastWaypoint())
        slowDown = parameters.slowDownDistanceOverride != 0.0f ? parameters.slowDownDistanceOverride
                                                               : parameters.slowDownDistance;
    const float speed = parameters.Style == SMovementParameters::kWalk ? 0.5f : 1.0f;
    NMovement::MoveTowards(*avatar, point, speed, slowDown);
}

void CAIPathfindingOnFootSteering::SetStatus(int32_t status)
{
    // The entry is replaced as a whole, so the path length has to be carried over; SetPathLength
    // does the same for the status.
    if (CBBPathfindStatus* value = OnFootValue<CAIPathfindStatus>(m_status))
        value->Set(CAIPathfindStatus{status, value->Get().pathLength});
}

void CAIPathfindingOnFootSteering::SetPathLength(float length)
{
    if (CBBPathfindStatus* value = OnFootValue<CAIPathfindStatus>(m_status))
        value->Set(CAIPathfindStatus{value->Get().status, length});
}
