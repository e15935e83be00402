/*
 * Checks how the display settings are built up from defaults, a settings file and command-line
 * options, and how the language is picked from the command line. Results land in two places:
 * window, refresh rate and multisampling values in an SDisplaySettings, the others in process-wide
 * globals and the settings manager. The fixture therefore puts those globals into a known state
 * before each test, and a test then runs one CMain step and compares the outcome. The language
 * table uses the plain shell fixture and goes through the platform's command line instead.
 */
#include "ShellFixture.h"

#include "Game/AnimalPopulation/ClueIndicator.h"
#include "Game/Player/AimZoom.h"
#include "GameSystem/CommandLineOptions.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "Online/QuilmClient.h"

#include <functional>

namespace
{
using NGraphicsEngine::SDisplaySettings;

class DisplaySettingsTest : public ShellTest
{
protected:
    // The base fixture comes first, then the settings manager, which Setting() uses without a null
    // check. The globals outlive a test, so a value left by one, such as a 4096 shadow map, would
    // otherwise show up in the next.
    void SetUp() override
    {
        ShellTest::SetUp();
        CMain::InitSettings();
        NGraphicsEngine::g_shadowMapSize = 1024;
        // The filters start at 3 so that the drop to 2 for anisotropy 0 is visible.
        NGraphicsEngine::g_defaultMinFilter = NGraphicsEngine::g_defaultMagFilter = 3;
        g_clueIndicatorColor = 0;
        g_zoomRender = false;
        g_connectText.clear();
    }

    // Takes the settings manager's raw index: the tests read 24 for scene complexity, 35 for
    // texture quality and 31 for anisotropy.
    static int Setting(int index) { return CSettingsManager::GetInstance()->GetSetting(index); }

    // Starts from the struct's own defaults in each test; the expectations count on 800 by 600,
    // fullscreen and 4 samples.
    SDisplaySettings m_display;
};

// Environments 1 to 3 have a file of their own; 0 and the out-of-range 9 both fall back to the
// local one.
TEST_F(DisplaySettingsTest, FileNameFollowsTheBuildEnvironment)
{
    EXPECT_STREQ(CMain::GetDisplaySettingsFileName(1), "TheTervokSettings_dev.cfg");
    EXPECT_STREQ(CMain::GetDisplaySettingsFileName(2), "TheTervokSettings_beta.cfg");
    EXPECT_STREQ(CMain::GetDisplaySettingsFileName(3), "TheTervokSettings_live.cfg");
    EXPECT_STREQ(CMain::GetDisplaySettingsFileName(0), "TheTervokSettings_local.cfg");
    EXPECT_STREQ(CMain::GetDisplaySettingsFileName(9), "TheTervokSettings_local.cfg");
}

TEST_F(DisplaySettingsTest, WrongVersionStopsWithTheMessageAndAFailureCode)
{
    // The first number is the version. 126 is refused although the eleven fields after it are well
    // formed; the other tests use 127.
    const std::string path = ConfigFile("126 0 1024 768 60 1 1 1 1 1 1 1");
    testing::internal::CaptureStderr();
    // The process exit arrives as an SProcessExit exception, so the test can look at its code and
    // carry on. Reaching FAIL means the reader returned normally.
    try
    {
        CMain::ReadDisplaySettingsFile(path, m_display);
        FAIL() << "the process should have ended";
    }
    catch (const SProcessExit& exit)
    {
        EXPECT_NE(exit.code, 0);
    }
    const std::string stderrText = testing::internal::GetCapturedStderr();
    EXPECT_NE(stderrText.find("[theTervok - Error] Game settings does not match the current game version"),
              std::string::npos);
}

TEST_F(DisplaySettingsTest, MissingFileKeepsTheDefaults)
{
    // A missing file is reported by the return value, not by ending the process as a wrong version
    // does.
    EXPECT_FALSE(CMain::ReadDisplaySettingsFile((m_root / "none.cfg").string(), m_display));
    EXPECT_EQ(m_display.windowedWidth, 800);
    EXPECT_TRUE(m_display.fullscreen);
}

TEST_F(DisplaySettingsTest, AllTwelveFieldsTakeEffect)
{
    // Fields in order: version, fullscreen, width, height, refresh rate, scene complexity, texture
    // quality, shadow level, multisampling exponent, anisotropy, clue colour, zoom rendering. The
    // file has a single width and height, which go to both the windowed and the fullscreen size.
    ASSERT_TRUE(CMain::ReadDisplaySettingsFile(ConfigFile("127 0 1024 768 75 1 0 1 3 4 5 1"), m_display));
    EXPECT_FALSE(m_display.fullscreen);
    EXPECT_EQ(m_display.windowedWidth, 1024);
    EXPECT_EQ(m_display.fullscreenWidth, 1024);
    EXPECT_EQ(m_display.windowedHeight, 768);
    EXPECT_EQ(m_display.fullscreenHeight, 768);
    EXPECT_EQ(m_display.refreshRate, 75);
    EXPECT_EQ(Setting(24), 1);
    EXPECT_EQ(Setting(35), 0);
    // Shadow level 1 doubles the smallest map once: 512 * 2 = 1024.
    EXPECT_EQ(NGraphicsEngine::g_shadowMapSize, 1024);
    // The file holds an exponent, so 3 means 2^3 = 8 samples.
    EXPECT_EQ(m_display.multisampleCount, 8);
    // Anisotropy is stored one lower than written: 4 in the file becomes 3 at index 31.
    EXPECT_EQ(Setting(31), 3);
    EXPECT_EQ(NGraphicsEngine::g_defaultMinFilter, 3);
    EXPECT_EQ(g_clueIndicatorColor, 5);
    EXPECT_TRUE(g_zoomRender);
}

TEST_F(DisplaySettingsTest, FileValuesAreRangedAndExponents)
{
    // Shadow 7 clamps to 3 (4096); multisampling 4 is 16 samples; anisotropy
    // 0 makes the filters linear and leaves index 31; an invalid scene
    // complexity is ignored.
    ASSERT_TRUE(CMain::ReadDisplaySettingsFile(ConfigFile("127 1 640 480 0 9 2 7 4 0 0 0"), m_display));
    EXPECT_TRUE(m_display.fullscreen);
    EXPECT_EQ(NGraphicsEngine::g_shadowMapSize, 4096);
    EXPECT_EQ(m_display.multisampleCount, 16);
    EXPECT_EQ(NGraphicsEngine::g_defaultMinFilter, 2);
    EXPECT_EQ(NGraphicsEngine::g_defaultMagFilter, 2);
    EXPECT_EQ(Setting(31), 0);
    // The 9 in the file is out of range, so the 2 set up by InitSettings remains.
    EXPECT_EQ(Setting(24), 2);
    EXPECT_FALSE(g_zoomRender);
}

TEST_F(DisplaySettingsTest, ShortFileKeepsTheFieldsItLacks)
{
    // Reading stops after the width and still succeeds. The height, samples and shadow map keep
    // the values they had before the call.
    ASSERT_TRUE(CMain::ReadDisplaySettingsFile(ConfigFile("127 0 1280"), m_display));
    EXPECT_FALSE(m_display.fullscreen);
    EXPECT_EQ(m_display.windowedWidth, 1280);
    EXPECT_EQ(m_display.windowedHeight, 600);
    EXPECT_EQ(m_display.multisampleCount, 4);
    EXPECT_EQ(NGraphicsEngine::g_shadowMapSize, 1024);
}

struct SOptionCase
{
    const char* options;
    // Gets the display struct, but a case whose option writes a global or a setting ignores it and
    // reads that instead.
    std::function<void(const SDisplaySettings&)> check;
};

class OptionsTest : public DisplaySettingsTest, public testing::WithParamInterface<SOptionCase>
{
};

// Each row runs on freshly reset state, so a check can also compare fields its options must leave
// alone.
TEST_P(OptionsTest, OptionChangesOnlyItsFields)
{
    CMain::ApplyOptions(CCommandLine(GetParam().options), m_display);
    GetParam().check(m_display);
}

// Options follow other rules than the file: a shadow quality of 7 stops at 2048 instead of 4096,
// and msaa gives the sample count itself, so 4 means 4 and not 16. With both window mode options
// present, windowed wins in either order.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionsTest,
    testing::Values(
        SOptionCase{"/width=1024 /height=768",
                    [](const SDisplaySettings& d) {
                        EXPECT_EQ(d.windowedWidth, 1024);
                        EXPECT_EQ(d.fullscreenWidth, 1024);
                        EXPECT_EQ(d.windowedHeight, 768);
                        EXPECT_EQ(d.fullscreenHeight, 768);
                    }},
        SOptionCase{"/widthW=1024",
                    [](const SDisplaySettings& d) {
                        // The W suffix touches the windowed size only; the fullscreen width keeps
                        // its default of 800.
                        EXPECT_EQ(d.windowedWidth, 1024);
                        EXPECT_EQ(d.fullscreenWidth, 800);
                        EXPECT_EQ(d.windowedHeight, 600);
                    }},
        SOptionCase{"/widthFS=1920 /heightFS=1080 /heightW=700 /refreshrate=60 /vsync=1",
                    [](const SDisplaySettings& d) {
                        EXPECT_EQ(d.fullscreenWidth, 1920);
                        EXPECT_EQ(d.fullscreenHeight, 1080);
                        EXPECT_EQ(d.windowedHeight, 700);
                        EXPECT_EQ(d.windowedWidth, 800);
                        EXPECT_EQ(d.refreshRate, 60);
                        EXPECT_TRUE(d.vsync);
                    }},
        SOptionCase{"/fullscreen /windowed", [](const SDisplaySettings& d) { EXPECT_FALSE(d.fullscreen); }},
        SOptionCase{"/windowed /fullscreen", [](const SDisplaySettings& d) { EXPECT_FALSE(d.fullscreen); }},
        SOptionCase{"/shadowquality=7",
                    [](const SDisplaySettings&) { EXPECT_EQ(NGraphicsEngine::g_shadowMapSize, 2048); }},
        SOptionCase{"/shadowquality=0",
                    [](const SDisplaySettings&) { EXPECT_EQ(NGraphicsEngine::g_shadowMapSize, 512); }},
        SOptionCase{"/msaa=4", [](const SDisplaySettings& d) { EXPECT_EQ(d.multisampleCount, 4); }},
        SOptionCase{"/anisotropic=0",
                    [](const SDisplaySettings&) {
                        EXPECT_EQ(NGraphicsEngine::g_defaultMinFilter, 2);
                        EXPECT_EQ(NGraphicsEngine::g_defaultMagFilter, 2);
                        EXPECT_EQ(CSettingsManager::GetInstance()->GetSetting(31), 0);
                    }},
        SOptionCase{"/anisotropic=3 /scenecomplexity=1 /texturequality=5",
                    [](const SDisplaySettings&) {
                        const CSettingsManager* s = CSettingsManager::GetInstance();
                        // One below the option's value, as with the file: 3 is stored as 2.
                        EXPECT_EQ(s->GetSetting(31), 2);
                        EXPECT_EQ(s->GetSetting(24), 1);
                        EXPECT_EQ(s->GetSetting(35), 2); // 5 is not a valid quality
                        EXPECT_EQ(NGraphicsEngine::g_defaultMinFilter, 3);
                    }},
        SOptionCase{"/connect=https://host/lang/de",
                    [](const SDisplaySettings&) { EXPECT_EQ(g_connectText, "https://host/lang/de"); }},
        SOptionCase{"/bogus=1 /x /Width=5 /lang=de", [](const SDisplaySettings& d) {
                        // Unknown names are skipped without an error. Names are case-sensitive, so
                        // /Width=5 does not count as /width.
                        const SDisplaySettings defaults;
                        EXPECT_EQ(d.windowedWidth, defaults.windowedWidth);
                        EXPECT_EQ(d.fullscreen, defaults.fullscreen);
                        EXPECT_EQ(d.multisampleCount, defaults.multisampleCount);
                        EXPECT_EQ(NGraphicsEngine::g_shadowMapSize, 1024);
                        EXPECT_EQ(CSettingsManager::GetInstance()->GetSetting(24), 2);
                    }}));

struct SLanguageCase
{
    const char* options;
    const char* language;
};

class LanguageTest : public ShellTest, public testing::WithParamInterface<SLanguageCase>
{
};

// The options are read from the platform's command line, so it has to be set before
// ReadConnectOptions runs.
TEST_P(LanguageTest, ConnectTextDecidesBeforeLang)
{
    NPlatform::SetCommandLine(GetParam().options);
    CMain::ReadConnectOptions();
    EXPECT_EQ(CMain::State().language, GetParam().language);
}

// A connect text overrides /lang wherever it stands. Its /lang/fr/ part gives "fr" without the
// trailing slash; a text with no such part gives "en", even beside /lang=de. With neither option
// the language stays empty.
INSTANTIATE_TEST_SUITE_P(Table, LanguageTest,
                         testing::Values(SLanguageCase{"", ""}, SLanguageCase{"/lang=de", "de"},
                                         SLanguageCase{"/lang=de /connect=https://host/abc-123/lang/fr/",
                                                       "fr"},
                                         SLanguageCase{"/connect=https://host/play /lang=de", "en"},
                                         SLanguageCase{"/connect=nonsense /lang=de", "en"}));
} // namespace
