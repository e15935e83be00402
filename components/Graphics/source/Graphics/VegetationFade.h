#pragma once
// Distance fades the vegetation kinds share: the zoom that stretches the fade
// distances when the camera narrows its view, and the flattened distance
// (height counts a quarter) from the camera.
#include "Base/Matrix.h"
#include "Graphics/PassContext.h"

#include <algorithm>
#include <cmath>

namespace NGraphicsEngine
{
// The square of the field of view, never below 0.38.
inline float VegetationZoom(float fieldOfView)
{
    const float square = fieldOfView * fieldOfView;
    return square - 0.38f > 0.0f ? square : 0.38f;
}

// From the instance's translation to the camera's (the camera world matrix's
// translation row), height scaled by a quarter.
inline float VegetationDistance(const SPassContext& context, const CMatrix4f& world)
{
    const float dx = world.m[3][0] - context.cameraWorld.m[3][0];
    const float dy = (world.m[3][1] - context.cameraWorld.m[3][1]) * 0.25f;
    const float dz = world.m[3][2] - context.cameraWorld.m[3][2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// saturate((distance - far) / range). Until the landscape writes its
// parameters the range is 0: a hard cut at far, never a NaN.
inline float VegetationFadeRamp(float distance, float far, float range)
{
    if (!(range > 0.0f))
        return distance > far ? 1.0f : 0.0f;
    return std::clamp((distance - far) / range, 0.0f, 1.0f);
}

// (near / (range x zoom), 1 / range): a shader's fade is c.x - distance x c.y.
// A range of 0 keeps everything the shader sees at full strength.
inline void VegetationFadeConstant(float nearDistance, float range, float zoom, float out[4])
{
    out[2] = out[3] = 0.0f;
    if (!(range > 0.0f))
    {
        out[0] = 1.0f;
        out[1] = 0.0f;
        return;
    }
    out[0] = nearDistance / (range * zoom);
    out[1] = 1.0f / range;
}
} // namespace NGraphicsEngine
