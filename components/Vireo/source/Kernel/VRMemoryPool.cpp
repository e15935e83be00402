#include "Kernel/VRMemoryPool.h"

#include "Base/Debug.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace Vireo
{
namespace
{
#ifdef VIREO_SYSTEM_ALLOCATOR
constexpr bool kSystemAllocator = true;
#else
constexpr bool kSystemAllocator = false;
#endif
#ifdef NDEBUG
constexpr bool kDebugTable = false;
#else
constexpr bool kDebugTable = true;
#endif

constexpr uint32_t kSizedMarker = 0x1337F1D0u;
constexpr int32_t kSizedHeader = 8;

constexpr SPoolDescription kGlobalPools[CPoolManager::kPoolCount] = {
    {8, 2048}, {16, 6144}, {32, 44800}, {64, 3072}, {96, 14000},
    {128, 768}, {256, 5600}, {512, 4096}, {1024, 1400},
};

// Live managers, in order of construction; the memory report walks them.
CPoolManager* g_Managers[5] = {};

void RegisterManager(CPoolManager* manager)
{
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
    CPoolManager** end = std::remove(std::begin(g_Managers), std::end(g_Managers), manager);
    std::fill(end, std::end(g_Managers), nullptr);
}
} // namespace

void SMemoryStats::Add(int32_t bytes)
{
    if (bytes <= 0)
        return;
    ++CallsAlloc;
    ++CallsCurrent;
    CallsPeak = std::max(CallsPeak, CallsCurrent);
    BytesAlloc += bytes;
    BytesCurrent += bytes;
    BytesPeak = std::max(BytesPeak, BytesCurrent);
    ++GlobalCallsAlloc;
    ++GlobalCallsCurrent;
    GlobalCallsPeak = std::max(GlobalCallsPeak, GlobalCallsCurrent);
    GlobalBytesAlloc += bytes;
    GlobalBytesCurrent += bytes;
    GlobalBytesPeak = std::max(GlobalBytesPeak, GlobalBytesCurrent);
}

void SMemoryStats::Subtract(int32_t bytes)
{
    if (bytes <= 0)
        return;
    ++CallsFree;
    --CallsCurrent;
    BytesFree += bytes;
    BytesCurrent -= bytes;
    ++GlobalCallsFree;
    --GlobalCallsCurrent;
    GlobalBytesFree += bytes;
    GlobalBytesCurrent -= bytes;
}

void SMemoryStats::Reset()
{
    CallsAlloc = CallsFree = CallsPeak = CallsCurrent = 0;
    BytesAlloc = BytesFree = BytesPeak = BytesCurrent = 0;
}

void SMemoryStats::Accumulate(const SMemoryStats& other)
{
    CallsAlloc += other.CallsAlloc;
    CallsFree += other.CallsFree;
    CallsPeak += other.CallsPeak;
    CallsCurrent += other.CallsCurrent;
    GlobalCallsAlloc += other.GlobalCallsAlloc;
    GlobalCallsFree += other.GlobalCallsFree;
    GlobalCallsPeak += other.GlobalCallsPeak;
    GlobalCallsCurrent += other.GlobalCallsCurrent;
    BytesAlloc += other.BytesAlloc;
    BytesFree += other.BytesFree;
    BytesPeak += other.BytesPeak;
    BytesCurrent += other.BytesCurrent;
    GlobalBytesAlloc += other.GlobalBytesAlloc;
    GlobalBytesFree += other.GlobalBytesFree;
    GlobalBytesPeak += other.GlobalBytesPeak;
    GlobalBytesCurrent += other.GlobalBytesCurrent;
}

SMemoryStats& GetSystemHeapStats()
{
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
    GetSystemHeapStats().Subtract(size);
    std::free(block);
}

CMemoryPool::~CMemoryPool()
{
    SystemFree(m_Start, m_BlockSize * m_BlockCount);
}

bool CMemoryPool::Initialize(const char*, int32_t blockSize, int32_t blockCount)
{
    // The free list is linked through the block itself, so blocks hold and
    // align a pointer.
    m_BlockSize = std::max<int32_t>((blockSize + 7) & ~7, int32_t(sizeof(SFreeBlock)));
    m_BlockCount = blockCount;
    if (kSystemAllocator || blockCount <= 0)
        return true;
    m_Start = static_cast<uint8_t*>(SystemAllocate(m_BlockSize * m_BlockCount, "thePoolDescription",
        "..\\Kernel\\VRMemoryPool", "Vireo::CMemoryPool::Initialize", 99));
    if (!m_Start)
    {
        m_BlockCount = 0;
        return false;
    }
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
    SFreeBlock* freed = static_cast<SFreeBlock*>(block);
    freed->m_Next = m_FreeList;
    m_FreeList = freed;
}

struct CPoolManager::SDebugTable
{
    struct SBlock
    {
        int32_t m_Size;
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
    std::strncpy(m_Name, name, sizeof(m_Name) - 1);
    for (int i = 0; i < kPoolCount; ++i)
        m_Pools[i].Initialize(m_Name, pools[i].m_BlockSize, pools[i].m_BlockCount);
}

int CPoolManager::FindClass(int32_t size) const
{
    for (int i = 0; i < kPoolCount; ++i)
    {
        if (m_Pools[i].GetBlockCount() > 0 && m_Pools[i].GetBlockSize() >= size)
            return i;
    }
    return -1;
}

void* CPoolManager::Allocate(int32_t size, const char* type, const char* file, const char* method, int32_t line)
{
    if (size < 0)
        return nullptr;
    if (size < kHistogramSize)
        ++m_Histogram[size];

    void* block = nullptr;
    const int sizeClass = FindClass(size);
    if (sizeClass >= 0)
    {
        block = m_Pools[sizeClass].Take();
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

void CPoolManager::Free(void* block, int32_t size)
{
    if (!block || !TrackFree(block, size))
        return;
    if (kDebugTable)
        size = m_DebugTable->m_Blocks.extract(block).mapped().m_Size;

    for (int i = 0; i < kPoolCount; ++i)
    {
        if (!kSystemAllocator && m_Pools[i].Contains(block))
        {
            m_Pools[i].Give(block);
            m_Hits[i].Subtract(size);
            return;
        }
    }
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

void* CPoolManager::Reallocate(void* block, int32_t oldSize, int32_t newSize, const char* type, const char* file,
    const char* method, int32_t line)
{
    if (!block)
        return Allocate(newSize, type, file, method, line);
    if (newSize == 0)
    {
        Free(block, oldSize);
        return nullptr;
    }
    void* moved = Allocate(newSize, type, file, method, line);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, size_t(std::max(0, std::min(oldSize, newSize))));
    Free(block, oldSize);
    return moved;
}

void CPoolManager::AccumulatePoolStats(SMemoryStats& total) const
{
    for (const CMemoryPool& pool : m_Pools)
        total.Accumulate(pool.GetStats());
}

void CPoolManager::ResetStats()
{
    for (int i = 0; i < kPoolCount; ++i)
    {
        m_Hits[i].Reset();
        m_Misses[i].Reset();
    }
    m_Large.Reset();
}

int32_t CPoolManager::GetOutstandingBlocks() const
{
    return m_OutstandingBlocks;
}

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
            DebugPrintf("ERROR: %s: free of %p (%d bytes), which is not allocated (double free?)\n", m_Name, block,
                size);
            return false;
        }
        if (found->second.m_Size != size)
        {
            ++m_MisuseCount;
            DebugPrintf("ERROR: %s: %p freed with %d bytes, allocated with %d (%s, %s)\n", m_Name, block, size,
                found->second.m_Size, found->second.m_Type, found->second.m_Method);
        }
    }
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
    for (const auto& [block, info] : m_DebugTable->m_Blocks)
        DebugPrintf("WARNING: %s: leak of %p, %d bytes (%s, %s)\n", m_Name, block, info.m_Size, info.m_Type,
            info.m_Method);
}

CPoolManager& GetGlobalPoolManager()
{
    // Never destroyed: static objects freed late at exit still find it.
    alignas(CPoolManager) static unsigned char storage[sizeof(CPoolManager)];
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
    return GetGlobalPoolManager().Allocate(size, type, file, method, line);
}

void FreeHook(void* block, int32_t size)
{
    GetGlobalPoolManager().Free(block, size);
}

void* ReallocateHook(void* block, int32_t oldSize, int32_t newSize, const char* file, int32_t line,
    const char* method)
{
    return GetGlobalPoolManager().Reallocate(block, oldSize, newSize, "Lua", file, method, line);
}

void* VRNewSized(int32_t size, const char* type, const char* file, const char* method, int32_t line)
{
    if (size < 0 || size > INT32_MAX - kSizedHeader)
        return nullptr;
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
    uint8_t* start = static_cast<uint8_t*>(block) - kSizedHeader;
    uint32_t total = 0;
    std::memcpy(&total, start + 4, sizeof(total));
    GetGlobalPoolManager().Free(start, int32_t(total));
}
} // namespace Vireo
