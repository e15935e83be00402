#pragma once
#include <cstdint>

// Plain values that cross the physics layer; no Bullet type appears here.
namespace NPlatform
{
struct SPhysicsVector
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Row-vector layout, as the engine's matrices: rows 0..2 are the axes, row 3
// is the position (m[12], m[13], m[14]).
struct SPhysicsTransform
{
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    SPhysicsVector GetPosition() const { return {m[12], m[13], m[14]}; }
    void SetPosition(const SPhysicsVector& p)
    {
        m[12] = p.x;
        m[13] = p.y;
        m[14] = p.z;
    }
};

struct SPhysicsBox
{
    SPhysicsVector min, max;
};

// One leaf of a bounding-volume tree: the list child it stands for and its box.
struct SPhysicsTreeLeaf
{
    uint32_t key = 0;
    SPhysicsBox box;
};

enum class EMotionType
{
    Fixed,
    Dynamic,
    Keyframed,
};
} // namespace NPlatform
