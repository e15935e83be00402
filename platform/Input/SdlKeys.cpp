/*
 * Translates SDL's position-based key codes into the pair of codes the game uses: a scan code for
 * the keyboard state and a virtual key for window messages. The mapping is written as a compact
 * list of entries and unfolded once into an array indexed by the SDL code, so a lookup is a range
 * check and one array read. The list is the place to add or change a key; the array and the lookup
 * follow from it. Codes outside the array and codes without an entry both come back as a pair of
 * zeros.
 */
#include "platform/Input/SdlKeys.h"

#include <SDL2/SDL_scancode.h>

#include <array>

namespace NPlatform
{
namespace
{
// One row of the mapping. It carries the SDL code explicitly, so the rows can follow the order of
// the game's scan codes instead of SDL's numbering.
struct SSdlKeyEntry
{
    // Becomes the index into the unfolded array, so it has to stay below SDL_NUM_SCANCODES.
    SDL_Scancode sdl;
    uint8_t scanCode;
    uint8_t virtualKey;
};

// clang-format off
// Virtual keys without a printable character of their own.
enum : uint8_t
{
    // Shift, Control and Menu (Alt) have one code for both sides; left and right are told apart by
    // the scan code, as with 0x2A and 0x36 for the two Shift keys.
    kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12,
    kVkPause = 0x13, kVkCapital = 0x14, kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22,
    kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28,
    kVkSnapshot = 0x2C, kVkInsert = 0x2D, kVkDelete = 0x2E, kVkLeftWin = 0x5B, kVkRightWin = 0x5C,
    // kVkNumpad0 starts a run of ten consecutive codes, so a keypad digit is written as an offset:
    // kVkNumpad0 + 7 is 0x67.
    kVkApps = 0x5D, kVkNumpad0 = 0x60, kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSubtract = 0x6D,
    // kVkF1 likewise starts the run of function keys, which makes F12 kVkF1 + 11, or 0x7B.
    kVkDecimal = 0x6E, kVkDivide = 0x6F, kVkF1 = 0x70, kVkNumLock = 0x90, kVkScroll = 0x91,
    kVkOem1 = 0xBA, kVkOemPlus = 0xBB, kVkOemComma = 0xBC, kVkOemMinus = 0xBD, kVkOemPeriod = 0xBE,
    kVkOem2 = 0xBF, kVkOem3 = 0xC0, kVkOem4 = 0xDB, kVkOem5 = 0xDC, kVkOem6 = 0xDD, kVkOem7 = 0xDE,
    kVkOem102 = 0xE2,
};

// Letters and digits use their upper-case ASCII character as virtual key. Extended keys are the
// scan code of their plain partner with 0x80 added where there is one: Enter is 0x1C and keypad
// Enter 0x9C, keypad 7 is 0x47 and Home 0xC7. Two SDL codes may share a row's result, as the
// backslash and the non-US hash key both do with 0x2B. Keypad digits map to the numpad codes
// whatever the state of Num Lock.
constexpr SSdlKeyEntry kSdlKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, kVkEscape},
    {SDL_SCANCODE_1, 0x02, '1'}, {SDL_SCANCODE_2, 0x03, '2'}, {SDL_SCANCODE_3, 0x04, '3'},
    {SDL_SCANCODE_4, 0x05, '4'}, {SDL_SCANCODE_5, 0x06, '5'}, {SDL_SCANCODE_6, 0x07, '6'},
    {SDL_SCANCODE_7, 0x08, '7'}, {SDL_SCANCODE_8, 0x09, '8'}, {SDL_SCANCODE_9, 0x0A, '9'},
    {SDL_SCANCODE_0, 0x0B, '0'},
    {SDL_SCANCODE_MINUS, 0x0C, kVkOemMinus}, {SDL_SCANCODE_EQUALS, 0x0D, kVkOemPlus},
    {SDL_SCANCODE_BACKSPACE, 0x0E, kVkBack}, {SDL_SCANCODE_TAB, 0x0F, kVkTab},
    {SDL_SCANCODE_Q, 0x10, 'Q'}, {SDL_SCANCODE_W, 0x11, 'W'}, {SDL_SCANCODE_E, 0x12, 'E'},
    {SDL_SCANCODE_R, 0x13, 'R'}, {SDL_SCANCODE_T, 0x14, 'T'}, {SDL_SCANCODE_Y, 0x15, 'Y'},
    {SDL_SCANCODE_U, 0x16, 'U'}, {SDL_SCANCODE_I, 0x17, 'I'}, {SDL_SCANCODE_O, 0x18, 'O'},
    {SDL_SCANCODE_P, 0x19, 'P'},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, kVkOem4}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B, kVkOem6},
    {SDL_SCANCODE_RETURN, 0x1C, kVkReturn}, {SDL_SCANCODE_LCTRL, 0x1D, kVkControl},
    {SDL_SCANCODE_A, 0x1E, 'A'}, {SDL_SCANCODE_S, 0x1F, 'S'}, {SDL_SCANCODE_D, 0x20, 'D'},
    {SDL_SCANCODE_F, 0x21, 'F'}, {SDL_SCANCODE_G, 0x22, 'G'}, {SDL_SCANCODE_H, 0x23, 'H'},
    {SDL_SCANCODE_J, 0x24, 'J'}, {SDL_SCANCODE_K, 0x25, 'K'}, {SDL_SCANCODE_L, 0x26, 'L'},
    {SDL_SCANCODE_SEMICOLON, 0x27, kVkOem1}, {SDL_SCANCODE_APOSTROPHE, 0x28, kVkOem7},
    {SDL_SCANCODE_GRAVE, 0x29, kVkOem3}, {SDL_SCANCODE_LSHIFT, 0x2A, kVkShift},
    {SDL_SCANCODE_BACKSLASH, 0x2B, kVkOem5}, {SDL_SCANCODE_NONUSHASH, 0x2B, kVkOem5},
    {SDL_SCANCODE_Z, 0x2C, 'Z'}, {SDL_SCANCODE_X, 0x2D, 'X'}, {SDL_SCANCODE_C, 0x2E, 'C'},
    {SDL_SCANCODE_V, 0x2F, 'V'}, {SDL_SCANCODE_B, 0x30, 'B'}, {SDL_SCANCODE_N, 0x31, 'N'},
    {SDL_SCANCODE_M, 0x32, 'M'},
    {SDL_SCANCODE_COMMA, 0x33, kVkOemComma}, {SDL_SCANCODE_PERIOD, 0x34, kVkOemPeriod},
    {SDL_SCANCODE_SLASH, 0x35, kVkOem2}, {SDL_SCANCODE_RSHIFT, 0x36, kVkShift},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, kVkMultiply}, {SDL_SCANCODE_LALT, 0x38, kVkMenu},
    {SDL_SCANCODE_SPACE, 0x39, kVkSpace}, {SDL_SCANCODE_CAPSLOCK, 0x3A, kVkCapital},
    {SDL_SCANCODE_F1, 0x3B, kVkF1}, {SDL_SCANCODE_F2, 0x3C, kVkF1 + 1}, {SDL_SCANCODE_F3, 0x3D, kVkF1 + 2},
    {SDL_SCANCODE_F4, 0x3E, kVkF1 + 3}, {SDL_SCANCODE_F5, 0x3F, kVkF1 + 4}, {SDL_SCANCODE_F6, 0x40, kVkF1 + 5},
    {SDL_SCANCODE_F7, 0x41, kVkF1 + 6}, {SDL_SCANCODE_F8, 0x42, kVkF1 + 7}, {SDL_SCANCODE_F9, 0x43, kVkF1 + 8},
    {SDL_SCANCODE_F10, 0x44, kVkF1 + 9},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, kVkNumLock}, {SDL_SCANCODE_SCROLLLOCK, 0x46, kVkScroll},
    {SDL_SCANCODE_KP_7, 0x47, kVkNumpad0 + 7}, {SDL_SCANCODE_KP_8, 0x48, kVkNumpad0 + 8},
    {SDL_SCANCODE_KP_9, 0x49, kVkNumpad0 + 9}, {SDL_SCANCODE_KP_MINUS, 0x4A, kVkSubtract},
    {SDL_SCANCODE_KP_4, 0x4B, kVkNumpad0 + 4}, {SDL_SCANCODE_KP_5, 0x4C, kVkNumpad0 + 5},
    {SDL_SCANCODE_KP_6, 0x4D, kVkNumpad0 + 6}, {SDL_SCANCODE_KP_PLUS, 0x4E, kVkAdd},
    {SDL_SCANCODE_KP_1, 0x4F, kVkNumpad0 + 1}, {SDL_SCANCODE_KP_2, 0x50, kVkNumpad0 + 2},
    {SDL_SCANCODE_KP_3, 0x51, kVkNumpad0 + 3}, {SDL_SCANCODE_KP_0, 0x52, kVkNumpad0},
    {SDL_SCANCODE_KP_PERIOD, 0x53, kVkDecimal}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56, kVkOem102},
    {SDL_SCANCODE_F11, 0x57, kVkF1 + 10}, {SDL_SCANCODE_F12, 0x58, kVkF1 + 11},
    {SDL_SCANCODE_KP_ENTER, 0x9C, kVkReturn}, {SDL_SCANCODE_RCTRL, 0x9D, kVkControl},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5, kVkDivide}, {SDL_SCANCODE_PRINTSCREEN, 0xB7, kVkSnapshot},
    {SDL_SCANCODE_RALT, 0xB8, kVkMenu}, {SDL_SCANCODE_PAUSE, 0xC5, kVkPause},
    {SDL_SCANCODE_HOME, 0xC7, kVkHome}, {SDL_SCANCODE_UP, 0xC8, kVkUp}, {SDL_SCANCODE_PAGEUP, 0xC9, kVkPrior},
    {SDL_SCANCODE_LEFT, 0xCB, kVkLeft}, {SDL_SCANCODE_RIGHT, 0xCD, kVkRight}, {SDL_SCANCODE_END, 0xCF, kVkEnd},
    {SDL_SCANCODE_DOWN, 0xD0, kVkDown}, {SDL_SCANCODE_PAGEDOWN, 0xD1, kVkNext},
    {SDL_SCANCODE_INSERT, 0xD2, kVkInsert}, {SDL_SCANCODE_DELETE, 0xD3, kVkDelete},
    {SDL_SCANCODE_LGUI, 0xDB, kVkLeftWin}, {SDL_SCANCODE_RGUI, 0xDC, kVkRightWin},
    {SDL_SCANCODE_APPLICATION, 0xDD, kVkApps},
};
// clang-format on

using TSdlKeyTable = std::array<SSdlKey, SDL_NUM_SCANCODES>;

// Spreads the rows over an array with a slot for each possible SDL code, trading a little memory
// for a lookup without a search.
TSdlKeyTable MakeSdlKeyTable()
{
    // The empty braces matter: they zero each slot, which is what makes an unlisted key read as
    // "no code".
    TSdlKeyTable table{};
    // If two rows named the same SDL code, the later one would silently win.
    for (const SSdlKeyEntry& entry : kSdlKeys)
        table[entry.sdl] = SSdlKey{entry.scanCode, entry.virtualKey};
    return table;
}
} // namespace

// Returns the pair by value, so callers hold no reference into the table. SDL_SCANCODE_A, for
// example, gives scan code 0x1E and virtual key 'A'.
SSdlKey KeyOfSdlScancode(int sdlScancode)
{
    // Built on the first call and kept for the life of the program; the language makes this
    // initialisation happen once even with several threads calling.
    static const TSdlKeyTable table = MakeSdlKeyTable();
    // Must come before the cast below, which would turn a negative code into a huge index.
    // SDL_NUM_SCANCODES itself is already one past the last slot.
    if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES)
        return SSdlKey{};
    return table[static_cast<size_t>(sdlScancode)];
}
} // namespace NPlatform
