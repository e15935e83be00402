#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

namespace Vireo
{
// Call and byte counters. The first eight are reset by Reset; the Global ones
// cover the whole run.
struct SMemoryStats
{
    int32_t CallsAlloc = 0;
    int32_t CallsFree = 0;
    int32_t CallsPeak = 0;
    int32_t CallsCurrent = 0;
    int32_t GlobalCallsAlloc = 0;
    int32_t GlobalCallsFree = 0;
    int32_t GlobalCallsPeak = 0;
    int32_t GlobalCallsCurrent = 0;
    int32_t BytesAlloc = 0;
    int32_t BytesFree = 0;
    int32_t BytesPeak = 0;
    int32_t BytesCurrent = 0;
    int32_t GlobalBytesAlloc = 0;
    int32_t GlobalBytesFree = 0;
    int32_t GlobalBytesPeak = 0;
    int32_t GlobalBytesCurrent = 0;

    void Add(int32_t bytes);
    void Subtract(int32_t bytes);
    void Reset();
    void Accumulate(const SMemoryStats& other);
};

// Counters of every block taken from or given back to the C heap.
SMemoryStats& GetSystemHeapStats();

void* SystemAllocate(int32_t size, const char* type, const char* file, const char* method, int32_t line);
void SystemFree(void* block, int32_t size);

// One pool of fixed-size blocks carved from a single arena.
class CMemoryPool
{
public:
    CMemoryPool() = default;
    ~CMemoryPool();
    CMemoryPool(const CMemoryPool&) = delete;
    CMemoryPool& operator=(const CMemoryPool&) = delete;

    bool Initialize(const char* managerName, int32_t blockSize, int32_t blockCount);
    void* Take();
    void Give(void* block);
    bool Contains(const void* block) const { return block >= m_Start && block < m_End; }

    int32_t GetBlockSize() const { return m_BlockSize; }
    int32_t GetBlockCount() const { return m_BlockCount; }
    const SMemoryStats& GetStats() const { return m_Stats; }
    void ResetStats() { m_Stats.Reset(); }
    // Freed blocks waiting for reuse, and blocks never handed out.
    int32_t GetFreeListLength() const;
    int32_t GetUntouchedCount() const;

private:
    struct SFreeBlock
    {
        SFreeBlock* m_Next;
    };

    int32_t m_BlockSize = 0;
    int32_t m_BlockCount = 0;
    uint8_t* m_End = nullptr;
    uint8_t* m_Start = nullptr;
    uint8_t* m_Next = nullptr;
    SFreeBlock* m_FreeList = nullptr;
    SMemoryStats m_Stats;
};

struct SPoolDescription
{
    int32_t m_BlockSize;
    int32_t m_BlockCount;
};

// Nine size classes with the C heap behind them. Blocks carry no header: the
// caller frees with the size it asked for. One lock guards every call: the
// UI update job and the main thread both enter the runtime, kept apart only
// by the game's time windows.
class CPoolManager
{
public:
    static constexpr int kPoolCount = 9;
    static constexpr int kHistogramSize = 512;

    CPoolManager();
    ~CPoolManager();
    CPoolManager(const CPoolManager&) = delete;
    CPoolManager& operator=(const CPoolManager&) = delete;

    // Unused trailing entries of the table have a block count of 0.
    void Initialize(const char* name, const SPoolDescription (&pools)[kPoolCount]);

    void* Allocate(int32_t size, const char* type, const char* file, const char* method, int32_t line);
    void Free(void* block, int32_t size);
    void* Reallocate(void* block, int32_t oldSize, int32_t newSize, const char* type, const char* file,
                     const char* method, int32_t line);

    const char* GetName() const { return m_Name; }
    const CMemoryPool& GetPool(int index) const { return m_Pools[index]; }
    const SMemoryStats& GetHitStats(int index) const { return m_Hits[index]; }
    const SMemoryStats& GetMissStats(int index) const { return m_Misses[index]; }
    const SMemoryStats& GetLargeStats() const { return m_Large; }
    const uint16_t* GetHistogram() const { return m_Histogram; }
    void AccumulatePoolStats(SMemoryStats& total) const;
    void ResetStats();
    // The resettable counters of one pool's own record (blocks).
    void ResetPoolStats(int index);
    // Held while a report reads the counters.
    std::mutex& GetLock() const { return m_Lock; }

    // Blocks handed out and not yet freed.
    int32_t GetOutstandingBlocks() const;
    // Debug builds: one line per outstanding block and per misuse caught.
    void ReportLeaks() const;
    int32_t GetMisuseCount() const { return m_MisuseCount; }

private:
    void* AllocateLocked(int32_t size, const char* type, const char* file, const char* method, int32_t line);
    void FreeLocked(void* block, int32_t size);
    int FindClass(int32_t size) const;
    void TrackAllocation(void* block, int32_t size, const char* type, const char* method);
    bool TrackFree(void* block, int32_t size);

    char m_Name[32] = {};
    CMemoryPool m_Pools[kPoolCount];
    SMemoryStats m_Hits[kPoolCount];
    SMemoryStats m_Misses[kPoolCount];
    SMemoryStats m_Large;
    uint16_t m_Histogram[kHistogramSize] = {};
    int32_t m_OutstandingBlocks = 0;
    int32_t m_MisuseCount = 0;
    struct SDebugTable;
    SDebugTable* m_DebugTable = nullptr;
    mutable std::mutex m_Lock;
};

// Live managers in order of construction, five slots; the first null ends
// the list.
CPoolManager* const* GetPoolManagers();

// One row of the memory report.
struct SMemoryReportRow
{
    char m_Name[32];
    int32_t m_Memory;
    int32_t m_Hits;
    int32_t m_Used;  // percent
    int32_t m_Align; // percent
    int32_t m_Misses;
};

struct SHistogramEntry
{
    uint16_t m_Size;
    uint16_t m_Count;
};

// Rows 0 heap, 1 allocations, 2 all managers, 3 to 7 one per manager; nine
// pool rows and the twenty most frequent request sizes per manager.
struct SMemoryReport
{
    static constexpr int kManagerSlots = 5;
    static constexpr int kTopSizes = 20;

    SMemoryReportRow m_Rows[3 + kManagerSlots];
    SMemoryReportRow m_Pools[kManagerSlots][CPoolManager::kPoolCount];
    SHistogramEntry m_Histogram[kManagerSlots][kTopSizes];
};

// Fills the report from the peak or current counters, of the whole run or
// since the last reset; returns the bytes the runtime holds (or held at peak).
int32_t GatherMemoryReport(SMemoryReport& report, bool usePeak, bool useGlobal);
// The peak, whole-run report as text of at most 2,048 characters, in a
// buffer of the calling thread that the next call overwrites.
const char* GetMemoryReportText();

// The runtime's one manager, "GlobalManager", created on first use.
CPoolManager& GetGlobalPoolManager();

// Allocation form of new for the runtime; the compiler's size is ignored.
void* VRNew(std::size_t compilerSize, int32_t size, const char* type, const char* file, const char* method,
            int32_t line);
// Frees what VRNew gave, with the same size.
void FreeHook(void* block, int32_t size);
void* ReallocateHook(void* block, int32_t oldSize, int32_t newSize, const char* file, int32_t line,
                     const char* method);

// Blocks that carry their own size in an 8-byte header, freed without knowing
// their class.
void* VRNewSized(int32_t size, const char* type, const char* file, const char* method, int32_t line);
void VRDeleteSized(void* block);
inline void VRDeleteSized(void* block, const char*, const char*, const char*, int32_t)
{
    VRDeleteSized(block);
}
inline void* VRNewArray(int32_t size, const char* type, const char* file, const char* method, int32_t line)
{
    return VRNewSized(size, type, file, method, line);
}
inline void VRDeleteArray(void* block) { VRDeleteSized(block); }

// Object helpers over VRNew/FreeHook: null when no block; the block goes back
// when the constructor throws.
template <class T, class... TArgs>
T* VRCreate(const char* type, const char* method, int32_t line, TArgs&&... args)
{
    void* block = VRNew(sizeof(T), int32_t(sizeof(T)), type, __FILE__, method, line);
    if (!block)
        return nullptr;
    try
    {
        // Braces for aggregates: not every compiler we build with takes
        // parenthesised aggregate initialisation yet.
        if constexpr (std::is_aggregate_v<T>)
            return ::new (block) T{std::forward<TArgs>(args)...};
        else
            return ::new (block) T(std::forward<TArgs>(args)...);
    }
    catch (...)
    {
        FreeHook(block, int32_t(sizeof(T)));
        throw;
    }
}

template <class T> void VRDestroy(T* object)
{
    if (!object)
        return;
    object->~T();
    FreeHook(object, int32_t(sizeof(T)));
}

// The same for objects in sized blocks (elements, templates), whose exact
// class the deleter need not know.
template <class T, class... TArgs>
T* VRCreateSized(const char* type, const char* method, int32_t line, TArgs&&... args)
{
    void* block = VRNewSized(int32_t(sizeof(T)), type, __FILE__, method, line);
    if (!block)
        return nullptr;
    try
    {
        // Braces for aggregates: not every compiler we build with takes
        // parenthesised aggregate initialisation yet.
        if constexpr (std::is_aggregate_v<T>)
            return ::new (block) T{std::forward<TArgs>(args)...};
        else
            return ::new (block) T(std::forward<TArgs>(args)...);
    }
    catch (...)
    {
        VRDeleteSized(block);
        throw;
    }
}
} // namespace Vireo
