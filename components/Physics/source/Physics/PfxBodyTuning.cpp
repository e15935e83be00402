#include "Physics/PfxBodyTuning.h"

#include "Base/Debug.h"
#include "Physics/PfxRigidBody.h"
#include "platform/Physics/PhysicsJoints.h"
#include "platform/Physics/PhysicsObjects.h"

void SetDamping(CPfxRigidBody& body, const float* linear, const float* angular)
{
    const auto& native = body.GetRigidBody();
    if (!native)
        return;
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

bool SetLocalCenterOfMass(CPfxRigidBody& body, const CVector3f& centre)
{
    if (!body.GetRigidBody())
        return false;
    if (centre.x == 0.0f && centre.y == 0.0f && centre.z == 0.0f)
        return true;
    DebugPrintf(
        "SetLocalCenterOfMass: offset (%g, %g, %g) is not simulated; the body keeps its mass centre at "
        "its origin",
        double(centre.x), double(centre.y), double(centre.z));
    return false;
}
