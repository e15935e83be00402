#include "Game/World/Physics/DeformableCollisionListener.h"
#include "Physics/PfxDentMesh.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Fixtures hold some of these: a named namespace keeps their linkage.
namespace deformable_listener_test
{
// A model whose deform data tests read.
class CTestDeformableModel : public IDeformableModel
{
public:
    SModelDeformData* GetDeformData() override { return hasData ? &data : nullptr; }
    bool hasData = true;
    SModelDeformData data{SModelDeformData::kDentingOn, {}, false};
};

// A flat 3 x 3 grid of vertices at y = 0, facing up; vertex (x, z) is x * 3 + z.
std::shared_ptr<CPfxDentableMesh> MakeGridMesh()
{
    std::vector<CVector3f> vertices;
    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 3; ++z)
            vertices.emplace_back(float(x), 0.0f, float(z));
    std::vector<uint32_t> indices;
    for (uint32_t x = 0; x < 2; ++x)
        for (uint32_t z = 0; z < 2; ++z)
        {
            const uint32_t p = x * 3 + z;
            indices.insert(indices.end(), {p, p + 1, p + 3, p + 3, p + 1, p + 4});
        }
    auto mesh = std::make_shared<CPfxDentableMesh>();
    EXPECT_TRUE(mesh->AddSubpart(std::move(vertices), std::move(indices)));
    return mesh;
}
} // namespace deformable_listener_test
using namespace deformable_listener_test;

class DeformableCollisionListenerTest : public testing::Test
{
protected:
    // A fixed body over the grid, its coded shape wrapped in the given kinds
    // (outermost first).
    std::shared_ptr<CPfxRigidBody> MakeBody(std::vector<int32_t> wrappers)
    {
        shape = CPfxCodedShape::MakeMesh(mesh);
        for (auto kind = wrappers.rbegin(); kind != wrappers.rend(); ++kind)
            shape = CPfxCodedShape::MakeWrapper(*kind, shape);
        auto native = NPlatform::CPhysicsBody::Create(mesh->BuildCollisionShape(), 0.0f, {},
                                                      NPlatform::EMotionType::Fixed);
        auto body = MakePfxInstance<CPfxRigidBody>(system, native, nullptr, false);
        SetCodedShape(*body, shape.get());
        return body;
    }

    CPhysicsSystem system;
    std::shared_ptr<CPfxDentableMesh> mesh = MakeGridMesh();
    std::shared_ptr<CPfxCodedShape> shape;
    CTestDeformableModel model;
};

TEST_F(DeformableCollisionListenerTest, StrengthGrowsFromTheThresholdToOne)
{
    struct SCase
    {
        float impulse;
        float strength;
    };
    for (const SCase c : {SCase{0.0f, 0.0f}, SCase{10.0f, 0.0f}, SCase{460.0f, 0.5f}, SCase{910.0f, 1.0f},
                          SCase{5000.0f, 1.0f}})
        EXPECT_NEAR(CDeformableCollisionListener::ContactStrength(c.impulse), c.strength, 1e-6f) << c.impulse;
}

TEST_F(DeformableCollisionListenerTest, ConstructionSizesAndZeroesTheDeformDataAndListens)
{
    auto body = MakeBody({kPfxShapeTreeWrapper, kPfxShapeTransformWrapper});
    model.data.values.assign(3, 7.0f);
    EXPECT_TRUE(CDeformableCollisionListener::IsApplicable(body, &model));
    CDeformableCollisionListener listener(body, &model);
    EXPECT_TRUE(listener.IsListening());
    EXPECT_EQ(model.data.values, std::vector<float>(9, 0.0f));
}

TEST_F(DeformableCollisionListenerTest, AMeshOnlyBehindTheListWrapperIsApplicableButNotListenedTo)
{
    auto body = MakeBody({kPfxShapeListWrapper});
    EXPECT_TRUE(CDeformableCollisionListener::IsApplicable(body, &model));
    CDeformableCollisionListener listener(body, &model);
    EXPECT_FALSE(listener.IsListening());
    EXPECT_TRUE(model.data.values.empty());
}

TEST_F(DeformableCollisionListenerTest, NotApplicableWithoutModelDataDentingOrMesh)
{
    auto body = MakeBody({});
    EXPECT_FALSE(CDeformableCollisionListener::IsApplicable(nullptr, &model));
    EXPECT_FALSE(CDeformableCollisionListener::IsApplicable(body, nullptr));
    model.data.activeFlags = 0;
    EXPECT_FALSE(CDeformableCollisionListener::IsApplicable(body, &model));
    model.data.activeFlags = SModelDeformData::kDentingOn;
    model.hasData = false;
    EXPECT_FALSE(CDeformableCollisionListener::IsApplicable(body, &model));
    model.hasData = true;
    // Two list wrappers: the second is not looked through.
    auto wrapped = MakeBody({kPfxShapeListWrapper, kPfxShapeListWrapper});
    EXPECT_FALSE(CDeformableCollisionListener::IsApplicable(wrapped, &model));
}

TEST_F(DeformableCollisionListenerTest, AContactDentsTheTriangleAndItsNeighboursIntoTheDeformData)
{
    auto body = MakeBody({});
    CDeformableCollisionListener listener(body, &model);
    model.data.changed = false;
    listener.RecordContact({mesh->MakeKey(0, 0), CVector3f(0.2f, 0.0f, 0.2f), 1.0f});
    listener.RecordContact({mesh->MakeKey(3, 0), CVector3f(), 1.0f}); // no such subpart: nothing
    listener.ApplyRecordedContacts();
    EXPECT_TRUE(listener.GetRecorded().empty());
    EXPECT_TRUE(model.data.changed);
    // The hit triangle's corners take the whole dent, the vertices sharing a
    // triangle with them the falloff, the far corner nothing.
    const std::vector<float> expected = {1.0f, 1.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.0f};
    EXPECT_EQ(model.data.values, expected);
    EXPECT_NEAR(mesh->GetSubpart(0).vertices[0].y, -0.1f, 1e-6f);
    EXPECT_NEAR(mesh->GetSubpart(0).vertices[2].y, -0.05f, 1e-6f);
    EXPECT_FLOAT_EQ(mesh->GetSubpart(0).vertices[8].y, 0.0f);

    // Switched off: contacts are dropped.
    model.data.activeFlags = 0;
    listener.RecordContact({mesh->MakeKey(0, 7), CVector3f(), 1.0f});
    listener.ApplyRecordedContacts();
    EXPECT_FLOAT_EQ(model.data.values[8], 0.0f);
}

TEST_F(DeformableCollisionListenerTest, EitherSideOfTheContactDentsAlike)
{
    auto body = MakeBody({});
    CDeformableCollisionListener listener(body, &model);
    NPlatform::SPhysicsTransform above;
    above.SetPosition({1.2f, 0.5f, 0.4f});
    auto rock = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateSphere(0.5f), 20.0f, above,
                                                NPlatform::EMotionType::Dynamic);
    rock->SetLinearVelocity({0.0f, -20.0f, 0.0f});

    NPlatform::SPhysicsContact first;
    first.a = body->GetRigidBody().get();
    first.b = rock.get();
    first.position = {1.2f, 0.0f, 0.4f};
    first.normal = {0.0f, -1.0f, 0.0f}; // from the rock to the mesh
    NPlatform::SPhysicsContact second = first;
    second.a = rock.get();
    second.b = body->GetRigidBody().get();
    second.normal = {0.0f, 1.0f, 0.0f};

    float friction = 0.5f, restitution = 0.0f;
    listener.OnContactAdded(first, friction, restitution);
    listener.OnContactAdded(second, friction, restitution);
    const auto recorded = listener.GetRecorded();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_GT(recorded[0].strength, 0.0f);
    EXPECT_FLOAT_EQ(recorded[0].strength, recorded[1].strength);
    EXPECT_EQ(recorded[0].shapeKey, recorded[1].shapeKey);
    EXPECT_EQ(recorded[0].shapeKey, mesh->MakeKey(0, 4)); // the triangle under (1.2, 0.4)
    EXPECT_FLOAT_EQ(recorded[0].localPoint.x, 1.2f);

    // A contact between two other bodies is none of its business.
    NPlatform::SPhysicsContact unrelated = first;
    unrelated.a = rock.get();
    unrelated.b = rock.get();
    listener.OnContactAdded(unrelated, friction, restitution);
    EXPECT_EQ(listener.GetRecorded().size(), 2u);
}

TEST_F(DeformableCollisionListenerTest, MeshesRefuseBadSubpartsAndKeys)
{
    CPfxDentableMesh bad;
    EXPECT_FALSE(bad.AddSubpart({CVector3f(), CVector3f()}, {0, 1, 2}));
    EXPECT_FALSE(bad.AddSubpart({CVector3f(), CVector3f(), CVector3f()}, {0, 1}));
    EXPECT_EQ(bad.GetSubpartCount(), 0);
    int subpart = 0, triangle = 0;
    EXPECT_FALSE(mesh->SplitKey(mesh->MakeKey(0, 8), subpart, triangle));
    EXPECT_TRUE(mesh->SplitKey(mesh->MakeKey(0, 7), subpart, triangle));
    EXPECT_EQ(triangle, 7);
    EXPECT_FALSE(DentTriangleMesh(*mesh, mesh->MakeKey(1, 0), CVector3f(), 1.0f, 0.5f));
}
