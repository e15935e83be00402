#pragma once
#include "platform/Window/Messages.h"

#include <cstdint>
#include <functional>

namespace NPlatform
{
// The desktop's windows and the thread's message queue. Windows have sizes,
// styles and activation. On a display each window is an SDL2 window whose
// events arrive as messages; headless (no display, and in tests) nothing is
// drawn and tests and the demo feed the queue with PostMessage. Main thread
// only.
struct SWindow;
using WindowHandle = SWindow*;
using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct SRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct SMessage
{
    WindowHandle window = nullptr;
    uint32_t message = WM_NULL;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

struct SWindowClass
{
    const char* name = nullptr;
    WindowProc proc = nullptr;
    uint32_t style = 0;
    int icon = 0;
    int cursor = 0;
};

bool RegisterClass(const SWindowClass& windowClass);

// Creates a window of a registered class; the rectangle is the outer window
// rectangle in screen coordinates. Null for an unknown class. When the
// environment variable TERVOK_FRAMES holds a positive count, the window
// closes itself (WM_CLOSE) once that many frames were counted on it.
WindowHandle CreateWindow(const char* className, const char* title, uint32_t style, int x, int y, int width,
                          int height);
// Sends WM_DESTROY; the handle stays valid (and inert) until ResetWindows.
void DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
// Shows the window and makes it the active window (WM_ACTIVATE, WM_SETFOCUS).
void ShowWindow(WindowHandle window, int showCommand);
uint32_t GetWindowStyle(WindowHandle window);

// Activation: the old active window gets WM_ACTIVATE(WA_INACTIVE) and
// WM_KILLFOCUS, the new one WM_ACTIVATE(WA_ACTIVE) and WM_SETFOCUS. Null
// deactivates (another program took the focus).
void SetActiveWindow(WindowHandle window);
WindowHandle GetActiveWindow();

void GetWindowRect(WindowHandle window, SRect& rect);
void GetClientRect(WindowHandle window, SRect& rect);
// Grows a client rectangle to the window rectangle of that style.
void AdjustWindowRect(SRect& rect, uint32_t style);
// Moves and sizes the window (outer rectangle); sends WM_SIZE when the
// client size changes.
void SetWindowRect(WindowHandle window, const SRect& rect);

void GetWorkArea(SRect& rect);
void SetWorkArea(const SRect& rect);

void SetCursorPos(int x, int y);
void GetCursorPos(int& x, int& y);
void SetCursor(const void* cursor);
int ShowCursor(bool show);

void ValidateRect(WindowHandle window);

// The queue. PeekMessage always removes.
void PostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void PostQuitMessage(int exitCode);
bool PeekMessage(SMessage& message);
bool TranslateMessage(const SMessage& message);
intptr_t DispatchMessage(const SMessage& message);
intptr_t SendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// WM_CLOSE destroys the window; everything else is answered with 0.
intptr_t DefWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Called by PeekMessage whenever the queue runs empty, so that tests and the
// demo can script input pass by pass; it may post messages. Empty clears it.
void SetMessageFeeder(std::function<void()> feeder);

// One frame was drawn into the window; counts towards TERVOK_FRAMES.
void CountFrame(WindowHandle window);
int GetFrameCount(WindowHandle window);

// The display behind the windows: SDL2 when a screen exists ($DISPLAY or
// $WAYLAND_DISPLAY set and SDL's video starts on a driver that shows windows)
// and TERVOK_HEADLESS is not set; headless otherwise. The first CreateWindow
// or GetWorkArea decides. StartDisplay starts SDL on a named video driver whatever the
// environment ("offscreen" or "dummy": tests); false (and a diagnostic)
// when SDL's video does not start.
bool StartDisplay(const char* videoDriver);
bool HasDisplay();

// What a GL context in the window needs: the SDL_Window (null for a
// headless window) and whether it was made with SDL_WINDOW_OPENGL (double
// buffered, 24-bit depth, 8-bit stencil). The render device sets its context
// attributes and calls SDL_GL_CreateContext on it; without GL it draws
// headless.
struct SNativeWindow
{
    void* sdlWindow = nullptr;
    bool openGL = false;
};
SNativeWindow GetNativeWindow(WindowHandle window);

// Fullscreen with a client area of width x height, or windowed with a
// client area of width x height; the style and rectangle follow (WM_SIZE
// when the client size changes). On a display, fullscreen covers the screen
// in the desktop's own mode and the width x height picture is scaled to it.
// False when the display refuses: nothing changes then.
bool SetFullscreen(WindowHandle window, bool fullscreen, int width, int height);

// Forgets every class, window and queued message and closes the display
// (tests).
void ResetWindows();
} // namespace NPlatform
