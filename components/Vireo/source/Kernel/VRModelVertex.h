#pragma once

namespace Vireo
{

// One record of a model buffer's packed vertex data (32 bytes): the position,
// then the five further numbers of a vertex, which only the renderer reads.
struct SModelVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rest[5] = {};
};

static_assert(sizeof(SModelVertex) == 32, "packed vertex records are 32 bytes");

} // namespace Vireo
