// The settings manager and the steering's key table over the real input
// device manager: keys bound into action maps, the default key map read
// through one, the game pad position and the rebind it asks for.
#include "Base/EventSystem.h"
#include "GameSystem/Game.h"
#include "GameSystem/Settings/ActionMap.h"
#include "GameSystem/Settings/SettingsManager.h"

#include "InputTestSupport.h"
#include "SettingsTestSupport.h"

#include <filesystem>
#include <optional>

namespace
{
int32_t InputKey(const char* identifier) { return NKeyMap::FindKeyByIdentifier(identifier); }

// The framework's own targets, with the steering's re-apply counted.
class CCountingTargets : public ISettingsTargets
{
public:
    bool ApplyActionMap() override
    {
        ++applies;
        return true;
    }
    int applies = 0;
};
} // namespace

// A keyboard and a mouse attached (the game pad comes by itself), and the
// working folder in a temporary data folder with the keyboard key map.
class SettingsInputTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        m_keyboard = AddDevice(NPlatform::kInputDeviceTypeKeyboard, "Keyboard");
        m_previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.Root());
        std::filesystem::create_directories("Settings");
        ASSERT_TRUE(NActionMap::SaveKeyMapFile(NActionMap::kKeyboardKeyMapFile,
                                               NActionMap::GetBuiltInKeyboardKeyMap()));
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_previousFolder);
        InputFixture::TearDown();
    }
    void AddMouse() { AddDevice(NPlatform::kInputDeviceTypeMouse, "Mouse"); }

    CSettingsTestFolder m_folder;
    std::filesystem::path m_previousFolder;
    NPlatform::SInputGuid m_keyboard;
};

TEST_F(SettingsInputTest, KeysAreBoundOnTheDeviceTheyBelongTo)
{
    AddMouse();
    ASSERT_TRUE(m_manager->CreateDevices());
    Input::CInputActionMap* map = AcquireMap();
    struct SCase
    {
        const char* key;
        uint32_t kind, elementClass, element;
    };
    // Mouse movements sit at their axis' place in the state (Y at 4), the
    // buttons after the axes; the game pad reads its controls by key id.
    const SCase cases[] = {
        {"W", Input::E_DEVICE_KEYBOARD, Input::E_CLASS_BUTTON, 0x11},
        {"MOUSEUP", Input::E_DEVICE_MOUSE, Input::E_CLASS_AXIS_NEGATIVE, 4},
        {"MWHEELDOWN", Input::E_DEVICE_MOUSE, Input::E_CLASS_AXIS_NEGATIVE, 8},
        {"MOUSE2", Input::E_DEVICE_MOUSE, Input::E_CLASS_BUTTON, 13},
        {"RTRIGGER", Input::E_DEVICE_GAMEPAD, Input::E_CLASS_BUTTON, 129},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.key);
        const size_t before = map->GetBindingCount();
        ASSERT_TRUE(NActionMap::BindKey(*map, 7, InputKey(test.key)));
        ASSERT_EQ(map->GetBindingCount(), before + 1);
        const Input::SInputRecord& binding = map->GetBinding(before);
        EXPECT_EQ(binding.Kind(), test.kind);
        EXPECT_EQ(binding.Class(), test.elementClass);
        EXPECT_EQ(binding.Element(), test.element);
        EXPECT_EQ(binding.ActionId(), 7u);
        EXPECT_EQ(binding.keyId, InputKey(test.key));
    }
    EXPECT_TRUE(map->IsEnabled());
    // No head tracker here: nothing is bound and the map waits for it.
    EXPECT_FALSE(NActionMap::BindKey(*map, 7, InputKey("TRACKIR_LEFT")));
    EXPECT_FALSE(map->IsEnabled());
    EXPECT_FALSE(NActionMap::BindKey(*map, 94, InputKey("W")));
    EXPECT_FALSE(NActionMap::BindKey(*map, 7, -1));
    map->Release();
}

TEST_F(SettingsInputTest, ProfileBindingsDriveTheActionsAndSurviveAReapply)
{
    ASSERT_TRUE(m_manager->CreateDevices());
    Input::CInputActionMap* map = AcquireMap();
    const TKeyMap profile = {{10, {InputKey("W"), NKeyMap::kUnboundKey, InputKey("UP")}},
                             {7, {InputKey("R")}}};
    EXPECT_EQ(NActionMap::LoadActionMapFromProfile(profile, *map), 3);
    NPlatform::SetKeyDown(m_keyboard, 0xC8, true); // UP
    Frame();
    EXPECT_TRUE(map->GetActionState(10, 0)->pressed);
    EXPECT_FALSE(map->GetActionState(7, 0)->pressed);

    // A re-apply keeps the map's own bindings; an empty map takes the profile.
    NActionMap::ApplyActionMap(*map, {{7, {InputKey("T")}}});
    TKeyMap bound;
    map->ForEachBinding(bound);
    EXPECT_EQ(bound, (TKeyMap{{10, {InputKey("W"), InputKey("UP")}}, {7, {InputKey("R")}}}));
    map->ClearBindings();
    NActionMap::ApplyActionMap(*map, {{7, {InputKey("T")}}});
    bound.clear();
    map->ForEachBinding(bound);
    EXPECT_EQ(bound, (TKeyMap{{7, {InputKey("T")}}}));
    map->Release();
}

TEST_F(SettingsInputTest, DefaultKeyMapIsReadThroughAnActionMapOfItsOwn)
{
    ASSERT_TRUE(m_manager->CreateDevices());
    Input::CInputActionMap* player = AcquireMap();
    CSettingsManager settings;
    settings.InitializeSystem(nullptr);
    const TKeyMap& defaults = settings.GetDefaultKeyMap();
    EXPECT_EQ(defaults.at(10), (std::vector<int32_t>{InputKey("W"), InputKey("UP")}));
    // No mouse attached: its keys are not bound, so not part of the map.
    EXPECT_EQ(defaults.count(6), 0u);
    EXPECT_EQ(settings.GetAppliedKeyMap(), defaults);
    EXPECT_TRUE(m_folder.Logged("default key map \"Settings\\keymap_keyboard.bin\""));
    // The map it read through is gone, and the player's was not touched.
    EXPECT_EQ(m_manager->FindActionMap(""), nullptr);
    EXPECT_EQ(player->GetBindingCount(), 0u);
    player->Release();

    // Without the file there is still a (then empty) default map.
    std::filesystem::remove_all(m_folder.Root() / "Settings");
    EXPECT_TRUE(settings.LoadDefaultKeyMap());
    EXPECT_TRUE(settings.GetDefaultKeyMap().empty());
}

TEST_F(SettingsInputTest, GamePadInUseAsksForARebindThatTheNextFrameAnswers)
{
    ASSERT_TRUE(m_manager->CreateDevices());
    CCountingTargets targets;
    CSettingsManager settings;
    CSettingsManager::SetInstance(&settings);
    settings.SetTargets(&targets);
    settings.InitializeSystem(nullptr);
    EXPECT_FALSE(settings.IsRebindRequested());

    settings.StoreSetting(CSettingsManager::E_SETTING_GAMEPAD, 1);
    settings.ConfirmKeyMapping();
    settings.Update();
    ASSERT_TRUE(settings.IsRebindRequested());

    CEventSystem events;
    CEventSystem::SetInstance(&events);
    std::optional<CGame> game(std::in_place);
    game->PreUpdate();
    EXPECT_FALSE(settings.IsRebindRequested());
    EXPECT_EQ(targets.applies, 1);
    // The full apply that followed found the same game pad: no new request.
    game->PreUpdate();
    EXPECT_EQ(targets.applies, 1);
    game.reset();
    CEventSystem::SetInstance(nullptr);

    // Back to keyboard and mouse: asked once more.
    settings.StoreSetting(CSettingsManager::E_SETTING_GAMEPAD, 0);
    settings.ConfirmKeyMapping();
    settings.Update();
    EXPECT_TRUE(settings.IsRebindRequested());
    CSettingsManager::SetInstance(nullptr);
}
