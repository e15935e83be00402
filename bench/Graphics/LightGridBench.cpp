// The light grid of a frame with 64 lights: each light's texel data, the
// 128 x 128 cells it reaches (four lights a cell, the relatively farthest
// replaced) and the packed grid texels, against a plain loop that writes the
// 16,384 grid texels once, in the same run. No device: the uploads are the
// texture layer's and are left out on both sides.
#include "../BenchRatio.h"
#include "Graphics/LightManager.h"
#include "platform/System/Random.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
using NGraphicsEngine::CLightManager;
using NGraphicsEngine::SFrameLight;

constexpr int kGridTexels = CLightManager::kGridSize * CLightManager::kGridSize;

std::vector<SFrameLight> BenchFrameLights()
{
    std::vector<SFrameLight> lights(CLightManager::kMaxFrameLights);
    uint32_t state = 4242;
    auto next = [&state] {
        state = NPlatform::NextRandState(state);
        return float((state >> 16) & 0x7FFF) / 32767.0f;
    };
    for (SFrameLight& light : lights)
    {
        light.position = CVector3f(next() * 200.0f - 100.0f, next() * 10.0f, next() * 200.0f - 100.0f);
        light.range = 4.0f + next() * 12.0f;
        for (float& c : light.colour)
            c = next();
    }
    return lights;
}

void BM_BuildLightGrid(benchmark::State& state)
{
    CLightManager lights;
    const std::vector<SFrameLight> frame = BenchFrameLights();
    lights.SetFrameLights(frame.data(), uint32_t(frame.size()));
    for (auto _ : state)
    {
        lights.BuildLightGrid();
        benchmark::DoNotOptimize(lights.GetGridTexels().data());
    }
}
BENCHMARK(BM_BuildLightGrid);

void BM_WriteGridTexelsOnce(benchmark::State& state)
{
    std::vector<uint32_t> texels(kGridTexels);
    uint32_t value = 0;
    for (auto _ : state)
    {
        ++value;
        for (int i = 0; i < kGridTexels; ++i)
            texels[size_t(i)] = value ^ uint32_t(i);
        benchmark::DoNotOptimize(texels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteGridTexelsOnce);
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv, {{"BM_BuildLightGrid", "BM_WriteGridTexelsOnce"}});
}
