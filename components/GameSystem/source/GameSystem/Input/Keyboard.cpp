/*
 * Copies the whole key table once per poll and answers queries from the copy, so every binding
 * checked after a poll sees the same moment.
 */
#include "GameSystem/Input/Keyboard.h"

namespace Input
{
void CKeyboard::Poll()
{
    if (!m_handle)
        return;
    // Read aside, so that a failed read leaves the previous state in place.
    std::array<uint8_t, NPlatform::kKeyboardStateSize> keys;
    const NPlatform::EInputResult result = m_handle->GetDeviceState(keys.data(), keys.size());
    if (result == NPlatform::EInputResult::Ok)
    {
        m_keys = keys;
        m_lost = false;
        return;
    }
    // Other errors leave both the keys and the lost flag as they were.
    if (result == NPlatform::EInputResult::NotAcquired || result == NPlatform::EInputResult::InputLost)
        MarkLostAndAcquire();
}

bool CKeyboard::GetInputValue(const SInputRecord& input, float& value) const
{
    if (!input.HasElement() || input.Element() >= m_keys.size())
        return false;
    if (!(m_keys[input.Element()] & 0x80))
        return false;
    value = 1.0f;
    return true;
}

// With several keys down the lowest scan code wins; with none, the record carries no element.
SInputRecord CKeyboard::GetActiveInput() const
{
    for (uint32_t scanCode = 0; scanCode < m_keys.size(); ++scanCode)
        if (m_keys[scanCode] & 0x80)
            return MakeRecord(E_CLASS_BUTTON, scanCode);
    return MakeRecord(E_CLASS_BUTTON, kNoElement);
}
} // namespace Input
