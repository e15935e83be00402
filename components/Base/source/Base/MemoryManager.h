#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

class CTimeBudget;
struct SHeapDepot;
struct SHeapThreadCache;

// Where a tracked allocation is charged: the profiler's current category and
// scope name (either may be null).
struct SMemoryScope
{
    const char* category = nullptr;
    const char* name = nullptr;
};

// Installed by the profiler. Runs under the heap lock on the allocating thread;
// the category text is kept by pointer (a literal), the name is copied.
using MemoryScopeHook = SMemoryScope (*)();
// Told the block size of a request that could not be served.
using OutOfMemoryCallback = void (*)(size_t blockSize);
// Receives the memory report one line at a time.
using MemoryReportSink = void (*)(const char* line, void* context);

// The heap lock: re-entrant, spins briefly before it sleeps, since its holders
// keep it for a few hundred instructions at most.
class CHeapLock
{
public:
    void lock();
    void unlock();

private:
    std::atomic<uint32_t> m_state{0}; // 0 free, 1 held, 2 held with sleepers
    std::atomic<const void*> m_owner{nullptr};
    uint32_t m_depth = 0;
};

// The program's one heap: a few large chunks carved into blocks, 86 size-class
// free lists sorted by size, forward merging of free neighbours, a bounded
// defragmentation pass when a request cannot be served, and growth by further
// chunks after that.
//
// In front of it, each thread keeps a small cache of blocks of up to
// kMaxCachedBlock bytes for requests aligned to at most 16: the thread
// allocates from and frees into its own cache without the lock. The cache
// refills and spills whole batches of one size: spilled batches wait in a
// depot, from which any thread's cache refills without the heap lock, and
// only when the depot is full or empty does a batch go back to or come from
// the free lists under the lock. A block may be freed by any thread; it joins
// that thread's cache and reaches a thread that takes blocks of its size
// through the depot. Cached blocks are marked as such in their header, so the
// heap never merges them and refuses a second free. Statistics count them as
// free; defragmentation, the memory report and a scope hook flush the calling
// thread's cache and the depot at once and every other thread's cache at its
// next allocation or free. A thread that ends returns its caches. A heap must
// outlive the threads that use it, or be destroyed only while they are idle.
//
// Block layout (64-bit): a 32-bit word holding size (bits 0-27), state (28-30)
// and the last-of-chunk flag (31), then a 32-bit distance to the user pointer;
// a free block keeps its two list links in the following pointer-sized words,
// so no block is smaller than 24 bytes. The 32-bit word in front of every user
// pointer repeats the distance.
class CMemoryManager
{
public:
    static constexpr uint32_t kBinCount = 86;
    static constexpr uint32_t kHeaderSize = 8;
    static constexpr uint32_t kMinBlockSize = 24;
    static constexpr uint32_t kMaxBlockSize = (1u << 28) - 8;
    static constexpr size_t kDefaultFirstChunk = 96u << 20;
    static constexpr size_t kDefaultGranularity = 1u << 20;
    static constexpr size_t kMaxChunks = 1024;
    static constexpr uint64_t kMaxAcquiredBytes = 3ull << 30;
    // One defragmentation pass may stall an allocation this long.
    static constexpr int64_t kDefragmentBudgetUs = 1000;
    // The largest block the thread caches hold: the exact-size bins.
    static constexpr uint32_t kMaxCachedBlock = 520;

    // A first chunk of 0 bytes leaves everything to growth. Without thread
    // caches every operation takes the lock (and the free lists show every
    // free block at once).
    explicit CMemoryManager(size_t firstChunkBytes = kDefaultFirstChunk,
                            size_t granularity = kDefaultGranularity, bool threadCaches = true);
    ~CMemoryManager();
    CMemoryManager(const CMemoryManager&) = delete;
    CMemoryManager& operator=(const CMemoryManager&) = delete;

    // The heap behind the global allocation functions: built on first use, so
    // it serves static initialisers in any order, and never destroyed, so
    // static destructors may still free into it.
    static CMemoryManager& GetInstance();

    // User pointer aligned to `alignment` (a power of two), or null. Memory
    // from Alloc goes back through Free or FreeBlock, memory from the global
    // new through delete: with TERVOK_SYSTEM_ALLOCATOR the two are different
    // heaps.
    void* Alloc(size_t size, size_t alignment);
    // Into the calling thread's cache, or under the lock through FreeBlock;
    // null is ignored.
    void Free(void* user);

    // The caller holds the lock for these two; they bypass the thread caches.
    void FreeBlock(void* user);
    // Returns the block, not the user pointer (see GetUserPointer); `header`
    // is a multiple of 8 bytes kept in front of the user pointer.
    void* AllocBlock(size_t alignment, size_t size, size_t header);
    static void* GetUserPointer(void* block);

    // The heap lock, re-entrant. Lockable, so std::lock_guard works.
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }

    // Statistics, read under the lock. Blocks waiting in thread caches are
    // neither in use nor live; the peak is the most ever held outside the
    // free lists, cached blocks included, so it never reads below the true
    // peak of bytes in use.
    int64_t GetBytesInUse();
    int64_t GetPeakBytes();
    int64_t GetReservedBytes();
    uint64_t GetBytesAcquired();
    uint32_t GetAllocationsMade();
    uint32_t GetLiveAllocations();
    uint32_t GetChunkCount();
    uint32_t GetLargestFreeBlock();
    uint32_t GetFreeBlockCount();
    // Bytes waiting in the thread caches.
    int64_t GetCachedBytes();

    // Returns the calling thread's cached blocks and the depot's to the free
    // lists.
    void FlushThreadCache();

    // One defragmentation pass over all bins, within the usual budget, after
    // the thread caches are flushed.
    void Defragment();

    void SetOutOfMemoryCallback(OutOfMemoryCallback callback);
    // 0 disables growth; otherwise a power of two.
    bool SetGranularity(size_t granularity);
    // While a hook is set, Alloc charges every block to the hook's scope (the
    // thread caches stand aside).
    void SetScopeHook(MemoryScopeHook hook);

    // Formats the memory report; without a sink the lines go to DebugPrintf.
    void Report(MemoryReportSink sink = nullptr, void* context = nullptr);

    static uint32_t GetBinIndex(uint32_t blockSize);
    // How many blocks of a size a thread cache takes from or gives to the
    // depot at once; 0 for sizes the caches do not hold.
    static uint32_t GetCacheBatch(uint32_t blockSize);
    // Inspection, for tests and tools: the block behind a user pointer and the
    // sizes on one free list, in list order.
    static const void* GetBlock(const void* user);
    static uint32_t GetBlockSize(const void* block);
    void VisitFreeList(uint32_t bin, void (*visit)(const void* block, uint32_t size, void* context),
                       void* context);
    // Walks every chunk, free list and the calling thread's cache; false
    // (with a diagnostic) on any inconsistency.
    bool Validate();

private:
    friend struct SHeapThreadCacheGuard;
    struct SBlock;
    struct SScopeRecord;
    struct SFunctionRecord;
    struct SCacheTotals
    {
        int64_t bytes = 0;
        uint32_t blocks = 0;
        uint32_t allocationsMade = 0;
    };

    SHeapThreadCache* FindThreadCache() const;
    SHeapThreadCache* BindThreadCache();
    SHeapThreadCache* BoundThreadCache() const;
    void* AllocFromCache(SHeapThreadCache& cache, uint32_t blockSize, size_t alignment);
    void FreeIntoCache(SHeapThreadCache& cache, SBlock* block, uint32_t word);
    SBlock* RefillCache(SHeapThreadCache& cache, uint32_t blockSize);
    void CarveIntoCache(SHeapThreadCache& cache, SBlock* run, uint32_t blockSize, uint32_t count);
    void SpillBatch(SHeapThreadCache& cache, uint32_t cacheClass);
    void ReturnCachedBlocks(SBlock* block);
    void FlushCache(SHeapThreadCache& cache);
    void EmptyDepots();
    void ReleaseCache(SHeapThreadCache& cache);
    void RenewCacheKey();
    SCacheTotals SumCaches() const;
    static bool ValidateCachedList(const void* list, uint32_t cacheClass, uint32_t most, uint32_t& blocks,
                                   int64_t& bytes);
    bool ValidateCache(const SHeapThreadCache& cache);
    bool ValidateDepots();
    static void ReleaseThreadCaches();

    SBlock* FindFreeBlock(uint32_t blockSize);
    SBlock* SearchFreeLists(uint32_t blockSize);
    void TakeBlock(SBlock* block);
    void SplitBlock(SBlock* block, uint32_t blockSize);
    void InsertFreeBlock(SBlock* block);
    bool MergeWithNextBlock(SBlock* block);
    void UnlinkFreeBlock(SBlock* block);
    uint32_t FirstNonEmptyBin(uint32_t from) const;
    bool DefragmentBin(CTimeBudget& budget);
    void DefragmentPass();
    SBlock* AcquireChunkFromWilderness(uint32_t blockSize);
    void* MapChunk(size_t bytes);
    void InitTracking();
    void* AllocTracked(size_t size, size_t alignment);
    SFunctionRecord* FindRecord(const SMemoryScope& scope);
    void* AllocRecord(size_t bytes);

    // Read on every cached operation: alone on its line so that nothing the
    // lock holder writes makes the other threads miss.
    alignas(64) std::atomic<uint64_t> m_cacheKey{0};
    alignas(64) CHeapLock m_lock;
    alignas(64) SBlock* m_bins[kBinCount] = {};
    uint64_t m_binMask[2] = {}; // bit set while the bin's list is not empty
    int64_t m_peakBytes = 0;
    int64_t m_bytesInUse = 0;
    int64_t m_reservedBytes = 0;
    uint64_t m_bytesAcquired = 0;
    size_t m_granularity = 0;
    uint32_t m_allocationsMade = 0;
    uint32_t m_liveAllocations = 0;
    uint32_t m_defragmentCursor = 0;
    bool m_defragmenting = false;
    bool m_inScopeHook = false;
    uint32_t m_chunkCount = 0;
    void* m_chunks[kMaxChunks] = {};
    size_t m_chunkSizes[kMaxChunks] = {};
    SScopeRecord* m_statisticsRoot = nullptr;
    SBlock* m_trackedBlocks = nullptr;
    OutOfMemoryCallback m_outOfMemory = nullptr;
    MemoryScopeHook m_scopeHook = nullptr;
    SHeapThreadCache* m_caches = nullptr; // the threads' caches of this heap
    SHeapDepot* m_depots = nullptr;       // one per cached size; none without caches
    bool m_threadCaches = false;
};

// Plain arrays of raw elements held as {begin, end, capacity end}.
struct SRawArray
{
    void* begin = nullptr;
    void* end = nullptr;
    void* capacityEnd = nullptr;
};

class CRawVector
{
public:
    // Capacity 0 frees the storage. Otherwise moves the first
    // min(count, capacity) elements into new storage from the global heap;
    // false, with the array untouched, when that storage cannot be had.
    static bool SetCapacity(SRawArray& array, size_t capacity, size_t elementSize);
};
