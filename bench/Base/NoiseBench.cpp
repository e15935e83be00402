/*
 * Times one-, two- and three-dimensional noise over the same 4096 coordinates. Each benchmark
 * hands RunNoise a callable that turns one float into one sample; RunNoise counts every coordinate
 * as an item, so all rates are samples per second. The 2D and 3D benchmarks derive their further
 * coordinates from that single float.
 */
#include "Base/Noise.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
std::vector<float> NoiseCoordinates()
{
    std::vector<float> values(4096);
    // Runs from -100 to about 199.3 in steps of 0.0731, so both signs and many fractional
    // positions are sampled.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i) * 0.0731f - 100.0f;
    return values;
}

// The callable's type is a template parameter, so the compiler can inline it into the loop.
template <class TSample> void RunNoise(benchmark::State& state, TSample sample)
{
    const std::vector<float> values = NoiseCoordinates();
    for (auto _ : state)
        for (float v : values)
            benchmark::DoNotOptimize(sample(v));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

void BM_Noise1D(benchmark::State& state)
{
    RunNoise(state, [](float v) { return Noise1D(v); });
}
BENCHMARK(BM_Noise1D);

void BM_FractalNoise1D_4(benchmark::State& state)
{
    RunNoise(state, [](float v) { return FractalNoise1D(v, 2.0f, 2.0f, 4); });
}
BENCHMARK(BM_FractalNoise1D_4);

void BM_Noise2D(benchmark::State& state)
{
    // Constructed before RunNoise starts its loop, so the set-up is not timed.
    const CNoise noise(1);
    RunNoise(state, [&](float v) { return noise.Noise2D(v, v * 0.37f); });
}
BENCHMARK(BM_Noise2D);

void BM_Noise3D(benchmark::State& state)
{
    const CNoise noise(1);
    RunNoise(state, [&](float v) { return noise.Noise3D(v, v * 0.37f, -v); });
}
BENCHMARK(BM_Noise3D);

void BM_fBm2D_6(benchmark::State& state)
{
    const CFractal fractal(1, 1.0f, 2.0f, 6.0f);
    RunNoise(state, [&](float v) { return fractal.fBm2D(v, v * 0.37f); });
}
BENCHMARK(BM_fBm2D_6);

void BM_fBm3D_4_5(benchmark::State& state)
{
    const CFractal fractal(1, 0.8f, 2.0f, 4.5f);
    RunNoise(state, [&](float v) { return fractal.fBm3D(v, v * 0.37f, -v); });
}
BENCHMARK(BM_fBm3D_4_5);
} // namespace
