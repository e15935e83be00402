/*
 * Turns a node's split bits into a vertex list and a triangle list. Walk numbers the four corners,
 * then runs WalkTree on the two root triangles. Both trees read on from the same bit cursor, so
 * the second starts where the first ended, and both share one position grid, so a midpoint on
 * their common diagonal gets one number.
 */
#include "System/Landscape/TerrainMeshWalk.h"

#include "Base/BitArray.h"

#include <array>

namespace NTerrainMeshWalk
{
namespace
{
struct STriangle
{
    uint16_t apex;
    uint16_t left;
    uint16_t right;
};

class CWalker
{
public:
    CWalker(const CBitArray& bits, SResult& result) : m_bits(bits), m_result(result) { m_grid.fill(-1); }

    // Gives the position its existing number or the next free one, so triangles on both sides of a
    // split edge use one vertex.
    uint16_t AddVertex(int x, int z)
    {
        int32_t& number = m_grid[x + (kGridSize + 1) * z];
        if (number < 0)
        {
            number = static_cast<int32_t>(m_result.vertices.size());
            m_result.vertices.push_back({x, z});
        }
        return static_cast<uint16_t>(number);
    }

    // Pre-order: a split pushes its right half first so that the left half
    // comes next.
    bool WalkTree(const STriangle& root)
    {
        std::vector<STriangle> stack{root};
        while (!stack.empty())
        {
            const STriangle t = stack.back();
            stack.pop_back();
            if (m_next >= m_bits.GetCount())
                return false;
            if (m_bits.Get(m_next++) == 0)
            {
                m_result.triangles.insert(m_result.triangles.end(), {t.apex, t.left, t.right});
                continue;
            }
            const SVertex& l = m_result.vertices[t.left];
            const SVertex& r = m_result.vertices[t.right];
            // An odd sum has no whole midpoint: from x 3 to x 4 the sum is 7.
            if (((l.x + r.x) & 1) || ((l.z + r.z) & 1))
                return false;
            // l and r refer into the vertex vector, which AddVertex may grow: don't use them after
            // this call.
            const uint16_t middle = AddVertex((l.x + r.x) / 2, (l.z + r.z) / 2);
            stack.push_back({middle, t.right, t.apex});
            stack.push_back({middle, t.apex, t.left});
        }
        return true;
    }

private:
    const CBitArray& m_bits;
    SResult& m_result;
    std::array<int32_t, (kGridSize + 1) * (kGridSize + 1)> m_grid;
    uint32_t m_next = 0;
};
} // namespace

bool Walk(const CBitArray& bits, int parity, SResult& result)
{
    result.vertices.clear();
    result.triangles.clear();
    CWalker walker(bits, result);
    const uint16_t c00 = walker.AddVertex(0, 0);
    const uint16_t c10 = walker.AddVertex(kGridSize, 0);
    const uint16_t c01 = walker.AddVertex(0, kGridSize);
    const uint16_t c11 = walker.AddVertex(kGridSize, kGridSize);
    if ((parity & 1) == 0)
        return walker.WalkTree({c10, c11, c00}) && walker.WalkTree({c01, c00, c11});
    return walker.WalkTree({c00, c10, c01}) && walker.WalkTree({c11, c01, c10});
}
} // namespace NTerrainMeshWalk
