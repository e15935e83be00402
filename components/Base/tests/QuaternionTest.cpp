#include "Base/Quaternion.h"
#include "MathTestUtil.h"

#include <gtest/gtest.h>

namespace
{
// Textbook Hamilton product p q, sixteen products.
CQuaternion HamiltonProduct(const CQuaternion& p, const CQuaternion& q)
{
    return {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
            p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

CQuaternion AxisAngle(const CVector3f& axis, float angle)
{
    CVector3f unit = axis;
    unit.Normalize();
    CQuaternion q;
    q.FromAxisAngle(unit, angle);
    return q;
}

const CQuaternion kSampleA = AxisAngle({1, 2, 3}, 0.9f);
const CQuaternion kSampleB = AxisAngle({-2, 0.5f, 1}, 2.4f);
} // namespace

TEST(Quaternion, MultiplyGivesBAAndTimesEqualsGivesAB)
{
    CQuaternion out;
    CQuaternion::Multiply(out, kSampleA, kSampleB);
    EXPECT_TRUE(SameRotation(out, HamiltonProduct(kSampleB, kSampleA), 1e-6f));
    EXPECT_GT(out.w * HamiltonProduct(kSampleB, kSampleA).w, 0.0f); // not merely the same rotation

    CQuaternion product = kSampleA;
    product *= kSampleB;
    EXPECT_TRUE(SameRotation(product, HamiltonProduct(kSampleA, kSampleB), 1e-6f));
    EXPECT_FALSE(SameRotation(product, out, 1e-3f));

    // out rotates by a first, then by b; as matrices that is Ma x Mb.
    const CVector3f v(0.3f, -1, 2);
    EXPECT_TRUE(VectorNear(CQuaternion::Rotate(v, out),
                           CQuaternion::Rotate(CQuaternion::Rotate(v, kSampleA), kSampleB)));
    EXPECT_TRUE(MatrixNear(MakeQuaternionMatrix(out),
                           MakeQuaternionMatrix(kSampleA) * MakeQuaternionMatrix(kSampleB)));

    CQuaternion aliased = kSampleA;
    CQuaternion::Multiply(aliased, aliased, kSampleB);
    EXPECT_EQ(aliased, out);
}

TEST(Quaternion, MatrixMatchesRotateAndTheAxisRotations)
{
    const CVector3f v(1, -2, 0.5f);
    EXPECT_TRUE(VectorNear(CVector3f::TransformNormal(v, MakeQuaternionMatrix(kSampleB)),
                           CQuaternion::Rotate(kSampleB, v)));
    EXPECT_TRUE(MatrixNear(MakeQuaternionMatrix(AxisAngle({1, 0, 0}, 0.7f)), MakeRotationX(0.7f)));
    EXPECT_TRUE(MatrixNear(MakeQuaternionMatrix(AxisAngle({0, 1, 0}, 0.7f)), MakeRotationY(0.7f)));
    EXPECT_TRUE(MatrixNear(MakeQuaternionMatrix(AxisAngle({0, 0, 1}, 0.7f)), MakeRotationZ(0.7f)));

    CMatrix4f m = MakeRotationX(1.0f); // row 3 and column 3 come from the identity
    m.SetTranslation(CVector3f(1, 2, 3));
    m.m[0][3] = 5.0f;
    kSampleA.ToMatrix(m);
    EXPECT_EQ(m.GetTranslation(), CVector3f());
    EXPECT_EQ(m.m[0][3], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
}

TEST(Quaternion, ToMatrixAndBackOnEveryBranch)
{
    // Most rotations take the trace branch; near half turns the largest
    // diagonal element picks one of the other three.
    const CQuaternion cases[] = {
        kSampleA,
        kSampleB,
        CQuaternion(),
        AxisAngle({1, 0.1f, 0.1f}, 3.14f),
        AxisAngle({0.1f, 1, 0.1f}, 3.14f),
        AxisAngle({0.1f, 0.1f, 1}, 3.14f),
        AxisAngle({1, 0, 0}, kPiF),
        AxisAngle({0, 0, 1}, kPiF),
    };
    for (const CQuaternion& q : cases)
    {
        CQuaternion back;
        back.FromMatrix(MakeQuaternionMatrix(q));
        EXPECT_TRUE(SameRotation(back, q, 2e-5f));
    }
    // Just above the trace threshold the trace branch loses some digits.
    const CQuaternion nearThreshold = AxisAngle({1, 0.1f, 0.1f}, 3.1f);
    CQuaternion back;
    back.FromMatrix(MakeQuaternionMatrix(nearThreshold));
    EXPECT_TRUE(SameRotation(back, nearThreshold, 1e-4f));
}

TEST(Quaternion, EulerFormsMatchTheirMatrixOrders)
{
    const float a = 0.4f, b = -1.1f, c = 2.3f;
    CQuaternion q;
    q.FromEuler(a, b, c);
    CMatrix4f xyz;
    xyz.SetRotationXYZ(CVector3f(a, b, c));
    EXPECT_TRUE(MatrixNear(MakeQuaternionMatrix(q), xyz));

    CQuaternion v;
    v.FromEulerVector(CVector3f(a, b, c)); // z first, then y, then x
    EXPECT_TRUE(MatrixNear(MakeQuaternionMatrix(v), MakeRotationZ(c) * MakeRotationY(b) * MakeRotationX(a)));
}

TEST(Quaternion, NormalizeAndInverse)
{
    CQuaternion q(1, 2, 2, 4);
    q.Normalize();
    EXPECT_NEAR(q.LengthSquared(), 1.0f, 1e-6f);
    CQuaternion zero(0, 0, 0, 0);
    zero.Normalize();
    EXPECT_EQ(zero, CQuaternion(0, 0, 0, 0));
    zero.Inverse();
    EXPECT_EQ(zero, CQuaternion(0, 0, 0, 0));

    CQuaternion scaled(0.5f, -1, 2, 3), inverse = scaled;
    inverse.Inverse();
    EXPECT_TRUE(SameRotation(HamiltonProduct(scaled, inverse), CQuaternion(), 1e-6f));
}

TEST(Quaternion, SlerpEndsAndMiddle)
{
    const CQuaternion from = AxisAngle({0, 1, 0}, 0.2f), to = AxisAngle({0, 1, 0}, 1.4f);
    CQuaternion r = to;
    CQuaternion::Slerp(from, r, 0.0f);
    EXPECT_EQ(r, to);
    r = to;
    CQuaternion::Slerp(from, r, 1.0f);
    EXPECT_TRUE(SameRotation(r, from, 1e-6f));
    r = to;
    CQuaternion::Slerp(from, r, 0.25f); // a quarter of the way from r to q
    EXPECT_TRUE(SameRotation(r, AxisAngle({0, 1, 0}, 1.1f), 1e-6f));

    // The short way round, even when q is given with the opposite sign.
    const CQuaternion negated(-from.x, -from.y, -from.z, -from.w);
    r = to;
    CQuaternion::Slerp(negated, r, 0.5f);
    EXPECT_TRUE(SameRotation(r, AxisAngle({0, 1, 0}, 0.8f), 1e-6f));

    // Nearly equal inputs take the linear blend.
    CQuaternion same = from;
    CQuaternion::Slerp(same, same, 0.5f);
    EXPECT_TRUE(SameRotation(same, from, 1e-6f));
}

TEST(Quaternion, AngleBetweenIgnoresSign)
{
    const CQuaternion q = AxisAngle({0, 0, 1}, 1.0f);
    EXPECT_NEAR(CQuaternion::AngleBetween(q, CQuaternion()), 0.5f, 1e-6f);
    EXPECT_NEAR(CQuaternion::AngleBetween(q, CQuaternion(-q.x, -q.y, -q.z, -q.w)), 0.0f, 1e-3f);
    EXPECT_EQ(CQuaternion::AngleBetween(CQuaternion(0, 0, 0, 2), CQuaternion()), 0.0f); // clamped, no NaN
}
