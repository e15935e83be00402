#pragma once

#include <cstdint>

namespace Vireo
{
// Array buffers: one pool block holding a 32-bit length in bytes, then the
// elements. Holders keep a pointer to the length word.
class CVariantAllocator
{
public:
    // Makes buffer hold length bytes, reusing it when the length is unchanged,
    // and copies source in when given. Returns the elements, or null (buffer
    // cleared) when no block can be had or the length is negative.
    void* Allocate(uint8_t*& buffer, const void* source, int32_t length) const;
    void Free(uint8_t*& buffer) const;

    static int32_t GetLength(const uint8_t* buffer);
    static uint8_t* GetElements(uint8_t* buffer) { return buffer ? buffer + 4 : nullptr; }
};
} // namespace Vireo
