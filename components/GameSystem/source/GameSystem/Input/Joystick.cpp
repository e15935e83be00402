/*
 * Reads a joystick as one block of bytes and answers binding queries from it. Acquire rewrites the
 * enumerated objects so that their element numbers are byte offsets into that block, then sets
 * range and dead zone per axis. Poll replaces the block when a read succeeds, and GetInputValue
 * picks axis, hat or button decoding by the offset alone.
 */
#include "GameSystem/Input/Joystick.h"

#include <algorithm>
#include <cstring>

namespace Input
{
using NPlatform::EInputResult;

namespace
{
// Hat directions in hundredths of a degree that count for each class.
bool HatPointsTo(uint32_t elementClass, uint32_t direction)
{
    // Only the eight exact directions count, and a diagonal counts for both its neighbours: 4500
    // is up and right. Any other number, such as -1 read as unsigned, matches no class.
    switch (elementClass)
    {
    case E_CLASS_POV_UP:
        return direction == 0 || direction == 4500 || direction == 31500;
    case E_CLASS_POV_DOWN:
        return direction == 13500 || direction == 18000 || direction == 22500;
    case E_CLASS_POV_LEFT:
        return direction == 22500 || direction == 27000 || direction == 31500;
    case E_CLASS_POV_RIGHT:
        return direction == 4500 || direction == 9000 || direction == 13500;
    default:
        return false;
    }
}
} // namespace

void CJoystick::Acquire(const void* window)
{
    if (!m_handle)
        return;
    // The loop below overwrites the elements this stores: axis 2 becomes offset 8, hat 1 becomes
    // 36 and button 5 becomes 53.
    EnumerateObjects(NPlatform::kEnumAllObjects);
    // Elements are offsets in the extended state, whatever the device says.
    for (SDeviceObject& object : m_objects)
        object.element = object.group == 1   ? 4 * object.instance
                         : object.group == 2 ? 32 + 4 * object.instance
                                             : 48 + object.instance;
    for (const SDeviceObject& object : m_objects)
    {
        if (object.group != 1)
            continue;
        const int32_t minimum = static_cast<int32_t>(m_rangeMinimum);
        const int32_t maximum = static_cast<int32_t>(m_rangeMaximum);
        // When the device refuses the range, its own is taken over. The members are shared, so
        // that range is also what the axes after it are asked for.
        if (m_handle->SetRange(object.element, minimum, maximum) != EInputResult::Ok)
        {
            int32_t deviceMinimum = 0;
            int32_t deviceMaximum = 0;
            if (m_handle->GetRange(object.element, deviceMinimum, deviceMaximum) == EInputResult::Ok)
            {
                m_rangeMinimum = static_cast<float>(deviceMinimum);
                m_rangeMaximum = static_cast<float>(deviceMaximum);
            }
        }
        // A twelfth of the range: 0 to 65535 gives 5461. The clamp below matters for a reversed
        // range, as a negative float must not be converted to unsigned.
        const float deadZone = (m_rangeMaximum - m_rangeMinimum) / 12.0f;
        m_handle->SetDeadZone(object.element, static_cast<uint32_t>(std::max(deadZone, 0.0f)));
    }
    CInputDevice::Acquire(window);
}

void CJoystick::Poll()
{
    if (!m_handle)
        return;
    if (m_handle->Poll() == EInputResult::NotAcquired)
    {
        MarkLostAndAcquire();
        return;
    }
    // Read aside, so a failed read keeps the last good state for GetInputValue.
    std::array<uint8_t, NPlatform::kJoystickStateSize> state;
    if (ReadState(state.data(), state.size()))
        m_state = state;
}

// Copies the bytes, so the offset need not be aligned; the caller keeps offset + 4 within the
// state.
int32_t CJoystick::ReadInt32(uint32_t offset) const
{
    int32_t value = 0;
    std::memcpy(&value, m_state.data() + offset, sizeof(value));
    return value;
}

bool CJoystick::GetInputValue(const SInputRecord& input, float& value) const
{
    const uint32_t element = input.Element();
    const uint32_t elementClass = input.Class();
    if (element <= 20)
    {
        // Maps 0..65535 to about -1..1 with 32768 as the centre. A raw 49152 gives 0.5 and, past
        // the 0.2 threshold, a value of 0.375; for the negative class, 16384 gives the same.
        float axis = static_cast<float>(ReadInt32(element)) * (1.0f / 32768.0f) - 1.0f;
        if (elementClass == E_CLASS_AXIS_NEGATIVE)
            axis = -axis;
        if (axis <= 0.2f)
        {
            value = 0.0f;
            return false;
        }
        value = axis > 0.9f ? 1.0f : std::clamp((axis - 0.2f) / 0.8f, 0.0f, 1.0f);
        return true;
    }
    if (element >= 32 && element < 48)
    {
        // A hat is a whole 32-bit field; an element inside one reads nothing.
        if ((element - 32) % 4 != 0)
            return false;
        if (!HatPointsTo(elementClass, static_cast<uint32_t>(ReadInt32(element))))
            return false;
        value = 1.0f;
        return true;
    }
    if (element >= 48 && element < 80)
    {
        const uint8_t button = m_state[element];
        if (!(button & 0x80))
            return false;
        // Other classes get a graded value from the byte: 0x80 gives 96/223, about 0.43, and 255
        // gives 1.0.
        value = elementClass == E_CLASS_BUTTON ? 1.0f : (static_cast<float>(button) - 32.0f) / 223.0f;
        return true;
    }
    return false;
}
} // namespace Input
