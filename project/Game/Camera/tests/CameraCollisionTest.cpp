/*
 * Runs the camera collisions against a physics world holding thin fixed walls and checks the share
 * of the focus-to-eye distance they give back. The fixture passes the same eye and focus on every
 * call, so a result that changes between calls comes from the walls or from state kept in the
 * collision object. Several tests therefore depend on the exact number of calls and on the time
 * step. The last test needs no world and asks the ray filter directly.
 */
#include "Base/Matrix.h"
#include "Game/Camera/CameraCollision.h"
#include "Game/Camera/CameraController.h"
#include "Game/Camera/CameraParts.h"
#include "Game/Camera/CameraSetup.h"
#include "Graphics/Camera.h"
#include "GameSystem/World/PfxGameObject.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <memory>

namespace NCameraCollisionTest
{
// Focus at the origin, eye 10 m along +z; walls are wide fixed boxes
// across the line of sight.
class CameraCollisionFixture : public ::testing::Test
{
protected:
    // CreateCameraCollision is handed no physics system, so the fixture's own is registered before
    // a test body runs.
    void SetUp() override { CPhysicsSystem::SetInstance(&m_physics); }
    void TearDown() override
    {
        for (const auto& wall : m_walls)
            m_physics.GetWorld().Remove(*wall);
        CPhysicsSystem::SetInstance(nullptr);
    }
    // The box is so thin that the hit lies practically at z: with the eye at 10, a wall at 5 is a
    // share of 0.5. The body is also kept in m_walls, as it has to be taken out of the world
    // again.
    NPlatform::CPhysicsBody& AddWall(float z)
    {
        NPlatform::SPhysicsTransform at;
        at.SetPosition({0.0f, 0.0f, z});
        auto body = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({30.0f, 30.0f, 0.001f}),
                                                    0.0f, at, NPlatform::EMotionType::Fixed);
        m_physics.GetWorld().Add(body);
        m_walls.push_back(body);
        return *body;
    }
    void RemoveWalls()
    {
        for (const auto& wall : m_walls)
            m_physics.GetWorld().Remove(*wall);
        // Emptied so that TearDown does not remove the same bodies a second time.
        m_walls.clear();
    }
    float Test(CCameraCollision& collision, float dt = 0.1f)
    {
        return collision.Test(m_attach, m_attach.GetRow(1), m_attach.GetRow(2), m_eye, m_focus, 0, dt);
    }

    // Declared before m_walls, so it is destroyed after that list has let go of its bodies.
    CPhysicsSystem m_physics;
    std::vector<std::shared_ptr<NPlatform::CPhysicsBody>> m_walls;
    CMatrix4f m_attach;
    CVector3f m_eye{0.0f, 0.0f, 10.0f};
    CVector3f m_focus;
};

TEST_F(CameraCollisionFixture, AWallHalfWayPullsInAtOnceAndTheEyeBacksOutAlongTheSpring)
{
    AddWall(5.0f);
    auto collision = CreateCameraCollision(1, SCameraSetup());
    ASSERT_TRUE(collision->IsKindOf(CCameraCollisionFull::StaticClassId()));
    EXPECT_TRUE(collision->IsKindOf(CCameraCollision::StaticClassId()));
    EXPECT_FALSE(collision->IsKindOf(CCameraCollisionRotating::StaticClassId()));

    const SCameraRayResult rays = collision->CastCameraRays(m_attach, m_eye, m_focus);
    EXPECT_TRUE(rays.centreHit);
    EXPECT_FLOAT_EQ(rays.hitShare, 1.0f);
    EXPECT_FLOAT_EQ(rays.softMinimum, 1.0f) << "a box is hard";

    const float pulled = Test(*collision);
    // The ray is 12 m long and meets the wall at 5 m, which makes 5 / 12, about 0.417.
    EXPECT_NEAR(pulled, 0.5f / 1.2f, 1e-3f) << "the rays are 1.2 times the distance";

    RemoveWalls();
    const float first = Test(*collision);
    EXPECT_GT(first, pulled);
    EXPECT_LT(first, 0.6f) << "backing out takes the spring's time";
    float last = first;
    // A hundred steps of 0.1 are ten seconds, enough for the spring to settle within 0.001 of the
    // full distance.
    for (int frame = 0; frame < 100; ++frame)
        last = Test(*collision);
    EXPECT_NEAR(last, 1.0f, 1e-3f);
}

TEST_F(CameraCollisionFixture, ResultsStayBetweenTheirFloorsAndOne)
{
    // On a 12 m ray a wall at 0.1 m would give about 0.008, which is below the floor of 0.01.
    AddWall(0.1f);
    const float close = Test(*CreateCameraCollision(1, SCameraSetup()));
    EXPECT_FLOAT_EQ(close, 0.01f) << "the ray test never gives less";
    EXPECT_FLOAT_EQ(Test(*CreateCameraCollision(0, SCameraSetup())), 1.0f) << "the plain collision";
}

TEST_F(CameraCollisionFixture, WaterKeepsTheEyeAboveThePlane)
{
    struct SCase
    {
        float focusY, eyeY, expected;
    };
    // The plane is at 200.65; the focus 0.35 above it.
    const SCase cases[] = {{201.0f, 199.0f, 0.175f}, {201.0f, 191.0f, 0.1f}, {201.0f, 203.0f, 1.0f}};
    // The share is the focus height above the plane over the drop to the eye: 0.35 / 2 = 0.175 for
    // an eye at 199. At 191 it would be 0.35 / 10 = 0.035, so the floor of 0.1 applies, and an eye
    // at 203 never reaches the plane.
    for (const SCase& c : cases)
    {
        m_focus = CVector3f(0.0f, c.focusY, 0.0f);
        m_eye = CVector3f(0.0f, c.eyeY, 0.0f);
        m_attach = CMatrix4f();
        m_attach.SetRotationEuler(0.0f, kPiF * 0.5f, 0.0f);
        // Made anew for each case, so that no result carries over from the one before.
        auto water = CreateCameraCollision(2, SCameraSetup());
        EXPECT_NEAR(Test(*water), c.expected, 1e-5f) << c.eyeY;
    }
}

TEST_F(CameraCollisionFixture, RotatingResultHoldsFiveFrames)
{
    AddWall(5.0f);
    auto rotating = CreateCameraCollision(3, SCameraSetup());
    // Every fifth call brings a new result and the four between repeat the stored one, so adding
    // or dropping a call to Test shifts all the expectations after it.
    for (int frame = 1; frame <= 4; ++frame)
        EXPECT_FLOAT_EQ(Test(*rotating), 1.0f) << "frame " << frame << " keeps the stored result";
    const float fifth = Test(*rotating);
    EXPECT_NEAR(fifth, 0.5f, 1e-2f) << "the direct ray meets the wall half-way";
    RemoveWalls();
    for (int frame = 6; frame <= 9; ++frame)
        EXPECT_FLOAT_EQ(Test(*rotating), fifth) << "frame " << frame;
    EXPECT_FLOAT_EQ(Test(*rotating), fifth) << "the running minimum carries the old direct hit";
    // These calls only move the count on to the fifteenth; their results are not checked.
    for (int frame = 11; frame <= 14; ++frame)
        Test(*rotating);
    EXPECT_FLOAT_EQ(Test(*rotating), 1.0f) << "the fifteenth frame sees the wall gone";
}

TEST_F(CameraCollisionFixture, PlayerCollisionWaitsThenPullsInAndTakesItsBoxAlong)
{
    // Counted before the collision exists, so that the checks below see only the box it adds and
    // takes away.
    const int32_t phantoms = m_physics.PhantomCount();
    AddWall(5.0f);
    {
        CCameraController controller;
        controller.UpdateNearExtents(NGraphicsEngine::CCamera());
        ASSERT_GT(controller.GetNearHalfWidth(), 0.0f);
        // Declared after the controller it points to, so it is destroyed first; the inner block
        // ends both before the last count.
        CCameraCollisionPlayer player(&controller, &m_physics);
        ASSERT_NE(player.GetBox(), nullptr);
        EXPECT_TRUE(player.GetBox()->IsInWorld());
        EXPECT_EQ(m_physics.PhantomCount(), phantoms + 1);
        const float first = Test(player);
        EXPECT_EQ(player.GetState(), 1) << "no wait left once something is in the way";
        EXPECT_LT(first, 1.0f);
        // The wall stands at a share of 0.5, so a value between that and 1 shows a pull that has
        // begun but not finished.
        EXPECT_GT(first, 0.5f) << "pulled in over time, not at once";
        float current = first;
        for (int frame = 0; frame < 50; ++frame)
            current = Test(player);
        EXPECT_LT(current, first);
        EXPECT_GE(current, 0.1f);
    }
    EXPECT_EQ(m_physics.PhantomCount(), phantoms) << "the box leaves the world with the collision";
}

TEST(CameraCollisionFilter, OwnerlessBodiesCountOnlyBesideAPlayer)
{
    CPhysicsSystem physics;
    auto body = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({1.0f, 1.0f, 1.0f}), 0.0f,
                                                NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Fixed);
    // The wall starts without an owner; SetOwner then changes it between the checks, while the
    // body stays the same.
    CPfxRigidBody wall(physics, body, nullptr, false);
    struct CPlayerStandIn : IPfxGameObject
    {
    } player, other;
    EXPECT_FALSE(CCCameraCollisionRaycastFilter(nullptr).AcceptInstance(wall))
        << "without a player the ignored object is none, and so is the wall's owner";
    EXPECT_TRUE(CCCameraCollisionRaycastFilter(&player).AcceptInstance(wall));
    wall.SetOwner(&player);
    EXPECT_FALSE(CCCameraCollisionRaycastFilter(&player).AcceptInstance(wall)) << "the player's own body";
    wall.SetOwner(&other);
    EXPECT_TRUE(CCCameraCollisionRaycastFilter(&player).AcceptInstance(wall));
    // The owner is the one accepted just above, so the refusal comes from the second argument
    // alone.
    EXPECT_FALSE(CCCameraCollisionRaycastFilter(&player, &other).AcceptInstance(wall))
        << "what the player hangs on";
}
} // namespace NCameraCollisionTest
