#pragma once
#include <cmath>

// Single-precision scalar helpers shared by every subsystem. The comparisons
// are written as differences on purpose: callers rely on which argument wins
// on a tie (MaxF returns b, MinF returns a) and on NaN falling through.

constexpr float kPiF = 3.14159265358979323846f;
constexpr float kHalfPiF = kPiF * 0.5f;
constexpr float kTwoPiF = kPiF * 2.0f;

inline float MaxF(float a, float b) { return a - b > 0.0f ? a : b; }
inline float MinF(float a, float b) { return a - b > 0.0f ? b : a; }
inline float ClampF(float v, float low, float high) { return MinF(MaxF(v, low), high); }

inline float SaturateF(float x)
{
    if (x - 1.0f > 0.0f)
        return 1.0f;
    return x > 0.0f ? x : 0.0f;
}

inline float AbsF(float x) { return std::fabs(x); }
inline float CosF(float x) { return std::cos(x); }
inline float SinF(float x) { return std::sin(x); }

// Moves a toward b at rate per unit of time, never overshooting b.
inline float MoveTowardsF(float a, float b, float rate, float time)
{
    if (a == b)
        return a;
    return a + (b - a) * SaturateF(rate * time / AbsF(a - b));
}
