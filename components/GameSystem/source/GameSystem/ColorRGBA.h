#pragma once
#include <cmath>
#include <cstdint>

class CVector4f;

// A packed colour: four bytes in the order red, green, blue, alpha.
struct SColorRGBA
{
    uint8_t r = 0, g = 0, b = 0, a = 0;

    SColorRGBA() = default;
    // Each channel is value x 255 truncated toward zero and not clamped: an
    // out-of-range value keeps the low byte of its integer part, as the
    // hardware conversion does (0 beyond the 32-bit range).
    SColorRGBA(float red, float green, float blue, float alpha)
        : r(ToByte(red)), g(ToByte(green)), b(ToByte(blue)), a(ToByte(alpha))
    {
    }
    // x, y, z, w as red, green, blue, alpha.
    static SColorRGBA FromVector4(const CVector4f& vector);

    uint32_t Packed() const { return r | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24; }
    bool operator==(const SColorRGBA& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }

    static uint8_t ToByte(float value)
    {
        const float scaled = std::trunc(value * 255.0f);
        if (!(scaled > -2147483648.0f && scaled < 2147483648.0f))
            return 0;
        return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xff);
    }
};
