/*
 * Checks the shell from its command-line options through start-up and window messages to the
 * message loop and display changes. Runs that end the process take place in the children of death
 * tests. The window tests build a main window, then either send it messages and check the state
 * straight after, or run the message loop with a feeder. The feeder is a callback that reads the
 * frame count or game state on each call and triggers the next event from it. The tests share
 * global state with the shell, chiefly the display settings, the game state and the input flags,
 * so each one sets the values it depends on.
 */
#include "ShellFixture.h"

#include "Base/BuildVersion.h"
#include "Base/Debug.h"
#include "Base/Slicer.h"
#include "Game/Gui/GuiSystem.h"
#include "GameSystem/AppSystemCreator.h"
#include "GameSystem/Game.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "Gui/QZGui.h"
#include "Online/QuilmClient.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystem.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Render/RenderDevice.h"
#include "platform/System/NamedMutex.h"

#include <cstdio>
#include <memory>

namespace
{
using namespace NPlatform;

TEST_F(ShellTest, HelpPrintsTheOptionsAndCreatesNoWindow)
{
    NPlatform::SetCommandLine("/h");
    testing::internal::CaptureStdout();
    EXPECT_EQ(CMain::WinMain(SW_SHOWNORMAL), 0);
    const std::string text = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test: the result is 0 or npos.
    EXPECT_EQ(text.rfind("\n\r/h\t\t\t\t\tThis help\n/fullscreen\t\t\tFullscreen mode\n", 0), 0u);
    EXPECT_NE(
        text.find("/anisotropic=n\t\tAnisotropic filtering (0 = off, 1 = x1, 2 = x2, 3 = x4, 4 = x8, 5 = "
                  "x16)\n"),
        std::string::npos);
    // Both checks are needed: the shell has recorded no window, and the platform has no active one
    // either.
    EXPECT_EQ(CMain::State().mainWindow, nullptr);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(ShellTest, VersionOptionWritesTheBuildVersion)
{
    EXPECT_EQ(GetBuildVersionNumber("Aug 18 2011", "10:00:00"), 820330);
    // The version file is written to the current folder, which belongs to the whole process. The
    // old folder is put back before any check, so that later tests do not run inside a temporary
    // folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_root);
    NPlatform::SetCommandLine("/version");
    CMain::WriteVersionFile();
    std::filesystem::current_path(previous);
    std::ifstream file(m_root / "exe_version");
    std::string text;
    std::getline(file, text);
    // Only the prefix is fixed; the rest of the line is left open.
    EXPECT_EQ(text.rfind("Build_version_", 0), 0u);
}

using ShellDeathTest = ShellTest;

TEST_F(ShellDeathTest, WrongSettingsVersionStopsBeforeAnyWindow)
{
    // The returned path is not needed: the file lies in the config folder of the temporary home,
    // where the run looks for it by itself.
    ConfigFile("126 0 1024 768 60 1 1 1 1 1 1 1");
    // The fixture's hook throws instead of exiting, and an exception leaving the statement would
    // fail the death test. Without the hook the child really exits with its code.
    NPlatform::SetExitHook(nullptr);
    EXPECT_EXIT(CMain::WinMain(SW_SHOWNORMAL), testing::ExitedWithCode(1),
                "Game settings does not match the current game version");
}

TEST_F(ShellDeathTest, HeadlessRunGoesThroughInitToLoadAndEndsWithZero)
{
    // Set before the child is started, so that the child inherits it. The last message in the
    // pattern repeats the number, which shows that the limit ended the run.
    setenv("TERVOK_FRAMES", "40", 1);
    NPlatform::SetExitHook(nullptr);
    // EXPECT_EXIT matches only what the child writes to stderr, so the diagnostics are redirected
    // inside the statement. The gaps in the pattern accept any text, line breaks included: the
    // order of the messages is fixed, but not what stands between them.
    EXPECT_EXIT(
        {
            NTest::DiagnosticsToStderr();
            CMain::WinMain(SW_SHOWNORMAL);
        },
        testing::ExitedWithCode(0),
        "START -> E_GAME_INIT(.|\n)*49 systems created(.|\n)*CSlicer: created(.|\n)*INIT -> "
        "E_GAME_PAUSE(.|\n)*PAUSE -> E_GAME_LOAD"
        "(.|\n)*shutdown after 40 frames");
}

TEST_F(ShellDeathTest, SecondInstanceEndsAtOnce)
{
    // Another process holds the single-instance lock.
    NPlatform::CNamedMutex first;
    // The name must be the one the shell itself uses, or the child would not notice the lock. The
    // object lives until the test returns, so the lock is held during the child's whole run.
    ASSERT_TRUE(first.Create("Local\\TERVOK-39291D0A-900F-4c8d-B051-E0EDF94517A6", true));
    ASSERT_TRUE(first.IsOwned());
    // A bound for the failing case: a child that did not stop at the lock would end after 5 frames
    // instead of running on.
    setenv("TERVOK_FRAMES", "5", 1);
    NPlatform::SetExitHook(nullptr);
    // A normal run also ends with code 0, so the message is what tells the two apart.
    EXPECT_EXIT(
        {
            NTest::DiagnosticsToStderr();
            CMain::WinMain(SW_SHOWNORMAL);
        },
        testing::ExitedWithCode(0), "another instance is running");
}

// A shell with its core systems, game and a windowed main window.
class ShellWindowTest : public ShellTest
{
protected:
    // The order follows the shell's start: the base fixture clears old state first, and the window
    // class must be registered before a window can be made from it. A failed ASSERT leaves only
    // this function, but GoogleTest then skips the test body, so the tests can use m_window
    // unchecked.
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(CMain::RegisterWindowClass());
        CMain::InitSettings();
        CMain::InitProject();
        CMain::CreateGame();
        m_display.fullscreen = 0;
        m_window = CMain::CreateMainWindow(m_display, SW_SHOWNORMAL);
        ASSERT_NE(m_window, nullptr);
        // As the shell's start leaves them.
        m_display.window = m_window;
        // This is a copy, made after the window handle is filled in. Later changes to m_display do
        // not reach the engine, so tests that change the display write to the global.
        NGraphicsEngine::g_displaySettings = m_display;
        // Opening the chat turns this flag off, so it has to start as true for the change to show.
        Input::g_keyboardInputEnabled = true;
    }

    // The message has been handled by the time this returns, so a test can check its effect on the
    // next line. The result is the window procedure's answer.
    intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        return SendMessage(m_window, message, wParam, lParam);
    }

    NGraphicsEngine::SDisplaySettings m_display;
    WindowHandle m_window = nullptr;
};

TEST_F(ShellWindowTest, WindowedWindowIsCentredInTheWorkArea)
{
    SRect rect;
    GetWindowRect(m_window, rect);
    // Starts as the client area and is widened by the frame that the window's style needs. Only
    // its width and height are used afterwards.
    SRect expected{0, 0, 800, 600};
    AdjustWindowRect(expected, GetWindowStyle(m_window));
    SRect work;
    GetWorkArea(work);
    // Half of the space left over goes on each side. With a work area 1920 wide and an outer width
    // of 806, for example, left is (1920 - 806) / 2 = 557.
    EXPECT_EQ(rect.left, (work.Width() - expected.Width()) / 2);
    EXPECT_EQ(rect.top, (work.Height() - expected.Height()) / 2);
    SRect client;
    GetClientRect(m_window, client);
    EXPECT_EQ(client.Width(), 800);
    EXPECT_EQ(client.Height(), 600);
    EXPECT_FALSE(GetWindowStyle(m_window) & WS_THICKFRAME);
}

TEST_F(ShellWindowTest, InactiveWindowDrawsTenMoreFramesThenIdles)
{
    // Phase 0 waits for 3 frames and deactivates the window, phase 1 waits for 3 passes without a
    // frame and activates it again, phase 2 waits for 5 more frames and closes it, and phase 3
    // does nothing.
    struct SScript
    {
        int phase = 0;
        int framesAtDeactivation = 0;
        int lastFrames = -1;
        int idlePasses = 0;
        int framesAfterDeactivation = 0;
        int framesAtActivation = 0;
    } script;
    SetMessageFeeder([&] {
        const int frames = GetFrameCount(m_window);
        // The same count as on the previous call means that the pass between them drew nothing.
        // Starting lastFrames at -1 keeps the first call, at 0 frames, from looking idle.
        const bool idle = frames == script.lastFrames;
        script.lastFrames = frames;
        switch (script.phase)
        {
        case 0:
            if (frames < 3)
                return;
            script.framesAtDeactivation = frames;
            SetActiveWindow(nullptr);
            script.phase = 1;
            return;
        case 1:
            // The short circuit matters: a pass that drew a frame returns before the counter is
            // raised, so only idle passes are counted.
            if (!idle || ++script.idlePasses < 3)
                return;
            // By now drawing has stopped, so the difference is the full number of frames drawn
            // while inactive.
            script.framesAfterDeactivation = frames - script.framesAtDeactivation;
            script.framesAtActivation = frames;
            SetActiveWindow(m_window);
            script.phase = 2;
            return;
        case 2:
            if (frames < script.framesAtActivation + 5)
                return;
            PostMessage(m_window, WM_CLOSE, 0, 0);
            script.phase = 3;
            return;
        default:
            return;
        }
    });
    EXPECT_EQ(CMain::RunMessageLoop(), 0u);
    // The feeder holds references to this test's locals, so it must be removed before they go out
    // of scope. The other loop tests do the same.
    SetMessageFeeder(nullptr);
    EXPECT_EQ(script.framesAfterDeactivation, CMain::kInactiveFrames);
    EXPECT_EQ(script.idlePasses, 3);
    EXPECT_GE(GetFrameCount(m_window), script.framesAtActivation + 5);
    EXPECT_FALSE(IsWindow(m_window));
    EXPECT_FALSE(CMain::State().inactive);
}

TEST_F(ShellWindowTest, ActivePassesCentreTheCursor)
{
    bool closed = false;
    SetMessageFeeder([&] {
        // Several passes can see a count of 1. The flag is set only after this check, so the first
        // of them posts the close and the later ones do not post it again.
        if (GetFrameCount(m_window) == 1 && !closed)
            PostMessage(m_window, WM_CLOSE, 0, 0);
        closed = closed || GetFrameCount(m_window) == 1;
    });
    // The window is gone once the loop ends: its place, before.
    SRect rect;
    GetWindowRect(m_window, rect);
    CMain::RunMessageLoop();
    SetMessageFeeder(nullptr);
    int x = 0, y = 0;
    GetCursorPos(x, y);
    // The centre is that of the outer rectangle, frame included: a left edge of 100 and a width of
    // 800 give x = 500.
    EXPECT_EQ(x, rect.left + rect.Width() / 2);
    EXPECT_EQ(y, rect.top + rect.Height() / 2);
}

TEST_F(ShellWindowTest, ExitGameEndsTheLoopAfterTheFrame)
{
    SetMessageFeeder([&] {
        // Sent when 2 frames are drawn. The loop still finishes the frame of this pass, which is
        // why the count below is 3.
        if (GetFrameCount(m_window) == 2)
            CSendEvent::SendMsg("exit_game", "", nullptr);
    });
    EXPECT_EQ(CMain::RunMessageLoop(), 0u);
    SetMessageFeeder(nullptr);
    EXPECT_EQ(GetFrameCount(m_window), 3);
    // Unlike WM_CLOSE, this event ends the loop without destroying the window.
    EXPECT_TRUE(IsWindow(m_window));
}

// Once play resumes, every RUN frame steps the slicer that INIT created.
TEST_F(ShellWindowTest, RunFramesStepTheSlicer)
{
    int runFrames = 0;
    uint32_t stepsBefore = 0;
    SetMessageFeeder([&] {
        if (GetFrameCount(m_window) > 500)
            PostMessage(m_window, WM_CLOSE, 0, 0); // never reached RUN
        if (g_gameState == E_GAME_LOAD)
        {
            // Read before play is resumed, so that it covers just the states before RUN. A missing
            // slicer counts as 0 here; the ASSERT after the loop makes sure that one exists.
            stepsBefore = CSlicer::GetInstance() ? CSlicer::GetInstance()->GetUpdateCount() : 0;
            CSendEvent::SendMsg("resume_game", "", nullptr);
        }
        else if (g_gameState == E_GAME_RUN && ++runFrames == 4)
            CSendEvent::SendMsg("exit_game", "", nullptr);
    });
    EXPECT_EQ(CMain::RunMessageLoop(), 0u);
    SetMessageFeeder(nullptr);
    ASSERT_NE(CSlicer::GetInstance(), nullptr);
    EXPECT_EQ(runFrames, 4);
    EXPECT_EQ(stepsBefore, 0u) << "INIT, PAUSE and LOAD do not step it";
    // The passes between the first and the fourth sighting of RUN give 3 steps. Whether the exit
    // pass steps as well is left open.
    EXPECT_GE(CSlicer::GetInstance()->GetUpdateCount(), 3u);
}

TEST_F(ShellWindowTest, DeactivationPausesSoundAndInput)
{
    // No loop runs in this test, so the two systems are created by hand and have to be destroyed
    // by hand at the end.
    CAppSystemCreator<NSoundLibrary::CSoundSystem> soundCreator;
    CAppSystemCreator<Input::CInputDeviceManager> inputCreator;
    IAppSystem* sound = soundCreator.Create();
    IAppSystem* input = inputCreator.Create();
    NSoundLibrary::CSMod_Root* root = NSoundLibrary::CSMod_Root::GetInstance();
    // Switched on explicitly, so that the deactivation below has something to turn off.
    Input::CInputDeviceManager::GetInstance()->SetEnabled(true);

    Send(WM_ACTIVATE, WA_INACTIVE);
    EXPECT_TRUE(CMain::State().inactive);
    EXPECT_TRUE(root->IsPaused());
    EXPECT_FALSE(Input::CInputDeviceManager::GetInstance()->IsEnabled());

    // Gaining the focus is enough to undo the deactivation; no WM_ACTIVATE is needed.
    Send(WM_SETFOCUS);
    EXPECT_FALSE(CMain::State().inactive);
    EXPECT_FALSE(root->IsPaused());
    EXPECT_TRUE(Input::CInputDeviceManager::GetInstance()->IsEnabled());

    // This also deletes the object behind root, so the pointer must not be used from here on.
    soundCreator.Destroy(sound);
    EXPECT_FALSE(NSoundLibrary::CSMod_Root::HasInstance()) << "the sound system deletes the root";
    inputCreator.Destroy(input);
}

TEST_F(ShellWindowTest, ScreenSaverAndSuspendDeactivate)
{
    // For SC_MONITORPOWER the command alone does not decide: lParam 2 deactivates and lParam 0
    // does not.
    const struct
    {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        bool deactivates;
    } cases[] = {
        {WM_SYSCOMMAND, SC_SCREENSAVE, 0, true},
        {WM_SYSCOMMAND, SC_MONITORPOWER, 2, true},
        {WM_SYSCOMMAND, SC_MONITORPOWER, 0, false},
        {WM_SYSCOMMAND, PWR_SUSPENDREQUEST, 0, true},
        {WM_POWER, 0, 0, true},
        {WM_SYSCOMMAND, SC_CLOSE, 0, false},
    };
    for (const auto& c : cases)
    {
        // Each case starts from an active window, so an inactive flag afterwards can come only
        // from the message under test.
        Send(WM_SETFOCUS);
        ASSERT_FALSE(CMain::State().inactive);
        Send(WM_SETFOCUS); // active: default handling only
        Send(c.message, c.wParam, c.lParam);
        EXPECT_EQ(CMain::State().inactive, c.deactivates) << c.message << " " << c.wParam;
        Send(WM_SETFOCUS);
    }
}

TEST_F(ShellWindowTest, EndOfSessionSetsTheQuitFlagActiveOrNot)
{
    // The active case has to come first, because the lost focus of the second case is not undone.
    for (const bool inactive : {false, true})
    {
        CGame::GetInstance()->SetQuit(false);
        if (inactive)
            Send(WM_KILLFOCUS);
        EXPECT_EQ(Send(WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP), 1);
        EXPECT_TRUE(CGame::GetInstance()->IsQuitRequested());
        // Cleared between the two messages, so that WM_ENDSESSION has to set the flag by itself
        // and cannot pass on what WM_QUERYENDSESSION left.
        CGame::GetInstance()->SetQuit(false);
        EXPECT_EQ(Send(WM_ENDSESSION, 1, ENDSESSION_CLOSEAPP), 0);
        EXPECT_TRUE(CGame::GetInstance()->IsQuitRequested());
    }
}

TEST_F(ShellWindowTest, DestroyWhileInactiveClearsTheFlagAndQuits)
{
    Send(WM_KILLFOCUS);
    ASSERT_TRUE(CMain::State().inactive);
    DestroyWindow(m_window);
    EXPECT_FALSE(CMain::State().inactive);
    SMessage message;
    // The flag is already clear when DestroyWindow returns, but the quit message is queued and has
    // to be fetched. It belongs to no window, so it arrives although m_window is gone.
    ASSERT_TRUE(PeekMessage(message));
    EXPECT_EQ(message.message, WM_QUIT);
}

TEST_F(ShellWindowTest, SizingKeepsTheClientAtLeast256OnTheDraggedSide)
{
    SRect outer, client;
    GetWindowRect(m_window, outer);
    GetClientRect(m_window, client);
    // The minimum holds for the client area, while WM_SIZING carries the outer rectangle. The
    // frame's share is therefore measured here and added to the 256 that is expected below.
    const int bw = outer.Width() - client.Width();
    const int bh = outer.Height() - client.Height();
    const uintptr_t edges[] = {WMSZ_LEFT,     WMSZ_RIGHT,  WMSZ_TOP,        WMSZ_TOPLEFT,
                               WMSZ_TOPRIGHT, WMSZ_BOTTOM, WMSZ_BOTTOMLEFT, WMSZ_BOTTOMRIGHT};
    for (const uintptr_t edge : edges)
    {
        // A client area of 100 x 100 at (300, 300).
        const SRect small{300, 300, 300 + bw + 100, 300 + bh + 100};
        // The handler changes the rectangle through lParam, so every edge gets a fresh copy. For
        // WMSZ_LEFT the right side stays at 400 + bw and left moves from 300 to 144, which leaves
        // bw + 256.
        SRect dragged = small;
        EXPECT_EQ(Send(WM_SIZING, edge, reinterpret_cast<intptr_t>(&dragged)), 1);
        // An axis that is not being dragged grows to the right or downwards. With WMSZ_LEFT, for
        // example, top stays at 300 and bottom moves to 300 + bh + 256.
        const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
        const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
        EXPECT_EQ(dragged.Width(), bw + 256) << edge;
        EXPECT_EQ(dragged.Height(), bh + 256) << edge;
        // The opposite side stays where it was.
        EXPECT_EQ(left ? dragged.right : dragged.left, left ? small.right : small.left) << edge;
        EXPECT_EQ(top ? dragged.bottom : dragged.top, top ? small.bottom : small.top) << edge;
    }
    // The client area of 300 x 400 is above the minimum both ways, so the rectangle must come back
    // unchanged.
    SRect large{0, 0, bw + 300, bh + 400};
    const SRect before = large;
    Send(WM_SIZING, WMSZ_LEFT, reinterpret_cast<intptr_t>(&large));
    EXPECT_EQ(large.left, before.left);
    EXPECT_EQ(large.bottom, before.bottom);
}

TEST_F(ShellWindowTest, MaximizeAndRestoreResizeTheDisplay)
{
    // The window was not maximized before, so this is a plain resize: the new size is stored and
    // the answer is 1. Maximizing, and restoring from maximized, answer 0.
    EXPECT_EQ(Send(WM_SIZE, SIZE_RESTORED, MakeSizeParam(1000, 500)), 1);
    EXPECT_EQ(NGraphicsEngine::g_displaySettings.windowedWidth, 1000);
    EXPECT_EQ(NGraphicsEngine::g_displaySettings.windowedHeight, 500);

    EXPECT_EQ(Send(WM_SIZE, SIZE_MAXIMIZED, MakeSizeParam(1600, 800)), 0);
    EXPECT_TRUE(CMain::State().maximized);
    // 1600 / 800 = 2.0: the GUI follows the maximized size at once.
    EXPECT_FLOAT_EQ(CQZGui::GetInstance()->GetAspectRatio(), 2.0f);
    EXPECT_EQ(CGuiSystem::GetInstance()->GetScreenWidth(), 1600);

    EXPECT_EQ(Send(WM_SIZE, SIZE_RESTORED, MakeSizeParam(800, 600)), 0);
    EXPECT_FALSE(CMain::State().maximized);
    EXPECT_EQ(CGuiSystem::GetInstance()->GetScreenHeight(), 600);

    // Another window's size is not ours.
    WindowHandle other = CreateWindow("theTervok", "other", WS_POPUP, 0, 0, 10, 10);
    // The maximized flag and the stored size belong to the main window. The width of 800 checked
    // next is the one from the restore above, not the 10 sent here.
    EXPECT_EQ(SendMessage(other, WM_SIZE, SIZE_MAXIMIZED, MakeSizeParam(10, 10)), 1);
    EXPECT_EQ(NGraphicsEngine::g_displaySettings.windowedWidth, 800);
}

TEST_F(ShellWindowTest, AltReturnTogglesFullscreen)
{
    // This pair has a ratio of its own, 1920 / 1200 = 1.6, so the checks below show that the
    // full-screen size was taken and not the windowed one.
    NGraphicsEngine::g_displaySettings.fullscreenWidth = 1920;
    NGraphicsEngine::g_displaySettings.fullscreenHeight = 1200;
    Send(WM_SYSKEYDOWN, VK_RETURN, 0); // no Alt
    EXPECT_FALSE(NGraphicsEngine::g_displaySettings.fullscreen);
    // The Alt state travels in lParam: the same key without this bit changed nothing.
    Send(WM_SYSKEYDOWN, VK_RETURN, KF_ALTDOWN_BIT);
    EXPECT_TRUE(NGraphicsEngine::g_displaySettings.fullscreen);
    EXPECT_FLOAT_EQ(CQZGui::GetInstance()->GetAspectRatio(), 1.6f);
    EXPECT_EQ(CGuiSystem::GetInstance()->GetScreenWidth(), 1920);
    Send(WM_SYSKEYDOWN, VK_RETURN, KF_ALTDOWN_BIT);
    EXPECT_FALSE(NGraphicsEngine::g_displaySettings.fullscreen);
}

TEST_F(ShellWindowTest, EngineFullscreenSwitchCarriesTheMainWindowAndKeepsTheWindowedSize)
{
    auto* engine = NGraphicsEngine::CGraphicsEnginePC_D3D::GetInstance();
    ASSERT_TRUE(engine && engine->GetDevice());
    const NPlatform::CRenderDevice& device = *engine->GetDevice();
    // A reference to the global, so the changes below reach the engine. The windowed size is
    // copied before the first switch, to compare with after each step.
    NGraphicsEngine::SDisplaySettings& display = NGraphicsEngine::g_displaySettings;
    display.fullscreenWidth = 1280;
    display.fullscreenHeight = 720;
    const int windowedWidth = display.windowedWidth;
    const int windowedHeight = display.windowedHeight;
    // Window and back buffer must agree after each step: a pop-up without a caption in full
    // screen, a captioned window otherwise. The trace names the step in a failure, since all steps
    // share these lines.
    auto expectWindow = [&](bool popup, int width, int height, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ((GetWindowStyle(m_window) & WS_POPUP) != 0, popup);
        EXPECT_EQ((GetWindowStyle(m_window) & WS_CAPTION) != 0, !popup);
        SRect client;
        GetClientRect(m_window, client);
        EXPECT_EQ(client.Width(), width);
        EXPECT_EQ(client.Height(), height);
        EXPECT_EQ(int(device.GetPresentParameters().backBufferWidth), width);
        EXPECT_EQ(int(device.GetPresentParameters().backBufferHeight), height);
        EXPECT_EQ(display.windowedWidth, windowedWidth);
        EXPECT_EQ(display.windowedHeight, windowedHeight);
    };

    ASSERT_TRUE(engine->SetFullscreen(true));
    expectWindow(true, 1280, 720, "full screen");
    SRect outer;
    GetWindowRect(m_window, outer);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);

    // The flag in use: no reset, so a changed pair is not taken up.
    display.fullscreenWidth = 1024;
    EXPECT_TRUE(engine->SetFullscreen(true));
    expectWindow(true, 1280, 720, "same flag");
    // Put back so that the settings match the mode in use again before the next switch.
    display.fullscreenWidth = 1280;

    ASSERT_TRUE(engine->SetFullscreen(false));
    expectWindow(false, windowedWidth, windowedHeight, "windowed again");
    EXPECT_TRUE(engine->SetFullscreen(false));
    expectWindow(false, windowedWidth, windowedHeight, "same flag windowed");
}

TEST_F(ShellWindowTest, RefusedWindowSwitchFailsTheDisplayChange)
{
    auto* engine = NGraphicsEngine::CGraphicsEnginePC_D3D::GetInstance();
    ASSERT_TRUE(engine && engine->GetDevice());
    NTest::CDiagnostics diagnostics;
    NGraphicsEngine::g_displaySettings.fullscreenWidth = 1280;
    NGraphicsEngine::g_displaySettings.fullscreenHeight = 720;
    // With its window gone, the switch has nothing to act on and is refused.
    DestroyWindow(m_window);
    NGraphicsEngine::g_displaySettings.fullscreen = 1;
    // The device is reset before the window is switched, so a refusal makes the call fail but does
    // not undo the reset.
    EXPECT_FALSE(engine->ApplyDisplaySettings());
    EXPECT_EQ(
        diagnostics.CountContaining("ApplyDisplaySettings: the window refused the switch to full screen "
                                    "1280x720"),
        1u);
    // The device keeps the mode it was reset to.
    EXPECT_EQ(engine->GetBackBufferWidth(), 1280);
    EXPECT_TRUE(engine->IsDeviceUsable());
}

TEST_F(ShellWindowTest, ReturnOpensTheChatOnlyWhileRunning)
{
    CQuilmChat& chat = CQuilmClient::GetInstance()->GetChat();
    // Set by hand, because no message loop is running to move the game through its states.
    g_gameState = E_GAME_PAUSE;
    Send(WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_FALSE(chat.IsOpen());

    g_gameState = E_GAME_RUN;
    Send(WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_TRUE(chat.IsOpen());
    EXPECT_TRUE(chat.IsInputEnabled());
    // The keyboard goes to the chat while it is open, and closing the chat gives it back. The
    // mouse is not affected.
    EXPECT_FALSE(Input::g_keyboardInputEnabled);
    EXPECT_TRUE(Input::g_mouseInputEnabled);

    Send(WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_FALSE(chat.IsOpen());
    EXPECT_TRUE(Input::g_keyboardInputEnabled);
    Send(WM_KEYDOWN, VK_TAB, 1);
    // The list holds the events of the whole test in order. Return during the pause left none, and
    // Tab works although the chat is already closed.
    EXPECT_EQ(CQZGui::GetInstance()->GetQueuedEvents(),
              (std::vector<std::string>{"chat_show", "chat_update_current_text", "chat_hide",
                                        "chat_toggle_window"}));
    EXPECT_EQ(Send(WM_CHAR, 'a'), 0);
    EXPECT_EQ(Send(WM_PAINT), 0);
}

// The chat keys edit the input line; the repeat count is lParam's low byte.
// Nothing is typed or edited while the chat is closed.
TEST_F(ShellWindowTest, ChatKeysEditTheInputLine)
{
    CQuilmChat& chat = CQuilmClient::GetInstance()->GetChat();
    Send(WM_CHAR, 'z');
    Send(WM_KEYDOWN, VK_LEFT, 1);
    EXPECT_EQ(chat.GetInput(), "");

    g_gameState = E_GAME_RUN;
    Send(WM_KEYDOWN, VK_RETURN, 1);
    ASSERT_TRUE(chat.IsOpen());
    // The line feed, 127 and 0x1e9 are dropped, which leaves "abcd". The last one shows that the
    // whole value is tested: it is not cut down to its low byte, 0xe9. Dropped characters are
    // still answered with 0, as handled.
    for (uintptr_t character : {uintptr_t('a'), uintptr_t('b'), uintptr_t('\n'), uintptr_t('c'),
                                uintptr_t(127), uintptr_t('d'), uintptr_t(0x1e9)})
        EXPECT_EQ(Send(WM_CHAR, character), 0);
    EXPECT_EQ(chat.GetInput(), "abcd");

    struct SKey
    {
        uintptr_t key;
        intptr_t lParam;
        const char* input;
        int cursor;
    };
    // Each step works on the result of the one before, so the order matters. The cursor starts at
    // 4 and 2 to the left gives 2; 0x301 counts as 1 and gives 3. Counts that are too large stop
    // at the ends: 5 to the left from 2 gives 0, and 9 to the right in "b" gives 1.
    const SKey open[] = {
        {VK_LEFT, 2, "abcd", 2}, {VK_RIGHT, 0x301, "abcd", 3}, // the count is the low byte only
        {VK_HOME, 1, "abcd", 0}, {VK_END, 1, "abcd", 4},
        {VK_BACK, 2, "ab", 2},   {VK_BACK, 0, "ab", 2}, // a count of 0 removes nothing
        {VK_LEFT, 5, "ab", 0},   {VK_DELETE, 1, "b", 0},  {VK_RIGHT, 9, "b", 1},
    };
    for (const SKey& step : open)
    {
        Send(WM_KEYDOWN, step.key, step.lParam);
        EXPECT_EQ(chat.GetInput(), step.input) << step.key;
        EXPECT_EQ(chat.GetCursor(), step.cursor) << step.key;
    }

    Send(WM_KEYDOWN, VK_RETURN, 1); // submits while open: nobody selected, nothing sent
    EXPECT_TRUE(chat.GetRows().empty());
    EXPECT_EQ(chat.GetInput(), "");
    // The queue still holds the events of the earlier steps, so only those added after this point
    // are compared.
    const size_t before = CQZGui::GetInstance()->GetQueuedEvents().size();
    // The count of 3 still queues a single scroll event, unlike the editing keys, which repeat.
    Send(WM_KEYDOWN, VK_UP, 3);
    Send(WM_KEYDOWN, VK_DOWN, 1);
    Send(WM_KEYDOWN, VK_RETURN, 1); // an empty line closes
    EXPECT_FALSE(chat.IsOpen());
    Send(WM_KEYDOWN, VK_UP, 1); // closed: no scrolling
    const std::vector<std::string> events = CQZGui::GetInstance()->GetQueuedEvents();
    EXPECT_EQ(std::vector<std::string>(events.begin() + std::ptrdiff_t(before), events.end()),
              (std::vector<std::string>{"chat_input_scroll_up", "chat_input_scroll_down", "chat_hide",
                                        "chat_update_current_text"}));
    EXPECT_TRUE(Input::g_keyboardInputEnabled);
}

TEST_F(ShellWindowTest, LostDeviceHoldsTheLoopUntilTheScriptedResetThenFramesGoOn)
{
    auto* engine = NGraphicsEngine::CGraphicsEnginePC_D3D::GetInstance();
    ASSERT_TRUE(engine && engine->GetDevice());
    NPlatform::CRenderDevice& device = *engine->GetDevice();
    struct SScript
    {
        int phase = 0;
        int framesAtLoss = 0;
        int heldPasses = 0;
        int framesAtReset = 0;
    } script;
    // Phase 0 loses the device after 3 frames, phase 1 lets 4 passes go by and then makes it
    // restorable, phase 2 waits for 3 more frames and closes the window.
    SetMessageFeeder([&] {
        const int frames = GetFrameCount(m_window);
        switch (script.phase)
        {
        case 0:
            if (frames < 3)
                return;
            device.ScriptDeviceLost();
            script.framesAtLoss = frames;
            script.phase = 1;
            return;
        // One frame more is allowed, because the pass in which the device was lost may still count
        // its own.
        case 1:
            // The loop keeps asking for a reset and draws nothing meanwhile.
            EXPECT_LE(frames, script.framesAtLoss + 1);
            if (++script.heldPasses < 4)
                return;
            EXPECT_FALSE(engine->IsDeviceUsable());
            device.ScriptDeviceRestorable();
            script.framesAtReset = frames;
            script.phase = 2;
            return;
        case 2:
            if (frames < script.framesAtReset + 3)
                return;
            PostMessage(m_window, WM_CLOSE, 0, 0);
            script.phase = 3;
            return;
        default:
            return;
        }
    });
    EXPECT_EQ(CMain::RunMessageLoop(), 0u);
    SetMessageFeeder(nullptr);
    // Shows that the loop ended through the script's own close, after drawing had resumed, and not
    // early for another reason.
    EXPECT_EQ(script.phase, 3);
    EXPECT_TRUE(engine->IsDeviceUsable());
    EXPECT_EQ(device.TestCooperativeLevel(), NPlatform::D3D_OK);
}
} // namespace
