// One road mesh of an 800 m road against as many terrain height queries as
// the mesh drapes vertices, in a plain loop: the mesh should cost little
// beyond the heights it needs. A frame's build budget is 1 ms.
#include "../BenchRatio.h"
#include "Graphics/CameraManager.h"
#include "Graphics/RenderBlockSplineRoad.h"
#include "System/Landscape/RoadManager.h"
#include "System/Landscape/RoadMeshManager.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainMap.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Times the generation of a road mesh against bare terrain height queries at the positions of that
// mesh's own vertices. The constructor fills the terrain, registers the camera and road managers,
// sets the road profiles and lays the curve, then generates the mesh once to learn where its
// vertices fall. Both benchmarks share this one world and count a vertex as an item, so their
// rates compare directly. The managers must be registered and the curve complete before the first
// generation.
struct SRoadBenchWorld
{
    SRoadBenchWorld()
        : manager(std::make_unique<CStreamPatchManagerInstance>("")),
          map(std::make_unique<CTerrainMap>(manager.get(), nullptr)), road(std::make_shared<CRoad>())
    {
        for (int s = 0; s < NPatchGrid::kRingSlots; ++s)
        {
            CTerrainMapStreamPatchGame& record = map->GetPatch(s);
            // The product wraps at 32 bits and the shift keeps its top 12, giving scattered but
            // repeatable heights from 0 to 4095: sample 1 gets 2531 and sample 2 gets 966.
            for (int i = 0; i < NTerrainMap::kSampleCount; ++i)
                record.heights[i] = static_cast<uint16_t>((i * 2654435761u) >> 20);
        }
        NGraphicsEngine::CCameraManager::SetInstance(&cameras);
        CRoadManager::SetInstance(&roads);
        CRoadMeshManager& meshes = roads.GetMeshManager();
        SRoadProfile profile;
        // Three points across the road with the middle one raised to 1; the texture coordinate
        // follows x.
        for (float x : {0.0f, 0.5f, 1.0f})
        {
            profile.positions.emplace_back(x, x == 0.5f ? 1.0f : 0.0f);
            profile.texcoords.push_back(x);
        }
        // Each class gets the same profile and tile length, so the result does not hang on the
        // class the road has.
        for (int c = 0; c < CRoadMeshManager::kClassCount; ++c)
        {
            meshes.SetProfile(c, profile);
            meshes.SetTileLength(c, 10.0f);
        }
        road->SetHalfWidth(3.0f);
        // A gentle S from -400 to 400 m through the camera at the origin.
        for (int i = -1; i <= 41; ++i)
            road->GetCurve().AddPoint(CVector3f(-400.0f + 20.0f * float(i), 0.0f, 30.0f * std::sin(float(i) * 0.3f)),
                                      0.5f);
        mesh = std::make_unique<CRoadMesh>(CMatrix4f(), road);
        meshes.GenerateMesh(*road, *mesh, CRoadMeshManager::kMeshRange, true, true);
        // Copied out so that the reference loop has its own list, untouched by later generations.
        for (const auto& vertex : meshes.GetLastVertices())
            positions.emplace_back(vertex.position[0], 0.0f, vertex.position[2]);
    }

    // Declared before the map, whose constructor takes its pointer; members are also destroyed in
    // reverse, so the map goes first.
    std::unique_ptr<CStreamPatchManagerInstance> manager;
    std::unique_ptr<CTerrainMap> map;
    NGraphicsEngine::CCameraManager cameras;
    CRoadManager roads;
    std::shared_ptr<CRoad> road;
    std::unique_ptr<CRoadMesh> mesh;
    std::vector<CVector3f> positions;
};

SRoadBenchWorld& World()
{
    // Built on the first call, which both benchmarks make ahead of their timed loop, so the setup
    // is not measured.
    static SRoadBenchWorld world;
    return world;
}

void BM_GenerateRoadMesh(benchmark::State& state)
{
    SRoadBenchWorld& world = World();
    CRoadMeshManager& meshes = world.roads.GetMeshManager();
    // The same arguments as in the constructor; if they differ, the vertex count behind the item
    // rate no longer fits.
    for (auto _ : state)
        meshes.GenerateMesh(*world.road, *world.mesh, CRoadMeshManager::kMeshRange, true, true);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(world.positions.size()));
}
BENCHMARK(BM_GenerateRoadMesh);

void BM_TerrainHeightLoop(benchmark::State& state)
{
    SRoadBenchWorld& world = World();
    for (auto _ : state)
        for (const CVector3f& p : world.positions)
            benchmark::DoNotOptimize(world.map->GetTerrainHeight(p));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(world.positions.size()));
}
BENCHMARK(BM_TerrainHeightLoop);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_GenerateRoadMesh", "BM_TerrainHeightLoop"}});
}
