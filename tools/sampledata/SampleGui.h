#pragma once
#include "VrPres.h"

#include <string>

// The sample UI documents: a loading screen and a main menu, each a BGF file
// with the RGF file of its model and image data.
namespace NSampleData
{
NVrPres::SDocument BuildLoadScreen();
NVrPres::SDocument BuildMainMenu();
// Writes folder/gui/src/loadscreen.bgf, loadscreen.rgf, main_menu.bgf and
// main_menu.rgf. False, with a message in error, when a file is not written.
bool WriteSampleGui(const std::string& folder, std::string& error);
} // namespace NSampleData
