/*
 * Arithmetic on three floats, with a fourth stored float carried along and an optional target that
 * is told about changes. The operators that return a new vector leave this one alone, while the
 * in-place operations write all three components first and then notify once. Plain assignment does
 * not notify.
 */
#include "Kernel/VRVector3.h"

#include "Kernel/VRMatrix.h"
#include "Kernel/VRModelVertex.h"

#include <algorithm>
#include <cmath>

namespace Vireo
{

CVector3::CVector3(const SModelVertex& vertex) : x(vertex.x), y(vertex.y), z(vertex.z) {}

// The target and its user value are not copied; this vector keeps its own.
CVector3& CVector3::operator=(const CVector3& other)
{
    x = other.x;
    y = other.y;
    z = other.z;
    spare = other.spare;
    return *this;
}

CVector3 CVector3::FromStored(const float* stored)
{
    CVector3 v(stored[0], stored[1], stored[2]);
    v.spare = stored[3];
    return v;
}

void CVector3::ToStored(float* stored) const
{
    stored[0] = x;
    stored[1] = y;
    stored[2] = z;
    stored[3] = spare;
}

void CVector3::Notify()
{
    if (m_target)
        m_target->OnChanged(m_user, *this);
}

// Passing false for notify lets a caller change several components and notify once with the last.
void CVector3::SetX(float value, bool notify)
{
    x = value;
    if (notify)
        Notify();
}

void CVector3::SetY(float value, bool notify)
{
    y = value;
    if (notify)
        Notify();
}

void CVector3::SetZ(float value, bool notify)
{
    z = value;
    if (notify)
        Notify();
}

// Notifies even when the values are the same as before, and leaves the spare float alone.
CVector3& CVector3::Set(float newX, float newY, float newZ)
{
    x = newX;
    y = newY;
    z = newZ;
    Notify();
    return *this;
}

CVector3& CVector3::Set(const CVector3& other) { return Set(other.x, other.y, other.z); }

// The tolerance applies per component, so equality does not carry over: 0 equals 0.00007 and that
// equals 0.00014, but 0 does not equal 0.00014.
bool CVector3::operator==(const CVector3& other) const
{
    return std::fabs(x - other.x) < 0.0001f && std::fabs(y - other.y) < 0.0001f &&
           std::fabs(z - other.z) < 0.0001f;
}

CVector3 CVector3::operator+(const CVector3& other) const
{
    return CVector3(x + other.x, y + other.y, z + other.z);
}

CVector3 CVector3::operator-(const CVector3& other) const
{
    return CVector3(x - other.x, y - other.y, z - other.z);
}

CVector3 CVector3::operator*(float s) const { return CVector3(x * s, y * s, z * s); }

float CVector3::DistanceSquared(const CVector3& other) const { return (*this - other).LengthSquared(); }

float CVector3::Distance(const CVector3& other) const { return std::sqrt(DistanceSquared(other)); }

float CVector3::LengthSquared() const { return x * x + y * y + z * z; }

float CVector3::Length() const { return std::sqrt(LengthSquared()); }

float CVector3::DotProduct(const CVector3& other) const { return x * other.x + y * other.y + z * other.z; }

CVector3& CVector3::CrossProduct(const CVector3& o)
{
    // All three results are computed before Set, as each needs the old components. The order
    // matters: (1,0,0) with (0,1,0) gives (0,0,1), and swapped it gives (0,0,-1).
    const float cx = y * o.z - z * o.y;
    const float cy = z * o.x - x * o.z;
    const float cz = x * o.y - y * o.x;
    return Set(cx, cy, cz);
}

CVector3& CVector3::Normalize()
{
    const float s = x * x + y * y + z * z;
    // Vectors shorter than about 0.001 stay as they are, so callers can't count on unit length
    // afterwards. Otherwise (3,0,4) has s = 25 and becomes (0.6,0,0.8).
    if (s > 1e-6f && std::fabs(s - 1.0f) > 1e-6f)
    {
        const float f = 1.0f / std::sqrt(s);
        x *= f;
        y *= f;
        z *= f;
    }
    Notify();
    return *this;
}

CVector3& CVector3::Minimize(const CVector3& o)
{
    // Works per component: (1,5,2) and (3,4,2) give (1,4,2), which may be neither input.
    return Set(std::min(x, o.x), std::min(y, o.y), std::min(z, o.z));
}

CVector3& CVector3::Maximize(const CVector3& o)
{
    return Set(std::max(x, o.x), std::max(y, o.y), std::max(z, o.z));
}

CVector3& CVector3::InterpolateLinear(const CVector3& o, float t)
{
    // t is not clamped: going from 2 to 4 with t = 1.5 gives 5.
    return Set(x + t * (o.x - x), y + t * (o.y - y), z + t * (o.z - z));
}

CVector3& CVector3::Transform(const CMatrix& m, bool withTranslation)
{
    // The vector is a row multiplied from the left, so the translation sits in the fourth row.
    // Directions should leave it out; there is no division by a fourth component.
    float tx = x * m._11 + y * m._21 + z * m._31;
    float ty = x * m._12 + y * m._22 + z * m._32;
    float tz = x * m._13 + y * m._23 + z * m._33;
    if (withTranslation)
    {
        tx += m._41;
        ty += m._42;
        tz += m._43;
    }
    return Set(tx, ty, tz);
}

} // namespace Vireo
