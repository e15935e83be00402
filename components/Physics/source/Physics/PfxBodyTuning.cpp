/*
 * Reads and sets a rigid body's linear and angular damping through its native body; without one,
 * setting does nothing and reading gives zeros.
 */
#include "Physics/PfxBodyTuning.h"

#include "Physics/PfxRigidBody.h"
#include "platform/Physics/PhysicsJoints.h"
#include "platform/Physics/PhysicsObjects.h"

void SetDamping(CPfxRigidBody& body, const float* linear, const float* angular)
{
    const auto& native = body.GetRigidBody();
    if (!native)
        return;
    // The native setter takes both values at once, so a null argument is filled with the body's
    // present value.
    float currentLinear = 0.0f;
    float currentAngular = 0.0f;
    NPlatform::GetDamping(*native, currentLinear, currentAngular);
    native->SetDamping(linear ? *linear : currentLinear, angular ? *angular : currentAngular);
}

void GetDamping(const CPfxRigidBody& body, float& linear, float& angular)
{
    linear = 0.0f;
    angular = 0.0f;
    if (const auto& native = body.GetRigidBody())
        NPlatform::GetDamping(*native, linear, angular);
}
