/*
 * These tests check how the voice-over module plays dialogue lines, optionally wrapped in a key-on
 * and a key-off sound. A request creates a controller, its group keeps it in a bounded queue, and
 * each update looks at whether the current sound has ended before moving the controller to its
 * next state. Most tests use fakes and end a sound by clearing its playing flag. The last one
 * renders real sound and measures its level. Settings must be initialised before a line is
 * requested, since groups and effects come from them.
 */
#include "FakeSoundInstance.h"
#include "ScriptedSoundCore.h"
#include "SoundPlaybackFixture.h"
#include "SoundProjectFixture.h"

#include "SoundLibrary/SModVoiceOver.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace NVoiceOverTest
{
using namespace NSoundTest;
using CController = CSMod_VoiceOver::CVoiceOverControllerInternal;

constexpr int32_t kLineBank = 30;
constexpr int32_t kEffectBank = 31;

// Named groups 0-2 on bank 30, one dialogue line at a time; effect 0 plays
// bank 31's sounds 0 (key-on) and 1 (key-off) and has no focus parameter
// of its own, effect 1 writes its focus to parameter 3.
void VoiceSettings(CPropertyContainer& settings)
{
    // The names map to fixed group ids in this order: 0, 1 and 2. All three share one bank here,
    // so its load count shows how many groups refer to it.
    CPropertyContainer& banks = settings.CreateChild(Key("preloaded_soundbanks"));
    for (const char* name : {"dialog_missionspecific", "dialog_exclaimation", "dialog_vocal"})
        banks.SetInt(Key(name), kLineBank);
    CPropertyContainer& limits = settings.CreateChild(Key("voice_over_settings"));
    // Group 0 keeps one line and group 1 three. Group 2 has no entry and falls back to a default
    // of one.
    limits.SetInt(Key("max_playing_dialogues"), 1);
    limits.SetInt(Key("max_playing_exclaimations"), 3);
    CPropertyContainer& effects = settings.CreateChild(Key("voice_over_effects"));
    for (int32_t id = 0; id < 2; ++id)
    {
        // The child key only has to be unique; the effect is known by "group_id", which a request
        // names in its effect field.
        CPropertyContainer& effect = effects.CreateChild(uint32_t(id + 1));
        effect.SetInt(Key("group_id"), id);
        effect.SetInt(Key("soundbank_id"), kEffectBank);
        effect.SetInt(Key("sound_id_key_on"), 0);
        effect.SetInt(Key("sound_id_key_off"), 1);
        if (id == 1)
            effect.SetInt(Key("var_id_focus"), 3);
    }
}

// A free function because both fixtures below need it, the one with fakes and the one with real
// playback. The fill callback receives the "sound_module_settings" node.
bool InitVoiceOver(CSMod_VoiceOver& module, const std::string& path,
                   const std::function<void(CPropertyContainer&)>& fill)
{
    CPropertyContainer root;
    fill(root.CreateChild(Key("sound_module_settings")));
    EXPECT_TRUE(WriteProject(path, root));
    return module.Initialize(path);
}

class VoiceOverModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CSoundSystemCore::GetInstance();
        // One fake serves every line, so m_line lists the instances of all controllers in the
        // order of the requests.
        CScriptedBank& lines = ScriptedCore().AddBank(kLineBank);
        lines.sounds[0] = m_line;
        CScriptedBank& effects = ScriptedCore().AddBank(kEffectBank);
        effects.sounds[0] = m_keyOn;
        effects.sounds[1] = m_keyOff;
    }

    bool Init(CSMod_VoiceOver& module, const std::function<void(CPropertyContainer&)>& fill = VoiceSettings)
    {
        return InitVoiceOver(module, m_folder / "voice.bin", fill);
    }

    // Leaves effect at -1 for a plain line. The result is null for an unknown group. A caller that
    // ignores it or keeps only a weak pointer leaves the module as the sole owner, which the tests
    // use to see when a controller is let go.
    std::shared_ptr<CController> Say(CSMod_VoiceOver& module, int32_t group, int32_t effect = -1)
    {
        CSMod_VoiceOver::SRequest request;
        request.group = group;
        request.soundId = 0;
        request.effect = effect;
        return module.CreateController(request);
    }

    NTest::CTempFolder m_folder;
    NTest::CDiagnostics m_diagnostics;
    CScriptedSoundSystem m_system;
    std::shared_ptr<CFakeSound> m_line = std::make_shared<CFakeSound>();
    std::shared_ptr<CFakeSound> m_keyOn = std::make_shared<CFakeSound>();
    std::shared_ptr<CFakeSound> m_keyOff = std::make_shared<CFakeSound>();
};
} // namespace NVoiceOverTest

using namespace NVoiceOverTest;

TEST_F(VoiceOverModule, GroupsAndEffectsAreReadFromTheSettings)
{
    CSMod_VoiceOver module(true, 0);
    ASSERT_TRUE(Init(module, [](CPropertyContainer& settings) {
        VoiceSettings(settings);
        CPropertyContainer& groups = settings.CreateChild(Key("voice_over_groups"));
        const struct
        {
            int32_t id;
            int32_t bank;
            int32_t focus;
            // The rows cover a new group, one that overrides a named group, and two ids outside
            // the range 0 to 255, which add no group.
            int32_t maxPlaying;
        } rows[] = {{5, 40, 2, 4}, {1, 41, -1, 0}, {256, 1, 1, 1}, {-1, 1, 1, 1}};
        uint32_t key = 1;
        for (const auto& row : rows)
        {
            CPropertyContainer& group = groups.CreateChild(key++);
            group.SetInt(Key("group_id"), row.id);
            group.SetInt(Key("soundbank_id"), row.bank);
            group.SetInt(Key("var_id_focus"), row.focus);
            group.SetInt(Key("max_playing"), row.maxPlaying);
        }
    }));
    // The table reaches to the highest id, so group 5 gives 6 slots. Groups 3 and 4 are gaps with
    // bank -1.
    ASSERT_EQ(module.GetGroupCount(), 6u);
    EXPECT_EQ(module.GetGroup(0).bankId, kLineBank);
    EXPECT_EQ(module.GetGroup(0).focusParameter, 0) << "set by the limits";
    EXPECT_EQ(module.GetGroup(0).fifo.GetKeep(), 1u);
    // The explicit entry replaces the bank and the focus parameter of named group 1, where -1
    // means it has none.
    EXPECT_EQ(module.GetGroup(1).bankId, 41);
    EXPECT_EQ(module.GetGroup(1).focusParameter, -1);
    EXPECT_EQ(module.GetGroup(1).fifo.GetKeep(), 3u) << "max_playing 0 keeps the limit";
    EXPECT_EQ(module.GetGroup(2).fifo.GetKeep(), 1u) << "the default limit";
    EXPECT_EQ(module.GetGroup(3).bankId, -1);
    EXPECT_EQ(module.GetGroup(5).bankId, 40);
    EXPECT_EQ(module.GetGroup(5).fifo.GetKeep(), 4u);
    EXPECT_EQ(module.GetGroup(5).fifo.GetExtra(), 1u);
    EXPECT_EQ(m_diagnostics.Count("CSMod_VoiceOver: group id 256 is above 255; left out\n"), 1u);
    ASSERT_EQ(module.GetEffectCount(), 2u);
    EXPECT_EQ(module.GetEffect(0).focusParameter, 0) << "no \"var_id_focus\"";
    EXPECT_EQ(module.GetEffect(1).focusParameter, 3);

    module.LoadTree(false);
    // Loads count references: both effects name this bank, so it is loaded twice. Group 1 has
    // moved to bank 41, which leaves two references to the line bank, and only dropping the last
    // of them unloads it.
    EXPECT_EQ(ScriptedCore().banks[kEffectBank]->loads.size(), 2u);
    EXPECT_EQ(ScriptedCore().banks[kLineBank]->loads.size(), 2u) << "groups 0 and 2";
    EXPECT_EQ(ScriptedCore().banks[kLineBank]->loads[0].mode, E_LOAD_SAMPLES);
    module.UnloadEx();
    EXPECT_EQ(ScriptedCore().banks[kLineBank]->unloads.size(), 1u) << "when the last reference goes";

    CSMod_VoiceOver bad(true, 0);
    CPropertyContainer root;
    // The file can be read but lacks the "sound_module_settings" node, and so Initialize() returns
    // false.
    root.CreateChild(Key("other"));
    ASSERT_TRUE(WriteProject(m_folder / "bad.bin", root));
    EXPECT_FALSE(bad.Initialize(m_folder / "bad.bin"));
}

TEST_F(VoiceOverModule, ALineWithoutAnEffectEndsWithItsSound)
{
    CSMod_VoiceOver module(true, 0);
    ASSERT_TRUE(Init(module));
    const std::shared_ptr<CController> controller = Say(module, 0);
    ASSERT_NE(controller, nullptr);
    // A plain line starts inside CreateController(), before any update.
    EXPECT_EQ(controller->GetState(), CSMod_VoiceOver::E_STATE_LINE);
    ASSERT_EQ(m_line->made.size(), 1u);
    EXPECT_TRUE(m_line->made[0]->playing);
    EXPECT_EQ(m_line->made[0]->parameters[0], 1.0f) << "the group's focus parameter";
    module.UpdateEx(0.02f);
    EXPECT_EQ(controller->GetState(), CSMod_VoiceOver::E_STATE_LINE);
    // Stands for the sound reaching its end. The controller notices only at the next update.
    m_line->made[0]->playing = false;
    module.UpdateEx(0.02f);
    EXPECT_EQ(controller->GetState(), CSMod_VoiceOver::E_STATE_IDLE);
    EXPECT_EQ(controller->GetLine(), nullptr) << "released";
}

TEST_F(VoiceOverModule, ALineWithAnEffectRunsKeyOnLineKeyOff)
{
    CSMod_VoiceOver module(true, 0);
    ASSERT_TRUE(Init(module));
    const std::shared_ptr<CController> controller = Say(module, 1, 0);
    EXPECT_EQ(controller->GetState(), CSMod_VoiceOver::E_STATE_KEY_ON);
    ASSERT_EQ(m_keyOn->made.size(), 1u);
    EXPECT_TRUE(m_keyOn->made[0]->playing);
    // The line's instance is made together with the key-on, but it is started only once the key-on
    // has ended.
    EXPECT_EQ(m_line->made[0]->starts, 0) << "waits for the key-on";
    EXPECT_EQ(m_keyOn->made[0]->parameters.count(0), 1u) << "no var_id_focus: parameter 0";

    m_keyOn->made[0]->playing = false;
    module.UpdateEx(0.02f);
    EXPECT_EQ(controller->GetState(), CSMod_VoiceOver::E_STATE_LINE);
    EXPECT_EQ(m_line->made[0]->starts, 1);
    m_line->made[0]->playing = false;
    module.UpdateEx(0.02f);
    EXPECT_EQ(controller->GetState(), CSMod_VoiceOver::E_STATE_KEY_OFF);
    // The key-off is started in the same update that finds the line ended.
    ASSERT_EQ(m_keyOff->made.size(), 1u);
    EXPECT_TRUE(m_keyOff->made[0]->playing);
    m_keyOff->made[0]->playing = false;
    module.UpdateEx(0.02f);
    EXPECT_EQ(controller->GetState(), CSMod_VoiceOver::E_STATE_IDLE);
}

TEST_F(VoiceOverModule, ASecondDialogueLineStopsTheFirstAndAThirdDropsIt)
{
    CSMod_VoiceOver module(true, 0);
    ASSERT_TRUE(Init(module));
    // Weak, so that only the module's queue keeps this controller alive.
    const std::weak_ptr<CController> first = Say(module, 0);
    const std::shared_ptr<CController> second = Say(module, 0);
    ASSERT_FALSE(first.expired()) << "kept while stopping";
    EXPECT_EQ(m_line->made[0]->stops, std::vector<bool>{false});
    EXPECT_TRUE(m_line->made[1]->playing);
    // With a limit of one, the queue has room for the playing line and one that is still stopping.
    // The third request stops the second line and pushes the first out, which destroys its
    // controller.
    Say(module, 0);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(m_line->made[1]->stops.size(), 1u);

    EXPECT_EQ(Say(module, 9), nullptr);
    EXPECT_EQ(m_diagnostics.Count("CSMod_VoiceOver: no group 9\n"), 1u);
    // An unknown effect is not an error for the request: the line goes straight to its own state
    // without a key-on.
    const std::shared_ptr<CController> unknownEffect = Say(module, 1, 7);
    EXPECT_EQ(unknownEffect->GetState(), CSMod_VoiceOver::E_STATE_LINE) << "plays without the effect";
}

TEST_F(VoiceOverModule, ALineHandedOverFromAWorkerStartsAfterTheNextUpdate)
{
    CSMod_VoiceOver module(true, 0);
    ASSERT_TRUE(Init(module));
    // The first line is run to its end so that the controller is idle. It stays known to the
    // module, whose update is what starts the new line later.
    const std::shared_ptr<CController> controller = Say(module, 1);
    m_line->made[0]->playing = false;
    module.UpdateEx(0.02f);
    ASSERT_EQ(controller->GetState(), CSMod_VoiceOver::E_STATE_IDLE);

    auto line = std::make_shared<CFakeSoundInstance>(7);
    // The worker only leaves the line with the controller. Joining before the checks makes sure
    // the handover is complete and visible to this thread.
    std::thread worker([&controller, &line] { controller->HandOver(line); });
    worker.join();
    // Nothing sounds yet: starting is left to the update, which runs on the test's own thread.
    EXPECT_EQ(controller->GetState(), CSMod_VoiceOver::E_STATE_WAITING);
    EXPECT_EQ(line->starts, 0);
    module.UpdateEx(0.02f);
    EXPECT_EQ(controller->GetState(), CSMod_VoiceOver::E_STATE_LINE);
    EXPECT_EQ(line->starts, 1);
}

TEST_F(VoiceOverModule, PausingAndDisablingReachTheLines)
{
    CSMod_VoiceOver module(true, 0);
    ASSERT_TRUE(Init(module));
    const std::shared_ptr<CController> controller = Say(module, 1, 1);
    module.Pause(true);
    EXPECT_TRUE(m_keyOn->made[0]->paused);
    // The line has not started yet, but the pause reaches it as well as the key-on.
    EXPECT_TRUE(m_line->made[0]->paused);
    // The key-on ends during the pause. The update must ignore this, and the first one after the
    // pause then moves on to the line.
    m_keyOn->made[0]->playing = false;
    module.UpdateEx(0.02f);
    EXPECT_EQ(controller->GetState(), CSMod_VoiceOver::E_STATE_KEY_ON) << "no update while paused";
    module.Pause(false);
    EXPECT_FALSE(m_line->made[0]->paused);
    module.UpdateEx(0.02f);
    EXPECT_EQ(controller->GetState(), CSMod_VoiceOver::E_STATE_LINE);

    const std::weak_ptr<CController> held = Say(module, 0);
    // Disabling empties the queues at once, and with no other owner the controller is destroyed.
    module.SetEnabled(false);
    EXPECT_EQ(module.GetGroup(0).fifo.GetSize(), 0u);
    EXPECT_TRUE(held.expired());
}

// The mix heard through the loopback: the key-on blip, the line's blip and
// the key-off blip, one after the other, then silence.
class VoiceOverPlayback : public SoundPlayback
{
};

TEST_F(VoiceOverPlayback, AnEffectWrapsTheLineInOrder)
{
    Start();
    constexpr int32_t kBlip = 1;
    CSMod_VoiceOver module(true, 0);
    ASSERT_TRUE(InitVoiceOver(module, m_folder / "voice.bin", [](CPropertyContainer& settings) {
        settings.CreateChild(Key("preloaded_soundbanks")).SetInt(Key("dialog_missionspecific"), kPlayBank);
        CPropertyContainer& effect = settings.CreateChild(Key("voice_over_effects")).CreateChild(Key("radio"));
        effect.SetInt(Key("group_id"), 0);
        effect.SetInt(Key("soundbank_id"), kPlayBank);
        effect.SetInt(Key("sound_id_key_on"), kBlip);
        effect.SetInt(Key("sound_id_key_off"), kBlip);
    }));
    CSMod_VoiceOver::SRequest request;
    request.soundId = kBlip;
    request.effect = 0;
    const std::shared_ptr<CController> controller = module.CreateController(request);
    std::vector<int32_t> states;
    std::vector<double> levels;
    // Sixty frames of 20 ms make 1.2 s, enough for three blips of 0.3 s one after the other.
    for (int frame = 0; frame < 60; ++frame)
    {
        // The state is read before the frame is played and the update comes last, so each frame's
        // level is credited to the state in which it was rendered. Updating first would book the
        // end of one sound under the next state.
        const int32_t state = controller->GetState();
        if (states.empty() || states.back() != state)
        {
            states.push_back(state);
            levels.push_back(0.0);
        }
        levels.back() = std::max(levels.back(), Rms(Play(0.02)));
        module.UpdateEx(0.02f);
    }
    // The numbers are key-on, line, key-off and idle. The loop records changes only, so a repeated
    // or skipped state would alter the list.
    EXPECT_EQ(states, (std::vector<int32_t>{2, 3, 4, 0}));
    ASSERT_EQ(levels.size(), 4u);
    // The idle state is left out, as it can still hold the fading rest of the key-off. Its silence
    // is measured separately below.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_GT(levels[i], 0.05) << "state " << states[i] << " is heard";
    EXPECT_LT(RmsAfterDeclick(Play(0.1)), 0.001) << "then silence";
}
