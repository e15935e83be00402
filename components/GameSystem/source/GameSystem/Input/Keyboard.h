#pragma once
#include "GameSystem/Input/InputDevice.h"

#include <array>

namespace Input
{
// A keyboard: 256 key bytes by scan code, a key down when its high bit is set.
class CKeyboard : public CInputDevice
{
public:
    CKeyboard(uint32_t index, const std::string& name) : CInputDevice(E_DEVICE_KEYBOARD, index, name) {}

    void Poll() override;
    bool GetInputValue(const SInputRecord& input, float& value) const override;
    SInputRecord GetActiveInput() const override;

private:
    std::array<uint8_t, NPlatform::kKeyboardStateSize> m_keys{};
};
} // namespace Input
