/*
 * Tests when a sense evaluates and what it streams. A recording sense stores the elapsed time of
 * each Evaluate call, so its list shows both how often Tick let it through and how much time it
 * was handed. The start delay counts as streamed state, the rate does not.
 */
#include "AI/Sense.h"
#include "AI/AIMemory.h"
#include "AI/Agent.h"
#include "Base/Stream.h"
#include "TestSupport/MemoryStream.h"

#include <gtest/gtest.h>

#include <vector>

using namespace NVumAI;

namespace
{
class CRecordingSense final : public CAISense
{
    RTTI_CLASS_IDENTITY("CRecordingSense", CAISense)

public:
    using CAISense::CAISense;
    void Evaluate(float elapsed, CAgent&) override { evaluations.push_back(elapsed); }
    std::vector<float> evaluations;
};
} // namespace

class AISense : public ::testing::Test
{
protected:
    void SetUp() override { MemStartup(); }
    void TearDown() override { MemShutdown(); }
};

TEST_F(AISense, TheScheduleFollowsTheRateAndTheStartDelay)
{
    struct SCase
    {
        const char* name;
        int rate;
        float delay;
        float dt;
        int ticks;
        std::vector<float> expected;
    };
    // Without a delay the first tick evaluates, later ones once the interval has passed. Rate 2 in
    // steps of 0.25 s runs on ticks 1, 3 and 5; rates of 0 and below use one second, so rate 0
    // runs on ticks 1, 5 and 9. The 2 s delay holds back three ticks of 0.5 s, and the fourth is
    // handed the whole 2 s.
    const SCase cases[] = {
        {"rate 90 at 30 Hz", 90, 0.0f, 1.0f / 30.0f, 3, {1.0f / 30.0f, 1.0f / 30.0f, 1.0f / 30.0f}},
        {"start delay", 90, 2.0f, 0.5f, 5, {2.0f, 0.5f}},
        {"rate 0", 0, 0.0f, 0.25f, 9, {0.25f, 1.0f, 1.0f}},
        {"negative rate", -5, 0.0f, 0.5f, 4, {0.5f, 1.0f}},
        {"rate 2", 2, 0.0f, 0.25f, 5, {0.25f, 0.5f, 0.5f}},
    };
    for (const SCase& c : cases)
    {
        CAgent agent;
        CRecordingSense sense(c.rate, c.delay);
        for (int i = 0; i < c.ticks; ++i)
            sense.Tick(agent, c.dt);
        ASSERT_EQ(sense.evaluations.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(sense.evaluations[i], c.expected[i]) << c.name << " " << i;
    }
}

TEST_F(AISense, TheStartDelayIsTheStreamedState)
{
    CRecordingSense written(90, 1.5f), read, other(30, 1.5f);
    EXPECT_TRUE(written.IsSameState(other));
    EXPECT_FALSE(written.IsSameState(read));
    NTest::CMemoryWriteStream stream;
    written.WriteState(stream);
    NLibrary::CRamStream in(stream.bytes.data(), stream.bytes.size());
    ASSERT_TRUE(read.ReadState(in));
    EXPECT_EQ(read.GetStartDelay(), 1.5f);
    // Three bytes are too few for a float, so the read fails and must leave the old delay in
    // place.
    NLibrary::CRamStream cut(stream.bytes.data(), 3);
    CRecordingSense untouched(90, 0.25f);
    EXPECT_FALSE(untouched.ReadState(cut));
    EXPECT_EQ(untouched.GetStartDelay(), 0.25f);
}
