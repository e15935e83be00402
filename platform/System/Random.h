#pragma once
#include <cstdint>

namespace NPlatform
{
// One step of the generator, for code that keeps a sequence of its own.
constexpr uint32_t NextRandState(uint32_t state) { return state * 214013u + 2531011u; }
// The 15 bits a draw hands out of a state.
constexpr int RandBits(uint32_t state) { return static_cast<int>((state >> 16) & 0x7fff); }

// The C run-time generator the game was tuned with: 0..32767 from
// state = state * 214013 + 2531011, starting from seed 1. One state for the
// whole process, advanced atomically, so any thread may draw.
int Rand();
void SRand(unsigned int seed);
} // namespace NPlatform
