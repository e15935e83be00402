/*
 * Reverses the bytes of each 32-bit word in place, so a second call restores them.
 */
#include "Base/ByteOrder.h"

#include <utility>

void SwapEndianWords(void* words, size_t count)
{
    auto* bytes = static_cast<uint8_t*>(words);
    for (size_t i = 0; i < count; ++i, bytes += 4)
    {
        std::swap(bytes[0], bytes[3]);
        std::swap(bytes[1], bytes[2]);
    }
}
