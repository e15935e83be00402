#pragma once
#include <chrono>
#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace NPlatform
{
// Millisecond timer (wraps at 2^32) and a high-resolution counter.
uint32_t GetTimeMs();
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

// A cheap tick count for timing short stretches on one thread: the
// processor's time-stamp counter where there is one (a few cycles to read,
// against tens of nanoseconds for the clock), else nanoseconds. Its rate is
// known only roughly: about kCycleTicksPerMicrosecond.
#if defined(__x86_64__) || defined(__i386__)
inline uint64_t ReadCycleCounter() { return __rdtsc(); }
constexpr uint64_t kCycleTicksPerMicrosecond = 2000;
#else
inline uint64_t ReadCycleCounter()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
constexpr uint64_t kCycleTicksPerMicrosecond = 1000;
#endif

// Tests replace the time source; nullptr restores the real one.
struct STimeSource
{
    uint32_t (*timeMs)() = nullptr;
    int64_t (*counter)() = nullptr;
    int64_t frequency = 0;
};
void SetTimeSource(const STimeSource* source);

void Sleep(uint32_t milliseconds);

// The calling thread's CPU time in nanoseconds (what it ran, not what it
// waited); not affected by the time source.
int64_t GetThreadCpuTimeNs();
} // namespace NPlatform
