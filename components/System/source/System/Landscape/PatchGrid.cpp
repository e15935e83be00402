#include "System/Landscape/PatchGrid.h"

#include <cmath>

namespace NPatchGrid
{
float ClampToWorld(float value)
{
    // The largest float below the far edge keeps the patch index at 63.
    static const float kHighest = std::nextafter(kHalfWorld, 0.0f);
    if (!(value >= -kHalfWorld))
        return -kHalfWorld;
    return value > kHighest ? kHighest : value;
}

SPatchPosition WorldToPatch(float x, float z)
{
    const float X = (ClampToWorld(x) + kHalfWorld) * kInvPatchSize;
    const float Z = (ClampToWorld(z) + kHalfWorld) * kInvPatchSize;
    SPatchPosition result;
    result.px = static_cast<int>(X);
    result.pz = static_cast<int>(Z);
    result.fx = X - static_cast<float>(result.px);
    result.fz = Z - static_cast<float>(result.pz);
    return result;
}
} // namespace NPatchGrid
