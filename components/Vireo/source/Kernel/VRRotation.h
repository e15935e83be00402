#pragma once
#include "Kernel/VRVector3.h"

namespace Vireo
{

// Three Euler angles in radians about x, y and z; CQuaternion fixes how they combine.
class CRotation : public CVector3
{
public:
    CRotation() = default;
    explicit CRotation(INotify* target, int32_t user = 0) : CVector3(target, user) {}
    CRotation(float ax, float ay, float az) : CVector3(ax, ay, az) {}

    using CVector3::Set;
    CRotation& Set(float x, float y, float z);
    CRotation& SetRotation(const CRotation& other);
    // Angles that turn the local +z axis onto d (with the kernel's Euler order); z = 0.
    CRotation& LookAt(const CVector3& d);
};

} // namespace Vireo
