// The animals' grid path search on a 512 x 512 maze, run through the patch
// manager's path query and as the bare search, against a textbook 8-connected
// A* (std::priority_queue, same costs, same estimate, no corner cutting) on
// the same map, with the path costs compared; and the combined obstacle
// probe in a forest of 50 trees, time per call. Ratios below 1: ours is faster.
#include "AI/TerrainTests.h"
#include "AIPatchTool.h"
#include "Game/AI/AIPatchGrid.h"
#include "Game/AI/AIPatchManager.h"
#include "Game/AnimalBehaviour/SteeringProbes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <vector>

namespace
{
constexpr int kSize = NAIPatchGrid::kSize;

class CBenchTerrain final : public IAITerrain
{
public:
    // The same height that every query position and tree in these benchmarks uses, so nothing here
    // lies above or below the ground.
    float GetTerrainHeight(const CVector3f&) const override { return 210.0f; }
    CVector3f GetTerrainNormal(const CVector3f&) const override { return CVector3f(0.0f, 1.0f, 0.0f); }
};

// A perfect maze: rooms on odd cells, one-cell corridors, walls elsewhere.
std::vector<uint8_t> MakeMaze()
{
    // Everything starts as wall and the walk below only opens cells, so the outer border stays
    // closed without a special case.
    std::vector<uint8_t> blocked(size_t(kSize) * kSize, 1);
    std::mt19937 random(77);
    // 255 rooms a side. Room r sits at cell 2r + 1, so the last one is at 509 and cells 510 and
    // 511 stay wall.
    const int rooms = (kSize - 2) / 2;
    // A depth-first walk with its own stack instead of recursion, since a path through 65,025
    // rooms could become very deep.
    std::vector<int> stack{0};
    std::vector<uint8_t> visited(size_t(rooms) * rooms, 0);
    visited[0] = 1;
    blocked[size_t(1 * kSize + 1)] = 0;
    while (!stack.empty())
    {
        const int room = stack.back();
        const int rx = room % rooms, rz = room / rooms;
        int options[4];
        int count = 0;
        const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (int i = 0; i < 4; ++i)
        {
            const int nx = rx + steps[i][0], nz = rz + steps[i][1];
            if (nx >= 0 && nz >= 0 && nx < rooms && nz < rooms && !visited[size_t(nz * rooms + nx)])
                options[count++] = i;
        }
        // A dead end: step back to the previous room. Each room is entered once, so exactly one
        // route joins any two rooms, and the walk ends when it has backed out of the first.
        if (count == 0)
        {
            stack.pop_back();
            continue;
        }
        const int pick = options[random() % unsigned(count)];
        const int nx = rx + steps[pick][0], nz = rz + steps[pick][1];
        visited[size_t(nz * rooms + nx)] = 1;
        // Opens the wall cell between the two rooms, then the new room itself. From room 0 going
        // right, this is x = 2 and the next line opens x = 3.
        blocked[size_t((2 * rz + 1 + steps[pick][1]) * kSize + 2 * rx + 1 + steps[pick][0])] = 0;
        blocked[size_t((2 * nz + 1) * kSize + 2 * nx + 1)] = 0;
        stack.push_back(nz * rooms + nx);
    }
    return blocked;
}

const std::vector<uint8_t>& Maze()
{
    // Made once and shared, so the manager's patches and the textbook search see the same cells.
    static const std::vector<uint8_t> maze = MakeMaze();
    return maze;
}

// The manager with the maze as its map around the world's centre.
CAIPatchManager& MazeManager()
{
    // Constructed before the manager, which is given its address, and therefore destroyed after
    // it.
    static CBenchTerrain terrain;
    static const std::unique_ptr<CAIPatchManager> manager = [] {
        auto made = std::make_unique<CAIPatchManager>(&terrain);
        made->SetReserve(1);
        // Patch 31 begins at world 512 * 31 - 16384 = -512 and patch 32 at 0. The four patches
        // therefore cover -512 to 511, with the maze in the middle from -256 to 255.
        for (int pz = 31; pz <= 32; ++pz)
            for (int px = 31; px <= 32; ++px)
            {
                NAIPatchTool::CPatchImage image;
                for (int z = 0; z < 512; ++z)
                    for (int x = 0; x < 512; ++x)
                    {
                        // Local map cell of this patch cell: world + 256.
                        const int lx = 512 * px - 16384 + x + 256;
                        const int lz = 512 * pz - 16384 + z + 256;
                        // Cells outside the maze are left unfilled. In patch 31, x = 256 is the
                        // first to fall inside, at maze column 0; in patch 32, x = 255 is the
                        // last, at column 511.
                        if (lx >= 0 && lz >= 0 && lx < kSize && lz < kSize && Maze()[size_t(lz * kSize + lx)])
                            image.Fill(0xF, x, z, x, z, true);
                    }
                const std::string bytes = image.ToBytes(px, pz);
                made->InsertPatch(px, pz, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            }
        return made;
    }();
    return *manager;
}

// Entries 0 to 3 are straight moves and 4 to 7 diagonal ones. The search tells them apart by move
// >= 4, so the order matters, and both tables must be changed together.
constexpr int kDx[8] = {1, -1, 0, 0, 1, -1, 1, -1};
constexpr int kDz[8] = {0, 0, 1, -1, 1, -1, -1, 1};

// Textbook A*: lazy deletion, re-push on a cheaper cost, closed once popped.
int TextbookSearch(const std::vector<uint8_t>& blocked, int start, int goal)
{
    // Ten per cell of Manhattan distance. One diagonal step would be estimated at 20 but cost 14,
    // yet no diagonal is possible in this maze, so the estimate never exceeds the true cost and
    // the result is the shortest path.
    const auto estimate = [goal](int cell) {
        return 10 * (std::abs(cell % kSize - goal % kSize) + std::abs(cell / kSize - goal / kSize));
    };
    std::vector<int> cost(blocked.size(), 1 << 30);
    std::vector<uint8_t> closed(blocked.size(), 0);
    using TEntry = std::pair<int, int>; // f, cell
    // std::greater turns the queue into a min-heap: the lowest f comes out first, and equal ones
    // by lower cell index.
    std::priority_queue<TEntry, std::vector<TEntry>, std::greater<TEntry>> open;
    cost[size_t(start)] = 0;
    open.push({estimate(start), start});
    while (!open.empty())
    {
        const int cell = open.top().second;
        open.pop();
        // A cell can be queued several times; the first pop has the lowest f, and later entries
        // for it are stale.
        if (closed[size_t(cell)])
            continue;
        closed[size_t(cell)] = 1;
        // Tested when the goal is popped and not when it is first reached, because only then is
        // its cost final.
        if (cell == goal)
            return cost[size_t(cell)];
        const int x = cell % kSize, z = cell / kSize;
        for (int move = 0; move < 8; ++move)
        {
            const int nx = x + kDx[move], nz = z + kDz[move];
            // The range tests come first, so the map is never indexed outside its bounds.
            if (nx < 0 || nz < 0 || nx >= kSize || nz >= kSize || blocked[size_t(nz * kSize + nx)])
                continue;
            // A diagonal needs both cells beside it open. Any 2 x 2 block of the maze contains a
            // cell with two even coordinates, which is always wall, so this rejects every diagonal
            // that gets here.
            if (move >= 4 && (blocked[size_t(z * kSize + nx)] || blocked[size_t(nz * kSize + x)]))
                continue;
            const int next = nz * kSize + nx;
            const int g = cost[size_t(cell)] + (move >= 4 ? 14 : 10);
            if (g < cost[size_t(next)])
            {
                cost[size_t(next)] = g;
                open.push({g + estimate(next), next});
            }
        }
    }
    return -1;
}

// Adds up the cost of a path given by its turning points. Each leg must be straight or an exact
// diagonal, since a diagonal is priced by dx alone: (1, 1) to (1, 5) to (4, 8) costs 40 + 42 = 82.
// Fewer than two cells cost 0.
int CornerCost(const std::vector<int>& cells)
{
    int total = 0;
    for (size_t i = 1; i < cells.size(); ++i)
    {
        const int dx = std::abs(cells[i] % kSize - cells[i - 1] % kSize);
        const int dz = std::abs(cells[i] / kSize - cells[i - 1] / kSize);
        total += dx && dz ? 14 * dx : 10 * (dx + dz);
    }
    return total;
}

// Returns seconds on a clock that never goes back. The std::function adds one indirect call per
// run, the same for all three searches.
double TimeOf(const std::function<void()>& run)
{
    const auto begin = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void MazePathSearch(benchmark::State& state)
{
    // The first call builds the maze and the patches, so it has to stay ahead of the timed loop.
    CAIPatchManager& manager = MazeManager();
    const uint8_t* map = manager.BuildLocalMap(0, CVector3f()).cells;
    // Cells (1, 1) and (509, 509), the first and the last room, in opposite corners of the maze.
    const int start = 1 * kSize + 1;
    const int goal = (kSize - 3) * kSize + (kSize - 3);
    double times[3] = {};
    int costs[2] = {};
    std::vector<SAIPathPoint> path;
    for (auto _ : state)
    {
        times[0] += TimeOf([&] {
            // The centres of the same two cells in world units: -254.5 + 256 = 1.5 lies in cell 1
            // and 253.5 + 256 = 509.5 in cell 509.
            manager.FindPath(0, CVector3f(-254.5f, 210.0f, -254.5f), CVector3f(253.5f, 210.0f, 253.5f), path);
        });
        // Declared outside the timed call so that the result survives for the cost check and its
        // destruction is not measured.
        NAIPatchGrid::SSearchResult search;
        times[1] += TimeOf([&] { search = NAIPatchGrid::FindCornerCells(map, start, goal); });
        times[2] += TimeOf([&] { costs[1] = TextbookSearch(Maze(), start, goal); });
        // -1 matches what TextbookSearch returns when there is no route, so the two costs can be
        // compared directly.
        costs[0] = search.found ? CornerCost(search.cells) : -1;
        // Ratios are worth reporting only if both searches solved the same problem. The manager's
        // path is checked just for having two points; its cost is not compared. The loop has to be
        // left after SkipWithError.
        if (path.size() < 2 || costs[0] != costs[1])
        {
            state.SkipWithError("the searches disagree");
            return;
        }
    }
    // Both sums cover the same passes, so the number of iterations cancels out.
    state.counters["find_path_over_textbook"] = times[0] / times[2];
    state.counters["search_over_textbook"] = times[1] / times[2];
    state.counters["path_cost"] = costs[0];
    state.counters["textbook_cost"] = costs[1];
    state.counters["path_points"] = double(path.size());
}

class CForest final : public NSteeringProbes::IProbeWorld
{
public:
    CForest()
    {
        // A fixed seed gives the same 50 trees on every run.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> place(-10.0f, 10.0f);
        for (int i = 0; i < 50; ++i)
        {
            NSteeringProbes::STree tree;
            tree.position = CVector3f(place(random), 210.0f, place(random));
            tree.trunkRadius = 0.3f;
            tree.top = 12.0f;
            // Runs from 10 to 59, so every tree has a distinct, non-zero identity.
            tree.identity = uintptr_t(i + 10);
            trees.push_back(tree);
        }
    }
    const IAITerrain& GetTerrain() const override { return terrain; }
    void ForEachTree(const CVector3f& boxMin, const CVector3f& boxMax,
                     const std::function<bool(const NSteeringProbes::STree&)>& visit) const override
    {
        // Tests only the trunk's centre, and only in x and z, with the box edges included. A false
        // from visit ends the walk early.
        for (const NSteeringProbes::STree& tree : trees)
            if (tree.position.x >= boxMin.x && tree.position.x <= boxMax.x && tree.position.z >= boxMin.z &&
                tree.position.z <= boxMax.z && !visit(tree))
                return;
    }
    // No models and no characters, so the probe's time goes into the trees and the flat terrain.
    void ForEachModel(const CVector3f&, float,
                      const std::function<void(const NSteeringProbes::SModelSphere&)>&) const override
    {
    }
    void ForEachCharacter(const std::function<void(const NSteeringProbes::SCharacter&)>&) const override {}
    // A constant keeps every probe identical from one call to the next.
    int Random() const override { return 0; }

    CBenchTerrain terrain;
    std::vector<NSteeringProbes::STree> trees;
};

void CombinedProbeInForest(benchmark::State& state)
{
    const CForest forest;
    NSteeringProbes::SProbeInput input;
    // Starts two units outside the forest's edge at x = -10 and looks along +x. With a length of
    // 15 it reaches about x = 3, past the middle of the trees.
    input.position = CVector3f(-12.0f, 210.0f, 0.3f);
    input.direction = CVector3f(1.0f, 0.0f, 0.0f);
    input.length = 15.0f;
    input.width = 1.2f;
    input.startOffset = -0.7f;
    input.maxWaterDepth = 0.5f;
    int hits = 0;
    for (auto _ : state)
    {
        const NSteeringProbes::SProbeResult result =
            NSteeringProbes::CombinedProbe(forest, input, NSteeringProbes::SProbeSwitches());
        hits += result.side != 0;
        benchmark::DoNotOptimize(result);
    }
    // The input never changes, so one flag is enough: it tells whether the timed probe met an
    // obstacle or ran free.
    state.counters["hit"] = hits > 0 ? 1 : 0;
}
} // namespace

BENCHMARK(MazePathSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(CombinedProbeInForest)->Unit(benchmark::kMicrosecond);
