// Skinned merge model files: the bytes go through the ".smm" creator. A file
// that registers holds pieces whose arrays match their counts; the registry
// is emptied after every input.
#include "FuzzSupport/FuzzSupport.h"
#include "Graphics/SkinnedMergeModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    NGraphicsEngine::CSkinnedMergeModelResource::CreateResource("fuzz.smm", data, uint32_t(size));
    if (const auto* model = NGraphicsEngine::FindSkinnedMergeModel("fuzz.smm"))
        for (const NGraphicsEngine::SSkinnedMergePiece& piece : model->pieces)
        {
            FUZZ_CHECK(piece.streamA.size() == size_t(piece.vertexCount) * 10);
            FUZZ_CHECK(piece.streamB.size() == size_t(piece.vertexCount) * 8);
            FUZZ_CHECK(piece.indices.size() == piece.indexCount);
        }
    NGraphicsEngine::ClearSkinnedMergeModels();
    return 0;
}
