// The terrain's per-frame costs: building one block from its node against a
// plain loop over the same 65 x 65 sample heights, the visibility run over
// the 768 render patches against the bare frustum tests it makes, and a
// frame's 16 placements, which must fit well inside a 16.7 ms frame.
#include "Base/Matrix.h"
#include "Graphics/Camera.h"
#include "System/Landscape/Patch.h"
#include "System/Landscape/TerrainData.h"
#include "System/Landscape/TerrainRenderBlock.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
float BenchHeight(float x, float z, uint32_t)
{
    return 400.0f + 60.0f * std::sin(x * 0.013f) * std::cos(z * 0.021f);
}

void BM_TerrainBlockInit(benchmark::State& state)
{
    STerrainMeshData mesh;
    mesh.BuildFull(12); // every grid point a vertex: 65 x 65
    const float min[3] = {0.0f, 0.0f, 0.0f};
    const float max[3] = {128.0f, 0.0f, 128.0f};
    NGraphicsEngine::CTerrainRenderBlock block;
    for (auto _ : state)
    {
        block.Init(min, max, 7, nullptr, mesh, nullptr, BenchHeight);
        benchmark::DoNotOptimize(block.GetVertices().data());
    }
}
BENCHMARK(BM_TerrainBlockInit)->Unit(benchmark::kMicrosecond);

void BM_PlainSampleHeights(benchmark::State& state)
{
    std::vector<float> heights(65 * 65);
    for (auto _ : state)
    {
        for (int z = 0; z <= 64; ++z)
            for (int x = 0; x <= 64; ++x)
                heights[size_t(x + 65 * z)] = BenchHeight(2.0f * float(x), 2.0f * float(z), 0);
        benchmark::DoNotOptimize(heights.data());
    }
}
BENCHMARK(BM_PlainSampleHeights)->Unit(benchmark::kMicrosecond);

NGraphicsEngine::CCamera BenchCamera(float x)
{
    NGraphicsEngine::CCamera camera;
    CMatrix4f world;
    world.SetRow(0, CVector3f(-1.0f, 0.0f, 0.0f), 0.0f);
    world.SetRow(1, CVector3f(0.0f, 1.0f, 0.0f), 0.0f);
    world.SetRow(2, CVector3f(0.0f, 0.0f, -1.0f), 0.0f);
    world.SetTranslation(CVector3f(x, 2.0f, 100004.0f)); // outside the world: every cell streamed
    camera.SetAspect(4.0f / 3.0f);
    camera.SetWorld(world);
    camera.Update();
    return camera;
}

// A manager whose ring is complete around the camera.
std::unique_ptr<CPatchManager> FilledManager(const NGraphicsEngine::CCamera& camera)
{
    auto manager = std::make_unique<CPatchManager>();
    for (int frame = 0; frame < 60; ++frame)
    {
        manager->Update(camera);
        manager->FinishUpdate();
    }
    return manager;
}

void BM_PatchVisibilityRun(benchmark::State& state)
{
    const NGraphicsEngine::CCamera camera = BenchCamera(100004.0f);
    std::unique_ptr<CPatchManager> manager = FilledManager(camera);
    for (auto _ : state)
    {
        CPatchManager::s_maskChanged = true;
        manager->Update(camera); // a still camera: no walk, the visibility run only
        manager->FinishUpdate();
    }
    state.counters["drawn_level_3"] = manager->GetDrawnByLevel()[3];
}
BENCHMARK(BM_PatchVisibilityRun)->Unit(benchmark::kMicrosecond);

void BM_PlainFrustumTests(benchmark::State& state)
{
    const NGraphicsEngine::CCamera camera = BenchCamera(100004.0f);
    std::unique_ptr<CPatchManager> manager = FilledManager(camera);
    for (auto _ : state)
    {
        int visible = 0;
        for (int n = 0; n < CPatch::kCount; ++n)
        {
            const CPatch& patch = CPatch::RecordAt(n);
            const float box[6] = {patch.boxMin[0], patch.boxMin[1], patch.boxMin[2],
                                  patch.boxMax[0], patch.boxMax[1], patch.boxMax[2]};
            visible += camera.TestAABBAgainstFrustumWithMargin(box, float(1 << patch.level) * 0.25f) ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(BM_PlainFrustumTests)->Unit(benchmark::kMicrosecond);

// Each step crosses a 16 m line: 8 patches of level 3 and 8 of level 4.
void BM_SixteenPlacements(benchmark::State& state)
{
    const NGraphicsEngine::CCamera cameras[2] = {BenchCamera(100012.0f), BenchCamera(100020.0f)};
    std::unique_ptr<CPatchManager> manager = FilledManager(cameras[0]);
    int step = 0;
    int placed = 0;
    for (auto _ : state)
    {
        manager->Update(cameras[++step & 1]);
        manager->FinishUpdate();
        placed = manager->GetPlacedLastUpdate();
    }
    state.counters["placed"] = placed;
}
BENCHMARK(BM_SixteenPlacements)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv,
                                 {{"BM_TerrainBlockInit", "BM_PlainSampleHeights"},
                                  {"BM_PatchVisibilityRun", "BM_PlainFrustumTests"}});
}
