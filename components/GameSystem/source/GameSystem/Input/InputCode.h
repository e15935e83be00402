#pragma once
#include <cstdint>

namespace Input
{
// An input code: element (bits 0-11, 0xFFF none), device kind (12-15), element
// class (16-19), device index (20-23), and in the top byte all ones when a
// device made it or the action id in a binding.
enum EDeviceKind : uint32_t
{
    E_DEVICE_ANY = 0,
    E_DEVICE_KEYBOARD = 1,
    E_DEVICE_MOUSE = 2,
    E_DEVICE_JOYSTICK = 3,
    E_DEVICE_GAMEPAD = 4,
    E_DEVICE_STORAGE = 5,
    E_DEVICE_HEADTRACKER = 8,
};

enum EElementClass : uint32_t
{
    E_CLASS_BUTTON = 0,
    E_CLASS_ANALOG_BUTTON = 1,
    E_CLASS_AXIS_NEGATIVE = 2,
    E_CLASS_AXIS_POSITIVE = 3,
    E_CLASS_POV_UP = 4,
    E_CLASS_POV_DOWN = 5,
    E_CLASS_POV_LEFT = 6,
    E_CLASS_POV_RIGHT = 7,
};

constexpr uint32_t kNoElement = 0xFFF;
constexpr uint8_t kNoKeyId = 255;

constexpr uint32_t MakeInputCode(uint32_t deviceIndex, uint32_t elementClass, uint32_t kind, uint32_t element,
                                 uint32_t top = 0xFF)
{
    return (top & 0xFF) << 24 | (deviceIndex & 0xF) << 20 | (elementClass & 0xF) << 16 | (kind & 0xF) << 12 |
           (element & 0xFFF);
}

// The 8-byte input record: a code, then a key id (255 when none) and three
// zero bytes. A binding record keeps the action id in the code's top byte.
struct SInputRecord
{
    uint32_t code = MakeInputCode(0, 0, 0, kNoElement);
    uint8_t keyId = kNoKeyId;
    uint8_t reserved[3] = {};

    uint32_t Element() const { return code & 0xFFF; }
    uint32_t Kind() const { return (code >> 12) & 0xF; }
    uint32_t Class() const { return (code >> 16) & 0xF; }
    uint32_t DeviceIndex() const { return (code >> 20) & 0xF; }
    uint32_t ActionId() const { return code >> 24; }
    bool HasElement() const { return Element() != kNoElement; }
};
static_assert(sizeof(SInputRecord) == 8);

// What gameplay reads of an action each frame, one per action and player slot.
struct SActionState
{
    // Frame in which the current press began, 0 while up.
    uint32_t firstFrame = 0;
    uint32_t updateFrame = 0;
    float value = 0.0f;
    float previousValue = 0.0f;
    bool pressed = false;
    bool analog = false;
    bool mouseMovement = false;
    // Pressed in the previous frame: a release shows one frame later.
    bool heldOver = false;
    float heldTime = 0.0f;
    // The held time of the press that just ended, for one frame.
    float lastHeldTime = 0.0f;
};
} // namespace Input
