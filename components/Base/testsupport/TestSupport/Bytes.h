#pragma once
#include <cstdint>
#include <string>

namespace NTest
{
// Little-endian fields for hand-built file fixtures.
inline std::string Le32(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
    return bytes;
}
inline std::string Le16(uint16_t value) { return Le32(value).substr(0, 2); }
} // namespace NTest
