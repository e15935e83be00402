// The module's screen, cursor and input functions against the engine GUI's
// cursor on a 1280 x 720 screen.
#include "Game/Gui/GuiScriptInterface.h"
#include "Game/Gui/GuiSystem.h"
#include "Game/Gui/TervokLuaBind.h"

#include "Framework/VRLua.h"
#include "GameSystem/World/WorldTime.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace NGuiScriptScreenTest
{
// Runs script calls as Lua text and compares the printed results with the state of a real
// CGuiSystem and CWorldTime. The fixture opens a Lua state, registers the module in it and makes
// its own two objects the global instances the module reads. Tests set the cursor, screen size or
// time in C++ and read it back through Eval, or move the cursor from the script and look at the
// pixels. Script positions have their origin in the screen's centre, with y pointing up.
class GuiScriptScreenTest : public testing::Test
{
protected:
    GuiScriptScreenTest()
    {
        luaL_openlibs(lua);
        tolua_Tervok_open(lua);
        m_gui.SetScreenSize(1280, 720);
        CGuiSystem::SetInstance(&m_gui);
        CWorldTime::SetInstance(&m_time);
    }
    ~GuiScriptScreenTest() override
    {
        // The instances point at members of this fixture, so they are cleared before those members
        // are destroyed.
        CWorldTime::SetInstance(nullptr);
        CGuiSystem::SetInstance(nullptr);
        lua_close(lua);
    }

    // The chunk's results joined by blanks, or the error.
    std::string Eval(const std::string& chunk)
    {
        // select('#', ...) counts nil results too, and the extra brackets around select keep one
        // value per step. A call without results gives an empty text.
        const std::string code = "local function join(...) local texts = {} for i = 1, select('#', ...) do "
                                 "texts[i] = tostring((select(i, ...))) end return table.concat(texts, ' ') "
                                 "end results = join(" +
                                 chunk + ")";
        if (luaL_dostring(lua, code.c_str()) != 0)
        {
            // The text belongs to the Lua state, so it is copied before the pop that may let it be
            // collected.
            std::string error = lua_tostring(lua, -1);
            lua_pop(lua, 1);
            return "error: " + error;
        }
        lua_getglobal(lua, "results");
        std::string text = lua_tostring(lua, -1);
        lua_pop(lua, 1);
        return text;
    }

    CGuiSystem m_gui;
    CWorldTime m_time;
    lua_State* lua = luaL_newstate();
};

TEST_F(GuiScriptScreenTest, CursorPixelsReadInTheCentredSpaceSevenHundredTwentyHigh)
{
    struct SCase
    {
        int32_t x, y;
        const char* read;
    };
    // On this screen x is the pixel minus 640 and y is 360 minus the pixel: (320, 540) reads as
    // -320 and -180.
    for (const SCase& test : {SCase{640, 360, "0 0"}, SCase{0, 0, "-640 360"}, SCase{1279, 719, "639 -359"},
                              SCase{320, 540, "-320 -180"}})
    {
        m_gui.SetCursorX(test.x);
        m_gui.SetCursorY(test.y);
        EXPECT_EQ(Eval("Tervok.GetCursorPos()"), test.read) << test.x << " " << test.y;
    }
    EXPECT_EQ(Eval("Tervok.GetScreenSize(1, 2)"), "1280 720");
}

TEST_F(GuiScriptScreenTest, SetCursorPosClampsToTheScreenAndLeavesNoMovement)
{
    struct SCase
    {
        const char* call;
        int32_t x, y;
    };
    // Script y points up, so -2000 lands below the screen and stops at row 719, while +2000 stops
    // at row 0.
    for (const SCase& test : {SCase{"Tervok.SetCursorPos(-2000, 0)", 0, 360},
                              SCase{"Tervok.SetCursorPos(0, -2000)", 640, 719},
                              SCase{"Tervok.SetCursorPos(2000, 2000)", 1279, 0},
                              SCase{"Tervok.SetCursorPos(-320, -180)", 320, 540}})
    {
        EXPECT_EQ(Eval(test.call), "");
        EXPECT_EQ(m_gui.GetCursorX(), test.x) << test.call;
        EXPECT_EQ(m_gui.GetCursorY(), test.y) << test.call;
        // No movement maps as the pixel (0, 0) does.
        EXPECT_EQ(Eval("Tervok.GetCursorPosRel()"), "-640 360") << test.call;
    }
}

TEST_F(GuiScriptScreenTest, ButtonsTimeAndPhotoSize)
{
    // Only buttons 0 and 1 exist, and only with a player's action map.
    for (const char* call : {"Tervok.GetButtonPressed(0)", "Tervok.GetButtonPressed(1)",
                             "Tervok.GetButtonPressed(2)", "Tervok.GetButtonPressed(-1)"})
        EXPECT_EQ(Eval(call), "false") << call;
    struct SCase
    {
        float timeOfDay;
        const char* read;
    };
    // The hour is the whole part and the minutes are cut, not rounded: 0.99 * 60 = 59.4 reads as
    // 59.
    for (const SCase& test : {SCase{6.99f, "6 59"}, SCase{0.0f, "0 0"}, SCase{23.5f, "23 30"}})
    {
        m_time.timeOfDay = test.timeOfDay;
        EXPECT_EQ(Eval("Tervok.GetGameTime()"), test.read) << test.timeOfDay;
    }
    EXPECT_EQ(Eval("Tervok.GetScreenshotResolution(1, 2)"), "640 480");
    EXPECT_EQ(Eval("Tervok.GetScreenshotResolution()"), "640 480");
}

TEST_F(GuiScriptScreenTest, WithoutTheEngineGuiTheArgumentsComeBack)
{
    CGuiSystem::SetInstance(nullptr);
    EXPECT_EQ(Eval("Tervok.GetScreenSize(3, 4)"), "3 4");
    EXPECT_EQ(Eval("Tervok.GetCursorPosRel(1.5, 2)"), "1.5 2");
    EXPECT_EQ(Eval("Tervok.SetCursorPos(0, 0)"), "");
    // No presentation is shown: nothing to bind to.
    EXPECT_EQ(Eval("Tervok.SetElementTexture('1a', 'Textures\\\\photo.dds')"), "false");
}

TEST_F(GuiScriptScreenTest, OtherScreensKeepTheSpaceSevenHundredTwentyHigh)
{
    struct SCase
    {
        uint16_t width, height;
        int32_t x, y;
        const char* read;
    };
    // Offsets from the centre are scaled by 720 / height: at 640 x 480, -320 * 1.5 = -480 and 240
    // * 1.5 = 360.
    for (const SCase& test : {SCase{800, 600, 400, 300, "0 0"}, SCase{640, 480, 0, 0, "-480 360"},
                              SCase{1920, 1080, 0, 0, "-640 360"}})
    {
        m_gui.SetScreenSize(test.width, test.height);
        m_gui.SetCursorX(test.x);
        m_gui.SetCursorY(test.y);
        EXPECT_EQ(Eval("Tervok.GetCursorPos()"), test.read) << test.width;
    }
}
} // namespace NGuiScriptScreenTest
