// 500 small boxes (2.5 cm, the size of a clay) thrown onto the sample
// terrain's height field and stepped for two seconds: the world as it runs,
// with continuous collision and separating axes against ground triangles,
// beside the same world with both switched off (the discrete step, in which
// most of the boxes fall through the ground).
#include "bench/BenchRatio.h"
#include "TerrainTool.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

namespace
{
// Runs one scene in two settings and counts the boxes that end up under the ground. SScene samples
// the terrain into a height field, places it in the world and throws 500 boxes at it; its flag
// decides whether Bullet's continuous collision and separating-axis settings stay as the world
// made them or are turned off. Run builds the scene with the timer paused, times 120 steps, then
// checks each box against the same height function that built the ground.
constexpr int kBoxCount = 500;
constexpr int kSteps = 120;
// 129 samples span 128 metres, from -64 to 64 on both axes.
constexpr int kSamples = 129; // one metre apart
constexpr float kCornerX = -64.0f;
constexpr float kCornerZ = -64.0f;

struct CSampleTerrain final : NPlatform::IPhysicsHeightSamples
{
    float GetHeightAt(int x, int z) const override
    {
        return NTerrainTool::HeightAt(kCornerX + float(x), kCornerZ + float(z));
    }
};

struct SScene
{
    // The height-field shape is given a pointer to this object. Declared first, it is destroyed
    // last, after the bodies and the world.
    CSampleTerrain terrain;
    NPlatform::CPhysicsWorld world;
    std::vector<std::shared_ptr<NPlatform::CPhysicsBody>> bodies;

    explicit SScene(bool continuous)
    {
        NPlatform::SPhysicsHeightFieldInfo info;
        info.xResolution = info.zResolution = kSamples;
        info.minHeight = 0.0f;
        info.maxHeight = 2200.0f;
        for (int z = 0; z < kSamples; ++z)
            for (int x = 0; x < kSamples; ++x)
            {
                const float h = terrain.GetHeightAt(x, z);
                // x + z is 0 just for the first sample, which replaces the starting limits; the
                // later samples widen the range from there.
                info.minHeight = x + z == 0 ? h : std::min(info.minHeight, h);
                info.maxHeight = x + z == 0 ? h : std::max(info.maxHeight, h);
            }
        // Keeps the maximum above the minimum even where the terrain is perfectly flat.
        info.maxHeight += 0.01f;
        // The body sits at the field's centre, not its corner. Shifting by the corner lines the
        // samples up with the world positions HeightAt takes, and the count in Run depends on
        // that.
        const NPlatform::SPhysicsVector centre = NPlatform::CPhysicsShape::GetHeightFieldCentre(info);
        NPlatform::SPhysicsTransform at;
        at.SetPosition({kCornerX + centre.x, centre.y, kCornerZ + centre.z});
        auto ground = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateHeightField(info, &terrain),
                                                      0.0f, at, NPlatform::EMotionType::Fixed);
        world.Add(ground);
        bodies.push_back(ground);
        auto shape = NPlatform::CPhysicsShape::CreateBox({0.0125f, 0.0125f, 0.0125f});
        for (int i = 0; i < kBoxCount; ++i)
        {
            // x runs from -25 to 23 and z from -20 to 18. Two seconds at 15 m/s add at most 30 to
            // x in free flight, giving 53, still over the field.
            const float x = float(i % 25) * 2.0f - 25.0f, z = float(i / 25) * 2.0f - 20.0f;
            NPlatform::SPhysicsTransform t;
            t.SetPosition({x, NTerrainTool::HeightAt(x, z) + 3.0f + float(i % 4), z});
            auto body = NPlatform::CPhysicsBody::Create(shape, 0.1f, t, NPlatform::EMotionType::Dynamic);
            // The speed is 25 m/s, or about 0.42 m per step: some 16 times the box's width, so a
            // discrete step can jump clean past the surface.
            body->SetLinearVelocity({15.0f, -20.0f, 0.0f}); // a clay's speed
            // A threshold of 0 turns Bullet's swept motion test off for this body.
            if (!continuous)
                body->GetNativeBody()->setCcdMotionThreshold(0.0f);
            world.Add(body);
            bodies.push_back(body);
        }
        if (!continuous)
        {
            // These are the values Bullet's own dispatch info starts with.
            world.GetNative()->getDispatchInfo().m_enableSatConvex = false;
            world.GetNative()->getDispatchInfo().m_allowedCcdPenetration = 0.04f;
        }
    }
};

void Run(benchmark::State& state, bool continuous)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        SScene scene(continuous);
        state.ResumeTiming();
        for (int i = 0; i < kSteps; ++i)
        {
            scene.world.BeginStep();
            scene.world.Step(1.0f / 60.0f);
            scene.world.EndStep();
        }
        state.PauseTiming();
        int below = 0;
        // Index 0 is the ground body, so the boxes start at 1.
        for (size_t i = 1; i < scene.bodies.size(); ++i)
        {
            const NPlatform::SPhysicsVector p = scene.bodies[i]->GetTransform().GetPosition();
            // The half-metre margin keeps boxes that rest on or slightly in the ground out of the
            // count.
            below += p.y < NTerrainTool::HeightAt(p.x, p.z) - 0.5f ? 1 : 0;
        }
        // Assigned, not added up, so the counter shows the last iteration's boxes.
        state.counters["fell_through"] = below;
        state.ResumeTiming();
    }
}

void BM_SmallBoxesContinuous(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_SmallBoxesContinuous)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SmallBoxesDiscrete(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_SmallBoxesDiscrete)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_SmallBoxesContinuous", "BM_SmallBoxesDiscrete"}});
}
