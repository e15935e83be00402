/*
 * Hands out blocks by moving a pointer through a chain of pages, and takes requests too big for a
 * page from the heap. Each pooled space ends in a word with its size, which lets Deallocate step
 * back from the top of the current page. Other freed spaces stay idle until the live count reaches
 * zero and the chain shrinks to its first page. GetSpaceSize decides between page and heap, so
 * both calls must pass the same count.
 */
#include "Base/PropertyPool.h"

#include <cassert>
#include <cstdint>
#include <cstring>

void* PropertyHeapAllocate(size_t bytes, size_t alignment)
{
    // Zero bytes still yield a distinct block. PropertyHeapFree must be given the same alignment.
    return ::operator new (bytes ? bytes : 1, std::align_val_t{alignment});
}

void PropertyHeapFree(void* block, size_t alignment)
{
    if (block)
        ::operator delete (block, std::align_val_t{alignment});
}

// Links are full pointers, and the storage starts on a 16-byte boundary so
// that every space, a multiple of its element's alignment, stays aligned.
struct CPropertyPool::SPage
{
    std::byte* free;
    alignas(16) std::byte storage[kPageStorage];
    SPage* next;
    SPage* previous;
};

namespace
{
size_t RoundUpToAlignment(size_t value, size_t alignment)
{
    // Works for powers of two only: 28 with alignment 8 gives 35 & ~7 = 32.
    return (value + alignment - 1) & ~(alignment - 1);
}
} // namespace

CPropertyPool::CPropertyPool(size_t elementSize, size_t elementAlignment)
    : m_elementSize(elementSize),
      m_alignment(elementAlignment > sizeof(SizeWord) ? elementAlignment : sizeof(SizeWord))
{
    // Page storage is aligned to 16 bytes, so a stricter element could not be placed correctly.
    assert(m_alignment <= 16 && (m_alignment & (m_alignment - 1)) == 0);
    PROFILE_SCOPE("pc_allocator::Block", "GAME");
    m_firstPage = m_currentPage = CreatePage();
}

CPropertyPool::~CPropertyPool()
{
    ReleaseAllButFirstPage();
    DeletePage(m_firstPage);
}

CPropertyPool::SPage* CPropertyPool::CreatePage() const
{
    SPage* page = static_cast<SPage*>(PropertyHeapAllocate(sizeof(SPage), alignof(SPage)));
    page->free = page->storage;
    page->next = nullptr;
    page->previous = nullptr;
    return page;
}

void CPropertyPool::DeletePage(SPage* page) { PropertyHeapFree(page, alignof(SPage)); }

size_t CPropertyPool::GetSpaceSize(size_t count) const
{
    // Dividing first keeps the product below from overflowing. With 8-byte elements 511 fit,
    // taking 4092 bytes rounded to 4096, and 512 go to the heap.
    if (count > (kPageStorage - sizeof(SizeWord)) / m_elementSize)
        return 0;
    const size_t space = RoundUpToAlignment(count * m_elementSize + sizeof(SizeWord), m_alignment);
    return space <= kPageStorage ? space : 0;
}

void* CPropertyPool::Allocate(size_t count)
{
    const size_t space = GetSpaceSize(count);
    if (space == 0)
    {
        if (count > SIZE_MAX / m_elementSize)
            throw std::bad_array_new_length();
        return PropertyHeapAllocate(count * m_elementSize, m_alignment > 16 ? m_alignment : 16);
    }

    SPage* page = m_currentPage;
    // What is left of the old page stays unused while newer pages exist; a fresh page holds any
    // space GetSpaceSize accepts.
    if (static_cast<size_t>(page->free - page->storage) + space > kPageStorage)
    {
        SPage* fresh = CreatePage();
        page->next = fresh;
        fresh->previous = page;
        m_currentPage = page = fresh;
    }
    std::byte* block = page->free;
    const SizeWord sizeWord = static_cast<SizeWord>(space);
    std::memcpy(block + space - sizeof(SizeWord), &sizeWord, sizeof(SizeWord));
    page->free += space;
    ++m_liveCount;
    return block;
}

void CPropertyPool::Deallocate(void* block, size_t count)
{
    if (!block)
        return;
    // Heap blocks were not added to the live count, so they must leave before it is decremented.
    if (GetSpaceSize(count) == 0)
        return PropertyHeapFree(block, m_alignment > 16 ? m_alignment : 16);

    assert(m_liveCount > 0);
    if (--m_liveCount == 0)
        return ReleaseAllButFirstPage();

    SPage* page = m_currentPage;
    if (page->free == page->storage)
        return;
    SizeWord space = 0;
    // The word just before free belongs to the top space. With A and B allocated in turn, freeing
    // A first leaves it idle, and freeing B then moves free back to B's start only.
    std::memcpy(&space, page->free - sizeof(SizeWord), sizeof(SizeWord));
    if (page->free - space != static_cast<std::byte*>(block))
        return; // not the top: idle until the pool empties
    page->free = static_cast<std::byte*>(block);
    if (page->free == page->storage && page->previous)
    {
        // The previous page resumes at its own free pointer, behind the spaces it already gave
        // out.
        m_currentPage = page->previous;
        m_currentPage->next = nullptr;
        DeletePage(page);
    }
}

void CPropertyPool::ReleaseAllButFirstPage()
{
    // Runs from the newest page back and stops at the first, which has no previous page and is
    // kept for reuse.
    for (SPage* page = m_currentPage; page && page->previous;)
    {
        SPage* previous = page->previous;
        DeletePage(page);
        page = previous;
    }
    m_currentPage = m_firstPage;
    m_firstPage->free = m_firstPage->storage;
    m_firstPage->next = nullptr;
}

int32_t CPropertyPool::GetPageCount() const
{
    int32_t pages = 0;
    for (const SPage* page = m_currentPage; page; page = page->previous)
        ++pages;
    return pages;
}

size_t CPropertyPool::GetCurrentPageUsedBytes() const
{
    return static_cast<size_t>(m_currentPage->free - m_currentPage->storage);
}

const void* CPropertyPool::GetCurrentPageStorage() const { return m_currentPage->storage; }
