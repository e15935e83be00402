/*
 * Tests the contact listener of a physics system in two ways: by running whole steps with bodies
 * in the world, and by handing it contacts built in the test. The fixture supplies a material
 * table and a system, and results come back as collision records or as a count. Reports add up in
 * the listener, so tests that work in rounds clear it between them. Filter words decide much of
 * the outcome, because a body on layer 24 gets contacts recorded at strengths that other layers
 * would drop.
 */
#include "Physics/HavokCollisionListener.h"

#include "GameSystem/World/GameMaterial.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "PhysicsTestSupport.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using NPhysicsTest::At;

namespace NCollisionListenerTest
{
constexpr float kFrame = 1.0f / 60.0f;

// The pointer is an identity for the tests to compare. No game object lives at that address, so
// nothing may be called through it.
IPfxGameObject* FakeOwner(int& storage) { return reinterpret_cast<IPfxGameObject*>(&storage); }

// Material i has friction and restitution from the tables; the terrain
// answers material 9 everywhere.
struct CTestMaterials : CPhysicsSystem::IPfxMaterialManager
{
    SPfxMaterial records[32];
    // The mask keeps the index within the 32 records, so id 35 reads record 3.
    const SPfxMaterial& GetMaterial(uint32_t id) const override { return records[id & 31]; }
    int32_t GetMaterialAt(const CVector3f&) const override { return 9; }
};

// A terrain stand-in: a height-field instance over a fixed plane.
class CTestTerrain : public IPfxInstance
{
public:
    explicit CTestTerrain(const std::shared_ptr<NPlatform::CPhysicsBody>& body) : m_body(body)
    {
        // Stored as the IPfxInstance base pointer, the same form the rolling-ball test stores
        // under this key.
        body->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(this));
    }
    // The body may still be in the world when the terrain goes, so the property is cleared first;
    // m_body keeps the body alive until then.
    ~CTestTerrain() override { m_body->ClearProperty(kPfxPropertyInstance); }
    bool IsOfType(int32_t code) const override { return code == E_PFX_HEIGHT_FIELD; }

private:
    std::shared_ptr<NPlatform::CPhysicsBody> m_body;
};

// The plane passes through the origin facing up. The material id travels in the shape's user word,
// as it does for Box.
std::shared_ptr<NPlatform::CPhysicsBody> Plane(uint32_t material)
{
    auto shape = NPlatform::CPhysicsShape::CreatePlane({0, 1, 0}, 0.0f);
    shape->SetUserWord(material);
    return NPlatform::CPhysicsBody::Create(shape, 0.0f, NPlatform::SPhysicsTransform(),
                                           NPlatform::EMotionType::Fixed);
}

// Half extents of 0.5 make a 1 m cube, so a box created at y = 3 has its underside 2.5 m above the
// plane.
std::shared_ptr<CPfxRigidBody> Box(CPhysicsSystem& system, float x, float y, float z, uint32_t material,
                                   float mass = 1.0f)
{
    auto shape = NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f});
    shape->SetUserWord(material);
    auto body = NPlatform::CPhysicsBody::Create(shape, mass, At(x, y, z), NPlatform::EMotionType::Dynamic);
    return MakePfxInstance<CPfxRigidBody>(system, body, nullptr, false);
}

NPlatform::SPhysicsContact Between(NPlatform::CPhysicsObject* a, NPlatform::CPhysicsObject* b)
{
    NPlatform::SPhysicsContact contact;
    contact.a = a;
    contact.b = b;
    return contact;
}

// Starts from an empty vector, so the result holds this call's records alone. Clearing the
// listener is left to the caller.
std::vector<SCollisionInfo> Gather(const CPhysicsSystem& system)
{
    std::vector<SCollisionInfo> records;
    system.GetCollisionListener().GatherCollisions(records);
    return records;
}

class CollisionListener : public testing::Test
{
protected:
    CollisionListener()
    {
        materials.records[3].friction = 0.5f;
        materials.records[3].restitution = 0.2f;
        materials.records[9].friction = 0.5f;
        materials.records[9].restitution = 0.2f;
        system.SetMaterialManager(&materials);
    }

    void Step()
    {
        // The step is kicked off and then waited for, so a test reads records and transforms only
        // once the step has finished.
        system.KickStep(kFrame);
        system.WaitForStep();
    }

    // Declared before the system, which holds a pointer to it, and therefore destroyed after it.
    // The listener reference in turn needs the system to be constructed first.
    CTestMaterials materials;
    CPhysicsSystem system;
    CHavokCollisionListener& listener = system.GetCollisionListener();
};

TEST_F(CollisionListener, BoxesDroppedOnTheTerrainRecordImpactThenSlideWithOwnersAndMaterials)
{
    // Material 2 must not show up in the record: the expected 9 can only come from the terrain's
    // answer for the contact point.
    auto ground = Plane(2);
    CTestTerrain terrain(ground);
    system.GetWorld().Add(ground);
    // Heavy enough that its resting manifold sums above 1.0, and on the
    // layer that is always recorded.
    auto box = Box(system, 0, 3, 0, 3, 10.0f);
    box->GetRigidBody()->SetFilterWord(24);
    int owner = 0;
    box->SetOwner(FakeOwner(owner));
    box->AddToWorld();

    std::vector<SCollisionInfo> impacts, slides;
    // Stops at the first slide, or after 200 frames, about 3.3 s. The push at frame 60 comes one
    // second in.
    for (int frame = 0; frame < 200 && slides.empty(); ++frame)
    {
        if (frame == 60)
            SetLinearVelocity(*box, CVector3f(6, 0, 0)); // resting by now: slide away
        Step();
        // Whatever is not a slide lands in impacts, in order of arrival, so impacts.front() is the
        // first touch after the fall.
        for (const SCollisionInfo& info : Gather(system))
            (info.kindA == E_CONTACT_SLIDE ? slides : impacts).push_back(info);
        // Cleared every frame so that a record is not gathered again in the next one.
        listener.ClearCollisions();
    }
    ASSERT_FALSE(impacts.empty());
    ASSERT_FALSE(slides.empty());
    const SCollisionInfo& hit = impacts.front();
    EXPECT_EQ(hit.kindA, E_CONTACT_IMPACT);
    EXPECT_GT(hit.strength, 5.0f);
    // The box is A or B; the terrain side takes the material at the point.
    const bool boxIsA = hit.ownerA == FakeOwner(owner);
    EXPECT_EQ(boxIsA ? hit.ownerB : hit.ownerA, nullptr);
    EXPECT_EQ(boxIsA ? hit.materialA : hit.materialB, 3u);
    EXPECT_EQ(boxIsA ? hit.materialB : hit.materialA, 9u);
    EXPECT_NEAR(hit.position[1], 0.0f, 0.05f);
    EXPECT_GT(hit.speedA, 1.0f);
    EXPECT_GT(slides.front().slideSpeed, 1.2f);
}

TEST_F(CollisionListener, TheMaterialsMixIntoFrictionAndARestitutionByte)
{
    auto a = Plane(3);
    auto b = Plane(3);
    NPlatform::SPhysicsContact contact;
    contact.a = a.get();
    contact.b = b.get();
    float friction = 0, restitution = 0;
    EXPECT_TRUE(listener.OnContactAdded(contact, friction, restitution));
    EXPECT_FLOAT_EQ(friction, 0.5f);
    // Restitution comes back in steps of 1/128: 0.2 * 128 = 25.6, which rounds to 26. The exact
    // comparison holds because 26/128 has an exact float value.
    EXPECT_EQ(restitution * 128.0f, 26.0f);

    system.SetMaterialManager(nullptr); // built in: friction 1.0, restitution 0.2
    EXPECT_TRUE(listener.OnContactAdded(contact, friction, restitution));
    EXPECT_FLOAT_EQ(friction, 1.0f);
    EXPECT_EQ(restitution * 128.0f, 26.0f);
}

// The limit for ordinary layers is strict: 5.0 is dropped and 5.01 recorded. Layer 24 on either
// side records even 0.001, but layer 20 wins over it and drops a strength of 1000.
TEST_F(CollisionListener, TheReportRuleFollowsLayersAndStrength)
{
    struct SCase
    {
        uint32_t layerA, layerB;
        float strength;
        bool recorded;
    } cases[] = {
        {1, 2, 5.0f, false},     {1, 2, 5.01f, true},   {20, 24, 1000.0f, false},
        {1, 20, 1000.0f, false}, {24, 1, 0.001f, true}, {1, 24, 0.001f, true},
    };
    auto a = Plane(0);
    auto b = Plane(0);
    for (const SCase& c : cases)
    {
        a->SetFilterWord(c.layerA);
        b->SetFilterWord(c.layerB);
        listener.ClearCollisions();
        listener.Report(Between(a.get(), b.get()), c.strength);
        EXPECT_EQ(listener.GetCollisionCount(), c.recorded ? 1 : 0)
            << c.layerA << " " << c.layerB << " " << c.strength;
    }
}

TEST_F(CollisionListener, AProcessedManifoldReportsItsSumAtItsStrongestPoint)
{
    auto a = Plane(0);
    auto b = Plane(0);
    b->SetFilterWord(24);
    auto manifold = [&](float first, float second) {
        NPlatform::SPhysicsContact points[2] = {Between(a.get(), b.get()), Between(a.get(), b.get())};
        points[0].impulse = first;
        points[0].position = {1, 0, 0};
        points[1].impulse = second;
        points[1].position = {2, 0, 0};
        listener.ClearCollisions();
        listener.OnContactsProcessed(points, 2);
        return Gather(system);
    };
    EXPECT_TRUE(manifold(0.5f, 0.5f).empty());
    const std::vector<SCollisionInfo> records = manifold(0.4f, -0.61f);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FLOAT_EQ(records[0].strength, 1.01f);
    EXPECT_EQ(records[0].position[0], 2.0f);
}

TEST_F(CollisionListener, ABallRollingOnTheGroundRollsWhileTheGroundDoesNothing)
{
    auto ground = Plane(0);
    auto ball = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateSphere(0.5f), 1.0f,
                                                At(0, 0.5f, 0), NPlatform::EMotionType::Dynamic);
    ball->SetLinearVelocity({1, 0, 0});
    // With radius 0.5, a spin of -2 about z moves the lowest point at -1 m/s along x, which
    // cancels the ball's own 1 m/s.
    ball->SetAngularVelocity({0, 0, -2}); // no slip at the contact
    NPhysicsTest::CTestPhantomInstance instance;
    int owner = 0;
    instance.SetOwner(FakeOwner(owner));
    ball->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(&instance));

    NPlatform::SPhysicsContact contact = Between(ball.get(), ground.get());
    contact.normal = {0, 1, 0};
    listener.Report(contact, 10.0f);
    // Swapping the bodies also flips the normal, so in both reports it points from b towards a.
    contact = Between(ground.get(), ball.get());
    contact.normal = {0, -1, 0};
    listener.Report(contact, 10.0f); // seen from B: the results still go to A
    const std::vector<SCollisionInfo> records = Gather(system);
    ASSERT_EQ(records.size(), 2u);
    for (const SCollisionInfo& info : records)
    {
        EXPECT_EQ(info.kindA, E_CONTACT_ROLL);
        EXPECT_EQ(info.kindB, E_CONTACT_NONE);
        EXPECT_NEAR(info.speedA, 1.0f, 1e-5f);
        EXPECT_EQ(info.speedB, 0.0f);
    }
}

// The restitutions combine as sqrt(0.25 * 0.64) = 0.4. Against a copy of itself the box's inverse
// mass of 0.25 counts twice, giving 1.4 * 3 / 0.5 = 8.4. The contact lies straight below the
// centre, so rotation adds nothing.
TEST_F(CollisionListener, AHeadOnHitOnAFixedBodyIsEstimatedAsAgainstACopy)
{
    auto wall = Plane(0);
    auto box = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), 4.0f,
                                               At(0, 0.5f, 0), NPlatform::EMotionType::Dynamic);
    box->SetLinearVelocity({0, -3, 0});
    box->SetRestitution(0.25f);
    wall->SetRestitution(0.64f); // e = 0.4
    NPlatform::SPhysicsContact contact = Between(box.get(), wall.get());
    contact.position = {0, 0, 0};
    contact.normal = {0, 1, 0};
    const float m = 0.25f;
    EXPECT_NEAR(EstimateContactImpulse(box.get(), wall.get(), contact), -(1 + 0.4f) * -3.0f / (2 * m), 1e-4f);
    // Two fixed bodies have no inverse mass to divide by, and the estimate is zero.
    EXPECT_EQ(EstimateContactImpulse(wall.get(), wall.get(), contact), 0.0f);
}

// Rejects every contact of its body.
struct CPassThrough : CDefaultContactFilter
{
    // Atomic, so the count stays right even if the step asks from several threads.
    std::atomic<int> asked{0};
    // Returning true drops the contact, which happens as soon as either side has an instance.
    bool FilterContact(float, IPfxInstance* a, IPfxInstance* b) override
    {
        ++asked;
        return a || b;
    }
};

// The box starts 0.1 m above the plane and would come to rest with its centre at 0.5. Ending below
// -1 after one second shows that it fell through.
TEST_F(CollisionListener, AContactFilterDropsTheContactBeforeTheSolver)
{
    auto ground = Plane(0);
    system.GetWorld().Add(ground);
    auto box = Box(system, 0, 0.6f, 0, 3);
    box->AddToWorld();
    CPassThrough filter;
    system.GetWorld().AddContactListener(*box->GetRigidBody(), &filter);
    for (int i = 0; i < 60; ++i)
        Step();
    EXPECT_GT(filter.asked.load(), 0);
    CMatrix4f m;
    box->GetTransform(m, true);
    EXPECT_LT(m.GetTranslation().y, -1.0f);
    // The filter is a local that dies before the box and the system, so the world must let go of
    // it here.
    system.GetWorld().RemoveContactListener(*box->GetRigidBody(), &filter);
}

// Nine threads add 100 records each, and all 900 must survive although some threads have to share
// a list. Layer 24 is needed because a strength of 1.0 is below the ordinary limit.
TEST_F(CollisionListener, ThreadsBeyondTheSixthShareTheLastList)
{
    auto a = Plane(0);
    auto b = Plane(0);
    a->SetFilterWord(24);
    std::vector<std::thread> threads;
    for (int t = 0; t < 9; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                listener.Report(Between(a.get(), b.get()), 1.0f);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(listener.GetCollisionCount(), 900);
    EXPECT_EQ(Gather(system).size(), 900u);
    listener.ClearCollisions();
    EXPECT_EQ(listener.GetCollisionCount(), 0);
    // Once the lists are destroyed, a report is dropped and the count stays at zero.
    listener.DestroyCollisionLists();
    listener.Report(Between(a.get(), b.get()), 1.0f);
    EXPECT_EQ(listener.GetCollisionCount(), 0);
}
} // namespace NCollisionListenerTest
