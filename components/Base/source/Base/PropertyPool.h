#pragma once
#include "Base/Profiler.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// Where a property value keeps its payloads: the program heap, or the pages
// of the pooled allocator.
enum class EPropertyStorage : uint8_t
{
    Heap,
    Pool,
};

// Program heap blocks with at least 16-byte alignment.
void* PropertyHeapAllocate(size_t bytes, size_t alignment = 16);
void PropertyHeapFree(void* block, size_t alignment = 16);

// Objects of one element type packed back to back into 4 KiB pages. Only the
// most recent allocation of the current page is ever given back early; the
// rest of the space returns when the last live allocation goes, which keeps
// allocation a pointer bump. Requests larger than a page come from the heap.
// No lock: the pools belong to the thread that loads and destroys game-world
// containers.
class CPropertyPool
{
public:
    static constexpr size_t kPageStorage = 4096;

    CPropertyPool(size_t elementSize, size_t elementAlignment);
    ~CPropertyPool();
    CPropertyPool(const CPropertyPool&) = delete;
    CPropertyPool& operator=(const CPropertyPool&) = delete;

    void* Allocate(size_t count);
    // count must be the one the block was allocated with: it tells heap blocks
    // from pooled ones.
    void Deallocate(void* block, size_t count);

    // Page space taken by a request of count elements, the trailing size word
    // included; 0 when the request is served from the heap.
    size_t GetSpaceSize(size_t count) const;

    uint32_t GetLiveCount() const { return m_liveCount; }
    int32_t GetPageCount() const;
    size_t GetCurrentPageUsedBytes() const;
    const void* GetCurrentPageStorage() const;

private:
    struct SPage;
    using SizeWord = uint32_t;

    SPage* CreatePage() const;
    static void DeletePage(SPage* page);
    void ReleaseAllButFirstPage();

    size_t m_elementSize;
    size_t m_alignment; // of every space: the element's, and at least the size word's
    SPage* m_firstPage = nullptr;
    SPage* m_currentPage = nullptr;
    uint32_t m_liveCount = 0;
};

// The standard allocator of property containers: the program heap, with the
// profiler scope that groups container memory in the statistics.
template <class T> class new_allocator
{
public:
    using value_type = T;
    static constexpr EPropertyStorage kPropertyStorage = EPropertyStorage::Heap;
    template <class U> struct rebind
    {
        using other = new_allocator<U>;
    };

    new_allocator() = default;
    template <class U> new_allocator(const new_allocator<U>&) {}

    T* allocate(size_t count) { return static_cast<T*>(PropertyHeapAllocate(count * sizeof(T), kAlignment)); }
    void deallocate(T* block, size_t) { PropertyHeapFree(block, kAlignment); }

    template <class U, class... TArgs> void construct(U* where, TArgs&&... args)
    {
        PROFILE_SCOPE("allocator_construct", "GAME");
        ::new (static_cast<void*>(where)) U(std::forward<TArgs>(args)...);
    }

    friend bool operator==(const new_allocator&, const new_allocator&) { return true; }

private:
    static constexpr size_t kAlignment = alignof(T) > 16 ? alignof(T) : 16;
};

// The pooled allocator of game-world containers: one pool per element type,
// alive for the whole process.
template <class T> class pc_allocator
{
public:
    using value_type = T;
    static constexpr EPropertyStorage kPropertyStorage = EPropertyStorage::Pool;
    template <class U> struct rebind
    {
        using other = pc_allocator<U>;
    };

    pc_allocator() = default;
    template <class U> pc_allocator(const pc_allocator<U>&) {}

    T* allocate(size_t count) { return static_cast<T*>(GetPool().Allocate(count)); }
    void deallocate(T* block, size_t count) { GetPool().Deallocate(block, count); }

    template <class U, class... TArgs> void construct(U* where, TArgs&&... args)
    {
        PROFILE_SCOPE("allocator_construct", "GAME");
        ::new (static_cast<void*>(where)) U(std::forward<TArgs>(args)...);
    }

    friend bool operator==(const pc_allocator&, const pc_allocator&) { return true; }

    // Never destroyed: containers that static destructors free still find it.
    static CPropertyPool& GetPool()
    {
        alignas(CPropertyPool) static unsigned char storage[sizeof(CPropertyPool)];
        static CPropertyPool* const pool = ::new (storage) CPropertyPool(sizeof(T), alignof(T));
        return *pool;
    }
};
