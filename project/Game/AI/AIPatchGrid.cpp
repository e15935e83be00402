/*
 * Searches a square grid of free and blocked cells for paths and for nearby free cells. The path
 * search spreads in eight directions from a heap ordered by cost plus estimate, then walks back
 * from the goal and keeps only the cells where the direction changes. String pulling shortens such
 * a list by dropping corners that a free straight line can bypass. The free cell lookup walks a
 * table of offsets sorted by distance, built once on first use.
 */
#include "Game/AI/AIPatchGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace NAIPatchGrid
{
namespace
{
constexpr double kDiagonalWeight = 1.4142135623730951 - 1.0;

// The shorter side is covered by diagonal steps and the rest by straight ones, so (3, 1) gives 3 +
// 0.414 = 3.414.
double Octile(int a, int b)
{
    const int high = std::max(std::abs(a), std::abs(b));
    const int low = std::min(std::abs(a), std::abs(b));
    return high + kDiagonalWeight * low;
}

// Groups of equal distance are the sign and swap variants of one (low, high)
// pair; the axis pairs of 1 and 2 cells lead with x, later ones with z. The
// order inside a group only picks among equally near cells.
void AppendGroup(std::vector<SOffset>& out, int low, int high)
{
    // The narrowing is lossless because BuildOffsets admits no offset beyond 53 cells.
    auto add = [&out](int dx, int dz) { out.push_back({int8_t(dx), int8_t(dz)}); };
    if (high == 0)
        add(0, 0);
    else if (low == 0 && high <= 2)
    {
        add(high, 0), add(-high, 0), add(0, high), add(0, -high);
    }
    else if (low == 0)
    {
        add(0, high), add(0, -high), add(high, 0), add(-high, 0);
    }
    else if (low == high)
    {
        add(low, low), add(-low, -low), add(low, -low), add(-low, low);
    }
    else
    {
        // Only here do signs and swap give eight different cells; in the cases above some would
        // coincide and be listed twice.
        add(low, high), add(-low, -high), add(low, -high), add(-low, high);
        add(high, low), add(-high, -low), add(high, -low), add(-high, low);
    }
}

std::vector<SOffset> BuildOffsets()
{
    // The limit is about 53.08, so the loop bound of 64 cuts nothing off, and the small margin
    // keeps rounding from excluding the outermost pair. FindFreeCell reads up to kOffsetCount
    // entries, so the table must not become shorter than that.
    const double limit = Octile(39, 34) + 1e-9;
    struct SGroup
    {
        double distance;
        int low;
        int high;
    };
    std::vector<SGroup> groups;
    for (int high = 0; high <= 64; ++high)
        for (int low = 0; low <= high; ++low)
            if (Octile(high, low) <= limit)
                groups.push_back({Octile(high, low), low, high});
    // No two groups share a distance, because the diagonal weight is irrational and the sides are
    // small integers; the unstable sort therefore still gives one fixed order.
    std::sort(groups.begin(), groups.end(),
              [](const SGroup& a, const SGroup& b) { return a.distance < b.distance; });
    std::vector<SOffset> offsets;
    offsets.reserve(kOffsetCount);
    for (const SGroup& group : groups)
        AppendGroup(offsets, group.low, group.high);
    return offsets;
}

// Move codes and their steps; diagonals last.
constexpr int kMoveDx[8] = {1, -1, 0, 0, 1, -1, 1, -1};
// Read together with kMoveDx: code 4 is (1, 1) and code 6 is (1, -1). The search takes codes from
// 4 up as diagonal and stores them in three bits, so the order and the count of eight must hold.
constexpr int kMoveDz[8] = {0, 0, 1, -1, 1, -1, -1, 1};

struct SOpenEntry
{
    int32_t cell;
    int32_t g;
    int32_t f;
};
struct SOpenOrder
{
    // The standard heap keeps its largest element on top; the reversed comparison brings the
    // smallest f there.
    bool operator()(const SOpenEntry& a, const SOpenEntry& b) const { return a.f > b.f; }
};

// Counts straight steps only. For 3 cells by 2 it gives 50, though two diagonals and one straight
// step cost 38, so the route found is not necessarily the cheapest.
int Estimate(int cell, int goal)
{
    return 10 * (std::abs(cell % kSize - goal % kSize) + std::abs(cell / kSize - goal / kSize));
}
} // namespace

const SOffset* GetCellOffsets()
{
    static const std::vector<SOffset> offsets = BuildOffsets();
    return offsets.data();
}

bool FindFreeCell(const uint8_t* map, int x, int z, int count, int& outX, int& outZ)
{
    const SOffset* offsets = GetCellOffsets();
    // Keeps the index inside the table. A count of zero or less examines nothing and leaves the
    // outputs untouched.
    count = std::clamp(count, 0, kOffsetCount);
    for (int i = 0; i < count; ++i)
    {
        const int cx = x + offsets[i].dx;
        const int cz = z + offsets[i].dz;
        if (IsInside(cx, cz) && !IsBlocked(map, cx, cz))
        {
            outX = cx;
            outZ = cz;
            return true;
        }
    }
    return false;
}

bool IsLineBlocked(const uint8_t* map, int ax, int az, int bx, int bz)
{
    const int adx = std::abs(bx - ax);
    const int adz = std::abs(bz - az);
    const int sx = bx > ax ? 1 : -1;
    const int sz = bz > az ? 1 : -1;
    int error = adz - adx;
    int x = ax;
    int z = az;
    // Each step moves along one axis and the cell is tested before moving, so the start is tested
    // and the end is not. From (0, 0) to (2, 1) the cells tested are (0, 0), (1, 0) and (1, 1).
    // Equal ends take no steps and count as free.
    for (int step = adx + adz; step > 0; --step)
    {
        if (!IsInside(x, z) || IsBlocked(map, x, z))
            return true;
        if (error < 0)
        {
            x += sx;
            error += 2 * adz;
        }
        else
        {
            z += sz;
            error -= 2 * adx;
        }
    }
    return false;
}

SSearchResult FindCornerCells(const uint8_t* map, int start, int goal)
{
    SSearchResult result;
    constexpr int kCells = kSize * kSize;
    if (start < 0 || goal < 0 || start >= kCells || goal >= kCells)
        return result;
    // Seen and closed bits, the move code in the low three bits.
    constexpr uint8_t kSeen = 0x08;
    constexpr uint8_t kClosed = 0x10;
    std::vector<uint8_t> state(kCells, 0);
    std::vector<SOpenEntry> open;
    open.reserve(4096);
    open.push_back({start, 0, Estimate(start, goal)});
    state[size_t(start)] = kSeen;
    const SOpenOrder order;
    bool reached = false;
    while (!open.empty())
    {
        std::pop_heap(open.begin(), open.end(), order);
        const SOpenEntry current = open.back();
        open.pop_back();
        state[size_t(current.cell)] |= kClosed;
        if (current.cell == goal)
        {
            reached = true;
            break;
        }
        const int x = current.cell % kSize;
        const int z = current.cell / kSize;
        for (int move = 0; move < 8; ++move)
        {
            const int nx = x + kMoveDx[move];
            const int nz = z + kMoveDz[move];
            if (!IsInside(nx, nz) || IsBlocked(map, nx, nz))
                continue;
            const int next = CellIndex(nx, nz);
            // A cell keeps the move and cost it was first reached with, so it enters the heap at
            // most once.
            if (state[size_t(next)] & kSeen)
                continue;
            const bool diagonal = move >= 4;
            // A diagonal step needs both cells beside it free, so a path cannot cut across a
            // blocked corner.
            if (diagonal && (IsBlocked(map, nx, z) || IsBlocked(map, x, nz)))
                continue;
            const int g = current.g + (diagonal ? 14 : 10);
            state[size_t(next)] = uint8_t(kSeen | move);
            open.push_back({next, g, g + Estimate(next, goal)});
            std::push_heap(open.begin(), open.end(), order);
        }
    }
    if (!reached)
        return result;

    // Back from the goal, keeping the cells where the move changes.
    std::vector<int> reversed{goal};
    // Each cell stores the move that led into it, so subtracting that move gives its predecessor.
    // For (0, 0), (1, 1), (2, 1) the stored move changes at (1, 1), which is kept as a corner.
    int cell = goal;
    int previousMove = state[size_t(goal)] & 7;
    while (cell != start)
    {
        const int move = state[size_t(cell)] & 7;
        if (move != previousMove)
        {
            // Testing before adding keeps the list within its limit. Overflow returns with found
            // unset, which sets a route with too many corners apart from no route.
            if (int(reversed.size()) >= kMaxCornerCells)
            {
                result.overflow = true;
                return result;
            }
            reversed.push_back(cell);
            previousMove = move;
        }
        cell = CellIndex(cell % kSize - kMoveDx[move], cell / kSize - kMoveDz[move]);
    }
    // When start and goal are the same cell, the list already holds it and must not repeat it.
    if (reversed.back() != start)
    {
        if (int(reversed.size()) >= kMaxCornerCells)
        {
            result.overflow = true;
            return result;
        }
        reversed.push_back(start);
    }
    result.cells.assign(reversed.rbegin(), reversed.rend());
    result.found = true;
    return result;
}

std::vector<int> PullString(const uint8_t* map, const std::vector<int>& cells)
{
    // There is no middle corner to drop, and an empty list must not reach front() below.
    if (cells.size() <= 2)
        return cells;
    auto blocked = [map](int a, int b) {
        return IsLineBlocked(map, a % kSize, a / kSize, b % kSize, b / kSize);
    };
    std::vector<int> kept{cells.front()};
    size_t anchor = 0;
    size_t next = 1;
    while (next < cells.size())
    {
        // The anchor looks as far ahead as it can. If A sees B but not C, B is kept as the new
        // anchor and C is tested again from there.
        if (!blocked(cells[anchor], cells[next]))
        {
            ++next;
            continue;
        }
        // Neighbouring corners are joined by one straight run; the guard
        // keeps a bad map from stalling the walk.
        anchor = next - 1 > anchor ? next - 1 : next;
        kept.push_back(cells[anchor]);
        if (anchor == next)
            ++next;
    }
    // The loop ends once the last cell is seen, which does not add it, so the end of the path is
    // secured here.
    if (kept.back() != cells.back())
        kept.push_back(cells.back());
    return kept;
}
} // namespace NAIPatchGrid
