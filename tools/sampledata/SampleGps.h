#pragma once
#include <filesystem>
#include <string>

namespace NSampleData
{
// The text table the locator reads ("Text\tervok_texts.csv": the GPS
// device's kill page), named by the locator's settings file.
inline constexpr const char* kLocatorSettingsFile = "Text\\locator_settings.bin";
bool WriteSampleTexts(const std::filesystem::path& folder, std::string& error);
// The GPS device's screen textures under "Textures\GPS": soft keys, panel,
// map foreground, icons, markers, the digits (plain and inverted), the
// tracking views and indicators; the text table too.
bool WriteSampleGps(const std::filesystem::path& folder, std::string& error);
} // namespace NSampleData
