#pragma once

#include "Kernel/VRMemoryPool.h"

#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace Vireo
{
// Standard-container allocator over the global pool manager.
template <class T> struct VR_ALLOCATOR
{
    using value_type = T;

    VR_ALLOCATOR() noexcept = default;
    template <class U> VR_ALLOCATOR(const VR_ALLOCATOR<U>&) noexcept {}

    T* allocate(std::size_t count)
    {
        static_assert(alignof(T) <= 8, "pool blocks are 8-byte aligned");
        if (count > std::size_t(INT32_MAX) / sizeof(T))
            throw std::bad_alloc();
        void* block = GetGlobalPoolManager().Allocate(int32_t(count * sizeof(T)), "STL", "Kernel/VRKernelSTL",
                                                      __PRETTY_FUNCTION__, 124);
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t count) noexcept
    {
        GetGlobalPoolManager().Free(block, int32_t(count * sizeof(T)));
    }

    template <class U> bool operator==(const VR_ALLOCATOR<U>&) const noexcept { return true; }
};

using TString = std::basic_string<char, std::char_traits<char>, VR_ALLOCATOR<char>>;
template <class T> using TVector = std::vector<T, VR_ALLOCATOR<T>>;
template <class K, class V, class C = std::less<K>>
using TMap = std::map<K, V, C, VR_ALLOCATOR<std::pair<const K, V>>>;
template <class K, class V, class C = std::less<K>>
using TMultiMap = std::multimap<K, V, C, VR_ALLOCATOR<std::pair<const K, V>>>;
template <class K, class C = std::less<K>> using TSet = std::set<K, C, VR_ALLOCATOR<K>>;
using TStringVector = TVector<TString>;

// Splits text at every character of separators into out (cleared first). A
// separator at position 0 gives an empty first token; a run of separators
// counts as one; trailing separators and an empty text give no token.
void SplitString(const TString& text, const TString& separators, TStringVector& out);
} // namespace Vireo
