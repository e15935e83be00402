/*
 * Shared helpers for the math tests: comparisons within a tolerance, and builders that return a
 * matrix by value so that it can be used inside an expression. The comparisons return an
 * AssertionResult, meant for EXPECT_TRUE, which carries the differing values into the failure
 * text.
 */
#pragma once
#include "Base/Quaternion.h"
#include "Base/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// Tolerance checks for the math tests; failures name the element.
inline ::testing::AssertionResult VectorNear(const CVector3f& a, const CVector3f& b, float eps = 1e-5f)
{
    // Written as !(difference <= eps) so that a NaN fails; difference > eps would be false for NaN
    // and let it pass.
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(a[i] - b[i]) <= eps))
            return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                                 << b.x << ", " << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult MatrixNear(const CMatrix4f& a, const CMatrix4f& b, float eps = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(a.m[i][j] - b.m[i][j]) <= eps))
                return ::testing::AssertionFailure()
                       << "m" << i << j << ": " << a.m[i][j] << " vs " << b.m[i][j];
    return ::testing::AssertionSuccess();
}

// Equal as rotations: q and -q are the same.
inline ::testing::AssertionResult SameRotation(const CQuaternion& a, const CQuaternion& b, float eps = 1e-5f)
{
    // A negative dot product means the two lie in opposite halves, so b is negated before
    // comparing. Without this, q against -q would differ by up to 2 per component.
    const float sign = CQuaternion::Dot(a, b) < 0.0f ? -1.0f : 1.0f;
    const float d[4] = {a.x - sign * b.x, a.y - sign * b.y, a.z - sign * b.z, a.w - sign * b.w};
    for (float v : d)
        if (!(std::fabs(v) <= eps))
            return ::testing::AssertionFailure()
                   << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x << ", "
                   << b.y << ", " << b.z << ", " << b.w << ")";
    return ::testing::AssertionSuccess();
}

// Angles for these three builders are in radians.
inline CMatrix4f MakeRotationX(float a)
{
    CMatrix4f m;
    m.SetRotationX(a);
    return m;
}
inline CMatrix4f MakeRotationY(float a)
{
    CMatrix4f m;
    m.SetRotationY(a);
    return m;
}
inline CMatrix4f MakeRotationZ(float a)
{
    CMatrix4f m;
    m.SetRotationZ(a);
    return m;
}
inline CMatrix4f MakeQuaternionMatrix(const CQuaternion& q)
{
    CMatrix4f m;
    q.ToMatrix(m);
    return m;
}
