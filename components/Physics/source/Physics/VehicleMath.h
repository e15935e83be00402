#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "platform/Physics/PhysicsTypes.h"

#include <cstring>

// Conversions between the engine's matrices and the physics layer's
// transforms (both rows as axes, row vectors), and turns about an axis.
namespace NVehicleMath
{
inline CMatrix4f ToMatrix(const NPlatform::SPhysicsTransform& t)
{
    CMatrix4f m;
    std::memcpy(m.m, t.m, sizeof t.m);
    return m;
}

inline NPlatform::SPhysicsTransform ToLayer(const CMatrix4f& m)
{
    NPlatform::SPhysicsTransform t;
    std::memcpy(t.m, m.m, sizeof t.m);
    return t;
}

// A right-handed turn by angle about the axis, for row vectors.
inline CMatrix4f AxisRotation(const CVector3f& axis, float angle)
{
    CMatrix4f r;
    r.RotateAxisAngle(axis.Normalized(), -angle); // that one turns row vectors the other way
    return r;
}
} // namespace NVehicleMath
