// The dynamic walk of the model instance manager over 10,000 records: the
// two shadow-buffer tests, the view test and the LOD and visibility work of
// the records in view, against the same records' box tests alone (the view
// frustum and both buffers' caster planes), in the same run. A headless
// engine gives the shadow manager its maps, so its planes are live.
#include "../BenchRatio.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/LodModel.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/ShadowManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "platform/System/Random.h"
#include "platform/Window/Window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using NGraphicsEngine::CCameraManager;
using NGraphicsEngine::CShadowManager;

constexpr int kRecords = 10000;

// The scene both benchmarks measure: cameras, a headless engine, its shadow manager and 10,000
// box-sized records. The constructor builds them in dependency order and the destructor takes them
// down in reverse.
struct SDynamicScene
{
    SDynamicScene()
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        NPlatform::ResetWindows();
        NGraphicsEngine::g_displaySettings.fullscreen = 0;
        NGraphicsEngine::g_displaySettings.windowedWidth = 64;
        NGraphicsEngine::g_displaySettings.windowedHeight = 48;
        // The shadow map size and window settings are globals, so they are written before the
        // engine is created and initialised.
        NGraphicsEngine::g_shadowMapSize = 256;
        cameras = std::make_unique<CCameraManager>();
        CCameraManager::SetInstance(cameras.get());
        engine = std::make_unique<NGraphicsEngine::CGraphicsEnginePC_D3D>();
        engine->InitializeSystem(nullptr);
        CMatrix4f eye;
        eye.SetTranslation(CVector3f(0.0f, 2.0f, 0.0f));
        // The eye is placed 2 units up and the camera manager updated before the shadow placement
        // is worked out from the same position, so the view tests and the shadow tests share one
        // viewpoint.
        cameras->GetActiveCamera().SetWorld(eye);
        cameras->Update();
        shadows = engine->GetShadowManager();
        shadows->ApplyPlacement(NGraphicsEngine::ComputeShadowPlacement(
            CVector3f(0.0f, 2.0f, 0.0f), CVector3f(0.0f, 0.0f, -1.0f), 2.0f, 0.0f));
        shadows->Update();

        manager = std::make_unique<CModelInstanceManager>();
        manager->InitializeSystem(nullptr);
        // One model is shared by all instances. Its box runs from -1 to 1 on each axis, so records
        // differ by position alone.
        auto model = std::make_shared<NModelSystem::CMeshModel>();
        for (int axis = 0; axis < 3; ++axis)
        {
            model->boundsMin[axis] = -1.0f;
            model->boundsMax[axis] = 1.0f;
        }
        // A fixed seed gives the same scene in each run, which keeps figures comparable between
        // runs.
        uint32_t state = 99;
        // Advances the generator and takes bits 16 to 30 of its state, a number from 0 to 32767.
        // Dividing by 32767 maps it to 0 to 1 with both ends included.
        auto next = [&state] {
            state = NPlatform::NextRandState(state);
            return float((state >> 16) & 0x7FFF) / 32767.0f;
        };
        for (int i = 0; i < kRecords; ++i)
        {
            CMatrix4f at;
            // Spreads the records over a square from -200 to 200 in x and z at height 0. A draw of
            // 0.75 gives 0.75 * 400 - 200 = 100.
            at.SetTranslation(CVector3f(next() * 400.0f - 200.0f, 0.0f, next() * 400.0f - 200.0f));
            records.push_back(
                manager->GetInstance(std::make_unique<NModelSystem::CModelInstance>(model), &at));
        }
    }
    ~SDynamicScene()
    {
        // The manager and the queued model instances are dealt with while the engine still exists.
        // Moving engine.reset() above this would run their deletion without it.
        manager->ShutdownSystem();
        manager.reset();
        for (int i = 0; i < 3; ++i)
        {
            NModelSystem::CModelInstance::ProcessDeleteQueue();
            NModelSystem::CModelInstance::FlipFrame();
        }
        engine.reset();
        CCameraManager::SetInstance(nullptr);
    }

    std::unique_ptr<CCameraManager> cameras;
    std::unique_ptr<NGraphicsEngine::CGraphicsEnginePC_D3D> engine;
    // Borrowed from the engine, so it must not be used once engine has been reset.
    CShadowManager* shadows = nullptr;
    std::unique_ptr<CModelInstanceManager> manager;
    std::vector<SGameModelInstance*> records;
};

// Built on the first call and then shared, so both benchmarks see the same records. Each calls it
// ahead of its timed loop, which keeps the setup cost out of the figures.
SDynamicScene& Scene()
{
    static SDynamicScene scene;
    return scene;
}

void BM_UpdateDynamic(benchmark::State& state)
{
    SDynamicScene& scene = Scene();
    for (auto _ : state)
    {
        // A fresh visit stamp comes before each walk, so a pass isn't confused with the one before
        // it. This call and the two after the walk are inside the timed loop and count in its
        // figure.
        scene.manager->RaiseVisitStamp();
        scene.manager->UpdateDynamic();
        // The walk resumes from its cursor; a frame's Update resets it.
        scene.manager->RestartDynamicWalk();
        // Empties the draw lists after each pass, so entries can't pile up from one iteration to
        // the next.
        NGraphicsEngine::ClearAllDrawLists();
    }
    // Counts records, not passes: one iteration adds 10,000 items, so the rate reads as records
    // per second.
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_UpdateDynamic);

void BM_BoxTestsAlone(benchmark::State& state)
{
    SDynamicScene& scene = Scene();
    const NGraphicsEngine::CCamera& camera = scene.cameras->GetActiveCamera();
    for (auto _ : state)
    {
        int passed = 0;
        for (const SGameModelInstance* record : scene.records)
        {
            // The tests take a flat box, the three minimum coordinates followed by the three
            // maximum ones.
            const float box[6] = {record->worldMin[0], record->worldMin[1], record->worldMin[2],
                                  record->worldMax[0], record->worldMax[1], record->worldMax[2]};
            // All three tests run for each record whatever the earlier ones returned, so a pass
            // does 30,000 tests. The walk's extra cost shows up as the ratio to this fixed amount.
            passed += scene.shadows->IsBoxInShadowBuffer(box, 1) ? 1 : 0;
            passed += scene.shadows->IsBoxInShadowBuffer(box, 0) ? 1 : 0;
            passed += camera.IsAABBVisible(box) ? 1 : 0;
        }
        benchmark::DoNotOptimize(passed);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BoxTestsAlone);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_UpdateDynamic", "BM_BoxTestsAlone"}});
}
