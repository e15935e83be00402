/*
 * Splits one block of the engine heap into three pools and serves requests from them through TLSF.
 * Starts and shutdowns are counted: the first start sets up the context and the pools, and the
 * shutdown that brings the count to zero releases both. Allocations go through AllocFrom, while
 * frees first test the address against a pool's range. The state sits in one global without a
 * lock, so allocating and freeing belong to the thread that first started the memory.
 */
#include "AI/AIMemory.h"

#include "AI/Tlsf.h"
#include "Base/Debug.h"
#include "Base/MemoryManager.h"
#include "Base/Profiler.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <thread>

namespace NVumAI
{
namespace
{
struct SPoolRecord
{
    char* address = nullptr;
    size_t size = 0;
    // Set at the first failed request and cleared by FormatPool, so an exhausted pool prints one
    // line instead of one per request.
    bool reportedExhausted = false;
    int heapFallbacks = 0;
};

struct SMemoryContext
{
    int startCount = 0;
    void* base = nullptr;
    // Indexed by the EMemPool value, so the enumerators have to stay within 0 to 2.
    SPoolRecord pools[3];
    // The thread that may use the memory: the one that first started it.
    std::thread::id owner;
};

// Null before the first start and after the last shutdown; the queries then answer zero or false.
SMemoryContext* g_memory = nullptr;

const char* PoolName(EMemPool pool)
{
    switch (pool)
    {
    case EMemPool::Object:
        return "object";
    case EMemPool::Container:
        return "container";
    case EMemPool::Reserve:
        return "reserve";
    }
    return "?";
}

// Passes while no memory exists, since there is no owner yet. Builds with NDEBUG drop the check.
void AssertOwnerThread() { assert(!g_memory || g_memory->owner == std::this_thread::get_id()); }

// With a heap fallback the exhaustion report says so, and counts it.
void* AllocFrom(EMemPool which, size_t size, bool heapFallback = false)
{
    AssertOwnerThread();
    if (!g_memory)
    {
        DebugPrintf("NVumAI: %s allocation of %zu bytes before the AI memory started\n", PoolName(which),
                    size);
        return nullptr;
    }
    SPoolRecord& pool = g_memory->pools[int(which)];
    void* block = NTlsf::Malloc(pool.address, size);
    if (block)
        return block;
    // Counted ahead of the early return below, so fallbacks still add up after the message has
    // been printed.
    if (heapFallback)
        ++pool.heapFallbacks;
    if (pool.reportedExhausted)
        return nullptr;
    pool.reportedExhausted = true;
    DebugPrintf("NVumAI: %s pool exhausted by a request of %zu bytes%s\n", PoolName(which), size,
                heapFallback ? "; falling back to the engine heap" : "");
    return nullptr;
}

void FormatPool(SPoolRecord& pool, char* address, size_t size)
{
    pool.address = address;
    pool.size = size;
    pool.reportedExhausted = false;
    pool.heapFallbacks = 0;
    // The block is fresh: whatever its first word holds means nothing.
    std::memset(address, 0, sizeof(uint32_t));
    MemInitPool(address, size);
}
} // namespace

void MemStartup()
{
    PROFILE_SCOPE("NVumAI::MemStartup", "AI");
    if (!g_memory)
    {
        // The context comes from the engine heap because the pools it describes do not exist yet.
        // It is built by placement new, so MemShutdown has to call the destructor itself before
        // freeing it.
        void* memory = CMemoryManager::GetInstance().Alloc(sizeof(SMemoryContext), 16);
        if (!memory)
        {
            DebugPrintf("NVumAI: no memory for the AI memory context\n");
            return;
        }
        g_memory = ::new (memory) SMemoryContext;
        g_memory->owner = std::this_thread::get_id();
    }
    AssertOwnerThread();
    // A nested start only raises the count: two starts need two shutdowns before anything is
    // released.
    if (++g_memory->startCount != 1)
        return;
    auto* base = static_cast<char*>(CMemoryManager::GetInstance().Alloc(kMemBlockSize, 16));
    if (!base)
    {
        DebugPrintf("NVumAI: no memory for the AI pools (%zu bytes)\n", kMemBlockSize);
        return;
    }
    g_memory->base = base;
    // The pools lie end to end in the block, each starting where the one before it ends. Their
    // three sizes together must fit in kMemBlockSize.
    FormatPool(g_memory->pools[int(EMemPool::Object)], base, kMemObjectPoolSize);
    FormatPool(g_memory->pools[int(EMemPool::Container)], base + kMemObjectPoolSize, kMemContainerPoolSize);
    FormatPool(g_memory->pools[int(EMemPool::Reserve)], base + kMemObjectPoolSize + kMemContainerPoolSize,
               kMemReservePoolSize);
    DebugPrintf("NVumAI: AI memory started, %zu KB\n", kMemBlockSize / 1024);
}

void MemShutdown()
{
    if (!g_memory || g_memory->startCount <= 0)
    {
        DebugPrintf("NVumAI: MemShutdown without a matching MemStartup\n");
        return;
    }
    AssertOwnerThread();
    if (--g_memory->startCount != 0)
        return;
    // The pools' last word: how often each ran out during the run.
    MemReport();
    for (SPoolRecord& pool : g_memory->pools)
    {
        // A later start formats the pools again.
        if (pool.address)
            std::memset(pool.address, 0, sizeof(uint32_t));
    }
    // The order matters: the block's address is read from the context, so the context goes second.
    // Clearing the global last makes MemOwns answer false for old pointers and lets a later start
    // begin afresh.
    CMemoryManager::GetInstance().Free(g_memory->base);
    g_memory->~SMemoryContext();
    CMemoryManager::GetInstance().Free(g_memory);
    g_memory = nullptr;
    DebugPrintf("NVumAI: AI memory released\n");
}

int MemGetStartCount() { return g_memory ? g_memory->startCount : 0; }

void* MemAlloc(size_t size) { return AllocFrom(EMemPool::Object, size); }

void* MemAllocContainer(size_t size) { return AllocFrom(EMemPool::Container, size); }

void* MemAllocContainerOrHeap(size_t size)
{
    // Checking the count first sends early requests straight to the heap without the message
    // AllocFrom prints when nothing is started. The caller cannot tell which source served it, so
    // freeing must ask MemOwns.
    if (MemGetStartCount() > 0)
    {
        if (void* block = AllocFrom(EMemPool::Container, size, true))
            return block;
    }
    return CMemoryManager::GetInstance().Alloc(size, 16);
}

int MemGetHeapFallbackCount(EMemPool pool) { return g_memory ? g_memory->pools[int(pool)].heapFallbacks : 0; }

void MemReport(MemReportSink sink, void* context)
{
    for (EMemPool which : {EMemPool::Object, EMemPool::Container, EMemPool::Reserve})
    {
        // Without a started memory each pool is still reported, with zero size and zero fallbacks.
        const SPoolRecord* pool = g_memory ? &g_memory->pools[int(which)] : nullptr;
        char line[160];
        std::snprintf(line, sizeof line, "NVumAI: %s pool %zu KB, %d requests fell back to the engine heap\n",
                      PoolName(which), pool ? pool->size / 1024 : size_t(0), pool ? pool->heapFallbacks : 0);
        if (sink)
            sink(line, context);
        else
            DebugPrintf("%s", line);
    }
}

bool MemOwns(const void* pointer, EMemPool which)
{
    if (!g_memory || !pointer)
        return false;
    const SPoolRecord& pool = g_memory->pools[int(which)];
    const auto* address = static_cast<const char*>(pointer);
    // Both ends are excluded: for a pool at 1,000 with 100 bytes, 1,001 to 1,099 belong to it. The
    // test covers the range alone and does not tell whether a block is still in use.
    return pool.address && address > pool.address && address < pool.address + pool.size;
}

void MemFree(void* pointer, EMemPool which)
{
    if (!pointer)
        return;
    AssertOwnerThread();
    // A foreign pointer is reported and left alone, so it never reaches TLSF. This also covers a
    // missing context, which makes the access below valid.
    if (!MemOwns(pointer, which))
    {
        DebugPrintf("NVumAI: %p is not a block of the %s pool\n", pointer, PoolName(which));
        return;
    }
    NTlsf::Free(g_memory->pools[int(which)].address, pointer);
}

void MemFree(void* pointer)
{
    if (!pointer)
        return;
    // The pool ranges do not overlap, so at most one of them matches.
    for (EMemPool which : {EMemPool::Object, EMemPool::Container, EMemPool::Reserve})
    {
        if (MemOwns(pointer, which))
        {
            MemFree(pointer, which);
            return;
        }
    }
    DebugPrintf("NVumAI: %p is not a block of the AI memory\n", pointer);
}

void MemCheckThread() { AssertOwnerThread(); }

int64_t MemInitPool(void* address, size_t size) { return NTlsf::InitPool(address, size); }
} // namespace NVumAI
