/*
 * Builds, inverts and takes apart 4x4 transforms for row vectors, with the axes in rows 0 to 2 and
 * the translation in row 3. Compound rotations are products of single-axis matrices, and each
 * angle getter assumes one order of those factors, so a setter and its getter must change
 * together. The cameras share one axis builder that puts the eye on the +z side of its target,
 * which is why the perspective matrices take w from -z.
 */
#include "Base/Matrix.h"

#include "Base/Quaternion.h"

#include <cmath>

namespace
{
// asin of a matrix element; rounding can push a unit element just past 1.
float SafeAsinF(float v) { return std::asin(ClampF(v, -1.0f, 1.0f)); }

// Beyond this |m21| the pitch is within about 0.08 degrees of straight up or
// down, and yaw and roll can no longer be told apart from the third row.
constexpr float kYawPitchRollLock = 0.999999f;
} // namespace

// Composes X, then Y, then Z, the order GetEulerAngles reads back. The matrix itself serves as the
// first factor, so its former contents are lost.
void CMatrix4f::SetRotationXYZ(const CVector3f& angles)
{
    CMatrix4f ry, rz;
    SetRotationX(angles.x);
    ry.SetRotationY(angles.y);
    rz.SetRotationZ(angles.z);
    MultiplyInPlace(ry);
    MultiplyInPlace(rz);
}

// Composes roll about Z, pitch about X, then yaw about Y, the order GetYawPitchRoll reads back.
void CMatrix4f::SetRotationEuler(float yaw, float pitch, float roll)
{
    CMatrix4f rx, ry;
    SetRotationZ(roll);
    rx.SetRotationX(pitch);
    ry.SetRotationY(yaw);
    MultiplyInPlace(rx);
    MultiplyInPlace(ry);
}

// Rodrigues' formula, multiplied onto the present matrix rather than replacing it. The axis must
// have unit length: it is not normalised here, and another length would add scale and skew.
void CMatrix4f::RotateAxisAngle(const CVector3f& axis, float angle)
{
    const float c = CosF(angle), s = SinF(angle), t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    CMatrix4f r;
    r.m[0][0] = c + t * x * x;
    r.m[0][1] = t * x * y - z * s;
    r.m[0][2] = t * x * z + y * s;
    r.m[1][0] = t * x * y + z * s;
    r.m[1][1] = c + t * y * y;
    r.m[1][2] = t * y * z - x * s;
    r.m[2][0] = t * x * z - y * s;
    r.m[2][1] = t * y * z + x * s;
    r.m[2][2] = c + t * z * z;
    MultiplyInPlace(r);
}

void CMatrix4f::GetEulerAngles(CVector3f& angles) const
{
    if (m[0][2] > 0.998f)
    {
        angles = CVector3f(std::atan2(-m[1][0], -m[2][0]), -kHalfPiF, 0.0f);
        return;
    }
    if (m[0][2] < -0.998f)
    {
        angles = CVector3f(std::atan2(m[1][0], m[2][0]), kHalfPiF, 0.0f);
        return;
    }
    angles = CVector3f(std::atan2(m[1][2], m[2][2]), std::asin(-m[0][2]), std::atan2(m[0][1], m[0][0]));
}

// The outputs come pitch first, unlike the name. Both atan2 calls get arguments scaled by the same
// cosine of the pitch, which cancels, so no division is needed until that cosine nears zero.
void CMatrix4f::GetYawPitchRoll(float& pitch, float& yaw, float& roll) const
{
    pitch = SafeAsinF(-m[2][1]);
    if (AbsF(m[2][1]) > kYawPitchRollLock)
    {
        // Gimbal lock: the third row no longer holds the yaw; fold the roll into it.
        yaw = std::atan2(-m[0][2], m[0][0]);
        roll = 0.0f;
        return;
    }
    yaw = std::atan2(m[2][0], m[2][2]);
    roll = std::atan2(m[0][1], m[1][1]);
}

// Row 2 keeps its direction, row 0 loses its part along row 2, and row 1 is rebuilt from the two,
// its old value ignored. Scale and mirroring are therefore lost, while row 3 and column 3 stay as
// they were. Rows 0 and 2 must not be parallel or zero, or no X axis remains.
void CMatrix4f::Orthonormalize()
{
    CVector3f z = GetRow(2);
    z.Normalize();
    CVector3f x = GetRow(0);
    x -= z * CVector3f::Dot(x, z);
    x.Normalize();
    const CVector3f y = CVector3f::Cross(z, x);
    for (int j = 0; j < 3; ++j)
    {
        m[0][j] = x[j];
        m[1][j] = y[j];
        m[2][j] = z[j];
    }
}

// Divides the adjugate by the determinant. The cofactors go to a local array because each reads
// many source elements, which must stay intact until all are done. For a scale of 2 on three axes
// inv[0] is 4 and the determinant 8, giving 0.5.
bool CMatrix4f::Invert()
{
    const float* a = &m[0][0];
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

    // Expansion along the first row, reusing the cofactors already in the first column of inv.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Only an exact zero counts as singular. The old matrix is then replaced by identity, so a
    // caller that needs it must keep a copy.
    if (det == 0.0f)
    {
        SetIdentity();
        return false;
    }
    const float invDet = 1.0f / det;
    float* out = &m[0][0];
    for (int i = 0; i < 16; ++i)
        out[i] = inv[i] * invDet;
    return true;
}

namespace
{
struct SLookAtAxes
{
    CVector3f x, y, z;
};

// The eye must differ from the target, and up must not be parallel to the line between them, or a
// cross product has no direction. Y needs no normalising, being the cross product of two
// perpendicular unit vectors.
SLookAtAxes LookAtAxes(const CVector3f& target, const CVector3f& eye, const CVector3f& up)
{
    SLookAtAxes axes;
    axes.z = eye - target;
    axes.z.Normalize();
    axes.x = CVector3f::Cross(up, axes.z);
    axes.x.Normalize();
    axes.y = CVector3f::Cross(axes.z, axes.x);
    return axes;
}
} // namespace

// World to view, written to out alone; note that the target comes before the eye. The axes go into
// the columns, since a rotation's transpose is its inverse, and the dot products bring the eye to
// the origin. With the eye at (0, 0, 5) looking at the origin, row 3 is (0, 0, -5).
void CMatrix4f::SetLookAt(const CVector3f& target, CMatrix4f& out, const CVector3f& eye, const CVector3f& up)
{
    const SLookAtAxes a = LookAtAxes(target, eye, up);
    out.m[0][0] = a.x.x;
    out.m[0][1] = a.y.x;
    out.m[0][2] = a.z.x;
    out.m[0][3] = 0.0f;
    out.m[1][0] = a.x.y;
    out.m[1][1] = a.y.y;
    out.m[1][2] = a.z.y;
    out.m[1][3] = 0.0f;
    out.m[2][0] = a.x.z;
    out.m[2][1] = a.y.z;
    out.m[2][2] = a.z.z;
    out.m[2][3] = 0.0f;
    out.m[3][0] = -CVector3f::Dot(a.x, eye);
    out.m[3][1] = -CVector3f::Dot(a.y, eye);
    out.m[3][2] = -CVector3f::Dot(a.z, eye);
    out.m[3][3] = 1.0f;
}

// The inverse of SetLookAt, view to world: the axes are rows and the eye is the translation.
void CMatrix4f::SetLookAtWorld(const CVector3f& target, CMatrix4f& out, const CVector3f& eye,
                               const CVector3f& up)
{
    const SLookAtAxes a = LookAtAxes(target, eye, up);
    out.SetRow(0, a.x, 0.0f);
    out.SetRow(1, a.y, 0.0f);
    out.SetRow(2, a.z, 0.0f);
    out.SetRow(3, eye, 1.0f);
}

void CMatrix4f::SetOrthographic(float width, float height, float zNear, float zFar)
{
    *this = CMatrix4f();
    // An x of width / 2 lands at 1, and a y of height / 2 likewise.
    m[0][0] = 2.0f / width;
    m[1][1] = 2.0f / height;
    m[2][2] = -1.0f / (zFar - zNear);
    m[3][2] = zNear / (zFar - zNear);
}

// fovY is the full vertical angle in radians, and aspect is width over height.
void CMatrix4f::SetPerspectiveFov(float fovY, float aspect, float zNear, float zFar)
{
    const float y = 1.0f / std::tan(fovY * 0.5f);
    *this = CMatrix4f();
    m[0][0] = y / aspect;
    m[1][1] = y;
    // Depth runs from 0 at zNear to 1 at zFar: with 1 and 101, z = -1 gives 1.01 - 1.01 = 0, and z
    // = -101 gives 101 over a w of 101.
    m[2][2] = zFar / (zNear - zFar);
    m[2][3] = -1.0f;
    m[3][2] = zNear * m[2][2];
    m[3][3] = 0.0f;
}

// The edges are measured on the near plane, so x = right at z = -zNear lands at 1. With edges
// symmetric about the axis the two offsets in row 2 vanish.
void CMatrix4f::SetPerspectiveOffCenter(float left, float right, float bottom, float top, float zNear,
                                        float zFar)
{
    *this = CMatrix4f();
    m[0][0] = 2.0f * zNear / (right - left);
    m[1][1] = 2.0f * zNear / (top - bottom);
    m[2][0] = (right + left) / (right - left);
    m[2][1] = (top + bottom) / (top - bottom);
    m[2][2] = zFar / (zNear - zFar);
    m[2][3] = -1.0f;
    m[3][2] = zNear * zFar / (zNear - zFar);
    m[3][3] = 0.0f;
}

void CMatrix4f::FromQuaternionPosition(const CQuaternion& q, const CVector3f& p)
{
    q.ToMatrix(*this);
    // Set after the rotation, so the position stands whatever ToMatrix writes to row 3.
    SetTranslation(p);
}

void CMatrix4f::ToQuaternionPosition(CQuaternion& q, CVector3f& p) const
{
    q.FromMatrix(*this);
    p = GetTranslation();
}
