#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace NAIRoadTool
{
struct SEdge
{
    uint16_t first;
    uint16_t second;
    int32_t cost;
    uint64_t id;
    uint8_t direction; // 0 both ways, 1 first to second, 2 second to first
};

// A road network as written to a road file; nodes are listed sorted by cell.
struct SRoadNetwork
{
    std::vector<CVector3f> nodes;
    std::vector<SEdge> edges;
    int32_t gridN = 0;
    float cellSize = 1.0f;
    std::vector<std::pair<int32_t, int32_t>> cells; // first node, node count
};

// Where the game reads the sample network, under the data folder.
inline constexpr const char* kSampleRoadFile = "AI/roads.bin";
// The AI setting naming it, relative to the AI folder.
inline constexpr const char* kRoadNetworkSetting = "RoadNetworkFile";
inline constexpr const char* kRoadNetworkFileName = "roads.bin";

// The little-endian file bytes.
std::string BuildRoadFile(const SRoadNetwork& network);
// Ten nodes on a 2x2 grid of 100 m cells, with one-way and parallel edges.
SRoadNetwork MakeSampleRoadNetwork();
bool WriteSampleRoadNetwork(const std::string& dataFolder, std::string& error);

bool PrintRoadFile(const std::string& path, std::ostream& out, std::string& error);
bool PrintRoute(const std::string& path, uint16_t start, uint16_t goal, bool oneWay, std::ostream& out,
                std::string& error);
} // namespace NAIRoadTool
