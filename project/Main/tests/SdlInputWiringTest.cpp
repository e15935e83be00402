// The shell's window on SDL's dummy display: SDL events go through the
// shell's message pump and window procedure, and the keyboard, mouse and a
// game controller drive the player's action map through the game's input
// devices.
#include "ShellFixture.h"

#include "Base/Clock.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Settings/ActionMap.h"
#include "GameSystem/Settings/KeyMap.h"
#include "Graphics/DisplaySettings.h"
#include "platform/Input/Gamepad.h"
#include "platform/Input/InputDevices.h"

#include <SDL2/SDL.h>

#include <memory>

// Runs the real window and input path without a screen: the fixture opens an SDL window on the
// dummy driver, attaches a virtual controller and installs its own clock and input device manager
// as the global instances. Tests push raw SDL events, and Frame carries them through the message
// pump and then into the input devices, after which the player's action map is read. The second
// test drives the shell's own message loop instead. Nothing reaches an action before a Frame, so
// each check comes after at least one.
class SdlInputWiringTest : public ShellTest
{
protected:
    // Actions of the built-in key maps: look right (mouse X), move forward
    // (W) and the game pad's A.
    static constexpr uint32_t kLookRight = 4;
    static constexpr uint32_t kMoveForward = 10;
    static constexpr uint32_t kPadAction = 15;

    void SetUp() override
    {
        ShellTest::SetUp();
        NPlatform::ResetGamepads();
        ASSERT_TRUE(NPlatform::StartDisplay("dummy")) << SDL_GetError();
        // Six axes, fifteen buttons and no hats. The result is a device index, or negative on
        // failure.
        m_pad = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        ASSERT_GE(m_pad, 0) << SDL_GetError();
        ASSERT_TRUE(CMain::RegisterWindowClass());
        NGraphicsEngine::SDisplaySettings display;
        display.fullscreen = 0;
        display.windowedWidth = 800;
        display.windowedHeight = 600;
        m_window = CMain::CreateMainWindow(display, NPlatform::SW_SHOWNORMAL);
        ASSERT_NE(m_window, nullptr);
        // Drains what creating the window queued before the input devices exist.
        Pump();

        m_clock.SetFixedStep(true);
        Base::CClock::SetInstance(&m_clock);
        Input::CInputDeviceManager::SetInstance(&m_input);
        m_input.InitializeSystem(nullptr);
        m_input.CreateDevices();
        m_player = m_input.AcquireActionMap("player", NKeyMap::kActionCount);
        NActionMap::ApplyActionMap(*m_player, NActionMap::GetBuiltInKeyboardKeyMap());
        // Added on top of the keyboard map, so keyboard, mouse and pad all feed the same action
        // map.
        ASSERT_TRUE(m_player->Bind(0, Input::E_DEVICE_GAMEPAD, kPadAction, Input::E_CLASS_BUTTON, 0,
                                   NKeyMap::KEY_RPADA));
    }

    // Runs even when an assertion ends SetUp early, hence the null check on the map. The global
    // pointers are cleared here because the clock and manager are members, destroyed only after
    // this returns.
    void TearDown() override
    {
        if (m_player)
            m_player->Release();
        Input::CInputDeviceManager::SetInstance(nullptr);
        Base::CClock::SetInstance(nullptr);
        ShellTest::TearDown();
        NPlatform::ResetInputHardware();
        NPlatform::ResetGamepads();
    }

    // The shell's pump: every message through the window procedure.
    static void Pump()
    {
        NPlatform::SMessage message;
        while (NPlatform::PeekMessage(message))
        {
            NPlatform::TranslateMessage(message);
            NPlatform::DispatchMessage(message);
        }
    }
    // The order matters: the pump delivers the events first, then the clock steps, then the
    // devices are read.
    void Frame()
    {
        Pump();
        m_clock.Update();
        m_input.Update();
    }
    // SDL_PushEvent returns 1 only when the event was queued; 0 means filtered out. A failed
    // assertion here leaves Push, not the calling test.
    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    uint32_t WindowId() const
    {
        return SDL_GetWindowID(static_cast<SDL_Window*>(NPlatform::GetNativeWindow(m_window).sdlWindow));
    }
    const Input::SActionState& Action(uint32_t action) { return *m_player->GetActionState(action, 0); }

    int m_pad = -1;
    NPlatform::WindowHandle m_window = nullptr;
    Base::CClock m_clock;
    Input::CInputDeviceManager m_input;
    Input::CInputActionMap* m_player = nullptr;
};

TEST_F(SdlInputWiringTest, KeyMouseAndControllerReachThePlayersActions)
{
    // The window has the display settings' size.
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(NPlatform::GetNativeWindow(m_window).sdlWindow), &width,
                      &height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = WindowId();
    key.key.state = SDL_PRESSED;
    // Only the scancode is filled in; the key symbol stays zero, so W has to be recognised by its
    // scancode.
    key.key.keysym.scancode = SDL_SCANCODE_W;
    Push(key);
    Frame();
    EXPECT_TRUE(Action(kMoveForward).pressed);
    key.type = SDL_KEYUP;
    key.key.state = SDL_RELEASED;
    Push(key);
    Frame();
    Frame();
    EXPECT_FALSE(Action(kMoveForward).pressed);

    // Half of a full step's motion to the right, in several events.
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = WindowId();
    // Four events of 8 make 32 in one frame, which must read as 0.5. Counting only the last event
    // would give a quarter of that.
    motion.motion.xrel = 8;
    for (int i = 0; i < 4; ++i)
        Push(motion);
    Frame();
    EXPECT_TRUE(Action(kLookRight).pressed);
    EXPECT_FLOAT_EQ(Action(kLookRight).value, 0.5f);
    Frame();
    // No motion arrives in these frames, so the look action must fall back by itself.
    Frame();
    EXPECT_FALSE(Action(kLookRight).pressed);

    SDL_Event button{};
    button.type = SDL_CONTROLLERBUTTONDOWN;
    // Controller events carry the instance ID, whereas m_pad is the device index that attaching
    // and detaching use.
    button.cbutton.which = SDL_JoystickGetDeviceInstanceID(m_pad);
    button.cbutton.button = SDL_CONTROLLER_BUTTON_A;
    button.cbutton.state = SDL_PRESSED;
    Push(button);
    Frame();
    EXPECT_TRUE(Action(kPadAction).pressed);

    // Unplugged mid-game: the pad lets go.
    ASSERT_EQ(SDL_JoystickDetachVirtual(m_pad), 0);
    // No button-up event was pushed, so the release can only come from the detach.
    Frame();
    Frame();
    EXPECT_FALSE(Action(kPadAction).pressed);
}

TEST_F(SdlInputWiringTest, ClosingTheWindowEndsTheLoopWithZero)
{
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = WindowId();
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // Queued before the loop starts, since the loop runs on this thread and returns only once it
    // has ended.
    Push(close);
    EXPECT_EQ(CMain::RunMessageLoop(), 0u);
    EXPECT_FALSE(NPlatform::IsWindow(m_window));
}
