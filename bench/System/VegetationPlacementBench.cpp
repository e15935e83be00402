// Growing a 64 m tree cell and an 8 m grass cell against the plain cost of
// the terrain queries they make: as many height, normal and material
// look-ups in a loop over the same ground.
#include "System/Landscape/VegetationGrassPatch.h"
#include "System/Landscape/VegetationModelPatch.h"
#include "VegetationBenchWorld.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
NVegetationBench::SMeadowWorld& World()
{
    static NVegetationBench::SMeadowWorld world;
    return world;
}

void PopulateTreeCell(benchmark::State& state)
{
    World();
    CVegetationModelPatch cell;
    for (auto _ : state)
    {
        cell.Populate(258, 258, 16);
        benchmark::DoNotOptimize(cell.GetTreeCount());
    }
    state.counters["trees"] = cell.GetTreeCount();
    state.counters["bushes"] = cell.GetBushCount();
}
BENCHMARK(PopulateTreeCell)->Unit(benchmark::kMicrosecond);

// Reference: the walk's terrain queries alone, one material, height and
// normal for each of the 256 + 961 candidates.
void TreeCellTerrainQueries(benchmark::State& state)
{
    World();
    const float x0 = 258.0f * 64.0f - 16384.0f;
    for (auto _ : state)
        benchmark::DoNotOptimize(NVegetationBench::QueryTerrainGrid(x0, 256 + 961, 35, 1.8f));
}
BENCHMARK(TreeCellTerrainQueries)->Unit(benchmark::kMicrosecond);

void CreateGrassCell(benchmark::State& state)
{
    World();
    CVegetationGrassPatch cell(0);
    for (auto _ : state)
    {
        cell.Create(2080, 2080, CVector3f(256.0f, 0.0f, 256.0f));
        benchmark::DoNotOptimize(cell.GetBlock().passCounts[3]);
    }
    state.counters["triangles"] = cell.GetBlock().passCounts[3];
}
BENCHMARK(CreateGrassCell)->Unit(benchmark::kMicrosecond);

// Reference: a grass cell's terrain queries alone: per spot a normal, a
// material and a height, per blade vertex (3 x 4) a height.
void GrassCellTerrainQueries(benchmark::State& state)
{
    World();
    const int spots = 12 * 12;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < spots; ++i)
        {
            const CVector3f p(256.0f + float(i % 12) * 0.66f, 0.0f, 256.0f + float(i / 12) * 0.66f);
            sum += GetTerrainNormal(p).y + float(GetTerrainMaterial(p)->road) + GetTerrainHeight(p);
            for (int v = 0; v < 12; ++v)
                sum += GetTerrainHeight(CVector3f(p.x + 0.01f * float(v), 0.0f, p.z));
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(GrassCellTerrainQueries)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
