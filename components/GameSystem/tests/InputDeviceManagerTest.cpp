/*
 * Drives the device manager, its action maps and the devices behind them through a simulated
 * platform layer. A test plugs in devices, calls CreateDevices, acquires a map and binds elements
 * to actions; it then changes raw input and runs Frame, which carries the change into the action's
 * state record. Creation has to come before binding, because a binding whose device is absent is
 * refused. Tests often fetch a record pointer once and read it again after later frames, so which
 * record is returned matters as much as its contents. A new press shows as firstFrame equal to
 * updateFrame, a held one as an older firstFrame, and no press as firstFrame 0.
 */
#include "InputTestSupport.h"

#include "GameSystem/Game.h"
#include "GameSystem/Input/GamepadDevice.h"
#include "GameSystem/Input/Mouse.h"

#include <map>
#include <utility>
#include <vector>

namespace
{
using namespace Input;
using NPlatform::SInputGuid;

constexpr uint8_t kScanA = 0x1E;
constexpr uint8_t kScanB = 0x30;
constexpr uint8_t kScanSpace = 0x39;
constexpr uint32_t kFire = 6;
constexpr uint32_t kJump = 15;

// Kind and index of the reported devices in call order. It is a global because the callback is a
// plain function with no access to the fixture; SetUp empties it so that one test does not see the
// devices of another.
std::vector<std::pair<uint32_t, uint32_t>> g_addedDevices;
// The context has to point to an int, here the fixture's m_callbackCalls. Function and context
// together identify the registration, so the same pair must be passed again to remove it.
void RecordAddedDevice(CInputDevice* device, bool flag, void* context)
{
    EXPECT_FALSE(flag);
    *static_cast<int*>(context) += 1;
    g_addedDevices.emplace_back(device->GetKind(), device->GetIndex());
}

class InputDeviceManagerTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        g_addedDevices.clear();
    }

    void TearDown() override
    {
        // The registration holds the address of a member of this fixture, so it has to go before
        // the fixture does. This also runs after tests that added no callback, and so relies on
        // removing an unknown pair being accepted.
        RemoveDeviceAddedCallback(&RecordAddedDevice, &m_callbackCalls);
        InputFixture::TearDown();
    }

    // Has to run before a test binds anything. A failed ASSERT_TRUE leaves just this helper, not
    // the calling test. The manager adds a game pad and the disk on its own, so the test has more
    // than these two devices.
    void CreateKeyboardAndMouse()
    {
        m_keyboard = AddDevice(NPlatform::kInputDeviceTypeKeyboard, "Keyboard");
        m_mouse = AddDevice(NPlatform::kInputDeviceTypeMouse, "Mouse");
        ASSERT_TRUE(m_manager->CreateDevices());
    }

    // Handles by which the tests change the raw state of a device in the platform layer. They are
    // set by CreateKeyboardAndMouse; tests that add their own devices keep local handles instead.
    SInputGuid m_keyboard;
    SInputGuid m_mouse;
    int m_callbackCalls = 0;
};

TEST_F(InputDeviceManagerTest, CreatesTheInstalledDevicesInOrderAndAddsAGamePadAndTheDisk)
{
    AddDeviceAddedCallback(&RecordAddedDevice, &m_callbackCalls);
    AddDeviceAddedCallback(&RecordAddedDevice, &m_callbackCalls); // the same pair once
    AddDevice(NPlatform::kInputDeviceTypeKeyboard, "Keyboard");
    AddDevice(NPlatform::kInputDeviceTypeMouse, "Mouse");
    AddDevice(0x16, "Steering wheel"); // a type the game does not read
    // This joystick is listed by the platform but cannot be opened. It must use up neither a list
    // position nor a joystick index, so the stick added after it becomes joystick 0.
    NPlatform::SInputDeviceDescription broken;
    broken.type = NPlatform::kInputDeviceTypeJoystick;
    broken.name = "Broken stick";
    broken.failsToOpen = true;
    NPlatform::AddInputDevice(broken);
    // The extra bit in the type must not keep the device from being recognised as a joystick.
    AddDevice(NPlatform::kInputDeviceTypeJoystick | 0x100, "Stick", 6, 12, 1);
    AddDevice(NPlatform::kInputDeviceTypeKeyboard, "Second keyboard");

    ASSERT_TRUE(m_manager->CreateDevices());
    // A second creation is refused and must not append to the list, which still has six entries
    // below.
    EXPECT_FALSE(m_manager->CreateDevices());

    // The place in this table is the position in the manager's list, while the second number
    // counts within a kind: the second keyboard stands at position 3 but has index 1. The wheel
    // and the broken stick leave no gap, and the two devices the manager adds itself come last.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {E_DEVICE_KEYBOARD, 0}, {E_DEVICE_MOUSE, 0},   {E_DEVICE_JOYSTICK, 0},
        {E_DEVICE_KEYBOARD, 1}, {E_DEVICE_GAMEPAD, 0}, {E_DEVICE_STORAGE, 0}};
    ASSERT_EQ(m_manager->GetDeviceCount(), expected.size());
    EXPECT_EQ(g_addedDevices, expected);
    // One call for each of the six devices. Had the second registration of the pair counted, there
    // would be twelve.
    EXPECT_EQ(m_callbackCalls, 6);
    for (size_t position = 0; position < expected.size(); ++position)
    {
        // With E_DEVICE_ANY and mode 0 the number is a position in the whole list, not an index
        // within a kind.
        const CInputDevice* device = m_manager->FindDevice(E_DEVICE_ANY, static_cast<uint32_t>(position), 0);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetKind(), expected[position].first);
        EXPECT_EQ(device->GetIndex(), expected[position].second);
        // The first-of-kind value is a list position shared by devices of one kind: both keyboards
        // give 0, the joystick gives 2 and the game pad 4.
        EXPECT_EQ(device->GetFirstOfKind(), m_manager->FindDeviceIndex(device->GetKind()));
    }
    EXPECT_EQ(m_manager->FindDevice(E_DEVICE_KEYBOARD, 1, CInputActionMap::E_FIND_NTH)->GetDeviceName(),
              "Second keyboard");
    // By first-of-kind position: the keyboards start at 0, the game pads at 4.
    EXPECT_EQ(m_manager->FindDevice(E_DEVICE_KEYBOARD, 0, CInputActionMap::E_FIND_FIRST_OF_KIND)->GetIndex(),
              0u);
    EXPECT_NE(m_manager->FindDevice(E_DEVICE_GAMEPAD, 4, CInputActionMap::E_FIND_FIRST_OF_KIND), nullptr);
    EXPECT_EQ(m_manager->FindDevice(E_DEVICE_GAMEPAD, 0, CInputActionMap::E_FIND_FIRST_OF_KIND), nullptr);
    EXPECT_EQ(m_manager->FindDevice(E_DEVICE_MOUSE, 1, CInputActionMap::E_FIND_NTH), nullptr);
    EXPECT_EQ(m_manager->FindDeviceIndex(E_DEVICE_HEADTRACKER), -1);
    // The pad device exists although no controller is attached; being connected is a separate
    // state of it.
    EXPECT_FALSE(static_cast<const CGamepad*>(m_manager->FindDevice(E_DEVICE_GAMEPAD, 0, 0))->IsConnected());
}

TEST_F(InputDeviceManagerTest, AKeyPressRunsThroughTheStateRecord)
{
    CreateKeyboardAndMouse();
    CInputActionMap* map = AcquireMap();
    // The last argument is the key id that the map reports back for the binding; the one before it
    // names the element on the device.
    ASSERT_TRUE(map->Bind(0, E_DEVICE_KEYBOARD, kJump, E_CLASS_BUTTON, kScanSpace, 48));

    NPlatform::SetKeyDown(m_keyboard, kScanSpace, true);
    Frame();
    const uint32_t pressFrame = CurrentFrame();
    const SActionState* state = map->GetActionState(kJump, 0);
    EXPECT_EQ(state->firstFrame, pressFrame);
    EXPECT_EQ(state->updateFrame, pressFrame);
    EXPECT_TRUE(state->pressed);
    EXPECT_FLOAT_EQ(state->value, 1.0f);
    EXPECT_FALSE(state->analog);

    Frame();
    EXPECT_EQ(state->firstFrame, pressFrame);
    // The press frame already counts as held time, so the second frame gives two frame times, not
    // one.
    EXPECT_FLOAT_EQ(state->heldTime, 2 * kFrameTime);

    // Released: the press is held over for one frame...
    NPlatform::SetKeyDown(m_keyboard, kScanSpace, false);
    Frame();
    EXPECT_EQ(state->firstFrame, pressFrame);
    // In the held-over frame pressed already drops, but firstFrame stays and lastHeldTime is still
    // 0, because the press has not ended yet. Code that tests firstFrame sees the release one
    // frame later than code that tests pressed.
    EXPECT_FALSE(state->pressed);
    EXPECT_TRUE(state->heldOver);
    EXPECT_FLOAT_EQ(state->lastHeldTime, 0.0f);

    // ...then seen, with the held time of the press for one frame.
    Frame();
    EXPECT_EQ(state->firstFrame, 0u);
    EXPECT_FLOAT_EQ(state->value, 0.0f);
    EXPECT_FLOAT_EQ(state->heldTime, 0.0f);
    // The held-over frame adds nothing: the key was down for two frames, and two frame times move
    // from heldTime to lastHeldTime.
    EXPECT_FLOAT_EQ(state->lastHeldTime, 2 * kFrameTime);
    Frame();
    EXPECT_FLOAT_EQ(state->lastHeldTime, 0.0f);
    // An idle record still gets the current frame number, so updateFrame tells when it was read,
    // not when it last changed.
    EXPECT_EQ(state->updateFrame, CurrentFrame());
}

TEST_F(InputDeviceManagerTest, AnActionOnTwoKeysStaysPressedAcrossAHandOver)
{
    for (const bool bindBFirst : {false, true})
    {
        SCOPED_TRACE(bindBFirst ? "B bound first" : "A bound first");
        // The test framework has already run SetUp and will run TearDown after the body. Calling
        // the pair here, in this order, gives each pass a fresh manager and keeps those calls
        // balanced.
        TearDown();
        SetUp();
        CreateKeyboardAndMouse();
        CInputActionMap* map = AcquireMap();
        // Both orders are tried because the key that is up may be handled before or after the one
        // still down; neither order may let the released key end the press.
        const uint8_t first = bindBFirst ? kScanB : kScanA;
        const uint8_t second = bindBFirst ? kScanA : kScanB;
        map->Bind(0, E_DEVICE_KEYBOARD, kFire, E_CLASS_BUTTON, first, 0);
        map->Bind(0, E_DEVICE_KEYBOARD, kFire, E_CLASS_BUTTON, second, 1);
        const SActionState* state = map->GetActionState(kFire, 0);

        NPlatform::SetKeyDown(m_keyboard, kScanA, true);
        Frame();
        const uint32_t pressFrame = CurrentFrame();
        NPlatform::SetKeyDown(m_keyboard, kScanB, true);
        Frame();
        // A goes up in the frame in which B is down.
        NPlatform::SetKeyDown(m_keyboard, kScanA, false);
        Frame();
        EXPECT_TRUE(state->pressed);
        EXPECT_EQ(state->firstFrame, pressFrame);
        // Three frames: A alone, both keys, B alone. Time added per key would give four, since
        // both are down in the second frame.
        EXPECT_FLOAT_EQ(state->heldTime, 3 * kFrameTime);
        NPlatform::SetKeyDown(m_keyboard, kScanB, false);
        Frame();
        // The first frame after the release is the held-over one; the second ends the press.
        Frame();
        EXPECT_EQ(state->firstFrame, 0u);
    }
}

TEST_F(InputDeviceManagerTest, TheSameFrameDoesNotPollAgain)
{
    CreateKeyboardAndMouse();
    CInputActionMap* map = AcquireMap();
    map->Bind(0, E_DEVICE_MOUSE, 3, E_CLASS_AXIS_POSITIVE, 0, 0);
    NPlatform::MoveMouse(m_mouse, 32, 0, 0);
    Frame();
    // A second poll in the frame would find the mouse movement already taken and lose the value 32
    // / 64 = 0.5. It could also count the frame twice in heldTime.
    m_manager->Update();
    m_manager->Update();
    const SActionState* state = map->GetActionState(3, 0);
    EXPECT_FLOAT_EQ(state->value, 0.5f);
    EXPECT_FLOAT_EQ(state->heldTime, kFrameTime);
    EXPECT_TRUE(state->analog);
    EXPECT_TRUE(state->mouseMovement);
    EXPECT_EQ(m_manager->GetLastUpdateFrame(), CurrentFrame());

    // Disabled, the manager reads nothing at all.
    m_manager->SetEnabled(false);
    // A movement of 64 would read as 1.0. The old 0.5 shows that the record is left as it was,
    // neither updated nor cleared.
    NPlatform::MoveMouse(m_mouse, 64, 0, 0);
    Frame();
    EXPECT_FLOAT_EQ(state->value, 0.5f);
}

// A key that goes down after the frame's update (a script resuming the game
// on it) is read again by the refresh: the next frame holds it, it is not
// newly pressed there.
TEST_F(InputDeviceManagerTest, ARefreshReadsALateKeyWithinTheFrame)
{
    CreateKeyboardAndMouse();
    CInputActionMap* map = AcquireMap();
    ASSERT_TRUE(map->Bind(0, E_DEVICE_KEYBOARD, kJump, E_CLASS_BUTTON, kScanSpace, 48));
    const SActionState* state = map->GetActionState(kJump, 0);
    Frame();
    // Frame has already done this frame's read, so the key comes too late for it.
    NPlatform::SetKeyDown(m_keyboard, kScanSpace, true);
    m_manager->Update();
    EXPECT_FALSE(state->pressed) << "the frame's second update reads nothing";
    // Unlike Update, Refresh reads again although the frame number has not changed. The press
    // therefore starts in this frame, which is what makes the next one a held frame.
    m_manager->Refresh();
    const uint32_t resumeFrame = CurrentFrame();
    EXPECT_TRUE(state->pressed);
    EXPECT_EQ(state->firstFrame, resumeFrame);

    Frame();
    EXPECT_TRUE(state->pressed);
    EXPECT_EQ(state->firstFrame, resumeFrame) << "held, not newly pressed";
    EXPECT_NE(state->firstFrame, state->updateFrame);

    // A refresh in a frame already read keeps the press as it was.
    m_manager->Refresh();
    EXPECT_EQ(state->firstFrame, resumeFrame);
    // One frame time from the resume frame and one from the next. The second refresh must not add
    // a third.
    EXPECT_FLOAT_EQ(state->heldTime, 2 * kFrameTime);
}

TEST_F(InputDeviceManagerTest, InputSwitchesSilenceTheirBindings)
{
    CreateKeyboardAndMouse();
    CInputActionMap* map = AcquireMap();
    map->Bind(0, E_DEVICE_KEYBOARD, 1, E_CLASS_BUTTON, kScanA, 0);
    map->Bind(0, E_DEVICE_MOUSE, 2, E_CLASS_BUTTON, 0, 0);
    // Key and button stay down for the whole test. Only the switches change between cases, so a
    // change in the result comes from them.
    NPlatform::SetKeyDown(m_keyboard, kScanA, true);
    NPlatform::SetMouseButton(m_mouse, 0, true);

    // The three switches, then whether the key action and the mouse action should be pressed. The
    // global switch off silences both, even with the device switches on.
    struct SCase
    {
        bool global, keyboard, mouse;
        bool keyActive, buttonActive;
    };
    const SCase cases[] = {
        {true, true, true, true, true},
        {true, false, true, false, true},
        {true, true, false, true, false},
        {false, true, true, false, false},
    };
    for (const SCase& test : cases)
    {
        g_inputEnabled = test.global;
        g_keyboardInputEnabled = test.keyboard;
        g_mouseInputEnabled = test.mouse;
        // Two frames, so that a press of the previous case is released.
        Frame();
        Frame();
        EXPECT_EQ(map->GetActionState(1, 0)->pressed, test.keyActive);
        EXPECT_EQ(map->GetActionState(2, 0)->pressed, test.buttonActive);
    }
}

TEST_F(InputDeviceManagerTest, TheSecondKeyboardDrivesTheSecondPlayerSlot)
{
    const SInputGuid first = AddDevice(NPlatform::kInputDeviceTypeKeyboard, "Keyboard");
    const SInputGuid second = AddDevice(NPlatform::kInputDeviceTypeKeyboard, "Keyboard 2");
    ASSERT_TRUE(m_manager->CreateDevices());
    CInputActionMap* map = AcquireMap();
    map->Bind(0, E_DEVICE_KEYBOARD, kFire, E_CLASS_BUTTON, kScanA, 0);
    map->Bind(1, E_DEVICE_KEYBOARD, kFire, E_CLASS_BUTTON, kScanA, 0);
    // The player slot of a binding picks the device of that index within its kind, so the same
    // scan code in slot 1 listens to the second keyboard.
    EXPECT_EQ(map->GetBinding(1).DeviceIndex(), 1u);

    NPlatform::SetKeyDown(second, kScanA, true);
    Frame();
    EXPECT_FALSE(map->GetActionState(kFire, 0)->pressed);
    EXPECT_TRUE(map->GetActionState(kFire, 1)->pressed);
    // Slots above 1 mean slot 1; slot -1 takes the slot in use.
    EXPECT_EQ(map->GetActionState(kFire, 5), map->GetActionState(kFire, 1));
    // Only slot 1 is pressed here, so -1 resolves to its record; with slot 0 pressed instead, it
    // resolves to the other one below.
    EXPECT_EQ(map->GetActionState(kFire, -1), map->GetActionState(kFire, 1));

    NPlatform::SetKeyDown(second, kScanA, false);
    NPlatform::SetKeyDown(first, kScanA, true);
    // Two frames are needed for slot 1's press to get past its held-over frame and end. After one,
    // its record would still carry a press.
    Frame();
    Frame();
    EXPECT_EQ(map->GetActionState(kFire, -1), map->GetActionState(kFire, 0));
    // Nothing pressed: the first existing record.
    NPlatform::SetKeyDown(first, kScanA, false);
    Frame();
    Frame();
    EXPECT_EQ(map->GetActionState(kFire, -1), map->GetActionState(kFire, 0));
    // An action without records gets a new record of slot 0.
    EXPECT_EQ(map->GetActionState(kJump, -1), map->GetActionState(kJump, 0));
}

TEST_F(InputDeviceManagerTest, AGamePadBindsEvenWhenNoneIsAttached)
{
    CreateKeyboardAndMouse();
    CInputActionMap* map = AcquireMap();
    // The bind succeeds because the manager creates a pad device even without a controller. The
    // key id 124 picks the control; the element number is 0 for pad bindings.
    ASSERT_TRUE(map->Bind(0, E_DEVICE_GAMEPAD, kFire, E_CLASS_BUTTON, 0, 124)); // RPADA
    Frame();
    EXPECT_FALSE(map->GetActionState(kFire, 0)->pressed);

    NPlatform::SGamepadState pad;
    pad.buttons = NPlatform::kGamepadA;
    NPlatform::SetGamepadState(0, pad);
    Frame();
    EXPECT_TRUE(map->GetActionState(kFire, 0)->pressed);
    const auto* gamepad = static_cast<const CGamepad*>(m_manager->FindDevice(E_DEVICE_GAMEPAD, 0, 0));
    // The flag belongs to the frame in which the controller appears; justDisconnected marks its
    // going in the same way.
    EXPECT_TRUE(gamepad->GetState()->justConnected);

    NPlatform::DisconnectGamepad(0);
    Frame();
    EXPECT_TRUE(gamepad->GetState()->justDisconnected);
    // Losing the controller acts like a release: the press is held over for one frame and is gone
    // in this one.
    Frame();
    EXPECT_EQ(map->GetActionState(kFire, 0)->firstFrame, 0u);
}

TEST_F(InputDeviceManagerTest, ABindingWithoutItsDeviceDisablesTheMapUntilAcquiredAgain)
{
    CreateKeyboardAndMouse();
    CInputActionMap* map = AcquireMap();
    ASSERT_TRUE(map->Bind(0, E_DEVICE_KEYBOARD, kFire, E_CLASS_BUTTON, kScanA, 0));
    // There is no joystick, so nothing is added, and the whole map is switched off with its
    // working keyboard binding. A caller that ignores the result gets a map that reads idle.
    EXPECT_FALSE(map->Bind(0, E_DEVICE_JOYSTICK, kFire, E_CLASS_BUTTON, 0, 0));
    EXPECT_FALSE(map->IsEnabled());
    EXPECT_EQ(map->GetBindingCount(), 1u);

    NPlatform::SetKeyDown(m_keyboard, kScanA, true);
    Frame();
    // The idle record is shared, fresh on every hand-out and of this frame.
    SActionState* idle = map->GetActionState(kFire, 0);
    EXPECT_EQ(idle, map->GetActionState(kJump, 1));
    EXPECT_EQ(idle->firstFrame, 0u);
    EXPECT_EQ(idle->updateFrame, CurrentFrame());
    // Callers get a writable pointer to a record shared between actions and slots. What one of
    // them writes must not reach the next, so the record is cleared when it is handed out.
    idle->firstFrame = 1;
    idle->value = 1.0f;
    EXPECT_EQ(map->GetActionState(kFire, 0)->firstFrame, 0u);

    // Acquiring the same name again returns the same map, switches it on and adds a reference that
    // needs its own Release.
    EXPECT_EQ(AcquireMap(), map);
    EXPECT_EQ(map->GetRefCount(), 2);
    // The key went down while the map was off, and the press shows at once, without another frame.
    EXPECT_TRUE(map->GetActionState(kFire, 0)->pressed);
    // An empty name never finds a map.
    CInputActionMap* unnamed = m_manager->AcquireActionMap("", 94);
    EXPECT_NE(unnamed, m_manager->AcquireActionMap("", 94));
}

TEST_F(InputDeviceManagerTest, DisabledAndUnknownActionsReadIdle)
{
    CreateKeyboardAndMouse();
    CInputActionMap* map = AcquireMap("menu", 8);
    map->Bind(0, E_DEVICE_KEYBOARD, 2, E_CLASS_BUTTON, kScanA, 0);
    // The map was made for 8 actions, numbers 0 to 7, so action 8 is refused. Unlike a missing
    // device, this does not disable the map: the live record fetched below differs from the idle
    // one.
    EXPECT_FALSE(map->Bind(0, E_DEVICE_KEYBOARD, 8, E_CLASS_BUTTON, kScanB, 0));
    NPlatform::SetKeyDown(m_keyboard, kScanA, true);
    Frame();
    SActionState* live = map->GetActionState(2, 0);
    // Disabling an action hides its record behind the idle one but does not destroy it. The live
    // pointer stays good and is returned again after EnableAllActions.
    map->SetActionEnabled(2, false);
    map->SetActionEnabled(200, false); // ignored
    EXPECT_NE(map->GetActionState(2, 0), live);
    EXPECT_FALSE(map->GetActionState(2, 0)->pressed);
    EXPECT_FALSE(map->GetActionState(8, 0)->pressed);
    map->EnableAllActions();
    EXPECT_EQ(map->GetActionState(2, 0), live);
}

TEST_F(InputDeviceManagerTest, UnbindingClearingAndListingBindings)
{
    CreateKeyboardAndMouse();
    CInputActionMap* map = AcquireMap();
    map->Bind(0, E_DEVICE_KEYBOARD, kFire, E_CLASS_BUTTON, kScanA, 0);
    map->Bind(0, E_DEVICE_MOUSE, kFire, E_CLASS_BUTTON, 0, 104); // MOUSELEFT
    map->Bind(0, E_DEVICE_KEYBOARD, kJump, E_CLASS_BUTTON, kScanSpace, 48);
    map->Bind(0, E_DEVICE_KEYBOARD, kFire, E_CLASS_BUTTON, kScanB, 1);

    std::map<int32_t, std::vector<int32_t>> keyMap;
    map->ForEachBinding(keyMap);
    // Key ids are grouped by action and keep the order of binding within an action, even with
    // other actions bound in between. GetKeyOfAction returns the first of them, so 0 is a real key
    // id and -1 means no binding.
    EXPECT_EQ(keyMap, (std::map<int32_t, std::vector<int32_t>>{{kFire, {0, 104, 1}}, {kJump, {48}}}));
    EXPECT_EQ(map->GetKeyOfAction(kFire), 0);
    EXPECT_EQ(map->GetKeyOfAction(kJump + 1), -1);

    // The first binding of the action goes, and its key drives nothing more.
    map->UnbindAction(kFire);
    EXPECT_EQ(map->GetKeyOfAction(kFire), 104);
    const CInputDevice* keyboard = m_manager->FindDevice(E_DEVICE_KEYBOARD, 0, 0);
    // A device keeps its own list of the bindings that read from it. Three were on the keyboard,
    // and unbinding took one out there too, leaving Space and B.
    EXPECT_EQ(keyboard->GetBindings().size(), 2u);
    NPlatform::SetKeyDown(m_keyboard, kScanA, true);
    Frame();
    EXPECT_FALSE(map->GetActionState(kFire, 0)->pressed);

    SActionState* jump = map->GetActionState(kJump, 0);
    map->ClearBindings();
    EXPECT_EQ(map->GetBindingCount(), 0u);
    EXPECT_TRUE(keyboard->GetBindings().empty());
    // Clearing removes the bindings from map and devices but keeps the state records, so pointers
    // fetched earlier remain usable.
    EXPECT_EQ(map->GetActionState(kJump, 0), jump);
    map->Reset();
    EXPECT_EQ(map->GetKeyOfAction(kFire), -1);
}

TEST_F(InputDeviceManagerTest, ReleaseDestroysTheMapAtZeroAndHeldMapsOutliveTheManager)
{
    CreateKeyboardAndMouse();
    CInputActionMap* map = AcquireMap("camera", 4);
    map->Bind(0, E_DEVICE_KEYBOARD, 1, E_CLASS_BUTTON, kScanA, 0);
    AcquireMap("camera", 4);
    map->Release();
    EXPECT_EQ(AcquireMap("camera", 4), map);
    map->Release();
    // The references go 1, 2, 1, back to 2 with the acquire in the middle, then 1, and 0 here,
    // which destroys the map.
    map->Release();
    // Gone: the name makes a new map without bindings.
    CInputActionMap* fresh = AcquireMap("camera", 4);
    // The new map may lie at the address of the old one, so comparing pointers would prove
    // nothing; the missing binding does.
    EXPECT_EQ(fresh->GetBindingCount(), 0u);
    // The destroyed map has to take its bindings out of the keyboard's list, or the device would
    // go on updating a map that is gone.
    EXPECT_TRUE(m_manager->FindDevice(E_DEVICE_KEYBOARD, 0, 0)->GetBindings().empty());

    fresh->Bind(0, E_DEVICE_KEYBOARD, 1, E_CLASS_BUTTON, kScanA, 0);
    // The manager goes first while the test still holds a reference. The map loses its bindings,
    // reads idle and refuses new ones, but stays valid until its holder releases it.
    m_manager.reset();
    EXPECT_EQ(fresh->GetBindingCount(), 0u);
    EXPECT_FALSE(fresh->GetActionState(1, 0)->pressed);
    EXPECT_FALSE(fresh->Bind(0, E_DEVICE_KEYBOARD, 1, E_CLASS_BUTTON, kScanA, 0));
    fresh->Release();
}

TEST_F(InputDeviceManagerTest, ResettingStatesAndDeviceFrames)
{
    CreateKeyboardAndMouse();
    CInputActionMap* map = AcquireMap();
    map->Bind(0, E_DEVICE_KEYBOARD, kFire, E_CLASS_BUTTON, kScanA, 0);
    map->Bind(0, E_DEVICE_MOUSE, 3, E_CLASS_AXIS_POSITIVE, 0, 0);
    NPlatform::SetKeyDown(m_keyboard, kScanA, true);
    Frame();
    Frame();

    // A resumed game starts its binding states on a new frame: the press is held over.
    m_manager->ResetAllDeviceFrames(CurrentFrame() + 1);
    const SActionState* fire = map->GetActionState(kFire, 0);
    EXPECT_TRUE(fire->heldOver);
    EXPECT_FALSE(fire->pressed);
    // The record now carries the number of a frame that has not begun, one ahead of the current
    // one.
    EXPECT_EQ(fire->updateFrame, CurrentFrame() + 1);

    // This forgets the press completely, with no held-over frame, and brings updateFrame back from
    // the future frame to the current one.
    map->ResetStates();
    EXPECT_EQ(fire->firstFrame, 0u);
    EXPECT_FLOAT_EQ(fire->value, 0.0f);
    EXPECT_FLOAT_EQ(fire->heldTime, 0.0f);
    EXPECT_EQ(fire->updateFrame, CurrentFrame());
    // The analog mark survives the reset: it describes the kind of input bound, not its current
    // state.
    EXPECT_TRUE(map->GetActionState(3, 0)->analog);
    // The key is still down: the next frame presses again.
    Frame();
    EXPECT_EQ(fire->firstFrame, CurrentFrame());
}

TEST_F(InputDeviceManagerTest, ActiveInputsComeFromKeysAndButtonsInDeviceOrder)
{
    CreateKeyboardAndMouse();
    std::vector<SInputRecord> inputs;
    m_manager->GetActiveInputs(inputs);
    EXPECT_TRUE(inputs.empty());

    NPlatform::SetKeyDown(m_keyboard, kScanB, true);
    // B went down first, yet A is reported: the keyboard names its lowest pressed scan code, and
    // 0x1E comes before 0x30.
    NPlatform::SetKeyDown(m_keyboard, kScanA, true);
    NPlatform::SetMouseButton(m_mouse, 1, true);
    NPlatform::SGamepadState pad;
    pad.buttons = NPlatform::kGamepadA;
    NPlatform::SetGamepadState(0, pad);
    Frame();
    m_manager->GetActiveInputs(inputs);
    // One record from the keyboard and one from the mouse, not one per key. The pad's held button
    // adds nothing, because pads report no active input.
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].code, MakeInputCode(0, E_CLASS_BUTTON, E_DEVICE_KEYBOARD, kScanA));
    EXPECT_EQ(inputs[0].keyId, kNoKeyId);
    // The mouse buttons follow 12 bytes of axes, so button 1 is element 12 + 1 = 13.
    EXPECT_EQ(inputs[1].code, MakeInputCode(0, E_CLASS_BUTTON, E_DEVICE_MOUSE, 13));

    CInputDevice* first = nullptr;
    SInputRecord input;
    ASSERT_TRUE(m_manager->GetFirstDeviceInput(first, input));
    EXPECT_EQ(first->GetKind(), static_cast<uint32_t>(E_DEVICE_KEYBOARD));
    EXPECT_EQ(input.Element(), kScanA);
}

TEST_F(InputDeviceManagerTest, ALostDeviceIsTakenAgainAndKeepsItsLastState)
{
    CreateKeyboardAndMouse();
    CInputActionMap* map = AcquireMap();
    map->Bind(0, E_DEVICE_KEYBOARD, kFire, E_CLASS_BUTTON, kScanA, 0);
    map->Bind(0, E_DEVICE_MOUSE, 3, E_CLASS_BUTTON, 12, 0);
    const CInputDevice* keyboard = m_manager->FindDevice(E_DEVICE_KEYBOARD, 0, 0);
    const CInputDevice* mouse = m_manager->FindDevice(E_DEVICE_MOUSE, 0, 0);
    NPlatform::SetKeyDown(m_keyboard, kScanA, true);
    NPlatform::SetMouseButton(m_mouse, 0, true);
    Frame();

    // Another program takes the keyboard and blocks it for a while.
    NPlatform::LoseInputDevice(m_keyboard);
    NPlatform::BlockInputDevice(m_keyboard, true);
    NPlatform::SetKeyDown(m_keyboard, kScanA, false);
    Frame();
    Frame();
    EXPECT_TRUE(keyboard->IsLost());
    // The key is up by now, but the device cannot be read and keeps its last state. The action
    // therefore stays pressed for as long as the keyboard is blocked.
    EXPECT_TRUE(map->GetActionState(kFire, 0)->pressed);

    NPlatform::BlockInputDevice(m_keyboard, false);
    Frame(); // taken again
    Frame(); // read
    EXPECT_FALSE(keyboard->IsLost());
    // The frame before read the key as up and held the press over; this one ends it.
    Frame();
    EXPECT_EQ(map->GetActionState(kFire, 0)->firstFrame, 0u);

    // The mouse retries its read once after taking the device again.
    NPlatform::LoseInputDevice(m_mouse);
    NPlatform::SetMouseButton(m_mouse, 0, false);
    // One frame is enough here, where the keyboard needed one to be taken again and another to be
    // read.
    Frame();
    EXPECT_FALSE(mouse->IsLost());
    Frame();
    EXPECT_EQ(map->GetActionState(3, 0)->firstFrame, 0u);

    // Unplugged: lost for good, nothing read any more.
    NPlatform::RemoveInputDevice(m_mouse);
    Frame();
    Frame();
    EXPECT_TRUE(mouse->IsLost());
    // Once at creation and once after the loss. The lower bound leaves open whether the tries
    // during the block count.
    EXPECT_GE(NPlatform::GetInputDeviceSettings(m_keyboard).acquireCount, 2u);
}
TEST_F(InputDeviceManagerTest, TheGamesPreUpdateReadsTheDevicesEveryFrame)
{
    CreateKeyboardAndMouse();
    CInputActionMap* map = AcquireMap();
    map->Bind(0, E_DEVICE_KEYBOARD, kFire, E_CLASS_BUTTON, kScanA, 0);
    CEventSystem events;
    CEventSystem::SetInstance(&events);
    {
        // The inner block destroys the game while the event system is still installed.
        CGame game;
        NPlatform::SetKeyDown(m_keyboard, kScanA, true);
        // No Frame call is made here, so the new press can only come from the game's own update.
        game.PreUpdate();
        EXPECT_EQ(m_manager->GetLastUpdateFrame(), CurrentFrame());
        EXPECT_EQ(map->GetActionState(kFire, 0)->firstFrame, CurrentFrame());
    }
    // The event system is a local object; the instance pointer would dangle after the test if it
    // stayed set.
    CEventSystem::SetInstance(nullptr);
}
} // namespace
