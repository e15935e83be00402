/*
 * Runs a CSMod_GUI against a scripted core, with fake sounds that record the instances made from
 * them and the stops each receives. A test writes its settings to a file through Init, asks for
 * sounds with PlaySlot, then calls UpdateEx. PlaySlot either refuses a request or queues it, and
 * the queued ones turn into instances during the update, so the tests look at the pending count
 * before an update and at the instances after it. The layer named in a request decides how many
 * sounds start per update, how far apart they start, how long a request may wait and how many play
 * together.
 */
#include "FakeSoundInstance.h"
#include "ScriptedSoundCore.h"
#include "SoundProjectFixture.h"

#include "SoundLibrary/SModGUI.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace NGuiTest
{
using namespace NSoundTest;

// Has to be the same number in SetUp, in the settings Init writes and in the requests, or the
// requests would find no loaded bank.
constexpr int32_t kGuiBank = 25;

// One entry of the "layers" settings: the id is written as "layer_id", and the callback adds
// whatever else the test needs.
struct SLayerRow
{
    int32_t id;
    // May be null; the layer then carries nothing but its id and takes the module's defaults.
    std::function<void(CPropertyContainer&)> fill;
};

// Bank 25's sounds 0 and 1 make fake instances that play until stopped.
class GuiSoundModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The result is dropped: the call is made for its effect, ahead of the first use of
        // ScriptedCore().
        CSoundSystemCore::GetInstance();
        // Loaded, as the module's preload leaves it in a game.
        CScriptedBank& bank = ScriptedCore().AddBank(kGuiBank);
        // Requests for a bank that is not loaded are refused, as the last GUI test shows with bank
        // 0, so without this state no sound here would start.
        bank.loadState = E_STATE_ALL_LOADED;
        bank.sounds[0] = m_click;
        bank.sounds[1] = m_select;
    }

    // Layers in row order, bank 25 preloaded.
    bool Init(CSMod_GUI& gui, const std::vector<SLayerRow>& rows,
              const std::function<void(CPropertyContainer&)>& extra = nullptr)
    {
        CPropertyContainer root;
        CPropertyContainer& settings = root.CreateChild(Key("sound_module_settings"));
        CPropertyContainer& layers = settings.CreateChild(Key("layers"));
        // The child keys just count up so that rows cannot collide. The module takes a layer's
        // number from "layer_id": the first test gives ids 1, 4 and 0 under keys 1, 2 and 3.
        uint32_t key = 1;
        for (const SLayerRow& row : rows)
        {
            CPropertyContainer& layer = layers.CreateChild(key++);
            layer.SetInt(Key("layer_id"), row.id);
            if (row.fill)
                row.fill(layer);
        }
        // The value is the bank number; the key is a free label. Without at least one usable entry
        // here Initialize fails, so the helper supplies one for the tests.
        settings.CreateChild(Key("preloaded_soundbanks")).SetInt(Key("gui"), kGuiBank);
        // Runs last, when "layers" and "preloaded_soundbanks" exist, so a caller can reach both
        // with GetChild and add to them.
        if (extra)
            extra(settings);
        const std::string path = m_folder / "gui.bin";
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(WriteProject(path, root));
        return gui.Initialize(path);
    }

    // How many of the sound's instances play.
    static size_t Playing(const CFakeSound& sound)
    {
        size_t playing = 0;
        for (const auto& instance : sound.made)
            playing += instance->playing;
        return playing;
    }

    NTest::CTempFolder m_folder;
    NTest::CDiagnostics m_diagnostics;
    // Members are destroyed in reverse order, so the diagnostics and the folder outlive the sound
    // system. A CSMod_GUI that is local to a test body is gone before any of them.
    CScriptedSoundSystem m_system;
    std::shared_ptr<CFakeSound> m_click = std::make_shared<CFakeSound>();
    std::shared_ptr<CFakeSound> m_select = std::make_shared<CFakeSound>();
};

// Makes a layer hold requests it cannot start yet, for up to the given number of seconds. The key
// is spelled "max_laytency" in the settings format, and the module reads it under that spelling,
// so it must stay as it is.
void Queueable(CPropertyContainer& layer, float latency)
{
    layer.SetInt(Key("queueable"), 1);
    layer.SetFloat(Key("max_laytency"), latency);
}
} // namespace NGuiTest

using namespace NGuiTest;

// Feeds good, odd and unusable values through one file. The table is indexed by layer id, so its
// size is the highest accepted id plus one: ids 1, 4 and 0 give five layers, with 2 and 3 present
// though no row names them. Ids -1 and 300 add nothing.
TEST_F(GuiSoundModule, LayersAndBanksAreReadFromTheSettings)
{
    CSMod_GUI gui(true, 0);
    ASSERT_TRUE(Init(
        gui,
        {{1,
          [](CPropertyContainer& layer) {
              layer.SetInt(Key("max_sounds"), 3);
              layer.SetFloat(Key("force_focus"), 0.5f);
              layer.SetInt(Key("mixer_id"), 4);
              layer.SetInt(Key("max_triggers_per_frame"), 2);
              layer.SetFloat(Key("min_trigger_dt"), 0.2f);
              Queueable(layer, 0.5f);
          }},
         {4, [](CPropertyContainer& layer) { layer.SetInt(Key("max_sounds"), 1); }},
         {0,
          [](CPropertyContainer& layer) {
              layer.SetInt(Key("max_sounds"), 0);
              // A text where an int is expected counts as not set, so the layer stays
              // non-queueable.
              layer.SetString(Key("queueable"), "yes");
              // A negative count falls back to one trigger per frame, as the check on this layer
              // shows.
              layer.SetInt(Key("max_triggers_per_frame"), -3);
          }},
         {-1, nullptr},
         {300, nullptr}},
        [](CPropertyContainer& settings) {
            // The default layer is an int stored among the layer children, so the reader has to
            // tell the two apart: this entry must not become a layer.
            settings.GetChild(Key("layers")).SetInt(Key("default_layer"), 4);
            CPropertyContainer& banks = settings.GetChild(Key("preloaded_soundbanks"));
            // Neither a text, even one that holds a number, nor a negative int names a bank; bank
            // 25 must be the one entry left in the list.
            banks.SetString(Key("text"), "7");
            banks.SetInt(Key("negative"), -2);
            // Only "mixer_id_music" sets the music mixer. This plain "mixer_id" must not be taken
            // for it, so the result is the default 1 and not 0.
            settings.CreateChild(Key("mixer_settings")).SetInt(Key("mixer_id"), 0);
        }));
    EXPECT_EQ(gui.GetPreloadedBanks(), std::vector<int32_t>{kGuiBank});
    EXPECT_EQ(gui.GetMusicMixerId(), 1) << "no \"mixer_id_music\"";
    EXPECT_EQ(gui.GetDefaultLayer(), 4);
    ASSERT_EQ(gui.GetLayerCount(), 5u);
    const CSMod_GUI::SGuiLayer& full = gui.GetLayer(1);
    // "max_sounds" is split into sounds that may play and one extra place for a stopped one: 3
    // gives 2 + 1, while 1 gives 1 + 0. A layer without a usable value gets 1 + 1.
    EXPECT_EQ(full.fifo.GetKeep(), 2u);
    EXPECT_EQ(full.fifo.GetExtra(), 1u);
    EXPECT_TRUE(full.forceFocus);
    EXPECT_EQ(full.forceFocusValue, 0.5f);
    EXPECT_EQ(full.mixerId, 4);
    EXPECT_EQ(full.maxTriggersPerFrame, 2);
    // The timer starts at the full spacing and not at zero, otherwise the first request would have
    // to wait 0.2 s.
    EXPECT_EQ(full.timeSinceTrigger, 0.2f) << "the first sound is not held back";
    EXPECT_TRUE(full.queueable);
    EXPECT_EQ(full.maxLatency, 0.5f);
    EXPECT_EQ(gui.GetLayer(4).fifo.GetKeep(), 1u);
    EXPECT_EQ(gui.GetLayer(4).fifo.GetExtra(), 0u);
    const CSMod_GUI::SGuiLayer& odd = gui.GetLayer(0);
    EXPECT_EQ(odd.fifo.GetKeep(), 1u) << "max_sounds 0 leaves the default";
    EXPECT_EQ(odd.fifo.GetExtra(), 1u);
    EXPECT_FALSE(odd.queueable) << "not an int";
    EXPECT_EQ(odd.maxTriggersPerFrame, 1);
    EXPECT_EQ(m_diagnostics.Count("CSMod_GUI: layer id 300 is above 255; left out\n"), 1u);
}

// Initialize needs both the module settings and at least one bank given as an int; each row lacks
// one of these.
TEST_F(GuiSoundModule, SettingsWithoutAModuleOrBanksAreRefused)
{
    const struct
    {
        const char* name;
        std::function<void(CPropertyContainer&)> fill;
    } cases[] = {
        {"no module settings", [](CPropertyContainer& root) { root.CreateChild(Key("other")); }},
        {"no banks", [](CPropertyContainer& root) { root.CreateChild(Key("sound_module_settings")); }},
        {"texts only",
         [](CPropertyContainer& root) {
             root.CreateChild(Key("sound_module_settings"))
                 .CreateChild(Key("preloaded_soundbanks"))
                 .SetString(Key("a"), "25");
         }},
    };
    for (const auto& row : cases)
    {
        // A new module for each row, so that nothing read for one case can help the next one. The
        // file is overwritten under the same name.
        CSMod_GUI gui(true, 0);
        CPropertyContainer root;
        row.fill(root);
        const std::string path = m_folder / "bad.bin";
        ASSERT_TRUE(WriteProject(path, root));
        EXPECT_FALSE(gui.Initialize(path)) << row.name;
    }
    CSMod_GUI gui(true, 0);
    // This name is never written to the temporary folder, so opening the file is what fails.
    EXPECT_FALSE(gui.Initialize((m_folder / "missing.bin").c_str()));
}

// A layer that cannot queue decides at PlaySlot: a request over its limit or too soon after a
// start is refused there and is not tried again later. Layer 0 has the default limit of one
// trigger a frame, and layer 1 adds a spacing of 0.2 s.
TEST_F(GuiSoundModule, ANonQueueableLayerTakesItsTriggersPerFrameAndSpacing)
{
    CSMod_GUI gui(true, 0);
    ASSERT_TRUE(Init(gui, {{0, nullptr}, {1, [](CPropertyContainer& layer) {
                               layer.SetFloat(Key("min_trigger_dt"), 0.2f);
                           }}}));
    gui.PlaySlot(kGuiBank, 0, 0, -1, false);
    gui.PlaySlot(kGuiBank, 1, 0, -1, false);
    EXPECT_EQ(gui.GetPendingRequestCount(), 1u) << "one trigger a frame";
    // Starts the accepted request and opens the layer for a new frame. The refused one for sound 1
    // is lost and has to be asked for again.
    gui.UpdateEx(0.02f);
    EXPECT_EQ(m_click->made.size(), 1u);
    EXPECT_TRUE(m_select->made.empty());
    gui.PlaySlot(kGuiBank, 1, 0, -1, false);
    gui.UpdateEx(0.02f);
    EXPECT_EQ(m_select->made.size(), 1u) << "accepted after the update";

    gui.PlaySlot(kGuiBank, 0, 1, -1, false);
    // The 0.1 s of the update that starts the sound do not count towards the spacing. The next
    // update brings the timer to 0.1, still too early, and the one after to 0.2. Adding 0.1f to
    // itself gives exactly 0.2f, so the limit is met without a rounding gap.
    gui.UpdateEx(0.1f);
    EXPECT_EQ(m_click->made.size(), 2u) << "the first start on the layer is not held back";
    gui.UpdateEx(0.1f);
    gui.PlaySlot(kGuiBank, 0, 1, -1, false);
    EXPECT_EQ(gui.GetPendingRequestCount(), 0u) << "0.1 s after a start: refused";
    gui.UpdateEx(0.1f);
    gui.PlaySlot(kGuiBank, 0, 1, -1, false);
    EXPECT_EQ(gui.GetPendingRequestCount(), 1u) << "0.2 s after";
}

// A queueable layer accepts both requests and leaves the choice to the update, which starts one
// and then holds or drops the other according to the latency.
TEST_F(GuiSoundModule, AQueueableLayerHoldsRequestsForItsLatency)
{
    const struct
    {
        float latency;
        float dt;
        // The checks read only whether this is negative; a held request is expected to start after
        // one further update of dt seconds.
        int updatesWaited; // before the held request starts; -1: dropped
    } cases[] = {{0.0f, 0.1f, -1}, {0.5f, 0.1f, 1}, {0.5f, 0.25f, 1}};
    for (const auto& row : cases)
    {
        // The fake sound belongs to the fixture and lives through all rows, so its instances are
        // cleared to let the counts start from zero.
        m_click->made.clear();
        CSMod_GUI gui(true, 0);
        ASSERT_TRUE(Init(gui, {{0, [&row](CPropertyContainer& layer) {
                                    Queueable(layer, row.latency);
                                    layer.SetFloat(Key("min_trigger_dt"), row.dt);
                                }}}));
        gui.PlaySlot(kGuiBank, 0, 0, -1, false);
        gui.PlaySlot(kGuiBank, 0, 0, -1, false);
        EXPECT_EQ(gui.GetPendingRequestCount(), 2u);
        // No time passes here, yet a latency of zero already drops the second request: such a
        // layer waits for nothing. With 0.5 it stays pending.
        gui.UpdateEx(0.0f);
        EXPECT_EQ(m_click->made.size(), 1u);
        EXPECT_EQ(gui.GetPendingRequestCount(), row.updatesWaited < 0 ? 0u : 1u) << row.latency;
        // Passing exactly the layer's spacing frees it, so a held request starts now; a dropped
        // one does not come back.
        gui.UpdateEx(row.dt);
        EXPECT_EQ(m_click->made.size(), row.updatesWaited < 0 ? 1u : 2u) << row.latency << " " << row.dt;
    }
    // 0.5 s of holding back outlasts the latency: dropped when the wait passes half a second.
    m_click->made.clear();
    CSMod_GUI gui(true, 0);
    ASSERT_TRUE(Init(gui, {{0, [](CPropertyContainer& layer) {
                                Queueable(layer, 0.5f);
                                // Ten seconds of spacing keep the second request from starting
                                // during the test, which leaves the latency as the one thing that
                                // can end its wait.
                                layer.SetFloat(Key("min_trigger_dt"), 10.0f);
                            }}}));
    gui.PlaySlot(kGuiBank, 0, 0, -1, false);
    gui.UpdateEx(0.0f);
    gui.PlaySlot(kGuiBank, 0, 0, -1, false);
    // Five steps of 0.1 s reach the latency without passing it, and a request at the limit is
    // still held. The sixth step goes over and drops it.
    for (int frame = 0; frame < 5; ++frame)
        gui.UpdateEx(0.1f);
    EXPECT_EQ(gui.GetPendingRequestCount(), 1u) << "waited 0.5 s";
    gui.UpdateEx(0.1f);
    EXPECT_EQ(gui.GetPendingRequestCount(), 0u);
    EXPECT_EQ(m_click->made.size(), 1u);
}

// "max_sounds" 3 means two playing and one stopped but still held. Starts one and two play; start
// three stops the first and keeps it in the extra place; start four stops the second, and the
// first leaves the fifo without being stopped again.
TEST_F(GuiSoundModule, ALayerOfThreeSoundsLetsTwoPlay)
{
    CSMod_GUI gui(true, 0);
    ASSERT_TRUE(Init(gui, {{0, [](CPropertyContainer& layer) { layer.SetInt(Key("max_sounds"), 3); }}}));
    for (int start = 0; start < 4; ++start)
    {
        gui.PlaySlot(kGuiBank, 0, 0, -1, false);
        gui.UpdateEx(0.02f);
    }
    // The fake sound keeps a record of each instance it made, so this is 4 although the layer
    // holds 3.
    ASSERT_EQ(m_click->made.size(), 4u);
    EXPECT_EQ(Playing(*m_click), 2u);
    EXPECT_EQ(m_click->made[0]->stops.size(), 1u) << "the third start stopped the oldest";
    EXPECT_EQ(m_click->made[1]->stops.size(), 1u) << "the fourth the next";
    EXPECT_EQ(gui.GetLayer(0).fifo.GetSize(), 3u) << "two playing, one stopped held";
}

// Resets are collected like requests and carried out by the next UpdateEx in the order they were
// made.
TEST_F(GuiSoundModule, ResetsApplyInOrderAndAResetOfAllEndsTheList)
{
    CSMod_GUI gui(true, 0);
    ASSERT_TRUE(Init(gui, {{0, nullptr}, {1, nullptr}}));
    gui.PlaySlot(kGuiBank, 0, 0, -1, false);
    gui.UpdateEx(0.02f);
    gui.PlaySlot(kGuiBank, 1, 1, -1, false);
    gui.UpdateEx(0.02f);
    gui.ResetLayer(1);
    // Layer 9 is outside the table of two, and the reset must pass without touching the others.
    gui.ResetLayer(9);
    gui.UpdateEx(0.02f);
    EXPECT_TRUE(m_click->made[0]->playing);
    // Exactly one stop, made with false, and none from the reset of layer 9.
    EXPECT_EQ(m_select->made[0]->stops, std::vector<bool>{false});

    gui.ResetAllLayers();
    // This reset follows a reset of all layers, so it is discarded with the rest of the list. Were
    // it kept for a later update, it could stop the sound started next on layer 1.
    gui.ResetLayer(1);
    gui.UpdateEx(0.02f);
    EXPECT_FALSE(m_click->made[0]->playing);
    gui.PlaySlot(kGuiBank, 1, 1, -1, false);
    gui.UpdateEx(0.02f);
    ASSERT_EQ(m_select->made.size(), 2u);
    EXPECT_TRUE(m_select->made[1]->playing) << "the second reset went with the list";
}

// Walks through the ways a request ends without a sound. No instance may exist at the end, which
// is why the last check covers the whole test.
TEST_F(GuiSoundModule, RequestsWithoutALayerOrSoundAreRefusedAndPausesDropTheQueue)
{
    CSMod_GUI gui(true, 0);
    ASSERT_TRUE(Init(gui, {{0, [](CPropertyContainer& layer) {
                                Queueable(layer, 1.0f);
                                layer.SetInt(Key("max_triggers_per_frame"), 4);
                            }}},
                     [](CPropertyContainer& settings) {
                         settings.GetChild(Key("layers")).SetInt(Key("default_layer"), 6);
                     }));
    // Layer 3 does not exist, so the request falls back to the default layer, which is 6 here and
    // does not exist either. It is refused at once, before any update.
    gui.PlaySlot(kGuiBank, 0, 3, -1, false);
    EXPECT_EQ(gui.GetPendingRequestCount(), 0u) << "the default layer is outside the table";
    EXPECT_EQ(m_diagnostics.Count("CSMod_GUI: no layer for bank 25 sound 0; request refused\n"), 1u);

    // Both name a valid layer, so it is the sound that fails: index -1 and bank 77 lead to
    // nothing, and neither request may stay in the queue after the update.
    gui.PlaySlot(kGuiBank, -1, 0, -1, false);
    gui.PlaySlot(77, 0, 0, -1, false);
    gui.UpdateEx(0.02f);
    EXPECT_EQ(gui.GetPendingRequestCount(), 0u);
    EXPECT_EQ(m_diagnostics.Count("CSMod_GUI: bank 25 sound -1 names no sound; request dropped\n"), 1u);

    gui.Pause(true);
    gui.PlaySlot(kGuiBank, 0, 0, -1, false);
    gui.Pause(false);
    EXPECT_EQ(gui.GetPendingRequestCount(), 0u) << "the resume drops what queued meanwhile";

    gui.PlaySlot(kGuiBank, 0, 0, -1, false);
    gui.StopAll();
    // Made after StopAll but before the next update, and still it does not start: until that
    // update StopAll covers later requests as well.
    gui.PlaySlot(kGuiBank, 0, 0, -1, false);
    gui.UpdateEx(0.02f);
    EXPECT_TRUE(m_click->made.empty());
}

// The request is accepted while layer 0 exists, then UnloadEx removes the table. The update must
// check the layer number again before using it; the latency of a second rules out that the request
// merely expired.
TEST_F(GuiSoundModule, QueuedRequestsOfAnEmptiedTableDropAtTheUpdate)
{
    CSMod_GUI gui(true, 0);
    ASSERT_TRUE(Init(gui, {{0, [](CPropertyContainer& layer) { Queueable(layer, 1.0f); }}}));
    gui.PlaySlot(kGuiBank, 0, 0, -1, false);
    gui.UnloadEx();
    gui.UpdateEx(0.02f);
    EXPECT_EQ(gui.GetPendingRequestCount(), 0u);
    EXPECT_TRUE(m_click->made.empty());
}

// Bank numbers from the settings are only candidates until LoadTree, which takes out those that
// fail to load. UnloadEx gives back what was loaded and empties the layer table.
TEST_F(GuiSoundModule, MusicGoesToLayerTwoUnlessPausedAndBanksLoadWithTheTree)
{
    CSMod_GUI gui(true, 0);
    ASSERT_TRUE(Init(gui, {{2, nullptr}}, [](CPropertyContainer& settings) {
        CPropertyContainer& mixer = settings.CreateChild(Key("mixer_settings"));
        mixer.SetInt(Key("mixer_id_music"), 5);
        settings.GetChild(Key("preloaded_soundbanks")).SetInt(Key("unknown"), 40);
    }));
    EXPECT_EQ(gui.GetMusicMixerId(), 5);
    gui.LoadTree(false);
    EXPECT_EQ(gui.GetPreloadedBanks(), std::vector<int32_t>{kGuiBank}) << "bank 40 did not load";
    // Taken by reference so that the loads and unloads recorded later show up here.
    CScriptedBank& bank = *ScriptedCore().banks[kGuiBank];
    ASSERT_EQ(bank.loads.size(), 1u);
    EXPECT_EQ(bank.loads[0].mode, E_LOAD_ALL);

    gui.Pause(true);
    gui.PlayMusic(kGuiBank, 1);
    // Music asked for during a pause is refused at once, while PlaySlot would queue it and the
    // resume would drop it.
    EXPECT_EQ(gui.GetPendingRequestCount(), 0u);
    gui.Pause(false);
    gui.PlayMusic(kGuiBank, 1);
    gui.UpdateEx(0.02f);
    ASSERT_EQ(m_select->made.size(), 1u);
    // The music mixer from the settings ends up on layer 2, though the layer's own row sets none.
    EXPECT_EQ(gui.GetLayer(2).mixerId, 5);

    gui.UnloadEx();
    // The bank is unloaded once, with the same mode it was loaded with.
    EXPECT_EQ(bank.unloads, std::vector<int32_t>{E_LOAD_ALL});
    EXPECT_EQ(gui.GetLayerCount(), 0u);
}

// Eight threads request and reset while this thread updates. Even threads use layer 0, which
// queues for up to 100 s, and odd threads use layer 1, which refuses what it cannot take.
TEST_F(GuiSoundModule, RequestsFromManyThreadsMeetTheUpdate)
{
    CSMod_GUI gui(true, 0);
    ASSERT_TRUE(Init(gui, {{0, [](CPropertyContainer& layer) {
                                Queueable(layer, 100.0f);
                                layer.SetInt(Key("max_triggers_per_frame"), 4);
                                layer.SetInt(Key("max_sounds"), 4);
                            }},
                           {1, nullptr}}));
    constexpr int kThreads = 8;
    constexpr int kRequests = 50;
    // Each worker raises this after its last request, so once it reaches eight no more can arrive.
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&gui, &finished, t] {
            for (int i = 0; i < kRequests; ++i)
            {
                // Nothing pauses the module in this test; the count is read while other threads
                // work on the same object.
                if (gui.GetPauseCount() == 0)
                    gui.PlaySlot(kGuiBank, 0, t % 2, -1, false);
                if (i % 10 == 0)
                    gui.ResetLayer(t % 2);
            }
            ++finished;
        });
    while (finished.load() < kThreads)
        gui.UpdateEx(0.001f);
    // The workers hold references to locals of this test, so they must be joined before those go
    // out of scope.
    for (std::thread& thread : threads)
        thread.join();
    // Empties what is left at up to four starts an update. The limit of 400 rounds makes a stuck
    // queue fail the test instead of hanging it.
    for (int frame = 0; frame < kThreads * kRequests && gui.GetPendingRequestCount() > 0; ++frame)
        gui.UpdateEx(0.001f);
    EXPECT_EQ(gui.GetPendingRequestCount(), 0u);
    // Four even threads with 50 requests each give 200. It is a lower bound because requests
    // accepted on layer 1 make instances of the same sound.
    EXPECT_GE(m_click->made.size(), size_t(kThreads / 2 * kRequests)) << "every queued request started";
}

// PlayGuiSound takes no module: it reaches the one in the root's GUI group, which is what
// GetGuiSoundModule returns, null while there is none.
TEST_F(GuiSoundModule, TheDeviceSoundReachesTheRootsGuiModule)
{
    EXPECT_EQ(GetGuiSoundModule(), nullptr) << "the root has no GUI module";
    CSMod_GUI* gui = CreateChildModule<CSMod_GUI>(*CSMod_Root::GetInstance(), CSMod_Root::E_GROUP_GUI);
    ASSERT_TRUE(Init(*gui, {{3, nullptr}}));
    EXPECT_EQ(GetGuiSoundModule(), gui);
    // PlayGuiSound asks for sounds of bank 0. The bank is added here but its load state is left
    // alone, so it does not count as loaded.
    CScriptedBank& bank = ScriptedCore().AddBank(0);
    bank.sounds[5] = m_click;
    // A sound of a bank nobody loaded is refused, said once, before the
    // bank is asked for it.
    for (int frame = 0; frame < 2; ++frame)
    {
        PlayGuiSound(5);
        gui->UpdateEx(0.02f);
    }
    PlayGuiSound(6);
    gui->UpdateEx(0.02f);
    // Sound 5 is refused a third time, after sound 6, and its message must still have appeared
    // once. Remembering just the last refused sound would not be enough.
    PlayGuiSound(5);
    gui->UpdateEx(0.02f);
    EXPECT_TRUE(m_click->made.empty());
    EXPECT_EQ(m_diagnostics.Count("CSMod_GUI: bank 0 sound 5 refused, its bank is not loaded; it stays silent\n"), 1u);
    EXPECT_EQ(m_diagnostics.Count("CSMod_GUI: bank 0 sound 6 refused, its bank is not loaded; it stays silent\n"), 1u);
    // The refusal is not remembered against the sound: once the bank is loaded the next request
    // starts it.
    bank.loadState = E_STATE_ALL_LOADED;
    PlayGuiSound(5);
    gui->UpdateEx(0.02f);
    EXPECT_EQ(m_click->made.size(), 1u);
    gui->Pause(true);
    PlayGuiSound(5);
    EXPECT_EQ(gui->GetPendingRequestCount(), 0u);
}
