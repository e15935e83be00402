#pragma once
#include "Base/Matrix.h"
#include "Graphics/DecalUtils.h"

#include <cstdint>
#include <vector>

namespace NGraphicsEngine
{
class CRenderBlock;
}

// The triangles of one target block, copied on the main thread so that a
// generation job reads nothing the frame may change.
struct SDecalTriangleGroup
{
    std::vector<uint8_t> positions;
    uint32_t positionStride = 0;
    uint32_t weightsOffset = NGraphicsEngine::kNoDecalElement;
    uint32_t bonesOffset = NGraphicsEngine::kNoDecalElement;
    std::vector<uint8_t> normals;
    uint32_t normalStride = 0;
    std::vector<uint16_t> indices;
    uint32_t vertexCount = 0;

    // The group as the fitting routines read it.
    NGraphicsEngine::SDecalBlockSource AsSource() const;
};

// A copy of the block's vertex and index streams; false when it gives none.
bool CollectDecalTriangleGroup(NGraphicsEngine::CRenderBlock& block, SDecalTriangleGroup& group);

// One generation job: what it reads, filled before it starts, and the
// buffer it writes, taken over by the manager once the job is confirmed.
struct SDecalJob
{
    int32_t kind = 0;
    NGraphicsEngine::SDecalBox box;
    CMatrix4f targetWorld;
    NGraphicsEngine::SDecalAtlasRect atlas;
    std::vector<SDecalTriangleGroup> groups;
    // Room reserved for the decal; more than this keeps nothing.
    uint32_t capacity = 0;
    std::vector<NGraphicsEngine::SStaticDecalVertex> vertices;
    std::vector<NGraphicsEngine::SSkinnedDecalVertex> skinnedVertices;
};

// The job bodies on their record's job: the count cut (0 for none, or when
// it did not fit).
uint32_t RunGenerateDecals(SDecalJob& job);
uint32_t RunGenerateSkinnedDecals(SDecalJob& job);
