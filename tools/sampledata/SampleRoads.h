#pragma once
#include "SampleData.h"

#include <filesystem>
#include <string>
#include <vector>

namespace NSampleData
{
inline constexpr const char* kRoadSettingsFile = "settings\\roads.bin";
inline constexpr const char* kRoadDecorationFile = "settings\\road_decorations.bin";

// The road appearance settings (version 1.0, five classes with their
// profiles and textures), the decoration kinds' settings and the road
// textures.
bool WriteSampleRoads(const std::filesystem::path& folder, std::string& error);

// The camp's road network, in world metres on the ground: a four-way
// crossing beside the start, the east road running on straight into a T, the
// west road into a straight pair, a narrower path beyond the north road,
// and lamps and a sign along the eastern roads.
std::vector<SSampleRoad> SampleCampRoads();

// The track of a world location's road file; each location has its own, so
// that no two locations lay a road over the same ground.
std::vector<SSampleRoad> SampleLocationRoads(const std::string& path);

// The camp's road object: a gravel road west of the crossing, away from the
// file roads, with sidewalks, and a helper marker at its start.
inline constexpr uint32_t kSampleRoadObjectId = 7201;
inline constexpr float kSampleRoadObjectX = -40.0f;
inline constexpr float kSampleRoadObjectZ = 50.0f;
void AddSampleRoadObjects(CPropertyContainerIdString& objects, const std::string& archive);
} // namespace NSampleData
