#pragma once
#include <cstdint>
#include <vector>

class CBitArray;

// The walk over a node's two triangle trees that makes its vertices, shared
// by the renderer and by the tools that write vertex heights: vertex i of a
// node is the i-th vertex this walk makes.
namespace NTerrainMeshWalk
{
constexpr int kGridSize = 64; // grid units per node side; 65 x 65 vertex positions

struct SVertex
{
    int x = 0; // 0..64
    int z = 0;
};

struct SResult
{
    std::vector<SVertex> vertices;   // the four corners first, then the split midpoints
    std::vector<uint16_t> triangles; // three vertex numbers per leaf, in walk order
};

// parity = (node x + node z) & 1 chooses the diagonal that splits the square:
// 0 from (0, 0) to (64, 64), 1 from (64, 0) to (0, 64). False when the bits
// end inside a tree, or a split falls below one grid unit.
bool Walk(const CBitArray& bits, int parity, SResult& result);
} // namespace NTerrainMeshWalk
