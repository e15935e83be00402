#pragma once
#include <filesystem>
#include <string>

namespace NSampleData
{
// The sea's textures under "Textures\Water": the bump map the reflection
// composites, the global water mask, the surface colour, foam and
// properties, the light shafts' texture and mask, the shore waves' texture
// and mask.
bool WriteSampleWater(const std::filesystem::path& folder, std::string& error);
} // namespace NSampleData
