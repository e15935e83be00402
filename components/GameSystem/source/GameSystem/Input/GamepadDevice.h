#pragma once
#include "GameSystem/Input/InputDevice.h"

#include "platform/Input/Gamepad.h"

#include <memory>

namespace Input
{
// A game pad read through the game-pad layer by user index (the device
// index). Bindings pick the control they read by their key id; the element
// of a code only tells a binding from none.
class CGamepad : public CInputDevice
{
public:
    struct SState
    {
        NPlatform::SGamepadState pad;
        bool connected = false;
        bool justDisconnected = false;
        bool justConnected = false;
        uint32_t userIndex = 0;
        // Sticks after the radial dead zone: left X, Y, right X, Y.
        float sticks[4] = {};
    };

    CGamepad(uint32_t index, const std::string& name) : CInputDevice(E_DEVICE_GAMEPAD, index, name) {}

    void Acquire(const void* window) override;
    void Poll() override;
    void MakeInputCode(SInputRecord& record, uint32_t elementClass, uint32_t element) const override;
    bool GetInputValue(const SInputRecord& input, float& value) const override;

    const SState* GetState() const { return m_state.get(); }
    bool IsConnected() const { return m_state && m_state->connected; }

    // The radial dead zone: magnitude below 0.2 is nothing, above it scales
    // by 1/0.8 without a limit (a full diagonal reaches about 1.52).
    static void ApplyDeadZone(int16_t rawX, int16_t rawY, float& x, float& y);

private:
    std::unique_ptr<SState> m_state;
};
} // namespace Input
