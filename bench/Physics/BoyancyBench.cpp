// hkBoyancy::Apply on a 200-sphere hull half in the water, against the same
// number of sphere-cap volume formulas in a plain loop. The ratio is the
// price of the forces, drag and mass updates around the bare geometry.
#include "Physics/PfxBoyancy.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Measures the same 200 sphere centres twice. One benchmark sends them through hkBoyancy, with a
// body, a physics system and a sea flat at height 0; the other sums their submerged volume from
// the y coordinate alone. Each hands its volume to DoNotOptimize so that the work is not dropped,
// and main pairs the two names for the ratio.
constexpr int kSpheres = 200;
constexpr float kRadius = 0.25f;

class CFlatSea final : public CPhysicsSystem::IPfxSea
{
public:
    float GetSeaLevel() const override { return 0.0f; }
    float GetWaterHeight(float, float) const override { return 0.0f; }
};

std::vector<CVector3f> Hull()
{
    std::vector<CVector3f> spheres;
    // Heights cycle through -1, -0.5, 0 and 0.5, with 50 spheres each. At radius 0.25 that gives
    // 100 spheres fully under, 50 cut in half and 50 dry.
    for (int i = 0; i < kSpheres; ++i)
        spheres.emplace_back(float(i % 10) * 0.5f - 2.5f, float((i / 10) % 4) * 0.5f - 1.0f, float(i / 40) * 0.5f);
    return spheres;
}

void BM_BoyancyApply(benchmark::State& state)
{
    CPhysicsSystem system;
    CFlatSea sea;
    system.SetSea(&sea);
    NPlatform::SPhysicsTransform t;
    auto body = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({3, 1, 2}), 2000.0f, t,
                                                NPlatform::EMotionType::Dynamic);
    hkBoyancyCinfo info;
    info.sphereRadius = kRadius;
    info.boyancy = 1.0f;
    info.drag = 1.0f;
    info.spheres = Hull();
    hkBoyancy model(info);
    model.Attach(body.get());
    for (auto _ : state)
    {
        // Put back on each pass, so every Apply meets the same pose and speed.
        body->SetTransform(t);
        body->SetLinearVelocity({0.5f, -0.2f, 1.0f});
        model.Apply(system, 1.0f / 60.0f);
        benchmark::DoNotOptimize(model.GetVolume());
    }
    // The sea is declared after the system and so is destroyed first; the system must let go of
    // the pointer before that.
    system.SetSea(nullptr);
}
BENCHMARK(BM_BoyancyApply);

void BM_CapVolumeLoop(benchmark::State& state)
{
    const std::vector<CVector3f> spheres = Hull();
    for (auto _ : state)
    {
        float volume = 0.0f;
        for (const CVector3f& c : spheres)
        {
            const float d = c.y;
            if (d >= kRadius)
                continue;
            if (d < -kRadius)
            {
                volume += 4.18879f * kRadius * kRadius * kRadius;
                continue;
            }
            // h is the height of the smaller cap. With the centre above water the cap is the wet
            // part; below, it is the dry part and comes off the full sphere. For d = 0, h = 0.25
            // and the cap is 0.0327, half of 0.0654.
            const float h = d >= 0.0f ? kRadius - d : kRadius + d;
            const float cap = 1.0471976f * h * h * (3.0f * kRadius - h);
            volume += d >= 0.0f ? cap : 4.18879f * kRadius * kRadius * kRadius - cap;
        }
        benchmark::DoNotOptimize(volume);
    }
}
BENCHMARK(BM_CapVolumeLoop);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_BoyancyApply", "BM_CapVolumeLoop"}});
}
