/*
 * Steers an animal agent towards the position wanted on its blackboard. Each update first takes
 * over a changed target and searches a navigation path; with a path of two or more points the
 * animal follows it, otherwise probes look for obstacles and the heading is turned around them.
 * Both branches end in a movement request to the avatar, and the path, timers and obstacle history
 * carry over between updates. Init binds the movement parameters and Activate resets the steering
 * state, so both belong before the first update. The free functions at the end read the steering
 * state of an agent or choose a free target for it.
 */
#include "Game/AnimalBehaviour/AIAnimalSteering.h"

#include "AI/AgentAvatar.h"
#include "AI/Blackboard.h"
#include "AI/MovementOperations.h"
#include "AI/PlanningAgent.h"
#include "AI/TerrainTests.h"
#include "Base/Debug.h"
#include "Base/Matrix.h"
#include "Game/AI/AIPatchManager.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/AnimalBehaviour/SteeringProbes.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Character/Direction.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kRepathDistanceSquared = 1.0f;
constexpr float kArrivedSquared = 1.5f;
constexpr float kProbeStartOffset = -0.7f;
constexpr float kWadingDepth = 0.1f;
constexpr float kUnseenDistance = 6.0f;
constexpr float kUnseenOutOfView = 1.0f;
constexpr float kPathLostTime = 2.0f;
constexpr float kStandingSpeed = 0.2f;
constexpr float kLineTestGrace = 1.0f;
constexpr float kStuckObstacleRadius = 7.0f;
constexpr float kStuckCoolDown = 2.0f;
// So large that a frame of 0.001 s still allows 100 radians, which means the turn completes in one
// step.
constexpr float kNoTurnLimit = 100000.0f;
constexpr float kDefaultsLifetime = 30.0f;

// Walk and run values of the stuck detection.
struct SStuckValues
{
    float window;
    float minimumMovement;
    // Time for which the forced sideways turn lasts once the animal counts as stuck.
    float manoeuvre;
};
// A walking animal that covers less than 0.2 units in a window of just over 0.5 s turns aside for
// 0.4 s.
constexpr SStuckValues kStuckWalk{0.5f, 0.2f, 0.4f};
constexpr SStuckValues kStuckRun{0.3f, 0.3f, 0.3f};

// The key is built on the first call, so it does not depend on the initialisation order of statics
// in other source files.
const NVumAI::TFactoryKey& DesiredAtPositionKey()
{
    static const NVumAI::TFactoryKey key("Desired_AtPosition");
    return key;
}

// A vector without horizontal extent comes back as zero instead of being divided by its length.
// PlaceBody relies on this to notice that it has no direction.
CVector3f Horizontal(CVector3f v)
{
    v.y = 0.0f;
    if (v.LengthSquared() > 0.0f)
        v.Normalize();
    return v;
}

// Side 1 turns by +theta, side 2 by -theta, about the vertical axis.
CVector3f RotateAboutUp(const CVector3f& v, float theta)
{
    // With v = (0, 0, 1) and theta = pi/2 the result is (1, 0, 0). The height component is left
    // alone.
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

// The point of the segment a-b nearest to p, over x and z.
CVector3f ClosestOnSegment(const CVector3f& a, const CVector3f& b, const CVector3f& p)
{
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    const float lengthSquared = dx * dx + dz * dz;
    // Both ends coincide over x and z, so the division below would be by zero.
    if (lengthSquared <= 0.0f)
        return a;
    // The clamp keeps the point on the segment. For a = (0, 0), b = (4, 0) and p = (6, 3) in x and
    // z, t is 24 / 16 = 1.5, which becomes 1 and gives b.
    const float t = std::clamp(((p.x - a.x) * dx + (p.z - a.z) * dz) / lengthSquared, 0.0f, 1.0f);
    return a + (b - a) * t;
}

CVector3f OnTerrain(const IAnimalWorld& world, CVector3f point)
{
    point.y = world.GetTerrain().GetTerrainHeight(point);
    return point;
}

const NVumAI::SMovementParameters& DefaultMovementParameters()
{
    static const NVumAI::SMovementParameters defaults;
    return defaults;
}

// Returns the first matching steering of a planning agent, or null. The agent keeps ownership, so
// the pointer should not be stored beyond the life of that steering.
CAIAnimalSteering* FindAnimalSteering(const NVumAI::CAgent& agent)
{
    if (!agent.IsKindOf(NVumAI::CPlanningAgent::StaticClassId()))
        return nullptr;
    const auto& planning = static_cast<const NVumAI::CPlanningAgent&>(agent);
    for (const auto& [key, steering] : planning.GetSteerings())
        if (steering && steering->IsKindOf(CAIAnimalSteering::StaticClassId()))
            return static_cast<CAIAnimalSteering*>(steering.get());
    return nullptr;
}
} // namespace

CAIAnimalSteering::CAIAnimalSteering() = default;
CAIAnimalSteering::~CAIAnimalSteering() = default;

// An unbound handle or a value of another type falls back to shared defaults, so Update can read
// the style even if Init has not run.
const NVumAI::SMovementParameters& CAIAnimalSteering::MovementParameters() const
{
    const NVumAI::CBBVariantBase* value = m_movementParameters.Get();
    if (value && value->IsKindOf(NVumAI::CBBMovementParameters::StaticClassId()))
        return static_cast<const NVumAI::CBBMovementParameters*>(value)->Get();
    return DefaultMovementParameters();
}

void CAIAnimalSteering::Init(NVumAI::CAgent& agent)
{
    NVumAI::CBlackboard& blackboard = agent.GetBlackboard();
    const NVumAI::TFactoryKey& key = NAnimalAIKeys::Blackboard_MovementParameters();
    // Defaults are written only if there is no entry, so parameters set earlier by other code stay
    // in force.
    if (!blackboard.FindEntry(key))
        blackboard.Set(key, NVumAI::SMovementParameters{}, kDefaultsLifetime);
    NVumAI::CBlackboard::TValuePtr found = blackboard.GetValue(key, false);
    // A value of the wrong type is removed and replaced, because MovementParameters would
    // otherwise ignore it and keep returning the defaults.
    if (!found || !found->IsKindOf(NVumAI::CBBMovementParameters::StaticClassId()))
    {
        blackboard.RemoveValue(key);
        found = blackboard.Set(key, NVumAI::SMovementParameters{}, 0.0f);
    }
    m_movementParameters = found;
}

// Without an avatar matrix nothing is reset and the previous state stays. The third matrix row
// points backwards, hence the minus sign for the facing.
void CAIAnimalSteering::Activate(NVumAI::CAgent& agent)
{
    NVumAI::IAgentAvatar* avatar = agent.GetAvatar();
    const CMatrix4f* world = avatar ? avatar->GetWorldMatrix() : nullptr;
    if (!world)
        return;
    m_facing = -world->GetRow(2);
    m_avoidanceSide = 0;
    m_probeLength = 0.0f;
    m_lastObstacle = 0;
    m_previousObstacle = 0;
    m_repeat = false;
    m_sameSideTime = 0.0f;
    m_noAvoidTime = 0.0f;
    m_noAvoid = false;
    m_obstacleChanges = 0;
    // Tuning comes from the animal type; without a body or type the members keep the values they
    // had.
    if (const CAnimalCharacter* body = GetAgentAnimalCharacter(agent))
        if (const CAnimalType* type = body->GetAnimalType())
        {
            m_unchangedTimeWalk = type->unchangedTimeWalk;
            m_unchangedTimeRun = type->unchangedTimeRun;
            m_noAvoidTimeWalk = type->noAvoidTimeWalk;
            m_noAvoidTimeRun = type->noAvoidTimeRun;
            m_waterDistMultiplier = type->waterDistMultiplier;
            m_terrainDistMultiplier = type->terrainDistMultiplier;
            m_maxWaterDepth = type->maxWaterDepth;
            m_bodyWidth = type->steeringSenseWidth;
        }
    m_activationValue = 0.1f;
    // Unset rather than zero, so that a target at the origin is still taken.
    m_target = CVector3f(0.0f, 0.0f, 0.0f);
    // Clearing the flag also makes the next TakeTarget accept any position, which discards a path
    // left over from before.
    m_hasTarget = false;
    m_desiredDirection = CVector3f(0.0f, 0.0f, -1.0f);
    m_stuck = false;
    m_stuckSide = 0;
}

// Accepts a new target and starts a path search for it. Without a usable wish on the blackboard
// the animal's own position becomes the target, which amounts to having arrived.
void CAIAnimalSteering::TakeTarget(NVumAI::CAgent& agent, const CAnimalCharacter& body,
                                   const CVector3f& position)
{
    CVector3f target = position;
    NVumAI::CBlackboard::TValuePtr desired = agent.GetBlackboard().GetValue(DesiredAtPositionKey(), false);
    if (desired && desired->IsKindOf(NVumAI::CBBVariantClass<CVector3f>::StaticClassId()))
    {
        const CVector3f& wanted =
            static_cast<const NVumAI::CBBVariantClass<CVector3f>*>(desired.Get())->Get();
        // Only x and z are taken over; the height stays that of the animal.
        target.x = wanted.x;
        target.z = wanted.z;
    }
    // The comparison is with the last accepted target, so slow drift adds up. A target moving 0.4
    // units per update in one direction triggers a new search on the third, at 1.2 units.
    if (m_hasTarget && HorizontalDistanceSquared(target, m_target) <= kRepathDistanceSquared)
        return;
    m_target = target;
    m_hasTarget = true;
    CVector3f direction = target - position;
    direction.y = 0.0f;
    if (direction.LengthSquared() > 0.0f)
        direction.Normalize();
    // Stays zero when the target has the same x and z as the animal. Update reads a zero direction
    // as having nowhere to go and skips probing and the avoidance timers.
    m_desiredDirection = direction;
    m_path.clear();
    m_unseenPathTime = 0.0f;
    m_pathTime = 0.0f;
    m_pathStatus = kPathNone;
    m_pathCursor = 0;
    // Already there: a search would find no way out of the body's own cell.
    if (HorizontalDistanceSquared(position, target) <= kArrivedSquared)
        return;
    CAIPatchManager* patches = body.GetWorld().GetPatchManager();
    ++m_pathRequests;
    if (patches && patches->FindPath(body.GetPathFindingLayer(), position, target, m_path))
        m_pathStatus = kPathFollowing;
    else
    {
        // An empty path sends Update into the probe branch, which then heads for the target
        // directly.
        m_path.clear();
        const CPopulationAnimal* entry = body.GetPopulationEntry();
        DebugPrintf("No path found for animal %d from (%.1f, %.1f) to (%.1f, %.1f): %s\n",
                    entry ? entry->serialNumber : -1, double(position.x), double(position.z), double(target.x),
                    double(target.z),
                    patches ? CAIPatchManager::DescribePathFailure(patches->GetLastPathFailure())
                            : "no navigation patches");
    }
}

// Keeps an animal from switching sides between two obstacles. With identities 5, 7, 5 the third
// call finds 5 in the previous slot and sets m_repeat, after which the side already chosen is
// kept. A probe result without an obstacle clears the history.
int32_t CAIAnimalSteering::FilterSide(const SObstacle& result)
{
    if (result.side == 0)
    {
        m_repeat = false;
        m_lastObstacle = 0;
        m_previousObstacle = 0;
        return 0;
    }
    if (!m_repeat && result.identity == m_previousObstacle)
        m_repeat = true;
    // Water and slope are recorded even when they repeat. One of them seen in succession fills
    // both slots, so by the third time it counts as a repeat and the side is held.
    if (result.identity != m_lastObstacle || result.identity == NSteeringProbes::kWaterIdentity ||
        result.identity == NSteeringProbes::kSlopeIdentity)
    {
        m_previousObstacle = m_lastObstacle;
        m_lastObstacle = result.identity;
        ++m_obstacleChanges;
    }
    if (m_repeat && m_avoidanceSide != 0)
        return m_avoidanceSide;
    return result.side;
}

// Runs one steering step. The target comes first because it decides whether a path exists; the
// probe branch then settles side, stuck state and steering direction before the timers and the
// final turn use them.
void CAIAnimalSteering::Update(float dt, NVumAI::CAgent& agent)
{
    NVumAI::IAgentAvatar* avatar = agent.GetAvatar();
    const CMatrix4f* world = avatar ? avatar->GetWorldMatrix() : nullptr;
    if (!world)
        return;
    const CVector3f position = world->GetTranslation();
    const CVector3f forward = Horizontal(-world->GetRow(2));
    CVector3f velocity;
    avatar->GetVelocity(velocity);
    const float speed = velocity.Length();
    CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    // A dead body gets no movement request and its timers stand still.
    if (!body || body->GetHealth() <= 0.0f || body->IsLyingDead())
        return;
    const IAnimalWorld& animalWorld = body->GetWorld();
    const bool walk = MovementParameters().Style == NVumAI::SMovementParameters::kWalk;

    TakeTarget(agent, *body, position);
    // FollowPath reads the first two points, so a shorter path must not reach it. The return
    // leaves probing, stuck detection and m_facing untouched while a path is followed.
    if (m_path.size() > 1)
    {
        FollowPath(dt, *avatar, *body, speed, walk);
        // Advanced after the call, so the first step on a new path sees a time of zero.
        m_pathTime += dt;
        return;
    }

    // Probe switches: trees and avoid objects, water, slope.
    if (body->IsFlying(true, true))
        m_probeSwitches = {true, true, false};
    else if (NAnimalWorld::WaterDepth(animalWorld, position) > kWadingDepth)
        m_probeSwitches = {false, false, false};
    else
        m_probeSwitches = {true, true, true};

    const float clearance = body->GetClearance();
    // Without a desired direction the current facing is kept.
    CVector3f steering = m_facing;
    float urgency = 0.0f;
    bool forwardClear = false;
    // Saved before the probes overwrite the side, so that the timers below can tell whether it
    // changed.
    const int32_t previousSide = m_avoidanceSide;
    const float frameTime = animalWorld.GetClockFrameTime();

    if (m_desiredDirection.LengthSquared() == 0.0f)
        m_avoidanceSide = 0;
    else if (m_noAvoid)
        steering = Horizontal(m_desiredDirection);
    else
    {
        // At speed 2 the wanted length is 4, reached from zero after 0.2 s at 20 units per second.
        // Shrinking is four times slower, so a short slowdown hardly shortens the view ahead.
        const float wanted = 0.5f * speed + 3.0f;
        if (wanted > m_probeLength)
            m_probeLength = std::min(m_probeLength + 20.0f * frameTime, wanted);
        else if (wanted < m_probeLength)
            m_probeLength = std::max(m_probeLength - 5.0f * frameTime, wanted);

        NSteeringProbes::SProbeInput input;
        input.position = position;
        input.direction = forward;
        input.length = m_probeLength;
        input.width = m_bodyWidth;
        input.startOffset = kProbeStartOffset;
        input.clearance = clearance;
        input.maxWaterDepth = m_maxWaterDepth;
        input.self = reinterpret_cast<uintptr_t>(body);
        input.velocity = velocity;
        const NSteeringProbes::SProbeSwitches switches{m_probeSwitches[0], m_probeSwitches[1],
                                                       m_probeSwitches[2]};
        NSteeringProbes::SProbeResult probe =
            NSteeringProbes::CombinedProbe(animalWorld.GetProbeWorld(), input, switches);
        // The way ahead is clear, so the desired direction is probed as well, and that second
        // result decides the side. The animal thus does not turn into an obstacle that lies
        // between it and the target.
        if (probe.side == 0)
        {
            input.direction = Horizontal(m_desiredDirection);
            probe = NSteeringProbes::CombinedProbe(animalWorld.GetProbeWorld(), input, switches);
            steering = input.direction;
            forwardClear = true;
        }
        SObstacle obstacle{probe.side, probe.point, probe.radius, probe.identity};
        // Only bodies that can fly go through the history filter; the others follow each probe
        // result directly.
        m_avoidanceSide = body->CanFly() ? FilterSide(obstacle) : obstacle.side;

        // Stuck detection.
        const SStuckValues& stuck = walk ? kStuckWalk : kStuckRun;
        m_windowTime += dt;
        // One timer serves two purposes: it measures the manoeuvre while the animal is stuck and
        // the cool-down afterwards. Both are over once it falls below zero.
        m_stuckTimer -= dt;
        // Sums the step lengths, not the net displacement, so movement back and forth also counts
        // as movement.
        m_windowMovement += CVector3f::Distance(m_lastPosition, position);
        if (m_stuckTimer < 0.0f && m_stuck)
        {
            m_stuck = false;
            m_stuckTimer = kStuckCoolDown;
            m_stuckSide = 0;
        }
        if (m_windowTime > stuck.window)
        {
            if (m_windowMovement < stuck.minimumMovement && m_stuckTimer < 0.0f)
            {
                m_stuck = true;
                m_stuckTimer = stuck.manoeuvre;
                const CVector3f across = CVector3f::Cross(forward, CVector3f(0.0f, 1.0f, 0.0f));
                // A negative product means the desired direction lies to the left of the heading,
                // and side 1 turns left. With forward (0, 0, -1), across is (1, 0, 0), so a wish
                // towards (-1, 0, 0) gives side 1.
                m_stuckSide = CVector3f::Dot(across, m_desiredDirection) < 0.0f ? 1 : 2;
            }
            m_windowTime = 0.0f;
            m_windowMovement = 0.0f;
        }
        if (m_stuck)
        {
            // Pretends that a large obstacle stands one unit ahead. Its radius of 7 exceeds that
            // distance, so the code below turns the steering a full 90 degrees to the chosen side.
            m_avoidanceSide = m_stuckSide;
            obstacle.side = m_stuckSide;
            obstacle.point = position + forward;
            obstacle.radius = kStuckObstacleRadius;
        }
        m_lastPosition = position;
        if (obstacle.side != 0)
        {
            // The obstacle is widened by half the body and a small margin, so the animal can be
            // treated as a point.
            const float r = 0.5f * m_bodyWidth + obstacle.radius + 0.07f;
            const float distance = std::sqrt(HorizontalDistanceSquared(position, obstacle.point));
            // Angle between the line to the centre and the tangent of the widened circle. With
            // distance 5 and r = 3 the root is 4 and the angle atan(0.75), about 37 degrees.
            // Inside the circle there is no tangent, and the root would be taken of a negative
            // number, so a right angle is used.
            float theta = distance <= r ? kPi / 2.0f : std::atan(r / std::sqrt(distance * distance - r * r));
            if (m_avoidanceSide != 1)
                theta = -theta;
            steering = RotateAboutUp(Horizontal(obstacle.point - position), theta);
            // Grows as the obstacle gets nearer: probe length 4, radius 1 and distance 3 give 0.5.
            // It reaches 1 at the obstacle's edge and exceeds 1 inside it.
            urgency = m_probeLength > 0.0f
                          ? std::max(m_probeLength + obstacle.radius - distance, 0.0f) / m_probeLength
                          : 0.0f;
        }
    }

    // Avoidance timers.
    if (m_desiredDirection.LengthSquared() != 0.0f)
    {
        m_sameSideLimit = walk ? m_unchangedTimeWalk : m_unchangedTimeRun;
        m_noAvoidDuration = walk ? m_noAvoidTimeWalk : m_noAvoidTimeRun;
        if (m_noAvoid)
        {
            // During this phase the obstacle probes are skipped and the animal heads straight for
            // its wish. At the end the history is cleared, so avoidance starts afresh.
            m_noAvoidTime += dt;
            if (m_noAvoidTime >= m_noAvoidDuration)
            {
                m_noAvoid = false;
                m_sameSideTime = 0.0f;
                m_repeat = false;
                m_lastObstacle = 0;
                m_previousObstacle = 0;
            }
        }
        else if (m_avoidanceSide != previousSide || m_avoidanceSide == 0 || forwardClear)
            m_sameSideTime = 0.0f;
        else
        {
            // Counts how long the same side has been held without a clear way ahead. At the limit
            // avoidance is suspended, which ends endless circling around an obstacle.
            m_sameSideTime += dt;
            if (m_sameSideTime >= m_sameSideLimit)
            {
                m_noAvoid = true;
                m_noAvoidTime = 0.0f;
            }
        }
    }

    // Turning: limited only in a running gait.
    const float rate = body->IsRunning() ? 0.6f * kPi + urgency * (2.0f * kPi - 0.6f * kPi) : kNoTurnLimit;
    // A running animal turns 108 degrees per second at urgency 0, 234 at 0.5 and 360 at 1.
    m_facing = RotateDirectionTowards(m_facing, steering, rate, dt).Normalized();

    // The facing is updated even on arrival, but no movement is requested then. The requested
    // point is just one unit along the facing and is renewed with each update.
    if (HorizontalDistanceSquared(position, m_target) > kArrivedSquared)
        NVumAI::NMovement::MoveTowards(*avatar, position + m_facing, walk ? 0.5f : 1.0f, 0.0f);
}

// Allows a jump only over a short distance, after the body has been out of view for more than the
// limit, and if the destination is out of sight too.
bool CAIAnimalSteering::CanPlaceUnseen(const CAnimalCharacter& body, const CVector3f& point) const
{
    if (CVector3f::Distance(body.GetPosition(), point) > kUnseenDistance)
        return false;
    if (body.GetOutOfViewTime() <= kUnseenOutOfView)
        return false;
    // The box is aligned with the world axes, not with the animal: 4 units wide, 2 high and 5
    // long, starting half a unit below the point.
    const CVector3f boxMin(point.x - 2.0f, point.y - 0.5f, point.z - 2.5f);
    const CVector3f boxMax(point.x + 2.0f, point.y + 1.5f, point.z + 2.5f);
    return !body.GetWorld().IsBoxVisible(boxMin, boxMax);
}

void CAIAnimalSteering::PlaceBody(CAnimalCharacter& body, const CVector3f& point,
                                  const CVector3f& facePoint) const
{
    const CVector3f back = -Horizontal(facePoint - point);
    // Both points share the same x and z, so there is no heading to build axes from; the body is
    // only moved.
    if (back.LengthSquared() == 0.0f)
    {
        body.Teleport(point);
        return;
    }
    const CVector3f up(0.0f, 1.0f, 0.0f);
    CMatrix4f transform;
    transform.SetRow(0, CVector3f::Cross(up, back), 0.0f);
    transform.SetRow(1, up, 0.0f);
    // The third row points backwards, matching Update and Activate, which negate it to get the
    // forward direction.
    transform.SetRow(2, back, 0.0f);
    transform.SetTranslation(point);
    body.GetBase().SetWorldTransform(transform);
}

// Follows m_path, which must hold at least two points. Each step finds the nearest reachable point
// on the path and then moves towards a point further along it.
void CAIAnimalSteering::FollowPath(float dt, NVumAI::IAgentAvatar& avatar, CAnimalCharacter& body,
                                   float speed, bool walk)
{
    const IAnimalWorld& world = body.GetWorld();
    body.SetAnimationTimeScale(1.0f);
    const CVector3f position = body.GetPosition();
    // Zero marks a path that has just been found. The body may be put on its start once, provided
    // nobody sees it; later steps skip this.
    if (m_pathCursor == 0)
    {
        const CVector3f first = OnTerrain(world, m_path[0].position);
        if (CanPlaceUnseen(body, first))
            PlaceBody(body, first, OnTerrain(world, m_path[1].position));
        m_pathCursor = 1;
        m_segment = 1;
    }
    const int layer = body.GetPathFindingLayer();
    CAIPatchManager* patches = world.GetPatchManager();

    float best = FLT_MAX;
    float nearest = FLT_MAX;
    int32_t bestSegment = -1;
    uint32_t nearestSegment = m_segment;
    CVector3f bestPoint;
    CVector3f nearestPoint;
    // Starting at the current segment keeps progress from falling back to parts already passed.
    for (uint32_t i = m_segment; i < m_path.size(); ++i)
    {
        const CVector3f closest = ClosestOnSegment(m_path[i - 1].position, m_path[i].position, position);
        const float distance = std::sqrt(HorizontalDistanceSquared(closest, position));
        if (distance < nearest)
        {
            nearest = distance;
            nearestSegment = i;
            nearestPoint = closest;
        }
        // In the first second any nearer point will do; after that the straight line to it must be
        // free. The distance is compared first, so the line is tested only for candidates that
        // would improve the result.
        if (distance < best &&
            (m_pathTime < kLineTestGrace || (patches && patches->IsLineFree(layer, position, closest))))
        {
            best = distance;
            bestSegment = int32_t(i);
            bestPoint = closest;
        }
    }
    if (bestSegment < 0)
    {
        // Only time spent nearly standing still counts towards losing the path. After 2 s the body
        // is moved to the nearest path point if that goes unseen; otherwise the path is reported
        // as lost. No movement is requested in this branch.
        if (speed < kStandingSpeed)
        {
            m_unseenPathTime += dt;
            if (m_unseenPathTime > kPathLostTime)
            {
                const CVector3f point = OnTerrain(world, nearestPoint);
                if (!CanPlaceUnseen(body, point))
                    m_pathStatus = kPathLost;
                else
                {
                    PlaceBody(body, point, OnTerrain(world, m_path[nearestSegment].position));
                    m_unseenPathTime = 0.0f;
                }
            }
        }
        return;
    }
    m_segment = uint32_t(bestSegment);
    m_unseenPathTime = 0.0f;

    // Look ahead along the path, measured over x and z.
    float ahead = std::clamp(speed / 2.5f, 2.5f, 7.0f);
    CVector3f from = bestPoint;
    uint32_t segment = m_segment;
    CVector3f lookAhead = bestPoint;
    bool ended = true;
    // Uses up the look-ahead distance segment by segment. With 4 units to go and 1.5 left on the
    // current segment, 2.5 remain, so a following segment of 5 units is entered halfway. The
    // strict comparison also keeps rest above zero for the division.
    while (segment < m_path.size())
    {
        const CVector3f& end = m_path[segment].position;
        const float rest = std::sqrt(HorizontalDistanceSquared(from, end));
        if (ahead < rest)
        {
            lookAhead = from + (end - from) * (ahead / rest);
            ended = false;
            break;
        }
        ahead -= rest;
        from = end;
        ++segment;
    }
    if (ended)
    {
        const CVector3f& last = m_path.back().position;
        // The path is shorter than the look-ahead distance. If the end cannot be reached in a
        // straight line, the nearest point on the path is the goal instead.
        lookAhead = patches && patches->IsLineFree(layer, position, last) ? last : bestPoint;
    }
    // The segment check matters where a path doubles back, as the look-ahead point can then be
    // close although much of the path remains.
    if (HorizontalDistanceSquared(position, lookAhead) < kArrivedSquared && m_segment == m_path.size() - 1)
    {
        m_pathCursor = -1;
        // With the path gone, the next update takes the probe branch unless a new target brings
        // another path.
        m_path.clear();
        m_pathStatus = kPathNone;
        return;
    }
    NVumAI::NMovement::MoveTowards(avatar, lookAhead, walk ? 0.5f : 1.0f, 0.0f);
}

// An agent without this steering reports 0.
int32_t GetAnimalSteeringPathStatus(const NVumAI::CAgent& agent)
{
    const CAIAnimalSteering* steering = FindAnimalSteering(agent);
    return steering ? steering->GetPathStatus() : 0;
}

// The count advances only in FilterSide, so it reflects bodies that can fly.
int32_t GetAnimalSteeringObstacleChanges(const NVumAI::CAgent& agent)
{
    const CAIAnimalSteering* steering = FindAnimalSteering(agent);
    return steering ? steering->GetObstacleChanges() : 0;
}

// Looks for a free position near the given one and, on success, also makes it the agent's steering
// target.
bool FindFreeNavPosition(NVumAI::CAgent& agent, const CVector3f& position, int32_t layer, int32_t rings,
                         CVector3f& out)
{
    // Set first, so that the caller gets the original position back on each failure.
    out = position;
    const CAnimalCharacter* body = GetAgentAnimalCharacter(agent);
    CAIPatchManager* patches = body ? body->GetWorld().GetPatchManager() : nullptr;
    if (!patches)
        return false;
    rings = std::clamp(rings, 1, 10);
    // Number of cells in a square with the given rings around its centre: 3 rings give 7 * 7 = 49,
    // and the upper limit of 10 gives 441.
    const int cells = (2 * rings + 1) * (2 * rings + 1);
    // The search works on a copy, so a failed one cannot alter the result.
    CVector3f found = position;
    if (!patches->FindFreePosition(layer, found, cells))
        return false;
    out = found;
    NVumAI::NMovement::SetSteeringTarget(agent.GetBlackboard(), found, 0.0f);
    return true;
}
