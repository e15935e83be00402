/*
 * Tests the timing and lookup parts of the library: curve segments and envelopes, tables that map
 * connections to parameters, key-off schedules and multi-cursor sequences. The first three are
 * plain values checked directly or against a fake instance. Sequences need a core, so their
 * fixture puts a fake sound into a scripted bank and the tests watch the instances it makes. A
 * trigger arms a track, Update counts its delay down and starts an instance, and later updates
 * return the sequence to idle.
 */
#include "FakeSoundInstance.h"
#include "ScriptedSoundCore.h"
#include "SoundProjectFixture.h"

#include "SoundLibrary/SoundContainers.h"
#include "SoundLibrary/SoundEnvelopes.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

namespace
{
using namespace NSoundTest;

TEST(SoundCurves, SegmentShapesAndEnvelopeValues)
{
    struct SCase
    {
        int32_t shape;
        float x;
        float value;
    };
    // The segment is 2 long and runs from 0 to 1, so x = 1 is halfway: shape 0 gives 0.5, shape 1
    // gives 0.5 * 0.5 = 0.25 and shape 2 gives 1 - 0.25 = 0.75. The unknown shape 7 gives the end
    // value, and an x before the start is held at the start value.
    for (const SCase& c : {SCase{2, 1.0f, 0.75f}, SCase{1, 1.0f, 0.25f}, SCase{0, 1.0f, 0.5f},
                           SCase{7, 1.0f, 1.0f}, SCase{1, -1.0f, 0.0f}, SCase{1, 2.0f, 1.0f}})
        EXPECT_FLOAT_EQ((SCurveSegment{c.shape, 2.0f, 0.0f, 1.0f}.Evaluate(c.x)), c.value)
            << c.shape << " " << c.x;

    // Segment values are offsets that add up on the start value. At 1.0 the first segment is
    // complete, 0.5 + 1 = 1.5; at 1.5 half of the second is added, 1.5 - 0.25 = 1.25.
    const std::shared_ptr<IEnvelope> envelope =
        CreateMultiSlopedEnvelope({0.5f, {{0, 1.0f, 0.0f, 1.0f}, {0, 1.0f, 0.0f, -0.5f}}});
    EXPECT_FLOAT_EQ(envelope->GetLength(), 2.0f);
    EXPECT_FLOAT_EQ(envelope->Evaluate(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(envelope->Evaluate(1.0f), 1.5f);
    EXPECT_FLOAT_EQ(envelope->Evaluate(1.5f), 1.25f);
    EXPECT_FLOAT_EQ(envelope->Evaluate(2.0f), 1.0f) << "the end value, start value included";

    const std::shared_ptr<IEnvelope> fade = CreateMultiSlopedEnvelope({1.0f, {{0, 1.0f, 0.0f, -1.0f}}});
    EXPECT_FLOAT_EQ(fade->Evaluate(5.0f), 0.0f) << "a fade from 1 to 0 ends at 0";
    // Without segments the start value is the result, even for a negative time.
    EXPECT_FLOAT_EQ(CreateMultiSlopedEnvelope({0.5f, {}})->Evaluate(-1.0f), 0.5f);
    // A reference without an envelope gives the neutral factor 1, not 0.
    EXPECT_FLOAT_EQ((SEnvelopeReference{nullptr, 3.0f}.GetValue()), 1.0f);
}

TEST(SoundConnectionSetups, LoadLookupAndRefuseOutOfRangeIndices)
{
    NTest::CDiagnostics diagnostics;
    CPropertyContainer setups;
    CPropertyContainer& first = setups.CreateChild(Key("a"));
    first.SetInt(Key("id"), 2);
    CPropertyContainer& connections = first.CreateChild(Key("connections"));
    connections.SetString(Key("x"), "3:7");
    connections.SetInt(Key("y"), 5); // not a text
    CPropertyContainer& bad = setups.CreateChild(Key("b"));
    bad.SetInt(Key("id"), 1);
    CPropertyContainer& badConnections = bad.CreateChild(Key("connections"));
    // Two of the three texts have an index out of range, one below and one above; only "0:9" may
    // be stored.
    badConnections.SetString(Key("x"), "-1:5");
    badConnections.SetString(Key("y"), "70000:5");
    badConnections.SetString(Key("z"), "0:9");
    setups.CreateChild(Key("c")).SetInt(Key("id"), 70000);

    CConnectionSetups table;
    table.Load(setups);
    // The highest accepted id is 2, so the table has three setups. The id 70000 is refused and
    // must not make it grow.
    ASSERT_EQ(table.GetSize(), 3u);
    // The list grows to reach index 3, and connections without a text hold -1.
    EXPECT_EQ(table.GetSetup(2), (std::vector<int32_t>{-1, -1, -1, 7}));
    // The refused texts set nothing, yet the list still has three elements, all -1 except the
    // first.
    EXPECT_EQ(table.GetSetup(1), (std::vector<int32_t>{9, -1, -1}));
    EXPECT_TRUE(diagnostics.Saw("\"-1:5\" left out"));
    EXPECT_TRUE(diagnostics.Saw("(70000)"));

    struct SLookup
    {
        int32_t setup;
        int32_t connection;
        int32_t parameter;
    };
    // After the one hit come an unconnected index, an index past the end of the list, a setup past
    // the end of the table, a negative setup and a negative connection. All of them answer -1.
    for (const SLookup& l : {SLookup{2, 3, 7}, SLookup{2, 0, -1}, SLookup{2, 4, -1}, SLookup{3, 0, -1},
                             SLookup{-1, 0, -1}, SLookup{1, -1, -1}})
        EXPECT_EQ(table.Lookup(l.setup, l.connection), l.parameter) << l.setup << ":" << l.connection;

    CFakeSoundInstance instance;
    table.Set(instance, 2, 3, 0.5f);
    // Connection 1 of setup 2 leads to -1, so this value must not reach the instance.
    table.Set(instance, 2, 1, 0.25f);
    EXPECT_EQ(instance.parameters, (std::map<int32_t, float>{{7, 0.5f}}));
}

TEST(SoundKeyOffSchedule, FiresAtItsOffsetsAndTheRestOnEnd)
{
    CFakeSoundInstance instance;
    SKeyOffSchedule schedule{0, {0.5f, 1.0f, 2.0f}, true};
    // 0.7 passes the offset 0.5 only. The next call reaches 1.0 but not 2.0, which makes two
    // key-offs.
    schedule.Advance(instance, 4, 0.7f);
    EXPECT_EQ(instance.keyOffs.size(), 1u);
    schedule.Advance(instance, 4, 1.0f);
    EXPECT_EQ(instance.keyOffs.size(), 2u);
    // Finish raises the count from two to four, one more than the number of offsets, and each
    // key-off carries the 4 passed in.
    schedule.Finish(instance, 4);
    EXPECT_EQ(instance.keyOffs, (std::vector<int32_t>{4, 4, 4, 4}));
    // With the flag off, Finish sends nothing, although the offset 0.5 has not fired.
    SKeyOffSchedule quiet{0, {0.5f}, false};
    quiet.Finish(instance, 4);
    EXPECT_EQ(instance.keyOffs.size(), 4u);
}

class MultiCursorSequences : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSoundSystemCore::GetInstance();
        // The bank shares ownership of m_sound, so a test can look at the instances in made while
        // the sequence uses the same sound through the core.
        ScriptedCore().AddBank(3).sounds[1] = m_sound;
    }

    CMultiCursorSequence::CTrack Track(float delay, int32_t firstTrigger, int32_t repeats, bool exclusive)
    {
        // The 3 and 1 must match the bank and sound set up above. The last value in the second
        // group is the track's level: triggers with a higher level pass it by.
        return CMultiCursorSequence::CTrack({3, 1, 0, {}}, {delay, firstTrigger, repeats, exclusive, 1}, 2,
                                            0);
    }

    CScriptedSoundSystem m_system;
    std::shared_ptr<CFakeSound> m_sound = std::make_shared<CFakeSound>();
};

TEST_F(MultiCursorSequences, TriggersPlayAfterTheirDelayAndTheSequenceEndsIdle)
{
    CMultiCursorSequence sequence;
    sequence.AddTrack(Track(0.5f, 0, 1, false));
    int made = 0;
    // The lambda captures nothing, so the counter travels through the user pointer.
    sequence.GetTrack(0).SetInstanceCallback([](const std::shared_ptr<ISoundInstance>&,
                                                CMultiCursorSequence::CTrack&,
                                                void* user) { ++*static_cast<int*>(user); },
                                             &made);
    // The sequence runs even though no track accepted the trigger, so it is set back to idle
    // before the next try.
    sequence.SetState(CMultiCursorSequence::E_TRIGGER, 2);
    EXPECT_EQ(sequence.GetState(), CMultiCursorSequence::E_RUNNING);
    EXPECT_EQ(sequence.GetTrack(0).GetCountdownCount(), 0u) << "level 2 is above the track's 1";
    sequence.SetState(CMultiCursorSequence::E_IDLE);
    sequence.SetState(CMultiCursorSequence::E_TRIGGER, 1);
    // The single repeat is used up when the trigger is accepted, not when the sound starts.
    EXPECT_EQ(sequence.GetTrack(0).GetRepeatsLeft(), 0);
    // The delay is 0.5, so the first 0.25 must make nothing and the second must start the
    // instance.
    sequence.Update(0.25f);
    EXPECT_TRUE(m_sound->made.empty());
    sequence.Update(0.25f);
    ASSERT_EQ(m_sound->made.size(), 1u);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(m_sound->made[0]->starts, 1);
    EXPECT_EQ(sequence.GetState(), CMultiCursorSequence::E_RUNNING) << "its instance plays";
    // The sequence goes idle only in an Update that finds the instance no longer playing.
    m_sound->made[0]->playing = false;
    sequence.Update(0.1f);
    EXPECT_EQ(sequence.GetState(), CMultiCursorSequence::E_IDLE);
    sequence.SetState(CMultiCursorSequence::E_TRIGGER, 0);
    EXPECT_EQ(sequence.GetTrack(0).GetCountdownCount(), 0u) << "no repeats left";
}

TEST_F(MultiCursorSequences, AWaitingTrackKeepsTheSequenceRunningUntilStopped)
{
    CMultiCursorSequence sequence;
    // With firstTrigger at 2, the first trigger leaves the track waiting instead of playing.
    sequence.AddTrack(Track(0.0f, 2, -1, true));
    EXPECT_TRUE(sequence.HasExclusiveTrack());
    sequence.SetState(CMultiCursorSequence::E_TRIGGER, 0);
    EXPECT_TRUE(sequence.GetTrack(0).IsWaiting());
    sequence.Update(1.0f);
    EXPECT_EQ(sequence.GetState(), CMultiCursorSequence::E_RUNNING);
    sequence.Stop();
    EXPECT_FALSE(sequence.GetTrack(0).IsWaiting());
    // Stop ends the waiting, and the following Update then brings the sequence to idle.
    sequence.Update(1.0f);
    EXPECT_EQ(sequence.GetState(), CMultiCursorSequence::E_IDLE);

    // Third trigger: past firstTrigger, the exclusive track plays once while
    // its instance plays.
    for (int i = 0; i < 3; ++i)
    {
        sequence.SetState(CMultiCursorSequence::E_TRIGGER, 0);
        sequence.SetState(CMultiCursorSequence::E_RUNNING);
    }
    // Asks for another play while the exclusive track's instance is still playing; the total must
    // stay at one instance.
    sequence.GetTrack(0).Play();
    sequence.Update(0.0f);
    EXPECT_EQ(m_sound->made.size(), 1u);
    sequence.SetState(CMultiCursorSequence::E_PAUSED);
    EXPECT_TRUE(m_sound->made[0]->paused);
    sequence.SetState(CMultiCursorSequence::E_RESUME);
    EXPECT_FALSE(m_sound->made[0]->paused);
    sequence.Stop();
    EXPECT_EQ(m_sound->made[0]->stops, std::vector<bool>{false}) << "an exclusive track stops its instances";
}
} // namespace
