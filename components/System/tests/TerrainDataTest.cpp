/*
 * Checks the terrain meshes, which are stored as bits of binary triangle trees, and the walk that
 * turns those bits into vertices and indices. World bytes come from NTerrainTool, ReadGlobal
 * parses them, and GetMeshData then picks a loaded node or falls back to a built-in mesh. Values
 * of a node belong to the walk's vertices by position in the list, so the walk's order is part of
 * the data format.
 */
#include "LandscapeTestSupport.h"
#include "TerrainTool.h"

#include "Base/Stream.h"
#include "System/Landscape/TerrainMeshWalk.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
TEST(TerrainData, BuiltInMeshesAreFullTrees)
{
    // Two full trees of depth d hold 2^(d+2) - 2 bits, one for each node, leaves included. Depth 2
    // gives 14 bits and 8 leaves, so 24 indices, 6 in each quadrant.
    const struct
    {
        int depth;
        uint32_t bits;
        uint16_t quadrant;
    } cases[] = {{6, 254, 96}, {8, 1022, 384}, {2, 14, 6}};
    SLandscapeParts parts;
    const STerrainMeshData* meshes[] = {&parts.data->GetMeshA(), &parts.data->GetMeshB(),
                                        &parts.data->GetMeshC()};
    for (int m = 0; m < 3; ++m)
    {
        EXPECT_EQ(meshes[m]->GetBits().GetCount(), cases[m].bits) << cases[m].depth;
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(meshes[m]->GetQuadrantCount(q), cases[m].quadrant);
        NTerrainMeshWalk::SResult walk;
        ASSERT_TRUE(NTerrainMeshWalk::Walk(meshes[m]->GetBits(), 0, walk));
        EXPECT_EQ(walk.triangles.size(), 4u * cases[m].quadrant) << "three indices per leaf";
    }
}

TEST(TerrainData, MeshLevelsAndNodes)
{
    SLandscapeParts parts;
    // This is a const view of the same object that ReadGlobal fills further down, so the lookups
    // before and after loading can be compared.
    const CTerrainData& data = *parts.data;
    EXPECT_EQ(&data.GetMeshData(15, 0, 0), &data.GetMeshC());
    // Level 3 answers with mesh A whatever the node coordinates are, even negative ones.
    EXPECT_EQ(&data.GetMeshData(3, 77, -5), &data.GetMeshA());
    EXPECT_EQ(&data.GetMeshData(5, 0, 0), &data.GetMeshB());
    // Before the world file every level 7..14 gets mesh B.
    EXPECT_EQ(&data.GetMeshData(12, 1, 1), &data.GetMeshB());

    std::vector<uint8_t> world = NTerrainTool::BuildWorldFile();
    // The meshes begin after 8 bytes and a 512 by 512 grid of two-byte values, at byte 524296.
    const size_t meshStart = 8 + 2 * 512 * 512;
    NLibrary::CRamStream stream(static_cast<const void*>(world.data() + meshStart), world.size() - meshStart);
    ASSERT_TRUE(parts.data->ReadGlobal(stream));
    EXPECT_EQ(data.GetLevelValue(10), NTerrainTool::kNodeDepth);
    EXPECT_EQ(&data.GetMeshData(12, 1, 1), data.GetNode(12, 1, 1));
    EXPECT_EQ(&data.GetMeshData(10, 32, 0), &data.GetMeshB()) << "x outside 0..31";
    // GetNode reports a bad coordinate with null, whereas GetMeshData above replaces it with mesh
    // B and still returns a mesh.
    EXPECT_EQ(data.GetNode(10, 32, 0), nullptr);
    // Level 8 node (17, 5) is node 3 of patch (8, 2); empty until that patch arrives.
    EXPECT_EQ(data.GetNode(8, 17, 5), &data.GetPatchAt(8, 2).GetNode(8, 3));
    // Both 17 and 5 are odd, so the node is 1 + 2 * 1 = 3 within its patch. It has an address
    // already, but while it is empty the lookup gives mesh B.
    EXPECT_EQ(&data.GetMeshData(8, 17, 5), &data.GetMeshB());
}

TEST(TerrainData, ShortOrHostileWorldMeshesCountAsNotLoaded)
{
    std::vector<uint8_t> world = NTerrainTool::BuildWorldFile();
    const size_t meshStart = 8 + 2 * 512 * 512;
    std::vector<uint8_t> hostile = world;
    hostile[meshStart + 64 + 4 * 32 + 12 + 1] = 0xFF; // the first node's value count
    // The first input ends 10 bytes early; the second has its full length, so only the count can
    // make it fail.
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>(world.begin(), world.end() - 10), hostile})
    {
        SLandscapeParts parts;
        NLibrary::CRamStream stream(static_cast<const void*>(bytes.data() + meshStart),
                                    bytes.size() - meshStart);
        EXPECT_FALSE(parts.data->ReadGlobal(stream));
        EXPECT_FALSE(parts.data->IsGlobalDataLoaded());
        EXPECT_EQ(&parts.data->GetMeshData(14, 0, 0), &parts.data->GetMeshB());
    }
}

TEST(TerrainData, NodeWritesReadBackAndLowValuesFollowTheWalk)
{
    STerrainMeshDataLow node;
    node.BuildFull(NTerrainTool::kNodeDepth);
    NTerrainMeshWalk::SResult walk;
    ASSERT_TRUE(NTerrainMeshWalk::Walk(node.GetBits(), 1, walk));
    ASSERT_EQ(walk.vertices.size(), 17u * 17u);
    // Each value encodes its own vertex. With z at most 64 the codes cannot collide, so a changed
    // order would show after reading back.
    std::vector<uint16_t> values;
    for (const NTerrainMeshWalk::SVertex& v : walk.vertices)
        values.push_back(uint16_t(v.x * 100 + v.z));
    node.SetValues(values);

    std::vector<uint8_t> buffer(8192);
    NLibrary::CRamStream out(static_cast<void*>(buffer.data()), buffer.size());
    ASSERT_TRUE(node.Write(out));
    // The input is limited to the bytes written, so Read cannot lean on the zeros in the rest of
    // the buffer.
    NLibrary::CRamStream in(static_cast<const void*>(buffer.data()), static_cast<size_t>(out.Tell()));
    STerrainMeshDataLow back;
    ASSERT_TRUE(back.Read(in));
    EXPECT_EQ(back.GetBits().GetCount(), node.GetBits().GetCount());
    EXPECT_EQ(back.GetValues(), values);
    EXPECT_EQ(back.Value(4), 100 * walk.vertices[4].x + walk.vertices[4].z);
    // An index past the end gives 0 instead of reading outside the list.
    EXPECT_EQ(back.Value(99999), 0);
}

TEST(TerrainMeshWalk, CornersFirstThenMidpointsForEachDiagonal)
{
    STerrainMeshData full;
    full.BuildFull(12);
    NTerrainMeshWalk::SResult even;
    NTerrainMeshWalk::SResult odd;
    ASSERT_TRUE(NTerrainMeshWalk::Walk(full.GetBits(), 0, even));
    ASSERT_TRUE(NTerrainMeshWalk::Walk(full.GetBits(), 1, odd));
    EXPECT_EQ(full.GetBits().GetCount(), STerrainMeshData::kMaxBitCount);
    EXPECT_EQ(even.vertices.size(), 65u * 65u);
    EXPECT_EQ(even.vertices[3].x, 64);
    EXPECT_EQ(even.vertices[3].z, 64);
    // The first split is the hypotenuse of the first tree: the centre either way,
    // but the second split differs with the diagonal.
    EXPECT_EQ(even.vertices[4].x, 32);
    EXPECT_EQ(odd.vertices[4].x, 32);
    EXPECT_TRUE(even.vertices[5].x != odd.vertices[5].x || even.vertices[5].z != odd.vertices[5].z);

    // One level deeper than the grid holds, or bits that end early: refused.
    STerrainMeshData tooDeep;
    // Depth 12 already gives 2 * 4096 leaves, two for each cell of the 64 by 64 grid, so another
    // split would need points between the grid's own.
    tooDeep.BuildFull(13);
    EXPECT_FALSE(NTerrainMeshWalk::Walk(tooDeep.GetBits(), 0, even));
    CBitArray cut;
    cut.Resize(3);
    // With the first root split, the two trees need at least four bits: that root, its two
    // children and the second root.
    cut.Set(0, 1);
    EXPECT_FALSE(NTerrainMeshWalk::Walk(cut, 0, even));
}
} // namespace
