/*
 * Checks the patch grid in three stages: the plain grid helpers, the patch manager fed from
 * memory, and the manager fed from disk. Test patches are painted from a predicate on world cells,
 * turned into file bytes, and either handed to InsertPatch or packed into a temporary folder for
 * the streamer. The manager joins the patches around the player into one local map of 512 x 512
 * cells, and path, line and free position queries are judged against it. A path query fails while
 * a patch its map needs is missing, so most tests insert the four central patches first.
 */
#include "Game/AI/AIPatchManager.h"

#include "AI/TerrainTests.h"
#include "AIPatchTool.h"
#include "Base/PathManager.h"
#include "Game/AI/AIPatchGrid.h"
#include "Game/AI/AIPatchResource.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "platform/System/AsyncIo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// Named, not anonymous: the fixtures hold one.
namespace NAIPatchManagerTest
{
// Flat at 210 m.
class CFlatPatchTerrain final : public IAITerrain
{
public:
    // Every expected height below follows from this constant: 210 for positions put on the ground,
    // 211 for path points raised by one metre, and 184 (210 - 26) for the floor of the local map's
    // bounds.
    float GetTerrainHeight(const CVector3f&) const override { return 210.0f; }
    CVector3f GetTerrainNormal(const CVector3f&) const override { return CVector3f(0.0f, 1.0f, 0.0f); }
};
} // namespace NAIPatchManagerTest

using NAIPatchManagerTest::CFlatPatchTerrain;

namespace
{

using WorldCells = std::function<bool(int worldX, int worldZ)>;

// Patch (px, pz) with the cells the predicate blocks, on every layer.
std::string PatchBytes(int px, int pz, const WorldCells& blocked)
{
    NAIPatchTool::CPatchImage image;
    // Patch 32 begins at world cell 0, since 512 * 32 = 16384, and patch 31 covers -512 to -1. The
    // predicate therefore sees world cells, and one predicate can serve several patches.
    const int x0 = 512 * px - 16384;
    const int z0 = 512 * pz - 16384;
    for (int z = 0; z < 512; ++z)
        for (int x = 0; x < 512; ++x)
            if (blocked && blocked(x0 + x, z0 + z))
                image.Fill(0xF, x, z, x, z, true);
    return image.ToBytes(px, pz);
}

// Length of the shortest walk on a grid with diagonal steps: min(a, b) diagonals of sqrt(2) and
// straight steps for the rest. For (1, 2) that is 2 + 0.414 = 2.414.
float Octile(const NAIPatchGrid::SOffset& offset)
{
    const int a = std::abs(offset.dx), b = std::abs(offset.dz);
    return float(std::max(a, b) + (std::sqrt(2.0) - 1.0) * std::min(a, b));
}
} // namespace

// The player stands at the world's centre: the local maps span -256..256 and
// come from patches 31 and 32 in x and z.
class AIPatchManagerTest : public ::testing::Test
{
protected:
    // The reserve is chosen before any patch goes in; the streaming fixture's files lie under
    // reserve_1 for the same number.
    void SetUp() override { manager.SetReserve(1); }

    // Inserts in the order (31, 31), (32, 31), (31, 32), (32, 32), so skip = 3 leaves out patch
    // (32, 32) and -1 leaves out none. A failed ASSERT in here ends only this helper, not the test
    // that called it.
    void InsertAround(const WorldCells& blocked, int skip = -1)
    {
        int index = 0;
        for (int pz = 31; pz <= 32; ++pz)
            for (int px = 31; px <= 32; ++px, ++index)
            {
                if (index == skip)
                    continue;
                const std::string bytes = PatchBytes(px, pz, blocked);
                ASSERT_TRUE(manager.InsertPatch(px, pz, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                bytes.size()));
            }
    }
    const uint8_t* Map() { return manager.BuildLocalMap(0, CVector3f()).cells; }

    NTest::CDiagnostics diagnostics;
    CFlatPatchTerrain terrain;
    // No streamer is passed, so patches reach this manager through InsertPatch alone and a missing
    // one stays pending. It keeps a pointer to the terrain, which is declared earlier and so
    // destroyed later.
    CAIPatchManager manager{&terrain};
    std::vector<SAIPathPoint> path;
};

TEST(AIPatchGrid, OffsetTableOrderAndGroups)
{
    const NAIPatchGrid::SOffset* offsets = NAIPatchGrid::GetCellOffsets();
    // The order among equally long offsets is pinned too, not just the lengths: length 1 starts
    // with (1, 0) but length 3 starts with (0, 3). Sorting again with another tie rule would fail
    // here.
    const int first[30][2] = {{0, 0},  {1, 0}, {-1, 0},  {0, 1},  {0, -1}, {1, 1}, {-1, -1}, {1, -1},
                              {-1, 1}, {2, 0}, {-2, 0},  {0, 2},  {0, -2}, {1, 2}, {-1, -2}, {1, -2},
                              {-1, 2}, {2, 1}, {-2, -1}, {2, -1}, {-2, 1}, {2, 2}, {-2, -2}, {2, -2},
                              {-2, 2}, {0, 3}, {0, -3},  {3, 0},  {-3, 0}, {1, 3}};
    for (int i = 0; i < 30; ++i)
    {
        EXPECT_EQ(offsets[i].dx, first[i][0]) << i;
        EXPECT_EQ(offsets[i].dz, first[i][1]) << i;
    }
    // Neighbours in the table may tie, and their float lengths may differ in the last digits,
    // hence the small tolerance.
    for (int i = 1; i < NAIPatchGrid::kOffsetCount; ++i)
        ASSERT_LE(Octile(offsets[i - 1]), Octile(offsets[i]) + 1e-5f) << i;
    // The search counts end whole groups.
    for (const int count : {9, 25, 121, 441})
        EXPECT_LT(Octile(offsets[count - 1]) + 1e-4f, Octile(offsets[count])) << count;
    EXPECT_NEAR(Octile(offsets[8]), std::sqrt(2.0f), 1e-5f);
    // 11 + sqrt(2) equals 12 + (sqrt(2) - 1), so the farthest offset of a 441 entry search is 12
    // cells one way and 1 the other.
    EXPECT_NEAR(Octile(offsets[440]), 11.0f + std::sqrt(2.0f), 1e-4f);
    const NAIPatchGrid::SOffset last = offsets[NAIPatchGrid::kOffsetCount - 1];
    // The table ends with an offset of 39 cells by 34, a length of about 53.08.
    EXPECT_NEAR(Octile(last), 39.0f + (std::sqrt(2.0f) - 1.0f) * 34.0f, 1e-4f);
}

TEST(AIPatchGrid, LineWalkStopsAtBlockedCellButNotAtTheEnd)
{
    std::vector<uint8_t> map(NAIPatchGrid::kMapBytes, 0);
    NAIPatchGrid::SetBlocked(map.data(), 20, 10, true);
    EXPECT_TRUE(NAIPatchGrid::IsLineBlocked(map.data(), 10, 10, 30, 10));
    // The blocked cell (20, 10) is the end of this line, and the end cell is not tested. A caller
    // that cares about the target cell has to check it separately.
    EXPECT_FALSE(NAIPatchGrid::IsLineBlocked(map.data(), 10, 10, 20, 10));
    EXPECT_FALSE(NAIPatchGrid::IsLineBlocked(map.data(), 10, 11, 30, 11));
}

TEST_F(AIPatchManagerTest, PatchBitsLandAtTheirWorldCells)
{
    // One cell in patch (32, 32) at its column 5, row 7; one in (31, 31).
    InsertAround([](int x, int z) { return (x == 5 && z == 7) || (x == -212 && z == -112); });
    const CAIPatchManager::SLocalMap& map = manager.BuildLocalMap(0, CVector3f());
    EXPECT_EQ(map.originX, -256);
    EXPECT_EQ(map.boundsMin, CVector3f(-256.0f, 184.0f, -256.0f));
    EXPECT_EQ(map.boundsMax, CVector3f(256.0f, 2184.0f, 256.0f));
    // Local index is world cell minus origin: 5 + 256 = 261 and 7 + 256 = 263. The two free
    // neighbours checked next would catch a shift by one cell or swapped axes.
    EXPECT_TRUE(NAIPatchGrid::IsBlocked(map.cells, 261, 263));
    EXPECT_FALSE(NAIPatchGrid::IsBlocked(map.cells, 260, 263));
    EXPECT_FALSE(NAIPatchGrid::IsBlocked(map.cells, 261, 262));
    // The second cell comes from patch (31, 31), where it is column 300, row 400: -212 + 256 = 44
    // and -112 + 256 = 144.
    EXPECT_TRUE(NAIPatchGrid::IsBlocked(map.cells, 44, 144));
    // The border is always blocked.
    for (const int i : {0, 100, 511})
    {
        EXPECT_TRUE(NAIPatchGrid::IsBlocked(map.cells, i, 0));
        EXPECT_TRUE(NAIPatchGrid::IsBlocked(map.cells, i, 511));
        EXPECT_TRUE(NAIPatchGrid::IsBlocked(map.cells, 0, i));
        EXPECT_TRUE(NAIPatchGrid::IsBlocked(map.cells, 511, i));
    }
    // The forced border is one cell wide, so the first inner cell is still free.
    EXPECT_FALSE(NAIPatchGrid::IsBlocked(map.cells, 1, 1));
}

TEST_F(AIPatchManagerTest, OffsetMapFollowsThe32MetreStep)
{
    InsertAround(nullptr);
    const std::string bytes = PatchBytes(32, 32, [](int x, int z) { return x == 40 && z == 3; });
    // Inserting a patch a second time replaces its contents; here the empty (32, 32) from
    // InsertAround gives way to one with a single blocked cell.
    ASSERT_TRUE(manager.InsertPatch(32, 32, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    // Near 300 m east the map starts at 32 m: world (40, 3) is local (8, 259).
    const CAIPatchManager::SLocalMap& map = manager.BuildLocalMap(0, CVector3f(300.0f, 0.0f, 3.0f));
    // Both origins fit rounding towards zero in steps of 32: 300 - 256 = 44 becomes 32, while 3 -
    // 256 = -253 becomes -224 and not -256.
    EXPECT_EQ(map.originX, 32);
    EXPECT_EQ(map.originZ, -224);
    // Patch (33, 31) is missing on that side: the map waits for it.
    EXPECT_TRUE(map.IsEmpty());
    // The patches that are there get copied even though the map is incomplete. World (40, 3) lands
    // at 40 - 32 = 8 and 3 + 224 = 227.
    EXPECT_TRUE(NAIPatchGrid::IsBlocked(map.cells, 8, 227));
    EXPECT_FALSE(NAIPatchGrid::IsBlocked(map.cells, 9, 227));
    // Column 490 is world x = 522, beyond the 511 where patch 32 ends, so it belongs to a patch
    // that was not inserted and reads as blocked.
    EXPECT_TRUE(NAIPatchGrid::IsBlocked(map.cells, 490, 100));
}

TEST_F(AIPatchManagerTest, FreeStraightLineGivesTwoPoints)
{
    InsertAround(nullptr);
    const CVector3f from(10.2f, 210.0f, 10.7f);
    const CVector3f to(40.2f, 211.0f, 50.7f);
    // No BuildLocalMap call comes first: the query builds the map itself when it needs one.
    ASSERT_TRUE(manager.FindPath(0, from, to, path));
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[0].position, from);
    EXPECT_EQ(path[1].position, to);
    EXPECT_NEAR(path[0].direction.x, 0.6f, 1e-5f);
    EXPECT_NEAR(path[0].direction.z, 0.8f, 1e-5f);
    // The ends are 30 m apart in x, 40 m in z and 1 m in height. A length of exactly 50 shows that
    // height is left out; with it the result would be about 50.01.
    EXPECT_FLOAT_EQ(path[0].length, 50.0f);
    // The last point has no segment of its own, so it repeats the direction before it and has
    // length 0.
    EXPECT_EQ(path[1].direction, path[0].direction);
    EXPECT_EQ(path[1].index, 1.0f);
    EXPECT_EQ(path[1].length, 0.0f);
    EXPECT_TRUE(manager.IsLineFree(0, from, to));
}

TEST_F(AIPatchManagerTest, StartOutsideFailsTargetOutsideIsClamped)
{
    InsertAround(nullptr);
    EXPECT_FALSE(manager.FindPath(0, CVector3f(300.0f, 210.0f, 0.0f), CVector3f(), path));
    EXPECT_EQ(manager.GetLastPathFailure(), CAIPatchManager::E_PATH_START_OUTSIDE);
    EXPECT_FALSE(manager.IsLineFree(0, CVector3f(300.0f, 210.0f, 0.0f), CVector3f(0.0f, 210.0f, 0.0f)));
    ASSERT_TRUE(manager.FindPath(0, CVector3f(0.0f, 210.0f, 0.0f), CVector3f(900.0f, 210.0f, -900.0f), path));
    EXPECT_EQ(manager.GetLastPathFailure(), CAIPatchManager::E_PATH_FOUND);
    ASSERT_EQ(path.size(), 2u);
    // The target is pulled to the centre of the outermost cell inside the blocked border: local
    // column 510 gives -256 + 510.5 = 254.5, and local row 1 gives -256 + 1.5 = -254.5.
    EXPECT_FLOAT_EQ(path[1].position.x, 254.5f);
    EXPECT_FLOAT_EQ(path[1].position.z, -254.5f);
}

TEST_F(AIPatchManagerTest, BlockedStartMovesWithinTheFiveByFiveSquare)
{
    struct SCase
    {
        int radius;
        bool found;
    };
    // Radius 1 blocks 3 x 3 cells and leaves the outer ring of the 5 x 5 square free; radius 2
    // blocks the whole square, so no start cell is left.
    for (const SCase c : {SCase{1, true}, SCase{2, false}})
    {
        CAIPatchManager fresh(&terrain);
        fresh.SetReserve(1);
        int index = 0;
        for (int pz = 31; pz <= 32; ++pz)
            for (int px = 31; px <= 32; ++px, ++index)
            {
                const std::string bytes = PatchBytes(px, pz, [c](int x, int z) {
                    return std::abs(x - 10) <= c.radius && std::abs(z - 10) <= c.radius;
                });
                ASSERT_TRUE(
                    fresh.InsertPatch(px, pz, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            }
        // Local cell (266, 266) is world cell (10, 10).
        EXPECT_EQ(fresh.FindPath(0, CVector3f(10.0f, 210.0f, 10.0f), CVector3f(100.0f, 210.0f, 10.0f), path),
                  c.found)
            << "radius " << c.radius;
        EXPECT_EQ(fresh.GetLastPathFailure(),
                  c.found ? CAIPatchManager::E_PATH_FOUND : CAIPatchManager::E_PATH_START_BLOCKED);
        CVector3f position(10.0f, 0.0f, 10.0f);
        // A count of 25 covers the same 5 x 5 square that FindPath searches around a blocked
        // start, so both calls must agree in each case.
        EXPECT_EQ(fresh.FindFreePosition(0, position, 25), c.found);
        if (c.found)
        {
            EXPECT_EQ(position.y, 210.0f);
            // The result is a cell centre. The start cell's centre is 10.5 and the blocked cells
            // reach one cell out, so the nearest free centre is 2 m away on at least one axis,
            // such as 12.5.
            EXPECT_EQ(std::max(std::fabs(position.x - 10.5f), std::fabs(position.z - 10.5f)), 2.0f);
        }
    }
}

TEST_F(AIPatchManagerTest, PathAroundAWallKeepsToFreeLines)
{
    // A wall along x = 0 from z = -200 to 200, open at both ends.
    InsertAround([](int x, int z) { return x == 0 && z >= -200 && z <= 200; });
    const CVector3f from(-20.0f, 210.0f, 0.0f);
    const CVector3f to(20.0f, 210.0f, 0.0f);
    ASSERT_TRUE(manager.FindPath(0, from, to, path));
    ASSERT_GE(path.size(), 3u);
    for (size_t i = 0; i + 1 < path.size(); ++i)
    {
        // Each leg must pass the line test by itself, so that smoothing the path cannot cut
        // through the wall.
        EXPECT_TRUE(manager.IsLineFree(0, path[i].position, path[i + 1].position)) << i;
        EXPECT_EQ(path[i].index, float(i));
        EXPECT_EQ(path[i].position.y == from.y || path[i].position.y == 211.0f, true);
    }
    // A leg that crosses x = 0 beyond the wall's end needs at least one of its own ends beyond |z|
    // = 200, so one such point proves the detour.
    bool roundTheEnd = false;
    for (const SAIPathPoint& point : path)
        roundTheEnd = roundTheEnd || std::fabs(point.position.z) > 200.0f;
    EXPECT_TRUE(roundTheEnd);
}

TEST_F(AIPatchManagerTest, NoDiagonalPassesABlockedCorner)
{
    // A diagonal line of single cells from border to border: only a corner
    // cut could cross it.
    InsertAround([](int x, int z) { return x == z; });
    EXPECT_FALSE(
        manager.FindPath(0, CVector3f(10.0f, 210.0f, -10.0f), CVector3f(-10.0f, 210.0f, 10.0f), path));
    EXPECT_EQ(manager.GetLastPathFailure(), CAIPatchManager::E_PATH_NO_WAY);
    // Start and target are now on the same side of the diagonal. This shows that the failure above
    // came from the barrier and not from the start cell or the map.
    EXPECT_TRUE(manager.FindPath(0, CVector3f(10.0f, 210.0f, -10.0f), CVector3f(30.0f, 210.0f, 1.0f), path));
}

TEST_F(AIPatchManagerTest, MissingNeighbourBlocksItsPartUntilItArrives)
{
    InsertAround(nullptr, 3); // patch (32, 32) missing
    const CAIPatchManager::SLocalMap& map = manager.BuildLocalMap(0, CVector3f());
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_TRUE(NAIPatchGrid::IsBlocked(map.cells, 300, 300));
    EXPECT_FALSE(NAIPatchGrid::IsBlocked(map.cells, 200, 200));
    // Both ends lie in patch (31, 31), which is present, and still the query fails: it waits for
    // the whole map and does not use the part it has.
    EXPECT_FALSE(
        manager.FindPath(0, CVector3f(-10.0f, 210.0f, -10.0f), CVector3f(-20.0f, 210.0f, -10.0f), path));
    // Asked for by the build; once in, the next query builds the map again.
    EXPECT_EQ(manager.GetPendingCount(), 1u);
    const std::string bytes = PatchBytes(32, 32, nullptr);
    ASSERT_TRUE(manager.InsertPatch(32, 32, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(
        manager.FindPath(0, CVector3f(-10.0f, 210.0f, -10.0f), CVector3f(20.0f, 210.0f, 20.0f), path));
    EXPECT_FALSE(manager.GetLocalMap(0).IsEmpty());
}

TEST_F(AIPatchManagerTest, ShortPatchIsRefusedAndLeavesTheSlotWalkable)
{
    // Everything starts out blocked, so a free cell in patch (32, 32) later can only come from the
    // refused insert clearing its slot.
    InsertAround([](int, int) { return true; });
    const std::string full = PatchBytes(32, 32, nullptr);
    const std::string shorter = full.substr(0, CAIPatchManager::kFileSize - 1);
    EXPECT_FALSE(
        manager.InsertPatch(32, 32, reinterpret_cast<const uint8_t*>(shorter.data()), shorter.size()));
    EXPECT_NE(diagnostics.Text().find("131083 bytes"), std::string::npos);
    const CAIPatchManager::SLocalMap& map = manager.BuildLocalMap(0, CVector3f());
    // A failed patch counts as there, with no cell of the earlier file left.
    EXPECT_FALSE(map.IsEmpty());
    EXPECT_FALSE(NAIPatchGrid::IsBlocked(map.cells, 300, 300));
    // The other patches keep their blocked cells, so only the refused patch was cleared.
    EXPECT_TRUE(NAIPatchGrid::IsBlocked(map.cells, 200, 200));
}

// Patch files on disk, loaded through the streamer one at a time.
class AIPatchStreamingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        paths.SetMasterRoot(folder.Path() + "/");
        CPathManager::SetInstance(&paths);
        streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
        DeclareAnimalBehaviourResources();
        factory.RegisterCreators();
    }
    void TearDown() override
    {
        // The fixture's members are destroyed after TearDown, so the global pointers are cleared
        // here while the objects still exist.
        CResourceFactory::SetInstance(nullptr);
        ForgetResourceClass("CAIPatchResource");
        CPathManager::SetInstance(nullptr);
    }
    // The loader reads a name's packed form, with a "z" after it.
    void WritePatch(int px, int pz, const WorldCells& blocked)
    {
        std::string file, error;
        ASSERT_TRUE(NAIPatchTool::PackPatchFile(PatchBytes(px, pz, blocked), file, error)) << error;
        folder.Write(
            "ai/pathfinding/reserve_1/patch_" + std::to_string(px) + "_" + std::to_string(pz) + ".eez", file);
    }
    // Frames until nothing is queued or loading and the neighbourhood is taken.
    bool Settle(CAIPatchManager& manager, const CVector3f& player)
    {
        // The limit of 20000 frames makes a stuck load a failed test instead of an endless one.
        for (int frame = 0; frame < 20000; ++frame)
        {
            streamer.Update();
            NPlatform::SleepEx(1, true);
            manager.Update(player);
            // The first two conditions can hold for a manager that has not started, so the centre
            // neighbour must be there as well.
            if (!manager.IsLoading() && manager.GetPendingCount() == 0 && manager.GetNeighbour(0, 0))
                return true;
        }
        return false;
    }

    NTest::CDiagnostics diagnostics;
    NTest::CTempFolder folder;
    CPathManager paths;
    CResourceStreamer streamer;
    CResourceFactory factory;
    CFlatPatchTerrain terrain;
};

TEST_F(AIPatchStreamingTest, NeighbourhoodStreamsAndMissingFilesFail)
{
    // Eight of the nine files around patch (32, 32) are written and (33, 33) is left out. World
    // cell (5, 7) lies in patch (32, 32), so that is the only file with a blocked cell.
    for (int pz = 31; pz <= 33; ++pz)
        for (int px = 31; px <= 33; ++px)
            if (px != 33 || pz != 33)
                WritePatch(px, pz, [](int x, int z) { return x == 5 && z == 7; });
    CAIPatchManager manager(&terrain, &streamer);
    manager.SetReserve(1);
    const CVector3f player(100.0f, 210.0f, 100.0f); // patch (32, 32)
    ASSERT_TRUE(Settle(manager, player));
    int loaded = 0, failed = 0;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const CAIPatchManager::SPatchSlot* slot = manager.GetNeighbour(dx, dz);
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(slot->x, 32 + dx);
            // This holds for the missing patch too, so the height comes from the terrain and not
            // from the file.
            EXPECT_EQ(slot->boundsMin.y, 210.0f);
            loaded += slot->state == CAIPatchManager::E_LOADED;
            failed += slot->state == CAIPatchManager::E_FAILED;
        }
    EXPECT_EQ(loaded, 8) << diagnostics.Text();
    EXPECT_EQ(failed, 1);
    EXPECT_NE(diagnostics.Text().find("patch_33_33.ee"), std::string::npos);
    // z = 7.2 runs along row 7 and meets the blocked cell at x = 5; z = 9.2 runs two rows further
    // on and stays clear.
    EXPECT_FALSE(manager.IsLineFree(0, CVector3f(0.0f, 210.0f, 7.2f), CVector3f(10.0f, 210.0f, 7.2f)));
    EXPECT_TRUE(manager.IsLineFree(0, CVector3f(0.0f, 210.0f, 9.2f), CVector3f(10.0f, 210.0f, 9.2f)));
}
