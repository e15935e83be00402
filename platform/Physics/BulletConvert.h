#pragma once
// Conversions between the layer's plain values and Bullet's; for the layer's
// own .cpp files only.
#include "platform/Physics/PhysicsTypes.h"

#include <LinearMath/btTransform.h>

class btRigidBody;

static_assert(sizeof(btScalar) == sizeof(float), "the layer expects Bullet in single precision");

namespace NPlatform
{
inline btVector3 ToBullet(const SPhysicsVector& v) { return btVector3(v.x, v.y, v.z); }
inline SPhysicsVector FromBullet(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// The row-vector layout of SPhysicsTransform is OpenGL's column-major one.
inline btTransform ToBullet(const SPhysicsTransform& t)
{
    btTransform result;
    result.setFromOpenGLMatrix(t.m);
    return result;
}

inline SPhysicsTransform FromBullet(const btTransform& t)
{
    SPhysicsTransform result;
    t.getOpenGLMatrix(result.m);
    return result;
}

// Continuous collision of a moving body (the kit's moving quality, which its
// improved quality shares): a swept sphere of the body's inner radius, from
// a step longer than that radius; off for a fixed or keyframed body.
void ApplyContinuousCollision(btRigidBody& body);
} // namespace NPlatform
