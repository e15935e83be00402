#pragma once
#include <cstdint>

// MT19937. Holds a position index rather than a pointer into its own state, so
// a copy draws the same sequence independently of the original. One generator
// belongs to one thread at a time.
class CRandomMT
{
public:
    static constexpr int kStateSize = 624;

    CRandomMT() { Seed(5489u); }
    explicit CRandomMT(uint32_t seed) { Seed(seed); }

    void Seed(uint32_t seed);
    // Regenerates all 624 words; the next draw takes the first.
    void Generate();

    uint32_t Next()
    {
        if (m_left == 0)
            Generate();
        --m_left;
        uint32_t y = m_state[m_next++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

    // Uniform in [0, n], by rejection under the smallest all-ones mask covering n.
    uint32_t NextInRange(uint32_t n)
    {
        uint32_t mask = n;
        mask |= mask >> 1;
        mask |= mask >> 2;
        mask |= mask >> 4;
        mask |= mask >> 8;
        mask |= mask >> 16;
        uint32_t value;
        do
            value = Next() & mask;
        while (value > n);
        return value;
    }

private:
    uint32_t m_state[kStateSize];
    int m_next = 0;
    int m_left = 0;
};

// The process-wide generator, seeded with the time in seconds before its first
// use. The render engine's main-thread and job code both draw from it, so these
// take a lock; a fixed seed repeats only as long as one thread draws.
void SharedRandomSeed(uint32_t seed);
uint32_t SharedRandomNext();
uint32_t SharedRandomNextInRange(uint32_t n);

// Helpers over the run-time generator (NPlatform::Rand, 0..32767), callable
// from any thread.
float RandomSignedUnitF(); // Rand() / 16383.5 - 1, in [-1, 1]
float RandomUnitFloat();   // Rand() / 32767, in [0, 1]
