#pragma once
#include <cstdint>

namespace NPlatform
{
// A key of the SDL keyboard as the game knows it: its scan code in the
// keyboard state layout (extended keys carry bit 7, as Right Ctrl 0x9D) and
// its virtual key for the window messages. Both 0 for keys the game has no
// code for.
struct SSdlKey
{
    uint8_t scanCode = 0;
    uint8_t virtualKey = 0;
};

// Keys go by position (the SDL scan code), so the bindings stay put on any
// keyboard layout; typed text comes separately as characters.
SSdlKey KeyOfSdlScancode(int sdlScancode);
} // namespace NPlatform
