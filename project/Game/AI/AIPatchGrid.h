#pragma once
#include <cstdint>
#include <vector>

// The 512 x 512 blocked-cell bit maps of the animals' navigation and the
// searches over them. A map is 64 bytes per row, rows in increasing z; cell
// (x, z) is bit x % 8 of byte 64 z + x / 8, a set bit blocks it.
namespace NAIPatchGrid
{
inline constexpr int kSize = 512;
inline constexpr int kRowBytes = kSize / 8;
inline constexpr int kMapBytes = kRowBytes * kSize;
inline constexpr int kOffsetCount = 7977;
// The corner cells a search may keep; a longer path fails.
inline constexpr int kMaxCornerCells = 16384;

inline int CellIndex(int x, int z) { return z * kSize + x; }
inline bool IsBlocked(const uint8_t* map, int x, int z)
{
    return (map[z * kRowBytes + (x >> 3)] >> (x & 7)) & 1;
}
inline void SetBlocked(uint8_t* map, int x, int z, bool blocked)
{
    uint8_t& byte = map[z * kRowBytes + (x >> 3)];
    const uint8_t bit = uint8_t(1u << (x & 7));
    byte = blocked ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}
inline bool IsInside(int x, int z) { return x >= 0 && z >= 0 && x < kSize && z < kSize; }

struct SOffset
{
    int8_t dx;
    int8_t dz;
};
// Every cell offset within octile distance of (39, 34), nearest first; the
// first 9, 25, 121 and 441 end whole groups of equal distance.
const SOffset* GetCellOffsets();

// The nearest free cell to (x, z) among the first `count` offsets; false
// when none is free inside the map.
bool FindFreeCell(const uint8_t* map, int x, int z, int count, int& outX, int& outZ);

// Walks the 4-connected line from a towards b; true at the first blocked
// cell. The end cell is not tested.
bool IsLineBlocked(const uint8_t* map, int ax, int az, int bx, int bz);

struct SSearchResult
{
    bool found = false;
    // The path ran over kMaxCornerCells corners.
    bool overflow = false;
    // Start to goal: the start, every cell where the move changes, the goal.
    std::vector<int> cells;
};

// 8-connected A*: straight 10, diagonal 14 with both neighbouring cells
// free, estimate 10 * (|dx| + |dz|); each cell enters the open list once.
SSearchResult FindCornerCells(const uint8_t* map, int start, int goal);

// Drops corners that a free straight line from an earlier kept one passes.
std::vector<int> PullString(const uint8_t* map, const std::vector<int>& cells);
} // namespace NAIPatchGrid
