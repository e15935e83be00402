/*
 * Runs sound instances through the designer core and checks both the states they report and what
 * is heard in the rendered mix. Tests call Start first, obtain what they need from the fixture or
 * the core, and then let time pass only through Play, which updates the core and returns the
 * samples of that stretch. A request made between two Play calls shows in a later one, and a short
 * Play whose result is dropped lets a change settle before the next one is measured. Levels are
 * compared as RMS, pitch through Frequency, and sync points through the calls RecordSync stores in
 * the fixture.
 */
#include "SoundPlaybackFixture.h"

#include "Designer/FMODdesigner_Listener.h"
#include "SoundLibrary/SoundUtilities.h"
#include "platform/Sound/SoundEvent.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace NSoundLibrary;
using NSoundTest::kPlaybackRate;

// Rising crossings per second of one channel, with a margin so dither adds none.
double Frequency(const std::vector<int16_t>& mix, int channel)
{
    constexpr int16_t kMargin = 20;
    int crossings = 0;
    // Set only once the wave has gone under -20, so a mix that begins above zero counts no
    // crossing until it has swung down and up again.
    bool below = false;
    for (size_t i = size_t(channel); i < mix.size(); i += 2)
    {
        if (mix[i] < -kMargin)
            below = true;
        else if (mix[i] > kMargin && below)
        {
            ++crossings;
            below = false;
        }
    }
    // The size is halved because the two channels are interleaved. For 0.3 s of the 440 Hz tone
    // there are 14400 frames and about 132 crossings, which gives 440; one crossing more or less
    // moves the result by about 3.3 Hz.
    return crossings / (double(mix.size() / 2) / kPlaybackRate);
}
} // namespace

class SoundInstancePlayback : public SoundPlayback
{
protected:
    struct SSyncCall
    {
        std::string name;
        int32_t position = 0;
        // The fixture's m_clock when the callback ran. Play advances it after rendering, so this
        // is the start of the 20 ms step in progress.
        double clock = 0.0;
    };

    // A plain function cannot carry the fixture, so it comes in as the context, which must be the
    // fixture itself for the cast to hold.
    static void RecordSync(const char* name, int32_t position, void* context)
    {
        auto& self = *static_cast<SoundInstancePlayback*>(context);
        self.m_syncCalls.push_back({name, position, self.m_clock});
    }

    std::shared_ptr<CFMODdesigner_SoundInstance> ToneAt(const CVector3f& position,
                                                        const std::shared_ptr<IMixer>& mixer = nullptr)
    {
        auto instance = Instance("tone", mixer);
        if (instance)
            instance->Get3DInterfacePointer()->SetPosition(position);
        return instance;
    }

    std::vector<SSyncCall> m_syncCalls;
};

TEST_F(SoundInstancePlayback, ASoundToTheRightIsLouderThereAndRisesInPitchAsTheListenerCloses)
{
    Start();
    auto tone = ToneAt({5.0f, 0.0f, 0.0f});
    ASSERT_TRUE(tone->Start());
    EXPECT_EQ(tone->GetPlayState(), CFMODdesigner_SoundInstance::E_PLAYING);
    const std::vector<int16_t> still = Play(0.3);
    // The listener faces +z with +y up, so +x is its right, and channel 1 is the right one of the
    // pair.
    EXPECT_GT(ChannelRms(still, 1), 2.0 * ChannelRms(still, 0));

    // Only the velocity is set and the listener is not moved, so the change in pitch is Doppler
    // shift. Taking sound at about 340 units a second, closing at 30 gives roughly 370 / 340, or
    // 1.09, which clears the 1.05 asked for below.
    m_core->GetListenerPointer()->SetVelocity({30.0f, 0.0f, 0.0f});
    Play(0.1);
    const std::vector<int16_t> closing = Play(0.3);
    EXPECT_GT(Frequency(closing, 1), Frequency(still, 1) * 1.05)
        << Frequency(closing, 1) << " against " << Frequency(still, 1);
    CVector3f velocity;
    m_core->GetListenerPointer()->GetVelocity(velocity);
    EXPECT_EQ(velocity.x, 30.0f) << "kept unscaled";
}

TEST_F(SoundInstancePlayback, AMixerAtHalfHalvesTheLevel)
{
    Start();
    const std::shared_ptr<IMixer> mixer = m_core->CreateMixer();
    auto tone = ToneAt({0.0f, 0.0f, 1.0f}, mixer);
    ASSERT_TRUE(tone->Start());
    Play(0.1);
    const double full = Rms(Play(0.2));
    mixer->SetVolume(0.5f);
    mixer->Apply();
    EXPECT_FLOAT_EQ(tone->GetVolume(), 0.5f);
    Play(0.1);
    const double half = Rms(Play(0.2));
    // Guards the next check, which two silent mixes would also pass, 0 against 0. The tolerance
    // there lets half lie between 0.42 and 0.58 of full.
    EXPECT_GT(full, 0.05);
    EXPECT_NEAR(half, full / 2.0, full * 0.08);
}

TEST_F(SoundInstancePlayback, ADistanceConditionSilencesBeyondItAndRevivesInsideWhileStillPlaying)
{
    Start();
    auto tone = ToneAt({0.0f, 0.0f, 100.0f});
    tone->AddPlayCondition({2, 50.0f, 2, 1});
    EXPECT_TRUE(tone->IsSilenced()) << "evaluated when added";
    ASSERT_TRUE(tone->Start());
    EXPECT_FALSE(tone->HasEvent());
    EXPECT_LT(Rms(Play(0.2)), 0.0005);

    tone->Get3DInterfacePointer()->SetPosition({0.0f, 0.0f, 10.0f});
    Play(0.1);
    EXPECT_FALSE(tone->IsSilenced());
    EXPECT_TRUE(tone->HasEvent());
    EXPECT_GT(Rms(Play(0.2)), 0.005);

    tone->Get3DInterfacePointer()->SetPosition({0.0f, 0.0f, 60.0f});
    Play(0.1);
    EXPECT_LT(Rms(Play(0.2)), 0.0005);
    // The play state is kept apart from what is heard: beyond the distance of 50 the tone is
    // silent but still playing, which lets it come back without a new Start.
    EXPECT_TRUE(tone->IsPlaying());
    EXPECT_EQ(tone->GetPlayState(), CFMODdesigner_SoundInstance::E_PLAYING);
}

TEST_F(SoundInstancePlayback, AStartFromAWorkerIsQueuedAndSoundsAfterTheNextUpdate)
{
    Start();
    auto tone = ToneAt({0.0f, 0.0f, 1.0f});
    bool answer = false;
    // Joining at once keeps the two threads from overlapping, so answer can be read below. What
    // matters is that Start is called from a thread other than the one that updates the core.
    std::thread([&] { answer = tone->Start(); }).join();
    EXPECT_TRUE(answer);
    EXPECT_EQ(tone->GetPlayState(), CFMODdesigner_SoundInstance::E_START_REQUESTED);
    EXPECT_FALSE(tone->HasEvent());
    Play(0.02);
    EXPECT_EQ(tone->GetPlayState(), CFMODdesigner_SoundInstance::E_PLAYING);
    EXPECT_GT(Rms(Play(0.2)), 0.05);
}

TEST_F(SoundInstancePlayback, AParameterSetBeforeTheEventExistsReachesItAtTheStart)
{
    Start();
    auto tone = ToneAt({0.0f, 0.0f, 1.0f});
    EXPECT_EQ(tone->GetCachedParameterCount(), 3u);
    tone->SetParameterValue(5, 1.0f);
    // Setting index 5 grows the cache to hold 0 to 5. The slots filled in on the way, such as 4,
    // read 0 and are not marked pending.
    EXPECT_EQ(tone->GetCachedParameterCount(), 6u);
    EXPECT_TRUE(tone->IsParameterPending(5));
    EXPECT_FALSE(tone->IsParameterPending(4));
    EXPECT_EQ(tone->GetParameterValue(5), 1.0f);
    EXPECT_EQ(tone->GetParameterValue(4), 0.0f);
    ASSERT_TRUE(tone->Start());
    EXPECT_FALSE(tone->IsParameterPending(5));
    EXPECT_EQ(tone->GetParameterValue(5), 1.0f) << "read back from the event";
    EXPECT_LT(Rms(Play(0.2)), 0.0005) << "parameter 5 at 1 silences the tone";
    EXPECT_EQ(tone->GetParameterIndex("p5"), 5);
    EXPECT_EQ(tone->GetParameterName(2), "p2");
    EXPECT_EQ(tone->GetNumParameters(), 6);
}

TEST_F(SoundInstancePlayback, SyncPointsCallBackAtTheirTimeAndTheEndStopsTheInstance)
{
    Start();
    auto blip = Instance("blip");
    blip->SetSyncPointCallback(&RecordSync, this);
    ASSERT_TRUE(blip->Start());
    Play(0.5);
    ASSERT_EQ(m_syncCalls.size(), 1u);
    EXPECT_EQ(m_syncCalls[0].name, "mark");
    EXPECT_EQ(m_syncCalls[0].position, 100);
    // The mark lies at 100 ms and the clock moves in steps of 20 ms, so the tolerance allows about
    // two steps either way.
    EXPECT_NEAR(m_syncCalls[0].clock, 0.1, 0.045);
    EXPECT_EQ(m_diagnostics.Count("SOUND:SOUNDINSTANCE:INFO: (blip) Syncpoint mark encountered at 100\n"), 1u)
        << m_diagnostics.Text();
    EXPECT_EQ(blip->GetPlayState(), CFMODdesigner_SoundInstance::E_STOPPED);
    EXPECT_FALSE(blip->HasEvent());
}

TEST_F(SoundInstancePlayback, StoppingWithoutImmediateEndsOnceTheEventNoLongerPlays)
{
    Start();
    auto tone = ToneAt({0.0f, 0.0f, 1.0f});
    ASSERT_TRUE(tone->Start());
    Play(0.05);
    // False here means that the instance has not stopped yet: it goes to E_STOPPING and reaches
    // E_STOPPED during the steps played next.
    EXPECT_FALSE(tone->Stop(false));
    EXPECT_EQ(tone->GetPlayState(), CFMODdesigner_SoundInstance::E_STOPPING);
    Play(0.05);
    EXPECT_EQ(tone->GetPlayState(), CFMODdesigner_SoundInstance::E_STOPPED);
    EXPECT_FALSE(tone->HasEvent());
    EXPECT_LT(Rms(Play(0.1)), 0.0005);
}

TEST_F(SoundInstancePlayback, AStopWithoutImmediateFadesOutWhileStoppingAndAnImmediateOneSilencesAtOnce)
{
    Start();
    auto fading = Instance("fading");
    fading->Get3DInterfacePointer()->SetPosition({0.0f, 0.0f, 1.0f});
    ASSERT_TRUE(fading->Start());
    const double playing = Rms(Play(0.1));
    ASSERT_GT(playing, 0.05);
    EXPECT_FALSE(fading->Stop(false));
    std::vector<double> levels;
    // Four stretches of 100 ms stay inside the 500 ms fade, so the instance has to be stopping
    // throughout, with each stretch quieter than the one before.
    for (int step = 0; step < 4; ++step)
    {
        levels.push_back(Rms(Play(0.1)));
        EXPECT_EQ(fading->GetPlayState(), CFMODdesigner_SoundInstance::E_STOPPING) << step;
        EXPECT_TRUE(fading->IsPlaying()) << step;
    }
    EXPECT_LT(levels[0], playing);
    for (size_t i = 1; i < levels.size(); ++i)
        EXPECT_LT(levels[i], levels[i - 1]) << "falling at " << i;
    // Rounded up to eight steps of 20 ms, this brings the time since Stop to 560 ms, past the end
    // of the fade.
    Play(0.15);
    EXPECT_EQ(fading->GetPlayState(), CFMODdesigner_SoundInstance::E_STOPPED);
    EXPECT_FALSE(fading->HasEvent());
    EXPECT_LT(Rms(Play(0.05)), 0.0005);

    ASSERT_TRUE(fading->Start());
    EXPECT_GT(Rms(Play(0.1)), 0.05);
    EXPECT_TRUE(fading->Stop(true));
    EXPECT_LT(RmsAfterDeclick(Play(0.02)), 0.0005) << "the next block is silent";
}

TEST_F(SoundInstancePlayback, APositionOnA2DEventForces3D)
{
    Start();
    auto blip = Instance("blip");
    ASSERT_TRUE(blip->Start());
    int32_t mode = 0;
    blip->GetEvent()->GetProperty(NPlatform::kSoundEventPropertyMode, mode);
    EXPECT_EQ(mode, NPlatform::kSoundEventMode2D);
    blip->Get3DInterfacePointer()->SetPosition({1.0f, 0.0f, 0.0f});
    // The second position finds the event already in 3D, so the warning below is expected once and
    // not twice.
    blip->Get3DInterfacePointer()->SetPosition({2.0f, 0.0f, 0.0f});
    blip->GetEvent()->GetProperty(NPlatform::kSoundEventPropertyMode, mode);
    EXPECT_EQ(mode, NPlatform::kSoundEventMode3D);
    EXPECT_EQ(m_diagnostics.Count("SOUND:SOUNDINSTANCE:WARNING: Forcing 3D-mode on event blip\n"), 1u)
        << m_diagnostics.Text();
}

TEST_F(SoundInstancePlayback, ResumingAPausedInstanceWithoutAnEventQueuesAStart)
{
    Start();
    auto tone = ToneAt({0.0f, 0.0f, 100.0f});
    // At 100 units, with the condition at 50, the tone is silenced. That is how it comes to be
    // paused without having an event.
    tone->AddPlayCondition({2, 50.0f, 2, 1});
    ASSERT_TRUE(tone->Start());
    EXPECT_TRUE(tone->SetPaused(true));
    EXPECT_EQ(tone->GetPlayState(), CFMODdesigner_SoundInstance::E_PAUSED);
    // SetPaused answers with the resulting paused state. There is no event to resume, so the
    // instance waits for a start that the next update carries out.
    EXPECT_FALSE(tone->SetPaused(false));
    EXPECT_EQ(tone->GetPlayState(), CFMODdesigner_SoundInstance::E_START_REQUESTED);
    Play(0.02);
    EXPECT_EQ(tone->GetPlayState(), CFMODdesigner_SoundInstance::E_PLAYING);
}

TEST_F(SoundInstancePlayback, PausingSilencesAndResumingPlaysOn)
{
    Start();
    auto tone = ToneAt({0.0f, 0.0f, 1.0f});
    ASSERT_TRUE(tone->Start());
    Play(0.05);
    EXPECT_TRUE(tone->SetPaused(true));
    Play(0.02);
    EXPECT_LT(Rms(Play(0.1)), 0.0005);
    EXPECT_FALSE(tone->SetPaused(false));
    EXPECT_EQ(tone->GetPlayState(), CFMODdesigner_SoundInstance::E_PLAYING);
    EXPECT_GT(Rms(Play(0.1)), 0.05);
}

TEST_F(SoundInstancePlayback, InstancesReleasedOnAWorkerWhilePlayingStopAtTheNextUpdate)
{
    Start();
    auto tone = ToneAt({0.0f, 0.0f, 1.0f});
    ASSERT_TRUE(tone->Start());
    EXPECT_GT(Rms(Play(0.1)), 0.05);
    // The pointer is moved into the lambda, and mutable allows the reset there, so the test's
    // reference goes away on the worker. The event is left with the core, which counts it as dying
    // until its next update.
    std::thread([moved = std::move(tone)]() mutable { moved.reset(); }).join();
    EXPECT_EQ(m_core->GetDyingEventCount(), 1u);
    Play(0.02);
    EXPECT_EQ(m_core->GetDyingEventCount(), 0u);
    EXPECT_LT(Rms(Play(0.1)), 0.0005);
}

TEST_F(SoundInstancePlayback, AnActiveGlobalReverbLeavesATailAndNoneOnceInactive)
{
    Start();
    const std::shared_ptr<IReverb> hall = m_core->GetReverb(0).lock();
    ASSERT_NE(hall, nullptr);
    EXPECT_EQ(m_core->GetReverbByName("hall").lock(), hall);
    EXPECT_TRUE(m_core->GetReverbByName("cave").expired());
    EXPECT_TRUE(m_core->GetReverb(7).expired());
    double tails[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        hall->SetActive(i == 0);
        auto blip = Instance("blip");
        ASSERT_TRUE(blip->Start());
        Play(0.4);
        ASSERT_FALSE(blip->IsPlaying());
        // The second reading begins 0.8 s after the first blip ended, well within the hall's decay
        // time of 3 s. Silence there means that turning the reverb inactive also cuts off a tail
        // that is already ringing.
        tails[i] = Rms(Play(0.3));
    }
    EXPECT_GT(tails[0], 0.005) << "the hall rings on after the blip";
    EXPECT_LT(tails[1], 0.0005);
}

TEST_F(SoundInstancePlayback, ABoxBetweenListenerAndSourceLowersTheLevel)
{
    Start();
    auto tone = ToneAt({0.0f, 0.0f, 10.0f});
    ASSERT_TRUE(tone->Start());
    Play(0.1);
    const double open = Rms(Play(0.2));
    SGeometryDescription box;
    box.directOcclusion = 0.7f;
    box.reverbOcclusion = 0.5f;
    // The line from the listener to the tone enters the box at z 4 and leaves it at z 6, so it
    // meets one face from outside and the other from inside.
    box.doubleSided = true;
    MakeBoxPolygons(box.polygons, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f);
    const std::shared_ptr<IGeometry> geometry = m_core->CreateGeometry(box, {0.0f, 0.0f, 5.0f});
    Play(0.1);
    const double boxed = Rms(Play(0.2));
    EXPECT_GT(open, 0.005);
    EXPECT_LT(boxed, 0.5 * open);
    geometry->SetActive(false);
    Play(0.1);
    EXPECT_NEAR(Rms(Play(0.2)), open, 0.1 * open);
}

TEST_F(SoundInstancePlayback, ASoundPlaysThroughItsSingleInstanceAndCountsItsPlayingInstances)
{
    Start();
    const auto tone = Sound("tone");
    tone->SetParameterValue(4, 0.25f);
    tone->Get3DInterfacePointer()->SetPosition({0.0f, 0.0f, 1.0f});
    EXPECT_FALSE(tone->IsPlaying());
    ASSERT_TRUE(tone->Play());
    auto extra = std::dynamic_pointer_cast<CFMODdesigner_SoundInstance>(tone->CreateInstance(nullptr));
    EXPECT_EQ(extra->GetParameterValue(4), 0.25f) << "the sound's values are copied";
    EXPECT_EQ(extra->Get3DInterfacePointer()->GetPosition().z, 1.0f);
    ASSERT_TRUE(extra->Start());
    Play(0.02);
    EXPECT_EQ(tone->GetNumPlaying(), 2);
    EXPECT_EQ(tone->GetNumInstances(), 2);
    EXPECT_GT(tone->GetMemoryFigure(), 0u);

    std::shared_ptr<ISoundInstance> copy;
    extra->Clone(copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParameterValue(4), 0.25f);
    EXPECT_FALSE(copy->IsPlaying());

    EXPECT_FALSE(tone->Stop());
    extra.reset();
    copy.reset();
    Play(0.04);
    EXPECT_EQ(tone->GetNumPlaying(), 0);
    // The sound's own instance, which Play started, is gone as well, so it does not outlive its
    // playback.
    EXPECT_EQ(tone->GetNumInstances(), 0);
}

TEST_F(SoundInstancePlayback, ReverbTargetsSwitchWhatTheyFeed)
{
    Start();
    auto* reverb = dynamic_cast<CFMODdesigner_Reverb*>(m_core->GetReverbPointer(0));
    ASSERT_NE(reverb, nullptr);
    reverb->SetTarget(2);
    EXPECT_EQ(reverb->GetTarget(), 2);
    EXPECT_FALSE(reverb->HasEventReverb()) << "an inactive reverb only records its target";
    reverb->SetActive(true);
    EXPECT_TRUE(reverb->HasEventReverb());
    reverb->SetTarget(0);
    EXPECT_FALSE(reverb->HasEventReverb());
    reverb->SetTarget(2);
    EXPECT_TRUE(reverb->HasEventReverb());
}

TEST_F(SoundInstancePlayback, GeometryKeepsNullOcclusionsAndFollowsTheListener)
{
    Start();
    SGeometryDescription description;
    description.directOcclusion = 0.3f;
    description.reverbOcclusion = 0.2f;
    description.polygons.push_back({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    auto geometry = std::dynamic_pointer_cast<CFMODdesigner_Geometry>(
        m_core->CreateGeometry(description, {1.0f, 2.0f, 3.0f}));
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->GetNumPolygons(), 1);
    const float reverb = 0.9f;
    geometry->SetOcclusion(nullptr, &reverb);
    EXPECT_EQ(geometry->GetDirectOcclusion(), 0.3f);
    EXPECT_EQ(geometry->GetReverbOcclusion(), 0.9f);

    geometry->SetFollowListener(true);
    m_core->GetListenerPointer()->SetPosition({7.0f, 0.0f, 0.0f});
    Play(0.02);
    EXPECT_EQ(geometry->GetPosition().x, 7.0f);

    SGeometryDescription crowded;
    // Twelve must not be fewer than the core's limit per geometry, or nothing would be refused and
    // the count would not equal the limit.
    for (int i = 0; i < 12; ++i)
        crowded.polygons.push_back({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    auto full = std::dynamic_pointer_cast<CFMODdesigner_Geometry>(m_core->CreateGeometry(crowded, {}));
    EXPECT_EQ(full->GetNumPolygons(), m_core->GetMaxPolygonsPerGeometry()) << "the rest are refused";
}
