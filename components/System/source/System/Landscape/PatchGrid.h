#pragma once
#include <cstdint>

// The world is a square of 32768 m centred on the origin, cut into 64 x 64
// patches of 512 m; the resident patches sit in an 8 x 8 ring.
namespace NPatchGrid
{
constexpr float kWorldSize = 32768.0f;
constexpr float kHalfWorld = 16384.0f;
constexpr float kPatchSize = 512.0f;
constexpr float kInvPatchSize = 1.0f / 512.0f;
constexpr int kPatchesPerSide = 64;
constexpr int kRingSide = 8;
constexpr int kRingSlots = 64;

// (px mod 8) + 8 (pz mod 8), 0..7 per axis also for negative indices.
inline int RingSlot(int px, int pz) { return (px & 7) + 8 * (pz & 7); }
inline bool IsInside(int px, int pz)
{
    return px >= 0 && px < kPatchesPerSide && pz >= 0 && pz < kPatchesPerSide;
}

// A world coordinate moved into [-16384, 16384); NaN goes to the low edge.
float ClampToWorld(float value);

struct SPatchPosition
{
    int px = 0;
    int pz = 0;
    float fx = 0.0f; // fraction inside the patch, 0 .. < 1
    float fz = 0.0f;
};
// The patch under a world position and the fractions inside it, after the
// position is clamped into the world.
SPatchPosition WorldToPatch(float x, float z);
} // namespace NPatchGrid
