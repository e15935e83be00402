#pragma once

// Abstract positions: the 32768 m square world as (u, v) in 0..1, u growing
// with x and v towards negative z. Distances and speeds of abstract animals
// use the same unit, metres / 32768.
namespace NWorldGrid
{
inline constexpr float kWorldSize = 32768.0f;
inline constexpr float kHalfWorldSize = 16384.0f;

inline float ToU(float x) { return (x + kHalfWorldSize) / kWorldSize; }
inline float ToV(float z) { return 1.0f - (z + kHalfWorldSize) / kWorldSize; }
inline float ToX(float u) { return u * kWorldSize - kHalfWorldSize; }
inline float ToZ(float v) { return (1.0f - v) * kWorldSize - kHalfWorldSize; }
inline float ToNormalised(float metres) { return metres / kWorldSize; }
} // namespace NWorldGrid
