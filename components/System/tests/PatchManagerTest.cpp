/*
 * Tests the rings of terrain patches kept around the camera, 8 by 8 cells on each of the levels 3
 * to 14, where a level's cell is 2 to the power of the level in metres. LookAlongZ sets the camera
 * and Frame runs one update, which places a limited number of patches; FillRing repeats frames
 * until one places nothing. Most tests fill the ring first and then look at how patches are
 * replaced, covered, submitted or held back. The forest tests also place records directly or call
 * the draw rule by itself.
 */
#include "System/Landscape/Patch.h"
#include "System/Landscape/TerrainRenderBlockForest.h"

#include "Graphics/RenderBlockInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace NPatchManagerTest
{
// Patches with no render engine and no terrain: flat ground at height 0.
// Outside the world every cell counts as streamed, so the finer levels place
// too.
class PatchManagerTest : public ::testing::Test
{
protected:
    static constexpr float kOutsideX = 100004.0f; // 4 m into a level-3 cell and 4 m into a level-4 cell
    static constexpr float kOutsideZ = 100004.0f;

    // CPatch's records are reached through static calls and so are shared between tests. Each test
    // gets a new manager, and the test of unloaded patches counts on finding records it did not
    // place as kUnplaced.
    void SetUp() override { patches = std::make_unique<CPatchManager>(); }
    void TearDown() override { patches.reset(); }

    void LookAlongZ(float x, float z)
    {
        CMatrix4f world;
        world.SetRow(0, CVector3f(-1.0f, 0.0f, 0.0f), 0.0f);
        world.SetRow(1, CVector3f(0.0f, 1.0f, 0.0f), 0.0f);
        // The third row is the camera's backward axis, so (0, 0, -1) makes it look towards +z. The
        // checks for patches ahead and behind depend on this.
        world.SetRow(2, CVector3f(0.0f, 0.0f, -1.0f), 0.0f);
        world.SetTranslation(CVector3f(x, 2.0f, z));
        camera.SetAspect(4.0f / 3.0f);
        camera.SetWorld(world);
        camera.Update();
    }

    int Frame()
    {
        // FinishUpdate has to follow each Update before the results of the frame are read.
        patches->Update(camera);
        patches->FinishUpdate();
        return patches->GetPlacedLastUpdate();
    }

    // Frames until a frame places nothing; the placements of each.
    std::vector<int> FillRing(int limit = 100)
    {
        std::vector<int> placed;
        // The closing empty frame is included, so the size is one more than the number of frames
        // that placed something. The limit ends the loop if placing does not stop.
        while (int(placed.size()) < limit)
        {
            placed.push_back(Frame());
            if (placed.back() == 0)
                break;
        }
        return placed;
    }

    NGraphicsEngine::CCamera camera;
    std::unique_ptr<CPatchManager> patches;
};

TEST_F(PatchManagerTest, CellCornersAndTheSpiralOfOffsets)
{
    // Cells are counted from the world corner at -16384: level 3 cell 2048 starts at 2048 * 8 -
    // 16384 = 0, and the next one at 8.
    const CVector3f a = CPatchManager::GetCellMinCorner(3, 2048, 2049);
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.z, 8.0f);
    const CVector3f b = CPatchManager::GetCellMinCorner(14, 1, 0);
    EXPECT_EQ(b.x, 0.0f);
    EXPECT_EQ(b.z, -16384.0f);
    // Cells round down, not towards zero: (16384 - 0.5) / 8 is 2047.9, so the cell is 2047.
    EXPECT_EQ(CPatchManager::CameraCell(3, -0.5f), 2047);
    // Level 4 follows the 64 records of level 3; -1 wraps to 7 and 9 to 1, which gives record 64 +
    // 56 + 1 = 121.
    EXPECT_EQ(CPatch::RecordNumber(4, -1, 9), 64 + 7 * 8 + 1) << "negative cells wrap to 0..7";

    std::set<std::pair<int, int>> seen;
    for (const auto& offset : patches->GetOffsets())
    {
        EXPECT_GE(offset[0], -4);
        EXPECT_LE(offset[0], 3);
        seen.insert({offset[0], offset[1]});
    }
    EXPECT_EQ(seen.size(), 64u);
    // Nearest ring first: the four cells around the corner point.
    const auto& o = patches->GetOffsets();
    // Compared as a set, because the order among the four nearest cells does not matter.
    EXPECT_EQ((std::set<std::pair<int, int>>{
                  {o[0][0], o[0][1]}, {o[1][0], o[1][1]}, {o[2][0], o[2][1]}, {o[3][0], o[3][1]}}),
              (std::set<std::pair<int, int>>{{0, -1}, {0, 0}, {-1, 0}, {-1, -1}}));
}

TEST_F(PatchManagerTest, SixteenPlacementsAFrameUntilTheRingIsCompleteThenAStillCameraPlacesNothing)
{
    LookAlongZ(kOutsideX, kOutsideZ);
    const std::vector<int> placed = FillRing();
    // Twelve levels of 64 records make 768, which is 48 full frames and the empty one that ends
    // FillRing.
    ASSERT_EQ(placed.size(), 49u) << "768 records at 16 a frame, then one frame with nothing to do";
    for (size_t f = 0; f + 1 < placed.size(); ++f)
        EXPECT_EQ(placed[f], CPatchManager::kBudget) << "frame " << f << ": the 17th change waits";
    EXPECT_TRUE(patches->IsIdle());
    EXPECT_EQ(Frame(), 0);
    EXPECT_TRUE(patches->IsIdle());
    EXPECT_EQ(patches->GetStoredCellX(3), CPatchManager::CameraCell(3, kOutsideX));
}

TEST_F(PatchManagerTest, CrossingCellLinesRebuildsOnlyTheLevelsWhoseCellChanged)
{
    LookAlongZ(kOutsideX, kOutsideZ);
    FillRing();
    // The reference stays bound to the same record while the camera moves, so a change of its x
    // would show that level 14 was placed again.
    const CPatch& coarsest = CPatch::Record(14, CPatchManager::CameraCell(14, kOutsideX),
                                            CPatchManager::CameraCell(14, kOutsideZ));
    const int32_t coarsestX = coarsest.x;
    // 8 m: a new column of level 3 only.
    LookAlongZ(kOutsideX + 8.0f, kOutsideZ);
    EXPECT_EQ(Frame(), 8);
    // Across a 16 m line too: a column of level 3 and one of level 4.
    LookAlongZ(kOutsideX + 16.0f, kOutsideZ);
    // Two columns of 8 just fit the budget of 16, so one frame is enough and the next has nothing
    // left to place.
    EXPECT_EQ(Frame(), 16);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(coarsest.x, coarsestX) << "level 14 waits for a 16384 m line";
}

// A camera swaying on a cell line (a player standing on it) moves no ring
// until it is a metre past the line.
TEST_F(PatchManagerTest, ACameraSwayingOnACellLineRebuildsNothing)
{
    const float line = kOutsideX - 4.0f; // a level-3 and a level-4 line
    LookAlongZ(line - 0.2f, kOutsideZ);
    FillRing();
    // Rounding the position alone would switch the level 3 cell between 14547 and 14548 on each
    // pass; the margin keeps the stored cell.
    for (int i = 0; i < 20; ++i)
    {
        LookAlongZ(i % 2 == 0 ? line + 0.3f : line - 0.3f, kOutsideZ);
        EXPECT_EQ(Frame(), 0) << "sway " << i;
    }
    LookAlongZ(line + 1.5f, kOutsideZ);
    EXPECT_EQ(Frame(), 16) << "well past the line: a column of level 3 and one of level 4";
    LookAlongZ(line - 0.5f, kOutsideZ);
    EXPECT_EQ(Frame(), 0) << "back across, but within the margin of the new cell";
}

TEST_F(PatchManagerTest, CoveredPatchesDrawNeitherTerrainNorWaterAndTheFinestAlwaysDraws)
{
    LookAlongZ(kOutsideX, kOutsideZ);
    FillRing();
    const int x4 = CPatchManager::CameraCell(4, kOutsideX);
    const int z4 = CPatchManager::CameraCell(4, kOutsideZ);
    const CPatch& covered = CPatch::Record(4, x4, z4);
    // Cells 8 apart share a record, so this makes sure that it really holds the camera's cell
    // before its state is judged.
    ASSERT_EQ(covered.x, x4);
    // One bit for each quadrant: 15 means that finer patches cover all four, so this patch has
    // nothing left to draw.
    EXPECT_EQ(covered.childrenMask, 15);
    EXPECT_FALSE(covered.terrain.GetDrawFlag());
    EXPECT_FALSE(covered.waterDraw);
    EXPECT_EQ(covered.submitted, 0);

    const CVector3f at(kOutsideX, 0.0f, kOutsideZ);
    const CPatch* drawn = patches->FindDrawnPatch(at);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->level, 3);
    EXPECT_TRUE(drawn->terrain.GetDrawFlag());
    EXPECT_LT(drawn->boxMin[1], 200.0f);
    EXPECT_TRUE(drawn->waterDraw) << "low ground draws its water";

    // The core's edge at offset 3 shares the ring with the next level, which
    // draws the uncovered quadrants there.
    const CPatch& edge = CPatch::Record(5, CPatchManager::CameraCell(5, kOutsideX) + 3,
                                        CPatchManager::CameraCell(5, kOutsideZ));
    EXPECT_NE(edge.childrenMask, 15);
    EXPECT_TRUE(edge.terrain.GetDrawFlag());
}

TEST_F(PatchManagerTest, PatchesOutsideTheViewAreNotSubmitted)
{
    LookAlongZ(kOutsideX, kOutsideZ);
    FillRing();
    const int x3 = CPatchManager::CameraCell(3, kOutsideX);
    const int z3 = CPatchManager::CameraCell(3, kOutsideZ);
    // The camera stands 4 m into its cell, so cell z3 + 3 begins 20 m ahead of it and cell z3 - 3
    // ends 20 m behind it.
    EXPECT_EQ(CPatch::Record(3, x3, z3 + 3).submitted & 1, 1) << "ahead";
    EXPECT_EQ(CPatch::Record(3, x3, z3 - 3).submitted, 0) << "behind";
    EXPECT_EQ(CPatch::Record(3, x3 + 3, z3 - 2).submitted, 0) << "behind, to the side";
    EXPECT_GT(patches->GetDrawnByLevel()[14], 0);
}

TEST_F(PatchManagerTest, AnUnloadedStreamedPatchStopsPlacementForTheFrame)
{
    // Inside the world with no streamed terrain: levels 10..14 place, the
    // finer ones wait, and nothing below 10 is ever placed.
    LookAlongZ(0.0f, 0.0f);
    // Five levels of 64 take 20 frames at 16 a frame, well within the limit of 40, so the last
    // frame is empty because placement is stuck and not because the loop ran out.
    const std::vector<int> placed = FillRing(40);
    EXPECT_EQ(placed.back(), 0);
    int total = 0;
    for (int p : placed)
        total += p;
    EXPECT_EQ(total, 5 * 64);
    EXPECT_FALSE(patches->IsIdle()) << "the budget was spent on the missing patch";
    // Records are numbered from level 3 upwards, so the first 7 * 64 = 448 belong to levels 3 to
    // 9.
    for (int n = 0; n < 7 * CPatch::kPerLevel; ++n)
        EXPECT_EQ(CPatch::RecordAt(n).x, CPatch::kUnplaced) << "record " << n;
    EXPECT_EQ(patches->GetStoredCellX(3), CPatch::kUnplaced);
}
TEST_F(PatchManagerTest, ForestRecordsAboveLevelSevenInsideTheWorldAndReplacementFreesTheOldOne)
{
    // A forest needs level 8 or above and no negative cell: 7, 128, 128 fails on its level and the
    // two rows with -1 on their cell, while cell 0 is accepted.
    const struct
    {
        int level, x, z;
        bool forest;
    } cases[] = {
        {3, 2048, 2048, false}, {7, 128, 128, false}, {8, 64, 64, true},   {8, -1, 64, false},
        {8, 64, -1, false},     {9, 63, 0, true},     {14, 1, 1, true},    {10, 0, 31, true},
    };
    for (const auto& c : cases)
    {
        CPatch& patch = CPatch::Record(c.level, c.x, c.z);
        patch.Place(c.x, c.z);
        EXPECT_EQ(patch.GetForest() != nullptr, c.forest) << "level " << c.level << " at " << c.x << ", " << c.z;
        if (const CDistantForest* forest = patch.GetForest())
        {
            EXPECT_EQ(forest->GetBlock()->patch, &patch);
            EXPECT_FALSE(forest->draw) << "drawn only once the visibility job says so";
        }
    }
    // Cells 40 and 48 are the same modulo 8, so the second Place reuses this record and has to
    // give up the first cell's forest.
    CPatch& patch = CPatch::Record(9, 40, 40);
    patch.Place(40, 40);
    ASSERT_NE(patch.GetForest(), nullptr);
    NGraphicsEngine::CRenderBlockInstance* old = patch.GetForest()->GetInstance();
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(old->IsQueuedForRelease());
    patch.Place(48, 40);
    ASSERT_NE(patch.GetForest(), nullptr);
    // The instance is queued for release and not deleted at once, which is why old can still be
    // read here.
    EXPECT_TRUE(old->IsQueuedForRelease()) << "the old record gave its instance back";
    EXPECT_EQ(old->GetRenderBlock(), nullptr);
    EXPECT_NE(patch.GetForest()->GetInstance(), old);
    EXPECT_FALSE(patch.GetForest()->GetInstance()->IsQueuedForRelease());
}

TEST_F(PatchManagerTest, TheForestDrawsOnlyAboveTheSeaAndBeyondFourHundredMetres)
{
    // A 512 m patch from (0, 0) to (512, 512).
    const float low[3] = {0.0f, 150.0f, 0.0f};
    // The top has to be above 200, so 200 fails and 200.5 passes. The camera has to be more than
    // 400 m outside the box: at z = -400 it is exactly 400 away and fails, at x = 913 it is 913 -
    // 512 = 401 away and passes, and inside the box it fails.
    const struct
    {
        float top, cameraX, cameraZ;
        bool draw;
    } cases[] = {
        {300.0f, 256.0f, -500.0f, true},  {200.0f, 256.0f, -500.0f, false}, {200.5f, 256.0f, -500.0f, true},
        {300.0f, 256.0f, -399.0f, false}, {300.0f, 256.0f, -400.0f, false}, {300.0f, 913.0f, 256.0f, true},  {300.0f, 911.0f, 256.0f, false},
        {300.0f, 256.0f, 256.0f, false},  {300.0f, -401.0f, 913.0f, true},
    };
    for (const auto& c : cases)
    {
        const float high[3] = {512.0f, c.top, 512.0f};
        EXPECT_EQ(CPatch::ForestDrawFlag(low, high, c.cameraX, c.cameraZ), c.draw)
            << "top " << c.top << ", camera " << c.cameraX << ", " << c.cameraZ;
    }
    // Flat ground at 0 m is sea: the visibility job never lets it draw.
    LookAlongZ(kOutsideX, kOutsideZ);
    FillRing();
    EXPECT_EQ(patches->GetForestsDrawn(), 0);
    // A coarse cell two steps out along both axes lies thousands of metres away, so distance
    // cannot be what keeps its forest hidden; the height of the ground is.
    const CPatch& far = CPatch::Record(12, CPatchManager::CameraCell(12, kOutsideX) + 2,
                                       CPatchManager::CameraCell(12, kOutsideZ) + 2);
    ASSERT_NE(far.GetForest(), nullptr);
    EXPECT_FALSE(far.GetForest()->draw);
}
} // namespace NPatchManagerTest
