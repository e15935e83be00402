#include "Base/VertexPacking.h"

#include <cmath>
#include <cstdint>

namespace
{
// Values a damaged file can hold (infinities, NaN, huge) would make the
// integer conversion undefined: they are clamped to the int range first.
int32_t TruncateToInt(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 2147483520.0f)
        return 2147483520;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(v);
}

float NormalByte(float t) { return float(uint32_t(TruncateToInt((t + 1.0f) * 127.0f)) & 0xFFu); }
float Fraction(float t) { return t - std::floor(t); }
} // namespace

float PackNormalToFloat(float x, float y, float z)
{
    return NormalByte(x) / 256.0f + NormalByte(y) + NormalByte(z) * 256.0f;
}

void UnpackNormalFromFloat(float packed, float& x, float& y, float& z)
{
    const float v = std::fabs(packed);
    x = 2.0f * Fraction(v) - 1.0f;
    y = 2.0f * Fraction(v / 256.0f) - 1.0f;
    z = 2.0f * Fraction(v / 65536.0f) - 1.0f;
}

float PackUnitFloatsTo6Bit(float a, float b, float c, float d)
{
    return std::floor(63.0f * a) / 64.0f + std::floor(63.0f * b) + std::floor(63.0f * c) * 64.0f +
           std::floor(63.0f * d) * 4096.0f;
}

float PackRgbToFloat(float a, float b, float c)
{
    // Out-of-range inputs would spill into the neighbouring part.
    auto byte = [](float v) { return std::floor(255.0f * std::fmin(std::fmax(v, 0.0f), 1.0f)); };
    return byte(c) * 256.0f + byte(b) + byte(a) / 256.0f;
}
