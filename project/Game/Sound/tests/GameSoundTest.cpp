/*
 * Exercises music, emitters, the listener and occlusion shapes against a scripted sound core whose
 * fake sounds record each instance made from them. The fixture installs an event system, fills
 * three banks and initializes the music and user modules from project files written to a temporary
 * folder. Tests then send named events or advance time by hand, and read the results from the fake
 * instances, the objects' states and a log of sent events. A sound's natural end is simulated by
 * clearing the instance's playing flag.
 */
#include "FakeSoundInstance.h"
#include "ScriptedSoundCore.h"
#include "SoundProjectFixture.h"

#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Sound/GameMusic.h"
#include "Game/Sound/MusicObjects.h"
#include "Game/Sound/SoundEmitters.h"
#include "Game/Sound/SoundOcclusion.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/WorldEventData.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "SoundLibrary/SModGroups.h"
#include "SoundLibrary/SModMusic.h"
#include "SoundLibrary/SModUser.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace game_sound_test
{
using namespace NSoundLibrary;
using NSoundTest::CFakeSound;
using NSoundTest::CFakeSoundInstance;
using NSoundTest::Key;

constexpr int32_t kMusicBank = 3;
constexpr int32_t kWorldBank = 4;
// The core has this bank, but the user module's settings leave it out, so an emitter asking for it
// fails on the listing and not on a missing bank.
constexpr int32_t kUnlistedBank = 5;

// Records which of its names were sent, in order.
class CSentLog final : public NEvent::CEventHandler
{
public:
    explicit CSentLog(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
        {
            // Parsed and subscribed in place: map nodes do not move when later names are added, so
            // the handle keeps its address.
            CSendEvent& handle = handles[name];
            handle.Parse(name.c_str());
            handle.Subscribe(this);
        }
    }
    void HandleEvent(CEventChannel* channel, void* data) override
    {
        (void)data;
        // The channel is compared with every handle, since an event arrives as a channel and not
        // as a name. Names outside the list are never recorded.
        for (const auto& [name, handle] : handles)
            if (handle.Contains(channel))
                heard.push_back(name);
    }
    size_t Count(const std::string& name) const { return size_t(std::count(heard.begin(), heard.end(), name)); }

    std::map<std::string, CSendEvent> handles;
    std::vector<std::string> heard;
};

class CFakeMusicWorld final : public NGameSoundLibrary::IGameMusicWorld
{
public:
    // Null until a test sets a location.
    std::shared_ptr<const NGameSoundLibrary::SMusicLocation> GetCurrentLocation() override { return location; }
    bool GetPlayerPosition(CVector3f& out) override
    {
        out = player;
        return true;
    }
    bool IsPointInView(const CVector3f&) override { return inView; }

    std::shared_ptr<NGameSoundLibrary::SMusicLocation> location;
    CVector3f player{5.0f, 0.0f, 5.0f};
    bool inView = true;
};

// The cast is unchecked, so T has to be the very type its creator makes.
template <class T> std::shared_ptr<T> MakeSoundObject()
{
    return std::static_pointer_cast<T>(CGameObjectCreator<T>().Create());
}

// Just the translation is set; the rest is what a default CMatrix4f holds.
CMatrix4f AtPoint(float x, float y, float z)
{
    CMatrix4f matrix;
    matrix.SetTranslation(CVector3f(x, y, z));
    return matrix;
}

// A scripted core with a music bank and a world bank of fake sounds, an
// enabled root with the music group and the user module.
class GameSound : public ::testing::Test
{
protected:
    GameSound()
    {
        CEventSystem::SetInstance(&m_events);
        // The cast relies on the current core being the scripted one; m_system is a member and so
        // is constructed before this body runs.
        m_core = static_cast<NSoundTest::CScriptedSoundCore*>(CSoundSystemCore::GetInstance());
        for (int32_t bank : {kMusicBank, kWorldBank, kUnlistedBank})
        {
            NSoundTest::CScriptedBank& entry = m_core->AddBank(bank);
            for (int32_t sound = 0; sound < 5; ++sound)
            {
                // The same fake is shared between the core's bank and m_sounds, which is how Last
                // and Made see the instances the code under test creates.
                auto made = std::make_shared<CFakeSound>();
                m_sounds[bank][sound] = made;
                entry.sounds[sound] = made;
            }
        }
        // A fixed seed makes random choices repeat from run to run.
        NPlatform::SRand(1);
        CSMod_Root* root = CSMod_Root::GetInstance();
        root->SetEnabled(true);
        m_music = CreateChildModule<CSMod_Music>(*root, CSMod_Root::E_GROUP_MUSIC);
        CPropertyContainer file;
        CPropertyContainer& settings = file.CreateChild(Key("sound_module_settings"));
        settings.SetInt(Key("fifo_size"), 2);
        settings.SetInt(Key("soundbank_id"), kMusicBank);
        CPropertyContainer& adaptive = settings.CreateChild(Key("adaptive_music"));
        CPropertyContainer& input = adaptive.CreateChild(Key("inputs")).CreateChild(0);
        input.SetInt(Key("uid"), 0);
        input.SetInt(Key("size"), 3);
        input.SetInt(Key("target_track"), 1);
        for (uint32_t slot = 0; slot < 3; ++slot)
        {
            // Every turn asks for "track_groups" and its child 0 again; the three slots gather in
            // one group because the existing children come back. Slot n names sound n, so a test
            // expecting slot 2 looks at sound 2 of the music bank.
            CPropertyContainer& entry = adaptive.CreateChild(Key("track_groups")).CreateChild(0).CreateChild(slot);
            entry.SetString(Key("slot_id"), std::to_string(slot).c_str());
            entry.SetInt(Key("sound_id"), int32_t(slot));
        }
        // The single selection names group 0, the one group there is.
        CPropertyContainer& selection = adaptive.CreateChild(Key("track_groups_selections")).CreateChild(0);
        selection.SetString(Key("conditions"), "0");
        selection.CreateChild(Key("track_groups")).SetInt(0, 0);
        EXPECT_TRUE(NSoundTest::WriteProject(m_folder / "music.bin", file));
        EXPECT_TRUE(m_music->Initialize(m_folder / "music.bin")) << m_diagnostics.Text();

        CSMod_SFX* sfx = CreateChildModule<CSMod_SFX>(*root, CSMod_Root::E_GROUP_SFX);
        m_user = CreateChildModule<CSMod_User>(*sfx, CSMod_SFX::E_USER);
        CPropertyContainer userFile;
        // The world bank is the one entry here; kUnlistedBank stays out on purpose.
        userFile.CreateChild(Key("sound_module_settings"))
            .CreateChild(Key("soundbanks"))
            .SetInt(Key("world"), kWorldBank);
        EXPECT_TRUE(NSoundTest::WriteProject(m_folder / "user.bin", userFile));
        EXPECT_TRUE(m_user->Initialize(m_folder / "user.bin"));
    }
    ~GameSound() override
    {
        // This body runs before the members are destroyed, so the music instance can still stop
        // its cue through the music module, and the event system's pointer is cleared before
        // m_events goes.
        NGameSoundLibrary::CGameMusicTervok::DeleteInstance();
        CEventSystem::SetInstance(nullptr);
    }

    // The newest instance of a sound, or null when none was made. The fake sound owns it, and a
    // later play may add a newer one, so fetch it again after a restart. Unknown ids throw from
    // at().
    CFakeSoundInstance* Last(int32_t bank, int32_t sound) const
    {
        const auto& made = m_sounds.at(bank).at(sound)->made;
        return made.empty() ? nullptr : made.back().get();
    }
    // Counts instances ever made, stopped ones included, so a rise by one means a fresh start.
    size_t Made(int32_t bank, int32_t sound) const { return m_sounds.at(bank).at(sound)->made.size(); }

    // Members are destroyed in reverse order, so the event system object outlasts the scripted
    // sound system.
    CEventSystem m_events;
    NTest::CTempFolder m_folder;
    NTest::CDiagnostics m_diagnostics;
    NSoundTest::CScriptedSoundSystem m_system;
    // Plain pointers that own nothing; the same goes for m_music and m_user below.
    NSoundTest::CScriptedSoundCore* m_core = nullptr;
    std::map<int32_t, std::map<int32_t, std::shared_ptr<CFakeSound>>> m_sounds;
    CSMod_Music* m_music = nullptr;
    CSMod_User* m_user = nullptr;
};

TEST_F(GameSound, ALocationsThemePlaysOnceAndNotAgainWithinHalfAMinute)
{
    auto world = std::make_shared<CFakeMusicWorld>();
    world->location = std::make_shared<NGameSoundLibrary::SMusicLocation>();
    world->location->position = CVector3f(10.0f, 0.0f, 0.0f);
    world->location->campsitePosition = CVector3f(20.0f, 0.0f, 0.0f);
    NGameSoundLibrary::CGameMusicTervok music(world);
    using M = NGameSoundLibrary::CGameMusicTervok;

    music.OnEnter(M::E_LODGE);
    EXPECT_FALSE(music.HasPendingCue()) << "the first entry only takes the location in";
    // 31 s carries the clock past the 30 s limit before the lodge is entered again.
    music.Update(31.0f);
    music.OnEnter(M::E_LODGE);
    EXPECT_TRUE(music.HasPendingCue());
    // OnEnter merely leaves a cue pending; this update plays it.
    music.Update(0.02f);
    ASSERT_EQ(Made(kMusicBank, 2), 1u);
    EXPECT_TRUE(Last(kMusicBank, 2)->playing);

    music.Update(10.0f);
    music.OnEnter(M::E_LODGE);
    music.Update(0.02f);
    EXPECT_EQ(Made(kMusicBank, 2), 1u) << "the same lodge within 30 s";

    // A different place once the cue is older than a second; it waits for
    // its place to come into view.
    Last(kMusicBank, 2)->playing = false;
    // About 12 s have passed since the lodge cue: too few to repeat the lodge, but enough for
    // another place.
    music.Update(2.0f);
    world->inView = false;
    music.OnEnter(M::E_CAMPSITE);
    music.Update(0.02f);
    EXPECT_EQ(Made(kMusicBank, 2), 1u);
    world->inView = true;
    music.Update(0.02f);
    EXPECT_EQ(Made(kMusicBank, 2), 2u);
    // 20 is the campsite's x; the lodge's location has 10, so the cue took the right one of the
    // two.
    EXPECT_FLOAT_EQ(music.GetCurrentCue().position.x, 20.0f);

    music.Update(2.0f);
    music.OnEnter(M::E_LANDMARK);
    // No update lies between entering and this check, unlike the lodge and campsite cues.
    EXPECT_EQ(Made(kMusicBank, 4), 1u) << "a landmark plays at once";
    EXPECT_FLOAT_EQ(music.GetCurrentCue().position.z, 5.0f) << "at the player";
}

TEST_F(GameSound, TheListenerFollowsTheCameraWithASmoothedClampedVelocity)
{
    NSoundTest::CScriptedListener& listener = m_core->AddListener();
    struct SCase
    {
        float previous;
        float moved; // metres along x in 0.5 s
        float expected;
    };
    // Raw velocity is the distance over 0.5 s. Moving 1 m gives 2, and half way from 0 is 1; 0.025
    // m gives 0.05, close enough to be taken whole; 0.0025 m gives 0.005, raised to 0.01. From
    // -50, a raw -2000 averages to -1025 and is clamped to -100.
    const SCase cases[] = {
        {0.0f, 1.0f, 1.0f},       // raw 2: half way from 0
        {0.0f, 0.025f, 0.05f},    // within 0.1 of the previous: taken as it is
        {0.0f, 0.0025f, 0.01f},   // a hair becomes 0.01
        {0.0f, -0.0025f, -0.01f}, // and its negative -0.01
        {0.0f, 0.0f, 0.0f},
        {0.0f, 1000.0f, 100.0f}, // clamped
        {-50.0f, -1000.0f, -100.0f},
    };
    for (const SCase& c : cases)
    {
        // Back to the origin for every case, so that the camera's x is also the distance moved.
        listener.position = CVector3f(0.0f, 0.0f, 0.0f);
        listener.velocity = CVector3f(c.previous, 0.0f, 0.0f);
        NGameSoundLibrary::UpdateSoundListener(0.5f, AtPoint(c.moved, 2.0f, 0.0f));
        EXPECT_FLOAT_EQ(listener.velocity.x, c.expected) << c.moved;
        EXPECT_FLOAT_EQ(listener.position.x, c.moved);
    }
    listener.velocity = CVector3f(3.0f, 3.0f, 3.0f);
    CMatrix4f camera = AtPoint(4.0f, 5.0f, 6.0f);
    // Tilts the second row by 0.2 towards z, so it is no longer at right angles to the view
    // direction; the checks below need the tilt removed and the length brought back to 1.
    camera.SetRow(1, CVector3f(0.0f, 1.0f, 0.2f), 0.0f);
    // A zero frame time cannot be divided by, so the velocity set above has to survive while the
    // direction is still updated.
    NGameSoundLibrary::UpdateSoundListener(0.0f, camera);
    EXPECT_FLOAT_EQ(listener.velocity.x, 3.0f) << "no frame time, no velocity";
    EXPECT_FLOAT_EQ(listener.forward.z, -1.0f) << "the camera looks along its negative third row";
    EXPECT_NEAR(CVector3f::Dot(listener.forward, listener.up), 0.0f, 1e-6f);
    EXPECT_NEAR(listener.up.Length(), 1.0f, 1e-6f);
    // The listener's up points against the camera's second row, whose y is positive.
    EXPECT_FLOAT_EQ(listener.up.y, -1.0f);
}

TEST_F(GameSound, TheConditionControllerHoldsTheHighestRequest)
{
    NGameSoundLibrary::CMusicConditionController controller;
    CSMod_AdaptiveMusic* adaptive = m_music->GetAdaptiveMusic();
    ASSERT_NE(adaptive, nullptr);
    // Input 0 is asked for value 1 at priority 128, and the input takes it at once, before any
    // update.
    controller.Request(0, 1, 128, 5.0f);
    EXPECT_EQ(controller.GetState(), NGameSoundLibrary::CMusicConditionController::E_SWITCHING_ON);
    EXPECT_EQ(adaptive->GetInputs()[0].value, 1);
    // Priority 50 is under 128, so the request is dropped and not stored as a lower level.
    controller.Request(0, 2, 50, 5.0f);
    EXPECT_EQ(adaptive->GetInputs()[0].value, 1) << "below the top level";
    EXPECT_EQ(controller.GetLevels().size(), 1u);
    // 200 beats 128 and becomes a second level on top; the first one stays in the list.
    controller.Request(0, 2, 200, 5.0f);
    EXPECT_EQ(adaptive->GetInputs()[0].value, 2);
    ASSERT_EQ(controller.GetLevels().size(), 2u);
    EXPECT_EQ(controller.GetLevels()[1].priority, 200u);

    controller.Update(0.1f);
    EXPECT_EQ(controller.GetState(), NGameSoundLibrary::CMusicConditionController::E_ON);
    EXPECT_NE(adaptive->GetState(), CSMod_AdaptiveMusic::E_OFF);
    ASSERT_NE(Last(kMusicBank, 2), nullptr) << "slot 2 of the only group";
    EXPECT_TRUE(Last(kMusicBank, 2)->playing);
    // Each step of 6 s is longer than the 5 s holds. The loop is capped at four turns so that a
    // controller that never switches off fails the check below and does not hang the test.
    for (int frame = 0; frame < 4 && controller.GetState() != 0; ++frame)
        controller.Update(6.0f);
    EXPECT_EQ(controller.GetState(), NGameSoundLibrary::CMusicConditionController::E_OFF) << "the holds ran out";
    EXPECT_EQ(adaptive->GetState(), CSMod_AdaptiveMusic::E_OFF);
}

TEST_F(GameSound, AMusicTrackFollowsItsEventsAndItsEnabledState)
{
    CSentLog log({"theme_done"});
    auto track = MakeSoundObject<CMusicTrack>();
    CPropertyContainer node;
    node.SetInt(Key("enabled"), 1);
    node.SetInt(Key("track_id"), 3);
    node.SetInt(Key("priority"), -5);
    node.SetString(Key("event_play"), "theme_go");
    node.SetString(Key("event_finished_playing"), "theme_done");
    track->SetProperties(node);
    // The negative priority of -5 is raised to 0.
    EXPECT_EQ(track->GetRequest()->priority, 0);
    CSendEvent::SendMsg("theme_go", "", nullptr);
    // SendMsg delivers before it returns, so the state can be read without an update; the same
    // holds for the events sent further down.
    EXPECT_EQ(track->GetState(), CMusicTrack::E_QUEUED);
    ASSERT_EQ(Made(kMusicBank, 3), 1u);

    // Disabling a playing track leaves it waiting and not idle, and that is what makes
    // SetEnabled(true) start it again with a second instance.
    track->SetEnabled(false);
    EXPECT_EQ(track->GetState(), CMusicTrack::E_WAITING) << "it was playing";
    EXPECT_FALSE(Last(kMusicBank, 3)->playing);
    track->SetEnabled(true);
    EXPECT_EQ(Made(kMusicBank, 3), 2u) << "again from its start";

    Last(kMusicBank, 3)->playing = false;
    // The module is updated before the track, so that the ended sound is already dealt with when
    // the track looks for its finish and sends its event.
    m_music->UpdateEx(0.1f);
    track->Update(0.1f);
    EXPECT_EQ(track->GetState(), CMusicTrack::E_IDLE);
    EXPECT_EQ(log.Count("theme_done"), 1u);

    auto trimmed = MakeSoundObject<CMusicTrack>();
    CPropertyContainer cut;
    cut.SetInt(Key("enabled"), 1);
    cut.SetInt(Key("track_id"), 4);
    cut.SetInt(Key("trimmed"), 1);
    cut.SetFloat(Key("duration"), -3.0f);
    trimmed->SetProperties(cut);
    // A duration of -3 is raised to 0; a trimmed track of no length has nothing to play, so Play
    // refuses and no instance is made.
    EXPECT_EQ(trimmed->GetRequest()->duration, 0.0f);
    EXPECT_FALSE(trimmed->Play()) << "already elapsed";
    EXPECT_EQ(Made(kMusicBank, 4), 0u);
}

TEST_F(GameSound, SelectorsReachTheAdaptiveMusicByTheirHashedKeys)
{
    auto group = MakeSoundObject<CMusicTrackGroupSelector>();
    CPropertyContainer node;
    // Keys are given here as ready hashes and not through Key, so the test pins the exact values
    // the selectors read.
    node.SetInt(0x4b4af967u, 0);
    node.SetString(0xccfc3036u, "pick_group");
    group->SetProperties(node);
    // Set to -1 first, so the 0 found afterwards can only come from the event.
    m_music->GetAdaptiveMusic()->SetNextGroup(-1);
    CSendEvent::SendMsg("pick_group", "", nullptr);
    EXPECT_EQ(m_music->GetAdaptiveMusic()->GetNextGroup(), 0);

    NGameSoundLibrary::CGameMusicTervok::CreateInstance(std::make_shared<CFakeMusicWorld>());
    auto selector = MakeSoundObject<CMusicConditionSelector>();
    CPropertyContainer keys;
    keys.SetInt(0x2978ccd3u, 0);
    keys.SetInt(0x0cd3b8feu, 2);
    keys.SetInt(0x24c7b0a0u, 150);
    keys.SetString(0x2b02e753u, "tense_on");
    keys.SetString(0x821ea875u, "tense_off");
    selector->SetProperties(keys);
    // Update reports whether the selector is active: false before "tense_on", true after it, and
    // false again after "tense_off".
    EXPECT_FALSE(selector->Update(0.1f));
    CSendEvent::SendMsg("tense_on", "", nullptr);
    EXPECT_TRUE(selector->Update(0.1f));
    // The value under the second key, 2, has reached input 0.
    EXPECT_EQ(m_music->GetAdaptiveMusic()->GetInputs()[0].value, 2);
    CSendEvent::SendMsg("tense_off", "", nullptr);
    EXPECT_FALSE(selector->Update(0.1f));
    // Its destructor stops its cue through the music module, which goes with
    // this fixture; a process-lifetime instance would outlive it.
    NGameSoundLibrary::CGameMusicTervok::DeleteInstance();
}

// --- emitters --------------------------------------------------------------------------

class SoundEmitters : public GameSound
{
protected:
    // Makes a world-bank emitter with shared event names. The caller's function runs after the
    // defaults and before the single SetProperties, so it can override any of them. Emitters made
    // here hear the same events, which matters when two are alive in one test.
    std::shared_ptr<CSoundPointEmitter> Emitter(const std::function<void(CPropertyContainer&)>& fill)
    {
        auto emitter = MakeSoundObject<CSoundPointEmitter>();
        CPropertyContainer node;
        node.SetInt(Key("bank_id"), kWorldBank);
        node.SetInt(Key("sound_id"), 1);
        node.SetString(Key("event_play"), "hum_play");
        node.SetString(Key("event_stop"), "hum_stop");
        node.SetString(Key("event_receive_matrix"), "hum_move");
        node.SetString(Key("event_finished_playing"), "hum_done");
        node.SetString(Key("event_finished_loading"), "hum_loaded");
        node.SetInt(Key("enabled"), 1);
        fill(node);
        emitter->SetProperties(node);
        return emitter;
    }
};

TEST_F(SoundEmitters, PlayWaitsForTheBankAndAnUnlistedBankEndsAtOnce)
{
    m_core->AddListener();
    CSentLog log({"hum_done", "hum_loaded"});
    // Gives each new instance a distance parameter at index 3 with a maximum of 40; the condition
    // checked below must take its threshold from there.
    m_sounds[kWorldBank][1]->prepare = [](CFakeSoundInstance& instance) {
        instance.parameterIndices["(distance)"] = 3;
        instance.parameterMaxima[3] = 40.0f;
    };
    auto emitter = Emitter([](CPropertyContainer&) {});
    EXPECT_EQ(emitter->GetBankState(), CSoundPointEmitter::E_BANK_KNOWN);
    CSendEvent::SendMsg("hum_play", "", nullptr);
    EXPECT_EQ(emitter->GetPlayState(), CSoundPointEmitter::E_PLAY_REQUESTED);
    EXPECT_EQ(Made(kWorldBank, 1), 0u) << "the bank was only asked to load";
    EXPECT_EQ(log.Count("hum_loaded"), 1u);
    // The sound itself is made by this update, although the loaded event went out during the play
    // event.
    EXPECT_TRUE(emitter->Update(0.02f));
    ASSERT_EQ(Made(kWorldBank, 1), 1u);
    EXPECT_EQ(emitter->GetPlayState(), CSoundPointEmitter::E_PLAYING);
    ASSERT_EQ(Last(kWorldBank, 1)->conditions.size(), 1u);
    EXPECT_EQ(Last(kWorldBank, 1)->conditions[0].kind, 2);
    EXPECT_FLOAT_EQ(Last(kWorldBank, 1)->conditions[0].threshold, 40.0f) << "silent beyond 40 m";

    // Moved by an event carrying a matrix; any other payload is ignored.
    const CMatrix4f moved = AtPoint(7.0f, 0.0f, 0.0f);
    SWorldEventData data = MakeWorldEventData(moved);
    CSendEvent::SendMsg("hum_move", "", &data);
    EXPECT_FLOAT_EQ(Last(kWorldBank, 1)->position.x, 7.0f);
    const float amount = 3.0f;
    SWorldEventData other = MakeWorldEventData(amount);
    CSendEvent::SendMsg("hum_move", "", &other);
    CSendEvent::SendMsg("hum_move", "", nullptr);
    EXPECT_FLOAT_EQ(Last(kWorldBank, 1)->position.x, 7.0f);

    CSendEvent::SendMsg("hum_stop", "", nullptr);
    EXPECT_EQ(emitter->GetPlayState(), CSoundPointEmitter::E_STOPPING);
    // Stopping is completed by an update, which returns false once nothing is left to do and sends
    // the finished event.
    EXPECT_FALSE(emitter->Update(0.02f));
    EXPECT_EQ(log.Count("hum_done"), 1u);

    auto unlisted = Emitter([](CPropertyContainer& node) { node.SetInt(Key("bank_id"), kUnlistedBank); });
    unlisted->Play();
    EXPECT_EQ(unlisted->GetPlayState(), CSoundPointEmitter::E_IDLE);
    // The total over both emitters, as they send the same name: one from the stop above and one
    // from the refused play.
    EXPECT_EQ(log.Count("hum_done"), 2u);
    EXPECT_EQ(Made(kUnlistedBank, 1), 0u);

    // 130 does not fit a signed 8-bit number, so it would show any narrowing of the id. The
    // negative range of -5 comes out as -1.
    auto wide = Emitter([](CPropertyContainer& node) {
        node.SetInt(Key("bank_id"), 130);
        node.SetFloat(Key("audible_range"), -5.0f);
    });
    EXPECT_EQ(wide->GetBankId(), 130) << "ids keep their 32 bits";
    EXPECT_FLOAT_EQ(wide->GetAudibleRange(), -1.0f);
}

TEST_F(SoundEmitters, KeyOffsFireOnTheirScheduleAndATailPlaysOut)
{
    auto emitter = Emitter([](CPropertyContainer& node) {
        node.SetInt(Key("variable_id_timeline"), 2);
        node.SetInt(Key("has_tail_port"), 1);
        node.SetFloat(Key("key_off_offset_0"), 0.0f);
        node.SetFloat(Key("key_off_offset_1"), 1.5f);
        node.SetFloat(Key("key_off_offset_2"), 0.5f);
        node.SetFloat(Key("key_off_offset_3"), -2.0f);
        node.SetInt(Key("perception_mode"), 0);
    });
    ASSERT_NE(emitter->GetSchedule(), nullptr);
    // The offsets 0 and -2 are dropped and the remaining two sorted, so the order of the keys in
    // the file does not matter.
    EXPECT_EQ(emitter->GetSchedule()->offsets, (std::vector<float>{0.5f, 1.5f}));
    EXPECT_EQ(emitter->GetSourceFlags(), 0) << "perception mode off";
    emitter->Play();
    emitter->Update(0.02f);
    CFakeSoundInstance* instance = Last(kWorldBank, 1);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->conditions.empty()) << "no perception, no distance condition";
    emitter->Update(0.4f);
    EXPECT_TRUE(instance->keyOffs.empty());
    // The time played is now 0.5 s, or 0.52 s if the starting update counts; either way the first
    // offset is reached and the second, at 1.5 s, is not.
    emitter->Update(0.1f);
    // The recorded 2 is the timeline parameter's id from the node, not a count.
    EXPECT_EQ(instance->keyOffs, (std::vector<int32_t>{2})) << "at 0.5 s";

    CSendEvent::SendMsg("hum_stop", "", nullptr);
    // One key-off had fired already; stopping sends the one still waiting for 1.5 s and another on
    // top, which makes three.
    EXPECT_EQ(instance->keyOffs.size(), 3u) << "the rest and one more";
    EXPECT_TRUE(instance->stops.empty()) << "the tail plays out";
    EXPECT_EQ(emitter->GetPlayState(), CSoundPointEmitter::E_STOPPING);
}

TEST_F(SoundEmitters, DisablingStopsAndEnablingRestartsAndSavesKeepPlaying)
{
    auto emitter = Emitter([](CPropertyContainer& node) {
        // The loaded emitter below carries the same two ids, which is how it finds the state saved
        // by this one.
        node.SetInt(Key("_object_id"), 77);
        node.SetInt(Key("_instance_id"), 1);
    });
    emitter->Play();
    emitter->Update(0.02f);
    ASSERT_EQ(emitter->GetPlayState(), CSoundPointEmitter::E_PLAYING);
    emitter->SetEnabled(false);
    // Being disabled while playing is remembered as a wish to play, so enabling resumes without a
    // new play event.
    EXPECT_EQ(emitter->GetPlayState(), CSoundPointEmitter::E_PLAY_REQUESTED);
    EXPECT_FALSE(Last(kWorldBank, 1)->playing);
    emitter->SetEnabled(true);
    EXPECT_EQ(emitter->GetPlayState(), CSoundPointEmitter::E_PLAYING) << "even without play on enabled";

    CSaveContainer saves;
    emitter->SaveState(saves);
    auto loaded = Emitter([](CPropertyContainer& node) {
        node.SetInt(Key("_object_id"), 77);
        node.SetInt(Key("_instance_id"), 1);
        // Disabled in its node, so IsEmitterEnabled can become true only through the saved state.
        node.SetInt(Key("enabled"), 0);
    });
    emitter.reset();
    // Counted before loading, so the final check shows that the restored emitter made exactly one
    // instance.
    const size_t before = Made(kWorldBank, 1);
    loaded->LoadState(saves);
    EXPECT_TRUE(loaded->IsEmitterEnabled());
    EXPECT_NE(loaded->GetPlayState(), CSoundPointEmitter::E_IDLE) << "a saved playing emitter asks to play";
    // Its bank was let go with the first emitter; the next update has it back.
    loaded->Update(0.02f);
    EXPECT_EQ(loaded->GetPlayState(), CSoundPointEmitter::E_PLAYING);
    EXPECT_EQ(Made(kWorldBank, 1), before + 1);

    // The user module going quiet stops it; coming back plays it again.
    m_user->SetEnabled(false);
    // The module's change reaches the emitter at once: no update runs between these calls and the
    // checks.
    EXPECT_EQ(loaded->GetPlayState(), CSoundPointEmitter::E_PLAY_REQUESTED);
    m_user->SetEnabled(true);
    EXPECT_EQ(loaded->GetPlayState(), CSoundPointEmitter::E_PLAYING);
}

TEST_F(SoundEmitters, ALineEmittersSoundSitsAtTheNearestPointOfItsLine)
{
    NSoundTest::CScriptedListener& listener = m_core->AddListener();
    auto line = MakeSoundObject<CSoundLineEmitter>();
    CPropertyContainer node;
    node.SetInt(Key("bank_id"), kWorldBank);
    node.SetInt(Key("sound_id"), 1);
    // The vertices are local to this matrix, so in the world the line runs from (-5, 0, 10) to (5,
    // 0, 10).
    node.SetMatrix(Key("world"), AtPoint(0.0f, 0.0f, 10.0f));
    node.SetInt(Key("number_of_vertices"), 2);
    node.SetVec3(Key("line_vertex_0"), CVector3f(-5.0f, 0.0f, 0.0f));
    node.SetVec3(Key("line_vertex_1"), CVector3f(5.0f, 0.0f, 0.0f));
    line->SetProperties(node);
    EXPECT_TRUE(line->IsKindOf(CSoundPointEmitter::StaticClassId()));
    EXPECT_STREQ(line->GetClassName(), "CSoundLineEmitter");

    struct SCase
    {
        CVector3f listener;
        CVector3f expected;
        float distance;
    };
    // In the last case the listener is 4 m past the end along x and 3 m above it, hence 5 m.
    const SCase cases[] = {
        {{2.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 10.0f}, 10.0f},
        {{20.0f, 0.0f, 10.0f}, {5.0f, 0.0f, 10.0f}, 15.0f}, // beyond an end point
        {{-9.0f, 3.0f, 10.0f}, {-5.0f, 0.0f, 10.0f}, 5.0f},
    };
    for (const SCase& c : cases)
    {
        listener.position = c.listener;
        CVector3f at;
        float distance = 0.0f;
        ASSERT_TRUE(line->GetSoundPosition(&at, &distance));
        EXPECT_NEAR(CVector3f::Distance(at, c.expected), 0.0f, 1e-5f);
        EXPECT_FLOAT_EQ(distance, c.distance);
    }
    float distance = 0.0f;
    // The point is 2 m from the second segment, at (10, 0, 4), but about 4.5 m from the first,
    // whose nearest point is the corner; both segments have to be compared.
    const CVector3f polyline =
        CSoundLineEmitter::NearestOnPolyline({{0, 0, 0}, {10, 0, 0}, {10, 0, 10}}, {12, 0, 4}, distance);
    EXPECT_NEAR(CVector3f::Distance(polyline, CVector3f(10.0f, 0.0f, 4.0f)), 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(distance, 2.0f);

    // The count is cut to 5 with a message, and the list gets that length although just two vertex
    // keys were given.
    node.SetInt(Key("number_of_vertices"), 9);
    line->SetProperties(node);
    EXPECT_EQ(line->GetVertices().size(), 5u);
    EXPECT_TRUE(m_diagnostics.Saw("\"number_of_vertices\" 9 is not within 0 to 5"));
    node.SetInt(Key("number_of_vertices"), 0);
    line->SetProperties(node);
    // Both outputs may be null; a caller can ask merely whether there is a position.
    EXPECT_FALSE(line->GetSoundPosition(nullptr, nullptr)) << "no vertices";
}

TEST_F(SoundEmitters, OcclusionShapesSpanTheirSizes)
{
    auto plane = MakeSoundObject<CSoundOcclusionPlane>();
    CPropertyContainer node;
    // With "size_y" left out, x spans -2 to 2 while y keeps its default half of 0.5.
    node.SetFloat(Key("size_x"), 4.0f);
    node.SetInt(Key("enabled"), 1);
    plane->SetProperties(node);
    ASSERT_EQ(plane->GetDescription().polygons.size(), 1u);
    // The limits start inside out, so the first corner replaces all four.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const CVector3f& corner : plane->GetDescription().polygons[0])
    {
        minX = std::min(minX, corner.x);
        maxX = std::max(maxX, corner.x);
        minY = std::min(minY, corner.y);
        maxY = std::max(maxY, corner.y);
    }
    EXPECT_FLOAT_EQ(minX, -2.0f);
    EXPECT_FLOAT_EQ(maxX, 2.0f);
    EXPECT_FLOAT_EQ(minY, -0.5f);
    EXPECT_FLOAT_EQ(maxY, 0.5f);
    EXPECT_TRUE(plane->IsGeometryEnabled());
    CMatrix4f matrix;
    EXPECT_FALSE(plane->GetTransform(matrix)) << "no matrix yet";

    auto box = MakeSoundObject<CSoundOcclusionBox>();
    // An empty node leaves every edge at 1 m: the box still gets its six faces, and the missing
    // sizes are reported.
    box->SetProperties(CPropertyContainer());
    EXPECT_EQ(box->GetDescription().polygons.size(), 6u);
    EXPECT_TRUE(m_diagnostics.Saw("CSoundOcclusionBox: no size given"));
}
} // namespace game_sound_test
