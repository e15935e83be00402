/*
 * Builds road files in memory, loads them into a graph and runs route requests through the
 * scheduler. SRoadFile holds the plain description and turns it into file bytes, which go either
 * to CGraphData directly or to the function that makes a whole scheduler. Requests live on the
 * test's stack and are queued by pointer, so they must outlast the updates that serve them. A
 * found route is a list of edge indexes, not of nodes, in the order of travel.
 */
#include "AI/GlobalPathfinding.h"
#include "Base/Stream.h"

#include <TestSupport/Bytes.h>
#include <TestSupport/Diagnostics.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace NVumAI;
using namespace NVumAI::NGlobalPathfinding;
using NTest::Le16;
using NTest::Le32;

namespace
{
// Keeps the exact bits of the float, so a NaN can be put into a file as well.
std::string LeFloat(float value) { return Le32(std::bit_cast<uint32_t>(value)); }

struct SFixtureEdge
{
    uint16_t a, b;
    int32_t cost;
    // Some fixtures write a plain 0 here; such edges can be travelled from either end.
    uint8_t direction;
};

// A road file built field by field.
struct SRoadFile
{
    std::vector<CVector3f> nodes;
    std::vector<SFixtureEdge> edges;
    // Cells along one side of a square grid, so a file with a grid needs gridN * gridN cell
    // ranges. With 0 there is no grid and no range follows.
    int32_t gridN = 0;
    float cellSize = 10.0f;
    // Each pair is the first node and the number of nodes of one cell. Cells run along x first, so
    // cell (1, 0) of a 2x2 grid is entry 1, and nodes must be stored sorted by cell.
    std::vector<std::pair<int32_t, int32_t>> cells;

    // The layout is a 12-byte header, 16 bytes for a node, 18 for an edge, then the grid size,
    // cell size and cell ranges. LineFile comes to 12 + 64 + 72 + 8 = 156 bytes. Nothing is
    // checked against anything else, so tests can also describe files that contradict themselves.
    std::string Bytes() const
    {
        std::string bytes =
            Le32(kRoadFileMagic) + Le32(uint32_t(nodes.size())) + Le32(uint32_t(edges.size()));
        // Every node carries the value 7, which the loading test looks for.
        for (const CVector3f& node : nodes)
            bytes += LeFloat(node.x) + LeFloat(node.y) + LeFloat(node.z) + Le32(7);
        // Ids start at 100 so that they cannot be mistaken for indexes: edge 3 gets id 103.
        uint32_t id = 100;
        for (const SFixtureEdge& edge : edges)
            bytes += Le16(edge.a) + Le16(edge.b) + Le32(uint32_t(edge.cost)) + Le32(id++) + Le32(0) +
                     std::string(1, char(edge.direction)) + std::string(1, '\0');
        bytes += Le32(uint32_t(gridN)) + LeFloat(cellSize);
        for (const auto& [first, count] : cells)
            bytes += Le32(uint32_t(first)) + Le32(uint32_t(count));
        return bytes;
    }
};

// May be called again on a graph that is already loaded; the new file then replaces the old one.
bool LoadGraph(CGraphData& graph, const std::string& bytes)
{
    NLibrary::CRamStream stream(bytes.data(), bytes.size());
    return graph.Load(stream);
}

// A line of nodes 0-1-2-3 with a one-way middle edge and two parallel edges
// between 2 and 3.
SRoadFile LineFile()
{
    SRoadFile file;
    file.nodes = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}};
    // The last edge is stored from 3 to 2, so finding the cheaper link between 2 and 3 means
    // looking at both end orders.
    file.edges = {
        {0, 1, 10, kBothWays}, {1, 2, 10, kFirstToSecond}, {2, 3, 7, kBothWays}, {3, 2, 3, kBothWays}};
    return file;
}

// A request given by nodes, by positions or by both. The position getters return null until
// SetPositions is called, so a missing position differs from one at the origin.
class CNodeRequest final : public CGlobalPathRequest
{
public:
    CNodeRequest(uint16_t start, uint16_t goal, bool oneWay) : m_start(start), m_goal(goal)
    {
        // A base class member cannot be set in the initialiser list, hence the assignment here.
        m_oneWay = oneWay;
    }
    uint16_t GetStartNode() const override { return m_start; }
    uint16_t GetGoalNode() const override { return m_goal; }
    const CVector3f* GetStartPosition() const override { return m_hasPositions ? &m_startPosition : nullptr; }
    const CVector3f* GetGoalPosition() const override { return m_hasPositions ? &m_goalPosition : nullptr; }

    void SetPositions(const CVector3f& start, const CVector3f& goal)
    {
        m_startPosition = start;
        m_goalPosition = goal;
        m_hasPositions = true;
    }

private:
    uint16_t m_start;
    uint16_t m_goal;
    CVector3f m_startPosition;
    CVector3f m_goalPosition;
    bool m_hasPositions = false;
};

// Runs a scheduler until the request leaves the searching state.
void RunScheduler(CGlobalPathfindingScheduler& scheduler, CGlobalPathRequest& request)
{
    scheduler.Enqueue(&request);
    // A request waits in the queue or is the current one, so both must be empty before stopping.
    // The limit of 1000 turns a search that does not end into a failed check instead of a hang.
    for (int i = 0; i < 1000 && (scheduler.GetCurrent() || scheduler.GetQueueLength() > 0); ++i)
        scheduler.Update();
}

// The bytes and the stream end with this function, so the scheduler has to take all it needs while
// being created. The result is null when the file is refused.
std::unique_ptr<CGlobalPathfindingScheduler> MakeScheduler(const SRoadFile& file)
{
    const std::string bytes = file.Bytes();
    NLibrary::CRamStream stream(bytes.data(), bytes.size());
    return CreateGlobalPathfinding(stream);
}

TEST(RoadGraphTest, LoadsNodesEdgesAndAdjacency)
{
    CGraphData graph;
    ASSERT_TRUE(LoadGraph(graph, LineFile().Bytes()));
    ASSERT_EQ(graph.GetNodes().size(), 4u);
    EXPECT_EQ(graph.GetNodes()[1].position, CVector3f(10, 0, 0));
    EXPECT_EQ(graph.GetNodes()[1].value, 7);
    EXPECT_EQ(graph.GetEdges()[1].direction, kFirstToSecond);
    EXPECT_EQ(graph.GetEdges()[3].id, 103u);
    // Adjacency lists edge indexes. The one-way edge 1 is listed at its far end too, so direction
    // has to be checked during the search and not here.
    EXPECT_EQ(graph.GetAdjacency(2), (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(graph.GetEdgeIdIndex().size(), 4u);
    // Parallel edges: the cheaper one, from either end.
    EXPECT_EQ(graph.GetEdgeCost(2, 3), 3);
    // This 3 is an edge index, while the 3 above is a cost; edge 3 happens to have both.
    EXPECT_EQ(graph.GetEdgeBetween(3, 2), 3);
    EXPECT_EQ(graph.GetEdgeCost(0, 3), kNoCost);
    EXPECT_EQ(graph.GetEdgeBetween(0, 3), kNoEdge);
}

TEST(RoadGraphTest, RefusesTruncatedAndHostileFiles)
{
    const std::string good = LineFile().Bytes();
    struct SCase
    {
        const char* what;
        std::string bytes;
    };
    SRoadFile missingNode = LineFile();
    // The nodes are 0 to 3, so index 4 is the first one that does not exist.
    missingNode.edges.push_back({0, 4, 1, 0});
    SRoadFile badCells = LineFile();
    badCells.gridN = 1;
    // First 2 and count 3 would cover nodes 2 to 4, one past the last of four.
    badCells.cells = {{2, 3}};
    SRoadFile noCells = LineFile();
    // A 2x2 grid promises four cell ranges, and none follow.
    noCells.gridN = 2;
    SRoadFile negativeGrid = LineFile();
    negativeGrid.gridN = -1;
    SRoadFile nanCell = LineFile();
    // Every ordered comparison with NaN is false, so a test for "zero or less" alone would let
    // this through.
    nanCell.cellSize = std::numeric_limits<float>::quiet_NaN();
    SRoadFile zeroCell = LineFile();
    zeroCell.cellSize = 0.0f;
    // The header cases overwrite one field of a good file: magic at byte 0, node count at 4, edge
    // count at 8. 65536 nodes do not fit 16-bit indexes; 60000 do, but their bytes are not there.
    // Nine edges need 162 bytes where 80 are left after the nodes.
    const SCase cases[] = {
        {"empty", ""},
        {"wrong magic", Le32(0x05000DF1) + good.substr(4)},
        {"negative nodes", good.substr(0, 4) + Le32(uint32_t(-1)) + good.substr(8)},
        {"too many nodes", good.substr(0, 4) + Le32(65536) + good.substr(8)},
        {"nodes past the end", good.substr(0, 4) + Le32(60000) + good.substr(8)},
        {"edges past the end", good.substr(0, 8) + Le32(9) + good.substr(12)},
        {"truncated", good.substr(0, good.size() - 1)},
        {"edge to a missing node", missingNode.Bytes()},
        {"cell range past the nodes", badCells.Bytes()},
        {"cells past the end", noCells.Bytes()},
        {"negative grid", negativeGrid.Bytes()},
        {"cell size not a number", nanCell.Bytes()},
        {"cell size zero", zeroCell.Bytes()},
    };
    for (const SCase& c : cases)
    {
        NTest::CDiagnostics diagnostics;
        CGraphData graph;
        EXPECT_FALSE(LoadGraph(graph, c.bytes)) << c.what;
        // A refused file must not leave half a graph behind.
        EXPECT_TRUE(graph.GetNodes().empty()) << c.what;
        EXPECT_NE(diagnostics.Text().find("Road network"), std::string::npos) << c.what;
        NLibrary::CRamStream stream(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(CreateGlobalPathfinding(stream), nullptr) << c.what;
    }
}

TEST(RoadGraphTest, NearestNodeKeepsToTenMetresOfHeight)
{
    SRoadFile file;
    file.nodes = {{1, 10.0f, 1}, {2, 10.01f, 0}, {3, -10.01f, 0}};
    CGraphData graph;
    ASSERT_TRUE(LoadGraph(graph, file.Bytes()));
    // Node 1 is directly overhead, but its 10.01 is over the limit. Node 0 is farther away on the
    // ground and wins because exactly 10.0 still counts.
    EXPECT_EQ(graph.FindNearestNode(CVector3f(2, 0, 0)), 0); // 10.0 above: a candidate
    file.nodes = {{2, 10.01f, 0}, {3, -10.01f, 0}};
    ASSERT_TRUE(LoadGraph(graph, file.Bytes()));
    EXPECT_EQ(graph.FindNearestNode(CVector3f(2, 0, 0)), kNoNode);
}

TEST(RoadGraphTest, GridCellsAndTheirNeighbours)
{
    // A 2x2 grid of 10 m cells from -10 to 10: one node per cell, sorted by cell.
    SRoadFile file;
    file.gridN = 2;
    file.cellSize = 10.0f;
    file.nodes = {{-5, 0, -5}, {5, 0, -5}, {-5, 0, 5}, {1, 0, 6}};
    file.cells = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
    CGraphData graph;
    ASSERT_TRUE(LoadGraph(graph, file.Bytes()));
    int cx = -1, cz = -1;
    // The grid starts at -10, so x = 0 gives (0 + 10) / 10 = 1 and z = -10 gives 0.
    graph.GetCell(CVector3f(0.0f, 0, -10.0f), cx, cz); // on a border: truncation decides
    EXPECT_EQ(cx, 1);
    EXPECT_EQ(cz, 0);
    // Far away and NaN stay outside the grid (the conversion overflowed;
    // found by fuzzing road files).
    graph.GetCell(CVector3f(-1e30f, 0, 1e30f), cx, cz);
    // Positions off the grid land just outside it, at -1 or at the grid size, so the later range
    // check turns them away.
    EXPECT_EQ(cx, -1);
    EXPECT_EQ(cz, 2);
    graph.GetCell(CVector3f(std::nanf(""), 0, 0), cx, cz);
    EXPECT_EQ(cx, -1);
    EXPECT_EQ(graph.FindNearestNode(CVector3f(1e30f, 0, 1e30f)), kNoNode);
    std::vector<uint16_t> visited;
    // The comma expression stores the node and then returns true, which tells VisitCell to go on
    // with the next one.
    graph.VisitCell(1, 1, [&](uint16_t node) { return visited.push_back(node), true; });
    EXPECT_EQ(visited, (std::vector<uint16_t>{3}));
    graph.VisitCell(2, 0, [&](uint16_t node) { return visited.push_back(node), true; });
    graph.VisitCell(-1, 1, [&](uint16_t node) { return visited.push_back(node), true; });
    // Cells outside the grid visit nothing, so the one node from before is still alone.
    EXPECT_EQ(visited.size(), 1u);
    // The nearest node lies in the neighbouring cell across the border.
    EXPECT_EQ(graph.FindNearestNode(CVector3f(-0.5f, 0, 6.0f)), 3);
    EXPECT_EQ(graph.FindNearestNode(CVector3f(-9.0f, 0, 6.0f)), 2);
    // A close call across cells: node 1 is about 6.4 m away and node 3 about 6.5 m.
    EXPECT_EQ(graph.FindNearestNode(CVector3f(0.5f, 0, -0.5f)), 1);
}

TEST(RoadGraphTest, WithoutCellsEveryNodeIsVisited)
{
    CGraphData empty;
    int cx = -1, cz = -1;
    empty.GetCell(CVector3f(500, 0, -500), cx, cz);
    EXPECT_EQ(cx, 0);
    EXPECT_EQ(cz, 0);
    CGraphData graph;
    ASSERT_TRUE(LoadGraph(graph, LineFile().Bytes()));
    std::vector<uint16_t> visited;
    // Without a grid the cell coordinates do not matter, so even these visit every node, in index
    // order.
    graph.VisitCell(57, -3, [&](uint16_t node) { return visited.push_back(node), true; });
    EXPECT_EQ(visited, (std::vector<uint16_t>{0, 1, 2, 3}));
    EXPECT_EQ(graph.FindNearestNode(CVector3f(19, 0, 5)), 2);
}

TEST(RoadSearchTest, OneWayEdgesAndTheCheaperParallelEdge)
{
    auto scheduler = MakeScheduler(LineFile());
    ASSERT_TRUE(scheduler);

    CNodeRequest forward(0, 3, true);
    RunScheduler(*scheduler, forward);
    EXPECT_EQ(forward.m_status, CGlobalPathRequest::kRouteFound);
    EXPECT_EQ(forward.m_result, (std::vector<uint16_t>{0, 1, 3})); // edge 3 costs 3, edge 2 costs 7

    // From node 3 the search gets to node 2 and stops there, because edge 1 leads from 1 to 2 and
    // this request respects directions.
    CNodeRequest backward(3, 0, true);
    RunScheduler(*scheduler, backward);
    EXPECT_EQ(backward.m_status, CGlobalPathRequest::kNoRoute);

    // With the one-way flag off the same trip may use edge 1 against its direction.
    CNodeRequest bothWays(3, 0, false);
    RunScheduler(*scheduler, bothWays);
    EXPECT_EQ(bothWays.m_status, CGlobalPathRequest::kRouteFound);
    EXPECT_EQ(bothWays.m_result, (std::vector<uint16_t>{3, 1, 0}));
}

TEST(RoadSearchTest, ReparentsOnACheaperRouteAndServesRequestsInOrder)
{
    // 0-1 costs 50 directly, 0-2-1 costs 2: node 1 is first reached through
    // the expensive edge and then re-parented.
    SRoadFile file;
    file.nodes = {{0, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}, {2, 0, 0}};
    file.edges = {{0, 1, 50, 0}, {0, 2, 1, 0}, {2, 1, 1, 0}, {1, 3, 1, 0}};
    auto scheduler = MakeScheduler(file);
    ASSERT_TRUE(scheduler);
    // The second request has neither nodes nor positions. It must end without a route and must not
    // hold up the ones queued behind it.
    CNodeRequest first(0, 3, true), unresolved(kNoNode, 3, true), byPosition(kNoNode, kNoNode, true);
    // The nearest nodes are 3 for the start and 0 for the goal, so this is the first route in
    // reverse.
    byPosition.SetPositions(CVector3f(2.1f, 0, 0), CVector3f(0.1f, 0, 0));
    CNodeRequest nodeWins(0, 3, true);
    // Both positions are at node 3, so if they were used the result could not be the route from 0
    // to 3.
    nodeWins.SetPositions(CVector3f(2, 0, 0), CVector3f(2, 0, 0)); // given nodes beat positions
    scheduler->Enqueue(&first);
    scheduler->Enqueue(&unresolved);
    scheduler->Enqueue(&byPosition);
    scheduler->Enqueue(&nodeWins);
    scheduler->Update();
    EXPECT_EQ(first.m_status, CGlobalPathRequest::kRouteFound); // a small search ends in one budget
    EXPECT_EQ(unresolved.m_status, CGlobalPathRequest::kNoRoute);
    for (int i = 0; i < 10; ++i)
        scheduler->Update();
    // Edges 1, 2 and 3 cost 1 + 1 + 1 = 3, against 50 + 1 = 51 by the direct edge 0.
    EXPECT_EQ(first.m_result, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(unresolved.m_status, CGlobalPathRequest::kNoRoute);
    EXPECT_EQ(byPosition.m_result, (std::vector<uint16_t>{3, 2, 1}));
    EXPECT_EQ(nodeWins.m_result, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(scheduler->GetCurrent(), nullptr);
}

// Node 0 has nine neighbours, and a search looks at the first eight in edge order. Node 9 is
// therefore reported as unreachable although an edge leads to it.
TEST(RoadSearchTest, ANodeExpandsThroughItsFirstEightNeighboursOnly)
{
    SRoadFile file;
    file.nodes.push_back({0, 0, 0});
    // Starts at 1 so that the node added in each round has the index i.
    for (int i = 1; i <= 9; ++i)
    {
        file.nodes.push_back({float(i), 0, 0});
        file.edges.push_back({0, uint16_t(i), 1, 0});
    }
    auto scheduler = MakeScheduler(file);
    ASSERT_TRUE(scheduler);
    CNodeRequest eighth(0, 8, true), ninth(0, 9, true);
    RunScheduler(*scheduler, eighth);
    RunScheduler(*scheduler, ninth);
    EXPECT_EQ(eighth.m_status, CGlobalPathRequest::kRouteFound);
    EXPECT_EQ(ninth.m_status, CGlobalPathRequest::kNoRoute);
}
} // namespace
