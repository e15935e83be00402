#pragma once
// Shared by the layer's tests: a transform that only places.
#include "platform/Physics/PhysicsTypes.h"

namespace NPhysicsTest
{
inline NPlatform::SPhysicsTransform At(float x, float y, float z)
{
    NPlatform::SPhysicsTransform t;
    t.SetPosition({x, y, z});
    return t;
}
} // namespace NPhysicsTest
