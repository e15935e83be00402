#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace NVumAI
{
// The AI library's own memory: one 15 MB block from the engine heap, split
// into TLSF pools for objects, for container storage and a reserve that
// nothing allocates from. Started and stopped by count, so that several
// owners can start it in any order. Main thread only: there is no lock.
enum class EMemPool
{
    Object,
    Container,
    Reserve,
};

inline constexpr size_t kMemBlockSize = 0xF00000;
inline constexpr size_t kMemObjectPoolSize = 0x200000;
inline constexpr size_t kMemContainerPoolSize = 0x200000;
inline constexpr size_t kMemReservePoolSize = 0xB00000;

void MemStartup();
// Every MemStartup needs one MemShutdown; the last returns the block.
void MemShutdown();
int MemGetStartCount();

// Null when the pool is exhausted (reported once per pool) or the memory is
// not started.
void* MemAlloc(size_t size);
void* MemAllocContainer(size_t size);
// Container storage: from the container pool while the memory is started,
// else from the engine heap. A full pool never breaks a container; its
// fallbacks are counted and the first is reported once.
void* MemAllocContainerOrHeap(size_t size);
// Requests of a started pool that went to the engine heap.
int MemGetHeapFallbackCount(EMemPool pool);
// The AI memory report, one line per pool; without a sink the lines go to
// DebugPrintf.
using MemReportSink = void (*)(const char* line, void* context);
void MemReport(MemReportSink sink = nullptr, void* context = nullptr);
// Into the pool the block came from; null is ignored, a pointer outside that
// pool is reported and left alone.
void MemFree(void* pointer, EMemPool pool);
// For callers that hold only the pointer: the pool follows from the address.
void MemFree(void* pointer);
// Whether the pointer lies in the given pool of the started memory.
bool MemOwns(const void* pointer, EMemPool pool);

// Debug builds stop when the AI memory is used off the thread that first
// started it.
void MemCheckThread();

// Formats an area as a TLSF pool (see NTlsf::InitPool): -1 for a null or
// unaligned address or a size below the minimum.
int64_t MemInitPool(void* address, size_t size);

// Objects in the object pool: the AI memory's own new and delete. Null when
// the pool is exhausted; the constructor then never runs.
template <class T, class... TArgs> T* MemNew(TArgs&&... args)
{
    void* memory = MemAlloc(sizeof(T));
    if (!memory)
        return nullptr;
    return ::new (memory) T(std::forward<TArgs>(args)...);
}
} // namespace NVumAI
