#include "System/Landscape/Patch.h"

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

    void SetUp() override { patches = std::make_unique<CPatchManager>(); }
    void TearDown() override { patches.reset(); }

    void LookAlongZ(float x, float z)
    {
        CMatrix4f world;
        world.SetRow(0, CVector3f(-1.0f, 0.0f, 0.0f), 0.0f);
        world.SetRow(1, CVector3f(0.0f, 1.0f, 0.0f), 0.0f);
        world.SetRow(2, CVector3f(0.0f, 0.0f, -1.0f), 0.0f);
        world.SetTranslation(CVector3f(x, 2.0f, z));
        camera.SetAspect(4.0f / 3.0f);
        camera.SetWorld(world);
        camera.Update();
    }

    int Frame()
    {
        patches->Update(camera);
        patches->FinishUpdate();
        return patches->GetPlacedLastUpdate();
    }

    // Frames until a frame places nothing; the placements of each.
    std::vector<int> FillRing(int limit = 100)
    {
        std::vector<int> placed;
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
    const CVector3f a = CPatchManager::GetCellMinCorner(3, 2048, 2049);
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.z, 8.0f);
    const CVector3f b = CPatchManager::GetCellMinCorner(14, 1, 0);
    EXPECT_EQ(b.x, 0.0f);
    EXPECT_EQ(b.z, -16384.0f);
    EXPECT_EQ(CPatchManager::CameraCell(3, -0.5f), 2047);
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
    EXPECT_EQ((std::set<std::pair<int, int>>{
                  {o[0][0], o[0][1]}, {o[1][0], o[1][1]}, {o[2][0], o[2][1]}, {o[3][0], o[3][1]}}),
              (std::set<std::pair<int, int>>{{0, -1}, {0, 0}, {-1, 0}, {-1, -1}}));
}

TEST_F(PatchManagerTest, SixteenPlacementsAFrameUntilTheRingIsCompleteThenAStillCameraPlacesNothing)
{
    LookAlongZ(kOutsideX, kOutsideZ);
    const std::vector<int> placed = FillRing();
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
    const CPatch& coarsest = CPatch::Record(14, CPatchManager::CameraCell(14, kOutsideX),
                                            CPatchManager::CameraCell(14, kOutsideZ));
    const int32_t coarsestX = coarsest.x;
    // 8 m: a new column of level 3 only.
    LookAlongZ(kOutsideX + 8.0f, kOutsideZ);
    EXPECT_EQ(Frame(), 8);
    // Across a 16 m line too: a column of level 3 and one of level 4.
    LookAlongZ(kOutsideX + 16.0f, kOutsideZ);
    EXPECT_EQ(Frame(), 16);
    EXPECT_EQ(Frame(), 0);
    EXPECT_EQ(coarsest.x, coarsestX) << "level 14 waits for a 16384 m line";
}

TEST_F(PatchManagerTest, CoveredPatchesDrawNeitherTerrainNorWaterAndTheFinestAlwaysDraws)
{
    LookAlongZ(kOutsideX, kOutsideZ);
    FillRing();
    const int x4 = CPatchManager::CameraCell(4, kOutsideX);
    const int z4 = CPatchManager::CameraCell(4, kOutsideZ);
    const CPatch& covered = CPatch::Record(4, x4, z4);
    ASSERT_EQ(covered.x, x4);
    EXPECT_EQ(covered.childrenMask, 15);
    EXPECT_FALSE(covered.terrain.GetDrawFlag());
    EXPECT_EQ(covered.water.IsPresent(), false);
    EXPECT_EQ(covered.submitted, 0);

    const CVector3f at(kOutsideX, 0.0f, kOutsideZ);
    const CPatch* drawn = patches->FindDrawnPatch(at);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->level, 3);
    EXPECT_TRUE(drawn->terrain.GetDrawFlag());
    EXPECT_LT(drawn->boxMin[1], 200.0f);
    EXPECT_TRUE(drawn->water.IsPresent()) << "low ground draws its water";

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
    const std::vector<int> placed = FillRing(40);
    EXPECT_EQ(placed.back(), 0);
    int total = 0;
    for (int p : placed)
        total += p;
    EXPECT_EQ(total, 5 * 64);
    EXPECT_FALSE(patches->IsIdle()) << "the budget was spent on the missing patch";
    for (int n = 0; n < 7 * CPatch::kPerLevel; ++n)
        EXPECT_EQ(CPatch::RecordAt(n).x, CPatch::kUnplaced) << "record " << n;
    EXPECT_EQ(patches->GetStoredCellX(3), CPatch::kUnplaced);
}
} // namespace NPatchManagerTest
