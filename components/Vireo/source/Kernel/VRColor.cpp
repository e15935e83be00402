/*
 * Clamps incoming channel values to a byte and tells the optional target after every setter call,
 * even when the value stays the same. Assignment and FromPacked notify nobody; Set from another
 * colour is assignment plus the notification.
 */
#include "Kernel/VRColor.h"

#include <algorithm>

namespace Vireo
{

namespace
{
uint8_t ClampChannel(int32_t value) { return uint8_t(std::clamp(value, 0, 255)); }
} // namespace

CColor::CColor(int32_t red, int32_t green, int32_t blue, int32_t alpha)
    : r(ClampChannel(red)), g(ClampChannel(green)), b(ClampChannel(blue)), a(ClampChannel(alpha))
{
}

CColor& CColor::operator=(const CColor& other)
{
    r = other.r;
    g = other.g;
    b = other.b;
    a = other.a;
    return *this;
}

// The lowest byte is red: 0x80FF4020 gives r 0x20, g 0x40, b 0xFF and a 0x80.
CColor CColor::FromPacked(uint32_t packed)
{
    CColor color;
    color.r = uint8_t(packed);
    color.g = uint8_t(packed >> 8);
    color.b = uint8_t(packed >> 16);
    color.a = uint8_t(packed >> 24);
    return color;
}

void CColor::Notify()
{
    if (m_target)
        m_target->OnChanged(m_user, *this);
}

void CColor::SetR(int32_t value)
{
    r = ClampChannel(value);
    Notify();
}

void CColor::SetG(int32_t value)
{
    g = ClampChannel(value);
    Notify();
}

void CColor::SetB(int32_t value)
{
    b = ClampChannel(value);
    Notify();
}

void CColor::SetA(int32_t value)
{
    a = ClampChannel(value);
    Notify();
}

// All four channels are stored before the single notification, so the target does not see a
// half-changed colour.
CColor& CColor::Set(int32_t red, int32_t green, int32_t blue, int32_t alpha)
{
    r = ClampChannel(red);
    g = ClampChannel(green);
    b = ClampChannel(blue);
    a = ClampChannel(alpha);
    Notify();
    return *this;
}

CColor& CColor::Set(const CColor& other)
{
    *this = other;
    Notify();
    return *this;
}

} // namespace Vireo
