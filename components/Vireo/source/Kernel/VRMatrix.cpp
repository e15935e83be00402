/*
 * Implements the arithmetic of row-vector transforms: building, chaining, inverting, comparing and
 * printing them. The two products take their operand on opposite sides, so swapping one for the
 * other reverses the order of the transforms. Both products and the inverse are built in a local
 * matrix and assigned at the end, because their inputs are still being read until then.
 */
#include "Kernel/VRMatrix.h"

#include "Kernel/VRQuaternion.h"
#include "Kernel/VRVector3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Vireo
{

namespace
{
// Constant-initialised, so matrices built during other units' static
// initialisation already see it filled.
constinit const CMatrix g_identityMatrix;
} // namespace

const CMatrix& CMatrix::GetIdentityMatrix() { return g_identityMatrix; }

void CMatrix::Identity() { *this = g_identityMatrix; }

CMatrix& CMatrix::Translate(const CVector3& v)
{
    _41 += v.x;
    _42 += v.y;
    _43 += v.z;
    return *this;
}

CMatrix& CMatrix::Scale(const CVector3& v)
{
    const float factors[3] = {v.x, v.y, v.z};
    // Scaling whole rows equals multiplying by the scale matrix on the left, which is why the
    // scale acts before the transform and the translation row stays as it is.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m[row][col] *= factors[row];
    return *this;
}

CMatrix& CMatrix::Transpose()
{
    for (int row = 0; row < 4; ++row)
        for (int col = row + 1; col < 4; ++col)
        {
            const float t = m[row][col];
            m[row][col] = m[col][row];
            m[col][row] = t;
        }
    return *this;
}

CMatrix& CMatrix::MultiplyAffine(const CMatrix& b)
{
    // Built aside, so b may be this matrix. The fourth columns are never read.
    CMatrix r;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
        r.m[i][3] = 0.0f;
    }
    // This translation is carried through b's 3x3 part before b's own is added: x = 3 under a
    // scale of 2 and a shift of 1 becomes 7.
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = m[3][0] * b.m[0][j] + m[3][1] * b.m[1][j] + m[3][2] * b.m[2][j] + b.m[3][j];
    r.m[3][3] = 1.0f;
    *this = r;
    return *this;
}

void CMatrix::Multiply(const CMatrix& b)
{
    CMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = b.m[i][0] * m[0][j] + b.m[i][1] * m[1][j] + b.m[i][2] * m[2][j] + b.m[i][3] * m[3][j];
    *this = r;
}

bool CMatrix::operator==(const CMatrix& other) const
{
    // The tolerance applies to each element, so equality does not chain: 0 equals 0.00008 and that
    // equals 0.00016, but 0 does not equal 0.00016.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(m[i][j] - other.m[i][j]) > 0.0001f)
                return false;
    return true;
}

bool CMatrix::IsIdentity() const { return *this == g_identityMatrix; }

float CMatrix::Invert()
{
    // Summing the positive and negative products apart gives the scale against
    // which a cancelled determinant counts as singular.
    const float products[6] = {_11 * _22 * _33,  _12 * _23 * _31,  _13 * _21 * _32,
                               -_13 * _22 * _31, -_12 * _21 * _33, -_11 * _23 * _32};
    float pos = 0.0f;
    float neg = 0.0f;
    for (const float p : products)
    {
        if (p >= 0.0f)
            pos += p;
        else
            neg += p;
    }
    const float det = pos + neg;
    // The ratio makes the test independent of scale: a uniform scale of 0.001 has a determinant
    // near 1e-9 but a ratio of 1, so it is inverted. Testing for zero first also avoids 0/0 when
    // all products vanish.
    if (det == 0.0f || std::fabs(det / (pos - neg)) < 1e-7f)
        return det;

    const float d = 1.0f / det;
    CMatrix r;
    r._11 = (_22 * _33 - _23 * _32) * d;
    r._12 = -(_12 * _33 - _13 * _32) * d;
    r._13 = (_12 * _23 - _13 * _22) * d;
    r._21 = -(_21 * _33 - _23 * _31) * d;
    r._22 = (_11 * _33 - _13 * _31) * d;
    r._23 = -(_11 * _23 - _13 * _21) * d;
    r._31 = (_21 * _32 - _22 * _31) * d;
    r._32 = -(_11 * _32 - _12 * _31) * d;
    r._33 = (_11 * _22 - _12 * _21) * d;
    // Needs the finished 3x3 inverse, since the new translation is the old one negated and sent
    // through it. Scale 2 with x translation 6 gives 0.5 and -3.
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = -(_41 * r.m[0][j] + _42 * r.m[1][j] + _43 * r.m[2][j]);
    r._14 = r._24 = r._34 = 0.0f;
    r._44 = 1.0f;
    *this = r;
    return det;
}

void CMatrix::ToString(std::string& out) const
{
    char text[256];
    size_t used = 0;
    for (int i = 0; i < 16 && used < sizeof(text) - 1; ++i)
    {
        const int written = std::snprintf(text + used, sizeof(text) - used, i == 0 ? "%.2f" : " %.2f",
                                          double(m[i / 4][i % 4]));
        if (written < 0)
            break;
        // snprintf returns the length it wanted, so this can pass the buffer's end; the loop
        // condition then stops and the final min cuts the length back.
        used += size_t(written);
    }
    out.assign(text, std::min(used, sizeof(text) - 1));
}

CMatrix& CMatrix::SetRotationPart(const CQuaternion& q)
{
    q.ToMatrix(*this);
    return *this;
}

CMatrix& CMatrix::Rotate(const CQuaternion& q)
{
    CMatrix rotation;
    q.ToMatrix(rotation);
    // The translation row turns too, unlike in SetRotationPart.
    return MultiplyAffine(rotation);
}

CMatrix& CMatrix::Compose(const CVector3& position, const SEulerAngles& rotation, const CVector3& scale,
                          const CVector3& pivot)
{
    // The scale matrix below already holds the pivot shift in its fourth row: with scale 2 and
    // pivot 3, x = 5 gives 10 - 6 = 4, the same as (5 - 3) * 2. Position is added last so that it
    // is neither scaled nor rotated.
    CMatrix r;
    CQuaternion(rotation).ToMatrix(r);
    *this = CMatrix(scale.x, 0, 0, 0, 0, scale.y, 0, 0, 0, 0, scale.z, 0, -pivot.x * scale.x,
                    -pivot.y * scale.y, -pivot.z * scale.z, 1);
    MultiplyAffine(r);
    _41 += position.x;
    _42 += position.y;
    _43 += position.z;
    return *this;
}

} // namespace Vireo
