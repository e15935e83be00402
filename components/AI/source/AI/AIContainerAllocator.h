#pragma once
#include <cstddef>
#include <new>

namespace NVumAI
{
// Storage of the AI library's containers: from the AI container pool, or from
// the engine heap while the AI memory is not started or its container pool is
// exhausted (MemAllocContainerOrHeap).
void* AllocContainerStorage(size_t bytes);
void FreeContainerStorage(void* pointer);

template <class T> class TAIContainerAllocator
{
public:
    using value_type = T;

    TAIContainerAllocator() = default;
    template <class U> TAIContainerAllocator(const TAIContainerAllocator<U>&) {}

    T* allocate(size_t count)
    {
        if (count > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void* storage = AllocContainerStorage(count * sizeof(T));
        if (!storage)
            throw std::bad_alloc();
        return static_cast<T*>(storage);
    }
    void deallocate(T* pointer, size_t) { FreeContainerStorage(pointer); }

    template <class U> bool operator==(const TAIContainerAllocator<U>&) const { return true; }
    template <class U> bool operator!=(const TAIContainerAllocator<U>&) const { return false; }
};
} // namespace NVumAI
