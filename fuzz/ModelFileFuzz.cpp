// Model files: the bytes go through the model reader as an "RBMDL" file and
// through the generic model as a "GENMDL" file, with every built-in kind and
// the plain mesh kind registered. What reads holds only valid blocks whose
// indices stay inside their vertices, and a generic model builds or refuses
// a model without reaching past its vertices.
#include "Base/Stream.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Graphics/GenericRenderBlock.h"
#include "Graphics/Model.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "MeshKind.h"

#include <memory>

namespace
{
NGraphicsEngine::CRenderBlockFactory& Factory()
{
    static NGraphicsEngine::CRenderBlockFactory* factory = [] {
        auto* made = new NGraphicsEngine::CRenderBlockFactory();
        NGraphicsEngine::RegisterBuiltInRenderBlockTypes(*made);
        made->RegisterType(std::make_unique<NModelTool::CMeshKindType>());
        NGraphicsEngine::CRenderBlockFactory::SetInstance(made);
        return made;
    }();
    return *factory;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    Factory();
    {
        NLibrary::CRamStream stream(data, size, "fuzz.rbm");
        NModelSystem::CMeshModel model;
        NModelSystem::CModel::ReadLod(model, stream);
        for (NGraphicsEngine::IRenderBlock* block : model.blocks)
        {
            FUZZ_CHECK(block->IsValid());
            if (auto* mesh = dynamic_cast<NGraphicsEngine::CRenderBlock*>(block))
                FUZZ_CHECK(mesh->GetIndexCount() == 0 || mesh->GetVertexCount() > 0);
        }
    }
    {
        NLibrary::CRamStream stream(data, size, "fuzz.gen");
        NModelSystem::CGenericModel generic;
        if (!generic.ReadObject(stream))
            return 0;
        NModelSystem::CMeshModel model;
        if (NModelSystem::CModel::Init(model, generic.GetBlocks()))
            FUZZ_CHECK(model.blocks.size() == generic.blocks.size());
    }
    return 0;
}
