/*
 * Stateless vector, quaternion and matrix helpers, random directions and a property reader for
 * creature code. Direction helpers fall back to +Z on zero-length input, so callers get a unit
 * vector and no division by zero.
 */
#include "Game/AnimalPopulation/AmbientCreatures/CreatureCommon.h"

#include "Base/PropertyContainer.h"
#include "Base/Random.h"
#include "platform/System/Random.h"

#include <cmath>
#include <cstdio>

namespace NCreatures
{
// Maps a draw linearly: 0 gives -1 and 32767 gives 1.
float RandomSigned() { return float(NPlatform::Rand()) / 16383.5f - 1.0f; }

CVector3f Horizontal(const CVector3f& v)
{
    CVector3f flat(v.x, 0.0f, v.z);
    if (flat.LengthSquared() <= 0.0f)
        return CVector3f(0.0f, 0.0f, 1.0f);
    flat.Normalize();
    return flat;
}

CVector3f RandomUnitVector()
{
    // Separate statements fix the draw order as x, y, z; C++ leaves the evaluation order of
    // constructor arguments open.
    const float x = RandomSigned();
    const float y = RandomSigned();
    const float z = RandomSigned();
    CVector3f v(x, y, z);
    if (v.LengthSquared() <= 0.0f)
        return CVector3f(0.0f, 0.0f, 1.0f);
    v.Normalize();
    return v;
}

// Angle is in radians; a quarter turn takes +Z to +X, and y is kept.
CVector3f TurnAboutVertical(const CVector3f& v, float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return CVector3f(v.x * c + v.z * s, v.y, v.z * c - v.x * s);
}

// The axis must be unit length, or the quaternion won't be.
CQuaternion AxisAngle(const CVector3f& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return CQuaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// Hamilton product a times b; swapping the operands generally changes the result.
CQuaternion Compose(const CQuaternion& a, const CQuaternion& b)
{
    return CQuaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                       a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

CMatrix4f LookAlong(const CVector3f& position, const CVector3f& forward, const CVector3f& up)
{
    CVector3f f = forward.LengthSquared() > 0.0f ? forward.Normalized() : CVector3f(0.0f, 0.0f, 1.0f);
    CVector3f r = CVector3f::Cross(up, f);
    // Up parallel to forward leaves no cross product to normalize, so X stands in: forward (0,1,0)
    // then gives u (0,0,-1).
    if (r.LengthSquared() <= 1e-12f)
        r = CVector3f(1.0f, 0.0f, 0.0f);
    r.Normalize();
    const CVector3f u = CVector3f::Cross(f, r);
    CMatrix4f out;
    out.SetRow(0, r, 0.0f);
    out.SetRow(1, u, 0.0f);
    out.SetRow(2, f, 0.0f);
    out.SetTranslation(position);
    return out;
}

// Marks by value, not by key number: GameZone_0 = 5 sets zones[5]. Entries are never cleared, so
// the caller must initialize the array.
void ReadGameZones(const CPropertyContainer& node, std::array<bool, 8>& zones)
{
    for (int i = 0; i < 8; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "GameZone_%i", i);
        int32_t zone = -1;
        // The zone indexes the table: one outside it marks nothing.
        if (node.GetInt(Key(name), zone) && zone >= 0 && zone < 8)
            zones[size_t(zone)] = true;
    }
}

uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace NCreatures
