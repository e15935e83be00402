/*
 * Checks the world clock: how real time becomes world hours, how the date rolls over, and what is
 * saved and loaded. Advance takes its step from the global clock instance, AdvanceBy takes real
 * seconds directly, and NormalizeDate can be called by itself to test the rollover. The save tests
 * go through CSaveContainer, whose capacity and patching rules are tested at the end.
 */
#include "GameSystem/World/WorldTime.h"

#include "Base/Clock.h"
#include "Base/Hash.h"
#include "GameSystem/Saves/SaveContainer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct SDate
{
    int day;
    int year;
    float timeOfDay;
};

// Runs a single NormalizeDate on a fresh object, so a table row shows the effect of exactly one
// call.
SDate Normalized(int day, int year, float timeOfDay)
{
    CWorldTime time;
    time.day = day;
    time.year = year;
    time.timeOfDay = timeOfDay;
    time.NormalizeDate();
    return {time.day, time.year, time.timeOfDay};
}
} // namespace

// Installs a clock for the tests that need one. The destructor body runs before the members are
// destroyed, so the global pointer is cleared while the clock still exists.
class WorldTimeClock : public ::testing::Test
{
protected:
    WorldTimeClock() { Base::CClock::SetInstance(&clock); }
    ~WorldTimeClock() override { Base::CClock::SetInstance(nullptr); }

    Base::CClock clock; // never updated: its frame time stays at 1/60 s
    CWorldTime time;
};

TEST(WorldTime, StartsStoppedOnDay128Of2003AtEleven)
{
    CWorldTime time;
    EXPECT_STREQ(time.GetName(), "CWorldTime");
    EXPECT_EQ(time.hoursPerDay, 24);
    EXPECT_EQ(time.daysPerYear, 365);
    EXPECT_EQ(time.monthsPerYear, 12);
    EXPECT_EQ(time.year, 2003);
    EXPECT_EQ(time.day, 128);
    EXPECT_FLOAT_EQ(time.timeOfDay, 11.0f);
    EXPECT_FLOAT_EQ(time.timeScale, 1.0f);
    EXPECT_FALSE(time.running);
}

// 60 * 3600 steps of 1/60 s make 3600 real seconds, and the world runs twice as fast at scale 1.
// The loose tolerance leaves room for rounding over 216000 float additions.
TEST_F(WorldTimeClock, OneRealHourAtSixtyFramesIsTwoWorldHours)
{
    time.Advance();
    EXPECT_FLOAT_EQ(time.timeOfDay, 11.0f); // stopped
    time.running = true;
    time.timeOfDay = 0.0f;
    for (int frame = 0; frame < 60 * 3600; ++frame)
        time.Advance();
    EXPECT_NEAR(time.timeOfDay, 2.0f, 0.01f);
    EXPECT_EQ(time.day, 128);
}

TEST_F(WorldTimeClock, PausedClockStillMovesTheWorldALittle)
{
    time.running = true;
    time.timeScale = 4.0f;
    time.timeOfDay = 1.0f;
    clock.Pause();
    time.Advance();
    EXPECT_FLOAT_EQ(time.timeOfDay, 1.0f + 4.0f * 0.000001f / 3600.0f * 2.0f);
    clock.Resume();
}

// Relies on no clock instance being set, which is why the fixture above clears its own.
TEST(WorldTime, WithoutAClockNothingMoves)
{
    CWorldTime time;
    time.running = true;
    time.Advance();
    EXPECT_FLOAT_EQ(time.timeOfDay, 11.0f);
}

TEST(WorldTime, NormalizeDateStepsOnceEachWay)
{
    struct SCase
    {
        int day, year;
        float timeOfDay;
        SDate expected;
    };
    const SCase cases[] = {
        {128, 2003, 12.0f, {128, 2003, 12.0f}},  {128, 2003, 24.0f, {129, 2003, 0.0f}},
        {128, 2003, 24.01f, {129, 2003, 0.01f}}, {128, 2003, -1.0f, {127, 2003, 23.0f}},
        {365, 2003, 25.0f, {1, 2004, 1.0f}},     {0, 2003, 5.0f, {0, 2003, 5.0f}},       // day 0 stays
        {0, 2003, -2.0f, {365, 2002, 22.0f}},    {128, 2003, 50.0f, {129, 2003, 26.0f}}, // one day per call
        {366, 2003, 1.0f, {1, 2004, 1.0f}},
    };
    for (const SCase& c : cases)
    {
        const SDate date = Normalized(c.day, c.year, c.timeOfDay);
        EXPECT_EQ(date.day, c.expected.day) << c.day << " " << c.timeOfDay;
        EXPECT_EQ(date.year, c.expected.year) << c.day << " " << c.timeOfDay;
        EXPECT_NEAR(date.timeOfDay, c.expected.timeOfDay, 1e-4f) << c.day << " " << c.timeOfDay;
    }
    // The second call finishes what the first left over: 50, 26, 2 hours, and day 128 becomes 130.
    CWorldTime time;
    time.timeOfDay = 50.0f;
    time.NormalizeDate();
    time.NormalizeDate();
    EXPECT_FLOAT_EQ(time.timeOfDay, 2.0f);
    EXPECT_EQ(time.day, 130);
}

TEST(WorldTime, AdvancePastMidnight)
{
    CWorldTime time;
    time.running = true;
    time.timeOfDay = 23.99f;
    // This is 36 real seconds: 23.99 + 0.02 passes midnight by 0.01.
    time.AdvanceBy(0.02f * 3600.0f / 2.0f); // 0.02 world hours
    EXPECT_EQ(time.day, 129);
    EXPECT_NEAR(time.timeOfDay, 0.01f, 1e-4f);
}

// Only the time of day and the scale are stored; day and year of the loaded object keep their
// starting values.
TEST(WorldTime, SaveAndLoadTimeOfDayAndScale)
{
    CSaveContainer container;
    CWorldTime saved;
    saved.timeOfDay = 18.5f;
    saved.timeScale = 4.0f;
    saved.day = 200;
    saved.year = 2010;
    saved.Save(container);
    ASSERT_EQ(container.GetEntries().size(), 1u);
    // The record's key is the hash of the name without the leading C, so it differs from what
    // GetName returns.
    EXPECT_EQ(container.GetEntries()[0].keyLow, HashLittle("WorldTime", 9, 0));
    EXPECT_EQ(container.GetEntries()[0].keyHigh, 0u);
    // Two fields, each with 6 bytes of overhead and a 4 byte float: 20 bytes.
    EXPECT_EQ(container.GetEntries()[0].size, 2u * (6 + 4));

    CWorldTime loaded;
    EXPECT_TRUE(loaded.Load(container));
    EXPECT_FLOAT_EQ(loaded.timeOfDay, 18.5f);
    EXPECT_FLOAT_EQ(loaded.timeScale, 4.0f);
    EXPECT_EQ(loaded.day, 128);
    EXPECT_EQ(loaded.year, 2003);

    // Saving again patches the record in place.
    saved.timeOfDay = 6.0f;
    saved.Save(container);
    EXPECT_EQ(container.GetEntries().size(), 1u);
    EXPECT_TRUE(loaded.Load(container));
    EXPECT_FLOAT_EQ(loaded.timeOfDay, 6.0f);
}

// A missing record makes Load return false, while a missing or unusable field only leaves its
// member alone.
TEST(WorldTime, LoadKeepsMembersForMissingRecordsAndFields)
{
    CSaveContainer container;
    CWorldTime time;
    EXPECT_FALSE(time.Load(container));
    EXPECT_FLOAT_EQ(time.timeOfDay, 11.0f);

    // Only the scale, and a time of day of the wrong size.
    const float scale = 3.0f;
    const double wide = 20.0;
    container.BeginObject(CWorldTime::GetSaveKey(), 0);
    // Field 0 is the time of day; 8 bytes don't match the 4 byte float, so 11.0 stays.
    container.WriteField(0, &wide, sizeof(wide));
    container.WriteField(1, &scale, sizeof(scale));
    container.EndObject();
    EXPECT_TRUE(time.Load(container));
    EXPECT_FLOAT_EQ(time.timeOfDay, 11.0f);
    EXPECT_FLOAT_EQ(time.timeScale, 3.0f);
}

// An object that doesn't fit is dropped whole, including the fields that were accepted before the
// failure.
TEST(SaveContainer, FullContainerRefusesTheObject)
{
    CSaveContainer container;
    std::vector<uint8_t> big(CSaveContainer::kDataCapacity - 100, 1);
    container.BeginObject(1, 0);
    EXPECT_TRUE(container.WriteField(0, big.data(), static_cast<uint32_t>(big.size())));
    container.EndObject();
    const size_t used = container.GetDataUsed();

    container.BeginObject(2, 0);
    EXPECT_TRUE(container.WriteField(0, big.data(), 10));
    // Fewer than 200 bytes remain, since the first object left 100 at most.
    EXPECT_FALSE(container.WriteField(1, big.data(), 200));
    container.EndObject();
    EXPECT_EQ(container.GetEntries().size(), 1u);
    EXPECT_EQ(container.GetDataUsed(), used);
    EXPECT_FALSE(container.OpenObject(2, 0));

    // Patching refuses a different length.
    container.BeginObject(1, 0);
    EXPECT_FALSE(container.WriteField(0, big.data(), 4));
    container.EndObject();
    int32_t value = 0;
    ASSERT_TRUE(container.OpenObject(1, 0));
    // The stored field is far longer than four bytes, so reading it as an integer is refused.
    EXPECT_FALSE(container.ReadInt32(0, value));
}
