// Small-object churn on the program heap against the system's malloc, on one
// thread and on four sharing the allocator, and a producer thread handing its
// objects to a consumer that frees them. Run it again with
// LD_PRELOAD=libmimalloc.so.2 to see mimalloc in the system's place.
#include "Base/MemoryManager.h"
#include "platform/System/Random.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr size_t kSlots = 4096;

struct SProgramHeap
{
    static void* Alloc(size_t size) { return CMemoryManager::GetInstance().Alloc(size, 16); }
    static void Free(void* p) { CMemoryManager::GetInstance().Free(p); }
};

struct SSystemMalloc
{
    static void* Alloc(size_t size) { return std::malloc(size); }
    static void Free(void* p) { std::free(p); }
};

// Each iteration replaces one live object of 8 to 256 bytes by a new one.
template <class TAllocator> void SmallObjectChurn(benchmark::State& state)
{
    void* slots[kSlots] = {};
    uint32_t random = 2531011u * static_cast<uint32_t>(state.thread_index() + 1);
    for (size_t i = 0; i < kSlots; ++i)
        slots[i] = TAllocator::Alloc(8 + i % 249);
    for (auto _ : state)
    {
        random = NPlatform::NextRandState(random);
        void*& slot = slots[(random >> 12) % kSlots];
        TAllocator::Free(slot);
        const size_t size = 8 + (random >> 24) % 249;
        slot = TAllocator::Alloc(size);
        std::memset(slot, 1, 8);
        benchmark::DoNotOptimize(slot);
    }
    for (void* slot : slots)
        TAllocator::Free(slot);
    state.SetItemsProcessed(state.iterations());
}

// A single-producer, single-consumer ring of object pointers.
struct SHandOver
{
    static constexpr size_t kSize = 1024;
    alignas(64) std::atomic<uint64_t> head{0}; // written by the producer
    alignas(64) std::atomic<uint64_t> tail{0}; // written by the consumer
    alignas(64) void* items[kSize] = {};
};

template <class TAllocator> SHandOver g_handOver;

// Thread 0 allocates objects of 8 to 256 bytes and hands them over; thread 1
// frees them: every free is of a block another thread took.
template <class TAllocator> void ProducerConsumer(benchmark::State& state)
{
    SHandOver& ring = g_handOver<TAllocator>;
    const bool producer = state.thread_index() == 0;
    uint32_t random = 2531011u;
    for (auto _ : state)
    {
        if (producer)
        {
            random = NPlatform::NextRandState(random);
            void* object = TAllocator::Alloc(8 + (random >> 24) % 249);
            std::memset(object, 1, 8);
            const uint64_t head = ring.head.load(std::memory_order_relaxed);
            while (head - ring.tail.load(std::memory_order_acquire) == SHandOver::kSize)
            {
            }
            ring.items[head % SHandOver::kSize] = object;
            ring.head.store(head + 1, std::memory_order_release);
        }
        else
        {
            const uint64_t tail = ring.tail.load(std::memory_order_relaxed);
            while (ring.head.load(std::memory_order_acquire) == tail)
            {
            }
            void* object = ring.items[tail % SHandOver::kSize];
            ring.tail.store(tail + 1, std::memory_order_release);
            TAllocator::Free(object);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(SmallObjectChurn<SProgramHeap>)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(SmallObjectChurn<SSystemMalloc>)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(ProducerConsumer<SProgramHeap>)->Threads(2)->UseRealTime();
BENCHMARK(ProducerConsumer<SSystemMalloc>)->Threads(2)->UseRealTime();
