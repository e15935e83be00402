// ".lod" lists: the bytes go through the model manager as a list given in
// memory, steps taken from the cache (the sample crate is cached). A list
// gives nothing or a LOD model of at most five steps with a positive,
// finite distance scale; ParseLodList never yields an empty token.
#include "FuzzSupport/FuzzSupport.h"
#include "Graphics/Model.h"
#include "Graphics/ModelManager.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "MeshKind.h"
#include "ModelWriter.h"

#include <cmath>
#include <memory>

namespace
{
struct SLodWorld
{
    NGraphicsEngine::CRenderBlockFactory factory;
    NModelSystem::CModelManager manager;
    std::shared_ptr<NModelSystem::CModel> crate;

    SLodWorld()
    {
        NGraphicsEngine::RegisterBuiltInRenderBlockTypes(factory);
        factory.RegisterType(std::make_unique<NModelTool::CMeshKindType>());
        NGraphicsEngine::CRenderBlockFactory::SetInstance(&factory);
        NModelSystem::CModelManager::SetInstance(&manager);
        manager.InitializeSystem(nullptr);
        const std::vector<uint8_t> bytes = NModelTool::WriteModelFile(
            {}, {{NModelTool::MeshKindHash(), NModelTool::WriteMeshBody(NModelTool::MakeMeshBody(3))}});
        crate = manager.GetModel("Models\\Sample\\crate.rbm", bytes.data(), uint32_t(bytes.size()), 0);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    static SLodWorld* world = new SLodWorld();
    const char* text = reinterpret_cast<const char*>(data);
    for (const std::string& token : NModelSystem::ParseLodList(text, size))
        FUZZ_CHECK(!token.empty());
    const std::shared_ptr<NModelSystem::CModel> lod = world->manager.GetModel(
        "Models\\Sample\\fuzz.lod", data, uint32_t(size), NModelSystem::CModelManager::FLAG_SHARED_LODS);
    if (!lod)
        return 0;
    FUZZ_CHECK(lod->kind == NModelSystem::kModelLod);
    FUZZ_CHECK(lod->GetLodCount() <= 5);
    FUZZ_CHECK(std::isfinite(lod->lodDistanceScale) && lod->lodDistanceScale > 0.0f);
    return 0;
}
