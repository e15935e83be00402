/*
 * Builds quaternions from matrices, Euler angles and an axis with an angle, and blends or compares
 * two of them. The conversions overwrite all four components and don't normalise, so unit results
 * depend on proper input. The two Euler conversions apply their axes in opposite orders and can't
 * be swapped.
 */
#include "Base/Quaternion.h"

#include <cmath>

void CQuaternion::FromMatrix(const CMatrix4f& mat)
{
    const auto& m = mat.m;
    // For a rotation matrix this is 4w², so s becomes 1 / (4w). The identity gives 4, s = 0.25 and
    // w = 1.
    const float trace = m[0][0] + m[1][1] + m[2][2] + 1.0f;
    if (trace > 0.0001f)
    {
        const float s = 0.5f / std::sqrt(trace);
        w = 0.25f / s;
        x = (m[1][2] - m[2][1]) * s;
        y = (m[2][0] - m[0][2]) * s;
        z = (m[0][1] - m[1][0]) * s;
        return;
    }
    // Near a half turn: take the largest diagonal element to keep S away from 0.
    if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        // Here s is 4x. A half turn about x has the diagonal 1, -1, -1, which gives s = 4 and x =
        // 1.
        const float s = 2.0f * std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]);
        x = s * 0.25f;
        y = (m[1][0] + m[0][1]) / s;
        z = (m[2][0] + m[0][2]) / s;
        w = (m[1][2] - m[2][1]) / s;
    }
    else if (m[1][1] > m[2][2])
    {
        const float s = 2.0f * std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]);
        x = (m[1][0] + m[0][1]) / s;
        y = s * 0.25f;
        z = (m[2][1] + m[1][2]) / s;
        w = (m[2][0] - m[0][2]) / s;
    }
    else
    {
        const float s = 2.0f * std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]);
        x = (m[2][0] + m[0][2]) / s;
        y = (m[2][1] + m[1][2]) / s;
        z = s * 0.25f;
        w = (m[0][1] - m[1][0]) / s;
    }
}

// Turns by a about x first, then b about y, then c about z.
void CQuaternion::FromEuler(float a, float b, float c)
{
    const float sa = SinF(a * 0.5f), ca = CosF(a * 0.5f);
    const float sb = SinF(b * 0.5f), cb = CosF(b * 0.5f);
    const float sc = SinF(c * 0.5f), cc = CosF(c * 0.5f);
    w = cc * cb * ca + sc * sb * sa;
    x = sa * cc * cb - sc * sb * ca;
    y = sc * cb * sa + cc * sb * ca;
    z = sc * cb * ca - cc * sb * sa;
}

// Turns about z first, then y, then x.
void CQuaternion::FromEulerVector(const CVector3f& angles)
{
    const float sx = SinF(angles.x * 0.5f), cx = CosF(angles.x * 0.5f);
    const float sy = SinF(angles.y * 0.5f), cy = CosF(angles.y * 0.5f);
    const float sz = SinF(angles.z * 0.5f), cz = CosF(angles.z * 0.5f);
    w = cz * cy * cx - sy * sx * sz;
    x = sx * cz * cy + sz * cx * sy;
    y = sy * cz * cx - sz * cy * sx;
    z = sy * cz * sx + sz * cy * cx;
}

// The axis must have unit length for a unit result.
void CQuaternion::FromAxisAngle(const CVector3f& axis, float angle)
{
    const float s = SinF(angle * 0.5f);
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = CosF(angle * 0.5f);
}

void CQuaternion::Slerp(const CQuaternion& q, CQuaternion& r, float t)
{
    CQuaternion from = q; // r may be q itself
    float d = Dot(from, r);
    // q and -q are the same rotation, so flipping the sign picks the shorter arc.
    if (d < 0.0f)
    {
        from.Scale(-1.0f);
        d = -d;
    }
    float w0 = 1.0f - t, w1 = t;
    // Nearly equal inputs keep the linear weights, since SinF(theta) would be close to 0. This
    // also keeps a dot rounded above 1 away from acos.
    if (1.0f - d > 0.000001f)
    {
        const float theta = std::acos(d);
        const float invSin = 1.0f / SinF(theta);
        w0 = SinF((1.0f - t) * theta) * invSin;
        w1 = SinF(t * theta) * invSin;
    }
    r = CQuaternion(r.x * w0 + from.x * w1, r.y * w0 + from.y * w1, r.z * w0 + from.z * w1,
                    r.w * w0 + from.w * w1);
}

float CQuaternion::AngleBetween(const CQuaternion& a, const CQuaternion& b)
{
    // For unit inputs this is half the rotation between them: a quarter turn apart gives pi / 4.
    return std::acos(AbsF(ClampF(Dot(a, b), -1.0f, 1.0f)));
}
