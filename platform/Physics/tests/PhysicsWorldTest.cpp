/*
 * Exercises the physics world through its public calls: how objects enter, leave and are filtered,
 * and what rays, sweeps and contact queries report for lists, capsules and height fields. Changes
 * made between BeginStep and EndStep are queued and applied at the end; outside that pair they
 * take effect at once. Filters, listeners and height samples are handed over as plain pointers, so
 * the tests declare them ahead of the world that uses them. Expected values come from simple
 * geometry, such as a ground whose top is at y = 0.
 */
#include "platform/Physics/PhysicsWorld.h"

#include "platform/Physics/PhysicsJoints.h"
#include "platform/Physics/tests/PhysicsTestPlaces.h"

#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>
#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace NPlatform;

using NPhysicsTest::At;

// The box reaches 0.5 m from its centre, so it rests on the ground with its centre at y = 0.5. A
// mass of 0 makes it Fixed.
std::shared_ptr<CPhysicsBody> Box(float x, float y, float z, float mass = 1.0f)
{
    return CPhysicsBody::Create(CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), mass, At(x, y, z),
                                mass > 0 ? EMotionType::Dynamic : EMotionType::Fixed);
}

// The slab is 1 m thick and centred at -0.5, which puts its top at y = 0 and its underside at -1.
std::shared_ptr<CPhysicsBody> Ground()
{
    return CPhysicsBody::Create(CPhysicsShape::CreateBox({50.0f, 0.5f, 50.0f}), 0.0f, At(0, -0.5f, 0),
                                EMotionType::Fixed);
}

void StepFor(CPhysicsWorld& world, int steps)
{
    for (int i = 0; i < steps; ++i)
    {
        world.BeginStep();
        world.Step(1.0f / 60.0f);
        world.EndStep();
    }
}

// Layer in the low five bits: layers 3 and 4 never meet.
struct CLayerFilter : IPhysicsOverlapFilter
{
    // The order of the two words does not matter, and bits above the low five are ignored: a word
    // of 35 counts as layer 3, since 35 & 31 = 3.
    bool IsCollisionEnabled(uint32_t a, uint32_t b) const override
    {
        const uint32_t la = a & 31, lb = b & 31;
        return !((la == 3 && lb == 4) || (la == 4 && lb == 3));
    }
};
} // namespace

// The underside has 4.5 m to fall, which takes a little under a second; the rest of the four
// seconds lets the impact die down before the speed is checked.
TEST(PhysicsWorld, ABoxFallsOntoTheGroundAndRests)
{
    CPhysicsWorld world;
    world.Add(Ground());
    auto box = Box(0, 5, 0);
    world.Add(box);
    StepFor(world, 240);
    EXPECT_NEAR(box->GetTransform().GetPosition().y, 0.5f, 0.05f);
    EXPECT_NEAR(box->GetLinearVelocity().y, 0.0f, 0.05f);
}

TEST(PhysicsWorld, TheFilterWordsDecideWhetherTwoBodiesMeet)
{
    // The world gets only a pointer to the filter. Declared first, the filter is destroyed last
    // and outlives the world.
    CLayerFilter filter;
    CPhysicsWorld world;
    world.SetOverlapFilter(&filter);
    auto ground = Ground();
    ground->SetFilterWord(3);
    world.Add(ground);
    auto falling = Box(0, 2, 0);
    falling->SetFilterWord(4);
    world.Add(falling);
    StepFor(world, 120);
    EXPECT_LT(falling->GetTransform().GetPosition().y, -1.0f) << "layer 4 passes through layer 3";

    // The box has been falling for two seconds, so its speed is cleared along with its position.
    // The new filter word is set while the body is in the world and has to count without the body
    // being taken out and added again.
    falling->SetPosition({0, 2, 0});
    falling->SetLinearVelocity({0, 0, 0});
    falling->SetFilterWord(5);
    StepFor(world, 120);
    EXPECT_NEAR(falling->GetTransform().GetPosition().y, 0.5f, 0.05f);
}

// Adding and removing the same body within a step leaves nothing to do for it, so of the three
// requests only the one for the kept body is still pending.
TEST(PhysicsWorld, ChangesDuringAStepWaitForItsEndAndCancelInPairs)
{
    CPhysicsWorld world;
    auto kept = Box(0, 5, 0);
    auto cancelled = Box(3, 5, 0);
    world.BeginStep();
    world.Add(kept);
    world.Add(cancelled);
    world.Remove(*cancelled);
    EXPECT_FALSE(kept->IsInWorld());
    EXPECT_EQ(world.GetPendingCount(), 1u);
    world.Step(1.0f / 60.0f);
    world.EndStep();
    EXPECT_TRUE(kept->IsInWorld());
    EXPECT_FALSE(cancelled->IsInWorld());
    EXPECT_EQ(world.GetObjectCount(), 1u);
}

TEST(PhysicsWorld, TheWorldHoldsAnObjectUntilItsRemovalIsApplied)
{
    CPhysicsWorld world;
    std::weak_ptr<CPhysicsBody> watch;
    {
        auto body = Box(0, 5, 0);
        watch = body;
        world.Add(body);
    }
    ASSERT_FALSE(watch.expired());
    world.BeginStep();
    // The pointer from lock() lives only to the end of this statement. The check below therefore
    // shows that the world itself keeps the body alive until EndStep.
    world.Remove(*watch.lock());
    EXPECT_FALSE(watch.expired());
    world.EndStep();
    EXPECT_TRUE(watch.expired());
}

TEST(PhysicsWorld, AMovingBodyOutsideTheExtentIsReportedAfterTheStep)
{
    struct CCollect : IPhysicsExtentListener
    {
        std::vector<CPhysicsObject*> seen;
        void OnObjectOutside(CPhysicsObject& object) override { seen.push_back(&object); }
    } listener;
    CPhysicsWorld world;
    world.SetExtentListener(&listener);
    auto low = Box(0, -1001, 0);
    auto high = Box(0, 7101, 0);
    auto inside = Box(0, 0, 0);
    // This body lies further out than the low one but is Fixed, so it must not be reported; only
    // two of the four may be.
    auto fixed = Box(0, -2000, 0, 0.0f);
    for (auto& body : {low, high, inside, fixed})
        world.Add(body);
    StepFor(world, 1);
    ASSERT_EQ(listener.seen.size(), 2u);
    // Either order of the two reports is accepted, as the listener is promised none.
    EXPECT_TRUE(listener.seen[0] == low.get() || listener.seen[1] == low.get());
    EXPECT_TRUE(listener.seen[0] == high.get() || listener.seen[1] == high.get());

    // Without a listener the world removes it directly.
    world.SetExtentListener(nullptr);
    StepFor(world, 1);
    EXPECT_FALSE(low->IsInWorld());
    EXPECT_FALSE(high->IsInWorld());
    EXPECT_TRUE(inside->IsInWorld());
}

TEST(PhysicsWorld, AShiftMovesEveryObjectAndItsMotionExactly)
{
    CPhysicsWorld world;
    auto body = Box(10.25f, 3.0f, -7.5f);
    body->SetLinearVelocity({1, 2, 3});
    auto ghost = CPhysicsGhost::CreateAabb({-1, -1, -1}, {1, 1, 1});
    world.Add(body);
    world.Add(ghost);
    std::vector<std::shared_ptr<CPhysicsObject>> outside;
    const SPhysicsVector applied = world.Shift({-100.0f, 0.0f, 50.0f}, outside);
    EXPECT_FLOAT_EQ(applied.x, -100.0f);
    EXPECT_TRUE(outside.empty());
    EXPECT_FLOAT_EQ(body->GetTransform().GetPosition().x, -89.75f);
    EXPECT_FLOAT_EQ(body->GetTransform().GetPosition().z, 42.5f);
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().z, 3.0f);
    EXPECT_FLOAT_EQ(ghost->GetTransform().GetPosition().x, -100.0f);

    // The second shift adds to the first and takes the body to x = 4910.25 and the ghost to 4900.
    // Both are handed back as outside, so a ghost counts here as well as a moving body.
    world.Shift({5000.0f, 0.0f, 0.0f}, outside);
    EXPECT_EQ(outside.size(), 2u);
}

TEST(PhysicsWorld, PropertiesAreSetClearedAndKeptInPlace)
{
    auto body = Box(0, 0, 0);
    int value = 0;
    EXPECT_FALSE(body->HasProperty(1));
    body->ClearProperty(1);
    EXPECT_FALSE(body->HasProperty(1)) << "clearing a missing key leaves it missing";
    body->SetProperty(1, &value);
    EXPECT_EQ(body->GetProperty(1), &value);
    // Clearing a key that exists keeps the key and sets its value to null. HasProperty therefore
    // tells a cleared key from one never set, which GetProperty alone would not.
    body->ClearProperty(1);
    EXPECT_TRUE(body->HasProperty(1));
    EXPECT_EQ(body->GetProperty(1), nullptr);
}

TEST(PhysicsWorld, AGhostListsTheObjectsThatOverlapIt)
{
    CPhysicsWorld world;
    auto ghost = CPhysicsGhost::CreateAabb({-2, -2, -2}, {2, 2, 2});
    // Neither the ghost nor this fixed box is moved by the solver, yet their overlap must still be
    // listed. The far box, 20 m away, must not be.
    auto near = Box(0, 0, 0, 0.0f);
    auto far = Box(20, 0, 0, 0.0f);
    world.Add(ghost);
    world.Add(near);
    world.Add(far);
    StepFor(world, 1);
    const auto overlapping = ghost->GetOverlapping();
    ASSERT_EQ(overlapping.size(), 1u);
    EXPECT_EQ(overlapping[0], near.get());
}

TEST(PhysicsWorld, AJointLeavesWithItsBodyOrItsWorld)
{
    CPhysicsWorld world;
    auto a = Box(0, 5, 0);
    auto b = Box(1, 5, 0);
    SJointDescription ball;
    ball.pivotA = {0.5f, 5, 0};
    auto joint = CPhysicsJoint::Create(a, b, ball);
    world.Add(a);
    world.Add(b);
    ASSERT_TRUE(joint->AddToWorld(world));
    EXPECT_EQ(joint->GetOwner(), &world);
    // Taking out one of the two bodies takes the joint with it, even though the other body stays
    // in the world.
    world.Remove(*a);
    EXPECT_EQ(joint->GetOwner(), nullptr);
    EXPECT_FALSE(joint->RemoveFromWorld()) << "already gone with its body";

    // A world that goes first lets its joints go.
    auto second = std::make_unique<CPhysicsWorld>();
    second->Add(a);
    // A joint that has lost its world can be added to another one. Destroying that world must
    // clear the joint's owner, or the joint would go on pointing at a world that is gone.
    ASSERT_TRUE(joint->AddToWorld(*second));
    second.reset();
    EXPECT_EQ(joint->GetOwner(), nullptr);
}

namespace
{
struct CAllHits : IPhysicsRayCollector
{
    std::vector<SPhysicsRayHit> hits;
    float AddHit(const SPhysicsRayHit& hit) override
    {
        hits.push_back(hit);
        // Returning 1 leaves the ray at its full length, so hits further along are still reported.
        // Returning the hit's fraction would shorten the ray to that point.
        return 1.0f;
    }
};
} // namespace

// A ray into a list names the list and the child; a child with a word of its
// own that the ray's word may not meet lets the ray through.
TEST(PhysicsWorld, ARayIntoAListNamesTheListAndTheChild)
{
    CLayerFilter filter;
    CPhysicsWorld world;
    world.SetOverlapFilter(&filter);
    auto box = CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f});
    // A child's word of 0 leaves the decision to the body's word, here 1, which layer 3 may meet.
    // The third child brings its own word 4, which layer 3 may not.
    auto list =
        CPhysicsShape::CreateList({{box, At(-2, 0, 0), 0}, {box, At(2, 0, 0), 0}, {box, At(0, 3, 0), 4}});
    ASSERT_EQ(list->GetChildCount(), 3);
    auto body = CPhysicsBody::Create(list, 0.0f, At(0, 0, 0), EMotionType::Fixed);
    body->SetFilterWord(1);
    world.Add(body);
    struct SCase
    {
        // Each ray runs straight up or down the column at x, from y to -y. A key of -1 marks a ray
        // that must hit nothing.
        float x, y;
        int32_t key;
    } cases[] = {{-2, -10, 0}, {2, -10, 1}, {0, 10, -1}};
    for (const SCase& c : cases)
    {
        CAllHits hits;
        world.CastRay({c.x, c.y, 0}, {c.x, -c.y, 0}, 3, hits);
        if (c.key < 0)
        {
            EXPECT_TRUE(hits.hits.empty());
            continue;
        }
        ASSERT_EQ(hits.hits.size(), 1u) << c.x;
        EXPECT_EQ(hits.hits[0].shape, list.get());
        EXPECT_EQ(hits.hits[0].shapeKey, c.key);
    }
    CAllHits fromAbove;
    world.CastRay({0, 10, 0}, {0, -10, 0}, 5, fromAbove); // layer 5 meets the child's layer 4
    ASSERT_EQ(fromAbove.hits.size(), 1u);
    EXPECT_EQ(fromAbove.hits[0].shapeKey, 2);
}

// A child switched off in a list, however deep, is missed by rays and
// contacts; its key and its neighbours' stay; a copy of the list keeps the
// switch and switches on its own.
TEST(PhysicsWorld, ASwitchedOffListChildIsMissedByRaysAndContacts)
{
    CPhysicsWorld world;
    auto box = CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f});
    // With the inner list placed at x = 3, its children stand in the world at (3, 0, 0) and (3, 0,
    // 3), next to the outer list's own box at (-3, 0, 0).
    auto inner = CPhysicsShape::CreateList({{box, At(0, 0, 0), 0}, {box, At(0, 0, 3), 0}});
    auto outer = CPhysicsShape::CreateList({{box, At(-3, 0, 0), 0}, {inner, At(3, 0, 0), 0}});
    auto ground = CPhysicsBody::Create(outer, 0.0f, At(0, 0, 0), EMotionType::Fixed);
    world.Add(ground);
    // The switch is thrown on the inner list after the body has been built and added, so it has to
    // work through the outer list without anything being rebuilt.
    inner->SetChildEnabled(1, false);
    EXPECT_FALSE(inner->IsChildEnabled(1));
    const auto leafUnder = [&](float x, float z) -> const CPhysicsShape* {
        CAllHits hits;
        world.CastRay({x, 10, z}, {x, -10, z}, 0, hits);
        return hits.hits.empty() ? nullptr : hits.hits[0].leaf;
    };
    EXPECT_EQ(leafUnder(-3, 0), box.get());
    EXPECT_EQ(leafUnder(3, 0), box.get());
    EXPECT_EQ(leafUnder(3, 3), nullptr);

    // Both boxes start with their undersides at 0.8, above the children's tops at 0.5. Over the
    // switched-off child the box falls through and drops below 0; over the other it rests at 0.5 +
    // 0.4 = 0.9.
    auto onOff = CPhysicsBody::Create(CPhysicsShape::CreateBox({0.4f, 0.4f, 0.4f}), 1.0f, At(3, 1.2f, 3),
                                      EMotionType::Dynamic);
    auto onOn = CPhysicsBody::Create(CPhysicsShape::CreateBox({0.4f, 0.4f, 0.4f}), 1.0f, At(3, 1.2f, 0),
                                     EMotionType::Dynamic);
    world.Add(onOff);
    world.Add(onOn);
    for (int i = 0; i < 60; ++i)
        world.Step(1.0f / 60.0f);
    EXPECT_LT(onOff->GetTransform().GetPosition().y, 0.0f);
    EXPECT_GT(onOn->GetTransform().GetPosition().y, 0.8f);

    // The copy has switches of its own but shares the child shapes, as the pointer to the inner
    // list shows. Switching a child inside that inner list would thus be seen through both. A
    // shape that is not a list gives null.
    auto copy = outer->CopyList();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetChild(1), inner.get());
    copy->SetChildEnabled(0, false);
    EXPECT_TRUE(outer->IsChildEnabled(0));
    EXPECT_EQ(CPhysicsShape::CreateBox({1, 1, 1})->CopyList(), nullptr);
}

// Bodies the solver never moves (fixed ground, keyframed bodies) cost the
// narrow phase nothing against each other, even overlapping; a dynamic body
// at rest on the ground sleeps there without sinking in, and the step's
// figures say so.
TEST(PhysicsWorld, OnlyPairsWithAMovingBodyReachTheNarrowPhaseAndRestingBodiesSleep)
{
    CPhysicsWorld world;
    world.SetFiguresEnabled(true);
    world.Add(Ground());
    // The fixed box and the keyframed one both stand half sunk in the ground, so three pairs of
    // bodies the solver never moves overlap or touch nothing by turns; only the resting box may
    // add to the pair count.
    auto sunkFixed = Box(3, 0, 0, 0.0f);
    auto keyframed = CPhysicsBody::Create(CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), 1.0f, At(-3, 0, 0),
                                          EMotionType::Keyframed);
    auto resting = Box(0, 0.5f, 0);
    for (const auto& body : {sunkFixed, keyframed, resting})
        world.Add(body);
    sunkFixed->Activate(); // a fixed body does not wake into the step
    StepFor(world, 1);
    SPhysicsStepFigures figures = world.GetStepFigures();
    EXPECT_EQ(figures.fixedBodies, 2);
    EXPECT_EQ(figures.keyframedBodies, 1);
    EXPECT_EQ(figures.dynamicBodies, 1);
    EXPECT_EQ(figures.simulationSteps, 1);
    EXPECT_EQ(figures.convexConvexPairs, 1) << "only the dynamic box against the ground";
    EXPECT_EQ(figures.convexHeightFieldPairs + figures.convexMeshPairs + figures.otherPairs, 0);

    StepFor(world, 180);
    figures = world.GetStepFigures();
    EXPECT_EQ(figures.sleepingBodies, 1);
    EXPECT_EQ(figures.deepContacts, 0);
    // Depth is a signed distance, negative when shapes overlap, so this allows at most one
    // centimetre of sinking.
    EXPECT_GT(figures.deepest, -0.01f);
    EXPECT_NEAR(resting->GetTransform().GetPosition().y, 0.5f, 0.02f);

    // A keyframed body still pushes a dynamic one.
    for (int i = 0; i < 40; ++i)
    {
        // The body moves 5 cm a step, or 3 m/s, from x = -1.5 to 0.45. Its front face reaches the
        // resting box after about ten steps and ends at 0.95, so the sleeping box has to wake and
        // be pushed along.
        keyframed->SetPosition({-1.5f + 0.05f * float(i), 0.5f, 0.0f});
        StepFor(world, 1);
    }
    EXPECT_GT(resting->GetTransform().GetPosition().x, 0.3f);

    world.SetFiguresEnabled(false);
    StepFor(world, 1);
    EXPECT_EQ(world.GetStepFigures().dynamicBodies, 0) << "switched off, nothing is counted";
}

// Every query that meets a list passes over a switched-off child (a
// shattered window) and lets a child's own word decide; closest points know
// no words, only switches.
TEST(PhysicsWorld, QueriesPassOverSwitchedOffChildrenAndHonourTheirOwnWords)
{
    CLayerFilter filter;
    CPhysicsWorld world;
    world.SetOverlapFilter(&filter);
    auto box = CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f});
    // The three children cover one case each: the left one has no word of its own, the middle one
    // gets switched off, and the right one carries word 4, which the queries' word 3 may not meet.
    auto list =
        CPhysicsShape::CreateList({{box, At(-3, 0, 0), 0}, {box, At(0, 0, 0), 0}, {box, At(3, 0, 0), 4}});
    auto body = CPhysicsBody::Create(list, 0.0f, At(0, 0, 0), EMotionType::Fixed);
    body->SetFilterWord(1);
    world.Add(body);
    list->SetChildEnabled(1, false);
    auto probe = CPhysicsShape::CreateSphere(0.2f);
    struct CAny : IPhysicsCastCollector
    {
        bool hit = false;
        void AddHit(const SPhysicsCastHit&) override { hit = true; }
    };
    const struct
    {
        float x;
        bool met;        // by the queries that check words (word 3)
        bool closeFound; // by the closest point
    } cases[] = {{-3, true, true}, {0, false, false}, {3, false, true}};
    for (const auto& c : cases)
    {
        std::vector<SPhysicsStartContact> starts;
        EXPECT_EQ(world.CollideSphere({c.x, 5, 0}, {c.x, -5, 0}, 0.2f, 3, 0.0f, starts), c.met) << c.x;
        starts.clear();
        // A sweep of no length, placed at the child's centre, checks the contacts found at the
        // start on their own. The list is emptied beforehand so that results of the sweep above do
        // not count.
        world.CollideSphere({c.x, 0, 0}, {c.x, 0, 0}, 0.2f, 3, 0.0f, starts);
        EXPECT_EQ(!starts.empty(), c.met) << c.x;
        std::vector<SPhysicsContact> contacts;
        world.CollectContacts(*probe, At(c.x, 0, 0), 3, 0.1f, nullptr, contacts);
        EXPECT_EQ(!contacts.empty(), c.met) << c.x;
        CAny cast;
        world.CastShape(*probe, At(c.x, 5, 0), {c.x, -5, 0}, 3, nullptr, cast);
        EXPECT_EQ(cast.hit, c.met) << c.x;
        SPhysicsVector closest;
        // The point lies 0.3 m above the children's top faces. The query takes no filter word, so
        // the right child is found even though the other queries pass over it.
        EXPECT_EQ(world.GetClosestPoint(*body, {c.x, 0.8f, 0}, 0.1f, 0.5f, closest), c.closeFound) << c.x;
    }
    // Switched on again, the window stops them once more.
    list->SetChildEnabled(1, true);
    std::vector<SPhysicsStartContact> starts;
    EXPECT_TRUE(world.CollideSphere({0, 5, 0}, {0, -5, 0}, 0.2f, 3, 0.0f, starts));
}

namespace
{
// Rolling ground, two metres between samples.
struct CRollingGround : IPhysicsHeightSamples
{
    // Sine and cosine stay within -1 and 1, so heights lie between 0.5 and 1.5, the range the
    // height field is given as its minimum and maximum.
    float GetHeightAt(int x, int z) const override
    {
        return 1.0f + 0.5f * std::sin(float(x) * 0.7f) * std::cos(float(z) * 0.5f);
    }
};
} // namespace

// A capsule's support point, asked for in every step of every contact query,
// is Bullet's own for the two spheres: scaled, with its margin, one direction
// at a time or in a batch.
TEST(PhysicsWorld, ACapsuleSupportsTheSamePointsAsBulletsHullOfTwoSpheres)
{
    const SPhysicsVector a{0.1f, -0.4f, 0.3f}, b{-0.2f, 0.6f, -0.1f};
    const std::shared_ptr<CPhysicsShape> capsule = CPhysicsShape::CreateCapsule(a, b, 0.25f);
    auto& ours = static_cast<btConvexShape&>(*capsule->GetNative());
    const btVector3 centres[2] = {btVector3(a.x, a.y, a.z), btVector3(b.x, b.y, b.z)};
    const btScalar radii[2] = {0.25f, 0.25f};
    btMultiSphereShape reference(centres, radii, 2);
    // The second scaling differs along each axis, so the sphere centres move apart unevenly and a
    // capsule that handled only uniform scaling would show it.
    for (const btVector3 scaling : {btVector3(1, 1, 1), btVector3(1.5f, 0.5f, 2.0f)})
    {
        ours.setLocalScaling(scaling);
        reference.setLocalScaling(scaling);
        // The list includes a direction that is not of unit length, a zero vector and one too
        // short to normalise sensibly. For the last two the capsule has to choose the same
        // fallback direction as Bullet's shape.
        const btVector3 directions[] = {{0, 1, 0},  {0, -1, 0}, {1, 0, 0},     {0.3f, -0.2f, 0.9f},
                                        {0, 0, 0},  {-5, 2, 1}, {1e-9f, 0, 0}, {0.577f, 0.577f, 0.577f}};
        for (const btVector3& d : directions)
        {
            const btVector3 got = ours.localGetSupportingVertexWithoutMargin(d);
            const btVector3 want = reference.localGetSupportingVertexWithoutMargin(d);
            EXPECT_NEAR(got.distance(want), 0.0f, 1e-6f) << d.x() << " " << d.y() << " " << d.z();
            EXPECT_NEAR(ours.localGetSupportingVertex(d).distance(reference.localGetSupportingVertex(d)), 0.0f, 1e-6f);
        }
        // The batched call expects unit vectors, and all three are: for the last, 0.36 + 0.64 = 1.
        btVector3 unit[3] = {btVector3(0, 1, 0), btVector3(-1, 0, 0), btVector3(0.6f, 0, -0.8f)};
        btVector3 got[3], want[3];
        ours.batchedUnitVectorGetSupportingVertexWithoutMargin(unit, got, 3);
        reference.batchedUnitVectorGetSupportingVertexWithoutMargin(unit, want, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i].distance(want[i]), 0.0f, 1e-6f) << i;
    }
}

// Heights read once are kept; samples that change are read afresh once the
// height field is told (its accelerator rebuilt), and two places that share a
// kept slot each keep their own height.
TEST(PhysicsWorld, AHeightFieldSeesItsOwnHeightsAtEachPlaceAndTheirChanges)
{
    struct CSlope : IPhysicsHeightSamples
    {
        float base = 2.0f;
        float GetHeightAt(int x, int z) const override { return base + 0.01f * float(x) + 0.02f * float(z); }
        // Fills the whole block in one call, x running fastest and z by rows, xCount * zCount
        // values in all, and returns true to say so. It goes through GetHeightAt, so both ways of
        // reading agree.
        bool GetHeightRows(int xCount, int zCount, float* out) const override
        {
            for (int z = 0; z < zCount; ++z)
                for (int x = 0; x < xCount; ++x)
                    *out++ = GetHeightAt(x, z);
            return true;
        }
    } samples;
    SPhysicsHeightFieldInfo info;
    info.xResolution = info.zResolution = 200;
    info.minHeight = 0.0f;
    info.maxHeight = 10.0f;
    CPhysicsWorld world;
    const SPhysicsVector centre = CPhysicsShape::GetHeightFieldCentre(info);
    const std::shared_ptr<CPhysicsShape> shape = CPhysicsShape::CreateHeightField(info, &samples);
    // Placing the body at the field's centre puts sample (0, 0) at the world's origin, so world x
    // and z can be put straight into the slope's formula.
    world.Add(CPhysicsBody::Create(shape, 0.0f, At(centre.x, centre.y, centre.z), EMotionType::Fixed));
    // Turns the nearest hit along a 40 m drop from y = 20 into a height: a fraction of 0.4421
    // gives 20 - 17.685 = 2.315, the slope's height at (10.5, 10.5). A miss leaves the fraction at
    // 2 and gives -60, which fails the comparison.
    const auto groundAt = [&](float x, float z) {
        struct CNearest : IPhysicsRayCollector
        {
            float fraction = 2.0f;
            float AddHit(const SPhysicsRayHit& hit) override
            {
                fraction = std::min(fraction, hit.fraction);
                return fraction;
            }
        } ground;
        world.CastRay({x, 20.0f, z}, {x, -20.0f, z}, 0, ground);
        return 20.0f - 40.0f * ground.fraction;
    };
    // The second round asks for the same places again, when their heights may come from what the
    // first round kept. The places lie 64 m apart. The ground is a plane, so heights halfway
    // between samples are exact too.
    for (int round = 0; round < 2; ++round)
        for (const float x : {10.5f, 74.5f, 138.5f})
            for (const float z : {10.5f, 74.5f})
                EXPECT_NEAR(groundAt(x, z), samples.GetHeightAt(0, 0) + 0.01f * x + 0.02f * z, 1e-3f)
                    << x << ", " << z;
    samples.base = 5.0f;
    // Without this call the field could go on answering with heights read while the base was 2.
    // The new height, 5 + 1.385 + 1.49 = 7.875, still lies below the declared maximum of 10.
    shape->BuildHeightFieldAccelerator();
    EXPECT_NEAR(groundAt(138.5f, 74.5f), 5.0f + 1.385f + 1.49f, 1e-3f);
}

// A small moving body does not pass through fixed ground, however fast it
// meets it: a thin clay shot into a height field, a box dropped from high up,
// and small boxes set down, which sank before once they began to slide.
TEST(PhysicsWorld, AFastSmallBodyComesToRestOnTheHeightField)
{
    // Speed and size are chosen so that a body can cross its own thickness many times over in one
    // step: at 25 m/s it moves 0.42 m, against a clay 0.025 m thick. The box from 300 m arrives at
    // roughly 77 m/s, about 1.3 m a step.
    const struct
    {
        const char* name;
        SPhysicsVector half;
        SPhysicsVector at;
        SPhysicsVector velocity;
    } cases[] = {
        {"2.5 cm box set down", {0.0125f, 0.0125f, 0.0125f}, {20.0f, 2.0f, 20.0f}, {0.0f, 0.0f, 0.0f}},
        {"10 cm box set down", {0.05f, 0.05f, 0.05f}, {20.0f, 2.0f, 20.0f}, {0.0f, 0.0f, 0.0f}},
        {"2.5 cm box shot at 25 m/s", {0.0125f, 0.0125f, 0.0125f}, {20.0f, 4.0f, 20.0f}, {15.0f, -20.0f, 0.0f}},
        {"thin clay at 25 m/s", {0.055f, 0.0125f, 0.055f}, {20.0f, 4.0f, 20.0f}, {15.0f, -20.0f, 0.0f}},
        {"thin clay falling steeply", {0.055f, 0.0125f, 0.055f}, {20.0f, 4.0f, 20.0f}, {5.0f, -25.0f, 0.0f}},
        {"box dropped from 300 m", {0.0125f, 0.0125f, 0.0125f}, {30.0f, 300.0f, 30.0f}, {0.0f, 0.0f, 0.0f}},
        {"metre box shot in", {0.5f, 0.5f, 0.5f}, {20.0f, 4.0f, 20.0f}, {10.0f, -20.0f, 0.0f}},
    };
    CRollingGround samples;
    SPhysicsHeightFieldInfo info;
    // 33 samples two metres apart span 64 m each way, which leaves the bodies, starting at 20 or
    // 30, room to slide before they reach an edge.
    info.xResolution = info.zResolution = 33;
    info.minHeight = 0.5f;
    info.maxHeight = 1.5f;
    info.scale = {2.0f, 1.0f, 2.0f};
    for (const auto& test : cases)
    {
        CPhysicsWorld world;
        // Placed so that sample (x, z) stands at (2x, height, 2z).
        const SPhysicsVector centre = CPhysicsShape::GetHeightFieldCentre(info);
        world.Add(CPhysicsBody::Create(CPhysicsShape::CreateHeightField(info, &samples), 0.0f,
                                       At(centre.x, centre.y, centre.z), EMotionType::Fixed));
        auto body = CPhysicsBody::Create(CPhysicsShape::CreateBox(test.half), 0.2f,
                                         At(test.at.x, test.at.y, test.at.z), EMotionType::Dynamic);
        body->SetLinearVelocity(test.velocity);
        world.Add(body);
        StepFor(world, 900); // 300 m take nearly eight seconds

        const SPhysicsVector p = body->GetTransform().GetPosition();
        struct CNearest : IPhysicsRayCollector
        {
            const CPhysicsObject* skip = nullptr;
            float fraction = 2.0f;
            float AddHit(const SPhysicsRayHit& hit) override
            {
                // The ray comes down through the resting body, whose own top would otherwise count
                // as the ground. Returning the smallest fraction so far lets the cast drop
                // anything further away.
                if (hit.object != skip)
                    fraction = std::min(fraction, hit.fraction);
                return fraction;
            }
        } ground;
        ground.skip = body.get();
        world.CastRay({p.x, 10.0f, p.z}, {p.x, -10.0f, p.z}, 0, ground);
        ASSERT_LE(ground.fraction, 1.0f) << test.name << " left the height field";
        const float groundY = 10.0f - 20.0f * ground.fraction;
        // Half the box's diagonal is the furthest its centre can be from a corner, however it has
        // come to lie: 0.866 for the metre box and about 0.079 for the clay. The centre must end
        // between the ground and that height, with a centimetre to spare.
        const float reach = std::sqrt(test.half.x * test.half.x + test.half.y * test.half.y + test.half.z * test.half.z);
        EXPECT_GT(p.y, groundY) << test.name << " passed into the ground";
        EXPECT_LT(p.y, groundY + reach + 0.01f) << test.name << " is not on the ground";
        const SPhysicsVector v = body->GetLinearVelocity();
        EXPECT_LT(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 0.1f) << test.name << " is still moving: " << v.x << " " << v.y << " " << v.z << " at " << p.x << " " << p.y << " " << p.z << " ground " << groundY;
    }
}

// Overlaps of the volume's surface answer yes, gaps of a few centimetres no,
// whether a shape is wholly inside (the cores overlap) or only crosses it.
TEST(PhysicsWorld, PenetratesAnswersWhetherTwoShapesOverlap)
{
    const auto list = [] {
        return CPhysicsShape::CreateList({{CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), At(0, 0, 0)}});
    };
    struct SCase
    {
        const char* name;
        std::shared_ptr<CPhysicsShape> shape;
        SPhysicsVector at;
        bool penetrates;
    };
    // The volume's faces lie 1 m from the origin. A box at 1.4 reaches in to 0.9 and overlaps; at
    // 1.6 it stops at 1.1. The sphere at 1.55 misses by only 5 cm, so a generous collision margin
    // would wrongly turn that answer into a yes.
    const SCase cases[] = {
        {"box across the face", CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), {1.4f, 0, 0}, true},
        {"box clear of the face", CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), {1.6f, 0, 0}, false},
        {"box inside", CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), {0.1f, 0.2f, 0}, true},
        {"box clear of the edge", CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), {1.6f, 1.6f, 0}, false},
        {"sphere across the face", CPhysicsShape::CreateSphere(0.5f), {0, 1.45f, 0}, true},
        {"sphere clear of the face", CPhysicsShape::CreateSphere(0.5f), {0, 1.55f, 0}, false},
        {"sphere inside", CPhysicsShape::CreateSphere(0.5f), {0, 0, 0}, true},
        {"capsule across the face", CPhysicsShape::CreateCapsule({0, -0.5f, 0}, {0, 0.5f, 0}, 0.3f), {1.2f, 0, 0},
         true},
        {"capsule clear of the face", CPhysicsShape::CreateCapsule({0, -0.5f, 0}, {0, 0.5f, 0}, 0.3f),
         {1.4f, 0, 0}, false},
        {"hull inside", CPhysicsShape::CreateConvexHull({{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}}),
         {0, 0, 0}, true},
        {"hull clear", CPhysicsShape::CreateConvexHull({{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0.5f}}),
         {0, 0, 1.2f}, false},
        {"list across the face", list(), {0, 0, 1.4f}, true},
        {"list clear of the face", list(), {0, 0, 1.6f}, false},
    };
    CPhysicsWorld world;
    auto volume = CPhysicsGhost::Create(CPhysicsShape::CreateBox({1, 1, 1}), At(0, 0, 0));
    world.Add(volume);
    for (const SCase& c : cases)
    {
        auto body = CPhysicsBody::Create(c.shape, 0.0f, At(c.at.x, c.at.y, c.at.z), EMotionType::Fixed);
        world.Add(body);
        // The question is asked right after Add, with no step in between, so the answer must come
        // from the present poses. It is asked both ways round because the order of the two objects
        // must not matter.
        EXPECT_EQ(world.Penetrates(*volume, *body), c.penetrates) << c.name;
        EXPECT_EQ(world.Penetrates(*body, *volume), c.penetrates) << c.name << ", the other way round";
        world.Remove(*body);
    }
}
