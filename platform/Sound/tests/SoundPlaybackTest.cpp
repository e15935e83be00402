/*
 * Plays events through the fixture and checks what comes out: level, balance and pitch are
 * measured in the rendered mix, while states, result codes and callbacks are asked of the event
 * system. A test calls Start, takes an event and sets it up before starting it, then renders with
 * Play, as the sound stands still between Play calls. Play times are chosen against the length of
 * the sound, so that silence or a stopped state has only the cause under test. After a gain change
 * a short Play is often thrown away before measuring.
 */
#include "SoundPlaybackFixture.h"

using namespace NPlatform;

TEST_F(SoundPlaybackTest, A3DSoundToTheRightIsLouderOnTheRight)
{
    Start();
    CSoundEvent* noise = Take("noise");
    // Five units along +x, which is to the right of a listener facing +z in the default
    // left-handed coordinates.
    const float right[3] = {5.0f, 0.0f, 0.0f};
    noise->Set3DAttributes(right, nullptr);
    ASSERT_EQ(noise->Start(), kSoundOk);
    const std::vector<int16_t> mix = Play(0.2);
    EXPECT_GT(ChannelRms(mix, 1), 2.0 * ChannelRms(mix, 0));
}

// The noise loops and fades out over 500 ms when a stop is not immediate.
TEST_F(SoundPlaybackTest, AStopThatIsNotImmediateFadesOutOverTheEventsFadeTime)
{
    for (const bool immediate : {false, true})
    {
        SCOPED_TRACE(immediate ? "immediate" : "fading");
        Start();
        CSoundEvent* noise = Take("noise");
        const float ahead[3] = {0.0f, 0.0f, 2.0f};
        noise->Set3DAttributes(ahead, nullptr);
        ASSERT_EQ(noise->Start(), kSoundOk);
        const double playing = ChannelRms(Play(0.2), 0);
        // The later checks compare with this level, so the noise must be clearly audible to begin
        // with.
        ASSERT_GT(playing, 0.05);
        ASSERT_EQ(noise->Stop(immediate), kSoundOk);
        uint32_t state = 0;
        if (immediate)
        {
            // One 20 ms block is rendered, and its first 128 of 960 frames are left out of the
            // measurement.
            EXPECT_LT(ChannelRmsAfterDeclick(Play(0.02), 0), 0.001) << "the next block is silent";
            noise->GetState(state);
            EXPECT_FALSE(state & kSoundEventStatePlaying);
            // The loop's next pass builds a new event system, so neither the stopped event nor its
            // settings reach it.
            m_events.reset();
            continue;
        }
        std::vector<double> levels;
        // Four windows of 0.1 s cover the first 0.4 s of the 0.5 s fade, so the event must still
        // be playing after the last of them.
        for (int step = 0; step < 4; ++step)
        {
            levels.push_back(ChannelRms(Play(0.1), 0));
            noise->GetState(state);
            EXPECT_TRUE(state & kSoundEventStatePlaying) << "still playing while it fades, at " << step;
        }
        EXPECT_LT(levels[0], playing);
        for (size_t i = 1; i < levels.size(); ++i)
            EXPECT_LT(levels[i], levels[i - 1]) << "falling at " << i;
        EXPECT_GT(levels[3], 0.01) << "not yet silent before 0.5 s";
        // Rounded up to whole steps this is 0.16 s, which brings the time since the stop to 0.56
        // s, past the end of the fade.
        Play(0.15);
        noise->GetState(state);
        EXPECT_FALSE(state & kSoundEventStatePlaying) << "stopped once faded";
        EXPECT_LT(ChannelRms(Play(0.05), 0), 0.001);
        m_events.reset();
    }
}

// The sine of the generated bank is 1 s long.
TEST_F(SoundPlaybackTest, ANegativeFadeStopsAtOnceAndOneLongerThanTheSoundIsCutToIt)
{
    SSoundEventDesc negative;
    negative.name = "negative";
    negative.samples = {{0, 0}};
    negative.fadeOutMs = -20;
    SSoundEventDesc tooLong = negative;
    tooLong.name = "too_long";
    // Looping keeps the sound's own end out of the test: only the fade can stop this event.
    tooLong.looping = true;
    tooLong.fadeOutMs = 5000;
    SSoundProjectDesc fades;
    fades.name = "fades";
    fades.sampleBanks = {"generated.fsb"};
    fades.groups = {{"g", {negative, tooLong}}};
    // The file must be in place before Load. Its name carries the "sound" folder because Start
    // makes that the media path.
    CMemoryFiles::Get().Put("sound/fades.sproj", WriteSoundProject(fades));
    Start();
    CSoundProject* project = nullptr;
    ASSERT_EQ(m_events->Load("fades.sproj", &project), kSoundOk);
    CSoundEventGroup* group = project->GetGroup("g");
    ASSERT_EQ(group->LoadEventData(ESoundEventResource::Samples, ESoundLoadMode::Blocking), kSoundOk);
    // Loading turns the -20 ms into 0, a stop at once, and reports it in a diagnostic line.
    EXPECT_EQ(group->GetEventInfo(0)->fadeOutMs, 0);
    EXPECT_NE(Diagnostics().find("\"negative\" fades out over -20 ms"), std::string::npos) << Diagnostics();

    CSoundEvent* sine = nullptr;
    ASSERT_EQ(group->GetEventByIndex(1, kSoundEventModeNonBlocking, &sine), kSoundOk);
    ASSERT_EQ(sine->Start(), kSoundOk);
    Play(0.1);
    sine->Stop(false);
    uint32_t state = 0;
    // 0.8 s into a fade cut from 5 s to 1 s, the event is still playing. The 0.3 s rendered next
    // make 1.1 s, enough for the cut fade but far too little for the 5 s asked for.
    Play(0.8);
    sine->GetState(state);
    EXPECT_TRUE(state & kSoundEventStatePlaying);
    Play(0.3);
    sine->GetState(state);
    EXPECT_FALSE(state & kSoundEventStatePlaying) << "faded within the sound's own second";
    EXPECT_NE(Diagnostics().find("\"too_long\" fades out over 5000 ms, longer than its 1000 ms"),
              std::string::npos)
        << Diagnostics();
}

TEST_F(SoundPlaybackTest, A2DEventPannedLeftIsOnlyOnTheLeft)
{
    Start();
    CSoundEvent* sine = Take("sine");
    sine->SetPan(-1.0f);
    ASSERT_EQ(sine->Start(), kSoundOk);
    const std::vector<int16_t> mix = Play(0.2);
    // The lower bound on the left shows that the sine is really heard; without it a silent mix
    // would pass the check on the right.
    EXPECT_GT(ChannelRms(mix, 0), 0.1);
    EXPECT_LT(ChannelRms(mix, 1), 0.001);
}

TEST_F(SoundPlaybackTest, PitchRisesAsTheListenerClosesIn)
{
    Start();
    CSoundEvent* sine = Take("sine");
    int32_t mode = 0;
    sine->GetProperty(kSoundEventPropertyMode, mode);
    EXPECT_EQ(mode, kSoundEventMode2D);
    // The sine is a 2D event by default, and it needs a place in the world before the listener's
    // speed can change its pitch.
    ASSERT_EQ(sine->SetProperty(kSoundEventPropertyMode, kSoundEventMode3D), kSoundOk);
    const float ahead[3] = {0.0f, 0.0f, 30.0f};
    sine->Set3DAttributes(ahead, nullptr);
    ASSERT_EQ(sine->Start(), kSoundOk);
    // Two measurements of 0.4 s fit within the sine's 1 s, so the second one does not run into its
    // end.
    const double still = Frequency(Play(0.4), 0);

    // Only the listener's velocity is given, 30 units per second towards the sound.
    const float closing[3] = {0.0f, 0.0f, 30.0f};
    m_events->Set3DListenerAttributes(nullptr, closing, nullptr, nullptr);
    const double moving = Frequency(Play(0.4), 0);
    EXPECT_NEAR(still, 440.0, 10.0);
    // OpenAL's default speed of sound is 343.3 units per second. Closing in at 30 raises the pitch
    // by 373.3 / 343.3, about 1.087, so 440 Hz becomes about 478 Hz.
    EXPECT_NEAR(moving, 440.0 * (343.3 + 30.0) / 343.3, 10.0);
}

TEST_F(SoundPlaybackTest, ACopyBeyondTheAudibleChannelsRunsVirtualUntilOneFrees)
{
    // One audible channel for two events, so one of them has to run without being heard.
    Start(1);
    CSoundEvent* sine = Take("sine");   // 1 s at full volume
    CSoundEvent* chirp = Take("chirp"); // quieter
    const float near[3] = {0.0f, 0.0f, 1.0f};
    chirp->Set3DAttributes(near, nullptr);
    chirp->KeyOff(0); // past its sustain point
    ASSERT_EQ(sine->Start(), kSoundOk);
    ASSERT_EQ(chirp->Start(), kSoundOk);
    Play(0.1);
    int32_t channels = 0;
    m_events->GetSystemObject().GetChannelsPlaying(channels);
    // Only the audible event holds a channel, while the count of playing events below includes the
    // virtual one too.
    EXPECT_EQ(channels, 1);
    SSoundEventSystemInfo info;
    m_events->GetInfo(info);
    EXPECT_EQ(info.numPlayingEvents, 2);

    // With the 0.1 s already played this makes 1.1 s, so the 1 s sine has ended and freed its
    // channel.
    Play(1.0);
    EXPECT_TRUE(Called(sine, kSoundEventCallbackFinished));
    const std::vector<int16_t> later = Play(0.2);
    EXPECT_GT(ChannelRms(later, 0), 0.05) << "the chirp took the free channel";
}

TEST_F(SoundPlaybackTest, MaximumPlaybacksFailOrStealTheOldest)
{
    Start();
    CSoundEvent* first = Take("noise"); // two at most, then fail
    CSoundEvent* second = Take("noise");
    ASSERT_NE(second, nullptr);
    CSoundEvent* third = nullptr;
    int32_t index = -1;
    m_tones->FindEvent("noise", index);
    // Neither copy has been started, so the limit counts copies that were handed out, not those
    // that sound. On refusal the pointer stays null.
    EXPECT_EQ(m_tones->GetEventByIndex(index, kSoundEventModeNonBlocking, &third), kSoundEventFailed);
    EXPECT_EQ(third, nullptr);
    first->Release();
    EXPECT_EQ(m_tones->GetEventByIndex(index, kSoundEventModeNonBlocking, &third), kSoundOk);

    CSoundEvent* older = Take("sine"); // one at most, the oldest is stolen
    older->Start();
    Play(0.05);
    // The newer copy is never started: taking it is enough to stop the older one and to send it
    // the stolen callback.
    CSoundEvent* newer = Take("sine");
    ASSERT_NE(newer, nullptr);
    Play(0.05);
    EXPECT_TRUE(Called(older, kSoundEventCallbackStolen));
    uint32_t state = 0;
    older->GetState(state);
    EXPECT_FALSE(state & kSoundEventStatePlaying);
}

TEST_F(SoundPlaybackTest, SyncPointsFireOnTimeAndASustainHoldsUntilKeyOff)
{
    Start();
    CSoundEvent* chirp = Take("chirp");
    ASSERT_EQ(chirp->Start(), kSoundOk);
    // 2 s is longer than the chirp would run by itself, so a chirp that still plays is being held
    // and has not merely yet to finish.
    Play(2.0);
    uint32_t state = 0;
    chirp->GetState(state);
    EXPECT_TRUE(state & kSoundEventStatePlaying) << "held at its sustain point";
    EXPECT_FALSE(Called(chirp, kSoundEventCallbackFinished));

    // The earlier calls are dropped and the clock starts again at the key-off, so that the times
    // below count from there.
    m_calls.clear();
    m_clock = 0.0;
    chirp->KeyOff(0);
    // From the hold at 0.5 s the sync point at 1.5 s is reached after 1.0 s, and 1.2 s leaves time
    // for the finished callback. The tolerance of 0.05 s allows for the 20 ms steps.
    Play(1.2);
    bool sawTop = false;
    for (const SSoundEventCall& call : m_calls)
        if (call.type == kSoundEventCallbackSyncPoint && call.name == "top")
        {
            sawTop = true;
            EXPECT_EQ(call.position, 1500);
            EXPECT_NEAR(call.atSeconds, 1.0, 0.05) << "1.5 s into the sound, 1 s after its hold at 0.5 s";
        }
    EXPECT_TRUE(sawTop);
    EXPECT_TRUE(Called(chirp, kSoundEventCallbackFinished));
}

TEST_F(SoundPlaybackTest, DataInUseIsFreedOnlyWhenWaitedFor)
{
    Start();
    CSoundEvent* sine = Take("sine");
    ASSERT_EQ(sine->Start(), kSoundOk);
    Play(0.05);
    // Without waiting, samples in use are refused and left loaded. With waiting, the call below
    // stops the event and then frees them.
    EXPECT_EQ(m_tones->FreeEventData(-1, false), kSoundNotReady);
    EXPECT_TRUE(m_tones->IsLoaded(ESoundEventResource::Samples));
    EXPECT_EQ(m_tones->FreeEventData(-1, true), kSoundOk);
    uint32_t state = 0;
    sine->GetState(state);
    // Compared as a whole and not by one bit, so a playing bit left set would fail here.
    EXPECT_EQ(state, kSoundEventStateLoading) << "stopped, and its samples are gone";
    // The event handle outlives its samples: starting it answers not ready, not invalid handle.
    EXPECT_EQ(sine->Start(), kSoundNotReady);
}

TEST_F(SoundPlaybackTest, BadIndicesAnswerAnError)
{
    Start();
    CSoundEvent* event = nullptr;
    EXPECT_EQ(m_tones->GetEventByIndex(10, kSoundEventModeNonBlocking, &event), kSoundInvalidHandle);
    EXPECT_EQ(m_tones->GetEventByIndex(-1, kSoundEventModeNonBlocking, &event), kSoundInvalidHandle);
    CSoundEvent* sine = Take("sine");
    float value = 0.0f;
    // The sine has no parameter to set, so even index 0 is refused; -1 below covers the other end.
    EXPECT_EQ(sine->SetParameterValue(0, 1.0f), kSoundInvalidHandle);
    EXPECT_EQ(sine->GetParameterValue(-1, value), kSoundInvalidHandle);
    EXPECT_EQ(sine->SetProperty(kSoundEventPropertyMode, 9), kSoundInvalidHandle);
    CSoundEvent* info = nullptr;
    // An info-only event lets its description be read but cannot be started.
    ASSERT_EQ(m_tones->GetEventByIndex(0, kSoundEventModeInfoOnly, &info), kSoundOk);
    EXPECT_EQ(info->Start(), kSoundInvalidHandle);
    EXPECT_EQ(info->GetDesc().name, "sine");
}

TEST_F(SoundPlaybackTest, AnActiveReverbLeavesATailAndTheOffPresetNone)
{
    Start();
    SSoundReverbProperties hall;
    ASSERT_EQ(m_events->GetReverbPreset("generic", hall, nullptr), kSoundOk);
    // A long decay and a strong late part make the tail stand out well above the bound below.
    hall.decayTime = 3.0f;
    hall.lateReverbGain = 3.0f;
    const SSoundReverbProperties presets[] = {hall, SoundReverbOff()};
    double tails[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(m_events->SetReverbProperties(presets[i]), kSoundOk);
        CSoundEvent* sine = Take("sine");
        ASSERT_EQ(sine->Start(), kSoundOk);
        // This outlasts the 1 s sine, so what the next 0.3 s hold can only come from the reverb.
        Play(1.1);
        ASSERT_TRUE(Called(sine, kSoundEventCallbackFinished));
        tails[i] = ChannelRms(Play(0.3), 0);
        // The sine allows one copy at a time; releasing it here spares the next pass from stealing
        // it.
        sine->Release();
    }
    EXPECT_GT(tails[0], 0.005) << "the hall rings on after the sine";
    EXPECT_LT(tails[1], 0.0005);
}

TEST_F(SoundPlaybackTest, OcclusionLowersAndFullDirectOcclusionSilences)
{
    Start(32, kSoundInitStreamFromUpdate | kSoundInitOcclusionLowpass);
    CSoundEvent* sine = Take("sine");
    ASSERT_EQ(sine->Start(), kSoundOk);
    // The whole test renders 0.64 s of a 1 s sine, so the silence at the end comes from occlusion
    // and not from the sound running out.
    const double open = ChannelRms(Play(0.2), 0);
    sine->Set3DOcclusion(0.5f, 0.5f);
    const double half = ChannelRms(Play(0.2), 0);
    sine->Set3DOcclusion(1.0f, 1.0f);
    Play(0.04); // the mixer glides to a new gain
    const double closed = ChannelRms(Play(0.2), 0);
    // Half occlusion should bring the level to around half; 0.7 leaves room for the glide from the
    // open level, which this window includes.
    EXPECT_LT(half, 0.7 * open);
    EXPECT_LT(closed, 0.0005);
}

TEST_F(SoundPlaybackTest, ABoxBetweenListenerAndSoundOccludesIt)
{
    Start();
    CSoundGeometry* box = nullptr;
    // Room for exactly six faces of four corners, 24 vertices, so a seventh face must be refused.
    ASSERT_EQ(m_events->GetSystemObject().CreateGeometry(6, 24, &box), kSoundOk);
    // A 2 m cube around the origin, walls facing out; the sound sits 5 m ahead.
    const float faces[6][12] = {
        {-1, -1, -1, -1, 1, -1, 1, 1, -1, 1, -1, -1}, {-1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1},
        {-1, -1, -1, -1, -1, 1, -1, 1, 1, -1, 1, -1}, {1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1},
        {-1, -1, -1, 1, -1, -1, 1, -1, 1, -1, -1, 1}, {-1, 1, -1, -1, 1, 1, 1, 1, 1, 1, 1, -1}};
    for (const auto& face : faces)
        ASSERT_EQ(box->AddPolygon(0.5f, 0.5f, true, 4, face, nullptr), kSoundOk);
    EXPECT_EQ(box->AddPolygon(0.5f, 0.5f, true, 4, faces[0], nullptr), kSoundMemory) << "past its limits";
    // At 50 ahead the box lies far behind the sound at 5, so the line from the listener to the
    // sound meets no wall.
    const float away[3] = {0.0f, 0.0f, 50.0f};
    box->SetPosition(away);

    CSoundEvent* noise = Take("noise");
    const float ahead[3] = {0.0f, 0.0f, 5.0f};
    noise->Set3DAttributes(ahead, nullptr);
    ASSERT_EQ(noise->Start(), kSoundOk);
    Play(0.04);
    const double open = ChannelRms(Play(0.2), 0);

    // The box now spans 1.5 to 3.5 ahead, between the listener at 0 and the sound at 5. Each of
    // the two walls in the way lets half through, and 0.5 x 0.5 gives the expected 0.25.
    const float between[3] = {0.0f, 0.0f, 2.5f};
    box->SetPosition(between); // the line crosses two walls: a quarter gets through
    Play(0.04);
    const double boxed = ChannelRms(Play(0.2), 0);
    EXPECT_NEAR(boxed / open, 0.25, 0.05);

    // All six walls now block fully, so the two that the line crosses leave nothing to hear.
    for (int32_t i = 0; i < 6; ++i)
        box->SetPolygonAttributes(i, 1.0f, 1.0f, true);
    Play(0.04);
    EXPECT_LT(ChannelRms(Play(0.2), 0), 0.0005);
    box->SetActive(false);
    Play(0.04);
    // The noise loops, so its level can be compared with the first measurement however much time
    // has passed. An inactive box must not occlude, though it still stands in the way.
    EXPECT_NEAR(ChannelRms(Play(0.2), 0), open, 0.1 * open);
    EXPECT_EQ(box->Release(), kSoundOk);
}

TEST_F(SoundPlaybackTest, HandednessDecidesWhichSideASoundIsOn)
{
    // Facing -z with y up, +x is on the right in right-handed coordinates and
    // on the left in left-handed ones.
    struct SCase
    {
        uint32_t flags;
        int louder; // 0 left, 1 right
    };
    // The same position and listener are used in both passes; only the flag differs, so the louder
    // side must swap.
    for (const SCase test : {SCase{kSoundInitRightHanded, 1}, SCase{0, 0}})
    {
        Start(32, kSoundInitStreamFromUpdate | test.flags);
        const float forward[3] = {0.0f, 0.0f, -1.0f};
        const float up[3] = {0.0f, 1.0f, 0.0f};
        // Replaces the +z view that Start has set.
        m_events->Set3DListenerAttributes(nullptr, nullptr, forward, up);
        CSoundEvent* noise = Take("noise");
        const float side[3] = {5.0f, 0.0f, 0.0f};
        noise->Set3DAttributes(side, nullptr);
        ASSERT_EQ(noise->Start(), kSoundOk);
        const std::vector<int16_t> mix = Play(0.2);
        // 1 - louder is the opposite channel.
        EXPECT_GT(ChannelRms(mix, test.louder), 2.0 * ChannelRms(mix, 1 - test.louder)) << test.flags;
    }
}

// The player's running rustle: its "level" parameter (0..20) drives the
// volume, so a run at full level is heard and a level run down to 0 is not.
TEST_F(SoundPlaybackTest, TheRustlesLevelParameterSetsItsVolume)
{
    Start();
    CSoundEventGroup* characters = m_project->GetGroup("characters");
    ASSERT_NE(characters, nullptr);
    ASSERT_EQ(characters->LoadEventData(ESoundEventResource::Samples, ESoundLoadMode::Blocking), kSoundOk);
    CSoundEvent* rustle = Take("movement_rustle", "characters");
    ASSERT_NE(rustle, nullptr);
    int32_t level = -1;
    ASSERT_EQ(rustle->GetParameterIndex("level", level), kSoundOk);
    std::vector<double> heard;
    for (const float value : {20.0f, 10.0f, 0.0f})
    {
        ASSERT_EQ(rustle->SetParameterValue(level, value), kSoundOk);
        // Started in the first pass only, after its level is set; the lower levels then reach an
        // event that is already playing.
        if (value == 20.0f)
        {
            ASSERT_EQ(rustle->Start(), kSoundOk);
        }
        // Thrown away, so that the mixer's glide from the previous level is not measured.
        Play(0.04);
        heard.push_back(ChannelRms(Play(0.2), 0));
    }
    EXPECT_GT(heard[0], 0.02) << "running at full level";
    // Level 10 of 20 should halve the volume. The tolerance accepts 0.35 to 0.65 of the full
    // level, since noise varies from one window to the next.
    EXPECT_NEAR(heard[1], heard[0] * 0.5, heard[0] * 0.15);
    EXPECT_LT(heard[2], 0.001) << "standing still, level 0";
    uint32_t state = 0;
    rustle->GetState(state);
    EXPECT_TRUE(state & kSoundEventStatePlaying) << "a looping rustle at level 0 is silent, not ended";
}
