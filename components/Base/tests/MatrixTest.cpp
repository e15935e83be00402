/*
 * Checks CMatrix4f and CMatrix3f by transforming points, by rebuilding matrices from extracted
 * values and by comparing with products of simple rotations. Vectors are rows, so in a * b the
 * left operand applies first and the translation sits in row 3. A default CMatrix4f is the
 * identity, which the tests use both as a starting point and as an expected result. SampleAffine
 * supplies a general matrix, so that shortcuts valid just for pure rotations show up as failures.
 */
#include "Base/Matrix.h"
#include "Base/Quaternion.h"
#include "MathTestUtil.h"

#include <gtest/gtest.h>

namespace
{
// Because of the scale and shear, the inverse of the upper 3x3 is not its transpose. The
// translation is set last and does not touch those elements.
CMatrix4f SampleAffine()
{
    CMatrix4f m;
    m.SetRotationXYZ(CVector3f(0.3f, -0.7f, 1.1f));
    m.m[0][0] *= 2.0f; // some scale and shear, still invertible
    m.m[1][2] += 0.4f;
    m.SetTranslation(CVector3f(5, -3, 8));
    return m;
}

CMatrix4f MakeTranslation(const CVector3f& p)
{
    CMatrix4f m;
    m.SetTranslation(p);
    return m;
}
} // namespace

TEST(Matrix4, ProductTransformsByTheLeftOperandFirst)
{
    const CMatrix4f a = SampleAffine();
    CMatrix4f b = MakeRotationY(0.9f);
    b.SetTranslation(CVector3f(-1, 2, 0.5f));
    const CVector3f p(1.5f, -2, 3);

    CMatrix4f ab;
    CMatrix4f::Multiply(ab, a, b);
    // Transforming by the product must equal transforming by a and then by b; the reverse order
    // would give another point.
    EXPECT_TRUE(VectorNear(CVector3f::TransformCoord(p, ab),
                           CVector3f::TransformCoord(CVector3f::TransformCoord(p, a), b), 1e-4f));

    // Translate then rotate: the offset itself is rotated.
    CMatrix4f tr;
    // The origin moves to (1, 0, 0) and the quarter turn about z takes that to (0, 1, 0). In the
    // other order it would end at (1, 0, 0).
    CMatrix4f::Multiply(tr, MakeTranslation(CVector3f(1, 0, 0)), MakeRotationZ(kHalfPiF));
    EXPECT_TRUE(VectorNear(CVector3f::TransformCoord(CVector3f(), tr), CVector3f(0, 1, 0)));
}

TEST(Matrix4, MultiplyAgreesWithInPlaceAndOperatorsWhenAliased)
{
    const CMatrix4f a = SampleAffine();
    const CMatrix4f b = MakeRotationX(-0.4f);
    CMatrix4f expected;
    CMatrix4f::Multiply(expected, a, b);

    CMatrix4f inPlace = a;
    inPlace.MultiplyInPlace(b);
    CMatrix4f timesEquals = a;
    timesEquals *= b;
    // The output is also an input here. Elements written too early would corrupt later sums, so
    // the product must be finished, or its inputs copied, before it is stored.
    CMatrix4f aliasedLeft = a;
    CMatrix4f::Multiply(aliasedLeft, aliasedLeft, b);
    CMatrix4f aliasedRight = b;
    CMatrix4f::Multiply(aliasedRight, a, aliasedRight);

    // Equality is exact, so the different forms must also round alike.
    EXPECT_EQ(inPlace, expected);
    EXPECT_EQ(timesEquals, expected);
    EXPECT_EQ(a * b, expected);
    EXPECT_EQ(aliasedLeft, expected);
    EXPECT_EQ(aliasedRight, expected);
}

// Positive quarter turns take y to z, z to x and x to y. TransformNormal leaves the translation
// out, so that is checked separately.
TEST(Matrix4, AxisRotationsTurnCounterClockwise)
{
    struct SCase
    {
        CMatrix4f rotation;
        CVector3f from, to;
    } cases[] = {
        {MakeRotationX(kHalfPiF), {0, 1, 0}, {0, 0, 1}},
        {MakeRotationY(kHalfPiF), {0, 0, 1}, {1, 0, 0}},
        {MakeRotationZ(kHalfPiF), {1, 0, 0}, {0, 1, 0}},
    };
    for (const SCase& c : cases)
    {
        EXPECT_TRUE(VectorNear(CVector3f::TransformNormal(c.from, c.rotation), c.to));
        EXPECT_EQ(c.rotation.GetTranslation(), CVector3f());
        EXPECT_EQ(c.rotation.m[3][3], 1.0f);
    }
}

TEST(Matrix4, EulerAnglesRoundTrip)
{
    // The y angles stay within a quarter turn and x and z within a half turn, where the angles of
    // a rotation are unique. Outside that range the matrix would come back as different angles.
    const CVector3f cases[] = {{0.1f, 0.2f, 0.3f}, {-2.5f, 1.2f, 3.0f}, {1.0f, -1.3f, -0.4f}, {0, 0, 0}};
    for (const CVector3f& angles : cases)
    {
        CMatrix4f m;
        m.SetRotationXYZ(angles);
        // The rotation about x applies first, then y, then z.
        EXPECT_TRUE(
            MatrixNear(m, MakeRotationX(angles.x) * MakeRotationY(angles.y) * MakeRotationZ(angles.z)));
        CVector3f back;
        m.GetEulerAngles(back);
        EXPECT_TRUE(VectorNear(back, angles, 2e-5f));
    }
}

// With y at a quarter turn, x and z turn about the same line, so only their combination can be
// recovered. z is reported as 0 and x takes up the rest: for x = 0.4 and z = 0.9 that is -0.5 at
// +90 degrees and 1.3 at -90. The test therefore compares the rebuilt matrix, not the angles.
TEST(Matrix4, EulerAnglesAtGimbalLockKeepTheRotation)
{
    for (const float y : {kHalfPiF, -kHalfPiF})
    {
        CMatrix4f m;
        m.SetRotationXYZ(CVector3f(0.4f, y, 0.9f));
        CVector3f back;
        m.GetEulerAngles(back);
        EXPECT_EQ(back.y, y);
        EXPECT_EQ(back.z, 0.0f);
        CMatrix4f rebuilt;
        rebuilt.SetRotationXYZ(back);
        EXPECT_TRUE(MatrixNear(rebuilt, m));
    }
}

TEST(Matrix4, YawPitchRollRoundTrip)
{
    struct SAngles
    {
        float yaw, pitch, roll;
    } cases[] = {{0.3f, 0.2f, 0.1f}, {-2.8f, -1.1f, 2.0f}, {1.5f, 0.0f, -0.6f}};
    for (const SAngles& c : cases)
    {
        CMatrix4f m;
        // Roll about z applies first, then pitch about x, then yaw about y. Note the argument
        // orders: the setter takes yaw, pitch, roll, but GetYawPitchRoll returns pitch, yaw, roll.
        m.SetRotationEuler(c.yaw, c.pitch, c.roll);
        EXPECT_TRUE(MatrixNear(m, MakeRotationZ(c.roll) * MakeRotationX(c.pitch) * MakeRotationY(c.yaw)));
        float pitch = 0, yaw = 0, roll = 0;
        m.GetYawPitchRoll(pitch, yaw, roll);
        EXPECT_NEAR(yaw, c.yaw, 2e-5f);
        EXPECT_NEAR(pitch, c.pitch, 2e-5f);
        EXPECT_NEAR(roll, c.roll, 2e-5f);
    }
}

TEST(Matrix4, YawPitchRollStraightUpOrDownKeepsTheRotation)
{
    for (const float pitch : {kHalfPiF, -kHalfPiF})
    {
        CMatrix4f m;
        m.SetRotationEuler(0.7f, pitch, 0.3f);
        float p = 0, yaw = 0, roll = 0;
        m.GetYawPitchRoll(p, yaw, roll);
        // Rounding can push a matrix element slightly past 1, for which an arcsine gives NaN. Yaw
        // and roll are not compared on their own, as just their combination is fixed here.
        EXPECT_FALSE(std::isnan(p));
        CMatrix4f rebuilt;
        rebuilt.SetRotationEuler(yaw, p, roll);
        EXPECT_TRUE(MatrixNear(rebuilt, m, 1e-4f));
    }
}

TEST(Matrix4, InvertGivesTheInverse)
{
    CMatrix4f m = SampleAffine();
    // Column 3 is no longer (0, 0, 0, 1), so an inverse that assumes an affine matrix would fail.
    m.m[0][3] = 0.2f; // a projective column too
    CMatrix4f inv = m;
    EXPECT_TRUE(inv.Invert());
    EXPECT_TRUE(MatrixNear(m * inv, CMatrix4f(), 1e-4f));
    EXPECT_TRUE(MatrixNear(inv * m, CMatrix4f(), 1e-4f));
}

TEST(Matrix4, InvertOfASingularMatrixIsTheIdentity)
{
    CMatrix4f zero;
    zero *= 0.0f;
    CMatrix4f repeatedRow = SampleAffine();
    // Row 1 becomes a copy of row 0, including its fourth element, which makes the determinant
    // zero.
    repeatedRow.SetRow(1, repeatedRow.GetRow(0), repeatedRow.m[0][3]);
    CMatrix4f flat; // projects everything onto the x-y plane
    flat.SetScale(CVector3f(2, 3, 0));
    // m is a copy, since Invert works in place. On failure it returns false and overwrites the
    // matrix with the identity instead of leaving the input, so a caller needing the original must
    // keep it.
    for (CMatrix4f m : {zero, repeatedRow, flat})
    {
        EXPECT_FALSE(m.Invert());
        EXPECT_EQ(m, CMatrix4f());
    }
}

TEST(Matrix4, RotateAxisAngleAppendsThePartsRotation)
{
    // The formula turns clockwise (looking down the axis) for a positive angle:
    // it is the row-vector rotation by -angle.
    const CVector3f axis = [] {
        CVector3f a(1, 2, -2);
        a.Normalize();
        return a;
    }();
    const float angle = 0.8f;
    const float c = std::cos(angle), s = std::sin(angle), t = 1 - c;

    const CMatrix4f start = SampleAffine();
    CMatrix4f m = start;
    m.RotateAxisAngle(axis, angle);

    CQuaternion q;
    q.FromAxisAngle(axis, -angle);
    // The new rotation is multiplied on the right, so it applies after what m already held. The
    // quaternion takes -angle to match the clockwise sense.
    EXPECT_TRUE(MatrixNear(m, start * MakeQuaternionMatrix(q), 1e-5f));

    CMatrix4f r;
    r.RotateAxisAngle(CVector3f(0, 0, 1), angle);
    EXPECT_TRUE(MatrixNear(r, MakeRotationZ(-angle)));
    // Row 0 as written: (c + t x^2, t x y - z s, t x z + y s).
    CMatrix4f general;
    general.RotateAxisAngle(axis, angle);
    EXPECT_NEAR(general.m[0][1], t * axis.x * axis.y - axis.z * s, 1e-6f);
    EXPECT_NEAR(general.m[0][2], t * axis.x * axis.z + axis.y * s, 1e-6f);
    // A rotation leaves its own axis in place.
    EXPECT_TRUE(VectorNear(CVector3f::TransformNormal(axis, general), axis));
}

TEST(Matrix4, OrthographicAsStated)
{
    CMatrix4f m;
    m.SetPerspectiveFov(1.0f, 1.0f, 1.0f, 2.0f); // leftovers must be cleared
    m.SetOrthographic(800, 600, 2, 10);
    // expected starts as the identity, so the elements not set below must be 0, or 1 at m[3][3].
    CMatrix4f expected;
    expected.m[0][0] = 2.0f / 800;
    expected.m[1][1] = 2.0f / 600;
    expected.m[2][2] = -1.0f / 8;
    expected.m[3][2] = 2.0f / 8; // near / (far - near)
    EXPECT_EQ(m, expected);
}

TEST(Matrix4, PerspectiveMapsNearAndFarToZeroAndOne)
{
    CMatrix4f fov;
    fov.SetPerspectiveFov(1.2f, 1.5f, 0.5f, 100.0f);
    // The camera looks along -z, so the near plane is at z = -0.5 and the far plane at -100. Depth
    // is clip.z / clip.w, 0 at near and 1 at far.
    for (const auto& [z, depth] : {std::pair{-0.5f, 0.0f}, std::pair{-100.0f, 1.0f}})
    {
        const CVector4f clip = CVector4f::Transform(CVector4f(0.3f, -0.2f, z, 1), fov);
        EXPECT_NEAR(clip.z / clip.w, depth, 1e-5f);
    }
    // The first argument is the full vertical angle, so 1.2 gives tan(0.6); the horizontal scale
    // is that divided by the aspect ratio 1.5.
    EXPECT_FLOAT_EQ(fov.m[1][1], 1.0f / std::tan(0.6f));
    EXPECT_FLOAT_EQ(fov.m[0][0], fov.m[1][1] / 1.5f);

    // A symmetric off-centre frustum is the same projection.
    const float top = 0.5f * std::tan(0.6f), right = top * 1.5f;
    CMatrix4f offCenter;
    offCenter.SetPerspectiveOffCenter(-right, right, -top, top, 0.5f, 100.0f);
    EXPECT_TRUE(MatrixNear(offCenter, fov, 1e-5f));

    CMatrix4f shifted;
    shifted.SetPerspectiveOffCenter(0, 2, -1, 3, 1, 10);
    // The offsets are (left + right) / (right - left) = 2 / 2 and (bottom + top) / (top - bottom)
    // = 2 / 4.
    EXPECT_FLOAT_EQ(shifted.m[2][0], 1.0f);
    EXPECT_FLOAT_EQ(shifted.m[2][1], 0.5f);
}

TEST(Matrix4, LookAtViewAndWorldAreInverses)
{
    const CVector3f eye(3, 4, 5), target(-1, 2, 0), up(0, 1, 0);
    CMatrix4f view, world;
    // The arguments run target, output, eye, up; target and eye have the same type, so swapping
    // them would still compile.
    CMatrix4f::SetLookAt(target, view, eye, up);
    CMatrix4f::SetLookAtWorld(target, world, eye, up);

    EXPECT_TRUE(VectorNear(CVector3f::TransformCoord(eye, view), CVector3f()));
    const float distance = CVector3f::Distance(eye, target);
    // The eye becomes the origin and the target lies straight ahead on -z, at distance sqrt(45),
    // about 6.7.
    EXPECT_TRUE(VectorNear(CVector3f::TransformCoord(target, view), CVector3f(0, 0, -distance), 1e-5f));
    EXPECT_TRUE(MatrixNear(view * world, CMatrix4f()));
    EXPECT_EQ(world.GetTranslation(), eye);
    EXPECT_GT(world.m[1][1], 0.0f); // the camera's y axis leans up
}

TEST(Matrix4, OrthonormalizeKeepsTheForwardRow)
{
    CMatrix4f m;
    m.SetRow(0, CVector3f(2, 0.3f, 0.1f), 0);
    m.SetRow(1, CVector3f(0.2f, 3, 0), 0);
    m.SetRow(2, CVector3f(0, 0.5f, 4), 0);
    m.SetTranslation(CVector3f(7, 8, 9));
    // Row 2 is saved before the call because it is the reference: its direction must survive,
    // while the x and y rows are rebuilt around it.
    CVector3f forward = m.GetRow(2);
    forward.Normalize();

    m.Orthonormalize();
    const CVector3f x = m.GetRow(0), y = m.GetRow(1), z = m.GetRow(2);
    EXPECT_TRUE(VectorNear(z, forward));
    EXPECT_NEAR(x.Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(y.Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(CVector3f::Dot(x, z), 0.0f, 1e-6f);
    EXPECT_NEAR(CVector3f::Dot(x, y), 0.0f, 1e-6f);
    EXPECT_TRUE(VectorNear(CVector3f::Cross(x, y), z)); // right-handed
    EXPECT_EQ(m.GetTranslation(), CVector3f(7, 8, 9));
}

TEST(Matrix4, TransposesSumAndScale)
{
    const CMatrix4f a = SampleAffine();
    CMatrix4f full = a, upper = a;
    full.Transpose();
    upper.Transpose3x3();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_EQ(full.m[i][j], a.m[j][i]);
            // Transpose3x3 swaps just the upper 3x3, so the translation row and the fourth column
            // stay in place.
            EXPECT_EQ(upper.m[i][j], (i < 3 && j < 3) ? a.m[j][i] : a.m[i][j]);
        }

    CMatrix4f sum = a;
    sum += a;
    EXPECT_EQ(sum.m[3][0], 2 * a.m[3][0]);
    // The sum covers all 16 elements, so m[3][3] becomes 1 + 1 = 2 and the result is no longer an
    // affine matrix.
    EXPECT_EQ(sum.m[3][3], 2.0f);

    CMatrix4f scale;
    scale.SetScale(CVector3f(2, 3, 4));
    EXPECT_EQ(CVector3f::TransformCoord(CVector3f(1, 1, 1), scale), CVector3f(2, 3, 4));
    EXPECT_EQ(scale.m[3][3], 1.0f);
}

TEST(Matrix4, QuaternionPositionRoundTrip)
{
    CQuaternion q;
    q.FromAxisAngle(CVector3f(0, 0.6f, 0.8f), 2.2f);
    CMatrix4f m;
    m.FromQuaternionPosition(q, CVector3f(4, -5, 6));
    EXPECT_EQ(m.GetTranslation(), CVector3f(4, -5, 6));
    EXPECT_EQ(m.m[3][3], 1.0f);

    CQuaternion back;
    CVector3f p;
    m.ToQuaternionPosition(back, p);
    // q and -q give the same matrix, so the sign that comes back is not fixed and a plain
    // comparison could fail.
    EXPECT_TRUE(SameRotation(back, q));
    EXPECT_EQ(p, CVector3f(4, -5, 6));
}

TEST(Matrix3, MultiplyIsSecondTimesFirst)
{
    // Copies the upper 3x3, dropping the translation and the fourth column.
    auto rotation3 = [](const CMatrix4f& m) {
        CMatrix3f r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m.m[i][j];
        return r;
    };
    const CMatrix3f a = rotation3(MakeRotationX(0.7f)), b = rotation3(MakeRotationZ(-1.3f));
    CMatrix3f out;
    // CMatrix3f::Multiply takes its operands in the opposite sense to CMatrix4f::Multiply, and to
    // its own MultiplyInPlace below. The two rotations are about different axes and do not
    // commute, so a swapped order would be noticed.
    CMatrix3f::Multiply(out, a, b); // B x A: transforms by b first
    const CVector3f v(1, 2, 3);
    const CVector3f viaB = CMatrix3f::TransformVector(b, v.x, v.y, v.z);
    EXPECT_TRUE(VectorNear(CMatrix3f::TransformVector(out, v.x, v.y, v.z),
                           CMatrix3f::TransformVector(a, viaB.x, viaB.y, viaB.z)));

    CMatrix3f inPlace = a; // a x b: transforms by a first
    inPlace.MultiplyInPlace(b);
    const CVector3f viaA = CMatrix3f::TransformVector(a, v.x, v.y, v.z);
    EXPECT_TRUE(VectorNear(CMatrix3f::TransformVector(inPlace, v.x, v.y, v.z),
                           CMatrix3f::TransformVector(b, viaA.x, viaA.y, viaA.z)));
}
