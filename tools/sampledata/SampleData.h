#pragma once
#include <string>
#include <vector>

// The sample data folder the game runs on: the project file and what
// start-up reads next to it.
namespace NSampleData
{
// The game systems the sample project names, in registration order.
const std::vector<std::string>& GetGameSystemNames();

// Writes folder/Tervok.qzproj (the text property-file form), the key maps
// folder/Settings/keymap_keyboard.bin and keymap_gamepad.bin, the palette
// bitmap folder/Palettes/sample_palette.bmp, the skeletons and clips of the
// player and the deer, the sample terrain (see NTerrainTool::WriteTerrain)
// and the sample UI documents (see WriteSampleGui).
// False,
// with a message in error, when the folder cannot be made or a file not
// written.
bool WriteSampleData(const std::string& folder, std::string& error);
} // namespace NSampleData
