// The game's side of the antler builder: settings under the data folder,
// skeletons from the animation manager, merge models as loaded, and one
// General render block per generated side.
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AnimalFeatureSets.h"
#include "Game/AnimalPopulation/PopulationFiles.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/Skeleton.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockGeneral.h"
#include "Graphics/SkinnedMergeModel.h"

namespace
{
// Keeps no state of its own: the path, animation and instance managers and the block factory are
// looked up on each call, and a missing one leads to a fallback or a null result instead of a
// crash.
class CGameAntlerResources final : public IAntlerResources
{
public:
    bool LoadSettings(const std::string& relative, CPropertyContainer& root, std::string& fullPath) override
    {
        // Without a path manager the relative path is used as it stands. fullPath is set before
        // loading, so the caller has it for messages even when the load fails.
        const CPathManager* paths = CPathManager::GetInstance();
        fullPath = paths ? paths->GetFullPath(relative) : relative;
        return NPopulationFiles::LoadFile(fullPath, root);
    }

    std::shared_ptr<const NPlatform::SAnimSkeleton> GetSkeleton(const std::string& path) override
    {
        NAnimationSystem::IAnimationManager* animations = NAnimationSystem::IAnimationManager::GetInstance();
        // A missing manager and a path that yields no skeleton look the same to the caller: both
        // give null.
        const std::shared_ptr<NAnimationSystem::ISkeleton> skeleton =
            animations ? animations->GetSkeleton(path) : nullptr;
        return skeleton ? skeleton->GetSkeleton() : nullptr;
    }

    const NGraphicsEngine::CSkinnedMergeModelResource* FindModel(const std::string& name) override
    {
        return NGraphicsEngine::FindSkinnedMergeModel(name);
    }

    SGameModelInstance* CreateInstance(const SAntlerMesh& mesh,
                                       std::shared_ptr<NModelSystem::CMeshModel>& model) override
    {
        CModelInstanceManager* instances = CModelInstanceManager::GetInstance();
        // The manager is tested before the model is built, so no render block is created when
        // there is nowhere to put the instance. On failure model is left null along with the
        // returned pointer.
        model = instances ? MakeAntlerModel(mesh) : nullptr;
        if (!model)
            return nullptr;
        const CMatrix4f identity;
        return instances->GetInstance(std::make_unique<NModelSystem::CModelInstance>(model), &identity);
    }

    void ReleaseInstance(SGameModelInstance* instance) override
    {
        // Does nothing once the manager is gone.
        if (CModelInstanceManager* instances = CModelInstanceManager::GetInstance())
            instances->ReleaseInstance(instance);
    }
};
} // namespace

std::shared_ptr<NModelSystem::CMeshModel> MakeAntlerModel(const SAntlerMesh& mesh)
{
    NGraphicsEngine::CRenderBlockFactory* factory = NGraphicsEngine::CRenderBlockFactory::GetInstance();
    // The factory is asked by name, so the cast checks that the block really is of the General
    // type. A block of another type counts as none, and the caller gets a null model.
    auto* block = factory ? dynamic_cast<NGraphicsEngine::CRenderBlockGeneral*>(
                                factory->CreateRenderBlockByName("General"))
                          : nullptr;
    if (!block)
        return nullptr;
    // The stride is in bytes, while the two counts are of vertices and indices.
    block->ReplaceBuffers(mesh.vertices.data(), SAntlerMesh::kVertexFloats * sizeof(float),
                          uint32_t(mesh.GetVertexCount()), mesh.indices.data(), uint32_t(mesh.indices.size()));
    // A mesh without a material leaves the block with the one it was created with.
    if (mesh.material)
        block->SetMaterial(*mesh.material);
    // A mirrored side turns its triangles round.
    block->flags = NGraphicsEngine::CRenderBlockGeneral::E_NO_CULLING;
    auto model = std::make_shared<NModelSystem::CMeshModel>();
    model->name = "antler";
    model->blocks.push_back(block);
    for (int c = 0; c < 3; ++c)
    {
        model->boundsMin[c] = mesh.boundsMin[c];
        model->boundsMax[c] = mesh.boundsMax[c];
    }
    model->radius = mesh.radius;
    model->lodDistanceScale = mesh.distance;
    return model;
}

IAntlerResources& GetGameAntlerResources()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static CGameAntlerResources resources;
    return resources;
}
