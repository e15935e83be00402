// Model batches: the bytes go through the ".batchlod" resource creator. The
// resource is made whatever the bytes, its lists hold what was read, and a
// merge index never names a block outside the merged models.
#include "FuzzSupport/FuzzSupport.h"
#include "Graphics/ModelBatch.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/RenderBlockMerged.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    {
        const std::shared_ptr<IResource> resource =
            CModelBatchResource::CreateResource("fuzz.batchlod", data, uint32_t(size));
        const auto* held = dynamic_cast<const CModelBatchResource*>(resource.get());
        FUZZ_CHECK(held && held->batch);
        const CModelBatch& batch = *held->batch;
        for (size_t i = 0; i < batch.mergedBlocks.size(); ++i)
            FUZZ_CHECK(!batch.mergedBlocks[i] || batch.mergedBlocks[i]->mergeIndex == i);
        for (const SModelBatchPart& part : batch.parts)
            FUZZ_CHECK(part.self.instance != nullptr || &part == &batch.parts.back());
    }
    NModelSystem::CModelInstance::ProcessDeleteQueue();
    NModelSystem::CModelInstance::FlipFrame();
    NModelSystem::CModelInstance::ProcessDeleteQueue();
    NModelSystem::CModelInstance::FlipFrame();
    return 0;
}
