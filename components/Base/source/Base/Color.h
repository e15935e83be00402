#pragma once
#include <cstddef>
#include <cstdint>

// Float colour, opaque white by default.
struct CColor4f
{
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;

    constexpr CColor4f() = default;
    constexpr CColor4f(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    bool operator==(const CColor4f& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Byte colour, opaque white by default.
struct CColor4ub
{
    uint8_t r = 255, g = 255, b = 255, a = 255;

    constexpr CColor4ub() = default;
    constexpr CColor4ub(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
    bool operator==(const CColor4ub& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Entry index of a table of 32-bit colours: its four bytes in memory order
// (the table is little-endian data), each scaled by 1/255.
inline CColor4f UnpackColorBytes(const uint32_t* table, size_t index)
{
    const uint32_t word = table[index];
    constexpr float kByteToUnit = 1.0f / 255.0f;
    return {static_cast<float>(word & 0xff) * kByteToUnit, static_cast<float>((word >> 8) & 0xff) * kByteToUnit,
            static_cast<float>((word >> 16) & 0xff) * kByteToUnit, static_cast<float>(word >> 24) * kByteToUnit};
}

// A 32-bit ARGB colour as four floats, each byte / 255.
inline CColor4f ColorFromARGB(uint32_t argb)
{
    auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xff) / 255.0f; };
    return {channel(16), channel(8), channel(0), channel(24)};
}
