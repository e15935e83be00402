/*
 * Checks a triangle mesh whose vertices move between a base and a target position according to one
 * value per vertex. Records are turned into shapes, deformed by impacts, and written to and read
 * from payloads, with damaged ones refused on both routes. The body tests then check ownership:
 * each cloned or deformable body must get its own copy of the mesh, so that a dent in one leaves
 * the others alone. Most expectations look at both the stored values and the shape the physics
 * layer sees.
 */
#include "Physics/MorphMeshShape.h"
#include "Physics/PfxFile.h"
#include "Physics/PfxMoppComposer.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"

#include <gtest/gtest.h>

using NPlatform::CPhysicsShape;
using NPlatform::SPhysicsVector;

namespace NMorphMeshTest
{
// One triangle whose vertices move 2 m up when fully morphed.
SPfxShapeRecord TriangleRecord(float value = 0.0f, uint32_t width = 16)
{
    SPfxShapeRecord record;
    record.kind = EPfxShapeKind::MorphMesh;
    // The x positions put the vertices 0, 1 and 3 m from the origin, which the impact test uses to
    // check the falloff.
    record.vertices = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}};
    record.targets = {{0, 2, 0}, {1, 2, 0}, {3, 2, 0}};
    record.morphValues = {value, value, value};
    record.indices = {0, 1, 2};
    record.materials = {0};
    record.indexWidth = width;
    return record;
}

// The reference points into the object that the shared pointer owns, so the shape must outlive its
// use.
hkStorageMorphMeshShape& MorphOf(const std::shared_ptr<CPhysicsShape>& shape)
{
    hkStorageMorphMeshShape* mesh = hkStorageMorphMeshShape::FromShape(shape.get());
    EXPECT_TRUE(mesh);
    return *mesh;
}

TEST(MorphMeshTest, VerticesLieBetweenBaseAndTargetByTheirValue)
{
    for (float value : {0.0f, 0.5f, 1.0f})
    {
        SPfxShapeRecord record = TriangleRecord(value);
        record.scaling = {1, 2, 1};
        std::shared_ptr<CPhysicsShape> shape = hkStorageMorphMeshShape::CreateFromRecord(record);
        ASSERT_TRUE(shape);
        hkMorphTriangle triangle;
        ASSERT_TRUE(MorphOf(shape).GetChildShape(0, triangle));
        // The height is the blended offset times the y scale: a value of 0.5 gives 2 * 0.5 * 2 = 2
        // m.
        EXPECT_FLOAT_EQ(triangle.vertices[1].y, 2.0f * value * 2.0f) << value;
        EXPECT_FLOAT_EQ(shape->GetMeshVertex(1).y, 2.0f * value * 2.0f) << "the layer mesh agrees";
        EXPECT_FALSE(MorphOf(shape).GetChildShape(1, triangle)) << "a key past the triangles";
    }
}

TEST(MorphMeshTest, ImpactsRaiseValuesByDistanceAndSaturate)
{
    std::shared_ptr<CPhysicsShape> shape =
        hkStorageMorphMeshShape::CreateFromRecord(TriangleRecord(0.0f, 32));
    hkStorageMorphMeshShape& mesh = MorphOf(shape);
    // The amount fades linearly to zero at the radius of 2: full 0.4 at distance 0, 0.4 * (1 -
    // 1/2) = 0.2 at distance 1, and nothing at distance 3.
    ApplyMorphImpact({0, 0, 0}, mesh, 0, 0.4f, 2.0f);
    EXPECT_FLOAT_EQ(mesh.GetMorphValue(0, 0), 0.4f);
    EXPECT_FLOAT_EQ(mesh.GetMorphValue(0, 1), 0.2f);
    EXPECT_FLOAT_EQ(mesh.GetMorphValue(0, 2), 0.0f);
    // A value of 0.4 on a 2 m travel lifts the vertex by 0.8 m.
    EXPECT_NEAR(shape->GetMeshVertex(0).y, 0.8f, 1e-5f) << "the layer mesh moved with it";
    // Impacts add to the value already there, and 0.4 + 3.0 is capped at 1.0.
    ApplyMorphImpact({0, 0, 0}, mesh, 0, 3.0f, 2.0f);
    EXPECT_FLOAT_EQ(mesh.GetMorphValue(0, 0), 1.0f);
}

// Each record is broken in a single way: an index width of 8, an index of 3 with only three
// vertices, one value too few, or one target too many. The writer still produces a payload from
// it, so the reader has to do the refusing.
TEST(MorphMeshTest, DamagedRecordsAreRefused)
{
    SPfxShapeRecord width = TriangleRecord();
    width.indexWidth = 8;
    SPfxShapeRecord index = TriangleRecord();
    index.indices = {0, 1, 3};
    SPfxShapeRecord values = TriangleRecord();
    values.morphValues.pop_back();
    SPfxShapeRecord targets = TriangleRecord();
    targets.targets.push_back({});
    for (const SPfxShapeRecord* record : {&width, &index, &values, &targets})
    {
        EXPECT_FALSE(hkStorageMorphMeshShape::CreateFromRecord(*record));
        SPfxContents contents;
        contents.objects.push_back({"hkStorageMorphMeshShape", *record});
        const std::vector<uint8_t> payload = WritePfxPayload(contents, false);
        SPfxContents read;
        std::string error;
        EXPECT_FALSE(ReadPfxPayload(payload.data(), payload.size(), false, read, error));
    }
    SPfxContents contents;
    // An intact record must survive the round trip, which shows that the refusals above come from
    // the damage. Writer and reader must be given the same flag.
    contents.objects.push_back({"hkStorageMorphMeshShape", TriangleRecord(0.25f)});
    const std::vector<uint8_t> payload = WritePfxPayload(contents, true);
    SPfxContents read;
    std::string error;
    ASSERT_TRUE(ReadPfxPayload(payload.data(), payload.size(), true, read, error)) << error;
    EXPECT_EQ(std::get<SPfxShapeRecord>(read.objects[0].record).morphValues[2], 0.25f);
}

class MorphBodyTest : public ::testing::Test
{
protected:
    MorphBodyTest() { CPhysicsSystem::SetInstance(&m_system); }
    // The destructor body runs before m_system is destroyed, so the global instance never points
    // at a dead system.
    ~MorphBodyTest() override { CPhysicsSystem::SetInstance(nullptr); }
    CPhysicsSystem m_system;
};

TEST_F(MorphBodyTest, ClonesDeformIndependently)
{
    std::shared_ptr<CPhysicsShape> mesh = hkStorageMorphMeshShape::CreateFromRecord(TriangleRecord());
    // The tree wraps a list that wraps the mesh, which is why meshOf goes down two levels.
    auto tree = CPhysicsShape::CreateTree(CPhysicsShape::CreateList({{mesh, {}, 0}}), nullptr);
    auto body = NPlatform::CPhysicsBody::Create(tree, 0.0f, {}, NPlatform::EMotionType::Fixed);
    auto prototype = MakePfxInstance<CPfxRigidBody>(m_system, body, nullptr, false);
    auto a = std::dynamic_pointer_cast<CPfxRigidBody>(prototype->Clone(CMatrix4f()));
    auto b = std::dynamic_pointer_cast<CPfxRigidBody>(prototype->Clone(CMatrix4f()));
    ASSERT_TRUE(a && b);
    auto meshOf = [](const CPfxRigidBody& instance) {
        const CPhysicsShape* list = instance.GetRigidBody()->GetShape()->GetChild(0);
        return hkStorageMorphMeshShape::FromShape(list->GetChild(0));
    };
    ASSERT_TRUE(meshOf(*a) && meshOf(*b));
    EXPECT_NE(meshOf(*a), meshOf(*b));
    // Only the first clone is hit. The second clone and the mesh the prototype was built from must
    // both keep a value of 0.
    ApplyMorphImpact({0, 0, 0}, *meshOf(*a), 0, 1.0f, 2.0f);
    EXPECT_FLOAT_EQ(meshOf(*a)->GetMorphValue(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(meshOf(*b)->GetMorphValue(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(MorphOf(mesh).GetMorphValue(0, 0), 0.0f);
    EXPECT_EQ(a->GetRigidBody()->GetShape()->GetTreeLeaves().size(), 1u) << "the same tree";
}

TEST_F(MorphBodyTest, MakingABodyDeformableGivesAListATree)
{
    std::shared_ptr<CPhysicsShape> mesh = hkStorageMorphMeshShape::CreateFromRecord(TriangleRecord());
    auto list = CPhysicsShape::CreateList({{mesh, {}, 0}, {CPhysicsShape::CreateBox({1, 1, 1}), {}, 0}});
    auto body = NPlatform::CPhysicsBody::Create(list, 0.0f, {}, NPlatform::EMotionType::Fixed);
    MakeMorphShapesUnique(*body);
    // Fetched after the call, because the body's plain list has been replaced by a tree. Both
    // children remain as leaves, and the morph mesh among them is a copy.
    const auto& shape = body->GetShape();
    ASSERT_EQ(shape->GetShapeKind(), NPlatform::EPhysicsShapeKind::Tree);
    EXPECT_EQ(shape->GetTreeLeaves().size(), 2u);
    const CPhysicsShape* copied = shape->GetChild(0)->GetChild(0);
    EXPECT_NE(copied, mesh.get());
    EXPECT_TRUE(hkStorageMorphMeshShape::FromShape(copied));
}
} // namespace NMorphMeshTest
