#pragma once
#include "Base/Vector.h"

// Rotation quaternion, w last. Rotate(v, q) = q v q^-1, and ToMatrix gives the
// row-vector matrix of that same rotation.
class CQuaternion
{
public:
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    constexpr CQuaternion() = default;
    constexpr CQuaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    bool operator==(const CQuaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const CQuaternion& o) const { return !(*this == o); }

    static float Dot(const CQuaternion& a, const CQuaternion& b)
    {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    float LengthSquared() const { return Dot(*this, *this); }

    // out = b a (Hamilton): rotates by a first, then by b. out may alias either.
    static void Multiply(CQuaternion& out, const CQuaternion& a, const CQuaternion& b);
    // this = this r (Hamilton): rotates by r first, then by the old this.
    CQuaternion& operator*=(const CQuaternion& r)
    {
        Multiply(*this, r, *this);
        return *this;
    }

    // q v q^-1 for a unit q; both argument orders are in use.
    static CVector3f Rotate(const CVector3f& v, const CQuaternion& q)
    {
        const CVector3f u(q.x, q.y, q.z);
        const CVector3f t = CVector3f::Cross(u, v) * 2.0f;
        return v + t * q.w + CVector3f::Cross(u, t);
    }
    static CVector3f Rotate(const CQuaternion& q, const CVector3f& v) { return Rotate(v, q); }

    // Leaves a zero quaternion as it is.
    void Normalize()
    {
        const float lengthSquared = LengthSquared();
        if (lengthSquared > 0.0f)
            Scale(1.0f / std::sqrt(lengthSquared));
    }
    // Conjugate over the squared length; a zero quaternion stays zero.
    void Inverse()
    {
        const float lengthSquared = LengthSquared();
        if (!(lengthSquared > 0.0f))
            return;
        const float inv = 1.0f / lengthSquared;
        x = -x * inv;
        y = -y * inv;
        z = -z * inv;
        w = w * inv;
    }

    void ToMatrix(CMatrix4f& out) const
    {
        out.SetIdentity();
        auto& m = out.m;
        m[0][0] = 1.0f - 2.0f * (y * y + z * z);
        m[0][1] = 2.0f * (x * y + z * w);
        m[0][2] = 2.0f * (x * z - y * w);
        m[1][0] = 2.0f * (x * y - z * w);
        m[1][1] = 1.0f - 2.0f * (x * x + z * z);
        m[1][2] = 2.0f * (y * z + x * w);
        m[2][0] = 2.0f * (x * z + y * w);
        m[2][1] = 2.0f * (y * z - x * w);
        m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    }
    // From the upper 3x3 of a rotation matrix.
    void FromMatrix(const CMatrix4f& m);

    // Angles in radians.
    void FromEuler(float a, float b, float c);
    void FromEulerVector(const CVector3f& angles);
    void FromAxisAngle(const CVector3f& axis, float angle);

    // Shortest-arc blend written into r: t = 0 leaves r, t = 1 gives q (or -q).
    static void Slerp(const CQuaternion& q, CQuaternion& r, float t);
    // Angle-like measure of the difference: acos(|dot|), dot clamped to [-1, 1].
    static float AngleBetween(const CQuaternion& a, const CQuaternion& b);

private:
    void Scale(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
    }
};

inline void CQuaternion::Multiply(CQuaternion& out, const CQuaternion& a, const CQuaternion& b)
{
    // p q with p = b, q = a, in eight products.
    const CQuaternion& p = b;
    const CQuaternion& q = a;
    const float A = (p.w + p.x) * (q.w + q.x);
    const float B = (p.z - p.y) * (q.y - q.z);
    const float C = (p.w - p.x) * (q.y + q.z);
    const float D = (p.y + p.z) * (q.w - q.x);
    const float E = (p.x + p.z) * (q.x + q.y);
    const float F = (p.x - p.z) * (q.x - q.y);
    const float G = (p.w + p.y) * (q.w - q.z);
    const float H = (p.w - p.y) * (q.w + q.z);
    out = CQuaternion(A - (E + F + G + H) * 0.5f, C + (E - F + G - H) * 0.5f, D + (E - F - G + H) * 0.5f,
                      B + (-E - F + G + H) * 0.5f);
}
