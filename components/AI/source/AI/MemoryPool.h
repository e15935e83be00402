#pragma once
#include "AI/AIMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

namespace zvk
{
// Blocks from the engine heap.
class CSimpleAllocator
{
public:
    static void* Alloc(size_t size);
    static void Free(void* pointer);
    // The engine heap takes its own lock.
    static void CheckThread() {}
};

// A fixed-size object pool: chunks of elements threaded on one free list.
// Chunks grow with the elements allocated so far (10, 10, 20, 40, then 50
// each), which bounds the number of chunk allocations; they are freed only
// with the pool.
template <size_t N, class TAllocator> class CMemoryPool
{
public:
    static constexpr int kMaxElementsPerChunk = 50;

    CMemoryPool() = default;
    CMemoryPool(const CMemoryPool&) = delete;
    CMemoryPool& operator=(const CMemoryPool&) = delete;
    ~CMemoryPool()
    {
        while (m_firstChunk)
        {
            SChunk* next = m_firstChunk->next;
            TAllocator::Free(m_firstChunk);
            m_firstChunk = next;
        }
    }

    // Null when a new chunk cannot be had.
    void* Allocate()
    {
        if (!m_freeHead && !AddChunk())
            return nullptr;
        void* element = m_freeHead;
        m_freeHead = *static_cast<void**>(element);
        ++m_inUse;
        return element;
    }

    void Release(void* element)
    {
        if (!element)
            return;
        *static_cast<void**>(element) = m_freeHead;
        m_freeHead = element;
        --m_inUse;
    }

    int GetInUse() const { return m_inUse; }
    int GetAllocated() const { return m_allocated; }
    int GetChunkCount() const
    {
        int count = 0;
        for (const SChunk* chunk = m_firstChunk; chunk; chunk = chunk->next)
            ++count;
        return count;
    }

private:
    struct SChunk
    {
        SChunk* next;
        void* elements;
    };
    // Every element keeps the alignment the allocators give (16).
    static constexpr size_t kAlignment = 16;
    static constexpr size_t kStride =
        ((N < sizeof(void*) ? sizeof(void*) : N) + kAlignment - 1) & ~(kAlignment - 1);
    static constexpr size_t kChunkHeader = (sizeof(SChunk) + kAlignment - 1) & ~(kAlignment - 1);

    bool AddChunk()
    {
        int count = m_allocated < m_minElementsPerChunk ? m_minElementsPerChunk : m_allocated;
        if (count > kMaxElementsPerChunk)
            count = kMaxElementsPerChunk;
        // An overflowing size becomes a request no allocator grants.
        const size_t bytes = size_t(count) > (SIZE_MAX - kChunkHeader) / kStride
                                 ? SIZE_MAX
                                 : kChunkHeader + size_t(count) * kStride;
        void* memory = TAllocator::Alloc(bytes);
        if (!memory)
            return false;
        auto* chunk = ::new (memory) SChunk{nullptr, static_cast<char*>(memory) + kChunkHeader};
        if (m_lastChunk)
            m_lastChunk->next = chunk;
        else
            m_firstChunk = chunk;
        m_lastChunk = chunk;
        auto* elements = static_cast<char*>(chunk->elements);
        for (int i = count - 1; i >= 0; --i)
        {
            void* element = elements + size_t(i) * kStride;
            *static_cast<void**>(element) = m_freeHead;
            m_freeHead = element;
        }
        m_allocated += count;
        return true;
    }

    SChunk* m_firstChunk = nullptr;
    SChunk* m_lastChunk = nullptr;
    void* m_freeHead = nullptr;
    int m_minElementsPerChunk = 10;
    int m_inUse = 0;
    int m_allocated = 0;
};
} // namespace zvk

namespace NVumAI
{
// Blocks from the AI object pool.
class CAIAllocator
{
public:
    static void* Alloc(size_t size) { return MemAlloc(size); }
    static void Free(void* pointer) { MemFree(pointer, EMemPool::Object); }
    static void CheckThread() { MemCheckThread(); }
};

// Gives a class its own fixed-size pool: `class CFoo : public TPoolAllocated<CFoo>`.
// The pool is built on the first allocation and dropped with the last element.
// A larger subclass is not pooled: its blocks come from the allocator itself.
template <class TDerived, class TAllocator = CAIAllocator> class TPoolAllocated
{
public:
    static void* operator new(size_t size) noexcept
    {
        TAllocator::CheckThread();
        if (size != sizeof(TDerived))
            return TAllocator::Alloc(size);
        auto& holder = Holder();
        if (!holder)
        {
            holder = std::make_shared<typename std::remove_reference_t<decltype(holder)>::element_type>();
        }
        return holder->Allocate();
    }
    static void operator delete(void* pointer, size_t size) noexcept
    {
        if (!pointer)
            return;
        TAllocator::CheckThread();
        if (size != sizeof(TDerived))
        {
            TAllocator::Free(pointer);
            return;
        }
        auto& holder = Holder();
        holder->Release(pointer);
        if (holder->GetInUse() == 0)
            holder.reset();
    }

    // The class's pool while any element lives, else null.
    static const auto* GetPool() { return Holder().get(); }

private:
    // The class is incomplete where this template is named as a base, so its
    // size is taken only inside function bodies.
    static auto& Holder()
    {
        static std::shared_ptr<zvk::CMemoryPool<sizeof(TDerived), TAllocator>> holder;
        return holder;
    }
};
} // namespace NVumAI
