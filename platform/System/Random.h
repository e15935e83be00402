#pragma once

namespace NPlatform
{
// The C run-time generator the game was tuned with: 0..32767 from
// state = state * 214013 + 2531011, starting from seed 1. One state for the
// whole process, advanced atomically, so any thread may draw.
int Rand();
void SRand(unsigned int seed);
} // namespace NPlatform
