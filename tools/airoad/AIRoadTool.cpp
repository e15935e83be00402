/*
 * Writes road networks as binary files, and prints such files and routes through them as text.
 * BuildRoadFile lays out the fields by hand, while both print functions read through
 * CGraphData::Load, so the order and width of the fields must suit that loader. The sample network
 * goes through the same writer. Nodes and edges are known by their index in their lists, which is
 * also how the printed output names them.
 */
#include "AIRoadTool.h"

#include "AI/GlobalPathfinding.h"
#include "Base/File.h"

#include <bit>
#include <filesystem>
#include <fstream>
#include <memory>

namespace NAIRoadTool
{
namespace
{
using namespace NVumAI::NGlobalPathfinding;

// Shifting gives low byte first on every host: 0x0102 with size 4 becomes 02 01 00 00. Bits that
// do not fit in size bytes are dropped.
void PutLe(std::string& bytes, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
}

bool LoadRoadGraph(const std::string& path, CGraphData& graph, std::string& error)
{
    NLibrary::CFile file;
    if (!file.Open(path))
    {
        error = "cannot open " + path;
        return false;
    }
    if (!graph.Load(file))
    {
        error = path + " is not a road network";
        return false;
    }
    return true;
}

// Values other than the two one-way ones print as two-way, as the 0 in the sample edges does.
const char* DirectionText(uint8_t direction)
{
    switch (direction)
    {
    case kFirstToSecond:
        return "->";
    case kSecondToFirst:
        return "<-";
    default:
        return "<->";
    }
}
} // namespace

// The layout has no padding: 12 bytes of header, 16 per node, 18 per edge, 8 for the grid and 8
// per cell. The sample with 10 nodes, 12 edges and 4 cells takes 12 + 160 + 216 + 8 + 32 = 428
// bytes.
std::string BuildRoadFile(const SRoadNetwork& network)
{
    std::string bytes;
    PutLe(bytes, kRoadFileMagic, 4);
    PutLe(bytes, network.nodes.size(), 4);
    PutLe(bytes, network.edges.size(), 4);
    int32_t value = 0;
    for (const CVector3f& node : network.nodes)
    {
        // The float's bits are stored unchanged; a plain conversion to an integer would lose the
        // fraction.
        PutLe(bytes, std::bit_cast<uint32_t>(node.x), 4);
        PutLe(bytes, std::bit_cast<uint32_t>(node.y), 4);
        PutLe(bytes, std::bit_cast<uint32_t>(node.z), 4);
        // The fourth word of a node is its index in the list, counted from 0.
        PutLe(bytes, uint32_t(value++), 4);
    }
    for (const SEdge& edge : network.edges)
    {
        PutLe(bytes, edge.first, 2);
        PutLe(bytes, edge.second, 2);
        PutLe(bytes, uint32_t(edge.cost), 4);
        PutLe(bytes, edge.id, 8);
        PutLe(bytes, edge.direction, 1);
        // A zero byte after the direction brings the edge to 18 bytes.
        PutLe(bytes, 0, 1);
    }
    // The number of cells is not written; the file gives only gridN, so cells needs gridN * gridN
    // entries, 4 for the sample.
    PutLe(bytes, uint32_t(network.gridN), 4);
    PutLe(bytes, std::bit_cast<uint32_t>(network.cellSize), 4);
    for (const auto& [first, count] : network.cells)
    {
        PutLe(bytes, uint32_t(first), 4);
        PutLe(bytes, uint32_t(count), 4);
    }
    return bytes;
}

SRoadNetwork MakeSampleRoadNetwork()
{
    SRoadNetwork network;
    network.gridN = 2;
    network.cellSize = 100.0f;
    // Sorted by cell: (0,0) nodes 0-2, (1,0) nodes 3-5, (0,1) nodes 6-7, (1,1) nodes 8-9.
    network.nodes = {{-80, 0, -80}, {-40, 2, -60}, {-20, 1, -20}, {20, 0, -20}, {60, 3, -50},
                     {90, 5, -90},  {-60, 4, 40},  {-20, 2, 80},  {30, 1, 30},  {80, 0, 70}};
    // Each pair is a first node and a count, so {6, 2} covers nodes 6 and 7. Moving a node in the
    // list means changing these ranges and the edges, which name nodes by index.
    network.cells = {{0, 3}, {3, 3}, {6, 2}, {8, 2}};
    // The columns are first node, second node, cost, id and direction. Between 9 and 4 the direct
    // edge costs 125 and the way over 8 and 3 costs 55 + 55 + 50 = 160, so going from 9 to 4 the
    // direct edge wins only if its direction is ignored.
    network.edges = {
        {0, 1, 45, 1000, 0},  {1, 2, 45, 1001, 0}, {2, 3, 40, 1002, 0}, {3, 4, 50, 1003, 1}, // one way east
        {4, 5, 50, 1004, 0},  {2, 6, 70, 1005, 0}, {6, 7, 60, 1006, 0}, {7, 8, 75, 1007, 0},
        {8, 9, 55, 1008, 0},  {3, 8, 55, 1009, 0}, {8, 3, 90, 1010, 0}, // parallel to the one above, dearer
        {9, 4, 125, 1011, 2},                                           // one way from 4 to 9
    };
    return network;
}

bool WriteSampleRoadNetwork(const std::string& dataFolder, std::string& error)
{
    const std::filesystem::path path = std::filesystem::path(dataFolder) / kSampleRoadFile;
    std::error_code code;
    // A failure here is not reported by itself; the file then does not open and the check after
    // the write catches it.
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream file(path, std::ios::binary);
    const std::string bytes = BuildRoadFile(MakeSampleRoadNetwork());
    file.write(bytes.data(), std::streamsize(bytes.size()));
    if (!file)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

bool PrintRoadFile(const std::string& path, std::ostream& out, std::string& error)
{
    CGraphData graph;
    // Loading comes before the first output, so a failed load prints nothing to out.
    if (!LoadRoadGraph(path, graph, error))
        return false;
    out << "nodes " << graph.GetNodes().size() << " edges " << graph.GetEdges().size() << " grid "
        << graph.GetGridN() << " x " << graph.GetGridN() << " cell " << graph.GetCellSize() << "\n";
    for (size_t i = 0; i < graph.GetNodes().size(); ++i)
    {
        const CVector3f& p = graph.GetNodes()[i].position;
        out << "node " << i << " (" << p.x << ", " << p.y << ", " << p.z << ")\n";
    }
    for (size_t i = 0; i < graph.GetEdges().size(); ++i)
    {
        const SRoadEdge& edge = graph.GetEdges()[i];
        // The index printed here is the number PrintRoute lists for the edge.
        out << "edge " << i << " " << edge.first << " " << DirectionText(edge.direction) << " " << edge.second
            << " cost " << edge.cost << " id " << edge.id << "\n";
    }
    // The sample's second cell prints as "cell 1 nodes 3 +3": three nodes from node 3 on.
    for (size_t i = 0; i < graph.GetCells().size(); ++i)
        out << "cell " << i << " nodes " << graph.GetCells()[i].first << " +" << graph.GetCells()[i].count
            << "\n";
    return true;
}

bool PrintRoute(const std::string& path, uint16_t start, uint16_t goal, bool oneWay, std::ostream& out,
                std::string& error)
{
    auto graph = NVumAI::TIntrusivePointer<CGraphData>(new CGraphData);
    if (!LoadRoadGraph(path, *graph, error))
        return false;
    CGlobalPathSearch search(graph);
    if (!search.Start(start, goal, oneWay))
    {
        error = "no such node";
        return false;
    }
    search.RunToEnd();
    // A missing route is a valid answer: it is printed and the function returns true. False is
    // kept for a file that does not load or a start that is refused.
    if (search.GetStatus() != CGlobalPathSearch::kFound)
    {
        out << "route " << start << " -> " << goal << ": none\n";
        return true;
    }
    int32_t total = 0;
    out << "route " << start << " -> " << goal << ":";
    // The result holds edge indexes, not nodes, so each cost is looked up in the graph. In the
    // sample, edges 2 and 9 lead from node 2 over 3 to 8 and add up to 40 + 55 = 95.
    for (uint16_t edge : search.GetResult())
    {
        out << " " << edge;
        total += graph->GetEdges()[edge].cost;
    }
    out << " (cost " << total << ")\n";
    return true;
}
} // namespace NAIRoadTool
