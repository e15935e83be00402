/*
 * Converts rotations between Euler angles with a packed order code, 3x3 matrices, axis-angle pairs
 * and quaternions. FromEuler and ToEuler decode the order code the same way and mirror each
 * other's sign and axis changes, so a change in one needs its counterpart in the other. ToEuler
 * goes through ToMatrix and reads the angles off the matrix. The conversions into a quaternion end
 * in Normalize, because the matrix formulas hold for unit length.
 */
#include "Kernel/VRQuaternion.h"

#include "Kernel/VRMatrix.h"

#include <cmath>
#include <utility>

namespace Vireo
{

// The classic packed Euler order (Graphics Gems IV): the inner axis comes from a
// table, the other two follow by parity.
SEulerOrderAxes DecodeEulerOrder(uint32_t order)
{
    // nextTable needs its fourth entry because i + 1 reaches 3 when i is 2. Order 12 (binary
    // 01100) is static, unrepeated and odd: i = axisTable[1] = 1, j = nextTable[2] = 0, k =
    // nextTable[1] = 2, so the axes run y, x, z.
    static constexpr int axisTable[4] = {0, 1, 2, 0};
    static constexpr int nextTable[4] = {1, 2, 0, 1};
    SEulerOrderAxes axes;
    axes.rotatingFrame = (order & 1) != 0;
    axes.repeated = (order & 2) != 0;
    axes.oddParity = (order & 4) != 0;
    const int n = axes.oddParity ? 1 : 0;
    axes.i = axisTable[(order >> 3) & 3];
    axes.j = nextTable[axes.i + n];
    axes.k = nextTable[axes.i + 1 - n];
    axes.h = axes.repeated ? axes.i : axes.k;
    return axes;
}

CQuaternion& CQuaternion::FromEuler(const SEulerAngles& e)
{
    // The kernel's angles turn the opposite way to the classic formulas and in
    // (y, x, z) order.
    float a1 = -e.angles.y;
    float a2 = -e.angles.x;
    float a3 = -e.angles.z;
    const SEulerOrderAxes axes = DecodeEulerOrder(e.order);
    // Turns about rotating axes equal the same turns about fixed axes in reverse order, so
    // swapping the outer angles lets one set of formulas serve both.
    if (axes.rotatingFrame)
        std::swap(a1, a3);
    if (axes.oddParity)
        a2 = -a2;

    const float ti = a1 * 0.5f;
    const float tj = a2 * 0.5f;
    const float th = a3 * 0.5f;
    const float ci = std::cos(ti), cj = std::cos(tj), ch = std::cos(th);
    const float si = std::sin(ti), sj = std::sin(tj), sh = std::sin(th);
    const float cc = ci * ch, cs = ci * sh, sc = si * ch, ss = si * sh;

    float v[3];
    if (axes.repeated)
    {
        v[axes.i] = cj * (cs + sc);
        v[axes.j] = sj * (cc + ss);
        v[axes.k] = sj * (cs - sc);
        w = cj * (cc - ss);
    }
    else
    {
        v[axes.i] = cj * sc - sj * cs;
        v[axes.j] = cj * ss + sj * cc;
        v[axes.k] = cj * cs - sj * sc;
        w = cj * cc + sj * ss;
    }
    // Pairs with the negated a2 above; odd parity needs both sign changes.
    if (axes.oddParity)
        v[axes.j] = -v[axes.j];
    // With order 12 and only y = pi/2, a1 is -pi/2 and the result is (0, -0.707, 0, 0.707).
    x = v[0];
    y = v[1];
    z = v[2];
    return Normalize();
}

SEulerAngles CQuaternion::ToEuler(uint32_t order) const
{
    CMatrix matrix;
    ToMatrix(matrix);
    const auto& M = matrix.m;
    const SEulerOrderAxes axes = DecodeEulerOrder(order);
    const int i = axes.i, j = axes.j, k = axes.k;

    float e1, e2, e3;
    if (axes.repeated)
    {
        const float sy = std::sqrt(M[i][j] * M[i][j] + M[i][k] * M[i][k]);
        e2 = std::atan2(sy, M[i][i]);
        if (sy > 0.0001f)
        {
            e1 = std::atan2(M[i][j], M[i][k]);
            e3 = std::atan2(M[j][i], -M[k][i]);
        }
        else
        {
            e1 = std::atan2(-M[j][k], M[j][j]);
            e3 = 0.0f;
        }
    }
    else
    {
        const float cy = std::sqrt(M[i][i] * M[i][i] + M[j][i] * M[j][i]);
        e2 = std::atan2(-M[k][i], cy);
        // Near gimbal lock the first and third turns share an axis and both atan2 arguments would
        // be close to zero. The whole turn then goes into e1 and e3 is zero; for a rotating frame
        // the swap below exchanges the two.
        if (cy > 0.0001f)
        {
            e1 = std::atan2(M[k][j], M[k][k]);
            e3 = std::atan2(M[j][i], M[i][i]);
        }
        else
        {
            e1 = std::atan2(-M[j][k], M[j][j]);
            e3 = 0.0f;
        }
    }
    if (axes.oddParity)
    {
        e1 = -e1;
        e2 = -e2;
        e3 = -e3;
    }
    if (axes.rotatingFrame)
        std::swap(e1, e3);

    SEulerAngles result;
    // Undoes the (y, x, z) order and the negation that FromEuler starts with.
    result.angles = CRotation(-e2, -e1, -e3);
    result.order = order;
    return result;
}

CQuaternion& CQuaternion::FromMatrix(const CMatrix& matrix)
{
    const auto& M = matrix.m;
    const float t = M[0][0] + M[1][1] + M[2][2];
    // For a pure rotation t + 1 is 4w², so a positive trace keeps the divisor s well away from
    // zero.
    if (t > 0.0f)
    {
        float s = std::sqrt(t + 1.0f);
        w = s * 0.5f;
        s = 0.5f / s;
        x = (M[2][1] - M[1][2]) * s;
        y = (M[0][2] - M[2][0]) * s;
        z = (M[1][0] - M[0][1]) * s;
        return Normalize();
    }

    static constexpr int next[3] = {1, 2, 0};
    // Otherwise the largest diagonal element picks the component to solve first, again to keep s
    // large. A half turn about x has the diagonal (1, -1, -1): i = 0, s = 2, and the result is (1,
    // 0, 0, 0).
    int i = 0;
    if (M[1][1] > M[0][0])
        i = 1;
    if (M[2][2] > M[i][i])
        i = 2;
    const int j = next[i];
    const int k = next[j];
    float v[3];
    float s = std::sqrt((M[i][i] - M[j][j]) - M[k][k] + 1.0f);
    v[i] = s * 0.5f;
    s = 0.5f / s;
    w = (M[k][j] - M[j][k]) * s;
    v[j] = (M[i][j] + M[j][i]) * s;
    v[k] = (M[i][k] + M[k][i]) * s;
    x = v[0];
    y = v[1];
    z = v[2];
    return Normalize();
}

CMatrix& CQuaternion::ToMatrix(CMatrix& m) const
{
    const float x2 = x + x, y2 = y + y, z2 = z + z;
    const float xx = x * x2, xy = x * y2, xz = x * z2;
    const float yy = y * y2, yz = y * z2, zz = z * z2;
    const float wx = w * x2, wy = w * y2, wz = w * z2;
    m._11 = 1.0f - (yy + zz);
    m._12 = xy - wz;
    m._13 = xz + wy;
    m._21 = xy + wz;
    m._22 = 1.0f - (xx + zz);
    m._23 = yz - wx;
    m._31 = xz - wy;
    m._32 = yz + wx;
    m._33 = 1.0f - (xx + yy);
    return m;
}

CQuaternion& CQuaternion::FromAxisAngle(const SAxisAngle& a)
{
    const float t = a.angle * 0.5f;
    const float s = std::sin(t);
    x = a.axis.x * s;
    y = a.axis.y * s;
    z = a.axis.z * s;
    w = std::cos(t);
    return Normalize();
}

CQuaternion& CQuaternion::Normalize()
{
    const float n = x * x + y * y + z * z + w * w;
    // n is the squared length, so the cut-off is a length of 0.001. Stopping here also avoids
    // dividing by zero below.
    if (n < 1e-6f)
    {
        *this = CQuaternion();
        return *this;
    }
    if (std::fabs(n - 1.0f) > 1e-6f)
    {
        const float f = 1.0f / std::sqrt(n);
        x *= f;
        y *= f;
        z *= f;
        w *= f;
    }
    return *this;
}

} // namespace Vireo
