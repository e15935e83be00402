#pragma once
#include "GameSystem/Input/InputDevice.h"

#include <array>

namespace Input
{
// A joystick in the extended state format: six axes and two sliders, four
// point-of-view hats and up to 128 buttons, of which the first 32 bind.
class CJoystick : public CInputDevice
{
public:
    CJoystick(uint32_t index, const std::string& name) : CInputDevice(E_DEVICE_JOYSTICK, index, name) {}

    void Acquire(const void* window) override;
    void Poll() override;
    bool GetInputValue(const SInputRecord& input, float& value) const override;

private:
    int32_t ReadInt32(uint32_t offset) const;

    std::array<uint8_t, NPlatform::kJoystickStateSize> m_state{};
};
} // namespace Input
