/*
 * Converts between float bits and half bits by integer work on the sign, exponent and mantissa
 * fields. Both directions move the exponent bias by 112 (127 for a float less 15 for a half) and
 * the mantissa by 13 bits (23 less 10). Narrowing rounds and can overflow; widening is exact.
 */
#include "Base/HalfFloat.h"

namespace
{
// Leaves the floating-point overflow flag set, as a hardware conversion would.
void RaiseFloatOverflow()
{
    // Volatile keeps the compiler from dropping the products; the second pass, 1e20 squared,
    // already leaves the float range.
    volatile float f = 1e10f;
    for (int i = 0; i < 10; ++i)
        f = f * f;
}
} // namespace

uint16_t FloatToHalf(uint32_t bits)
{
    const uint32_t sign = (bits >> 16) & 0x8000;
    int exponent = static_cast<int>((bits >> 23) & 0xff) - 112;
    uint32_t mantissa = bits & 0x007fffff;

    if (exponent <= 0)
    {
        if (exponent < -10)
            return 0;
        // Denormal half: shift the implicit bit in, round on the first bit dropped.
        mantissa = (mantissa | 0x00800000) >> (1 - exponent);
        // 2^-25 arrives here as 0x1000, becomes 0x3000 and gives half 0x0001. A carry into bit 10
        // of the result is the smallest normal half.
        if (mantissa & 0x1000)
            mantissa += 0x2000;
        return static_cast<uint16_t>(sign | (mantissa >> 13));
    }

    if (exponent == 143)
    {
        if (mantissa == 0)
            return static_cast<uint16_t>(sign | 0x7c00);
        mantissa >>= 13;
        // A NaN whose payload lies only in the 13 dropped bits gets bit 0 set, or it would turn
        // into infinity.
        return static_cast<uint16_t>(sign | 0x7c00 | mantissa | (mantissa == 0));
    }

    if (mantissa & 0x1000)
    {
        mantissa += 0x2000;
        // The carry ran out of the mantissa: 65520 has exponent 30 and mantissa 0x7ff000, so it
        // moves to exponent 31 and becomes infinity below.
        if (mantissa & 0x00800000)
        {
            mantissa = 0;
            exponent += 1;
        }
    }
    if (exponent > 30)
    {
        RaiseFloatOverflow();
        return static_cast<uint16_t>(sign | 0x7c00);
    }
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13));
}

float HalfToFloat(uint16_t half)
{
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    const uint32_t exponent = (half >> 10) & 0x1f;
    uint32_t mantissa = half & 0x3ff;
    if (exponent == 0x1f)
        return std::bit_cast<float>(sign | 0x7f800000 | (mantissa << 13));
    if (exponent != 0)
        return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
    if (mantissa == 0)
        return std::bit_cast<float>(sign);
    // Denormal half: normalise into a float exponent.
    int shift = 0;
    while ((mantissa & 0x400) == 0)
    {
        mantissa <<= 1;
        ++shift;
    }
    // Half 0x0001 takes 10 shifts, giving exponent 103, which is 2^-24.
    return std::bit_cast<float>(sign | (static_cast<uint32_t>(113 - shift) << 23) |
                                ((mantissa & 0x3ff) << 13));
}
