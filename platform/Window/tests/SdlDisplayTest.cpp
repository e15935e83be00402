// SDL events, pushed as a desktop would send them, come out as window
// messages and as device states of the input layer. SDL runs on its dummy
// driver, so no screen (and no GL) is needed.
#include "platform/Input/Gamepad.h"
#include "platform/Input/InputDevices.h"
#include "platform/Input/SdlInput.h"
#include "platform/Window/Window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace NPlatform;

// Global because a WindowProc is a plain function pointer and has no place for a fixture object.
std::vector<SMessage> g_sdlReceived;

intptr_t SdlRecordingProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    // Recorded before the default handling, since WM_CLOSE destroys the window in there and calls
    // this procedure again. The other way round WM_CLOSE would be listed after the messages it
    // causes.
    g_sdlReceived.push_back(SMessage{window, message, wParam, lParam});
    return DefWindowProc(window, message, wParam, lParam);
}

// Gives each test a shown, active window with a 640x480 client area on the dummy driver, an empty
// message record and an input system. Tests push SDL events, call Drain, and compare what arrived.
class SdlDisplayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The window and pad state is shared by the whole process, so whatever an earlier test
        // left must go first.
        ResetWindows();
        ResetGamepads();
        g_sdlReceived.clear();
        // Must come before CreateWindow, which gives a window its SDL window only if the display
        // is already running.
        ASSERT_TRUE(StartDisplay("dummy")) << SDL_GetError();
        SWindowClass windowClass;
        windowClass.name = "sdl";
        windowClass.proc = &SdlRecordingProc;
        ASSERT_TRUE(RegisterClass(windowClass));
        const uint32_t style = WS_CAPTION | WS_SYSMENU;
        // CreateWindow takes the outer size, so the wanted client size is grown by the frame
        // first, to 646x509 here.
        SRect rect{0, 0, 640, 480};
        AdjustWindowRect(rect, style);
        m_window = CreateWindow("sdl", "test", style, 100, 100, rect.Width(), rect.Height());
        ASSERT_NE(m_window, nullptr);
        ShowWindow(m_window, SW_SHOW);
        // Handles what creating and showing the window caused. The record is then cleared, so a
        // test sees only messages from its own events.
        Drain();
        g_sdlReceived.clear();
        m_system = CInputSystem::Create(CInputSystem::kVersion);
    }
    void TearDown() override
    {
        // The device handles are released before the display and the input hardware behind them
        // are reset.
        m_keyboard.reset();
        m_mouse.reset();
        ResetWindows();
        ResetInputHardware();
        ResetGamepads();
    }

    static void Drain()
    {
        SMessage message;
        // Finding the queue empty makes PeekMessage pump SDL, which is how pushed events get in.
        // The loop ends when a pump brings no more messages, so it also serves events that cause
        // none.
        while (PeekMessage(message))
            DispatchMessage(message);
    }
    // SDL copies the event, so callers may change and push the same variable again. A result of 0
    // would mean that a filter dropped it.
    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    // SDL events name their window by this number and not by pointer.
    uint32_t WindowId() const
    {
        return SDL_GetWindowID(static_cast<SDL_Window*>(GetNativeWindow(m_window).sdlWindow));
    }

    SDL_Event Key(SDL_Scancode code, bool down, uint16_t mod = KMOD_NONE, bool repeat = false) const
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = WindowId();
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat ? 1 : 0;
        // Only the scancode and the modifiers are filled in. The key symbol stays 0, so the
        // expected results cannot come from it.
        event.key.keysym.scancode = code;
        event.key.keysym.mod = mod;
        return event;
    }
    SDL_Event WindowEvent(SDL_WindowEventID id, int data1 = 0, int data2 = 0) const
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = WindowId();
        event.window.event = static_cast<uint8_t>(id);
        event.window.data1 = data1;
        event.window.data2 = data2;
        return event;
    }

    // Just the message numbers, in order of arrival, so that a test can compare a whole sequence
    // at once.
    std::vector<uint32_t> Received() const
    {
        std::vector<uint32_t> messages;
        for (const SMessage& m : g_sdlReceived)
            messages.push_back(m.message);
        return messages;
    }

    // The SDL keyboard and mouse as the game opens them.
    void OpenDevices()
    {
        m_keyboard = m_system->CreateDevice(GetSdlKeyboard());
        ASSERT_NE(m_keyboard, nullptr);
        m_keyboard->SetDataFormat(EInputDataFormat::Keyboard);
        ASSERT_EQ(m_keyboard->Acquire(), EInputResult::Ok);
        m_mouse = m_system->CreateDevice(GetSdlMouse());
        ASSERT_NE(m_mouse, nullptr);
        m_mouse->SetDataFormat(EInputDataFormat::Mouse8Buttons);
        m_mouse->SetRelativeAxisMode(true);
        // Smaller than the 12 motion events that the mouse test pushes, so that test only passes
        // if motion is merged.
        m_mouse->SetBufferSize(8);
        ASSERT_EQ(m_mouse->Acquire(), EInputResult::Ok);
    }
    uint8_t KeyState(uint8_t scanCode)
    {
        uint8_t keys[kKeyboardStateSize] = {};
        // EXPECT rather than ASSERT, because ASSERT returns without a value and needs a void
        // function.
        EXPECT_EQ(m_keyboard->GetDeviceState(keys, sizeof(keys)), EInputResult::Ok);
        return keys[scanCode];
    }

    WindowHandle m_window = nullptr;
    std::unique_ptr<CInputSystem> m_system;
    std::unique_ptr<CInputDeviceHandle> m_keyboard;
    std::unique_ptr<CInputDeviceHandle> m_mouse;
};

TEST_F(SdlDisplayTest, WindowIsMadeAtItsClientSizeAlsoWithoutGl)
{
    const SNativeWindow native = GetNativeWindow(m_window);
    ASSERT_NE(native.sdlWindow, nullptr);
    EXPECT_FALSE(native.openGL); // the dummy driver has no GL
    int width = 0;
    int height = 0;
    // SDL counts the size without the frame, so this must be the client size and not the outer
    // 646x509.
    SDL_GetWindowSize(static_cast<SDL_Window*>(native.sdlWindow), &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_TRUE(HasDisplay());
    // Headless windows have nothing to draw into.
    ResetWindows();
    // ResetWindows forgot the fixture's class too, so the new window needs a class registered
    // again.
    SWindowClass windowClass;
    windowClass.name = "plain";
    windowClass.proc = &SdlRecordingProc;
    RegisterClass(windowClass);
    EXPECT_EQ(GetNativeWindow(CreateWindow("plain", "p", WS_POPUP, 0, 0, 10, 10)).sdlWindow, nullptr);
    EXPECT_FALSE(HasDisplay());
}

// No screen, or one the player asked not to use: the windows stay headless.
TEST(SdlDisplayChoiceTest, WithoutAUsableScreenWindowsStayHeadless)
{
    struct SCase
    {
        const char* what;
        const char* display;
        const char* headless;
    };
    // Each row ends at a different point of the display check: the first finds no screen variable,
    // the second is stopped by TERVOK_HEADLESS, and the third passes both checks and needs the
    // start itself to fail.
    const SCase cases[] = {
        {"no screen", nullptr, nullptr},
        {"headless asked for", ":0", "1"},
        {"screen that does not answer", ":9999", nullptr},
    };
    const char* savedDisplay = std::getenv("DISPLAY");
    // Copied, because setenv and unsetenv may invalidate what getenv returned. The old pointer is
    // later only compared with null.
    const std::string display = savedDisplay ? savedDisplay : "";
    const char* savedHeadless = std::getenv("TERVOK_HEADLESS");
    const std::string headless = savedHeadless ? savedHeadless : "";
    const char* savedWayland = std::getenv("WAYLAND_DISPLAY");
    const std::string wayland = savedWayland ? savedWayland : "";
    // Otherwise a Wayland session would count as a screen in the "no screen" row.
    unsetenv("WAYLAND_DISPLAY");
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Also clears the mark that the display was looked for, so that CreateWindow decides anew
        // for each row.
        ResetWindows();
        c.display ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
        c.headless ? setenv("TERVOK_HEADLESS", c.headless, 1) : unsetenv("TERVOK_HEADLESS");
        SWindowClass windowClass;
        windowClass.name = "choice";
        windowClass.proc = &SdlRecordingProc;
        RegisterClass(windowClass);
        WindowHandle window = CreateWindow("choice", "c", WS_POPUP, 0, 0, 64, 64);
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(HasDisplay());
        EXPECT_EQ(GetNativeWindow(window).sdlWindow, nullptr);
    }
    ResetWindows();
    // A variable that did not exist is removed again rather than left empty.
    savedDisplay ? setenv("DISPLAY", display.c_str(), 1) : unsetenv("DISPLAY");
    savedHeadless ? setenv("TERVOK_HEADLESS", headless.c_str(), 1) : unsetenv("TERVOK_HEADLESS");
    if (savedWayland)
        setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}

TEST_F(SdlDisplayTest, KeysBecomeKeyMessagesAndKeyboardState)
{
    OpenDevices();
    struct SCase
    {
        const char* what;
        SDL_Scancode code;
        bool down;
        uint16_t mod;
        bool repeat;
        uint32_t message;
        uintptr_t virtualKey;
        // The low word is the repeat count, 1 in each row, and the scan code starts at bit 16. For
        // A that gives 0x001E0001 before any flags.
        intptr_t lParam;
        // The index into the keyboard state. Extended keys have 0x80 added to the scan code of the
        // message: right Ctrl is 0x1D there and 0x9D here.
        uint8_t scanCode;
    };
    // A release carries the repeat bit as well, since the key was down before it.
    const intptr_t up = KF_REPEAT_BIT | KF_UP_BIT;
    // The rows run in order on one keyboard, so A is pressed, held and released in turn. Alt comes
    // from the modifiers of the event, with no Alt key pressed before it.
    const SCase cases[] = {
        {"A pressed", SDL_SCANCODE_A, true, KMOD_NONE, false, WM_KEYDOWN, 'A', 1 | 0x1E << 16, 0x1E},
        {"A held", SDL_SCANCODE_A, true, KMOD_NONE, true, WM_KEYDOWN, 'A', 1 | 0x1E << 16 | KF_REPEAT_BIT,
         0x1E},
        {"A released", SDL_SCANCODE_A, false, KMOD_NONE, false, WM_KEYUP, 'A', 1 | 0x1E << 16 | up, 0x1E},
        {"right Ctrl is extended", SDL_SCANCODE_RCTRL, true, KMOD_NONE, false, WM_KEYDOWN, 0x11,
         1 | 0x1D << 16 | KF_EXTENDED_BIT, 0x9D},
        {"arrow up", SDL_SCANCODE_UP, true, KMOD_NONE, false, WM_KEYDOWN, VK_UP,
         1 | 0x48 << 16 | KF_EXTENDED_BIT, 0xC8},
        {"Alt+Return is a system key", SDL_SCANCODE_RETURN, true, KMOD_LALT, false, WM_SYSKEYDOWN, VK_RETURN,
         1 | 0x1C << 16 | KF_ALTDOWN_BIT, 0x1C},
        {"F10 is a system key", SDL_SCANCODE_F10, false, KMOD_NONE, false, WM_SYSKEYUP, VK_F10,
         1 | 0x44 << 16 | up, 0x44},
        {"Escape", SDL_SCANCODE_ESCAPE, true, KMOD_NONE, false, WM_KEYDOWN, VK_ESCAPE, 1 | 0x01 << 16, 0x01},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_sdlReceived.clear();
        Push(Key(c.code, c.down, c.mod, c.repeat));
        Drain();
        // Exactly one message: a key event alone yields no WM_CHAR, which comes from SDL's text
        // events.
        ASSERT_EQ(Received(), std::vector<uint32_t>{c.message});
        EXPECT_EQ(g_sdlReceived[0].window, m_window);
        EXPECT_EQ(g_sdlReceived[0].wParam, c.virtualKey);
        EXPECT_EQ(g_sdlReceived[0].lParam, c.lParam);
        EXPECT_EQ(KeyState(c.scanCode), c.down ? 0x80 : 0);
    }

    // A key the game has no code for says nothing.
    g_sdlReceived.clear();
    Push(Key(SDL_SCANCODE_MUTE, true));
    Drain();
    EXPECT_TRUE(g_sdlReceived.empty());
}

TEST_F(SdlDisplayTest, TypedTextBecomesOneCharacterPerCodePoint)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = WindowId();
    // UTF-8 with one, two and three bytes. C3 A9 joins the bits 00011 and 101001 to 0xE9, and E2
    // 82 AC gives 0x20AC in the same way.
    std::strcpy(event.text.text, "a\xC3\xA9\xE2\x82\xAC");
    Push(event);
    // A broken sequence ends the text there.
    std::strcpy(event.text.text, "b\xC3z");
    // C3 calls for a continuation byte and z is not one, so b arrives and z is lost with the rest
    // of the text.
    Push(event);
    Drain();
    std::vector<uintptr_t> characters;
    for (const SMessage& m : g_sdlReceived)
        if (m.message == WM_CHAR)
            characters.push_back(m.wParam);
    EXPECT_EQ(characters, (std::vector<uintptr_t>{'a', 0xE9, 0x20AC, 'b'}));
}

TEST_F(SdlDisplayTest, WindowEventsBecomeTheShellsMessages)
{
    struct SCase
    {
        const char* what;
        SDL_WindowEventID id;
        int data1;
        int data2;
        std::vector<uint32_t> messages;
    };
    // The rows share one window and their order matters. The second loss of focus finds no active
    // window, "same size" repeats the size set just before, and "closed" comes last because it
    // destroys the window. Focus has to be regained before that, or closing would send no
    // WM_ACTIVATE and WM_KILLFOCUS.
    const SCase cases[] = {
        {"focus lost", SDL_WINDOWEVENT_FOCUS_LOST, 0, 0, {WM_ACTIVATE, WM_KILLFOCUS}},
        {"focus lost again", SDL_WINDOWEVENT_FOCUS_LOST, 0, 0, {}},
        {"focus gained", SDL_WINDOWEVENT_FOCUS_GAINED, 0, 0, {WM_ACTIVATE, WM_SETFOCUS}},
        {"exposed", SDL_WINDOWEVENT_EXPOSED, 0, 0, {WM_PAINT}},
        {"resized", SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600, {WM_ENTERSIZEMOVE, WM_SIZE, WM_EXITSIZEMOVE}},
        {"same size", SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600, {}},
        {"moved", SDL_WINDOWEVENT_MOVED, 5, 7, {}},
        {"closed", SDL_WINDOWEVENT_CLOSE, 0, 0, {WM_CLOSE, WM_ACTIVATE, WM_KILLFOCUS, WM_DESTROY}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_sdlReceived.clear();
        Push(WindowEvent(c.id, c.data1, c.data2));
        Drain();
        EXPECT_EQ(Received(), c.messages);
    }
    EXPECT_FALSE(IsWindow(m_window));
}

TEST_F(SdlDisplayTest, ResizeAndMoveKeepTheRecordInStep)
{
    Push(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600));
    Push(WindowEvent(SDL_WINDOWEVENT_MOVED, 5, 7));
    Drain();
    ASSERT_EQ(Received(), (std::vector<uint32_t>{WM_ENTERSIZEMOVE, WM_SIZE, WM_EXITSIZEMOVE}));
    // Entry 1 is the WM_SIZE between the two size-move messages.
    EXPECT_EQ(g_sdlReceived[1].wParam, SIZE_RESTORED);
    EXPECT_EQ(LowWord(g_sdlReceived[1].lParam), 800);
    EXPECT_EQ(HighWord(g_sdlReceived[1].lParam), 600);
    SRect client;
    GetClientRect(m_window, client);
    EXPECT_EQ(client.Width(), 800);
    EXPECT_EQ(client.Height(), 600);
    SRect outer;
    GetWindowRect(m_window, outer);
    // Growing an empty rectangle gives the frame's offsets, left -3 and top -26. SDL's position is
    // that of the client area, so a move to 5, 7 puts the outer corner at 2, -19, and subtracting
    // the offsets gives 5, 7 again.
    SRect frame{0, 0, 0, 0};
    AdjustWindowRect(frame, GetWindowStyle(m_window));
    EXPECT_EQ(outer.left - frame.left, 5);
    EXPECT_EQ(outer.top - frame.top, 7);
}

TEST_F(SdlDisplayTest, FullscreenCoversTheScreenAndKeepsItsPictureSize)
{
    WindowHandle full = CreateWindow("sdl", "full", WS_POPUP, 0, 0, 800, 600);
    ASSERT_NE(full, nullptr);
    auto* native = static_cast<SDL_Window*>(GetNativeWindow(full).sdlWindow);
    ASSERT_NE(native, nullptr);
    // The desktop flag includes the bit of plain fullscreen, so the masked value is compared
    // whole. A test for nonzero would accept the other mode too.
    EXPECT_EQ(SDL_GetWindowFlags(native) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP));
    g_sdlReceived.clear();
    // Filled in by hand, because WindowEvent addresses the fixture's window and not this one.
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(native);
    event.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    // The size of the screen, not of the picture. The record has to stay at 800x600 and no WM_SIZE
    // may follow.
    event.window.data1 = 1920;
    event.window.data2 = 1080;
    Push(event);
    Drain();
    EXPECT_TRUE(g_sdlReceived.empty());
    SRect client;
    GetClientRect(full, client);
    EXPECT_EQ(client.Width(), 800);
    EXPECT_EQ(client.Height(), 600);
}

TEST_F(SdlDisplayTest, QuitClosesTheWindows)
{
    // SDL_QUIT names no window, yet the open window has to get the full closing sequence.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Push(quit);
    Drain();
    EXPECT_EQ(Received(), (std::vector<uint32_t>{WM_CLOSE, WM_ACTIVATE, WM_KILLFOCUS, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(m_window));
    SMessage message;
    // Closing the window does not post WM_QUIT by itself; a window procedure would have to do
    // that, and the recording one does not.
    EXPECT_FALSE(PeekMessage(message));
}

TEST_F(SdlDisplayTest, MouseMovesInOneBufferedStepPerDrainAndClicks)
{
    OpenDevices();
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = WindowId();
    motion.motion.x = 10;
    motion.motion.y = 20;
    motion.motion.xrel = 3;
    motion.motion.yrel = -2;
    // More motion events than the mouse's buffer holds.
    for (int i = 0; i < 12; ++i)
        Push(motion);
    SDL_Event button{};
    button.type = SDL_MOUSEBUTTONDOWN;
    button.button.windowID = WindowId();
    button.button.button = SDL_BUTTON_RIGHT;
    button.button.state = SDL_PRESSED;
    Push(button);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = WindowId();
    wheel.wheel.y = -1;
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    Push(wheel);
    Drain();

    SInputEvent events[8];
    // Goes in as the room in the array and comes back as the number of events read.
    uint32_t count = 8;
    ASSERT_EQ(m_mouse->GetDeviceData(events, count), EInputResult::Ok);
    int32_t sums[3] = {};
    bool rightDown = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Offsets 0, 4 and 8 are the x, y and wheel axes, so dividing by 4 gives the index into
        // sums. Offset 13 is the right button, one byte after the first button.
        if (events[i].offset <= 8)
            sums[events[i].offset / 4] += events[i].data;
        if (events[i].offset == 13)
            rightDown = events[i].data == 0x80;
    }
    // Twelve steps of 3 and -2 add up to 36 and -24, so merging must not lose any motion. One
    // wheel notch counts 120, negative towards the user.
    EXPECT_EQ(sums[0], 36);
    EXPECT_EQ(sums[1], -24);
    EXPECT_EQ(sums[2], -120);
    EXPECT_TRUE(rightDown);

    const std::vector<uint32_t> messages = Received();
    // Merging applies to the input device only: the window still gets a WM_MOUSEMOVE for each
    // motion event.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), uint32_t(WM_MOUSEMOVE)), 12);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), uint32_t(WM_RBUTTONDOWN)), 1);
    ASSERT_EQ(messages.back(), uint32_t(WM_MOUSEWHEEL));
    // The wheel step is in the high word as a signed 16-bit number. Without the cast -120 would
    // read as 65416.
    EXPECT_EQ(static_cast<int16_t>(HighWord(intptr_t(g_sdlReceived.back().wParam))), -120);
}

TEST_F(SdlDisplayTest, GameControllersArePadsThatComeAndGo)
{
    // Six axes, 15 buttons and no hat.
    const int first = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    const int second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(first, 0) << SDL_GetError();
    ASSERT_GE(second, 0) << SDL_GetError();
    // The pads are connected while SDL is pumped, so their state can be read only after this.
    Drain();
    SGamepadState state;
    ASSERT_EQ(GetGamepadState(0, state), kGamepadSuccess);
    ASSERT_EQ(GetGamepadState(1, state), kGamepadSuccess);
    size_t pads = 0;
    for (const SInputDeviceInstance& device : m_system->EnumDevices())
        pads += (device.type & 0xFF) == kInputDeviceTypeGamepad;
    EXPECT_EQ(pads, 2u);

    // SDL's events name a controller by its instance id, while attaching returned a device index.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(first);
    struct SCase
    {
        const char* what;
        SDL_Event event;
    };
    auto button = [id](uint8_t which, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        event.cbutton.which = id;
        event.cbutton.button = which;
        event.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
        return event;
    };
    auto axis = [id](uint8_t which, int16_t value) {
        SDL_Event event{};
        event.type = SDL_CONTROLLERAXISMOTION;
        event.caxis.which = id;
        event.caxis.axis = which;
        event.caxis.value = value;
        return event;
    };
    Push(button(SDL_CONTROLLER_BUTTON_A, true));
    // Pressed here and released two events later, with other buttons held. The release must clear
    // this one bit only.
    Push(button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true));
    Push(button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true));
    Push(button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false));
    // SDL counts y downwards and the pad state upwards, so the sign is turned. 32768 does not fit
    // in 16 bits, hence the expected 32767. The x axis keeps its sign and can reach -32768.
    Push(axis(SDL_CONTROLLER_AXIS_LEFTY, -32768)); // pushed up
    Push(axis(SDL_CONTROLLER_AXIS_RIGHTY, 16384));
    Push(axis(SDL_CONTROLLER_AXIS_LEFTX, -32768));
    // The trigger's range of 0 to 32767 is scaled down to 0 to 255.
    Push(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767));
    Drain();
    ASSERT_EQ(GetGamepadState(0, state), kGamepadSuccess);
    EXPECT_EQ(state.buttons, kGamepadA | kGamepadDpadLeft);
    EXPECT_EQ(state.thumbLY, 32767);
    EXPECT_EQ(state.thumbRY, -16384);
    EXPECT_EQ(state.thumbLX, -32768);
    EXPECT_EQ(state.rightTrigger, 255);
    EXPECT_EQ(state.leftTrigger, 0);
    SGamepadState other;
    ASSERT_EQ(GetGamepadState(1, other), kGamepadSuccess);
    EXPECT_EQ(other.buttons, 0);

    // Unplugged: its user is free and the next controller takes it.
    ASSERT_EQ(SDL_JoystickDetachVirtual(first), 0);
    Drain();
    EXPECT_EQ(GetGamepadState(0, state), kGamepadNotConnected);
    // The second pad keeps its number when the first one goes.
    EXPECT_EQ(GetGamepadState(1, state), kGamepadSuccess);
    ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0), 0);
    Drain();
    ASSERT_EQ(GetGamepadState(0, state), kGamepadSuccess);
    // A and D-pad left were held when the old pad was unplugged. The new one must not inherit
    // them.
    EXPECT_EQ(state.buttons, 0);
}

TEST_F(SdlDisplayTest, OtherJoysticksAreJoysticksThatComeBackAsThemselves)
{
    // Three axes, four buttons and one hat. The type keeps it from being listed as a gamepad.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 3, 4, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    Drain();
    std::vector<SInputDeviceInstance> sticks;
    for (const SInputDeviceInstance& device : m_system->EnumDevices())
        if ((device.type & 0xFF) == kInputDeviceTypeJoystick)
            sticks.push_back(device);
    ASSERT_EQ(sticks.size(), 1u);
    auto stick = m_system->CreateDevice(sticks[0].instance);
    ASSERT_NE(stick, nullptr);
    EXPECT_EQ(stick->EnumObjects(kEnumAxes).size(), 3u);
    EXPECT_EQ(stick->EnumObjects(kEnumButtons).size(), 4u);
    EXPECT_EQ(stick->EnumObjects(kEnumPointsOfView).size(), 1u);
    stick->SetDataFormat(EInputDataFormat::JoystickExtended);
    // Offset 4 is the y axis, which SDL numbers 1. In this range the full deflection of 32767
    // pushed below has to read 65535.
    ASSERT_EQ(stick->SetRange(4, 0, 65535), EInputResult::Ok);
    ASSERT_EQ(stick->Acquire(), EInputResult::Ok);

    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    SDL_Event event{};
    event.type = SDL_JOYAXISMOTION;
    event.jaxis.which = id;
    event.jaxis.axis = 1;
    event.jaxis.value = 32767;
    Push(event);
    // The event is a union, so it is zeroed before it is filled in as another type.
    event = SDL_Event{};
    event.type = SDL_JOYHATMOTION;
    event.jhat.which = id;
    event.jhat.value = SDL_HAT_LEFTDOWN;
    Push(event);
    event = SDL_Event{};
    event.type = SDL_JOYBUTTONDOWN;
    event.jbutton.which = id;
    event.jbutton.button = 2;
    event.jbutton.state = SDL_PRESSED;
    Push(event);
    Drain();
    uint8_t state[kJoystickStateSize];
    ASSERT_EQ(stick->GetDeviceState(state, sizeof(state)), EInputResult::Ok);
    int32_t y = 0;
    uint32_t hat = 0;
    // The state is a block of bytes: y at 4, the hat at 32 and one byte per button from 48. The
    // hat is in hundredths of a degree clockwise from up, so left-down, 225 degrees, is 22500.
    std::memcpy(&y, state + 4, 4);
    std::memcpy(&hat, state + 32, 4);
    EXPECT_EQ(y, 65535);
    EXPECT_EQ(hat, 22500u);
    EXPECT_EQ(state[48 + 2], 0x80);

    // Unplugged mid-game: reads fail, nothing is left held; plugged in again
    // it is the same device at rest.
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    Drain();
    EXPECT_TRUE(m_system->EnumDevices().size() == 2u); // keyboard and mouse
    EXPECT_EQ(stick->GetDeviceState(state, sizeof(state)), EInputResult::InputLost);
    EXPECT_EQ(stick->Acquire(), EInputResult::Failed);
    // The same type and shape as before, so the handle opened before the unplugging has to work
    // again once acquired.
    ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 3, 4, 1), 0);
    Drain();
    ASSERT_EQ(stick->Acquire(), EInputResult::Ok);
    ASSERT_EQ(stick->GetDeviceState(state, sizeof(state)), EInputResult::Ok);
    std::memcpy(&hat, state + 32, 4);
    // All bits set means a centred hat, since 0 would mean up.
    EXPECT_EQ(hat, 0xFFFFFFFFu);
    EXPECT_EQ(state[48 + 2], 0);
}
} // namespace
