/*
 * Computes gradient noise in one, two and three dimensions and sums octaves of it. The
 * SNoiseTables constructor draws gradients and a shuffled permutation from one seeded generator,
 * and the queries afterwards only read them. A query splits its coordinates with SetupNoiseAxis,
 * hashes the cell's corners through the permutation, multiplies each corner's gradient by the
 * offset from that corner and blends the products. The one-dimensional functions share one static
 * table set, while CNoise and CFractal objects carry their own.
 */
#include "Base/Noise.h"

#include "platform/System/Random.h"

#include <cmath>

namespace
{
constexpr float kNoiseOffset = 4096.0f;

// The run-time library's generator: 15 bits per draw.
struct SNoiseLcg
{
    uint32_t state;
    int Next()
    {
        state = NPlatform::NextRandState(state);
        return NPlatform::RandBits(state);
    }
    // Turns a draw into steps of 1/256 in the range -1 to 255/256: a remainder of 0 gives -1, 256
    // gives 0 and 511 gives 0.99609375.
    float NextGradient() { return static_cast<float>(Next() % 512 - 256) / 256.0f; }
};

// Scales v to unit length; an all-zero draw stays zero rather than NaN.
template <int N> void NormalizeGradient(float (&v)[N])
{
    float sum = 0.0f;
    for (float c : v)
        sum += c * c;
    if (sum <= 0.0f)
        return;
    const float scale = 1.0f / std::sqrt(sum);
    for (float& c : v)
        c *= scale;
}

// One axis of the lattice set-up: the cell (0..255) and the offset into it.
// Flooring equals truncation for the usual positive t, and keeps the noise
// continuous below the offset; far outside the int range every coordinate
// is a lattice point anyway.
struct SNoiseAxis
{
    int b0, b1;
    float r0, r1, s;
};

inline SNoiseAxis SetupNoiseAxis(float coordinate)
{
    const float t = coordinate + kNoiseOffset;
    SNoiseAxis a;
    int cell = 0;
    // Converting a float outside the int range is undefined, so the test precedes the cast. NaN
    // fails it as well and is treated as cell 0 with offset 0.
    if (std::fabs(t) < 2.0e9f)
    {
        cell = static_cast<int>(t);
        // The cast truncates toward zero, so negative fractions need one step down: t = -2.25
        // gives -2, then -3, and r0 becomes 0.75.
        if (static_cast<float>(cell) > t)
            --cell;
        a.r0 = t - static_cast<float>(cell);
    }
    else
    {
        a.r0 = 0.0f;
    }
    // The mask repeats the lattice every 256 cells, for negative cells too: -3 & 255 is 253. Cell
    // 255 has cell 0 as its right neighbour.
    a.b0 = cell & 255;
    a.b1 = (a.b0 + 1) & 255;
    a.r1 = a.r0 - 1.0f;
    // Smooth blend weight with zero slope at both ends, so adjoining cells meet without a crease:
    // r0 = 0.25 gives 0.0625 * 2.5 = 0.15625.
    a.s = a.r0 * a.r0 * (3.0f - 2.0f * a.r0);
    return a;
}

inline float LerpNoise(float t, float a, float b) { return a + t * (b - a); }

// Negative or NaN counts sum nothing; far past kMaxOctaves a float frequency
// has long run out of range, and the weight table must stay small.
constexpr float kMaxOctaves = 1024.0f;
float ClampOctaves(float octaves)
{
    // Written as a negated test because a comparison with NaN is false, so NaN also ends up here.
    if (!(octaves > 0.0f))
        return 0.0f;
    return octaves < kMaxOctaves ? octaves : kMaxOctaves;
}

const SNoiseTables& GlobalNoiseTables()
{
    static const SNoiseTables tables(0);
    return tables;
}
} // namespace

SNoiseTables::SNoiseTables(uint32_t seed)
{
    SNoiseLcg random{seed};
    // The order of the draws is part of the result: one for g1, two for g2 and three for g3 per
    // entry, then the shuffle. Reordering them changes the noise for a given seed.
    for (int i = 0; i < kSize; ++i)
    {
        p[i] = i;
        g1[i] = random.NextGradient();
        for (float& c : g2[i])
            c = random.NextGradient();
        NormalizeGradient(g2[i]);
        for (float& c : g3[i])
            c = random.NextGradient();
        NormalizeGradient(g3[i]);
    }
    // Only swaps entries, so p stays a permutation of 0..255 whatever is drawn.
    for (int i = kSize - 1; i > 0; --i)
    {
        const int j = random.Next() % kSize;
        const int k = p[i];
        p[i] = p[j];
        p[j] = k;
    }
    // Must run upward: the last two passes read entries 256 and 257, which the first two have
    // written, so p[512] equals p[0]. The largest index the queries form is 255 + 255 = 510.
    for (int i = 0; i < kSize + 2; ++i)
    {
        p[kSize + i] = p[i];
        g1[kSize + i] = g1[i];
        g2[kSize + i][0] = g2[i][0];
        g2[kSize + i][1] = g2[i][1];
        g3[kSize + i][0] = g3[i][0];
        g3[kSize + i][1] = g3[i][1];
        g3[kSize + i][2] = g3[i][2];
    }
}

float Noise1D(float x)
{
    const SNoiseTables& t = GlobalNoiseTables();
    const SNoiseAxis a = SetupNoiseAxis(x);
    // Each corner contributes its gradient times the signed distance from it. At an integer x both
    // r0 and s are 0, so the blend returns u, which is 0.
    const float u = a.r0 * t.g1[t.p[a.b0]];
    const float v = a.r1 * t.g1[t.p[a.b1]];
    return LerpNoise(a.s, u, v);
}

float FractalNoise1D(float x, float divisorFactor, float frequencyFactor, int octaves)
{
    float sum = 0.0f;
    float divisor = 1.0f;
    for (int i = 0; i < octaves; ++i)
    {
        // With both factors 2 and three octaves this adds Noise1D(x), Noise1D(2x) / 2 and
        // Noise1D(4x) / 4. A count of zero or less returns 0.
        sum += Noise1D(x) / divisor;
        divisor *= divisorFactor;
        x *= frequencyFactor;
    }
    return sum;
}

CNoise::CNoise(uint32_t seed) : m_tables(seed) {}

float CNoise::Noise2D(float x, float y) const
{
    const SNoiseTables& t = m_tables;
    const SNoiseAxis ax = SetupNoiseAxis(x);
    const SNoiseAxis ay = SetupNoiseAxis(y);

    // Hashes the corners one axis at a time: the permuted x cell plus the y cell is permuted again
    // to choose a gradient. In q10 the first digit is the x side and the second the y side.
    const int i = t.p[ax.b0];
    const int j = t.p[ax.b1];
    const float* q00 = t.g2[t.p[i + ay.b0]];
    const float* q10 = t.g2[t.p[j + ay.b0]];
    const float* q01 = t.g2[t.p[i + ay.b1]];
    const float* q11 = t.g2[t.p[j + ay.b1]];

    // Blends along x on the near and far y edges, then between the edges along y. A far corner
    // uses r1, which is r0 - 1, as its offset.
    const float a = LerpNoise(ax.s, ax.r0 * q00[0] + ay.r0 * q00[1], ax.r1 * q10[0] + ay.r0 * q10[1]);
    const float b = LerpNoise(ax.s, ax.r0 * q01[0] + ay.r1 * q01[1], ax.r1 * q11[0] + ay.r1 * q11[1]);
    return LerpNoise(ay.s, a, b);
}

float CNoise::Noise3D(float x, float y, float z) const
{
    const SNoiseTables& t = m_tables;
    const SNoiseAxis ax = SetupNoiseAxis(x);
    const SNoiseAxis ay = SetupNoiseAxis(y);
    const SNoiseAxis az = SetupNoiseAxis(z);

    const int i = t.p[ax.b0];
    const int j = t.p[ax.b1];
    const int b00 = t.p[i + ay.b0];
    const int b10 = t.p[j + ay.b0];
    const int b01 = t.p[i + ay.b1];
    const int b11 = t.p[j + ay.b1];

    const auto corner = [&](int b, int bz, float rx, float ry, float rz) {
        const float* q = t.g3[t.p[b + bz]];
        return rx * q[0] + ry * q[1] + rz * q[2];
    };
    // Fixes one z side and blends its four corners as Noise2D does; the two faces are then blended
    // along z.
    const auto face = [&](int bz, float rz) {
        const float a = LerpNoise(ax.s, corner(b00, bz, ax.r0, ay.r0, rz), corner(b10, bz, ax.r1, ay.r0, rz));
        const float b = LerpNoise(ax.s, corner(b01, bz, ax.r0, ay.r1, rz), corner(b11, bz, ax.r1, ay.r1, rz));
        return LerpNoise(ay.s, a, b);
    };
    return LerpNoise(az.s, face(az.b0, az.r0), face(az.b1, az.r1));
}

// m_octaveCount is taken from the clamped m_octaves, which relies on m_octaves being declared
// before it in the class.
CFractal::CFractal(uint32_t seed, float H, float lacunarity, float octaves)
    : CNoise(seed), m_H(H), m_lacunarity(lacunarity), m_octaves(ClampOctaves(octaves)),
      m_octaveCount(static_cast<int>(m_octaves))
{
    // One weight more than the whole octaves, so the fractional octave has an entry: 2.5 octaves
    // give a count of 2 and three weights. With lacunarity 2 and H = 1 they are 1, 0.5 and 0.25.
    m_weights.resize(static_cast<size_t>(m_octaveCount) + 1);
    float frequency = 1.0f;
    for (float& weight : m_weights)
    {
        weight = std::pow(frequency, -H);
        frequency *= lacunarity;
    }
}

float CFractal::fBm2D(float x, float y) const
{
    float value = 0.0f;
    for (int i = 0; i < m_octaveCount; ++i)
    {
        value += Noise2D(x, y) * m_weights[i];
        x *= m_lacunarity;
        y *= m_lacunarity;
    }
    // After the loop x and y are already scaled for the next octave. For 2.5 octaves this adds 0.5
    // * Noise2D * m_weights[2].
    const float remainder = m_octaves - static_cast<float>(m_octaveCount);
    if (remainder != 0.0f)
        value += remainder * Noise2D(x, y) * m_weights[m_octaveCount];
    return value;
}

float CFractal::fBm3D(float x, float y, float z) const
{
    float value = 0.0f;
    for (int i = 0; i < m_octaveCount; ++i)
    {
        value += Noise3D(x, y, z) * m_weights[i];
        x *= m_lacunarity;
        y *= m_lacunarity;
        z *= m_lacunarity;
    }
    const float remainder = m_octaves - static_cast<float>(m_octaveCount);
    if (remainder != 0.0f)
        value += remainder * Noise3D(x, y, z) * m_weights[m_octaveCount];
    return value;
}
