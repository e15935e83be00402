#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The sample area sets: the area-sets file the project names, its 64 x 64
// palette map in "AreaSets\" and one location per set under
// "Global\AreaSets\", each placing one small object.
namespace NSampleData
{
inline constexpr const char* kAreaSetsFile = "Settings\\area_sets.bin";
inline constexpr const char* kAreaMapName = "area_map.bmp";
// World x below this is the meadows', above it the highlands'.
inline constexpr float kAreaSetBorderX = 1024.0f;
// The meadows' location carries a text table with this one key.
inline constexpr const char* kAreaSetTextKey = "[tvk_area_meadows]";
inline constexpr const char* kAreaSetText = "The meadows";

struct SSampleAreaSet
{
    const char* name;
    uint8_t red, green, blue;
    bool general;
};
const std::vector<SSampleAreaSet>& SampleAreaSets();

// The map's pixel (x, y) is the grid's row x (world x) and column 63 - y
// (world z); magenta pixels the fill rule closes from their neighbours.
uint8_t SampleAreaMapIndex(int x, int y);

bool WriteSampleAreaSets(const std::filesystem::path& folder, std::string& error);
} // namespace NSampleData
