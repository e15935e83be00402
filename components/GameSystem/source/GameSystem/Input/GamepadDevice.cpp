/*
 * Turns one polled pad state into a 0 to 1 strength per key id. Acquire creates the state, Poll
 * refreshes it together with the dead-zoned sticks, and GetInputValue looks a binding's key id up
 * in that snapshot. Before the first Acquire there is no state, so Poll does nothing and reads
 * report inactive.
 */
#include "GameSystem/Input/GamepadDevice.h"

#include <algorithm>
#include <cmath>

namespace Input
{
namespace
{
// Key ids of the game-pad controls.
enum EPadKey : uint8_t
{
    // The ids run on from 124 to 147 in this order. Inserting or moving an entry shifts the ones
    // after it, and key ids passed to Bind would then name other controls.
    E_PAD_RPADA = 124,
    E_PAD_RPADB,
    E_PAD_RPADX,
    E_PAD_RPADY,
    E_PAD_LTRIGGER,
    E_PAD_RTRIGGER,
    E_PAD_RSHOULDER,
    E_PAD_LSHOULDER,
    E_PAD_LPADUP,
    E_PAD_LPADDOWN,
    E_PAD_LPADLEFT,
    E_PAD_LPADRIGHT,
    E_PAD_LSTICKUP,
    E_PAD_LSTICKDOWN,
    E_PAD_LSTICKRIGHT,
    E_PAD_LSTICKLEFT,
    E_PAD_RSTICKUP,
    E_PAD_RSTICKDOWN,
    E_PAD_RSTICKRIGHT,
    E_PAD_RSTICKLEFT,
    E_PAD_LSTICKBUTTON,
    E_PAD_RSTICKBUTTON,
    E_PAD_START,
    E_PAD_BACK,
};

// Returns 0 for triggers, stick directions and foreign ids, so the caller must check for 0 before
// masking.
uint16_t PadButtonOf(uint8_t keyId)
{
    switch (keyId)
    {
    case E_PAD_RPADA:
        return NPlatform::kGamepadA;
    case E_PAD_RPADB:
        return NPlatform::kGamepadB;
    case E_PAD_RPADX:
        return NPlatform::kGamepadX;
    case E_PAD_RPADY:
        return NPlatform::kGamepadY;
    case E_PAD_RSHOULDER:
        return NPlatform::kGamepadRightShoulder;
    case E_PAD_LSHOULDER:
        return NPlatform::kGamepadLeftShoulder;
    case E_PAD_LPADUP:
        return NPlatform::kGamepadDpadUp;
    case E_PAD_LPADDOWN:
        return NPlatform::kGamepadDpadDown;
    case E_PAD_LPADLEFT:
        return NPlatform::kGamepadDpadLeft;
    case E_PAD_LPADRIGHT:
        return NPlatform::kGamepadDpadRight;
    case E_PAD_LSTICKBUTTON:
        return NPlatform::kGamepadLeftThumb;
    case E_PAD_RSTICKBUTTON:
        return NPlatform::kGamepadRightThumb;
    case E_PAD_START:
        return NPlatform::kGamepadStart;
    case E_PAD_BACK:
        return NPlatform::kGamepadBack;
    default:
        return 0;
    }
}

// A stick direction: the dead-zoned component when the raw value leans that way.
float StickDirection(int16_t raw, bool positive, float deadZoned)
{
    // The result keeps its sign: a stick pushed fully left has raw X -32767 and gives -1 for left
    // and 0 for right. GetInputValue drops the sign afterwards.
    return (positive ? raw > 0 : raw < 0) ? deadZoned : 0.0f;
}

float PadValueOf(const CGamepad::SState& state, uint8_t keyId)
{
    const NPlatform::SGamepadState& pad = state.pad;
    switch (keyId)
    {
    case E_PAD_LTRIGGER:
        return pad.leftTrigger / 255.0f;
    case E_PAD_RTRIGGER:
        return pad.rightTrigger / 255.0f;
    case E_PAD_LSTICKUP:
        return StickDirection(pad.thumbLY, true, state.sticks[1]);
    case E_PAD_LSTICKDOWN:
        return StickDirection(pad.thumbLY, false, state.sticks[1]);
    case E_PAD_LSTICKRIGHT:
        return StickDirection(pad.thumbLX, true, state.sticks[0]);
    case E_PAD_LSTICKLEFT:
        return StickDirection(pad.thumbLX, false, state.sticks[0]);
    case E_PAD_RSTICKUP:
        return StickDirection(pad.thumbRY, true, state.sticks[3]);
    case E_PAD_RSTICKDOWN:
        return StickDirection(pad.thumbRY, false, state.sticks[3]);
    case E_PAD_RSTICKRIGHT:
        return StickDirection(pad.thumbRX, true, state.sticks[2]);
    case E_PAD_RSTICKLEFT:
        return StickDirection(pad.thumbRX, false, state.sticks[2]);
    default:
    {
        const uint16_t bit = PadButtonOf(keyId);
        return bit && (pad.buttons & bit) ? 1.0f : 0.0f;
    }
    }
}
} // namespace

void CGamepad::ApplyDeadZone(int16_t rawX, int16_t rawY, float& x, float& y)
{
    const float fx = static_cast<float>(rawX) / 32767.0f;
    const float fy = static_cast<float>(rawY) / 32767.0f;
    const float angle = std::atan2(fy, fx);
    const float magnitude = std::sqrt(fx * fx + fy * fy);
    // Rescales so that output starts from 0 at the edge of the zone: raw (16384, 0) has magnitude
    // 0.5 and gives (0.5 - 0.2) / 0.8 = 0.375.
    float scaled = (magnitude - 0.2f) / 0.8f;
    // Without this a magnitude of 0.1 would give -0.125 and point the stick the opposite way.
    if (!(scaled > 0.0f))
        scaled = 0.0f;
    x = std::cos(angle) * scaled;
    y = std::sin(angle) * scaled;
}

void CGamepad::Acquire(const void* /*window*/)
{
    // Acquiring again keeps the existing state, so the connected flag survives and Poll sees no
    // false new connection.
    if (!m_state)
        m_state = std::make_unique<SState>();
    m_state->userIndex = GetIndex();
}

void CGamepad::Poll()
{
    if (!m_state)
        return;
    SState& state = *m_state;
    const bool wasConnected = state.connected;
    state.connected = NPlatform::GetGamepadState(state.userIndex, state.pad) == NPlatform::kGamepadSuccess;
    // Both edge flags are recomputed on each poll, so they hold for one poll only.
    state.justDisconnected = wasConnected && !state.connected;
    state.justConnected = !wasConnected && state.connected;
    // The sticks keep their last values here; GetInputValue tests IsConnected first, so they are
    // not reported.
    if (!state.connected)
        return;
    ApplyDeadZone(state.pad.thumbLX, state.pad.thumbLY, state.sticks[0], state.sticks[1]);
    ApplyDeadZone(state.pad.thumbRX, state.pad.thumbRY, state.sticks[2], state.sticks[3]);
}

void CGamepad::MakeInputCode(SInputRecord& record, uint32_t elementClass, uint32_t element) const
{
    // The element is passed through without the base's search of enumerated objects, since
    // PadValueOf goes by key id.
    record = MakeRecord(elementClass, element);
}

bool CGamepad::GetInputValue(const SInputRecord& input, float& value) const
{
    if (!input.HasElement() || !IsConnected())
        return false;
    const float raw = PadValueOf(*m_state, input.keyId);
    if (raw == 0.0f)
        return false;
    // Left and down arrive negative, and a full diagonal gives about 1.07 per axis, so both are
    // brought into the 0 to 1 range.
    value = std::min(std::fabs(raw), 1.0f);
    return true;
}
} // namespace Input
