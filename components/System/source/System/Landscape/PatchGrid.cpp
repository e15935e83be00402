/*
 * Turns world x and z into a patch index and the fraction inside that patch, clamping first so the
 * index stays in 0..63.
 */
#include "System/Landscape/PatchGrid.h"

namespace NPatchGrid
{
float ClampToWorld(float value)
{
    // The largest float below the far edge keeps the patch index at 63.
    constexpr float kHighest = 16383.998046875f;
    static_assert(kHighest < kHalfWorld && kHighest + 0.001953125f == kHalfWorld);
    // The negated test is also true for NaN, so NaN takes this branch.
    if (!(value >= -kHalfWorld))
        return -kHalfWorld;
    return value > kHighest ? kHighest : value;
}

SPatchPosition WorldToPatch(float x, float z)
{
    // x = 100 gives 16484 / 512 = 32.195, so px is 32 and fx about 0.195.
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
