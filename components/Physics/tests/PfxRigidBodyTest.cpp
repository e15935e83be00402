/*
 * Exercises rigid body instances from creation and cloning to removal, including removal while a
 * step runs. Helpers make a unit cube outside the world, so a test can set it up before adding it,
 * and then run whole frames by kicking a step and waiting for it. Positions are read back through
 * the instance's transform, which stays the body's origin even when the mass centre is moved. Some
 * tests shift the world origin first, so that world and simulation coordinates differ and a
 * forgotten conversion would show.
 */
#include "Physics/PfxRigidBody.h"

#include "Physics/PfxGroupFilter.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "PhysicsTestSupport.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using NPhysicsTest::At;

namespace NRigidBodyTest
{
constexpr float kFrame = 1.0f / 60.0f;

// The body belongs to the instance but is not in the world yet; callers add it themselves. Fixed
// bodies are made with mass 0.
std::shared_ptr<CPfxRigidBody> MakeBox(CPhysicsSystem& system, float x, float y, float z, float mass,
                                       NPlatform::EMotionType motion = NPlatform::EMotionType::Dynamic)
{
    auto body = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), mass,
                                                At(x, y, z), motion);
    return MakePfxInstance<CPfxRigidBody>(system, body, nullptr, false);
}

// Waits after each kick, so steps do not overlap and none is running on return. At 60 frames a
// second, 240 frames are four seconds.
void RunFrames(CPhysicsSystem& system, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        system.KickStep(kFrame);
        system.WaitForStep();
    }
}

// Gives the origin of the instance, not its mass centre; the two differ once SetCenterOfMassLocal
// has been used.
CVector3f PositionOf(const CPfxRigidBody& body)
{
    CMatrix4f m;
    body.GetTransform(m, true);
    return m.GetTranslation();
}

// Records the order of the calls as well as their number. It must be removed from a body before it
// goes out of scope.
struct CCountingListener : CPfxRigidBody::CPfxActivationListener
{
    std::vector<bool> calls; // true: woke up
    void OnFallAsleep(CPfxRigidBody&) override { calls.push_back(false); }
    void OnWakeUp(CPfxRigidBody&) override { calls.push_back(true); }
};

class PfxRigidBody : public testing::Test
{
protected:
    CPhysicsSystem system;
};

TEST_F(PfxRigidBody, AFreshBodyHasFilterZeroAndAClonesLandsOnLayer18OutsideTheWorld)
{
    auto box = MakeBox(system, 0, 5, 0, 2.0f);
    // Gives the original a filter word of its own, so the clone's 18 is seen to be neither copied
    // from it nor the 0 of a fresh body.
    box->GetRigidBody()->SetFilterWord(hkpCustomGroupFilter::CalcFilterInfo(3, 7));
    box->SetDataSize(1234);
    auto fresh = MakeBox(system, 0, 5, 0, 2.0f);
    EXPECT_EQ(fresh->GetRigidBody()->GetFilterWord(), 0u);
    EXPECT_EQ(GetPfxInstance(fresh->GetRigidBody().get()), fresh.get());

    CMatrix4f at;
    at.SetTranslation(CVector3f(3, 4, 5));
    auto clone = std::dynamic_pointer_cast<CPfxRigidBody>(box->Clone(at));
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetRigidBody()->GetFilterWord(), 18u);
    EXPECT_FALSE(clone->IsInWorld());
    EXPECT_EQ(clone->GetDataSize(), 1234u);
    EXPECT_EQ(clone->GetMass(), 2.0f);
    EXPECT_EQ(PositionOf(*clone), CVector3f(3, 4, 5));
    // The clone's body must point to the clone; a copied property would still name the original.
    EXPECT_EQ(GetPfxInstance(clone->GetRigidBody().get()), clone.get());
    // Compares pointers: the two bodies share one shape object.
    EXPECT_EQ(clone->GetRigidBody()->GetShape(), box->GetRigidBody()->GetShape());
}

TEST_F(PfxRigidBody, SetMotionTypeIgnoresUnknownAndCurrentTypes)
{
    auto box = MakeBox(system, 0, 5, 0, 1.0f);
    box->AddToWorld();
    struct SCase
    {
        // The cases run in order on one body, each starting from the type the last one left. The
        // call returns the type before the change: 2 on type 1 returns 1 and leaves 2, then 0
        // returns 2 and leaves 0. The values 3 and -1 change nothing and still return the current
        // type.
        int32_t argument, returned, after;
    } cases[] = {{3, 1, 1}, {-1, 1, 1}, {1, 1, 1}, {2, 1, 2}, {0, 2, 0}, {1, 0, 1}};
    for (const SCase& c : cases)
    {
        EXPECT_EQ(box->SetMotionType(c.argument), c.returned) << c.argument;
        EXPECT_EQ(GetMotionType(box.get()), c.after) << c.argument;
        EXPECT_TRUE(box->IsInWorld());
    }
    // Null reads as 0, which is also a real type, so the result alone cannot tell the two apart.
    EXPECT_EQ(GetMotionType(nullptr), 0);
}

TEST_F(PfxRigidBody, AFixedBodyMovedInTheWorldStaysThereAndIsNotPushed)
{
    auto wall = MakeBox(system, 0, 0, 0, 0.0f, NPlatform::EMotionType::Fixed);
    wall->AddToWorld();
    ASSERT_TRUE(wall->IsFixed());
    wall->SetPosition(10, 2, 0);
    EXPECT_TRUE(wall->IsInWorld());
    EXPECT_EQ(PositionOf(*wall), CVector3f(10, 2, 0));

    // At 5 units a second the wall would drift about 0.42 in five frames if a fixed body took the
    // velocity.
    SetLinearVelocity(*wall, CVector3f(5, 0, 0));
    SetAngularVelocity(*wall, 0, 3, 0);
    RunFrames(system, 5);
    EXPECT_EQ(PositionOf(*wall), CVector3f(10, 2, 0));
    EXPECT_EQ(wall->GetMass(), 0.0f);

    // A ray finds it at its new place: the broad phase moved with it.
    SPfxRayResult result;
    // The ray starts at y = 10 above x = 10 and points down, where the moved wall's top is at 2.5.
    // A broad phase entry left at the old place would let it pass.
    EXPECT_TRUE(
        system.CastRay({CVector3f(10, 10, 0), CVector3f(0, -1, 0)}, 0, 20, result, 0, true, nullptr, 0));
}

TEST_F(PfxRigidBody, TheClosestPointIsOnTheSurfaceNearbyAndTheCentreOfMassFarAway)
{
    system.ShiftWorldOrigin(CVector3f(200, 0, 0));
    auto box = MakeBox(system, 0, 0, 0, 1.0f);
    // Set after the shift and in world coordinates, so the body ends up near the simulation's own
    // origin.
    box->SetPosition(200, 0, 0);
    box->AddToWorld();
    CVector3f out;
    box->GetClosestPoint(out, CVector3f(203, 0, 0));
    // The face towards the point is at 200 + 0.5.
    EXPECT_NEAR(out.x, 200.5f, 0.02f);
    EXPECT_NEAR(out.y, 0.0f, 0.02f);
    box->GetClosestPoint(out, CVector3f(200, 150, 0));
    // From 150 away the exact surface point at y = 0.5 is not computed; the mass centre stands in
    // for it.
    EXPECT_EQ(out, CVector3f(200, 0, 0));
}

TEST_F(PfxRigidBody, TheWorldCountsDynamicBodiesAndTheDestructorLeavesNothingBehind)
{
    std::weak_ptr<NPlatform::CPhysicsBody> weakBody;
    {
        auto box = MakeBox(system, 0, 5, 0, 1.0f);
        weakBody = box->GetRigidBody();
        box->AddToWorld();
        // Adding twice must count once, or the single removal on destruction would leave 1 behind.
        box->AddToWorld();
        EXPECT_EQ(system.DynamicBodyCount().load(), 1);
        EXPECT_EQ(system.GetWorld().GetObjectCount(), 1u);
    }
    EXPECT_EQ(system.DynamicBodyCount().load(), 0);
    EXPECT_EQ(system.GetWorld().GetObjectCount(), 0u);
    // Shows that neither the world nor the system still holds the body.
    EXPECT_TRUE(weakBody.expired());
}

TEST_F(PfxRigidBody, ABodyKeptByOthersLosesItsInstanceWhenTheInstanceGoes)
{
    auto box = MakeBox(system, 0, 5, 0, 1.0f);
    // A second owner keeps the body alive past its instance.
    std::shared_ptr<NPlatform::CPhysicsBody> body = box->GetRigidBody();
    box->AddToWorld();
    system.KickStep(kFrame);
    box.reset(); // during the step: the property write waits, the removal queues
    system.WaitForStep();
    // The property itself stays and its value becomes null, so a reader must check the pointer and
    // not just whether the property exists.
    EXPECT_TRUE(body->HasProperty(kPfxPropertyInstance));
    EXPECT_EQ(GetPfxInstance(body.get()), nullptr);
    EXPECT_FALSE(body->IsInWorld());
}

// Instances come and go on the main thread while steps run with contacts
// that read property 1; the thread sanitizer sees any unguarded access.
TEST_F(PfxRigidBody, InstancesComeAndGoWhileStepsReadTheirProperty)
{
    auto ground = MakeBox(system, 0, -0.5f, 0, 0.0f, NPlatform::EMotionType::Fixed);
    ground->AddToWorld();
    for (int frame = 0; frame < 40; ++frame)
    {
        // The ground's top is at y = 0 and the box's underside at -0.01, so they touch from the
        // first step on.
        auto box = MakeBox(system, 0, 0.49f, 0, 1.0f);
        box->AddToWorld();
        system.KickStep(kFrame);
        // Written between the kick and the wait, when the step may be reading the body's
        // properties on another thread.
        box->SetProperty(7, nullptr);
        box.reset();
        system.WaitForStep();
    }
    // The removals queued during the 40 steps have been carried out, and just the ground is left.
    EXPECT_EQ(system.GetWorld().GetObjectCount(), 1u);
}

TEST_F(PfxRigidBody, ActivationListenersHearTheBodyWakeAndFallAsleep)
{
    auto ground = MakeBox(system, 0, -0.5f, 0, 0.0f, NPlatform::EMotionType::Fixed);
    ground->AddToWorld();
    auto box = MakeBox(system, 0, 0.5f, 0, 1.0f);
    CCountingListener listener;
    box->AddActivationListener(&listener);
    box->AddToWorld();
    // Entering the world counts as waking up.
    ASSERT_EQ(listener.calls, std::vector<bool>{true});
    RunFrames(system, 240); // Bullet puts a resting body to sleep after two seconds
    ASSERT_EQ(listener.calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(box->IsActive());
    Activate(*box);
    // Activate reports at once, without waiting for a step.
    EXPECT_EQ(listener.calls, (std::vector<bool>{true, false, true}));
    // The listener is declared after the box and so destroyed before it; left registered, it would
    // be a dangling pointer.
    box->RemoveActivationListener(&listener);

    auto sleeper = MakeBox(system, 3, 0.5f, 0, 1.0f);
    // Makes the body enter the world asleep, so not even the first wake is reported. The ground is
    // a unit cube and does not reach x = 3, so an awake body would fall here.
    sleeper->SetAddInactive(true);
    CCountingListener quiet;
    sleeper->AddActivationListener(&quiet);
    sleeper->AddToWorld();
    RunFrames(system, 2);
    EXPECT_FALSE(sleeper->IsActive());
    EXPECT_TRUE(quiet.calls.empty());
    sleeper->RemoveActivationListener(&quiet);
}

TEST_F(PfxRigidBody, PushesMoveADynamicBody)
{
    auto box = MakeBox(system, 0, 5, 0, 2.0f);
    box->AddToWorld();
    ApplyLinearImpulse(*box, CVector3f(4, 0, 0));
    CVector3f v;
    box->GetMotionVector(v, false);
    // Impulse over mass: 4 / 2 = 2.
    EXPECT_NEAR(v.x, 2.0f, 1e-5f);
    SetAngularVelocity(*box, 0, 1, 0);
    box->GetMotionVector(v, true);
    EXPECT_EQ(v, CVector3f(0, 1, 0));
    const CVector3f atEdge = GetPointVelocity(*box, CVector3f(0.5f, 5, 0));
    // The spin (0, 1, 0) crossed with the arm (0.5, 0, 0) gives (0, 0, -0.5). The linear velocity
    // has no z part to add.
    EXPECT_NEAR(atEdge.z, -0.5f, 1e-5f);
    SetLinearVelocity(*box, CVector3f());
    // Given the minimum step time and these flags, even an impulse of 100 must leave the velocity
    // at exactly zero.
    ApplyHit(*box, CVector3f(100, 0, 0), CVector3f(0, 5, 0), nullptr, CPhysicsSystem::kMinStepTime, true, 1);
    box->GetMotionVector(v, false);
    EXPECT_EQ(v, CVector3f());
    ApplyHit(*box, CVector3f(2, 0, 0), CVector3f(0, 5, 0), nullptr, kFrame, false, 0.5f);
    box->GetMotionVector(v, false);
    // The impulse is scaled by the last argument and divided by the mass: 2 * 0.5 / 2 = 0.5.
    EXPECT_NEAR(v.x, 0.5f, 1e-5f);
}

TEST_F(PfxRigidBody, BoxesOfTheShapeAreCollectedAtTheirWorldPlace)
{
    system.ShiftWorldOrigin(CVector3f(300, 0, 0));
    auto box = MakeBox(system, 0, 0, 0, 1.0f);
    box->SetPosition(301, 2, 0);
    std::vector<SPfxBoxEntry> boxes;
    box->CollectBoxes(boxes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NEAR(boxes[0].halfExtents.x, 0.5f, 1e-5f);
    EXPECT_EQ(boxes[0].transform.GetTranslation(), CVector3f(301, 2, 0));
    CAABB aabb;
    box->GetWorldAabb(aabb);
    // The face is at 301 - 0.5 = 300.5, and the reported bounds lie 0.1 further out.
    EXPECT_NEAR(aabb.min.x, 300.4f, 1e-3f);
    EXPECT_FALSE(box->GetLocalAabb(aabb));
}

// A cube stood on one edge at 60 degrees: its own centre lies over the face
// 30 degrees away, so a plain cube falls onto its side, while one whose mass
// centre is the middle of its bottom face falls back onto that face. The
// instance keeps reporting its origin throughout.
TEST_F(PfxRigidBody, AMassCentreBelowTheOriginRightsTheBodyAndTheOriginIsStillReported)
{
    auto ground = MakeBox(system, 0, -0.5f, 0, 0.0f, NPlatform::EMotionType::Fixed);
    // Widens the ground to 40 by 40 with its top still at y = 0, so both cubes have room to tip
    // over.
    ground->GetRigidBody()->SetShape(NPlatform::CPhysicsShape::CreateBox({20.0f, 0.5f, 20.0f}));
    ground->AddToWorld();
    const float c = 0.5f, s = 0.8660254f; // cos and sin of 60 degrees
    auto tipped = [&](float z) {
        CMatrix4f at;
        at.SetRow(0, CVector3f(c, s, 0), 0);
        at.SetRow(1, CVector3f(-s, c, 0), 0);
        // Half the height of the tilted cube is 0.5 * (0.866 + 0.5) = 0.683; the extra 0.01 keeps
        // it from starting in contact.
        at.SetTranslation(CVector3f(0, 0.5f * (s + c) + 0.01f, z)); // lowest corner just above the ground
        auto box = MakeBox(system, 0, 0, 0, 1.0f);
        box->SetTransform(at);
        return box;
    };
    // Six units apart in z, so the cubes cannot touch as they fall.
    auto plain = tipped(-3.0f);
    auto weighted = tipped(3.0f);
    CMatrix4f before;
    weighted->GetTransform(before, true);
    CAABB boxBefore;
    weighted->GetWorldAabb(boxBefore);
    SetCenterOfMassLocal(*weighted, CVector3f(0, -0.5f, 0));
    CMatrix4f after;
    weighted->GetTransform(after, true);
    // Moving the mass centre must move neither the origin nor the shape.
    EXPECT_EQ(after.GetTranslation(), before.GetTranslation());
    CAABB boxAfter;
    weighted->GetWorldAabb(boxAfter);
    EXPECT_NEAR(boxAfter.min.x, boxBefore.min.x, 1e-4f);
    const NPlatform::SPhysicsVector centre = weighted->GetRigidBody()->GetCenterOfMass();
    // The local offset (0, -0.5, 0) turned by 60 degrees is (0.5 s, -0.5 c), or about (0.433,
    // -0.25), from the origin.
    EXPECT_NEAR(centre.x, 0.5f * s, 1e-4f);
    EXPECT_NEAR(centre.y, before.m[3][1] - 0.5f * c, 1e-4f);

    plain->AddToWorld();
    weighted->AddToWorld();
    RunFrames(system, 240);
    // The y part of the cube's own up axis: 1 upright, 0 on its side, and 0.5 at the start.
    auto upAxisHeight = [](const CPfxRigidBody& box) {
        CMatrix4f m;
        box.GetTransform(m, true);
        return m.m[1][1];
    };
    EXPECT_LT(std::abs(upAxisHeight(*plain)), 0.2f) << "on its side";
    EXPECT_GT(upAxisHeight(*weighted), 0.95f) << "upright";
    // Upright on the ground, the reported origin is the cube's centre.
    EXPECT_NEAR(PositionOf(*weighted).y, 0.5f, 0.05f);
    EXPECT_NEAR(GetPointVelocity(*weighted, PositionOf(*weighted)).y, 0.0f, 0.05f);
}
} // namespace NRigidBodyTest
