/*
 * Keeps a small desktop in one shared state: registered classes, window records, a message queue,
 * the active window, the work area and the cursor. Messages reach a window's procedure in two
 * ways: SendMessage calls it at once, while PostMessage queues for a loop of PeekMessage and
 * DispatchMessage. State changes such as showing, resizing or activating update the record first
 * and then send their messages, so a procedure reads the new state. Where a display runs,
 * NSdlDisplay mirrors the records in real windows and is pumped when the queue is empty. A class
 * must be registered before a window of it can be created.
 */
#include "platform/Window/Window.h"

#include "platform/Window/SdlDisplay.h"
#include "platform/Window/WindowRecord.h"

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace NPlatform
{
namespace
{
// The frame the headless desktop draws around a captioned window.
constexpr int kBorder = 3;
constexpr int kCaption = 23;

struct SWindowSystem
{
    std::vector<SWindowClass> classes;
    // Copies of the class names, at the same index as classes. Lookups compare these, so the
    // caller's name string need not outlive RegisterClass.
    std::vector<std::string> classNames;
    // Handles are raw pointers to these records, so each has its own allocation and stays put when
    // the vector grows. Destroyed windows remain until ResetWindows.
    std::vector<std::unique_ptr<SWindow>> windows;
    std::deque<SMessage> queue;
    WindowHandle active = nullptr;
    SRect workArea{0, 0, 1920, 1040};
    int cursorX = 0;
    int cursorY = 0;
    int cursorCount = 0;
    std::function<void()> feeder;
    // The first window looked for a display.
    bool displayChecked = false;
};

SWindowSystem& System()
{
    static SWindowSystem system;
    return system;
}

// Reads the record itself, so it works for null and for destroyed windows, but not for a handle
// kept across ResetWindows, which frees the records.
bool Alive(WindowHandle window) { return window && window->alive; }

int FramesFromEnvironment()
{
    const char* text = std::getenv("TERVOK_FRAMES");
    if (!text)
        return 0;
    // atoi gives 0 for text that is no number, so "abc" and "-3" both end as 0, which means no
    // limit.
    const int frames = std::atoi(text);
    return frames > 0 ? frames : 0;
}

SRect ClientOf(const SWindow& window) { return ClientRectOf(window); }

bool ScreenExists()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no screen.
    return (x11 && *x11) || (wayland && *wayland);
}

void CheckForDisplay()
{
    SWindowSystem& system = System();
    if (system.displayChecked)
        return;
    // Set before the outcome is known, so a skipped or failed start is not tried again for each
    // new window. ResetWindows clears it.
    system.displayChecked = true;
    if (NSdlDisplay::IsStarted() || std::getenv("TERVOK_HEADLESS") || !ScreenExists())
        return;
    NSdlDisplay::Start(nullptr, true);
}
} // namespace

SRect ClientRectOf(const SWindow& window)
{
    // Growing an empty rectangle leaves just the frame. With a caption that is 6 wide and 29 high,
    // so a 646x509 window has a 640x480 client area.
    SRect frame{0, 0, 0, 0};
    AdjustWindowRect(frame, window.style);
    return SRect{0, 0, window.rect.Width() - frame.Width(), window.rect.Height() - frame.Height()};
}

void ForEachWindowRecord(void (*visit)(SWindow& window, void* context), void* context)
{
    // The callback must not create windows: a push_back would invalidate this loop's iterators.
    for (const auto& window : System().windows)
        visit(*window, context);
}

bool StartDisplay(const char* videoDriver)
{
    // An explicit start settles the question, even if it fails: CreateWindow will not look at the
    // environment afterwards.
    System().displayChecked = true;
    return NSdlDisplay::Start(videoDriver, false);
}

bool HasDisplay() { return NSdlDisplay::IsStarted(); }

SNativeWindow GetNativeWindow(WindowHandle window)
{
    if (!Alive(window) || !window->native)
        return SNativeWindow{};
    return SNativeWindow{window->native, window->openGL};
}

bool SetFullscreen(WindowHandle window, bool fullscreen, int width, int height)
{
    if (!Alive(window) || width <= 0 || height <= 0)
        return false;
    // The display goes first because it can refuse, and the record must then stay as it was.
    if (window->native && !NSdlDisplay::SetNativeFullscreen(*window, fullscreen, width, height))
        return false;
    const SRect before = ClientOf(*window);
    if (fullscreen)
    {
        window->style =
            (window->style & ~(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)) |
            WS_POPUP;
        window->rect = SRect{0, 0, width, height};
    }
    else
    {
        window->style = (window->style & ~WS_POPUP) | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        SRect outer{0, 0, width, height};
        AdjustWindowRect(outer, window->style);
        const SRect work = System().workArea;
        // Centres the outer rectangle. An 800x600 client is 806x629 outside, which lands at 557,
        // 205 in a 1920x1040 work area.
        const int left = work.left + (work.Width() - outer.Width()) / 2;
        const int top = work.top + (work.Height() - outer.Height()) / 2;
        window->rect = SRect{left, top, left + outer.Width(), top + outer.Height()};
    }
    const SRect after = ClientOf(*window);
    if (before.Width() != after.Width() || before.Height() != after.Height())
        SendMessage(window, WM_SIZE, SIZE_RESTORED, MakeSizeParam(after.Width(), after.Height()));
    return true;
}

bool RegisterClass(const SWindowClass& windowClass)
{
    if (!windowClass.name || !windowClass.proc)
        return false;
    SWindowSystem& system = System();
    for (const std::string& name : system.classNames)
        if (name == windowClass.name)
            return false;
    system.classes.push_back(windowClass);
    system.classNames.emplace_back(windowClass.name);
    return true;
}

WindowHandle CreateWindow(const char* className, const char* title, uint32_t style, int x, int y, int width,
                          int height)
{
    SWindowSystem& system = System();
    CheckForDisplay();
    for (size_t i = 0; i < system.classes.size(); ++i)
    {
        if (!className || system.classNames[i] != className)
            continue;
        auto window = std::make_unique<SWindow>();
        window->title = title ? title : "";
        window->proc = system.classes[i].proc;
        window->style = style;
        window->rect = SRect{x, y, x + width, y + height};
        window->quitAfterFrames = FramesFromEnvironment();
        // The record is not in the list yet, so ForEachWindowRecord does not visit it during this
        // call.
        if (NSdlDisplay::IsStarted())
            NSdlDisplay::CreateNative(*window);
        system.windows.push_back(std::move(window));
        return system.windows.back().get();
    }
    return nullptr;
}

bool IsWindow(WindowHandle window) { return Alive(window); }

uint32_t GetWindowStyle(WindowHandle window) { return Alive(window) ? window->style : 0; }

void DestroyWindow(WindowHandle window)
{
    if (!Alive(window))
        return;
    SWindowSystem& system = System();
    // Deactivation and WM_DESTROY come while the window is still alive, since SendMessage drops
    // anything for a dead one. Messages still queued for it are dropped by DispatchMessage later.
    if (system.active == window)
        SetActiveWindow(nullptr);
    SendMessage(window, WM_DESTROY, 0, 0);
    window->alive = false;
    window->visible = false;
    NSdlDisplay::DestroyNative(*window);
}

void ShowWindow(WindowHandle window, int showCommand)
{
    if (!Alive(window))
        return;
    const bool wasVisible = window->visible;
    window->visible = showCommand != SW_HIDE;
    NSdlDisplay::ShowNative(*window, window->visible);
    // Showing a window that is already shown changes no size: no WM_SIZE
    // (the shell applies the display settings on WM_SIZE, which shows the
    // window again).
    if (!window->visible || wasVisible)
        return;
    const SRect client = ClientOf(*window);
    SendMessage(window, WM_SIZE, SIZE_RESTORED, MakeSizeParam(client.Width(), client.Height()));
    SetActiveWindow(window);
}

void SetActiveWindow(WindowHandle window)
{
    SWindowSystem& system = System();
    if (window && !Alive(window))
        return;
    WindowHandle previous = system.active;
    if (previous == window)
        return;
    // Changed before any message goes out, so a procedure that calls GetActiveWindow already sees
    // the new window.
    system.active = window;
    NSdlDisplay::CaptureMouse(window && window->native);
    if (Alive(previous))
    {
        SendMessage(previous, WM_ACTIVATE, WA_INACTIVE, 0);
        SendMessage(previous, WM_KILLFOCUS, 0, 0);
    }
    // SendMessage checks the window again, in case the old window's procedure has just destroyed
    // it.
    if (window)
    {
        SendMessage(window, WM_ACTIVATE, WA_ACTIVE, 0);
        SendMessage(window, WM_SETFOCUS, 0, 0);
    }
}

WindowHandle GetActiveWindow() { return System().active; }

void GetWindowRect(WindowHandle window, SRect& rect)
{
    if (Alive(window))
        rect = window->rect;
}

void GetClientRect(WindowHandle window, SRect& rect)
{
    if (Alive(window))
        rect = ClientOf(*window);
}

// {0, 0, 640, 480} with a caption becomes {-3, -26, 643, 483}. A style with neither caption nor
// thick frame leaves the rectangle alone.
void AdjustWindowRect(SRect& rect, uint32_t style)
{
    if (!(style & (WS_CAPTION | WS_THICKFRAME)))
        return;
    rect.left -= kBorder;
    rect.right += kBorder;
    rect.bottom += kBorder;
    rect.top -= (style & WS_CAPTION) ? kBorder + kCaption : kBorder;
}

void SetWindowRect(WindowHandle window, const SRect& rect)
{
    if (!Alive(window))
        return;
    const SRect before = ClientOf(*window);
    window->rect = rect;
    NSdlDisplay::MoveNative(*window);
    // A plain move leaves both client sizes equal and sends nothing.
    const SRect after = ClientOf(*window);
    if (before.Width() != after.Width() || before.Height() != after.Height())
        SendMessage(window, WM_SIZE, SIZE_RESTORED, MakeSizeParam(after.Width(), after.Height()));
}

void GetWorkArea(SRect& rect)
{
    CheckForDisplay();
    rect = System().workArea;
}
void SetWorkArea(const SRect& rect) { System().workArea = rect; }

void SetCursorPos(int x, int y)
{
    System().cursorX = x;
    System().cursorY = y;
}

void GetCursorPos(int& x, int& y)
{
    x = System().cursorX;
    y = System().cursorY;
}

void SetCursor(const void*) {}

int ShowCursor(bool show)
{
    // A counter, not a switch: after two hides it is -2, and one show brings it to -1, still
    // hidden.
    const int count = System().cursorCount += show ? 1 : -1;
    NSdlDisplay::ShowCursor(count >= 0);
    return count;
}

void ValidateRect(WindowHandle) {}

void PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    System().queue.push_back(SMessage{window, message, wParam, lParam});
}

// Has no window, so DispatchMessage ignores it. The message loop must look for WM_QUIT itself.
void PostQuitMessage(int exitCode) { PostMessage(nullptr, WM_QUIT, uintptr_t(exitCode), 0); }

bool PeekMessage(SMessage& message)
{
    SWindowSystem& system = System();
    std::deque<SMessage>& queue = system.queue;
    // New input is fetched only once the queue is empty, the display before the feeder, so
    // messages already posted are handled first. A loop that drains the queue ends when neither
    // adds anything, so a feeder must at some point post nothing.
    if (queue.empty() && NSdlDisplay::IsStarted())
        NSdlDisplay::Pump();
    if (queue.empty() && system.feeder)
        system.feeder();
    if (queue.empty())
        return false;
    message = queue.front();
    queue.pop_front();
    return true;
}

void SetMessageFeeder(std::function<void()> feeder) { System().feeder = std::move(feeder); }

bool TranslateMessage(const SMessage&) { return false; }

intptr_t DispatchMessage(const SMessage& message)
{
    if (!Alive(message.window))
        return 0;
    return message.window->proc(message.window, message.message, message.wParam, message.lParam);
}

// Runs the procedure before returning and so overtakes messages waiting in the queue. Null and
// destroyed windows answer 0.
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!Alive(window))
        return 0;
    return window->proc(window, message, wParam, lParam);
}

intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t, intptr_t)
{
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

void CountFrame(WindowHandle window)
{
    if (!Alive(window))
        return;
    ++window->frames;
    // With a limit of 3 the third frame posts WM_CLOSE. The closing flag keeps later frames from
    // posting it again while the first waits in the queue.
    if (window->quitAfterFrames > 0 && window->frames >= window->quitAfterFrames && !window->closing)
    {
        window->closing = true;
        PostMessage(window, WM_CLOSE, 0, 0);
    }
}

// Checks only for null, so the count can still be read after the window is destroyed.
int GetFrameCount(WindowHandle window) { return window ? window->frames : 0; }

void ResetWindows()
{
    SWindowSystem& system = System();
    // The native windows go before the display stops and before their records are freed. No
    // WM_DESTROY is sent, and all old handles are invalid afterwards.
    for (const auto& window : system.windows)
        NSdlDisplay::DestroyNative(*window);
    NSdlDisplay::Stop();
    system.displayChecked = false;
    system.classes.clear();
    system.classNames.clear();
    system.windows.clear();
    system.queue.clear();
    system.feeder = nullptr;
    system.active = nullptr;
    system.workArea = SRect{0, 0, 1920, 1040};
    system.cursorX = system.cursorY = system.cursorCount = 0;
}
} // namespace NPlatform
