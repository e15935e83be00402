// The water's two per-frame costs beside their plainest references: the
// water height on the drawn mesh (the patch lookup and three wave offsets on a
// plane) against one bare wave offset at the same point, and the shore-wave
// update after the camera jumps twice the field's radius (every wave wraps
// and is placed against the terrain) against as many terrain height queries
// in a plain loop.
#include "../BenchRatio.h"
#include "Base/Vector.h"
#include "Graphics/Camera.h"
#include "System/Landscape/Patch.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Landscape/WaterHeight.h"
#include "System/Landscape/WaterPatchManager.h"
#include "System/Landscape/WaterRenderBlock.h"

#include <cmath>
#include <memory>

namespace
{
using NGraphicsEngine::CWaterWavesRenderBlock;

// Outside the world every render patch level places at once.
const CVector3f kEye(100004.0f, 201.0f, 100004.0f);
const CVector3f kPoint(100006.3f, 0.0f, 100002.9f);

struct SWaterBenchWorld
{
    SWaterBenchWorld()
        : manager(std::make_unique<CStreamPatchManagerInstance>("")),
          map(std::make_unique<CTerrainMap>(manager.get(), nullptr)), water(std::make_unique<CWaterPatchManager>()),
          patches(std::make_unique<CPatchManager>())
    {
        // Ground rolling a few metres either side of the sea level.
        for (int s = 0; s < NPatchGrid::kRingSlots; ++s)
        {
            CTerrainMapStreamPatchGame& record = map->GetPatch(s);
            for (int i = 0; i < NTerrainMap::kSampleCount; ++i)
            {
                const int x = i % NTerrainMap::kSamplesPerSide;
                const int z = i / NTerrainMap::kSamplesPerSide;
                const float height = 200.0f + 6.0f * std::sin(float(x) * 0.11f) * std::cos(float(z) * 0.07f);
                record.heights[i] = uint16_t(height / NTerrainMap::kHeightUnit);
            }
        }
        water->Init();
        CMatrix4f world;
        world.SetIdentity();
        world.SetTranslation(kEye);
        camera.SetAspect(16.0f / 9.0f);
        camera.SetWorld(world);
        camera.Update();
        for (int f = 0; f < 80; ++f)
        {
            patches->Update(camera);
            patches->FinishUpdate();
        }
        water->CopyNoiseTable(noise);
        waves.SetUp(CWaterPatchManager::kShoreWaveRadius);
    }

    std::unique_ptr<CStreamPatchManagerInstance> manager;
    std::unique_ptr<CTerrainMap> map;
    std::unique_ptr<CWaterPatchManager> water;
    std::unique_ptr<CPatchManager> patches;
    NGraphicsEngine::CCamera camera;
    NWaterSurface::NoiseTable noise = {};
    CWaterWavesRenderBlock waves;
};

SWaterBenchWorld& World()
{
    static SWaterBenchWorld world;
    return world;
}

void BM_WaterHeight(benchmark::State& state)
{
    SWaterBenchWorld& world = World();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetWaterHeight(world.water.get(), kPoint, kEye));
}
BENCHMARK(BM_WaterHeight);

void BM_BareWaveOffset(benchmark::State& state)
{
    SWaterBenchWorld& world = World();
    for (auto _ : state)
        benchmark::DoNotOptimize(NWaterSurface::WaveOffset(world.noise, kPoint.x, kPoint.z, kEye));
}
BENCHMARK(BM_BareWaveOffset);

// The terrain queries one update makes, counted through the ground.
int64_t g_groundCalls = 0;
// Per update, for the reference; a wave's placement makes about six.
int64_t g_callsPerUpdate = 4096 * 6;

CWaterWavesRenderBlock::SGround CountingGround()
{
    CWaterWavesRenderBlock::SGround ground = CWaterWavesRenderBlock::TerrainGround();
    auto height = ground.height;
    ground.height = [height](float x, float z) {
        ++g_groundCalls;
        return height(x, z);
    };
    return ground;
}

void BM_ShoreWavesAfterJump(benchmark::State& state)
{
    SWaterBenchWorld& world = World();
    const CWaterWavesRenderBlock::SGround ground = CountingGround();
    const float jump = 2.0f * CWaterPatchManager::kShoreWaveRadius;
    // The frames go on across the benchmark's runs, as the game's do.
    static uint32_t frame = 0;
    g_groundCalls = 0;
    for (auto _ : state)
    {
        ++frame;
        world.waves.Update(CVector3f((frame & 1) ? jump : 0.0f, 230.0f, 0.0f), 0.016f, frame, ground);
    }
    if (state.iterations() > 0)
        g_callsPerUpdate = g_groundCalls / int64_t(state.iterations());
    state.counters["heights"] = benchmark::Counter(double(g_callsPerUpdate));
}
BENCHMARK(BM_ShoreWavesAfterJump);

void BM_TerrainHeightLoopReference(benchmark::State& state)
{
    SWaterBenchWorld& world = World();
    (void)world;
    // As many queries as one update after a jump made, over the field.
    const int64_t calls = g_callsPerUpdate;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int64_t k = 0; k < calls; ++k)
            sum += GetTerrainHeight(CVector3f(float(k % 300) - 150.0f, 0.0f, float(k / 300) * 3.0f - 150.0f));
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_TerrainHeightLoopReference);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv,
                                 {{"BM_WaterHeight", "BM_BareWaveOffset"},
                                  {"BM_ShoreWavesAfterJump", "BM_TerrainHeightLoopReference"}});
}
