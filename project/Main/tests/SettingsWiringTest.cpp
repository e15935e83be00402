// The settings manager wired to the input devices as the shell wires them:
// key maps bound through the installed targets, keys pressed on the
// simulated keyboard, frames run through the game's pre-update.
#include "Game/Player/Player.h"
#include "Main/Main.h"
#include "Main/SettingsTargets.h"

#include "Base/Clock.h"
#include "GameSystem/Game.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Settings/ActionMap.h"
#include "GameSystem/Settings/KeyMap.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/TextureManager.h"
#include "Gui/QZGui.h"
#include "TestSupport/FakeTime.h"
#include "TestSupport/TempHome.h"
#include "platform/Input/Gamepad.h"
#include "platform/Input/InputDevices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace
{
uint8_t ScanCodeOf(const char* key)
{
    return static_cast<uint8_t>(NActionMap::GetKeyInput(NKeyMap::FindKeyByIdentifier(key)).element);
}

std::filesystem::path WiringSampleData()
{
#ifdef TERVOK_SAMPLE_DATA_DIR
    return TERVOK_SAMPLE_DATA_DIR;
#else
    return {};
#endif
}
} // namespace

// A keyboard and a mouse, the input device manager with the player's action
// map (as the steering holds it), and the settings manager with the shell's
// targets, started in the sample data folder.
class SettingsWiringTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_previousFolder = std::filesystem::current_path();
        ASSERT_TRUE(std::filesystem::exists(WiringSampleData() / "Settings" / "keymap_keyboard.bin"));
        std::filesystem::current_path(WiringSampleData());

        InitFoundation();
        NPlatform::ResetInputHardware();
        NPlatform::ResetGamepads();
        NPlatform::SInputDeviceDescription keyboard;
        keyboard.type = NPlatform::kInputDeviceTypeKeyboard;
        m_keyboard = NPlatform::AddInputDevice(keyboard);
        NPlatform::SInputDeviceDescription mouse;
        mouse.type = NPlatform::kInputDeviceTypeMouse;
        NPlatform::AddInputDevice(mouse);

        Base::CClock::SetInstance(&m_clock);
        Input::CInputDeviceManager::SetInstance(&m_input);
        m_input.InitializeSystem(nullptr);
        m_input.CreateDevices();
        m_player = m_input.AcquireActionMap("player", NKeyMap::kActionCount);
        // The player's steering shares the map; the settings reach it through the player.
        m_playerObject.emplace();
        CPlayer::SetInstance(&*m_playerObject);
        CQZGui::SetInstance(&m_gui);
        m_settings.emplace();
        CSettingsManager::SetInstance(&*m_settings);
        InstallSettingsTargets(*m_settings);
        m_settings->InitializeSystem(nullptr);
        m_game.emplace();
    }

    void TearDown() override
    {
        m_game.reset();
        CSettingsManager::SetInstance(nullptr);
        m_settings.reset();
        CQZGui::SetInstance(nullptr);
        m_playerObject.reset();
        m_player->Release();
        Input::CInputDeviceManager::SetInstance(nullptr);
        Base::CClock::SetInstance(nullptr);
        NPlatform::ResetInputHardware();
        std::filesystem::current_path(m_previousFolder);
    }

    // One frame: the settings' per-frame step, then the next pre-update
    // reads the devices.
    void Frame()
    {
        m_time.Advance(40000);
        m_settings->Update();
        m_game->PreUpdate();
    }
    void Press(const char* key, bool down) { NPlatform::SetKeyDown(m_keyboard, ScanCodeOf(key), down); }
    bool Pressed(int32_t action)
    {
        return m_player->GetActionState(static_cast<uint32_t>(action), 0)->pressed;
    }
    // Whether the key alone, held for a frame, drives the action.
    bool Drives(const char* key, int32_t action)
    {
        Press(key, true);
        Frame();
        const bool pressed = Pressed(action);
        Press(key, false);
        Frame();
        Frame();
        return pressed;
    }

    NTest::CTempHome m_home;
    std::filesystem::path m_previousFolder;
    NTest::CFakeTime m_time;
    NPlatform::SInputGuid m_keyboard;
    Base::CClock m_clock;
    Input::CInputDeviceManager m_input;
    Input::CInputActionMap* m_player = nullptr;
    std::optional<CPlayer> m_playerObject;
    CQZGui m_gui;
    std::optional<CSettingsManager> m_settings;
    std::optional<CGame> m_game;
};

TEST_F(SettingsWiringTest, KeyMapOfTheSettingsDrivesThePlayersActions)
{
    constexpr int32_t kMoveForward = 10;
    // The sample data's keyboard map is in force from the start.
    EXPECT_EQ(m_settings->GetAppliedKeyMap(), NActionMap::GetBuiltInKeyboardKeyMap());
    EXPECT_TRUE(Drives("W", kMoveForward));
    EXPECT_TRUE(Drives("UP", kMoveForward));
    EXPECT_FALSE(Drives("S", kMoveForward));

    // The primary key changed and confirmed: the next frame's apply rebinds.
    const int32_t k = NKeyMap::FindKeyByIdentifier("K");
    m_settings->SetActionKey(kMoveForward, {kMoveForward, k, 0});
    m_settings->ConfirmKeyMapping();
    Frame();
    EXPECT_TRUE(Drives("K", kMoveForward));
    EXPECT_FALSE(Drives("W", kMoveForward));
    EXPECT_TRUE(Drives("UP", kMoveForward));
}

TEST_F(SettingsWiringTest, CapturedKeyTakesOverTheActionOnceConfirmed)
{
    const int32_t reload = NKeyMap::ACTION_RELOAD;
    EXPECT_TRUE(Drives("R", reload));

    m_settings->StartKeyMapping(reload, 0);
    Press("J", true);
    m_time.Advance(200000);
    Frame(); // the devices see J
    Frame(); // the capture takes it
    Press("J", false);
    EXPECT_FALSE(m_settings->IsCapturing());
    EXPECT_EQ(m_gui.GetQueuedEvents(), std::vector<std::string>{"gui_key_mapped_ok"});
    EXPECT_EQ(m_settings->GetEditedKeyMap().at(reload),
              std::vector<int32_t>{NKeyMap::FindKeyByIdentifier("J")});
    // Only edited so far: play keeps the old key.
    EXPECT_TRUE(Drives("R", reload));
    EXPECT_FALSE(Drives("J", reload));

    m_settings->ConfirmKeyMapping();
    Frame();
    EXPECT_TRUE(Drives("J", reload));
    EXPECT_FALSE(Drives("R", reload));

    // Escape is never taken.
    m_settings->StartKeyMapping(reload, 0);
    Press("ESCAPE", true);
    m_time.Advance(200000);
    Frame();
    Frame();
    EXPECT_FALSE(m_settings->IsCapturing());
    EXPECT_EQ(m_gui.GetQueuedEvents().back(), "gui_key_mapped_failed");
}

// The texture quality's size limit sets the mip levels the textures skip
// (2 - quality), which the terrain's detail level follows.
TEST(SettingsTargetsTest, TheTextureQualitySetsTheMipLevelSkip)
{
    NGraphicsEngine::CTextureManager textures;
    NGraphicsEngine::CTextureManager::SetInstance(&textures);
    for (const auto& [size, skip] : std::initializer_list<std::pair<int, int>>{{512, 2}, {1024, 1}, {0, 0}})
    {
        GetSettingsTargets().SetMaxTextureSize(size);
        EXPECT_EQ(textures.GetMipLevelSkip(), skip) << size;
    }
    NGraphicsEngine::CTextureManager::SetInstance(nullptr);
}

// The level becomes the render global the passes read; a level of 0 reads
// as 1 (the passes clamp what is above the device's limit).
TEST(SettingsTargetsTest, TheAnisotropyLevelIsTheRenderGlobal)
{
    for (const auto& [level, global] : std::initializer_list<std::pair<int, uint32_t>>{{8, 8}, {0, 1}, {16, 16}})
    {
        GetSettingsTargets().SetAnisotropy(level);
        EXPECT_EQ(NGraphicsEngine::g_anisotropyLevel.load(), global) << level;
    }
    GetSettingsTargets().SetAnisotropy(1);
}
