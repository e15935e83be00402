// The global allocation functions, served by the program heap. Built without
// them (TERVOK_SYSTEM_ALLOCATOR) the C++ library's own forms use malloc, which
// the sanitizers and valgrind understand.
#ifndef TERVOK_SYSTEM_ALLOCATOR

#include "Base/MemoryManager.h"

#include <algorithm>
#include <new>

// Referenced from the link line so that this object file is always linked,
// even though nothing calls into it by name.
extern "C" int TervokGlobalHeapAnchor;
int TervokGlobalHeapAnchor = 0;

namespace
{
constexpr size_t kGlobalAlignment = 16;

void* GlobalHeapAlloc(size_t size, size_t alignment)
{
    alignment = std::max(alignment, kGlobalAlignment);
    size = std::max<size_t>(size, 4);
    for (;;)
    {
        if (void* user = CMemoryManager::GetInstance().Alloc(size, alignment))
            return user;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* GlobalHeapAllocNoThrow(size_t size, size_t alignment) noexcept
{
    try
    {
        return GlobalHeapAlloc(size, alignment);
    }
    catch (...)
    {
        return nullptr;
    }
}

void GlobalHeapFree(void* user) noexcept
{
    if (user)
        CMemoryManager::GetInstance().Free(user);
}

size_t AlignOf(std::align_val_t alignment) { return static_cast<size_t>(alignment); }
} // namespace

void* operator new(size_t size) { return GlobalHeapAlloc(size, kGlobalAlignment); }
void* operator new[](size_t size) { return GlobalHeapAlloc(size, kGlobalAlignment); }
void* operator new(size_t size, std::align_val_t alignment)
{
    return GlobalHeapAlloc(size, AlignOf(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    return GlobalHeapAlloc(size, AlignOf(alignment));
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return GlobalHeapAllocNoThrow(size, kGlobalAlignment);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return GlobalHeapAllocNoThrow(size, kGlobalAlignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return GlobalHeapAllocNoThrow(size, AlignOf(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return GlobalHeapAllocNoThrow(size, AlignOf(alignment));
}

// Blocks know their own size and alignment, so every delete form is one free.
void operator delete(void* user) noexcept { GlobalHeapFree(user); }
void operator delete[](void* user) noexcept { GlobalHeapFree(user); }
void operator delete(void* user, size_t) noexcept { GlobalHeapFree(user); }
void operator delete[](void* user, size_t) noexcept { GlobalHeapFree(user); }
void operator delete(void* user, std::align_val_t) noexcept { GlobalHeapFree(user); }
void operator delete[](void* user, std::align_val_t) noexcept { GlobalHeapFree(user); }
void operator delete(void* user, size_t, std::align_val_t) noexcept { GlobalHeapFree(user); }
void operator delete[](void* user, size_t, std::align_val_t) noexcept { GlobalHeapFree(user); }
void operator delete(void* user, const std::nothrow_t&) noexcept { GlobalHeapFree(user); }
void operator delete[](void* user, const std::nothrow_t&) noexcept { GlobalHeapFree(user); }
void operator delete(void* user, std::align_val_t, const std::nothrow_t&) noexcept { GlobalHeapFree(user); }
void operator delete[](void* user, std::align_val_t, const std::nothrow_t&) noexcept { GlobalHeapFree(user); }

#endif
