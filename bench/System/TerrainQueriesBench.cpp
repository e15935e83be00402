// The terrain queries against the plainest alternative: bilinear lookup in one
// untiled float grid covering the same resident window.
#include "Base/Vector.h"
#include "System/Landscape/GameZoneMap.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainMap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Measures terrain height, normal, material and game zone look-ups, with a bilinear read of one
// flat float grid as the yardstick. The world fills the terrain records, the reference grid and a
// fixed list of positions once, and RunQuery then sends a given query over that list. Since the
// benchmarks share the list and count a position as an item, their rates can be set side by side.
constexpr int kWindowPatches = 8;
constexpr int kGridSide = kWindowPatches * 128 + 1; // 4 m samples over 4096 m
constexpr float kWindowMin = -2048.0f;

struct STerrainBenchWorld
{
    STerrainBenchWorld()
        : manager(std::make_unique<CStreamPatchManagerInstance>("")),
          map(std::make_unique<CTerrainMap>(manager.get(), nullptr)),
          zones(std::make_unique<CGameZoneMap>(manager.get()))
    {
        for (int s = 0; s < NPatchGrid::kRingSlots; ++s)
        {
            CTerrainMapStreamPatchGame& record = map->GetPatch(s);
            for (int i = 0; i < NTerrainMap::kSampleCount; ++i)
            {
                // A 32-bit wrapping product cut to its top 12 bits: neighbouring samples get
                // unrelated heights between 0 and 4095, the same on each run.
                record.heights[i] = static_cast<uint16_t>((i * 2654435761u) >> 20);
                // Cycles through materials 0, 1 and 2, the three that are given a displacement
                // below.
                record.materials[i] = static_cast<uint8_t>(i % 3);
            }
        }
        for (int m = 0; m < 3; ++m)
        {
            map->EditMaterial(m).displacementMap = m;
            map->EditMaterial(m).displacementStrength = 0.2f;
        }
        grid.resize(static_cast<size_t>(kGridSide) * kGridSide);
        for (size_t i = 0; i < grid.size(); ++i)
            grid[i] = static_cast<float>((i * 2654435761u) >> 20) * NTerrainMap::kHeightUnit;
        // The two strides scatter the points over the window instead of walking along a row. Point
        // 100 has x = 9731 mod 4095 - 2048 = -507. Folding at 4095 rather than 4096 keeps the
        // points below the window's far edge, so Bilinear can read the next sample.
        for (int i = 0; i < 4096; ++i)
            positions.emplace_back(kWindowMin + std::fmod(i * 97.31f, 4095.0f), 0.0f,
                                   kWindowMin + std::fmod(i * 61.77f, 4095.0f));
    }

    // The reference: x fastest, no tiles, no materials.
    float Bilinear(const CVector3f& p) const
    {
        const float gx = (p.x - kWindowMin) * 0.25f;
        const float gz = (p.z - kWindowMin) * 0.25f;
        // The cast drops the fraction, which equals rounding down only because positions lie
        // inside the window. For x = -507, gx is 385.25, so ix is 385 and fx is 0.25.
        const int ix = static_cast<int>(gx);
        const int iz = static_cast<int>(gz);
        const float fx = gx - static_cast<float>(ix);
        const float fz = gz - static_cast<float>(iz);
        // Points at the cell's first corner; adding kGridSide steps one sample along z. There is
        // no bounds check, so ix and iz must stay at 1023 or below.
        const float* row = &grid[static_cast<size_t>(ix) + static_cast<size_t>(kGridSide) * iz];
        const float hA = row[0] + fx * (row[1] - row[0]);
        const float hB = row[kGridSide] + fx * (row[kGridSide + 1] - row[kGridSide]);
        return hA + fz * (hB - hA);
    }

    std::unique_ptr<CStreamPatchManagerInstance> manager;
    std::unique_ptr<CTerrainMap> map;
    std::unique_ptr<CGameZoneMap> zones;
    std::vector<float> grid;
    std::vector<CVector3f> positions;
};

const STerrainBenchWorld& World()
{
    static const STerrainBenchWorld world;
    return world;
}

// The query is a template parameter, so the compiler can inline the lambda and no indirect call is
// added to what is timed.
template <class TQuery> void RunQuery(benchmark::State& state, TQuery query)
{
    const STerrainBenchWorld& world = World();
    for (auto _ : state)
        for (const CVector3f& p : world.positions)
            benchmark::DoNotOptimize(query(world, p));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(world.positions.size()));
}

void BM_PlainBilinearGrid(benchmark::State& state)
{
    RunQuery(state, [](const STerrainBenchWorld& w, const CVector3f& p) { return w.Bilinear(p); });
}
BENCHMARK(BM_PlainBilinearGrid);

void BM_GetTerrainHeight(benchmark::State& state)
{
    RunQuery(state,
             [](const STerrainBenchWorld& w, const CVector3f& p) { return w.map->GetTerrainHeight(p); });
}
BENCHMARK(BM_GetTerrainHeight);

void BM_GetTerrainNormal(benchmark::State& state)
{
    // Passes on only y, so that a single float is consumed as in the height queries.
    RunQuery(state,
             [](const STerrainBenchWorld& w, const CVector3f& p) { return w.map->GetTerrainNormal(p).y; });
}
BENCHMARK(BM_GetTerrainNormal);

void BM_GetTerrainMaterial(benchmark::State& state)
{
    RunQuery(state,
             [](const STerrainBenchWorld& w, const CVector3f& p) { return w.map->GetTerrainMaterial(p); });
}
BENCHMARK(BM_GetTerrainMaterial);

void BM_GetGameZoneByte(benchmark::State& state)
{
    // The constructor writes no zone data, so this reads the zone map as it was constructed.
    RunQuery(state,
             [](const STerrainBenchWorld& w, const CVector3f& p) { return w.zones->GetGameZoneByte(p); });
}
BENCHMARK(BM_GetGameZoneByte);
} // namespace
