#pragma once
#include "platform/System/Random.h"

#include <atomic>
#include <cstdint>

// The linear congruential generator of the game's effects: r = r * 214013 +
// 2531011, 15-bit outputs. One instance may be shared between threads: each
// draw advances the state atomically, so no draw is lost or repeated.
class CAtomicLcg
{
public:
    explicit CAtomicLcg(uint32_t seed = 0) : m_state(seed) {}

    static uint32_t Step(uint32_t state) { return NPlatform::NextRandState(state); }
    static uint32_t Output(uint32_t state) { return uint32_t(NPlatform::RandBits(state)); }

    void Seed(uint32_t seed) { m_state.store(seed, std::memory_order_relaxed); }
    uint32_t GetState() const { return m_state.load(std::memory_order_relaxed); }
    // The next 15-bit output, 0..32767.
    uint32_t Next()
    {
        uint32_t state = m_state.load(std::memory_order_relaxed);
        while (!m_state.compare_exchange_weak(state, Step(state), std::memory_order_relaxed))
        {
        }
        return Output(Step(state));
    }
    float Unit() { return float(Next()) / 32767.0f; } // 0..1
    float Signed() { return 2.0f * Unit() - 1.0f; }   // -1..1

private:
    std::atomic<uint32_t> m_state;
};

// One draw from a sequence the caller keeps (a seeded layout, a table fill),
// which no other draw may shift: steps state and hands out 0..32767.
inline uint32_t LcgDraw(uint32_t& state)
{
    state = CAtomicLcg::Step(state);
    return CAtomicLcg::Output(state);
}

// The one instance that particle emitters on the update job and the main
// thread share.
CAtomicLcg& SharedEffectRandom();
