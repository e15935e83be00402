#pragma once
// A large group of placed models drawn at three levels of detail of the
// group: far away the whole batch is one merged model, nearer each part is
// one merged model, close up a part's own models are drawn with their LODs.
// The merged models share the buffers of "Merged" blocks by merge index.
#include "Base/Matrix.h"
#include "GameSystem/Resources/InstanceCollection.h"
#include "GameSystem/Resources/ResourceFactory.h"

#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NLibrary
{
class CStream;
}
namespace NModelSystem
{
class CModelInstance;
}
namespace NGraphicsEngine
{
class CRenderBlockMerged;
class CRenderPass;
} // namespace NGraphicsEngine

// A placed instance: the instance and its world bounds.
struct SPlacedInstance
{
    std::unique_ptr<NModelSystem::CModelInstance> instance;
    float worldMin[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float worldMax[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
};

struct SModelBatchPart
{
    SPlacedInstance self;
    std::vector<SPlacedInstance> children;
};

class CModelBatch : public CCollection<CModelBatch>
{
public:
    static constexpr int32_t kPartPassId = 10;  // RP_MODELBATCH_PART
    static constexpr int32_t kBatchPassId = 11; // RP_MODELBATCH_BATCH
    static constexpr float kWholeDistance = 350.0f;
    static constexpr float kChildrenDistance = 120.0f;

    CModelBatch();
    // Queues every instance for deletion.
    virtual ~CModelBatch();
    CModelBatch(const CModelBatch&) = delete;
    CModelBatch& operator=(const CModelBatch&) = delete;

    // Per frame, from the running game.
    virtual void Update();
    // False when the read stopped early; what was read stays.
    bool Read(NLibrary::CStream& stream);

    // The two passes every batch draws into; null before the first batch
    // or without a render engine.
    static NGraphicsEngine::CRenderPass* GetPartPass();
    static NGraphicsEngine::CRenderPass* GetBatchPass();
    // Destroys the two passes (the render engine is going).
    static void DestroyPasses();

    SPlacedInstance whole;
    std::unique_ptr<NModelSystem::CModelInstance> extra;
    float boundsMin[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float boundsMax[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    std::vector<SModelBatchPart> parts;
    std::vector<std::unique_ptr<NModelSystem::CModelInstance>> mergedInstances;
    std::vector<NGraphicsEngine::CRenderBlockMerged*> mergedBlocks;

private:
    bool ReadPlaced(NLibrary::CStream& stream, SPlacedInstance& placed);
    bool ReadMergedModels(NLibrary::CStream& stream);
    void ShareBuffers(NModelSystem::CModelInstance* instance);
    void DrawWhole(const CVector3f& viewer);
    void DrawPart(SModelBatchPart& part, const CVector3f& viewer);
};

// The ".batchlod" resource: holds one batch.
class CModelBatchResource : public IResource
{
public:
    // A memory stream over the data and a new batch read from it; the
    // resource is returned even when the read stopped early.
    static std::shared_ptr<IResource> CreateResource(const std::string& name, const void* data,
                                                     uint32_t size);

    std::unique_ptr<CModelBatch> batch;
};

// Declares the resource class to the resource factory.
void DeclareModelBatchResources();
