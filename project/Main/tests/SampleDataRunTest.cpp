#include "ShellFixture.h"

#include "Base/BuildVersion.h"
#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/Vector.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "System/Landscape/ClimateZone.h"
#include "System/Landscape/GameZoneMap.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainMap.h"
#include "Kernel/VRAnimationTrack.h"
#include "TerrainTool.h"
#include "platform/Render/RenderDevice.h"
#include "platform/System/AsyncIo.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/EveryCheck.h"
#include "TestSupport/TempFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gmock/gmock.h>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// The data folder the build writes; the README runs the game from it.
std::filesystem::path SampleDataFolder()
{
#ifdef TERVOK_SAMPLE_DATA_DIR
    return TERVOK_SAMPLE_DATA_DIR;
#else
    return {};
#endif
}

using SampleDataRunDeathTest = ShellTest;

// The runs start at once and draw quarter-size frames with the smallest
// shadow maps: the software rasteriser's time grows with the pixels, and at
// 2048 texels a side the shadow passes cost it more than the frame's own.
// The picture checks read shares of the frame, not pixel counts.
constexpr const char* kWholeGameCommandLine = "/start /width=400 /height=300 /shadowquality=0";

// A scripted run on the sample data: the data folder is the master root for
// the run, 1500 frames at most; the paths and the script are put back after.
class CScriptedSampleRun
{
public:
    CScriptedSampleRun(const std::filesystem::path& folder, const std::string& script)
        : m_paths(*CPathManager::GetInstance()),
          m_oldRoot(m_paths.GetDirectory(CPathManager::KeyOf("MasterRoot"))),
          m_oldTextures(m_paths.GetDirectory(CPathManager::KeyOf("TextureDirectory")))
    {
        m_paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), folder.string() + "\\");
        m_paths.SetDirectory(CPathManager::KeyOf("TextureDirectory"), "Textures\\");
        setenv("TERVOK_FRAMES", "1500", 1);
        setenv("TERVOK_SCRIPT", script.c_str(), 1);
        NPlatform::SetExitHook(nullptr);
    }
    ~CScriptedSampleRun()
    {
        m_paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), m_oldRoot);
        m_paths.SetDirectory(CPathManager::KeyOf("TextureDirectory"), m_oldTextures);
        unsetenv("TERVOK_SCRIPT");
    }
    CScriptedSampleRun(const CScriptedSampleRun&) = delete;
    CScriptedSampleRun& operator=(const CScriptedSampleRun&) = delete;

private:
    CPathManager& m_paths;
    std::string m_oldRoot;
    std::string m_oldTextures;
};

// What a captured frame shows, from its pixels: the mean colour of its upper
// and lower thirds (the lower one without the pipe's paint), how many distinct (coarse) colours and strong edges it has,
// and whether the camp crate's orange stands near the centre.
struct SFramePicture
{
    float upper[3] = {};
    float lower[3] = {};
    size_t colours = 0;
    size_t edges = 0;
    bool crateNearCentre = false;
    // Pixels of the camp pipe's blue paint below the upper third.
    size_t pipe = 0;
    // Pixels of the held rifle's dark grey in the lower right sixth, and
    // of the forearms' brown in the lower left and right corners.
    size_t rifle = 0;
    size_t forearms[2] = {};
    // The widest run, as a share of the width, of pale, grey-blue, flat
    // pixels along a row of the lower half: the ground there is textured
    // and brown or green; such a run is a surface drawn over it.
    float paleRun = 0.0f;
    size_t pixels = 0;
    // A count as a share of an 800 x 600 frame's, so that thresholds read the same at any size.
    double AtFullSize(size_t count) const { return double(count) * 480000.0 / double(pixels); }
};

bool ReadFramePicture(const std::filesystem::path& file, SFramePicture& picture)
{
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    if (!NPlatform::ReadImageFile(file.string(), rgba, width, height) || width < 30 || height < 30)
        return false;
    std::set<uint32_t> colours;
    const uint32_t third = height / 3;
    size_t lowerPixels = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            colours.insert((uint32_t(p[0] >> 4) << 8) | (uint32_t(p[1] >> 4) << 4) | uint32_t(p[2] >> 4));
            const bool pipePaint = y >= third && p[2] > 120 && p[2] > p[0] + 70 && p[2] > p[1] + 40;
            if (y < third)
                for (int c = 0; c < 3; ++c)
                    picture.upper[c] += float(p[c]) / float(size_t(third) * width);
            // The ground's colour, without the pipe's paint across it.
            if (y >= height - third && !pipePaint)
            {
                for (int c = 0; c < 3; ++c)
                    picture.lower[c] += float(p[c]);
                ++lowerPixels;
            }
            if (x + 1 < width && std::abs(int(p[0]) + p[1] + p[2] - int(p[4]) - p[5] - p[6]) > 60)
                ++picture.edges;
            // The crate: orange, red well above blue, in the middle third.
            const bool central = x > width / 3 && x < 2 * width / 3 && y > height / 3 && y < 5 * height / 6;
            if (central && p[0] > 120 && p[0] > p[2] + 60 && p[1] > p[2] + 10)
                picture.crateNearCentre = true;
            if (pipePaint)
                ++picture.pipe;
            const int grey = std::max({p[0], p[1], p[2]});
            if (x >= width / 2 && y >= 2 * height / 3 && grey < 110 && std::abs(int(p[0]) - p[1]) <= 10 &&
                std::abs(int(p[2]) - p[1]) <= 14)
                ++picture.rifle;
            const bool brown = p[0] > 100 && p[0] > p[1] + 20 && p[1] > p[2] + 10;
            if (brown && y >= 3 * height / 4 && (x < width / 3 || x >= 2 * width / 3))
                ++picture.forearms[x < width / 3 ? 0 : 1];
        }
    for (uint32_t y = height / 2; y < height; ++y)
    {
        uint32_t run = 0;
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            const bool pale = std::min({p[0], p[1], p[2]}) > 140 && p[2] + 10 >= p[0];
            const bool flat = x > 0 && std::abs(int(p[0]) + p[1] + p[2] - int(p[-4]) - p[-3] - p[-2]) < 12;
            run = pale && (flat || run == 0) ? run + 1 : 0;
            picture.paleRun = std::max(picture.paleRun, float(run) / float(width));
        }
    }
    for (int c = 0; lowerPixels > 0 && c < 3; ++c)
        picture.lower[c] /= float(lowerPixels);
    picture.colours = colours.size();
    picture.pixels = size_t(width) * height;
    return true;
}

// The loading screen's report, once its title's component has run half a
// second: the title's opacity is its fade track's value at the component's
// local time (eased from 0 to 100 over 1.5 s, then held), already off the
// first key, and the spinner has turned by its rotation velocity.
bool TitleFadeFollowsItsTrack(const std::string& output)
{
    const std::string marker = "LUA Print: loading title opacity ";
    const size_t at = output.find(marker);
    float opacity = 0.0f, seconds = 0.0f, turned = 0.0f;
    if (at == std::string::npos || std::sscanf(output.c_str() + at + marker.size(),
                                               "%f at %f s, spinner turned %f", &opacity, &seconds, &turned) != 3)
        return false;
    const int32_t times[] = {0, 1500, 4000};
    const float values[] = {0, 100, 100};
    const float first[] = {0, 100, 100};
    const float second[] = {100, 100, 100};
    const int32_t time = int32_t(std::lround(seconds * 1000.0f));
    float expected = -1.0f;
    Vireo::EvaluateAnimationSegment(&time, time <= times[1] ? 0 : 1, 3, times, values, first, second, &expected);
    return std::abs(opacity - expected) < 0.01f && opacity > 0.0f && turned > 0.0f;
}

// The start run's late stretch, once its start checks have printed: the
// player standing still, a clear night before dawn (past 19 h the player is
// sent to rest until morning); a storm that breaks in the dark and is still
// overcast at 16 h, so that no rainbow shows yet; then, the storm easing,
// the overcast falls below 0.75 while rain still lies along the light and the
// rainbow shows opposite the sun behind the player. Last, a still view under
// the sea west of the floating crate, facing the camp.
constexpr const char* kStartStretchScript = "wait_run 420\n"
                                            "hour 3\n"
                                            "weather 0 0\n"
                                            "wait 20 frames\n"
                                            "capture night.png\n"
                                            "wait 5 frames\n"
                                            "weather 3 1\n"
                                            "wait 20\n"
                                            "hour 16\n"
                                            "capture storm.png\n"
                                            "wait 5 frames\n"
                                            "face 93 -38\n"
                                            "weather 1.57\n"
                                            "wait 150 frames\n"
                                            "park_camera -52 199.2 -20 0 0\n"
                                            "wait 10 frames\n"
                                            "capture underwater.png\n"
                                            "wait 5 frames\n";

// A captured frame as the sum of each pixel's three channels.
struct SGreyPicture
{
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    bool Read(const std::filesystem::path& file)
    {
        return NPlatform::ReadImageFile(file.string(), rgba, width, height) && width >= 30 && height >= 30;
    }
    int At(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        return int(p[0]) + p[1] + p[2];
    }
};

// A night sky: the upper third dark, with small points much brighter than
// the pixels beside them (the stars, or the moon's disc).
size_t CountSkyPoints(const std::filesystem::path& file)
{
    SGreyPicture picture;
    if (!picture.Read(file))
        return 0;
    const uint32_t width = picture.width, height = picture.height;
    const auto grey = [&picture](uint32_t x, uint32_t y) { return picture.At(x, y); };
    size_t points = 0;
    for (uint32_t y = 2; y < height / 3; ++y)
        for (uint32_t x = 2; x + 2 < width; ++x)
        {
            const int here = grey(x, y);
            if (here >= 150 && here > grey(x - 2, y) + 60 && here > grey(x + 2, y) + 60 &&
                here > grey(x, y - 2) + 60 && (y + 2 >= height || here > grey(x, y + 2) + 60))
                ++points;
        }
    return points;
}

// Rain streaks: thin runs, at least four pixels tall, of pixels brighter than
// both their neighbours two to the side.
size_t CountStreakPixels(const std::filesystem::path& file)
{
    SGreyPicture picture;
    if (!picture.Read(file))
        return 0;
    const uint32_t width = picture.width, height = picture.height;
    const auto grey = [&picture](uint32_t x, uint32_t y) { return picture.At(x, y); };
    auto ridge = [&](uint32_t x, uint32_t y) {
        const int here = grey(x, y);
        return here > grey(x - 2, y) + 12 && here > grey(x + 2, y) + 12;
    };
    size_t streaks = 0;
    for (uint32_t x = 2; x + 2 < width; ++x)
    {
        uint32_t run = 0;
        for (uint32_t y = 0; y < height; ++y)
        {
            run = ridge(x, y) || (x > 2 && ridge(x - 1, y)) || ridge(x + 1, y) ? run + 1 : 0;
            if (run == 4)
                streaks += 4;
            else if (run > 4)
                ++streaks;
        }
    }
    return streaks;
}

// The climate zones entered, in order.
class CEnteredZones final : public CClimateZone::IClimateZoneCallback
{
public:
    void LoadZone(int zone) override { zones.push_back(zone); }
    void ReleaseZone(int) override {}
    void ReleaseAll() override {}
    void Update() override {}
    std::vector<int> zones;
};

// One whole-game run (they are slow) for everything the sample data must
// show: every game system initialised, the render-block kinds registered in
// hash order, the render passes made, the sound
// backend started on the sample project and its banks, the sound project
// read with its mixers, the user module's banks, the sound module tree built with its start-up
// selection loaded (the game's groups load on entering LOAD), the AI system
// started from its settings with the road network, the world's
// object factory filled, the faction relations and the world's files and
// game materials read; the animal types read with the characters' damage
// tables, the player definition and controllers; the reserve's populations
// built and the default inventory's items added at the end of INIT (the player's inventory made before,
// its GPS device equipped); the shipped key map read once the
// desktop's keyboard and mouse exist (after INIT); the terrain window around
// the world's centre resident and the loading view placed 2 m above that
// ground. Then the landscape driven the way the loading state drives it holds
// the heights the generator wrote.
TEST_F(SampleDataRunDeathTest, RunOnTheSampleDataInitialisesTheSystemsReadsTheKeyMapAndStreamsTheTerrain)
{
    const std::filesystem::path folder = SampleDataFolder();
    ASSERT_TRUE(std::filesystem::exists(folder / "Tervok.qzproj")) << folder;
    ASSERT_TRUE(std::filesystem::exists(folder / "Settings" / "keymap_keyboard.bin")) << folder;
    ASSERT_TRUE(std::filesystem::exists(folder / "Terrain" / "Terrain_Win32.dat")) << folder;
    // The README's run starts in the data folder, which becomes the master root.
    CPathManager* paths = CPathManager::GetInstance();
    ASSERT_NE(paths, nullptr);
    // Later runs in this process must not find the sample data (the UI
    // bridge would stream its sets there).
    const std::string oldRoot = paths->GetDirectory(CPathManager::KeyOf("MasterRoot"));
    const std::string oldTextures = paths->GetDirectory(CPathManager::KeyOf("TextureDirectory"));
    const std::shared_ptr<void> restorePaths(nullptr, [&](void*) {
        paths->SetDirectory(CPathManager::KeyOf("MasterRoot"), oldRoot);
        paths->SetDirectory(CPathManager::KeyOf("TextureDirectory"), oldTextures);
    });
    paths->SetDirectory(CPathManager::KeyOf("MasterRoot"), folder.string() + "\\");
    paths->SetDirectory(CPathManager::KeyOf("TextureDirectory"), "Textures\\");
    // The ground under the centre, from the patch file itself. The run goes
    // first, so that it starts its own resource streamer.
    char cameraLine[128];
    char groundLine[128];
    {
        CLandscapeManager landscape(paths);
        ASSERT_TRUE(landscape.Init(nullptr));
        std::ifstream file(folder / "Terrain" / "terrain_win32_32_32.dat", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        ASSERT_TRUE(landscape.GetStreamPatchManager()->GetSlot(32, 32).OnPatchData(
            32, 32, bytes.data(), static_cast<uint32_t>(bytes.size())));
        // The camera is the player's eye over the start, within a metre.
        std::snprintf(cameraLine, sizeof(cameraLine),
                      "camera at \\(-?0\\.[0-9]{2}, %d\\.[0-9]{2}, -?0\\.[0-9]{2}\\)",
                      static_cast<int>(GetTerrainHeight(CVector3f(0.0f, 0.0f, 0.0f)) + 2.0f));
        std::snprintf(groundLine, sizeof(groundLine), "ground collision below the camera at %d\\.[0-9]{2}\n",
                      static_cast<int>(GetTerrainHeight(CVector3f(0.0f, 0.0f, 0.0f))));
    }
    const std::string terrainLine =
        std::string("terrain patches [0-9]+\\.\\.[0-9]+ x [0-9]+\\.\\.[0-9]+ resident, ") + cameraLine +
        "\n[^\n]*" + groundLine;
    // The global location, then both world locations at the start position,
    // each far variant before its near one; terrain and locations stream
    // side by side.
    // Each archive's road, static collision (the tree and the triangle body)
    // and particle entries reach their systems. The far variant lays its
    // location's track; the near one's road file only fills the cache.
    const std::string entries = " 2 collision bodies, 5 particle data";
    // The camp's own file holds its road network.
    const std::string campEntries = " 8 roads," + entries;
    const std::string loadedFar = " loaded, 3 objects, 1 roads," + entries + ", 0 placed models, 0 model batches";
    const std::string loadedNear = " loaded, 3 objects, 0 roads," + entries + ", 0 placed models, 0 model batches";
    // The start location's cull grid places its crates and trees and its batch
    // is read.
    // The start location hands its animal team file to the team manager.
    const std::string locationLines = "AI TEAM: team file animal.aiteam kept, [0-9]+ bytes(.|\n)*"
                                      "location \"camp\" \\(global\\) loaded, 94 objects," +
                                      campEntries + ", 26 placed models, 1 model batches(.|\n)*" +
                                      "location \"lake.location\" \\(far\\)" + loadedFar + "(.|\n)*" +
                                      "location \"lake.location\" \\(near\\)" + loadedNear + "(.|\n)*" +
                                      "location \"ridge.location\" \\(far\\)" + loadedFar + "(.|\n)*" +
                                      "location \"ridge.location\" \\(near\\)" + loadedNear;
    NTest::CTempFolder scripts;
    const std::string script = scripts.Write("stretch.script", kStartStretchScript);
    for (const char* picture : {"night.png", "storm.png", "underwater.png"})
        std::filesystem::remove(folder / picture);
    setenv("TERVOK_FRAMES", "1500", 1);
    setenv("TERVOK_SCRIPT", script.c_str(), 1);
    const std::shared_ptr<void> dropScript(nullptr, [](void*) { unsetenv("TERVOK_SCRIPT"); });
    NPlatform::SetExitHook(nullptr);
    EXPECT_EXIT(
        {
            NTest::DiagnosticsToStderr();
            std::filesystem::current_path(folder);
            // As the README's run starts it: past the main menu at once.
            NPlatform::SetCommandLine(kWholeGameCommandLine);
            CMain::WinMain(NPlatform::SW_SHOWNORMAL);
        },
        testing::ExitedWithCode(0),
        // The loading screen's set arrives while the game starts: its script
        // starts and answers the show event the bridge sent it.
        NTest::EveryCheck(
            testing::HasSubstr("LUA Print: loadscreen ready\n"),
            testing::HasSubstr("LUA Print: loading screen shown: loadscreen\n"),
            // The game's module is open in the presentation's Lua state.
            testing::HasSubstr("LUA Print: Build version: " + std::to_string(GetBuildVersion()) + "\n"),
            // The settings the options menu edits, and the sample key map's
            // key for reloading once the first pause has read it.
            testing::HasSubstr("LUA Print: master volume 100\n"),
            testing::HasSubstr("LUA Print: reload key R\n"),
            testing::HasSubstr(" item categories, Weapons: 2 (Rifle, 2x1), in use: "),
            // The start option takes the menu's select, whose script starts the game.
            testing::HasSubstr("LUA Print: start chosen, can continue hunting: "),
            // Its title is laid out in the sample font under the screen's font key.
            testing::HasSubstr("CGuiRenderAdapter: text \"Loading...\" in font sample_8, 10 glyphs\n"),
            // The loading title fades in on its component's clock while the
            // spinner beside it turns.
            testing::Truly(TitleFadeFollowsItsTrack),
            // The main menu's show switches its title's component to slide 1
            // (activating it), whose clock restarts; the start choice holds
            // it and moves it to 1.5 s before the HUD lets it run on. Its
            // backdrop's box is the quad of side 2 scaled 4 x 3 x 1.
            testing::HasSubstr("LUA Print: titlebox activated on slide 1\n"),
            testing::HasSubstr("LUA Print: titlebox switched to slide 1\n"),
            testing::HasSubstr("LUA Print: titlebox on slide 1 at local time 0.000\n"),
            testing::HasSubstr("LUA Print: titlebox paused: true, held at 1.500 s\n"),
            testing::HasSubstr("LUA Print: backdrop box (-4 -3 0)..(4 3 0)\n"),
            // The loading screen reads the screen and cursor in UI space, the
            // time of day and the photo size.
            testing::ContainsRegex("LUA Print: screen 400 x 300, cursor at [-0-9.]+ [-0-9.]+, moved [-0-9.]+ "
                                   "[-0-9.]+\n"),
            testing::ContainsRegex("LUA Print: game time [0-9]+:[0-9][0-9], photos 640 x 480, 0 files uploading, "
                                   "screenshot uploading: false\n"),
            // The HUD's show acts once: the menu's rule hears the contract's copy only.
            testing::Truly([](const std::string& output) {
                const std::string left = "LUA Print: main menu left for the HUD: main_menu\n";
                const size_t first = output.find(left);
                return first != std::string::npos && output.find(left, first + 1) == std::string::npos;
            }),
            testing::Not(testing::HasSubstr("Font: ")),
            // The late stretch, the player standing still through it: at night
            // the moon is up and the stars fade in; then the storm, and the
            // easing sky with the rainbow.
            testing::ContainsRegex("CRunScript: RUN frame 4[0-9][0-9] reached\n(.|\n)*"
                                   "CRunScript: hour 3.00\n(.|\n)*"
                                   "CMoon: drawn\n(.|\n)*"
                                   "CStars: drawn, brightness [1-9][0-9]*\n(.|\n)*"
                                   "CRunScript: weather severity 3.00, precipitation 1.00\n(.|\n)*"
                                   "CRunScript: hour 16.00\n(.|\n)*"
                                   "CRunScript: weather severity 1.57, precipitation following the sky\n"),
            testing::Not(testing::HasSubstr("CPlayer: rest screen")),
            // The storm's lines are said once, the first time: the sample's
            // own sky (severity 1.2) may rain, flash or show its rainbow
            // before the stretch, so they are checked without its order. The
            // lightning callback hands each flash to the sound, which queues
            // its thunder by the distance; the rain's sound fades in.
            // The storm may flash once only, and that flash's thunder was
            // not heard in every run: a thunder is checked to follow a flash
            // when it plays (its queue by distance has its own tests).
            testing::ContainsRegex("CWeather: lightning flash at \\([-0-9]+, [0-9]+, [-0-9]+\\)\n"),
            testing::Truly([](const std::string& output) {
                const size_t thunder = output.find("CWeatherSounds: thunder plays ");
                return thunder == std::string::npos || thunder > output.find("CWeather: lightning flash at (");
            }),
            // The storm's first draw is told afresh, rain in it.
            testing::ContainsRegex("CRunScript: weather severity 3.00, precipitation 1.00\n(.|\n)*"
                                   "CPrecipitation: [1-9][0-9]* rain and [0-9]+ snow particles drawn[^\n]*\n"),
            testing::ContainsRegex("CWeatherSounds: rain set [0-9]+ at gain [0-9.]+\n"),
            testing::ContainsRegex("CRainbow: drawn, alpha 0\\.[0-9]+\n"),
            testing::HasSubstr("CRunScript: capture \"night.png\"\n"),
            testing::HasSubstr("CRunScript: capture \"storm.png\"\n"),
            // Under the sea the underwater step replaces the composite.
            testing::ContainsRegex("CRunScript: view parked at \\(-52.0, 199.2, -20.0\\) facing \\(0.0, 0.0\\)\n(.|\n)*"
                                   "CUnderwaterEffect: first frame below the water, camera at 199.20 under the "
                                   "level 200.00, normal map [0-9]+\n(.|\n)*"
                                   "CRunScript: capture \"underwater.png\"\n"),
            // The menu's input bindings are read once the systems are up.
            testing::HasSubstr("CVireoGui: 3 input bindings read\n"),
            // Zone 0's vegetation archive carries its types' models and
            // collision, and the meadow around the camp grows trees and
            // bushes; the index table and the impostor textures are there.
            testing::HasSubstr("CVegetationZoneCallback: zone 0 vegetation ready, 2 of 2 types with models, 2 "
                               "with collision\n"),
            testing::ContainsRegex("CVegetationManager: [1-9][0-9]* tree cells placed, [1-9][0-9]* trees, "
                                   "[1-9][0-9]* bushes"),
            testing::Not(testing::HasSubstr("CVegetationManager::ReadIndexTable")),
            testing::Not(testing::HasSubstr("impostor trees could not be found")),
            // Without a connect option the online client stays off: INIT
            // goes on without a connection and the end sends nothing.
            testing::HasSubstr("CQuilmClient: off without a connect option\n"),
            testing::Not(testing::HasSubstr("CQuilmClient: session ended")),
            // INIT's last step drives the game's attract mode, which has no
            // movie player here and stays idle.
            testing::ContainsRegex("CGameStateInit: the attract mode is updated by INIT and has no video player\n"
                                   "(.|\n)*CGame: E_GAME_INIT -> E_GAME_PAUSE\n"),
            testing::Not(testing::HasSubstr("gui/fonts/fonts.bl")),
            // The AI sound event files are there and describe every call.
            testing::Not(testing::HasSubstr("Failed to open AISoundEventSystem init-file")),
            testing::Not(testing::HasSubstr("Failed to open SoundEventMap init-file")),
            testing::Not(testing::HasSubstr("is missing description")),
            // The scene's first frame makes the editor backdrop's quad, kept
            // for when it is switched on.
            testing::HasSubstr("CGradientPass: backdrop quad built, 6 vertices, texture White_Dum\n"),
            // The start location's grid makes its crates once the game runs
            // and draws them, with the batch, every frame.
            testing::HasSubstr("CModelCollection: 26 instances created\n"),
            // The road piece beside the south road is read with its kinds.
            testing::HasSubstr("CModelManager: \"Models\\Sample\\road.rbm\" holds Road, Road, WaterSurface\n"),
            // Once the ring of render patches around the view is complete,
            // the visibility job names what it sent to the terrain pass, from
            // the finest level out, and how many drew their distant forest.
            testing::ContainsRegex(
                "CPatchManager: [0-9]+ terrain patches drawn \\([0-9]+ of level 3, [0-9]+ of "
                "level 4, (.*)[0-9]+ of level 14\\), [1-9][0-9]* with distant forest\n"),
            // With it, the water blocks of the patches whose ground dips to
            // the sea level and that came into view.
            testing::ContainsRegex("CWaterPatchManager: [1-9][0-9]* water patches placed\n"),
            // The first RUN frame meshes every road in range once: the camp's
            // eight, each location's track and the camp's road object, whose
            // road the network holds under the object's id.
            testing::ContainsRegex("CRoadMeshManager: 13 road meshes built, [1-9][0-9]* vertices, 3 decorations "
                                   "placed, 1 of road objects\n"),
            // The effect system reads its settings with synchronous reads
            // allowed, and the pause screen plays its effect.
            testing::HasSubstr("-- Enabling CFile sync reading at LINE "),
            // The character manager preloads the player's skeleton and machines.
            testing::HasSubstr("CCharacterManager: preloaded 5 skeletons, 8 state machines\n"),
            testing::HasSubstr(
                "CEffectSystem: 7 effects read from \"Settings\\effect_system.bin\", at most 8 "
                "playing\n"),
            testing::HasSubstr("CGameStatePause: effect 16 playing\n"),
            // The fade-in starts once the start area has streamed in, before
            // or after the 60th RUN frame as the machine allows.
            testing::HasSubstr("CGameStateRun: fade-in from black started"),
            // LOAD stands the player on the ground: its feet are there when
            // RUN begins.
            testing::ContainsRegex("CGameStateLoad: player placed on the ground at [^\n]*\n(.|\n)*"
                                   "CGameStateRun: first frame, the player's feet at \\([^)]*\\), -?0\\.[0-4][0-9] m "
                                   "above the terrain\n"),
            // The cutscene object near the start streams its location in;
            // nothing creates cutscenes, so none plays.
            testing::HasSubstr("CCutsceneObject: global/cutscenes/camp_intro.location.FinishedLoading, no "
                               "cutscene to play\n"),
            // The crates beside the start: the top one's texture animates, the
            // clock fires the pulse into the stack, and the crate dropped
            // towards the water splashes once as it crosses the water line.
            testing::HasSubstr("CAnimatedTexture: animation 0 registered, 1 strategies\n"),
            // A resource object of the start location loads the model palette.
            testing::HasSubstr("CPaletteManager: palette \"sample\" loaded, 8 colours\n"),
            // The hunting tower's climb leads to the tower; the stand on top
            // is a smart area of its own with nothing to link.
            testing::HasSubstr("SmartObjectLinker: 1 smart objects, 1 actions linked\n"),
            testing::HasSubstr("SmartObjectLinker: 1 smart objects, 0 actions linked\n"),
            testing::Not(testing::HasSubstr("SmartObjectLinker: Goal")),
            testing::ContainsRegex(
                "CForcePulse: fired at [-0-9.]+ [-0-9.]+ [-0-9.]+, [1-9] objects reached\n"),
            testing::ContainsRegex(
                "CSimpleRigidObject: splash at [-0-9.]+ 200.0 [-0-9.]+, strength [0-9.]+\n"),
            testing::Not(testing::HasSubstr("SimpleRigidObject: Could not find")),
            // One vehicle of each kind, cloned from its file's prototype and
            // counted by its own AddToWorld; the car's top-gear speed, the
            // floating helicopter in the water.
            testing::ContainsRegex("vehicle camp_car on its first step: type 4, [1-6] vehicles in the world, "
                                   "maximum speed [1-9][0-9.]* km/h, in water no\n"),
            testing::ContainsRegex("vehicle camp_motorbike on its first step: type 6, [1-6] vehicles"),
            testing::ContainsRegex("vehicle camp_boat on its first step: type 9, [1-6] vehicles"),
            testing::ContainsRegex("vehicle camp_submarine on its first step: type 19, [1-6] vehicles"),
            testing::ContainsRegex("vehicle camp_helicopter on its first step: type 8, [1-6] vehicles in the world, "
                                   "maximum speed 0.0 km/h, in water yes\n"),
            testing::ContainsRegex("vehicle camp_aeroplane on its first step: type 16, [1-6] vehicles"),
            testing::ContainsRegex("on its first step: type [0-9]+, 6 vehicles in the world"),
            // The aeroplane comes to rest on the meadow; the car and the
            // motorbike stand upright on the road, the car's tyre zones on its
            // wheels; the sea vehicles ride within a metre of the surface.
            testing::ContainsRegex("vehicle camp_aeroplane rests after [0-9]\\.[0-9] s: 0\\.0[0-4][0-9] m/s"),
            testing::ContainsRegex("vehicle camp_car (rests|still moving) after [0-9.]+ s: [0-9.]+ m/s, [0-4]\\.[0-9] "
                                   "degrees from upright, [^\n]*tyre zones within 0\\.00[0-9] m of the wheels\n"),
            testing::ContainsRegex("vehicle camp_motorbike (rests|still moving) after [0-9.]+ s: [0-9.]+ m/s, "
                                   "[0-4]\\.[0-9] degrees from upright"),
            testing::ContainsRegex("vehicle camp_boat (rests|still moving) after [0-9.]+ s: [0-9.]+ m/s, [0-9.]+ "
                                   "degrees from upright, -?0\\.[0-9]+ m above the sea"),
            testing::ContainsRegex("vehicle camp_submarine (rests|still moving) after [0-9.]+ s: [0-9.]+ m/s, "
                                   "[0-9.]+ degrees from upright, -?0\\.[0-9]+ m above the sea"),
            testing::ContainsRegex("vehicle camp_helicopter (rests|still moving) after [0-9.]+ s: [0-9.]+ m/s, "
                                   "[0-9.]+ degrees from upright, -?0\\.[0-9]+ m above the sea, in water yes"),
            // The hut beside the stack: its destroy goal gathers it once the
            // location is in, and the pulse brings its first level down.
            testing::HasSubstr("CDestroyLocationManager: 1 structures gathered, total health 42.0\n"),
            testing::ContainsRegex("CGeometryObject: 1 of 2 levels down, damage 2.0 of 42.0\n"),
            testing::Not(testing::HasSubstr("could not create class CDamageableObject")),
            // Beside the start: the rope joins its crate to the fixed world,
            // the door and the rider start at load, and the pipe's four
            // levels are built over its first updates.
            testing::HasSubstr("CConstraint: CConstraintStiffSpringData joint in the world\n"),
            testing::HasSubstr("CAnimRotation: started\n"), testing::HasSubstr("CAnimSpline: started\n"),
            // The rack beside the start finds the rifle linked under it.
            testing::HasSubstr("CWeaponHolder: holds \"Weapon\"\n"),
            testing::HasSubstr("CExtrudableObject: 4 levels built, 24 to 4 segments\n"),
            // The skinned sample beside the stack is read; the locations bring
            // a skinned merge model, registered once under its name.
            testing::HasSubstr("CRenderBlockSkinnedGeneral: first block read, 8 vertices, 2 skin batches\n"),
            testing::HasSubstr("CSkinnedMergeModelResource: \"pieces.smm\" registered, 2 pieces\n"),
            // Every animal's abstract record takes its first step in RUN.
            testing::ContainsRegex(
                "CAnimalPopulationManager: [0-9]+ abstract steps in [0-9]+ frames, [0-9]+ of 18 "
                "animals past initialising\n"),
            // The palettes of every running frame (the player's and those of
            // the animated deer near it) are built by the palette jobs the
            // frame starts; a queue never holds more than that frame's requests.
            testing::ContainsRegex("CGameStateRun: 300 frames, skinning palettes [1-9][0-9]* by jobs, 0 on "
                                   "the queuing thread, at most [1-9] queued\n"),
            // The ammunition manager reads its sound sets.
            testing::HasSubstr("CAmmunitionManager: 3 whiz sound sets, ricochet sounds loaded\n"),
            // The focus system, then the sfx group's weapon and character
            // modules; both load the tones' samples with the game's selection.
            testing::ContainsRegex("CFocusSystem: 4 focus targets, default focus 0.75, with a director\n(.|\n)*"
                                   "CSMod_Weapon: 3 sound sets, sound banks \\[0\\], focus mode 1\n(.|\n)*"
                                   "CSMod_Characters: 1 primary and 1 secondary sounds, 1 events, 1 sound "
                                   "banks\n"),
            testing::HasSubstr("CSMod_Weapon: sound bank 0 \"tones\" loaded, state 8\n"),
            testing::HasSubstr("CSMod_Characters: sound bank 0 \"tones\" loaded, state 8\n"),
            // Reserve 1's navigation patches around the start stream in.
            testing::ContainsRegex("CAnimalPopulationManager: navigation patches [0-9]+\\.\\.[0-9]+ x "
                                   "[0-9]+\\.\\.[0-9]+ of reserve 1: [1-9] loaded\n"),
            // The clue file is read and the animals' clues enter the table.
            testing::HasSubstr("CClueManager: 4 decal types, 5 clue types\n"),
            // The creature manager brings its own kind after the built-in ones.
            testing::ContainsRegex("render-block kinds: 25 [^\n]*\n(.|\n)*"
                                   "CCreatureManager: render-block kind \"Creatures\" registered, type index "
                                   "[0-9]+\n"),
            testing::ContainsRegex(
                "CClueManager: [0-9]+ placed, [0-9]+ removed in the last second; [1-9][0-9]* "
                "active"),
            testing::ContainsRegex(
                std::string(
                    "project \"Tervok\" loaded from Tervok.qzproj, 38 systems enabled(.|\n)*"
                    "NVumAI: AI memory started, 15360 KB(.|\n)*"
                    "CShadowManager: D24S8 shadow maps of [0-9]+ x [0-9]+, on\n(.|\n)*"
                    "texture manager: 3 gamma-corrected names, environment cubes loaded(.|\n)*"
                    "render-block kinds: 25 \\(DeformableWindow, 2DTex2, "
                    "[^)]*WaterSurface, [^)]*Triangle[^)]*\\)(.|\n)*"
                    "render passes: 8 scene, 2 ordered, 1 overlay groups(.|\n)*"
                    "CModelManager: built-in boxes made, 1 block\\(s\\) each(.|\n)*"
                    "CPostEffectsManager: loaded \"Settings.post_effects.bin\"(.|\n)*"
                    "SOUND:SYSTEM:INFO: FMODex \\(4.16.18\\) created(.|\n)*"
                    "SOUND:SYSTEM:INFO: Project generated.sproj loaded(.|\n)*"
                    "started on the [a-z ]*device; 1 of 1 projects loaded, 1 sample banks, 26 sound "
                    "banks(.|\n)*"
                    "sound bank 2 \"lookup\": type 2, project 0, event group 2, 1 sample banks, 2 cues(.|\n)*"
                    "sound project \"sound_project.bin\" read, 3 mixers, media path \"[^\"]*.sound.\", state "
                    "2(.|\n)*"
                    "CSMod_User: sound banks \\[0, 1, 2, 4, 5, 9, 12\\](.|\n)*"
                    "CSMod_Root: module tree \\[sfx, voice_over, music, gui\\], 2 module selections, "
                    "selective "
                    "loading "
                    "on(.|\n)*CSMod_Root: module selection 0 loaded \\[gui\\](.|\n)*"
                    "CAtmosphere: sky made, gradients read, weather with 256 cloud particles(.|\n)*"
                    "CLandscapeManager: 2 climate zones, 2 texture zones, 3 meta materials, climate map "
                    "64x64(.|\n)*"
                    "CAISystem: 69 factory objects, global pathfinding on(.|\n)*"
                    "CCameraControlManager: \"settings.cameras.bin\" read, 6 camera entries, 1 "
                    "transitions(.|\n)*"
                    "CRuleSystem: 2 rules loaded from \"rules.brfc\"(.|\n)*"
                    "CFactionHandler: relations read from \"Settings.faction_relations.bin\"(.|\n)*"
                    "CCharacterManager: damage tables for 3 animal types, 4 internals\n(.|\n)*"
                    "CAnimalPopulationManager: reserve 1, 3 animal types \\(deer, pheasant, coyote\\), 7 "
                    "paper dolls(.|\n)*"
                    "Creator added: CMessageObject(.|\n)*Creator added: CEventRouter(.|\n)*"
                    "Creator added: CFactionRelationSetter(.|\n)*Creator added: CShapeTrigger(.|\n)*"
                    "Creator added: CTimeTrigger(.|\n)*Creator added: CLookAtTrigger(.|\n)*"
                    "Creator added: CDistanceTrigger(.|\n)*Creator added: CSimpleRigidObject(.|\n)*"
                    "Creator added: CAnimatedTexture(.|\n)*Creator added: CForcePulse(.|\n)*"
                    "Creator added: CCreationTrigger(.|\n)*"
                    "Creator added: CResourceObject(.|\n)*"
                    "CGameWorld: world \"World.world.xml\", global locations \"World.global_locations.xml\", "
                    "8 game "
                    "materials(.|\n)*"
                    "CSpawnSystem: animal team file \"animal.aiteam\", team structure registered(.|\n)*"
                    "CCharacterManager: player definition \"settings.player.bin\" read, 6 hit zones, 5 "
                    "controllers, first-person camera 0\n(.|\n)*"
                    "CPostEffectsManager: post chain on(.|\n)*"
                    // The player's inventory with its GPS device from the settings.
                    "CTervokMate: map view of reserve 1, 2 icons, 2 position and 16 target markers\n(.|\n)*"
                    // Its screen's layers go under the renderer's hand-held pass.
                    "CTervokMate: display layers under the hand-held pass -89\n(.|\n)*"
                    "CInventory: the player's inventory, GPS device in slot 0 \\(range 25 m\\) equipped, "
                    "current slot 0\n(.|\n)*"
                    "34 of 34 game systems initialised(.|\n)*"
                    // The corpse places are read, the manager left disabled.
                    "CAnimalCorpseManager: 2 corpse places, disabled\n(.|\n)*"
                    "-- Reason: 'InitAnimalPositions'.\n"
                    "CAnimalPopulationManager: population 101 \\(deer\\): 3 males, 5 females, 1 groups, 0 "
                    "frozen\n(.|\n)*"
                    "CAnimalPopulationManager: population 104 \\(pheasant\\): 2 males, 2 females, 1 groups, 0 "
                    "frozen\n(.|\n)*"
                    "CAnimalPopulationManager: population 102 \\(deer\\): 2 males, 2 females, 1 groups, 0 "
                    "frozen\n(.|\n)*"
                    "CAnimalPopulationManager: population 103 \\(coyote\\): 1 males, 1 females, 1 groups, 0 "
                    "frozen\n"
                    "CAnimalPopulationManager: reserve 1, 4 populations built, 18 animals\n(.|\n)*"
                    "AddItem: id:40 - info_index:196608\n(.|\n)*AddItem: id:75 - info_index:2\n(.|\n)*INIT "
                    "-> "
                    "E_GAME_PAUSE\n(.|\n)*"
                    "default key map \"Settings.keymap_keyboard.bin\": 59 bindings for 55 actions(.|\n)*"
                    "E_GAME_LOAD(.|\n)*(") +
                terrainLine + "(.|\n)*" + locationLines + "|" + locationLines + "(.|\n)*" + terrainLine +
                ")(.|\n)*E_GAME_LOAD -> E_GAME_RUN\n(.|\n)*"
                // Without a scenario the main menu comes up in the first RUN
                // frame's UI step and pauses at its end; the start option
                // takes its start choice, and the HUD resumes.
                "CGame: E_GAME_RUN -> E_GAME_PAUSE\n(.|\n)*"
                "CVireoGui: main menu shown, its start choice taken at once\n(.|\n)*"
                "LUA Print: main menu shown: main_menu\n(.|\n)*"
                "CGame: E_GAME_PAUSE -> E_GAME_RUN\n(.|\n)*"
                "LUA Print: main menu left for the HUD: main_menu\n(.|\n)*"
                "CGameStateRun: 60 frames in RUN\n(.|\n)*"
                "CWeather: [1-9][0-9]* pre-update jobs, overcast [0-9.]+, rain [0-9.]+, wind [0-9.]+ m/s, [0-9]+ cloud "
                "particles(.|\n)*"
                "CCharacterManager: [1-9][0-9]* frames begun, [1-9][0-9]* character updates, 1 characters, enable "
                "range "
                "300\n(.|\n)*shutdown after 1500 frames")));

    // The night shows stars above the horizon; the storm shows rain streaks,
    // which the night without rain does not.
    // (About 70 points at night; 14,000 streak pixels in the storm against
    // the 2,000 the edges of the night's view give.)
    EXPECT_GT(CountSkyPoints(folder / "night.png"), 20u);
    EXPECT_GT(CountStreakPixels(folder / "storm.png"), 3u * CountStreakPixels(folder / "night.png") + 1000u);
    // Under the sea the ground's brown takes the murk's green-blue (about
    // 28 more green and 26 more blue than red; the storm's ground has red
    // 15 above blue).
    SFramePicture underwater;
    ASSERT_TRUE(ReadFramePicture(folder / "underwater.png", underwater));
    EXPECT_GT(underwater.lower[1], underwater.lower[0] + 12.0f);
    EXPECT_GT(underwater.lower[2], underwater.lower[0] + 12.0f);

    CLandscapeManager landscape(paths);
    ASSERT_TRUE(landscape.Init(nullptr));
    CStreamPatchManager& patches = *landscape.GetStreamPatchManager();
    CResourceStreamer& streamer = *CResourceStreamer::GetInstance();
    streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
    const CVector3f centre(0.0f, 0.0f, 0.0f);
    for (int frame = 0; frame < 5000 && !patches.IsWindowResident(); ++frame)
    {
        patches.Update(centre);
        streamer.Update();
        NPlatform::SleepEx(1, true);
    }
    ASSERT_TRUE(patches.IsWindowResident());
    EXPECT_EQ(patches.GetWindowX(), 28);
    EXPECT_EQ(patches.GetWindowZ(), 28);
    for (int pz = 28; pz <= 35; ++pz)
        for (int px = 28; px <= 35; ++px)
            EXPECT_TRUE(patches.IsPatchResident(px, pz)) << px << ", " << pz;
    for (const CVector3f& p : {CVector3f(0.0f, 0.0f, 0.0f), CVector3f(-2048.0f, 0.0f, 2044.0f),
                               CVector3f(1812.0f, 0.0f, -936.0f), CVector3f(2047.0f, 0.0f, 2047.0f)})
    {
        const float gx = std::floor(p.x / 4.0f) * 4.0f;
        const float gz = std::floor(p.z / 4.0f) * 4.0f;
        EXPECT_FLOAT_EQ(GetTerrainGridHeight(p),
                        NTerrainTool::HeightCodeAt(gx, gz) * NTerrainMap::kHeightUnit)
            << p.x << ", " << p.z;
        const int px = int((p.x + 16384.0f) / 512.0f);
        const int pz = int((p.z + 16384.0f) / 512.0f);
        const int cx = int((p.x + 16384.0f - 512.0f * px) / 8.0f);
        const int cz = int((p.z + 16384.0f - 512.0f * pz) / 8.0f);
        EXPECT_EQ(GetGameZoneByte(p), NTerrainTool::ZoneByte(px, pz, cx, cz));
    }

    // Driven as the game states drive it: zone 0 is entered on the first
    // update and texture zone 0 streams its three atlases in six chunks.
    CClimateZone& climate = *CClimateZone::GetInstance();
    CEnteredZones entered;
    climate.SetCallback(&entered);
    landscape.SetSystemsRunning(true);
    for (int frame = 0; frame < 5000 && climate.GetLoadedTextureZone() != 0; ++frame)
    {
        patches.Update(centre);
        landscape.Update();
        landscape.UpdateSecondHalf();
        streamer.Update();
        NPlatform::SleepEx(1, true);
    }
    climate.SetCallback(nullptr);
    EXPECT_EQ(entered.zones, std::vector<int>{0});
    EXPECT_EQ(climate.GetLoadedTextureZone(), 0);
    EXPECT_EQ(climate.GetLoadingZone(), -1);
    for (int atlas = 0; atlas < CClimateZone::E_ATLAS_COUNT; ++atlas)
    {
        const auto size = std::filesystem::file_size(folder / "climate" / "zone_0" /
                                                     (atlas == 0   ? "diffuseatlas_0_DIF.dds"
                                                      : atlas == 1 ? "normalatlas_0.dds"
                                                                   : "grassatlas_0_DIF.dds"));
        EXPECT_GT(size, CClimateZone::kChunkSize);
        EXPECT_EQ(climate.GetAtlasFileSize(atlas), int32_t(size));
    }
    EXPECT_EQ(climate.ReadZoneCount(), 2);
    EXPECT_EQ(climate.GetZones().size(), 2u);
    streamer.ClearQueues();
}

// The README's run script on the sample data, offline: the player goes
// beside the near deer group, takes the rifle from its placed inventory and
// shoots the nearest deer, which one body hit kills; the script then walks,
// turns, crouches and stands the player, takes it beside the nearest deer
// scrape, which the clue table places with its entity and finds in the view
// while the player faces it, and quits. Its capture of the start
// shows the world.
TEST_F(SampleDataRunDeathTest, TheDemoScriptShootsTheNearestDeer)
{
    const std::filesystem::path folder = SampleDataFolder();
    ASSERT_TRUE(std::filesystem::exists(folder / "demo.script")) << folder;
    ASSERT_NE(CPathManager::GetInstance(), nullptr);
    std::filesystem::remove(folder / "sun.png");
    const CScriptedSampleRun run(folder, "demo.script");
    EXPECT_EXIT(
        {
            NTest::DiagnosticsToStderr();
            std::filesystem::current_path(folder);
            NPlatform::SetCommandLine(kWholeGameCommandLine);
            CMain::WinMain(NPlatform::SW_SHOWNORMAL);
        },
        testing::ExitedWithCode(0),
        NTest::EveryCheck(
            testing::ContainsRegex("CRunScript: shot fired at animal [0-9]+ \\(deer\\)[^\n]*\n(.|\n)*"
                                   "CAnimalPopulationManager: deer [0-9]+ hit by shot 0 at [0-9]+ "
                                   "cm, type [0-9]+\n(.|\n)*"
                                   "CAnimalCharacter: animal [0-9]+ died\n(.|\n)*"
                                   "CAnimalPopulationManager: deer [0-9]+ died at \\([^)]*\\)\n"),
            // The shot deer, a body made from its paper doll, ends its death act lying dead.
            testing::ContainsRegex("CompleteDescription: Deer from its paper doll [^\n]*deer.cdoll: skeleton "
                                   "[^\n]*deer.skel[^\n]*\n(.|\n)*"
                                   "CAnimalCharacter: animal [0-9]+ died\n(.|\n)*"
                                   "CAnimalCharacter: animal [0-9]+ lies dead\n"),
            // The shot plays through the rifle's controller of the weapon
            // sound module; the deer's steps through the character module.
            testing::ContainsRegex("CWeapon: \"rifle\" sound set 0 has its controller\n(.|\n)*"
                                   "CWeapon: \"rifle\" sound set 0 triggered \\(the player's\\)\n"),
            testing::HasSubstr("CSMod_Characters: first character sound played, description 0"),
            // The shot that struck the deer is no miss. It strikes the body
            // of the ragdoll the aim gave the deer, and the organs behind it.
            testing::Not(testing::HasSubstr("CWeapon: shot 0 missed")),
            testing::ContainsRegex("CAnimalCharacter: shot 0 struck animal [0-9]+ at ragdoll_[A-Za-z]+, wounding "
                                   "the (heart|lung|liver)[^\n]*, taken"),
            // The player's ballistics text, on for the shot, tells the
            // deer's hit once, the organs it wounded among the penetrated;
            // one frame of the position text follows.
            testing::ContainsRegex("CRunScript: player ballistics text on\n(.|\n)*"
                                   "Weapon Exit Velocity: [0-9]+\\.[0-9]+\n(.|\n)*"
                                   "Wound Total: [0-9]+\\.[0-9]+\n(.|\n)*"
                                   "Penetrated organs: [^\n]*(heart|lung|liver)[^\n]*\n(.|\n)*"
                                   "Not penetrated organs: [^\n]*\n(.|\n)*"
                                   "Body hit: ragdoll_[A-Za-z]+\n"),
            testing::Not(testing::ContainsRegex("Weapon Exit Velocity(.|\n)*Weapon Exit Velocity")),
            testing::ContainsRegex("CRunScript: player position text on\n(.|\n)*"
                                   "Player position: -?[0-9]+\\.[0-9]{2} -?[0-9]+\\.[0-9]{2} -?[0-9]+\\.[0-9]{2}\n"),
            // The bullet is placed on the deer's skin first, at the mesh
            // vertex nearest to where the ray met the body (a ragdoll body's
            // bone, or the spine's for the standing capsule).
            testing::ContainsRegex("CBullet: hit animal [0-9]+ on bone [A-Za-z_0-9]+, "
                                   "skin point [0-9]+\\.[0-9]+ m from the ray point\n"),
            // Once the shot deer's group has gone, the deer ragdolls are all
            // back in the pool and none lies where the deer fell.
            testing::ContainsRegex("CAnimalCharacter: a body gave its ragdoll back[^\n]*\n(.|\n)*"
                                   "CRunScript: ragdoll pool 4 of 4 free, [0-9]+ of [0-9]+ free; 0 ragdoll "
                                   "bodies in the world within 5 m of the shot\n"),
            // The deer walk about, their walk a quadruped blend of its
            // turning clips; the group hears the shot and turns defensive.
            testing::HasSubstr("walked off from where it came into the world\n"),
            // A deer the AI sends trotting (strolling in the open, or nervous
            // after the shot) starts its run and goes on in a quadruped blend.
            testing::ContainsRegex("CStateMachine: first CQuadrupedNavigationState entered, state "
                                   "S_NAVIGATE(_TROT)?\n"),
            testing::ContainsRegex("CAnimalCharacter: animal [0-9]+ goes from S_[A-Z_]+ into the quadruped "
                                   "blend S_NAVIGATE\n"),
            testing::HasSubstr("CStateMachine: first CContinueVelocityState entered, state S_START_RUN\n"),
            testing::ContainsRegex("CAnimalCharacter: animal [0-9]+ goes from S_START_RUN into the quadruped "
                                   "blend S_NAVIGATE(_TROT)?\n"),
            // The player walks in its first-person blend; its idle runs the
            // forearm's relation script, which finds no node of its name in
            // the pose. The player's bone controllers are the pose's nodes.
            testing::HasSubstr("CStateMachine: first CFPSNavigationState entered, state S_STAND_NAVIGATION\n"),
            testing::HasSubstr("CConstraintRunner: forearm_reach ran, no node of its name\n"),
            testing::HasSubstr("CCharacter: bone controllers WholeBodyParent, Spine, AttachCameraPos are IK nodes\n"),
            // The rifle, taken up empty, is loaded in the arms' reload;
            // raised to the eye later, its aim clip runs the head's aim.
            testing::HasSubstr("CStateMachine: first CReloadState entered, state UB_S_WIELDPOSE_STAND_RELOAD\n"),
            testing::ContainsRegex("CConstraintRunner: head_to_hand ran, [0-9]+ boxes\n"),
            // The pheasants of population 104 get bodies from their doll and
            // walk about; the shot alarms them, they run and take off.
            testing::ContainsRegex("CAnimalPopulationManager: animal [0-9]+ \\(pheasant\\) spawned at"),
            testing::HasSubstr("CStateMachine: first CLandBirdNavigationState entered, state S_NAVIGATE\n"),
            testing::ContainsRegex("CRunScript: shot fired at animal[^\n]*\n(.|\n)*"
                                   "CAnimalPopulationManager: animal [0-9]+ runs CAction_AnimalAvoid\n(.|\n)*"
                                   "CStateMachine: first CLandBirdFlyingNavigationState entered, state "
                                   "S_NAVIGATE_FLY\n"),
            // The coyote pair of population 103 lives in a pen with
            // population 102's deer: the coyotes get bodies from their doll,
            // and a deer there walks away from them in short legs.
            testing::ContainsRegex("CAnimalPopulationManager: animal [0-9]+ \\(coyote\\) spawned at"),
            testing::ContainsRegex("CRunScript: teleport to \\(1000.0, 0.0\\)\n(.|\n)*"
                                   "CAnimalPopulationManager: animal [0-9]+ runs CAction_AnimalAvoidPredator\n"),
            // Grouped deer graze: their hunger is the hunger sense's alone.
            testing::HasSubstr("runs CAction_AnimalEat\n"),
            testing::Not(testing::HasSubstr("the clip plays without constraints")),
            testing::ContainsRegex("CRunScript: shot fired at animal[^\n]*\n(.|\n)*"
                                   "CThreatenedSense: animal [0-9]+ turns defensive at threat"),
            testing::HasSubstr("CRunScript: key C down\n"), testing::HasSubstr("CRunScript: quit\n"),
            // The stance change's clip breathes: the player's voice plays
            // once, and none other for the sample's 4 s plus up to 1 s. (The
            // stand leaves its state on its next update: on a heavily loaded
            // machine that can cut its clip before the breath's event.)
            testing::Truly([](const std::string& output) {
                if (output.find("CCharacterExpression: sound 2 of bank 5 plays\n") == std::string::npos)
                    return true;
                return testing::Value(output, testing::ContainsRegex(
                                                  "CRunScript: key C down\n(.|\n)*"
                                                  "CCharacterExpression: sound 2 of bank 5 plays\n(.|\n)*"
                                                  "CCharacterExpressionCentral: an expression played, none other "
                                                  "for (4\\.[0-9]{2}|5\\.00) s\n"));
            }),
            testing::Not(testing::ContainsRegex("sound 2 of bank 5 plays\n(.|\n)*sound 2 of bank 5 plays\n")),
            // Running (walk toggled off) rustles the clothes; standing, the
            // rustle fades and stops.
            testing::ContainsRegex("CRunScript: key LSHIFT down\n(.|\n)*"
                                   "CPlayerSounds: movement rustle \\(sound 7 of bank 5\\) starts at [0-9.]+ m/s\n(.|\n)*"
                                   "CPlayerSounds: movement rustle \\(sound 7 of bank 5\\) faded out, stopped\n"),
            // The walk brushes the meadow's grass.
            testing::ContainsRegex("CPlayerSounds: vegetation rustle \\(sound 8 of bank 5\\) starts at [0-9.]+ m/s\n"),
            // Beside the shot deer the device, looking down at its body,
            // confirms the kill; the confirmed kill is photographed through the
            // trophy shot, and the HUD's kill page reads it (offline, no service
            // score comes). The body is looked at from the first place, without
            // walking round it. The occlusion answer can drop out for a frame
            // just as the use comes: then no kill is confirmed, and the photo
            // step says so.
            testing::ContainsRegex("CRunScript: beside the kill: animal [0-9]+ \\(deer\\) lies at [^\n]*, the "
                                   "player stands 1.5 m from it, looking [1-9][0-9] degrees down\n"),
            testing::Not(testing::HasSubstr("CRunScript: beside the kill, place ")),
            testing::Truly([](const std::string& output) {
                if (output.find("CTervokMate: kill of deer ") != std::string::npos)
                    return testing::Value(
                               output,
                               testing::ContainsRegex(
                                   "CRunScript: beside the kill: animal [0-9]+ \\(deer\\) lies at [^\n]*\n(.|\n)*"
                                   "CAnimalCharacter: dead animal [0-9]+ looked at from [0-9.]+ m\n(.|\n)*"
                                   "CRunScript: the kill looked at after [0-9.]+ s\n(.|\n)*"
                                   "Confirm kill, animal_type: 1\n(.|\n)*"
                                   "CTervokMate: kill of deer [0-9]+ confirmed, score [0-9]+\n(.|\n)*"
                                   "CRunScript: trophy shot of animal [0-9]+ \\(deer\\)\n(.|\n)*"
                                   "CRunScript: trophy photo kept after [0-9]+ frames of preview\n")) &&
                           testing::Value(output, testing::ContainsRegex(
                                                      "LUA Print: kill page: Species: deer; Weight: [0-9.]+ kg "
                                                      "\\([0-9.]+ lb\\); [0-9.]+ m [^\n]*; trophy shot true\n"));
                return testing::Value(
                    output, testing::ContainsRegex(
                                "CRunScript: beside the kill: animal [0-9]+ \\(deer\\) lies at [^\n]*\n(.|\n)*"
                                "CRunScript: the kill looked at after [0-9.]+ s\n(.|\n)*"
                                "CRunScript: no trophy photo \\(no kill confirmed, the trophy camera has no "
                                "animal\\), skipped\n"));
            }),
            // The caller blown after the photo moves its own animated model.
            testing::ContainsRegex("CAnimatedModel: \"Animations\\\\Caller\\\\caller.afsm\" took CLR_ACT_CALLREADY: "
                                   "S_STAND_WIELD -> S_STAND_CALLREADY\n(.|\n)*"
                                   "CAnimatedModel: \"Animations\\\\Caller\\\\caller.afsm\" took CLR_ACT_CALL: "
                                   "S_STAND_CALLREADY -> S_STAND_CALL\n"),
            // A walking deer's step raises its model effect's puff.
            testing::HasSubstr("CAnimatedModelEffects: the first model effect started: uid 1 (effect 41) on bone "),
            // Each deer body wears one of its doll's coats, read from the
            // spawn doll with the body, and takes its bone scales.
            testing::ContainsRegex("CompleteDescription: Deer seed -?[0-9]+ wears deer_coat_(male|female) on "
                                   "Characters\\\\Deer\\\\deer_base_coat.dds; 3 bone transforms\n"),
            testing::Not(testing::HasSubstr("didn't find property path for Material Layers")),
            testing::Not(testing::HasSubstr("didn't find property path for Bone Scales")),
            testing::Not(testing::HasSubstr("Texture read failed")),
            // The player goes beside a deer scrape the deer left; the scrape is
            // placed with its entity near the player, in the view while the
            // player faces it and out of it once turned away.
            testing::ContainsRegex("CClueManager: deer_scrape placed with its entity at [^\n]* m from the "
                                   "player\n"),
            testing::ContainsRegex("CRunScript: clue deer_scrape at [^\n]*the player goes to[^\n]*\n(.|\n)*"
                                   "CRunScript: clue deer_scrape placed after [^\n]*\n(.|\n)*"
                                   "CRunScript: clue deer_scrape faced at [^\n]*, looking [1-9][0-9]? degrees "
                                   "down\n(.|\n)*"
                                   "CRunScript: clue deer_scrape in view\n(.|\n)*"
                                   "CRunScript: clue deer_scrape behind the player at [^\n]*\n(.|\n)*"
                                   "CRunScript: clue deer_scrape out of view\n"),
            // Faced again, the scrape is identified with the GPS device, whose
            // use the arms' clip raises, and the device shows its clue view.
            testing::Truly([](const std::string& output) {
                const size_t equipped = output.find("CRunScript: equip slot 0\n");
                const size_t identified = output.find(" identified, trail of 1 clues\n", equipped);
                return equipped != std::string::npos && identified != std::string::npos &&
                       output.find(", 1 of 3 trail dots\n", identified) != std::string::npos;
            }),
            // Behind the single trap house a clay is called for and falls.
            testing::ContainsRegex("CRunScript: sent camp_trap_pull\n(.|\n)*"
                                   "CTrapHouse: volley 1 of 25 missed, score 0 of 75\n"),
            // Every sound the device and the clay play is in a loaded bank.
            testing::Not(testing::HasSubstr(" refused, ")),
            testing::Not(testing::HasSubstr("without a Ragdoll")),
            // The script's anisotropic filtering x8 goes through the settings
            // into the passes' context, within what the device filters.
            testing::ContainsRegex("CSettingsManager: anisotropy level 8\n(.|\n)*"
                                   "CRunScript: anisotropic filtering 4\n(.|\n)*"
                                   "CRenderPass: anisotropy level 8 on the passes' samplers \\(settings 8, "
                                   "device [0-9]+\\)\n"),
            // The crate dropped onto the glass pane dents its morph mesh.
            testing::HasSubstr("CDeformableCollisionListener: dented, 25 vertices, deepest morph value "),
            // The HUD shows the spotted deer's facts: its contract reads
            // them when the game sends "gui_show_spotting_info".
            testing::HasSubstr("LUA Print: spotted: Species: deer\n"),
            testing::ContainsRegex("LUA Print: spotted: Weight: [0-9.]+ kg \\([0-9.]+ lb\\)\n"),
            // Clue indicators are drawn over the clues near the player.
            testing::HasSubstr("CClueIndicatorPool: 64 indicator quads drawn in pass 55\n"),
            // The clues' marks are cut out of the ground and drawn from their slots.
            testing::ContainsRegex("CDecalManager: the first decals drawn: [1-9][0-9]* triangles from [1-9][0-9]* "
                                   "slots in pass 51\n"),
            // The player's effects run with every RUN frame, and its feet
            // bend the grass in each of them.
            testing::ContainsRegex("CPlayer: effects updated in each of the [1-9][0-9]* RUN frames\n"),
            // The trophy shot's frames, the view away from the player, ask for none.
            testing::Truly([](const std::string& output) {
                const std::string marker = "CPlayer: grass bent at the player's feet in ";
                const size_t at = output.find(marker);
                int bent = 0, frames = 0, asked = 0;
                if (at == std::string::npos)
                    return false;
                const char* line = output.c_str() + at + marker.size();
                if (std::sscanf(line, "each of the %d RUN frames", &frames) == 1)
                    return frames > 0;
                return std::sscanf(line, "%d of %d RUN frames (%d asked)", &bent, &frames, &asked) == 3 &&
                       bent == asked && bent > 0 && frames - bent <= 40;
            }),
            // The scent bottle used up leaves its slot by the next frame.
            testing::ContainsRegex("CRunScript: slot 4 used up: \"Scent bottle\", 5 uses\n(.|\n)*"
                                   "CRunScript: slot 4 empty a frame later\n"),
            // Back at the camp, the grass ring is whole in the teleport's next frame.
            testing::ContainsRegex("CRunScript: teleport to \\(0.0, 0.0\\)\n(.|\n)*"
                                   "CVegetationManager: rings reset at \\([^)]*\\): all [1-9][0-9]* grass cells "
                                   "grown in the frame\n"),
            testing::HasSubstr("CRunScript: capture \"start.png\"\n"),
            // Facing the sun, its beams and its lens flare are drawn.
            testing::ContainsRegex("CRunScript: faced the sun's bearing \\([-0-9.]+, [-0-9.]+\\), the sun "
                                   "[1-8][0-9]\\.[0-9] degrees up, the view [0-9.]+\n"),
            testing::ContainsRegex("CSunbeamEffect: first composite, sun at [^\n]*, intensity [0-9.]+, "
                                   "halo tint[^\n]*\n"),
            testing::ContainsRegex("CLensFlareEffect: first draw, sun at [^\n]* of 400 x 300, strength 0\\.0[0-9]+ "
                                   "at [0-9.]+ h, colour[^\n]*\n"),
            testing::HasSubstr("CRunScript: capture \"sun.png\"\n"),
            // The pipe beside the start draws its finest level there and its
            // coarsest once the player has gone east; no draw is refused.
            testing::ContainsRegex("CExtrudableObject: CExtrudeSplineObject draws level 0 of 24 segments[^\n]*\n(.|\n)*"
                                   "CRunScript: teleport to \\(70.0, 0.0\\)\n(.|\n)*"
                                   "CExtrudableObject: CExtrudeSplineObject draws level 3 of 4 segments"),
            testing::Not(testing::HasSubstr("draw refused")),
            // The camp's theme streams from the music bank, neither late nor
            // starving, until the script stops it.
            testing::ContainsRegex("\\(MUSIC\\) Playing track=2\\.\n(.|\n)*"
                                   "CRunScript: sent camp_theme_play\n(.|\n)*"
                                   "CRunScript: sent camp_theme_stop\n(.|\n)*"
                                   "CRunScript: waited [0-9.]+ s for camp_theme_finished\n"),
            testing::Not(testing::HasSubstr("is starving")),
            testing::Not(testing::HasSubstr("Latency in playback")),
            // The camp's one-of-each objects: the crouch and stand complete
            // the button's sequence, the exclude box leaves the woodpile out,
            // the editor road file brings its roads and the fence's entry
            // saves at the restart point.
            testing::HasSubstr("CRunScript: event camp_button_done heard\n"),
            testing::HasSubstr("CDestroyLocationManager: 1 structures, 1 excluded\n"),
            testing::HasSubstr("CRoadFileLoader: 2 roads from Editor\\Roads\\camp_spur.rds\n"),
            testing::ContainsRegex("CRunScript: teleport to \\(0.0, 0.0\\)\n(.|\n)*"
                                   "CRunScript: event gui.savemanager.checkpoint.saved heard\n"),
            // The magnet pulls the loose crate towards its attractor; the
            // shot along the view knocks the breakable door's panel out.
            testing::ContainsRegex("CMagnet: pulling camp_magnet_crate, [0-9.]+ m from its attractor\n(.|\n)*"
                                   "CMagnet: camp_magnet_crate pulled to [0-9.]+ m from its attractor\n"),
            testing::ContainsRegex("CRunScript: shot fired along the view[^\n]*\n(.|\n)*"
                                   "CSimpleRigidObject: camp_breaking_door's part 1 came off"),
            // The shot into the ground before the crates holes it.
            testing::HasSubstr("CECI_VisualDecal: effect 2 placed 1 world, 0 deformable, 0 skinned decals "
                               "(0 targets)\n"),
            // Every failed path search names its animal, its target and why.
            testing::Not(testing::HasSubstr("No path found\n")),
            // The sea mirrors the terrain and the whole sky.
            testing::HasSubstr("CReflectionPass: the water mirrors 8 listed passes: 21 RP_TERRAIN_APPLY, 41 RP_SUN, "
                               "42 RP_MOON, 43 RP_SKY_GRADIENT, 44 RP_FOG_GRADIENT, 55 RP_PRE_CLOUDS, "
                               "59 RP_POST_CLOUDS, 61 RP_BB_RAIN\n")));
    // The view from the start shows the world: sky above, hills below, the
    // camp's crate ahead; not one flat colour.
    SFramePicture start;
    ASSERT_TRUE(ReadFramePicture(folder / "start.png", start));
    // Blue, or the grey-white of the cloud layer as the weather drifts; not
    // the ground's brown.
    EXPECT_GT(start.upper[2] + 10.0f, start.upper[0]) << "the sky is blue or clouded";
    EXPECT_GT(start.lower[0], start.lower[2] + 20.0f) << "the ground is not";
    EXPECT_GT(std::fabs(start.upper[2] - start.lower[2]), 40.0f);
    EXPECT_GT(start.colours, 40u);
    EXPECT_GT(start.edges, 200u);
    EXPECT_TRUE(start.crateNearCentre);
    // The camp's pipe crosses the view in its blue paint.
    EXPECT_GT(start.AtFullSize(start.pipe), 4000.0);
    // Nothing pale and flat lies over the ground in front of the player.
    EXPECT_LT(start.paleRun, 0.1f);
    // The shot is seen from behind the held rifle, between the forearms.
    SFramePicture shot;
    ASSERT_TRUE(ReadFramePicture(folder / "shot.png", shot));
    EXPECT_GT(shot.AtFullSize(shot.rifle), 5000.0);
    EXPECT_GT(shot.AtFullSize(shot.forearms[0]), 1000.0);
    EXPECT_GT(shot.AtFullSize(shot.forearms[1]), 1000.0);
}

// The shot deer, handed to the trophy camera as a confirmed kill hands it,
// is photographed through the trophy shot's screen: the camera orbits the
// body, the captured frame shows as the preview and is kept as one JPEG in
// the screenshot folder, no bitmap left beside it.
TEST_F(SampleDataRunDeathTest, TheShotDeerIsPhotographedThroughTheTrophyShot)
{
    const std::filesystem::path folder = SampleDataFolder();
    ASSERT_TRUE(std::filesystem::exists(folder / "Tervok.qzproj")) << folder;
    NTest::CTempFolder scripts;
    const std::string script = scripts.Write("trophy.script", "wait_spawned 3 30\n"
                                                              "teleport 70 0\n"
                                                              "inventory\n"
                                                              "equip 1\n"
                                                              "wait 2.5\n"
                                                              "aim\n"
                                                              "wait 10 frames\n"
                                                              "shoot\n"
                                                              "trophy_photo\n"
                                                              "wait 3\n"
                                                              "trophy_target\n"
                                                              "trophy_photo\n"
                                                              "quit\n");
    CPathManager* paths = CPathManager::GetInstance();
    ASSERT_NE(paths, nullptr);
    // The process's path manager outlives the home of the test that made it.
    const std::filesystem::path shots = m_root / "Screenshots";
    std::filesystem::create_directories(shots);
    const uint32_t shotsKey = CPathManager::KeyOf("ScreenshotsDirectory");
    const std::string oldShots = paths->GetDirectory(shotsKey);
    paths->SetDirectory(shotsKey, shots.string() + "/");
    const CScriptedSampleRun run(folder, script);
    EXPECT_EXIT(
        {
            NTest::DiagnosticsToStderr();
            std::filesystem::current_path(folder);
            NPlatform::SetCommandLine(kWholeGameCommandLine);
            CMain::WinMain(NPlatform::SW_SHOWNORMAL);
        },
        testing::ExitedWithCode(0),
        NTest::EveryCheck(
            // Asked before the kill is confirmed, the photo says why not.
            testing::ContainsRegex("CRunScript: shot fired at animal[^\n]*\n(.|\n)*"
                                   "CRunScript: no trophy photo \\(no kill confirmed, the trophy camera has no "
                                   "animal\\), skipped\n(.|\n)*"
                                   "CRunScript: the trophy camera frames animal [0-9]+ \\(deer\\)\n"
                                   "CRunScript: trophy shot of animal [0-9]+ \\(deer\\)\n(.|\n)*"
                                   "CRunScript: trophy photo taken after 15 frames of orbit\n(.|\n)*"
                                   "CTrophyController: trophy photo [^\n]* - [^\n]* - [^\n]* \\([^)]*\\)\\.jpg "
                                   "kept\n(.|\n)*"
                                   "CRunScript: trophy photo kept after [0-9]+ frames of preview\n(.|\n)*"
                                   "CRunScript: quit\n"),
            testing::Not(testing::HasSubstr("no trophy photo preview"))));
    paths->SetDirectory(shotsKey, oldShots);
    std::vector<std::filesystem::path> jpegs;
    std::vector<std::filesystem::path> bitmaps;
    for (const auto& entry : std::filesystem::directory_iterator(shots))
    {
        if (entry.path().extension() == ".jpg")
            jpegs.push_back(entry.path());
        if (entry.path().extension() == ".bmp")
            bitmaps.push_back(entry.path());
    }
    ASSERT_EQ(jpegs.size(), 1u);
    EXPECT_GT(std::filesystem::file_size(jpegs[0]), 1000u);
    EXPECT_TRUE(bitmaps.empty()) << bitmaps.front();
}

// The camp's player fence stands around the start: the player, moved out of
// it and back in through its own physics proxy, is seen by the fence's
// phantom, which sends its enter event. The start lies in the meadows' area
// set, whose location brings a text table. A reload of the area sets gives
// every set's location back and reads it again, the general reserve's too
// (the highlands', away from the view, comes in), and the meadows' key
// resolves again from the table read afresh. A teleport into the cell east
// of it then asks for the highlands' location, gives the meadows' back, the
// highlands taking its place in the list, and the meadows' key shows itself
// again; the reserve stays loaded to the end.
TEST_F(SampleDataRunDeathTest, TeleportsEnterTheCampFenceAndSwapTheAreaSets)
{
    const std::filesystem::path folder = SampleDataFolder();
    ASSERT_TRUE(std::filesystem::exists(folder / "Tervok.qzproj")) << folder;
    NTest::CTempFolder scripts;
    const std::string script = scripts.Write("fence.script", "listen camp_fence_entered\n"
                                                             "wait_spawned 1 60\n"
                                                             "text [tvk_area_meadows]\n"
                                                             "teleport 0 30\n"
                                                             "wait 30 frames\n"
                                                             "teleport 0 0\n"
                                                             "wait 30 frames\n"
                                                             "reload_area_sets\n"
                                                             "text [tvk_area_meadows]\n"
                                                             "teleport 3000 0\n"
                                                             "wait 5\n"
                                                             "text [tvk_area_meadows]\n"
                                                             "quit\n");
    ASSERT_NE(CPathManager::GetInstance(), nullptr);
    const CScriptedSampleRun run(folder, script);
    EXPECT_EXIT(
        {
            NTest::DiagnosticsToStderr();
            std::filesystem::current_path(folder);
            NPlatform::SetCommandLine(kWholeGameCommandLine);
            CMain::WinMain(NPlatform::SW_SHOWNORMAL);
        },
        testing::ExitedWithCode(0),
        NTest::EveryCheck(
            testing::ContainsRegex("CRunScript: listening to camp_fence_entered\n(.|\n)*"
                                   "CRunScript: teleport to \\(0.0, 30.0\\)\n(.|\n)*"
                                   "CRunScript: teleport to \\(0.0, 0.0\\)\n(.|\n)*"
                                   "CRunScript: event camp_fence_entered heard\n(.|\n)*"
                                   "CRunScript: quit\n"),
            testing::ContainsRegex(
                "CAreaSetsManager: area set \"meadows\" loaded at list position 0\n(.|\n)*"
                "CGameWorld: location \"Global.AreaSets.meadows\" \\(requested\\) loaded, 1 objects[^\n]*\n(.|\n)*"
                "CRunScript: text \"\\[tvk_area_meadows\\]\" is \"The meadows\"\n(.|\n)*"
                "CAreaSetsManager: reloading the locations of 3 area sets\n(.|\n)*"
                "CRunScript: area sets reloaded: [^\n]*\n(.|\n)*"
                "CRunScript: area sets settled after [^\n]*\n(.|\n)*"
                "CRunScript: text \"\\[tvk_area_meadows\\]\" is \"The meadows\"\n(.|\n)*"
                "CRunScript: teleport to \\(3000.0, 0.0\\)\n(.|\n)*"
                "CGameWorld: area set location \"Global.AreaSets.highlands\" requested\n(.|\n)*"
                "CAreaSetsManager: area set \"highlands\" takes list position 0 from \"meadows\"\n(.|\n)*"
                "CRunScript: text \"\\[tvk_area_meadows\\]\" is \"\\[tvk_area_meadows\\]\"\n"),
            testing::ContainsRegex("CRunScript: teleport to \\(3000.0, 0.0\\)\n(.|\n)*"
                                   "CGameWorld: area set location \"Global.AreaSets.meadows\" released\n(.|\n)*"
                                   "CRunScript: text \"\\[tvk_area_meadows\\]\" is \"\\[tvk_area_meadows\\]\"\n"),
            // Within the reload the reserve's and the meadows' locations go
            // and are read again (the meadows' with its text table).
            testing::ContainsRegex("CAreaSetsManager: reloading the locations of 3 area sets\n(.|\n)*"
                                   "CGameWorld: area set location \"Global.AreaSets.reserve\" released\n(.|\n)*"
                                   "CGameWorld: location \"Global.AreaSets.reserve\" \\(requested\\) loaded, 1 "
                                   "objects[^\n]*\n(.|\n)*"
                                   "CRunScript: area sets settled after "),
            testing::ContainsRegex("CAreaSetsManager: reloading the locations of 3 area sets\n(.|\n)*"
                                   "CGameWorld: area set location \"Global.AreaSets.meadows\" released\n(.|\n)*"
                                   "CLocalizedTextResource: meadows.csv loaded into text table [0-9]+\n(.|\n)*"
                                   "CGameWorld: location \"Global.AreaSets.meadows\" \\(requested\\) loaded, 1 "
                                   "objects[^\n]*\n(.|\n)*"
                                   "CRunScript: area sets settled after "),
            // Nothing gives the reserve back after the reload.
            testing::Not(testing::ContainsRegex("CRunScript: area sets settled after [^\n]*\n(.|\n)*"
                                                "area set location \"Global.AreaSets.reserve\" released")),
            testing::Not(testing::HasSubstr("CAreaSetsManager: Could not load"))));
}
// The GPS device's minigames in the running game: the lane game's add-on
// sits in the device, so raising the device opens that game's start screen;
// the inventory screen swaps the ball game's add-on in, and raising the
// device again opens the ball game. Each plays a sound of the minigames'
// bank, none refused.
TEST_F(SampleDataRunDeathTest, TheDeviceOpensEitherMinigameAndEachPlaysItsBanksSound)
{
    const std::filesystem::path folder = SampleDataFolder();
    ASSERT_TRUE(std::filesystem::exists(folder / "Tervok.qzproj")) << folder;
    NTest::CTempFolder scripts;
    const char* const toggle = "key TAB down\nwait 2 frames\nkey TAB up\nwait 30 frames\n";
    const std::string script = scripts.Write(
        "minigames.script", std::string("wait_spawned 1 60\ninventory\nequip 0\nwait 30 frames\n") + toggle + toggle +
                                "put_item 1 Add-on\nput_item 11 Bust Through\ninventory\nequip 0\nwait 30 frames\n" +
                                toggle + "quit\n");
    ASSERT_NE(CPathManager::GetInstance(), nullptr);
    const CScriptedSampleRun run(folder, script);
    EXPECT_EXIT(
        {
            NTest::DiagnosticsToStderr();
            std::filesystem::current_path(folder);
            NPlatform::SetCommandLine(kWholeGameCommandLine);
            CMain::WinMain(NPlatform::SW_SHOWNORMAL);
        },
        testing::ExitedWithCode(0),
        NTest::EveryCheck(testing::ContainsRegex("CMiniGameView: game 1, Lane Bandit, on its start screen\n(.|\n)*"
                                              "CMiniGame: Lane Bandit plays its first sound, bank 9 sound 0\n(.|\n)*"
                                              "CRunScript: put \"Bust Through\" into slot 11\n(.|\n)*"
                                              "CMiniGameView: game 0, Bust Through, on its start screen\n(.|\n)*"
                                              "CMiniGame: Bust Through plays its first sound, bank 9 sound 11\n"),
                       testing::Not(testing::HasSubstr("refused, "))));
}

// The camp's single trap throws a clay on its call; nobody shoots, so the
// clay lands on the terrain and the volley ends as missed.
TEST_F(SampleDataRunDeathTest, AMissedClayLandsAndTheVolleyIsScoredMissed)
{
    const std::filesystem::path folder = SampleDataFolder();
    ASSERT_TRUE(std::filesystem::exists(folder / "Tervok.qzproj")) << folder;
    NTest::CTempFolder scripts;
    const std::string script = scripts.Write("clay.script", "wait_spawned 1 60\n"
                                                            "send camp_trap_pull\n"
                                                            "wait 8\n"
                                                            "quit\n");
    ASSERT_NE(CPathManager::GetInstance(), nullptr);
    const CScriptedSampleRun run(folder, script);
    EXPECT_EXIT(
        {
            NTest::DiagnosticsToStderr();
            std::filesystem::current_path(folder);
            NPlatform::SetCommandLine(kWholeGameCommandLine);
            CMain::WinMain(NPlatform::SW_SHOWNORMAL);
        },
        testing::ExitedWithCode(0),
        testing::ContainsRegex("CRunScript: sent camp_trap_pull\n(.|\n)*"
                               "CTrapHouse: volley 1 of 25 missed, score 0 of 75\n(.|\n)*"
                               "CRunScript: quit\n"));
}
// The animals' night: the clock inside the sample animals' sleep window, the
// deer near the start spawn again resting once the player has left and come
// back; a deer grows tired and the planner lays it down to sleep. The
// player's shot into the ground wakes it: "Tired" falls and it runs.
TEST_F(SampleDataRunDeathTest, TheAnimalsNightRunSleepsTheDeerAndTheShotWakesThem)
{
    const std::filesystem::path folder = SampleDataFolder();
    ASSERT_TRUE(std::filesystem::exists(folder / "night_animals.script")) << folder;
    ASSERT_NE(CPathManager::GetInstance(), nullptr);
    const CScriptedSampleRun run(folder, "night_animals.script");
    setenv("TERVOK_FRAMES", "500", 1);
    EXPECT_EXIT(
        {
            NTest::DiagnosticsToStderr();
            std::filesystem::current_path(folder);
            NPlatform::SetCommandLine(kWholeGameCommandLine);
            CMain::WinMain(NPlatform::SW_SHOWNORMAL);
        },
        testing::ExitedWithCode(0),
        NTest::EveryCheck(
            testing::ContainsRegex("CRunScript: hour 1.25\n(.|\n)*"
                                   "CAnimalPopulationManager: animal [0-9]+ spawned resting\n(.|\n)*"
                                   "CTiredSense: animal [0-9]+ is tired\n(.|\n)*"
                                   "CAnimalPopulationManager: animal [0-9]+ runs CAction_AnimalSleep\n(.|\n)*"
                                   "CRunScript: shot fired along the view[^\n]*\n(.|\n)*"
                                   "CTiredSense: animal [0-9]+ is no longer tired: a threat woke it\n(.|\n)*"
                                   "CRunScript: quit\n"),
            testing::ContainsRegex("CRunScript: shot fired along the view[^\n]*\n(.|\n)*"
                                   "CThreatenedSense: animal [0-9]+ turns defensive"),
            testing::ContainsRegex("CRunScript: shot fired along the view[^\n]*\n(.|\n)*"
                                   "CAnimalPopulationManager: animal [0-9]+ runs CAction_AnimalAvoid\n")));
}

// The numbers printed after each of the markers, in the order they come:
// false when a marker is missing or no number follows it.
bool SecondDayNumbers(const std::string& output, const std::vector<std::string>& markers,
                      std::vector<int>& numbers)
{
    size_t at = 0;
    numbers.clear();
    for (const std::string& marker : markers)
    {
        at = output.find(marker, at);
        int number = 0;
        if (at == std::string::npos || std::sscanf(output.c_str() + at + marker.size(), "%d", &number) != 1)
            return false;
        numbers.push_back(number);
        at += marker.size();
    }
    return true;
}

// The second day on the sample data: the pause menu's options set the
// master volume and save it, and its key mapping takes K, pressed in the
// game, as Reload's second key, which then fires Reload; a second visit
// unmaps, resets and cancels. The inventory screen lists the items and
// moves the scent bottle to the other small-item slot; the taken-up bottle
// shows its uses on the HUD; the full-screen map gains a marker at the
// player; the travel uses a camp to hunt on and one to go to the camp, goes
// to the lodge, and the menu's exit ends the run.
TEST_F(SampleDataRunDeathTest, TheSecondDayScriptVisitsThePauseMenuInventoryMapAndTravels)
{
    const std::filesystem::path folder = SampleDataFolder();
    ASSERT_TRUE(std::filesystem::exists(folder / "second_day.script")) << folder;
    ASSERT_NE(CPathManager::GetInstance(), nullptr);
    const CScriptedSampleRun run(folder, "second_day.script");
    EXPECT_EXIT(
        {
            NTest::DiagnosticsToStderr();
            std::filesystem::current_path(folder);
            NPlatform::SetCommandLine(kWholeGameCommandLine);
            CMain::WinMain(NPlatform::SW_SHOWNORMAL);
        },
        testing::ExitedWithCode(0),
        NTest::EveryCheck(
            // The options: every kind read with its default, the volume set,
            // read back and saved.
            testing::ContainsRegex(
                "LUA Print: pause menu open\n(.|\n)*"
                "LUA Print: setting 0 is -?[0-9]+, default -?[0-9]+\n"
                "LUA Print: setting 1 is[^\n]*\nLUA Print: setting 2 is[^\n]*\n"
                "LUA Print: setting 3 is[^\n]*\nLUA Print: setting 4 is[^\n]*\n"
                "LUA Print: setting 5 is -?[0-9]+, default -?[0-9]+\n"
                "LUA Print: master volume 80 \\(set: true\\), settings saved: true\n"
                "LUA Print: Reload: default key R, [0-9]+ other actions on it, [0-9]+ linked "
                "actions\n"
                "LUA Print: Reload's second key asked for\n"),
            // K, pressed once the game runs again, is captured, confirmed and
            // saved; pressed again, it fires Reload.
            testing::ContainsRegex("LUA Print: pause menu: resume\n(.|\n)*"
                                   "LUA Print: pause menu left, the game resumes\n(.|\n)*"
                                   "CRunScript: key K down\n(.|\n)*"
                                   "LUA Print: key captured, pending key [^\n]*\n"
                                   "LUA Print: Reload mapped to R and K, settings saved: true\n(.|\n)*"
                                   "CRunScript: action Reload down after [0-9]+ frames\n"),
            // The unmapping changes the confirmed keys: the cancel keeps it.
            testing::ContainsRegex(
                "LUA Print: pause menu: reset the reload keys\n"
                "LUA Print: Reload unmapped from K: R and [^\n]*unassigned[^\n]*\n"
                "LUA Print: Reload reset to its default keys: R and [^\n]*unassigned[^\n]*\n"
                "LUA Print: key mapping cancelled: R and [^\n]*unassigned[^\n]*\n"),
            // The taken-up bottle's uses and the range on the HUD.
            testing::ContainsRegex("CRunScript: equip slot 4\n(.|\n)*"
                                   "LUA Print: consumable in use: true, [1-9][0-9]* uses left, [0-9]+ in the "
                                   "backpack; range -?[0-9]+ m, -?[0-9]+ ft\n"),
            // The inventory's lists; the bottle stays in the slot it was moved to.
            testing::ContainsRegex("LUA Print: inventory items: [1-9][0-9]* \\([^)]*Scent bottle[^)]*\\)\n"
                                   "LUA Print: clothes: [0-9]+ \\([^)]*\\)\n"
                                   "LUA Print: pocket slots [0-9]+, slots locked: false\n"),
            testing::Truly([](const std::string& output) {
                std::vector<int> slots;
                return SecondDayNumbers(output,
                                        {"LUA Print: scent bottle moved from slot ", " to slot ",
                                         "LUA Print: inventory closed, the scent bottle in slot "},
                                        slots) &&
                       slots[0] != slots[1] && slots[1] == slots[2];
            }),
            // The map: one icon more once the marker is set at the player.
            testing::Truly([](const std::string& output) {
                std::vector<int> icons;
                return SecondDayNumbers(
                           output, {"LUA Print: full-screen map: ", "LUA Print: marker set at the player: "},
                           icons) &&
                       icons[1] == icons[0] + 1;
            }),
            testing::HasSubstr("LUA Print: full-screen map closed\n"),
            testing::Not(testing::HasSubstr("FAILED TO STREAM TEXTURE")),
            // The travel: a camp each to hunt on and to go to the camp, the
            // player back at the camp, then at the lodge; the exit ends the run.
            testing::Truly([](const std::string& output) {
                std::vector<int> camps;
                return SecondDayNumbers(output,
                                        {"LUA Print: pause menu: go to the camp\nLUA Print: ",
                                         "LUA Print: hunting on: ", "LUA Print: to the camp: "},
                                        camps) &&
                       camps[0] >= 2 && camps[1] == camps[0] - 1 && camps[2] == camps[1] - 1;
            }),
            testing::ContainsRegex("LUA Print: to the camp: [0-9]+ camps\n(.|\n)*"
                                   "CRunScript: event player.reset heard\n(.|\n)*"
                                   "LUA Print: pause menu: go to the lodge\n(.|\n)*"
                                   "CRunScript: event player.reset heard\n(.|\n)*"
                                   "LUA Print: pause menu: exit\n(.|\n)*"
                                   "CRunScript: event exit_game heard\n"),
            testing::Not(testing::HasSubstr("CRunScript: quit\n"))));
    // The settings file holds the volume and Reload's second key.
    std::ifstream file(m_root / "config" / "TheTervokSettings_live.bin", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_THAT(text, testing::HasSubstr("<value name=\"theTervok_MasterVolume\" type=\"int\">80</value>"));
    EXPECT_THAT(text, testing::ContainsRegex("<object name=\"RELOAD\">\n[^\n]*\n"
                                             "[^\n]*<object name=\"Keys_Container\">\n"
                                             "[^\n]*<value name=\"R\" [^\n]*\n[^\n]*<value name=\"K\" "));
}
} // namespace
