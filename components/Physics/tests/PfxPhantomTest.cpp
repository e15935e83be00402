/*
 * Exercises trigger volumes and shape sweeps against a running physics world. The fixture puts a
 * box trigger in the world, and the observer tests place fixed bodies round it, run a step and
 * then poll an observer. The observer's callbacks append to lists and counters, which those tests
 * compare after the poll. Owners are plain addresses used as identities, so several bodies can
 * stand for one game object. Later tests cover listener lifetime, the phantom count, sweep
 * fractions and filters, and the last one checks plain hit point arithmetic.
 */
#include "Physics/PfxPhantom.h"
#include "Physics/PfxHeightFieldInstance.h"
#include "Physics/PhysicsSystem.h"
#include "PhysicsTestSupport.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// The result is an identity to compare, not an object: calling through it would be undefined, as
// an int lies behind it. Distinct ints give distinct owners.
IPfxGameObject* Owner(int& storage) { return reinterpret_cast<IPfxGameObject*>(&storage); }

// A fixed body of any shape, tied to its instance.
class CShapeInstance final : public IPfxInstance
{
public:
    // Mass 0 goes with the Fixed motion type. The property and the owner are both in place before
    // Add, because adding can already make phantoms look at the body.
    CShapeInstance(CPhysicsSystem& system, std::shared_ptr<NPlatform::CPhysicsShape> shape, float x, float y,
                   float z, IPfxGameObject* owner = nullptr)
        : m_body(NPlatform::CPhysicsBody::Create(std::move(shape), 0.0f, NPhysicsTest::At(x, y, z),
                                                 NPlatform::EMotionType::Fixed))
    {
        // The cast settles which pointer is stored: base and derived addresses need not be equal,
        // so the body must carry the base one.
        m_body->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(this));
        SetOwner(owner); // before the world offers the body to any phantom
        system.GetWorld().Add(m_body);
    }
    // Unties the body before removing it. GetBody hands out shared pointers, so the body can
    // outlive this object and must not lead back to it.
    ~CShapeInstance() override
    {
        m_body->ClearProperty(kPfxPropertyInstance);
        // A body that is in no world gives null here and needs no removal.
        if (NPlatform::CPhysicsWorld* world = m_body->GetWorld())
            world->Remove(*m_body);
    }
    bool IsOfType(int32_t code) const override { return code == E_PFX_RIGID_BODY; }
    void MoveTo(float x, float y, float z) { m_body->SetPosition({x, y, z}); }
    const std::shared_ptr<NPlatform::CPhysicsBody>& GetBody() const { return m_body; }

private:
    std::shared_ptr<NPlatform::CPhysicsBody> m_body;
};

// Each sample has height 1, so with the unit scale used below the surface is the plane y = 1.
class CFlatGround final : public CPfxSampledHeightField
{
public:
    using CPfxSampledHeightField::CPfxSampledHeightField;
    float GetHeightAt(int, int) const override { return 1.0f; }
};

} // namespace

namespace NPhantomTest
{
// Keeps each report in order, duplicates included, so a repeated enter shows as a longer list.
// While ignored is null, IsIgnored matches just a null owner.
class CCountingObserver final : public CPfxPhantomObserver
{
public:
    using CPfxPhantomObserver::CPfxPhantomObserver;
    void OnEnter(IPfxGameObject* owner) override { entered.push_back(owner); }
    void OnLeave(IPfxGameObject* owner) override { left.push_back(owner); }
    void OnStay(IPfxGameObject*) override { ++stays; }
    void OnRejected() override { ++rejected; }
    bool IsIgnored(IPfxGameObject* owner) override { return owner == ignored; }

    std::vector<IPfxGameObject*> entered, left;
    int stays = 0;
    int rejected = 0;
    IPfxGameObject* ignored = nullptr;
};
} // namespace NPhantomTest

using NPhantomTest::CCountingObserver;

class PfxPhantom : public testing::Test
{
protected:
    PfxPhantom()
    {
        // Reaches from -2 to 2 on each axis. It is in the world before a test body starts, and it
        // accounts for one phantom in the system's count.
        trigger = MakePfxInstance<CPfxPhantomInstance>(system);
        trigger->SetBoxHalfExtents(2.0f, 2.0f, 2.0f);
        trigger->AddToWorld();
    }

    // Makes a unit cube, so one centred at x -1, 0 or 1 lies wholly inside the trigger. Keep the
    // returned pointer: dropping it destroys the instance and takes the body out of the world. The
    // int is taken by reference because its address is the owner's identity.
    std::shared_ptr<CShapeInstance> Box(float x, float y, float z, int& owner)
    {
        return MakePfxInstance<CShapeInstance>(
            system, NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), x, y, z, Owner(owner));
    }

    // Takes the world through its three phases in order, so that a poll afterwards falls between
    // steps.
    void Step()
    {
        NPlatform::CPhysicsWorld& world = system.GetWorld();
        world.BeginStep();
        world.Step(1.0f / 60.0f);
        world.EndStep();
    }

    // Declared first and so destroyed last: the trigger lives in its world. The observer, declared
    // after the trigger, goes before it.
    CPhysicsSystem system;
    std::shared_ptr<CPfxPhantomInstance> trigger;
    CCountingObserver observer{nullptr};
    int ownerA = 0, ownerB = 0;
};

TEST_F(PfxPhantom, OneGameObjectWithTwoBodiesEntersAndLeavesOnce)
{
    observer.SetPhantom(trigger.get());
    // Three bodies but two owners, so counting bodies instead of owners would give 3 below.
    auto first = Box(0.0f, 0.0f, 0.0f, ownerA);
    auto second = Box(1.0f, 0.0f, 0.0f, ownerA);
    auto other = Box(-1.0f, 0.0f, 0.0f, ownerB);
    Step();
    EXPECT_TRUE(observer.PollEnvironment());
    ASSERT_EQ(observer.entered.size(), 2u);
    // The order of the two enters is left open: if the first is A, the second must be B, and
    // otherwise the first must be.
    EXPECT_EQ(observer.entered[0] == Owner(ownerA) ? observer.entered[1] : observer.entered[0],
              Owner(ownerB));

    EXPECT_TRUE(observer.PollEnvironment());
    EXPECT_EQ(observer.stays, 0); // stays are not reported unless asked for
    observer.SetReportStays(true);
    observer.PollEnvironment();
    // One stay for each owner, not for each body: A has two bodies inside and still counts once.
    EXPECT_EQ(observer.stays, 2);

    // A's second body is still at x = 1, so the owner has not left although one of its bodies has.
    first->MoveTo(50.0f, 0.0f, 0.0f);
    Step();
    observer.PollEnvironment();
    EXPECT_TRUE(observer.left.empty());
    second->MoveTo(60.0f, 0.0f, 0.0f);
    Step();
    observer.PollEnvironment();
    ASSERT_EQ(observer.left.size(), 1u);
    EXPECT_EQ(observer.left[0], Owner(ownerA));
    // Neither the partial nor the full departure of A may produce another enter.
    EXPECT_EQ(observer.entered.size(), 2u);
}

TEST_F(PfxPhantom, OverlappingBoxesWithoutPenetrationStaySilent)
{
    observer.SetPhantom(trigger.get());
    // Beyond the trigger's corner: the boxes meet, the shapes do not.
    auto ball = MakePfxInstance<CShapeInstance>(system, NPlatform::CPhysicsShape::CreateSphere(0.5f), 2.45f,
                                                2.45f, 2.45f);
    // Given an owner, so that a missing one cannot be why nothing enters. The trigger's corner is
    // at 2 on each axis, 0.45 short of the centre, which makes the distance about 0.78 against a
    // radius of 0.5. The ball's box starts at 1.95 and does overlap.
    ball->SetOwner(Owner(ownerA));
    Step();
    EXPECT_TRUE(observer.PollEnvironment()); // something overlaps
    EXPECT_TRUE(observer.entered.empty());
}

TEST_F(PfxPhantom, ForgetReportsAnObjectStillInsideAsEnteringAgain)
{
    observer.SetPhantom(trigger.get());
    auto box = Box(0.0f, 0.0f, 0.0f, ownerA);
    Step();
    observer.PollEnvironment();
    ASSERT_EQ(observer.entered.size(), 1u);
    // Drops the tracking while the body stays where it is, so the next poll finds an owner it does
    // not know and reports it as new.
    observer.Forget(*box);
    CPfxPhantomObserver::CTracked tracked;
    observer.GetTracked(tracked);
    EXPECT_TRUE(tracked.empty());
    observer.PollEnvironment();
    EXPECT_EQ(observer.entered.size(), 2u);
}

TEST_F(PfxPhantom, IgnoredOwnersAreRejectedAndDestroyedObjectsVanishWithoutALeave)
{
    // Set before the first poll, since the observer asks IsIgnored while polling.
    observer.ignored = Owner(ownerB);
    observer.SetPhantom(trigger.get());
    auto ignored = Box(0.0f, 0.0f, 0.0f, ownerB);
    auto box = Box(1.0f, 0.0f, 0.0f, ownerA);
    Step();
    observer.PollEnvironment();
    ASSERT_EQ(observer.entered.size(), 1u);
    EXPECT_EQ(observer.entered[0], Owner(ownerA));
    EXPECT_EQ(observer.rejected, 1);

    // Runs the destructor above, which removes the body from the world. That is not a departure,
    // so no OnLeave may hand out the owner of something already gone.
    box.reset();
    Step();
    observer.PollEnvironment();
    EXPECT_TRUE(observer.left.empty());
    CPfxPhantomObserver::CTracked tracked;
    observer.GetTracked(tracked);
    // The ignored box is still inside the trigger, so an empty set also shows that rejected owners
    // are not tracked.
    EXPECT_TRUE(tracked.empty());
}

namespace NPhantomTest
{
class CCountingListener final : public CPfxPhantomListener
{
public:
    void OnPhantomAdded() override { ++added; }
    void OnPhantomRemoved() override { ++removed; }
    int added = 0, removed = 0;
};
} // namespace NPhantomTest

// A listener hears one phantom and leaves it when it goes; a phantom that
// goes first leaves its listeners free.
TEST_F(PfxPhantom, ListenersDetachWhicheverGoesFirst)
{
    using NPhantomTest::CCountingListener;
    // On the heap so that it can be destroyed while the trigger lives on.
    auto early = std::make_unique<CCountingListener>();
    CCountingListener late;
    trigger->AddListener(early.get());
    trigger->AddListener(&late);
    EXPECT_EQ(early->GetListenedPhantom(), trigger.get());
    early.reset(); // before its phantom: the phantom must not call it again
    trigger->RemoveFromWorld();
    trigger->AddToWorld();
    EXPECT_EQ(late.removed, 1);
    // The trigger was already in the world when the listener joined, and joining does not count as
    // an add: only the re-entry does.
    EXPECT_EQ(late.added, 1);

    auto other = MakePfxInstance<CPfxPhantomInstance>(system);
    other->AddListener(&late); // moves over
    EXPECT_EQ(late.GetListenedPhantom(), other.get());
    // The listener has moved to the other phantom, so this removal must leave its count at 1.
    trigger->RemoveFromWorld();
    EXPECT_EQ(late.removed, 1);
    other->AddToWorld();
    // Destroying a phantom that is in the world counts as a removal, taking the count from 1 to 2,
    // and clears the listener's pointer.
    other.reset();
    EXPECT_EQ(late.removed, 2);
    EXPECT_EQ(late.GetListenedPhantom(), nullptr);
}

TEST_F(PfxPhantom, ShapesCountingAndDescriptionsOfUnknownKind)
{
    EXPECT_EQ(system.PhantomCount().load(), 1);
    CAABB before;
    trigger->GetWorldAabb(before);

    SPfxShapeDesc unknown;
    // A kind that SetShape does not know leaves the old shape in place, which the unchanged bounds
    // show.
    unknown.kind = 2;
    trigger->SetShape(unknown);
    CAABB after;
    trigger->GetWorldAabb(after);
    EXPECT_FLOAT_EQ(after.max.x, before.max.x);

    SPfxShapeDesc sphere;
    sphere.kind = 1;
    // For kind 1 the first size is the radius. The tolerance of 0.1 leaves room for a margin round
    // the bounds.
    sphere.size[0] = 3.0f;
    trigger->SetShape(sphere);
    EXPECT_TRUE(trigger->IsInWorld());
    trigger->GetWorldAabb(after);
    EXPECT_NEAR(after.max.x, 3.0f, 0.1f);
    // Swapping the shape of a phantom in the world must not count it twice or lose it.
    EXPECT_EQ(system.PhantomCount().load(), 1);

    CMatrix4f at;
    // Translation sits in row 3, so this is x.
    at.m[3][0] = 10.0f;
    trigger->SetTransform(at);
    CMatrix4f got;
    trigger->GetTransform(got, false);
    EXPECT_EQ(got.m[3][0], 10.0f);

    trigger->RemoveFromWorld();
    // The second removal does nothing; otherwise the count would fall to -1.
    trigger->RemoveFromWorld();
    EXPECT_EQ(system.PhantomCount().load(), 0);
    trigger->AddToWorld();
    // Destroyed while in the world, so the destructor has to give the count back.
    trigger.reset();
    EXPECT_EQ(system.PhantomCount().load(), 0);
}

TEST_F(PfxPhantom, SweepsFindTheGroundAndSkipMaskedShapes)
{
    auto ground = MakePfxInstance<CPfxHeightFieldInstance>(
        system, CVector3f(64.0f, 100.0f, 64.0f), CVector3f(1.0f, 1.0f, 1.0f),
        [](CPhysicsSystem& owner, const SPfxHeightFieldInfo& info, IPfxInstance* instance) {
            return std::make_unique<CFlatGround>(owner, info, CVector3f(), instance);
        });
    auto sweeper = MakePfxInstance<CPfxShapePhantomInstance>(system, 0.5f, false, false, false, false);
    sweeper->AddToWorld();

    float fraction = -1.0f;
    bool terrain = false;
    // Starting inside the ground.
    ASSERT_TRUE(sweeper->SweepMasked(CVector3f(10.0f, 0.8f, 10.0f), CVector3f(10.0f, -5.0f, 10.0f), fraction,
                                     terrain));
    // The start at y = 0.8 is already below the surface at 1, so the sweep is blocked before it
    // moves.
    EXPECT_EQ(fraction, 0.0f);
    EXPECT_TRUE(terrain);

    terrain = false;
    ASSERT_TRUE(sweeper->SweepMasked(CVector3f(10.0f, 5.0f, 10.0f), CVector3f(10.0f, -5.0f, 10.0f), fraction,
                                     terrain));
    // The centre stops 0.5 above the surface, at 1.5: (5 - 1.5) / 10 = 0.35.
    EXPECT_NEAR(fraction, 0.35f, 0.01f);
    EXPECT_TRUE(terrain);

    // A masked crate in the way is passed; an unmasked one is hit.
    auto shape = NPlatform::CPhysicsShape::CreateBox({1.0f, 1.0f, 1.0f});
    shape->SetUserWord(0x10);
    auto crate = MakePfxInstance<CShapeInstance>(system, shape, 30.0f, 3.0f, 30.0f);
    sweeper->SetExcludeMask(0x10);
    ASSERT_TRUE(sweeper->SweepMasked(CVector3f(30.0f, 8.0f, 30.0f), CVector3f(30.0f, -2.0f, 30.0f), fraction,
                                     terrain));
    // With the crate passed, the ground stops the centre at 1.5: (8 - 1.5) / 10 = 0.65.
    EXPECT_NEAR(fraction, 0.65f, 0.01f);
    sweeper->SetExcludeMask(0);
    ASSERT_TRUE(sweeper->SweepMasked(CVector3f(30.0f, 8.0f, 30.0f), CVector3f(30.0f, -2.0f, 30.0f), fraction,
                                     terrain));
    // The crate's top is at 3 + 1 = 4, so the centre stops at 4.5: (8 - 4.5) / 10 = 0.35.
    EXPECT_NEAR(fraction, 0.35f, 0.01f);
    // The flag is not reset by hand after the earlier ground hit, so the sweep itself must write
    // false.
    EXPECT_FALSE(terrain);
}

TEST_F(PfxPhantom, ShapePhantomFilterKeepsOnlyTheKindsItDoesNotIgnore)
{
    auto crate = Box(0.0f, 0.0f, 0.0f, ownerA);
    for (const bool ignoreFixed : {false, true})
    {
        // Made anew for each setting, as the filter is fixed at construction. It dies at the end
        // of the pass, so the second one does not meet the first.
        auto sweeper =
            MakePfxInstance<CPfxShapePhantomInstance>(system, 1.0f, false, false, ignoreFixed, false);
        sweeper->AddToWorld();
        // Read with no step in between: entering the world already fills the list.
        std::vector<NPlatform::CPhysicsObject*> overlapping = sweeper->GetGhost()->GetOverlapping();
        const bool sawCrate =
            std::find(overlapping.begin(), overlapping.end(), crate->GetBody().get()) != overlapping.end();
        EXPECT_EQ(sawCrate, !ignoreFixed);
        // Other phantom instances never pass.
        EXPECT_EQ(std::find(overlapping.begin(), overlapping.end(), trigger->GetGhost().get()),
                  overlapping.end());
    }
}

TEST(PfxDamageZone, HitPointsStopAtZero)
{
    struct SCase
    {
        float points, damage, left;
        bool destroyed;
    };
    // The third case stops at 0 instead of -3. The last starts at 0 and returns false, because
    // only the hit that uses up the points reports destruction.
    for (const SCase& c : {SCase{10.0f, 3.0f, 7.0f, false}, SCase{3.0f, 3.0f, 0.0f, true},
                           SCase{2.0f, 5.0f, 0.0f, true}, SCase{0.0f, 1.0f, 0.0f, false}})
    {
        float points = c.points;
        EXPECT_EQ(HitDamageZone(points, c.damage), c.destroyed) << c.points;
        EXPECT_EQ(points, c.left) << c.points;
    }
}
