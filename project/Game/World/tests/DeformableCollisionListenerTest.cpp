/*
 * Checks how contacts on a morph mesh become dents in both the collision shape and the model's
 * deform data. MakeBody builds a fixed body over a small grid and leaves the shape in the fixture,
 * so that tests can form shape keys and read morph values. Contacts are queued by RecordContact,
 * or by OnContactAdded, called directly or reached by stepping a world. ApplyRecordedContacts then
 * raises the morph values, passes them to the deform data and empties the queue.
 */
#include "Game/World/ModelInstanceHolder.h"
#include "Game/World/Physics/DeformableCollisionListener.h"
#include "Graphics/MetaDataDeform.h"
#include "Graphics/ModelInstance.h"
#include "Graphics/ModelInstanceManager.h"
#include "Physics/MorphMeshShape.h"
#include "Physics/PfxFile.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using NPlatform::CPhysicsShape;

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

// A flat 3 x 3 grid of vertices at y = 0, facing up, each fully dented 0.1 m
// lower; vertex (x, z) is x * 3 + z.
SPfxShapeRecord GridRecord()
{
    SPfxShapeRecord record;
    record.kind = EPfxShapeKind::MorphMesh;
    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 3; ++z)
        {
            // The three lists run in parallel, so each vertex adds one entry to each. With the
            // target 0.1 lower, a morph value of 0.5 puts the vertex at y = -0.05.
            record.vertices.push_back({float(x), 0.0f, float(z)});
            record.targets.push_back({float(x), -0.1f, float(z)});
            record.morphValues.push_back(0.0f);
        }
    for (uint32_t x = 0; x < 2; ++x)
        for (uint32_t z = 0; z < 2; ++z)
        {
            const uint32_t p = x * 3 + z;
            // A cell's two triangles share the edge from p + 1 to p + 3 and are wound to face up.
            // Cell (x, z) owns triangle 2 * (x * 2 + z) and the next one: cell (1, 0) has p = 3,
            // so triangle 4 has corners 3, 4, 6 and triangle 5 has 6, 4, 7. The tests' shape keys
            // depend on this order.
            record.indices.insert(record.indices.end(), {p, p + 1, p + 3, p + 3, p + 1, p + 4});
        }
    record.materials.assign(record.indices.size() / 3, 0u);
    return record;
}

// Selects what MakeBody puts between the body and the morph mesh; with None the body has the mesh
// itself.
enum class EGridWrap
{
    None,
    Tree,      // a tree over a list of the mesh alone, as bodies from files have it
    Transform, // seen by the applicability test only
    Plain,     // a triangle mesh that is no morph mesh
};
} // namespace deformable_listener_test
using namespace deformable_listener_test;

class DeformableCollisionListenerTest : public testing::Test
{
protected:
    // This body runs after the members are built, and the destructor's body before they go, so the
    // installed pointer does not outlive the system.
    DeformableCollisionListenerTest() { CPhysicsSystem::SetInstance(&system); }
    ~DeformableCollisionListenerTest() override { CPhysicsSystem::SetInstance(nullptr); }

    // A fixed body on the grid.
    std::shared_ptr<CPfxRigidBody> MakeBody(EGridWrap wrap)
    {
        const SPfxShapeRecord record = GridRecord();
        // Each call replaces meshShape and mesh, so keys and morph values taken from them fit only
        // the latest body. With Plain the morph mesh is still made, but the body does not use it.
        meshShape = hkStorageMorphMeshShape::CreateFromRecord(record);
        mesh = hkMorphMeshShape::FromShape(meshShape.get());
        std::shared_ptr<CPhysicsShape> shape = meshShape;
        if (wrap == EGridWrap::Tree)
            shape = CPhysicsShape::CreateTree(CPhysicsShape::CreateList({{meshShape, {}, 0}}), nullptr);
        else if (wrap == EGridWrap::Transform)
            shape = CPhysicsShape::CreateTransform(meshShape, {}, NPlatform::EPhysicsShapeKind::Transform);
        else if (wrap == EGridWrap::Plain)
            shape = CPhysicsShape::CreateTriangleMesh(record.vertices, record.indices, record.materials);
        // The body is fixed and keeps the default transform, so local contact points equal world
        // points in these tests.
        auto native = NPlatform::CPhysicsBody::Create(shape, 0.0f, {}, NPlatform::EMotionType::Fixed);
        return MakePfxInstance<CPfxRigidBody>(system, native, nullptr, false);
    }

    CPhysicsSystem system;
    std::shared_ptr<CPhysicsShape> meshShape;
    hkMorphMeshShape* mesh = nullptr;
    CTestDeformableModel model;
};

TEST_F(DeformableCollisionListenerTest, StrengthGrowsFromTheThresholdToOne)
{
    struct SCase
    {
        float impulse;
        float strength;
    };
    // The ramp runs from 10 to 910: 460 gives (460 - 10) / 900 = 0.5, and impulses outside it are
    // held at 0 or 1.
    for (const SCase c : {SCase{0.0f, 0.0f}, SCase{10.0f, 0.0f}, SCase{460.0f, 0.5f}, SCase{910.0f, 1.0f},
                          SCase{5000.0f, 1.0f}})
        EXPECT_NEAR(CDeformableCollisionListener::ContactStrength(c.impulse), c.strength, 1e-6f) << c.impulse;
}

TEST_F(DeformableCollisionListenerTest, ConstructionSizesAndZeroesTheDeformDataAndListens)
{
    for (EGridWrap wrap : {EGridWrap::None, EGridWrap::Tree})
    {
        auto body = MakeBody(wrap);
        // Stale values of the wrong length: three sevens must become nine zeros, one for each grid
        // vertex.
        model.data.values.assign(3, 7.0f);
        EXPECT_TRUE(CDeformableCollisionListener::IsApplicable(body, &model));
        CDeformableCollisionListener listener(body, &model);
        EXPECT_TRUE(listener.IsListening());
        EXPECT_EQ(model.data.values, std::vector<float>(9, 0.0f));
    }
}

TEST_F(DeformableCollisionListenerTest, AMeshOnlyBehindATransformIsApplicableButNotListenedTo)
{
    auto body = MakeBody(EGridWrap::Transform);
    EXPECT_TRUE(CDeformableCollisionListener::IsApplicable(body, &model));
    CDeformableCollisionListener listener(body, &model);
    // IsApplicable looks through one transform, but the constructor finds no mesh to listen to
    // behind it and leaves the deform data unsized.
    EXPECT_FALSE(listener.IsListening());
    EXPECT_TRUE(model.data.values.empty());
}

TEST_F(DeformableCollisionListenerTest, NotApplicableWithoutModelDataDentingOrMorphMesh)
{
    auto body = MakeBody(EGridWrap::None);
    EXPECT_FALSE(CDeformableCollisionListener::IsApplicable(nullptr, &model));
    EXPECT_FALSE(CDeformableCollisionListener::IsApplicable(body, nullptr));
    model.data.activeFlags = 0;
    EXPECT_FALSE(CDeformableCollisionListener::IsApplicable(body, &model));
    model.data.activeFlags = SModelDeformData::kDentingOn;
    model.hasData = false;
    EXPECT_FALSE(CDeformableCollisionListener::IsApplicable(body, &model));
    model.hasData = true;
    // This call also puts a new mesh into meshShape, which the doubly wrapped body below then
    // uses.
    EXPECT_FALSE(CDeformableCollisionListener::IsApplicable(MakeBody(EGridWrap::Plain), &model));
    // Two transforms: the second is not looked through.
    auto twice = NPlatform::CPhysicsBody::Create(
        CPhysicsShape::CreateTransform(CPhysicsShape::CreateTransform(meshShape, {}, NPlatform::EPhysicsShapeKind::Transform),
                                       {}, NPlatform::EPhysicsShapeKind::Transform),
        0.0f, {}, NPlatform::EMotionType::Fixed);
    EXPECT_FALSE(CDeformableCollisionListener::IsApplicable(
        MakePfxInstance<CPfxRigidBody>(system, twice, nullptr, false), &model));
}

TEST_F(DeformableCollisionListenerTest, AContactRaisesTheTrianglesMorphValuesByDistanceIntoTheDeformData)
{
    auto body = MakeBody(EGridWrap::Tree);
    CDeformableCollisionListener listener(body, &model);
    // Constructing the listener writes the deform data too, so the flag is cleared to make the
    // later check speak for the contacts alone.
    model.data.changed = false;
    listener.RecordContact({mesh->MakeKey(0, 0), CVector3f(0.2f, 0.0f, 0.2f), 1.0f});
    listener.RecordContact({mesh->MakeKey(3, 0), CVector3f(), 1.0f}); // no such subpart: nothing
    listener.ApplyRecordedContacts();
    EXPECT_TRUE(listener.GetRecorded().empty());
    EXPECT_TRUE(model.data.changed);
    // The hit triangle's corners (0, 1 and 3) grow by 1 - distance / radius;
    // the other vertices keep 0.
    const float nearCorner = 1.0f - std::sqrt(0.08f) / CDeformableCollisionListener::kDentRadius;
    // Corners 1 and 3 are equally far from (0.2, 0.2): 0.04 + 0.64 = 0.68 squared, against 0.04 +
    // 0.04 = 0.08 for corner 0. Vertex 4 belongs to the cell but not to the triangle, so it stays
    // 0.
    const float farCorner = 1.0f - std::sqrt(0.68f) / CDeformableCollisionListener::kDentRadius;
    const float expected[9] = {nearCorner, farCorner, 0.0f, farCorner, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_EQ(model.data.values.size(), 9u);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_NEAR(model.data.values[size_t(i)], expected[i], 1e-5f) << i;
        // The shape the body collides with moved with the values.
        EXPECT_NEAR(meshShape->GetMeshVertex(i).y, -0.1f * expected[i], 1e-6f) << i;
    }

    // Switched off: contacts are dropped.
    model.data.activeFlags = 0;
    // Triangle 7 has corner 8 at exactly (2, 2), so with denting on this contact would raise value
    // 8 to 1. A zero there shows that it was dropped.
    listener.RecordContact({mesh->MakeKey(0, 7), CVector3f(2.0f, 0.0f, 2.0f), 1.0f});
    listener.ApplyRecordedContacts();
    EXPECT_FLOAT_EQ(model.data.values[8], 0.0f);
    EXPECT_FLOAT_EQ(mesh->GetMorphValue(0, 8), 0.0f);
}

TEST_F(DeformableCollisionListenerTest, EitherSideOfTheContactDentsAlike)
{
    auto body = MakeBody(EGridWrap::None);
    CDeformableCollisionListener listener(body, &model);
    NPlatform::SPhysicsTransform above;
    above.SetPosition({1.2f, 0.5f, 0.4f});
    auto rock = NPlatform::CPhysicsBody::Create(CPhysicsShape::CreateSphere(0.5f), 20.0f, above,
                                                NPlatform::EMotionType::Dynamic);
    rock->SetLinearVelocity({0.0f, -20.0f, 0.0f});

    NPlatform::SPhysicsContact first;
    first.a = body->GetRigidBody().get();
    first.b = rock.get();
    first.position = {1.2f, 0.0f, 0.4f};
    first.normal = {0.0f, -1.0f, 0.0f}; // from the rock to the mesh
    // The same touch told from the other side: the bodies change places and the normal flips.
    // Strength, key and local point must not depend on which body is a.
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
    // The point lies in cell (1, 0), offset 0.2 and 0.4 from vertex 3. As 0.2 + 0.4 is below 1, it
    // falls in the cell's first triangle, number 4.
    EXPECT_EQ(recorded[0].shapeKey, mesh->MakeKey(0, 4)); // the triangle under (1.2, 0.4)
    EXPECT_FLOAT_EQ(recorded[0].localPoint.x, 1.2f);

    // A contact between two other bodies is none of its business.
    NPlatform::SPhysicsContact unrelated = first;
    unrelated.a = rock.get();
    unrelated.b = rock.get();
    listener.OnContactAdded(unrelated, friction, restitution);
    EXPECT_EQ(listener.GetRecorded().size(), 2u);
}

TEST_F(DeformableCollisionListenerTest, AFallingRockDentsTheMeshThatRaysThenMeet)
{
    auto body = MakeBody(EGridWrap::Tree);
    CDeformableCollisionListener listener(body, &model);
    NPlatform::CPhysicsWorld& world = system.GetWorld();
    world.Add(body->GetRigidBody());
    NPlatform::SPhysicsTransform above;
    // The sphere's lowest point starts 0.1 above the grid and moves about 20 / 60 = 0.33 per step,
    // so ten steps are ample; the limit below ends the loop if no contact is ever recorded.
    above.SetPosition({1.2f, 0.6f, 0.4f});
    auto rock = NPlatform::CPhysicsBody::Create(CPhysicsShape::CreateSphere(0.5f), 20.0f, above,
                                                NPlatform::EMotionType::Dynamic);
    rock->SetLinearVelocity({0.0f, -20.0f, 0.0f});
    world.Add(rock);
    for (int i = 0; i < 10 && listener.GetRecorded().empty(); ++i)
    {
        world.BeginStep();
        world.Step(1.0f / 60.0f);
        world.EndStep();
    }
    ASSERT_FALSE(listener.GetRecorded().empty());
    // The rock would stand in the way of the ray cast down from y = 10, so it leaves the world
    // first.
    world.Remove(*rock);
    listener.ApplyRecordedContacts();

    // The triangle under the rock, corners 3, 4 and 6, went down.
    for (int corner : {3, 4, 6})
    {
        EXPECT_GT(mesh->GetMorphValue(0, uint32_t(corner)), 0.0f) << corner;
        EXPECT_FLOAT_EQ(model.data.values[size_t(corner)], mesh->GetMorphValue(0, uint32_t(corner))) << corner;
    }
    // A ray straight down meets the surface where the dent left it, not where it was:
    // (1.2, 0.4) lies at 0.4, 0.4 and 0.2 of corners 3, 4 and 6.
    SPfxRayResult result;
    ASSERT_TRUE(system.CastRay({CVector3f(1.2f, 10.0f, 0.4f), CVector3f(0.0f, -1.0f, 0.0f)}, 0.0f, 20.0f, result,
                               0, true, nullptr, 0));
    EXPECT_EQ(result.hitBody, body->GetRigidBody().get());
    // The ray runs 20 down from y = 10, so a fraction of 0.5 would mean y = 0, the flat grid.
    const float hitY = 10.0f - result.fraction * 20.0f;
    const float dentedY = 0.4f * meshShape->GetMeshVertex(3).y + 0.4f * meshShape->GetMeshVertex(4).y +
                          0.2f * meshShape->GetMeshVertex(6).y;
    // The dent must be deeper than the 0.001 tolerance of the next check, or a ray that met the
    // undented surface could pass it.
    EXPECT_LT(dentedY, -0.005f);
    EXPECT_NEAR(hitY, dentedY, 1e-3f);
}

TEST_F(DeformableCollisionListenerTest, AModelDentsThroughItsInstancesDeformationMetadata)
{
    NModelSystem::CModelInstance instance(nullptr);
    SGameModelInstance record;
    record.instance = &instance;
    CModelInstanceHolder holder(&record);
    auto body = MakeBody(EGridWrap::None);
    EXPECT_FALSE(holder.GetDeformData()) << "no metadata";
    EXPECT_FALSE(CDeformableCollisionListener::IsApplicable(body, &holder));

    NModelSystem::CMetaDataDeform* weights = NModelSystem::IMetaDataBase::CreateMetaDeform();
    instance.SetMetaData(weights);
    ASSERT_TRUE(holder.GetDeformData());
    EXPECT_TRUE(holder.GetDeformData()->IsDentingOn());
    ASSERT_TRUE(CDeformableCollisionListener::IsApplicable(body, &holder));
    CDeformableCollisionListener listener(body, &holder);
    // The test never sets a weight count: the nine weights come from the listener's constructor.
    EXPECT_EQ(weights->GetWeightCount(), 9u);
    listener.RecordContact({mesh->MakeKey(0, 0), CVector3f(0.2f, 0.0f, 0.2f), 1.0f});
    listener.ApplyRecordedContacts();
    EXPECT_GT(weights->GetWeight(0), 0.5f);
    // Weights and morph values must agree at every vertex, the untouched ones included.
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(weights->GetWeight(i), mesh->GetMorphValue(0, i)) << i;
    EXPECT_TRUE(weights->HasChanged());
    instance.SetMetaData(nullptr);
    record.instance = nullptr;
}
