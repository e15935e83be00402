// The game's probe world over placed vegetation cells: the tree probe finds
// the trees and bushes with colliders of the cells its box overlaps.
#include "Game/AnimalBehaviour/SteeringProbeWorld.h"

#include "AnimalBodyTestSupport.h"
#include "Game/AnimalBehaviour/SteeringProbes.h"
#include "VegetationCellTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using NSteeringProbes::SProbeInput;
using NSteeringProbes::SProbeResult;
using NSteeringProbes::TreeProbe;
using NVegetationCellTest::E_BUSH;
using NVegetationCellTest::E_NO_COLLIDER;
using NVegetationCellTest::E_TREE;

class SteeringProbeWorldTest : public ::testing::Test
{
protected:
    static constexpr float kGround = 210.0f;

    // Heading +z from (20, ground, 20), 10 m, a body 1 m wide.
    static SProbeInput Ahead()
    {
        SProbeInput input;
        input.position = CVector3f(20.0f, kGround, 20.0f);
        input.direction = CVector3f(0.0f, 0.0f, 1.0f);
        input.length = 10.0f;
        input.width = 1.0f;
        input.startOffset = -0.7f;
        return input;
    }
    static CVector3f At(float x, float z) { return CVector3f(20.0f + x, kGround, 20.0f + z); }
    CVegetationModelPatch& Plant(const std::vector<std::pair<int32_t, CVector3f>>& plants)
    {
        return cells.Fill(At(0.0f, 0.0f), plants);
    }

    NTest::CDiagnostics diagnostics;
    NAnimalBodyTest::CFunctionTerrain terrain;
    NVegetationCellTest::CVegetationCells cells;
    std::unique_ptr<NSteeringProbes::IProbeWorld> world =
        MakeGameProbeWorld(terrain, [this](int32_t x, int32_t z) { return cells.CellAt(x, z); });
    SProbeResult result;
};

// Two trunks with a gap narrower than the body are one obstacle round both;
// the nearer tree names it.
TEST_F(SteeringProbeWorldTest, TwoTreesCloserThanTheBodyAreAvoidedAsOne)
{
    CVegetationModelPatch& cell = Plant({{E_TREE, At(0.0f, 5.0f)}, {E_TREE, At(1.1f, 5.0f)}});
    ASSERT_EQ(cell.GetTreeCount(), 2);
    ASSERT_NE(TreeProbe(*world, Ahead(), result), 0);
    EXPECT_EQ(result.identity, reinterpret_cast<uintptr_t>(&cell.GetTree(0)));
    EXPECT_LE(std::fabs(result.point.x - At(1.1f, 5.0f).x) + 0.3f, result.radius + 1e-4f) << "encloses both";
    EXPECT_NEAR(result.point.y, kGround, 1e-4f);
}

// A body with clearance passes over a bush whose top lies a metre below its
// probe; without clearance, or lower down, the bush is in the way.
TEST_F(SteeringProbeWorldTest, WithClearanceALowBushBelowTheProbeIsIgnored)
{
    Plant({{E_BUSH, At(0.0f, 5.0f)}});
    SProbeInput flying = Ahead();
    flying.position.y = kGround + 2.0f;
    flying.clearance = 1.0f;
    EXPECT_EQ(TreeProbe(*world, flying, result), 0);
    flying.clearance = 0.0f;
    EXPECT_NE(TreeProbe(*world, flying, result), 0);
    SProbeInput walking = Ahead();
    walking.clearance = 1.0f;
    EXPECT_NE(TreeProbe(*world, walking, result), 0);
    EXPECT_FLOAT_EQ(result.radius, 0.5f);
}

// Thirty trees in range first: the probe decides among them and never sees
// the one on its line behind them.
TEST_F(SteeringProbeWorldTest, WithMoreThanThirtyTreesTheProbeDecidesAmongTheFirst)
{
    std::vector<std::pair<int32_t, CVector3f>> plants;
    for (int i = 0; i < 30; ++i)
        plants.emplace_back(E_TREE, At(-6.0f - float(i % 3), float(i / 3)));
    plants.emplace_back(E_TREE, At(0.0f, 5.0f));
    Plant(plants);
    EXPECT_EQ(TreeProbe(*world, Ahead(), result), 0);
    Plant({{E_TREE, At(0.0f, 5.0f)}});
    EXPECT_NE(TreeProbe(*world, Ahead(), result), 0);
}

// No blocker from a slot that holds another cell, a tree without a
// collider or a trunk of no radius.
TEST_F(SteeringProbeWorldTest, OtherCellsTreesWithoutCollidersAndBareTrunksAddNothing)
{
    Plant({{E_NO_COLLIDER, At(0.0f, 5.0f)}});
    EXPECT_EQ(TreeProbe(*world, Ahead(), result), 0);

    Plant({{E_TREE, At(0.0f, 5.0f)}});
    std::vector<SVegetationType>& types = GetVegetationSet(0).GetTypes();
    types[E_TREE].trunkRadius = 0.0f;
    EXPECT_EQ(TreeProbe(*world, Ahead(), result), 0);
    types[E_TREE].trunkRadius = 0.3f;
    ASSERT_NE(TreeProbe(*world, Ahead(), result), 0);

    CVegetationModelPatch& elsewhere = cells.Fill(CVector3f(2000.0f, kGround, 2000.0f), {{E_TREE, At(0.0f, 5.0f)}});
    cells.HoldInEverySlot(&elsewhere);
    EXPECT_EQ(TreeProbe(*world, Ahead(), result), 0) << "the slot holds another cell";
}
