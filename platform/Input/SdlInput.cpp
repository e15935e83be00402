/*
 * Feeds SDL's events into the simulated input devices, so that the game reads real hardware
 * through the usual handles and game pad states. StartSdlInput needs SDL's video running and
 * registers a keyboard, a mouse and the controllers and joysticks plugged in; before it,
 * HandleSdlInputEvent turns events away. Game controllers take one of a fixed number of pad slots,
 * other joysticks a device of their own. Mouse movement is summed as it arrives and sent by
 * FlushSdlInput. One shared SSdlInput holds all this until StopSdlInput clears it.
 */
#include "platform/Input/SdlInput.h"

#include "platform/Input/Gamepad.h"
#include "platform/Input/SdlKeys.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace NPlatform
{
namespace
{
constexpr uint32_t kMaxSdlStickAxes = 8;
constexpr uint32_t kMaxSdlStickButtons = 128;
constexpr uint32_t kMaxSdlStickHats = 4;
// The wheel moves in notches of 120 in the mouse state.
constexpr int32_t kWheelNotch = 120;

// One slot of the pad array; its position is the user number, and it is free while controller is
// null. The whole state is kept because SDL reports single changes while SetGamepadState takes
// everything at once.
struct SSdlPad
{
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    SInputGuid entry;
    SGamepadState state;
};

// A joystick that is no game controller. joystick is null while it is unplugged; sdlGuid and entry
// stay, and through them a re-plug finds the old device.
struct SSdlStick
{
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID id = -1;
    SDL_JoystickGUID sdlGuid{};
    SInputGuid entry;
};

struct SSdlInput
{
    bool started = false;
    bool joysticks = false;
    SInputGuid keyboard;
    SInputGuid mouse;
    std::array<SSdlPad, kGamepadUsers> pads;
    // Unplugged joysticks stay listed (closed) so that a re-plug of the same
    // stick comes back as the same device.
    std::vector<SSdlStick> sticks;
    // X, Y and wheel movement that has arrived but has not yet been sent by FlushSdlInput.
    int32_t motion[3] = {};
};

SSdlInput& Sdl()
{
    static SSdlInput input;
    return input;
}

// --- Game controllers as game pads ------------------------------------------

SSdlPad* FindPad(SDL_JoystickID id)
{
    for (SSdlPad& pad : Sdl().pads)
        if (pad.controller && pad.id == id)
            return &pad;
    return nullptr;
}

// Works from the address, so the pad must be the array element itself; for a copy the number would
// be meaningless.
uint32_t UserOf(const SSdlPad& pad) { return static_cast<uint32_t>(&pad - Sdl().pads.data()); }

void PublishPad(SSdlPad& pad) { SetGamepadState(UserOf(pad), pad.state); }

void OpenPad(int deviceIndex)
{
    // StartSdlInput opens what is plugged in, and SDL also queues an added event for the same
    // devices; the id check keeps them from taking a second slot.
    if (FindPad(SDL_JoystickGetDeviceInstanceID(deviceIndex)))
        return;
    auto free = std::find_if(Sdl().pads.begin(), Sdl().pads.end(),
                             [](const SSdlPad& pad) { return pad.controller == nullptr; });
    if (free == Sdl().pads.end())
    {
        PrintPlatformDiagnostic("input: game controller %d left out, all %u pads are taken", deviceIndex,
                                kGamepadUsers);
        return;
    }
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller)
    {
        PrintPlatformDiagnostic("input: game controller %d does not open: %s", deviceIndex, SDL_GetError());
        return;
    }
    SSdlPad& pad = *free;
    pad.controller = controller;
    // Later events name the controller by this instance id, not by the device index, which shifts
    // as devices come and go.
    pad.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    pad.state = SGamepadState();
    const char* name = SDL_GameControllerName(controller);
    SInputDeviceDescription description;
    description.type = kInputDeviceTypeGamepad;
    description.name = name ? name : "";
    pad.entry = AddInputDevice(description);
    PublishPad(pad);
    PrintPlatformDiagnostic("input: game controller \"%s\" is pad %u", description.name.c_str(), UserOf(pad));
}

// The entry and controller are used before the slot is reset; the reset sets controller to null,
// which frees the slot for the next OpenPad.
void ClosePad(SSdlPad& pad)
{
    PrintPlatformDiagnostic("input: pad %u unplugged", UserOf(pad));
    DisconnectGamepad(UserOf(pad));
    RemoveInputDevice(pad.entry);
    SDL_GameControllerClose(pad.controller);
    pad = SSdlPad();
}

// Buttons without a pad equivalent give 0, which changes nothing when the caller sets or clears it
// in the button mask.
uint16_t PadBitOf(uint8_t button)
{
    switch (button)
    {
    case SDL_CONTROLLER_BUTTON_A:
        return kGamepadA;
    case SDL_CONTROLLER_BUTTON_B:
        return kGamepadB;
    case SDL_CONTROLLER_BUTTON_X:
        return kGamepadX;
    case SDL_CONTROLLER_BUTTON_Y:
        return kGamepadY;
    case SDL_CONTROLLER_BUTTON_BACK:
        return kGamepadBack;
    case SDL_CONTROLLER_BUTTON_START:
        return kGamepadStart;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK:
        return kGamepadLeftThumb;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
        return kGamepadRightThumb;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        return kGamepadLeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        return kGamepadRightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return kGamepadDpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return kGamepadDpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return kGamepadDpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return kGamepadDpadRight;
    default:
        return 0;
    }
}

// SDL's stick Y grows downwards, the pad's upwards.
int16_t Upwards(int16_t value) { return static_cast<int16_t>(std::min(32767, -static_cast<int32_t>(value))); }

// SDL triggers run from 0 to 32767, the pad's from 0 to 255: 16384 gives 16384 * 255 / 32767 =
// 127, and 32767 gives 255. Negative values count as released.
uint8_t TriggerByte(int16_t value)
{
    return static_cast<uint8_t>(std::clamp<int32_t>(value, 0, 32767) * 255 / 32767);
}

void SetPadAxis(SGamepadState& state, uint8_t axis, int16_t value)
{
    switch (axis)
    {
    case SDL_CONTROLLER_AXIS_LEFTX:
        state.thumbLX = value;
        break;
    case SDL_CONTROLLER_AXIS_LEFTY:
        // Fully up is -32768, whose negative 32768 does not fit an int16_t; Upwards cuts it to
        // 32767.
        state.thumbLY = Upwards(value);
        break;
    case SDL_CONTROLLER_AXIS_RIGHTX:
        state.thumbRX = value;
        break;
    case SDL_CONTROLLER_AXIS_RIGHTY:
        state.thumbRY = Upwards(value);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        state.leftTrigger = TriggerByte(value);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        state.rightTrigger = TriggerByte(value);
        break;
    default:
        break;
    }
}

// --- Other joysticks ---------------------------------------------------------

SSdlStick* FindStick(SDL_JoystickID id)
{
    for (SSdlStick& stick : Sdl().sticks)
        if (stick.joystick && stick.id == id)
            return &stick;
    return nullptr;
}

// A stick at rest: axes centred, hats centred, buttons up.
void RestStick(const SSdlStick& stick, uint32_t axes, uint32_t hats, uint32_t buttons)
{
    const SInputDeviceSettings settings = GetInputDeviceSettings(stick.entry);
    // The centre is the middle of the range in force: 0 to 65535 gives 32767. The sum is made in
    // 64 bits so that large limits cannot overflow. The size check matters because CloseStick
    // passes the largest counts, not the stick's own.
    for (uint32_t axis = 0; axis < axes && axis < settings.rangeMinimum.size(); ++axis)
        SetJoystickAxis(
            stick.entry, axis,
            static_cast<int32_t>((int64_t(settings.rangeMinimum[axis]) + settings.rangeMaximum[axis]) / 2));
    for (uint32_t hat = 0; hat < hats; ++hat)
        SetJoystickHat(stick.entry, hat, 0xFFFFFFFFu);
    for (uint32_t button = 0; button < buttons; ++button)
        SetJoystickButton(stick.entry, button, 0);
}

void OpenStick(int deviceIndex)
{
    if (FindStick(SDL_JoystickGetDeviceInstanceID(deviceIndex)))
        return;
    SDL_Joystick* joystick = SDL_JoystickOpen(deviceIndex);
    if (!joystick)
    {
        PrintPlatformDiagnostic("input: joystick %d does not open: %s", deviceIndex, SDL_GetError());
        return;
    }
    const SDL_JoystickGUID sdlGuid = SDL_JoystickGetGUID(joystick);
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    // The same stick plugged in again keeps its place among the devices.
    for (SSdlStick& stick : Sdl().sticks)
    {
        // Only closed entries are matched: sticks of one model share an SDL GUID, so a second one
        // beside an open first becomes a device of its own.
        if (stick.joystick || SDL_memcmp(&stick.sdlGuid, &sdlGuid, sizeof(sdlGuid)) != 0)
            continue;
        stick.joystick = joystick;
        stick.id = id;
        ReattachInputDevice(stick.entry);
        PrintPlatformDiagnostic("input: joystick \"%s\" plugged in again", SDL_JoystickName(joystick));
        return;
    }
    const char* name = SDL_JoystickName(joystick);
    SInputDeviceDescription description;
    description.type = kInputDeviceTypeJoystick;
    description.name = name ? name : "";
    // SDL returns a negative number on failure, which the unsigned cast would turn into a huge
    // count. So it is first raised to 0, then cut to the limit: -1 gives 0, 12 axes give 8.
    description.axes = std::min<uint32_t>(static_cast<uint32_t>(std::max(0, SDL_JoystickNumAxes(joystick))),
                                          kMaxSdlStickAxes);
    description.buttons = std::min<uint32_t>(
        static_cast<uint32_t>(std::max(0, SDL_JoystickNumButtons(joystick))), kMaxSdlStickButtons);
    description.hats = std::min<uint32_t>(static_cast<uint32_t>(std::max(0, SDL_JoystickNumHats(joystick))),
                                          kMaxSdlStickHats);
    SSdlStick stick;
    stick.joystick = joystick;
    stick.id = id;
    stick.sdlGuid = sdlGuid;
    stick.entry = AddInputDevice(description);
    Sdl().sticks.push_back(stick);
    PrintPlatformDiagnostic("input: joystick \"%s\" (%u axes, %u buttons, %u hats)", description.name.c_str(),
                            description.axes, description.buttons, description.hats);
}

// The entry stays in the list with its identity for a re-plug. As nothing is erased, StopSdlInput
// can close sticks while it loops over them.
void CloseStick(SSdlStick& stick)
{
    // Nothing stays held down by a stick that is gone.
    RestStick(stick, kMaxSdlStickAxes, kMaxSdlStickHats, kMaxSdlStickButtons);
    RemoveInputDevice(stick.entry);
    SDL_JoystickClose(stick.joystick);
    stick.joystick = nullptr;
    stick.id = -1;
    PrintPlatformDiagnostic("input: joystick unplugged");
}

// An axis from SDL's -32768..32767 into the range the game set on it.
int32_t StickAxisValue(const SSdlStick& stick, uint32_t axis, int16_t value)
{
    const SInputDeviceSettings settings = GetInputDeviceSettings(stick.entry);
    if (axis >= settings.rangeMinimum.size())
        return 0;
    const int64_t minimum = settings.rangeMinimum[axis];
    const int64_t maximum = settings.rangeMaximum[axis];
    // -32768 lands on the minimum and 32767 on the maximum. For a range of -1000 to 1000, value 0
    // gives -1000 + 32768 * 2000 / 65535 = 0. A wide range times 65535 would overflow 32 bits,
    // hence int64_t.
    return static_cast<int32_t>(minimum + (int64_t(value) + 32768) * (maximum - minimum) / 65535);
}

// Hats in hundredths of a degree clockwise from up; centred is all ones.
uint32_t HatAngle(uint8_t hat)
{
    switch (hat)
    {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return 0xFFFFFFFFu;
    }
}

// --- Mouse -------------------------------------------------------------------

// Left, right, middle, then the side buttons, as the mouse state orders them.
int MouseButtonOf(uint8_t sdlButton)
{
    switch (sdlButton)
    {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    case SDL_BUTTON_X2:
        return 4;
    default:
        return -1;
    }
}

// True means that the event type belongs here, even if no open pad matches, as for a controller
// left out because all slots were taken.
bool HandleControllerEvent(const SDL_Event& event)
{
    switch (event.type)
    {
    // In the added event "which" is a device index, in the removed event an instance id; hence
    // OpenPad takes the one and FindPad the other.
    case SDL_CONTROLLERDEVICEADDED:
        OpenPad(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (SSdlPad* pad = FindPad(event.cdevice.which))
            ClosePad(*pad);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (SSdlPad* pad = FindPad(event.cbutton.which))
        {
            const uint16_t bit = PadBitOf(event.cbutton.button);
            pad->state.buttons = static_cast<uint16_t>(
                event.cbutton.state == SDL_PRESSED ? pad->state.buttons | bit : pad->state.buttons & ~bit);
            PublishPad(*pad);
        }
        return true;
    case SDL_CONTROLLERAXISMOTION:
        if (SSdlPad* pad = FindPad(event.caxis.which))
        {
            SetPadAxis(pad->state, event.caxis.axis, event.caxis.value);
            PublishPad(*pad);
        }
        return true;
    default:
        return false;
    }
}

// SDL sends joystick events for game controllers as well; their ids match no open stick, so a
// pad's input is not counted twice.
bool HandleJoystickEvent(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_JOYDEVICEADDED:
        // Controllers come as game pads through their own event.
        if (!SDL_IsGameController(event.jdevice.which))
            OpenStick(event.jdevice.which);
        return true;
    case SDL_JOYDEVICEREMOVED:
        if (SSdlStick* stick = FindStick(event.jdevice.which))
            CloseStick(*stick);
        return true;
    case SDL_JOYAXISMOTION:
        if (SSdlStick* stick = FindStick(event.jaxis.which); stick && event.jaxis.axis < kMaxSdlStickAxes)
            SetJoystickAxis(stick->entry, event.jaxis.axis,
                            StickAxisValue(*stick, event.jaxis.axis, event.jaxis.value));
        return true;
    case SDL_JOYHATMOTION:
        if (SSdlStick* stick = FindStick(event.jhat.which))
            SetJoystickHat(stick->entry, event.jhat.hat, HatAngle(event.jhat.value));
        return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (SSdlStick* stick = FindStick(event.jbutton.which))
            SetJoystickButton(stick->entry, event.jbutton.button,
                              event.jbutton.state == SDL_PRESSED ? 0x80 : 0);
        return true;
    default:
        return false;
    }
}
} // namespace

// Takes a printf format without a line end, which is added here. Nothing is printed unless the
// environment variable is set; it is looked up on each call.
void PrintPlatformDiagnostic(const char* format, ...)
{
    if (!std::getenv("TERVOK_DEBUG"))
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

bool StartSdlInput()
{
    SSdlInput& input = Sdl();
    if (input.started)
        return true;
    // SDL's keyboard and mouse events come with its video subsystem, so without it nothing is
    // started; the caller can try again once video runs.
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    // SDL has one keyboard and one mouse for the whole desktop.
    ResetInputHardware();
    SInputDeviceDescription keyboard;
    keyboard.type = kInputDeviceTypeKeyboard;
    keyboard.name = "Keyboard";
    input.keyboard = AddInputDevice(keyboard);
    SInputDeviceDescription mouse;
    mouse.type = kInputDeviceTypeMouse;
    mouse.name = "Mouse";
    input.mouse = AddInputDevice(mouse);
    // Set before the joysticks are tried: without them keyboard and mouse still work, the result
    // is still true and StopSdlInput still has to clean up.
    input.started = true;

    input.joysticks = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!input.joysticks)
    {
        PrintPlatformDiagnostic("input: no joysticks or game controllers: %s", SDL_GetError());
        return true;
    }
    for (int index = 0; index < SDL_NumJoysticks(); ++index)
    {
        if (SDL_IsGameController(index))
            OpenPad(index);
        else
            OpenStick(index);
    }
    return true;
}

void StopSdlInput()
{
    SSdlInput& input = Sdl();
    if (!input.started)
        return;
    // Pads and sticks are closed before SDL_QuitSubSystem, since their SDL handles belong to that
    // subsystem.
    for (SSdlPad& pad : input.pads)
        if (pad.controller)
            ClosePad(pad);
    for (SSdlStick& stick : input.sticks)
        if (stick.joystick)
            CloseStick(stick);
    if (input.joysticks)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    RemoveInputDevice(input.keyboard);
    RemoveInputDevice(input.mouse);
    // Also forgets unplugged sticks and unsent movement, so after a new start a stick known before
    // is a new device.
    input = SSdlInput();
}

SInputGuid GetSdlKeyboard() { return Sdl().keyboard; }
SInputGuid GetSdlMouse() { return Sdl().mouse; }

bool HandleSdlInputEvent(const SDL_Event& event)
{
    SSdlInput& input = Sdl();
    if (!input.started)
        return false;
    switch (event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Scan code 0 stands for a key without a counterpart; it is passed over, though the event
        // still counts as handled.
        if (const uint8_t scanCode = KeyOfSdlScancode(event.key.keysym.scancode).scanCode)
            SetKeyDown(input.keyboard, scanCode, event.type == SDL_KEYDOWN);
        return true;
    case SDL_MOUSEMOTION:
        input.motion[0] += event.motion.xrel;
        input.motion[1] += event.motion.yrel;
        return true;
    case SDL_MOUSEWHEEL:
    {
        // With flipped scrolling SDL reports the opposite sign, which is undone here: a flipped y
        // of -1 is one notch up and adds 120.
        const int32_t notches =
            event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        input.motion[2] += notches * kWheelNotch;
        return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (const int button = MouseButtonOf(event.button.button); button >= 0)
        {
            // Movement before the click counts before it.
            FlushSdlInput();
            SetMouseButton(input.mouse, static_cast<uint32_t>(button), event.type == SDL_MOUSEBUTTONDOWN);
        }
        return true;
    default:
        return HandleControllerEvent(event) || HandleJoystickEvent(event);
    }
}

// Movement reaches the mouse only through here, as one sum for many motion events. The caller must
// flush after handling a batch of events, or movement without a click stays unsent.
void FlushSdlInput()
{
    SSdlInput& input = Sdl();
    if (!input.started || (input.motion[0] == 0 && input.motion[1] == 0 && input.motion[2] == 0))
        return;
    MoveMouse(input.mouse, input.motion[0], input.motion[1], input.motion[2]);
    std::fill(std::begin(input.motion), std::end(input.motion), 0);
}
} // namespace NPlatform
