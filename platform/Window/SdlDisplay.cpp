/*
 * Connects the window records to SDL2 windows and turns SDL events into the window layer's
 * messages. Start brings up video and input, CreateNative attaches an SDL window to a record, and
 * Pump then drains the event queue through Translate, which feeds the input devices first and
 * posts or sends messages after. Records hold outer rectangles while SDL works with client areas,
 * so positions are converted by the frame size in both directions. A WS_POPUP style means
 * fullscreen throughout. One started flag guards the calls that need SDL to be running.
 */
#include "platform/Window/SdlDisplay.h"

#include "platform/Input/SdlInput.h"
#include "platform/Input/SdlKeys.h"
#include "platform/Window/WindowRecord.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace NPlatform::NSdlDisplay
{
namespace
{
bool& Started()
{
    static bool started = false;
    return started;
}

bool ShowsNothing(const char* driver)
{
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Carries the search through ForEachWindowRecord's context pointer, as its callback captures
// nothing.
struct SFind
{
    SDL_Window* native;
    SWindow* found;
};

// The live record of an SDL window id; null for a window we do not know.
SWindow* RecordOf(uint32_t windowId)
{
    SFind find{SDL_GetWindowFromID(windowId), nullptr};
    // Without this return a null handle would match any live record that has no SDL window.
    if (!find.native)
        return nullptr;
    ForEachWindowRecord(
        [](SWindow& window, void* context) {
            auto* search = static_cast<SFind*>(context);
            if (window.alive && window.native == search->native)
                search->found = &window;
        },
        &find);
    return find.found;
}

// Input without a window of ours goes to the active window.
SWindow* TargetOf(uint32_t windowId)
{
    // Unlike window events, which are dropped for unknown windows, input falls back to the active
    // window if that is still alive.
    if (SWindow* window = RecordOf(windowId))
        return window;
    WindowHandle active = GetActiveWindow();
    return active && active->alive ? active : nullptr;
}

// Adjusting an empty rectangle leaves just the borders: left and top are offsets from the client
// origin to the outer corner, and the width and height are the totals of both sides.
SRect FrameOf(uint32_t style)
{
    SRect frame{0, 0, 0, 0};
    AdjustWindowRect(frame, style);
    return frame;
}

// The record's outer rectangle for an SDL client position and size.
void SetClientArea(SWindow& window, int x, int y, int width, int height)
{
    // With a frame of {-8, -30, 8, 8}, a 640x480 client at (100, 100) gives the outer rectangle
    // {92, 70, 748, 588}.
    const SRect frame = FrameOf(window.style);
    window.rect.left = x + frame.left;
    window.rect.top = y + frame.top;
    window.rect.right = window.rect.left + width + frame.Width();
    window.rect.bottom = window.rect.top + height + frame.Height();
}

void OnResized(SWindow& window, int width, int height)
{
    // A fullscreen window covers the screen in the desktop's own mode; the
    // game keeps drawing at its fullscreen size, scaled to the screen.
    if (window.style & WS_POPUP)
        return;
    const SRect client = ClientRectOf(window);
    // SDL also reports sizes set by the program, as in MoveNative. The record already has that
    // size then, so no message goes out.
    if (client.Width() == width && client.Height() == height)
        return;
    const bool maximized = (SDL_GetWindowFlags(window.native) & SDL_WINDOW_MAXIMIZED) != 0;
    const intptr_t size = MakeSizeParam(width, height);
    // The client origin is taken from the old rectangle, so a resize keeps the position.
    const int x = window.rect.left - FrameOf(window.style).left;
    const int y = window.rect.top - FrameOf(window.style).top;
    if (maximized != window.maximized)
    {
        // The record is updated before the message is sent, so a handler that asks for the client
        // size gets the new one.
        window.maximized = maximized;
        SetClientArea(window, x, y, width, height);
        SendMessage(&window, WM_SIZE, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, size);
        return;
    }
    // A resize by the user: one whole size-move, as a drag of the frame.
    SendMessage(&window, WM_ENTERSIZEMOVE, 0, 0);
    SetClientArea(window, x, y, width, height);
    SendMessage(&window, WM_SIZE, SIZE_RESTORED, size);
    SendMessage(&window, WM_EXITSIZEMOVE, 0, 0);
}

void OnWindowEvent(const SDL_WindowEvent& event)
{
    SWindow* window = RecordOf(event.windowID);
    if (!window)
        return;
    switch (event.event)
    {
    case SDL_WINDOWEVENT_CLOSE:
        // Only a request: the SDL window stays until DestroyNative is called for it.
        PostMessage(window, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        SetActiveWindow(window);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Another of our windows may have become active already; its activation must not be undone
        // by this late event.
        if (GetActiveWindow() == window)
            SetActiveWindow(nullptr);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        OnResized(*window, event.data1, event.data2);
        break;
    case SDL_WINDOWEVENT_MOVED:
    {
        // SDL gives the new client position only, so the size comes from the record.
        const SRect client = ClientRectOf(*window);
        SetClientArea(*window, event.data1, event.data2, client.Width(), client.Height());
        break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
        PostMessage(window, WM_PAINT, 0, 0);
        break;
    default:
        break;
    }
}

void OnKey(const SDL_KeyboardEvent& event)
{
    SWindow* window = TargetOf(event.windowID);
    const SSdlKey key = KeyOfSdlScancode(event.keysym.scancode);
    // A virtual key of 0 marks a key without a mapping, which is dropped.
    if (!window || key.virtualKey == 0)
        return;
    const bool down = event.type == SDL_KEYDOWN;
    const bool alt = (event.keysym.mod & KMOD_ALT) != 0;
    // The repeat count is 1, as each SDL event makes one message. Bit 7 of the scan code marks an
    // extended key: 0xC8 becomes 0x48 in bits 16-23 plus bit 24, giving 0x01480001.
    intptr_t lParam = 1 | intptr_t(key.scanCode & 0x7F) << 16;
    if (key.scanCode & 0x80)
        lParam |= KF_EXTENDED_BIT;
    if (alt)
        lParam |= KF_ALTDOWN_BIT;
    // A release also sets the repeat bit, since the key was down before it.
    if (!down)
        lParam |= KF_REPEAT_BIT | KF_UP_BIT;
    else if (event.repeat)
        lParam |= KF_REPEAT_BIT;
    // With Alt held (and for F10) the keys are system keys.
    const bool system = alt || key.virtualKey == VK_F10;
    const uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    PostMessage(window, message, key.virtualKey, lParam);
}

// One character message per code point of the typed text.
void OnText(const SDL_TextInputEvent& event)
{
    SWindow* window = TargetOf(event.windowID);
    if (!window)
        return;
    // Unsigned bytes are needed: with a signed char, bytes from 0x80 up would be negative and pass
    // as ASCII.
    const auto* text = reinterpret_cast<const unsigned char*>(event.text);
    size_t at = 0;
    while (at < sizeof(event.text) && text[at])
    {
        const unsigned char lead = text[at];
        // The high bits of the lead byte give the sequence length; 0 means it cannot start a
        // sequence.
        const size_t length = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 0;
        if (length == 0 || at + length > sizeof(event.text))
            return; // not UTF-8: the rest is dropped
        // The mask keeps the payload bits of the lead byte. For C3 A9 the length is 2: C3 & 1F is
        // 3, then 3 << 6 | 29 gives E9.
        uint32_t codePoint = length == 1 ? lead : lead & (0x7Fu >> length);
        for (size_t i = 1; i < length; ++i)
        {
            // The terminating zero fails this test too, so a cut-off sequence never reads beyond
            // the text. Characters posted before it stand.
            if ((text[at + i] & 0xC0) != 0x80)
                return;
            codePoint = codePoint << 6 | (text[at + i] & 0x3Fu);
        }
        PostMessage(window, WM_CHAR, codePoint, 1);
        at += length;
    }
}

// WM_NULL tells OnMouse that the button has no message.
uint32_t MouseButtonMessage(uint8_t button, bool down)
{
    switch (button)
    {
    case SDL_BUTTON_LEFT:
        return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case SDL_BUTTON_RIGHT:
        return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case SDL_BUTTON_MIDDLE:
        return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    default:
        return WM_NULL;
    }
}

void OnMouse(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_MOUSEMOTION:
        // Each coordinate keeps its low 16 bits: (300, 200) becomes 0x00C8012C. A negative one
        // wraps, so -1 comes out of LowWord as 65535.
        if (SWindow* window = TargetOf(event.motion.windowID))
            PostMessage(window, WM_MOUSEMOVE, 0, MakeSizeParam(event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        const uint32_t message = MouseButtonMessage(event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
        if (SWindow* window = TargetOf(event.button.windowID); window && message != WM_NULL)
            PostMessage(window, message, 0, MakeSizeParam(event.button.x, event.button.y));
        break;
    }
    case SDL_MOUSEWHEEL:
        if (SWindow* window = TargetOf(event.wheel.windowID))
        {
            const int notches =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            // The signed step keeps the direction within 16 bits: one notch back is -120, stored
            // as 0xFF88, so wParam is 0xFF880000.
            const auto delta = static_cast<uint16_t>(static_cast<int16_t>(notches * 120));
            PostMessage(window, WM_MOUSEWHEEL, uintptr_t(delta) << 16, 0);
        }
        break;
    default:
        break;
    }
}

// Closing the session (or a signal SDL turned into a quit) closes every window.
void OnQuit()
{
    // Records without an SDL window get no close message. Messages are posted rather than sent, so
    // no handler is called from inside this walk.
    ForEachWindowRecord(
        [](SWindow& window, void*) {
            if (window.alive && window.native)
                PostMessage(&window, WM_CLOSE, 0, 0);
        },
        nullptr);
}

void Translate(const SDL_Event& event)
{
    // The input devices see every event, including those that produce no window message.
    HandleSdlInputEvent(event);
    switch (event.type)
    {
    case SDL_QUIT:
        OnQuit();
        break;
    case SDL_WINDOWEVENT:
        OnWindowEvent(event.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        OnKey(event.key);
        break;
    case SDL_TEXTINPUT:
        OnText(event.text);
        break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        OnMouse(event);
        break;
    default:
        break;
    }
}

SDL_Window* MakeSdlWindow(const SWindow& window, uint32_t flags)
{
    const SRect client = ClientRectOf(window);
    const SRect frame = FrameOf(window.style);
    const bool fullscreen = (window.style & WS_POPUP) != 0;
    // SDL places a fullscreen window itself. Otherwise the frame offset is taken away, as SDL
    // expects the client position.
    const int x = fullscreen ? SDL_WINDOWPOS_UNDEFINED : window.rect.left - frame.left;
    const int y = fullscreen ? SDL_WINDOWPOS_UNDEFINED : window.rect.top - frame.top;
    // Windows start hidden and appear through ShowNative.
    return SDL_CreateWindow(window.title.c_str(), x, y, client.Width(), client.Height(),
                            flags | SDL_WINDOW_HIDDEN | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
}
} // namespace

// A second call while running returns true and ignores its arguments. On failure the flag stays
// false, so a later call can try again.
bool Start(const char* videoDriver, bool needScreen)
{
    if (Started())
        return true;
    // SDL reads this hint while initialising video, so it has to be set first.
    if (videoDriver)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, videoDriver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        PrintPlatformDiagnostic("window: no display (%s), running headless", SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (needScreen && ShowsNothing(driver))
    {
        PrintPlatformDiagnostic("window: SDL found no screen (driver %s), running headless", driver);
        // Undoes just the video start made above.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    Started() = true;
    PrintPlatformDiagnostic("window: SDL display on the %s driver", driver ? driver : "?");
    // Windows are centred in the first display's usable area.
    SDL_Rect usable{};
    // SDL gives position and size while SRect takes edges: y 27 with height 1053 gives a bottom of
    // 1080. If the query fails, the work area stays as it was.
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
        SetWorkArea(SRect{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h});
    StartSdlInput();
    return true;
}

void Stop()
{
    if (!Started())
        return;
    // Input is stopped while SDL is still up, because SDL_Quit shuts down all its subsystems.
    StopSdlInput();
    SDL_Quit();
    Started() = false;
}

bool IsStarted() { return Started(); }

bool CreateNative(SWindow& window)
{
    // The framebuffer is chosen with the window; the context comes later.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // SDL applies these attributes when a window is created, so they must come before
    // MakeSdlWindow.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    window.native = MakeSdlWindow(window, SDL_WINDOW_OPENGL);
    // Records the first attempt only: a window made by the fallback below keeps openGL false.
    window.openGL = window.native != nullptr;
    if (!window.native)
    {
        PrintPlatformDiagnostic("window: no OpenGL window (%s), trying without", SDL_GetError());
        window.native = MakeSdlWindow(window, 0);
    }
    if (!window.native)
    {
        PrintPlatformDiagnostic("window: SDL could not make the window (%s), it stays headless",
                                SDL_GetError());
        return false;
    }
    int width = 0;
    int height = 0;
    // The size is asked back from SDL, as it can differ from the one requested.
    SDL_GetWindowSize(window.native, &width, &height);
    PrintPlatformDiagnostic("window: \"%s\" %dx%d%s", window.title.c_str(), width, height,
                            window.openGL ? " (OpenGL)" : "");
    return true;
}

void DestroyNative(SWindow& window)
{
    if (!window.native)
        return;
    // After Stop, SDL has already destroyed its windows, so the old pointer is only cleared.
    if (Started())
        SDL_DestroyWindow(window.native);
    window.native = nullptr;
    window.openGL = false;
}

void ShowNative(SWindow& window, bool visible)
{
    if (!window.native)
        return;
    if (!visible)
    {
        SDL_HideWindow(window.native);
        return;
    }
    SDL_ShowWindow(window.native);
    SDL_RaiseWindow(window.native);
}

void MoveNative(const SWindow& window)
{
    // A fullscreen window keeps the screen's position and size whatever the record says.
    if (!window.native || (window.style & WS_POPUP))
        return;
    const SRect client = ClientRectOf(window);
    const SRect frame = FrameOf(window.style);
    // The reverse of SetClientArea: outer corner back to client origin.
    SDL_SetWindowPosition(window.native, window.rect.left - frame.left, window.rect.top - frame.top);
    SDL_SetWindowSize(window.native, client.Width(), client.Height());
}

// Width and height matter only when leaving fullscreen. The record is left untouched, so its style
// and rectangle are up to the caller.
bool SetNativeFullscreen(SWindow& window, bool fullscreen, int width, int height)
{
    if (fullscreen)
    {
        if (SDL_SetWindowFullscreen(window.native, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
            return true;
        PrintPlatformDiagnostic("window: fullscreen refused: %s", SDL_GetError());
        return false;
    }
    // Fullscreen has to end first, so that the size and position below apply to an ordinary
    // window.
    if (SDL_SetWindowFullscreen(window.native, 0) != 0)
        return false;
    SDL_SetWindowSize(window.native, width, height);
    SDL_SetWindowPosition(window.native, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    return true;
}

void Pump()
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        Translate(event);
    // Runs once per pump after the queue is empty, even if no event came.
    FlushSdlInput();
}

void ShowCursor(bool visible)
{
    if (Started())
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

// Does nothing before Start or after Stop, as with ShowCursor.
void CaptureMouse(bool capture)
{
    if (Started())
        SDL_SetRelativeMouseMode(capture ? SDL_TRUE : SDL_FALSE);
}
} // namespace NPlatform::NSdlDisplay
