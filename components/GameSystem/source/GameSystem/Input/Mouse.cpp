/*
 * Reads a mouse in two ways on each poll: a state block for the buttons and a queue of buffered
 * events for movement. Poll sums the events per axis, and GetInputValue turns that sum into a 0 to
 * 1 value for one direction. GetActiveInput tries the enumerated objects through the same
 * GetInputValue, so it reports just what a binding would see.
 */
#include "GameSystem/Input/Mouse.h"

#include <algorithm>

namespace Input
{
using NPlatform::EInputResult;

void CMouse::Acquire(const void* window)
{
    if (!m_handle)
        return;
    EnumerateObjects(NPlatform::kEnumButtons | NPlatform::kEnumAxes);
    m_handle->SetRelativeAxisMode(true);
    m_handle->SetBufferSize(kBufferedEvents);
    // The offsets of X, Y and wheel. One range is kept for the device, that of the last axis that
    // answers.
    for (uint32_t offset : {0u, 4u, 8u})
    {
        int32_t minimum = 0;
        int32_t maximum = 0;
        if (m_handle->GetRange(offset, minimum, maximum) == EInputResult::Ok)
        {
            m_rangeMinimum = static_cast<float>(minimum);
            m_rangeMaximum = static_cast<float>(maximum);
        }
    }
    CInputDevice::Acquire(window);
}

void CMouse::Poll()
{
    if (!m_handle)
        return;
    if (m_handle->Poll() == EInputResult::NotAcquired)
    {
        MarkLostAndAcquire();
        return;
    }
    std::array<uint8_t, NPlatform::kMouseStateSize> state;
    if (ReadState(state.data(), state.size()))
        m_state = state;

    NPlatform::SInputEvent events[kBufferedEvents];
    // In and out: the room in the array going in, the number of events coming back.
    uint32_t count = kBufferedEvents;
    EInputResult result = m_handle->GetDeviceData(events, count);
    if (result == EInputResult::InputLost)
    {
        m_handle->Unacquire();
        m_handle->Acquire();
        // The failed call may have changed the count, so it is set again before the single retry.
        count = kBufferedEvents;
        result = m_handle->GetDeviceData(events, count);
    }
    // Without a good result the array holds nothing usable, so the frame gets no movement.
    if (result != EInputResult::Ok)
        count = 0;
    std::fill(std::begin(m_movement), std::end(m_movement), 0);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t offset = events[i].offset;
        // Button events share the queue and are skipped; buttons come from the state block.
        if (offset == 0 || offset == 4 || offset == 8)
            m_movement[offset / 4] += events[i].data;
    }
}

bool CMouse::GetInputValue(const SInputRecord& input, float& value) const
{
    const uint32_t element = input.Element();
    // Offsets 0 to 11 are the three 32-bit axes; buttons start at 12.
    if (element > 11)
    {
        if (element >= m_state.size() || !(m_state[element] & 0x80))
            return false;
        value = 1.0f;
        return true;
    }
    if (element != 0 && element != 4 && element != 8)
        return false;
    // A movement of 16 gives 0.25 and 64 or more gives 1.0. Movement against the asked direction
    // is negative and reads as inactive, while a single step (about 0.016) still passes the 0.01
    // test.
    int32_t movement = m_movement[element / 4];
    if (input.Class() == E_CLASS_AXIS_NEGATIVE)
        movement = -movement;
    float result = 0.0f;
    if (movement >= 65)
        result = 1.0f;
    else if (movement > 0)
        result = static_cast<float>(movement) / 64.0f;
    value = result;
    return result > 0.01f;
}

SInputRecord CMouse::GetActiveInput() const
{
    float value = 0.0f;
    for (const SDeviceObject& object : m_objects)
    {
        if (object.group == 0)
        {
            const SInputRecord button = MakeRecord(E_CLASS_BUTTON, object.element);
            if (GetInputValue(button, value))
                return button;
            continue;
        }
        // Both directions are tried, as an axis answers only for the direction it moved in.
        for (uint32_t elementClass : {E_CLASS_AXIS_NEGATIVE, E_CLASS_AXIS_POSITIVE})
        {
            const SInputRecord axis = MakeRecord(elementClass, object.element);
            if (GetInputValue(axis, value))
                return axis;
        }
    }
    return MakeRecord(E_CLASS_BUTTON, kNoElement);
}
} // namespace Input
