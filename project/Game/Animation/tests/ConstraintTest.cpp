/*
 * Tests world constraints from their property description to the joint in the physics world. The
 * fixture builds a crate prototype and installs the event and physics systems globally; a test
 * then makes crates, describes a joint that refers to them by id, and steps the physics. A
 * constraint makes its joint in its first update and not when it reads its properties, so the
 * checks come after a step. Later tests send events to disable, reel or reconnect, and the last
 * one runs the sample world's objects together.
 */
#include "Game/World/Constraints/Constraint.h"
#include "Base/ConvertToHashedKeys.h"
#include "Base/EventSystem.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/World/Constraints/AnimRotation.h"
#include "Game/World/Constraints/AnimSpline.h"
#include "Game/World/Constraints/ConstraintData.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/Physics/SimpleRigidObject.h"
#include "Game/World/WorldEventData.h"
#include "GameSystem/World/WorldObject.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "SampleData.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsJoints.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

namespace constraint_test
{
// The length of one step in seconds, so 120 steps are two seconds of simulation.
constexpr float kJointFrame = 1.0f / 60.0f;

uint32_t JointKey(const char* name) { return CPropertyContainer::MakeKey(name); }

CMatrix4f JointAt(float x, float y, float z)
{
    CMatrix4f m;
    m.SetTranslation(CVector3f(x, y, z));
    return m;
}

// Builds the text by which a joint names a crate. The instance number 1 has to agree with the
// _instance_id that MakeCrate writes.
std::string Reference(uint32_t objectId)
{
    std::string text;
    MakeObjectIdName("crate", "crate", objectId, 1, text);
    return text;
}

// A stiff spring from the description's world (on object1) to pivot2 above it.
void AddSpring(CPropertyContainer& node, float pivotY, float length, bool tube)
{
    // With a crate centred at height 5, pivotY 5.5 is the middle of its top face, and a length of
    // 2.5 puts the upper pivot at 8.
    CPropertyContainer& spring = node.CreateChild(JointKey("spring"));
    spring.SetString(JointKey("_class"), "CConstraintStiffSpringData");
    spring.SetMatrix(JointKey("world"), JointAt(0.0f, pivotY, 0.0f));
    spring.SetMatrix(JointKey("pivot2"), JointAt(0.0f, length, 0.0f));
    // The length given by the tests, 2.5, lies between these limits. One reel event without data
    // changes it by the reel speed of 0.5.
    spring.SetFloat(JointKey("min_length"), 1.8f);
    spring.SetFloat(JointKey("max_length"), 3.0f);
    spring.SetFloat(JointKey("reel_speed"), 0.5f);
    spring.SetString(JointKey("reel_in_event"), "rope_in");
    spring.SetString(JointKey("reel_out_event"), "rope_out");
    if (tube)
    {
        // These turn on the drawn rope; without them the spring only holds and has no tube.
        spring.SetInt(CExtrudableObject::kInUseKey, 1);
        spring.SetInt(CExtrudableObject::kSidesKey, 4);
        spring.SetFloat(JointKey("radius"), 0.05f);
    }
}
// Installs a factory instance for the scope.
struct SJointFactoryInstance
{
    // Takes no ownership: the factory must live longer than this guard, which clears the instance
    // again even when a failed assertion leaves the test early.
    explicit SJointFactoryInstance(IGameObjectFactory* factory) { IGameObjectFactory::SetInstance(factory); }
    ~SJointFactoryInstance() { IGameObjectFactory::SetInstance(nullptr); }
    SJointFactoryInstance(const SJointFactoryInstance&) = delete;
    SJointFactoryInstance& operator=(const SJointFactoryInstance&) = delete;
};
} // namespace constraint_test
using namespace constraint_test;

class ConstraintTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both instances have to be in place before a crate or constraint is made, since those
        // reach them globally.
        CEventSystem::SetInstance(&events);
        CPhysicsSystem::SetInstance(&system);
        NPlatform::SPhysicsTransform placed;
        // The box is given by half its size, so the crate is 1 m wide and its top lies 0.5 above
        // its centre.
        auto body = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}),
                                                    1.0f, placed, NPlatform::EMotionType::Dynamic);
        prototype = MakePfxInstance<CPfxRigidBody>(system, body, nullptr, false);
        // Crates find their body under this name, so it must match the "collision" string in
        // MakeCrate.
        crateHandle = system.GetFactory().RegisterPfx("crate.pfx", prototype);
    }
    void TearDown() override
    {
        // Runs after the test's local crates and constraints are gone, so their destructors still
        // find both systems.
        CPhysicsSystem::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }

    // Describes the crate in properties, as a world file would, and creates it through the same
    // kind of creator the factory uses. The object id has to be unique within a test, because
    // joints look the crate up by it.
    std::shared_ptr<CSimpleRigidObject> MakeCrate(uint32_t objectId, const CVector3f& at)
    {
        CPropertyContainer node;
        node.SetString(JointKey("collision"), "crate.pfx");
        node.SetInt(JointKey("dynamic"), 1);
        node.SetInt(JointKey("visible"), 1);
        node.SetMatrix(JointKey("world"), JointAt(at.x, at.y, at.z));
        node.SetInt(JointKey("_object_id"), int32_t(objectId));
        node.SetInt(JointKey("_instance_id"), 1);
        CGameObjectCreator<CSimpleRigidObject> creator;
        auto crate = std::dynamic_pointer_cast<CSimpleRigidObject>(creator.Create());
        crate->SetProperties(node);
        return crate;
    }
    // The constraint only reads its description here; the joint is still pending until the first
    // Update.
    std::shared_ptr<CConstraint> MakeConstraint(const CPropertyContainer& node)
    {
        CGameObjectCreator<CConstraint> creator;
        auto constraint = std::dynamic_pointer_cast<CConstraint>(creator.Create());
        constraint->SetProperties(node);
        return constraint;
    }
    // Describes a joint without its kind, which a test adds as a child node. An empty object2
    // stands for the fixed world, while object1 must name a crate.
    static CPropertyContainer JointNode(const std::string& object1, const std::string& object2)
    {
        CPropertyContainer node;
        node.SetInt(JointKey("enabled"), 1);
        node.SetString(JointKey("object1"), object1.c_str());
        node.SetString(JointKey("object2"), object2.c_str());
        node.SetString(JointKey("enable"), "joint_on");
        node.SetString(JointKey("disable"), "joint_off");
        node.SetString(JointKey("enable_object_collision"), "joint_touch");
        return node;
    }
    // Casting to a reference throws if the crate's body is of another type, so a wrong setup fails
    // here and not through a null pointer later.
    static CPfxRigidBody& Body(const CSimpleRigidObject& crate)
    {
        CPfxInstance handle;
        crate.GetPfxInstance(handle);
        return dynamic_cast<CPfxRigidBody&>(*handle.GetInstance());
    }
    static CVector3f CratePosition(const CSimpleRigidObject& crate)
    {
        CMatrix4f m;
        Body(crate).GetTransform(m, true);
        return m.GetTranslation();
    }
    // Waits for the physics step to finish before updating, so the constraint sees settled bodies
    // and may change the world directly.
    void Step(CConstraint& constraint, int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            system.KickStep(kJointFrame);
            system.WaitForStep();
            constraint.Update(kJointFrame);
        }
    }

    CEventSystem events;
    CPhysicsSystem system;
    std::shared_ptr<CPfxRigidBody> prototype;
    CPfxInstance crateHandle;
    NTest::CDiagnostics diagnostics;
};

TEST_F(ConstraintTest, EmptyObject2HangsObject1FromTheWorld)
{
    // The crate starts with its top 2.5 below the pivot, so the spring is at its length from the
    // start and the two seconds only test that it holds.
    auto crate = MakeCrate(101, CVector3f(0.0f, 5.0f, 0.0f));
    CPropertyContainer node = JointNode(Reference(101), "");
    AddSpring(node, 5.5f, 2.5f, true);
    auto constraint = MakeConstraint(node);
    EXPECT_TRUE(constraint->IsPending());
    Step(*constraint, 120);
    ASSERT_TRUE(constraint->IsCreated());
    EXPECT_TRUE(constraint->IsInWorld());
    // The missing second object is replaced by the physics system's own fixed body.
    EXPECT_EQ(constraint->GetInstance()->GetBodyB(), system.GetFixedBody());
    // The crate's top stays 2.5 below the pivot in the world.
    const CVector3f top = CratePosition(*crate) + CVector3f(0.0f, 0.5f, 0.0f);
    EXPECT_NEAR(CVector3f::Distance(top, CVector3f(0.0f, 8.0f, 0.0f)), 2.5f, 0.05f);
    // The rope is laid between the two pivots.
    auto* spring = dynamic_cast<CStiffSpringData*>(constraint->GetData());
    ASSERT_TRUE(spring);
    EXPECT_EQ(spring->GetMode(), CExtrudableObject::MODE_SEGMENT);
    // The tube reaches its radius of 0.05 above the upper pivot at 8.
    EXPECT_NEAR(spring->GetWorldBox().max.y, 8.05f, 0.01f);
}

// The fixed world is no body of the world, yet it moves with the origin: a
// crate hanging from it keeps to its world pivot when the origin shifts.
TEST_F(ConstraintTest, ACrateHangingFromTheWorldKeepsItsPivotAcrossAnOriginShift)
{
    auto crate = MakeCrate(103, CVector3f(0.0f, 5.0f, 0.0f));
    CPropertyContainer node = JointNode(Reference(103), "");
    AddSpring(node, 5.5f, 2.5f, false);
    auto constraint = MakeConstraint(node);
    Step(*constraint, 120);
    ASSERT_TRUE(constraint->IsInWorld());
    const CVector3f pivot(0.0f, 8.0f, 0.0f);
    const CVector3f before = CratePosition(*crate);
    // Makes sure the crate hangs properly before the shift, so that a failure later can be put
    // down to the shift.
    ASSERT_NEAR(CVector3f::Distance(before + CVector3f(0.0f, 0.5f, 0.0f), pivot), 2.5f, 0.05f);

    system.ShiftWorldOrigin(CVector3f(700.0f, 0.0f, -400.0f));
    // The shift must really have happened, or the checks below would prove nothing.
    ASSERT_NE(system.GetOrigin().x, 0.0f);
    Step(*constraint, 120);
    // Read in world coordinates, so a moved origin must not show. Had the fixed body stayed
    // behind, the crate would be pulled hundreds of metres toward the wrong pivot.
    const CVector3f after = CratePosition(*crate);
    EXPECT_NEAR(CVector3f::Distance(after + CVector3f(0.0f, 0.5f, 0.0f), pivot), 2.5f, 0.05f);
    EXPECT_NEAR(CVector3f::Distance(after, before), 0.0f, 0.1f);
}

TEST_F(ConstraintTest, EmptyObject1OrAnUnknownKindMakesNoJoint)
{
    auto crate = MakeCrate(102, CVector3f(0.0f, 5.0f, 0.0f));
    // Only object1 is empty here; the spring itself is complete, so a joint can fail for no other
    // reason.
    CPropertyContainer noFirst = JointNode("", Reference(102));
    AddSpring(noFirst, 5.5f, 2.5f, false);
    auto first = MakeConstraint(noFirst);
    Step(*first, 1);
    EXPECT_FALSE(first->IsCreated());
    EXPECT_FALSE(first->IsPending()) << "the pending attempt is made once";

    CPropertyContainer unknown = JointNode(Reference(102), "");
    // A kind that isn't known leaves the constraint without data as well as without a joint.
    unknown.CreateChild(JointKey("joint")).SetString(JointKey("_class"), "CConstraintRopeData");
    auto second = MakeConstraint(unknown);
    Step(*second, 1);
    EXPECT_FALSE(second->IsCreated());
    EXPECT_FALSE(second->GetData());

    // With no child node there is no joint kind to read at all.
    CPropertyContainer childless = JointNode(Reference(102), "");
    auto third = MakeConstraint(childless);
    Step(*third, 1);
    EXPECT_FALSE(third->IsCreated());
}

TEST_F(ConstraintTest, DisableAndEnableReuseTheSameJoint)
{
    auto crate = MakeCrate(103, CVector3f(0.0f, 5.0f, 0.0f));
    CPropertyContainer node = JointNode(Reference(103), "");
    AddSpring(node, 5.5f, 2.5f, false);
    auto constraint = MakeConstraint(node);
    Step(*constraint, 1);
    // Holds the joint itself, so that the comparison after enabling is with the same object and
    // not with a new one at a reused address.
    const std::shared_ptr<NPlatform::CPhysicsJoint> joint = constraint->GetInstance();
    const CConstraintData* data = constraint->GetData();
    ASSERT_TRUE(joint);
    // The owner is the world the joint is in; it is null while the joint is outside, which tells
    // removed from destroyed.
    ASSERT_TRUE(joint->GetOwner());

    // Events are delivered within the call, so the state can be checked right after it without a
    // step.
    CSendEvent::SendMsg("joint_off", "", nullptr);
    EXPECT_FALSE(constraint->IsInWorld());
    EXPECT_FALSE(joint->GetOwner());
    EXPECT_FALSE(constraint->IsEnabled());

    CSendEvent::SendMsg("joint_on", "", nullptr);
    EXPECT_TRUE(constraint->IsInWorld());
    EXPECT_EQ(constraint->GetInstance(), joint);
    EXPECT_EQ(constraint->GetData(), data);
    EXPECT_TRUE(joint->GetOwner());
}

TEST_F(ConstraintTest, JointMadeDuringTheStepEntersTheWorldAtTheFlush)
{
    auto crate = MakeCrate(104, CVector3f(0.0f, 5.0f, 0.0f));
    CPropertyContainer node = JointNode(Reference(104), "");
    AddSpring(node, 5.5f, 2.5f, false);
    auto constraint = MakeConstraint(node);
    // Puts the system in the state it has while a step runs: changes are queued until the flush.
    system.DeferChanges();
    constraint->Update(kJointFrame);
    ASSERT_TRUE(constraint->GetInstance());
    // The two answers differ on purpose: the joint has no owner yet, but IsJointOwned already
    // counts the queued addition. Code that asks only the joint would add it twice.
    EXPECT_FALSE(constraint->GetInstance()->GetOwner());
    EXPECT_TRUE(system.IsJointOwned(constraint->GetInstance()));
    system.FlushPendingChanges();
    EXPECT_TRUE(constraint->GetInstance()->GetOwner());

    // A removal during the step waits for the flush; the joint counts as gone.
    system.DeferChanges();
    CSendEvent::SendMsg("joint_off", "", nullptr);
    EXPECT_TRUE(constraint->GetInstance()->GetOwner());
    EXPECT_FALSE(system.IsJointOwned(constraint->GetInstance()));
    system.FlushPendingChanges();
    EXPECT_FALSE(constraint->GetInstance()->GetOwner());

    // Queued and taken back within one step: it never enters.
    system.DeferChanges();
    CSendEvent::SendMsg("joint_on", "", nullptr);
    CSendEvent::SendMsg("joint_off", "", nullptr);
    system.FlushPendingChanges();
    EXPECT_FALSE(constraint->GetInstance()->GetOwner());
}

TEST_F(ConstraintTest, ObjectCollisionOffUntilTheEventLetsThemMeetAgain)
{
    auto a = MakeCrate(105, CVector3f(0.0f, 5.0f, 0.0f));
    auto b = MakeCrate(106, CVector3f(1.2f, 5.0f, 0.0f));
    // A layer that meets itself, so that only the group keeps them apart.
    uint32_t layer = 0;
    while (layer < 32 && !system.GetGroupFilter().IsLayerPairEnabled(int(layer), int(layer)))
        ++layer;
    ASSERT_LT(layer, 32u);
    // Leaves the upper 16 bits, the group, at zero, so that a group found later can only come from
    // the constraint.
    Body(*a).GetRigidBody()->SetFilterWord(layer);
    Body(*b).GetRigidBody()->SetFilterWord(layer);
    CPropertyContainer node = JointNode(Reference(105), Reference(106));
    // Asks that the two joined crates don't collide with each other.
    node.SetInt(JointKey("object_collision"), 0);
    CPropertyContainer& ball = node.CreateChild(JointKey("ball"));
    ball.SetString(JointKey("_class"), "CConstraintBallAndSocketData");
    // Halfway between the centres at 0 and 1.2. The crates leave a gap of 0.2, so they don't touch
    // at the start.
    ball.SetMatrix(JointKey("world"), JointAt(0.6f, 5.0f, 0.0f));
    auto constraint = MakeConstraint(node);
    Step(*constraint, 1);
    const auto& joint = constraint->GetInstance();
    ASSERT_TRUE(joint);
    const uint32_t wordA = joint->GetBodyA()->GetFilterWord();
    const uint32_t wordB = joint->GetBodyB()->GetFilterWord();
    // Bodies in the same nonzero group don't collide, even though their layer meets itself. Both
    // must therefore get the same number.
    EXPECT_NE(wordA >> 16, 0u);
    EXPECT_EQ(wordA >> 16, wordB >> 16);
    EXPECT_FALSE(system.GetWorld().IsCollisionEnabled(wordA, wordB));

    // The event clears the group, and the layer alone decides again.
    CSendEvent::SendMsg("joint_touch", "", nullptr);
    EXPECT_EQ(joint->GetBodyA()->GetFilterWord() >> 16, 0u);
    EXPECT_TRUE(system.GetWorld().IsCollisionEnabled(joint->GetBodyA()->GetFilterWord(),
                                                     joint->GetBodyB()->GetFilterWord()));
}

TEST_F(ConstraintTest, ReelingKeepsTheLengthsInsideTheirLimits)
{
    auto crate = MakeCrate(107, CVector3f(0.0f, 5.0f, 0.0f));
    CPropertyContainer node = JointNode(Reference(107), "");
    AddSpring(node, 5.5f, 2.5f, false);
    auto constraint = MakeConstraint(node);
    Step(*constraint, 1);
    const auto& joint = constraint->GetInstance();
    ASSERT_TRUE(joint);
    EXPECT_NEAR(joint->GetSpringLength(), 2.5f, 1e-4f);
    // An event without data reels by 0.5 times 1: first from 2.5 to 2.0, then 1.5 would be too
    // short and stops at 1.8.
    CSendEvent::SendMsg("rope_in", "", nullptr);
    EXPECT_NEAR(joint->GetSpringLength(), 2.0f, 1e-4f);
    CSendEvent::SendMsg("rope_in", "", nullptr);
    EXPECT_NEAR(joint->GetSpringLength(), 1.8f, 1e-4f);
    // The amount multiplies the reel speed: 10 times 0.5 would make 6.8, which stops at the
    // maximum of 3.0.
    const float amount = 10.0f;
    SWorldEventData data = MakeWorldEventData(amount);
    CSendEvent::SendMsg("rope_out", "", &data);
    EXPECT_NEAR(joint->GetSpringLength(), 3.0f, 1e-4f);

    // The limited axis: no ceiling, never below the minimum.
    auto other = MakeCrate(108, CVector3f(5.0f, 5.0f, 0.0f));
    CPropertyContainer axisNode = JointNode(Reference(108), "");
    CPropertyContainer& axis = axisNode.CreateChild(JointKey("axis"));
    axis.SetString(JointKey("_class"), "CConstraintLimitedAxisData");
    axis.SetMatrix(JointKey("world"), JointAt(5.0f, 5.5f, 0.0f));
    // The second pivot lies above the first, which gives the axis its direction; with no distance
    // between them no joint would be made.
    axis.SetMatrix(JointKey("pivot2"), JointAt(0.0f, 2.0f, 0.0f));
    axis.SetFloat(JointKey("min_length"), 1.0f);
    axis.SetFloat(JointKey("max_length"), 2.0f);
    axis.SetFloat(JointKey("reel_speed"), 1.5f);
    axis.SetString(JointKey("reel_in_event"), "rod_in");
    axis.SetString(JointKey("reel_out_event"), "rod_out");
    auto rod = MakeConstraint(axisNode);
    Step(*rod, 1);
    auto* data2 = dynamic_cast<CLimitedAxisData*>(rod->GetData());
    ASSERT_TRUE(data2);
    ASSERT_TRUE(rod->GetInstance());
    // Reeling moves the axis' maximum length: 2.0 - 1.5 would be 0.5 and stops at the minimum of
    // 1.0.
    CSendEvent::SendMsg("rod_in", "", nullptr);
    EXPECT_FLOAT_EQ(data2->GetMaxLength(), 1.0f);
    // Each event adds 1.5 times 10, so four of them go from 1 to 61; the max_length of the
    // description is only the starting value.
    for (int i = 0; i < 4; ++i)
        CSendEvent::SendMsg("rod_out", "", &data);
    EXPECT_FLOAT_EQ(data2->GetMaxLength(), 61.0f);
}

TEST_F(ConstraintTest, BreakableSpringLeavesItsRopeWhereItWas)
{
    auto crate = MakeCrate(109, CVector3f(0.0f, 5.0f, 0.0f));
    CPropertyContainer node = JointNode(Reference(109), "");
    CPropertyContainer& breakable = node.CreateChild(JointKey("breakable"));
    breakable.SetString(JointKey("_class"), "CConstraintBreakableDecoratorData");
    breakable.SetFloat(JointKey("BreakThreshold"), 1000.0f);
    // The spring goes under the decorator's node and not under the constraint's, since the
    // decorator reads the joint it wraps from its own child.
    AddSpring(breakable, 5.5f, 2.5f, true);
    auto constraint = MakeConstraint(node);
    Step(*constraint, 10);
    auto* decorator = dynamic_cast<CBreakableDecoratorData*>(constraint->GetData());
    ASSERT_TRUE(decorator);
    ASSERT_TRUE(constraint->GetInstance());
    EXPECT_TRUE(decorator->GetKitData()->breakable);
    // The spring stays reachable through the decorator, and it is the spring that carries the
    // rope.
    auto* inner = dynamic_cast<CStiffSpringData*>(decorator->GetInner());
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->IsInUse());
    // The rope is switched on but was never laid between the pivots, even after ten updates,
    // unlike the rope of an unwrapped spring.
    EXPECT_EQ(inner->GetMode(), CExtrudableObject::MODE_NONE);
    EXPECT_FALSE(decorator->IsBroken());
}

TEST(ConstraintDataTest, KindsReadTheirPivotsAxesAndLimits)
{
    CPropertyContainer description;
    description.SetString(JointKey("_class"), "CConstraintLimitedHingeData");
    CMatrix4f local;
    // The hinge turns about the local Z axis; this rotation about x sends it to +y, which the axis
    // check below reads back.
    local.SetRotationX(-std::numbers::pi_v<float> / 2.0f); // Z axis to +y
    local.SetTranslation(CVector3f(1.0f, 0.0f, 0.0f));
    description.SetMatrix(JointKey("world"), local);
    // Limits are given in degrees and kept in radians: -45 becomes -pi / 4 and 90 becomes pi / 2.
    description.SetFloat(JointKey("MinAngularLimit"), -45.0f);
    description.SetFloat(JointKey("MaxAngularLimit"), 90.0f);
    description.SetFloat(JointKey("MaxFrictionTorque"), 2.0f);
    description.SetFloat(JointKey("AngularLimitTauFactor"), 0.5f);
    // The second transform places the description in the world, so the pivot at (1, 0, 0) ends up
    // at (1, 10, 0).
    auto data = CConstraintData::Create(description, JointAt(0.0f, 10.0f, 0.0f));
    ASSERT_TRUE(data);
    auto shape = NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f});
    auto body = NPlatform::CPhysicsBody::Create(shape, 1.0f, {}, NPlatform::EMotionType::Dynamic);
    // The joint data exists only after Build. The same body can stand on both sides because no
    // joint is made from it here.
    data->Build(*body, *body);
    const SConstraintKitData* kit = data->GetKitData();
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->joint.kind, NPlatform::EJointKind::LimitedHinge);
    EXPECT_FLOAT_EQ(kit->joint.minAngle, -std::numbers::pi_v<float> / 4.0f);
    EXPECT_FLOAT_EQ(kit->joint.maxAngle, std::numbers::pi_v<float> / 2.0f);
    EXPECT_FLOAT_EQ(kit->joint.pivotA.x, 1.0f);
    EXPECT_FLOAT_EQ(kit->joint.pivotA.y, 10.0f);
    EXPECT_NEAR(kit->joint.axis.y, 1.0f, 1e-6f);

    // A description without a class gives null and not a default kind.
    EXPECT_FALSE(CConstraintData::Create(CPropertyContainer(), CMatrix4f()));
}

TEST(ConstraintDataTest, LimitedAxisWithCoincidingPivotsMakesNoJoint)
{
    NTest::CDiagnostics diagnostics;
    CPropertyContainer description;
    description.SetString(JointKey("_class"), "CConstraintLimitedAxisData");
    description.SetMatrix(JointKey("world"), JointAt(0.0f, 1.0f, 0.0f));
    // The second pivot is given relative to the first, so an untouched matrix puts both in the
    // same place and leaves no direction for the axis.
    description.SetMatrix(JointKey("pivot2"), CMatrix4f());
    auto data = CConstraintData::Create(description, CMatrix4f());
    ASSERT_TRUE(data);
    auto shape = NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f});
    auto body = NPlatform::CPhysicsBody::Create(shape, 1.0f, {}, NPlatform::EMotionType::Dynamic);
    auto fixed = NPlatform::CPhysicsBody::Create(shape, 0.0f, {}, NPlatform::EMotionType::Fixed);
    data->Build(*body, *fixed);
    // Build has no return value to test; a failure shows as missing kit data together with the
    // message.
    EXPECT_FALSE(data->GetKitData());
    EXPECT_TRUE(diagnostics.Saw("coincide"));
}

TEST_F(ConstraintTest, SampleWorldRopeHoldsTheDoorSwingsAndTheRiderFollowsTheTrail)
{
    CPropertyContainerIdString named;
    NSampleData::AddSampleGlobalObjects(named, "camp");
    CPropertyContainer objects;
    // The sample data is written with readable names, but the objects look their properties up by
    // hashed key.
    ConvertToHashedKeys(named, objects);
    CGameObjectFactory factory;
    // Without the creators the factory couldn't make an object from a class name.
    factory.RegisterCreators();
    // Children are made through the factory's instance.
    const SJointFactoryInstance installed(&factory);
    // The sample world holds other classes too, which are skipped; these are the ones that the
    // rope, the door and the rider need.
    const std::vector<std::string> wanted = {"CSimpleRigidObject", "CConstraint",   "CAnimRotation",
                                             "CAnimSpline",        "CSplineObject", "CExtrudeSplineObject"};
    std::vector<std::shared_ptr<CGameObject>> created;
    std::shared_ptr<CConstraint> rope;
    std::shared_ptr<CAnimRotation> door;
    std::shared_ptr<CAnimSpline> rider;
    std::shared_ptr<CSimpleRigidObject> hanging;
    for (auto it = objects.FirstChild(); it != objects.End(); it = objects.NextChild(it))
    {
        const CPropertyContainer& node = objects.ChildAt(it);
        std::string className;
        ASSERT_TRUE(node.GetString(JointKey("_class"), className));
        if (std::find(wanted.begin(), wanted.end(), className) == wanted.end())
            continue;
        auto object = std::dynamic_pointer_cast<CGameObject>(factory.CreateObject(className));
        ASSERT_TRUE(object) << className;
        // The object gets its self pointer before its properties and children are loaded, so that
        // it can already hand out a reference to itself then.
        object->SetSelfPointer(object);
        object->SetProperties(node);
        object->LoadChildren(node);
        created.push_back(object);
        if (auto asRope = std::dynamic_pointer_cast<CConstraint>(object))
            rope = asRope;
        if (auto asDoor = std::dynamic_pointer_cast<CAnimRotation>(object))
            door = asDoor;
        if (auto asRider = std::dynamic_pointer_cast<CAnimSpline>(object))
            rider = asRider;
        // Crates may be many, so the hanging one is picked by its id with instance 1.
        if (object->GetObjectId() == CGameObject::MakeId(NSampleData::kSampleHangingCrateId, 1))
            hanging = std::dynamic_pointer_cast<CSimpleRigidObject>(object);
    }
    // All four are used without further checks below, so the test stops here if the sample lacks
    // one.
    ASSERT_TRUE(rope && door && rider && hanging);
    // A second pass once everything exists, since an object may refer to one that comes later in
    // the list; the rider, for example, has to find its spline object.
    for (const auto& object : created)
        object->PostLoad();
    ASSERT_EQ(door->GetChildCount(), 1u);
    ASSERT_TRUE(rider->FollowsSplineObject());

    float widest = 0.0f;
    // Starts at the open angle and is lowered only once the door has been fully open, so the
    // closed position at the start doesn't count as swinging back.
    float closedAfterOpen = 90.0f;
    CSplinePath trail;
    CSpline curve;
    // Builds the path a second time from the same points, independent of the rider, to have
    // something to compare it with.
    curve.AssignFromFloats(NSampleData::SampleSplinePoints());
    trail.Build(curve);
    // 150 frames are 2.5 seconds, enough for the door to open fully and close again.
    for (int frame = 0; frame < 150; ++frame)
    {
        system.KickStep(kJointFrame);
        system.WaitForStep();
        rope->Update(kJointFrame);
        door->HierarchicalUpdate(kJointFrame, false);
        rider->Update(kJointFrame);
        widest = std::max(widest, door->GetCurrentAngle());
        if (widest >= 90.0f)
            closedAfterOpen = std::min(closedAfterOpen, door->GetCurrentAngle());
        CMatrix4f riding;
        rider->GetTransform(riding);
        CVector3f expected;
        // The rider's own position along the path is looked up on the separate path; both must
        // give the same point in each frame.
        trail.GetPointAt(rider->GetPosition(), &expected, nullptr);
        ASSERT_LT(CVector3f::Distance(riding.GetTranslation(), expected), 1e-3f) << frame;
    }
    EXPECT_FLOAT_EQ(widest, float(NSampleData::kSampleDoorAngle));
    EXPECT_LT(closedAfterOpen, 1.0f) << "the door swings back";
    ASSERT_TRUE(rope->IsInWorld());
    // The crate's top hangs one rope length from the pivot, even after all the objects have run
    // side by side.
    const CVector3f top = CratePosition(*hanging) + CVector3f(0.0f, 0.5f, 0.0f);
    EXPECT_NEAR(CVector3f::Distance(top, NSampleData::SampleRopePivot()), NSampleData::kSampleRopeLength,
                0.05f);

    // The rider starts on the trail's first inner point and passes the next.
    CMatrix4f start;
    rider->SetPosition(0.0f);
    // An update of zero time applies the new position without moving the rider along.
    rider->Update(0.0f);
    rider->GetTransform(start);
    EXPECT_NEAR(CVector3f::Distance(start.GetTranslation(), CVector3f(10.0f, 0.0f, -10.0f)), 0.0f, 1e-4f);
    // The rider moves in steps and need not stop exactly on the point, so the smallest distance
    // over ten seconds is kept and a margin of 0.2 allowed.
    float nearest = 1e9f;
    for (int step = 0; step < 100; ++step)
    {
        rider->Update(0.1f);
        CMatrix4f riding;
        rider->GetTransform(riding);
        nearest =
            std::min(nearest, CVector3f::Distance(riding.GetTranslation(), CVector3f(20.0f, 0.0f, -10.0f)));
    }
    EXPECT_LT(nearest, 0.2f);
}
