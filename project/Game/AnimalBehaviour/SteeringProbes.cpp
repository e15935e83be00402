/*
 * Looks along a body's heading for what it must steer round, one probe per kind of obstacle. A
 * probe clears its result, searches, and returns 0 for a free way or the side of the obstacle, 1
 * or 2, with its circle and identity in the result. Trees and avoid objects are gathered in a
 * blocker handler, which merges neighbours too close to pass between into one circle.
 * CombinedProbe keeps the hit with the nearest edge, and IsDirectionBlocked only asks whether
 * anything is hit. Distances are taken in the ground plane, and the direction must have unit
 * length there for them to be in metres.
 */
#include "Game/AnimalBehaviour/SteeringProbes.h"

#include "AI/TerrainTests.h"
#include "Game/AnimalBehaviour/AIAvoidObject.h"

#include <algorithm>
#include <cmath>

namespace NSteeringProbes
{
namespace
{
float HorizontalDot(const CVector3f& a, const CVector3f& b) { return a.x * b.x + a.z * b.z; }

// Distance of the point from the infinite probe line.
float LineDistance(const SProbeInput& input, const CVector3f& point)
{
    // The cross product in the ground plane: heading (1, 0) from the origin, a point at x 5, z 3
    // gives |1 * 3 - 0 * 5| = 3.
    return std::fabs(input.direction.x * (point.z - input.position.z) -
                     input.direction.z * (point.x - input.position.x));
}

bool IsAheadOfStart(const SProbeInput& input, const CVector3f& point)
{
    // The start is shifted along the heading by startOffset; a point exactly level with it doesn't
    // count as ahead.
    const CVector3f start = input.position + input.direction * input.startOffset;
    return HorizontalDot(input.direction, point - start) > 0.0f;
}

CVector3f SideAxis(const CVector3f& direction)
{
    // Points to side 1 of SideOf: for heading +x it is +z. A heading without a horizontal part
    // gives a zero vector, returned as it is to avoid the division.
    CVector3f q(-direction.z, 0.0f, direction.x);
    const float length = std::sqrt(q.x * q.x + q.z * q.z);
    return length > 0.0f ? q * (1.0f / length) : q;
}

int RandomSide(const IProbeWorld& world) { return (world.Random() & 1) ? 1 : 2; }

float WaterDepth(const IProbeWorld& world, const CVector3f& point)
{
    // Positive where the ground lies under the water level, negative on dry land.
    return NTerrainTests::kWaterLevel - world.GetTerrain().GetTerrainHeight(point);
}

// The merged circle of the handler's best candidate, given its side.
int FinishMerged(const CBlockerHandler& handler, const SProbeInput& input, SProbeResult& result)
{
    const int best = handler.GetBest();
    // Merge reads the best blocker without a check, so a handler without one must leave here.
    if (best < 0)
        return 0;
    CVector3f centre;
    float radius = 0.0f;
    handler.Merge(input.width, centre, radius);
    result.point = centre;
    result.radius = radius;
    result.identity = handler.Get(best).identity;
    // The side is that of the merged centre, which can differ from the side of the best blocker
    // whose identity is reported.
    result.side = SideOf(input.direction, input.position, centre);
    return result.side;
}
} // namespace

bool CBlockerHandler::Add(const CVector3f& centre, float radius, uintptr_t identity)
{
    // A full handler refuses the blocker; the callers then stop searching and work with those they
    // have.
    if (m_count >= kMaxBlockers)
        return false;
    m_blockers[m_count++] = {centre, radius, identity};
    return true;
}

void CBlockerHandler::Merge(float width, CVector3f& centre, float& radius) const
{
    centre = m_blockers[m_best].centre;
    radius = m_blockers[m_best].radius;
    // A single pass in the order of adding, testing against the circle as grown so far, so that
    // order can change the outcome.
    for (int i = 0; i < m_count; ++i)
    {
        if (i == m_best)
            continue;
        const SBlocker& other = m_blockers[i];
        const float distance = std::sqrt(HorizontalDistanceSquared(centre, other.centre));
        // A gap at least as wide as the body can be walked through, so that neighbour stays out.
        if (distance >= radius + width + other.radius)
            continue;
        if (distance + other.radius <= radius)
            continue;
        if (distance + radius <= other.radius)
        {
            centre = other.centre;
            radius = other.radius;
            continue;
        }
        // The smallest circle round both. Radii 1 and 1.5 at distance 3 give (1 + 1.5 + 3) / 2 =
        // 2.75, with the centre moved 1.75 towards the other: it spans -1 to 4.5. The distance
        // can't be 0 here, as one circle would then contain the other and be handled above.
        const float grown = (radius + other.radius + distance) * 0.5f;
        const CVector3f towards = (other.centre - centre) * (1.0f / distance);
        centre += towards * (grown - radius);
        radius = grown;
    }
}

int SideOf(const CVector3f& direction, const CVector3f& start, const CVector3f& point)
{
    const float s = direction.x * (point.z - start.z) - direction.z * (point.x - start.x);
    // A point exactly on the line counts as side 1, so the answer is never 0, which the probes
    // keep for no hit.
    return s >= 0.0f ? 1 : 2;
}

int TreeProbe(const IProbeWorld& world, const SProbeInput& input, SProbeResult& result)
{
    result = SProbeResult();
    CBlockerHandler handler;
    // With length 10 the box follows the line for 12 m and blockers count up to 14 m from the
    // start.
    const float reach = 1.2f * input.length + 2.0f;
    const CVector3f end = input.position + input.direction * (1.2f * input.length);
    constexpr float kWiden = 5.0f;
    const CVector3f boxMin(std::min(input.position.x, end.x) - kWiden,
                           std::min(input.position.y, end.y) - kWiden,
                           std::min(input.position.z, end.z) - kWiden);
    const CVector3f boxMax(std::max(input.position.x, end.x) + kWiden,
                           std::max(input.position.y, end.y) + kWiden,
                           std::max(input.position.z, end.z) + kWiden);
    const float startHeight = input.position.y;
    float bestDistance = 3.4e38f;
    world.ForEachTree(boxMin, boxMax, [&](const STree& tree) {
        const float squared = HorizontalDistanceSquared(tree.position, input.position);
        if (squared > reach * reach)
            return true;
        // Added before the tests for being in the way, since a tree beside the line can still
        // narrow the gap next to the best one and is needed by Merge.
        if (!handler.Add(tree.position, tree.trunkRadius, tree.identity))
            return false;
        if (squared >= bestDistance || !IsAheadOfStart(input, tree.position) ||
            LineDistance(input, tree.position) >= tree.trunkRadius + 0.5f * input.width)
            return true;
        // A flying body passes over low trees and bushes.
        const bool low = tree.collisionKind == 0 || tree.collisionKind == 1 || tree.collisionKind == 4;
        // One metre is kept free above the top: a foot at 10 with a top of 3 is ignored once the
        // start is higher than 14.
        if (input.clearance > 0.0f && low && tree.position.y + tree.top + 1.0f < startHeight)
            return true;
        bestDistance = squared;
        // The tree was just added, so it is the last in the handler.
        handler.SetBest(handler.GetCount() - 1);
        return true;
    });
    return FinishMerged(handler, input, result);
}

int AvoidObjectProbe(const SProbeInput& input, SProbeResult& result)
{
    result = SProbeResult();
    CBlockerHandler handler;
    const float reach = 1.2f * input.length + 2.0f;
    float bestDistance = 3.4e38f;
    for (CAIAvoidObject* object = CAIAvoidObject::GetFirst(); object; object = object->GetNext())
    {
        if (!object->IsAvoidEnabled())
            continue;
        const CVector3f centre = object->GetCentre();
        const float radius = object->GetRadius();
        const float squared = HorizontalDistanceSquared(centre, input.position);
        // The limit grows with the object's size: radius 5 and reach 14 allow a centre up to the
        // root of 221, about 14.9 m away.
        if (squared > radius * radius + reach * reach)
            continue;
        // All avoid objects report the same identity, so a result doesn't tell which one was hit.
        if (!handler.Add(centre, radius, kAvoidObjectIdentity))
            break;
        if (squared >= bestDistance || !IsAheadOfStart(input, centre) ||
            LineDistance(input, centre) >= radius + 0.5f * input.width)
            continue;
        if (input.clearance > 0.0f && centre.y + radius < input.clearance)
            continue;
        bestDistance = squared;
        handler.SetBest(handler.GetCount() - 1);
    }
    return FinishMerged(handler, input, result);
}

int WaterProbe(const IProbeWorld& world, const SProbeInput& input, SProbeResult& result)
{
    result = SProbeResult();
    const float limit = input.maxWaterDepth;
    // A body already in water deeper than its limit gets no hit from this probe.
    if (WaterDepth(world, input.position) > limit)
        return 0;
    const CVector3f& d = input.direction;
    CVector3f hit;
    bool found = false;
    // Samples lie 1 m apart and stop at the last whole metre: length 5.5 tests 1 to 5, and a
    // length under 1 tests nothing.
    for (int step = 1; float(step) <= input.length; ++step)
    {
        const CVector3f point = input.position + d * float(step);
        if (WaterDepth(world, point) > limit)
        {
            hit = point;
            found = true;
            break;
        }
    }
    if (!found)
        return 0;
    result.point = hit;
    result.radius = 1.0f;
    result.identity = kWaterIdentity;
    const CVector3f q = SideAxis(d);
    // Goes back from the first sample that is too deep in half metres, testing 1 m to either side.
    // Ground shallow enough on the -q side means the water counts as lying on side 1, and the
    // other way round; with both shallow the -q side wins, being tested first.
    for (float back = 0.0f; back <= input.length; back += 0.5f)
    {
        const CVector3f base = hit - d * back;
        if (WaterDepth(world, base - q) <= limit)
            return result.side = 1;
        if (WaterDepth(world, base + q) <= limit)
            return result.side = 2;
    }
    return result.side = RandomSide(world);
}

int SlopeProbe(const IProbeWorld& world, const SProbeInput& input, SProbeResult& result)
{
    result = SProbeResult();
    constexpr float kStep = 2.0f;
    const IAITerrain& terrain = world.GetTerrain();
    // The count is of 2 m steps, so the walk goes about 1.3 times the length: length 10 gives 6
    // steps, or 12 m.
    const int steps = int(std::floor(0.65f * input.length));
    const CVector3f& d = input.direction;
    CVector3f previous = input.position;
    CVector3f hit;
    bool found = false;
    for (int i = 1; i <= steps; ++i)
    {
        const CVector3f next = input.position + d * (kStep * float(i));
        // The test is between neighbouring points, so previous has to move on after each free
        // step.
        if (IsTerrainStepBlocked(terrain, next, previous, d, kStep))
        {
            hit = next;
            found = true;
            break;
        }
        previous = next;
    }
    if (!found)
        return 0;
    // The point reported is the far end of the blocked step, not the last free place.
    result.point = hit;
    result.radius = 1.0f;
    result.identity = kSlopeIdentity;
    const CVector3f q = SideAxis(d);
    for (int pass = 1; pass <= steps; ++pass)
    {
        const CVector3f minusFrom = hit - q * (kStep * float(pass - 1));
        const CVector3f plusFrom = hit + q * (kStep * float(pass - 1));
        const bool minusBlocked = IsTerrainStepBlocked(terrain, minusFrom - q * kStep, minusFrom, -q, kStep);
        const bool plusBlocked = IsTerrainStepBlocked(terrain, plusFrom + q * kStep, plusFrom, q, kStep);
        if (minusBlocked && plusBlocked)
        {
            result = SProbeResult();
            return 0;
        }
        if (minusBlocked)
            return result.side = 1;
        if (plusBlocked)
            return result.side = 2;
    }
    return result.side = RandomSide(world);
}

int ModelProbe(const IProbeWorld& world, const SProbeInput& input, SProbeResult& result)
{
    result = SProbeResult();
    float bestDistance = 3.4e38f;
    world.ForEachModel(input.position, input.length, [&](const SModelSphere& sphere) {
        // Half the body's width is added so the body can be treated as a point on the line; the
        // radius reported stays the model's own.
        const float grown = sphere.radius + 0.5f * input.width;
        const float distance = std::sqrt(HorizontalDistanceSquared(sphere.centre, input.position));
        // The length is compared with the sphere's edge but the choice goes by the centre: at
        // length 10, a grown radius of 3 lets in a centre up to 13 m away.
        if (distance - grown > input.length || distance >= bestDistance)
            return;
        if (HorizontalDot(input.direction, sphere.centre - input.position) <= 0.0f ||
            LineDistance(input, sphere.centre) >= grown)
            return;
        bestDistance = distance;
        result.point = sphere.centre;
        result.radius = sphere.radius;
        result.identity = sphere.identity;
    });
    // An accepted distance is below the start value, so finding it unchanged means there was no
    // hit.
    if (bestDistance == 3.4e38f)
        return 0;
    return result.side = SideOf(input.direction, input.position, result.point);
}

int CharacterProbe(const IProbeWorld& world, const SProbeInput& input, SProbeResult& result)
{
    result = SProbeResult();
    const float speed = std::sqrt(HorizontalDot(input.velocity, input.velocity));
    // A standing body has nothing to run into, and the speed is a divisor further down.
    if (speed <= 0.0f)
        return 0;
    const CVector3f& d = input.direction;
    float bestDistance = 3.4e38f;
    float bestSpeed = 0.0f;
    CVector3f bestVelocity;
    world.ForEachCharacter([&](const SCharacter& other) {
        if (other.identity == input.self)
            return;
        CVector3f position = other.position;
        const float distance = std::sqrt(HorizontalDistanceSquared(position, input.position));
        // Two bodies on the same spot have no direction between them to normalise.
        if (distance <= 0.0f)
            return;
        const CVector3f towards = (position - input.position) * (1.0f / distance);
        // Keeps those within about 53 degrees of the heading, the angle whose cosine is 0.6.
        if (HorizontalDot(towards, d) <= 0.6f)
            return;
        const float otherSpeed = std::sqrt(HorizontalDot(other.velocity, other.velocity));
        // One that faces away and is at least as fast won't be caught up with.
        if (HorizontalDot(other.forward, towards) > 0.6f && otherSpeed >= speed)
            return;
        // Guesses where the other will be when this body reaches its present place: 6 m at speed 2
        // takes 3 s, so a walker at speed 1 is moved 3 m on. When close or slow the present place
        // is used; a tiny speed would stretch the guess far ahead.
        if (distance >= 2.0f && speed > 0.5f)
            position += other.velocity * (distance / speed);
        float footprint = 0.5f;
        if (other.isAnimal)
        {
            // The sine of the angle between the two headings: 0 when parallel, 1 when the animal
            // stands across the way. The footprint runs from half its width to half its length,
            // plus 0.3: width 1 and length 2.4 give 0.8 to 1.5.
            const float across = std::fabs(other.forward.x * d.z - other.forward.z * d.x);
            const float half = 0.5f * other.senseWidth;
            footprint = half + (0.5f * other.bodyLength - half) * across + 0.3f;
        }
        // From here on the guessed place counts, both for the length and for choosing the nearest.
        const float reach = std::sqrt(HorizontalDistanceSquared(position, input.position));
        if (reach > input.length || reach >= bestDistance ||
            LineDistance(input, position) >= footprint + 0.5f * input.width)
            return;
        bestDistance = reach;
        bestSpeed = otherSpeed;
        bestVelocity = other.velocity;
        result.point = position;
        result.radius = footprint;
        result.identity = other.identity;
    });
    if (bestDistance == 3.4e38f)
        return 0;
    constexpr float kCrossingSpeed = 1.7320508f;
    if (bestSpeed < kCrossingSpeed)
        return result.side = SideOf(d, input.position, result.point);
    // Pass behind it: the obstacle counts on the side it moves towards.
    return result.side = HorizontalDot(bestVelocity, SideAxis(d)) >= 0.0f ? 1 : 2;
}

SProbeResult CombinedProbe(const IProbeWorld& world, const SProbeInput& input, const SProbeSwitches& switches)
{
    SProbeResult best;
    float bestDistance = 3.4e38f;
    auto consider = [&](int side, const SProbeResult& hit, bool dropBehind) {
        if (side == 0)
            return;
        const float distance = std::sqrt(HorizontalDistanceSquared(hit.point, input.position));
        if (dropBehind && distance > 0.0f)
        {
            const CVector3f towards = (hit.point - input.position) * (1.0f / distance);
            // A merged circle can have its centre behind the body even though the best blocker is
            // ahead; those clearly behind are dropped.
            if (HorizontalDot(towards, input.direction) < -0.2f)
                return;
        }
        // Compares edges, not centres: a circle of radius 4 at 10 m (edge 6) beats one of 0.5 at 7
        // m (edge 6.5). Equal edges keep the earlier probe's hit, so the order of the calls below
        // matters.
        if (distance - hit.radius < bestDistance)
        {
            bestDistance = distance - hit.radius;
            best = hit;
        }
    };
    SProbeResult hit;
    if (switches.treesAndAvoidObjects)
    {
        // The hit is passed by reference and read inside the call, after the probe has filled it;
        // the same variable can serve all probes because they clear it first.
        consider(TreeProbe(world, input, hit), hit, true);
        consider(AvoidObjectProbe(input, hit), hit, true);
    }
    if (switches.water)
        consider(WaterProbe(world, input, hit), hit, true);
    if (switches.slope)
        consider(SlopeProbe(world, input, hit), hit, true);
    // These two run whatever the switches say, and do their own tests for what lies ahead.
    consider(ModelProbe(world, input, hit), hit, false);
    consider(CharacterProbe(world, input, hit), hit, false);
    return best;
}

bool IsDirectionBlocked(const IProbeWorld& world, const CVector3f& position, const CVector3f& direction,
                        float length, float width, bool includeTrees, float maxWaterDepth)
{
    // Clearance, start offset and velocity keep their defaults. Characters are not asked about, so
    // a direction blocked by one alone counts as free.
    SProbeInput input;
    input.position = position;
    input.direction = direction;
    input.length = length;
    input.width = width;
    input.maxWaterDepth = maxWaterDepth;
    SProbeResult hit;
    // Stops at the first probe that hits; the hit itself is thrown away, as only the yes or no
    // matters.
    return (includeTrees && TreeProbe(world, input, hit) != 0) || AvoidObjectProbe(input, hit) != 0 ||
           WaterProbe(world, input, hit) != 0 || SlopeProbe(world, input, hit) != 0 ||
           ModelProbe(world, input, hit) != 0;
}
} // namespace NSteeringProbes
