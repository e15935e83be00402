#include "Kernel/VRTimeContextClock.h"

#include <gtest/gtest.h>

#include <cstdint>

using Vireo::STimeClock;

TEST(TimeContextClock, MapsInputTimesByLoopSettings)
{
    struct SCase
    {
        int32_t loopLength, loopCount;
        bool pingPong;
        int32_t offset, input;
        int32_t local;
        bool inRange;
    };
    const SCase cases[] = {
        // Play once: the end of the loop shows the end, past it stays there.
        {1000, 1, false, 0, 500, 500, true},
        {1000, 1, false, 0, 1000, 1000, true},
        {1000, 1, false, 0, 1700, 1000, false},
        {1000, 1, false, 0, -5, 0, false},
        // Loop for ever.
        {1000, 0, false, 0, 2500, 500, true},
        {1000, 0, false, 0, 3000, 0, true},
        // Back and forth for ever.
        {1000, 0, true, 0, 1200, 800, true},
        {1000, 0, true, 0, 2200, 200, true},
        {1000, 0, true, 0, 1000, 1000, true},
        // Forward once, back once, then held at the start.
        {1000, 2, true, 0, 2000, 0, true},
        {1000, 2, true, 0, 2600, 0, false},
        {1000, 2, true, 0, 1500, 500, true},
        // No loop length: shifted only, raised to 0 when negative.
        {0, 1, false, 0, 123456, 123456, true},
        {0, 0, true, -50, 20, 0, false},
        {0, 1, false, 300, 200, 500, true},
        // Loop count times length beyond 32 bits does not wrap the end.
        {2000000000, 2, true, 0, 1500000000, 1500000000, true},
        // A negative loop length (bad data) counts as none.
        {-1000, 1, false, 0, 2500, 2500, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "length " << c.loopLength << " count " << c.loopCount << " ping-pong " << c.pingPong
                     << " offset " << c.offset << " input " << c.input);
        STimeClock clock;
        clock.Init(c.loopLength, c.loopCount, c.pingPong);
        clock.m_Offset = c.offset;
        EXPECT_EQ(clock.GetLocalTime(c.input), c.local);
        EXPECT_EQ(clock.m_InRange, c.inRange);
    }
}

TEST(TimeContextClock, InitResetsEverything)
{
    STimeClock clock;
    clock.m_Rate = 3.0f;
    clock.m_Offset = 9;
    clock.m_PendingSet = true;
    clock.m_InRange = false;
    clock.Init(250, 3, true);
    EXPECT_EQ(clock.m_LoopLength, 250);
    EXPECT_EQ(clock.m_LoopCount, 3);
    EXPECT_TRUE(clock.m_PingPong);
    EXPECT_EQ(clock.m_Rate, 1.0f);
    EXPECT_EQ(clock.m_Offset, 0);
    EXPECT_FALSE(clock.m_PendingSet);
    EXPECT_EQ(clock.m_LocalTime, 0);
    EXPECT_TRUE(clock.m_InRange);
}

TEST(TimeContextClock, SetLocalTimeReanchorsTheOffset)
{
    STimeClock clock;
    clock.Init(0, 0, false);
    clock.SetLocalTime(400);
    EXPECT_TRUE(clock.m_PendingSet);
    EXPECT_EQ(clock.GetLocalTime(1000), 400);
    EXPECT_EQ(clock.m_Offset, -600);
    EXPECT_FALSE(clock.m_PendingSet);
    EXPECT_EQ(clock.GetLocalTime(1100), 500) << "runs on from the requested time";

    // The requested time is also wrapped like any other.
    clock.Init(1000, 0, false);
    clock.SetLocalTime(2300);
    EXPECT_EQ(clock.GetLocalTime(50), 300);
}

TEST(TimeContextClock, RateScalesTheShiftedTime)
{
    STimeClock clock;
    clock.Init(0, 0, false);
    clock.m_Rate = 2.0f;
    clock.m_Offset = 100;
    EXPECT_EQ(clock.GetLocalTime(150), 500);
    // A requested time is divided by the rate first, so the clock shows it.
    clock.SetLocalTime(1000);
    EXPECT_EQ(clock.GetLocalTime(300), 1000);
    EXPECT_EQ(clock.m_Offset, 200);
    // A zero rate yields time 0 rather than undefined arithmetic.
    clock.m_Rate = 0.0f;
    clock.SetLocalTime(1000);
    EXPECT_EQ(clock.GetLocalTime(300), 0);
}
