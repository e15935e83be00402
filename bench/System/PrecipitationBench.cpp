// The rain job against its floor: 2,000 particles moved, wrapped and built
// into quads, beside a loop that moves 2,000 points and writes their four
// vertices likewise.
#include "bench/BenchRatio.h"
#include "System/Precipitation.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Times one step of the particle job against a plain loop that writes the same number of vertices.
// FullRain first drives a real precipitation object frame by frame until it holds its full count,
// and the job benchmark then calls RunJob directly on those particles through a context filled in
// by hand. Both benchmarks report items per particle, and main pairs them by name for the ratio.
constexpr uint32_t kRainBenchParticles = CPrecipitation::kCapacity;

// Ignores both arguments, so FullRain can register it with a null pointer.
bool RainBenchOpenSky(const CVector3f&, void*) { return false; }

// A precipitation full to its capacity, half snow, around a camera above the water.
std::unique_ptr<CPrecipitation> FullRain(const CVector3f& camera)
{
    auto rain = std::make_unique<CPrecipitation>(5.0f, 1234);
    rain->SetRoofTest(&RainBenchOpenSky, nullptr);
    rain->intensity = 1.0f;
    rain->snowAmount = 0.5f;
    // The number of frames is not fixed: the count is read again only after a StartUpdate and its
    // Finish, and the loop ends when it reaches capacity.
    while (rain->GetCount() < kRainBenchParticles)
    {
        rain->StartUpdate(camera, 1.0f / 30.0f);
        rain->Finish();
    }
    return rain;
}

void BM_PrecipitationJob(benchmark::State& state)
{
    const CVector3f camera(0.0f, 400.0f, 0.0f);
    std::unique_ptr<CPrecipitation> rain = FullRain(camera);
    // Four vertices per particle. The context holds a raw pointer into this vector, so it must not
    // be resized while the job runs.
    std::vector<SPrecipitationVertex> staging(size_t(kRainBenchParticles) * 4);
    SPrecipitationContext context;
    context.particles = rain->GetParticles();
    context.centre = camera;
    context.halfSize = 5.0f;
    context.snowAmount = 0.5f;
    context.intensity = 1.0f;
    context.timeStep = 1.0f / 30.0f;
    context.capacity = context.target = kRainBenchParticles;
    context.staging = staging.data();
    for (auto _ : state)
    {
        // Set again before each run, so that an iteration starts from the full count whatever the
        // previous one left in the context.
        context.count = kRainBenchParticles;
        CPrecipitation::RunJob(context);
        benchmark::DoNotOptimize(context.builtVertices);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRainBenchParticles);
}
BENCHMARK(BM_PrecipitationJob);

void BM_PrecipitationMovePoints(benchmark::State& state)
{
    std::vector<CVector3f> points(kRainBenchParticles, CVector3f(1.0f, 400.0f, 2.0f));
    std::vector<SPrecipitationVertex> out(size_t(kRainBenchParticles) * 4);
    const CVector3f step(0.1f, -0.33f, 0.1f);
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kRainBenchParticles; ++i)
        {
            // Kept before the move because the vertex holds both positions: the first pass writes
            // y = 399.67 beside the earlier 400.
            const CVector3f before = points[i];
            points[i] = points[i] + step;
            for (int k = 0; k < 4; ++k)
                out[size_t(i) * 4 + k] = SPrecipitationVertex{{points[i].x, points[i].y, points[i].z, 1.0f},
                                                              {before.x, before.y, before.z, 1.0f},
                                                              {float(k), 0.0f},
                                                              0.0f};
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRainBenchParticles);
}
BENCHMARK(BM_PrecipitationMovePoints);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_PrecipitationJob", "BM_PrecipitationMovePoints"}});
}
