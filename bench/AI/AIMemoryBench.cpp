// The AI memory against the system allocator: mixed allocation and free of
// 16 to 512 bytes in random order (TLSF against glibc malloc/free of the same
// sizes), and a class's fixed-size pool against plain new/delete. The Ratios
// benchmark times both sides of each pair in the same run and prints the
// ratios (below 1: the AI memory is faster).
#include "AI/AIMemory.h"
#include "AI/MemoryPool.h"
#include "platform/System/Random.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
constexpr size_t kSlots = 1024;

struct SAIObjectPool
{
    static void* Alloc(size_t size) { return NVumAI::MemAlloc(size); }
    static void Free(void* p) { NVumAI::MemFree(p, NVumAI::EMemPool::Object); }
};

struct SSystemMalloc
{
    static void* Alloc(size_t size) { return std::malloc(size); }
    static void Free(void* p) { std::free(p); }
};

class CPooledNode : public NVumAI::TPoolAllocated<CPooledNode>
{
public:
    float values[12] = {};
};

class CPlainNode
{
public:
    float values[12] = {};
};

// Starts the AI memory for one benchmark.
class CAIMemoryScope
{
public:
    CAIMemoryScope() { NVumAI::MemStartup(); }
    ~CAIMemoryScope() { NVumAI::MemShutdown(); }
    CAIMemoryScope(const CAIMemoryScope&) = delete;
    CAIMemoryScope& operator=(const CAIMemoryScope&) = delete;
};

// One live set of blocks; each step frees a random slot and refills it with
// a block of a random size from 16 to 512 bytes.
template <class TAllocator> struct SMixed
{
    void* slots[kSlots] = {};
    uint32_t random = 2531011u;

    SMixed()
    {
        for (size_t i = 0; i < kSlots; ++i)
            slots[i] = TAllocator::Alloc(16 + (i * 37) % 497);
    }
    ~SMixed()
    {
        for (void* slot : slots)
            TAllocator::Free(slot);
    }
    SMixed(const SMixed&) = delete;
    SMixed& operator=(const SMixed&) = delete;

    void Step()
    {
        random = NPlatform::NextRandState(random);
        void*& slot = slots[(random >> 12) % kSlots];
        TAllocator::Free(slot);
        slot = TAllocator::Alloc(16 + (random >> 20) % 497);
        std::memset(slot, 1, 16);
        benchmark::DoNotOptimize(slot);
    }
};

// Each step deletes the oldest of a small ring of nodes and makes a new one.
template <class TNode> struct SPopPush
{
    TNode* ring[64] = {};
    size_t next = 0;

    SPopPush()
    {
        for (TNode*& node : ring)
            node = new TNode;
    }
    ~SPopPush()
    {
        for (TNode* node : ring)
            delete node;
    }
    SPopPush(const SPopPush&) = delete;
    SPopPush& operator=(const SPopPush&) = delete;

    void Step()
    {
        TNode*& node = ring[next++ % 64];
        delete node;
        node = new TNode;
        benchmark::DoNotOptimize(node);
    }
};

template <class TAllocator> void MixedAllocFree(benchmark::State& state)
{
    CAIMemoryScope memory;
    SMixed<TAllocator> mixed;
    for (auto _ : state)
        mixed.Step();
    state.SetItemsProcessed(state.iterations());
}

template <class TNode> void PoolPopPush(benchmark::State& state)
{
    CAIMemoryScope memory;
    SPopPush<TNode> ring;
    for (auto _ : state)
        ring.Step();
    state.SetItemsProcessed(state.iterations());
}

template <class TWork> double SecondsFor(TWork& work, int steps)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i)
        work.Step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both sides of both pairs, alternating in batches so that both see the same
// machine load.
void Ratios(benchmark::State& state)
{
    CAIMemoryScope memory;
    SMixed<SAIObjectPool> tlsf;
    SMixed<SSystemMalloc> malloced;
    SPopPush<CPooledNode> pooled;
    SPopPush<CPlainNode> plain;
    constexpr int kBatch = 4096;
    double times[4] = {};
    for (auto _ : state)
    {
        times[0] += SecondsFor(tlsf, kBatch);
        times[1] += SecondsFor(malloced, kBatch);
        times[2] += SecondsFor(pooled, kBatch);
        times[3] += SecondsFor(plain, kBatch);
    }
    state.counters["tlsf_over_malloc"] = times[0] / times[1];
    state.counters["pool_over_new"] = times[2] / times[3];
}
} // namespace

BENCHMARK(MixedAllocFree<SAIObjectPool>);
BENCHMARK(MixedAllocFree<SSystemMalloc>);
BENCHMARK(PoolPopPush<CPooledNode>);
BENCHMARK(PoolPopPush<CPlainNode>);
BENCHMARK(Ratios);
