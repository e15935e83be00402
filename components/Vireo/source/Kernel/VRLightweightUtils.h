#pragma once

#include "Kernel/VRMemoryPool.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Vireo
{
// The kit's plain growable array of trivially copyable items. It doubles
// before an append would fill it, so at least one zeroed item always follows
// the last one: pointer lists rely on it as their null terminator.
template <class T> class CLightweightArray
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr uint32_t kInitialCapacity = 10;

    explicit CLightweightArray(uint32_t capacity = kInitialCapacity) { Grow(capacity); }
    ~CLightweightArray() { Release(); }
    CLightweightArray(const CLightweightArray&) = delete;
    CLightweightArray& operator=(const CLightweightArray&) = delete;

    T* Items() const { return m_Items; }
    uint32_t Count() const { return m_Count; }
    uint32_t Capacity() const { return m_Capacity; }
    T& operator[](uint32_t index) const { return m_Items[index]; }

    // False (and nothing appended) when the pool has no larger block.
    bool Append(const T& item)
    {
        if (m_Count + 1 >= m_Capacity && !Grow(m_Capacity ? m_Capacity * 2 : kInitialCapacity))
            return false;
        m_Items[m_Count++] = item;
        return true;
    }

    // Moves the later items down, the zeroed one behind the last included.
    void RemoveAt(uint32_t index)
    {
        if (index >= m_Count)
            return;
        std::memmove(m_Items + index, m_Items + index + 1, (m_Count - index) * sizeof(T));
        --m_Count;
    }

    template <class TPredicate> int32_t FindIf(TPredicate predicate) const
    {
        for (uint32_t i = 0; i < m_Count; ++i)
            if (predicate(m_Items[i]))
                return int32_t(i);
        return -1;
    }

    void Release()
    {
        if (m_Items)
            GetGlobalPoolManager().Free(m_Items, int32_t(m_Capacity * sizeof(T)));
        m_Items = nullptr;
        m_Count = 0;
        m_Capacity = 0;
    }

private:
    bool Grow(uint32_t capacity)
    {
        void* block = GetGlobalPoolManager().Reallocate(
            m_Items, int32_t(m_Capacity * sizeof(T)), int32_t(capacity * sizeof(T)), "Vireo::UINT8[]",
            "Kernel/VRLightweightUtils", __PRETTY_FUNCTION__, __LINE__);
        if (!block)
            return false;
        auto* items = static_cast<T*>(block);
        std::memset(static_cast<void*>(items + m_Capacity), 0, (capacity - m_Capacity) * sizeof(T));
        m_Items = items;
        m_Capacity = capacity;
        return true;
    }

    T* m_Items = nullptr;
    uint32_t m_Count = 0;
    uint32_t m_Capacity = 0;
};
} // namespace Vireo
