/*
 * Cuts static decals out of copied block geometry, in two stages. CollectDecalTriangleGroup copies
 * a render block's streams into a group while the block is locked. GenerateDecalsTask later
 * receives a filled SDecalJob as an integer, and RunGenerateDecals fits the decal box against each
 * group in it. The job carries both input and result, so it must stay alive until the task
 * returns.
 */
#include "Game/Effects/GenerateDecalsTask.h"

#include "Base/Debug.h"
#include "Game/Effects/DecalManager.h"
#include "Graphics/RenderBlock.h"

#include <cstring>

NGraphicsEngine::SDecalBlockSource SDecalTriangleGroup::AsSource() const
{
    NGraphicsEngine::SDecalBlockSource source;
    // The source borrows the group's vectors, so it is valid only while the group lives and its
    // vectors are not resized.
    source.positions = positions.data();
    source.positionStride = positionStride;
    source.weightsOffset = weightsOffset;
    source.bonesOffset = bonesOffset;
    source.normals = normals.data();
    source.normalStride = normalStride;
    source.indices = indices.data();
    source.vertexCount = vertexCount;
    source.indexCount = uint32_t(indices.size());
    return source;
}

bool CollectDecalTriangleGroup(NGraphicsEngine::CRenderBlock& block, SDecalTriangleGroup& group)
{
    NGraphicsEngine::SDecalBlockSource source;
    if (!NGraphicsEngine::LockBlockSource(block, nullptr, source))
        return false;
    group = SDecalTriangleGroup();
    if (source.vertexCount != 0 && source.indexCount != 0)
    {
        // The last element needs only its own bytes, not a whole stride.
        const size_t positionBytes = size_t(source.vertexCount - 1) * source.positionStride +
                                     NGraphicsEngine::DecalPositionVertexBytes(source);
        // With 3 vertices and a stride of 12 this gives 2 * 12 + 4 = 28 bytes, where 36 could read
        // past the end of the stream.
        const size_t normalBytes = size_t(source.vertexCount - 1) * source.normalStride + 4;
        group.positions.assign(source.positions, source.positions + positionBytes);
        group.normals.assign(source.normals, source.normals + normalBytes);
        group.indices.assign(source.indices, source.indices + source.indexCount);
        group.positionStride = source.positionStride;
        group.weightsOffset = source.weightsOffset;
        group.bonesOffset = source.bonesOffset;
        group.normalStride = source.normalStride;
        group.vertexCount = source.vertexCount;
    }
    // An empty block was locked too, so the unlock stands outside the copy.
    NGraphicsEngine::UnlockBlockSource(source);
    return group.vertexCount != 0;
}

uint32_t RunGenerateDecals(SDecalJob& job)
{
    std::vector<NGraphicsEngine::SStaticDecalVertex> cut;
    for (const SDecalTriangleGroup& group : job.groups)
    {
        NGraphicsEngine::SDecalProjector projector;
        const size_t before = cut.size();
        // Full room for one group is added first and the unused part cut off after the fit: 30
        // vertices held and 12 written leave 42. The output pointer is taken after the resize,
        // which may move the buffer.
        cut.resize(before + NGraphicsEngine::SDecalProjector::kMaxIndices);
        NGraphicsEngine::TDecalOutput<NGraphicsEngine::SStaticDecalVertex> output{
            cut.data() + before, NGraphicsEngine::SDecalProjector::kMaxIndices, 0};
        NGraphicsEngine::FitStaticDecal(projector, job.targetWorld, job.box, group.AsSource(), &job.atlas, output);
        cut.resize(before + output.count);
    }
    // Cleared before the early returns, so a failed run leaves no vertices from an earlier one.
    job.vertices.clear();
    if (cut.empty())
        return 0;
    // All or nothing: 90 vertices with a capacity of 64 drop the whole decal rather than cut it
    // short.
    if (job.capacity < cut.size())
    {
        DebugPrintf("%s(%i): WARNING: Unable to fit %i vertices into vector with capacity = %i\n",
                    "project\\Game\\Effects\\GenerateDecalsTask", 109, int(cut.size()), int(job.capacity));
        return 0;
    }
    job.vertices = std::move(cut);
    return uint32_t(job.vertices.size());
}

uintptr_t CDecalManager::GenerateDecalsTask(uintptr_t argument)
{
    // The argument carries the job's address; a null one counts as nothing cut.
    SDecalJob* job = reinterpret_cast<SDecalJob*>(argument);
    return job ? RunGenerateDecals(*job) : 0;
}
