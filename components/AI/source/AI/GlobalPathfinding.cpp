/*
 * Loads a road graph from a stream and finds routes over it with an A* search that can be spread
 * over several updates. Each scheduler update takes a request from the queue if none is running,
 * turns its positions into graph nodes, and gives the search a slice of time. The search gets
 * neighbours from the map, costs and estimates from the goal, and the cheapest open node from the
 * storage. A found route is a list of edge indices, copied to the request before the search is
 * reset for the next one.
 */
#include "AI/GlobalPathfinding.h"

#include "AI/MemoryPool.h"
#include "Base/Debug.h"
#include "Base/Stream.h"
#include "Base/TimeBudget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace NVumAI::NGlobalPathfinding
{
namespace
{
// Bytes per record in the file: a node is three floats and an int32, an edge is two uint16, three
// 32-bit values and two bytes (4 + 12 + 2 = 18), a cell is two int32.
constexpr size_t kNodeRecordSize = 16;
constexpr size_t kEdgeRecordSize = 18;
constexpr size_t kCellRecordSize = 8;
// One bit for each uint16_t value, so a node index needs no range check: 2048 words, 8192 bytes
// per set.
constexpr size_t kBitWords = 65536 / 32;
constexpr float kMaxHeightDifference = 10.0f;

// Bytes from the current position to the end of the stream.
int64_t RoadBytesLeft(NLibrary::CStream& stream)
{
    const int64_t here = stream.Tell();
    stream.SeekFromEnd(0);
    const int64_t end = stream.Tell();
    // The position is put back because Load goes on reading from here.
    stream.Seek(here);
    return end - here;
}

bool ReadRoadBytes(NLibrary::CStream& stream, void* out, size_t size)
{
    size_t bytes = 0;
    stream.Read(out, 1, size, &bytes);
    return bytes == size;
}
} // namespace

void CGraphData::Clear()
{
    m_nodes.clear();
    m_edges.clear();
    m_adjacency.clear();
    m_cells.clear();
    m_edgeIds.clear();
    m_gridN = -1;
    m_cellSize = 0.0f;
}

// Logs, empties the graph and returns false, so a check in Load can leave in one statement.
bool CGraphData::Fail(const char* reason)
{
    DebugPrintf("Road network: %s\n", reason);
    Clear();
    return false;
}

bool CGraphData::Load(NLibrary::CStream& stream)
{
    Clear();
    if (!stream.IsOpen())
        return Fail("file not open");
    uint32_t magic = 0;
    int32_t nodeCount = 0;
    int32_t edgeCount = 0;
    if (NLibrary::ReadInt32(stream, magic) != 4 || NLibrary::ReadInt32(stream, nodeCount) != 4 ||
        NLibrary::ReadInt32(stream, edgeCount) != 4)
        return Fail("short header");
    if (magic != kRoadFileMagic)
        return Fail("wrong magic");
    if (nodeCount < 0 || nodeCount > kMaxRoadCount || edgeCount < 0 || edgeCount > kMaxRoadCount)
        return Fail("node or edge count out of range");
    // Tested before the resizes below, so a corrupt count cannot allocate room for records the
    // stream does not hold. The last 8 bytes are the grid size and cell size. With 2 nodes and 1
    // edge, 2 * 16 + 18 + 8 = 58 bytes must be left.
    const int64_t needed = int64_t(nodeCount) * kNodeRecordSize + int64_t(edgeCount) * kEdgeRecordSize + 8;
    if (RoadBytesLeft(stream) < needed)
        return Fail("node and edge records past the end of the file");

    m_nodes.resize(size_t(nodeCount));
    for (SRoadNode& node : m_nodes)
    {
        if (NLibrary::ReadFloat(stream, node.position.x) != 4 ||
            NLibrary::ReadFloat(stream, node.position.y) != 4 ||
            NLibrary::ReadFloat(stream, node.position.z) != 4 || NLibrary::ReadInt32(stream, node.value) != 4)
            return Fail("short node record");
    }
    m_edges.resize(size_t(edgeCount));
    for (SRoadEdge& edge : m_edges)
    {
        uint16_t ends[2] = {};
        uint32_t idLow = 0;
        uint32_t idHigh = 0;
        uint8_t tail[2] = {};
        if (NLibrary::ReadUInt16Array(stream, ends, 2) != 4 || NLibrary::ReadInt32(stream, edge.cost) != 4 ||
            NLibrary::ReadInt32(stream, idLow) != 4 || NLibrary::ReadInt32(stream, idHigh) != 4 ||
            !ReadRoadBytes(stream, tail, 2))
            return Fail("short edge record");
        // The ends index m_nodes and m_adjacency later without another check.
        if (ends[0] >= nodeCount || ends[1] >= nodeCount)
            return Fail("edge names a missing node");
        edge.first = ends[0];
        edge.second = ends[1];
        edge.id = uint64_t(idHigh) << 32 | idLow;
        edge.valid = true;
        // Only the low two bits count. A value of 3 matches neither one-way test in GetSuccessors,
        // so such an edge is open both ways.
        edge.direction = tail[0] & 3;
        edge.extra = tail[1];
    }
    int32_t gridN = 0;
    float cellSize = 0.0f;
    if (NLibrary::ReadInt32(stream, gridN) != 4 || NLibrary::ReadFloat(stream, cellSize) != 4)
        return Fail("short grid header");
    if (gridN < 0 || gridN > kMaxRoadCount)
        return Fail("grid size out of range");
    // GetCell divides by the cell size, so zero and negative values are refused along with NaN and
    // infinity, even for a grid without cells.
    if (!std::isfinite(cellSize) || !(cellSize > 0.0f))
        return Fail("cell size not a positive number");
    // 64-bit because the largest grid, 65535 squared, does not fit an int32_t.
    const int64_t cellCount = int64_t(gridN) * gridN;
    if (RoadBytesLeft(stream) < cellCount * int64_t(kCellRecordSize))
        return Fail("cells past the end of the file");
    m_cells.resize(size_t(cellCount));
    for (SRoadCell& cell : m_cells)
    {
        int32_t first = 0;
        int32_t count = 0;
        if (NLibrary::ReadInt32(stream, first) != 4 || NLibrary::ReadInt32(stream, count) != 4)
            return Fail("short cell record");
        // The sum is 64-bit so that it cannot overflow. Passing this test also means both values
        // fit uint16_t, since nodeCount is at most 65535.
        if (first < 0 || count < 0 || int64_t(first) + count > nodeCount)
            return Fail("cell range past the nodes");
        cell.first = uint16_t(first);
        cell.count = uint16_t(count);
    }
    m_gridN = gridN;
    m_cellSize = cellSize;

    // An edge is listed under both ends whatever its direction; GetSuccessors applies the one-way
    // rule. Each list follows the edge order, which later settles cost ties and the neighbour
    // limit.
    m_adjacency.assign(m_nodes.size(), {});
    for (size_t i = 0; i < m_edges.size(); ++i)
    {
        m_adjacency[m_edges[i].first].push_back(uint16_t(i));
        m_adjacency[m_edges[i].second].push_back(uint16_t(i));
    }
    m_edgeIds.reserve(m_edges.size());
    for (size_t i = 0; i < m_edges.size(); ++i)
    {
        const int64_t id = int64_t(m_edges[i].id);
        // Keeps the index sorted by id, compared as signed numbers. An id already present gets the
        // new entry in front of the old ones.
        auto at = std::lower_bound(m_edgeIds.begin(), m_edgeIds.end(), id,
                                   [](const SEdgeIdEntry& entry, int64_t value) { return entry.id < value; });
        m_edgeIds.insert(at, SEdgeIdEntry{id, uint16_t(i)});
    }
    return true;
}

// Maps x and z to a column and row of a grid centred on the world origin. With 4 cells of size 10
// the low corner is at -20, so x = -5 gives 15 / 10 = 1.5, column 1, and x = 20 gives 4, just
// outside.
void CGraphData::GetCell(const CVector3f& position, int& cx, int& cz) const
{
    if (m_gridN == -1)
    {
        cx = 0;
        cz = 0;
        return;
    }
    const float origin = -(float(m_gridN) * m_cellSize * 0.5f);
    const float inverse = 1.0f / m_cellSize;
    // Far positions, NaN and tiny cell sizes stay outside the grid instead of
    // overflowing the conversion (VisitCell skips cells outside).
    const auto toCell = [this](float cell) {
        // Written as a negation so that NaN lands here too. Values between -1 and 0 pass and
        // truncate to 0, so a position less than one cell below the grid counts as column 0.
        if (!(cell > -1.0f))
            return -1;
        return cell >= float(m_gridN) ? m_gridN : int(cell);
    };
    cx = toCell((position.x - origin) * inverse);
    cz = toCell((position.z - origin) * inverse);
}

void CGraphData::VisitCell(int cx, int cz, const std::function<bool(uint16_t)>& visitor) const
{
    if (m_cells.empty())
    {
        for (size_t i = 0; i < m_nodes.size(); ++i)
            if (!visitor(uint16_t(i)))
                return;
        return;
    }
    // Each coordinate on its own: a column past the edge never wraps into the
    // neighbouring row.
    if (cx < 0 || cz < 0 || cx >= m_gridN || cz >= m_gridN)
        return;
    // Cells are stored row by row with z as the row: in a grid of 4, cx 1 and cz 2 is cell 9.
    const SRoadCell& cell = m_cells[size_t(m_gridN) * size_t(cz) + size_t(cx)];
    for (int i = 0; i < cell.count; ++i)
        if (!visitor(uint16_t(cell.first + i)))
            return;
}

// Searches the position's own cell first to get a best distance, then only those neighbours whose
// border lies closer than that. Distance is horizontal; height only filters.
uint16_t CGraphData::FindNearestNode(const CVector3f& position) const
{
    float best = 3.4028235e38f;
    uint16_t bestNode = kNoNode;
    // Answers true even for a rejected node, because false would end the visit.
    auto consider = [&](uint16_t index) {
        const CVector3f& node = m_nodes[index].position;
        if (std::fabs(node.y - position.y) > kMaxHeightDifference)
            return true;
        const float distance = HorizontalDistanceSquared(node, position);
        if (distance < best)
        {
            best = distance;
            bestNode = index;
        }
        return true;
    };
    int cx = 0;
    int cz = 0;
    GetCell(position, cx, cz);
    VisitCell(cx, cz, consider);
    // Without cells the visit above has already covered the whole graph.
    if (m_cells.empty())
        return bestNode;

    const float origin = -(float(m_gridN) * m_cellSize * 0.5f);
    const float minX = origin + float(cx) * m_cellSize;
    const float minZ = origin + float(cz) * m_cellSize;
    const bool hasLeft = cx != 0, hasRight = cx != m_gridN - 1, hasLow = cz != 0, hasHigh = cz != m_gridN - 1;
    // Squared distances to the four borders of the cell. In a cell from x = 0 to 10, x = 3 gives
    // left 9 and right 49; with best at 16 the left neighbour is visited and the right one
    // skipped.
    const float left = (position.x - minX) * (position.x - minX);
    const float right = (minX + m_cellSize - position.x) * (minX + m_cellSize - position.x);
    const float low = (position.z - minZ) * (position.z - minZ);
    const float high = (minZ + m_cellSize - position.z) * (minZ + m_cellSize - position.z);
    struct SNeighbour
    {
        int dx, dz;
        bool exists;
        float bound;
    };
    // The nearest point of a diagonal cell is the shared corner, so its bound is the sum of two
    // squared border distances.
    const SNeighbour neighbours[8] = {
        {-1, -1, hasLeft && hasLow, left + low},   {0, -1, hasLow, low},
        {1, -1, hasRight && hasLow, right + low},  {1, 0, hasRight, right},
        {1, 1, hasRight && hasHigh, right + high}, {0, 1, hasHigh, high},
        {-1, 1, hasLeft && hasHigh, left + high},  {-1, 0, hasLeft, left},
    };
    // A visit can lower best, so an earlier neighbour may rule out a later one.
    for (const SNeighbour& n : neighbours)
        if (n.exists && n.bound < best)
            VisitCell(cx + n.dx, cz + n.dz, consider);
    return bestNode;
}

int32_t CGraphData::GetEdgeCost(uint16_t a, uint16_t b) const
{
    const uint16_t edge = GetEdgeBetween(a, b);
    return edge == kNoEdge ? kNoCost : m_edges[edge].cost;
}

// Takes the cheapest valid edge joining the two nodes, whichever end is first; on equal cost the
// lowest edge index wins. StepCost and BuildRoute both rely on this choice, so the cost charged
// and the edge reported belong together.
uint16_t CGraphData::GetEdgeBetween(uint16_t a, uint16_t b) const
{
    // Covers kNoNode as well. The other node needs no test, since it is only compared.
    if (a >= m_adjacency.size())
        return kNoEdge;
    int32_t bestCost = kNoCost;
    uint16_t bestEdge = kNoEdge;
    for (uint16_t index : m_adjacency[a])
    {
        const SRoadEdge& edge = m_edges[index];
        if (!edge.valid || (edge.first != b && edge.second != b))
            continue;
        // The comparison starts from kNoCost, so an edge that costs exactly that much counts as
        // missing.
        if (edge.cost < bestCost)
        {
            bestCost = edge.cost;
            bestEdge = index;
        }
    }
    return bestEdge;
}

// --- road search parts ---------------------------------------------------------

void CRoadSearchGoal::SetGoalData(const CGraphData* graph, uint16_t start, uint16_t goal)
{
    m_graph = graph;
    m_start = start;
    m_goal = goal;
}

bool CRoadSearchGoal::IsGoal(const TRoadPathNode& node) const
{
    if (node.index != m_goal)
        return false;
    // Reaching the goal index is not enough: each hop back along the parents must still have a
    // valid edge, and the chain must end at the start node.
    const TRoadPathNode* at = &node;
    while (const TRoadPathNode* parent = at->GetParent())
    {
        if (m_graph->GetEdgeBetween(parent->index, at->index) == kNoEdge)
            return false;
        at = parent;
    }
    return at->index == m_start;
}

int CRoadSearchGoal::Heuristic(const TRoadPathNode& node) const
{
    const CVector3f& a = m_graph->GetNodes()[node.index].position;
    const CVector3f& b = m_graph->GetNodes()[m_goal].position;
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    // Truncation rounds down, 7.9 to 7, so rounding does not raise the estimate. A* relies on an
    // estimate no higher than the real cost, so an edge should not cost less than the straight
    // distance between its ends.
    return int32_t(std::sqrt(dx * dx + dy * dy + dz * dz));
}

int CRoadSearchGoal::StepCost(const TRoadPathNode& from, const TRoadPathNode& to) const
{
    return m_graph->GetEdgeCost(from.index, to.index);
}

CRoadSearchStorage::CRoadSearchStorage()
{
    m_openBits = static_cast<uint32_t*>(zvk::CSimpleAllocator::Alloc(kBitWords * 4));
    m_closedBits = static_cast<uint32_t*>(zvk::CSimpleAllocator::Alloc(kBitWords * 4));
    // The sets must start empty, because Clear later resets only the bits of nodes that were made.
    std::memset(m_openBits, 0, kBitWords * 4);
    std::memset(m_closedBits, 0, kBitWords * 4);
}

CRoadSearchStorage::~CRoadSearchStorage()
{
    zvk::CSimpleAllocator::Free(m_openBits);
    zvk::CSimpleAllocator::Free(m_closedBits);
}

TRoadPathNode* CRoadSearchStorage::MakeNode(const SRoadSearchNode& value)
{
    // A deque leaves its elements in place when it grows or shrinks at the end. m_heap,
    // m_openEntries and the parent links point into it, so a vector would not do.
    m_nodes.emplace_back(value);
    if (m_openEntries.size() <= value.index)
        m_openEntries.resize(size_t(value.index) + 1, nullptr);
    return &m_nodes.back();
}

void CRoadSearchStorage::PushOpen(TRoadPathNode* node)
{
    if (TestBit(m_openBits, node->index))
    {
        // The node made last repeats an open one: only a cheaper way counts.
        TRoadPathNode* open = m_openEntries[node->index];
        if (node->g < open->g)
        {
            open->parent = node->parent;
            open->g = node->g;
            open->h = node->h;
            open->f = node->f;
            // A smaller g can only bring the entry nearer to the top, so HeapDown is not needed.
            HeapUp(open->heapIndex);
        }
        // Removes the back of the deque, so the node passed in must be the one made last, and the
        // caller's pointer is dead afterwards.
        m_nodes.pop_back();
        return;
    }
    SetBit(m_openBits, node->index);
    m_openEntries[node->index] = node;
    node->heapIndex = int(m_heap.size());
    m_heap.push_back(node);
    HeapUp(node->heapIndex);
}

// Needs a non-empty heap. The last entry takes the root's place and sinks from there.
TRoadPathNode* CRoadSearchStorage::PopOpen()
{
    TRoadPathNode* top = m_heap.front();
    m_heap.front() = m_heap.back();
    m_heap.front()->heapIndex = 0;
    m_heap.pop_back();
    if (!m_heap.empty())
        HeapDown(0);
    // Must come after the root's heapIndex is set to 0: with a single entry, that root is this
    // same node.
    top->heapIndex = -1;
    ClearBit(m_openBits, top->index);
    m_openEntries[top->index] = nullptr;
    return top;
}

void CRoadSearchStorage::Clear()
{
    // The set bits belong to indices found in m_nodes, so clearing those is enough, and it has to
    // happen before m_nodes is emptied.
    for (const TRoadPathNode& node : m_nodes)
    {
        ClearBit(m_openBits, node.index);
        ClearBit(m_closedBits, node.index);
    }
    m_heap.clear();
    m_nodes.clear();
    std::fill(m_openEntries.begin(), m_openEntries.end(), nullptr);
}

// Moves an entry towards the root until its parent's f is no larger; the parent of 5 is (5 - 1) /
// 2 = 2. heapIndex follows each swap because PushOpen uses it to find an open entry in the heap.
void CRoadSearchStorage::HeapUp(int index)
{
    while (index > 0)
    {
        const int parent = (index - 1) / 2;
        if (m_heap[size_t(parent)]->f <= m_heap[size_t(index)]->f)
            return;
        std::swap(m_heap[size_t(parent)], m_heap[size_t(index)]);
        m_heap[size_t(parent)]->heapIndex = parent;
        m_heap[size_t(index)]->heapIndex = index;
        index = parent;
    }
}

// Swaps an entry with its smaller child, so that the child moved up is not larger than its
// sibling. The children of 2 are 5 and 6.
void CRoadSearchStorage::HeapDown(int index)
{
    const int size = int(m_heap.size());
    for (;;)
    {
        int best = index;
        const int left = 2 * index + 1;
        const int right = left + 1;
        if (left < size && m_heap[size_t(left)]->f < m_heap[size_t(best)]->f)
            best = left;
        if (right < size && m_heap[size_t(right)]->f < m_heap[size_t(best)]->f)
            best = right;
        if (best == index)
            return;
        std::swap(m_heap[size_t(best)], m_heap[size_t(index)]);
        m_heap[size_t(best)]->heapIndex = best;
        m_heap[size_t(index)]->heapIndex = index;
        index = best;
    }
}

void CRoadSearchMap::GetSuccessors(const TRoadPathNode& from, TNodeList& out) const
{
    const uint16_t node = from.index;
    uint16_t seen[kMaxSuccessors];
    int count = 0;
    for (uint16_t index : m_graph->GetAdjacency(node))
    {
        const SRoadEdge& edge = m_graph->GetEdges()[index];
        if (!edge.valid)
            continue;
        if (m_oneWay && ((edge.first == node && edge.direction == kSecondToFirst) ||
                         (edge.second == node && edge.direction == kFirstToSecond)))
            continue;
        const uint16_t other = edge.first == node ? edge.second : edge.first;
        // Parallel edges to one neighbour give a single successor; StepCost then charges the
        // cheapest of them.
        if (std::find(seen, seen + count, other) != seen + count)
            continue;
        // Closed neighbours still count against the limit.
        seen[count++] = other;
        if (other != node && !m_storage.IsClosed(other))
            out.push_back({other, -1});
        // Also keeps seen within its bounds. A node with ten open neighbours yields the first
        // eight in adjacency order.
        if (count == kMaxSuccessors)
            break;
    }
}

// --- road search ----------------------------------------------------------------

CGlobalPathSearch::CGlobalPathSearch(const TIntrusivePointer<CGraphData>& graph)
    : m_graph(graph), m_map(graph.Get(), m_core)
{
    // The map holds a reference to m_core and the core now gets the map's address, so m_core must
    // stay declared before m_map, and the object must not change its address.
    m_core.SetMap(&m_map);
}

void CGlobalPathSearch::Reset()
{
    m_result.clear();
    m_refused = false;
    m_core.Reset();
}

bool CGlobalPathSearch::Start(uint16_t start, uint16_t goal, bool oneWay)
{
    Reset();
    // A missing graph counts as having no nodes, so any start is refused. kNoNode is refused too,
    // since a loaded graph has at most 65535 nodes.
    const size_t count = m_graph ? m_graph->GetNodes().size() : 0;
    if (start >= count || goal >= count)
    {
        // The core is still idle after Reset, so this flag is what makes GetStatus report kNoPath.
        m_refused = true;
        return false;
    }
    m_map.SetOneWay(oneWay);
    m_core.SetGoalData(m_graph.Get(), start, goal);
    m_goalMarker.index = goal;
    return m_core.Start({start, -1}, &m_goalMarker);
}

void CGlobalPathSearch::Search(int iterationLimit)
{
    m_core.SetIterationLimit(iterationLimit);
    m_core.Search();
    // The goal node lives in storage that Reset empties, so the route is read out at once.
    if (m_core.GetStatus() == kFound)
        BuildRoute(*m_core.GetGoalNode());
}

void CGlobalPathSearch::Step() { Search(1); }

void CGlobalPathSearch::RunFor(int32_t microseconds)
{
    CTimeBudget budget;
    budget.Start(microseconds);
    // The budget is tested only between expansions, so the last one may run past it.
    while (GetStatus() == kSearching && !budget.IsExhausted())
        Step();
    // Idle is left out so that a call before Start counts no completion.
    if (GetStatus() != kSearching && GetStatus() != kIdle)
        ++m_completions;
}

void CGlobalPathSearch::RunToEnd() { Search(0); }

// Following the parents gives the last edge first: for nodes 3, 7, 9 it finds edge 7-9, then 3-7,
// and reverses them. If the start is the goal, there is no parent and the list stays empty.
void CGlobalPathSearch::BuildRoute(const TRoadPathNode& goal)
{
    m_result.clear();
    for (const TRoadPathNode* at = &goal; at->GetParent(); at = at->GetParent())
        m_result.push_back(m_graph->GetEdgeBetween(at->GetParent()->index, at->index));
    std::reverse(m_result.begin(), m_result.end());
}

CGlobalPathfindingScheduler::CGlobalPathfindingScheduler(std::unique_ptr<CGlobalPathSearch> search,
                                                         int32_t budgetUs)
    : m_budgetUs(budgetUs), m_search(std::move(search))
{
}

// The queue holds bare pointers, so a request must stay alive while it waits as well as while it
// is searched. One queued twice is served twice.
void CGlobalPathfindingScheduler::Enqueue(CGlobalPathRequest* request)
{
    if (request)
        m_queue.push_back(request);
}

// Teams and frame time play no part; m_budgetUs alone sets the slice.
void CGlobalPathfindingScheduler::Update(const TAITeamStructures&, float) { Update(); }

// Needs a non-empty queue. A node named by the request wins over a position, which is looked up
// only when the node is kNoNode.
void CGlobalPathfindingScheduler::StartNext()
{
    CGlobalPathRequest* request = m_queue.front();
    m_queue.pop_front();
    const CGraphData& graph = m_search->GetGraph();
    uint16_t start = request->GetStartNode();
    if (start == kNoNode && request->GetStartPosition())
        start = graph.FindNearestNode(*request->GetStartPosition());
    uint16_t goal = request->GetGoalNode();
    if (goal == kNoNode && request->GetGoalPosition())
        goal = graph.FindNearestNode(*request->GetGoalPosition());
    if (start == kNoNode || goal == kNoNode || !m_search->Start(start, goal, request->m_oneWay))
    {
        // Returns a refused search to idle. m_current stays null, so the next queued request waits
        // for the next Update.
        m_search->Reset();
        request->m_status = CGlobalPathRequest::kNoRoute;
        return;
    }
    request->m_status = CGlobalPathRequest::kSearching;
    m_current = request;
}

void CGlobalPathfindingScheduler::Update()
{
    // A request started here gets its first slice in the same call, and stays current until its
    // search ends.
    if (!m_current && !m_queue.empty())
        StartNext();
    if (!m_current)
        return;
    m_search->RunFor(m_budgetUs);
    const int status = m_search->GetStatus();
    if (status == CGlobalPathSearch::kIdle || status == CGlobalPathSearch::kSearching)
        return;
    if (status == CGlobalPathSearch::kFound)
    {
        // Copied before the Reset below clears the search's own list. A request without a route
        // keeps its old m_result, so the status has to be read first.
        m_current->m_result = m_search->GetResult();
        m_current->m_status = CGlobalPathRequest::kRouteFound;
    }
    else
        m_current->m_status = CGlobalPathRequest::kNoRoute;
    m_search->Reset();
    m_current = nullptr;
}

std::unique_ptr<CGlobalPathfindingScheduler> CreateGlobalPathfinding(NLibrary::CStream& stream)
{
    // The search shares ownership of the graph, which therefore outlives this function; the stream
    // is used only by Load.
    TIntrusivePointer<CGraphData> graph(new CGraphData);
    if (!graph->Load(stream))
        return nullptr;
    return std::make_unique<CGlobalPathfindingScheduler>(std::make_unique<CGlobalPathSearch>(graph));
}
} // namespace NVumAI::NGlobalPathfinding
