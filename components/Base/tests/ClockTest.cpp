/*
 * Tests the frame clock and the time budget on a fake timer that moves only when told to. The
 * first Update of a clock merely sets the starting point; each later one takes the difference from
 * the previous reading, from which come the total, the raw time and the smoothed frame times. A
 * budget compares the performance counter with its start.
 */
#include "Base/Clock.h"
#include "Base/TimeBudget.h"

#include "TestSupport/FakeTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

// Drives both the millisecond timer and the performance counter (1 tick per
// microsecond).
class FakeTimeTest : public ::testing::Test
{
protected:
    // One frame `ms` after the previous one.
    void Frame(uint32_t ms)
    {
        time.AdvanceMs(ms);
        clock.Update();
    }

    // Declared before the clock, so the fake timer is in place when the clock is constructed and
    // outlives it.
    NTest::CFakeTime time;
    Base::CClock clock;
};

using ClockTest = FakeTimeTest;
using TimeBudgetTest = FakeTimeTest;

TEST_F(ClockTest, ClampAndSmoothing)
{
    const struct
    {
        uint32_t delta;
        float clamped;
    } cases[] = {{0, 0.0f}, {10, 0.010f}, {33, 0.033f}, {67, 0.067f}, {68, 0.067f}, {1000, 0.067f}};
    // The game frame time is limited to 0.067 s, the real one is not. Both then move one eleventh
    // of the way from their old value to the new one.
    for (const auto& c : cases)
    {
        Base::CClock fresh;
        time.SetMs(5000);
        fresh.Update(); // the first update only starts the timer
        const float frame = fresh.GetFrameTime();
        const float real = fresh.GetRealFrameTime();
        EXPECT_FLOAT_EQ(fresh.GetRawFrameTime(), 0.0f);

        time.AdvanceMs(c.delta);
        fresh.Update();
        SCOPED_TRACE(c.delta);
        EXPECT_FLOAT_EQ(fresh.GetRawFrameTime(), c.delta / 1000.0f);
        EXPECT_FLOAT_EQ(fresh.GetFrameTime(), frame + (c.clamped - frame) / 11.0f);
        EXPECT_FLOAT_EQ(fresh.GetRealFrameTime(), real + (c.delta / 1000.0f - real) / 11.0f);
        EXPECT_FLOAT_EQ(fresh.GetFps(), 1.0f / fresh.GetFrameTime());
        EXPECT_FLOAT_EQ(fresh.GetRealFps(), 1.0f / fresh.GetRealFrameTime());
        EXPECT_FLOAT_EQ(fresh.GetPreviousFrameTime(), frame);
        EXPECT_EQ(fresh.GetTotalTime(), c.delta);
        EXPECT_EQ(fresh.GetFrameCounter(), 2u);
    }
}

TEST_F(ClockTest, SettlesAtTheScaledClampedDelta)
{
    clock.SetTimeScale(0.5f);
    for (int i = 0; i < 300; ++i)
        Frame(100);
    // 100 ms is clamped to 0.067 s and then scaled by 0.5, giving 0.0335. The real time is neither
    // clamped nor scaled. After 300 frames the remaining smoothing error is negligible.
    EXPECT_NEAR(clock.GetFrameTime(), 0.0335f, 1e-5f);
    EXPECT_NEAR(clock.GetRealFrameTime(), 0.1f, 1e-5f);
    EXPECT_NEAR(clock.GetFps(), 1.0f / 0.0335f, 0.01f);
}

TEST_F(ClockTest, RatesAreCappedWhenNoTimePasses)
{
    // Each empty frame leaves 10/11 of the frame time, so after 200 its reciprocal would far
    // exceed the limit of 10000.
    for (int i = 0; i < 200; ++i)
        Frame(0);
    EXPECT_FLOAT_EQ(clock.GetRealFps(), 10000.0f);
    EXPECT_FLOAT_EQ(clock.GetFps(), 10000.0f);
}

TEST_F(ClockTest, TimerWrapAroundGivesTheTrueDifference)
{
    // 0xfffffff0 + 32 wraps to 0x10, and the unsigned difference 0x10 - 0xfffffff0 is again 32.
    time.SetMs(0xfffffff0u);
    clock.Update();
    Frame(32);
    EXPECT_EQ(time.NowMs(), 0x10u);
    EXPECT_EQ(clock.GetTotalTime(), 32u);
    EXPECT_FLOAT_EQ(clock.GetRawFrameTime(), 0.032f);
    EXPECT_EQ(clock.GetLastTimerValue(), 0x10u);
}

TEST_F(ClockTest, PauseFreezesGameTime)
{
    time.SetMs(1000);
    clock.Update();
    Frame(50);
    Frame(50);
    EXPECT_EQ(clock.GetGameTime(), 100u);

    clock.Pause();
    EXPECT_TRUE(clock.IsPaused());
    EXPECT_EQ(clock.GetPauseStamp(), 1100u);
    Frame(40);
    clock.Pause(); // a second pause keeps the first stamp
    EXPECT_EQ(clock.GetPauseStamp(), 1100u);
    Frame(40);
    // Total time runs on through the pause (100 + 40 + 40), while game time stays where it was.
    EXPECT_EQ(clock.GetGameTime(), 100u);
    EXPECT_EQ(clock.GetTotalTime(), 180u);

    clock.Resume();
    // Resuming alone changes nothing; the next update brings game time level with total time, so
    // 200 includes the 80 ms of the pause.
    EXPECT_EQ(clock.GetGameTime(), 100u);
    Frame(20);
    EXPECT_EQ(clock.GetGameTime(), 200u);
}

TEST_F(ClockTest, FixedStepIgnoresTheTimer)
{
    clock.SetTimeScale(2.0f);
    clock.SetFixedStep(true);
    clock.Update();
    Frame(500);
    EXPECT_FLOAT_EQ(clock.GetFps(), 25.0f);
    // One 25th of a second times the scale of 2 is 0.08, neither clamped nor smoothed. The rate
    // ignores the scale, and total time still follows the timer.
    EXPECT_FLOAT_EQ(clock.GetFrameTime(), 2.0f / 25.0f);
    EXPECT_EQ(clock.GetTotalTime(), 500u);
}

TEST_F(ClockTest, StepFrameTimeIsAMicrosecondWhilePausedAndTheFallbackWithoutAClock)
{
    EXPECT_EQ(Base::StepFrameTime(0.25f), 0.25f); // no clock yet
    Base::CClock::SetInstance(&clock);
    clock.Update();
    Frame(20);
    EXPECT_EQ(Base::StepFrameTime(0.25f), clock.GetFrameTime());
    clock.Pause();
    EXPECT_EQ(Base::StepFrameTime(0.25f), 0.000001f);
    EXPECT_EQ(clock.GetStepFrameTime(), 0.000001f);
    // Uninstalled here so that later tests find no clock.
    Base::CClock::SetInstance(nullptr);
}

TEST(Clock, IsTheNamedSystem)
{
    {
        Base::CClock clock;
        Base::CClock::SetInstance(&clock);
        EXPECT_STREQ(clock.GetName(), "CClock");
        EXPECT_EQ(Base::CClock::GetInstance(), &clock);
        int year, month, day, hour, minute, second;
        clock.GetLocalDateTime(year, month, day, hour, minute, second);
        EXPECT_GE(year, 120); // years since 1900
        // Months count from 1 here, unlike the 0 to 11 of the C library's tm; a second of 60
        // allows for a leap second.
        EXPECT_TRUE(month >= 1 && month <= 12);
        EXPECT_TRUE(day >= 1 && day <= 31);
        EXPECT_TRUE(hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second <= 60);
    }
    // Destroying the installed clock has cleared the instance pointer.
    EXPECT_EQ(Base::CClock::GetInstance(), nullptr);
}

TEST_F(TimeBudgetTest, SpentOnceItsTimeHasPassed)
{
    CTimeBudget budget;
    budget.Start(10000);
    // The steps add up to 9999 ticks, one short of the budget; the next tick reaches 10000 and
    // ends it, so the limit itself counts as spent.
    for (const int64_t step : {0, 4000, 4000, 1999})
    {
        time.AdvanceTicks(step);
        EXPECT_FALSE(budget.IsExhausted()) << time.NowTicks();
    }
    time.AdvanceTicks(1);
    EXPECT_TRUE(budget.IsExhausted());
    EXPECT_TRUE(budget.IsExhausted());
}

TEST_F(TimeBudgetTest, CounterGoingBackwardsEndsTheBudget)
{
    time.SetTicks(1000000);
    CTimeBudget budget;
    budget.Start(10000);
    time.AdvanceTicks(100);
    // This call matters: the counter then falls to 1000050, still after the start but below the
    // 1000100 seen here, and that step back is what ends the budget.
    EXPECT_FALSE(budget.IsExhausted());
    time.AdvanceTicks(-50);
    EXPECT_TRUE(budget.IsExhausted());
    time.AdvanceTicks(1000000);
    EXPECT_TRUE(budget.IsExhausted());
}

TEST_F(TimeBudgetTest, EmptyBudgetIsSpentAtOnce)
{
    CTimeBudget budget;
    budget.Start(0);
    // No time has passed, but 0 elapsed already reaches a budget of 0.
    EXPECT_TRUE(budget.IsExhausted());
}
