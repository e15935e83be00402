#include "platform/System/Random.h"

#include <atomic>
#include <cstdint>

namespace NPlatform
{
namespace
{
std::atomic<uint32_t> g_randState{1};
} // namespace

int Rand()
{
    // Each draw claims exactly one step of the sequence, even under contention.
    uint32_t state = g_randState.load(std::memory_order_relaxed);
    uint32_t next = NextRandState(state);
    while (!g_randState.compare_exchange_weak(state, next, std::memory_order_relaxed))
        next = NextRandState(state);
    return RandBits(next);
}

void SRand(unsigned int seed) { g_randState.store(seed, std::memory_order_relaxed); }
} // namespace NPlatform
