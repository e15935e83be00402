/*
 * Answers time queries from the steady clock unless a replacement source is installed, which is
 * looked up afresh on each query. Sleeping and thread CPU time bypass that source.
 */
#include "platform/System/Time.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace NPlatform
{
namespace
{
// Only the pointer is kept, so a source must outlive its use.
std::atomic<const STimeSource*> g_source{nullptr};

int64_t SteadyNanoseconds()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

void SetTimeSource(const STimeSource* source) { g_source.store(source); }

uint32_t GetTimeMs()
{
    const STimeSource* s = g_source.load();
    if (s && s->timeMs)
        return s->timeMs();
    // The cast drops the high bits, which makes the value wrap.
    return static_cast<uint32_t>(SteadyNanoseconds() / 1000000);
}

int64_t QueryPerformanceCounter()
{
    const STimeSource* s = g_source.load();
    if (s && s->counter)
        return s->counter();
    return SteadyNanoseconds();
}

int64_t QueryPerformanceFrequency()
{
    const STimeSource* s = g_source.load();
    // Tests counter, not frequency, so that the rate matches whichever counter is answering.
    if (s && s->counter)
        return s->frequency;
    return 1000000000;
}

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
} // namespace NPlatform

int64_t NPlatform::GetThreadCpuTimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
