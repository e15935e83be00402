#pragma once
#include "GameSystem/Input/InputDevice.h"

#include <array>

namespace Input
{
// A mouse: eight buttons and relative X, Y and wheel movement, summed per
// frame from buffered movement events.
class CMouse : public CInputDevice
{
public:
    static constexpr uint32_t kBufferedEvents = 8;

    CMouse(uint32_t index, const std::string& name) : CInputDevice(E_DEVICE_MOUSE, index, name) {}

    void Acquire(const void* window) override;
    void Poll() override;
    bool GetInputValue(const SInputRecord& input, float& value) const override;
    SInputRecord GetActiveInput() const override;

    // This frame's movement: X, Y and wheel.
    int32_t GetMovement(uint32_t axis) const { return axis < 3 ? m_movement[axis] : 0; }

private:
    std::array<uint8_t, NPlatform::kMouseStateSize> m_state{};
    int32_t m_movement[3] = {};
};
} // namespace Input
