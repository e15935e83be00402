// Debug lines are added under the primitive renderer's lock from any thread.
// 10,000 lines from four threads at once against the same lines from one
// thread, in the same run, shows what sharing the lock costs.
#include "../BenchRatio.h"
#include "Graphics/PrimitiveRenderer.h"
#include "Graphics/RenderEngine.h"

#include <thread>
#include <vector>

using namespace NGraphicsEngine;

namespace
{
constexpr int kLines = 10000;

void AddLines(PrimitiveRendererImpl& renderer, int count)
{
    for (int i = 0; i < count; ++i)
        renderer.AddLine({float(i), 0, 0}, {0, float(i), 0}, {1, 1, 1, 1}, {1, 0, 0, 1});
}

void BM_AddLinesFourThreads(benchmark::State& state)
{
    IRenderEngine engine;
    PrimitiveRendererImpl renderer(engine);
    for (auto _ : state)
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&renderer] { AddLines(renderer, kLines / 4); });
        for (std::thread& thread : threads)
            thread.join();
        renderer.Clear();
    }
}
BENCHMARK(BM_AddLinesFourThreads)->UseRealTime();

void BM_AddLinesOneThread(benchmark::State& state)
{
    IRenderEngine engine;
    PrimitiveRendererImpl renderer(engine);
    for (auto _ : state)
    {
        AddLines(renderer, kLines);
        renderer.Clear();
    }
}
BENCHMARK(BM_AddLinesOneThread)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    return NBench::RunWithRatios(argc, argv,
                                 {{"BM_AddLinesFourThreads/real_time", "BM_AddLinesOneThread/real_time"}});
}
