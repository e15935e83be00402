/*
 * Checks how the kinds of device turn raw platform state into input values, mostly by asking the
 * device itself instead of going through an action map. A test adds devices, creates them through
 * the manager, sets raw state and runs Frame, because a device answers from the state it read in
 * the last update. Value then builds the code a binding would carry and returns whether that input
 * is active and how strong it is. Many tests feed a table of cases to one device, so absolute
 * state such as axes and hats carries over from case to case, while mouse movement starts anew
 * with each frame.
 */
#include "InputTestSupport.h"

#include "GameSystem/Input/GamepadDevice.h"
#include "GameSystem/Input/Joystick.h"
#include "GameSystem/Input/Mouse.h"

#include <cmath>

namespace
{
using namespace Input;
using NPlatform::SInputGuid;

class InputDevicesTest : public InputFixture
{
protected:
    // The result of the lookup is dereferenced unchecked: CreateDevices must have succeeded
    // before, and a device of this kind must exist.
    CInputDevice& Device(uint32_t kind)
    {
        return *m_manager->FindDevice(kind, 0, CInputActionMap::E_FIND_NTH);
    }

    // Asks the device directly, as a binding with that code and key id would.
    static bool Value(const CInputDevice& device, uint32_t elementClass, uint32_t element, float& value,
                      uint8_t keyId = kNoKeyId)
    {
        SInputRecord input;
        input.code = MakeInputCode(device.GetIndex(), elementClass, device.GetKind(), element);
        input.keyId = keyId;
        // Cleared first, so that an inactive input reads as 0 even if the device leaves the value
        // untouched.
        value = 0.0f;
        return device.GetInputValue(input, value);
    }
};

TEST_F(InputDevicesTest, MouseMovementScalesBy64AndSplitsByDirection)
{
    const SInputGuid mouse = AddDevice(NPlatform::kInputDeviceTypeMouse, "Mouse");
    ASSERT_TRUE(m_manager->CreateDevices());
    const CInputDevice& device = Device(E_DEVICE_MOUSE);
    // Movement arrives as relative events in a buffer of limited size, both set up when the device
    // is created.
    EXPECT_TRUE(NPlatform::GetInputDeviceSettings(mouse).relativeAxes);
    EXPECT_EQ(NPlatform::GetInputDeviceSettings(mouse).bufferSize, CMouse::kBufferedEvents);

    struct SCase
    {
        int32_t dx, dy, wheel;
        uint32_t elementClass, element;
        bool active;
        float value;
    };
    // The value is the size of the movement divided by 64 and cut off at 1: 32 gives 0.5, -16
    // gives 0.25 in the negative class, and 200 gives 1. Elements are byte offsets of four-byte
    // fields, X at 0, Y at 4 and the wheel at 8, so offset 2 names no axis.
    const SCase cases[] = {
        {32, 0, 0, E_CLASS_AXIS_POSITIVE, 0, true, 0.5f},
        {32, 0, 0, E_CLASS_AXIS_NEGATIVE, 0, false, 0.0f},
        {-16, 0, 0, E_CLASS_AXIS_NEGATIVE, 0, true, 0.25f},
        {0, 200, 0, E_CLASS_AXIS_POSITIVE, 4, true, 1.0f},
        {0, 64, 0, E_CLASS_AXIS_POSITIVE, 4, true, 1.0f},
        {0, 0, -120, E_CLASS_AXIS_NEGATIVE, 8, true, 1.0f},
        {0, 0, 0, E_CLASS_AXIS_POSITIVE, 0, false, 0.0f},
        {32, 0, 0, E_CLASS_AXIS_POSITIVE, 2, false, 0.0f}, // inside the X field
    };
    for (const SCase& test : cases)
    {
        NPlatform::MoveMouse(mouse, test.dx, test.dy, test.wheel);
        Frame();
        float value = 0.0f;
        EXPECT_EQ(Value(device, test.elementClass, test.element, value), test.active)
            << test.dx << "," << test.dy;
        EXPECT_FLOAT_EQ(value, test.value);
    }
}

TEST_F(InputDevicesTest, MouseSumsAtMostEightBufferedEventsPerFrame)
{
    const SInputGuid mouse = AddDevice(NPlatform::kInputDeviceTypeMouse, "Mouse");
    ASSERT_TRUE(m_manager->CreateDevices());
    for (int i = 0; i < 12; ++i)
        NPlatform::MoveMouse(mouse, 1, 0, 0);
    Frame();
    const auto& device = static_cast<const CMouse&>(Device(E_DEVICE_MOUSE));
    // Twelve events of one unit each were sent, but one read takes at most eight of them.
    EXPECT_EQ(device.GetMovement(0), 8);
    Frame();
    // The other four are dropped, not carried over; otherwise the mouse would still move by 4 in
    // this frame.
    EXPECT_EQ(device.GetMovement(0), 0);

    // Buttons follow the 12 bytes of axes; the active input names the first.
    NPlatform::SetMouseButton(mouse, 2, true);
    Frame();
    float value = 0.0f;
    EXPECT_TRUE(Value(device, E_CLASS_BUTTON, 14, value));
    EXPECT_EQ(device.GetActiveInput().Element(), 14u);
    NPlatform::SetMouseButton(mouse, 2, false);
    NPlatform::MoveMouse(mouse, 0, -40, 0);
    Frame();
    const SInputRecord active = device.GetActiveInput();
    // With the button up, the active input falls back to an axis that moved: Y at offset 4, in the
    // negative class because the movement was -40.
    EXPECT_EQ(active.Element(), 4u);
    EXPECT_EQ(active.Class(), static_cast<uint32_t>(E_CLASS_AXIS_NEGATIVE));
}

TEST_F(InputDevicesTest, CodesNameTheNthElementOfTheClassGroup)
{
    AddDevice(NPlatform::kInputDeviceTypeKeyboard, "Keyboard");
    AddDevice(NPlatform::kInputDeviceTypeMouse, "Mouse");
    AddDevice(NPlatform::kInputDeviceTypeJoystick, "Stick", 8, 20, 2);
    ASSERT_TRUE(m_manager->CreateDevices());

    struct SCase
    {
        uint32_t kind, elementClass, number, element;
    };
    // The number counts within a class, and the device turns it into an offset. Joystick axis 3 is
    // 3 * 4 = 12, hat 1 is 32 + 4 = 36 and button 4 is 48 + 4 = 52. A number past the end of its
    // group, such as hat 2 on this stick, gives kNoElement, as does the disk, which has no
    // buttons.
    const SCase cases[] = {
        {E_DEVICE_KEYBOARD, E_CLASS_BUTTON, 0x39, 0x39},   {E_DEVICE_MOUSE, E_CLASS_BUTTON, 1, 13},
        {E_DEVICE_MOUSE, E_CLASS_AXIS_NEGATIVE, 2, 8},     {E_DEVICE_MOUSE, E_CLASS_BUTTON, 8, kNoElement},
        {E_DEVICE_JOYSTICK, E_CLASS_AXIS_POSITIVE, 3, 12}, {E_DEVICE_JOYSTICK, E_CLASS_POV_LEFT, 1, 36},
        {E_DEVICE_JOYSTICK, E_CLASS_ANALOG_BUTTON, 4, 52}, {E_DEVICE_JOYSTICK, E_CLASS_POV_UP, 2, kNoElement},
        {E_DEVICE_GAMEPAD, E_CLASS_BUTTON, 5, 5},          {E_DEVICE_STORAGE, E_CLASS_BUTTON, 0, kNoElement},
    };
    for (const SCase& test : cases)
    {
        SInputRecord record;
        Device(test.kind).MakeInputCode(record, test.elementClass, test.number);
        EXPECT_EQ(record.code, MakeInputCode(0, test.elementClass, test.kind, test.element))
            << "kind " << test.kind << " number " << test.number;
        EXPECT_EQ(record.keyId, kNoKeyId);
    }
    EXPECT_EQ(Device(E_DEVICE_KEYBOARD).GetInputName(0x39), L"Space");
    EXPECT_EQ(Device(E_DEVICE_JOYSTICK).GetInputName(4), L"Y Axis");
    // The pad gives an empty name for its element, unlike the keyboard and the joystick.
    EXPECT_EQ(Device(E_DEVICE_GAMEPAD).GetInputName(0), L"");
}

TEST_F(InputDevicesTest, JoystickAxesHatsAndButtons)
{
    NPlatform::SInputDeviceDescription description;
    description.type = NPlatform::kInputDeviceTypeJoystick;
    description.name = "Stick";
    description.axes = 6;
    description.buttons = 32;
    description.hats = 1;
    description.effects = {{{1, 2}, 0x1, "Constant force"}, {{1, 3}, 0x2, "Sine"}};
    const SInputGuid stick = NPlatform::AddInputDevice(description);
    ASSERT_TRUE(m_manager->CreateDevices());
    const CInputDevice& device = Device(E_DEVICE_JOYSTICK);
    EXPECT_EQ(device.GetEffects().size(), 2u);
    // Every axis gets the 0..65535 range and a twelfth of it as dead zone.
    const NPlatform::SInputDeviceSettings settings = NPlatform::GetInputDeviceSettings(stick);
    for (int axis = 0; axis < 6; ++axis)
    {
        EXPECT_EQ(settings.rangeMaximum[axis], 65535);
        // 65535 / 12 is 5461.25, cut to a whole number.
        EXPECT_EQ(settings.deadZones[axis], 5461u);
    }

    struct SCase
    {
        uint32_t axis;
        int32_t raw;
        uint32_t elementClass;
        bool active;
        float value;
    };
    // The centre is 32767.5, and the inner fifth of the way out counts as nothing. Raw 52428 lies
    // 0.6 out, which gives (0.6 - 0.2) / 0.8 = 0.5; 13107 is the same on the other side. Raw 39321
    // lies exactly 0.2 out and is still inactive.
    const SCase axisCases[] = {
        {0, 52428, E_CLASS_AXIS_POSITIVE, true, 0.5f},  {0, 52428, E_CLASS_AXIS_NEGATIVE, false, 0.0f},
        {1, 39321, E_CLASS_AXIS_POSITIVE, false, 0.0f}, {1, 65535, E_CLASS_AXIS_POSITIVE, true, 1.0f},
        {2, 0, E_CLASS_AXIS_NEGATIVE, true, 1.0f},      {5, 13107, E_CLASS_AXIS_NEGATIVE, true, 0.5f},
    };
    for (const SCase& test : axisCases)
    {
        NPlatform::SetJoystickAxis(stick, test.axis, test.raw);
        Frame();
        float value = 0.0f;
        EXPECT_EQ(Value(device, test.elementClass, test.axis * 4, value), test.active) << test.raw;
        EXPECT_NEAR(value, test.value, 1e-4f) << test.raw;
    }
    float value = 0.0f;
    // Offset 24 comes right after the six axes of four bytes each and is not readable as an axis.
    EXPECT_FALSE(Value(device, E_CLASS_AXIS_POSITIVE, 24, value)); // slider

    struct SHatCase
    {
        uint32_t direction;
        bool up, down, left, right;
    };
    // Directions are hundredths of a degree, clockwise from up. Diagonals count for both
    // neighbours, 0xFFFFFFFF is the centred hat, and an angle between the eight steps, such as
    // 1000, matches none and is not rounded to up.
    const SHatCase hatCases[] = {
        {0, true, false, false, false},           {4500, true, false, false, true},
        {9000, false, false, false, true},        {13500, false, true, false, true},
        {18000, false, true, false, false},       {22500, false, true, true, false},
        {27000, false, false, true, false},       {31500, true, false, true, false},
        {0xFFFFFFFF, false, false, false, false}, {1000, false, false, false, false},
    };
    for (const SHatCase& test : hatCases)
    {
        NPlatform::SetJoystickHat(stick, 0, test.direction);
        Frame();
        EXPECT_EQ(Value(device, E_CLASS_POV_UP, 32, value), test.up) << test.direction;
        EXPECT_EQ(Value(device, E_CLASS_POV_DOWN, 32, value), test.down) << test.direction;
        EXPECT_EQ(Value(device, E_CLASS_POV_LEFT, 32, value), test.left) << test.direction;
        EXPECT_EQ(Value(device, E_CLASS_POV_RIGHT, 32, value), test.right) << test.direction;
    }

    NPlatform::SetJoystickButton(stick, 3, 0xFF);
    // Too weak to count as a plain button, as the check of element 52 shows.
    NPlatform::SetJoystickButton(stick, 4, 0x40);
    NPlatform::SetJoystickButton(stick, 31, 0x80);
    Frame();
    EXPECT_TRUE(Value(device, E_CLASS_BUTTON, 51, value));
    EXPECT_FLOAT_EQ(value, 1.0f);
    EXPECT_TRUE(Value(device, E_CLASS_ANALOG_BUTTON, 51, value));
    EXPECT_FLOAT_EQ(value, 1.0f);
    EXPECT_TRUE(Value(device, E_CLASS_ANALOG_BUTTON, 79, value));
    // The analog value leaves out the lowest 32 steps: raw 0x80 is 128, so (128 - 32) / (255 - 32)
    // = 96 / 223, and 0xFF reaches exactly 1.
    EXPECT_FLOAT_EQ(value, 96.0f / 223.0f);
    EXPECT_FALSE(Value(device, E_CLASS_BUTTON, 52, value));
    // Joysticks report no active input, so they cannot be captured.
    EXPECT_FALSE(device.GetActiveInput().HasElement());
}

TEST_F(InputDevicesTest, AJoystickThatKeepsItsRangeReadsItBack)
{
    NPlatform::SInputDeviceDescription description;
    description.type = NPlatform::kInputDeviceTypeJoystick;
    description.name = "Old stick";
    description.axes = 2;
    description.rangeMinimum = -1200;
    description.rangeMaximum = 1200;
    // The driver refuses the range the game asks for, so the device has to take over the real one;
    // scaling by 0..65535 would give wrong values.
    description.fixedRange = true;
    const SInputGuid stick = NPlatform::AddInputDevice(description);
    ASSERT_TRUE(m_manager->CreateDevices());
    const CInputDevice& device = Device(E_DEVICE_JOYSTICK);
    EXPECT_FLOAT_EQ(device.GetRangeMinimum(), -1200.0f);
    EXPECT_FLOAT_EQ(device.GetRangeMaximum(), 1200.0f);
    // A twelfth of the range actually in use: 2400 / 12 = 200.
    EXPECT_EQ(NPlatform::GetInputDeviceSettings(stick).deadZones[0], 200u);
}

TEST_F(InputDevicesTest, GamePadControlsByKeyId)
{
    ASSERT_TRUE(m_manager->CreateDevices());
    const CInputDevice& device = Device(E_DEVICE_GAMEPAD);
    NPlatform::SGamepadState pad;
    pad.buttons = NPlatform::kGamepadB | NPlatform::kGamepadLeftShoulder | NPlatform::kGamepadDpadLeft |
                  NPlatform::kGamepadRightThumb | NPlatform::kGamepadBack;
    pad.leftTrigger = 255;
    pad.rightTrigger = 51;
    pad.thumbLX = 32767; // full right
    pad.thumbLY = 0;
    pad.thumbRX = 0;
    pad.thumbRY = -16384; // half down
    NPlatform::SetGamepadState(0, pad);
    Frame();

    struct SCase
    {
        uint8_t keyId;
        bool active;
        float value;
    };
    // Triggers scale by 255, so 51 reads as 0.2 with no dead zone taken off. The stick does lose
    // one: half down is 0.5, which becomes (0.5 - 0.2) / 0.8 = 0.375. The opposite directions of a
    // stick stay inactive, and key id 48 belongs to the keyboard, not to a pad control.
    const SCase cases[] = {
        {124, false, 0.0f}, {125, true, 1.0f},  {126, false, 0.0f},
        {127, false, 0.0f}, {128, true, 1.0f},  {129, true, 0.2f},
        {130, false, 0.0f}, {131, true, 1.0f},  {132, false, 0.0f},
        {133, false, 0.0f}, {134, true, 1.0f},  {135, false, 0.0f},
        {136, false, 0.0f}, {137, false, 0.0f}, {138, true, 1.0f},
        {139, false, 0.0f}, {140, false, 0.0f}, {141, true, (0.5f - 0.2f) / 0.8f},
        {142, false, 0.0f}, {143, false, 0.0f}, {144, false, 0.0f},
        {145, true, 1.0f},  {146, false, 0.0f}, {147, true, 1.0f},
        {48, false, 0.0f},
    };
    for (const SCase& test : cases)
    {
        float value = 0.0f;
        // The element number is 0 throughout; the key id alone picks the control.
        EXPECT_EQ(Value(device, E_CLASS_BUTTON, 0, value, test.keyId), test.active) << int(test.keyId);
        EXPECT_NEAR(value, test.value, 1e-3f) << int(test.keyId);
    }
    float value = 0.0f;
    // A valid key id is not enough: without an element the code reads as inactive, although
    // control 125 is held down.
    EXPECT_FALSE(Value(device, E_CLASS_BUTTON, kNoElement, value, 125));
    EXPECT_FALSE(device.GetActiveInput().HasElement());

    NPlatform::DisconnectGamepad(0);
    Frame();
    // The device itself drops a control at once when the controller goes; the held-over frame
    // exists only in the action's record.
    EXPECT_FALSE(Value(device, E_CLASS_BUTTON, 0, value, 125));
}

TEST_F(InputDevicesTest, StickDeadZoneIsRadialAndEachDirectionStopsAtOne)
{
    float x = 0.0f;
    float y = 0.0f;
    // The dead zone works on the length of the stick vector. In the full corner that length is
    // sqrt(2), rescaled to (1.414 - 0.2) / 0.8, about 1.52, and split evenly gives about 1.07 per
    // axis. The result is not limited here.
    CGamepad::ApplyDeadZone(32767, 32767, x, y);
    EXPECT_NEAR(x, (std::sqrt(2.0f) - 0.2f) / 0.8f / std::sqrt(2.0f), 1e-4f);
    EXPECT_GT(std::hypot(x, y), 1.5f);
    // The outputs still hold values above 1 from the call before, so a stick inside the dead zone
    // must write zeros, not just return.
    CGamepad::ApplyDeadZone(4000, -4000, x, y); // magnitude about 0.17
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);

    ASSERT_TRUE(m_manager->CreateDevices());
    NPlatform::SGamepadState pad;
    pad.thumbLX = 32767;
    pad.thumbLY = 32767;
    // About 0.15 of full travel, below the 0.2 of the dead zone.
    pad.thumbRX = 5000;
    NPlatform::SetGamepadState(0, pad);
    Frame();
    const CInputDevice& device = Device(E_DEVICE_GAMEPAD);
    float value = 0.0f;
    EXPECT_TRUE(Value(device, E_CLASS_AXIS_POSITIVE, 0, value, 136)); // LSTICKUP
    // The corner gives about 1.07 for this direction, which the device cuts to 1 when it is read.
    EXPECT_FLOAT_EQ(value, 1.0f);
    EXPECT_TRUE(Value(device, E_CLASS_AXIS_POSITIVE, 0, value, 138)); // LSTICKRIGHT
    EXPECT_FLOAT_EQ(value, 1.0f);
    EXPECT_FALSE(Value(device, E_CLASS_AXIS_POSITIVE, 0, value, 142)); // inside the dead zone
}

TEST_F(InputDevicesTest, TwoGamePadsReadTheirOwnUsers)
{
    AddDevice(NPlatform::kInputDeviceTypeGamepad, "Pad 1");
    AddDevice(NPlatform::kInputDeviceTypeGamepad, "Pad 2");
    ASSERT_TRUE(m_manager->CreateDevices());
    // With pads listed by the platform the manager adds no extra one of its own.
    EXPECT_EQ(m_manager->GetDeviceCount(), 3u); // two pads and the disk
    CInputActionMap* map = AcquireMap();
    map->Bind(1, E_DEVICE_GAMEPAD, 5, E_CLASS_BUTTON, 0, 146); // START
    NPlatform::SGamepadState pad;
    pad.buttons = NPlatform::kGamepadStart;
    NPlatform::SetGamepadState(0, pad);
    Frame();
    // The first pad's START is down, but the binding in slot 1 belongs to the pad with index 1,
    // which reads the second user.
    EXPECT_FALSE(map->GetActionState(5, 1)->pressed);
    NPlatform::SetGamepadState(1, pad);
    Frame();
    EXPECT_TRUE(map->GetActionState(5, 1)->pressed);
}
} // namespace
