// The player's key table, key-map files and binders over simulated devices.
#include "Game/Steering/Steering.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Game/Steering/SteeringUtil.h"
#include "GameSystem/Settings/KeyMap.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "TestSupport/TempHome.h"

#include "InputTestSupport.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace NSteeringTest
{
using CSteeringTestFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// A steering over a map the test acquired.
class CTestSteering final : public CSteering
{
public:
    // Takes over the use the test acquired, which the base destructor releases.
    explicit CTestSteering(Input::CInputActionMap* map) { Hold(map); }
};

// Groups the bound key ids by action, each list in the order in which the map visits its bindings.
// An action without a binding has no entry, so the tests use count for absence and at for
// presence.
std::map<uint32_t, std::vector<int32_t>> BoundKeys(const Input::CInputActionMap& map)
{
    std::map<uint32_t, std::vector<int32_t>> keys;
    map.ForEachBinding([&keys](uint32_t action, uint8_t key, uint32_t) { keys[action].push_back(key); });
    return keys;
}
} // namespace NSteeringTest

using namespace NSteeringTest;

// A keyboard and a mouse; the game pad comes by itself.
class SteeringTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        m_keyboard = AddDevice(NPlatform::kInputDeviceTypeKeyboard, "Keyboard");
        m_mouse = AddDevice(NPlatform::kInputDeviceTypeMouse, "Mouse");
        // A fatal failure here keeps the test body from running, so no test goes on without a
        // steering; TearDown still runs and copes with the empty pointer.
        ASSERT_TRUE(m_manager->CreateDevices());
        m_steering = std::make_unique<CTestSteering>(AcquireMap());
    }
    void TearDown() override
    {
        // The steering gives its map back in its destructor, so it has to go before the fixture
        // takes down the input system.
        m_steering.reset();
        InputFixture::TearDown();
    }

    Input::CInputActionMap& Map() { return *m_steering->GetActionMap(); }

    // A key-map file of (action, key) texts.
    std::string WriteKeyMap(const std::vector<std::pair<const char*, const char*>>& entries)
    {
        CPropertyContainer root;
        CPropertyContainer& keymap = root.CreateChild(CPropertyContainer::MakeKey("keymap"));
        for (size_t i = 0; i < entries.size(); ++i)
        {
            // Entries are named e0, e1 and so on to keep them apart. The loader walks the children
            // in turn and does not look at these names.
            CPropertyContainer& entry =
                keymap.CreateChild(CPropertyContainer::MakeKey(("e" + std::to_string(i)).c_str()));
            // A null text leaves the property out altogether, which is how a test makes an
            // incomplete entry.
            if (entries[i].first)
                entry.SetString(CPropertyContainer::MakeKey("action"), entries[i].first);
            if (entries[i].second)
                entry.SetString(CPropertyContainer::MakeKey("key"), entries[i].second);
        }
        const std::string path = m_folder / "keymap.bin";
        // A non-fatal check is needed, since gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(NPropertyFileText::SaveReplacing(path, [&root](NLibrary::CStream& stream) {
            return CSteeringTestFile::WriteBinaryContainer(stream, root);
        }));
        return path;
    }

    NTest::CTempFolder m_folder;
    NTest::CDiagnostics m_diagnostics;
    NPlatform::SInputGuid m_keyboard;
    NPlatform::SInputGuid m_mouse;
    std::unique_ptr<CTestSteering> m_steering;
};

// Pins the difference between the names files use and the names shown, then looks keys up by their
// input element. The face button 0x7C is "RPADDOWN" in a file and "RPADA" on display.
TEST(SteeringKeyTable, NamesAndElements)
{
    CSteeringUtil::TKeyNameMap names;
    CSteeringUtil::BuildKeyNameMap(names);
    EXPECT_EQ(names.at("BACK"), 0x93) << "the pad's Back, never the keyboard row";
    EXPECT_EQ(names.at("RPADDOWN"), 0x7C);
    EXPECT_EQ(names.count("RPADA"), 0u);
    CSteeringUtil::TKeyCodeMap codes;
    CSteeringUtil::BuildKeyCodeMap(codes);
    EXPECT_EQ(codes.at(0x7C), "RPADA");
    EXPECT_EQ(codes.at(0x7F), "RPADY");
    EXPECT_EQ(codes.at(0x40), "BACK");
    EXPECT_EQ(codes.at(0x93), "BACK");

    struct SCase
    {
        uint32_t element, kind, inputClass;
        int32_t key;
    };
    // The last row has the same pad element as LTRIGGER but class 0 in place of 1, and must find
    // nothing: element alone does not identify a key.
    const SCase cases[] = {
        {0x11, Input::E_DEVICE_KEYBOARD, 0, 0x16}, // W
        {1, Input::E_DEVICE_MOUSE, 2, 0x69},       // MOUSEUP
        {1, Input::E_DEVICE_GAMEPAD, 0, 0x93},     // BACK
        {6, Input::E_DEVICE_GAMEPAD, 1, 0x80},     // LTRIGGER
        {4, Input::E_DEVICE_HEADTRACKER, 3, 0x79}, // TRACKIR_PITCH_POS
        {6, Input::E_DEVICE_GAMEPAD, 0, -1},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CSteeringUtil::FindKeyId(0, c.element, c.kind, c.inputClass), c.key) << c.element;
    EXPECT_EQ(CSteeringUtil::FindKeyId(1, 0x11, Input::E_DEVICE_KEYBOARD, 0), -1) << "device 0 only";
    EXPECT_STREQ(CSteeringUtil::GetActionName(93), "TROPHY_SHOT_DOWN");
    // The ids end at 93, so 94 is the first one without a name.
    EXPECT_EQ(CSteeringUtil::GetActionName(94), nullptr);
}

// Mixes good entries with an unknown key, an unknown action and a missing key, to show that a bad
// entry is logged and skipped while those after it are still read.
TEST_F(SteeringTest, KeyMapFileBindsKnownEntriesAndSkipsTheRest)
{
    const std::string path = WriteKeyMap({{"MOVE_FORWARD", "W"},
                                          {"MOVE_FORWARD", "UP"},
                                          {"GUI_BACK", "BACK"},
                                          {"GUI_OK", "RPADA"},
                                          {"GUI_CANCEL", "RPADDOWN"},
                                          {"NO_SUCH_ACTION", "W"},
                                          {"RELOAD", nullptr}});
    // Seven entries, of which four bind: two for MOVE_FORWARD, then GUI_BACK and GUI_CANCEL.
    EXPECT_EQ(CSteeringUtil::LoadActionMapFromFile(path, Map()), 4);
    const auto keys = BoundKeys(Map());
    std::vector<int32_t> forward = keys.at(CSteeringUtil::MOVE_FORWARD);
    // Sorted so that the check does not depend on the order in which the map visits its bindings.
    std::sort(forward.begin(), forward.end());
    EXPECT_EQ(forward, (std::vector<int32_t>{0x16, 0x37}));
    // Actions 46, 40 and 39 are GUI_BACK, GUI_CANCEL and GUI_OK. The last stays unbound because
    // "RPADA" is a display name that files may not use.
    EXPECT_EQ(keys.at(46), (std::vector<int32_t>{0x93}));
    EXPECT_EQ(keys.at(40), (std::vector<int32_t>{0x7C}));
    EXPECT_EQ(keys.count(39), 0u);
    EXPECT_TRUE(m_diagnostics.Saw("unknown key: RPADA"));
    EXPECT_TRUE(m_diagnostics.Saw("unknown action: NO_SUCH_ACTION"));
    EXPECT_TRUE(m_diagnostics.Saw("missing variant <key> in container"));
    EXPECT_TRUE(m_diagnostics.Saw("mapped/unmapped actions = 4 / 3"));

    // Either key drives the action.
    for (const uint8_t scanCode : {uint8_t(0x11), uint8_t(0xC8)})
    {
        // These are scan codes, not key ids: 0x11 is W, bound as 0x16, and 0xC8 is the Up arrow,
        // bound as 0x37. Each is released before the next is pressed, so the action is driven by
        // one key at a time.
        NPlatform::SetKeyDown(m_keyboard, scanCode, true);
        Frame();
        EXPECT_TRUE(Map().GetActionState(CSteeringUtil::MOVE_FORWARD, 0)->pressed) << int(scanCode);
        NPlatform::SetKeyDown(m_keyboard, scanCode, false);
        Frame();
        Frame();
    }
    EXPECT_EQ(CSteeringUtil::LoadActionMapFromFile(m_folder / "missing.bin", Map()), -1);
}

TEST_F(SteeringTest, EmptyProfileBindsNothingAndEnablesEveryAction)
{
    // Disabled on purpose: the key press at the end can reach the action only if loading a profile
    // has enabled it again.
    Map().SetActionEnabled(CSteeringUtil::MOVE_FORWARD, false);
    // All slots are empty, so nothing is bound, yet the map itself stays enabled.
    CSteeringUtil::LoadActionMapFromProfile({{10, {-1, -1}}, {7, {-1}}}, Map());
    EXPECT_EQ(Map().GetBindingCount(), 0u);
    ASSERT_TRUE(Map().IsEnabled());
    // The empty slot comes first, which shows that the loader goes on to the keys behind it.
    CSteeringUtil::LoadActionMapFromProfile({{10, {-1, 0x16}}}, Map());
    ASSERT_EQ(Map().GetBindingCount(), 1u);
    NPlatform::SetKeyDown(m_keyboard, 0x11, true);
    Frame();
    EXPECT_TRUE(Map().GetActionState(CSteeringUtil::MOVE_FORWARD, 0)->pressed);
}

TEST_F(SteeringTest, ReapplyKeepsTheBindingsForANewPad)
{
    // One key from each device: W on the keyboard, the right trigger on the pad and the first
    // mouse key. Applying the map again must therefore restore bindings of all three kinds.
    CSteeringUtil::LoadActionMapFromProfile({{10, {0x16}}, {6, {0x81}}, {3, {0x67}}}, Map());
    const auto before = BoundKeys(Map());
    ASSERT_EQ(before.size(), 3u);
    EXPECT_TRUE(Map().AreBindingsChanged());
    CSteeringUtil::ApplyActionMap(*m_steering);
    EXPECT_EQ(BoundKeys(Map()), before);
    EXPECT_TRUE(Map().IsEnabled());
    EXPECT_FALSE(Map().AreBindingsChanged()) << "the re-applied bindings are taken as applied";
    // A real change afterwards must raise the mark again, so applying the map resets it without
    // switching it off.
    Map().UnbindAction(CSteeringUtil::MOVE_FORWARD);
    EXPECT_TRUE(Map().AreBindingsChanged());
}

TEST_F(SteeringTest, MouseLookAndLayouts)
{
    // No game-pad option: the mouse looks; moving it away (y < 0) looks down.
    CSteeringUtil::BindLookVertical(*m_steering, false);
    CSteeringUtil::BindLookHorizontal(*m_steering);
    EXPECT_EQ(BoundKeys(Map()).at(CSteeringUtil::LOOK_DOWN), (std::vector<int32_t>{0x69}));
    // The movement of -8 arrives at key 0x69, which LOOK_DOWN holds while the look is not
    // inverted. LOOK_UP sits on 0x6A and must stay at exactly zero.
    NPlatform::MoveMouse(m_mouse, 0, -8, 0);
    Frame();
    EXPECT_GT(Map().GetActionState(CSteeringUtil::LOOK_DOWN, 0)->value, 0.0f);
    EXPECT_EQ(Map().GetActionState(CSteeringUtil::LOOK_UP, 0)->value, 0.0f);

    // Inverted swaps the two; a binder replaces, never adds.
    CSteeringUtil::BindLookVertical(*m_steering, true);
    // Comparing the whole list, not just looking for the key, proves that the earlier 0x6A is gone
    // from LOOK_UP.
    EXPECT_EQ(BoundKeys(Map()).at(CSteeringUtil::LOOK_UP), (std::vector<int32_t>{0x69}));
    EXPECT_EQ(BoundKeys(Map()).at(CSteeringUtil::LOOK_DOWN), (std::vector<int32_t>{0x6A}));

    // An unknown stick layout only removes the look bindings; fire buttons
    // need the game-pad option.
    CSteeringUtil::LoadActionMapFromProfile({{5, {0x80}}}, Map());
    CSteeringUtil::BindSticks(2, *m_steering, false);
    // Layout 0 would put FIRE_LEFT on 0x80 as well, but the call returns before it touches the
    // map, so the key seen below is the one from the profile.
    CSteeringUtil::BindFireButtons(0, *m_steering);
    const auto keys = BoundKeys(Map());
    EXPECT_EQ(keys.count(CSteeringUtil::LOOK_UP) + keys.count(CSteeringUtil::LOOK_LEFT), 0u);
    EXPECT_EQ(keys.at(CSteeringUtil::FIRE_LEFT), (std::vector<int32_t>{0x80}));
}

TEST_F(SteeringTest, GamePadLayouts)
{
    // The settings object is declared after the temporary home, so it is destroyed first, while
    // that home still exists.
    NTest::CTempHome home;
    CSettingsManager settings;
    CSettingsManager::SetInstance(&settings);
    // Switches the binders to the pad. They read the option on each call, so the steering made
    // earlier in SetUp needs no reload.
    settings.StoreSetting(CSettingsManager::E_SETTING_GAMEPAD, 1);
    CSteeringUtil::BindLookVertical(*m_steering, false);
    // 0x8D is the right stick's down key, the pad's counterpart of 0x6A on the mouse.
    EXPECT_EQ(BoundKeys(Map()).at(CSteeringUtil::LOOK_UP), (std::vector<int32_t>{0x8D}));
    CSteeringUtil::BindFireButtons(1, *m_steering);
    auto keys = BoundKeys(Map());
    // Layout 1 fires with the shoulders, 0x83 and 0x82, and reloads with the right trigger, 0x81.
    EXPECT_EQ(keys.at(CSteeringUtil::FIRE_LEFT), (std::vector<int32_t>{0x83}));
    EXPECT_EQ(keys.at(CSteeringUtil::RELOAD), (std::vector<int32_t>{0x81}));
    // With the pad option on, an unknown layout does clear the fire and reload keys that layout 1
    // has just bound.
    CSteeringUtil::BindFireButtons(2, *m_steering);
    keys = BoundKeys(Map());
    EXPECT_EQ(keys.count(CSteeringUtil::FIRE_LEFT) + keys.count(CSteeringUtil::RELOAD), 0u);
    // Layout 0's pad turns the other way round from the plain look binder.
    CSteeringUtil::BindSticks(0, *m_steering, false);
    keys = BoundKeys(Map());
    EXPECT_EQ(keys.at(CSteeringUtil::MOVE_FORWARD), (std::vector<int32_t>{0x88}));
    EXPECT_EQ(keys.at(CSteeringUtil::LOOK_RIGHT), (std::vector<int32_t>{0x8F}));
    // The instance points to a local object, so it is taken out before that object goes out of
    // scope and later tests start without settings.
    CSettingsManager::SetInstance(nullptr);
}
