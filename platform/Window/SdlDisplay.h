#pragma once
// The SDL2 display behind the window layer (internal to it).
#include <cstdint>

namespace NPlatform
{
struct SWindow;

namespace NSdlDisplay
{
// Starts SDL's video on the named driver (null: SDL's choice). With
// needScreen, drivers that show nothing (offscreen, dummy) count as no
// display. Also starts the SDL input devices.
bool Start(const char* videoDriver, bool needScreen);
void Stop();
bool IsStarted();

// Gives the record an SDL window of its client size and style; false (and
// a diagnostic) when SDL refuses, the record then stays headless.
bool CreateNative(SWindow& window);
void DestroyNative(SWindow& window);
void ShowNative(SWindow& window, bool visible);
// The record's rectangle changed: the SDL window follows.
void MoveNative(const SWindow& window);
// Fullscreen is the desktop's own mode: a mode change would outlive a process
// that ends without closing its window.
bool SetNativeFullscreen(SWindow& window, bool fullscreen, int width, int height);

// Drains SDL's event queue: input events go to the input devices, and the
// window messages they stand for are posted to the message queue.
void Pump();

void ShowCursor(bool visible);
// Relative mouse movement (aiming) while the game has the focus.
void CaptureMouse(bool capture);
} // namespace NSdlDisplay
} // namespace NPlatform
