// Small-object churn on the program heap against the system's malloc, on one
// thread and on four sharing the allocator.
#include "Base/MemoryManager.h"

#include <benchmark/benchmark.h>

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
        random = random * 214013u + 2531011u;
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
} // namespace

BENCHMARK(SmallObjectChurn<SProgramHeap>)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(SmallObjectChurn<SSystemMalloc>)->Threads(1)->Threads(4)->UseRealTime();
