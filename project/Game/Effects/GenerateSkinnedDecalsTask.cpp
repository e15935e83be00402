/*
 * Cuts skinned decals by growing a buffer, fitting each group and trimming to what was written, as
 * the static job does, but fills skinnedVertices and leaves the job's static vertices alone.
 */
#include "Base/Debug.h"
#include "Game/Effects/DecalManager.h"
#include "Game/Effects/GenerateDecalsTask.h"

uint32_t RunGenerateSkinnedDecals(SDecalJob& job)
{
    std::vector<NGraphicsEngine::SSkinnedDecalVertex> cut;
    for (const SDecalTriangleGroup& group : job.groups)
    {
        NGraphicsEngine::SDecalProjector projector;
        const size_t before = cut.size();
        cut.resize(before + NGraphicsEngine::SDecalProjector::kMaxIndices);
        NGraphicsEngine::TDecalOutput<NGraphicsEngine::SSkinnedDecalVertex> output{
            cut.data() + before, NGraphicsEngine::SDecalProjector::kMaxIndices, 0};
        // Unlike the static fit, this one takes no target world matrix, so job.targetWorld has no
        // effect on the result.
        NGraphicsEngine::FitSkinnedDecal(projector, job.box, group.AsSource(), &job.atlas, output);
        cut.resize(before + output.count);
    }
    job.skinnedVertices.clear();
    if (cut.empty())
        return 0;
    // A cut equal to the capacity still fits; with one vertex more the whole result is dropped.
    if (job.capacity < cut.size())
    {
        DebugPrintf("%s(%i): WARNING: Unable to fit %i vertices into vector with capacity = %i\n",
                    "project\\Game\\Effects\\GenerateSkinnedDecalsTask", 123, int(cut.size()), int(job.capacity));
        return 0;
    }
    job.skinnedVertices = std::move(cut);
    return uint32_t(job.skinnedVertices.size());
}

uintptr_t CDecalManager::GenerateSkinnedDecalsTask(uintptr_t argument)
{
    SDecalJob* job = reinterpret_cast<SDecalJob*>(argument);
    return job ? RunGenerateSkinnedDecals(*job) : 0;
}
