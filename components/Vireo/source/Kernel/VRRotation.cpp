/*
 * Sets Euler angles, directly or from a direction to look along.
 */
#include "Kernel/VRRotation.h"

#include <cmath>

namespace Vireo
{

CRotation& CRotation::Set(float newX, float newY, float newZ)
{
    CVector3::Set(newX, newY, newZ);
    return *this;
}

CRotation& CRotation::SetRotation(const CRotation& other) { return Set(other.x, other.y, other.z); }

CRotation& CRotation::LookAt(const CVector3& d)
{
    const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
    // Straight up, (0, 1, 0), gives x = -pi/2 and y = 0.
    return Set(-std::atan2(d.y, horizontal), std::atan2(d.x, d.z), 0.0f);
}

} // namespace Vireo
