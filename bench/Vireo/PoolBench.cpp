// The runtime's pool (with its lock) against malloc on a mix of small
// requests of 8 to 1,024 bytes, live in batches as the runtime holds them.
#include "Kernel/VRMemoryPool.h"
#include "platform/System/Random.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

using namespace Vireo;

namespace
{
constexpr int kBatch = 512;

// The seed is fixed, so each run measures the same sequence of sizes.
std::vector<int32_t> MixedSizes()
{
    std::vector<int32_t> sizes(kBatch);
    uint32_t state = 12345;
    for (int32_t& size : sizes)
    {
        state = NPlatform::NextRandState(state);
        // Mostly small, like the runtime's strings and nodes.
        const uint32_t pick = (state >> 16) & 0x7fff;
        // One residue in eight draws from the wide range of 8 to 1,024, the others from 8 to 127.
        // A pick of 1,000 divides by 8 and gives 1,008; a pick of 1,001 gives 8 + 41 = 49.
        size = int32_t(8 + (pick % 8 == 0 ? pick % 1017 : pick % 120));
    }
    return sizes;
}

// Allocates the whole batch before freeing it in reverse order, so all 512 blocks are live at
// once. The free callback gets the size too, since the pool needs it.
template <class TAllocate, class TFree>
double TimeBatch(const std::vector<int32_t>& sizes, std::vector<void*>& blocks, TAllocate allocate,
                 TFree free)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i)
        blocks[size_t(i)] = allocate(sizes[size_t(i)]);
    benchmark::DoNotOptimize(blocks.data());
    for (int i = kBatch - 1; i >= 0; --i)
        free(blocks[size_t(i)], sizes[size_t(i)]);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

void BM_PoolAgainstMalloc(benchmark::State& state)
{
    const std::vector<int32_t> sizes = MixedSizes();
    std::vector<void*> blocks(kBatch);
    CPoolManager& pool = GetGlobalPoolManager();
    double poolTime = 0;
    double mallocTime = 0;
    for (auto _ : state)
    {
        // Both allocators run in each iteration on the same sizes, so slow drift in machine speed
        // falls on both.
        poolTime += TimeBatch(
            sizes, blocks,
            [&](int32_t size) {
                return pool.Allocate(size, "bench", __FILE__, "BM_PoolAgainstMalloc", __LINE__);
            },
            [&](void* block, int32_t size) { pool.Free(block, size); });
        mallocTime += TimeBatch(
            sizes, blocks, [](int32_t size) { return std::malloc(size_t(size)); },
            [](void* block, int32_t) { std::free(block); });
    }
    // One call here means an allocation together with its free. At 30 ns for the pool and 20 ns
    // for malloc the ratio is 1.5.
    const double calls = double(state.iterations()) * kBatch;
    state.counters["pool_ns_per_call"] = poolTime / calls;
    state.counters["malloc_ns_per_call"] = mallocTime / calls;
    state.counters["pool_to_malloc"] = mallocTime > 0 ? poolTime / mallocTime : 0;
}
BENCHMARK(BM_PoolAgainstMalloc);
} // namespace
