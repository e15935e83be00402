// Adding an instance to a pass list costs one atomic increment and one store;
// the reference is a plain atomic fetch-add into an array of the same size,
// from 1, 4 and 8 threads, in the same run.
#include "Graphics/RenderPass.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

using namespace NGraphicsEngine;

namespace
{
constexpr int kPerThread = 4096;
constexpr int kMaxThreads = 8;
constexpr int kSlots = kPerThread * kMaxThreads;

std::unique_ptr<CRBIList> g_list;
std::atomic<int32_t> g_count{0};
std::vector<CRenderBlockInstance*> g_array(kSlots);

void RBIListAdd(benchmark::State& state)
{
    if (state.thread_index() == 0)
    {
        g_list = std::make_unique<CRBIList>();
        g_list->IncreaseSize(0, kSlots);
    }
    auto* instance = reinterpret_cast<CRenderBlockInstance*>(uintptr_t(state.thread_index() + 1));
    for (auto _ : state)
    {
        if (state.thread_index() == 0)
            g_list->counts[0].store(0, std::memory_order_relaxed);
        for (int k = 0; k < kPerThread; ++k)
            g_list->Add(0, instance);
    }
    state.SetItemsProcessed(state.iterations() * kPerThread);
}

void AtomicFetchAddReference(benchmark::State& state)
{
    auto* instance = reinterpret_cast<CRenderBlockInstance*>(uintptr_t(state.thread_index() + 1));
    for (auto _ : state)
    {
        if (state.thread_index() == 0)
            g_count.store(0, std::memory_order_relaxed);
        for (int k = 0; k < kPerThread; ++k)
        {
            const int32_t slot = g_count.fetch_add(1, std::memory_order_relaxed);
            if (slot < kSlots)
                g_array[size_t(slot)] = instance;
        }
    }
    state.SetItemsProcessed(state.iterations() * kPerThread);
}
} // namespace

BENCHMARK(RBIListAdd)->Threads(1)->Threads(4)->Threads(8);
BENCHMARK(AtomicFetchAddReference)->Threads(1)->Threads(4)->Threads(8);
