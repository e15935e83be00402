#pragma once
#include <cstdint>

namespace NPlatform
{
// Millisecond timer (wraps at 2^32) and a high-resolution counter.
uint32_t GetTimeMs();
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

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
