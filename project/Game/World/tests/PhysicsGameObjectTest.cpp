/*
 * Checks how a physics object applies the settings in its node to its rigid body, and how
 * collision events reach it. A handle over a box body is put into the test object;
 * ApplyPhysicsParams then changes mass, centre of mass and damping on the body and passes buoyancy
 * to an override that records it. The fixture's diagnostics catch the warnings sent on the way.
 * Collisions are tested apart from this, through a table of operations that picks a handler by
 * number.
 */
#include "Game/World/Physics/PhysicsGameObject.h"
#include "Base/Geometry.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Game/World/Physics/PhysicsCollisionOperations.h"
#include "Physics/PfxBodyTuning.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

// Fixtures hold some of these: a named namespace keeps their linkage.
namespace physics_object_test
{
// A physics object over a handle of its own that records its buoyancy.
class CParamsTestObject : public CPhysicsGameObject
{
public:
    // Gives the code under test its way to the body. A handle left at its default stands for an
    // object without an instance.
    void GetPfxInstance(CPfxInstance& out) const override { out = handle; }
    void SetBuoyancy(const SBuoyancyParams& params) override { buoyancy = params; }

    CPfxInstance handle;
    // Empty until SetBuoyancy is called, so a test can tell no call from a call with default
    // values.
    std::optional<SBuoyancyParams> buoyancy;
};

// Records which collision operation reached it, with what.
class CCollidingObject : public CPhysicsGameObject
{
public:
    void OnCollisionImpact(const SPhysicsContactPoint& contact, float strength, float, float,
                           CPhysicsGameObject* other) override
    {
        // One letter per call keeps both the order and the number of calls.
        calls.push_back('i');
        lastSpeed = contact.relativeSpeed;
        lastStrength = strength;
        lastOther = other;
    }
    void OnCollisionSlide(const SPhysicsContactPoint&, float strength, float, float, uint32_t) override
    {
        calls.push_back('s');
        lastStrength = strength;
    }
    void OnCollisionRoll(const SPhysicsContactPoint&, float strength, float, float, uint32_t) override
    {
        calls.push_back('r');
        lastStrength = strength;
    }
    std::string calls;
    float lastSpeed = 0.0f;
    float lastStrength = 0.0f;
    CPhysicsGameObject* lastOther = nullptr;
};

// Makes a box body at y = 5, wraps it in a prototype and creates the handle from that. A mass of 0
// gives a fixed body, a mass above 0 a dynamic one. The matrix repeats the body's height so that
// both name the same place.
CPfxInstance MakePhysicsHandle(CPhysicsSystem& system, float mass)
{
    NPlatform::SPhysicsTransform at;
    at.SetPosition({0, 5, 0});
    auto body = NPlatform::CPhysicsBody::Create(
        NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), mass, at,
        mass > 0 ? NPlatform::EMotionType::Dynamic : NPlatform::EMotionType::Fixed);
    auto prototype =
        std::make_shared<CPfxInstPrototype>(MakePfxInstance<CPfxRigidBody>(system, body, nullptr, false));
    CMatrix4f matrix;
    matrix.m[3][1] = 5.0f;
    return CPfxInstance::CreateFromPrototype(prototype, matrix);
}

// The handle must hold an instance, and it must be a CPfxRigidBody: a reference cast that fails
// throws std::bad_cast.
CPfxRigidBody& BodyOf(const CPfxInstance& handle)
{
    return dynamic_cast<CPfxRigidBody&>(*handle.GetInstance());
}

CMatrix4f BuoyAt(float x, float y, float z)
{
    CMatrix4f m;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

uint32_t ParamKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// An object node with its "SPhysicsParams" child.
CPropertyContainer& AddPhysicsParams(CPropertyContainer& node)
{
    // The child belongs to the node, so the returned reference must not outlive it.
    CPropertyContainer& params = node.CreateChild(ParamKey("physics"));
    params.SetString(ParamKey("_class"), "SPhysicsParams");
    return params;
}
} // namespace physics_object_test
using namespace physics_object_test;

class PhysicsGameObjectTest : public testing::Test
{
protected:
    // Members are destroyed in reverse order, so the object and its handle go before the system
    // the body was made in.
    CPhysicsSystem system;
    CParamsTestObject object;
    CPropertyContainer node;
    NTest::CDiagnostics diagnostics;
};

// Refusing the mass must not end the work: the centre of mass, buoyancy and damping set beside it
// still apply. The mass is compared with the value read before the call, so the test does not
// assume what a fixed body reports.
TEST_F(PhysicsGameObjectTest, AMassOnAFixedBodyIsRefusedWhileTheOtherSettingsStillApply)
{
    object.handle = MakePhysicsHandle(system, 0.0f);
    CPropertyContainer& params = AddPhysicsParams(node);
    params.SetInt(NPhysicsParamsKeys::kSetMass, 1);
    params.SetFloat(ParamKey("mass"), 40.0f);
    params.SetInt(NPhysicsParamsKeys::kSetCenterOfMass, 1);
    params.SetVec3(ParamKey("center_of_mass"), CVector3f(0, -0.25f, 0));
    params.SetInt(NPhysicsParamsKeys::kSetBuoyancy, 1);
    params.SetFloat(ParamKey("linear_damping"), 0.7f);
    const float massBefore = BodyOf(object.handle).GetMass();

    object.ApplyPhysicsParams(node);

    EXPECT_FLOAT_EQ(BodyOf(object.handle).GetMass(), massBefore);
    EXPECT_TRUE(
        diagnostics.Saw("Warning: Do not set mass on a fixed or keyframed object, it will have no effect!"));
    EXPECT_TRUE(diagnostics.Saw("Warning: Verify the current entity in the editor, check the 'fixed', "
                                "'dynamic' and 'keyframe' parameters."));
    EXPECT_FLOAT_EQ(BodyOf(object.handle).GetRigidBody()->GetCenterOfMassLocal().y, -0.25f);
    ASSERT_TRUE(object.buoyancy);
    // Only the buoyancy flag is set, so these are the defaults: 1 for both areas, 20 for the depth
    // constant and 0 for the rest.
    EXPECT_FLOAT_EQ(object.buoyancy->radius, 0.0f);
    EXPECT_FLOAT_EQ(object.buoyancy->buoyancy, 0.0f);
    EXPECT_FLOAT_EQ(object.buoyancy->drag, 0.0f);
    EXPECT_FLOAT_EQ(object.buoyancy->sideArea, 1.0f);
    EXPECT_FLOAT_EQ(object.buoyancy->bottomArea, 1.0f);
    EXPECT_FLOAT_EQ(object.buoyancy->depthConstant, 20.0f);
    EXPECT_TRUE(object.buoyancy->points.empty());
    float linear = 0.0f, angular = 0.0f;
    GetDamping(BodyOf(object.handle), linear, angular);
    EXPECT_FLOAT_EQ(linear, 0.7f);
}

// What is left out is handled in two ways. An absent damping leaves the body's own value, which is
// why both are read before the call, while an absent buoyancy number takes its default.
TEST_F(PhysicsGameObjectTest, ADynamicBodyTakesItsMassBuoysAndOnlyTheDampingGiven)
{
    object.handle = MakePhysicsHandle(system, 1.0f);
    float linearBefore = 0.0f, angularBefore = 0.0f;
    GetDamping(BodyOf(object.handle), linearBefore, angularBefore);
    CPropertyContainer& params = AddPhysicsParams(node);
    params.SetInt(NPhysicsParamsKeys::kSetMass, 1);
    params.SetFloat(ParamKey("mass"), 40.0f);
    params.SetInt(NPhysicsParamsKeys::kSetBuoyancy, 1);
    params.SetFloat(NPhysicsParamsKeys::kBuoyancy, 2.5f);
    params.SetFloat(NPhysicsParamsKeys::kBottomArea, 3.0f);
    params.SetInt(ParamKey("drag"), 7); // the wrong type counts as absent
    params.SetFloat(ParamKey("angular_damping"), 0.3f);
    CPropertyContainer& first = params.CreateChild(ParamKey("buoy_a"));
    first.SetString(ParamKey("_class"), "SPhysicsBuoy");
    first.SetMatrix(ParamKey("world"), BuoyAt(1, 2, 3));
    // This buoy has no "world" matrix and so no position. It is dropped with a message, and the
    // first one is still kept.
    CPropertyContainer& broken = params.CreateChild(ParamKey("buoy_b"));
    broken.SetString(ParamKey("_class"), "SPhysicsBuoy");

    object.ApplyPhysicsParams(node);

    EXPECT_FLOAT_EQ(BodyOf(object.handle).GetMass(), 40.0f);
    EXPECT_TRUE(diagnostics.Lines().empty() || !diagnostics.Saw("Warning: Do not set mass"));
    ASSERT_TRUE(object.buoyancy);
    EXPECT_FLOAT_EQ(object.buoyancy->buoyancy, 2.5f);
    EXPECT_FLOAT_EQ(object.buoyancy->bottomArea, 3.0f);
    EXPECT_FLOAT_EQ(object.buoyancy->drag, 0.0f);
    ASSERT_EQ(object.buoyancy->points.size(), 1u);
    // The position comes from the translation row of the buoy's matrix, here (1, 2, 3), and w
    // stays 0.
    EXPECT_FLOAT_EQ(object.buoyancy->points[0].x, 1.0f);
    EXPECT_FLOAT_EQ(object.buoyancy->points[0].z, 3.0f);
    EXPECT_FLOAT_EQ(object.buoyancy->points[0].w, 0.0f);
    EXPECT_TRUE(diagnostics.Saw("buoy without"));
    float linear = 0.0f, angular = 0.0f;
    GetDamping(BodyOf(object.handle), linear, angular);
    EXPECT_FLOAT_EQ(linear, linearBefore);
    EXPECT_FLOAT_EQ(angular, 0.3f);
}

// None of the three calls may reach SetBuoyancy. The record is not reset between them, so a wrong
// call would also fail the checks that follow.
TEST_F(PhysicsGameObjectTest, NothingHappensWithoutParamsInstanceOrBuoyancyFlag)
{
    // No instance: nothing, not even a warning.
    CPropertyContainer& params = AddPhysicsParams(node);
    params.SetInt(NPhysicsParamsKeys::kSetMass, 1);
    params.SetFloat(ParamKey("mass"), 40.0f);
    params.SetInt(NPhysicsParamsKeys::kSetBuoyancy, 1);
    object.ApplyPhysicsParams(node);
    EXPECT_FALSE(object.buoyancy);
    EXPECT_TRUE(diagnostics.Lines().empty());

    // No "SPhysicsParams" child.
    object.handle = MakePhysicsHandle(system, 1.0f);
    object.ApplyPhysicsParams(CPropertyContainer());
    EXPECT_FALSE(object.buoyancy);

    // The centre of mass alone does not reach SetBuoyancy.
    CPropertyContainer comOnly;
    CPropertyContainer& com = AddPhysicsParams(comOnly);
    com.SetInt(NPhysicsParamsKeys::kSetCenterOfMass, 1);
    com.SetVec3(ParamKey("center_of_mass"), CVector3f(0, 0, 0));
    object.ApplyPhysicsParams(comOnly);
    EXPECT_FALSE(object.buoyancy);
}

TEST_F(PhysicsGameObjectTest, TheBoundingBoxAndKindComeFromTheInstance)
{
    // Filled with known values first, so the test can see that a failed call leaves the box alone.
    CAABB box(CVector3f(1, 1, 1), CVector3f(2, 2, 2));
    CPhysicsGameObject plain;
    EXPECT_FALSE(plain.GetPhysicsBoundingBox(box));
    EXPECT_FLOAT_EQ(box.min.x, 1.0f); // untouched

    object.handle = MakePhysicsHandle(system, 1.0f);
    ASSERT_TRUE(object.GetPhysicsBoundingBox(box));
    // The body's centre is at y = 5 and the shape reaches 0.5 to each side, which gives 4.5 to
    // 5.5. The tolerance allows a slightly larger box.
    EXPECT_NEAR(box.min.y, 4.5f, 0.1f);
    EXPECT_NEAR(box.max.y, 5.5f, 0.1f);

    // Starts as true, so finding false afterwards proves that OnHit wrote it.
    bool stop = true;
    EXPECT_TRUE(plain.OnHit(nullptr, nullptr, stop));
    EXPECT_FALSE(stop);
    EXPECT_FALSE(plain.HasLiveDamageOwner());

    EXPECT_TRUE(IsPhysicsGameObject(object));
    CGameObject other;
    EXPECT_FALSE(IsPhysicsGameObject(other));
}

// Operation 0 is impact, 1 is slide and 2 is roll. The event holds nothing but the other object,
// so the 3.5 found in the contact comes from the speed argument. The last strength stays at the
// roll's 1, which shows that the 9 sent with operation 3 reached no handler.
TEST(PhysicsCollisionOperations, TheHandlersOperationsReachTheObjectsImpactSlideAndRoll)
{
    const CObjectCollisionHandler::SObjectOperations operations = GetPhysicsObjectCollisionOperations();
    ASSERT_TRUE(operations.collide && operations.isCharacter);
    CCollidingObject object;
    CCollidingObject other;
    SCollisionEvent event;
    event.other = &other;
    EXPECT_FALSE(operations.isCharacter(object));
    operations.collide(object, 0, event, 3.5f);
    EXPECT_EQ(object.lastOther, &other);
    EXPECT_FLOAT_EQ(object.lastSpeed, 3.5f);
    operations.collide(object, 1, event, 2.0f);
    operations.collide(object, 2, event, 1.0f);
    operations.collide(object, 3, event, 9.0f); // no such operation
    EXPECT_EQ(object.calls, "isr");
    EXPECT_FLOAT_EQ(object.lastStrength, 1.0f);
}
