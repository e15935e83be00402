// A patch's ground collision against Bullet's own ray test on the same
// height field, and the terrain query against a ray straight down; each
// with and without the height field's ray accelerator.
#include "Base/Vector.h"
#include "Physics/PfxHeightFieldInstance.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "System/Landscape/LandscapeHeightField.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainMap.h"
#include "platform/Physics/PhysicsWorld.h"

#include "bench/BenchRatio.h"
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// One patch of rolling ground with its height field in a physics world. The map is built with a
// pointer to the manager, so the manager is declared above it; the field comes after all three and
// is destroyed before them.
struct SHeightFieldBenchWorld
{
    explicit SHeightFieldBenchWorld(bool accelerate)
        : manager(std::make_unique<CStreamPatchManagerInstance>("")),
          map(std::make_unique<CTerrainMap>(manager.get(), nullptr))
    {
        // The slot is derived from the same patch coordinates that are written into the record,
        // and the two must agree.
        CTerrainMapStreamPatchGame& record = map->GetPatch(NPatchGrid::RingSlot(32, 32));
        record.x = 32;
        record.z = 32;
        for (int j = 0; j < NTerrainMap::kSamplesPerSide; ++j)
            for (int i = 0; i < NTerrainMap::kSamplesPerSide; ++i)
            {
                // Heights swing between 520 and 680. They are stored as whole multiples of
                // kHeightUnit, with the fraction cut off.
                const float h = 600.0f + 80.0f * std::sin(static_cast<float>(i) * 0.11f) *
                                             std::cos(static_cast<float>(j) * 0.07f);
                record.heights[NTerrainMap::SampleIndex(i, j)] =
                    static_cast<uint16_t>(h / NTerrainMap::kHeightUnit);
                // Materials 0 and 1 alternate like a chessboard. Material 1 is then given a
                // displacement, before the field is created, so the field is made from the
                // finished map.
                record.materials[NTerrainMap::SampleIndex(i, j)] = static_cast<uint8_t>((i + j) % 2);
            }
        map->EditMaterial(1).displacementStrength = 0.3f;
        field = CreatePatchHeightField(physics, *map, record, CVector3f(0.0f, 0.0f, 0.0f));
        if (accelerate)
            field->GetShape()->BuildRayAccelerator();
        // The points spread over 1 to 501 on both axes: i = 6 gives x = 1 + 83.86 and z = 1 +
        // 370.62. There are 1024 of them so that the loops can wrap their index with & 1023.
        for (int i = 0; i < 1024; ++i)
            points.emplace_back(1.0f + std::fmod(static_cast<float>(i) * 97.31f, 500.0f), 0.0f,
                                1.0f + std::fmod(static_cast<float>(i) * 61.77f, 500.0f));
    }

    CPhysicsSystem physics;
    std::unique_ptr<CStreamPatchManagerInstance> manager;
    std::unique_ptr<CTerrainMap> map;
    std::shared_ptr<CPfxHeightFieldInstance> field;
    std::vector<CVector3f> points;
};

// The first call builds both worlds, whichever is asked for. The benchmarks call this before their
// loops, which keeps the set-up out of the time.
SHeightFieldBenchWorld& World(bool accelerate)
{
    static SHeightFieldBenchWorld plain(false);
    static SHeightFieldBenchWorld accelerated(true);
    return accelerate ? accelerated : plain;
}

// Direction of the ray: straight down, or 100 m long and slanted.
CVector3f RayStep(bool slanted)
{
    // The slanted step is 100 long, as 60 and 80 are the legs of a 3-4-5 triangle. It drops from
    // 640 to 560, within the range of the ground, so such a ray can miss; the vertical one runs
    // from 1000 to 0 and passes through that whole range.
    return slanted ? CVector3f(60.0f, -80.0f, 0.0f) : CVector3f(0.0f, -1000.0f, 0.0f);
}
float RayStart(bool slanted) { return slanted ? 640.0f : 1000.0f; }

void BM_GetTerrainHeight(benchmark::State& state)
{
    SHeightFieldBenchWorld& world = World(false);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(world.map->GetTerrainHeight(world.points[i]));
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_GetTerrainHeight);

void BM_CastRayHeightField(benchmark::State& state)
{
    const bool accelerate = state.range(0) != 0;
    const bool slanted = state.range(1) != 0;
    SHeightFieldBenchWorld& world = World(accelerate);
    const CVector3f step = RayStep(slanted);
    size_t i = 0;
    int hits = 0;
    for (auto _ : state)
    {
        CVector3f from = world.points[i];
        from.y = RayStart(slanted);
        SPfxRayResult result;
        hits += world.physics.CastRayHeightField(SPfxRay{from, step}, 0.0f, 1.0f, result) ? 1 : 0;
        i = (i + 1) & 1023;
    }
    // Compare this with the value from BM_BulletRayTest for the same arguments: the timings mean
    // little if the two queries disagree on how many rays hit.
    state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CastRayHeightField)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"accelerator", "slanted"});

// Bullet's own query on the same world: every object, closest hit.
void BM_BulletRayTest(benchmark::State& state)
{
    const bool accelerate = state.range(0) != 0;
    const bool slanted = state.range(1) != 0;
    SHeightFieldBenchWorld& world = World(accelerate);
    const CVector3f step = RayStep(slanted);
    btDiscreteDynamicsWorld* native = world.physics.GetWorld().GetNative();
    size_t i = 0;
    int hits = 0;
    for (auto _ : state)
    {
        const CVector3f& p = world.points[i];
        const btVector3 from(p.x, RayStart(slanted), p.z);
        const btVector3 to = from + btVector3(step.x, step.y, step.z);
        // The callback remembers the closest hit so far, so each ray needs a new one.
        btCollisionWorld::ClosestRayResultCallback closest(from, to);
        native->rayTest(from, to, closest);
        hits += closest.hasHit() ? 1 : 0;
        i = (i + 1) & 1023;
    }
    state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BulletRayTest)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"accelerator", "slanted"});

// A sight line: eye height above the ground at both ends, 80 m apart, as an
// animal looking for the player casts it.
void BM_CastRaySightLine(benchmark::State& state)
{
    SHeightFieldBenchWorld& world = World(state.range(0) != 0);
    size_t i = 0;
    int hits = 0;
    for (auto _ : state)
    {
        CVector3f from = world.points[i];
        // The partner is 517 places further on, wrapped: point 600 pairs with (600 + 517) & 1023 =
        // 93.
        CVector3f to = world.points[(i + 517) & 1023];
        const CVector3f along = to - from;
        const float length = std::sqrt(along.x * along.x + along.z * along.z);
        // Stretches or shortens the line to 80. Both points have y = 0 here, so the horizontal
        // length is the full length. Points closer than 1 stay as they are, which avoids dividing
        // by almost zero.
        if (length > 1.0f)
            to = from + along * (80.0f / length);
        // Clamping keeps the far end over the patch and can shorten the line. It has to come
        // before the ground height is read, as that depends on the final x and z. Both height
        // queries are part of the measured time.
        to.x = std::clamp(to.x, 1.0f, 510.0f);
        to.z = std::clamp(to.z, 1.0f, 510.0f);
        from.y = world.map->GetTerrainHeight(from) + 1.6f;
        to.y = world.map->GetTerrainHeight(to) + 1.6f;
        SPfxRayResult result;
        hits += world.physics.CastRayHeightField(SPfxRay{from, to - from}, 0.0f, 1.0f, result) ? 1 : 0;
        i = (i + 1) & 1023;
    }
    state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CastRaySightLine)->Arg(0)->Arg(1)->ArgName("accelerator");

// Building the accelerator reads every sample once: the cost a patch pays
// when it arrives.
void BM_BuildRayAccelerator(benchmark::State& state)
{
    SHeightFieldBenchWorld& world = World(false);
    // This gives the shared plain world an accelerator. It must therefore stay registered after
    // the benchmarks that measure that world without one.
    for (auto _ : state)
        world.field->GetShape()->BuildRayAccelerator();
}
BENCHMARK(BM_BuildRayAccelerator)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    NBench::RatioPairs pairs;
    for (const char* accelerator : {"0", "1"})
    {
        const std::string down = std::string("/accelerator:") + accelerator + "/slanted:0";
        const std::string slanted = std::string("/accelerator:") + accelerator + "/slanted:1";
        // The suffixes repeat the argument names and values that the library appends when
        // registering, as in BM_CastRayHeightField/accelerator:1/slanted:0. BM_GetTerrainHeight
        // takes no arguments, so the same result is set against both vertical Bullet runs.
        pairs.emplace_back("BM_GetTerrainHeight", "BM_BulletRayTest" + down);
        pairs.emplace_back("BM_CastRayHeightField" + down, "BM_BulletRayTest" + down);
        pairs.emplace_back("BM_CastRayHeightField" + slanted, "BM_BulletRayTest" + slanted);
        // Bullet has no sight line benchmark of its own here, so its slanted ray stands in. Those
        // rays are 100 long and start at a fixed height, which makes this ratio a rough one.
        pairs.emplace_back(std::string("BM_CastRaySightLine/accelerator:") + accelerator, "BM_BulletRayTest" + slanted);
    }
    return NBench::RunWithRatios(argc, argv, std::move(pairs));
}
