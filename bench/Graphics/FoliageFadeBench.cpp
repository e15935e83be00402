// The leaf-card kind's draw of 10,000 instances beyond their fade distance
// (one square root each, nothing set on the device) against 10,000 drawn
// ones (constants, opacity states and the draw call), in the same run. A
// headless engine gives the draw its device; no shader is loaded, so the
// drawn instances measure the kind's work and the device's bookkeeping.
#include "../BenchRatio.h"
#include "Base/Debug.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/PassContext.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockFoliage.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "platform/Window/Window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using namespace NGraphicsEngine;

// Times the same leaf-card block drawn through two lists of instances that differ only in their
// distance. FoliageScene() builds the window settings, engine, block and both lists once, before
// the first timed loop, and both benchmarks share the result. Each list goes through DrawAll with
// the same pass context, so the difference in time comes from what Draw does with a near or a far
// instance. Without a device context both benchmarks skip.
constexpr int kFoliageInstances = 10000;

struct SFoliageScene
{
    SFoliageScene()
    {
        // Set before the engine is created, because the GL library reads it when it starts up; it
        // selects software rendering.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // Without shader files every refused draw would say so.
        SetDebugSink([](const char*) {});
        NPlatform::ResetWindows();
        g_displaySettings.fullscreen = 0;
        g_displaySettings.windowedWidth = 64;
        g_displaySettings.windowedHeight = 48;
        // The camera manager is made and published before the engine starts.
        cameras = std::make_unique<CCameraManager>();
        CCameraManager::SetInstance(cameras.get());
        engine = std::make_unique<CGraphicsEnginePC_D3D>();
        engine->InitializeSystem(nullptr);
        CRenderBlockFactory::SetInstance(&factory);
        RegisterBuiltInRenderBlockTypes(factory);
        // One leaf card: four vertices of ten floats, two triangles.
        std::vector<float> vertices(40, 0.0f);
        // Bit 0 of i is x and bit 1 is y, giving the corners (0,0), (1,0), (0,1) and (1,1); the
        // other eight floats of each vertex stay zero.
        for (int i = 0; i < 4; ++i)
        {
            vertices[size_t(i) * 10] = float(i & 1);
            vertices[size_t(i) * 10 + 1] = float(i >> 1);
        }
        // The two triangles share the edge between vertices 1 and 2.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        // The first 40 is the size of a vertex in bytes, ten floats of four bytes, and not the
        // length of the float array, which happens to be 40 as well.
        block.ReplaceBuffers(vertices.data(), 40, 4, indices, 6);
        block.indexCount = 6;
        context.deviceContext = engine->GetDeviceContext();
        context.frameNumber = 1;
        context.fieldOfView = 1.0f;
        context.passId = 50;
        context.vegetation[4] = 30.0f;
        context.vegetation[5] = 10.0f;
        for (int i = 0; i < kFoliageInstances; ++i)
        {
            auto data = std::make_unique<SRenderInstanceData>();
            // x runs from 0 to 9.9 and repeats every 100 instances, so 100 instances stand on each
            // spot.
            const float along = float(i % 100) * 0.1f;
            data->world[0].SetTranslation(CVector3f(along, 0.0f, 5.0f));
            // The far copy is taken while data still owns the record; the move into nearData has
            // to come last.
            farData.push_back(std::make_unique<SRenderInstanceData>(*data));
            farData.back()->world[0].SetTranslation(CVector3f(along, 0.0f, 500.0f));
            nearData.push_back(std::move(data));
        }
        for (auto* list : {&nearData, &farData})
            for (auto& data : *list)
            {
                CRenderBlockInstance* instance = CRenderBlockInstance::Create();
                instance->SetRenderBlock(&block);
                // The instance gets a raw pointer. The records are held by unique_ptr, so they
                // keep their addresses however the vectors grow, and they must outlive the
                // instances.
                instance->SetRenderData(data.get());
                (list == &nearData ? nearInstances : farInstances).push_back(instance);
            }
    }

    std::unique_ptr<CCameraManager> cameras;
    std::unique_ptr<CGraphicsEnginePC_D3D> engine;
    CRenderBlockFactory factory;
    CRenderBlockFoliage block;
    SPassContext context;
    std::vector<std::unique_ptr<SRenderInstanceData>> nearData;
    std::vector<std::unique_ptr<SRenderInstanceData>> farData;
    std::vector<CRenderBlockInstance*> nearInstances;
    std::vector<CRenderBlockInstance*> farInstances;
};

SFoliageScene& FoliageScene()
{
    // As the object is never deleted, its destructor does not run at exit and the engine, factory
    // and instances need no order of teardown.
    static SFoliageScene* scene = new SFoliageScene(); // lives to the end of the run
    return *scene;
}

void DrawAll(SFoliageScene& scene, const std::vector<CRenderBlockInstance*>& instances)
{
    for (CRenderBlockInstance* instance : instances)
        scene.block.Draw(scene.context, *instance);
}

void BM_FoliageBeyondTheFade(benchmark::State& state)
{
    SFoliageScene& scene = FoliageScene();
    // The scene's constructor does not check the result of InitializeSystem; a failed start is
    // noticed here, by the null context.
    if (!scene.context.deviceContext)
        return state.SkipWithError("no render device");
    for (auto _ : state)
        DrawAll(scene, scene.farInstances);
    state.SetItemsProcessed(state.iterations() * kFoliageInstances);
}
BENCHMARK(BM_FoliageBeyondTheFade)->Unit(benchmark::kMicrosecond);

void BM_FoliageDrawn(benchmark::State& state)
{
    SFoliageScene& scene = FoliageScene();
    if (!scene.context.deviceContext)
        return state.SkipWithError("no render device");
    for (auto _ : state)
        DrawAll(scene, scene.nearInstances);
    state.SetItemsProcessed(state.iterations() * kFoliageInstances);
}
BENCHMARK(BM_FoliageDrawn)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_FoliageBeyondTheFade", "BM_FoliageDrawn"}});
}
