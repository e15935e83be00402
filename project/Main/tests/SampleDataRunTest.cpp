#include "ShellFixture.h"

#include "TestSupport/Diagnostics.h"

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

// One whole-game run (they are slow) for everything the sample data must show.
TEST_F(SampleDataRunDeathTest, RunOnTheSampleDataInitialisesEveryGameSystemAndReadsTheKeyMap)
{
    const std::filesystem::path folder = SampleDataFolder();
    ASSERT_TRUE(std::filesystem::exists(folder / "Tervok.qzproj")) << folder;
    ASSERT_TRUE(std::filesystem::exists(folder / "Settings" / "keymap_keyboard.bin")) << folder;
    setenv("TERVOK_FRAMES", "40", 1);
    NPlatform::SetExitHook(nullptr);
    // The desktop's keyboard and mouse take every binding of the shipped map
    // once the devices exist (after INIT).
    EXPECT_EXIT(
        {
            NTest::DiagnosticsToStderr();
            std::filesystem::current_path(folder);
            CMain::WinMain(NPlatform::SW_SHOWNORMAL);
        },
        testing::ExitedWithCode(0),
        "project \"Tervok\" loaded from Tervok.qzproj, 34 systems enabled(.|\n)*"
        "34 of 34 game systems initialised(.|\n)*INIT -> E_GAME_PAUSE\n(.|\n)*"
        "default key map \"Settings.keymap_keyboard.bin\": 59 bindings for 55 actions(.|\n)*"
        "shutdown after 40 frames");
}
} // namespace
