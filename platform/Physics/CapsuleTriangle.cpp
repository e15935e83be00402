/*
 * Measures the gap between a capsule and a triangle, and finds when a moving capsule first reaches
 * it, by treating the capsule as a segment with a radius. The segment is tried first against the
 * face, then its ends against the triangle and its length against the edges; the nearest pair
 * gives the normal, and the radius and triangle margin come off the distance. The sweep repeats
 * that gap test at each advanced position and stops once the test cannot answer. Results are
 * written only on success or a hit.
 */
#include "platform/Physics/CapsuleTriangle.h"

#include <algorithm>
#include <cmath>

namespace NPlatform
{
namespace
{
// Nearer than this between the cores, Bullet's GJK hands over to its
// penetration solver, whose answer we do not reproduce.
constexpr btScalar kCoreClearance = btScalar(0.01);
// Bullet's conservative advancement: done within a millimetre, at most 64 steps.
constexpr btScalar kCastTolerance = btScalar(0.001);
constexpr int kCastIterations = 64;

btScalar Clamp01(btScalar v) { return std::clamp(v, btScalar(0), btScalar(1)); }

// Ericson, Real-Time Collision Detection 5.1.5.
btVector3 ClosestOnTriangle(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c)
{
    // d1 to d6 project p, seen from each corner in turn, onto the edges ab and ac. Their signs
    // tell whether a corner, an edge or the face is nearest.
    const btVector3 ab = b - a, ac = c - a, ap = p - a;
    const btScalar d1 = ab.dot(ap), d2 = ac.dot(ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const btVector3 bp = p - b;
    const btScalar d3 = ab.dot(bp), d4 = ac.dot(bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    const btScalar vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return a + ab * (d1 / (d1 - d3));
    const btVector3 cp = p - c;
    const btScalar d5 = ab.dot(cp), d6 = ac.dot(cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const btScalar vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return a + ac * (d2 / (d2 - d6));
    const btScalar va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Only the face is left, and va, vb and vc are the unscaled weights of a, b and c. For a
    // (0,0,0), b (4,0,0), c (0,4,0) and p (1,1,5) they are 128, 64 and 64, which gives (1,1,0).
    const btScalar denominator = btScalar(1) / (va + vb + vc);
    return a + ab * (vb * denominator) + ac * (vc * denominator);
}

// Ericson 5.1.9: the nearest points of segments p1q1 and p2q2.
void ClosestOnSegments(const btVector3& p1, const btVector3& q1, const btVector3& p2, const btVector3& q2,
                       btVector3& c1, btVector3& c2)
{
    const btVector3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
    const btScalar a = d1.length2(), e = d2.length2(), f = d2.dot(r);
    constexpr btScalar tiny = btScalar(1e-12);
    btScalar s = 0, t = 0;
    // Segments without length count as points, which keeps a and e out of the divisions below.
    if (a <= tiny && e <= tiny)
    {
        c1 = p1;
        c2 = p2;
        return;
    }
    if (a <= tiny)
        t = Clamp01(f / e);
    else
    {
        const btScalar c = d1.dot(r);
        if (e <= tiny)
            s = Clamp01(-c / a);
        else
        {
            const btScalar b = d1.dot(d2);
            const btScalar denominator = a * e - b * b;
            // Parallel segments give a zero denominator. Any s on the overlap will do, so s starts
            // at 0 and t follows from it.
            s = denominator > 0 ? Clamp01((b * f - c * e) / denominator) : 0;
            t = (b * s + f) / e;
            // Once t is pulled back to an end of the second segment, the old s no longer fits and
            // is solved again for that end.
            if (t < 0)
            {
                t = 0;
                s = Clamp01(-c / a);
            }
            else if (t > 1)
            {
                t = 1;
                s = Clamp01((b - c) / a);
            }
        }
    }
    c1 = p1 + d1 * s;
    c2 = p2 + d2 * t;
}

// The nearest points of segment pq and triangle abc; false when the triangle
// has no area.
bool ClosestSegmentTriangle(const btVector3& p, const btVector3& q, const btVector3 triangle[3],
                            btVector3& onSegment, btVector3& onTriangle)
{
    const btVector3& a = triangle[0];
    const btVector3& b = triangle[1];
    const btVector3& c = triangle[2];
    const btVector3 normal = (b - a).cross(c - a);
    const btScalar area2 = normal.length2();
    const btScalar extent2 = std::max({(b - a).length2(), (c - a).length2(), (c - b).length2()});
    // Both sides grow with the fourth power of the size, so the test is the same at any scale. The
    // negated form also turns away NaN.
    if (!(area2 > extent2 * extent2 * btScalar(1e-10)))
        return false;

    // Crossing the face: the segment meets the triangle.
    const btScalar dp = normal.dot(p - a), dq = normal.dot(q - a);
    if ((dp <= 0 && dq >= 0) || (dp >= 0 && dq <= 0))
    {
        // Here dp equals dq only when both are zero: the segment lies in the plane, and the ends
        // and edges below decide.
        if (dp != dq)
        {
            const btVector3 crossing = p + (q - p) * (dp / (dp - dq));
            const btVector3 nearest = ClosestOnTriangle(crossing, a, b, c);
            // The crossing is inside the triangle when its nearest point is itself. With dp 3 and
            // dq -1 it lies at 3/4 of the segment.
            if ((nearest - crossing).length2() <= btScalar(1e-12) * extent2)
            {
                onSegment = crossing;
                onTriangle = nearest;
                return true;
            }
        }
    }

    btScalar best = BT_LARGE_FLOAT;
    const auto consider = [&](const btVector3& s, const btVector3& t) {
        const btScalar d = (s - t).length2();
        if (d < best)
        {
            best = d;
            onSegment = s;
            onTriangle = t;
        }
    };
    // With no crossing, the shortest distance is reached at an end of the segment or on an edge of
    // the triangle, so these candidates are enough.
    consider(p, ClosestOnTriangle(p, a, b, c));
    consider(q, ClosestOnTriangle(q, a, b, c));
    for (int edge = 0; edge < 3; ++edge)
    {
        btVector3 s(0, 0, 0), t(0, 0, 0);
        ClosestOnSegments(p, q, triangle[edge], triangle[(edge + 1) % 3], s, t);
        consider(s, t);
    }
    return true;
}
} // namespace

bool CapsuleTriangleGap(const SCapsuleCore& capsule, const btVector3 triangle[3], btScalar triangleMargin,
                        SCapsuleTriangleGap& out)
{
    const btScalar coreRadius = capsule.radius - capsule.margin;
    if (coreRadius < 0 || triangleMargin < 0)
        return false;
    btVector3 onSegment(0, 0, 0), onTriangle(0, 0, 0);
    if (!ClosestSegmentTriangle(capsule.a, capsule.b, triangle, onSegment, onTriangle))
        return false;
    const btVector3 between = onSegment - onTriangle;
    const btScalar distance = between.length();
    // With radius 0.4 and margin 0.1 the segment must be more than 0.31 away. This also keeps the
    // division below from meeting a zero distance.
    if (!(distance - coreRadius > kCoreClearance))
        return false;
    out.normal = between / distance;
    // Can be negative: the full radius and the triangle's margin may overlap while the cores are
    // still apart.
    out.distance = distance - capsule.radius - triangleMargin;
    out.onTriangle = onTriangle + out.normal * triangleMargin;
    return true;
}

ECapsuleCast CapsuleTriangleCast(const SCapsuleCore& capsule, const btVector3& motion, const btVector3 triangle[3],
                                 btScalar triangleMargin, SCapsuleTriangleCast& out)
{
    if (motion.length2() == 0)
        return ECapsuleCast::Miss;
    SCapsuleTriangleGap gap;
    if (!CapsuleTriangleGap(capsule, triangle, triangleMargin, gap))
        return ECapsuleCast::Unsure;
    // How fast the capsule closes on the triangle along the nearest direction.
    const auto approach = [&] { return -motion.dot(gap.normal); };
    // Tested before the loop, so a capsule already touching but sliding along or moving away is a
    // miss.
    if (approach() <= SIMD_EPSILON)
        return ECapsuleCast::Miss;
    btScalar lambda = 0, lastLambda = 0;
    for (int iteration = 0; gap.distance > kCastTolerance; ++iteration)
    {
        const btScalar speed = approach();
        if (speed <= SIMD_EPSILON)
            return ECapsuleCast::Miss;
        // The normal separates two convex shapes, so they cannot meet before the gap is used up at
        // this speed. A gap of 0.5 closed at 2 per whole motion advances lambda by 0.25.
        lambda += gap.distance / speed;
        if (lambda > 1 || lambda < 0 || lambda <= lastLambda)
            return ECapsuleCast::Miss;
        lastLambda = lambda;
        // Moved from the start by the whole lambda each time, so rounding does not build up over
        // the steps.
        SCapsuleCore moved = capsule;
        moved.a += motion * lambda;
        moved.b += motion * lambda;
        if (!CapsuleTriangleGap(moved, triangle, triangleMargin, gap))
            return ECapsuleCast::Unsure;
        if (iteration + 1 > kCastIterations)
            return ECapsuleCast::Miss;
    }
    // Stays 0 when the capsule starts within the tolerance and is closing.
    out.fraction = lambda;
    out.normal = gap.normal;
    out.point = gap.onTriangle;
    return ECapsuleCast::Hit;
}
} // namespace NPlatform
