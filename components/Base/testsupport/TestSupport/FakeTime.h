#pragma once
#include "platform/System/Time.h"

#include <atomic>
#include <cstdint>

namespace NTest
{
// Replaces the platform's time source while it lives. The millisecond timer
// and the performance counter (one tick per microsecond) are independent and
// move only when the test moves them, or by a fixed step on every read, so
// code that waits for time to pass finishes at once.
class CFakeTime
{
public:
    static constexpr int64_t kTicksPerSecond = 1000000;

    CFakeTime()
    {
        SetMs(0);
        SetTicks(0);
        SetMsStep(0);
        SetTickStep(0);
        NPlatform::SetTimeSource(&Source());
    }
    ~CFakeTime() { NPlatform::SetTimeSource(nullptr); }
    CFakeTime(const CFakeTime&) = delete;
    CFakeTime& operator=(const CFakeTime&) = delete;

    uint32_t NowMs() const { return Ms(); }
    void SetMs(uint32_t ms) { Ms() = ms; }
    void AdvanceMs(uint32_t ms) { Ms() += ms; }
    // Each read of the timer first advances it by this much.
    void SetMsStep(uint32_t ms) { MsStep() = ms; }

    int64_t NowTicks() const { return Ticks(); }
    void SetTicks(int64_t ticks) { Ticks() = ticks; }
    void AdvanceTicks(int64_t ticks) { Ticks() += ticks; }
    // Each read of the counter returns it, then advances it by this much.
    void SetTickStep(int64_t ticks) { TickStep() = ticks; }

    // Moves both clocks as real time would: the counter by microseconds, the
    // millisecond timer to the counter's milliseconds.
    void Advance(int64_t microseconds)
    {
        AdvanceTicks(microseconds);
        SetMs(static_cast<uint32_t>(NowTicks() / 1000));
    }

private:
    static std::atomic<uint32_t>& Ms()
    {
        static std::atomic<uint32_t> value{0};
        return value;
    }
    static std::atomic<uint32_t>& MsStep()
    {
        static std::atomic<uint32_t> value{0};
        return value;
    }
    static std::atomic<int64_t>& Ticks()
    {
        static std::atomic<int64_t> value{0};
        return value;
    }
    static std::atomic<int64_t>& TickStep()
    {
        static std::atomic<int64_t> value{0};
        return value;
    }
    static uint32_t ReadMs() { return Ms() += MsStep(); }
    static int64_t ReadTicks() { return Ticks().fetch_add(TickStep()); }
    static const NPlatform::STimeSource& Source()
    {
        static const NPlatform::STimeSource source{&ReadMs, &ReadTicks, kTicksPerSecond};
        return source;
    }
};
} // namespace NTest
