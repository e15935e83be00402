#pragma once
#include <cstdint>

namespace NPlatform
{
// Game pads by user index (0 to 3), read as one state record per call. No
// hardware here: tests connect pads and set their state. Main thread only.

constexpr uint32_t kGamepadUsers = 4;
constexpr uint32_t kGamepadSuccess = 0;
constexpr uint32_t kGamepadNotConnected = 1167;

// Button bits.
constexpr uint16_t kGamepadDpadUp = 0x0001;
constexpr uint16_t kGamepadDpadDown = 0x0002;
constexpr uint16_t kGamepadDpadLeft = 0x0004;
constexpr uint16_t kGamepadDpadRight = 0x0008;
constexpr uint16_t kGamepadStart = 0x0010;
constexpr uint16_t kGamepadBack = 0x0020;
constexpr uint16_t kGamepadLeftThumb = 0x0040;
constexpr uint16_t kGamepadRightThumb = 0x0080;
constexpr uint16_t kGamepadLeftShoulder = 0x0100;
constexpr uint16_t kGamepadRightShoulder = 0x0200;
constexpr uint16_t kGamepadA = 0x1000;
constexpr uint16_t kGamepadB = 0x2000;
constexpr uint16_t kGamepadX = 0x4000;
constexpr uint16_t kGamepadY = 0x8000;

struct SGamepadState
{
    // Changes whenever the rest of the record changes.
    uint32_t packetNumber = 0;
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};

// kGamepadSuccess and the state when the pad of that user is connected,
// else kGamepadNotConnected (the state is then left as it was).
uint32_t GetGamepadState(uint32_t userIndex, SGamepadState& state);

// --- Simulated pads, set by tests ------------------------------------------

// Connects the pad (when it was not) and gives it this state; the packet
// number is advanced here.
void SetGamepadState(uint32_t userIndex, const SGamepadState& state);
void DisconnectGamepad(uint32_t userIndex);
void ResetGamepads();
} // namespace NPlatform
