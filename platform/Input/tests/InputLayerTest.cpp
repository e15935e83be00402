/*
 * Tests the device layer through its public calls, with simulated hardware in place of real
 * devices. A test adds a device, opens a handle on it, then changes the hardware side by GUID and
 * checks what the handle reports. Game pads are driven the same way by user number. The hardware
 * and pad state outlives a single test, so the fixture clears it on both sides of each one. The
 * library and registry test stands apart and cleans up after itself.
 */
#include "platform/Input/Gamepad.h"
#include "platform/Input/InputDevices.h"
#include "platform/Input/Library.h"
#include "platform/Input/Registry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace NPlatform;

// Gives each test an input system and an empty set of devices and pads.
class InputLayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetInputHardware();
        ResetGamepads();
        m_system = CInputSystem::Create(CInputSystem::kVersion);
        // A fatal failure here makes googletest skip the test body, so the tests use m_system
        // without checking it.
        ASSERT_NE(m_system, nullptr);
    }
    // Runs after the test body has ended, so the handles it held are already destroyed when the
    // hardware is reset.
    void TearDown() override
    {
        ResetInputHardware();
        ResetGamepads();
    }

    // Adds a device of the given type and opens it. The GUID goes back through the reference
    // because the test needs it to move, press, block or remove the same device later.
    std::unique_ptr<CInputDeviceHandle> Open(uint32_t type, SInputGuid& guid)
    {
        SInputDeviceDescription description;
        description.type = type;
        description.name = "device";
        guid = AddInputDevice(description);
        return m_system->CreateDevice(guid);
    }

    std::unique_ptr<CInputSystem> m_system;
};

TEST_F(InputLayerTest, OnlyTheKnownVersionIsOffered) { EXPECT_EQ(CInputSystem::Create(0x0700), nullptr); }

// Walks one keyboard handle through its states in order: no format, not acquired, acquired, lost,
// released and unplugged. Each step relies on the state the previous one left.
TEST_F(InputLayerTest, ReadsNeedAFormatAndAcquisitionAndReportLossUntilTakenAgain)
{
    SInputGuid guid;
    auto keyboard = Open(kInputDeviceTypeKeyboard, guid);
    ASSERT_NE(keyboard, nullptr);
    uint8_t keys[kKeyboardStateSize];
    EXPECT_EQ(keyboard->Acquire(), EInputResult::Failed); // no format yet
    ASSERT_EQ(keyboard->SetDataFormat(EInputDataFormat::Keyboard), EInputResult::Ok);
    EXPECT_EQ(keyboard->GetDeviceState(keys, sizeof(keys)), EInputResult::NotAcquired);
    ASSERT_EQ(keyboard->Acquire(), EInputResult::Ok);
    EXPECT_EQ(keyboard->GetDeviceState(keys, 20), EInputResult::Failed); // wrong size

    // The state is indexed by scan code, and a held key reads as 0x80 rather than 1.
    SetKeyDown(guid, 0x1E, true);
    ASSERT_EQ(keyboard->GetDeviceState(keys, sizeof(keys)), EInputResult::Ok);
    EXPECT_EQ(keys[0x1E], 0x80);

    // Losing the device ends the acquisition, while blocking makes taking it again fail, so both
    // are needed to hold the handle in the lost state.
    LoseInputDevice(guid);
    BlockInputDevice(guid, true);
    EXPECT_EQ(keyboard->GetDeviceState(keys, sizeof(keys)), EInputResult::InputLost);
    EXPECT_EQ(keyboard->Poll(), EInputResult::InputLost);
    EXPECT_EQ(keyboard->Acquire(), EInputResult::Failed);
    BlockInputDevice(guid, false);
    EXPECT_EQ(keyboard->Acquire(), EInputResult::Ok);
    EXPECT_EQ(keyboard->GetDeviceState(keys, sizeof(keys)), EInputResult::Ok);

    // Giving the device up on purpose reports NotAcquired, unlike the InputLost of a device taken
    // away.
    keyboard->Unacquire();
    EXPECT_EQ(keyboard->Poll(), EInputResult::NotAcquired);

    // Unplugged: gone from the enumeration, and its handle cannot be taken.
    keyboard->Acquire();
    // The handle was acquired again just before, so that the removal shows as a loss and not as a
    // handle that was never acquired.
    RemoveInputDevice(guid);
    EXPECT_TRUE(m_system->EnumDevices().empty());
    EXPECT_EQ(keyboard->GetDeviceState(keys, sizeof(keys)), EInputResult::InputLost);
    EXPECT_EQ(keyboard->Acquire(), EInputResult::Failed);
    EXPECT_EQ(m_system->CreateDevice(guid), nullptr);
}

TEST_F(InputLayerTest, MouseMovementIsBufferedAndReportedRelative)
{
    SInputGuid guid;
    auto mouse = Open(kInputDeviceTypeMouse, guid);
    ASSERT_NE(mouse, nullptr);
    mouse->SetDataFormat(EInputDataFormat::Mouse8Buttons);
    mouse->SetRelativeAxisMode(true);
    // Room for two events, chosen so that the two moves below overflow it.
    mouse->SetBufferSize(2);
    mouse->Acquire();
    EXPECT_EQ(mouse->SetBufferSize(4), EInputResult::Failed); // only before acquiring

    // Fills the buffer with x = 5 and then y = -3; the x = 2 of the next move finds no room.
    MoveMouse(guid, 5, -3, 0);
    MoveMouse(guid, 2, 0, 0);
    SInputEvent events[4];
    // Goes in as the capacity of the array and comes out as the number of events delivered.
    uint32_t count = 4;
    ASSERT_EQ(mouse->GetDeviceData(events, count), EInputResult::Ok);
    ASSERT_EQ(count, 2u); // the third event did not fit
    EXPECT_EQ(events[0].offset, 0u);
    EXPECT_EQ(events[0].data, 5);
    EXPECT_EQ(events[1].offset, 4u);

    uint8_t state[kMouseStateSize];
    ASSERT_EQ(mouse->GetDeviceState(state, sizeof(state)), EInputResult::Ok);
    int32_t x = 0;
    std::memcpy(&x, state, sizeof(x));
    // 5 + 2: the movement whose event was dropped still counts in the state.
    EXPECT_EQ(x, 7);
    ASSERT_EQ(mouse->GetDeviceState(state, sizeof(state)), EInputResult::Ok);
    std::memcpy(&x, state, sizeof(x));
    // In relative mode a read consumes the movement, so a second read without a move in between
    // gives 0.
    EXPECT_EQ(x, 0);
}

TEST_F(InputLayerTest, GamePadsConnectByUser)
{
    SGamepadState state;
    EXPECT_EQ(GetGamepadState(0, state), kGamepadNotConnected);
    SGamepadState pressed;
    pressed.buttons = kGamepadA;
    // Setting a state is also what connects the user.
    SetGamepadState(1, pressed);
    ASSERT_EQ(GetGamepadState(1, state), kGamepadSuccess);
    EXPECT_EQ(state.buttons, kGamepadA);
    const uint32_t packet = state.packetNumber;
    SetGamepadState(1, pressed);
    GetGamepadState(1, state);
    // The packet number moves on with each set, even when the buttons are the same as before.
    EXPECT_NE(state.packetNumber, packet);
    DisconnectGamepad(1);
    EXPECT_EQ(GetGamepadState(1, state), kGamepadNotConnected);
    // A user number past the last pad gets the same answer as an empty slot.
    EXPECT_EQ(GetGamepadState(7, state), kGamepadNotConnected);
}

int AnswerSeven() { return 7; }

TEST(PlatformLibraryTest, LibrariesAndRegistryValuesAreFoundByName)
{
    // The function is stored under a generic pointer type, so Find has to name the exact signature
    // again before the call.
    RegisterLibrary("C:\\lib\\a.dll", {{"Answer", reinterpret_cast<LibraryEntry>(&AnswerSeven)}});
    auto library = CDynamicLibrary::Load("C:\\lib\\a.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->Find<int (*)()>("Answer")(), 7);
    EXPECT_EQ(library->FindEntry("Missing"), nullptr);
    UnregisterLibrary("C:\\lib\\a.dll");
    EXPECT_EQ(CDynamicLibrary::Load("C:\\lib\\a.dll"), nullptr);

    std::string text;
    SetUserRegistryString("Software\\Maker\\App", "Path", "C:\\App");
    // Both the key path and the value name differ in case from what was stored, and are still
    // found.
    ASSERT_TRUE(ReadUserRegistryString("SOFTWARE\\maker\\app", "path", text));
    EXPECT_EQ(text, "C:\\App");
    EXPECT_FALSE(ReadUserRegistryString("Software\\Maker\\App", "Other", text));
    ResetUserRegistry();
    EXPECT_FALSE(ReadUserRegistryString("Software\\Maker\\App", "Path", text));
}
} // namespace
