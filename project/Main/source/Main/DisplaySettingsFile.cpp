/*
 * Fills the display settings from a text file of integers in a fixed order and from command line
 * options. Window sizes, refresh rate, sample count and vsync go into the caller's struct, while
 * quality choices go at once to the settings manager or to graphics globals. Both readers share
 * the helpers below, so a value is checked the same way whichever source it came from.
 */
#include "Main/Main.h"

#include "Base/Debug.h"
#include "Game/AnimalPopulation/ClueIndicator.h"
#include "Game/Player/AimZoom.h"
#include "GameSystem/CommandLineOptions.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "Graphics/DisplaySettings.h"
#include "Online/QuilmClient.h"
#include "platform/System/Process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

using NGraphicsEngine::SDisplaySettings;

namespace
{
struct SFileCloser
{
    // unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
    // fclose.
    void operator()(FILE* file) const { std::fclose(file); }
};

// Drops a value the settings manager rejects, so a bad number leaves the current choice in place.
// The two calls take value and index in opposite order.
void StoreSetting(int index, int value)
{
    CSettingsManager* settings = CSettingsManager::GetInstance();
    if (!settings || !settings->IsValidValue(value, index))
        return;
    settings->StoreSetting(index, value);
    settings->SetVideoChanged();
    settings->ApplySettings(false);
}

void SetLinearFilters()
{
    NGraphicsEngine::g_defaultMinFilter = NGraphicsEngine::E_FILTER_LINEAR;
    NGraphicsEngine::g_defaultMagFilter = NGraphicsEngine::E_FILTER_LINEAR;
}

// 0 selects linear default filters and leaves the stored setting alone. Other values are stored
// one lower: 5, x16 in the help, becomes 4.
void ApplyAnisotropic(int value)
{
    if (value == 0)
        SetLinearFilters();
    else
        StoreSetting(CSettingsManager::E_SETTING_ANISOTROPY, value - 1);
}

[[noreturn]] void StopOnWrongVersion()
{
    NPlatform::MessageBox("theTervok - Error", "Game settings does not match the current game version");
    NPlatform::ExitProcess(1);
}

// Printed as it stands; an option added to ApplyOptions needs its line here by hand.
const char* const kHelpLines[] = {
    "/h\t\t\t\t\tThis help\n",
    "/fullscreen\t\t\tFullscreen mode\n",
    "/windowed\t\t\tWindowed mode\n",
    "/width=n\t\t\tWidth in pixels  (fullscreen/windowed)\n",
    "/height=n\t\t\tHeight in pixels (fullscreen/windowed)\n",
    "/widthFS=n\t\t\tWidth in pixels  (fullscreen)\n",
    "/heightFS=n\t\t\tHeight in pixels (fullscreen)\n",
    "/widthW=n\t\t\tWidth in pixels  (windowed)\n",
    "/heightW=n\t\t\tHeight in pixels (windowed)\n",
    "/msaa=n\t\t\t\tMSAA sample count\n",
    "/refreshrate=n\t\tRefresh rate in Hz\n",
    "/vsync=n\t\t\tEnable/disable V-sync\n",
    "/scenecomplexity=n\tScene complexity (0 = low, 1 = medium, 2 = high)\n",
    "/texturequality=n\tTexture quality (0 = low, 1 = medium, 2 = high)\n",
    "/shadowquality=n\tShadow quality (0 = low, 1 = medium, 2 = high)\n",
    "/anisotropic=n\t\tAnisotropic filtering (0 = off, 1 = x1, 2 = x2, 3 = x4, 4 = x8, 5 = x16)\n",
};
} // namespace

// Each environment has a file of its own; any number outside 1 to 3 gets the local one.
const char* CMain::GetDisplaySettingsFileName(int buildEnvironment)
{
    switch (buildEnvironment)
    {
    case 1:
        return "TheTervokSettings_dev.cfg";
    case 2:
        return "TheTervokSettings_beta.cfg";
    case 3:
        return "TheTervokSettings_live.cfg";
    default:
        return "TheTervokSettings_local.cfg";
    }
}

// Returns false only when the file cannot be opened, with display untouched. A file that ends
// early still returns true.
bool CMain::ReadDisplaySettingsFile(const std::string& path, SDisplaySettings& display)
{
    std::unique_ptr<FILE, SFileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file)
        return false;
    FILE* in = file.get();

    // A field that does not convert keeps its current value.
    int version = 0;
    // An empty file has no version to read and so counts as a mismatch: it ends the process
    // instead of returning false.
    if (std::fscanf(in, "%d", &version) != 1 || version != kDisplaySettingsVersion)
        StopOnWrongVersion();

    // A word in place of a number stays unread in the stream, so the reads after it fail too.
    int value = 0;
    if (std::fscanf(in, "%d", &value) == 1)
        display.fullscreen = value != 0;

    // Position alone gives a number its meaning, as line breaks are skipped like spaces. One width
    // and one height serve both window modes.
    int size[3] = {display.windowedWidth, display.windowedHeight, display.refreshRate};
    const int sizeFields = std::fscanf(in, "%d %d %d", &size[0], &size[1], &size[2]);
    if (sizeFields >= 1)
        display.windowedWidth = display.fullscreenWidth = size[0];
    if (sizeFields >= 2)
        display.windowedHeight = display.fullscreenHeight = size[1];
    if (sizeFields >= 3)
        display.refreshRate = size[2];

    if (std::fscanf(in, "%d", &value) == 1)
        StoreSetting(CSettingsManager::E_SETTING_SCENE_COMPLEXITY, value);
    if (std::fscanf(in, "%d", &value) == 1)
        StoreSetting(CSettingsManager::E_SETTING_TEXTURE_QUALITY, value);
    // 3 gives 4096, 2 gives 2048 and 0 gives 512; the clamp keeps the shift within 0 to 3.
    if (std::fscanf(in, "%d", &value) == 1)
        NGraphicsEngine::g_shadowMapSize = 4096 >> (3 - std::clamp(value, 0, 3));
    // The file holds a power of two: 2 means 4 samples. The mask keeps the shift below 32, beyond
    // which it is undefined.
    if (std::fscanf(in, "%d", &value) == 1)
        display.multisampleCount = int(1u << (unsigned(value) & 31u));
    if (std::fscanf(in, "%d", &value) == 1)
        ApplyAnisotropic(value);
    if (std::fscanf(in, "%d", &value) == 1)
        g_clueIndicatorColor = value;
    if (std::fscanf(in, "%d", &value) == 1)
        g_zoomRender = value != 0;
    return true;
}

void CMain::ApplyOptions(const CCommandLine& options, SDisplaySettings& display)
{
    // atoi turns text that is not a number into 0, so /vsync=on switches vsync off.
    const auto number = [&options](const char* name) { return std::atoi(options.GetOption(name).c_str()); };
    if (options.HasOption("fullscreen"))
        display.fullscreen = 1;
    if (options.HasOption("windowed"))
        display.fullscreen = 0;
    if (options.HasOption("width"))
        display.windowedWidth = display.fullscreenWidth = number("width");
    if (options.HasOption("height"))
        display.windowedHeight = display.fullscreenHeight = number("height");
    // The options for one mode come after the common ones and win: /width=1280 with /widthFS=1920
    // gives 1280 windowed and 1920 fullscreen.
    if (options.HasOption("widthFS"))
        display.fullscreenWidth = number("widthFS");
    if (options.HasOption("heightFS"))
        display.fullscreenHeight = number("heightFS");
    if (options.HasOption("widthW"))
        display.windowedWidth = number("widthW");
    if (options.HasOption("heightW"))
        display.windowedHeight = number("heightW");
    // Here the number is the sample count itself, not the exponent the file holds.
    if (options.HasOption("msaa"))
        display.multisampleCount = number("msaa");
    if (options.HasOption("refreshrate"))
        display.refreshRate = number("refreshrate");
    if (options.HasOption("vsync"))
        display.vsync = number("vsync") != 0;
    if (options.HasOption("connect"))
        g_connectText = options.GetOption("connect");
    if (options.HasOption("scenecomplexity"))
        StoreSetting(CSettingsManager::E_SETTING_SCENE_COMPLEXITY, number("scenecomplexity"));
    if (options.HasOption("texturequality"))
        StoreSetting(CSettingsManager::E_SETTING_TEXTURE_QUALITY, number("texturequality"));
    // One level fewer than in the file: 0 gives 512, 1 gives 1024 and 2 gives 2048.
    if (options.HasOption("shadowquality"))
        NGraphicsEngine::g_shadowMapSize = 2048 >> (2 - std::clamp(number("shadowquality"), 0, 2));
    if (options.HasOption("anisotropic"))
        ApplyAnisotropic(number("anisotropic"));
}

void CMain::PrintHelp()
{
    std::printf("\n\r");
    for (const char* line : kHelpLines)
        std::printf("%s", line);
    std::fflush(stdout);
}
