#pragma once
#include <filesystem>
#include <string>

namespace NSampleData
{
// The GPS device's screen textures under "Textures\GPS": soft keys, panel,
// map foreground, icons, markers and the digits (plain and inverted).
bool WriteSampleGps(const std::filesystem::path& folder, std::string& error);
} // namespace NSampleData
