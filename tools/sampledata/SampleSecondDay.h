#pragma once
#include <filesystem>
#include <string>

// The second day's run: the main menu's screens in the game (the pause
// menu with its options and key mapping, the inventory, the full-screen map
// and the travel), the files they stream and the script that plays them.
namespace NSampleData
{
// The contract script's handlers for those screens; it follows the menu's
// own input script, whose start and click it keeps.
const char* SecondDayMenuScript();
// Writes folder/second_day.script. False, with a message in error, when it
// is not written.
bool WriteSecondDayScript(const std::filesystem::path& folder, std::string& error);
// The full-screen map's four quarters (textures/gui/fsm_*_dif.dds) and the
// items' icon the inventory screen streams.
bool WriteSecondDayTextures(const std::filesystem::path& folder, std::string& error);
} // namespace NSampleData
