#pragma once
#include <cstdint>

// The service takes whole numbers: positions truncated toward zero, other
// values scaled first (directions and measures x 1000, fractions x 100).
namespace NQuilm
{
// Truncates toward zero; values past the 32-bit range saturate and a value
// that is not a number sends 0, where a plain conversion is undefined.
int32_t TruncateToInt(double value);
// value x factor (taken in float, as the game's values are), truncated.
int32_t ScaleToInt(float value, float factor);
} // namespace NQuilm
