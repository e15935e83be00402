// The road route search run to the end on a 10,000-node road graph, against a
// textbook Dijkstra and a textbook A* (std::priority_queue) on the same graph,
// with equal route costs checked; nearest-node queries against a linear scan.
// Budgets in the game: 200 us per AI update for routes, 2,000 us for the
// main-thread pathfinding jobs. Ratios below 1: the library is faster.
#include "AI/GlobalPathfinding.h"
#include "AIRoadTool.h"
#include "Base/Stream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <queue>
#include <random>

namespace
{
using namespace NVumAI::NGlobalPathfinding;
using NVumAI::TIntrusivePointer;

// Node and edge indices are 16 bits wide. This side gives 10,000 nodes and at most 39,402 edges,
// so both fit; a much larger side would not.
constexpr int kSide = 100;        // nodes per side
constexpr float kSpacing = 10.0f; // metres
// Must divide kSide evenly, because cellOf works with whole nodes per cell. Here a cell is 5 by 5
// nodes and 50 m wide.
constexpr int kGridN = 20;
constexpr float kCellSize = kSide * kSpacing / kGridN;

// Nodes on a jittered lattice, sorted by cell; edges to up to 8 lattice
// neighbours with costs no smaller than their length, so the straight-line
// estimate is consistent and every search finds the cheapest route.
TIntrusivePointer<CGraphData> MakeRoadGraph()
{
    // Fixed seeds give the same graph and the same queries in each run of the program, so its
    // times can be compared.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> jitter(-3.0f, 3.0f);
    std::uniform_int_distribution<int> extra(0, 40);
    std::bernoulli_distribution keep(0.7);
    const float origin = -kSide * kSpacing * 0.5f;
    // The lattice is centred on the origin and spans 1,000 m. Nodes sit at least 5 m from the
    // nearest cell border and the jitter is at most 3 m, so a node stays in the cell that cellOf
    // works out from its index alone.
    std::vector<CVector3f> lattice;
    for (int z = 0; z < kSide; ++z)
        for (int x = 0; x < kSide; ++x)
            lattice.push_back({origin + (float(x) + 0.5f) * kSpacing + jitter(random), jitter(random),
                               origin + (float(z) + 0.5f) * kSpacing + jitter(random)});
    // Takes a lattice index, not a sorted one. Index 1207 is x 7 and z 12, which is cell column 1
    // and row 2, so cell 2 * 20 + 1 = 41.
    auto cellOf = [&](int index) {
        const int x = index % kSide, z = index / kSide;
        const int per = kSide / kGridN;
        return (z / per) * kGridN + x / per;
    };
    // order maps a new index to its lattice index. Each cell is stored as a first node and a
    // count, so its nodes must lie next to each other, which the sort by cell brings about.
    std::vector<int> order(lattice.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cellOf(a) < cellOf(b); });
    std::vector<int> newIndex(lattice.size());
    NAIRoadTool::SRoadNetwork network;
    network.gridN = kGridN;
    network.cellSize = kCellSize;
    network.cells.assign(size_t(kGridN * kGridN), {0, 0});
    for (size_t i = 0; i < order.size(); ++i)
    {
        // The inverse of order. The edges below are made from lattice indices and need it to name
        // the nodes by their sorted place.
        newIndex[size_t(order[i])] = int(i);
        network.nodes.push_back(lattice[size_t(order[i])]);
        auto& cell = network.cells[size_t(cellOf(order[i]))];
        // The first node to arrive in a cell marks where its range begins; the later ones only
        // raise the count.
        if (cell.second == 0)
            cell.first = int32_t(i);
        ++cell.second;
    }
    uint64_t id = 0;
    for (int z = 0; z < kSide; ++z)
        for (int x = 0; x < kSide; ++x)
        {
            const int from = z * kSide + x;
            // Only half of the eight directions are walked, so each pair of neighbours is
            // considered once. The other half comes from the neighbours' own steps. No step has a
            // negative z, so nz needs no lower check.
            const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
            for (const auto& step : steps)
            {
                const int nx = x + step[0], nz = z + step[1];
                if (nx < 0 || nx >= kSide || nz >= kSide || !keep(random))
                    continue;
                const int to = nz * kSide + nx;
                const CVector3f& a = lattice[size_t(from)];
                const CVector3f& b = lattice[size_t(to)];
                const float length = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                                               (a.z - b.z) * (a.z - b.z));
                // Rounding up matters: a length of 12.3 cut down to 12 would cost less than the
                // straight line, and the estimate could then be too high. Here it costs 13 to 53.
                network.edges.push_back({uint16_t(newIndex[size_t(from)]), uint16_t(newIndex[size_t(to)]),
                                         int32_t(std::ceil(length)) + extra(random), id++, 0});
            }
        }
    // The graph goes through the road file format and the library's loader, so the search runs on
    // data laid out by Load. A graph that fails to load leaves nothing to measure, so the program
    // aborts.
    const std::string bytes = NAIRoadTool::BuildRoadFile(network);
    NLibrary::CRamStream stream(bytes.data(), bytes.size());
    TIntrusivePointer<CGraphData> graph(new CGraphData);
    if (!graph->Load(stream))
        std::abort();
    return graph;
}

// Built at the first call. Both benchmarks call it before their timed loops, so the building is
// not part of any measured time.
const TIntrusivePointer<CGraphData>& Graph()
{
    static const TIntrusivePointer<CGraphData> graph = MakeRoadGraph();
    return graph;
}

std::vector<std::pair<uint16_t, uint16_t>> MakeQueries()
{
    std::mt19937 random(99);
    std::uniform_int_distribution<int> node(0, kSide * kSide - 1);
    std::vector<std::pair<uint16_t, uint16_t>> queries;
    for (int i = 0; i < 32; ++i)
        queries.emplace_back(uint16_t(node(random)), uint16_t(node(random)));
    return queries;
}

// -1 when unreachable.
int64_t TextbookSearch(const CGraphData& graph, uint16_t start, uint16_t goal, bool withEstimate)
{
    const auto& nodes = graph.GetNodes();
    // With no estimate every node returns 0 and the search is Dijkstra; with it, the same code is
    // A*. Cutting the distance down to a whole number keeps it from exceeding the route cost, as
    // edge costs are whole numbers too.
    auto estimate = [&](uint16_t n) -> int64_t {
        if (!withEstimate)
            return 0;
        const CVector3f& a = nodes[n].position;
        const CVector3f& b = nodes[goal].position;
        return int64_t(
            std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)));
    };
    // INT64_MAX marks a node not reached yet. It is never added to, since a node gets into the
    // queue only after its distance is set.
    std::vector<int64_t> distance(nodes.size(), INT64_MAX);
    using TEntry = std::pair<int64_t, uint16_t>;
    std::priority_queue<TEntry, std::vector<TEntry>, std::greater<>> open;
    distance[start] = 0;
    open.push({estimate(start), start});
    while (!open.empty())
    {
        const auto [f, node] = open.top();
        open.pop();
        if (node == goal)
            return distance[node];
        // A queued entry is not updated when a cheaper way is found; a second one is pushed. f
        // minus the estimate is the cost at the time of the push, so an entry pushed at 90 is
        // skipped once the node stands at 70.
        if (f - estimate(node) > distance[node])
            continue;
        for (uint16_t index : graph.GetAdjacency(node))
        {
            const SRoadEdge& edge = graph.GetEdges()[index];
            // An edge is stored once but can be travelled both ways, so the far end is whichever
            // of its two nodes is not this one.
            const uint16_t other = edge.first == node ? edge.second : edge.first;
            const int64_t g = distance[node] + edge.cost;
            if (g < distance[other])
            {
                distance[other] = g;
                open.push({g + estimate(other), other});
            }
        }
    }
    return -1;
}

// The cost is added up from the edges of the returned route, so the check covers the route itself.
// No route gives -1, as in TextbookSearch. The result is read before Reset, which readies the
// search for the next query.
int64_t LibrarySearch(CGlobalPathSearch& search, uint16_t start, uint16_t goal)
{
    search.Start(start, goal, false);
    search.RunToEnd();
    int64_t cost = -1;
    if (search.GetStatus() == CGlobalPathSearch::kFound)
    {
        cost = 0;
        for (uint16_t edge : search.GetResult())
            cost += search.GetGraph().GetEdges()[edge].cost;
    }
    search.Reset();
    return cost;
}

// Nearest in the horizontal plane, among nodes within 10 m of the position's height. Squared
// distances are enough for comparing. On a tie the lower index stays, and kNoNode is returned if
// no node is in the height range.
uint16_t LinearNearest(const CGraphData& graph, const CVector3f& position)
{
    float best = 3.4028235e38f;
    uint16_t bestNode = kNoNode;
    for (size_t i = 0; i < graph.GetNodes().size(); ++i)
    {
        const CVector3f& p = graph.GetNodes()[i].position;
        if (std::fabs(p.y - position.y) > 10.0f)
            continue;
        const float d = (p.x - position.x) * (p.x - position.x) + (p.z - position.z) * (p.z - position.z);
        if (d < best)
        {
            best = d;
            bestNode = uint16_t(i);
        }
    }
    return bestNode;
}

// The positions stay inside the grid, which reaches 500 m each way. At height 0 no node is ruled
// out by height, since the nodes lie within 3 m of it.
std::vector<CVector3f> MakePositions()
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-495.0f, 495.0f);
    std::vector<CVector3f> positions;
    for (int i = 0; i < 256; ++i)
        positions.push_back({coordinate(random), 0.0f, coordinate(random)});
    return positions;
}

template <class TWork> double TimeOf(TWork&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RouteSearch(benchmark::State& state)
{
    CGlobalPathSearch search(Graph());
    const auto queries = MakeQueries();
    double times[3] = {};
    for (auto _ : state)
        for (const auto& [start, goal] : queries)
        {
            // Each query is run by all three searches in turn and timed separately. The costs are
            // compared outside the timed parts, and a difference ends the benchmark before any
            // counter is set.
            int64_t costs[3] = {};
            times[0] += TimeOf([&] { costs[0] = LibrarySearch(search, start, goal); });
            times[1] += TimeOf([&] { costs[1] = TextbookSearch(*Graph(), start, goal, false); });
            times[2] += TimeOf([&] { costs[2] = TextbookSearch(*Graph(), start, goal, true); });
            if (costs[0] != costs[1] || costs[0] != costs[2])
            {
                state.SkipWithError("route costs differ");
                return;
            }
        }
    state.counters["library_over_dijkstra"] = times[0] / times[1];
    state.counters["library_over_textbook_astar"] = times[0] / times[2];
    state.counters["library_us_per_route"] =
        times[0] * 1e6 / double(state.iterations() * int64_t(queries.size()));
}

void NearestNode(benchmark::State& state)
{
    const CGraphData& graph = *Graph();
    const auto positions = MakePositions();
    double times[2] = {};
    for (auto _ : state)
        for (const CVector3f& position : positions)
        {
            uint16_t found[2] = {};
            times[0] += TimeOf([&] { found[0] = graph.FindNearestNode(position); });
            times[1] += TimeOf([&] { found[1] = LinearNearest(graph, position); });
            benchmark::DoNotOptimize(found);
            // Distances are compared, not indices, because two nodes can be equally near and
            // either answer is right. Both are computed by the same formula from the stored
            // positions, so an exact comparison works.
            const CVector3f& a = graph.GetNodes()[found[0]].position;
            const CVector3f& b = graph.GetNodes()[found[1]].position;
            const float da =
                (a.x - position.x) * (a.x - position.x) + (a.z - position.z) * (a.z - position.z);
            const float db =
                (b.x - position.x) * (b.x - position.x) + (b.z - position.z) * (b.z - position.z);
            if (da != db)
            {
                state.SkipWithError("nearest nodes differ");
                return;
            }
        }
    state.counters["grid_over_linear"] = times[0] / times[1];
}
} // namespace

BENCHMARK(RouteSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(NearestNode);
