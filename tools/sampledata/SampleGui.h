#pragma once
#include "VrPres.h"

#include <string>

// The sample UI documents: a loading screen and a main menu, each a BGF and
// an XGF file with the RGF file of its model and image data.
namespace NSampleData
{
// rgfPath: where the reader looks for the buffer file.
NVrPres::SDocument BuildLoadScreen(const std::string& rgfPath);
NVrPres::SDocument BuildMainMenu(const std::string& rgfPath);
// Writes folder/gui/src/loadscreen.bgf, .xgf and .rgf, the same three of
// main_menu, and the game's packed sets gui/loadscreen.blz and
// gui/main_menu.blz with gui/loadscreen.rgf and gui/main_menu.rgf. False, with
// a message in error, when a file is not written.
bool WriteSampleGui(const std::string& folder, std::string& error);
} // namespace NSampleData
