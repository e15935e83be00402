// One world decal cut out of the terrain (a 65 x 65 grid of heights, the
// facing test and the clipping of the triangles under the decal) against a
// plain loop asking the same terrain for the height at the same 4,225 points.
// The ratio is the whole cut over the height loop alone.
#include "bench/BenchRatio.h"

#include "Game/Effects/DecalManager.h"
#include "Game/Effects/DecalTerrainCut.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// Rolling ground, cheap enough that the cut's own work shows.
class CBenchTerrain final : public IDecalTerrain
{
public:
    float GetHeight(const CVector3f& p) const override
    {
        return 250.0f + 0.4f * std::sin(0.7f * p.x) * std::cos(0.5f * p.z);
    }
    CVector3f GetNormal(const CVector3f& p) const override
    {
        const float dx = 0.28f * std::cos(0.7f * p.x) * std::cos(0.5f * p.z);
        const float dz = -0.2f * std::sin(0.7f * p.x) * std::sin(0.5f * p.z);
        return CVector3f(-dx, 1.0f, -dz).Normalized();
    }
};

void BM_WorldDecalCut(benchmark::State& state)
{
    CDecalTerrainTables tables;
    tables.BuildFromTerrainMesh();
    const CBenchTerrain terrain;
    SDecalDescription description;
    description.size[0] = description.size[1] = 0.3f;
    description.size[2] = 1.0f;
    SDecalRecord record;
    record.description = &description;
    record.facing = CVector3f(0.0f, 1.0f, 0.0f);
    record.tangent = CVector3f(1.0f, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i)
        record.size[i] = description.size[i];
    record.position = CVector3f(12.3f, 250.0f, -4.6f);
    for (auto _ : state)
    {
        record.vertices.clear();
        benchmark::DoNotOptimize(CutWorldDecal(record, tables, terrain));
    }
}
BENCHMARK(BM_WorldDecalCut)->Unit(benchmark::kMicrosecond);

void BM_PlainHeightLoop(benchmark::State& state)
{
    const CBenchTerrain terrain;
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int z = 0; z < 65; ++z)
            for (int x = 0; x < 65; ++x)
                sum += terrain.GetHeight(CVector3f(8.0f + float(x) * 0.125f, 0.0f, -9.0f + float(z) * 0.125f));
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainHeightLoop)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_WorldDecalCut", "BM_PlainHeightLoop"}});
}
