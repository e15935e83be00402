/*
 * Checks the nodes that describe where somebody can take cover: corner nodes at the end of a wall
 * and fire line nodes behind an edge. Nodes are made from points in local space and then
 * questioned with a world matrix; a default matrix leaves the points where they are. Orientation
 * and terrain checks change the node they are called on, so each test builds its own nodes.
 */
#include "AI/Cover.h"
#include "AI/TerrainTests.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cover_test
{
using NVumAI::CCoverNodeCorner;
using NVumAI::CCoverNodeFireLine;

// A wall corner at the origin: one face runs to -z, the other to +x, 2 m high.
const CVector3f kCorner[4] = {{0, 0, -2}, {0, 0, 0}, {2, 0, 0}, {0, 2, 0}};

// The same height everywhere and a normal straight up, so expected positions can be worked out by
// hand.
class CFlatTerrain final : public IAITerrain
{
public:
    // Tests change this between calls to move the ground under different nodes.
    float height = 0.0f;
    float GetTerrainHeight(const CVector3f&) const override { return height; }
    CVector3f GetTerrainNormal(const CVector3f&) const override { return {0, 1, 0}; }
};
} // namespace cover_test
using namespace cover_test;

TEST(CoverTest, CornerNodesStandHalfAMetreOutAndKnowTheirSide)
{
    auto left = CCoverNodeCorner::MakeLeft(kCorner);
    auto right = CCoverNodeCorner::MakeRight(kCorner);
    EXPECT_STREQ(left->GetAnimationSet(), "<CornerStandingLeft, CornerCrouchingLeft>");
    EXPECT_STREQ(right->GetAnimationSet(), "<CornerStandingRight, CornerCrouchingRight>");
    EXPECT_EQ(left->wall, kCorner[0]);
    // The two sides mirror each other: what is the wall end for the left node is the side end for
    // the right one.
    EXPECT_EQ(left->side, kCorner[2]);
    EXPECT_EQ(right->wall, kCorner[2]);
    // Along the own face, then out from the wall: never inside the wall's quadrant.
    const CVector3f l = left->GetPosition();
    // Half a metre along the face and half a metre out from it gives sqrt(0.25 + 0.25), about
    // 0.707 from the corner.
    EXPECT_NEAR((l - kCorner[1]).LengthXZ(), std::sqrt(0.5f), 1e-5f);
    EXPECT_FLOAT_EQ(l.z, -0.5f);
    EXPECT_NEAR(std::fabs(l.x), 0.5f, 1e-5f);
    // The top point is at 2 and the base at 0, so the cover height is their difference.
    EXPECT_FLOAT_EQ(left->GetCoverHeight(CMatrix4f()), 2.0f);
    CVector3f fire;
    left->GetFirePosition(fire);
    EXPECT_FLOAT_EQ(fire.y, 1.2f);
    EXPECT_FLOAT_EQ(fire.z, 0.4f);
}

// An upright wall passes and a lean of exactly the limit already fails.
TEST(CoverTest, CornerTiltLimitIsStrict)
{
    struct SCase
    {
        float degrees;
        bool usable;
    };
    for (const SCase& c : {SCase{0.0f, true}, SCase{14.0f, true}, SCase{15.0f, false}, SCase{40.0f, false}})
    {
        CVector3f points[4] = {kCorner[0], kCorner[1], kCorner[2], kCorner[3]};
        const float a = c.degrees * 3.14159265f / 180.0f;
        // Swings the top around the base and keeps its length of 2, so the tilt alone changes: 14
        // degrees puts it at about (0.48, 1.94, 0).
        points[3] = CVector3f(2.0f * std::sin(a), 2.0f * std::cos(a), 0.0f);
        auto node = CCoverNodeCorner::MakeLeft(points);
        node->CheckOrientation(CMatrix4f(), 15.0f);
        EXPECT_EQ(node->usable, c.usable) << c.degrees;
    }
}

// The edge has to lie 0.5 to 1.5 above the low point, both ends included. The low point sits just
// 0.05 behind the edge, so even at 0.4 the face leans about 7 degrees and the height decides the
// result, not the tilt.
TEST(CoverTest, FireLineHeightBandAndField)
{
    struct SCase
    {
        float lowBelowEdge;
        bool usable;
    };
    for (const SCase& c : {SCase{0.4f, false}, SCase{0.5f, true}, SCase{1.5f, true}, SCase{1.6f, false}})
    {
        // Edge along x at the given height, the low point behind it at -z.
        auto node = CCoverNodeFireLine::Make({-1, c.lowBelowEdge, 0}, {1, c.lowBelowEdge, 0}, {0, 0, -0.05f});
        ASSERT_TRUE(node);
        node->CheckOrientation(CMatrix4f(), 15.0f);
        EXPECT_EQ(node->usable, c.usable) << c.lowBelowEdge;
    }
    auto node = CCoverNodeFireLine::Make({-1, 1, 0}, {1, 1, 0}, {0, 0, -0.2f});
    // The node sits on the low point's side; threats beyond the edge are covered.
    EXPECT_LT(node->GetPosition().z, 0.0f);
    EXPECT_FLOAT_EQ(node->GetPosition().y, 0.0f);
    EXPECT_TRUE(node->IsCoveredFrom({0, 0, 10}, CMatrix4f()));
    EXPECT_FALSE(node->IsCoveredFrom({0, 0, -10}, CMatrix4f()));
    // This threat is beyond the edge but almost in line with it, about 1.4 degrees off, so it
    // falls outside the covered field.
    EXPECT_FALSE(node->IsCoveredFrom({40, 0, 1}, CMatrix4f()));
    // Two equal end points give the edge no direction, so no node is made.
    EXPECT_FALSE(CCoverNodeFireLine::Make({1, 1, 0}, {1, 1, 0}, {0, 0, -1}));
}

TEST(CoverTest, CornerCoversFromBehindTheWallAndFiresPastTheEdge)
{
    // The wall fills x > 0, z < 0; the left node stands at (-0.5, -0.5), the
    // right one at (0.5, 0.5).
    auto left = CCoverNodeCorner::MakeLeft(kCorner);
    auto right = CCoverNodeCorner::MakeRight(kCorner);
    struct SCase
    {
        CVector3f threat;
        bool leftCovered, leftFires, rightCovered, rightFires;
    };
    // In no row is a node both covered from a threat and able to fire at it. A threat behind the
    // wall is covered from both nodes, and neither can shoot at it.
    const SCase cases[] = {
        {{5, 0, -5}, true, false, true, false},   // behind the wall
        {{-5, 0, 5}, false, false, false, false}, // in the open
        {{5, 0, 5}, false, true, false, false},   // round the corner from the left node
        {{-5, 0, -5}, false, false, false, true}, // round the corner from the right node
    };
    CMatrix4f moved;
    moved.SetTranslation({100, 0, 0});
    for (const SCase& c : cases)
    {
        // Node and threat are shifted together by 100 along x, so the answers must stay the same;
        // a query that forgot the matrix would fail in the second round.
        for (const CMatrix4f& world : {CMatrix4f(), moved})
        {
            const CVector3f threat = c.threat + world.GetTranslation();
            EXPECT_EQ(left->IsCoveredFrom(threat, world), c.leftCovered) << threat.x << "," << threat.z;
            EXPECT_EQ(left->CanFireAt(threat, world), c.leftFires) << threat.x << "," << threat.z;
            EXPECT_EQ(right->IsCoveredFrom(threat, world), c.rightCovered) << threat.x << "," << threat.z;
            EXPECT_EQ(right->CanFireAt(threat, world), c.rightFires) << threat.x << "," << threat.z;
        }
    }
}

TEST(CoverTest, TerrainMovesGroundPointsButNotTheTop)
{
    CFlatTerrain terrain;
    terrain.height = 3.0f;
    auto node = CCoverNodeCorner::MakeLeft(kCorner);
    node->AdjustToTerrain(CMatrix4f(), terrain, 0.25f);
    // Terrain height 3.0 plus the offset 0.25 passed in.
    EXPECT_FLOAT_EQ(node->base.y, 3.25f);
    EXPECT_FLOAT_EQ(node->stand.y, 3.25f);
    // The top belongs to the object and not to the ground, so it keeps its height even when the
    // ground rises above it.
    EXPECT_FLOAT_EQ(node->top.y, 2.0f);
    auto line = CCoverNodeFireLine::Make({-1, 1, 0}, {1, 1, 0}, {0, 0, -0.2f});
    terrain.height = -0.8f;
    line->AdjustToTerrain(CMatrix4f(), terrain, 5.0f);
    EXPECT_FLOAT_EQ(line->GetCoverHeight(CMatrix4f()), 0.8f);
}

TEST(CoverTest, ObjectBoxStartsAtASixtyCentimetreCubeAndFollowsOnlyTranslation)
{
    NVumAI::CCoverObject cover;
    cover.AddNode(CCoverNodeCorner::MakeLeft(kCorner));
    CVector3f minimum, maximum;
    cover.GetLocalBox(minimum, maximum);
    EXPECT_NEAR(maximum.x - minimum.x, 0.6f, 1e-5f);
    CMatrix4f matrix;
    // If the box followed this rotation, its corners would move in x and z; the checks below allow
    // just the shift of 10 in x.
    matrix.SetRotationY(1.0f);
    matrix.SetTranslation({10, 0, 0});
    cover.SetMatrix(matrix);
    CVector3f worldMin, worldMax;
    cover.GetWorldBox(worldMin, worldMax);
    EXPECT_FLOAT_EQ(worldMin.x, minimum.x + 10.0f);
    EXPECT_FLOAT_EQ(worldMax.z, maximum.z);
    cover.ClearNodes();
    EXPECT_TRUE(cover.GetNodes().empty());
}
