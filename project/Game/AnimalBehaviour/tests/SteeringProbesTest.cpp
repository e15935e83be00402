/*
 * Runs the steering probes one by one, then combined, against a small hand-built world. The fake
 * world answers from plain vectors and a height function that each test fills, and most tests send
 * the same input along +z from (0, 210, 0). A probe returns 0 for nothing found, 1 for an obstacle
 * towards -x and 2 for one towards +x, and describes it in the fixture's shared result. Avoid
 * objects bypass the fake world: the probe finds them through their own collection, so the
 * fixture's vector decides which ones exist.
 */
#include "Game/AnimalBehaviour/SteeringProbes.h"

#include "AI/TerrainTests.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalBehaviour/AIAvoidObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace NSteeringProbes;

namespace NSteeringProbesTest
{
// Flat ground at 210 m unless a height function is given.
class CProbeTerrain final : public IAITerrain
{
public:
    std::function<float(float, float)> height;
    float GetTerrainHeight(const CVector3f& p) const override { return height ? height(p.x, p.z) : 210.0f; }
    CVector3f GetTerrainNormal(const CVector3f& p) const override
    {
        // From the height function's slope.
        const float e = 0.05f;
        // Central difference over 0.1 m. Across a 5 m cliff the slope is 5 / 0.1 = 50, which
        // leaves a normal with y near 0.02; flat ground gives (0, 1, 0).
        const float hx =
            GetTerrainHeight(CVector3f(p.x + e, 0, p.z)) - GetTerrainHeight(CVector3f(p.x - e, 0, p.z));
        const float hz =
            GetTerrainHeight(CVector3f(p.x, 0, p.z + e)) - GetTerrainHeight(CVector3f(p.x, 0, p.z - e));
        CVector3f n(-hx / (2 * e), 1.0f, -hz / (2 * e));
        return n * (1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z));
    }
};

class CProbeWorld final : public IProbeWorld
{
public:
    const IAITerrain& GetTerrain() const override { return terrain; }
    // Only x and z of the tree's position are held against the box, not its height or trunk
    // radius. The walk ends as soon as the visitor returns false.
    void ForEachTree(const CVector3f& boxMin, const CVector3f& boxMax,
                     const std::function<bool(const STree&)>& visit) const override
    {
        for (const STree& tree : trees)
            if (tree.position.x >= boxMin.x && tree.position.x <= boxMax.x && tree.position.z >= boxMin.z &&
                tree.position.z <= boxMax.z && !visit(tree))
                return;
    }
    // The sphere asked for is ignored and the visitor gets every model, so the probe itself has to
    // reject those out of reach.
    void ForEachModel(const CVector3f&, float,
                      const std::function<void(const SModelSphere&)>& visit) const override
    {
        for (const SModelSphere& model : models)
            visit(model);
    }
    // The asking body is handed out too; the probe must leave it out by its identity.
    void ForEachCharacter(const std::function<void(const SCharacter&)>& visit) const override
    {
        for (const SCharacter& character : characters)
            visit(character);
    }
    // A constant keeps any choice the probes make by chance repeatable.
    int Random() const override { return 0; }

    CProbeTerrain terrain;
    std::vector<STree> trees;
    std::vector<SModelSphere> models;
    std::vector<SCharacter> characters;
};

STree ProbeTree(float x, float z, float radius, uintptr_t identity)
{
    STree tree;
    tree.position = CVector3f(x, 210.0f, z);
    tree.trunkRadius = radius;
    tree.top = 10.0f;
    tree.identity = identity;
    return tree;
}

// Heading +z from (0, 210, 0), 10 m, a body 1 m wide.
SProbeInput ProbeAhead()
{
    SProbeInput input;
    input.position = CVector3f(0.0f, 210.0f, 0.0f);
    input.direction = CVector3f(0.0f, 0.0f, 1.0f);
    input.length = 10.0f;
    input.width = 1.0f;
    // The probed line begins behind the body, at z = -0.7, so a tree between there and z = 0 can
    // still be reported.
    input.startOffset = -0.7f;
    input.maxWaterDepth = 0.5f;
    return input;
}
} // namespace NSteeringProbesTest

using namespace NSteeringProbesTest;

class SteeringProbesTest : public ::testing::Test
{
protected:
    // Each object lives on the heap, so its address and the returned reference survive growth of
    // the vector. Erasing an entry destroys the object and takes it out of the probe's sight.
    CAIAvoidObject& AddAvoid(float x, float y, float z, float radius)
    {
        avoid.push_back(std::make_unique<CAIAvoidObject>());
        CMatrix4f placed;
        // The translation sits in row 3 of the matrix.
        placed.m[3][0] = x, placed.m[3][1] = y, placed.m[3][2] = z;
        avoid.back()->SetTransform(placed);
        avoid.back()->SetRadius(radius);
        return *avoid.back();
    }

    CProbeWorld world;
    std::vector<std::unique_ptr<CAIAvoidObject>> avoid;
    SProbeResult result;
};

TEST_F(SteeringProbesTest, TreesCloserThanTheBodyMergeIntoOneObstacle)
{
    // Both trunks have radius 0.5, so the free space between them is exactly the gap, to be
    // compared with the 1 m body.
    struct SCase
    {
        float gap;
        bool merged;
    };
    for (const SCase c : {SCase{0.8f, true}, SCase{1.2f, false}})
    {
        // The first tree sits on the line; the second beside it with the gap.
        world.trees = {ProbeTree(0.0f, 5.0f, 0.5f, 11), ProbeTree(1.0f + c.gap, 5.0f, 0.5f, 12)};
        ASSERT_NE(TreeProbe(world, ProbeAhead(), result), 0);
        EXPECT_EQ(result.identity, 11u);
        // Distance from the reported centre to the far edge of the second trunk. Merged with gap
        // 0.8, the obstacle spans x from -0.5 to 2.3: centre 0.9, radius 1.4, and 0.9 + 0.5 just
        // reaches it.
        const float reachesSecond = std::fabs(result.point.x - world.trees[1].position.x) + 0.5f;
        EXPECT_EQ(reachesSecond <= result.radius + 1e-4f, c.merged) << "gap " << c.gap;
        if (c.merged)
        {
            EXPECT_NEAR(result.radius, (1.0f + c.gap + 1.0f) * 0.5f, 1e-4f);
            EXPECT_EQ(result.side, 2); // the merged centre moved to +x, right of +z
        }
        else
            EXPECT_FLOAT_EQ(result.radius, 0.5f);
    }
}

TEST_F(SteeringProbesTest, TreeProbeSkipsTreesOffTheLineAndBehindTheStart)
{
    // The first is 2 m aside, while half the body plus the trunk reach only 1 m. The second has
    // its centre behind the start at -0.7, though its trunk extends to -0.5. The third lies past
    // the 10 m length.
    world.trees = {ProbeTree(2.0f, 5.0f, 0.5f, 1), ProbeTree(0.0f, -1.0f, 0.5f, 2),
                   ProbeTree(0.0f, 30.0f, 0.5f, 3)};
    EXPECT_EQ(TreeProbe(world, ProbeAhead(), result), 0);
    // The nearest of two on the line wins.
    world.trees = {ProbeTree(0.2f, 8.0f, 0.5f, 1), ProbeTree(-0.2f, 4.0f, 0.5f, 2)};
    // The nearer tree is second in the list, so list order cannot decide. It stands at x = -0.2,
    // hence side 1.
    EXPECT_EQ(TreeProbe(world, ProbeAhead(), result), 1);
    EXPECT_EQ(result.identity, 2u);
}

TEST_F(SteeringProbesTest, CombinedProbeDropsHitsBehindAndKeepsEarlierOnTies)
{
    // Behind the body but ahead of the start 0.7 m back.
    world.trees = {ProbeTree(0.6f, -0.5f, 0.3f, 7)};
    // The tree probe alone does report it: 0.6 m aside is within 0.5 + 0.3. Only the combined
    // probe drops it for lying behind the body.
    ASSERT_NE(TreeProbe(world, ProbeAhead(), result), 0);
    EXPECT_EQ(CombinedProbe(world, ProbeAhead(), SProbeSwitches()).side, 0);

    // A tree and an avoid object of the same place and size: the tree probe runs first.
    world.trees = {ProbeTree(0.0f, 5.0f, 0.5f, 7)};
    AddAvoid(0.0f, 210.0f, 5.0f, 0.5f);
    const SProbeResult combined = CombinedProbe(world, ProbeAhead(), SProbeSwitches());
    EXPECT_EQ(combined.identity, 7u);
    // Nearer wins over order.
    world.trees = {ProbeTree(0.0f, 7.0f, 0.5f, 7)};
    // The avoid object is still at z = 5 while the tree has moved to 7.
    EXPECT_EQ(CombinedProbe(world, ProbeAhead(), SProbeSwitches()).identity, kAvoidObjectIdentity);
}

TEST_F(SteeringProbesTest, AvoidObjectsRadiusZeroFirstThirtyAndClearance)
{
    // With radius 0 the object still counts when its centre is within half the body's width: 0.4
    // against 0.5.
    CAIAvoidObject& point = AddAvoid(0.4f, 210.0f, 5.0f, 0.0f);
    EXPECT_EQ(AvoidObjectProbe(ProbeAhead(), result), 2);
    EXPECT_EQ(result.identity, kAvoidObjectIdentity);
    point.SetTransform(CMatrix4f());
    // The next part counts objects from the start of the collection, so none may be left over.
    avoid.clear();

    // 30 objects in range off the line, then one on it: it is never seen.
    for (int i = 0; i < 30; ++i)
        AddAvoid(-5.0f, 210.0f, float(i) * 0.2f, 0.1f);
    AddAvoid(0.0f, 210.0f, 3.0f, 0.5f);
    EXPECT_EQ(AvoidObjectProbe(ProbeAhead(), result), 0);
    // Removing the oldest moves the object on the line from 31st to 30th place, which is within
    // the limit.
    avoid.erase(avoid.begin());
    EXPECT_NE(AvoidObjectProbe(ProbeAhead(), result), 0);
    avoid.clear();

    // A flyer whose clearance lies above the top passes over it.
    AddAvoid(0.0f, 210.0f, 5.0f, 1.0f);
    SProbeInput flying = ProbeAhead();
    // The sphere's top is at 210 + 1 = 211 m, so 212 clears it and 210.5 does not.
    flying.clearance = 212.0f;
    EXPECT_EQ(AvoidObjectProbe(flying, result), 0);
    flying.clearance = 210.5f;
    EXPECT_NE(AvoidObjectProbe(flying, result), 0);
    avoid.back()->SetAvoidEnabled(false);
    EXPECT_EQ(AvoidObjectProbe(ProbeAhead(), result), 0);
}

TEST_F(SteeringProbesTest, WaterProbeFindsDeepWaterAndTheShallowSide)
{
    // Deep beyond z = 4, except a shore on the -x side.
    world.terrain.height = [](float x, float z) { return (z > 4.0f && x > -1.0f) ? 195.0f : 210.0f; };
    // The shore is on the -x side, so the water is reported on the +x side.
    ASSERT_EQ(WaterProbe(world, ProbeAhead(), result), 2);
    // The height function is strict, so z = 4 is still dry and 5 is the first whole metre in deep
    // water.
    EXPECT_FLOAT_EQ(result.point.z, 5.0f);
    EXPECT_EQ(result.identity, kWaterIdentity);
    EXPECT_EQ(result.radius, 1.0f);
    // Standing in deep water already: nothing to report.
    SProbeInput wading = ProbeAhead();
    wading.position.z = 6.0f;
    EXPECT_EQ(WaterProbe(world, wading, result), 0);
}

TEST_F(SteeringProbesTest, SlopeProbeStopsAtACliff)
{
    // A 5 m cliff at z = 5 across the probe, gentler to the +x side.
    world.terrain.height = [](float x, float z) { return x < 3.0f && z > 5.0f ? 215.0f : 210.0f; };
    ASSERT_NE(SlopeProbe(world, ProbeAhead(), result), 0);
    // Ground at z = 5 itself is still 210 m; the rise shows first at z = 6.
    EXPECT_FLOAT_EQ(result.point.z, 6.0f);
    EXPECT_EQ(result.identity, kSlopeIdentity);
    world.terrain.height = nullptr;
    EXPECT_EQ(SlopeProbe(world, ProbeAhead(), result), 0);
}

TEST_F(SteeringProbesTest, ModelAndCharacterProbes)
{
    // The first sphere's near edge is at x = 0.2, inside the half width of 0.5. The second ends at
    // z = -2, behind the start.
    world.models = {{CVector3f(1.2f, 210.0f, 6.0f), 1.0f, 41}, {CVector3f(0.0f, 210.0f, -3.0f), 1.0f, 42}};
    ASSERT_EQ(ModelProbe(world, ProbeAhead(), result), 2);
    EXPECT_EQ(result.identity, 41u);

    SCharacter standing;
    standing.identity = 51;
    standing.position = CVector3f(0.3f, 210.0f, 6.0f);
    standing.forward = CVector3f(1.0f, 0.0f, 0.0f);
    SCharacter self = standing;
    self.identity = 50;
    self.position = CVector3f();
    world.characters = {self, standing};
    SProbeInput moving = ProbeAhead();
    // Without this the probe would meet the body's own entry in the list.
    moving.self = 50;
    EXPECT_EQ(CharacterProbe(world, moving, result), 0); // the body stands still
    moving.velocity = CVector3f(0.0f, 0.0f, 1.0f);
    ASSERT_EQ(CharacterProbe(world, moving, result), 2);
    EXPECT_EQ(result.identity, 51u);
    EXPECT_EQ(result.radius, 0.5f);
    // One walking away faster is no obstacle.
    world.characters[1].forward = CVector3f(0.0f, 0.0f, 1.0f);
    // At 3 m/s against the body's 1 m/s the distance only grows.
    world.characters[1].velocity = CVector3f(0.0f, 0.0f, 3.0f);
    EXPECT_EQ(CharacterProbe(world, moving, result), 0);
}

TEST_F(SteeringProbesTest, DirectionBlockedStopsAtTheFirstProbe)
{
    world.trees = {ProbeTree(0.0f, 5.0f, 0.5f, 7)};
    // The argument before the last switches trees on. With it off, the same tree no longer blocks.
    EXPECT_TRUE(IsDirectionBlocked(world, CVector3f(0, 210, 0), CVector3f(0, 0, 1), 10.0f, 1.0f, true, 0.5f));
    EXPECT_FALSE(
        IsDirectionBlocked(world, CVector3f(0, 210, 0), CVector3f(0, 0, 1), 10.0f, 1.0f, false, 0.5f));
    // Trees stay switched off below, so the block can come only from the ground falling away.
    world.terrain.height = [](float, float z) { return z > 4.0f ? 190.0f : 210.0f; };
    EXPECT_TRUE(
        IsDirectionBlocked(world, CVector3f(0, 210, 0), CVector3f(0, 0, 1), 10.0f, 1.0f, false, 0.5f));
}

TEST(AIAvoidObject, PropertiesAndCollectionOrder)
{
    // Other avoid objects may already exist in the process, so the count is compared with this
    // one.
    const int32_t before = CCollection<CAIAvoidObject>::GetCount();
    CAIAvoidObject first;
    CAIAvoidObject second;
    CPropertyContainer node;
    CMatrix4f world;
    world.m[3][0] = 4.0f;
    node.SetMatrix(CPropertyContainer::MakeKey("world"), world);
    second.SetRadius(2.0f);
    second.SetProperties(node);
    EXPECT_EQ(second.GetRadius(), 2.0f); // absent: kept
    EXPECT_EQ(second.GetCentre().x, 4.0f);
    node.SetFloat(CPropertyContainer::MakeKey("radius"), 3.5f);
    second.SetProperties(node);
    EXPECT_EQ(second.GetRadius(), 3.5f);
    EXPECT_TRUE(second.IsAvoidEnabled());
    EXPECT_EQ(CCollection<CAIAvoidObject>::GetCount(), before + 2);
    // The collection links objects in order of creation, the order on which the probe's limit of
    // thirty depends.
    EXPECT_EQ(first.GetNext(), &second);
    EXPECT_STREQ(second.GetClassName(), "CAIAvoidObject");
}
