/*
 * Checks the conversions between Euler angles, quaternions and matrices, and the Compose, Rotate
 * and LookAt calls that work with rotations. For the Euler orders the expected side is a product
 * of plain single-axis matrices, so an error in the quaternion code cannot cancel itself out.
 * Where different angles or quaternions could describe the same turn, results are compared as
 * matrices or mapped points. Points are row vectors, so the leftmost matrix of a product acts
 * first.
 */
#include "Kernel/VRMatrix.h"
#include "Kernel/VRQuaternion.h"
#include "Kernel/VRRotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

using namespace Vireo;

namespace
{
constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2;

// Elementary rotations written out for row vectors, independent of the quaternion code.
CMatrix ElementaryRotation(int axis, float a)
{
    // With row vectors each row is the image of an axis. A positive turn carries y towards z about
    // x, z towards x about y, and x towards y about z, which is why the minus sign sits in the
    // first row for y alone.
    const float c = std::cos(a), s = std::sin(a);
    if (axis == 0)
        return CMatrix(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    if (axis == 1)
        return CMatrix(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return CMatrix(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

CMatrix RotationMatrix(const CRotation& angles, uint32_t order)
{
    CMatrix m;
    CQuaternion(SEulerAngles{angles, order}).ToMatrix(m);
    return m;
}

CVector3 MapPoint(const CMatrix& m, CVector3 p) { return p.Transform(m, true); }

void ExpectPointNear(const CVector3& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

struct SRotationRecorder : CVector3::INotify
{
    void OnChanged(int32_t, const CVector3& value) override { seen.push_back(value); }
    std::vector<CVector3> seen;
};
} // namespace

// The 24 orders: the axes each code turns about (first i, then j, then h), its
// frame, and angles inside its safe range. Three different axes: |x| below a
// quarter turn, y and z below a half turn. First axis repeated: x strictly
// between 0 and -pi for even parity (codes 2, 3, 10, 11, 18, 19), between 0 and
// pi for odd parity; y and z below a half turn.
TEST(VREulerOrder, EveryOrderDecodesComposesAndRoundTrips)
{
    struct SOrder
    {
        uint32_t code;
        int i, j, h;
        bool rotating;
        float x, y, z;
    };
    enum : int
    {
        X,
        Y,
        Z
    };
    // The code packs the other columns into five bits: bit 0 is the rotating frame, bit 1 a
    // repeated first axis, bit 2 odd parity, bits 3 and 4 the first axis. Code 13 is 01101 in
    // binary: rotating, three different axes, odd, starting at Y, hence Y, X, Z.
    const SOrder orders[] = {
        {0, X, Y, Z, false, 0.7f, -2.5f, 1.9f},   {1, X, Y, Z, true, -1.3f, 2.9f, -0.4f},
        {2, X, Y, X, false, -0.4f, 1.2f, -3.0f},  {3, X, Y, X, true, -2.8f, -0.9f, 2.2f},
        {4, X, Z, Y, false, 1.5f, 0.3f, -2.7f},   {5, X, Z, Y, true, -0.2f, -3.1f, 0.8f},
        {6, X, Z, X, false, 0.3f, 2.6f, 1.1f},    {7, X, Z, X, true, 3.0f, -1.7f, -2.9f},
        {8, Y, Z, X, false, -0.9f, 1.0f, 3.1f},   {9, Y, Z, X, true, 1.1f, -2.0f, -1.6f},
        {10, Y, Z, Y, false, -1.6f, 2.8f, 0.5f},  {11, Y, Z, Y, true, -0.1f, -0.6f, -1.2f},
        {12, Y, X, Z, false, -0.6f, 3.0f, -2.2f}, {13, Y, X, Z, true, 0.4f, -1.4f, 2.5f},
        {14, Y, X, Y, false, 2.2f, 0.7f, -0.8f},  {15, Y, X, Y, true, 0.9f, -2.4f, 2.9f},
        {16, Z, X, Y, false, 1.4f, -0.2f, 0.6f},  {17, Z, X, Y, true, -0.8f, 2.1f, -3.0f},
        {18, Z, X, Z, false, -3.0f, -1.1f, 1.4f}, {19, Z, X, Z, true, -1.0f, 3.1f, -0.3f},
        {20, Z, Y, X, false, 0.1f, 2.4f, -1.9f},  {21, Z, Y, X, true, -1.5f, -2.8f, 1.3f},
        {22, Z, Y, Z, false, 1.7f, -0.5f, 2.7f},  {23, Z, Y, Z, true, 0.2f, 1.6f, -2.6f},
    };
    for (const SOrder& o : orders)
    {
        SCOPED_TRACE(testing::Message() << "order " << o.code);
        const SEulerOrderAxes axes = DecodeEulerOrder(o.code);
        EXPECT_EQ(axes.i, o.i);
        EXPECT_EQ(axes.j, o.j);
        EXPECT_EQ(axes.h, o.h);
        EXPECT_EQ(axes.rotatingFrame, o.rotating);
        EXPECT_EQ(DecodeEulerOrder(o.code + 32).h, o.h); // only five bits count

        // The rotation turns about h by -a3, then j by -a2, then i by -a1, with
        // (a1, a2, a3) = (-y, -x, -z) and a1, a3 exchanged in a rotating frame.
        float a1 = -o.y, a2 = -o.x, a3 = -o.z;
        // For code 0 the angles (0.7, -2.5, 1.9) mean Z by 1.9, then Y by 0.7, then X by -2.5. For
        // code 1 the exchange makes (-1.3, 2.9, -0.4) mean Z by 2.9, then Y by -1.3, then X by
        // -0.4: x stays with the middle axis while y and z trade places.
        if (o.rotating)
            std::swap(a1, a3);
        CMatrix expected = ElementaryRotation(o.h, -a3);
        expected.MultiplyAffine(ElementaryRotation(o.j, -a2));
        expected.MultiplyAffine(ElementaryRotation(o.i, -a1));
        EXPECT_TRUE(RotationMatrix(CRotation(o.x, o.y, o.z), o.code) == expected);

        const CQuaternion q(SEulerAngles{CRotation(o.x, o.y, o.z), o.code});
        const SEulerAngles back = q.ToEuler(o.code);
        EXPECT_EQ(back.order, o.code);
        EXPECT_EQ(back.angles.GetTarget(), nullptr);
        EXPECT_NEAR(back.angles.x, o.x, 1e-4f);
        EXPECT_NEAR(back.angles.y, o.y, 1e-4f);
        EXPECT_NEAR(back.angles.z, o.z, 1e-4f);
    }
}

TEST(VREulerOrder, KernelOrderTurnsAboutZThenXThenY)
{
    const CRotation r(0.4f, -1.1f, 2.3f);
    CMatrix expected = ElementaryRotation(2, r.z);
    expected.MultiplyAffine(ElementaryRotation(0, r.x));
    expected.MultiplyAffine(ElementaryRotation(1, r.y));
    EXPECT_TRUE(RotationMatrix(r, kEulerOrderKernel) == expected);

    const CMatrix quarterY = RotationMatrix(CRotation(0, kQuarterTurn, 0), kEulerOrderKernel);
    ExpectPointNear(MapPoint(quarterY, CVector3(1, 0, 0)), 0, 0, -1);
    ExpectPointNear(MapPoint(quarterY, CVector3(0, 0, 1)), 1, 0, 0);
}

TEST(VREulerOrder, GimbalLockPutsTheWholeTurnIntoTheFirstAngle)
{
    // With x at a quarter turn, the z and y turns share one axis and just their difference, 0.3 -
    // 0.5 = -0.2, is determined. The original y and z therefore cannot be expected back; z comes
    // out as 0, and the matrix comparison shows that the rotation itself survived.
    const CMatrix locked = RotationMatrix(CRotation(kQuarterTurn, 0.3f, 0.5f), kEulerOrderKernel);
    CQuaternion q;
    q.FromMatrix(locked);
    const SEulerAngles back = q.ToEuler(kEulerOrderKernel);
    EXPECT_EQ(back.angles.z, 0.0f);
    EXPECT_NEAR(back.angles.x, kQuarterTurn, 1e-3f);
    EXPECT_TRUE(RotationMatrix(back.angles, kEulerOrderKernel) == locked);
}

TEST(VRQuaternion, NormalizeFallsBackToIdentity)
{
    struct SCase
    {
        CQuaternion in, out;
    };
    const SCase cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 1}},       {{0, 0, 0.0009f, 0}, {0, 0, 0, 1}}, // squared norm below 1e-6
        {{0, 0, 0, 2}, {0, 0, 0, 1}},       {{0.6f, 0, 0, 0.8f}, {0.6f, 0, 0, 0.8f}},
        {{0, 3, 0, 4}, {0, 0.6f, 0, 0.8f}},
    };
    for (const SCase& c : cases)
    {
        CQuaternion q = c.in;
        q.Normalize();
        EXPECT_FLOAT_EQ(q.x, c.out.x);
        EXPECT_FLOAT_EQ(q.y, c.out.y);
        EXPECT_FLOAT_EQ(q.z, c.out.z);
        EXPECT_FLOAT_EQ(q.w, c.out.w);
    }
}

TEST(VRQuaternion, MatrixConversionsAgree)
{
    CQuaternion q;
    q.FromMatrix(CMatrix());
    EXPECT_FLOAT_EQ(q.w, 1.0f);
    EXPECT_FLOAT_EQ(q.x, 0.0f);

    // A half turn about x has trace 1 - 1 - 1 = -1 and w = 0, so the other components cannot be
    // found by dividing by w.
    q.FromMatrix(CMatrix(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1));
    EXPECT_FLOAT_EQ(q.x, 1.0f);
    EXPECT_FLOAT_EQ(q.w, 0.0f);

    // Turns near a half turn take the branch without a positive trace, about each axis.
    const CRotation nearHalfTurns[] = {{3.0f, 0, 0}, {0, -3.0f, 0}, {0, 0, 2.9f}, {1.2f, 2.5f, -2.0f}};
    for (const CRotation& r : nearHalfTurns)
    {
        const CMatrix rotation = RotationMatrix(r, kEulerOrderKernel);
        CMatrix back;
        q.FromMatrix(rotation).ToMatrix(back);
        // Compared as matrices, since q and -q stand for the same rotation.
        EXPECT_TRUE(back == rotation);

        // Not a rotation any more: the result is still of unit length.
        CMatrix scaled = rotation;
        scaled.Scale(CVector3(3, 3, 3));
        q.FromMatrix(scaled);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    }

    CMatrix kept(9, 9, 9, 5, 9, 9, 9, 6, 9, 9, 9, 7, 1, 2, 3, 8);
    // Distinct values in the fourth row and column show that replacing the upper 3x3 part leaves
    // both where they were.
    kept.SetRotationPart(CQuaternion());
    EXPECT_TRUE(kept == CMatrix(1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 1, 2, 3, 8));
}

TEST(VRQuaternion, AxisAngleTakesTheAxisAsGiven)
{
    CQuaternion q;
    q.FromAxisAngle(SAxisAngle{CVector3(0, 2, 0), 2 * kQuarterTurn});
    // (0, 2, 0, 0) normalised afterwards.
    EXPECT_NEAR(q.y, 1.0f, 1e-6f);
    EXPECT_NEAR(q.w, 0.0f, 1e-6f);
    // A zero axis leaves just w = cos(0.5), about 0.88, and normalising turns that into the
    // identity.
    q.FromAxisAngle(SAxisAngle{CVector3(0, 0, 0), 1.0f});
    EXPECT_FLOAT_EQ(q.w, 1.0f);
}

TEST(VRMatrixCompose, MapsThroughPivotScaleRotationAndPosition)
{
    CMatrix m;
    // A leftover element shows that Compose overwrites the matrix instead of multiplying onto it.
    m._12 = 5;
    m.Compose(CVector3(0, 0, 0), SEulerAngles{}, CVector3(1, 1, 1), CVector3(0, 0, 0));
    EXPECT_TRUE(m.IsIdentity());

    m.Compose(CVector3(10, 0, 0), SEulerAngles{}, CVector3(2, 2, 2), CVector3(1, 2, 3));
    // The pivot lands on the position. The origin goes to (0 - 1) * 2 + 10 = 8 in x, and to -4 and
    // -6 in y and z.
    ExpectPointNear(MapPoint(m, CVector3(1, 2, 3)), 10, 0, 0);
    ExpectPointNear(MapPoint(m, CVector3(0, 0, 0)), 8, -4, -6);

    const CVector3 position(4, -5, 6), scale(2, 0.5f, 3), pivot(1, 1, -2);
    const CRotation angles(0.5f, -2.0f, 1.2f);
    m.Compose(position, SEulerAngles{angles, kEulerOrderKernel}, scale, pivot);
    const CMatrix rotation = RotationMatrix(angles, kEulerOrderKernel);
    for (const CVector3& u : {CVector3(0, 0, 0), CVector3(1, 2, 3), CVector3(-4, 0.5f, 7)})
    {
        // Spells out the order Compose must follow: subtract the pivot, scale along the local
        // axes, rotate, add the position. Scaling after the rotation would stretch along other
        // axes, and the uneven scale makes that visible.
        const CVector3 d = u - pivot;
        const CVector3 expected =
            MapPoint(rotation, CVector3(d.x * scale.x, d.y * scale.y, d.z * scale.z)) + position;
        const CVector3 actual = MapPoint(m, u);
        ExpectPointNear(actual, expected.x, expected.y, expected.z);
    }
    EXPECT_EQ(m._14, 0.0f);
    EXPECT_EQ(m._44, 1.0f);

    // And the inverse brings every point back.
    CMatrix inverse = m;
    // A rotation has determinant 1 and a move does not change it, so the product of the scales
    // remains: 2 * 0.5 * 3 = 3.
    EXPECT_NEAR(inverse.Invert(), scale.x * scale.y * scale.z, 1e-4f);
    const CVector3 back = MapPoint(inverse, MapPoint(m, CVector3(-4, 0.5f, 7)));
    EXPECT_NEAR(back.x, -4, 1e-4f);
    EXPECT_NEAR(back.y, 0.5f, 1e-4f);
    EXPECT_NEAR(back.z, 7, 1e-4f);
    ExpectPointNear(MapPoint(inverse, position), pivot.x, pivot.y, pivot.z);
}

TEST(VRMatrixCompose, RotateAppendsTheRotation)
{
    CMatrix m;
    m.Translate(CVector3(1, 0, 0));
    m.Rotate(CQuaternion(SEulerAngles{CRotation(0, kQuarterTurn, 0), kEulerOrderKernel}));
    // The origin is moved to (1, 0, 0) and then turned to (0, 0, -1). Had the rotation been put
    // first, it would end at (1, 0, 0).
    ExpectPointNear(MapPoint(m, CVector3(0, 0, 0)), 0, 0, -1);
}

TEST(VRLookAt, TurnsLocalZOntoTheDirection)
{
    struct SCase
    {
        CVector3 d;
        float x, y;
    };
    // A positive x turn tips local z towards -y, so looking straight up needs minus a quarter
    // turn. The zero direction has no heading and yields zero angles.
    const SCase cases[] = {
        {{0, 0, 1}, 0, 0}, {{1, 0, 0}, 0, kQuarterTurn},      {{0, 1, 0}, -kQuarterTurn, 0},
        {{0, 0, 0}, 0, 0}, {{0, 0, -3}, 0, 2 * kQuarterTurn},
    };
    for (const SCase& c : cases)
    {
        CRotation r;
        r.LookAt(c.d);
        EXPECT_NEAR(r.x, c.x, 1e-6f);
        EXPECT_NEAR(r.y, c.y, 1e-6f);
        EXPECT_EQ(r.z, 0.0f);
    }

    SRotationRecorder recorder;
    CRotation r(&recorder, 11);
    // Starts from a nonzero z so that the last check shows LookAt resetting it. Clearing the list
    // drops this Set's own call, leaving one entry per LookAt, not one per angle.
    r.Set(1, 2, 3);
    recorder.seen.clear();
    for (const CVector3& d : {CVector3(3, -2, 5), CVector3(-1, 4, -0.5f), CVector3(0.2f, -0.1f, -7)})
    {
        r.LookAt(d);
        CVector3 unit = d;
        unit.Normalize();
        const CVector3 localZ = MapPoint(RotationMatrix(r, kEulerOrderKernel), CVector3(0, 0, 1));
        ExpectPointNear(localZ, unit.x, unit.y, unit.z);
    }
    ASSERT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(recorder.seen.back().z, 0.0f);
}
