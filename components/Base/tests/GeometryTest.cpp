/*
 * Checks axis-aligned boxes, rays, oriented boxes and planes against results worked out by hand.
 * Tests with many inputs walk a local table and stream the case's name or point into the failure
 * text. kUnitAABB, spanning -1 to 1 on each axis, is the shared target of box and ray tests, while
 * MakeYawAndMove and MakeOBB build the placed boxes. Placements treat points as row vectors, so a
 * yaw of 90 degrees sends +z to +x and +x to -z, and the translation is added after the turn.
 */
#include "Base/Geometry.h"

#include "MathTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const CAABB kUnitAABB({-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f});

// Converts degrees to radians for SetRotationY, then sets the move. The turn applies first: with
// 90 degrees and a move of (10, 0, 0), the point (1, 2, 3) goes to (3, 2, -1) and then to (13, 2,
// -1).
CMatrix4f MakeYawAndMove(float yawDegrees, const CVector3f& translation)
{
    CMatrix4f m;
    m.SetRotationY(yawDegrees * kPiF / 180.0f);
    m.SetTranslation(translation);
    return m;
}

// Passing opposite corners -halfExtents and halfExtents centres the box on its local origin, so
// its world centre is simply the translation of placement.
COBB MakeOBB(const CVector3f& halfExtents, const CMatrix4f& placement)
{
    COBB box;
    COBB::Set(-halfExtents, halfExtents, box, placement);
    return box;
}
} // namespace

TEST(AABB, ResetIsEmptyUntilAPointIsAdded)
{
    CAABB box;
    box.Reset();
    EXPECT_FALSE(box.IsValid());
    // The empty box has min at the largest finite float and max at its negative, so the first
    // point added replaces both on each axis.
    EXPECT_EQ(box.min.x, 3.4028235e38f);
    EXPECT_EQ(box.max.z, -3.4028235e38f);
    box.AddPoint({1.0f, 2.0f, 3.0f});
    // A box around a single point has min equal to max and still counts as valid.
    EXPECT_TRUE(box.IsValid());
    EXPECT_EQ(box.min, CVector3f(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(box.max, CVector3f(1.0f, 2.0f, 3.0f));

    // The points may be any two opposite corners, since each axis is ordered on its own: here x
    // and z arrive swapped and y does not.
    const CAABB fromPoints = CAABB::FromPoints({2.0f, -1.0f, 5.0f}, {-2.0f, 1.0f, -5.0f});
    EXPECT_EQ(fromPoints.min, CVector3f(-2.0f, -1.0f, -5.0f));
    EXPECT_EQ(fromPoints.max, CVector3f(2.0f, 1.0f, 5.0f));
    // One reversed axis is enough to make a box invalid; here y runs from 0 to -1.
    EXPECT_FALSE(CAABB({0, 0, 0}, {1, -1, 1}).IsValid());
}

// Containment is half-open, min <= p < max on each axis, so (-1, -1, -1) is inside while (1, 0, 0)
// is outside although only its x lies on the max side.
TEST(AABB, ContainsExcludesTheMaxCorner)
{
    struct SCase
    {
        CVector3f point;
        bool inside;
    };
    const SCase cases[] = {
        {{0.0f, 0.0f, 0.0f}, true},  {{-1.0f, -1.0f, -1.0f}, true}, {{1.0f, 1.0f, 1.0f}, false},
        {{1.0f, 0.0f, 0.0f}, false}, {{0.0f, 0.0f, 0.999f}, true},  {{0.0f, -1.001f, 0.0f}, false},
        {{0.0f, 0.0f, 1.5f}, false},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(kUnitAABB.Contains(c.point), c.inside)
            << c.point.x << ", " << c.point.y << ", " << c.point.z;

    // The max side is exclusive for boxes too, so a box does not contain itself; one that shares
    // the min corner but ends at 0.5 is contained.
    EXPECT_FALSE(kUnitAABB.ContainsBox(kUnitAABB));
    EXPECT_TRUE(kUnitAABB.ContainsBox(CAABB({-1, -1, -1}, {0.5f, 0.5f, 0.5f})));
    EXPECT_FALSE(kUnitAABB.ContainsBox(CAABB({-0.5f, -0.5f, -0.5f}, {1.5f, 0.5f, 0.5f})));
}

// Overlap is closed, unlike containment: boxes sharing just a face or a corner overlap, and a gap
// of 0.01 on a single axis separates them.
TEST(AABB, OverlapsIncludesTouching)
{
    struct SCase
    {
        const char* name;
        CAABB other;
        bool overlaps;
    };
    const SCase cases[] = {
        {"inside", CAABB({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}), true},
        {"around", CAABB({-3, -3, -3}, {3, 3, 3}), true},
        {"shared face", CAABB({1, -1, -1}, {3, 1, 1}), true},
        {"shared corner", CAABB({1, 1, 1}, {2, 2, 2}), true},
        {"apart in x", CAABB({1.01f, -1, -1}, {3, 1, 1}), false},
        {"apart in y", CAABB({-1, -3, -1}, {1, -1.01f, 1}), false},
        {"apart in z", CAABB({-1, -1, 1.01f}, {1, 1, 2}), false},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(kUnitAABB.Overlaps(c.other), c.overlaps) << c.name;
        // The test must not depend on which box is asked, so each pair is checked both ways round.
        EXPECT_EQ(c.other.Overlaps(kUnitAABB), c.overlaps) << c.name;
    }
}

TEST(AABB, DistanceClampAndExtent)
{
    struct SCase
    {
        CVector3f point;
        float distanceSquared;
        CVector3f clamped;
    };
    // The squared distance sums the squared excess on each axis: (2, 3, -3) lies 1, 2 and 2
    // outside, giving 1 + 4 + 4 = 9. A point inside has distance 0 and is returned unclamped.
    const SCase cases[] = {
        {{0.5f, 0.0f, -0.5f}, 0.0f, {0.5f, 0.0f, -0.5f}},
        {{3.0f, 0.0f, 0.0f}, 4.0f, {1.0f, 0.0f, 0.0f}},
        {{0.0f, -4.0f, 0.0f}, 9.0f, {0.0f, -1.0f, 0.0f}},
        {{2.0f, 3.0f, -3.0f}, 1.0f + 4.0f + 4.0f, {1.0f, 1.0f, -1.0f}},
    };
    for (const SCase& c : cases)
    {
        EXPECT_FLOAT_EQ(kUnitAABB.DistanceSquared(c.point), c.distanceSquared) << c.point.x;
        EXPECT_EQ(kUnitAABB.ClampPoint(c.point), c.clamped) << c.point.x;
    }
    // The extent is the longest full side, not a half side, and may come from any axis: 5 along y
    // here, then 7 along z below.
    EXPECT_FLOAT_EQ(CAABB({0, 0, 0}, {1, 5, 3}).GetMaxExtent(), 5.0f);
    EXPECT_FLOAT_EQ(CAABB({0, -4, 0}, {1, 0, 7}).GetMaxExtent(), 7.0f);
}

TEST(AABB, TransformBoundsTheTransformedCorners)
{
    const CAABB box({-1, -2, -3}, {1, 2, 3});
    // After the quarter turn the half extent 3 lies along x and the 1 along z, so x spans 10 - 3
    // to 10 + 3. Transforming just min and max would not give an ordered box.
    const CAABB turned = CAABB::Transform(box, MakeYawAndMove(90.0f, {10, 0, 0}));
    EXPECT_TRUE(VectorNear(turned.min, {7, -2, -1}));
    EXPECT_TRUE(VectorNear(turned.max, {13, 2, 1}));

    const CAABB diagonal = CAABB::Transform(kUnitAABB, MakeYawAndMove(45.0f, {}));
    // At 45 degrees the corners (±1, ±1) in the x-z plane swing onto the axes at distance sqrt(2),
    // so the bounds grow in x and z and stay at 1 in y.
    const float r = std::sqrt(2.0f);
    EXPECT_TRUE(VectorNear(diagonal.min, {-r, -1, -r}));
    EXPECT_TRUE(VectorNear(diagonal.max, {r, 1, r}));
}

TEST(Ray, IntersectsAABBWithinTheRange)
{
    struct SCase
    {
        const char* name;
        CVector3f origin, direction;
        float t0, t1;
        bool hit;
    };
    // From x = -5 along +x the ray is inside the box for t from 4 to 6. A hit needs that span to
    // meet [t0, t1]: ending at 3.9 or starting at 6.5 misses, ending at 4.5 hits. "diagonal past"
    // misses because its x span is 4 to 6 while its z span is -6 to -4.
    const SCase cases[] = {
        {"straight in", {-5, 0, 0}, {1, 0, 0}, 0.0f, 100.0f, true},
        {"range ends before the box", {-5, 0, 0}, {1, 0, 0}, 0.0f, 3.9f, false},
        {"range ends inside the box", {-5, 0, 0}, {1, 0, 0}, 0.0f, 4.5f, true},
        {"range starts past the box", {-5, 0, 0}, {1, 0, 0}, 6.5f, 100.0f, false},
        {"box behind", {5, 0, 0}, {1, 0, 0}, 0.0f, 100.0f, false},
        {"negative direction", {5, 0, 0}, {-1, 0, 0}, 0.0f, 100.0f, true},
        {"parallel inside the slab", {-5, 0.5f, 0.5f}, {1, 0, 0}, 0.0f, 100.0f, true},
        {"parallel outside the slab", {-5, 2, 0}, {1, 0, 0}, 0.0f, 100.0f, false},
        {"diagonal through", {-5, -5, -5}, {1, 1, 1}, 0.0f, 100.0f, true},
        {"diagonal past", {-5, -5, 5}, {1, 1, 1}, 0.0f, 100.0f, false},
        {"starting inside", {0, 0, 0}, {0, 0, 1}, 0.0f, 100.0f, true},
    };
    for (const SCase& c : cases)
    {
        // The constructor takes the direction before the origin, the reverse of the table's order.
        const CRay ray(c.direction, c.origin);
        EXPECT_EQ(ray.IntersectsAABB(kUnitAABB, c.t0, c.t1), c.hit) << c.name;
    }

    // Direction (0, 2, 0) from origin (1, 1, 1): at t = 1.5 the point is (1, 1 + 3, 1). The
    // direction is not normalized, so t counts multiples of it.
    const CRay ray({0, 2, 0}, {1, 1, 1});
    EXPECT_EQ(ray.GetPoint(1.5f), CVector3f(1, 4, 1));
    // sign is 1 on an axis where the direction is negative and 0 where it is positive.
    EXPECT_EQ(ray.sign[1], 0);
    EXPECT_EQ(CRay({-1, 0, 2}, {}).sign[0], 1);
}

TEST(OBB, SetAndUpdatePlaceTheBox)
{
    COBB box;
    const CMatrix4f m = MakeYawAndMove(90.0f, {10, 0, 0});
    // The corners give half extents (1, 2, 3) and a local centre of (1, 2, 3). The quarter turn
    // takes that centre to (3, 2, -1), and the move then gives (13, 2, -1).
    COBB::Set({0, 0, 0}, {2, 4, 6}, box, m);
    EXPECT_EQ(box.halfExtents, CVector3f(1, 2, 3));
    EXPECT_TRUE(VectorNear(box.centre, {13, 2, -1}));
    EXPECT_TRUE(VectorNear(box.axes[0], {0, 0, -1}));
    EXPECT_TRUE(VectorNear(box.axes[2], {1, 0, 0}));

    // Update rebuilds centre and axes from localTransform followed by the given placement. The new
    // local offset (1, 0, 0) turns to (0, 0, -1) and moves to (10, 0, -1); the half extents do not
    // change.
    box.localTransform.SetTranslation({1, 0, 0});
    box.Update(m);
    EXPECT_TRUE(VectorNear(box.centre, {10, 0, -1}));
    EXPECT_TRUE(VectorNear(box.axes[0], {0, 0, -1}));
    EXPECT_TRUE(VectorNear(box.axes[1], {0, 1, 0}));
    EXPECT_EQ(box.halfExtents, CVector3f(1, 2, 3));
}

TEST(OBB, ContainsPointIncludesTheBounds)
{
    // Turned a quarter: the 3 half extent now lies along world x.
    const COBB box = MakeOBB({1, 2, 3}, MakeYawAndMove(90.0f, {}));
    struct SCase
    {
        CVector3f point;
        bool inside;
    };
    // World half extents are 3 in x, 2 in y and 1 in z. Points on a face count as inside, unlike
    // CAABB::Contains, as (0, 0, 1) and (0, 2, -1) show.
    const SCase cases[] = {
        {{2.9f, 0, 0}, true},   {{0, 0, 1}, true},       {{0, 0, 1.01f}, false},    {{0, 2, -1}, true},
        {{0, 2.01f, 0}, false}, {{-3.01f, 0, 0}, false}, {{-1.5f, -1, 0.9f}, true},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(box.ContainsPoint(c.point), c.inside)
            << c.point.x << ", " << c.point.y << ", " << c.point.z;
}

TEST(OBB, IntersectsBySeparatingAxes)
{
    const COBB cube = MakeOBB({1, 1, 1}, CMatrix4f());
    // Turned about x and then y: separable only across a pair of edges.
    CMatrix4f tilted;
    tilted.SetRotationX(kPiF / 4.0f);
    tilted.MultiplyInPlace(MakeYawAndMove(45.0f, {}));
    // Places the tilted cube at the given distance from the origin along the x-y diagonal;
    // dividing by sqrt(2) makes the offset (d, d, 0) exactly that long.
    const auto tiltedAt = [&](float distance) {
        CMatrix4f m = tilted;
        const float d = distance / std::sqrt(2.0f);
        m.SetTranslation({d, d, 0});
        return MakeOBB({1, 1, 1}, m);
    };
    struct SCase
    {
        const char* name;
        COBB other;
        bool intersects;
    };
    // Two unturned cubes touch at 1 + 1 = 2, which counts as intersecting. Turned by 45 degrees, a
    // corner reaches sqrt(2), so the limit is about 2.41, between 2.3 and 2.5. For the tilted cube
    // it is about 2.83, set by the cross product of one edge from each cube. At distance 3 the
    // face normals of both cubes still show overlap, so a test without the edge axes would wrongly
    // report a hit.
    const SCase cases[] = {
        {"overlapping", MakeOBB({1, 1, 1}, MakeYawAndMove(0, {1.5f, 0, 0})), true},
        {"touching faces", MakeOBB({1, 1, 1}, MakeYawAndMove(0, {2, 0, 0})), true},
        {"apart", MakeOBB({1, 1, 1}, MakeYawAndMove(0, {2.01f, 0, 0})), false},
        {"turned corner poking in", MakeOBB({1, 1, 1}, MakeYawAndMove(45, {2.3f, 0, 0})), true},
        {"turned corner short of it", MakeOBB({1, 1, 1}, MakeYawAndMove(45, {2.5f, 0, 0})), false},
        {"edges crossing", tiltedAt(2.7f), true},
        {"edges apart", tiltedAt(3.0f), false},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(cube.Intersects(c.other), c.intersects) << c.name;
        EXPECT_EQ(c.other.Intersects(cube), c.intersects) << c.name;
    }
}

// The ray is given as origin and direction, and tmin and tmax return where it enters and leaves,
// in multiples of the direction. A box wholly behind the origin is a miss.
TEST(OBB, IntersectRayCountsOnlyHitsAhead)
{
    const COBB box = MakeOBB({1, 2, 3}, CMatrix4f());
    struct SCase
    {
        const char* name;
        CVector3f origin, direction;
        bool hit;
        float tmin, tmax;
    };
    // Doubling the direction halves the results, from 4 and 6 to 2 and 3. From inside, tmin is the
    // smallest positive normal float rather than the negative entry value. The grazing ray reaches
    // y = 2 at t = 4, just as it enters the x slab, so both ends are 4; at slope 0.6 it leaves the
    // y slab at about 3.33, before reaching x = -1.
    const SCase cases[] = {
        {"straight in", {-5, 0, 0}, {1, 0, 0}, true, 4.0f, 6.0f},
        {"scaled direction", {-5, 0, 0}, {2, 0, 0}, true, 2.0f, 3.0f},
        {"from inside", {0, 0, 0}, {1, 0, 0}, true, 1.1754944e-38f, 1.0f},
        {"box behind", {5, 0, 0}, {1, 0, 0}, false, 0, 0},
        {"parallel outside the slab", {-5, 3, 0}, {1, 0, 0}, false, 0, 0},
        {"grazing an edge", {-5, 0, 0}, {1, 0.5f, 0}, true, 4.0f, 4.0f},
        {"passing the edge", {-5, 0, 0}, {1, 0.6f, 0}, false, 0, 0},
    };
    for (const SCase& c : cases)
    {
        // Both are reset for each case so that no result carries over from the one before; on a
        // miss they are not checked.
        float tmin = -1.0f, tmax = -1.0f;
        ASSERT_EQ(box.IntersectRay(c.origin, c.direction, tmin, tmax), c.hit) << c.name;
        if (!c.hit)
            continue;
        EXPECT_FLOAT_EQ(tmin, c.tmin) << c.name;
        EXPECT_FLOAT_EQ(tmax, c.tmax) << c.name;
    }

    // The turned box is 3 deep along x around 10, so the ray from the origin enters at 7 and
    // leaves at 13.
    const COBB turned = MakeOBB({1, 2, 3}, MakeYawAndMove(90.0f, {10, 0, 0}));
    float tmin = 0.0f, tmax = 0.0f;
    ASSERT_TRUE(turned.IntersectRay({0, 0, 0}, {1, 0, 0}, tmin, tmax));
    EXPECT_FLOAT_EQ(tmin, 7.0f);
    EXPECT_FLOAT_EQ(tmax, 13.0f);
}

TEST(OBB, CornersComeInTheirFixedOrder)
{
    const COBB box = MakeOBB({1, 2, 3}, MakeYawAndMove(0.0f, {10, 20, 30}));
    CVector3f corners[8];
    box.GetCorners(corners);
    // Read as bits, the index picks the signs: 4 means -x, 2 means -z and 1 means -y. Corner 5 is
    // thus -x, -y, +z, or (9, 18, 33). Code that indexes corners by number depends on this order.
    const CVector3f expected[8] = {{11, 22, 33}, {11, 18, 33}, {11, 22, 27}, {11, 18, 27},
                                   {9, 22, 33},  {9, 18, 33},  {9, 22, 27},  {9, 18, 27}};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(VectorNear(corners[i], expected[i])) << i;
}

TEST(Plane, FromPointsFollowsTheWindingAndHoldsItsPoints)
{
    const CVector3f a(0, 0, 5), b(1, 0, 5), c(0, 1, 5);
    // The normal follows (b - a) x (c - a), here (1, 0, 0) x (0, 1, 0) = (0, 0, 1), and w is minus
    // its dot product with a point of the plane, so -5.
    const CVector4f plane = PlaneFromPoints(a, b, c);
    EXPECT_EQ(plane, CVector4f(0, 0, 1, -5));
    for (const CVector3f& p : {a, b, c})
        EXPECT_FLOAT_EQ(plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w, 0.0f);
    // Swapping two points reverses the winding, which negates all four components: the same plane
    // facing the other way.
    const CVector4f other = PlaneFromPoints(a, c, b);
    EXPECT_EQ(other, CVector4f(0, 0, -1, 5));
}

// Points that span no plane have a zero cross product, as with edges (1, 2, 3) and (2, 4, 6).
// Normalizing it would divide by zero, and a NaN would fail these comparisons.
TEST(Plane, CollinearOrCoincidentPointsGiveZeros)
{
    const CVector3f a(1, 2, 3);
    for (const CVector4f& plane :
         {PlaneFromPoints(a, a, a), PlaneFromPoints(a, CVector3f(2, 4, 6), CVector3f(3, 6, 9))})
    {
        EXPECT_EQ(plane.x, 0.0f);
        EXPECT_EQ(plane.y, 0.0f);
        EXPECT_EQ(plane.z, 0.0f);
        EXPECT_EQ(plane.w, 0.0f);
    }
}
