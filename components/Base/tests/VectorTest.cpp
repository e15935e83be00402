/*
 * Checks scalar helpers, vectors, matrix transforms, random directions and color unpacking against
 * hand-worked values. Exact comparison is used where the arithmetic is exact or the bits
 * themselves matter, and a tolerance where rotation or normalizing rounds. The random test depends
 * on the shared platform generator, so it reseeds before each of the two sequences it compares.
 */
#include "Base/Vector.h"
#include "Base/Color.h"
#include "Base/Random.h"
#include "Base/Scalar.h"
#include "MathTestUtil.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(ScalarMath, TiesAndNaNFallThroughToTheSecondOrFirstArgument)
{
    // +0 and -0 compare equal, so the sign shows which argument came back.
    EXPECT_TRUE(std::signbit(MaxF(0.0f, -0.0f)));  // b
    EXPECT_FALSE(std::signbit(MinF(0.0f, -0.0f))); // a
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A comparison with NaN is false, so MaxF falls through to its second argument: the number
    // here, the NaN in the next check.
    EXPECT_EQ(MaxF(nan, 1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(MaxF(1.0f, nan)));
    EXPECT_EQ(MaxF(2.0f, 1.0f), 2.0f);
    EXPECT_EQ(MinF(2.0f, 1.0f), 1.0f);
}

TEST(ScalarMath, ClampSaturateAbs)
{
    EXPECT_EQ(ClampF(5.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(ClampF(-5.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(ClampF(0.5f, 0.0f, 1.0f), 0.5f);
    EXPECT_EQ(SaturateF(-2.0f), 0.0f);
    EXPECT_EQ(SaturateF(0.25f), 0.25f);
    EXPECT_EQ(SaturateF(3.0f), 1.0f);
    // Checked by sign bit because -0 == 0 would pass an equality test.
    EXPECT_FALSE(std::signbit(AbsF(-0.0f)));
    EXPECT_EQ(AbsF(-3.5f), 3.5f);
}

TEST(ScalarMath, MoveTowardsStepsWithoutOvershoot)
{
    EXPECT_EQ(MoveTowardsF(2.0f, 2.0f, 100.0f, 1.0f), 2.0f);
    // The last two arguments multiply to the largest step: 2 * 0.5 = 1.
    EXPECT_FLOAT_EQ(MoveTowardsF(0.0f, 10.0f, 2.0f, 0.5f), 1.0f); // one unit of ten
    EXPECT_FLOAT_EQ(MoveTowardsF(10.0f, 0.0f, 2.0f, 0.5f), 9.0f); // same step downward
    EXPECT_EQ(MoveTowardsF(0.0f, 10.0f, 100.0f, 1.0f), 10.0f);    // clamped at the target
}

TEST(Vector3, ComparisonDotCrossLength)
{
    const CVector3f a(1, 2, 3), b(1, 2, 4);
    EXPECT_TRUE(a == CVector3f(1, 2, 3));
    EXPECT_TRUE(a != b);
    EXPECT_FALSE(a != a);
    EXPECT_EQ(CVector3f::Dot(a, b), 17.0f);
    EXPECT_EQ(CVector3f::Cross(CVector3f(1, 0, 0), CVector3f(0, 1, 0)), CVector3f(0, 0, 1));

    CVector3f out = a; // output aliasing an input
    // The result is (2, -1, 0). Storing x before y is computed would spoil it: y would become 3 *
    // 1 - 2 * 4 = -5.
    CVector3f::Cross(out, b, out);
    EXPECT_EQ(out, CVector3f(2 * 4 - 3 * 2, 3 * 1 - 1 * 4, 1 * 2 - 2 * 1));

    EXPECT_EQ(CVector3f(3, 4, 12).Length(), 13.0f);
    EXPECT_EQ(CVector3f(3, 4, 12).LengthSquared(), 169.0f);
    EXPECT_EQ(CVector3f::Distance(CVector3f(1, 1, 1), CVector3f(4, 5, 1)), 5.0f);
    EXPECT_EQ(CVector3f::DistanceSquared(CVector3f(1, 1, 1), CVector3f(4, 5, 1)), 25.0f);
    EXPECT_EQ(CVector3f(3, 100, 4).LengthXZ(), 5.0f);
    // Distance2D ignores z, whereas the horizontal distances below ignore y.
    EXPECT_EQ(Distance2D(CVector3f(0, 0, 7), CVector3f(3, 4, -7)), 5.0f);
    EXPECT_EQ(HorizontalDistance(CVector3f(1, 100, 1), CVector3f(4, -7, 5)), 5.0f);
    EXPECT_EQ(HorizontalDistanceSquared(CVector3f(1, 100, 1), CVector3f(4, -7, 5)), 25.0f);
    // Either order gives the same bits.
    const CVector3f p(0.1f, 2.0f, -7.3f), q(5.7f, -1.0f, 0.37f);
    EXPECT_EQ(HorizontalDistance(p, q), HorizontalDistance(q, p));
    CVector3f sum;
    CVector3f::Add(sum, a, b);
    EXPECT_EQ(sum, CVector3f(2, 4, 7));
}

TEST(Vector3, NormalizeScalesToUnitAndLeavesZeroAlone)
{
    CVector3f v(0, 3, 4);
    v.Normalize();
    EXPECT_TRUE(VectorNear(v, CVector3f(0, 0.6f, 0.8f)));
    CVector3f zero;
    zero.Normalize();
    // Dividing by the zero length would give NaN, which does not compare equal to zero.
    EXPECT_EQ(zero, CVector3f());
}

TEST(Vector3, ComponentwiseMinMaxLerpProjection)
{
    CVector3f lo(1, 5, -2), hi(1, 5, -2);
    lo.Min(CVector3f(0, 6, -3));
    hi.Max(CVector3f(0, 6, -3));
    EXPECT_EQ(lo, CVector3f(0, 5, -3));
    EXPECT_EQ(hi, CVector3f(1, 6, -2));

    CVector3f l(0, 0, 0);
    l.Lerp(CVector3f(4, 8, -4), 0.25f);
    EXPECT_EQ(l, CVector3f(1, 2, -1));

    // The factor is a multiple of the vector projected on, not a length: dot product 6 over
    // squared length 4 gives 1.5.
    EXPECT_FLOAT_EQ(CVector3f(2, 0, 0).ProjectionFactor(CVector3f(3, 7, 1)), 1.5f);
}

TEST(Vector3, TransformCoordUsesTranslationAndNormalDoesNot)
{
    CMatrix4f m = MakeRotationZ(kHalfPiF);
    m.SetTranslation(CVector3f(10, 20, 30));
    // The quarter turn takes (1, 0, 0) to (0, 1, 0), then the translation is added.
    // TransformNormal below stops after the turn.
    EXPECT_TRUE(VectorNear(CVector3f::TransformCoord(CVector3f(1, 0, 0), m), CVector3f(10, 21, 30)));
    CVector3f out;
    CVector3f::TransformCoord(CVector3f(1, 0, 0), m, out);
    EXPECT_TRUE(VectorNear(out, CVector3f(10, 21, 30)));
    EXPECT_TRUE(VectorNear(CVector3f::TransformNormal(CVector3f(1, 0, 0), m), CVector3f(0, 1, 0)));
    CVector3f::TransformNormal(CVector3f(0, 1, 0), m, out);
    EXPECT_TRUE(VectorNear(out, CVector3f(-1, 0, 0)));

    // The fourth column takes part in a four-component transform.
    m.m[0][3] = 2.0f;
    // Row 0 is (0, 1, 0, 2) and half of the translation row (10, 20, 30, 1) is added, giving (5,
    // 11, 15, 2.5).
    const CVector4f v = CVector4f::Transform(CVector4f(1, 0, 0, 0.5f), m);
    EXPECT_TRUE(VectorNear(v.XYZ(), CVector3f(5, 11, 15)));
    EXPECT_FLOAT_EQ(v.w, 2.5f);
}

TEST(Vector2, NormalizeRotateLerp)
{
    CVector2f v(3, 4);
    v.Normalize();
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.8f);

    CVector2f r(1, 0);
    r.Rotate(kHalfPiF); // counter-clockwise
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);

    CVector2f l(2, 2);
    l.Lerp(CVector2f(4, 0), 0.5f);
    EXPECT_EQ(l, CVector2f(3, 1));
    EXPECT_EQ(Distance2D(CVector2f(1, 1), CVector2f(4, 5)), 5.0f);
}

TEST(Vector3, RandomUnitDrawsXYZFromTheRunTimeGenerator)
{
    NPlatform::SRand(1234);
    // Separate variables fix the order of the draws as x, y, z; as constructor arguments their
    // order would be unspecified.
    const int rx = NPlatform::Rand(), ry = NPlatform::Rand(), rz = NPlatform::Rand();
    // Maps 0 to -1 and 32767 to 1. The division is done in double and narrowed before normalizing,
    // which matters because the comparison below is exact.
    CVector3f expected(static_cast<float>(rx / 16383.5 - 1.0), static_cast<float>(ry / 16383.5 - 1.0),
                       static_cast<float>(rz / 16383.5 - 1.0));
    expected.Normalize();

    // The same seed replays the three draws, so RandomUnit must consume them in the same order.
    NPlatform::SRand(1234);
    const CVector3f v = CVector3f::RandomUnit();
    EXPECT_EQ(v, expected);
    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR(CVector3f::RandomUnit().Length(), 1.0f, 1e-6f);
}

TEST(Color, DefaultsAreOpaqueWhiteAndTableBytesUnpackInMemoryOrder)
{
    EXPECT_EQ(CColor4f(), CColor4f(1, 1, 1, 1));
    EXPECT_EQ(CColor4ub(), CColor4ub(255, 255, 255, 255));

    // From the lowest byte up, entry 1 reads 00, 33, ff, 80 for r, g, b, a. Entry 0 is all zero,
    // so a wrong index would show.
    const uint32_t table[] = {0, 0x80ff3300u};
    const CColor4f c = UnpackColorBytes(table, 1);
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_FLOAT_EQ(c.g, 0x33 / 255.0f);
    EXPECT_EQ(c.b, 1.0f);
    EXPECT_FLOAT_EQ(c.a, 128 / 255.0f);
}
