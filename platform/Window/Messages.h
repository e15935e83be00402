#pragma once
#include <cstdint>

namespace NPlatform
{
// Window messages the shell handles; the values are this layer's own.
enum EWindowMessage : uint32_t
{
    WM_NULL = 0,
    WM_DESTROY,
    WM_SIZE,
    WM_ACTIVATE,
    WM_SETFOCUS,
    WM_KILLFOCUS,
    WM_PAINT,
    WM_CLOSE,
    WM_QUERYENDSESSION,
    WM_QUIT,
    WM_ENDSESSION,
    WM_POWER,
    WM_KEYDOWN,
    WM_KEYUP,
    WM_CHAR,
    WM_SYSKEYDOWN,
    WM_SYSCOMMAND,
    WM_SIZING,
    WM_ENTERSIZEMOVE,
    WM_EXITSIZEMOVE,
    WM_SYSKEYUP,
    // Mouse messages: lParam holds the client position (x low 16 bits, y
    // high); WM_MOUSEWHEEL's wParam holds the signed delta (120 a notch) in
    // its high 16 bits.
    WM_MOUSEMOVE,
    WM_LBUTTONDOWN,
    WM_LBUTTONUP,
    WM_RBUTTONDOWN,
    WM_RBUTTONUP,
    WM_MBUTTONDOWN,
    WM_MBUTTONUP,
    WM_MOUSEWHEEL,
};

// WM_ACTIVATE's wParam.
enum : uintptr_t
{
    WA_INACTIVE = 0,
    WA_ACTIVE = 1,
    WA_CLICKACTIVE = 2
};
// WM_SIZE's wParam; lParam holds the client width (low 16 bits) and height.
enum : uintptr_t
{
    SIZE_RESTORED = 0,
    SIZE_MINIMIZED = 1,
    SIZE_MAXIMIZED = 2
};
// WM_SYSCOMMAND's wParam.
enum : uintptr_t
{
    PWR_SUSPENDREQUEST = 1,
    SC_SCREENSAVE = 0xF140,
    SC_MONITORPOWER = 0xF170,
    SC_CLOSE = 0xF060
};
// WM_QUERYENDSESSION / WM_ENDSESSION lParam.
enum : intptr_t
{
    ENDSESSION_CLOSEAPP = 1
};
// WM_SIZING's wParam: the dragged edge.
enum : uintptr_t
{
    WMSZ_LEFT = 1,
    WMSZ_RIGHT,
    WMSZ_TOP,
    WMSZ_TOPLEFT,
    WMSZ_TOPRIGHT,
    WMSZ_BOTTOM,
    WMSZ_BOTTOMLEFT,
    WMSZ_BOTTOMRIGHT,
};
// A key message's lParam: the repeat count (bits 0-15), the scan code (16-23),
// the extended-key flag (24), Alt down (29), the key was down before (30),
// the key is being released (31).
constexpr intptr_t KF_EXTENDED_BIT = intptr_t(1) << 24;
constexpr intptr_t KF_ALTDOWN_BIT = intptr_t(1) << 29;
constexpr intptr_t KF_REPEAT_BIT = intptr_t(1) << 30;
constexpr intptr_t KF_UP_BIT = intptr_t(1) << 31;

// Virtual keys.
enum : uintptr_t
{
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
    VK_F10 = 0x79,
};

// Window styles.
enum : uint32_t
{
    WS_POPUP = 1u << 0,
    WS_CAPTION = 1u << 1,
    WS_SYSMENU = 1u << 2,
    WS_MINIMIZEBOX = 1u << 3,
    WS_MAXIMIZEBOX = 1u << 4,
    WS_THICKFRAME = 1u << 5,
    WS_CLIPSIBLINGS = 1u << 6,
    WS_CLIPCHILDREN = 1u << 7,
};
// Class styles.
enum : uint32_t
{
    CS_HREDRAW = 1u << 0,
    CS_VREDRAW = 1u << 1
};
// Show commands.
enum : int
{
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOW = 5
};

inline intptr_t MakeSizeParam(int width, int height)
{
    return intptr_t((uint32_t(height) & 0xFFFF) << 16 | (uint32_t(width) & 0xFFFF));
}
inline int LowWord(intptr_t value) { return int(uint32_t(value) & 0xFFFF); }
inline int HighWord(intptr_t value) { return int((uint32_t(value) >> 16) & 0xFFFF); }
} // namespace NPlatform
