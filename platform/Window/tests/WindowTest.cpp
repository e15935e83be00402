/*
 * Drives the window layer through its public calls and compares the messages that arrive with an
 * expected list. The window procedure records each message in a shared list and then hands it to
 * default handling, so a test can check both the order of messages and their effect. The fixture
 * resets the windows and the environment variable around each test and clears the list before it,
 * so no state carries over.
 */
#include "platform/Window/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
using namespace NPlatform;

std::vector<SMessage> g_received;

intptr_t RecordingProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Recording comes before default handling, so messages sent from within that handling land
    // later in the list: WM_CLOSE stands ahead of the WM_DESTROY it causes.
    g_received.push_back(SMessage{window, message, wParam, lParam});
    return DefWindowProc(window, message, wParam, lParam);
}

class WindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetWindows();
        g_received.clear();
        // A value inherited from the shell could otherwise close windows in tests that set no
        // frame limit.
        unsetenv("TERVOK_FRAMES");
        SWindowClass windowClass;
        windowClass.name = "test";
        windowClass.proc = &RecordingProc;
        ASSERT_TRUE(RegisterClass(windowClass));
    }
    void TearDown() override
    {
        unsetenv("TERVOK_FRAMES");
        ResetWindows();
    }

    std::vector<uint32_t> Received() const
    {
        std::vector<uint32_t> messages;
        for (const SMessage& m : g_received)
            messages.push_back(m.message);
        return messages;
    }

    static void Drain()
    {
        SMessage message;
        while (PeekMessage(message))
            DispatchMessage(message);
    }
};

TEST_F(WindowTest, ActivationMovesBetweenWindows)
{
    WindowHandle a = CreateWindow("test", "a", WS_POPUP, 0, 0, 100, 100);
    WindowHandle b = CreateWindow("test", "b", WS_POPUP, 0, 0, 100, 100);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(CreateWindow("unknown", "c", 0, 0, 0, 1, 1), nullptr);

    ShowWindow(a, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), a);
    // The list was not cleared after creation, so this also shows that creating the two windows
    // sends the procedure nothing.
    EXPECT_EQ(Received(), (std::vector<uint32_t>{WM_SIZE, WM_ACTIVATE, WM_SETFOCUS}));

    g_received.clear();
    SetActiveWindow(b);
    // The losing window hears first: entry 0 tells a that it is inactive, and entry 3 gives b the
    // focus.
    EXPECT_EQ(Received(), (std::vector<uint32_t>{WM_ACTIVATE, WM_KILLFOCUS, WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_EQ(g_received[0].window, a);
    EXPECT_EQ(g_received[0].wParam, WA_INACTIVE);
    EXPECT_EQ(g_received[3].window, b);
}

TEST_F(WindowTest, CloseDestroysAndQuitComesLast)
{
    WindowHandle window = CreateWindow("test", "w", WS_POPUP, 0, 0, 100, 100);
    PostMessage(window, WM_CLOSE, 0, 0);
    PostQuitMessage(3);
    SMessage message;
    ASSERT_TRUE(PeekMessage(message));
    DispatchMessage(message);
    EXPECT_FALSE(IsWindow(window));
    ASSERT_TRUE(PeekMessage(message));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_FALSE(PeekMessage(message));
    // WM_QUIT was taken from the queue but not dispatched, so the procedure has no record of it.
    EXPECT_EQ(Received(), (std::vector<uint32_t>{WM_CLOSE, WM_DESTROY}));
}

TEST_F(WindowTest, ClosesItselfAfterTheConfiguredFrames)
{
    setenv("TERVOK_FRAMES", "3", 1);
    WindowHandle window = CreateWindow("test", "w", WS_POPUP, 0, 0, 100, 100);
    // Two frames stay below the limit of 3, so draining the queue must leave the window alive.
    for (int frame = 0; frame < 2; ++frame)
        CountFrame(window);
    Drain();
    EXPECT_TRUE(IsWindow(window));
    CountFrame(window);
    CountFrame(window);
    Drain();
    EXPECT_FALSE(IsWindow(window));
    // The count is still readable through the handle after the window is destroyed, and it
    // includes the frame past the limit: 2 + 2 = 4.
    EXPECT_EQ(GetFrameCount(window), 4);
}

TEST_F(WindowTest, CaptionedWindowsHaveASmallerClientArea)
{
    const uint32_t style = WS_CAPTION | WS_SYSMENU;
    SRect rect{0, 0, 640, 480};
    AdjustWindowRect(rect, style);
    EXPECT_GT(rect.Width(), 640);
    EXPECT_GT(rect.Height(), 480);
    WindowHandle window = CreateWindow("test", "w", style, 10, 20, rect.Width(), rect.Height());
    SRect client;
    GetClientRect(window, client);
    EXPECT_EQ(client.Width(), 640);
    EXPECT_EQ(client.Height(), 480);

    SRect outer;
    GetWindowRect(window, outer);
    // The frame keeps its thickness, so 10 more outside gives a client width of 650. WM_SIZE
    // reports that client size, not the outer one.
    outer.right += 10;
    SetWindowRect(window, outer);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].message, WM_SIZE);
    EXPECT_EQ(LowWord(g_received[0].lParam), 650);
    EXPECT_EQ(HighWord(g_received[0].lParam), 480);
}

TEST_F(WindowTest, FullscreenSwitchTakesStyleAndSizeAlong)
{
    const uint32_t style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    SRect rect{0, 0, 640, 480};
    AdjustWindowRect(rect, style);
    WindowHandle window = CreateWindow("test", "w", style, 10, 20, rect.Width(), rect.Height());
    ASSERT_TRUE(SetFullscreen(window, true, 1024, 768));
    EXPECT_EQ(GetWindowStyle(window) & (WS_POPUP | WS_CAPTION), uint32_t(WS_POPUP));
    SRect outer;
    GetWindowRect(window, outer);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.Width(), 1024);
    ASSERT_EQ(Received(), std::vector<uint32_t>{WM_SIZE});
    EXPECT_EQ(LowWord(g_received[0].lParam), 1024);

    g_received.clear();
    // The size given here is that of the client area; the restored caption is added around it.
    ASSERT_TRUE(SetFullscreen(window, false, 640, 480));
    SRect client;
    GetClientRect(window, client);
    EXPECT_EQ(client.Width(), 640);
    EXPECT_EQ(client.Height(), 480);
    EXPECT_TRUE(GetWindowStyle(window) & WS_CAPTION);
    EXPECT_EQ(Received(), std::vector<uint32_t>{WM_SIZE});
    EXPECT_FALSE(SetFullscreen(window, true, 0, 768));
}

TEST_F(WindowTest, FeederScriptsMessagesWhenTheQueueRunsEmpty)
{
    WindowHandle window = CreateWindow("test", "w", WS_POPUP, 0, 0, 100, 100);
    int calls = 0;
    // The feeder runs inside PeekMessage once the queue is empty. The first peek makes call 1 and
    // finds nothing; the second makes call 2, which posts WM_PAINT, and returns it at once.
    SetMessageFeeder([&] {
        if (++calls == 2)
            PostMessage(window, WM_PAINT, 0, 0);
    });
    SMessage message;
    EXPECT_FALSE(PeekMessage(message));
    EXPECT_TRUE(PeekMessage(message));
    EXPECT_EQ(message.message, WM_PAINT);
    EXPECT_FALSE(PeekMessage(message));
    // The lambda refers to locals of this test, so it has to be removed before they go out of
    // scope.
    SetMessageFeeder(nullptr);
}
} // namespace
