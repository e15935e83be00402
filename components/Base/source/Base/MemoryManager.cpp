/*
 * A heap that carves blocks out of large mapped chunks and serves small requests from per-thread
 * caches. Alloc and Free try the calling thread's cache first; a cache trades whole batches with a
 * shared depot and, past that, with the binned free lists under the heap's recursive lock. Blocks
 * lie back to back in a chunk, so a block's size leads to its neighbour, and cached blocks still
 * count as taken in the heap's own totals. When the free lists fail, cached blocks are called
 * back, free neighbours merged and, if growth is allowed, a new chunk mapped. A scope hook turns
 * the caches off and books allocations in per-scope records.
 */
#include "Base/MemoryManager.h"

#include "Base/Debug.h"
#include "Base/TimeBudget.h"
#include "platform/System/Memory.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
// A block's first word packs the size in the low 28 bits, the state in the next three and the
// last-in-chunk flag in the top bit. A 64-byte block in use at the end of its chunk reads
// 0x90000040.
constexpr uint32_t kSizeMask = 0x0fffffffu;
constexpr uint32_t kStateShift = 28;
constexpr uint32_t kStateMask = 0x70000000u;
constexpr uint32_t kLastFlag = 0x80000000u;
constexpr uint32_t kStateFree = 0;
constexpr uint32_t kStateInUse = 1;
constexpr uint32_t kStateTracked = 2;
constexpr uint32_t kStateCached = 3;
constexpr uint32_t kExactBinLimit = 528;
// A tracked block keeps its two list links and its record after the size
// word; the distance word in front of the user pointer must not overlap them.
constexpr uint32_t kTrackedHeader = 40;

// The test for zero is needed because 0 & (0 - 1) is 0 as well.
constexpr bool IsPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

constexpr uint64_t RoundUp(uint64_t value, uint64_t multiple)
{
    // For example 123 rounded to a multiple of 8 is 130 / 8 * 8 = 128, and 128 stays 128.
    return (value + multiple - 1) / multiple * multiple;
}

const char* OrUnknown(const char* text, const char* unknown) { return text && *text ? text : unknown; }
} // namespace

namespace
{
// The address of this variable, not its value, identifies a thread to the heap lock; live threads
// have distinct addresses for it.
thread_local char t_heapThreadTag;

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}
} // namespace

// Recursive lock. m_state is 0 when free, 1 when held and 2 when held with a possible sleeper. A
// thread that gives up spinning takes the lock by writing 2 rather than 1, because others may
// still be asleep; the cost is at most one needless wake-up in unlock().
void CHeapLock::lock()
{
    const void* const self = &t_heapThreadTag;
    // A relaxed load is enough: just this thread stores its own tag here and it clears the tag
    // before letting go, so a match proves that it holds the lock.
    if (m_owner.load(std::memory_order_relaxed) == self)
    {
        ++m_depth;
        return;
    }
    bool acquired = false;
    for (int spin = 0; spin < 200 && !acquired; ++spin)
    {
        uint32_t expected = 0;
        // The plain load comes first so that waiting threads do not keep pulling the cache line
        // away from the holder with failing exchanges. The weak form may fail for no reason, which
        // merely costs one more turn.
        acquired = m_state.load(std::memory_order_relaxed) == 0 &&
                   m_state.compare_exchange_weak(expected, 1, std::memory_order_acquire);
        if (!acquired)
            CpuRelax();
    }
    // Not got by spinning: sleep until the holder hands it on.
    if (!acquired)
        while (m_state.exchange(2, std::memory_order_acquire) != 0)
            m_state.wait(2, std::memory_order_relaxed);
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
}

void CHeapLock::unlock()
{
    // m_depth is touched by the holder alone, so it needs no atomics. Nested locks are undone here
    // without releasing anything.
    if (--m_depth != 0)
        return;
    // The owner must be cleared before m_state is released. In the other order the next holder
    // could store its tag first and have it wiped here, and its nested lock() would then wait for
    // itself.
    m_owner.store(nullptr, std::memory_order_relaxed);
    if (m_state.exchange(0, std::memory_order_release) == 2)
        m_state.notify_one();
}

// Laid over the start of a block in a chunk. User data begins `distance` bytes in and may cover
// the two links, so they mean something just while the block is free, cached (prev alone) or
// tracked, where a larger header protects them.
struct CMemoryManager::SBlock
{
    uint32_t word;
    // Bytes from the block's start to the user pointer. The same number is stored right in front
    // of the user pointer, which is how GetBlock finds the way back.
    uint32_t distance;
    SBlock* prev; // free: list links; tracked: tracked-block list links
    SBlock* next;

    uint32_t Size() const { return word & kSizeMask; }
    uint32_t State() const { return (word & kStateMask) >> kStateShift; }
    bool IsLast() const { return (word & kLastFlag) != 0; }
    void Set(uint32_t size, uint32_t state, bool last)
    {
        word = size | (state << kStateShift) | (last ? kLastFlag : 0);
    }
    void SetSize(uint32_t size) { word = (word & ~kSizeMask) | size; }
    void SetState(uint32_t state) { word = (word & ~kStateMask) | (state << kStateShift); }
    void SetLast(bool last) { word = last ? (word | kLastFlag) : (word & ~kLastFlag); }
    // Valid only when IsLast() is false; behind a chunk's last block there is no header to read.
    SBlock* Follower() { return reinterpret_cast<SBlock*>(reinterpret_cast<char*>(this) + Size()); }
    // The first word of a block that may sit in another thread's cache, whose
    // owner marks it cached or in use without the lock.
    uint32_t SharedWord() { return std::atomic_ref<uint32_t>(word).load(std::memory_order_relaxed); }
    void PublishState(uint32_t state)
    {
        // The caller owns the block, so the word can be read plainly, but the store is atomic
        // because a thread merging the block in front may load this word at the same moment under
        // the heap lock.
        std::atomic_ref<uint32_t>(word).store((word & ~kStateMask) | (state << kStateShift),
                                              std::memory_order_relaxed);
    }
};

struct CMemoryManager::SFunctionRecord
{
    SFunctionRecord* next;
    const char* name; // copied into the record's own block; empty means none
    uint64_t bytes;
    uint32_t activeCount;
    uint32_t totalCount;
};

struct CMemoryManager::SScopeRecord
{
    SScopeRecord* next;
    const char* name; // null means none
    SFunctionRecord* functions;
};

// ---- thread caches: declarations ----

namespace
{
constexpr uint32_t kCacheClasses = (CMemoryManager::kMaxCachedBlock - CMemoryManager::kMinBlockSize) / 8 + 1;
// A thread caches for this many heaps at once (the program's, and a test's).
constexpr uint32_t kCacheSlots = 4;
// The cache key of a heap whose caches stand aside; a slot holding no heap
// has key 0. Every other key is used once in the process, so a slot's key
// names both its heap and the heap's current era.
constexpr uint64_t kCachesOff = 1;
std::atomic<uint64_t> g_nextCacheKey{2};

constexpr uint32_t CacheClass(uint32_t blockSize) { return (blockSize - CMemoryManager::kMinBlockSize) / 8; }

// About 16 KiB of each size, and never so few that batches stop paying: the
// heap's work per cached block falls as the limit grows. A table, since a
// division would cost more than the rest of a free.
constexpr auto kCacheLimits = [] {
    // A 128-byte block gives 16384 / 128 = 128, and so batches of 64. Blocks of 64 bytes or less
    // meet the cap of 256, blocks of 512 or more the floor of 32.
    std::array<uint16_t, kCacheClasses> limits{};
    for (uint32_t c = 0; c < kCacheClasses; ++c)
        limits[c] =
            static_cast<uint16_t>(std::clamp(16384u / (CMemoryManager::kMinBlockSize + 8 * c), 32u, 256u));
    return limits;
}();

constexpr uint32_t CacheLimit(uint32_t cacheClass) { return kCacheLimits[cacheClass]; }

// A cache holds up to two batches of each size: the blocks it takes and
// frees now, and one full batch behind them. Refills and spills move whole
// batches, so a thread that frees and takes blocks of one size in turn does
// not go past its cache in either direction.
constexpr uint32_t BatchSize(uint32_t cacheClass) { return CacheLimit(cacheClass) / 2; }

constexpr uint32_t ClassBlockSize(uint32_t cacheClass)
{
    return CMemoryManager::kMinBlockSize + 8 * cacheClass;
}

// Full batches the depot keeps of each size before spills go back to the
// free lists: a few, so that little memory waits there.
constexpr uint32_t kDepotBatches = 4;
} // namespace

// Written by its owner thread only and read by others summing statistics:
// plain loads and stores, no locked instruction.
template <class T> class THeapOwnerCounter
{
public:
    void Add(T delta)
    {
        m_value.store(m_value.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
    }
    void Sub(T delta)
    {
        m_value.store(m_value.load(std::memory_order_relaxed) - delta, std::memory_order_relaxed);
    }
    T Get() const { return m_value.load(std::memory_order_relaxed); }
    void Reset() { m_value.store(0, std::memory_order_relaxed); }

private:
    std::atomic<T> m_value{0};
};

// One thread's cache for one heap. Its lists are singly linked through the
// blocks' 2nd and 3rd words and touched by the owner thread only.
struct SHeapThreadCache
{
    // Compared with the heap's m_cacheKey. 0 matches no heap, since issued keys start at 2 and a
    // heap with its caches off holds 1.
    uint64_t key = 0;
    CMemoryManager* heap = nullptr;
    std::atomic<bool> orphaned{false}; // set when the heap is destroyed
    SHeapThreadCache* prev = nullptr;  // the heap's list of caches, under its lock
    SHeapThreadCache* next = nullptr;
    // Bytes and blocks cover both the heads' lists and the full batches; SumCaches subtracts them
    // from the heap's totals.
    THeapOwnerCounter<int64_t> bytes;
    THeapOwnerCounter<uint32_t> blocks;
    THeapOwnerCounter<uint32_t> allocationsMade;
    void* heads[kCacheClasses] = {};
    uint32_t counts[kCacheClasses] = {}; // of the heads' lists
    void* full[kCacheClasses] = {};      // a list of BatchSize blocks, or null
};

// Full batches of cached blocks of one size that thread caches spilled, for
// any thread's cache to refill from: blocks freed on one thread and taken on
// another pass between them a batch at a time, without the heap lock. Its
// own lock is held for a few instructions.
struct alignas(64) SHeapDepot
{
    std::atomic<bool> busy{false};
    std::atomic<uint32_t> count{0}; // also read without the lock, by statistics
    void* batches[kDepotBatches] = {};

    void Lock()
    {
        // Waits on plain loads between attempts and yields the processor on each 64th spin, in
        // case the holder has been descheduled.
        for (uint32_t spin = 0; busy.exchange(true, std::memory_order_acquire); ++spin)
            while (busy.load(std::memory_order_relaxed))
                if (++spin % 64)
                    CpuRelax();
                else
                    std::this_thread::yield();
    }
    // The release pairs with the acquire in Lock(), so the thread that takes a batch sees the list
    // links written by the thread that put it there.
    void Unlock() { busy.store(false, std::memory_order_release); }

    // False when full.
    bool Put(void* batch)
    {
        // A cheap look without the lock. The count may change before Lock(), so it is read again
        // below before the slot is written.
        if (count.load(std::memory_order_relaxed) >= kDepotBatches)
            return false;
        Lock();
        const uint32_t n = count.load(std::memory_order_relaxed);
        const bool room = n < kDepotBatches;
        if (room)
        {
            batches[n] = batch;
            count.store(n + 1, std::memory_order_relaxed);
        }
        Unlock();
        return room;
    }
    // Null when empty.
    void* Take()
    {
        // A stale zero here only sends the caller to the free lists although a batch has just
        // arrived; nothing is lost by it.
        if (count.load(std::memory_order_relaxed) == 0)
            return nullptr;
        Lock();
        const uint32_t n = count.load(std::memory_order_relaxed);
        void* batch = nullptr;
        if (n > 0)
        {
            batch = batches[n - 1];
            count.store(n - 1, std::memory_order_relaxed);
        }
        Unlock();
        return batch;
    }
};

namespace
{
struct SHeapThreadCaches
{
    SHeapThreadCache slots[kCacheSlots];
    // Set by ReleaseThreadCaches and tested by BindThreadCache, so that code running later in the
    // thread's exit goes through the heap lock.
    bool ended = false; // the thread is ending: no more caches
};

// constinit rules out dynamic initialization, so the fast path can reach the table without a
// first-use check. The destructor sits in the separate t_heapCacheGuard, which keeps the table
// readable while the thread winds down.
constinit thread_local SHeapThreadCaches t_heapCaches;
} // namespace

// Returns the thread's caches when the thread ends.
struct SHeapThreadCacheGuard
{
    bool armed = false;
    // Runs at thread exit, but only in threads that touched the guard; BindThreadCache does so
    // when it binds a new slot.
    ~SHeapThreadCacheGuard() { CMemoryManager::ReleaseThreadCaches(); }
};

namespace
{
thread_local SHeapThreadCacheGuard t_heapCacheGuard;

// Tracked blocks name their record in the word after the list links.
template <class TRecord> TRecord*& RecordSlot(void* block)
{
    // Offset 24 follows the size and distance words (8 bytes) and two 8-byte links. The record
    // pointer ends at 32, and with a 40-byte header the distance word lies at 36 or later.
    return *reinterpret_cast<TRecord**>(static_cast<char*>(block) + 24);
}

uint32_t& DistanceInFront(void* user) { return *reinterpret_cast<uint32_t*>(static_cast<char*>(user) - 4); }
} // namespace

CMemoryManager::CMemoryManager(size_t firstChunkBytes, size_t granularity, bool threadCaches)
{
    std::lock_guard guard(*this);
    m_threadCaches = threadCaches;
    // A heap without caches gets kCachesOff, a value stored in no slot, so FindThreadCache misses
    // for it in each thread.
    m_cacheKey.store(threadCaches ? g_nextCacheKey.fetch_add(1) : kCachesOff, std::memory_order_relaxed);
    // Anything but a power of two turns growth off: with 0 the heap has to live on its first
    // chunk.
    m_granularity = IsPowerOfTwo(granularity) ? granularity : 0;
    // Outside the chunks, so that the heap's figures do not see it.
    if (threadCaches)
        if (void* depots = NPlatform::ReserveMemory(sizeof(SHeapDepot) * kCacheClasses))
        {
            m_depots = static_cast<SHeapDepot*>(depots);
            for (uint32_t i = 0; i < kCacheClasses; ++i)
                new (&m_depots[i]) SHeapDepot;
        }
    firstChunkBytes = firstChunkBytes / 8 * 8;
    // A first chunk too small for a block or too large for the size field is skipped, not
    // reported. The heap then starts empty and depends on growth.
    if (firstChunkBytes >= kMinBlockSize && firstChunkBytes <= kMaxBlockSize)
    {
        if (void* chunk = MapChunk(firstChunkBytes))
        {
            m_chunks[m_chunkCount] = chunk;
            m_chunkSizes[m_chunkCount++] = firstChunkBytes;
            m_reservedBytes = static_cast<int64_t>(firstChunkBytes);
            auto* block = static_cast<SBlock*>(chunk);
            // The whole chunk starts as one free block flagged last, which keeps merges from
            // running past the chunk's end.
            block->Set(static_cast<uint32_t>(firstChunkBytes), kStateFree, true);
            InsertFreeBlock(block);
        }
    }
    // Allocates from the heap being built, so it has to come after the first chunk is on the free
    // lists and the granularity is set.
    InitTracking();
}

// Slots in other threads may still name this heap. The orphaned mark tells them to drop their
// lists without touching the blocks, whose memory goes away with the chunks.
CMemoryManager::~CMemoryManager()
{
    {
        std::lock_guard guard(*this);
        for (SHeapThreadCache* cache = m_caches; cache; cache = cache->next)
            cache->orphaned.store(true, std::memory_order_release);
    }
    for (uint32_t i = 0; i < m_chunkCount; ++i)
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_unregister_root_region(m_chunks[i], m_chunkSizes[i]);
#endif
        NPlatform::ReleaseMemory(m_chunks[i], m_chunkSizes[i]);
    }
    if (m_depots)
        NPlatform::ReleaseMemory(m_depots, sizeof(SHeapDepot) * kCacheClasses);
}

CMemoryManager& CMemoryManager::GetInstance()
{
    // The instance is built in static storage and its destructor is not called, so code running
    // during static destruction can still free into it. The fork handlers take the lock before the
    // fork and drop it in parent and child; the child's surviving thread is the one that locked,
    // so the owner check still fits.
    alignas(CMemoryManager) static unsigned char storage[sizeof(CMemoryManager)];
    static CMemoryManager* const instance = [] {
        auto* heap = new (storage) CMemoryManager();
        // A child of fork must not inherit the lock held by another thread.
        NPlatform::RegisterForkHandlers([] { GetInstance().lock(); }, [] { GetInstance().unlock(); },
                                        [] { GetInstance().unlock(); });
        return heap;
    }();
    return *instance;
}

// The leak checker looks for pointers only in the system's heap, the stacks
// and the globals, not in memory mapped here: what objects made in the heap
// (the animation states) allocated from the system would look leaked.
void* CMemoryManager::MapChunk(size_t bytes)
{
    void* chunk = NPlatform::ReserveMemory(bytes);
#if defined(__SANITIZE_ADDRESS__)
    if (chunk)
        __lsan_register_root_region(chunk, bytes);
#endif
    return chunk;
}

// Sizes below 528 have a bin each: 40 goes to (40 - 16) / 8 = 3 and 520 to 63. 528 has bin 64, 536
// to 1024 share bin 65, and from there each bin covers a doubling: 1032 and 2048 both land in 66,
// 2056 in 67.
uint32_t CMemoryManager::GetBinIndex(uint32_t blockSize)
{
    if (blockSize < kExactBinLimit)
        return blockSize < 16 ? 0 : (blockSize - 16) / 8;
    if (blockSize == kExactBinLimit)
        return 64;
    if (blockSize <= 1024)
        return 65;
    // Limits 2^(9+k) for k = 2..20, above every limit bin 85.
    const uint32_t k = static_cast<uint32_t>(std::bit_width(blockSize - 1)) - 9;
    return std::min(64 + k, kBinCount - 1);
}

uint32_t CMemoryManager::GetCacheBatch(uint32_t blockSize)
{
    // 0 means that blocks of this size are not cached.
    if (blockSize < kMinBlockSize || blockSize > kMaxCachedBlock || blockSize % 8 != 0)
        return 0;
    return BatchSize(CacheClass(blockSize));
}

void* CMemoryManager::GetUserPointer(void* block)
{
    auto* b = static_cast<SBlock*>(block);
    return reinterpret_cast<char*>(b) + b->distance;
}

const void* CMemoryManager::GetBlock(const void* user)
{
    // Reads the word in front of the user pointer, so the argument must be a pointer handed out by
    // this heap; any other value yields a meaningless block.
    const uint32_t distance = *reinterpret_cast<const uint32_t*>(static_cast<const char*>(user) - 4);
    return static_cast<const char*>(user) - distance;
}

uint32_t CMemoryManager::GetBlockSize(const void* block) { return static_cast<const SBlock*>(block)->Size(); }

// Takes a block big enough for the worst alignment padding, then gives back what it did not need
// in front and behind. The result is a block in use with both distance words set, or null. The
// caller holds the lock.
void* CMemoryManager::AllocBlock(size_t alignment, size_t size, size_t header)
{
    alignment = std::max<size_t>(alignment, 8);
    // Anything the 28-bit size field cannot hold fails here, before the
    // rounding below can overflow.
    if (size > kMaxBlockSize || alignment > kMaxBlockSize || header > kMaxBlockSize || header % 8 != 0 ||
        header < 8)
        return nullptr;
    // With size 100, header 8 and alignment 16 this is 100 + 8 + 15 = 123, rounded to 128 below.
    // Alignment 8 needs no padding, because block starts and headers are multiples of 8.
    uint64_t wanted = size + header + (alignment > 8 ? alignment - 1 : 0);
    wanted = std::max<uint64_t>(RoundUp(wanted, 8), kMinBlockSize);
    if (wanted > kMaxBlockSize)
        return nullptr;

    SBlock* block = FindFreeBlock(static_cast<uint32_t>(wanted));
    if (!block)
        return nullptr;

    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t user = RoundUp(start + header, alignment);
    uint32_t distance = static_cast<uint32_t>(user - start);
    // The bytes in front of the header that alignment skipped. If they are too few to form a block
    // they stay part of this one and `distance` covers them.
    const uint32_t front = distance - static_cast<uint32_t>(header);
    // Both parts must stay large enough to carry free-list links later.
    if (front >= kMinBlockSize && block->Size() - front >= kMinBlockSize)
    {
        // The slack in front becomes a free block of its own.
        auto* used = reinterpret_cast<SBlock*>(start + front);
        // The used part must be marked in use before the front is inserted: InsertFreeBlock merges
        // forward, and a follower that looked free would be swallowed.
        used->Set(block->Size() - front, kStateInUse, block->IsLast());
        block->Set(front, kStateFree, false);
        // TakeBlock counted the whole block, so the part handed back is subtracted here, as the
        // tail is below. The peak was already raised by the full size.
        m_bytesInUse -= front;
        InsertFreeBlock(block);
        block = used;
        distance = static_cast<uint32_t>(header);
    }
    block->SetState(kStateInUse);
    block->distance = distance;
    DistanceInFront(reinterpret_cast<void*>(user)) = distance;

    // Unused bytes behind the user data, rounded down to 8 and limited so that the used block
    // keeps the minimum size. With a 128-byte block, distance 8 and size 100, 20 bytes are left
    // over and 16 of them count as slack.
    const uint32_t slack = std::min(static_cast<uint32_t>((block->Size() - distance - size) & ~size_t{7}),
                                    block->Size() - kMinBlockSize);
    if (slack >= kMinBlockSize)
    {
        auto* tail = reinterpret_cast<SBlock*>(reinterpret_cast<char*>(block) + block->Size() - slack);
        // The tail inherits the last flag before the block gives it up, so the chunk still has
        // exactly one last block.
        tail->Set(slack, kStateFree, block->IsLast());
        block->SetSize(block->Size() - slack);
        block->SetLast(false);
        m_bytesInUse -= slack;
        InsertFreeBlock(tail);
    }
    ++m_liveAllocations;
    ++m_allocationsMade;
    return block;
}

// Caller holds the lock. Handles both plain and tracked blocks; a block already free or sitting in
// a cache is reported and left alone, which covers freeing the same pointer twice while the block
// has not been reused.
void CMemoryManager::FreeBlock(void* user)
{
    auto* block = static_cast<SBlock*>(const_cast<void*>(GetBlock(user)));
    const uint32_t state = block->State();
    if (state != kStateInUse && state != kStateTracked)
    {
        DebugPrintf("CMemoryManager::FreeBlock: %p is not in use\n", user);
        return;
    }
    m_bytesInUse -= block->Size();
    if (state == kStateTracked)
    {
        // The links and the record pointer must be used before InsertFreeBlock below, which
        // overwrites the links and may merge the block, changing its size.
        if (block->prev)
            block->prev->next = block->next;
        else
            m_trackedBlocks = block->next;
        if (block->next)
            block->next->prev = block->prev;
        SFunctionRecord* record = RecordSlot<SFunctionRecord>(block);
        --record->activeCount;
        // Matches the amount AllocTracked added, since a block's size does not change while it is
        // in use.
        record->bytes -= block->Size();
    }
    InsertFreeBlock(block);
    --m_liveAllocations;
}

// Counts the block at its present size, so callers split off the surplus first. Peak tracking
// happens here and nowhere else.
void CMemoryManager::TakeBlock(SBlock* block)
{
    block->SetState(kStateInUse);
    m_bytesInUse += block->Size();
    m_peakBytes = std::max(m_peakBytes, m_bytesInUse);
}

// Finds, unlinks and counts a block of at least blockSize bytes without merging or growing; null
// when the lists hold none that fits. The result can be up to 16 bytes larger than asked, because
// SplitBlock leaves such small rests attached.
CMemoryManager::SBlock* CMemoryManager::SearchFreeLists(uint32_t blockSize)
{
    const uint32_t bin = GetBinIndex(blockSize);
    SBlock* found = nullptr;
    if (blockSize < kExactBinLimit)
    {
        if (m_bins[bin])
        {
            found = m_bins[bin];
            UnlinkFreeBlock(found);
            TakeBlock(found);
            return found;
        }
        // The next bin's blocks are only 8 bytes larger: they cannot be split.
        const uint32_t i = FirstNonEmptyBin(bin + 2);
        // The head needs no size check: each bin from here on holds blocks larger than the
        // request, and the head is the smallest of its bin.
        found = i < kBinCount ? m_bins[i] : nullptr;
    }
    else
    {
        // A bin that covers a range can hold blocks too small for the request, so its list is
        // walked. Lists are sorted by size, which makes the first fit the tightest one in that
        // bin.
        for (uint32_t i = FirstNonEmptyBin(bin); i < kBinCount && !found; i = FirstNonEmptyBin(i + 1))
            for (SBlock* b = m_bins[i]; b && !found; b = b->next)
                if (b->Size() >= blockSize)
                    found = b;
    }
    if (!found)
        return nullptr;
    UnlinkFreeBlock(found);
    found->SetState(kStateInUse);
    SplitBlock(found, blockSize);
    TakeBlock(found);
    return found;
}

// Escalates in order of cost: the free lists, then calling back cached blocks and merging
// neighbours, then a new chunk, then the out-of-memory callback. The request is not retried after
// the callback, so it still fails.
CMemoryManager::SBlock* CMemoryManager::FindFreeBlock(uint32_t blockSize)
{
    if (SBlock* block = SearchFreeLists(blockSize))
        return block;
    // The lock is recursive, so the callback or the report can come back into the heap. A nested
    // request that finds no block fails here instead of starting a second pass inside the first.
    if (m_defragmenting)
        return nullptr;
    m_defragmenting = true;
    RenewCacheKey(); // cached blocks must be free to merge
    DefragmentPass();
    SBlock* block = SearchFreeLists(blockSize);
    if (!block)
    {
        block = AcquireChunkFromWilderness(blockSize);
        // A fresh chunk's block is in use but not yet counted, unlike one from SearchFreeLists,
        // which has been through TakeBlock.
        if (block)
            TakeBlock(block);
    }
    if (!block && m_outOfMemory)
        m_outOfMemory(blockSize);
    m_defragmenting = false;
    return block;
}

// Cuts the surplus off the end and puts it on the free lists. A 96-byte block asked for 64 leaves
// 32; an 80-byte one stays whole, since a rest of 16 could not hold the header words and both
// links.
void CMemoryManager::SplitBlock(SBlock* block, uint32_t blockSize)
{
    const uint32_t size = static_cast<uint32_t>(RoundUp(blockSize, 8));
    if (block->Size() <= size + 16)
        return;
    auto* rest = reinterpret_cast<SBlock*>(reinterpret_cast<char*>(block) + size);
    rest->Set(block->Size() - size, kStateFree, block->IsLast());
    block->SetSize(size);
    block->SetLast(false);
    InsertFreeBlock(rest);
}

// Merges the block with the free blocks behind it, then files it by its final size. It does not
// look at the block in front, which has no link from here; those pairs are joined by
// DefragmentPass. The block must not be on a list already.
void CMemoryManager::InsertFreeBlock(SBlock* block)
{
    block->SetState(kStateFree);
    while (MergeWithNextBlock(block))
    {
    }
    const uint32_t size = block->Size();
    SBlock** link = &m_bins[GetBinIndex(size)];
    SBlock* prev = nullptr;
    // Keeps the list in ascending size. A block goes in front of others of equal size, so in a bin
    // of one size the walk ends at once.
    while (*link && (*link)->Size() < size)
    {
        prev = *link;
        link = &prev->next;
    }
    block->prev = prev;
    block->next = *link;
    if (*link)
        (*link)->prev = block;
    *link = block;
    const uint32_t bin = GetBinIndex(size);
    // Each bin has a bit that is set while its list is not empty, which lets FirstNonEmptyBin skip
    // empty bins without touching them.
    m_binMask[bin / 64] |= uint64_t{1} << (bin % 64);
}

uint32_t CMemoryManager::FirstNonEmptyBin(uint32_t from) const
{
    for (uint32_t word = from / 64; word < 2; ++word)
    {
        // Masks off the bins below `from` in the first word. For from = 70 the second word is used
        // with its lowest 6 bits cleared; in a later word the whole mask counts.
        const uint64_t bits =
            from > word * 64 ? m_binMask[word] & (~uint64_t{0} << (from - word * 64)) : m_binMask[word];
        if (bits)
            return word * 64 + static_cast<uint32_t>(std::countr_zero(bits));
    }
    return kBinCount;
}

// The bin is worked out from the block's size, so this must run before the size or the block's
// header changes.
void CMemoryManager::UnlinkFreeBlock(SBlock* block)
{
    if (block->prev)
        block->prev->next = block->next;
    else
    {
        const uint32_t bin = GetBinIndex(block->Size());
        m_bins[bin] = block->next;
        if (!block->next)
            m_binMask[bin / 64] &= ~(uint64_t{1} << (bin % 64));
    }
    if (block->next)
        block->next->prev = block->prev;
    block->prev = nullptr;
    block->next = nullptr;
}

// Absorbs the block behind if it is free and reports whether it did. The caller keeps `block` off
// the lists meanwhile, because its growing size would leave it in the wrong bin.
bool CMemoryManager::MergeWithNextBlock(SBlock* block)
{
    if (block->IsLast())
        return false;
    SBlock* follower = block->Follower();
    // One atomic load, then tests on the copy, because the follower may be in another thread's
    // cache. Owners switch a block between cached and in use without the lock, but a block becomes
    // or stops being free under it, so a free state seen here holds.
    const uint32_t word = follower->SharedWord();
    if ((word & kStateMask) != kStateFree << kStateShift || (word & kSizeMask) == 0)
        return false;
    UnlinkFreeBlock(follower);
    block->SetLast(follower->IsLast());
    block->SetSize(block->Size() + follower->Size());
    return true;
}

// Takes each block of the bin under the cursor off its list, merges it forward and files it again.
// Returns false when the time ran out, leaving the cursor on this bin for the next pass.
bool CMemoryManager::DefragmentBin(CTimeBudget& budget)
{
    const uint32_t bin = m_defragmentCursor;
    SBlock* block = m_bins[bin];
    while (block)
    {
        SBlock* const following = block->next;
        UnlinkFreeBlock(block);
        bool merged = false;
        while (MergeWithNextBlock(block))
        {
            merged = true;
            if (budget.IsExhausted())
                break;
        }
        InsertFreeBlock(block);
        if (budget.IsExhausted())
            return false;
        // After a merge `following` may have been the block swallowed, so the walk starts over at
        // the head. That ends, since each merge leaves one free block fewer.
        block = merged ? m_bins[bin] : following;
    }
    m_defragmentCursor = (bin + 1) % kBinCount;
    return true;
}

void CMemoryManager::DefragmentPass()
{
    // One budget for the whole pass: it bounds the stall of the allocation
    // that ran out, and the cursor resumes where it stopped next time.
    CTimeBudget budget;
    budget.Start(kDefragmentBudgetUs);
    // Goes round the bins once from wherever the cursor stands, not from bin 0.
    for (uint32_t i = 0; i < kBinCount; ++i)
        if (!DefragmentBin(budget))
            return;
}

void CMemoryManager::Defragment()
{
    std::lock_guard guard(*this);
    // This thread's cached blocks and the depot's come back before the pass and can merge in it.
    // Other threads return theirs when they next use the heap, too late for this pass.
    RenewCacheKey();
    DefragmentPass();
}

// Maps a new chunk, keeps the front for the request and files the rest as free. Returns null when
// growth is off, a limit is reached or the system refuses.
CMemoryManager::SBlock* CMemoryManager::AcquireChunkFromWilderness(uint32_t blockSize)
{
    DebugPrintf("CMemoryManager::AcquireChunkFromWilderness: Not enough physical memory allocated, more is "
                "fetched from "
                "wilderness.\n");
    if (m_granularity == 0)
        return nullptr;
    // At least one granule, and more for large requests: with a granularity of 1 MiB a request of
    // 1.5 MiB maps 2 MiB.
    const uint64_t chunkSize = std::max<uint64_t>(m_granularity, RoundUp(blockSize, m_granularity));
    const char* refusal = nullptr;
    void* chunk = nullptr;
    if (chunkSize > kMaxBlockSize)
        refusal = "chunk too large";
    else if (m_chunkCount == kMaxChunks)
        refusal = "chunk table full";
    else if (m_bytesAcquired + chunkSize > kMaxAcquiredBytes)
        refusal = "acquisition limit reached";
    else if (!(chunk = MapChunk(chunkSize)))
        refusal = "the system refused the chunk";
    if (refusal)
    {
        DebugPrintf("CMemoryManager::AcquireChunkFromWilderness: %s (%" PRIu64 " bytes)\n", refusal,
                    chunkSize);
        // Runs inside FindFreeBlock with m_defragmenting set, which tells Report not to flush the
        // caches again.
        Report();
        return nullptr;
    }
    m_chunks[m_chunkCount] = chunk;
    m_chunkSizes[m_chunkCount++] = chunkSize;
    m_bytesAcquired += chunkSize;
    auto* block = static_cast<SBlock*>(chunk);
    // Flagged last, so blocks of different chunks are not merged even if the system maps the
    // chunks side by side.
    block->Set(static_cast<uint32_t>(chunkSize), kStateInUse, true);
    SplitBlock(block, blockSize);
    return block;
}

uint32_t CMemoryManager::GetLargestFreeBlock()
{
    std::lock_guard guard(*this);
    // Higher bins hold larger blocks, so the first bin from the top that is not empty contains the
    // largest one.
    for (uint32_t bin = kBinCount; bin-- > 0;)
    {
        uint32_t largest = 0;
        for (SBlock* b = m_bins[bin]; b; b = b->next)
            largest = std::max(largest, b->Size());
        if (largest)
            return largest;
    }
    return 0;
}

uint32_t CMemoryManager::GetFreeBlockCount()
{
    std::lock_guard guard(*this);
    uint32_t count = 0;
    for (SBlock* head : m_bins)
        for (SBlock* b = head; b; b = b->next)
            ++count;
    return count;
}

void CMemoryManager::VisitFreeList(uint32_t bin, void (*visit)(const void*, uint32_t, void*), void* context)
{
    // The lock is held during the calls. The visitor must not allocate from or free to this heap,
    // since b->next is read after it returns.
    std::lock_guard guard(*this);
    if (bin >= kBinCount)
        return;
    for (SBlock* b = m_bins[bin]; b; b = b->next)
        visit(b, b->Size(), context);
}

// Cross-checks three views of the heap: the blocks met by walking the chunks, the free lists with
// their mask, and the running totals. The first mismatch is printed and ends the check with false.
bool CMemoryManager::Validate()
{
    std::lock_guard guard(*this);
    int64_t inUse = 0;
    uint64_t freeInChunks = 0;
    for (uint32_t i = 0; i < m_chunkCount; ++i)
    {
        char* const base = static_cast<char*>(m_chunks[i]);
        size_t offset = 0;
        for (;;)
        {
            const uint32_t word = reinterpret_cast<SBlock*>(base + offset)->SharedWord();
            const uint32_t size = word & kSizeMask;
            const uint32_t state = (word & kStateMask) >> kStateShift;
            // The size is tested before it is used as a step, so a damaged word can neither stall
            // the walk at size 0 nor carry it out of the chunk.
            if (size < kMinBlockSize || size % 8 != 0 || offset + size > m_chunkSizes[i] ||
                state > kStateCached)
            {
                DebugPrintf("CMemoryManager::Validate: bad block at chunk %u offset %zu\n", i, offset);
                return false;
            }
            if (state == kStateFree)
                ++freeInChunks;
            else
                inUse += size; // cached blocks too: the heap counts them as taken
            offset += size;
            if (word & kLastFlag)
                break;
        }
        if (offset != m_chunkSizes[i])
        {
            DebugPrintf("CMemoryManager::Validate: chunk %u ends at %zu of %zu\n", i, offset,
                        m_chunkSizes[i]);
            return false;
        }
    }
    uint64_t listed = 0;
    for (uint32_t bin = 0; bin < kBinCount; ++bin)
    {
        if (((m_binMask[bin / 64] >> (bin % 64)) & 1) != (m_bins[bin] != nullptr))
        {
            DebugPrintf("CMemoryManager::Validate: bin mask wrong for bin %u\n", bin);
            return false;
        }
        SBlock* prev = nullptr;
        for (SBlock* b = m_bins[bin]; b; prev = b, b = b->next)
        {
            const bool sorted = !prev || prev->Size() <= b->Size();
            // Comparing the running count with the free blocks found in the chunks also stops the
            // walk if a damaged list loops back on itself.
            if (++listed > freeInChunks || b->prev != prev || b->State() != kStateFree ||
                GetBinIndex(b->Size()) != bin || !sorted)
            {
                DebugPrintf("CMemoryManager::Validate: free list %u is inconsistent\n", bin);
                return false;
            }
        }
    }
    if (listed != freeInChunks || inUse != m_bytesInUse)
    {
        DebugPrintf("CMemoryManager::Validate: %" PRIu64 " listed of %" PRIu64 " free blocks, %" PRId64
                    " bytes in use counted %" PRId64 "\n",
                    listed, freeInChunks, inUse, m_bytesInUse);
        return false;
    }
    // Other threads change their caches without the lock, so the contents of this thread's cache
    // alone can be checked here.
    const SHeapThreadCache* cache = BoundThreadCache();
    return (!cache || ValidateCache(*cache)) && ValidateDepots();
}

// clang-format off
int64_t CMemoryManager::GetBytesInUse() { std::lock_guard guard(*this); return m_bytesInUse - SumCaches().bytes; }
// Taken from the heap's own total, in which cached blocks count as in use, so the peak can lie
// above the highest value GetBytesInUse has shown.
int64_t CMemoryManager::GetPeakBytes() { std::lock_guard guard(*this); return m_peakBytes; }
int64_t CMemoryManager::GetReservedBytes() { std::lock_guard guard(*this); return m_reservedBytes; }
uint64_t CMemoryManager::GetBytesAcquired() { std::lock_guard guard(*this); return m_bytesAcquired; }
// Requests served through a thread cache are counted in the cache, the others in
// m_allocationsMade, so the sum counts each request once.
uint32_t CMemoryManager::GetAllocationsMade() { std::lock_guard guard(*this); return m_allocationsMade + SumCaches().allocationsMade; }
// The heap counts a block as live from the moment a cache receives it; subtracting the cached ones
// leaves those in users' hands and the heap's own records.
uint32_t CMemoryManager::GetLiveAllocations() { std::lock_guard guard(*this); return m_liveAllocations - SumCaches().blocks; }
int64_t CMemoryManager::GetCachedBytes() { std::lock_guard guard(*this); return SumCaches().bytes; }
uint32_t CMemoryManager::GetChunkCount() { std::lock_guard guard(*this); return m_chunkCount; }
// clang-format on

void CMemoryManager::SetOutOfMemoryCallback(OutOfMemoryCallback callback)
{
    std::lock_guard guard(*this);
    m_outOfMemory = callback;
}

bool CMemoryManager::SetGranularity(size_t granularity)
{
    // 0 is accepted and switches growth off. A rejected value leaves the old setting in place.
    if (granularity != 0 && !IsPowerOfTwo(granularity))
        return false;
    std::lock_guard guard(*this);
    m_granularity = granularity;
    return true;
}

void CMemoryManager::SetScopeHook(MemoryScopeHook hook)
{
    std::lock_guard guard(*this);
    // Must be stored before RenewCacheKey, which looks at the hook to choose between a fresh key
    // and kCachesOff. With a hook set the caches stay out of use, so requests reach AllocTracked;
    // clearing it brings them back.
    m_scopeHook = hook;
    RenewCacheKey();
}

// ---- thread caches ----

// The fast path, inlined into Alloc and Free: a thread-local table, one
// relaxed load of the heap's key, no locked instruction.
[[gnu::always_inline]] inline SHeapThreadCache* CMemoryManager::FindThreadCache() const
{
    // Reading an outdated key does no harm: the thread goes on using lists that belong to it alone
    // and notices the new key on a later call.
    const uint64_t key = m_cacheKey.load(std::memory_order_relaxed);
    for (SHeapThreadCache& slot : t_heapCaches.slots)
        if (slot.key == key)
            return &slot;
    return nullptr;
}

SHeapThreadCache* CMemoryManager::BoundThreadCache() const
{
    // Matches by heap, not by key, so it also finds a cache whose key has gone stale. The orphaned
    // test is needed because a new heap can occupy the address of a destroyed one.
    for (SHeapThreadCache& slot : t_heapCaches.slots)
        if (slot.heap == this && !slot.orphaned.load(std::memory_order_acquire))
            return &slot;
    return nullptr;
}

// The slow way in: the thread has no cache for this heap yet, or the heap has
// asked for the cached blocks back since the cache was last used.
SHeapThreadCache* CMemoryManager::BindThreadCache()
{
    SHeapThreadCaches& table = t_heapCaches;
    if (!m_threadCaches || table.ended)
        return nullptr;
    SHeapThreadCache* cache = BoundThreadCache();
    // With the caches off and nothing left to hand back, this returns without the lock. If blocks
    // remain, the code goes on and flushes them.
    if (m_cacheKey.load(std::memory_order_relaxed) == kCachesOff && (!cache || cache->blocks.Get() == 0))
        return nullptr;
    std::lock_guard guard(*this);
    // Read again under the lock, where RenewCacheKey changes it, so the cache cannot be given a
    // key that is already out of date.
    const uint64_t key = m_cacheKey.load(std::memory_order_relaxed);
    if (cache)
    {
        // A bound cache gets here because its key no longer matches. Its blocks are handed back
        // first, which is how a flush requested by another thread is carried out.
        FlushCache(*cache);
        cache->key = key == kCachesOff ? 0 : key;
        return key == kCachesOff ? nullptr : cache;
    }
    if (key == kCachesOff)
        return nullptr;
    for (SHeapThreadCache& slot : table.slots)
        if (!slot.heap || slot.orphaned.load(std::memory_order_acquire))
        {
            cache = &slot;
            break;
        }
    // A thread caching for as many heaps as it can uses this one under the lock.
    if (!cache)
        return nullptr;
    // The slot is unused or belonged to a destroyed heap. In the second case its lists point into
    // released chunks, so they are dropped, not flushed.
    std::fill(std::begin(cache->heads), std::end(cache->heads), nullptr);
    std::fill(std::begin(cache->full), std::end(cache->full), nullptr);
    std::fill(std::begin(cache->counts), std::end(cache->counts), 0u);
    cache->bytes.Reset();
    cache->blocks.Reset();
    cache->allocationsMade.Reset();
    cache->orphaned.store(false, std::memory_order_relaxed);
    cache->heap = this;
    cache->key = key;
    cache->prev = nullptr;
    cache->next = m_caches;
    if (m_caches)
        m_caches->prev = cache;
    m_caches = cache;
    t_heapCacheGuard.armed = true; // registers the thread's end
    return cache;
}

// Pops a block of exactly this size, refilling when the list is empty, and works out the user
// pointer anew. On null the heap has already tried the full search, so Alloc does not repeat it
// under the lock.
[[gnu::always_inline]] inline void* CMemoryManager::AllocFromCache(SHeapThreadCache& cache,
                                                                   uint32_t blockSize, size_t alignment)
{
    const uint32_t cacheClass = CacheClass(blockSize);
    auto* block = static_cast<SBlock*>(cache.heads[cacheClass]);
    if (block)
    {
        // The link has to be read before the distance word is written below, because for some
        // alignments that word lies inside the link field.
        cache.heads[cacheClass] = block->prev;
        --cache.counts[cacheClass];
        cache.blocks.Sub(1);
        cache.bytes.Sub(blockSize);
    }
    else if (!(block = RefillCache(cache, blockSize)))
        return nullptr;
    block->PublishState(kStateInUse);
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t user = RoundUp(start + kHeaderSize, alignment);
    // Set on each allocation: the block's previous user may have had another alignment and so
    // another distance.
    block->distance = static_cast<uint32_t>(user - start);
    DistanceInFront(reinterpret_cast<void*>(user)) = block->distance;
    cache.allocationsMade.Add(1);
    return reinterpret_cast<void*>(user);
}

namespace
{
// The list link is the block's prev field; next is left alone. `size` must be the exact size of
// the class, since the pop in AllocFromCache subtracts that amount.
template <class TBlock>
[[gnu::always_inline]] inline void PushCached(SHeapThreadCache& cache, uint32_t cacheClass, TBlock* block,
                                              uint32_t size)
{
    block->PublishState(kStateCached);
    block->prev = static_cast<TBlock*>(cache.heads[cacheClass]);
    cache.heads[cacheClass] = block;
    ++cache.counts[cacheClass];
    cache.blocks.Add(1);
    cache.bytes.Add(size);
}
} // namespace

// The spill comes before the push, so the running list does not exceed one batch. Starting empty
// with batches of 64, the 65th free moves 64 blocks behind the list and the 129th sends that batch
// on to the depot.
[[gnu::always_inline]] inline void CMemoryManager::FreeIntoCache(SHeapThreadCache& cache, SBlock* block,
                                                                 uint32_t word)
{
    const uint32_t size = word & kSizeMask;
    const uint32_t cacheClass = CacheClass(size);
    if (cache.counts[cacheClass] >= BatchSize(cacheClass))
        SpillBatch(cache, cacheClass);
    PushCached(cache, cacheClass, block, size);
}

// Small requests with alignment up to 16 use the thread cache; the rest, and requests made while
// no cache is available, take the lock. Returns null on failure, and size 0 still yields a block.
void* CMemoryManager::Alloc(size_t size, size_t alignment)
{
    if (!IsPowerOfTwo(alignment))
    {
        DebugPrintf("CMemoryManager::Alloc: alignment %zu is not a power of two\n", alignment);
        return nullptr;
    }
    if (alignment <= 16 && size <= kMaxCachedBlock)
    {
        alignment = std::max<size_t>(alignment, 8);
        // The size was bounded above, so this sum cannot overflow. Padding for alignment 16 is
        // included in the block size because a cached block's address is not known yet.
        const uint64_t wanted = size + kHeaderSize + (alignment > 8 ? alignment - 1 : 0);
        const uint32_t blockSize =
            static_cast<uint32_t>(std::max<uint64_t>(RoundUp(wanted, 8), kMinBlockSize));
        if (blockSize <= kMaxCachedBlock)
        {
            SHeapThreadCache* cache = FindThreadCache();
            if (cache || (cache = BindThreadCache()))
                return AllocFromCache(*cache, blockSize, alignment);
        }
    }
    std::lock_guard guard(*this);
    // The second test lets the hook itself allocate: while it runs, its requests get plain blocks
    // instead of calling it again.
    if (m_scopeHook && !m_inScopeHook)
        return AllocTracked(size, alignment);
    void* block = AllocBlock(alignment, size, kHeaderSize);
    return block ? GetUserPointer(block) : nullptr;
}

void CMemoryManager::Free(void* user)
{
    if (!user)
        return;
    auto* block = static_cast<SBlock*>(const_cast<void*>(GetBlock(user)));
    // A plain read is enough, since the block belongs to the caller until it is freed.
    const uint32_t word = block->word;
    // Tracked, oversized and already freed blocks fail this test and go to FreeBlock, which
    // adjusts the records or reports the misuse. The block joins the cache of the freeing thread,
    // whichever thread allocated it.
    if ((word & kStateMask) == kStateInUse << kStateShift && (word & kSizeMask) <= kMaxCachedBlock)
    {
        SHeapThreadCache* cache = FindThreadCache();
        if (cache || (cache = BindThreadCache()))
            return FreeIntoCache(*cache, block, word);
    }
    std::lock_guard guard(*this);
    FreeBlock(user);
}

// The cache's full batch, else one from the depot, else the block for the
// request with the usual search (which may defragment or grow) and a batch
// of the same size behind it, without either: blocks of exactly that size
// first, then one run carved up.
CMemoryManager::SBlock* CMemoryManager::RefillCache(SHeapThreadCache& cache, uint32_t blockSize)
{
    // AllocFromCache calls this just when the class's running list is empty, so the list can be
    // replaced outright below.
    const uint32_t cacheClass = CacheClass(blockSize);
    auto* batch = static_cast<SBlock*>(cache.full[cacheClass]);
    if (batch)
        cache.full[cacheClass] = nullptr;
    else if (m_depots && (batch = static_cast<SBlock*>(m_depots[cacheClass].Take())))
    {
        // A batch from the depot is new to this cache's counters; the batch kept in `full` was
        // counted in them all along.
        cache.blocks.Add(BatchSize(cacheClass));
        cache.bytes.Add(static_cast<int64_t>(BatchSize(cacheClass)) * blockSize);
    }
    if (batch)
    {
        // The first block goes to the caller and the remaining BatchSize - 1 become the running
        // list.
        cache.heads[cacheClass] = batch->prev;
        cache.counts[cacheClass] = BatchSize(cacheClass) - 1;
        cache.blocks.Sub(1);
        cache.bytes.Sub(blockSize);
        return batch;
    }

    std::lock_guard guard(*this);
    // This search may call RenewCacheKey, which flushes the very cache being refilled. The new
    // batch is therefore pushed after it, not before.
    SBlock* first = FindFreeBlock(blockSize);
    if (!first)
        return nullptr;
    // FindFreeBlock adds the block to the bytes in use but not to the live count. Counting the
    // request itself is left to AllocFromCache.
    ++m_liveAllocations;
    const uint32_t bin = GetBinIndex(blockSize);
    uint32_t wanted = BatchSize(cacheClass);
    for (; wanted && m_bins[bin]; --wanted)
    {
        SBlock* block = SearchFreeLists(blockSize);
        ++m_liveAllocations;
        PushCached(cache, cacheClass, block, blockSize);
    }
    // Finding no run is not a failure: the caller already has its block and the cache merely stays
    // shorter.
    if (wanted)
        if (SBlock* run = SearchFreeLists(wanted * blockSize))
            CarveIntoCache(cache, run, blockSize, wanted);
    return first;
}

void CMemoryManager::CarveIntoCache(SHeapThreadCache& cache, SBlock* run, uint32_t blockSize, uint32_t count)
{
    const uint32_t cacheClass = CacheClass(blockSize);
    // The last flag and the size are read before the loop, because the first piece overwrites the
    // run's own header word.
    const bool last = run->IsLast();
    // For four pieces of 64 bytes a run of 272 leaves 16 extra: three pieces are cached and the
    // fourth, now 80 bytes, returns to the free lists.
    const uint32_t extra = run->Size() - count * blockSize;
    char* const base = reinterpret_cast<char*>(run);
    for (uint32_t i = 0; i < count; ++i)
    {
        auto* piece = reinterpret_cast<SBlock*>(base + i * blockSize);
        const bool final = i + 1 == count;
        if (final && extra)
        {
            // The split left a few bytes too small to stand alone: the last
            // piece keeps them and, no longer of the cached size, goes back.
            piece->Set(blockSize + extra, kStateInUse, last);
            // SearchFreeLists counted the whole run as in use, so the returned piece is taken off
            // again. The live count needs no change, as pieces are added to it one by one below.
            m_bytesInUse -= blockSize + extra;
            InsertFreeBlock(piece);
            break;
        }
        piece->Set(blockSize, kStateInUse, final && last);
        ++m_liveAllocations;
        PushCached(cache, cacheClass, piece, blockSize);
    }
}

// The cache's blocks of one size fill a batch: the full batch behind them
// goes to the depot (or, when that is full, back to the free lists), and the
// blocks take its place.
void CMemoryManager::SpillBatch(SHeapThreadCache& cache, uint32_t cacheClass)
{
    if (void* const full = cache.full[cacheClass])
    {
        // Taken from the class, not by walking the list, which another thread may own as soon as
        // Put succeeds. This relies on a full batch holding exactly BatchSize blocks.
        const uint32_t count = BatchSize(cacheClass);
        const int64_t bytes = static_cast<int64_t>(count) * ClassBlockSize(cacheClass);
        if (!m_depots || !m_depots[cacheClass].Put(full))
        {
            std::lock_guard guard(*this);
            ReturnCachedBlocks(static_cast<SBlock*>(full));
        }
        // Blocks moved to the depot stay in the heap's totals, where SumCaches finds them through
        // the depot's count; those returned to the free lists were taken off in
        // ReturnCachedBlocks.
        cache.blocks.Sub(count);
        cache.bytes.Sub(bytes);
    }
    cache.full[cacheClass] = cache.heads[cacheClass];
    cache.heads[cacheClass] = nullptr;
    cache.counts[cacheClass] = 0;
}

// The caller holds the lock. Gives a list of cached blocks, linked as in a
// cache, back to the free lists.
void CMemoryManager::ReturnCachedBlocks(SBlock* block)
{
    while (block)
    {
        // Must be saved first: InsertFreeBlock reuses prev for the free list.
        SBlock* const following = block->prev;
        m_bytesInUse -= block->Size();
        --m_liveAllocations;
        InsertFreeBlock(block);
        block = following;
    }
}

// The caller holds the lock.
void CMemoryManager::FlushCache(SHeapThreadCache& cache)
{
    // Both lists of each size go back. allocationsMade is left standing, as it counts past
    // requests and not blocks held.
    for (uint32_t cacheClass = 0; cacheClass < kCacheClasses; ++cacheClass)
        for (void** list : {&cache.heads[cacheClass], &cache.full[cacheClass]})
        {
            ReturnCachedBlocks(static_cast<SBlock*>(*list));
            *list = nullptr;
        }
    std::fill(std::begin(cache.counts), std::end(cache.counts), 0u);
    cache.blocks.Reset();
    cache.bytes.Reset();
}

// The caller holds the lock.
void CMemoryManager::EmptyDepots()
{
    if (!m_depots)
        return;
    // Depot locks are taken inside the heap lock here. SpillBatch leaves the depot before it takes
    // the heap lock, so the two are not nested the other way round.
    for (uint32_t cacheClass = 0; cacheClass < kCacheClasses; ++cacheClass)
        while (void* batch = m_depots[cacheClass].Take())
            ReturnCachedBlocks(static_cast<SBlock*>(batch));
}

void CMemoryManager::FlushThreadCache()
{
    std::lock_guard guard(*this);
    // The key is kept, so the cache stays bound and simply starts refilling at the next
    // allocation.
    if (SHeapThreadCache* cache = BoundThreadCache())
        FlushCache(*cache);
    EmptyDepots();
}

// The caller holds the lock. Every thread's cache goes stale: this thread's
// is flushed now, the others at their next allocation or free.
void CMemoryManager::RenewCacheKey()
{
    // A fresh number matches no slot in any thread, which is what makes the caches stale without
    // touching them. While a scope hook is set the caches are switched off instead.
    const uint64_t key = m_threadCaches && !m_scopeHook ? g_nextCacheKey.fetch_add(1) : kCachesOff;
    m_cacheKey.store(key, std::memory_order_relaxed);
    if (SHeapThreadCache* cache = BoundThreadCache())
    {
        FlushCache(*cache);
        // 0 rather than kCachesOff, because a slot holding that value would match a heap whose
        // caches are meant to be unused.
        cache->key = key == kCachesOff ? 0 : key;
    }
    EmptyDepots();
}

void CMemoryManager::ReleaseCache(SHeapThreadCache& cache)
{
    std::lock_guard guard(*this);
    FlushCache(cache);
    // The cache's request count moves into the heap's, so GetAllocationsMade does not drop when a
    // thread ends.
    m_allocationsMade += cache.allocationsMade.Get();
    cache.allocationsMade.Reset();
    if (cache.prev)
        cache.prev->next = cache.next;
    else
        m_caches = cache.next;
    if (cache.next)
        cache.next->prev = cache.prev;
    cache.prev = cache.next = nullptr;
}

void CMemoryManager::ReleaseThreadCaches()
{
    SHeapThreadCaches& table = t_heapCaches;
    // Set before the slots are emptied, so that allocations made later in the thread's exit cannot
    // bind a cache that would not be released again.
    table.ended = true;
    for (SHeapThreadCache& cache : table.slots)
    {
        if (cache.heap && !cache.orphaned.load(std::memory_order_acquire))
            cache.heap->ReleaseCache(cache);
        cache.key = 0;
        cache.heap = nullptr;
    }
}

// The caller holds the lock, which keeps the list of caches stable. The counters go on changing
// meanwhile, and a batch on its way to or from a depot can be counted twice or missed, so the sums
// are exact only while other threads leave the heap alone.
CMemoryManager::SCacheTotals CMemoryManager::SumCaches() const
{
    SCacheTotals totals;
    for (const SHeapThreadCache* cache = m_caches; cache; cache = cache->next)
    {
        totals.bytes += cache->bytes.Get();
        totals.blocks += cache->blocks.Get();
        totals.allocationsMade += cache->allocationsMade.Get();
    }
    if (m_depots)
        for (uint32_t cacheClass = 0; cacheClass < kCacheClasses; ++cacheClass)
        {
            // A depot stores whole batches, so its block count follows from the batch count: 3
            // batches of 64 are 192 blocks.
            const uint32_t blocks =
                m_depots[cacheClass].count.load(std::memory_order_relaxed) * BatchSize(cacheClass);
            totals.blocks += blocks;
            totals.bytes += static_cast<int64_t>(blocks) * ClassBlockSize(cacheClass);
        }
    return totals;
}

// Walks a list of cached blocks of one size, adding up its blocks and bytes;
// false (with a diagnostic) when a block is not a cached one of that size.
bool CMemoryManager::ValidateCachedList(const void* list, uint32_t cacheClass, uint32_t most,
                                        uint32_t& blocks, int64_t& bytes)
{
    uint32_t count = 0;
    for (auto* b = static_cast<const SBlock*>(list); b; b = b->prev)
    {
        // `most` limits the length, so a list that loops back on itself is reported instead of
        // being walked forever.
        if (b->State() != kStateCached || CacheClass(b->Size()) != cacheClass || ++count > most)
        {
            DebugPrintf("CMemoryManager::Validate: cached block %p of class %u is %u bytes, state %u\n",
                        static_cast<const void*>(b), cacheClass, b->Size(), b->State());
            return false;
        }
        bytes += b->Size();
    }
    blocks += count;
    return true;
}

bool CMemoryManager::ValidateCache(const SHeapThreadCache& cache)
{
    int64_t bytes = 0;
    uint32_t blocks = 0;
    for (uint32_t cacheClass = 0; cacheClass < kCacheClasses; ++cacheClass)
    {
        const uint32_t before = blocks;
        const uint32_t batch = BatchSize(cacheClass);
        const uint32_t fullCount = cache.full[cacheClass] ? batch : 0;
        if (!ValidateCachedList(cache.heads[cacheClass], cacheClass, batch, blocks, bytes) ||
            !ValidateCachedList(cache.full[cacheClass], cacheClass, batch, blocks, bytes))
            return false;
        // The running list must agree with its count, and the batch behind it, if present, must be
        // exactly full.
        if (blocks - before != cache.counts[cacheClass] + fullCount)
        {
            DebugPrintf("CMemoryManager::Validate: cache class %u holds %u blocks, counted %u\n", cacheClass,
                        blocks - before, cache.counts[cacheClass] + fullCount);
            return false;
        }
    }
    if (bytes != cache.bytes.Get() || blocks != cache.blocks.Get())
    {
        DebugPrintf("CMemoryManager::Validate: this thread's cache holds %u blocks of %" PRId64
                    " bytes, counted %u of %" PRId64 "\n",
                    blocks, bytes, cache.blocks.Get(), cache.bytes.Get());
        return false;
    }
    return true;
}

bool CMemoryManager::ValidateDepots()
{
    if (!m_depots)
        return true;
    bool valid = true;
    for (uint32_t cacheClass = 0; cacheClass < kCacheClasses && valid; ++cacheClass)
    {
        SHeapDepot& depot = m_depots[cacheClass];
        // Locked because other threads can put and take batches at any moment, even while the heap
        // lock is held here.
        depot.Lock();
        for (uint32_t i = 0; i < depot.count.load(std::memory_order_relaxed) && valid; ++i)
        {
            uint32_t blocks = 0;
            int64_t bytes = 0;
            valid = ValidateCachedList(depot.batches[i], cacheClass, BatchSize(cacheClass), blocks, bytes) &&
                    blocks == BatchSize(cacheClass);
            if (!valid)
                DebugPrintf("CMemoryManager::Validate: a depot batch of class %u holds %u blocks\n",
                            cacheClass, blocks);
        }
        depot.Unlock();
    }
    return valid;
}

// ---- statistics by scope ----

void* CMemoryManager::AllocRecord(size_t bytes)
{
    // Records are plain blocks taken directly from AllocBlock, past the hook and the caches. They
    // count in the heap's own figures but in no scope.
    void* block = AllocBlock(8, bytes, kHeaderSize);
    return block ? GetUserPointer(block) : nullptr;
}

void CMemoryManager::InitTracking()
{
    auto* scope = static_cast<SScopeRecord*>(AllocRecord(sizeof(SScopeRecord)));
    auto* function = static_cast<SFunctionRecord*>(AllocRecord(sizeof(SFunctionRecord)));
    if (!scope || !function)
        return;
    *function = SFunctionRecord{nullptr, "", 0, 0, 0};
    *scope = SScopeRecord{nullptr, nullptr, function};
    // The root becomes visible only once both records exist. It has a null name and one function
    // with an empty name, so it also catches scopes without a category.
    m_statisticsRoot = scope;
}

CMemoryManager::SFunctionRecord* CMemoryManager::FindRecord(const SMemoryScope& scope)
{
    // Tries again if the records could not be allocated when the heap was built.
    if (!m_statisticsRoot)
        InitTracking();
    if (!m_statisticsRoot)
        return nullptr;
    SScopeRecord* scopeRecord = m_statisticsRoot;
    for (SScopeRecord* s = m_statisticsRoot; s; s = s->next)
    {
        // Equal pointers, two nulls included, settle the usual case; strcmp covers the same text
        // at different addresses.
        const bool same = s->name == scope.category ||
                          (s->name && scope.category && std::strcmp(s->name, scope.category) == 0);
        if (same)
        {
            scopeRecord = s;
            break;
        }
        if (!s->next)
        {
            auto* added = static_cast<SScopeRecord*>(AllocRecord(sizeof(SScopeRecord)));
            if (!added)
                return nullptr;
            *added = SScopeRecord{nullptr, scope.category, nullptr};
            // The record keeps the category pointer itself, not a copy, so that string has to
            // outlive the heap's statistics.
            s->next = added;
            scopeRecord = added;
            break;
        }
    }
    const char* name = scope.name ? scope.name : "";
    SFunctionRecord** link = &scopeRecord->functions;
    for (; *link; link = &(*link)->next)
        if (std::strcmp((*link)->name, name) == 0)
            return *link;
    const size_t length = std::min<size_t>(std::strlen(name), 1023);
    // Record and name share one block, the name right behind the record, so the scope's own string
    // need not last beyond the call.
    auto* record = static_cast<SFunctionRecord*>(AllocRecord(sizeof(SFunctionRecord) + length + 1));
    if (!record)
        return nullptr;
    char* copy = reinterpret_cast<char*>(record + 1);
    std::memcpy(copy, name, length);
    copy[length] = '\0';
    *record = SFunctionRecord{nullptr, copy, 0, 0, 0};
    *link = record;
    return record;
}

void* CMemoryManager::AllocTracked(size_t size, size_t alignment)
{
    // Covers both the hook and the record lookup. The lock is held throughout, so the flag can be
    // a plain member.
    m_inScopeHook = true;
    const SMemoryScope scope = m_scopeHook();
    SFunctionRecord* record = FindRecord(scope);
    m_inScopeHook = false;
    // Without a record the block gets the ordinary header and stays merely in use, so the
    // allocation succeeds but appears in no scope.
    auto* block = static_cast<SBlock*>(AllocBlock(alignment, size, record ? kTrackedHeader : kHeaderSize));
    if (!block)
        return nullptr;
    if (record)
    {
        block->SetState(kStateTracked);
        block->prev = nullptr;
        block->next = m_trackedBlocks;
        if (m_trackedBlocks)
            m_trackedBlocks->prev = block;
        m_trackedBlocks = block;
        RecordSlot<SFunctionRecord>(block) = record;
        // Counts the whole block with header and padding, so a scope's bytes exceed the sizes its
        // code asked for.
        record->bytes += block->Size();
        ++record->activeCount;
        ++record->totalCount;
    }
    return GetUserPointer(block);
}

void CMemoryManager::Report(MemoryReportSink sink, void* context)
{
    std::lock_guard guard(*this);
    // Cached blocks are handed back first so that the free-block figures below include them.
    // During a failed growth this is skipped, as FindFreeBlock has already had them flushed.
    if (!m_defragmenting)
    {
        if (SHeapThreadCache* cache = BoundThreadCache())
            FlushCache(*cache);
        EmptyDepots();
    }
    char line[1024];
    // The unused int takes snprintf's result, so a line can be formatted and sent in one
    // expression. The buffer is reused, so a sink has to copy what it wants to keep.
    auto emit = [&](int) {
        if (sink)
            sink(line, context);
        else
            DebugPrintf("%s", line);
    };
    emit(std::snprintf(line, sizeof line, "%-100s       Active    Total     Memory\n", "Memory Report:"));
    uint64_t allActive = 0, allTotal = 0, allBytes = 0;
    for (SScopeRecord* s = m_statisticsRoot; s; s = s->next)
    {
        uint64_t active = 0, total = 0, bytes = 0;
        for (SFunctionRecord* f = s->functions; f; f = f->next)
        {
            active += f->activeCount;
            total += f->totalCount;
            bytes += f->bytes;
        }
        emit(std::snprintf(line, sizeof line, "%-100s     %8" PRIu64 " %8" PRIu64 " %10" PRIu64 "\n",
                           OrUnknown(s->name, "(Unknown Scope)"), active, total, bytes));
        for (SFunctionRecord* f = s->functions; f; f = f->next)
            emit(std::snprintf(line, sizeof line, "    %-100s %8u %8u %10" PRIu64 "\n",
                               OrUnknown(f->name, "(Unknown Function)"), f->activeCount, f->totalCount,
                               f->bytes));
        allActive += active;
        allTotal += total;
        allBytes += bytes;
    }
    emit(std::snprintf(line, sizeof line, "%-100s     %8" PRIu64 " %8" PRIu64 " %10" PRIu64 "\n",
                       "Memory status:", allActive, allTotal, allBytes));
    const uint32_t largest = GetLargestFreeBlock();
    const uint32_t fragments = GetFreeBlockCount();
    // After the flush this subtracts what other threads still hold in their caches.
    const int64_t bytesInUse = m_bytesInUse - SumCaches().bytes;
    emit(std::snprintf(line, sizeof line,
                       "Allocated memory: %" PRId64 ", Free: %" PRId64
                       ", Largest free block: %u, Free fragments: %u\n",
                       bytesInUse, m_reservedBytes - bytesInUse, largest, fragments));
}

// ---- raw arrays ----

bool CRawVector::SetCapacity(SRawArray& array, size_t capacity, size_t elementSize)
{
    // Moves the array to storage for exactly `capacity` elements and drops those that no longer
    // fit. On failure it returns false and the array stays as it was.
    CMemoryManager& heap = CMemoryManager::GetInstance();
    if (capacity == 0)
    {
        heap.Free(array.begin);
        array = SRawArray{};
        return true;
    }
    // Dividing the limit avoids the overflow that capacity * elementSize could produce before the
    // comparison.
    if (elementSize == 0 || capacity > CMemoryManager::kMaxBlockSize / elementSize)
        return false;
    const size_t bytes = capacity * elementSize;
    void* storage = heap.Alloc(std::max<size_t>(bytes, 4), 16);
    if (!storage)
        return false;
    const size_t count =
        array.begin ? static_cast<size_t>(static_cast<char*>(array.end) - static_cast<char*>(array.begin)) /
                          elementSize
                    : 0;
    // Shrinking 10 elements to a capacity of 4 keeps the first 4; growing keeps all 10.
    const size_t kept = std::min(count, capacity);
    // Elements are moved as raw bytes, with no constructors or destructors run, so their type must
    // tolerate that.
    if (kept)
        std::memcpy(storage, array.begin, kept * elementSize);
    // The old storage is released only after the copy; a null begin is fine, since Free ignores
    // it.
    heap.Free(array.begin);
    array.begin = storage;
    array.end = static_cast<char*>(storage) + kept * elementSize;
    // Set from the requested bytes, not from the block's real size, so the capacity reads back as
    // asked for.
    array.capacityEnd = static_cast<char*>(storage) + bytes;
    return true;
}
