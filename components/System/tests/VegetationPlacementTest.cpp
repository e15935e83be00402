/*
 * Checks where trees, bushes, grass and leaves are placed, and that the result depends on the cell
 * alone and not on what was built before. The small tests cover single rules: the random tables,
 * suitability, spacing and the water level. The cell fixtures load one generated terrain patch,
 * tie its material 1 to a set named meadow and let a cell populate itself from that set; the grass
 * fixture builds on the tree fixture and swaps the set. The leaf tests need no terrain, only one
 * tree, and drive the leaf manager by hand. Expected values are mostly counts of random draws,
 * squared distances and byte encodings, so a change in the order of draws shows up here.
 */
#include "LandscapeTestSupport.h"

#include "Base/PropertyContainer.h"
#include "Graphics/Camera.h"
#include "Graphics/Model.h"
#include "Graphics/ModelInstance.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxMoppComposer.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "Graphics/GraphicsEngine.h"
#include "System/Landscape/LeafManager.h"
#include "System/Landscape/VegetationGrassPatch.h"
#include "System/Landscape/VegetationManager.h"
#include "System/Landscape/VegetationModelPatch.h"
#include "System/Landscape/VegetationPatch.h"
#include "System/Landscape/VegetationSet.h"
#include "TerrainTool.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace NVegetationPlacementTests
{
uint32_t K(const char* name) { return CPropertyContainer::MakeKey(name); }

// Gives a test the protected wrapping of an instance.
class CHeldPfx final : public CPfxInstance
{
public:
    explicit CHeldPfx(std::shared_ptr<IPfxInstance> instance) : CPfxInstance(std::move(instance)) {}
};

TEST(VegetationTablesTest, TheFirstEntriesFollowTheRandRuleFromStateZero)
{
    // Fills tables that are shared by the whole process, so this comes before any use of them.
    BuildVegetationTables();
    const SVegetationTables& tables = GetVegetationTables();
    // Draws 1..3 of the rand() rule from state 0: 38, 7719, then the byte 246.
    EXPECT_FLOAT_EQ(tables.treeJitter[0][0], 38.0f / 32767.0f * 4.0f);
    EXPECT_FLOAT_EQ(tables.treeJitter[0][1], 7719.0f / 32767.0f * 4.0f);
    // Each tree entry takes three draws, two for the jitter and one for the selector. Bushes
    // starting at draw 12289 therefore means 4096 tree entries (3 * 4096 = 12288), and as many
    // bush entries bring the angles to draw 24577.
    EXPECT_EQ(tables.treeSelector[0], 246);
    // Draws 12289..12291 start the bushes, draw 24577 the angles.
    EXPECT_FLOAT_EQ(tables.bushJitter[0][0], 31401.0f / 32767.0f * 2.0f);
    EXPECT_FLOAT_EQ(tables.bushJitter[0][1], 18014.0f / 32767.0f * 2.0f);
    EXPECT_EQ(tables.bushSelector[0], 16);
    EXPECT_FLOAT_EQ(tables.angle[0], 22828.0f / 32767.0f * 2.0f * 3.1415f);
    // A draw of at most 32767 is divided by 32767 before scaling, so the upper limits can be
    // reached exactly and the checks include them.
    for (int t = 0; t < SVegetationTables::kEntries; ++t)
    {
        ASSERT_LE(tables.treeJitter[t][0], 4.0f);
        ASSERT_LE(tables.bushJitter[t][1], 2.0f);
        ASSERT_LE(tables.angle[t], 2.0f * 3.1415f);
    }
}

TEST(VegetationSuitabilityTest, SlopeAndHeightBoundsAreInclusiveAndNanFails)
{
    CVegetationSet set;
    CPropertyContainer types;
    CPropertyContainer& entry = types.CreateChild(K("vegetation_types")).CreateChild(K("pine"));
    entry.SetString(K("name"), "pine");
    set.ReadVegetationTypes(types);
    SVegetationType& pine = set.GetTypes()[0];
    // These are cosines, so the minimum slope has the larger value: flat ground gives 1 and
    // steeper ground less. Ground whose normal has a y from 0.5 to 1 is accepted.
    pine.slopeCosMin = 1.0f;
    pine.slopeCosMax = 0.5f;
    pine.heightMin = 210.0f;
    pine.heightMax = 300.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both ends of both ranges pass, and a value just outside fails. A NaN compares false with
    // everything, so the rule has to ask whether a value lies inside; asking whether it lies
    // outside would let NaN through.
    const struct
    {
        float y;
        float normalY;
        bool suitable;
    } cases[] = {{210.0f, 1.0f, true},  {300.0f, 0.5f, true},   {209.9f, 1.0f, false},
                 {250.0f, 0.49f, false}, {250.0f, nan, false},   {nan, 1.0f, false}};
    for (const auto& c : cases)
        EXPECT_EQ(set.IsSuitable(0, CVector3f(10.0f, c.y, 10.0f), c.normalY), c.suitable)
            << c.y << " " << c.normalY;
    EXPECT_FALSE(set.IsSuitable(1, CVector3f(10.0f, 250.0f, 10.0f), 1.0f)); // no such type
}

TEST(VegetationSuitabilityTest, DensityOneGrowsEverywhereDensityZeroOnlyWhereTheNoiseIsClampedToZero)
{
    CVegetationSet set;
    CPropertyContainer types;
    types.CreateChild(K("vegetation_types")).CreateChild(K("oak")).SetString(K("name"), "oak");
    set.ReadVegetationTypes(types);
    SVegetationType& oak = set.GetTypes()[0];
    // Noise is sampled at the position times this factor, so 7 m on the ground is one unit of
    // noise.
    oak.inverseClusterRadius = 1.0f / 7.0f;
    int zeros = 0, kept = 0;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j)
        {
            // The steps of 3.3 m and 2.9 m do not divide the 7 m unit, so the 1600 points fall on
            // many different places within the noise pattern.
            const CVector3f p(float(i) * 3.3f, 250.0f, float(j) * 2.9f);
            oak.clusterDensity = 1.0f;
            ASSERT_TRUE(set.IsSuitable(0, p, 1.0f));
            oak.clusterDensity = 0.0f;
            // Repeats the mapping of the noise to a share: -1 gives 0 and +1 gives 1. Noise below
            // -1 gives a negative share, which counts as zero.
            const float c = 0.5f + 0.5f * set.GetFractal().fBm2D(p.x / 7.0f, p.z / 7.0f);
            zeros += c <= 0.0f ? 1 : 0;
            const bool suitable = set.IsSuitable(0, p, 1.0f);
            kept += suitable ? 1 : 0;
            EXPECT_EQ(suitable, c <= 0.0f) << p.x << ", " << p.z;
        }
    EXPECT_EQ(kept, zeros);
}

// Two spots are far enough apart when the squared distance reaches the sum of their squared radii.
// This is less strict than keeping the two circles apart, and the comparison needs no square root.
TEST(VegetationSpacingTest, RadiiThreeAndFourStandApartFromASquaredDistanceOfTwentyFive)
{
    CVegetationSpacing spacing;
    spacing.Keep(0.0f, 0.0f, 3.0f);
    EXPECT_TRUE(spacing.IsClear(5.0f, 0.0f, 4.0f));   // 25 is not below 9 + 16
    // IsClear only asks and records nothing. Were (5, 0) now kept, this point would fail: the
    // squared distance between them is 4 + 16 = 20, below 16 + 16.
    EXPECT_TRUE(spacing.IsClear(3.0f, 4.0f, 4.0f));
    // 4.99 squared is 24.9001, just under 25.
    EXPECT_FALSE(spacing.IsClear(4.99f, 0.0f, 4.0f));
    // Not the square of the summed radii (49).
    EXPECT_TRUE(spacing.IsClear(6.0f, 0.0f, 4.0f));
}

TEST(VegetationSpacingTest, TheListNeverGrowsPastWhatOneCellKeeps)
{
    CVegetationSpacing spacing;
    // Spots beyond the limit are dropped without an error, so the count stops at kMaxSpots.
    for (int i = 0; i < CVegetationPatch::kMaxSpots + 50; ++i)
        spacing.Keep(float(i) * 10.0f, 0.0f, 1.0f);
    EXPECT_EQ(spacing.GetCount(), size_t(CVegetationPatch::kMaxSpots));
}

TEST(VegetationWaterTest, PassesFollowTheBoxesAgainstTheWaterLevel)
{
    // A tree counts as above the water by its top, a bush by its top less
    // its largest edge.
    const float tree[6] = {0.0f, 190.0f, 0.0f, 2.0f, 200.0f, 2.0f};
    EXPECT_TRUE(CVegetationModelPatch::TreeAboveWater(tree));
    const float bush[6] = {0.0f, 199.0f, 0.0f, 1.0f, 200.9f, 1.0f}; // 200.9 - 1 = 199.9
    EXPECT_FALSE(CVegetationModelPatch::BushAboveWater(bush));
    // Each edge is 1 m, so the compared height is exactly 200; the limit is inclusive for bushes
    // as well.
    const float dry[6] = {0.0f, 200.0f, 0.0f, 1.0f, 201.0f, 1.0f}; // 201 - 1
    EXPECT_TRUE(CVegetationModelPatch::BushAboveWater(dry));
}

// A 64 m cell on generated ground (patch 32, 32: x and z 0..512 m), whose
// meadow grows a 6 m tree and a bush, both with a box of collision.
class VegetationCellTest : public ::testing::Test
{
protected:
    static constexpr int kPx = 32;
    static constexpr int kPz = 32;

    VegetationCellTest()
    {
        // The bodies that a cell creates go to this instance, so it is set before any test
        // populates a cell.
        CPhysicsSystem::SetInstance(&m_physics);
        Load(kPx, kPz);
        m_parts.map->EditMaterial(1).vegetationSet = "meadow";
        auto set = std::make_unique<CVegetationSet>();
        CPropertyContainer types;
        CPropertyContainer& list = types.CreateChild(K("vegetation_types"));
        for (const char* name : {"tree", "bush"})
        {
            CPropertyContainer& entry = list.CreateChild(K(name));
            entry.SetString(K("name"), name);
            entry.SetFloat(K("safe_radius"), 3.0f);
            entry.SetInt(K("has_collision"), 1);
        }
        set->ReadVegetationTypes(types);
        CPropertyContainer group;
        group.SetString(K("name"), "meadow");
        CPropertyContainer& entries = group.CreateChild(K("types"));
        for (const char* kind : {"tree", "bush"})
        {
            CPropertyContainer& entry = entries.CreateChild(K(kind));
            entry.SetString(K("group"), kind);
            entry.SetString(K("type"), kind);
            // Tree and bush share the material evenly.
            entry.SetFloat(K("probability"), 0.5f);
        }
        set->ReadGroup(group);
        set->CreateCollision();
        // Models and collision boxes are put in by hand, after CreateCollision, so no model file
        // is needed. The bounds make a tree 6 m and a bush 1 m high, and the box passed for
        // collision is much thinner than the 2 m wide model.
        for (SVegetationType& type : set->GetTypes())
        {
            const float height = type.name == "tree" ? 6.0f : 1.0f;
            auto model = std::make_shared<NModelSystem::CMeshModel>();
            const float lo[3] = {-1.0f, 0.0f, -1.0f}, hi[3] = {1.0f, height, 1.0f};
            std::copy(lo, lo + 3, model->boundsMin);
            std::copy(hi, hi + 3, model->boundsMax);
            type.model = std::make_unique<NModelSystem::CModelInstance>(model);
            type.hasCollision = true;
            type.collision = CHeldPfx(MakePfxFixedInstance(
                NPlatform::CPhysicsShape::CreateBox({0.3f, height * 0.5f, 0.3f}), CMatrix4f()));
        }
        // The collection takes the set over; tests reach it again through GetSet.
        m_sets.SetSet(0, std::move(set));
    }
    // Runs before the members are destroyed, so the instance is cleared while m_physics still
    // exists. Members go in reverse order, which puts the sets and their shapes before m_physics.
    ~VegetationCellTest() override { CPhysicsSystem::SetInstance(nullptr); }

    // Plays the streaming by hand: the slot is asked to load, then gets the generated bytes at
    // once. The name joins both coordinates, so patch 32, 32 is "3232".
    void Load(int px, int pz)
    {
        CStreamTerrainPatch& slot = m_parts.manager->GetSlot(px, pz);
        slot.LoadASync(px, pz);
        const std::vector<uint8_t> file = NTerrainTool::BuildPatchFile(px, pz);
        const std::string name = std::to_string(px * 100 + pz);
        ASSERT_TRUE(slot.ResourceCreated(name, file.data(), static_cast<uint32_t>(file.size())));
    }

    // What a cell grew: positions and angles of its trees and bushes.
    static std::vector<float> Describe(CVegetationModelPatch& cell)
    {
        // Flattens a cell to numbers that can be compared exactly. Each model gives its
        // translation and two elements of its first row, which change with its angle.
        std::vector<float> out;
        auto add = [&out](CVegetationModel& model) {
            const CMatrix4f& m = model.GetTransform();
            out.insert(out.end(), {m.m[3][0], m.m[3][1], m.m[3][2], m.m[0][0], m.m[0][2]});
        };
        for (int i = 0; i < cell.GetTreeCount(); ++i)
            add(cell.GetTree(i));
        // Separates trees from bushes. Both give five numbers, so without the mark a tree could
        // pass for a bush in the comparison.
        out.push_back(-1.0f);
        for (int i = 0; i < cell.GetBushCount(); ++i)
            add(cell.GetBush(i));
        out.push_back(float(cell.GetShapeOwners().size()));
        return out;
    }

    CPhysicsSystem m_physics; // outlives the cells' collision
    NTest::CDiagnostics m_diagnostics;
    SLandscapeParts m_parts;
    CVegetationSetCollection m_sets{1, false, false};
};

TEST_F(VegetationCellTest, TheSameCellGrowsTheSameTreesAndCollisionInAnyVisitOrder)
{
    BuildVegetationTables();
    // Cells 258 and 259 of level 6 lie in patch 32 (x, z 128..256 m).
    CVegetationModelPatch first, second;
    // Cell 258 of level 6 starts at 258 * 64 - 16384 = 128 m.
    first.Populate(258, 258, 16);
    ASSERT_GT(first.GetTreeCount(), 0);
    ASSERT_GT(first.GetBushCount(), 0);
    const std::vector<float> once = Describe(first);
    // One cell comes here from another square, and the other leaves and returns. If anything from
    // the previous square survived, such as kept spots or the state of a generator, the
    // descriptions would differ.
    second.Populate(259, 258, 16);
    second.Populate(258, 258, 16); // the slot reused for the first cell
    first.Populate(259, 258, 16);
    first.Populate(258, 258, 16);
    EXPECT_EQ(Describe(second), once);
    EXPECT_EQ(Describe(first), once);

    // Every kept spot respects the spacing of every other.
    std::vector<CVector3f> spots;
    for (int i = 0; i < first.GetTreeCount(); ++i)
        spots.push_back(first.GetTree(i).GetTransform().GetTranslation());
    for (int i = 0; i < first.GetBushCount(); ++i)
        spots.push_back(first.GetBush(i).GetTransform().GetTranslation());
    // Trees and bushes go into one list because they share the spacing. Both radii are 3, so the
    // squared distance must reach 9 + 9 = 18, about 4.24 m.
    for (size_t a = 0; a < spots.size(); ++a)
        for (size_t b = a + 1; b < spots.size(); ++b)
        {
            const float dx = spots[a].x - spots[b].x, dz = spots[a].z - spots[b].z;
            ASSERT_GE(dx * dx + dz * dz, 18.0f) << a << " " << b;
        }

    // The trees own the first sub-shapes; the bushes' follow unowned.
    ASSERT_NE(first.GetCollision(), nullptr);
    EXPECT_TRUE(first.collisionPending); // no stored code for the square
    ASSERT_EQ(first.GetShapeOwners().size(), size_t(first.GetTreeCount()));
    // Owners are compared by address: a hit on sub-shape i must lead to the very tree object held
    // by the cell.
    EXPECT_EQ(first.GetModelOfShape(0), &first.GetTree(0));
    EXPECT_EQ(first.GetModelOfShape(uint32_t(first.GetTreeCount() - 1)), &first.GetTree(first.GetTreeCount() - 1));
    // This number is the first bush sub-shape. It collides but has no owner, so callers must
    // expect null, as they must for a number out of range.
    EXPECT_EQ(first.GetModelOfShape(uint32_t(first.GetShapeOwners().size())), nullptr);
    EXPECT_EQ(first.GetModelOfShape(0xFFFFFFFFu), nullptr);
}

TEST_F(VegetationCellTest, ARayMeetsATreesCollisionOnLayerEighteen)
{
    BuildVegetationTables();
    CVegetationModelPatch cell;
    cell.Populate(258, 258, 16);
    ASSERT_GT(cell.GetTreeCount(), 0);
    // The pointer belongs to the cell's collision, so it is not used after the second Populate
    // below.
    auto* body = dynamic_cast<CPfxRigidBody*>(cell.GetCollision().get());
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->IsInWorld());
    // The lowest five bits of the filter word hold the layer.
    EXPECT_EQ(body->GetRigidBody()->GetFilterWord() & 31u, CVegetationModelPatch::kCollisionLayer);

    const CVector3f tree = cell.GetTree(0).GetTransform().GetTranslation();
    SPfxRayResult result;
    // Starts 20 m to the side of the tree and 2 m above its foot, a height that the 6 m trunk
    // covers.
    const SPfxRay ray{CVector3f(tree.x - 20.0f, tree.y + 2.0f, tree.z), CVector3f(1.0f, 0.0f, 0.0f)};
    ASSERT_TRUE(m_physics.CastRay(ray, 0.0f, 40.0f, result, 0, true, nullptr, 0));
    // The trunk box stands 0.3 m either side of the tree's foot.
    EXPECT_NEAR(result.fraction * 40.0f, 19.7f, 0.05f);

    // A rebuild for another square takes the collision out of the world.
    cell.Populate(259, 259, 16);
    SPfxRayResult none;
    const bool hit = m_physics.CastRay(ray, 0.0f, 40.0f, none, 0, true, nullptr, 0);
    // The longer ray path may still meet something else, so a hit is allowed as long as it is not
    // at the old trunk's distance.
    EXPECT_TRUE(!hit || std::fabs(none.fraction * 40.0f - 19.7f) > 0.05f);
}

TEST_F(VegetationCellTest, ZonesWithoutModelsReadyGrowNothing)
{
    BuildVegetationTables();
    // The set and its types remain, only the models are gone.
    m_sets.GetSet(0)->ReleaseModels();
    CVegetationModelPatch cell;
    cell.Populate(258, 258, 16);
    EXPECT_EQ(cell.GetTreeCount(), 0);
    EXPECT_EQ(cell.GetBushCount(), 0);
    EXPECT_EQ(cell.GetCollision(), nullptr);
    EXPECT_FALSE(cell.collisionPending);
    // The coordinates are recorded although nothing grew, so an empty cell can still be told from
    // one that was never populated.
    EXPECT_EQ(cell.x, 258); // tried for these coordinates
}
} // namespace NVegetationPlacementTests

// --- grass ----------------------------------------------------------------------

namespace NVegetationPlacementTests
{
// Grass cells on the generated ground: the meadow grows the named grass
// types, the "bare" material 2 nothing.
class VegetationGrassTest : public VegetationCellTest
{
protected:
    // Replaces the base fixture's trees and bushes by one grass type per angle, named g0, g1 and
    // so on. Types and group are filled in the same loop so that the names match. The scale range
    // is 1 to 1, which fixes the blade size whatever is drawn.
    void SetTypes(const std::vector<float>& maxAngles, float width = 0.3f, float height = 0.5f)
    {
        CPropertyContainer root;
        CPropertyContainer& list = root.CreateChild(K("grass_types"));
        CPropertyContainer group;
        group.SetString(K("name"), "meadow");
        CPropertyContainer& entries = group.CreateChild(K("types"));
        int i = 0;
        for (float angle : maxAngles)
        {
            const std::string name = "g" + std::to_string(i++);
            CPropertyContainer& entry = list.CreateChild(K(name.c_str()));
            entry.SetString(K("name"), name.c_str());
            entry.SetFloat(K("width"), width);
            entry.SetFloat(K("height"), height);
            entry.SetFloat(K("scale_range_begin"), 1.0f);
            entry.SetFloat(K("scale_range_end"), 1.0f);
            entry.SetFloat(K("max_growth_angle"), angle);
            entry.SetFloat(K("tex_rect_x2"), 1.0f);
            entry.SetFloat(K("tex_rect_y2"), 1.0f);
            CPropertyContainer& use = entries.CreateChild(K(name.c_str()));
            use.SetString(K("group"), "grass");
            use.SetString(K("type"), name.c_str());
            // The 64 shares are split evenly: one type gets 64, two get 32 each.
            use.SetInt(K("how_many_of_sixtyfour"), 64 / int(maxAngles.size()));
        }
        auto set = std::make_unique<CVegetationSet>();
        set->ReadGrassTypes(root, 0);
        set->ReadGroup(group);
        set->CreateCollision();
        m_sets.SetSet(0, std::move(set));
    }

    // Builds the 8 m cell at world (x, z) into a fresh slice.
    std::vector<uint8_t> Grow(CVegetationGrassPatch& cell, float x, float z)
    {
        // Each of the blades * blades spots can give three quads of four vertices, hence 12
        // vertices a spot, and a vertex takes 12 bytes. The capacity passed to Build counts
        // vertices, not bytes.
        const int32_t blades = GetVegetationDetail().grassBlades;
        std::vector<uint8_t> bytes(size_t(12 * blades * blades) * 12, 0);
        // The cell number counts 8 m steps from -16384: x = 200 gives 2073, whose corner is 2073 *
        // 8 - 16384 = 200.
        const int32_t cx = int32_t((x + 16384.0f) / 8.0f), cz = int32_t((z + 16384.0f) / 8.0f);
        const uint32_t written = cell.Build(cx, cz, CVector3f(float(cx) * 8.0f - 16384.0f, 0.0f,
                                                              float(cz) * 8.0f - 16384.0f),
                                            bytes.data(), uint32_t(12 * blades * blades));
        // Cuts the buffer to what was written, so that comparing two results compares only real
        // vertices.
        bytes.resize(size_t(written) * 12);
        return bytes;
    }

    // A meadow cell of patch 32 (x, z from 0 to 512 m), above the sea.
    static constexpr float kX = 200.0f;
    static constexpr float kZ = 200.0f;
};

TEST_F(VegetationGrassTest, TheSameCellAlwaysGrowsTheSameBlades)
{
    SetTypes({90.0f});
    CVegetationGrassPatch first(0), second(3);
    const std::vector<uint8_t> once = Grow(first, kX, kZ);
    ASSERT_FALSE(once.empty());
    // Builds a different cell first, five cells further along x, so the next call has to overwrite
    // earlier state.
    Grow(second, kX + 40.0f, kZ);
    EXPECT_EQ(Grow(second, kX, kZ), once);
    for (int pass = 0; pass < 4; ++pass)
        EXPECT_EQ(first.GetBlock().passCounts[pass], second.GetBlock().passCounts[pass]) << pass;
    // Running totals: each pass adds its quads to the ones before.
    EXPECT_LE(first.GetBlock().passCounts[0], first.GetBlock().passCounts[1]);
    // The counts are triangles. One grown spot has 12 vertices, thus 3 quads and 6 triangles, and
    // the last total covers all four passes.
    EXPECT_EQ(first.GetBlock().passCounts[3], int16_t(once.size() / 12 / 4 * 2));
}

// Fixes how many random numbers a spot uses. The draws come from one running sequence, so one more
// or one fewer at a spot would change all the spots after it.
TEST_F(VegetationGrassTest, GeneratorUsePerSpotFollowsWhatTheSpotNeeds)
{
    const int32_t spots = GetVegetationDetail().grassBlades * GetVegetationDetail().grassBlades;
    const struct
    {
        std::vector<float> angles;
        // With one type there is nothing to choose and the draw is left out; with two it is made,
        // even on ground where nothing then grows.
        uint32_t typeDraw; // the draw that picks among several types
    } cases[] = {{{90.0f}, 0}, {{90.0f, 90.0f}, 1}};
    for (const auto& c : cases)
    {
        SetTypes(c.angles);
        CVegetationGrassPatch cell(0);
        Grow(cell, kX, kZ);
        // A grown spot adds 6 triangles, so the last running total gives the number of grown
        // spots.
        const uint32_t grown = uint32_t(cell.GetBlock().passCounts[3] / 6);
        ASSERT_GT(grown, 0u);
        // Jitter always; the type draw; scale, pass byte and three blades
        // only where grass grows.
        EXPECT_EQ(cell.generatorDraws, uint32_t(spots) * (2 + c.typeDraw) + grown * 5) << c.angles.size();

        // On ground of no group the spot ends after the jitter (and the type draw).
        m_parts.map->EditMaterial(1).vegetationSet = "none";
        Grow(cell, kX, kZ);
        EXPECT_EQ(cell.GetBlock().passCounts[3], 0);
        EXPECT_EQ(cell.generatorDraws, uint32_t(spots) * (2 + c.typeDraw));
        // The next round grows on the same map, so the material gets its set back.
        m_parts.map->EditMaterial(1).vegetationSet = "meadow";
    }
}

TEST_F(VegetationGrassTest, BladesAreClampedToTheCellMarginAndEightMetresAroundItsCentre)
{
    // Blades of 40 m by 30 m are far larger than the 8 m cell, so they have to be clamped.
    SetTypes({90.0f}, 40.0f, 30.0f);
    CVegetationGrassPatch cell(0);
    const std::vector<uint8_t> bytes = Grow(cell, kX, kZ);
    ASSERT_FALSE(bytes.empty());
    int atEdge = 0;
    uint8_t highest = 0;
    for (size_t v = 0; v < bytes.size(); v += 12)
    {
        // Bytes 0 and 2 of a vertex are the horizontal position, and 0 and 255 are the ends of
        // their range. Byte 1 is the height.
        atEdge += (bytes[v] == 0 || bytes[v] == 255 || bytes[v + 2] == 0 || bytes[v + 2] == 255) ? 1 : 0;
        highest = std::max(highest, bytes[v + 1]);
        // The lower limit mirrors the upper one: -8 * 127 / 16 + 127 = 63.5, cut to 63.
        ASSERT_GE(bytes[v + 1], 63);
    }
    EXPECT_GT(atEdge, 0);
    EXPECT_EQ(highest, 190); // trunc(8 * 127 / 16 + 127)
}

TEST_F(VegetationGrassTest, OneTypeGrowsOnAnySlopeSeveralKeepTheirLimits)
{
    // A limit of 0 degrees would rule out sloping ground, yet a single type still grows, as its
    // limit is not applied.
    SetTypes({0.0f});
    CVegetationGrassPatch cell(0);
    Grow(cell, kX, kZ);
    EXPECT_GT(cell.GetBlock().passCounts[3], 0);
    // With a second type the same limit counts, and no spot of this cell is level enough.
    SetTypes({0.0f, 0.0f});
    Grow(cell, kX, kZ);
    EXPECT_EQ(cell.GetBlock().passCounts[3], 0);
}

TEST(VegetationGrassDrawTest, TheFarthestCellsDrawOnlyTheFirstPass)
{
    NGraphicsEngine::CRenderBlockGrass block;
    const float box[6] = {0.0f, 0.0f, 0.0f, 8.0f, 8.0f, 8.0f};
    std::copy(box, box + 6, block.box);
    // The level depends on how far the squared distance exceeds the box's own squared radius, so
    // the cases add their excess to it.
    const float r2 = block.BoxRadiusSquared();
    const struct
    {
        float beyond;
        int level;
    } cases[] = {{2425.6f, 0}, {2425.5625f, 1}, {1463.1f, 1}, {1463.0f, 2}, {372.7f, 2}, {372.6f, 3}, {0.0f, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(block.ChooseLevel(r2 + c.beyond), c.level) << c.beyond;
}

TEST(VegetationGrassBenderTest, TheSixthBenderOfAFrameIsRefused)
{
    // Benders are kept in two lists, picked by whether the frame number is odd or even. New ones
    // go to the current frame's list, so that one is emptied before counting.
    const uint32_t parity = NGraphicsEngine::GetGraphicsFrameCounter() & 1u;
    ClearGrassBenders(parity);
    // A point or radius that is not a number takes no entry.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(AddGrassBender(CVector3f(nan, 0.0f, 1.0f), 0.6f));
    EXPECT_FALSE(AddGrassBender(CVector3f(1.0f, 0.0f, std::numeric_limits<float>::infinity()), 0.6f));
    EXPECT_FALSE(AddGrassBender(CVector3f(1.0f, 0.0f, 1.0f), nan));
    // Refused entries must not use up places, or the five below would not all fit.
    EXPECT_EQ(GetGrassBenderCount(), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(AddGrassBender(CVector3f(float(i), 0.0f, 1.0f), 0.6f));
    EXPECT_FALSE(AddGrassBender(CVector3f(9.0f, 0.0f, 9.0f), 0.6f));
    float entries[5][3];
    EXPECT_EQ(GetGrassBenders(parity, entries), 5);
    // The fifth bender was added with x = 4, so the order of adding is kept.
    EXPECT_EQ(entries[4][0], 4.0f);
    ClearGrassBenders(parity);
    EXPECT_EQ(GetGrassBenders(parity, entries), 0);
    EXPECT_EQ(entries[0][2], 0.0f); // entries past the count read as zero
}

// --- leaves ---------------------------------------------------------------------

class LeafTest : public ::testing::Test
{
protected:
    // Builds a tree 10 m high with its foot at y = 100. Leaf types are read before the vegetation
    // type that refers to one by number, and the model is in place before the tree is created from
    // the set.
    LeafTest()
    {
        auto model = std::make_shared<NModelSystem::CMeshModel>();
        const float lo[3] = {-1.0f, 0.0f, -1.0f}, hi[3] = {1.0f, 10.0f, 1.0f};
        std::copy(lo, lo + 3, model->boundsMin);
        std::copy(hi, hi + 3, model->boundsMax);
        CPropertyContainer types;
        CPropertyContainer& entry = types.CreateChild(K("vegetation_types")).CreateChild(K("t"));
        entry.SetString(K("name"), "t");
        entry.SetInt(K("leaf_type"), 0);
        CPropertyContainer leaves;
        CPropertyContainer& leaf = leaves.CreateChild(K("leaf_types")).CreateChild(K("l"));
        leaf.SetInt(K("type"), 0);
        leaf.SetFloat(K("size"), 0.2f);
        leaf.SetFloat(K("weight"), 1.0f);
        set.ReadLeafTypes(leaves);
        set.ReadVegetationTypes(types);
        set.GetTypes()[0].model = std::make_unique<NModelSystem::CModelInstance>(model);
        EXPECT_TRUE(tree.Create(set, CVector3f(0.0f, 100.0f, 0.0f), 0, 0.0f));
    }
    // Spawns until n leaves fall (or many tries fail).
    void SpawnLeaves(int n)
    {
        // Spawning is a matter of chance, so the rate is set very high and the tries are limited;
        // a test that needs an exact number checks the count afterwards.
        manager.SetSpawnRate(1000.0f);
        for (int tries = 0; tries < 1000 && manager.GetActiveCount() < n; ++tries)
            manager.Spawn(tree, camera);
    }

    NTest::CDiagnostics diagnostics;
    // Declared before the tree, so it is destroyed after it; the tree uses the set's types.
    CVegetationSet set;
    CVegetationModel tree;
    CLeafManager manager;
    CVector3f camera{0.0f, 105.0f, 5.0f};
};

TEST_F(LeafTest, NoWindNoLeavesAndASizeOfZeroNone)
{
    // Update works out the spawn rate from the wind, so a rate set earlier does not survive it.
    // This is why SpawnLeaves sets its own.
    manager.Update(camera); // no landscape: no wind
    EXPECT_EQ(manager.GetSpawnRate(), 0.0f);
    for (int i = 0; i < 200; ++i)
        manager.Spawn(tree, camera);
    EXPECT_EQ(manager.GetActiveCount(), 0);

    SpawnLeaves(3);
    EXPECT_EQ(manager.GetActiveCount(), 3);
    const SLeaf& leaf = manager.GetLeaf(0);
    EXPECT_EQ(leaf.lifetime, 8.0f);
    // The floor lies 3 m below the tree's foot: 100 - 3 = 97.
    EXPECT_EQ(leaf.floorHeight, 97.0f);
    EXPECT_GE(leaf.frame.GetTranslation().y, 95.0f);

    CLeafManager other;
    // The type is reached through a const access but is an ordinary object in the fixture's set,
    // so it may be changed. Each test has its own fixture, and the change ends with this one.
    const_cast<SLeafType&>(*tree.GetLeafType()).size = 0.0f;
    other.SetSpawnRate(1000.0f);
    for (int i = 0; i < 200; ++i)
        other.Spawn(tree, camera);
    EXPECT_EQ(other.GetActiveCount(), 0);
}

TEST_F(LeafTest, ADeadLeafTakesTheLastOneIntoItsSlot)
{
    SpawnLeaves(4);
    ASSERT_EQ(manager.GetActiveCount(), 4);
    // Addresses are kept because the manager is expected to move its references and not to copy
    // the leaves.
    SLeaf* first = &manager.GetLeaf(0);
    SLeaf* last = &manager.GetLeaf(3);
    manager.GetLeaf(1).floorHeight = 1000.0f; // below its floor: dies at its check
    manager.Update(camera);
    EXPECT_EQ(manager.GetActiveCount(), 3);
    EXPECT_EQ(&manager.GetLeaf(0), first);
    // The last leaf fills the gap, so removal does not shift the others. An index is therefore no
    // lasting name for a leaf, and a loop that removes leaves has to look at the same slot again.
    EXPECT_EQ(&manager.GetLeaf(1), last);
}

TEST_F(LeafTest, ALeafLivesEightSecondsAndFallsWithTheWind)
{
    SpawnLeaves(1);
    // Works on a copy, so the manager's own leaf is untouched.
    SLeaf leaf = manager.GetLeaf(0);
    // Puts the floor out of reach, so that only the lifetime can end the leaf.
    leaf.floorHeight = -1000.0f;
    const CVector3f start = leaf.frame.GetTranslation();
    int steps = 0;
    // Simulate returns false once the leaf is finished. The limit of 200 steps keeps a leaf that
    // does not end from hanging the test.
    while (manager.Simulate(leaf, start, 4.0f, CVector3f(1.0f, 0.0f, 0.0f), 0.5f) && steps < 200)
        ++steps;
    EXPECT_EQ(steps, 15); // the 16th half second ends it
    EXPECT_LT(leaf.frame.GetTranslation().y, start.y);
    // 2 m/s of wind for 8 s, less at most 8 * 0.2 * 8 m of gliding against it.
    EXPECT_GT(leaf.frame.GetTranslation().x, start.x + 3.0f);
}
} // namespace NVegetationPlacementTests
