#pragma once
#include "AI/AStar.h"
#include "AI/AutoUpdate.h"
#include "AI/IntrusivePointer.h"
#include "AI/ReferenceCountedObject.h"
#include "Base/Vector.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace NLibrary
{
class CStream;
}

namespace NVumAI::NGlobalPathfinding
{
inline constexpr uint32_t kRoadFileMagic = 0x05000DF0;
inline constexpr uint16_t kNoNode = 0xFFFF;
inline constexpr uint16_t kNoEdge = 0xFFFF;
inline constexpr int32_t kNoCost = 0x7FFFFFFF;
// Node and edge indices are 16-bit.
inline constexpr int32_t kMaxRoadCount = 65535;

enum ERoadDirection : uint8_t
{
    kBothWays = 0,
    kFirstToSecond = 1,
    kSecondToFirst = 2,
};

struct SRoadNode
{
    CVector3f position;
    int32_t value = 0;
};

struct SRoadEdge
{
    uint16_t first = 0;
    uint16_t second = 0;
    int32_t cost = 0;
    uint64_t id = 0;
    bool valid = true;
    uint8_t direction = kBothWays;
    uint8_t extra = 0;
};

struct SRoadCell
{
    uint16_t first = 0;
    uint16_t count = 0;
};

// The road network: nodes, one- and two-way edges, and a square grid of cells
// over the nodes (sorted by cell) for nearest-node queries.
class CGraphData final : public CReferenceCountedObject
{
public:
    struct SEdgeIdEntry
    {
        int64_t id;
        uint16_t edge;
    };

    // The file is untrusted: any inconsistency fails the load with a
    // diagnostic and leaves the graph empty.
    bool Load(NLibrary::CStream& stream);

    // Within the position's cell and its eight neighbours, at most 10 m above
    // or below; kNoNode when none.
    uint16_t FindNearestNode(const CVector3f& position) const;
    int32_t GetEdgeCost(uint16_t a, uint16_t b) const;
    uint16_t GetEdgeBetween(uint16_t a, uint16_t b) const;
    // Visits until the visitor answers false. A graph without cells visits
    // every node; a cell outside the grid visits nothing.
    void VisitCell(int cx, int cz, const std::function<bool(uint16_t)>& visitor) const;
    void GetCell(const CVector3f& position, int& cx, int& cz) const;

    const std::vector<SRoadNode>& GetNodes() const { return m_nodes; }
    const std::vector<SRoadEdge>& GetEdges() const { return m_edges; }
    const std::vector<uint16_t>& GetAdjacency(uint16_t node) const { return m_adjacency[node]; }
    const std::vector<SRoadCell>& GetCells() const { return m_cells; }
    const std::vector<SEdgeIdEntry>& GetEdgeIdIndex() const { return m_edgeIds; }
    int32_t GetGridN() const { return m_gridN; }
    float GetCellSize() const { return m_cellSize; }

private:
    void Clear();
    bool Fail(const char* reason);

    std::vector<SRoadNode> m_nodes;
    std::vector<SRoadEdge> m_edges;
    std::vector<std::vector<uint16_t>> m_adjacency;
    std::vector<SRoadCell> m_cells;
    std::vector<SEdgeIdEntry> m_edgeIds;
    int32_t m_gridN = -1;
    float m_cellSize = 0.0f;
};

// The road search's parts for the resumable A* template.
struct SRoadSearchNode
{
    uint16_t index = kNoNode; // of the graph node
    int heapIndex = -1;
};
using TRoadPathNode = CAStarPathNode<SRoadSearchNode>;

// The straight-line estimate, the edge costs, and a goal reached only along
// edges that still exist from the start.
class CRoadSearchGoal : public CAStarGoalBase<SRoadSearchNode>
{
public:
    void SetGoalData(const CGraphData* graph, uint16_t start, uint16_t goal);
    void ClearGoalData() { SetGoalData(m_graph, kNoNode, kNoNode); }
    bool IsGoal(const TRoadPathNode& node) const;
    int Heuristic(const TRoadPathNode& node) const;
    int StepCost(const TRoadPathNode& from, const TRoadPathNode& to) const;

private:
    const CGraphData* m_graph = nullptr;
    uint16_t m_start = kNoNode;
    uint16_t m_goal = kNoNode;
};

// One path node per graph node: a node reached again while open is
// re-parented on a strictly smaller g, one already closed is dropped; a
// binary heap of open nodes and bit sets marking the open and closed nodes.
class CRoadSearchStorage
{
public:
    CRoadSearchStorage();
    ~CRoadSearchStorage();
    CRoadSearchStorage(const CRoadSearchStorage&) = delete;
    CRoadSearchStorage& operator=(const CRoadSearchStorage&) = delete;

    TRoadPathNode* MakeNode(const SRoadSearchNode& value);
    // Takes the node made last, or folds it into the open node it repeats.
    void PushOpen(TRoadPathNode* node);
    TRoadPathNode* PopOpen();
    bool IsOpenEmpty() const { return m_heap.empty(); }
    void Close(TRoadPathNode* node) { SetBit(m_closedBits, node->index); }
    bool IsClosed(uint16_t node) const { return TestBit(m_closedBits, node); }
    void Clear();

private:
    void HeapUp(int index);
    void HeapDown(int index);
    static bool TestBit(const uint32_t* bits, uint16_t node) { return (bits[node >> 5] >> (node & 31)) & 1u; }
    static void SetBit(uint32_t* bits, uint16_t node) { bits[node >> 5] |= 1u << (node & 31); }
    static void ClearBit(uint32_t* bits, uint16_t node) { bits[node >> 5] &= ~(1u << (node & 31)); }

    std::deque<TRoadPathNode> m_nodes;
    std::vector<TRoadPathNode*> m_heap;
    std::vector<TRoadPathNode*> m_openEntries;
    uint32_t* m_openBits = nullptr;
    uint32_t* m_closedBits = nullptr;
};

// The neighbours along valid edges (one-way edges only forwards when asked),
// at most kMaxSuccessors, none closed.
class CRoadSearchMap
{
public:
    using TNodeList = std::vector<SRoadSearchNode>;
    static constexpr int kMaxSuccessors = 8;

    CRoadSearchMap(const CGraphData* graph, const CRoadSearchStorage& storage)
        : m_graph(graph), m_storage(storage)
    {
    }
    void SetOneWay(bool oneWay) { m_oneWay = oneWay; }
    void GetSuccessors(const TRoadPathNode& node, TNodeList& out) const;

private:
    const CGraphData* m_graph;
    const CRoadSearchStorage& m_storage;
    bool m_oneWay = true;
};

using TRoadSearchCore = CAStarCoreFunc<CRoadSearchGoal, CRoadSearchStorage, CRoadSearchMap>;

// A resumable A* over the road graph, one expansion per step.
class CGlobalPathSearch
{
public:
    enum EStatus
    {
        kIdle = TRoadSearchCore::kIdle,
        kSearching = TRoadSearchCore::kSearching,
        kLimitReached = TRoadSearchCore::kLimitReached,
        kFound = TRoadSearchCore::kFound,
        kNoPath = TRoadSearchCore::kNoPath,
    };
    static constexpr int kMaxSuccessors = CRoadSearchMap::kMaxSuccessors;
    static constexpr int32_t kDefaultBudgetUs = 200;

    explicit CGlobalPathSearch(const TIntrusivePointer<CGraphData>& graph);
    CGlobalPathSearch(const CGlobalPathSearch&) = delete;
    CGlobalPathSearch& operator=(const CGlobalPathSearch&) = delete;

    // oneWay: edges are travelled only in their direction.
    bool Start(uint16_t start, uint16_t goal, bool oneWay);
    // One expansion.
    void Step();
    // Steps until the search ends or the budget (microseconds) is used; the
    // budget is tested before the first step and after each.
    void RunFor(int32_t microseconds);
    // Runs to the end.
    void RunToEnd();
    // Result cleared, storage cleared, status idle.
    void Reset();

    int GetStatus() const { return m_refused ? int(kNoPath) : m_core.GetStatus(); }
    // Edge indices from start to goal, once found.
    const std::vector<uint16_t>& GetResult() const { return m_result; }
    int GetIterations() const { return m_core.GetIterationsTotal(); }
    int GetCompletionCount() const { return m_completions; }
    const CGraphData& GetGraph() const { return *m_graph; }

private:
    void Search(int iterationLimit);
    void BuildRoute(const TRoadPathNode& goal);

    TIntrusivePointer<CGraphData> m_graph;
    TRoadSearchCore m_core;
    CRoadSearchMap m_map;
    TRoadPathNode m_goalMarker;
    std::vector<uint16_t> m_result;
    bool m_refused = false;
    int m_completions = 0;
};

// What the scheduler needs of a route request; its owner keeps it alive
// while its status is 2.
class CGlobalPathRequest
{
public:
    enum EStatus
    {
        kNoRoute = 0,
        kRouteFound = 1,
        kSearching = 2,
    };
    virtual ~CGlobalPathRequest() = default;
    virtual const CVector3f* GetStartPosition() const { return nullptr; }
    virtual const CVector3f* GetGoalPosition() const { return nullptr; }
    virtual uint16_t GetStartNode() const { return kNoNode; }
    virtual uint16_t GetGoalNode() const { return kNoNode; }

    int m_status = kNoRoute;
    std::vector<uint16_t> m_result;
    bool m_oneWay = true;
};

// Serves route requests one at a time, within a time budget per AI update.
class CGlobalPathfindingScheduler final : public IAIAutoUpdate
{
    RTTI_CLASS_IDENTITY("CGlobalPathfindingScheduler", IAIAutoUpdate)

public:
    explicit CGlobalPathfindingScheduler(std::unique_ptr<CGlobalPathSearch> search,
                                         int32_t budgetUs = CGlobalPathSearch::kDefaultBudgetUs);

    void Enqueue(CGlobalPathRequest* request);
    void Update(const TAITeamStructures& teams, float dt) override;
    // One scheduling step.
    void Update();

    size_t GetQueueLength() const { return m_queue.size(); }
    const CGlobalPathRequest* GetCurrent() const { return m_current; }
    CGlobalPathSearch& GetSearch() { return *m_search; }

private:
    void StartNext();

    std::deque<CGlobalPathRequest*> m_queue;
    int32_t m_budgetUs;
    CGlobalPathRequest* m_current = nullptr;
    std::unique_ptr<CGlobalPathSearch> m_search;
};

// Start-up of global pathfinding: the road network from the stream, and a
// scheduler over it; null when the network does not load.
std::unique_ptr<CGlobalPathfindingScheduler> CreateGlobalPathfinding(NLibrary::CStream& stream);
} // namespace NVumAI::NGlobalPathfinding
