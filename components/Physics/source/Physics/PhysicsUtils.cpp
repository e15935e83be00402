/*
 * Stateless helpers that write their results into memory the caller passes, or into the record a
 * hinge points to. They swap the byte order of a matrix, turn a matrix into a quaternion, set the
 * target of a hinge motor and fill in the starting values of a particle effect. None reports
 * failure: a hinge without data or with a zero axis is left as it was.
 */
#include "Physics/PhysicsUtils.h"

#include "Base/Matrix.h"
#include "Base/Quaternion.h"
#include "Physics/PfxFile.h"

#include <cmath>
#include <cstring>
#include <numbers>

void SwapMatrixBytes(void* matrix64Bytes)
{
    auto* bytes = static_cast<uint8_t*>(matrix64Bytes);
    for (int word = 0; word < 16; ++word, bytes += 4)
    {
        std::swap(bytes[0], bytes[3]);
        std::swap(bytes[1], bytes[2]);
    }
}

void ToKitQuaternion(const CMatrix4f& matrix, float (&out)[4])
{
    CMatrix4f rotation = matrix;
    // Transposing the 3x3 part of a pure rotation inverts it, so q turns the opposite way to what
    // FromMatrix gives for the matrix as passed.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            std::swap(rotation.m[i][j], rotation.m[j][i]);
    CQuaternion q;
    q.FromMatrix(rotation);
    q.Normalize();
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
}

void SetHingeMotorTargetAngle(const SPfxHinge& hinge, const float (&rotation)[4])
{
    if (!hinge.data)
        return;
    const float* a = hinge.data->frameA.m; // row 0: the axis in the first body's space
    const float axisLength = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (!(axisLength > 0.0f))
        return;
    const float ax = a[0] / axisLength, ay = a[1] / axisLength, az = a[2] / axisLength;
    // Swing-twist: the twist about the axis is the rotation's vector part
    // projected on the axis, with its w.
    const float along = rotation[0] * ax + rotation[1] * ay + rotation[2] * az;
    const float w = rotation[3];
    const float length = std::sqrt(along * along + w * w);
    float angle = 0.0f;
    if (length > 1e-12f)
    {
        // With |w| the angle is 0 to pi and the same for q and -q; the sign comes from w times
        // along. A quarter turn has w = along = 0.707: acos gives pi/4, the angle is pi/2, and w =
        // -0.707 makes it -pi/2. The fmin keeps a value rounded above 1 from giving NaN.
        const float twistW = std::fabs(w / length);
        angle = 2.0f * std::acos(std::fmin(twistW, 1.0f));
        if ((w / length) * (along / length) < 0.0f)
            angle = -angle;
    }
    hinge.data->targetAngle = angle;
}

void SetParticleEffectDefaults(SParticleEffect& effect, int32_t kind)
{
    // Words a kind does not use keep what they held.
    int floats = 0;
    switch (kind)
    {
    case E_PARTICLE_PHYSICAL_FORCE:
    case E_PARTICLE_VISUAL_ROTATE:
    case E_PARTICLE_VISUAL_COLOR:
        floats = 3;
        break;
    case E_PARTICLE_PHYSICAL_DAMPING:
    case E_PARTICLE_VISUAL_SIZE:
    case E_PARTICLE_VISUAL_OPACITY:
    case E_PARTICLE_VISUAL_EMISSIVE:
        floats = 1;
        break;
    case E_PARTICLE_VISUAL_ANIMATION:
        effect.parameters[0].u = 0; // begin frame
        effect.parameters[1].u = 0; // end frame
        effect.parameters[2].u = 1; // loop
        effect.parameters[3].f = 0.0f;
        effect.parameters[4].f = 0.0f;
        effect.parameters[5].f = 0.0f;
        break;
    default:
        break;
    }
    // Still 0 for the animation and for unknown kinds, so those words are not touched here.
    for (int i = 0; i < floats; ++i)
        effect.parameters[i].f = 0.0f;
    effect.startTime = 0.0f;
    effect.endTime = 1.0f;
}
