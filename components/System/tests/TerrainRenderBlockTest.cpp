/*
 * Builds terrain render blocks from hand-made split trees and height functions and compares their
 * vertices, index lists and draw ranges with counts worked out by hand. A test takes the corners
 * of a cell, passes them with a mesh and a height function to Init, then reads the block back.
 * Vertex x and z run from 0 to 64 across a cell, whatever its level. The last tests cover the
 * pieces chosen at draw time: the runs of quadrants left by a children mask, and the index lists
 * that blocks of levels 4 to 6 share.
 */
#include "System/Landscape/TerrainRenderBlock.h"
#include "System/Landscape/TerrainData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
using NGraphicsEngine::CTerrainRenderBlock;
using namespace NTerrainRender;

// The minimum corner of a cell of a level.
void CellBox(int level, int x, int z, float min[3], float max[3])
{
    // A cell of level n is 2^n metres wide, counted from -16384. Level 3, cell 2048 gives -16384 +
    // 8 * 2048 = 0, so that cell starts at the world's origin.
    const float size = float(1 << level);
    min[0] = -16384.0f + size * float(x);
    min[1] = 0.0f;
    min[2] = -16384.0f + size * float(z);
    max[0] = min[0] + size;
    max[1] = 0.0f;
    max[2] = min[2] + size;
}

STerrainMeshData FullMesh(int depth)
{
    STerrainMeshData mesh;
    mesh.BuildFull(depth);
    return mesh;
}

// Curved enough over the child's 2 m steps to outlast the height codes.
float Curved(float x, float z, uint32_t) { return 300.0f + 2.0f * (x - 16.0f) * (x - 16.0f) + 3.0f * z * z; }
} // namespace

TEST(TerrainRenderBlock, UniformDepthSixNodeHasNinetySixIndicesPerQuadrant)
{
    const STerrainMeshData mesh = FullMesh(6);
    float min[3], max[3];
    CellBox(3, 2048, 2048, min, max);
    CTerrainRenderBlock block;
    block.Init(min, max, 3, nullptr, mesh, nullptr, [](float, float, uint32_t) { return 250.0f; });
    ASSERT_EQ(block.GetIndices().size(), 384u);
    // The ends are running totals and exclusive: quadrant 1 covers indices 96 to 191.
    const uint16_t* ends = block.GetQuadrantEnds();
    EXPECT_EQ((std::array<uint16_t, 4>{ends[0], ends[1], ends[2], ends[3]}),
              (std::array<uint16_t, 4>{96, 192, 288, 384}));
    // Every quadrant list holds only triangles of its own quadrant.
    for (int q = 0; q < 4; ++q)
        for (int i = q ? ends[q - 1] : 0; i < ends[q]; ++i)
        {
            const STerrainVertex& v = block.GetVertices()[block.GetIndices()[size_t(i)]];
            // Bit 0 of q stands for the upper x half and bit 1 for the upper z half, split at 32.
            // Quadrant 3 must therefore have both x and z at 32 or more.
            EXPECT_EQ(v.x >= 32 || (q & 1) == 0, true) << "quadrant " << q;
            EXPECT_EQ(v.z >= 32 || (q & 2) == 0, true) << "quadrant " << q;
        }
}

TEST(TerrainRenderBlock, FlatPatchBoxShrinksToItsHeight)
{
    const STerrainMeshData mesh = FullMesh(8);
    float min[3], max[3];
    CellBox(7, 128, 128, min, max);
    CTerrainRenderBlock block;
    // The box goes in with y from 0 to 0, so 412.5 can only come from the height function.
    block.Init(min, max, 7, nullptr, mesh, nullptr, [](float, float, uint32_t) { return 412.5f; });
    EXPECT_FLOAT_EQ(block.GetBoxMin()[1], 412.5f);
    EXPECT_FLOAT_EQ(block.GetBoxMax()[1], 412.5f);
    EXPECT_EQ(block.GetBoxMin()[0], min[0]);
    // Init gets corners and a level but no cell number; 128 follows from (0 + 16384) / 128.
    EXPECT_EQ(block.GetCellX(), 128);
    for (const STerrainVertex& v : block.GetVertices())
    {
        EXPECT_EQ(v.height, HeightCode(412.5f));
        EXPECT_EQ(v.parentHeight, v.height) << "a plane morphs onto itself";
    }
}

TEST(TerrainRenderBlock, ChildVerticesMorphOnlyWhereTheParentDoesNotSplit)
{
    const STerrainMeshData mesh = FullMesh(8);
    float pmin[3], pmax[3], cmin[3], cmax[3];
    CellBox(5, 512, 512, pmin, pmax);
    // The parent spans x and z from 0 to 32. The child starts at x = -16384 + 16 * 1025 = 16 and z
    // = 0, so it is one quarter of that parent.
    CellBox(4, 1025, 1024, cmin, cmax);
    CTerrainRenderBlock parent;
    parent.Init(pmin, pmax, 5, nullptr, mesh, nullptr, Curved);
    CTerrainRenderBlock child;
    // The sixth argument is the parent's mesh. Parent and child have the same uniform depth here,
    // so one object serves both.
    child.Init(cmin, cmax, 4, &parent, mesh, &mesh, Curved);
    int fixed = 0;
    int moving = 0;
    for (const STerrainVertex& v : child.GetVertices())
    {
        // The parent's uniform mesh has a vertex every 4 of its units: every
        // 8 of the child's.
        const bool inParent = v.x % 8 == 0 && v.z % 8 == 0;
        if (inParent)
        {
            EXPECT_EQ(v.parentHeight, v.height) << v.x << "," << v.z;
            ++fixed;
        }
        else if (v.parentHeight != v.height)
        {
            ++moving;
        }
    }
    EXPECT_EQ(fixed, 9 * 9);
    // Of the child's 17 * 17 = 289 vertices, 81 lie on the parent's grid, which leaves 208 that
    // can move.
    EXPECT_GT(moving, 100);
    // Without the parent every split morphs toward the triangle it splits.
    CTerrainRenderBlock alone;
    alone.Init(cmin, cmax, 4, nullptr, mesh, nullptr, Curved);
    int aloneFixed = 0;
    for (const STerrainVertex& v : alone.GetVertices())
        aloneFixed += v.parentHeight == v.height ? 1 : 0;
    EXPECT_LT(aloneFixed, fixed);
}

TEST(TerrainRenderBlock, BrokenNodesAreDrawnAsTheUniformMesh)
{
    float min[3], max[3];
    CellBox(7, 100, 100, min, max);
    STerrainMeshData cut;
    CBitArray bits;
    bits.Resize(3);
    bits.Set(0, 1);
    const uint16_t counts[4] = {};
    cut.Set(bits, counts);
    STerrainMeshData tooDeep = FullMesh(13);
    // Ten values are far too few for the 289 vertices of the uniform mesh.
    STerrainMeshDataLow fewValues;
    fewValues.BuildFull(8);
    fewValues.SetValues(std::vector<uint16_t>(10, 1000));
    struct SCase
    {
        const char* name;
        const STerrainMeshData* mesh;
        int level;
    } cases[] = {
        {"bits end early", &cut, 7}, {"split below the grid", &tooDeep, 7}, {"few values", &fewValues, 10}};
    for (const SCase& c : cases)
    {
        CellBox(c.level, 10, 10, min, max);
        CTerrainRenderBlock block;
        block.Init(min, max, c.level, nullptr, *c.mesh, nullptr,
                   [](float, float, uint32_t) { return 500.0f; });
        EXPECT_EQ(block.GetVertices().size(), 17u * 17u) << c.name;
        // 16 * 16 squares of two triangles make 512 triangles, or 1536 indices.
        EXPECT_EQ(block.GetIndices().size(), 1536u) << c.name;
    }
}

TEST(TerrainRenderBlock, QuadrantRunsPerChildrenMask)
{
    struct SCase
    {
        int mask;
        std::vector<std::pair<int, int>> runs;
    } cases[] = {
        {0, {{0, 3}}}, {2, {{0, 0}, {2, 3}}}, {5, {{1, 1}, {3, 3}}}, {10, {{0, 0}, {2, 2}}}, {15, {}}};
    for (const SCase& c : cases)
    {
        int runs[4][2];
        const int count = QuadrantRuns(c.mask, runs);
        std::vector<std::pair<int, int>> got;
        for (int r = 0; r < count; ++r)
            got.emplace_back(runs[r][0], runs[r][1]);
        EXPECT_EQ(got, c.runs) << "mask " << c.mask;
    }
    EXPECT_EQ(DrawMask(3, 15, false), 0) << "level 3 always draws everything";
    EXPECT_EQ(DrawMask(4, 15, false), 15);
    EXPECT_EQ(DrawMask(10, 15, true), 0) << "level 10 fills the reflection";
    EXPECT_EQ(DrawMask(10, 15, false), 15);
    EXPECT_EQ(DepthMask(9, 15, true), 0);
    EXPECT_EQ(DepthMask(9, 15, false), 15);
}

TEST(TerrainRenderBlock, SharedListsStitchTheEdgesTowardCoarserNeighbours)
{
    // A list's index is parity + 2 * variant: variant 0 is the plain mesh, 1 to 4 have one
    // stitched edge and 5 to 8 have two. Stitching an edge turns 16 steps into 8 and so loses 8
    // triangles, or 24 indices: 1536, 1512, 1488.
    const auto& lists = GetSharedLists();
    for (int parity = 0; parity < 2; ++parity)
    {
        EXPECT_EQ(lists[size_t(parity)].indices.size(), 1536u);
        for (int v = 1; v <= 4; ++v)
            EXPECT_EQ(lists[size_t(parity + 2 * v)].indices.size(), 1512u) << "edge variant " << v;
        for (int v = 5; v <= 8; ++v)
            EXPECT_EQ(lists[size_t(parity + 2 * v)].indices.size(), 1488u) << "corner variant " << v;
        for (const SSharedList& list : lists)
            EXPECT_EQ(list.ends[3], list.indices.size());
    }
    // The -z edge keeps only every other edge vertex.
    const STerrainMeshData mesh = FullMesh(8);
    SMeshBuild build;
    // The walk with parity 0 must number its vertices as the shared lists do, because list 2
    // (parity 0, variant 1) is looked up in them.
    ASSERT_TRUE(WalkTerrainMesh(mesh, 0, nullptr, build));
    std::set<int> edgeX;
    for (uint16_t i : lists[2].indices)
        if (build.vertices[i].z == 0)
            edgeX.insert(build.vertices[i].x);
    EXPECT_EQ(edgeX.size(), 9u);
    for (int x : edgeX)
        EXPECT_EQ(x % 8, 0);
}

TEST(TerrainRenderBlock, MiddleLevelsDrawTheSharedListOfTheirVariant)
{
    const STerrainMeshData mesh = FullMesh(8);
    float min[3], max[3];
    const int cx = 600, cz = 700; // the camera's level-5 cell
    CellBox(5, cx - 3, cz + 3, min, max);
    CTerrainRenderBlock block;
    block.Init(min, max, 5, nullptr, mesh, nullptr, [](float, float, uint32_t) { return 100.0f; });
    EXPECT_TRUE(block.GetIndices().empty()) << "levels 4..6 keep no list of their own";
    int list = -1, start = -1, count = -1;
    // Quadrants 0 to 3 ask for the whole list. The cell lies at (-3, +3) from the camera's, which
    // is variant 7 in the table below.
    block.GetDrawRange(0, 3, cx, cz, list, start, count);
    EXPECT_EQ(list, block.GetParity() + 2 * 7);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(count, 1488);
    block.GetDrawRange(2, 3, cx, cz, list, start, count);
    EXPECT_EQ(start + count, 1488);
    EXPECT_GT(start, 0);

    const struct
    {
        int dx, dz, variant;
    } variants[] = {{0, 0, 0},   {0, -3, 1}, {0, 3, 2},  {-3, 0, 3}, {3, 0, 4},
                    {-3, -3, 5}, {3, -3, 6}, {-3, 3, 7}, {3, 3, 8},  {2, -2, 0}};
    // An offset of 3 picks a stitched variant while (2, -2) still gets the plain list; parity 1
    // makes all these numbers odd.
    for (const auto& v : variants)
        EXPECT_EQ(SharedListNumber(1, v.dx, v.dz), 1 + 2 * v.variant) << v.dx << "," << v.dz;
}
