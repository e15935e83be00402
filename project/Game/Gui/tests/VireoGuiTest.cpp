/*
 * Drives CVireoGui through its public calls and through game events, and checks what comes out in
 * three places: names handed to the bridge's callback at once (posted), names waiting in a slot's
 * queue, and game events caught by CGameEventLog. VireoGuiTest installs the event system and the
 * bridge as global instances, so a log must be built inside a test, after SetUp. A requested mode
 * takes effect at the next Update, which is why the tests check once before and once after that
 * call. VireoMenuInputTest adds a player, an action map and a fixed-step clock, and moves them on
 * one frame at a time.
 */
#include "Game/Gui/VireoGui.h"
#include "Base/Clock.h"
#include "Base/EventChannel.h"
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/SendEvent.h"
#include "Game/Gui/MessageManager.h"
#include "Game/Player/Player.h"
#include "GameSystem/Game.h"
#include "GameSystem/Input/InputActionMap.h"
#include "TestSupport/FakeTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace VireoGuiTests
{
// Records the sends of the given game event names, in order.
class CGameEventLog final : public NEvent::CEventHandler
{
public:
    explicit CGameEventLog(std::vector<std::string> names) : m_names(std::move(names))
    {
        // All handles exist before the first one subscribes, so the vector never reallocates and
        // moves a subscribed handle.
        m_handles.resize(m_names.size());
        for (size_t index = 0; index < m_names.size(); ++index)
            m_handles[index].Resubscribe(this, m_names[index].c_str());
    }
    void HandleEvent(CEventChannel* channel, void*) override
    {
        // A handler receives the channel but not the name, so the name is found through the handle
        // that contains the channel. Events nobody listed cannot appear in sent, so an exact
        // comparison speaks only for the listed names.
        for (size_t index = 0; index < m_handles.size(); ++index)
            if (m_handles[index].Contains(channel))
                sent.push_back(m_names[index]);
    }
    std::vector<std::string> sent;

private:
    std::vector<std::string> m_names;
    // Runs parallel to m_names: the handle at an index belongs to the name at that index.
    std::vector<CSendEvent> m_handles;
};

class VireoGuiTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The instance has to be in place before a test subscribes a log or sends an event.
        CEventSystem::SetInstance(&events);
        CVireoGui::SetInstance(&bridge);
        g_bCameraItemView = false;
        g_bScopeView = false;
    }
    void TearDown() override
    {
        CVireoGui::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
        // The inventory test turns this global off through the bridge. Setting it back keeps one
        // test from changing the start of the next.
        g_bPauseSoundsOnPause = true;
    }
    void Send(const char* gameEvent) { CSendEvent::SendMsg(gameEvent, "", nullptr); }

    CEventSystem events;
    // Declared before bridge, whose callback appends here, so it is built earlier and destroyed
    // later than the bridge.
    std::vector<std::string> posted;
    CVireoGui bridge{[this](const char* name) { posted.emplace_back(name); }};
};

TEST_F(VireoGuiTest, LeavingTheHudPostsAtOnceAndHidesTheMinimapAtTheNextUpdate)
{
    CGameEventLog log({"gui.minimap.hide", "resume_game", "pause_game"});
    bridge.RequestMode(CVireoGui::MODE_HUD);
    bridge.Update();
    ASSERT_EQ(bridge.GetCurrentMode(), CVireoGui::MODE_HUD);
    EXPECT_EQ(log.sent, (std::vector<std::string>{"resume_game"}));
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::kMainSlot).back(), "gui_show");

    // Leaving the HUD posts gui_hide inside the request itself, while the current mode stays
    // MODE_HUD until Update runs.
    bridge.RequestMode(CVireoGui::MODE_PAUSE_MENU);
    EXPECT_EQ(posted, (std::vector<std::string>{"gui_hide"}));
    EXPECT_EQ(bridge.GetCurrentMode(), CVireoGui::MODE_HUD);
    bridge.Update();
    // The minimap is hidden before the game pauses, and the log's order proves it.
    EXPECT_EQ(log.sent, (std::vector<std::string>{"resume_game", "gui.minimap.hide", "pause_game"}));
    EXPECT_EQ(bridge.GetCurrentMode(), CVireoGui::MODE_PAUSE_MENU);
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::SLOT_LOADSCREEN).back(), "frontend_show_pause_event");

    // The same mode again changes nothing; the cutscene always queues.
    bridge.RequestMode(CVireoGui::MODE_PAUSE_MENU);
    // A request for the mode already current is dropped and does not stay pending, so the next
    // Update has nothing to apply.
    EXPECT_EQ(bridge.GetRequestedMode(), CVireoGui::MODE_NO_REQUEST);
    bridge.RequestMode(CVireoGui::MODE_CUTSCENE);
    bridge.Update();
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::kMainSlot).back(), "gui_cutscene");
}

// An unattended start leaves the first main menu for the HUD, which resumes
// the game; later menus, and every menu of an interactive start, stay up.
TEST_F(VireoGuiTest, StartAtOnceTakesTheFirstMainMenusStartChoiceOnly)
{
    for (const bool startAtOnce : {false, true})
    {
        SCOPED_TRACE(startAtOnce);
        CGameEventLog log({"pause_game", "gui.hud.show", "resume_game"});
        CVireoGui started([](const char*) {}, startAtOnce);
        ASSERT_TRUE(started.InitializeSystem(nullptr));
        // Applies the mode that InitializeSystem requested, so the main menu below arrives as a
        // second, separate change.
        started.Update();
        Send("gui.mainmenu.show");
        started.Update();
        ASSERT_EQ(started.GetCurrentMode(), CVireoGui::MODE_MAIN_MENU);
        // The menu became current in the previous Update. The unattended start acts only in this
        // one, so the ASSERT above still sees the menu in both runs.
        started.Update();
        if (!startAtOnce)
        {
            EXPECT_EQ(started.GetCurrentMode(), CVireoGui::MODE_MAIN_MENU);
            EXPECT_EQ(log.sent, (std::vector<std::string>{"pause_game"}));
            continue;
        }
        EXPECT_EQ(started.GetCurrentMode(), CVireoGui::MODE_HUD);
        EXPECT_EQ(log.sent, (std::vector<std::string>{"pause_game", "gui.hud.show", "resume_game"}));
        // The second menu gets the same two updates that carried the first one on to the HUD.
        // Still being in the menu afterwards shows that the choice is taken once.
        Send("gui.mainmenu.show");
        started.Update();
        started.Update();
        EXPECT_EQ(started.GetCurrentMode(), CVireoGui::MODE_MAIN_MENU);
        EXPECT_EQ(log.sent.back(), "pause_game");
    }
}

TEST_F(VireoGuiTest, GameEventsFollowTheForceHiddenHudAndTheHudOnlyHide)
{
    ASSERT_TRUE(bridge.InitializeSystem(nullptr));
    EXPECT_EQ(bridge.GetRequestedMode(), CVireoGui::MODE_STARTUP_LOADING);
    bridge.Update();
    ASSERT_EQ(bridge.GetCurrentMode(), CVireoGui::MODE_STARTUP_LOADING);
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::SLOT_LOADSCREEN).back(), "frontend_show_loadscreen_event");

    // Only leaves the HUD.
    Send("gui.hud.hide");
    EXPECT_EQ(bridge.GetRequestedMode(), CVireoGui::MODE_NO_REQUEST);

    // Unlike the plain hide above, the forced one works from any mode shown here: it requests
    // MODE_NONE while the loading screen is current.
    Send("gui.hud.hide.force");
    EXPECT_TRUE(bridge.IsHudForceHidden());
    EXPECT_EQ(bridge.GetRequestedMode(), CVireoGui::MODE_NONE);
    bridge.Update();
    // While the HUD is force hidden these three events are dropped, not stored: no mode is
    // requested, nothing is posted and no subtitle is queued. Update ran first, so a leftover
    // MODE_NONE request cannot blur the check.
    Send("gui.mainmenu.show");
    Send("gui.subtitle.show");
    Send("gui.crosshair.show");
    EXPECT_EQ(bridge.GetRequestedMode(), CVireoGui::MODE_NO_REQUEST);
    EXPECT_TRUE(posted.empty());
    for (const std::string& name : bridge.GetPendingEvents(CVireoGui::kMainSlot))
        EXPECT_NE(name, "gui_show_subtitle");

    Send("gui.hud.show.force");
    EXPECT_FALSE(bridge.IsHudForceHidden());
    EXPECT_EQ(bridge.GetRequestedMode(), CVireoGui::MODE_HUD);
    Send("gui.crosshair.show");
    Send("gui.subtitle.show");
    // The two events take different ways out: the crosshair is posted at once, the subtitle waits
    // in the main slot's queue.
    EXPECT_EQ(posted, (std::vector<std::string>{"gui_show_crosshair_event"}));
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::kMainSlot).back(), "gui_show_subtitle");
    // An item's consumable, taken up or used, reaches the HUD.
    Send("gui_show_consumable");
    EXPECT_EQ(posted.back(), "gui_show_consumable");

    Send("gui.pda.disable");
    EXPECT_TRUE(bridge.IsPdaDisabled());
    Send("gui.sniper.on");
    EXPECT_EQ(posted.back(), "gui_show_");
    EXPECT_FALSE(g_bCameraItemView);
    EXPECT_FALSE(g_bScopeView);
}

TEST_F(VireoGuiTest, PendingQueuesKeepOneEntryPerNameAndRefuseUnknownSlots)
{
    for (const char* name : {"a", "b", "a", "a"})
        bridge.SendEvent(CVireoGui::kMainSlot, name);
    // Sending a name again moves it to the back. The queue goes from a, to a b, to b a, and the
    // last a leaves it at b a.
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::kMainSlot), (std::deque<std::string>{"b", "a"}));
    // An unknown slot, above the range or negative, swallows the event. It must not end up in a
    // valid slot's queue either.
    bridge.SendEvent(2, "lost");
    bridge.SendEvent(-1, "lost");
    EXPECT_TRUE(bridge.GetPendingEvents(2).empty());
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::SLOT_LOADSCREEN).size(), 0u);
}

// A player whose action map the test drives, one frame at a time.
class VireoMenuInputTest : public VireoGuiTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, so the event system and the bridge are installed before the
        // input objects are.
        VireoGuiTest::SetUp();
        actions.SetEnabled(true);
        actions.EnableAllActions();
        player.SetActionMap(&actions);
        CPlayer::SetInstance(&player);
        clock.SetFixedStep(true);
        // Sixteen steps a second make each clock.Update worth 0.0625 s, the unit behind all frame
        // numbers in the repeat test.
        clock.SetFixedStepRate(16.0f);
        Base::CClock::SetInstance(&clock);
        // The game state is a global that outlives the fixture, so the old value is kept and
        // TearDown puts it back.
        m_savedState = g_gameState;
        g_gameState = E_GAME_RUN;
    }
    void TearDown() override
    {
        g_gameState = m_savedState;
        Base::CClock::SetInstance(nullptr);
        CPlayer::SetInstance(nullptr);
        VireoGuiTest::TearDown();
    }
    // Starts the next frame: held actions stay held, presses begin now.
    void Frame(std::initializer_list<int32_t> presses = {}, std::initializer_list<int32_t> releases = {})
    {
        ++m_frame;
        // Every action is stamped with the current frame, held or not. What differs is firstFrame:
        // equal to the stamp for a press beginning now, older for a held action, and 0 for a
        // released one.
        for (int32_t action = 0; action < CVireoGui::kActionCount; ++action)
            actions.GetActionState(uint32_t(action), 0)->updateFrame = m_frame;
        for (int32_t action : presses)
            actions.GetActionState(uint32_t(action), 0)->firstFrame = m_frame;
        for (int32_t action : releases)
            actions.GetActionState(uint32_t(action), 0)->firstFrame = 0;
        // The clock moves before the input is read, so the press frame already counts as one step
        // of holding.
        clock.Update();
        bridge.UpdateMenuInput();
    }
    std::vector<uint32_t> FramesOf(const char* name) const
    {
        std::vector<uint32_t> frames;
        for (const auto& [frame, event] : m_log)
            if (event == name)
                frames.push_back(frame);
        return frames;
    }
    // Tags the names posted since the last call with the current frame number. It has to follow
    // each Frame, or events get a later frame's number. Tests that use it must not clear posted,
    // because m_logged would then point past the new entries.
    void Log()
    {
        for (; m_logged < posted.size(); ++m_logged)
            m_log.emplace_back(m_frame, posted[m_logged]);
    }

    class CTestPlayer final : public CPlayer
    {
    public:
        // Overridden so that a test can make the player dead by setting health to 0.
        float GetCharacterHealth() const override { return health; }
        float health = 1.0f;
    };
    // Sized by kActionCount, which keeps the loop over all actions in Frame within the map.
    Input::CInputActionMap actions{nullptr, "player", uint32_t(CVireoGui::kActionCount)};
    CTestPlayer player;
    Base::CClock clock;
    // Separate from clock: the PDA lockout follows this time, while the key repeat follows the
    // clock's fixed steps.
    NTest::CFakeTime fakeTime;

private:
    int32_t m_savedState = 0;
    uint32_t m_frame = 0;
    size_t m_logged = 0;
    std::vector<std::pair<uint32_t, std::string>> m_log;
};

// 1/16 s frames: the first repeat after 0.5 s of holding (8 frames), then
// every 0.15 s (the third frame after).
TEST_F(VireoMenuInputTest, AHeldDirectionRepeatsAfterTheDelayThenAtTheInterval)
{
    Frame({CVireoGui::ACTION_GUI_DOWN});
    Log();
    for (int frame = 2; frame <= 14; ++frame)
    {
        Frame();
        Log();
    }
    // Frames 1 to 8 make 8 x 0.0625 = 0.5 s. After that, two frames give only 0.125 s and the
    // third 0.1875 s, which passes 0.15 s. The surplus is not carried over, or the last repeat
    // would come at frame 13 instead of 14.
    EXPECT_EQ(FramesOf("onDown"), (std::vector<uint32_t>{1, 8, 11, 14}));

    // Another direction restarts the delay.
    Frame({CVireoGui::ACTION_GUI_UP}, {CVireoGui::ACTION_GUI_DOWN});
    Log();
    for (int frame = 16; frame <= 22; ++frame)
    {
        Frame();
        Log();
    }
    // The delay counts anew from frame 15, so the eighth held frame is 22.
    EXPECT_EQ(FramesOf("onUp"), (std::vector<uint32_t>{15, 22}));

    // A click in the same frame as a direction starts no repeat.
    Frame({CVireoGui::ACTION_GUI_DOWN, CVireoGui::ACTION_GUI_CLICK_LEFT}, {CVireoGui::ACTION_GUI_UP});
    Log();
    for (int frame = 24; frame <= 34; ++frame)
    {
        Frame();
        Log();
    }
    EXPECT_EQ(FramesOf("on_click_right"), (std::vector<uint32_t>{23}));
    // Down stays held through frame 34, well past frame 30 where a repeat would be due, yet only
    // the press in frame 23 is added.
    EXPECT_EQ(FramesOf("onDown"), (std::vector<uint32_t>{1, 8, 11, 14, 23}));
}

TEST_F(VireoMenuInputTest, TheInventoryPausesWithoutSoundsOrGoesBackFromThePdaScreen)
{
    CGameEventLog log({"pause_game"});
    Frame({CVireoGui::ACTION_INVENTORY});
    EXPECT_FALSE(g_bPauseSoundsOnPause);
    EXPECT_EQ(log.sent.size(), 1u);
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::kMainSlot).back(), "gui_enter_inventory");

    bridge.ShowFsm();
    ASSERT_TRUE(bridge.IsFsmShown());
    // Drops whatever came before, so that the exact comparison below covers the second press
    // alone.
    posted.clear();
    Frame({}, {CVireoGui::ACTION_INVENTORY});
    Frame({CVireoGui::ACTION_INVENTORY});
    EXPECT_EQ(posted, (std::vector<std::string>{"onBack"}));
}

TEST_F(VireoMenuInputTest, ThePdaScreenStaysShutForItsLockoutAfterClosing)
{
    Frame({CVireoGui::ACTION_MAP});
    bridge.CheckFsmOpen(actions);
    ASSERT_TRUE(bridge.IsFsmShown());
    // The frame has not moved on, so the press that opened the screen also closes it here. Closing
    // starts the lockout.
    bridge.CheckFsmClose(actions);
    EXPECT_FALSE(bridge.IsFsmShown());

    // At 149000 ticks after closing the screen still refuses to open, and at 151000 it opens, so
    // the lockout ends between the two.
    fakeTime.AdvanceTicks(149000);
    Frame({CVireoGui::ACTION_MAP});
    bridge.CheckFsmOpen(actions);
    EXPECT_FALSE(bridge.IsFsmShown());
    fakeTime.AdvanceTicks(2000);
    bridge.CheckFsmOpen(actions);
    EXPECT_TRUE(bridge.IsFsmShown());
    bridge.HideFsm();

    // Dead, or the screen disabled: MAP does nothing; the event still opens it.
    fakeTime.AdvanceTicks(200000);
    player.health = 0.0f;
    bridge.CheckFsmOpen(actions);
    EXPECT_FALSE(bridge.IsFsmShown());
    // Health is restored before the screen is disabled, which leaves a single cause for the next
    // refusal.
    player.health = 1.0f;
    bridge.InitializeSystem(nullptr);
    Send("gui.pda.disable");
    bridge.CheckFsmOpen(actions);
    EXPECT_FALSE(bridge.IsFsmShown());
    Send("gui.show.fsm");
    EXPECT_TRUE(bridge.IsFsmShown());
}

TEST_F(VireoMenuInputTest, CancelOpensThePauseMenuUnlessAModalMessageIsUp)
{
    Frame({CVireoGui::ACTION_GUI_CANCEL});
    EXPECT_EQ(posted, (std::vector<std::string>{"onPause", "onBack"}));
    posted.clear();
    // Called without Show: pausing alone is enough for the modal manager to block the cancel key.
    bridge.GetModalMessageManager().PauseGame();
    Frame({}, {CVireoGui::ACTION_GUI_CANCEL});
    Frame({CVireoGui::ACTION_GUI_CANCEL});
    EXPECT_TRUE(posted.empty());
    bridge.GetModalMessageManager().ResumeGame();
    EXPECT_TRUE(player.IsControlEnabled());
}

TEST_F(VireoGuiTest, TheInputFileMapsKnownActionNamesAndSurvivesDamage)
{
    // Object c repeats a known action in lower case. It must be skipped, since action names are
    // matched with their case.
    const std::string text = R"(<object name="gui_input">
  <object name="a"><value name="action" type="string">GUI_UP</value><value name="event" type="string">onUp</value><value name="contract" type="string">UIContract</value></object>
  <object name="b"><value name="action" type="string">TROPHY_SHOT_DOWN</value><value name="event" type="string">onShot</value></object>
  <object name="c"><value name="action" type="string">gui_up</value><value name="event" type="string">lost</value></object>
</object>)";
    ASSERT_TRUE(bridge.ResourceCreated("gui_input.xml", text.data(), uint32_t(text.size())));
    EXPECT_TRUE(bridge.IsInputFileLoaded());
    std::vector<std::pair<int32_t, std::string>> bindings;
    for (const CVireoGui::SInputBinding& binding : bridge.GetInputBindings())
        bindings.emplace_back(binding.action, binding.event);
    // Sorting makes the comparison independent of the order in which the bridge stores its
    // bindings.
    std::sort(bindings.begin(), bindings.end());
    EXPECT_EQ(bindings, (std::vector<std::pair<int32_t, std::string>>{{41, "onUp"}, {93, "onShot"}}));

    CVireoGui damaged{[](const char*) {}};
    // Cut off in the middle of an attribute. The file still counts as handled and loaded, but
    // yields no bindings.
    const std::string broken = "<object name=\"gui_input\"><object name=\"a\"><value name=";
    EXPECT_TRUE(damaged.ResourceCreated("gui_input.xml", broken.data(), uint32_t(broken.size())));
    EXPECT_TRUE(damaged.IsInputFileLoaded());
    EXPECT_TRUE(damaged.GetInputBindings().empty());
    // A second bridge was built in this test, so the fixture's own is made the instance again.
    CVireoGui::SetInstance(&bridge);
}

TEST_F(VireoGuiTest, NoticesShowByPriorityWithTiesToTheEarlier)
{
    CMessageManager& messages = bridge.GetMessageManager();
    ASSERT_EQ(CMessageManager::GetInstance(), &messages);
    CGameEventLog log({"first.closed"});
    const auto notice = [](int32_t priority, const char* text, int32_t type = 0) {
        CMessageManager::SMessage message;
        message.priority = priority;
        message.type = type;
        message.texts = {text};
        return message;
    };
    // Type 4 queues an icon event as soon as the notice is added. Types 0 and 9 below queue
    // nothing, so the slot keeps one entry.
    CMessageManager::SMessage first = notice(1, "one", 4);
    first.closeEvents.Parse("first.closed");
    messages.Add(first);
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::kMainSlot), (std::deque<std::string>{"gui_show_icon_hit"}));
    messages.Add(notice(5, "five-a"));
    messages.Add(notice(5, "five-b", 9));
    messages.Add(notice(-1, "never"));
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::kMainSlot).size(), 1u) << "queued without a UI event";

    CMessageManager::SMessage shown;
    // The lowest priority number comes first: 1, then both fives in the order they were added. The
    // notice with -1 is skipped.
    const std::vector<std::string> expected = {"one", "five-a", "five-b"};
    for (const std::string& text : expected)
    {
        ASSERT_TRUE(messages.GetCurrent(shown));
        EXPECT_EQ(shown.texts.front(), text);
        messages.CloseCurrent();
    }
    EXPECT_EQ(log.sent, (std::vector<std::string>{"first.closed"}));
    EXPECT_FALSE(messages.GetCurrent(shown));
    // The negative notice was never current, so CloseCurrent did not remove it. RemoveAt takes it
    // out, and then reports false on the empty list.
    EXPECT_EQ(messages.GetCount(), 1u);
    EXPECT_TRUE(messages.RemoveAt(0));
    EXPECT_FALSE(messages.RemoveAt(0));
}

TEST_F(VireoGuiTest, TheModalBoxFiresItsCloseEventsOnResume)
{
    CModalMessageManager& modal = bridge.GetModalMessageManager();
    CGameEventLog log({"box.closed", "box.gone"});
    // Resuming without a box up must fire nothing.
    modal.ResumeGame();
    EXPECT_TRUE(log.sent.empty());
    // The last argument holds several event names separated by a space, and each is sent on
    // closing, in that order.
    modal.Show("title", "text", "box.closed box.gone");
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::kMainSlot).back(), "gui_show_modal_message");
    // Show only queues the UI event. The box counts as shown once PauseGame is called.
    EXPECT_FALSE(modal.IsShown());
    modal.PauseGame();
    EXPECT_TRUE(modal.IsShown());
    modal.ResumeGame();
    EXPECT_FALSE(modal.IsShown());
    EXPECT_EQ(log.sent, (std::vector<std::string>{"box.closed", "box.gone"}));
}
} // namespace VireoGuiTests
