/*
 * Builds pfx file bytes in memory for tests, from records added to a builder, and overwrites
 * single words in such bytes.
 */
#pragma once
#include "Physics/PfxBuilder.h"
#include "Physics/PfxRigidBodyBuilder.h"

#include <cstdint>
#include <vector>

namespace NPfxFixtures
{
// A crate: one dynamic box body of mass 20 with the marker, in physics data.
inline std::vector<uint8_t> CrateFile(uint32_t format = 4, float mass = 20.0f)
{
    CPfxRigidBodyBuilder builder(nullptr, nullptr, format);
    SPfxShapeRecord box;
    box.halfExtents = {0.5f, 0.5f, 0.5f};
    box.userWord = 7;
    // AddObject returns the index by which later records refer to this one, hence the order shape,
    // body, physics data.
    const uint32_t shape = builder.AddObject(box);
    SPfxRigidBodyRecord body;
    body.shape = shape;
    body.mass = mass;
    body.marker = true;
    const uint32_t bodyIndex = builder.AddObject(body);
    SPfxPhysicsDataRecord data;
    data.bodies = {bodyIndex};
    builder.SetPhysicsDataObject(builder.AddObject(data));
    std::vector<uint8_t> file;
    SavePfxFile(builder, format, file);
    return file;
}

inline void PutLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01. The vector isn't grown, so offset +
    // 4 must not exceed its size.
    for (int i = 0; i < 4; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}
} // namespace NPfxFixtures
