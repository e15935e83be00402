/*
 * Runs the generic A* search over small numbered graphs and checks its result, status and
 * iteration counts. A test fills the map's edge table, and the fixture's Start resets the search,
 * sets the target and begins. During Search the map supplies successors and the goal class
 * supplies step costs, both from that one table, while the order of expansion is recorded. The
 * search object draws its path nodes from the memory pool, so it is created after the pools start
 * and destroyed before they stop.
 */
#include "AI/AStar.h"
#include "AI/AIMemory.h"
#include "AI/AStarStorage.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace NVumAI;

// Named, not anonymous: the fixture holds a search over these types.
namespace NAStarTestGraph
{
struct SGraphNode
{
    int id = 0;
};
using TGraphPathNode = CAStarPathNode<SGraphNode>;

struct SEdge
{
    int to;
    int cost;
};

// A graph of numbered nodes; the goal is one node, the heuristic a table.
class CGraphGoal : public CAStarGoalBase<SGraphNode>
{
public:
    // The graphs use no negative node numbers, so -1 is a target that is never met.
    int target = -1;
    std::map<int, int> estimates;

    bool IsGoal(const TGraphPathNode& node) const { return node.id == target; }
    // A node without an estimate counts as 0. No test here fills the table, so nodes are ordered
    // by the cost travelled alone.
    int Heuristic(const TGraphPathNode& node) const
    {
        auto found = estimates.find(node.id);
        return found == estimates.end() ? 0 : found->second;
    }
    int StepCost(const TGraphPathNode& from, const TGraphPathNode& to) const;
    void ClearGoalData() { target = -1; }

    // Borrowed from the map. StepCost dereferences it without a check, so it must be set before a
    // search runs.
    std::map<int, std::vector<SEdge>>* edges = nullptr;
};

class CGraphMap
{
public:
    using TNodeList = std::vector<SGraphNode>;
    std::map<int, std::vector<SEdge>> edges;
    std::vector<int> expanded;

    void GetSuccessors(const TGraphPathNode& node, TNodeList& out)
    {
        // Recorded on expansion, so a goal that is popped and ends the search does not appear in
        // this list.
        expanded.push_back(node.id);
        for (const SEdge& edge : edges[node.id])
            out.push_back(SGraphNode{edge.to});
    }
};

// Takes the first edge that leads to the node, so with parallel edges the earlier one decides the
// cost. Without an edge the step costs 0.
int CGraphGoal::StepCost(const TGraphPathNode& from, const TGraphPathNode& to) const
{
    for (const SEdge& edge : (*edges)[from.id])
    {
        if (edge.to == to.id)
            return edge.cost;
    }
    return 0;
}

using TGraphSearch = CAStarCoreFunc<CGraphGoal, CAStarVectorStorage<SGraphNode>, CGraphMap>;

// Follows the parent links from the goal back to the start and inserts each node at the front, so
// the result reads start to goal. A null node gives an empty path.
std::vector<int> PathTo(const TGraphPathNode* node)
{
    std::vector<int> path;
    for (; node; node = node->GetParent())
        path.insert(path.begin(), node->id);
    return path;
}
} // namespace NAStarTestGraph

using namespace NAStarTestGraph;

class AIAStar : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MemStartup();
        search = std::make_unique<TGraphSearch>();
        search->SetMap(&map);
        // The search exposes the goal's members as its own; pointing it at the map's table keeps
        // successors and costs consistent.
        search->edges = &map.edges;
    }
    void TearDown() override
    {
        search.reset();
        MemShutdown();
    }
    bool Start(int from, int to)
    {
        // The target is set after Reset because clearing the goal data puts it back to -1. The
        // marker passed to Start plays no part in IsGoal, which compares with the target number.
        search->Reset();
        search->target = to;
        static TGraphPathNode goalMarker;
        return search->Start(SGraphNode{from}, &goalMarker);
    }

    CGraphMap map;
    std::unique_ptr<TGraphSearch> search;
};

TEST_F(AIAStar, FindsTheCheapestPathPoppingTheGoal)
{
    // 0 -> 1 -> 3 costs 2 + 2; 0 -> 2 -> 3 costs 1 + 5; 0 -> 3 directly 10.
    map.edges = {{0, {{1, 2}, {2, 1}, {3, 10}}}, {1, {{3, 2}}}, {2, {{3, 5}}}};
    ASSERT_TRUE(Start(0, 3));
    EXPECT_EQ(search->GetStatus(), TGraphSearch::kSearching);
    // The goal is first reached at cost 10, then at 6 through node 2 and at 4 through node 1.
    // Ending when the goal is first seen, not when it is popped, would return the direct edge.
    search->Search();
    EXPECT_EQ(search->GetStatus(), TGraphSearch::kFound);
    EXPECT_EQ(PathTo(search->GetGoalNode()), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(search->GetGoalNode()->g, 4);
    // Not searching any more: nothing runs.
    EXPECT_EQ(search->Search(), 0);
}

TEST_F(AIAStar, AStartThatPassesTheGoalEndsInTheFirstIteration)
{
    map.edges = {{0, {{1, 1}}}};
    ASSERT_TRUE(Start(0, 0));
    EXPECT_EQ(search->Search(), 1);
    EXPECT_EQ(search->GetStatus(), TGraphSearch::kFound);
    EXPECT_EQ(search->GetGoalNode(), search->GetStartNode());
    // The goal test comes before expansion, so the start's successors are never asked for.
    EXPECT_TRUE(map.expanded.empty());
}

TEST_F(AIAStar, LimitsPerCallAndInTotal)
{
    // A chain 0 -> 1 -> ... -> 9.
    for (int i = 0; i < 9; ++i)
        map.edges[i] = {{i + 1, 1}};
    ASSERT_TRUE(Start(0, 9));
    search->SetIterationLimit(1);
    // Nine calls expand nodes 0 to 8, one each; the tenth pops node 9 and finds the goal, which
    // makes the total 10.
    for (int call = 1; call <= 9; ++call)
    {
        EXPECT_EQ(search->Search(), 1) << call;
        EXPECT_EQ(search->GetStatus(), TGraphSearch::kSearching) << call;
    }
    EXPECT_EQ(search->Search(), 1);
    EXPECT_EQ(search->GetStatus(), TGraphSearch::kFound);
    EXPECT_EQ(search->GetIterationsTotal(), 10);

    // A total limit of 4 ends the search after the fourth iteration.
    ASSERT_TRUE(Start(0, 9));
    // Zero lifts the limit per call, so one call can run up to the total limit.
    search->SetIterationLimit(0);
    search->SetTotalIterationLimit(4);
    EXPECT_EQ(search->Search(), 4);
    EXPECT_EQ(search->GetStatus(), TGraphSearch::kLimitReached);
    // Unless it succeeds in that iteration.
    ASSERT_TRUE(Start(0, 3));
    // Nodes 0, 1, 2 and 3 are popped in four iterations. The count starts afresh with the new
    // search, and success in the last permitted iteration wins over the limit.
    EXPECT_EQ(search->Search(), 4);
    EXPECT_EQ(search->GetStatus(), TGraphSearch::kFound);
}

TEST_F(AIAStar, AnExhaustedOpenSetMeansNoPath)
{
    map.edges = {{0, {{1, 1}, {2, 1}}}};
    ASSERT_TRUE(Start(0, 7));
    // Nodes 0, 1 and 2 are each popped once; noticing that the open set is empty does not count as
    // an iteration.
    EXPECT_EQ(search->Search(), 3);
    EXPECT_EQ(search->GetStatus(), TGraphSearch::kNoPath);
    EXPECT_EQ(search->GetClosed().size(), 3u);
}

TEST_F(AIAStar, EqualCostsExpandInPushOrder)
{
    // 32 successors of equal f, pushed in this order.
    std::vector<SEdge> fan;
    // Numbers run downwards from 99 to 68, so ordering ties by node number would give a different
    // sequence from push order.
    for (int i = 1; i <= 32; ++i)
        fan.push_back(SEdge{100 - i, 1});
    map.edges[0] = fan;
    ASSERT_TRUE(Start(0, -1));
    search->Search();
    EXPECT_EQ(search->GetStatus(), TGraphSearch::kNoPath);
    std::vector<int> expected = {0};
    for (const SEdge& edge : fan)
        expected.push_back(edge.to);
    EXPECT_EQ(map.expanded, expected);
}

TEST_F(AIAStar, ResetReleasesThePathNodes)
{
    map.edges = {{0, {{1, 1}, {2, 1}}}, {1, {{3, 1}}}};
    ASSERT_TRUE(Start(0, 3));
    search->Search();
    // The start and nodes 1, 2 and 3 have one path node each.
    EXPECT_EQ(search->GetNodeCount(), 4u);
    search->Reset();
    EXPECT_EQ(search->GetNodeCount(), 0u);
    EXPECT_EQ(search->GetStatus(), TGraphSearch::kIdle);
    EXPECT_EQ(search->GetStartNode(), nullptr);
    EXPECT_EQ(search->Search(), 0);
}

TEST_F(AIAStar, APathNodeThatCannotBeHadEndsTheSearch)
{
    map.edges = {{0, {{1, 1}, {2, 1}}}, {1, {{3, 1}}}};
    // Started before the pool is drained, so the search already has its first chunk of nodes.
    ASSERT_TRUE(Start(0, 3));
    std::vector<void*> filler;
    while (void* block = MemAlloc(256))
        filler.push_back(block);
    while (void* block = MemAlloc(16))
        filler.push_back(block);
    // The first chunk holds ten nodes: make the search need more.
    for (int i = 0; i < 20; ++i)
        map.edges[0].push_back(SEdge{50 + i, 1});
    // Expanding node 0 now yields 22 successors, and with the start that is 23 nodes against room
    // for ten. The failed allocation ends the search as a reached limit, not as proof that there
    // is no path.
    search->Search();
    EXPECT_EQ(search->GetStatus(), TGraphSearch::kLimitReached);
    for (void* block : filler)
        MemFree(block, EMemPool::Object);
}
