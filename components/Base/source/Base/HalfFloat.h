#pragma once
#include <array>
#include <bit>
#include <cstdint>

// 32-bit to 16-bit float conversion. Rounds half away from zero; magnitudes
// below 2^-25 give +0 whatever their sign; overflow gives infinity.

// From the bits of a float.
uint16_t FloatToHalf(uint32_t bits);

namespace NHalfFloatDetail
{
// Sign and half exponent by the float's top 9 bits, for the exponents whose
// rounded result is always a normal half; 0 sends the value to FloatToHalf.
constexpr std::array<uint16_t, 512> MakeFastTable()
{
    std::array<uint16_t, 512> table{};
    for (uint32_t i = 0; i < 512; ++i)
    {
        const uint32_t exponent = i & 0xff;
        if (exponent >= 113 && exponent <= 141)
            table[i] = static_cast<uint16_t>(((i >> 8) << 15) | ((exponent - 112) << 10));
    }
    return table;
}
inline constexpr std::array<uint16_t, 512> kFastTable = MakeFastTable();
} // namespace NHalfFloatDetail

inline uint16_t FloatToHalfFast(float f)
{
    if (f == 0.0f)
        return 0;
    const uint32_t bits = std::bit_cast<uint32_t>(f);
    const uint16_t entry = NHalfFloatDetail::kFastTable[bits >> 23];
    if (entry == 0)
        return FloatToHalf(bits);
    // A mantissa carry lands in the exponent, as it should.
    return static_cast<uint16_t>(entry + (((bits & 0x007fffff) + 0x1000) >> 13));
}

// The exact float value of a half (not used by the conversion above).
float HalfToFloat(uint16_t half);
