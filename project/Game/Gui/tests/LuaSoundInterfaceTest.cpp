// Scripts' sound calls against a GUI sound module in the root's slot 3.
#include "Game/Gui/LuaSoundInterface.h"

#include "Framework/VRLua.h"
#include "SoundLibrary/SModGUI.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystem.h"
#include "SoundLibrary/SoundSystemCore.h"
#include "SoundProjectFixture.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace NLuaSoundInterfaceTest
{
using NSoundLibrary::CSMod_GUI;
using NSoundTest::Key;

// A Lua state with the standard libraries and the sound interface exists for every test, but a
// sound system does not: only tests that call StartSound get one. That is how the same fixture
// also covers calls made with no sound system at all.
class LuaSoundInterfaceTest : public testing::Test
{
protected:
    LuaSoundInterfaceTest()
    {
        luaL_openlibs(lua);
        tolua_LuaSoundInterface_open(lua);
    }
    ~LuaSoundInterfaceTest() override
    {
        // Closing the state collects the Lua objects still alive in it, so it happens while the
        // sound system they may reach still exists.
        lua_close(lua);
        m_system.reset();
    }

    // A sound system whose GUI module queues every request on layers 0 and
    // 2 (0 the default), names music mixer 7 and preloads bank 25.
    CSMod_GUI& StartSound()
    {
        // The system is installed before the root module is dereferenced two statements further
        // on; the GUI module is then created in the root's GUI group.
        m_system = std::make_unique<NSoundLibrary::CSoundSystem>();
        NSoundLibrary::CSoundSystem::SetInstance(m_system.get());
        CSMod_GUI* gui = NSoundLibrary::CreateChildModule<CSMod_GUI>(*NSoundLibrary::CSMod_Root::GetInstance(),
                                                                     NSoundLibrary::CSMod_Root::E_GROUP_GUI);
        // The settings are built as a property tree, written to a file and read back by
        // Initialize, so the module goes through its normal loading path.
        CPropertyContainer root;
        CPropertyContainer& settings = root.CreateChild(Key("sound_module_settings"));
        settings.CreateChild(Key("mixer_settings")).SetInt(Key("mixer_id_music"), 7);
        CPropertyContainer& layers = settings.CreateChild(Key("layers"));
        layers.SetInt(Key("default_layer"), 0);
        for (const int32_t id : {0, 2})
        {
            CPropertyContainer& layer = layers.CreateChild(Key(("layer" + std::to_string(id)).c_str()));
            layer.SetInt(Key("layer_id"), id);
            layer.SetInt(Key("queueable"), 1);
        }
        settings.CreateChild(Key("preloaded_soundbanks")).SetInt(Key("interface"), 25);
        const std::string path = m_folder / "gui.bin";
        // EXPECT is used because ASSERT macros return without a value and so cannot stand in a
        // function that returns a reference.
        EXPECT_TRUE(NSoundTest::WriteProject(path, root));
        EXPECT_TRUE(gui->Initialize(path));
        return *gui;
    }

    // Gives an empty string on success and the Lua error text otherwise, so a test can compare
    // with "" and see the message when that fails.
    std::string Run(const std::string& chunk)
    {
        if (luaL_dostring(lua, chunk.c_str()) == 0)
            return "";
        // The text is copied before the pop, since Lua only guarantees the pointer while the value
        // is on the stack.
        std::string error = lua_tostring(lua, -1);
        lua_pop(lua, 1);
        return error;
    }

    NTest::CDiagnostics m_diagnostics;
    NTest::CTempFolder m_folder;
    std::unique_ptr<NSoundLibrary::CSoundSystem> m_system;
    lua_State* lua = luaL_newstate();
};

TEST_F(LuaSoundInterfaceTest, SoundsGoToTheirLayersAndMusicToTheMusicLayer)
{
    CSMod_GUI& gui = StartSound();
    // 4294967295 is 2^32 - 1, all 32 bits set, which reads as -1 in the signed soundId of the
    // third request.
    ASSERT_EQ(Run("local sound = LuaSoundInterface:new() sound:PlaySoundAtLayer(25, 4) "
                  "sound:PlaySoundAtLayer(25, 5, 2) sound:PlayMusic(25, 4294967295)"),
              "");
    const std::vector<CSMod_GUI::SGuiSoundRequest> requests = gui.GetPendingRequests();
    // Fatal on purpose: the checks below index three elements.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].layer, 0) << "no layer: the default one";
    EXPECT_EQ(requests[0].soundId, 4);
    EXPECT_EQ(requests[0].mixerId, -1);
    EXPECT_TRUE(requests[0].ignoreMixerModulation);
    EXPECT_EQ(requests[1].layer, 2);
    EXPECT_EQ(requests[2].layer, CSMod_GUI::kMusicLayer);
    EXPECT_EQ(requests[2].bankId, 25);
    EXPECT_EQ(requests[2].soundId, -1) << "the number's 32 bits, unchanged";
    // Mixer 7 comes from mixer_id_music in StartSound; the sound sent to a plain layer carries -1
    // instead.
    EXPECT_EQ(requests[2].mixerId, 7);
    EXPECT_FALSE(requests[2].ignoreMixerModulation);
}

TEST_F(LuaSoundInterfaceTest, APausedModulePlaysNothingButStillResets)
{
    CSMod_GUI& gui = StartSound();
    gui.Pause(true);
    // Both play calls are dropped without an error, while the resets are queued in call order: 2
    // for the single layer, then -1 for all layers.
    ASSERT_EQ(Run("local sound = LuaSoundInterface:new() sound:PlaySoundAtLayer(25, 4, 0) sound:PlayMusic(25, 1) "
                  "sound:ResetLayer(2) sound:ResetAllLayers()"),
              "");
    EXPECT_TRUE(gui.GetPendingRequests().empty());
    EXPECT_EQ(gui.GetPendingResets(), (std::vector<int32_t>{2, -1}));
}

TEST_F(LuaSoundInterfaceTest, WithoutASoundSystemNothingHappensAndTheTextComesBack)
{
    // StartSound is not called here. The argument of GetSpeakerModeString is the text to fall back
    // on, and leaving it out gives an empty string rather than nil.
    EXPECT_EQ(Run("local sound = LuaSoundInterface:new() sound:PlaySoundAtLayer(25, 4) sound:ResetAllLayers() "
                  "given = sound:GetSpeakerModeString('not set') none = sound:GetSpeakerModeString()"),
              "");
    lua_getglobal(lua, "given");
    EXPECT_STREQ(lua_tostring(lua, -1), "not set");
    lua_getglobal(lua, "none");
    EXPECT_STREQ(lua_tostring(lua, -1), "");
    lua_pop(lua, 2);
}

TEST_F(LuaSoundInterfaceTest, TheSpeakerModeIsNamedFromTheCoresIndex)
{
    StartSound();
    // With a core present its index decides the name, so the fallback text passed below must not
    // appear.
    NSoundLibrary::CSoundSystemCore::GetInstance()->SetSpeakerSetup(4);
    ASSERT_EQ(Run("mode = LuaSoundInterface:new():GetSpeakerModeString('ignored')"), "");
    lua_getglobal(lua, "mode");
    EXPECT_STREQ(lua_tostring(lua, -1), "5.1");
    lua_pop(lua, 1);
    // 0 and 6 are named modes, while -1 and 7 lie just outside them and must give "Unspecified"
    // instead of reading past the names.
    for (const auto& [index, name] : std::vector<std::pair<int32_t, std::string>>{
             {-1, "Unspecified"}, {0, "Mono"}, {6, "Pro Logic II"}, {7, "Unspecified"}})
        EXPECT_EQ(CLuaSoundInterface::SpeakerModeName(index), name) << index;
}

TEST_F(LuaSoundInterfaceTest, CallsOnAnythingButAnObjectRaise)
{
    // The dot call passes the first argument as self, so nil and 5 arrive where an object is
    // expected. The last case has a valid object but a text that cannot be converted to a number.
    EXPECT_NE(Run("LuaSoundInterface.PlayMusic(nil, 1, 2)").find("invalid 'self' in function 'PlayMusic'"),
              std::string::npos);
    EXPECT_NE(Run("LuaSoundInterface.ResetLayer(5, 1)").find("error in function 'ResetLayer'"), std::string::npos);
    EXPECT_NE(Run("LuaSoundInterface:new():PlaySoundAtLayer('a', 1)").find("error in function 'PlaySoundAtLayer'"),
              std::string::npos);
}
} // namespace NLuaSoundInterfaceTest
