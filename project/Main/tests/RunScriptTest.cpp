/*
 * Tests CRunScript, which turns a text into commands and runs them frame by frame through hooks.
 * Parse keeps the lines it understands and reports the others by number; Update then runs commands
 * until one has to wait. A later Update takes the wait up again, and when it ends the commands
 * behind it run in that same frame. The tests fill SHooks with lambdas that record their calls,
 * step the time by hand, and compare the calls and the messages gathered by CDiagnostics.
 */
#include "Main/RunScript.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gmock/gmock.h>

#include <map>

namespace NRunScriptTest
{
// Records what a script does through its basic hooks. The hooks capture this, so a probe has to
// outlive the script made from it and must not be moved meanwhile; the tests declare the probe
// first.
struct SScriptProbe
{
    // Set by the test, not by the script: it is the animal count that wait_spawned gets to see.
    int32_t spawned = 0;
    std::vector<std::pair<float, float>> teleports;
    int32_t quits = 0;

    CRunScript::SHooks Hooks()
    {
        CRunScript::SHooks hooks;
        hooks.spawnedAnimals = [this]() { return spawned; };
        hooks.teleport = [this](float x, float z) { teleports.push_back({x, z}); };
        hooks.quit = [this]() { ++quits; };
        return hooks;
    }
};

// Commands wait for game time or spawned animals, then the next runs in
// the same frame; unreadable lines are reported and skipped.
TEST(RunScriptTest, CommandsWaitForTimeAndAnimalsAndBadLinesAreSkipped)
{
    NTest::CDiagnostics diagnostics;
    SScriptProbe probe;
    CRunScript script(probe.Hooks());
    script.Parse(
        "# comment\n\nwait_spawned 2 10\nteleport 1000 -5\nwait 1.5\nteleport 1 2 3\nfly 3\nwait x\nquit\n"
        "wait_spawned 1e30 5\n");
    ASSERT_EQ(script.GetCommands().size(), 4u);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line 6 not understood, skipped"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line 7 not understood, skipped"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line 8 not understood, skipped"));
    // An animal count beyond any integer.
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line 10 not understood, skipped"));
    script.Update(0.5f);
    script.Update(0.5f);
    EXPECT_TRUE(probe.teleports.empty());
    // The next update meets the count, so the teleport runs in it and the 1.5 s wait begins. That
    // update's own 0.5 s does not count towards the wait: after 1.0 s more nothing has quit, and
    // the 0.5 s after that completes it.
    probe.spawned = 2;
    script.Update(0.5f);
    ASSERT_EQ(probe.teleports.size(), 1u);
    EXPECT_FLOAT_EQ(probe.teleports[0].second, -5.0f);
    script.Update(1.0f);
    EXPECT_EQ(probe.quits, 0);
    script.Update(0.5f);
    EXPECT_EQ(probe.quits, 1);
    EXPECT_TRUE(script.IsFinished());
    // Updating a finished script is allowed and runs nothing again.
    script.Update(1.0f);
    EXPECT_EQ(probe.quits, 1);
}

// A wait for animals gives up after its timeout and the script goes on.
TEST(RunScriptTest, WaitForAnimalsGivesUpAfterItsTimeout)
{
    NTest::CDiagnostics diagnostics;
    NTest::CTempFolder folder;
    SScriptProbe probe;
    CRunScript script(probe.Hooks());
    EXPECT_FALSE(script.Load(folder.Path() + "/missing.script"));
    ASSERT_TRUE(script.Load(folder.Write("run.script", "wait_spawned 5 2\nquit\n")));
    probe.spawned = 1;
    // The first update only starts the wait. The second brings it to 1.0 s and the third to 2.0 s,
    // where it gives up and quit runs in the same frame.
    script.Update(1.0f);
    script.Update(1.0f);
    EXPECT_EQ(probe.quits, 0);
    script.Update(1.0f);
    EXPECT_EQ(probe.quits, 1);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("1 of 5 animals spawned after 2.0 s, going on"));
}
} // namespace NRunScriptTest

// Keys and the mouse go to their hooks at once; a frame wait counts frames
// whatever their length; malformed key and wait lines are skipped.
TEST(RunScriptTest, KeysMouseAndFrameWaits)
{
    NTest::CDiagnostics diagnostics;
    std::vector<std::pair<std::string, bool>> keys;
    std::vector<std::pair<float, float>> moves;
    CRunScript::SHooks hooks;
    // Returning false means that the key cannot be simulated. The call is recorded before that, so
    // a refused key still shows up in the list.
    hooks.key = [&keys](const std::string& key, bool down) {
        keys.emplace_back(key, down);
        return key != "NOPE";
    };
    hooks.mouse = [&moves](float dx, float dy) { moves.emplace_back(dx, dy); };
    CRunScript script(std::move(hooks));
    // The first five lines become commands. "key NOPE down" is among them, because Parse checks
    // the form of a line and not whether the key exists; that comes out only when the hook refuses
    // it.
    script.Parse("key W down\nwait 3 frames\nkey W up\nmouse 200 -4\nkey NOPE down\n"
                 "key W sideways\nkey W\nwait 2 seconds\nwait -1 frames\n");
    ASSERT_EQ(script.GetCommands().size(), 5u);
    for (int line : {6, 7, 8, 9})
        EXPECT_THAT(diagnostics.Text(),
                    testing::HasSubstr("line " + std::to_string(line) + " not understood"));
    // The frame lengths are extreme on purpose: 10 s do not shorten the wait, and 0.001 s is
    // enough for its last frame. The first update presses W and starts the wait, and the next
    // three are the frames counted.
    script.Update(10.0f);
    EXPECT_EQ(keys, (std::vector<std::pair<std::string, bool>>{{"W", true}}));
    script.Update(10.0f);
    script.Update(10.0f);
    EXPECT_EQ(keys.size(), 1u) << "two frames of three";
    script.Update(0.001f);
    // W down, W up and the refused NOPE. The mouse move between the last two ran in the same
    // update.
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1], (std::pair<std::string, bool>{"W", false}));
    EXPECT_EQ(moves, (std::vector<std::pair<float, float>>{{200.0f, -4.0f}}));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("key \"NOPE\" has no simulated input, skipped"));
    EXPECT_TRUE(script.IsFinished());
}

// Listening takes one event name; a refused one is reported and the script
// goes on.
TEST(RunScriptTest, ListenNamesOneEventAndARefusalIsReported)
{
    NTest::CDiagnostics diagnostics;
    std::vector<std::string> events;
    CRunScript::SHooks hooks;
    // Refuses one name, so that the script's answer to a refusal can be seen. The name is recorded
    // either way.
    hooks.listen = [&events](const std::string& name) {
        events.push_back(name);
        return name != "nobody";
    };
    CRunScript script(std::move(hooks));
    script.Parse("listen camp_fence_entered\nlisten\nlisten a b\nlisten nobody\n");
    ASSERT_EQ(script.GetCommands().size(), 2u);
    for (int line : {2, 3})
        EXPECT_THAT(diagnostics.Text(),
                    testing::HasSubstr("line " + std::to_string(line) + " not understood"));
    script.Update(0.01f);
    // Neither command waits, so one update runs both, and the refused one does not end the script.
    EXPECT_EQ(events, (std::vector<std::string>{"camp_fence_entered", "nobody"}));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: listening to camp_fence_entered\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: cannot listen to nobody, skipped\n"));
    EXPECT_TRUE(script.IsFinished());
}

// A wait for an event ends once it has been heard (at once when it came
// before), after its time at most, and is no wait when nothing listens.
TEST(RunScriptTest, WaitEventWaitsForAListenedEventOrItsTime)
{
    NTest::CDiagnostics diagnostics;
    // How often each event has been heard. A name that is present with 0 is listened to but has
    // not come yet, while an absent name is not listened to.
    std::map<std::string, int32_t> heard = {{"a.came", 1}, {"a.later", 0}, {"a.never", 0}};
    NRunScriptTest::SScriptProbe probe;
    CRunScript::SHooks hooks = probe.Hooks();
    // The answer has three meanings: -1 for no listener, so no wait; 0 to go on waiting; more than
    // 0 for heard. Without the -1, a name nobody listens to would use up its whole time.
    hooks.heard = [&heard](const std::string& name) {
        const auto found = heard.find(name);
        return found == heard.end() ? -1 : found->second;
    };
    CRunScript script(std::move(hooks));
    script.Parse("wait_event a.came 5\nwait_event a.later 5\nwait_event a.never 1\nwait_event nobody 5\n"
                 "wait_event\nwait_event a.came\nwait_event a.came -1\nwait_event a.came 5 6\nquit\n");
    ASSERT_EQ(script.GetCommands().size(), 5u);
    for (int line : {5, 6, 7, 8})
        EXPECT_THAT(diagnostics.Text(),
                    testing::HasSubstr("line " + std::to_string(line) + " not understood"));
    // The first update passes a.came at 0.0 s and starts waiting for a.later; the second brings
    // that wait to 0.5 s. The event is then set, and the third update finds it at 1.0 s.
    script.Update(0.5f);
    script.Update(0.5f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: waited 0.0 s for a.came\n"));
    EXPECT_FALSE(script.IsFinished()) << "a.later not heard yet";
    heard["a.later"] = 1;
    script.Update(0.5f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: waited 1.0 s for a.later\n"));
    // The wait for a.never began in the update that heard a.later. Two of these frames bring it to
    // its 1.0 s, after which nobody is passed over and quit runs; the third frame is to spare and
    // must not quit again.
    for (int frame = 0; frame < 3; ++frame)
        script.Update(0.5f);
    EXPECT_THAT(diagnostics.Text(),
                testing::HasSubstr("CRunScript: a.never not heard after 1.0 s, going on\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: nobody is not listened to, no wait\n"));
    EXPECT_TRUE(script.IsFinished());
    EXPECT_EQ(probe.quits, 1);
}

// A wait for a player action ends once it is down, after its time at most,
// and is no wait for an action the player does not have.
TEST(RunScriptTest, WaitActionWaitsForTheActionOrItsTime)
{
    NTest::CDiagnostics diagnostics;
    std::map<std::string, int32_t> down = {{"Reload", 0}, {"Map", 0}};
    NRunScriptTest::SScriptProbe probe;
    CRunScript::SHooks hooks = probe.Hooks();
    // Answers in the same way as the heard hook: -1 for an action the player lacks, 0 for up, more
    // than 0 for down.
    hooks.actionDown = [&down](const std::string& name) {
        const auto found = down.find(name);
        return found == down.end() ? -1 : found->second;
    };
    CRunScript script(std::move(hooks));
    script.Parse("wait_action Reload 5\nwait_action Map 1\nwait_action Nothing 5\nwait_action Reload\n"
                 "wait_action Reload -1\nquit\n");
    ASSERT_EQ(script.GetCommands().size(), 4u);
    for (int line : {4, 5})
        EXPECT_THAT(diagnostics.Text(),
                    testing::HasSubstr("line " + std::to_string(line) + " not understood"));
    script.Update(0.5f);
    script.Update(0.5f);
    EXPECT_FALSE(script.IsFinished()) << "Reload not down yet";
    down["Reload"] = 1;
    script.Update(0.5f);
    // An action that came is reported in frames, one that timed out in seconds. The update that
    // starts the wait is frame 0, so the third update reports 2.
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: action Reload down after 2 frames\n"));
    for (int frame = 0; frame < 3; ++frame)
        script.Update(0.5f);
    EXPECT_THAT(diagnostics.Text(),
                testing::HasSubstr("CRunScript: action Map not down after 1.0 s, going on\n"));
    EXPECT_THAT(diagnostics.Text(),
                testing::HasSubstr("CRunScript: no player action \"Nothing\", no wait\n"));
    EXPECT_TRUE(script.IsFinished());
    EXPECT_EQ(probe.quits, 1);
}

// Exactly one word, on or off, is accepted. The switch itself is left to the hook, whose result
// decides between the message that it was done and the one that it was skipped.
TEST(RunScriptTest, DebugDrawSwitchesOnAndOff)
{
    NTest::CDiagnostics diagnostics;
    std::vector<bool> switched;
    CRunScript::SHooks hooks;
    hooks.debugDraw = [&switched](bool on) {
        switched.push_back(on);
        return true;
    };
    CRunScript script(std::move(hooks));
    // Of the five lines only the first and the last read: no word, an unknown word and a word too
    // many each make a line invalid.
    script.Parse("debug_draw on\ndebug_draw\ndebug_draw maybe\ndebug_draw off x\ndebug_draw off\n");
    ASSERT_EQ(script.GetCommands().size(), 2u);
    for (int line : {2, 3, 4})
        EXPECT_THAT(diagnostics.Text(),
                    testing::HasSubstr("line " + std::to_string(line) + " not understood"));
    script.Update(0.01f);
    EXPECT_EQ(switched, (std::vector<bool>{true, false}));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: debug drawing on\n"));

    // A script with empty hooks still parses the command and finds out only when running it that
    // nothing can carry it out. It then reports that and goes on, where calling an empty
    // std::function would throw.
    CRunScript without{CRunScript::SHooks()};
    without.Parse("debug_draw on\n");
    without.Update(0.01f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: no debug drawing, skipped\n"));
}

// The command takes the name of one text and then on or off. The name is checked while parsing, so
// an unknown one never reaches the hook.
TEST(RunScriptTest, DebugPlayerSwitchesTheNamedTextOnly)
{
    NTest::CDiagnostics diagnostics;
    std::vector<std::pair<std::string, bool>> switched;
    CRunScript::SHooks hooks;
    hooks.debugPlayer = [&switched](const std::string& flag, bool on) {
        switched.emplace_back(flag, on);
        return true;
    };
    CRunScript script(std::move(hooks));
    script.Parse("debug_player ballistics on\ndebug_player speed on\ndebug_player position\n"
                 "debug_player position on x\ndebug_player on\ndebug_player position off\n");
    ASSERT_EQ(script.GetCommands().size(), 2u);
    for (int line : {2, 3, 4, 5})
        EXPECT_THAT(diagnostics.Text(),
                    testing::HasSubstr("line " + std::to_string(line) + " not understood"));
    script.Update(0.01f);
    EXPECT_EQ(switched, (std::vector<std::pair<std::string, bool>>{{"ballistics", true}, {"position", false}}));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: player ballistics text on\n"));

    CRunScript without{CRunScript::SHooks()};
    without.Parse("debug_player position on\n");
    without.Update(0.01f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: no player for its position text, skipped\n"));
}

// The option's values 1..5 only: 0 (linear filters) is a start-up choice.
TEST(RunScriptTest, AnisotropicTakesTheOptionsValues)
{
    NTest::CDiagnostics diagnostics;
    std::vector<int32_t> options;
    CRunScript::SHooks hooks;
    // Refuses 5, which Parse accepts: a value in range can still have no settings behind it, and
    // that is reported when the command runs.
    hooks.anisotropic = [&options](int32_t option) {
        options.push_back(option);
        return option != 5;
    };
    CRunScript script(std::move(hooks));
    // 0 and 6 lie outside the range, 2.5 is not whole, and the bare command has no value. That
    // leaves 4, 1 and 5, in the order of the script.
    script.Parse("anisotropic 4\nanisotropic 0\nanisotropic 6\nanisotropic 2.5\nanisotropic\nanisotropic 1\n"
                 "anisotropic 5\n");
    ASSERT_EQ(script.GetCommands().size(), 3u);
    for (int line : {2, 3, 4, 5})
        EXPECT_THAT(diagnostics.Text(),
                    testing::HasSubstr("line " + std::to_string(line) + " not understood"));
    script.Update(0.01f);
    EXPECT_EQ(options, (std::vector<int32_t>{4, 1, 5}));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: anisotropic filtering 4\n"));
    EXPECT_THAT(diagnostics.Text(),
                testing::HasSubstr("CRunScript: no settings for anisotropic filtering 5, skipped\n"));
}

// An event name is a single word, so the bare command and the one with two words are dropped. The
// remaining command calls the hook once and is done without a wait.
TEST(RunScriptTest, SendSendsTheNamedEventOnce)
{
    NTest::CDiagnostics diagnostics;
    std::vector<std::string> sent;
    CRunScript::SHooks hooks;
    hooks.send = [&sent](const std::string& name) {
        sent.push_back(name);
        return true;
    };
    CRunScript script(std::move(hooks));
    script.Parse("send\nsend a b\nsend camp_trap_pull\n");
    ASSERT_EQ(script.GetCommands().size(), 1u);
    script.Update(0.01f);
    EXPECT_EQ(sent, (std::vector<std::string>{"camp_trap_pull"}));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: sent camp_trap_pull\n"));

    // With no send hook the command is reported as skipped. The message goes into the same
    // diagnostics as before, and its different wording keeps the two apart.
    CRunScript without{CRunScript::SHooks()};
    without.Parse("send camp_trap_pull\n");
    without.Update(0.01f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: cannot send camp_trap_pull, skipped\n"));
}

// The reload runs once, then the script waits until the locations have
// settled, or gives up after its time.
TEST(RunScriptTest, ReloadAreaSetsReloadsOnceThenWaitsUntilTheyHaveSettled)
{
    NTest::CDiagnostics diagnostics;
    int reloads = 0;
    bool settled = false;
    CRunScript::SHooks hooks;
    // The text that the hook fills in becomes the end of the "area sets reloaded" message.
    hooks.reloadAreaSets = [&reloads](std::string& text) {
        ++reloads;
        text = "reserve, meadows";
        return true;
    };
    hooks.areaSetsSettled = [&settled]() { return settled; };
    // The hooks are copied here and not moved, because a second script below uses the same ones.
    // They capture by reference, so changing settled reaches both scripts.
    CRunScript script(hooks);
    script.Parse("reload_area_sets now\nreload_area_sets\n");
    ASSERT_EQ(script.GetCommands().size(), 1u);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line 1 not understood"));
    // The first update reloads and starts the wait, the second brings it to 0.5 s. The count
    // staying at 1 shows that waiting does not call the reload again, and the third update ends
    // the wait at 1.0 s.
    script.Update(0.5f);
    script.Update(0.5f);
    EXPECT_EQ(reloads, 1);
    EXPECT_FALSE(script.IsFinished());
    settled = true;
    script.Update(0.5f);
    EXPECT_TRUE(script.IsFinished());
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: area sets reloaded: reserve, meadows\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: area sets settled after 1.0 s\n"));

    settled = false;
    CRunScript stuck(hooks);
    stuck.Parse("reload_area_sets\n");
    // One update starts the wait and 60 more of 0.5 s reach its 30.0 s, which makes 61. The limit
    // of 62 leaves one to spare and keeps the loop finite if the wait never ends.
    for (int frame = 0; frame < 62 && !stuck.IsFinished(); ++frame)
        stuck.Update(0.5f);
    EXPECT_TRUE(stuck.IsFinished());
    EXPECT_THAT(diagnostics.Text(),
                testing::HasSubstr("CRunScript: area sets still loading after 30.0 s, going on\n"));

    CRunScript without{CRunScript::SHooks()};
    without.Parse("reload_area_sets\n");
    without.Update(0.01f);
    EXPECT_TRUE(without.IsFinished());
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: no area sets to reload, skipped\n"));
}

// face needs two numbers, shoot_view takes one at most. The hooks fill in a text and return
// whether they could act, as the hooks of the clue and kill commands do.
TEST(RunScriptTest, FaceAndShootAlongTheViewTakeTheirNumbers)
{
    NTest::CDiagnostics diagnostics;
    std::vector<std::pair<float, float>> faced;
    std::vector<float> shots;
    CRunScript::SHooks hooks;
    hooks.face = [&faced](float x, float z, std::string& text) {
        faced.push_back({x, z});
        text = "faced";
        return true;
    };
    hooks.shootView = [&shots](float down, std::string& text) {
        shots.push_back(down);
        text = "fired along the view";
        return true;
    };
    CRunScript script(std::move(hooks));
    script.Parse("face 6\nface 6 -6\nshoot_view\nshoot_view 20\nshoot_view 90\nshoot_view x\nshoot_view 1 2\n");
    ASSERT_EQ(script.GetCommands().size(), 3u);
    script.Update(0.01f);
    EXPECT_EQ(faced, (std::vector<std::pair<float, float>>{{6.0f, -6.0f}}));
    EXPECT_EQ(shots, (std::vector<float>{0.0f, 20.0f}));
    for (int line : {1, 5, 6, 7})
        EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line " + std::to_string(line) + " not understood"));

    CRunScript without{CRunScript::SHooks()};
    without.Parse("face 1 1\nshoot_view\n");
    without.Update(0.01f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: no turn (no player), skipped\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: no shot (nothing to shoot with), skipped\n"));
}

// Looks a key up through the hook and writes key and text side by side. A key without a text is no
// failure: the hook here gives back the key itself, and the script reports that like any other
// text.
TEST(RunScriptTest, TextReportsTheLocalisedTextOfAKey)
{
    NTest::CDiagnostics diagnostics;
    CRunScript::SHooks hooks;
    hooks.text = [](const std::string& key, std::string& text) {
        text = key == "area_welcome" ? "Welcome" : key;
        return true;
    };
    CRunScript script(std::move(hooks));
    script.Parse("text\ntext area_welcome\ntext other\n");
    ASSERT_EQ(script.GetCommands().size(), 2u);
    script.Update(0.01f);
    script.Update(0.01f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: text \"area_welcome\" is \"Welcome\"\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: text \"other\" is \"other\"\n"));

    CRunScript without{CRunScript::SHooks()};
    without.Parse("text area_welcome\n");
    without.Update(0.01f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: no texts to look \"area_welcome\" up in, skipped\n"));
}

// face_clue takes a type and optionally the word away, and nothing else; clue_view takes just the
// type. The calls are recorded as short phrases, so one list shows both the arguments and the
// order across the two hooks.
TEST(RunScriptTest, ClueCommandsTurnToTheClueAndReportItsView)
{
    NTest::CDiagnostics diagnostics;
    std::vector<std::string> calls;
    CRunScript::SHooks hooks;
    hooks.faceClue = [&calls](const std::string& type, bool away, std::string& text) {
        calls.push_back("face " + type + (away ? " away" : ""));
        text = "faced";
        // Refusing one type shows that the hook's text has two uses: it is the result on success
        // and the reason on failure, as in "clue missing: faced, skipped".
        return type != "missing";
    };
    hooks.clueView = [&calls](const std::string& type, std::string& text) {
        calls.push_back("view " + type);
        text = "in view";
        return true;
    };
    CRunScript script(std::move(hooks));
    script.Parse("face_clue scrape\nface_clue\nface_clue scrape back\nface_clue scrape away x\n"
                 "face_clue scrape away\nclue_view scrape\nclue_view\nface_clue missing\n");
    ASSERT_EQ(script.GetCommands().size(), 4u);
    for (int line : {2, 3, 4, 7})
        EXPECT_THAT(diagnostics.Text(),
                    testing::HasSubstr("line " + std::to_string(line) + " not understood"));
    script.Update(0.01f);
    EXPECT_EQ(calls, (std::vector<std::string>{"face scrape", "face scrape away", "view scrape", "face missing"}));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: clue scrape in view\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: clue missing: faced, skipped\n"));
}

// The player goes beside the nearest clue, then the script waits for a clue
// of the type to be placed, or for its timeout; a type the table lacks is
// skipped without a move.
TEST(RunScriptTest, GoingToAClueWaitsUntilOneIsPlaced)
{
    NTest::CDiagnostics diagnostics;
    NRunScriptTest::SScriptProbe probe;
    CRunScript::SHooks hooks = probe.Hooks();
    // How many more times the hook will answer that a clue is placed. It starts at 0, so the first
    // wait is not met at once.
    int placedAnswers = 0;
    hooks.findClue = [](const std::string& type, float& x, float& z, std::string& text) {
        if (type == "missing")
        {
            text = "none in the clue table";
            return false;
        }
        // This is where the player is to stand, while the text names where the clue lies, at 18.0.
        // The message has to show both places and the teleport has to use this one.
        x = 12.0f, z = -3.0f;
        text = "at (18.0, -3.0), 40.0 m away";
        return true;
    };
    // Each question uses up one answer. Set to 1, it ends the first wait and then says no again,
    // so the later goto_clue has to run into its timeout.
    hooks.cluePlaced = [&placedAnswers](const std::string&) { return placedAnswers-- > 0; };
    CRunScript script(std::move(hooks));
    script.Parse("goto_clue scrape 5\ngoto_clue scrape\ngoto_clue scrape -1\ngoto_clue missing 5\n"
                 "goto_clue scrape 2\nquit\n");
    ASSERT_EQ(script.GetCommands().size(), 4u);
    for (int line : {2, 3})
        EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line " + std::to_string(line) + " not understood"));
    script.Update(0.5f);
    ASSERT_EQ(probe.teleports.size(), 1u);
    EXPECT_FLOAT_EQ(probe.teleports[0].first, 12.0f);
    EXPECT_FLOAT_EQ(probe.teleports[0].second, -3.0f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: clue scrape at (18.0, -3.0), 40.0 m away, "
                                                       "the player goes to (12.0, -3.0)\n"));
    script.Update(0.5f);
    EXPECT_THAT(diagnostics.Text(), testing::Not(testing::HasSubstr("placed after")));
    // The next update is the third of 0.5 s and the first of them started the wait, hence 1.0 s.
    // In the same update the missing type is skipped and the last goto_clue moves the player and
    // starts its 2 s.
    placedAnswers = 1;
    script.Update(0.5f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: clue scrape placed after 1.0 s\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: clue missing: none in the clue table, skipped\n"));
    EXPECT_EQ(probe.teleports.size(), 2u) << "the type the table lacks moves nobody";
    script.Update(1.0f);
    EXPECT_EQ(probe.quits, 0);
    script.Update(1.0f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: clue scrape not placed after 2.0 s, going on\n"));
    EXPECT_EQ(probe.quits, 1);
}

namespace NRunScriptTest
{
// Plays the game's part for the inventory, equip and shoot commands: the test sets what the hooks
// answer and reads how often they were called. The hooks capture this, so the probe has to outlive
// its script.
struct SHuntProbe
{
    // False makes placing fail at once, as without an item table.
    bool hasItems = true;
    // Turned to true by the test when the queue counts as empty; until then the inventory command
    // keeps waiting.
    bool placed = false;
    int32_t placings = 0;
    std::vector<int32_t> slots;
    int32_t shots = 0;
    bool shotFired = true;
    int32_t quits = 0;

    CRunScript::SHooks Hooks()
    {
        CRunScript::SHooks hooks;
        hooks.placeInventory = [this]() {
            // Counts the placings that succeeded and not the calls, so a refused one leaves it at
            // 0.
            placings += hasItems ? 1 : 0;
            return hasItems;
        };
        hooks.inventoryPlaced = [this]() { return placed; };
        hooks.equip = [this](int32_t slot) {
            slots.push_back(slot);
            return true;
        };
        hooks.shoot = [this](std::string& text) {
            ++shots;
            // The text has to suit the result, since the script uses it in "shot ..." when fired
            // and in "no shot (...)" when not.
            text = shotFired ? "fired at animal 4" : "no active weapon";
            return shotFired;
        };
        hooks.quit = [this]() { ++quits; };
        return hooks;
    }
};

// The inventory is placed once and the script waits for its queue; equip
// and shoot run at once; malformed lines are reported and skipped.
TEST(RunScriptTest, InventoryWaitsForItsQueueThenEquipAndShootRun)
{
    NTest::CDiagnostics diagnostics;
    SHuntProbe probe;
    CRunScript script(probe.Hooks());
    // The first four lines are good. Slots 7 and -1 are out of range, 1.5 is not a whole number,
    // equip needs its slot, and shoot and inventory take no words here.
    script.Parse(
        "inventory\nequip 1\nshoot\nquit\nequip 7\nequip 1.5\nequip\nshoot now\ninventory 2\nequip -1\n");
    ASSERT_EQ(script.GetCommands().size(), 4u);
    for (int line = 5; line <= 10; ++line)
        EXPECT_THAT(diagnostics.Text(),
                    testing::HasSubstr("line " + std::to_string(line) + " not understood"));
    script.Update(0.5f);
    script.Update(0.5f);
    EXPECT_EQ(probe.placings, 1);
    EXPECT_TRUE(probe.slots.empty());
    // The first update placed the items and the second waited 0.5 s. With the queue empty, the
    // third reports 1.0 s and runs equip, shoot and quit in the same frame.
    probe.placed = true;
    script.Update(0.5f);
    EXPECT_EQ(probe.slots, std::vector<int32_t>{1});
    EXPECT_EQ(probe.shots, 1);
    EXPECT_EQ(probe.quits, 1);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("inventory queue empty after 1.0 s"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: shot fired at animal 4\n"));
}

// Another animal in the aimed one's line holds the shot until it has gone,
// and for the timeout at most; then the shot goes all the same.
TEST(RunScriptTest, ShootWaitsForTheLineOfFireToClear)
{
    struct SCase
    {
        int32_t blockedUpdates;
        const char* said;
    };
    // An update is 0.5 s. No held answer gives a shot without a delay in its message, three give
    // one after 1.0 s, and 1000 outlast the wait, so the shot goes at 6.0 s regardless. The first
    // text ends its line right after the animal, so a delay would not match it.
    const SCase cases[] = {{0, "CRunScript: shot fired at animal 4\n"},
                           {3, "CRunScript: shot fired at animal 4 after 1.0 s\n"},
                           {1000, "CRunScript: shot fired at animal 4 after 6.0 s, the line still held\n"}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.blockedUpdates);
        // Made afresh for each case, so a message can only come from the case at hand.
        NTest::CDiagnostics diagnostics;
        SHuntProbe probe;
        int32_t asked = 0;
        CRunScript::SHooks hooks = probe.Hooks();
        // Counts its own calls and reports a held line for the first blockedUpdates of them.
        hooks.aimBlocked = [&]() { return asked++ < c.blockedUpdates; };
        CRunScript script(hooks);
        script.Parse("shoot\nquit\n");
        // Twenty updates of 0.5 s are 10 s, well past the 6 s limit, so the loop ends by itself if
        // the shot never comes.
        for (int i = 0; i < 20 && probe.quits == 0; ++i)
        {
            EXPECT_EQ(probe.shots, 0) << "fired while the line was held, update " << i;
            script.Update(0.5f);
        }
        EXPECT_EQ(probe.shots, 1);
        EXPECT_EQ(probe.quits, 1);
        EXPECT_THAT(diagnostics.Text(), testing::HasSubstr(c.said));
    }
}

// Without an item table the inventory is skipped at once; a queue that never
// empties is left after its timeout; a shot that cannot be fired says why.
TEST(RunScriptTest, InventoryAndShotFailuresAreReportedAndTheScriptGoesOn)
{
    struct SCase
    {
        bool hasItems;
        int32_t framesToShot;
        const char* said;
    };
    // Half the timeout, so one update starts the wait and two more reach its end: the shot falls
    // in frame 3. Without items there is no wait and it falls in frame 1.
    const float step = CRunScript::kInventoryTimeout / 2.0f;
    for (const SCase& c : {SCase{false, 1, "no inventory to place, skipped"},
                           SCase{true, 3, "inventory queue still busy after 30.0 s, going on"}})
    {
        NTest::CDiagnostics diagnostics;
        SHuntProbe probe;
        probe.hasItems = c.hasItems;
        probe.shotFired = false;
        CRunScript script(probe.Hooks());
        script.Parse("inventory\nshoot\n");
        for (int32_t frame = 1; frame <= c.framesToShot; ++frame)
        {
            // Checked before each update, so a shot that comes a frame early is caught as well as
            // one that never comes.
            EXPECT_EQ(probe.shots, 0) << c.said;
            script.Update(step);
        }
        EXPECT_EQ(probe.shots, 1) << c.said;
        EXPECT_TRUE(script.IsFinished());
        EXPECT_THAT(diagnostics.Text(), testing::HasSubstr(c.said));
        EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("no shot (no active weapon), skipped"));
    }
}
} // namespace NRunScriptTest

// The ragdoll pool's report runs at once; a hook that cannot answer says why.
TEST(RunScriptTest, RagdollsReportThePoolOrSayWhyNot)
{
    NTest::CDiagnostics diagnostics;
    int asked = 0;
    CRunScript::SHooks hooks;
    // Answers the first call and refuses the second. One script can thus show the report and the
    // reason for having none.
    hooks.ragdolls = [&asked](std::string& text) {
        text = ++asked == 1 ? "4 of 4 free" : "no animation manager";
        return asked == 1;
    };
    CRunScript script(hooks);
    script.Parse("ragdolls\nragdolls now\nragdolls\n");
    ASSERT_EQ(script.GetCommands().size(), 2u);
    script.Update(0.1f);
    EXPECT_TRUE(script.IsFinished());
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line 2 not understood"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: ragdoll pool 4 of 4 free\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: no ragdolls (no animation manager), skipped\n"));
}

// Going to the kill takes no words; an item is put into a slot by its whole
// name, spaces and all. What was done, or why not, is reported and the
// script goes on.
TEST(RunScriptTest, GoingToTheKillAndPuttingAnItemReportWhatTheyDidOrWhyNot)
{
    NTest::CDiagnostics diagnostics;
    int asked = 0;
    std::vector<std::pair<int32_t, std::string>> puts;
    CRunScript::SHooks hooks;
    // The attempt number is ignored here. No killLookedAt hook is set, so goto_kill does not wait
    // and the single update below reaches the end of the script.
    hooks.gotoKill = [&asked](int32_t, std::string& text) {
        text = ++asked == 1 ? "animal 7 (deer) lies at (1.0, 2.0, 3.0)" : "animal 7 has no body any more";
        return asked == 1;
    };
    hooks.putItem = [&puts](int32_t slot, const std::string& name, std::string& text) {
        puts.push_back({slot, name});
        // Filled in on success too, where the script leaves it out: the message for slot 11 names
        // just the item and the slot.
        text = "no item has that name";
        return name != "Nothing";
    };
    CRunScript script(hooks);
    script.Parse("goto_kill\ngoto_kill 7\ngoto_kill\nput_item 11 Bust Through\nput_item 11\nput_item -1 Add-on\n"
                 "put_item 1 Nothing\n");
    ASSERT_EQ(script.GetCommands().size(), 4u);
    script.Update(0.1f);
    EXPECT_THAT(puts, testing::ElementsAre(std::pair<int32_t, std::string>(11, "Bust Through"),
                                           std::pair<int32_t, std::string>(1, "Nothing")));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: put \"Bust Through\" into slot 11\n"));
    EXPECT_THAT(diagnostics.Text(),
                testing::HasSubstr("CRunScript: \"Nothing\" not put into slot 1 (no item has that name), skipped\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line 5 not understood"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line 6 not understood"));
    EXPECT_TRUE(script.IsFinished());
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line 2 not understood"));
    EXPECT_THAT(diagnostics.Text(),
                testing::HasSubstr("CRunScript: beside the kill: animal 7 (deer) lies at (1.0, 2.0, 3.0)\n"));
    EXPECT_THAT(diagnostics.Text(),
                testing::HasSubstr("CRunScript: no kill to go to (animal 7 has no body any more), skipped\n"));
}

// Beside the kill the script waits until the body has been looked at for half
// a second, standing at another place round it every half second while it is
// not, and goes on after 6 s without.
TEST(RunScriptTest, GoingToTheKillWaitsUntilTheBodyIsLookedAt)
{
    // The attempt at which the body counts as looked at. Attempts are numbered from 0, so -1
    // matches none and the command has to run into its limit.
    for (const int32_t seenAtAttempt : {2, -1})
    {
        NTest::CDiagnostics diagnostics;
        std::vector<int32_t> attempts;
        CRunScript::SHooks hooks;
        hooks.gotoKill = [&attempts](int32_t attempt, std::string& text) {
            attempts.push_back(attempt);
            text = "animal 7 (deer) lies at (1.0, 2.0, 3.0)";
            return true;
        };
        // Reads the last attempt, so the list must not be empty: the script has to go to the kill
        // before it asks whether the body is looked at.
        hooks.killLookedAt = [&attempts, seenAtAttempt] { return attempts.back() == seenAtAttempt; };
        CRunScript script(hooks);
        script.Parse("goto_kill\n");
        // Eighty frames of 0.1 s are 8 s, enough to pass the 6 s limit with some to spare.
        for (int frame = 0; frame < 80 && !script.IsFinished(); ++frame)
            script.Update(0.1f);
        EXPECT_TRUE(script.IsFinished());
        if (seenAtAttempt > 0)
        {
            // Places 0 and 1 each take half a second without a look. At place 2 the look has to
            // last half a second itself, so the whole comes to about 1.5 s, which is why the
            // pattern leaves the decimal open.
            EXPECT_THAT(attempts, testing::ElementsAre(0, 1, 2));
            EXPECT_THAT(diagnostics.Text(), testing::ContainsRegex("CRunScript: beside the kill, place 2: animal 7 "
                                                                   "\\(deer\\) lies at[^\n]*\n"
                                                                   "CRunScript: the kill looked at after 1\\.[0-9] s\n"));
        }
        else
        {
            // A place every half second (frames of 0.1 s add up a little short).
            EXPECT_GE(attempts.size(), 10u);
            // Twelve half seconds fit into the 6 s, so 12 places is the most there can be.
            EXPECT_LE(attempts.size(), 12u);
            EXPECT_THAT(diagnostics.Text(),
                        testing::ContainsRegex("CRunScript: the kill not looked at after 6\\.[0-9] s, going on\n"));
        }
    }
}

// A capture names one file (a pass capture one prefix); without frames it is
// skipped with a word.
TEST(RunScriptTest, CaptureNamesOneFile)
{
    NTest::CDiagnostics diagnostics;
    std::vector<std::string> files;
    std::vector<std::string> prefixes;
    CRunScript::SHooks hooks;
    hooks.capture = [&files](const std::string& path) {
        files.push_back(path);
        // Accepts the first capture and refuses the second, as if no frames were drawn. The path
        // is recorded in both cases.
        return files.size() == 1;
    };
    hooks.capturePasses = [&prefixes](const std::string& prefix) {
        prefixes.push_back(prefix);
        return prefixes.size() == 1;
    };
    CRunScript script(hooks);
    script.Parse("capture start.png\ncapture\ncapture a.png b.png\ncapture later.png\n"
                 "capture_passes passes/start\ncapture_passes\ncapture_passes again\n");
    ASSERT_EQ(script.GetCommands().size(), 4u);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line 2 not understood"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line 3 not understood"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line 6 not understood"));
    script.Update(0.1f);
    EXPECT_EQ(files, (std::vector<std::string>{"start.png", "later.png"}));
    EXPECT_EQ(prefixes, (std::vector<std::string>{"passes/start", "again"}));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: capture \"start.png\"\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("capture \"later.png\": no frames drawn, skipped"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: capture_passes \"passes/start\"\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("capture_passes \"again\": skipped"));
}

// The trophy photo drives the shot's screen in order: entered, orbited with
// the mouse, the photo taken, kept once its preview shows, left. Refused, it
// says why once and nothing of the shot happens; a preview that never shows
// leaves the shot without keeping anything.
TEST(RunScriptTest, TrophyPhotoEntersOrbitsTakesKeepsAndLeavesOrSaysWhyNot)
{
    // One run of the trophy photo: how the game answers, the calls that must follow in exactly
    // this order, and a piece of the message. An empty refusal would still be a refusal, as only
    // null lets the shot be entered.
    struct SCase
    {
        const char* refusal; // null: the shot may be entered
        int32_t previewFrame; // frames after the photo; -1: never
        std::vector<std::string> calls;
        const char* said;
    };
    // One letter for each frame of mouse movement. Comparing with this string checks the number of
    // orbit frames, and the count follows the constant if that changes.
    const std::string orbit(CRunScript::kTrophyOrbitFrames, 'm');
    const SCase cases[] = {
        {"a scenario is running", 0, {"enter"}, "CRunScript: no trophy photo (a scenario is running), skipped\n"},
        {nullptr, 3, {"enter", orbit, "photo", "confirm", "exit"}, "CRunScript: trophy photo kept after 3 frames"},
        {nullptr, -1, {"enter", orbit, "photo", "exit"}, "no trophy photo preview after 30 frames"},
    };
    for (const SCase& c : cases)
    {
        NTest::CDiagnostics diagnostics;
        std::vector<std::string> calls;
        // Stays at -1 until the photo is taken, so the preview cannot show before there is a
        // photo.
        int32_t framesSincePhoto = -1;
        int32_t quits = 0;
        CRunScript::SHooks hooks;
        hooks.trophyEnter = [&](std::string& text) {
            calls.push_back("enter");
            text = c.refusal ? c.refusal : "animal 7 (deer)";
            return c.refusal == nullptr;
        };
        // Moves in a row are gathered into a single entry of m's, and a move after another call
        // starts a new entry. The list must not be empty here, so the shot has to be entered
        // before the mouse moves.
        hooks.mouse = [&](float dx, float dy) {
            EXPECT_GT(dx, 0.0f);
            EXPECT_EQ(dy, 0.0f);
            if (calls.back().front() != 'm')
                calls.emplace_back();
            calls.back() += 'm';
        };
        hooks.trophyTakePhoto = [&]() {
            calls.push_back("photo");
            framesSincePhoto = 0;
        };
        hooks.trophyPhotoShown = [&]() { return c.previewFrame >= 0 && framesSincePhoto >= c.previewFrame; };
        hooks.trophyConfirm = [&]() { calls.push_back("confirm"); };
        hooks.trophyExit = [&]() { calls.push_back("exit"); };
        hooks.quit = [&]() { ++quits; };
        CRunScript script(std::move(hooks));
        script.Parse("trophy_photo\nquit\ntrophy_photo now\n");
        ASSERT_EQ(script.GetCommands().size(), 2u);
        for (int32_t frame = 0; frame < 100 && !script.IsFinished(); ++frame)
        {
            script.Update(1.0f / 30.0f);
            // Counted after the update, so the photo's own frame is 0 and the next update sees 1.
            // A preview set to 3 shows in the third update after the photo, matching "kept after 3
            // frames".
            if (framesSincePhoto >= 0)
                ++framesSincePhoto;
        }
        EXPECT_TRUE(script.IsFinished()) << c.said;
        // quit runs in all three cases: a refusal or a missing preview ends the photo but not the
        // script.
        EXPECT_EQ(quits, 1) << c.said;
        EXPECT_EQ(calls, c.calls) << c.said;
        EXPECT_THAT(diagnostics.Text(), testing::HasSubstr(c.said));
        EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line 3 not understood"));
    }
}

namespace NRunScriptTest
{
// The sky's harness: wait_run holds until the RUN state has run its frames;
// hour and weather take their ranges (the precipitation optional), say what
// they set, and a game without a clock or a sky skips them.
TEST(RunScriptTest, WaitRunHourAndWeatherSetTheSkyOrSayWhyNot)
{
    NTest::CDiagnostics diagnostics;
    int32_t runFrames = 0;
    std::vector<float> hours;
    std::vector<std::pair<float, float>> weathers;
    CRunScript::SHooks hooks;
    // The counter belongs to the game and not to the script: wait_run compares it with its number,
    // so the updates themselves do not bring the wait nearer.
    hooks.runFrames = [&]() { return runFrames; };
    hooks.setHour = [&](float h) {
        hours.push_back(h);
        return true;
    };
    hooks.setWeather = [&](float severity, float precipitation, std::string& text) {
        weathers.push_back({severity, precipitation});
        text = "set";
        return true;
    };
    CRunScript script(std::move(hooks));
    // The first four lines read. Below them are hours and weather values out of range, a third
    // weather number, a frame count that is not whole and an hour without a value.
    script.Parse("wait_run 3\nhour 23\nweather 3 1\nweather 1.5\n"
                 "hour 25\nhour -1\nweather 11\nweather 2 1.5\nweather 2 1 0\nwait_run 2.5\nhour\n");
    ASSERT_EQ(script.GetCommands().size(), 4u);
    for (int line = 5; line <= 11; ++line)
        EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line " + std::to_string(line) + " not understood"));
    script.Update(0.1f);
    // Two of three frames are not enough, so hour must not have run yet. At 3 the wait ends and
    // the hour and both weathers are set in that same update.
    runFrames = 2;
    script.Update(0.1f);
    EXPECT_TRUE(hours.empty());
    runFrames = 3;
    script.Update(0.1f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: RUN frame 3 reached\n"));
    EXPECT_EQ(hours, std::vector<float>{23.0f});
    ASSERT_EQ(weathers.size(), 2u);
    EXPECT_FLOAT_EQ(weathers[0].first, 3.0f);
    EXPECT_FLOAT_EQ(weathers[0].second, 1.0f);
    EXPECT_FLOAT_EQ(weathers[1].first, 1.5f);
    // The negative number tells the hook that no precipitation was given. It cannot be mistaken
    // for a real one, since 0 may be asked for.
    EXPECT_LT(weathers[1].second, 0.0f) << "without a precipitation it follows the sky";
    EXPECT_TRUE(script.IsFinished());

    // Without any hooks each command has to end by itself: one update must reach the end of the
    // script.
    CRunScript bare{CRunScript::SHooks()};
    bare.Parse("wait_run 5\nhour 6\nweather 2\n");
    bare.Update(0.1f);
    EXPECT_TRUE(bare.IsFinished()) << "with no RUN state to count the wait ends";
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: no world clock for hour 6.00, skipped\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: no weather (no sky), skipped\n"));
}

// Both commands act at once and report the text that their hook fills in. park_camera either takes
// a place of three numbers and a facing point of two, or the single word off, which gives the view
// back.
TEST(RunScriptTest, FaceSunAndParkCameraReadTheirWordsAndSayWhatTheyDid)
{
    NTest::CDiagnostics diagnostics;
    struct SPark
    {
        bool park;
        float at[3];
        float towards[2];
    };
    std::vector<SPark> parks;
    int32_t turns = 0;
    CRunScript::SHooks hooks;
    hooks.faceSun = [&](std::string& text) {
        ++turns;
        text = "faced the sun";
        return true;
    };
    hooks.parkCamera = [&](bool park, const float at[3], float towardsX, float towardsZ, std::string& text) {
        // The place arrives as a pointer to three floats, so its values are copied into the record
        // while the hook runs.
        parks.push_back({park, {at[0], at[1], at[2]}, {towardsX, towardsZ}});
        text = park ? "parked" : "given back";
        return true;
    };
    CRunScript script(std::move(hooks));
    // Lines 4 to 8 do not read: a word after face_sun, four numbers, a
    // sixth, "off" with more, and a facing point straight above the place.
    script.Parse("face_sun\npark_camera -52 199.2 -20 0 0\npark_camera off\n"
                 "face_sun now\npark_camera 1 2 3 4\npark_camera 1 2 3 4 5 6\npark_camera off 1\n"
                 "park_camera 1 2 3 1 3\n");
    ASSERT_EQ(script.GetCommands().size(), 3u);
    for (int line = 4; line <= 8; ++line)
        EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("line " + std::to_string(line) + " not understood"));
    script.Update(0.1f);
    EXPECT_TRUE(script.IsFinished());
    EXPECT_EQ(turns, 1);
    ASSERT_EQ(parks.size(), 2u);
    EXPECT_TRUE(parks[0].park);
    EXPECT_FLOAT_EQ(parks[0].at[0], -52.0f);
    EXPECT_FLOAT_EQ(parks[0].at[1], 199.2f);
    EXPECT_FLOAT_EQ(parks[0].at[2], -20.0f);
    EXPECT_FLOAT_EQ(parks[0].towards[0], 0.0f);
    // For off just the flag is checked; the place and facing that come with it are left open.
    EXPECT_FALSE(parks[1].park);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: faced the sun\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: parked\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: given back\n"));

    CRunScript bare{CRunScript::SHooks()};
    bare.Parse("face_sun\npark_camera 0 0 0 1 1\n");
    bare.Update(0.1f);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: no turn to the sun (no player), skipped\n"));
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("CRunScript: no parked view (no camera), skipped\n"));
}
} // namespace NRunScriptTest
