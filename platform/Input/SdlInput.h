#pragma once
#include "platform/Input/InputDevices.h"

union SDL_Event;

namespace NPlatform
{
// The SDL2 keyboard, mouse, joysticks and game controllers behind the
// device layer: the window's event pump hands every SDL event here, and the
// keyboard, mouse and joystick states and the game pads of the device layer
// follow them. Game controllers become the game pads of users 0 to 3 (the
// lowest free user on plug-in; unplugging disconnects that user); other
// joysticks become joysticks. Main thread only.

// Needs SDL's video started. Replaces the simulated desktop devices by the
// SDL keyboard and mouse and opens the joysticks and controllers attached
// now, so that the device manager finds them when it enumerates. A failed
// joystick start leaves the keyboard and mouse working.
bool StartSdlInput();
// Closes every opened device and takes the SDL devices out of the layer.
void StopSdlInput();

// True when the event was an input event.
bool HandleSdlInputEvent(const SDL_Event& event);
// Hands the mouse movement gathered since the last flush to the mouse as one
// buffered change per axis, so that a burst of motion events never overflows
// the mouse's small event buffer. Called after each event drain.
void FlushSdlInput();

SInputGuid GetSdlKeyboard();
SInputGuid GetSdlMouse();

// One diagnostic line on stderr when TERVOK_DEBUG is set (the layers below
// the engine's own diagnostics).
void PrintPlatformDiagnostic(const char* format, ...);
} // namespace NPlatform
