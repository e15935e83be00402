#pragma once
#include <cstdint>

// A value in [0, 1] from a normal draw (mean 0, deviation 2, clamped to
// +-6) of one shared generator. A seed other than the previous call's
// reseeds it, so one seed gives a fixed sequence. Main thread only.
float DrawNormalUnit(uint32_t seed);
// The next call reseeds whatever its seed (tools and tests start afresh).
void ResetNormalUnit();
