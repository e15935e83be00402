/*
 * Holds one simulated record per user index in a static array, which the setters change and
 * GetGamepadState copies out.
 */
#include "platform/Input/Gamepad.h"

#include <array>

namespace NPlatform
{
namespace
{
struct SSimulatedPad
{
    bool connected = false;
    SGamepadState state;
};

std::array<SSimulatedPad, kGamepadUsers>& SimulatedPads()
{
    static std::array<SSimulatedPad, kGamepadUsers> pads;
    return pads;
}
} // namespace

uint32_t GetGamepadState(uint32_t userIndex, SGamepadState& state)
{
    if (userIndex >= kGamepadUsers || !SimulatedPads()[userIndex].connected)
        return kGamepadNotConnected;
    state = SimulatedPads()[userIndex].state;
    return kGamepadSuccess;
}

void SetGamepadState(uint32_t userIndex, const SGamepadState& state)
{
    if (userIndex >= kGamepadUsers)
        return;
    SSimulatedPad& pad = SimulatedPads()[userIndex];
    // Taken before the copy below overwrites the stored number with the caller's. It advances even
    // for an equal state, and goes on counting after a disconnect.
    const uint32_t packet = pad.state.packetNumber + 1;
    pad.connected = true;
    pad.state = state;
    pad.state.packetNumber = packet;
}

void DisconnectGamepad(uint32_t userIndex)
{
    if (userIndex < kGamepadUsers)
        SimulatedPads()[userIndex].connected = false;
}

// Also sets the packet numbers back to 0.
void ResetGamepads() { SimulatedPads() = {}; }
} // namespace NPlatform
