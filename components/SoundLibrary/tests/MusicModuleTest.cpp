/*
 * Tests CSMod_Music: its queue of requests, its marker switches, its adaptive music and its
 * settings. Build writes a settings file and initialises a music module under the enabled root,
 * and Play then starts, queues or rejects a request by its priority. A fake track ends when the
 * test clears its playing flag, and UpdateEx picks what comes next. The queue does not keep
 * requests alive, so a test holds on to the shared pointer for as long as a request should count.
 * The last test leaves the fakes and works with rendered samples.
 */
#include "FakeSoundInstance.h"
#include "ScriptedSoundCore.h"
#include "SoundPlaybackFixture.h"

#include "SoundLibrary/SModMusic.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <functional>

namespace music_module_test
{
using namespace NSoundLibrary;
using NSoundTest::CFakeSound;
using NSoundTest::CFakeSoundInstance;
using NSoundTest::Key;

// The fixture fills this bank with tracks 0 to 4, and Build names it as "soundbank_id".
constexpr int32_t kTestMusicBank = 3;

// The returned pointer is what keeps a request in the queue: one passed to Play as a temporary is
// already released when the statement ends. The duration matters only together with E_TRIMMED.
std::shared_ptr<SMusicRequest> MusicRequest(int32_t track, int32_t priority, uint32_t flags = 0, float duration = 0.0f)
{
    auto request = std::make_shared<SMusicRequest>();
    request->trackId = track;
    request->priority = priority;
    request->flags = flags;
    request->duration = duration;
    return request;
}

// Two inputs: 0 (size 3) picks the slot, 1 (size 2) the groups; groups 0 and
// 1 serve condition 0, group 2 condition 1. Group g's slot s plays track g + s.
void FillAdaptiveMusic(CPropertyContainer& adaptive, const char* calmCondition = "0")
{
    CPropertyContainer& inputs = adaptive.CreateChild(Key("inputs"));
    CPropertyContainer& track = inputs.CreateChild(0);
    track.SetInt(Key("uid"), 0);
    track.SetInt(Key("size"), 3);
    // Marks this input as the one that selects the slot; the second input carries the mark for
    // choosing groups.
    track.SetInt(Key("target_track"), 1);
    CPropertyContainer& mood = inputs.CreateChild(1);
    mood.SetInt(Key("uid"), 1);
    mood.SetInt(Key("size"), 2);
    mood.SetInt(Key("target_track_group_selection"), 1);
    CPropertyContainer& groups = adaptive.CreateChild(Key("track_groups"));
    for (uint32_t group = 0; group < 3; ++group)
        for (uint32_t slot = 0; slot < 3; ++slot)
        {
            CPropertyContainer& entry = groups.CreateChild(group).CreateChild(slot);
            entry.SetString(Key("slot_id"), std::to_string(slot).c_str());
            // Groups 0 to 2 and slots 0 to 2 add up to tracks 0 to 4, which is why the fixture has
            // five sounds. Slot 2 of the three groups gives 2, 3 and 4, so there the track alone
            // tells which group played.
            entry.SetInt(Key("sound_id"), int32_t(group + slot));
        }
    CPropertyContainer& selections = adaptive.CreateChild(Key("track_groups_selections"));
    CPropertyContainer& calm = selections.CreateChild(0);
    // One value is enough in the code, because a single input takes part in the choice of groups.
    // A test can pass another text to leave condition 0 without groups.
    calm.SetString(Key("conditions"), calmCondition);
    CPropertyContainer& calmGroups = calm.CreateChild(Key("track_groups"));
    calmGroups.SetInt(0, 0);
    calmGroups.SetInt(1, 1);
    // Must be skipped when a group is chosen; the tests expect 0 or 1.
    calmGroups.SetInt(2, 7); // no such group
    CPropertyContainer& tense = selections.CreateChild(1);
    tense.SetString(Key("conditions"), "1");
    tense.CreateChild(Key("track_groups")).SetInt(0, 2);
}

class MusicModule : public ::testing::Test
{
protected:
    // The members, m_system among them, are built before this body runs, so the scripted core is
    // in place when it is fetched. The cast is unchecked and relies on that.
    MusicModule()
    {
        m_core = static_cast<NSoundTest::CScriptedSoundCore*>(CSoundSystemCore::GetInstance());
        NSoundTest::CScriptedBank& bank = m_core->AddBank(kTestMusicBank);
        for (int32_t track = 0; track < 5; ++track)
        {
            m_sounds[track] = std::make_shared<CFakeSound>();
            bank.sounds[track] = m_sounds[track];
        }
        // A fixed seed makes the pick between groups that fit equally well the same on each run.
        NPlatform::SRand(1);
    }

    // The music group of an enabled root, from a file filled by the caller.
    CSMod_Music* Build(const std::function<void(CPropertyContainer&)>& fill, bool* initialised = nullptr)
    {
        // The root is enabled before the module is made, since a disabled module rejects what it
        // is asked to play.
        CSMod_Root* root = CSMod_Root::GetInstance();
        root->SetEnabled(true);
        CSMod_Music* music = CreateChildModule<CSMod_Music>(*root, CSMod_Root::E_GROUP_MUSIC);
        CPropertyContainer file;
        CPropertyContainer& settings = file.CreateChild(Key("sound_module_settings"));
        settings.SetInt(Key("fifo_size"), 2);
        settings.SetInt(Key("soundbank_id"), kTestMusicBank);
        // Runs after the two settings above, so a test can replace them, for instance with a bank
        // that does not exist or a value of another type.
        fill(settings);
        const std::string path = m_folder / "music.bin";
        EXPECT_TRUE(NSoundTest::WriteProject(path, file));
        const bool done = music->Initialize(path);
        // Tests that expect success pass nothing here and go straight on to Play.
        if (initialised)
            *initialised = done;
        return music;
    }

    // Null means that the track was never started, which several tests check. The instance remains
    // the property of the fake sound.
    CFakeSoundInstance* Last(int32_t track) const
    {
        const auto& made = m_sounds[track]->made;
        return made.empty() ? nullptr : made.back().get();
    }

    NTest::CTempFolder m_folder;
    NTest::CDiagnostics m_diagnostics;
    NSoundTest::CScriptedSoundSystem m_system;
    NSoundTest::CScriptedSoundCore* m_core = nullptr;
    std::shared_ptr<CFakeSound> m_sounds[5];
};

// The first value goes into the lowest four bits and each further one four bits higher: "1:0:2" is
// 1 + (0 << 4) + (2 << 8) = 0x201. The count limits how often the text is split, and a text with
// fewer values than the count is fine.
TEST(MusicConditions, CodesPackFourBitFieldsThatNeverSpill)
{
    EXPECT_EQ(ParseConditionCode("1:0:2", 2), 0x201u);
    EXPECT_EQ(ParseConditionCode("1:0:2", 1), 0x001u) << "after the count the rest is one field: \"0:2\" reads 0";
    EXPECT_EQ(ParseConditionCode("2", 3), 0x2u);
    // 16 would carry into the next field; values stop at 15.
    EXPECT_EQ(ParseConditionCode("16:1", 2), 0x1fu);
    EXPECT_EQ(PackConditionValue(0, 1, 16), 0xf0u);
    EXPECT_EQ(PackConditionValue(0, 0, -3), 0u);
}

// The comparison is not symmetric: track and priority count in both directions, but the flags of
// the left request decide whether position and duration do. So a plain request equals a positioned
// one, while the reverse is false.
TEST(MusicRequests, EqualityLooksAtPositionAndDurationOnlyWhereTheFirstSetsThem)
{
    const auto plain = MusicRequest(4, 10);
    auto positioned = MusicRequest(4, 10, SMusicRequest::E_POSITIONED);
    positioned->position = CVector3f(1.0f, 2.0f, 3.0f);
    const auto trimmed = MusicRequest(4, 10, SMusicRequest::E_TRIMMED, 5.0f);
    EXPECT_TRUE(*plain == *positioned);
    EXPECT_FALSE(*positioned == *plain);
    EXPECT_FALSE(*trimmed == *plain);
    EXPECT_FALSE(*plain == *MusicRequest(4, 11));
    EXPECT_FALSE(*trimmed == *MusicRequest(4, 10, SMusicRequest::E_TRIMMED, 6.0f));
}

// Follows one queue through interruption, resumption and stop. A started request stays in the
// queue while it plays, so an interrupted one can come back once the tracks above it have ended.
TEST_F(MusicModule, TheQueuePlaysTheHighestAndResumesWhatWasInterrupted)
{
    CSMod_Music* music = Build([](CPropertyContainer&) {});
    const auto first = MusicRequest(0, 100);
    const auto low = MusicRequest(1, 50);
    ASSERT_EQ(music->Play(first), CSMod_Music::E_PLAY_STARTED);
    ASSERT_TRUE(Last(0) && Last(0)->playing);
    EXPECT_TRUE(m_diagnostics.Saw("(MUSIC) Playing track=0."));
    EXPECT_EQ(music->Play(low), CSMod_Music::E_PLAY_QUEUED);
    EXPECT_EQ(Last(1), nullptr);
    EXPECT_EQ(music->Play(MusicRequest(0, 100)), CSMod_Music::E_PLAY_REJECTED) << "equal to the playing one";
    EXPECT_EQ(music->GetQueue().size(), 2u);
    const auto lowAgain = MusicRequest(1, 50);
    EXPECT_EQ(music->Play(lowAgain), CSMod_Music::E_PLAY_QUEUED) << "an equal one further back is replaced";
    EXPECT_EQ(music->GetQueue().size(), 2u);
    // The question goes by the request object and not by equality: low is equal to lowAgain, yet
    // it was replaced and no longer counts.
    EXPECT_FALSE(music->IsTrackQueued(low));
    // A negative track is turned away, however high its priority.
    EXPECT_EQ(music->Play(MusicRequest(-1, 500)), CSMod_Music::E_PLAY_REJECTED);

    const auto second = MusicRequest(2, 100);
    ASSERT_EQ(music->Play(second), CSMod_Music::E_PLAY_STARTED) << "an equal priority starts at once";
    EXPECT_FALSE(Last(0)->playing) << "the newest instance stops the one before";
    EXPECT_TRUE(music->IsTrackPlaying(second));
    EXPECT_TRUE(music->IsTrackQueued(first));

    // Stands for the track reaching its end; the module finds out at the next update, removes the
    // request and takes the highest one left.
    Last(2)->playing = false;
    music->UpdateEx(0.1f);
    ASSERT_EQ(m_sounds[0]->made.size(), 2u) << "the interrupted track resumes from its start";
    EXPECT_TRUE(Last(0)->playing);
    EXPECT_FALSE(music->IsTrackQueued(second));

    // With track 0 finished as well, the turn comes to the request with priority 50, which has
    // waited since the start.
    Last(0)->playing = false;
    music->UpdateEx(0.1f);
    ASSERT_NE(Last(1), nullptr);
    EXPECT_TRUE(music->IsTrackPlaying(lowAgain));

    // Stops the instance and takes the request out of the queue at once, without an update.
    music->StopTrack(lowAgain);
    EXPECT_FALSE(Last(1)->playing);
    EXPECT_TRUE(music->GetQueue().empty());
}

// Covers requests that leave the queue unplayed or wait for a resume. The time a trimmed request
// waits is taken from its duration.
TEST_F(MusicModule, DroppedTrimmedAndPausedRequestsNeverPlay)
{
    CSMod_Music* music = Build([](CPropertyContainer&) {});
    const auto first = MusicRequest(0, 100);
    ASSERT_EQ(music->Play(first), CSMod_Music::E_PLAY_STARTED);
    const auto trimmed = MusicRequest(1, 50, SMusicRequest::E_TRIMMED, 0.5f);
    ASSERT_EQ(music->Play(trimmed), CSMod_Music::E_PLAY_QUEUED);
    // Two updates make 0.6 s of waiting against a duration of 0.5 s, so nothing is left to play
    // when track 0 ends.
    music->UpdateEx(0.3f);
    music->UpdateEx(0.3f);
    Last(0)->playing = false;
    for (int frame = 0; frame < 3; ++frame)
        music->UpdateEx(0.1f);
    EXPECT_EQ(Last(1), nullptr) << "it waited longer than it may play";
    EXPECT_TRUE(music->GetQueue().empty());

    {
        // Starts at once although its priority is low, because the queue is empty. The block
        // releases the only pointer to it, and the next update drops the entry.
        auto gone = MusicRequest(3, 10);
        ASSERT_EQ(music->Play(gone), CSMod_Music::E_PLAY_STARTED);
    }
    music->UpdateEx(0.1f);
    EXPECT_TRUE(music->GetQueue().empty()) << "a released request leaves the queue";
    Last(3)->playing = false;

    music->Pause(true);
    const auto paused = MusicRequest(4, 10);
    // Nothing else is queued, so without the pause this would have started. The first update after
    // the resume starts it.
    EXPECT_EQ(music->Play(paused), CSMod_Music::E_PLAY_QUEUED) << "while paused everything waits";
    music->Pause(false);
    music->UpdateEx(0.1f);
    EXPECT_TRUE(music->IsTrackPlaying(paused));

    // Disabling stops the playing track directly; no update is needed.
    music->SetEnabled(false);
    EXPECT_FALSE(Last(4)->playing);
    EXPECT_EQ(music->Play(MusicRequest(2, 10)), CSMod_Music::E_PLAY_REJECTED) << "a disabled module plays nothing";
}

// Both have priority 10, and an equal priority would normally start at once. Here the new request
// asks to wait and the playing one has markers, so it is queued and the module notes a pending
// switch.
TEST_F(MusicModule, AWaitingTrackTakesOverAtTheNextMarker)
{
    CSMod_Music* music = Build([](CPropertyContainer&) {});
    const auto playing = MusicRequest(0, 10, SMusicRequest::E_HAS_MARKERS);
    const auto waiting = MusicRequest(1, 10, SMusicRequest::E_WAIT_FOR_MARKER);
    ASSERT_EQ(music->Play(playing), CSMod_Music::E_PLAY_STARTED);
    EXPECT_EQ(music->Play(waiting), CSMod_Music::E_PLAY_QUEUED);
    EXPECT_EQ(music->GetMarkerFlags(), uint32_t(CSMod_Music::E_MARKER_SWITCH_TRACK));
    EXPECT_EQ(Last(1), nullptr);
    // Starting the track must have set the callback on the instance, as that is the way the marker
    // reaches the module.
    ASSERT_NE(Last(0)->syncCallback, nullptr);

    // The switch happens inside the callback, with no update in between. The replaced track leaves
    // the queue and, unlike an interrupted one, will not resume.
    Last(0)->FireSyncPoint();
    EXPECT_FALSE(Last(0)->playing);
    ASSERT_NE(Last(1), nullptr);
    EXPECT_TRUE(music->IsTrackPlaying(waiting));
    EXPECT_FALSE(music->IsTrackQueued(playing));
    EXPECT_EQ(music->GetMarkerFlags(), 0u);
}

// Inputs can change at any time, but a change of group is only noted as the next one and takes
// effect at the following start.
TEST_F(MusicModule, AdaptiveMusicChoosesGroupsAndSlotsByItsInputs)
{
    CSMod_Music* music = Build([](CPropertyContainer& settings) {
        CPropertyContainer& adaptive = settings.CreateChild(Key("adaptive_music"));
        adaptive.SetInt(Key("priority"), 20);
        FillAdaptiveMusic(adaptive);
    });
    CSMod_AdaptiveMusic* adaptive = music->GetAdaptiveMusic();
    ASSERT_NE(adaptive, nullptr) << m_diagnostics.Text();
    ASSERT_EQ(adaptive->GetTrackGroups().size(), 3u);
    const int32_t first = adaptive->GetCurrentGroup();
    EXPECT_TRUE(first == 0 || first == 1) << "a group of condition 0";

    // Input 0 has size 3, so its values run from 0 to 2 and 99 becomes 2.
    adaptive->SetInput(0, 99);
    EXPECT_EQ(adaptive->GetInputs()[0].value, 2) << "clamped to the input's size";
    adaptive->SetInput(0, -4);
    EXPECT_EQ(adaptive->GetInputs()[0].value, 2) << "a negative value clamps the same way";
    // No input has the uid 7; the call must leave the wanted slot at 2.
    adaptive->SetInput(7, 1);
    EXPECT_EQ(adaptive->GetTrackGroups()[0].wantedSlot, 2);

    // Takes whichever of the two groups was not picked at random, so that the change at Start is
    // visible in either case.
    const int32_t other = first == 0 ? 1 : 0;
    adaptive->SetNextGroup(other);
    adaptive->Start();
    EXPECT_EQ(adaptive->GetCurrentGroup(), other);
    EXPECT_EQ(adaptive->GetUseCounts()[size_t(other)], 1u);
    // With slot 2 this is track 2 for group 0 or track 3 for group 1.
    ASSERT_NE(Last(other + 2), nullptr) << "slot 2 of the group";
    EXPECT_TRUE(Last(other + 2)->playing);
    EXPECT_EQ(adaptive->GetState(), CSMod_AdaptiveMusic::E_PLAYING);

    // Moves the second input to 1, the condition that lists group 2 alone, so chance plays no part
    // in the result.
    adaptive->SetInput(1, 1);
    EXPECT_EQ(adaptive->GetNextGroup(), 2) << "the tense condition's only group";
    EXPECT_EQ(adaptive->GetCurrentGroup(), other) << "the playing group waits for the next start";

    // A track that is not adaptive stops the adaptive music.
    ASSERT_EQ(music->Play(MusicRequest(4, 50)), CSMod_Music::E_PLAY_STARTED);
    EXPECT_EQ(adaptive->GetState(), CSMod_AdaptiveMusic::E_OFF);
}

// Both selections now ask for condition 1 while the input stands at 0, so no group fits. The
// default group is 1 here because a result of 0 could also come from a value nobody set.
TEST_F(MusicModule, WithoutAGroupForTheConditionTheCurrentGroupStays)
{
    CSMod_Music* music = Build([](CPropertyContainer& settings) {
        CPropertyContainer& adaptive = settings.CreateChild(Key("adaptive_music"));
        adaptive.SetInt(Key("default_group"), 1);
        FillAdaptiveMusic(adaptive, "1");
    });
    ASSERT_NE(music->GetAdaptiveMusic(), nullptr);
    EXPECT_EQ(music->GetAdaptiveMusic()->GetCurrentGroup(), 1) << "no group lists condition 0";
    EXPECT_EQ(music->GetAdaptiveMusic()->ChooseTrackGroup(), 1);
}

TEST_F(MusicModule, BadSettingsAreRefusedWithAWord)
{
    bool initialised = true;
    // Only bank 3 was added to the core, so 9 names nothing and Initialize fails.
    Build([](CPropertyContainer& settings) { settings.SetInt(Key("soundbank_id"), 9); }, &initialised);
    EXPECT_FALSE(initialised);
    EXPECT_TRUE(m_diagnostics.Saw("CSMod_Music: the sound project has no music bank 9"));

    // An adaptive section that cannot be loaded makes the whole module fail to initialise, not
    // just its adaptive part.
    Build([](CPropertyContainer& settings) { settings.CreateChild(Key("adaptive_music")); }, &initialised);
    EXPECT_FALSE(initialised);
    EXPECT_TRUE(m_diagnostics.Saw("CSMod_AdaptiveMusic: no track group; the adaptive music is not loaded"));

    Build(
        [](CPropertyContainer& settings) {
            CPropertyContainer& adaptive = settings.CreateChild(Key("adaptive_music"));
            FillAdaptiveMusic(adaptive);
            // The groups stay, so the check for groups passes and the one for selections is
            // reached.
            adaptive.GetChild(Key("track_groups_selections")).Clear();
        },
        &initialised);
    EXPECT_FALSE(initialised);
    EXPECT_TRUE(m_diagnostics.Saw("no track group selection"));

    // Replaces the int by a float. A wrong type is reported but not fatal: the default is used and
    // Initialize succeeds.
    CSMod_Music* music = Build([](CPropertyContainer& settings) { settings.SetFloat(Key("fifo_size"), 2.0f); },
                               &initialised);
    EXPECT_TRUE(initialised);
    EXPECT_TRUE(m_diagnostics.Saw("CSMod_Music: \"fifo_size\" has the wrong type; it keeps its default"));
    EXPECT_FALSE(music->Initialize(""));
}

// The designer's own sounds: the blip reports its marker at 100 ms, and the
// tone waiting for it starts there.
TEST_F(SoundPlayback, MusicWaitingForAMarkerStartsAtThePlayingTracksSyncPoint)
{
    Start();
    CSMod_Root* root = CSMod_Root::GetInstance();
    root->SetEnabled(true);
    CSMod_Music* music = CreateChildModule<CSMod_Music>(*root, CSMod_Root::E_GROUP_MUSIC);
    CPropertyContainer file;
    CPropertyContainer& settings = file.CreateChild(NSoundTest::Key("sound_module_settings"));
    settings.SetInt(NSoundTest::Key("fifo_size"), 2);
    settings.SetInt(NSoundTest::Key("soundbank_id"), kPlayBank);
    const std::string path = m_folder / "music.bin";
    ASSERT_TRUE(NSoundTest::WriteProject(path, file));
    ASSERT_TRUE(music->Initialize(path));

    const auto blip = MusicRequest(1, 10, SMusicRequest::E_HAS_MARKERS);
    const auto tone = MusicRequest(0, 10, SMusicRequest::E_WAIT_FOR_MARKER);
    ASSERT_EQ(music->Play(blip), CSMod_Music::E_PLAY_STARTED);
    ASSERT_EQ(music->Play(tone), CSMod_Music::E_PLAY_QUEUED);
    // Renders the first 60 ms, which stops short of the marker at 100 ms; the next 100 ms run up
    // to 160 and pass it.
    Play(0.06);
    EXPECT_TRUE(music->IsTrackPlaying(blip)) << "before the marker";
    EXPECT_FALSE(music->IsTrackPlaying(tone));
    const std::vector<int16_t> after = Play(0.1);
    EXPECT_TRUE(music->IsTrackPlaying(tone)) << m_diagnostics.Text();
    EXPECT_FALSE(music->IsTrackQueued(blip));
    EXPECT_GT(Rms(after), 0.01) << "the tone sounds where the blip was cut";
}
} // namespace music_module_test
