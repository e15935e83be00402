#pragma once
#include <filesystem>
#include <string>

namespace NSampleData
{
// The sky's data: "Textures\Atmosphere\gradients.bmp" (24 hours x 5 rows:
// a day from dark blue through white to orange), "Settings\WeatherSettings.bin"
// and the sky-gradient, fog-gradient, sun disc, sun halo and star textures
// under "Textures\Atmosphere"; the sunbeam and lens-flare textures beside
// them and the seventeen frames of the underwater ripple under
// "Textures\Water".
inline constexpr int kSampleCloudParticles = 256;
inline constexpr int kSampleWaterNormalMaps = 17;
bool WriteSampleSky(const std::filesystem::path& folder, std::string& error);
} // namespace NSampleData
