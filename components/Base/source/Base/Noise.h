#pragma once
#include <cstdint>
#include <vector>

// Perlin's gradient noise (reference layout: 256 lattice cells, coordinates
// offset by 4096) and fractal sums of it. Every function is 0 at integer
// lattice points. Coordinates should stay above -4096 for the classic values;
// below that the noise stays continuous but no longer matches them.

// Global tables (seed 0), built on first use; safe to call from any thread.
float Noise1D(float x);

// Sum over the octaves of Noise1D(x) / d; d starts at 1 and is multiplied by
// divisorFactor, x by frequencyFactor, after each octave.
float FractalNoise1D(float x, float divisorFactor, float frequencyFactor, int octaves);

// Permutation and gradient tables; entries 256..513 repeat 0..257 so that
// p[p[i] + j] needs no wrap.
struct SNoiseTables
{
    static constexpr int kSize = 256;
    static constexpr int kCount = kSize + kSize + 2;

    explicit SNoiseTables(uint32_t seed);

    int p[kCount];
    float g1[kCount];
    float g2[kCount][2];
    float g3[kCount][3];
};

// A noise source with its own tables. The queries keep no shared state, so
// one instance may be read from several threads.
class CNoise
{
public:
    explicit CNoise(uint32_t seed);
    virtual ~CNoise() = default;

    float Noise2D(float x, float y) const;
    float Noise3D(float x, float y, float z) const;

private:
    SNoiseTables m_tables;
};

// Fractional Brownian motion: octave i is weighted by lacunarity^(-H i); a
// fractional octave count adds that fraction of one more octave.
class CFractal : public CNoise
{
public:
    CFractal(uint32_t seed, float H, float lacunarity, float octaves);

    float fBm2D(float x, float y) const;
    float fBm3D(float x, float y, float z) const;

    float GetH() const { return m_H; }
    float GetLacunarity() const { return m_lacunarity; }
    float GetOctaves() const { return m_octaves; }

private:
    float m_H;
    float m_lacunarity;
    float m_octaves;
    int m_octaveCount;
    std::vector<float> m_weights; // m_octaveCount + 1 entries
};
