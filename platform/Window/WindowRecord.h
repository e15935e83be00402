#pragma once
// The window record shared by the headless desktop and the SDL display.
#include "platform/Window/Window.h"

#include <string>

struct SDL_Window;

namespace NPlatform
{
struct SWindow
{
    std::string title;
    WindowProc proc = nullptr;
    uint32_t style = 0;
    // The outer rectangle; the client area is this less the style's frame.
    SRect rect;
    bool alive = true;
    bool visible = false;
    int frames = 0;
    int quitAfterFrames = 0;
    bool closing = false;
    // The SDL window behind it while a display is in use.
    SDL_Window* native = nullptr;
    bool openGL = false;
    bool maximized = false;
};

// The client rectangle of the record (origin 0, 0).
SRect ClientRectOf(const SWindow& window);
// Every window record, alive or not, in creation order.
void ForEachWindowRecord(void (*visit)(SWindow& window, void* context), void* context);
} // namespace NPlatform
