/*
 * Keeps byte arrays in global pool blocks that start with their own length, so that a block can go
 * back to the pool with its exact size without the holder remembering it.
 */
#include "Kernel/VRVariantAllocator.h"

#include "Kernel/VRMemoryPool.h"

#include <cstring>

namespace Vireo
{
int32_t CVariantAllocator::GetLength(const uint8_t* buffer)
{
    int32_t length = 0;
    if (buffer)
        std::memcpy(&length, buffer, sizeof(length));
    return length;
}

void CVariantAllocator::Free(uint8_t*& buffer) const
{
    if (!buffer)
        return;
    GetGlobalPoolManager().Free(buffer, GetLength(buffer) + 4);
    buffer = nullptr;
}

void* CVariantAllocator::Allocate(uint8_t*& buffer, const void* source, int32_t length) const
{
    // The old block goes before the new length is checked, so a refused length also loses the old
    // contents. For the same reason source may point into this buffer only when the length is
    // unchanged.
    if (buffer && GetLength(buffer) != length)
        Free(buffer);
    if (length < 0 || length > INT32_MAX - 4)
        return nullptr;
    if (!buffer)
    {
        buffer = static_cast<uint8_t*>(
            GetGlobalPoolManager().Allocate(length + 4, "Vireo::UINT8[]", "Kernel/VRVariantAllocator",
                                            "Vireo::CVariantAllocator::Allocate", __LINE__));
        if (!buffer)
            return nullptr;
        std::memcpy(buffer, &length, sizeof(length));
    }
    if (source && length > 0)
        std::memmove(buffer + 4, source, size_t(length));
    return buffer + 4;
}
} // namespace Vireo
