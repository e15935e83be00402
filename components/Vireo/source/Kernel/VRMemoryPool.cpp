/*
 * Serves memory requests from pools of fixed block sizes and falls back to malloc when a pool is
 * full or the request is larger than every block. A manager picks the pool by size on allocation,
 * but on release it looks first at which pool's range holds the address. Callers hand back the
 * size they asked for, except for sized blocks, which carry it in a header. Hits, misses and large
 * requests are counted apart under the manager's lock, and the report at the end turns those
 * counters into rows and text. The free functions and hooks all go through one global manager that
 * is never destroyed.
 */
#include "Kernel/VRMemoryPool.h"

#include "Base/Debug.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace Vireo
{
namespace
{
#ifdef VIREO_SYSTEM_ALLOCATOR
// In this mode the pools reserve nothing and each block comes from malloc, while size classes and
// counters go on working.
constexpr bool kSystemAllocator = true;
#else
constexpr bool kSystemAllocator = false;
#endif
#ifdef NDEBUG
constexpr bool kDebugTable = false;
#else
// The table costs a map entry per live block and lets a free be checked against its allocation.
constexpr bool kDebugTable = true;
#endif

constexpr uint32_t kSizedMarker = 0x1337F1D0u;
// Two 32-bit words, the marker and the total size. Eight bytes also keep the caller's pointer on
// the eight-byte alignment of the block.
constexpr int32_t kSizedHeader = 8;

// Sizes must rise, because FindClass takes the first pool that fits. Together these pools reserve
// 8,151,552 bytes up front.
constexpr SPoolDescription kGlobalPools[CPoolManager::kPoolCount] = {
    {8, 2048},  {16, 6144},  {32, 44800}, {64, 3072},   {96, 14000},
    {128, 768}, {256, 5600}, {512, 4096}, {1024, 1400},
};

// Live managers, in order of construction; the memory report walks them.
CPoolManager* g_Managers[5] = {};

void RegisterManager(CPoolManager* manager)
{
    // With all slots taken the manager stays unlisted: it still allocates, but the report does not
    // show it.
    for (CPoolManager*& slot : g_Managers)
    {
        if (!slot)
        {
            slot = manager;
            return;
        }
    }
}

void UnregisterManager(CPoolManager* manager)
{
    // Closing the gap matters because the report stops at the first null slot.
    CPoolManager** end = std::remove(std::begin(g_Managers), std::end(g_Managers), manager);
    std::fill(end, std::end(g_Managers), nullptr);
}
} // namespace

namespace
{
// The counters keep their 32-bit form; totals of a long game pass 2 GiB, so
// they wrap instead of overflowing a signed integer.
void WrapAdd(int32_t& counter, int32_t value)
{
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(value));
}
} // namespace

void SMemoryStats::Add(int32_t bytes)
{
    // Zero-byte requests are skipped here and in Subtract alike, so the two stay balanced. A
    // pool's own counters still see such a request, since Take passes the block size.
    if (bytes <= 0)
        return;
    WrapAdd(CallsAlloc, 1);
    WrapAdd(CallsCurrent, 1);
    CallsPeak = std::max(CallsPeak, CallsCurrent);
    WrapAdd(BytesAlloc, bytes);
    WrapAdd(BytesCurrent, bytes);
    BytesPeak = std::max(BytesPeak, BytesCurrent);
    WrapAdd(GlobalCallsAlloc, 1);
    WrapAdd(GlobalCallsCurrent, 1);
    GlobalCallsPeak = std::max(GlobalCallsPeak, GlobalCallsCurrent);
    WrapAdd(GlobalBytesAlloc, bytes);
    WrapAdd(GlobalBytesCurrent, bytes);
    GlobalBytesPeak = std::max(GlobalBytesPeak, GlobalBytesCurrent);
}

void SMemoryStats::Subtract(int32_t bytes)
{
    if (bytes <= 0)
        return;
    WrapAdd(CallsFree, 1);
    WrapAdd(CallsCurrent, -1);
    WrapAdd(BytesFree, bytes);
    WrapAdd(BytesCurrent, -bytes);
    WrapAdd(GlobalCallsFree, 1);
    WrapAdd(GlobalCallsCurrent, -1);
    WrapAdd(GlobalBytesFree, bytes);
    WrapAdd(GlobalBytesCurrent, -bytes);
}

void SMemoryStats::Reset()
{
    // The Global counters survive a reset. CallsCurrent then counts from the reset on, so freeing
    // a block allocated earlier takes it from 0 to -1.
    CallsAlloc = CallsFree = CallsPeak = CallsCurrent = 0;
    BytesAlloc = BytesFree = BytesPeak = BytesCurrent = 0;
}

void SMemoryStats::Accumulate(const SMemoryStats& other)
{
    WrapAdd(CallsAlloc, other.CallsAlloc);
    WrapAdd(CallsFree, other.CallsFree);
    // Peaks are added although they may have occurred at different times, so peaks of 5 and 7 give
    // 12, an upper bound for the true common peak.
    WrapAdd(CallsPeak, other.CallsPeak);
    WrapAdd(CallsCurrent, other.CallsCurrent);
    WrapAdd(GlobalCallsAlloc, other.GlobalCallsAlloc);
    WrapAdd(GlobalCallsFree, other.GlobalCallsFree);
    WrapAdd(GlobalCallsPeak, other.GlobalCallsPeak);
    WrapAdd(GlobalCallsCurrent, other.GlobalCallsCurrent);
    WrapAdd(BytesAlloc, other.BytesAlloc);
    WrapAdd(BytesFree, other.BytesFree);
    WrapAdd(BytesPeak, other.BytesPeak);
    WrapAdd(BytesCurrent, other.BytesCurrent);
    WrapAdd(GlobalBytesAlloc, other.GlobalBytesAlloc);
    WrapAdd(GlobalBytesFree, other.GlobalBytesFree);
    WrapAdd(GlobalBytesPeak, other.GlobalBytesPeak);
    WrapAdd(GlobalBytesCurrent, other.GlobalBytesCurrent);
}

SMemoryStats& GetSystemHeapStats()
{
    // Built on first use, because pools are already allocating during static initialisation.
    static SMemoryStats stats;
    return stats;
}

void* SystemAllocate(int32_t size, const char*, const char*, const char*, int32_t)
{
    if (size < 0)
        return nullptr;
    GetSystemHeapStats().Add(size);
    // malloc(0) may answer null; a zero-byte request still gets a block.
    return std::malloc(size > 0 ? size_t(size) : 1);
}

void SystemFree(void* block, int32_t size)
{
    if (!block)
        return;
    // The size must equal the one given to SystemAllocate, or the heap counters drift; free itself
    // does not need it.
    GetSystemHeapStats().Subtract(size);
    std::free(block);
}

// The product repeats the size that Initialize reserved, so the heap counters balance.
CMemoryPool::~CMemoryPool() { SystemFree(m_Start, m_BlockSize * m_BlockCount); }

bool CMemoryPool::Initialize(const char*, int32_t blockSize, int32_t blockCount)
{
    // The free list is linked through the block itself, so blocks hold and
    // align a pointer.
    m_BlockSize = std::max<int32_t>((blockSize + 7) & ~7, int32_t(sizeof(SFreeBlock)));
    m_BlockCount = blockCount;
    // Nothing to reserve: either malloc serves each block or the pool is empty and FindClass
    // passes over it.
    if (kSystemAllocator || blockCount <= 0)
        return true;
    m_Start = static_cast<uint8_t*>(SystemAllocate(m_BlockSize * m_BlockCount, "thePoolDescription",
                                                   "..\\Kernel\\VRMemoryPool",
                                                   "Vireo::CMemoryPool::Initialize", 99));
    if (!m_Start)
    {
        // With a count of zero FindClass skips this pool, and its sizes move up to the next larger
        // one.
        m_BlockCount = 0;
        return false;
    }
    // The range is not threaded into a free list here; Take cuts blocks from m_Next as they are
    // first needed.
    m_Next = m_Start;
    m_End = m_Start + size_t(m_BlockSize) * size_t(m_BlockCount);
    return true;
}

void* CMemoryPool::Take()
{
    void* block = nullptr;
    if (kSystemAllocator)
        block = std::malloc(size_t(m_BlockSize));
    else if (m_FreeList)
    {
        // Returned blocks go out again first, the latest one first, before untouched memory is
        // used. When both run out the result is null and the manager spills to the heap.
        block = m_FreeList;
        m_FreeList = m_FreeList->m_Next;
    }
    else if (m_Next < m_End)
    {
        block = m_Next;
        m_Next += m_BlockSize;
    }
    if (block)
        m_Stats.Add(m_BlockSize);
    return block;
}

void CMemoryPool::Give(void* block)
{
    m_Stats.Subtract(m_BlockSize);
    if (kSystemAllocator)
    {
        std::free(block);
        return;
    }
    // The link overwrites the first bytes of the block, so its contents are gone once it is given
    // back. The block must belong to this pool; nothing here checks that.
    SFreeBlock* freed = static_cast<SFreeBlock*>(block);
    freed->m_Next = m_FreeList;
    m_FreeList = freed;
}

int32_t CMemoryPool::GetFreeListLength() const
{
    int32_t length = 0;
    for (const SFreeBlock* block = m_FreeList; block; block = block->m_Next)
        ++length;
    return length;
}

int32_t CMemoryPool::GetUntouchedCount() const
{
    // Counts only blocks never handed out. Those returned since are on the free list, so a pool's
    // free total is this plus GetFreeListLength. The test avoids dividing by zero before
    // Initialize.
    return m_BlockSize > 0 ? int32_t((m_End - m_Next) / m_BlockSize) : 0;
}

struct CPoolManager::SDebugTable
{
    struct SBlock
    {
        int32_t m_Size;
        // Only the pointers are kept, so both strings must outlive the block, as literals do.
        const char* m_Type;
        const char* m_Method;
    };
    std::unordered_map<const void*, SBlock> m_Blocks;
};

CPoolManager::CPoolManager()
{
    if (kDebugTable)
        m_DebugTable = new SDebugTable;
    RegisterManager(this);
}

CPoolManager::~CPoolManager()
{
    UnregisterManager(this);
    delete m_DebugTable;
}

void CPoolManager::Initialize(const char* name, const SPoolDescription (&pools)[kPoolCount])
{
    // The last byte is not written, so a name that fills the array relies on that byte being zero
    // already.
    std::strncpy(m_Name, name, sizeof(m_Name) - 1);
    // The result can be ignored: a pool that got no memory has a block count of zero and is passed
    // over.
    for (int i = 0; i < kPoolCount; ++i)
        m_Pools[i].Initialize(m_Name, pools[i].m_BlockSize, pools[i].m_BlockCount);
}

int CPoolManager::FindClass(int32_t size) const
{
    // With the global pools, 0 gives the 8-byte pool, 100 the 128-byte pool and 1025 gives -1.
    // Freeing repeats this search to choose the counter, so the pools must not change while blocks
    // are live.
    for (int i = 0; i < kPoolCount; ++i)
    {
        if (m_Pools[i].GetBlockCount() > 0 && m_Pools[i].GetBlockSize() >= size)
            return i;
    }
    return -1;
}

void* CPoolManager::Allocate(int32_t size, const char* type, const char* file, const char* method,
                             int32_t line)
{
    // The lock is taken only in the public methods. AllocateLocked and FreeLocked expect it to be
    // held, which lets Reallocate use both in one locked step.
    std::lock_guard lock(m_Lock);
    return AllocateLocked(size, type, file, method, line);
}

void CPoolManager::Free(void* block, int32_t size)
{
    std::lock_guard lock(m_Lock);
    FreeLocked(block, size);
}

void* CPoolManager::AllocateLocked(int32_t size, const char* type, const char* file, const char* method,
                                   int32_t line)
{
    if (size < 0)
        return nullptr;
    // Counts the request as asked for, before any rounding; larger sizes go unrecorded.
    if (size < kHistogramSize)
        ++m_Histogram[size];

    void* block = nullptr;
    const int sizeClass = FindClass(size);
    if (sizeClass >= 0)
    {
        block = m_Pools[sizeClass].Take();
        // Records the requested size, while the pool records its block size. A 100-byte request in
        // a 128-byte block adds 100 here and 128 there, and the report's ALIGN column rests on
        // that difference.
        if (block)
            m_Hits[sizeClass].Add(size);
        else
        {
            // A full pool spills to the heap, never to a larger pool.
            block = SystemAllocate(size, type, file, method, line);
            m_Misses[sizeClass].Add(size);
        }
    }
    else
    {
        block = SystemAllocate(size, type, file, method, line);
        m_Large.Add(size);
    }
    if (block)
        TrackAllocation(block, size, type, method);
    return block;
}

void CPoolManager::FreeLocked(void* block, int32_t size)
{
    // TrackFree has to run before the table entry is removed below, since it looks the block up
    // there.
    if (!block || !TrackFree(block, size))
        return;
    // The recorded size replaces the caller's, so a wrong size cannot charge the wrong class. The
    // entry is sure to exist, as TrackFree has just found it.
    if (kDebugTable)
        size = m_DebugTable->m_Blocks.extract(block).mapped().m_Size;

    for (int i = 0; i < kPoolCount; ++i)
    {
        // The address decides, not the size: a block of a pooled size may have spilled to the heap
        // while its pool was full.
        if (!kSystemAllocator && m_Pools[i].Contains(block))
        {
            m_Pools[i].Give(block);
            m_Hits[i].Subtract(size);
            return;
        }
    }
    // A block outside every range came from malloc. If its size has a class, it was a miss or,
    // with the system allocator, a block of that pool; otherwise it was a large one.
    const int sizeClass = FindClass(size);
    if (kSystemAllocator && sizeClass >= 0)
    {
        // Every block of a class came from its pool's stand-in.
        m_Pools[sizeClass].Give(block);
        m_Hits[sizeClass].Subtract(size);
        return;
    }
    SystemFree(block, size);
    if (sizeClass < 0)
        m_Large.Subtract(size);
    else
        m_Misses[sizeClass].Subtract(size);
}

void* CPoolManager::Reallocate(void* block, int32_t oldSize, int32_t newSize, const char* type,
                               const char* file, const char* method, int32_t line)
{
    std::lock_guard lock(m_Lock);
    // Tested before the zero size, so a null block with size 0 yields a real zero-byte block
    // instead of null.
    if (!block)
        return AllocateLocked(newSize, type, file, method, line);
    if (newSize == 0)
    {
        FreeLocked(block, oldSize);
        return nullptr;
    }
    void* moved = AllocateLocked(newSize, type, file, method, line);
    // The old block is left untouched and still belongs to the caller when the new one cannot be
    // had.
    if (!moved)
        return nullptr;
    // Copies only what both blocks hold. The max keeps a negative old size from becoming a huge
    // size_t.
    std::memcpy(moved, block, size_t(std::max(0, std::min(oldSize, newSize))));
    FreeLocked(block, oldSize);
    return moved;
}

void CPoolManager::AccumulatePoolStats(SMemoryStats& total) const
{
    // Adds to whatever total already holds, so the caller clears it first or uses it to sum
    // several managers.
    for (const CMemoryPool& pool : m_Pools)
        total.Accumulate(pool.GetStats());
}

void CPoolManager::ResetStats()
{
    std::lock_guard lock(m_Lock);
    // The pools' own counters and the histogram are kept; ResetPoolStats clears the former one
    // pool at a time.
    for (int i = 0; i < kPoolCount; ++i)
    {
        m_Hits[i].Reset();
        m_Misses[i].Reset();
    }
    m_Large.Reset();
}

void CPoolManager::ResetPoolStats(int index)
{
    std::lock_guard lock(m_Lock);
    if (index >= 0 && index < kPoolCount)
        m_Pools[index].ResetStats();
}

int32_t CPoolManager::GetOutstandingBlocks() const { return m_OutstandingBlocks; }

void CPoolManager::TrackAllocation(void* block, int32_t size, const char* type, const char* method)
{
    ++m_OutstandingBlocks;
    if (kDebugTable)
        m_DebugTable->m_Blocks[block] = {size, type, method};
}

// False when the block must not be freed: not ours, or freed already.
bool CPoolManager::TrackFree(void* block, int32_t size)
{
    if (kDebugTable)
    {
        const auto found = m_DebugTable->m_Blocks.find(block);
        if (found == m_DebugTable->m_Blocks.end())
        {
            ++m_MisuseCount;
            DebugPrintf("ERROR: %s: free of %p (%d bytes), which is not allocated (double free?)\n", m_Name,
                        block, size);
            return false;
        }
        // A wrong size is reported but the block is still freed, using the recorded size; only an
        // unknown address is refused.
        if (found->second.m_Size != size)
        {
            ++m_MisuseCount;
            DebugPrintf("ERROR: %s: %p freed with %d bytes, allocated with %d (%s, %s)\n", m_Name, block,
                        size, found->second.m_Size, found->second.m_Type, found->second.m_Method);
        }
    }
    // Without the table this count is the only record, and each non-null block is accepted.
    --m_OutstandingBlocks;
    return true;
}

void CPoolManager::ReportLeaks() const
{
    if (!kDebugTable)
    {
        if (m_OutstandingBlocks)
            DebugPrintf("WARNING: %s: %d blocks outstanding\n", m_Name, m_OutstandingBlocks);
        return;
    }
    // Entries still in the table are the blocks not yet freed. No lock is taken here, so nothing
    // else may use the manager meanwhile.
    for (const auto& [block, info] : m_DebugTable->m_Blocks)
        DebugPrintf("WARNING: %s: leak of %p, %d bytes (%s, %s)\n", m_Name, block, info.m_Size, info.m_Type,
                    info.m_Method);
}

CPoolManager& GetGlobalPoolManager()
{
    // Never destroyed: static objects freed late at exit still find it.
    alignas(CPoolManager) static unsigned char storage[sizeof(CPoolManager)];
    // Placement new into static storage means no destructor is registered. The static pointer
    // makes creation happen once, on first call, even when several threads arrive together.
    static CPoolManager* const manager = [] {
        CPoolManager* created = ::new (storage) CPoolManager;
        created->Initialize("GlobalManager", kGlobalPools);
        return created;
    }();
    return *manager;
}

namespace
{
// The manager exists before any kernel, as the runtime's units expect.
[[maybe_unused]] CPoolManager& g_EarlyManager = GetGlobalPoolManager();
} // namespace

void* VRNew(std::size_t, int32_t size, const char* type, const char* file, const char* method, int32_t line)
{
    // Only the explicit size counts; the std::size_t argument is ignored.
    return GetGlobalPoolManager().Allocate(size, type, file, method, line);
}

// The size must be the one the block was allocated with; blocks from VRNewSized go through
// VRDeleteSized instead.
void FreeHook(void* block, int32_t size) { GetGlobalPoolManager().Free(block, size); }

void* ReallocateHook(void* block, int32_t oldSize, int32_t newSize, const char* file, int32_t line,
                     const char* method)
{
    // File, line and method arrive in a different order than Reallocate takes them.
    return GetGlobalPoolManager().Reallocate(block, oldSize, newSize, "Lua", file, method, line);
}

void* VRNewSized(int32_t size, const char* type, const char* file, const char* method, int32_t line)
{
    // The upper bound keeps the addition below from overflowing.
    if (size < 0 || size > INT32_MAX - kSizedHeader)
        return nullptr;
    // The header counts towards the size class: 120 bytes make 128 and fit the 128-byte pool,
    // while 121 make 129 and need the 256-byte one.
    const int32_t total = size + kSizedHeader;
    auto* block = static_cast<uint8_t*>(GetGlobalPoolManager().Allocate(total, type, file, method, line));
    if (!block)
        return nullptr;
    const uint32_t header[2] = {kSizedMarker, uint32_t(total)};
    std::memcpy(block, header, sizeof(header));
    return block + kSizedHeader;
}

void VRDeleteSized(void* block)
{
    if (!block)
        return;
    // Valid only for pointers from VRNewSized, as it steps back over the header to the address
    // that was really allocated.
    uint8_t* start = static_cast<uint8_t*>(block) - kSizedHeader;
    uint32_t total = 0;
    // The total, header included, lies behind the four-byte marker and is exactly the size that
    // Allocate was given.
    std::memcpy(&total, start + 4, sizeof(total));
    GetGlobalPoolManager().Free(start, int32_t(total));
}

CPoolManager* const* GetPoolManagers() { return g_Managers; }

namespace
{
// Fixes once whether peak or current and whether global or resettable counters are read, so all
// rows of a report agree.
struct SCounterPick
{
    bool m_Peak;
    bool m_Global;

    int32_t Calls(const SMemoryStats& stats) const
    {
        if (m_Global)
            return m_Peak ? stats.GlobalCallsPeak : stats.GlobalCallsCurrent;
        return m_Peak ? stats.CallsPeak : stats.CallsCurrent;
    }
    int32_t Bytes(const SMemoryStats& stats) const
    {
        if (m_Global)
            return m_Peak ? stats.GlobalBytesPeak : stats.GlobalBytesCurrent;
        return m_Peak ? stats.BytesPeak : stats.BytesCurrent;
    }
};

// Sums over pool rows, from which a manager row and the grand total derive.
struct SPoolTotals
{
    // The sums are 64 bits wide so that the multiplication by 100 in Fill does not overflow.
    int64_t m_Memory = 0;
    int64_t m_Hits = 0;
    int64_t m_Misses = 0;
    int64_t m_Blocks = 0;
    int64_t m_HitBytes = 0;
    int64_t m_HitCapacity = 0; // hits x block size

    void Add(const SPoolTotals& other)
    {
        m_Memory += other.m_Memory;
        m_Hits += other.m_Hits;
        m_Misses += other.m_Misses;
        m_Blocks += other.m_Blocks;
        m_HitBytes += other.m_HitBytes;
        m_HitCapacity += other.m_HitCapacity;
    }

    void Fill(SMemoryReportRow& row) const
    {
        row.m_Memory = int32_t(m_Memory);
        row.m_Hits = int32_t(m_Hits);
        row.m_Misses = int32_t(m_Misses);
        // Percentages come from the sums and are not averaged: 50 hits on 100 blocks plus none on
        // 300 give 12, not 25. For alignment, 2400 requested bytes in 100 blocks of 32 give 75,
        // and no hits give 100.
        row.m_Used = m_Blocks ? int32_t(m_Hits * 100 / m_Blocks) : 0;
        row.m_Align = m_HitCapacity ? int32_t(m_HitBytes * 100 / m_HitCapacity) : 100;
    }
};

void NameRow(SMemoryReportRow& row, const char* format, ...) __attribute__((format(printf, 2, 3)));
void NameRow(SMemoryReportRow& row, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(row.m_Name, sizeof(row.m_Name), format, arguments);
    va_end(arguments);
}

// The twenty most frequent request sizes, most frequent first.
void FindTopSizes(const uint16_t* histogram, SHistogramEntry (&top)[SMemoryReport::kTopSizes])
{
    for (SHistogramEntry& entry : top)
        entry = {0, 0};
    // Index of the smallest kept entry, the one the next larger count replaces. Only a strictly
    // larger count gets in, so sizes never requested stay out and a tie with the smallest entry
    // changes nothing.
    int minimum = 0;
    for (int size = 0; size < CPoolManager::kHistogramSize; ++size)
    {
        if (histogram[size] <= top[minimum].m_Count)
            continue;
        top[minimum] = {uint16_t(size), histogram[size]};
        minimum = 0;
        for (int i = 1; i < SMemoryReport::kTopSizes; ++i)
            if (top[i].m_Count < top[minimum].m_Count)
                minimum = i;
    }
    std::stable_sort(std::begin(top), std::end(top), [](const SHistogramEntry& a, const SHistogramEntry& b) {
        return a.m_Count > b.m_Count;
    });
}

// One manager's pool rows and histogram; returns its totals and adds the
// bytes it holds to actual.
SPoolTotals GatherManager(const CPoolManager& manager, const SCounterPick& pick, SMemoryReportRow (&rows)[9],
                          SHistogramEntry (&top)[SMemoryReport::kTopSizes], int64_t& actual)
{
    SPoolTotals totals;
    for (int i = 0; i < CPoolManager::kPoolCount; ++i)
    {
        // Sums the bytes as requested, both pooled and spilled, not the block sizes.
        actual += pick.Bytes(manager.GetHitStats(i)) + pick.Bytes(manager.GetMissStats(i));
        const CMemoryPool& pool = manager.GetPool(i);
        // The first empty pool ends the rows; the remaining ones stay zeroed from the start of the
        // report.
        if (pool.GetBlockCount() == 0)
            break;
        SPoolTotals pool_totals;
        pool_totals.m_Memory = int64_t(pool.GetBlockSize()) * pool.GetBlockCount();
        pool_totals.m_Hits = pick.Calls(pool.GetStats());
        pool_totals.m_Misses = pick.Calls(manager.GetMissStats(i));
        pool_totals.m_Blocks = pool.GetBlockCount();
        pool_totals.m_HitBytes = pick.Bytes(manager.GetHitStats(i));
        // A count of zero or below gives no capacity, so Fill shows 100 and does not divide by it.
        pool_totals.m_HitCapacity = pool_totals.m_Hits > 0 ? pool_totals.m_Hits * pool.GetBlockSize() : 0;
        NameRow(rows[i], "    %ld: %4ldb x %4ld", long(i), long(pool.GetBlockSize()),
                long(pool.GetBlockCount()));
        pool_totals.Fill(rows[i]);
        totals.Add(pool_totals);
    }
    actual += pick.Bytes(manager.GetLargeStats());
    FindTopSizes(manager.GetHistogram(), top);
    return totals;
}

// Appends to a fixed buffer; what does not fit is cut off.
class CReportText
{
public:
    // The buffer needs at least one byte, for the terminator written here.
    CReportText(char* buffer, size_t size) : m_Buffer(buffer), m_Size(size) { m_Buffer[0] = 0; }

    // The implicit this is argument 1, so the format string is argument 2.
    void Append(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Stops when only the terminator's byte is left.
        if (m_Used + 1 >= m_Size)
            return;
        va_list arguments;
        va_start(arguments, format);
        const int written = std::vsnprintf(m_Buffer + m_Used, m_Size - m_Used, format, arguments);
        va_end(arguments);
        // vsnprintf returns the length it wanted: with 2040 of 2048 bytes used and 30 more wanted,
        // the position becomes 2047, on the terminator.
        if (written > 0)
            m_Used = std::min(m_Size - 1, m_Used + size_t(written));
    }

    void Row(const SMemoryReportRow& row)
    {
        // The widths have to match the =POOLS= heading and the All Managers line in
        // GetMemoryReportText.
        Append("%-20s %7ldk %8ld %5ld%% %5ld%% %6ld\n", row.m_Name, long(row.m_Memory / 1024),
               long(row.m_Hits), long(row.m_Used), long(row.m_Align), long(row.m_Misses));
    }

private:
    char* m_Buffer;
    size_t m_Size;
    size_t m_Used = 0;
};

constexpr const char* kReportRule = "-----------------------------------------------------------------\n";
constexpr size_t kReportTextSize = 2048;
} // namespace

int32_t GatherMemoryReport(SMemoryReport& report, bool usePeak, bool useGlobal)
{
    // Rows 0 and 1 describe the heap, row 2 all managers together, and the rows from 3 on one
    // manager each.
    report = {};
    const SCounterPick pick{usePeak, useGlobal};
    const SMemoryStats& heap = GetSystemHeapStats();
    NameRow(report.m_Rows[0], "Peak");
    report.m_Rows[0].m_Memory = pick.Bytes(heap);
    report.m_Rows[0].m_Hits = pick.Calls(heap);
    NameRow(report.m_Rows[1], "Allocations");
    // Everything ever allocated, so usePeak makes no difference to this row.
    report.m_Rows[1].m_Memory = useGlobal ? heap.GlobalBytesAlloc : heap.BytesAlloc;
    report.m_Rows[1].m_Hits = useGlobal ? heap.GlobalCallsAlloc : heap.CallsAlloc;

    SPoolTotals all;
    int64_t actual = 0;
    CPoolManager* const* managers = GetPoolManagers();
    for (int m = 0; m < SMemoryReport::kManagerSlots && managers[m]; ++m)
    {
        const CPoolManager& manager = *managers[m];
        // Held for one manager at a time, so its rows agree with each other, but the grand total
        // is not a snapshot of a single moment.
        std::lock_guard lock(manager.GetLock());
        const SPoolTotals totals =
            GatherManager(manager, pick, report.m_Pools[m], report.m_Histogram[m], actual);
        SMemoryReportRow& row = report.m_Rows[3 + m];
        NameRow(row, "  %s", manager.GetName());
        totals.Fill(row);
        all.Add(totals);
    }
    NameRow(report.m_Rows[2], "All Managers");
    all.Fill(report.m_Rows[2]);
    return int32_t(actual);
}

const char* GetMemoryReportText()
{
    // One buffer per thread: the update job and the main thread may both ask.
    thread_local char text[kReportTextSize];
    SMemoryReport report;
    // Asks for global peaks, so resetting the statistics does not change this text.
    const int32_t actual = GatherMemoryReport(report, true, true);
    CReportText out(text, sizeof(text));
    out.Append("\n=PRES=                   MEM          \n%s", kReportRule);
    // A total past 2 GiB arrives as a negative number; read as unsigned it still prints correctly
    // up to 4 GiB, so -2147483648 shows as 2097152k.
    out.Append("Actual               %7ldk     \n\n", long(uint32_t(actual) >> 10));
    out.Append("=HEAP=                   MEM      HITS\n%s", kReportRule);
    out.Append("Peak                 %7ldk %8ld\n", long(report.m_Rows[0].m_Memory / 1024),
               long(report.m_Rows[0].m_Hits));
    out.Append("Allocations          %7ldk %8ld\n\n", long(report.m_Rows[1].m_Memory / 1024),
               long(report.m_Rows[1].m_Hits));
    out.Append("=POOLS=                  HEAP     HITS   USED  ALIGN   MISS\n%s", kReportRule);
    const SMemoryReportRow& all = report.m_Rows[2];
    out.Append("All Managers         %7ldk %8ld %5ld%% %5ld%% %6ld\n\n", long(all.m_Memory / 1024),
               long(all.m_Hits), long(all.m_Used), long(all.m_Align), long(all.m_Misses));
    for (int m = 0; m < SMemoryReport::kManagerSlots; ++m)
    {
        // Slots without a manager are still zeroed and are left out.
        if (report.m_Rows[3 + m].m_Memory <= 0)
            continue;
        out.Row(report.m_Rows[3 + m]);
        for (const SMemoryReportRow& pool : report.m_Pools[m])
            out.Row(pool);
        out.Append("  Histogram: ");
        for (int i = 0; i < SMemoryReport::kTopSizes; ++i)
        {
            // Splits the list into two lines of equal length.
            if (i == SMemoryReport::kTopSizes / 2)
                out.Append("\n             ");
            out.Append("%hub(%hu) ", report.m_Histogram[m][i].m_Size, report.m_Histogram[m][i].m_Count);
        }
        out.Append("\n");
    }
    // Stays valid until the same thread asks again, which overwrites it.
    return text;
}
} // namespace Vireo
