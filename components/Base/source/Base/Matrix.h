#pragma once
#include "Base/Vector.h"

#include <utility>

class CQuaternion;

// Row-major float matrices for row vectors: rows 0-2 are the transformed axes,
// row 3 the translation, and A x B transforms by A first, then by B.

class CMatrix3f
{
public:
    float m[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

    // out = B x A: note the order, unlike CMatrix4f::Multiply. out may alias either.
    static void Multiply(CMatrix3f& out, const CMatrix3f& a, const CMatrix3f& b)
    {
        CMatrix3f r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j];
        out = r;
    }

    // this = this x other (transform by this, then by other).
    void MultiplyInPlace(const CMatrix3f& other) { Multiply(*this, other, *this); }

    // (x, y, z) x M.
    static CVector3f TransformVector(const CMatrix3f& mat, float x, float y, float z)
    {
        const auto& m = mat.m;
        return {x * m[0][0] + y * m[1][0] + z * m[2][0], x * m[0][1] + y * m[1][1] + z * m[2][1],
                x * m[0][2] + y * m[1][2] + z * m[2][2]};
    }

    bool operator==(const CMatrix3f& o) const
    {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (m[i][j] != o.m[i][j])
                    return false;
        return true;
    }
};

class CMatrix4f
{
public:
    float m[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f},
                     {0.0f, 1.0f, 0.0f, 0.0f},
                     {0.0f, 0.0f, 1.0f, 0.0f},
                     {0.0f, 0.0f, 0.0f, 1.0f}};

    void SetIdentity() { *this = CMatrix4f(); }

    // out = A x B; out may alias A or B.
    static void Multiply(CMatrix4f& out, const CMatrix4f& a, const CMatrix4f& b)
    {
        CMatrix4f r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                            a.m[i][3] * b.m[3][j];
        out = r;
    }
    void MultiplyInPlace(const CMatrix4f& b) { Multiply(*this, *this, b); }
    CMatrix4f operator*(const CMatrix4f& b) const
    {
        CMatrix4f r;
        Multiply(r, *this, b);
        return r;
    }
    CMatrix4f& operator*=(const CMatrix4f& b)
    {
        MultiplyInPlace(b);
        return *this;
    }

    bool operator==(const CMatrix4f& o) const
    {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (m[i][j] != o.m[i][j])
                    return false;
        return true;
    }
    bool operator!=(const CMatrix4f& o) const { return !(*this == o); }
    CMatrix4f& operator+=(const CMatrix4f& o)
    {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                m[i][j] += o.m[i][j];
        return *this;
    }
    // Every element times s.
    CMatrix4f& operator*=(float s)
    {
        for (auto& row : m)
            for (float& e : row)
                e *= s;
        return *this;
    }

    CVector3f GetRow(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
    void SetRow(int i, const CVector3f& v, float w)
    {
        m[i][0] = v.x;
        m[i][1] = v.y;
        m[i][2] = v.z;
        m[i][3] = w;
    }
    CVector3f GetTranslation() const { return GetRow(3); }
    void SetTranslation(const CVector3f& p) { SetRow(3, p, 1.0f); }

    // Whole-matrix setters; angles in radians.
    void SetScale(const CVector3f& s)
    {
        *this = CMatrix4f();
        m[0][0] = s.x;
        m[1][1] = s.y;
        m[2][2] = s.z;
    }
    void SetRotationX(float a)
    {
        const float c = CosF(a), s = SinF(a);
        *this = CMatrix4f();
        m[1][1] = c;
        m[1][2] = s;
        m[2][1] = -s;
        m[2][2] = c;
    }
    void SetRotationY(float a)
    {
        const float c = CosF(a), s = SinF(a);
        *this = CMatrix4f();
        m[0][0] = c;
        m[0][2] = -s;
        m[2][0] = s;
        m[2][2] = c;
    }
    void SetRotationZ(float a)
    {
        const float c = CosF(a), s = SinF(a);
        *this = CMatrix4f();
        m[0][0] = c;
        m[0][1] = s;
        m[1][0] = -s;
        m[1][1] = c;
    }
    // RotationX(x) x RotationY(y) x RotationZ(z).
    void SetRotationXYZ(const CVector3f& angles);
    // RotationZ(roll) x RotationX(pitch) x RotationY(yaw).
    void SetRotationEuler(float yaw, float pitch, float roll);
    // this = this x R about a unit axis. R is written column-style, so for the
    // row vectors here it turns by -angle; the data and callers are tuned to that.
    void RotateAxisAngle(const CVector3f& axis, float angle);

    // Inverse of SetRotationXYZ; y = -pi/2 or +pi/2 with z = 0 near gimbal lock.
    void GetEulerAngles(CVector3f& angles) const;
    // Inverse of SetRotationEuler.
    void GetYawPitchRoll(float& pitch, float& yaw, float& roll) const;

    // Rebuilds rows 0 and 1 around row 2 so the three are orthonormal.
    void Orthonormalize();
    void Transpose()
    {
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                std::swap(m[i][j], m[j][i]);
    }
    void Transpose3x3()
    {
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                std::swap(m[i][j], m[j][i]);
    }
    // General inverse; a singular matrix (determinant exactly 0) becomes the
    // identity and false is returned.
    bool Invert();

    // Right-handed view matrix looking from eye at target.
    static void SetLookAt(const CVector3f& target, CMatrix4f& out, const CVector3f& eye, const CVector3f& up);
    // The same camera's world matrix: rows x, y, z axis, then the eye.
    static void SetLookAtWorld(const CVector3f& target, CMatrix4f& out, const CVector3f& eye,
                               const CVector3f& up);

    // Depth term m32 = near / (far - near), positive, as the renderer expects.
    void SetOrthographic(float width, float height, float zNear, float zFar);
    void SetPerspectiveFov(float fovY, float aspect, float zNear, float zFar);
    void SetPerspectiveOffCenter(float left, float right, float bottom, float top, float zNear, float zFar);

    void FromQuaternionPosition(const CQuaternion& q, const CVector3f& p);
    void ToQuaternionPosition(CQuaternion& q, CVector3f& p) const;
};

inline CVector3f CVector3f::TransformCoord(const CVector3f& p, const CMatrix4f& mat)
{
    const auto& m = mat.m;
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}
inline void CVector3f::TransformCoord(const CVector3f& p, const CMatrix4f& m, CVector3f& out)
{
    out = TransformCoord(p, m);
}
inline CVector3f CVector3f::TransformNormal(const CVector3f& v, const CMatrix4f& mat)
{
    const auto& m = mat.m;
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
}
inline void CVector3f::TransformNormal(const CVector3f& v, const CMatrix4f& m, CVector3f& out)
{
    out = TransformNormal(v, m);
}
inline CVector4f CVector4f::Transform(const CVector4f& v, const CMatrix4f& mat)
{
    const auto& m = mat.m;
    return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + v.w * m[3][0],
            v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + v.w * m[3][1],
            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + v.w * m[3][2],
            v.x * m[0][3] + v.y * m[1][3] + v.z * m[2][3] + v.w * m[3][3]};
}
