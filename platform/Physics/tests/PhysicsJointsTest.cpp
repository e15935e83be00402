/*
 * Ties boxes together with joints, lets gravity or a set spin act on them, and compares the
 * resting pose or angle with plain trigonometry. The simulated tests put an immovable anchor and a
 * dynamic body into a world, create the joint from a description, add it to that same world, step
 * at 60 Hz and read the body's transform back. Pivots and axes are given in world coordinates, so
 * the expected figures follow directly from where the boxes start. Other checks cover refused
 * descriptions, refused world changes and the conversion between body and world space, with no
 * simulated step.
 */
#include "platform/Physics/PhysicsJoints.h"
#include "platform/Physics/PhysicsWorld.h"
#include "platform/Physics/tests/PhysicsTestPlaces.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace
{
using namespace NPlatform;

using NPhysicsTest::At;

// Mass picks the motion type: a mass of 0 gives a Fixed body, which serves as the anchor, and a
// positive mass gives a Dynamic one that gravity moves.
std::shared_ptr<CPhysicsBody> JointBox(float x, float y, float z, float mass)
{
    return CPhysicsBody::Create(CPhysicsShape::CreateBox({0.25f, 0.25f, 0.25f}), mass, At(x, y, z),
                                mass > 0 ? EMotionType::Dynamic : EMotionType::Fixed);
}

// Each step is wrapped in its own BeginStep and EndStep, so a world change asked for between two
// calls is made outside a step. 60 steps are one simulated second.
void StepJointWorld(CPhysicsWorld& world, int steps)
{
    for (int i = 0; i < steps; ++i)
    {
        world.BeginStep();
        world.Step(1.0f / 60.0f);
        world.EndStep();
    }
}

float Distance(const SPhysicsVector& a, const SPhysicsVector& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
} // namespace

// The spring takes its length from the distance between the two pivots, here 2 m from (0, 10, 0)
// to (2, 10, 0). The weight starts level with the anchor, so gravity swings it round a circle of
// that radius; the distance is checked after each single step, because a stretch in mid-swing
// would not show in the final pose.
TEST(PhysicsJoints, AStiffSpringKeepsItsLengthWhileTheBodySwings)
{
    CPhysicsWorld world;
    auto anchor = JointBox(0, 10, 0, 0.0f);
    auto weight = JointBox(2, 10, 0, 1.0f);
    world.Add(anchor);
    world.Add(weight);
    SJointDescription d;
    d.kind = EJointKind::StiffSpring;
    d.pivotA = {0, 10, 0};
    d.pivotB = {2, 10, 0};
    auto joint = CPhysicsJoint::Create(anchor, weight, d);
    ASSERT_TRUE(joint);
    EXPECT_FLOAT_EQ(joint->GetSpringLength(), 2.0f);
    ASSERT_TRUE(joint->AddToWorld(world));
    EXPECT_EQ(joint->GetOwner(), &world);
    float lowest = 10.0f;
    for (int i = 0; i < 120; ++i)
    {
        StepJointWorld(world, 1);
        const SPhysicsVector p = weight->GetTransform().GetPosition();
        lowest = std::min(lowest, p.y);
        EXPECT_NEAR(Distance(p, {0, 10, 0}), 2.0f, 0.05f) << "step " << i;
    }
    EXPECT_LT(lowest, 8.5f); // it swung down rather than stood still

    // The length is changed while the joint is in the world and the weight is moving. Two more
    // seconds give the solver time to draw the weight in from 2 m to 1 m.
    joint->SetSpringLength(1.0f);
    StepJointWorld(world, 120);
    EXPECT_NEAR(Distance(weight->GetTransform().GetPosition(), {0, 10, 0}), 1.0f, 0.05f);
    EXPECT_TRUE(joint->RemoveFromWorld());
    EXPECT_EQ(joint->GetOwner(), nullptr);
}

// No pivot or axis is set: the joint holds the relative pose the bodies have when it is created,
// an offset of (1.5, 0.5, 0). Without it the weight would fall about 20 m in these two seconds.
TEST(PhysicsJoints, AFixedJointHoldsTheBodyWhereItWas)
{
    CPhysicsWorld world;
    auto anchor = JointBox(0, 10, 0, 0.0f);
    auto weight = JointBox(1.5f, 10.5f, 0, 1.0f);
    world.Add(anchor);
    world.Add(weight);
    SJointDescription d;
    d.kind = EJointKind::Fixed;
    auto joint = CPhysicsJoint::Create(anchor, weight, d);
    ASSERT_TRUE(joint);
    ASSERT_TRUE(joint->AddToWorld(world));
    StepJointWorld(world, 120);
    const SPhysicsVector p = weight->GetTransform().GetPosition();
    EXPECT_NEAR(p.x, 1.5f, 0.02f);
    EXPECT_NEAR(p.y, 10.5f, 0.02f);
}

// The angle counts from the pose at creation, so the level door starts at 0. It falls to -pi/4,
// about -0.785, and rests at x = cos(pi/4) = 0.707 and y = 10 - 0.707 = 9.293. With the upper
// limit at pi/2, a joint that swapped or negated its limits would let the door fall to a different
// angle.
TEST(PhysicsJoints, ALimitedHingeStopsAtItsLowerLimit)
{
    CPhysicsWorld world;
    auto anchor = JointBox(0, 10, 0, 0.0f);
    auto door = JointBox(1, 10, 0, 1.0f);
    world.Add(anchor);
    world.Add(door);
    SJointDescription d;
    d.kind = EJointKind::LimitedHinge;
    d.pivotA = {0, 10, 0};
    d.axis = {0, 0, 1}; // gravity turns the arm towards negative angles
    const float quarter = std::numbers::pi_v<float> / 4.0f;
    d.minAngle = -quarter;
    d.maxAngle = 2.0f * quarter; // uneven, so that a flipped sign shows
    auto joint = CPhysicsJoint::Create(anchor, door, d);
    ASSERT_TRUE(joint);
    ASSERT_TRUE(joint->AddToWorld(world));
    StepJointWorld(world, 240);
    EXPECT_NEAR(joint->GetHingeAngle(), -quarter, 0.05f);
    const SPhysicsVector p = door->GetTransform().GetPosition();
    EXPECT_NEAR(p.x, std::cos(quarter), 0.05f);
    EXPECT_NEAR(p.y, 10.0f - std::sin(quarter), 0.05f);
}

// The weight of 1 kg on a 1 m arm turns the hinge with 1 * 9.81 * 1 N m. Friction of up to 50 N m
// exceeds that, so the door stays at angle 0, well away from the limits at -1 and 1, which
// therefore cannot be what holds it.
TEST(PhysicsJoints, FrictionHoldsALimitedHingeThatGravityCannotTurn)
{
    CPhysicsWorld world;
    auto anchor = JointBox(0, 10, 0, 0.0f);
    auto door = JointBox(1, 10, 0, 1.0f);
    world.Add(anchor);
    world.Add(door);
    SJointDescription d;
    d.kind = EJointKind::LimitedHinge;
    d.pivotA = {0, 10, 0};
    d.axis = {0, 0, 1};
    d.minAngle = -1.0f;
    d.maxAngle = 1.0f;
    d.maxFrictionTorque = 50.0f; // gravity pulls with about 10 N m
    auto joint = CPhysicsJoint::Create(anchor, door, d);
    ASSERT_TRUE(joint && joint->AddToWorld(world));
    StepJointWorld(world, 120);
    EXPECT_NEAR(joint->GetHingeAngle(), 0.0f, 0.02f);
}

// The threshold is compared with the impulse the joint passes on in a step, not with a force.
// Holding 1 kg takes about 0.164 N s, so 10 holds and 0.05 breaks in the first steps.
TEST(PhysicsJoints, ABreakableJointBreaksOnlyAboveItsThreshold)
{
    struct SCase
    {
        float threshold;
        bool broken;
    };
    // A 1 kg ball hanging still takes about 9.82 / 60 N s a step.
    for (const SCase c : {SCase{10.0f, false}, SCase{0.05f, true}})
    {
        CPhysicsWorld world;
        auto anchor = JointBox(0, 10, 0, 0.0f);
        auto weight = JointBox(0, 9, 0, 1.0f);
        world.Add(anchor);
        world.Add(weight);
        SJointDescription d;
        // The kind is left at its default, a ball joint, with the pivot halfway between the two
        // boxes.
        d.pivotA = {0, 9.5f, 0};
        auto joint = CPhysicsJoint::Create(anchor, weight, d);
        ASSERT_TRUE(joint);
        joint->SetBreakingThreshold(c.threshold);
        ASSERT_TRUE(joint->AddToWorld(world));
        StepJointWorld(world, 60);
        EXPECT_EQ(joint->IsBroken(), c.broken) << c.threshold;
        // A broken joint must also stop holding: the weight then falls almost 5 m in the second
        // simulated, from 9 to about 4, while a held one stays near 9. Comparing the height with 8
        // tells the two apart.
        EXPECT_EQ(weight->GetTransform().GetPosition().y < 8.0f, c.broken) << c.threshold;
    }
}

// The offset is measured along the axis from A's pivot to B's, and both pivots start at one point,
// so it begins at 0. Gravity lowers the weight along y until the offset reaches -1, which leaves
// it at 10 - 1 = 9.
TEST(PhysicsJoints, ALinearLimitKeepsTheOffsetInsideItsRange)
{
    CPhysicsWorld world;
    auto anchor = JointBox(0, 10, 0, 0.0f);
    auto weight = JointBox(0, 10, 0, 1.0f);
    world.Add(anchor);
    world.Add(weight);
    SJointDescription d;
    d.kind = EJointKind::LinearLimit;
    d.pivotA = {0, 10, 0};
    d.pivotB = {0, 10, 0};
    d.axis = {0, 1, 0};
    d.minOffset = -1.0f;
    d.maxOffset = 1.0f;
    auto joint = CPhysicsJoint::Create(anchor, weight, d);
    ASSERT_TRUE(joint && joint->AddToWorld(world));
    StepJointWorld(world, 180);
    EXPECT_NEAR(weight->GetTransform().GetPosition().y, 9.0f, 0.05f);
}

// The arm lies along the cone's axis and sags by at most the half angle of 0.3. It comes to rest
// at x = cos(0.3) = 0.955 and y = 10 - sin(0.3) = 9.704, where a free ball joint would end near x
// = 0 and y = 9.
TEST(PhysicsJoints, AConeTwistHoldsItsSwingInsideTheCone)
{
    CPhysicsWorld world;
    auto anchor = JointBox(0, 10, 0, 0.0f);
    auto arm = JointBox(1, 10, 0, 1.0f);
    world.Add(anchor);
    world.Add(arm);
    SJointDescription d;
    d.kind = EJointKind::ConeTwist;
    d.pivotA = {0, 10, 0};
    d.axis = {1, 0, 0};
    d.coneAngle = 0.3f;
    d.minAngle = -0.1f;
    d.maxAngle = 0.1f;
    auto joint = CPhysicsJoint::Create(anchor, arm, d);
    ASSERT_TRUE(joint && joint->AddToWorld(world));
    // As ragdolls run it: the default iterations let gravity sag past the cone.
    joint->SetPriority(CPhysicsJoint::PRIORITY_TOI);
    StepJointWorld(world, 240);
    // A ball socket would let the arm hang straight down.
    const SPhysicsVector p = arm->GetTransform().GetPosition();
    EXPECT_NEAR(p.x, std::cos(0.3f), 0.05f);
    EXPECT_NEAR(p.y, 10.0f - std::sin(0.3f), 0.05f);
}

// The weight hangs straight below the pivot, along the twist axis, so gravity causes no swing and
// only the twist limits are at work. Limits of -0.2 and 0.8 make an exchanged or negated pair
// visible.
TEST(PhysicsJoints, AConeTwistStopsItsTwistAtEitherUnevenEnd)
{
    struct SCase
    {
        float spin; // about the joint's axis
        float expected;
    };
    for (const SCase c : {SCase{3.0f, 0.8f}, SCase{-3.0f, -0.2f}})
    {
        CPhysicsWorld world;
        auto anchor = JointBox(0, 10, 0, 0.0f);
        auto weight = JointBox(0, 9, 0, 1.0f);
        world.Add(anchor);
        world.Add(weight);
        SJointDescription d;
        d.kind = EJointKind::ConeTwist;
        d.pivotA = {0, 10, 0};
        d.axis = {0, -1, 0};
        d.coneAngle = 0.5f;
        d.minAngle = -0.2f;
        d.maxAngle = 0.8f;
        auto joint = CPhysicsJoint::Create(anchor, weight, d);
        ASSERT_TRUE(joint && joint->AddToWorld(world));
        for (int i = 0; i < 90; ++i)
        {
            // The spin is set anew before each step, since the limit takes it away on contact. At
            // 3 rad/s, 90 steps would turn a free body by 4.5 rad, far past either limit. The sign
            // is flipped because the axis points down: a positive twist about it is a negative
            // turn about world y.
            weight->SetAngularVelocity({0, -c.spin, 0});
            StepJointWorld(world, 1);
        }
        StepJointWorld(world, 1);
        EXPECT_NEAR(joint->GetTwistAngle(), c.expected, 0.06f) << c.spin;
        // The body's own turn about y, against the axis pointing down.
        const SPhysicsTransform t = weight->GetTransform();
        // m[0] and m[2] are the x and z parts of the body's own x axis, which a turn by angle h
        // about y makes cos(h) and -sin(h). So atan2(-m[2], m[0]) gives h, and its negative is the
        // twist: h = -0.8 reads as 0.8. This checks GetTwistAngle against the pose itself.
        EXPECT_NEAR(-std::atan2(-t.m[2], t.m[0]), c.expected, 0.06f) << c.spin;
    }
}

// Create returns null for a zero axis on a kind that needs one, for a missing body and for a body
// joined to itself. The default ball joint is accepted without an axis being set.
TEST(PhysicsJoints, BadDescriptionsAndWorldChangesAreRefused)
{
    auto a = JointBox(0, 0, 0, 0.0f);
    auto b = JointBox(1, 0, 0, 1.0f);
    SJointDescription hinge;
    hinge.kind = EJointKind::Hinge;
    hinge.axis = {0, 0, 0};
    EXPECT_FALSE(CPhysicsJoint::Create(a, b, hinge));
    hinge.kind = EJointKind::ConeTwist;
    EXPECT_FALSE(CPhysicsJoint::Create(a, b, hinge));
    EXPECT_FALSE(CPhysicsJoint::Create(a, nullptr, SJointDescription{}));
    EXPECT_FALSE(CPhysicsJoint::Create(a, a, SJointDescription{}));

    CPhysicsWorld world;
    auto joint = CPhysicsJoint::Create(a, b, SJointDescription{});
    ASSERT_TRUE(joint);
    EXPECT_FALSE(joint->RemoveFromWorld());
    world.BeginStep();
    // During a step a joint is refused outright, and the caller has to try again after EndStep.
    // Bodies differ: their Add is queued and applied when the step ends.
    EXPECT_FALSE(joint->AddToWorld(world));
    world.EndStep();
    EXPECT_TRUE(joint->AddToWorld(world));
    EXPECT_FALSE(joint->AddToWorld(world));
    joint->SetPriority(CPhysicsJoint::PRIORITY_TOI);
    // The priority reaches Bullet as a solver iteration count set on this one constraint, which
    // can be read back from the native joint.
    EXPECT_EQ(joint->GetNative()->getOverrideNumSolverIterations(), 20);
}

TEST(PhysicsJoints, BodySpacePointsRoundTripAndQualitySwitches)
{
    SPhysicsTransform t = At(3, 4, 5);
    // A quarter turn about y: x goes to -z.
    t.m[0] = 0;
    t.m[2] = -1;
    t.m[8] = 1;
    t.m[10] = 0;
    auto body = CPhysicsBody::Create(CPhysicsShape::CreateBox({1, 1, 1}), 1.0f, t, EMotionType::Dynamic);
    // The body's x axis points to -z, so (1, 0, 0) in body space lands at (3, 4, 5 - 1), hence x =
    // 3 and z = 4. Dropping the translation or turning the other way would give a different z.
    const SPhysicsVector world = FromBodySpace(*body, {1, 0, 0});
    EXPECT_NEAR(world.x, 3.0f, 1e-5f);
    EXPECT_NEAR(world.z, 4.0f, 1e-5f);
    const SPhysicsVector back = ToBodySpace(*body, world);
    EXPECT_NEAR(back.x, 1.0f, 1e-5f);
    EXPECT_NEAR(back.z, 0.0f, 1e-5f);

    EXPECT_FALSE(HasImprovedQuality(*body));
    SetImprovedQuality(*body, true);
    EXPECT_TRUE(HasImprovedQuality(*body));
    SetImprovedQuality(*body, false);
    EXPECT_FALSE(HasImprovedQuality(*body));
}

TEST(PhysicsJoints, AnAngularLimitHoldsOnlyTheTurnAboutZOfItsFrames)
{
    SPhysicsWorldSettings weightless;
    weightless.gravity = {0.0f, 0.0f, 0.0f};
    CPhysicsWorld world(weightless);
    auto anchor = JointBox(0, 0, 0, 0.0f);
    auto body = JointBox(0, 5, 0, 1.0f);
    world.Add(anchor);
    world.Add(body);
    SJointDescription d;
    d.kind = EJointKind::AngularLimit;
    d.minAngle = -0.01f;
    d.maxAngle = 0.01f;
    auto joint = CPhysicsJoint::Create(anchor, body, d);
    ASSERT_TRUE(joint && joint->AddToWorld(world));
    // In half a second the free yaw of 2 rad/s reaches about 1 rad, taking m[0] to about cos(1) =
    // 0.54. The roll of 3 rad/s would reach 1.5 rad if nothing held it within 0.01.
    body->SetAngularVelocity({0.0f, 2.0f, 3.0f}); // a yaw that stays, a roll that is held
    StepJointWorld(world, 30);
    SPhysicsTransform t = body->GetTransform();
    EXPECT_LT(std::fabs(t.m[1]), 0.03f); // x axis not rolled up
    EXPECT_LT(t.m[0], 0.95f);            // but turned about y
    EXPECT_NEAR(body->GetTransform().GetPosition().y, 5.0f, 1e-3f); // no linear hold, no push

    // B's frame turned by 0.3 about z: the body rolls by -0.3 to line the frames up.
    SPhysicsTransform turned;
    turned.m[0] = std::cos(0.3f), turned.m[1] = std::sin(0.3f);
    turned.m[4] = -std::sin(0.3f), turned.m[5] = std::cos(0.3f);
    // Pose and spin are reset first, so that the turn measured below comes from the new frames
    // alone and not from the yaw left over.
    body->SetTransform(At(0, 5, 0));
    body->SetAngularVelocity({0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(joint->SetAngularBases(SPhysicsTransform{}, turned));
    StepJointWorld(world, 60);
    t = body->GetTransform();
    EXPECT_NEAR(std::atan2(t.m[1], t.m[0]), -0.3f, 0.03f);

    SJointDescription ball;
    auto other = CPhysicsJoint::Create(anchor, body, ball);
    // Only a joint with angular frames to set accepts them; the ball joint reports false.
    EXPECT_FALSE(other->SetAngularBases(SPhysicsTransform{}, turned));
    joint->RemoveFromWorld();
}

namespace
{
// A unit quaternion holds the sine and cosine of half the angle, with w last: 0.3 gives about (0,
// 0, 0.149, 0.989).
SPhysicsQuaternion TurnAboutZ(float angle)
{
    return {0.0f, 0.0f, std::sin(0.5f * angle), std::cos(0.5f * angle)};
}
} // namespace

TEST(PhysicsJoints, AMotorTurnsTheJointToItsTargetAgainstGravity)
{
    // Gravity pulls the 1 m arm with about 10 N m; a motor of 0, a negative
    // or a missing force leaves it sagging onto its cone.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        EJointKind kind;
        float force;
        bool accepted;
        float angle; // the arm's rise at rest
    } cases[] = {
        {EJointKind::ConeTwist, 100.0f, true, 0.3f},  {EJointKind::ConeTwist, 0.0f, true, -0.8f},
        {EJointKind::ConeTwist, -5.0f, false, -0.8f}, {EJointKind::ConeTwist, nan, false, -0.8f},
        {EJointKind::LimitedHinge, 100.0f, true, 0.3f}, {EJointKind::LimitedHinge, 0.0f, true, -0.8f},
    };
    for (const auto& c : cases)
    {
        CPhysicsWorld world;
        auto anchor = JointBox(0, 10, 0, 0.0f);
        auto arm = JointBox(1, 10, 0, 1.0f);
        world.Add(anchor);
        world.Add(arm);
        SJointDescription d;
        d.kind = c.kind;
        d.pivotA = {0, 10, 0};
        // The axis means something different for each kind. The cone twist takes the arm's own
        // direction, so the drop is a swing bounded by coneAngle; the hinge takes z, so the drop
        // is its turn, bounded by minAngle. Both stop the arm at -0.8, which lets one table serve
        // the two kinds.
        d.axis = c.kind == EJointKind::ConeTwist ? SPhysicsVector{1, 0, 0} : SPhysicsVector{0, 0, 1};
        d.coneAngle = 0.8f;
        d.minAngle = c.kind == EJointKind::ConeTwist ? -0.2f : -0.8f;
        d.maxAngle = c.kind == EJointKind::ConeTwist ? 0.2f : 0.8f;
        auto joint = CPhysicsJoint::Create(anchor, arm, d);
        ASSERT_TRUE(joint && joint->AddToWorld(world));
        joint->SetPriority(CPhysicsJoint::PRIORITY_TOI);
        SJointMotor motor;
        motor.maxForce = c.force;
        EXPECT_EQ(joint->SetMotor(motor), c.accepted) << c.force;
        joint->SetMotorTarget(TurnAboutZ(0.3f));
        joint->EnableMotor(true);
        // A force of 0 is accepted but leaves the motor off. A comparison with NaN is false, so
        // the NaN row also expects no running motor.
        EXPECT_EQ(joint->IsMotorRunning(), c.force > 0.0f) << c.force;
        StepJointWorld(world, 180);
        const SPhysicsVector p = arm->GetTransform().GetPosition();
        // A working motor raises the arm to 10 + sin(0.3) = 10.296; without one it rests at 10 -
        // sin(0.8) = 9.283.
        EXPECT_NEAR(p.y, 10.0f + std::sin(c.angle), 0.06f) << int(c.kind) << " " << c.force;
        // Off again, the arm falls.
        joint->EnableMotor(false);
        StepJointWorld(world, 180);
        EXPECT_NEAR(arm->GetTransform().GetPosition().y, 10.0f - std::sin(0.8f), 0.06f) << int(c.kind);
    }
    // Joints without a motor refuse one.
    auto a = JointBox(0, 0, 0, 1.0f);
    auto b = JointBox(1, 0, 0, 1.0f);
    auto ball = CPhysicsJoint::Create(a, b, SJointDescription{});
    ASSERT_TRUE(ball);
    EXPECT_FALSE(ball->SetMotor(SJointMotor{}));
    ball->EnableMotor(true);
    EXPECT_FALSE(ball->IsMotorRunning());
}
