// A frame of 10,000 placed instances: LOD choice, distance cull and Submit of
// every block of the chosen LOD, against the bare pass adds of the same
// number of ready records, in the same run.
#include "Graphics/LodModel.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/RenderBlock.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderPass.h"
#include "platform/System/Random.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Times a frame's worth of model instances going into a pass, with block types that draw nothing,
// so only the choosing and adding costs show. Each benchmark builds its own SSubmitScene, in which
// all instances share one model of four LODs. The first benchmark runs PrepareLod,
// UpdateVisibility and Submit per instance; the second submits once in its setup, gathers the
// resulting records and then times only AddInstance. Both clear the pass at the start of each
// iteration, as the list would otherwise keep filling.
constexpr int kInstances = 10000;
constexpr int kBlocksPerLod = 2;

// The override of CreateRenderBlock would hide the base's other overloads of that name; the using
// declaration keeps them visible. It returns null because the scene makes its blocks itself.
class CBenchType : public NGraphicsEngine::CRenderBlockType
{
public:
    // The index taken here is the one the scene later uses to size the pass list for this type.
    CBenchType() : CRenderBlockType("BenchKind") { TakeIndex(); }
    using NGraphicsEngine::CRenderBlockType::CreateRenderBlock;
    NGraphicsEngine::IRenderBlock* CreateRenderBlock() override { return nullptr; }
    void Bind(NGraphicsEngine::SPassContext&) override {}
};

class CBenchBlock : public NGraphicsEngine::IRenderBlock
{
public:
    explicit CBenchBlock(CBenchType& type) : m_type(type) {}
    NGraphicsEngine::IRenderBlockType* GetType() const override { return &m_type; }
    void Setup(NGraphicsEngine::SPassContext&) override {}
    void Draw(NGraphicsEngine::SPassContext&, NGraphicsEngine::CRenderBlockInstance&) override {}

private:
    CBenchType& m_type;
};

// Pass lists are cleared between frames; they grow once, then stay.
struct SSubmitScene
{
    SSubmitScene() : pass(1)
    {
        auto lodModel = std::make_shared<NModelSystem::TLodModel<NModelSystem::CSharedLodModelPolicy>>();
        for (int lod = 0; lod < 4; ++lod)
        {
            auto mesh = std::make_shared<NModelSystem::CMeshModel>();
            for (int i = 0; i < kBlocksPerLod; ++i)
            {
                blocks.push_back(std::make_unique<CBenchBlock>(type));
                // The mesh borrows the pointer, and the scene's blocks vector stays the owner.
                mesh->blocks.push_back(blocks.back().get());
            }
            for (int axis = 0; axis < 3; ++axis)
            {
                mesh->boundsMin[axis] = -1.0f;
                mesh->boundsMax[axis] = 1.0f;
            }
            meshes.push_back(mesh);
            lodModel->SetLod(lod, mesh);
        }
        lodModel->UpdateBounds();
        // Room for 20,000 records: 10,000 instances, each submitting one LOD of two blocks. Sizing
        // the list here keeps growth out of the timed loops.
        pass.GetFillList().IncreaseSize(type.GetIndex(), kInstances * kBlocksPerLod);
        uint32_t state = 777;
        auto next = [&state] {
            state = NPlatform::NextRandState(state);
            return float((state >> 16) & 0x7FFF) / 32767.0f;
        };
        for (int i = 0; i < kInstances; ++i)
        {
            auto instance = std::make_unique<NModelSystem::CModelInstance>(lodModel);
            CMatrix4f world;
            world.SetTranslation(CVector3f(next() * 200.0f - 100.0f, 0.0f, next() * 200.0f - 100.0f));
            instance->SetTransformTeleport(&world);
            instance->lodScale = 1.0f;
            instances.push_back(std::move(instance));
        }
    }
    // The order matters: the instances go first, then the meshes drop their borrowed block
    // pointers, then the frame flips and release flushes run. All of it happens in the destructor
    // body, while the blocks, the pass and the type are still alive.
    ~SSubmitScene()
    {
        instances.clear();
        for (auto& mesh : meshes)
            mesh->blocks.clear();
        for (int i = 0; i < 3; ++i)
            NModelSystem::CModelInstance::FlipFrame();
        NGraphicsEngine::FlushInstanceReleases();
        NGraphicsEngine::FlushInstanceReleases();
    }
    void ClearPass() { pass.GetFillList().ClearCounts(); }

    // Declared first so that it is destroyed last: each block holds a reference to it.
    CBenchType type;
    NGraphicsEngine::CRenderPass pass;
    std::vector<std::unique_ptr<CBenchBlock>> blocks;
    std::vector<std::shared_ptr<NModelSystem::CMeshModel>> meshes;
    std::vector<std::unique_ptr<NModelSystem::CModelInstance>> instances;
};

void ModelInstanceLodAndSubmit(benchmark::State& state)
{
    SSubmitScene scene;
    // Instances lie within 100 of the origin on x and z, so their distances from this eye range
    // from 2 to about 141, which gives the LOD choice and the cull a spread to work on.
    const CVector3f eye(0.0f, 2.0f, 0.0f);
    int64_t records = 0;
    for (auto _ : state)
    {
        scene.ClearPass();
        for (auto& instance : scene.instances)
        {
            // The LOD has to be chosen first, since Submit sends the blocks of the chosen one.
            instance->PrepareLod(eye);
            if (instance->UpdateVisibility(eye))
                instance->Submit(&scene.pass, nullptr, false, false);
            records += instance->blockCount;
        }
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
    // A plain counter is shown as given, so the total is divided here to give records per frame.
    state.counters["records"] = benchmark::Counter(double(records) / double(state.iterations()));
}

void BarePassAddReference(benchmark::State& state)
{
    SSubmitScene scene;
    // The records one Submit per instance leaves behind, added straight.
    std::vector<NGraphicsEngine::CRenderBlockInstance*> ready;
    for (auto& instance : scene.instances)
    {
        // No distance cull here, so every instance is submitted.
        instance->Submit(&scene.pass, nullptr, false, false);
        // Only the first blockCount entries of records are taken. The pointers are borrowed, so
        // the scene must outlive this list.
        ready.insert(ready.end(), instance->records.begin(),
                     instance->records.begin() + instance->blockCount);
    }
    for (auto _ : state)
    {
        // The first clear also drops the records that the setup's Submit calls left in the pass.
        scene.ClearPass();
        for (NGraphicsEngine::CRenderBlockInstance* record : ready)
            scene.pass.AddInstance(record, false, false);
        benchmark::ClobberMemory();
    }
    // Instances are counted here too, not records, so the two rates can be compared.
    state.SetItemsProcessed(state.iterations() * kInstances);
}
} // namespace

BENCHMARK(ModelInstanceLodAndSubmit);
BENCHMARK(BarePassAddReference);
