#pragma once
#include "Kernel/VRRotation.h"

#include <cstdint>

namespace Vireo
{

class CMatrix;

// Euler order codes (five bits): bit 0 frame (0 static axes, 1 rotating axes),
// bit 1 repetition (first axis used again as the third), bit 2 odd parity,
// bits 3-4 the inner axis. Node transforms always use this one: z, then x, then y,
// about fixed axes, each angle about its own axis.
constexpr uint32_t kEulerOrderKernel = 12;

struct SEulerAngles
{
    CRotation angles;
    uint32_t order = kEulerOrderKernel;
};

struct SAxisAngle
{
    CVector3 axis;
    float angle = 0.0f;
};

// The axes an Euler order code turns about (0 = x, 1 = y, 2 = z): first i, then
// j, then h; k is the axis that is neither i nor j.
struct SEulerOrderAxes
{
    int i = 0;
    int j = 1;
    int k = 2;
    int h = 2;
    bool oddParity = false;
    bool repeated = false;
    bool rotatingFrame = false;
};

SEulerOrderAxes DecodeEulerOrder(uint32_t order);

class CQuaternion
{
public:
    CQuaternion() = default;
    CQuaternion(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
    explicit CQuaternion(const SEulerAngles& e) { FromEuler(e); }

    CQuaternion& FromEuler(const SEulerAngles& e);
    // Angles of this rotation in the given order; near gimbal lock the third is 0.
    SEulerAngles ToEuler(uint32_t order) const;
    // From the 3x3 part only; a scaled matrix is brought back to unit length.
    CQuaternion& FromMatrix(const CMatrix& m);
    // Writes the 3x3 part; the other seven elements are left as they are.
    CMatrix& ToMatrix(CMatrix& m) const;
    // The axis is taken as given, not normalised.
    CQuaternion& FromAxisAngle(const SAxisAngle& a);
    // A near-zero quaternion becomes the identity.
    CQuaternion& Normalize();

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

} // namespace Vireo
