#include "AI/TerrainTests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace NTerrainTestsTest
{
// Ground given by two functions of x and z.
class CFunctionTerrain : public IAITerrain
{
public:
    std::function<float(float, float)> height = [](float, float) { return 210.0f; };
    std::function<CVector3f(float, float)> normal = [](float, float) { return CVector3f(0.0f, 1.0f, 0.0f); };

    float GetTerrainHeight(const CVector3f& p) const override { return height(p.x, p.z); }
    CVector3f GetTerrainNormal(const CVector3f& p) const override { return normal(p.x, p.z); }
};

// Flat at 210 m up to x = 10, then a step of `step` metres.
CFunctionTerrain StepTerrain(float step)
{
    CFunctionTerrain terrain;
    terrain.height = [step](float x, float) { return x >= 10.0f ? 210.0f + step : 210.0f; };
    return terrain;
}
} // namespace NTerrainTestsTest

using namespace NTerrainTestsTest;

TEST(TerrainTests, TurnDirectionKeepsTheTableAndIsHorizontalUnit)
{
    const CVector3f d = TurnDirection(CVector3f(0.0f, 5.0f, 2.0f), 2);
    EXPECT_NEAR(d.x, -1.0f, 1e-6f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_NEAR(d.z, 0.0f, 1e-6f);
    const CVector3f diagonal = TurnDirection(CVector3f(1.0f, 0.0f, 0.0f), 5);
    EXPECT_NEAR(diagonal.x * diagonal.x + diagonal.z * diagonal.z, 1.0f, 1e-6f);
    EXPECT_LT(diagonal.z, 0.0f);
}

TEST(TerrainTests, RiseAndAveragedNormal)
{
    CFunctionTerrain terrain;
    terrain.height = [](float x, float) { return 210.0f + 0.5f * x; };
    terrain.normal = [](float x, float z) { return CVector3f(x, 1.0f, z); };
    CVector3f turned;
    EXPECT_FLOAT_EQ(TerrainRise(terrain, CVector3f(0, 0, 1), 3, CVector3f(0, 0, 0), 2.0f, &turned), 1.0f);
    EXPECT_NEAR(turned.x, 1.0f, 1e-6f);
    // The four samples' offsets cancel; the mean is not renormalised.
    const CVector3f mean = GetAveragedTerrainNormal(terrain, CVector3f(3.0f, 0.0f, -1.0f));
    EXPECT_FLOAT_EQ(mean.x, 3.0f);
    EXPECT_FLOAT_EQ(mean.y, 1.0f);
    EXPECT_FLOAT_EQ(mean.z, -1.0f);
}

TEST(TerrainTests, StepHeightBoundsAreInclusive)
{
    struct SCase
    {
        float step;
        bool blocked;
    };
    // Steps of length 2: a rise up to 2 m and a fall up to 3 m are walkable.
    const SCase cases[] = {{2.0f, false}, {2.0005f, true}, {-3.0f, false}, {-3.0005f, true}, {0.0f, false}};
    for (const SCase& c : cases)
    {
        const CFunctionTerrain terrain = StepTerrain(c.step);
        EXPECT_EQ(
            IsTerrainStepBlocked(terrain, CVector3f(11, 0, 0), CVector3f(9, 0, 0), CVector3f(1, 0, 0), 2.0f),
            c.blocked)
            << "step " << c.step;
    }
}

TEST(TerrainTests, SlopeLimitDependsOnStepDirection)
{
    // Ground falling towards +x; flatness n with the normal leaning to +x.
    auto slope = [](float n) {
        CFunctionTerrain terrain;
        const float side = std::sqrt(1.0f - n * n);
        terrain.normal = [n, side](float, float) { return CVector3f(side, n, 0.0f); };
        return terrain;
    };
    struct SCase
    {
        float flatness;
        float directionX;
        bool blocked;
    };
    const SCase cases[] = {
        {0.65f, -1.0f, true},  // up the fall line: climb limit 0.707
        {0.65f, 1.0f, false},  // down it: descent limit 0.5
        {0.65f, 0.0f, false},  // across it: the fall-line test does not apply
        {0.55f, 1.0f, true},   // below the flatness minimum in any direction
        {0.75f, -1.0f, false}, // gentle enough to climb
    };
    for (const SCase& c : cases)
    {
        const CFunctionTerrain terrain = slope(c.flatness);
        const CVector3f direction(c.directionX, 0.0f, c.directionX == 0.0f ? 1.0f : 0.0f);
        EXPECT_EQ(IsTerrainStepBlocked(terrain, direction * 2.0f, CVector3f(), direction, 2.0f), c.blocked)
            << "flatness " << c.flatness << " direction " << c.directionX;
    }
}

TEST(TerrainTests, WaterExactlyAtThresholdIsNoEscape)
{
    CFunctionTerrain terrain;
    terrain.height = [](float, float) { return 199.0f; };
    CVector3f direction(0.3f, 0.4f, 0.5f);
    EXPECT_FALSE(FindWaterEscapeDirection(terrain, direction, CVector3f(), 1.0f));
    EXPECT_EQ(direction, CVector3f(0.3f, 0.4f, 0.5f));
    EXPECT_TRUE(FindWaterEscapeDirection(terrain, direction, CVector3f(), 0.999f));
}

TEST(TerrainTests, WaterEscapeTakesFirstGoodRiseElseTheBestOne)
{
    CFunctionTerrain lake;
    // Deep at the origin; the shore rises towards +x steeply, towards -z gently.
    lake.height = [](float x, float z) { return 190.0f + 1.0f * x - 0.1f * z; };
    CVector3f direction(0.0f, 3.0f, 2.0f); // straight on is +z: falls
    ASSERT_TRUE(FindWaterEscapeDirection(lake, direction, CVector3f(), 0.5f));
    // Straight on and +45 (towards -x) fall; -45 (towards +x) is the first to rise over 0.4.
    EXPECT_EQ(direction.y, 0.0f);
    EXPECT_GT(direction.x, 0.0f);
    EXPECT_GT(direction.z, 0.0f);

    CFunctionTerrain bowl;
    // Falls everywhere, least towards -x.
    bowl.height = [](float x, float z) { return 180.0f - std::fabs(z) - (x > 0.0f ? 2.0f * x : -0.5f * x); };
    CVector3f heading(0.0f, 0.0f, 1.0f);
    ASSERT_TRUE(FindWaterEscapeDirection(bowl, heading, CVector3f(), 0.5f));
    EXPECT_NEAR(heading.x, -1.0f, 1e-5f);
    EXPECT_NEAR(heading.z, 0.0f, 1e-5f);
}

TEST(TerrainTests, WaterEscapeStraightOnOnlyNormalises)
{
    CFunctionTerrain shore;
    shore.height = [](float, float z) { return 190.0f + z; };
    CVector3f direction(0.0f, 4.0f, 3.0f);
    ASSERT_TRUE(FindWaterEscapeDirection(shore, direction, CVector3f(), 0.5f));
    EXPECT_EQ(direction, CVector3f(0.0f, 0.0f, 1.0f));
}
