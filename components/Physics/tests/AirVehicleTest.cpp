/*
 * Checks the flight model from single parts up to whole craft loaded from files, mostly against
 * numbers that can be worked out by hand. Part tests fill a wing, rudder, rotor or engine directly
 * and call its methods on a chassis that is in no world, so nothing else changes its velocity.
 * Instance tests build helicopters and aeroplanes from a property container and, where motion
 * matters, step them over a fixed ground. Builder tests write records to bytes in memory and load
 * them back, which needs the fixture's physics system registered as the current instance first.
 */
#include "Physics/AirVehicle.h"

#include "Base/Stream.h"
#include "Physics/PfxBoyancy.h"
#include "Physics/PfxBuilder.h"
#include "Physics/PfxFile.h"
#include "Physics/PfxHelicopter.h"
#include "Physics/PfxHelicopterBuilder.h"
#include "Physics/PfxPhantom.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/VehicleSetup.h"
#include "PhysicsTestSupport.h"
#include "TestSupport/Diagnostics.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>

using NPhysicsTest::At;

namespace NAirVehicleTest
{
using NPlatform::CPhysicsBody;
using NPlatform::CPhysicsShape;
using NPlatform::SPhysicsVector;

// Expected velocity changes are forces times this step, so the tests share one value instead of
// each writing its own.
constexpr float kFrame = 1.0f / 60.0f;
// Half extents: the chassis is 2 wide, 1 high and 6 long, so its underside is 0.5 below its
// centre.
constexpr SPhysicsVector kHalf{1.0f, 0.5f, 3.0f};

// Set-up containers are keyed by the hash of a text, so each name written below has to pass
// through here.
uint32_t K(const char* text) { return CPropertyContainer::MakeKey(text); }

// At the default height the underside is at 0.6 - 0.5 = 0.1, just above the ground whose top is at
// 0. The body is returned without being added to a world.
std::shared_ptr<CPhysicsBody> MakeChassis(float y = 0.6f)
{
    return CPhysicsBody::Create(CPhysicsShape::CreateBox(kHalf), 4000.0f, At(0, y, 0),
                                NPlatform::EMotionType::Dynamic);
}

// A flyable helicopter description: one lifting main rotor and two tail
// rotors, an engine strong enough to lift 4000 kg, and three sprung wheels.
CPropertyContainer HelicopterSetup(int rotors = 3, float accelerationRpm = 200.0f)
{
    CPropertyContainer c;
    CPropertyContainer& engine = c.CreateChild(K("CHelicopterEngineModule"));
    // A minimum of zero makes a released stick mean no lift at all, while the maximum of 80000 is
    // about twice the weight of the 4000 kg chassis.
    engine.SetFloat(K("min_trust"), 0.0f);
    engine.SetFloat(K("max_trust"), 80000.0f);
    engine.SetFloat(K("max_trust_acc"), 80000.0f);
    CPropertyContainer& base = c.CreateChild(K("CHelicopterPhysicalBaseModule"));
    // The rate sets how long the spin-up lasts: a rotor that is full at 160 RPM needs 160 / 200 =
    // 0.8 seconds.
    base.SetFloat(K("rotor_acc_rpm"), accelerationRpm);
    CPropertyContainer& group = c.CreateChild(K("CGroupModule_CHelicopterRotorModule"));
    // The count decides how many part nodes are read, so it has to agree with the nodes created in
    // the loop below.
    group.SetInt(K("num_parts"), rotors);
    for (int i = 0; i < rotors; ++i)
    {
        const std::string name = "CHelicopterRotorModule_" + std::to_string(i);
        CPropertyContainer& rotor = group.CreateChild(K(name.c_str()));
        rotor.SetFloat(K("rotation_speed"), 1.0f);
        // Zero torque on the tail rotors keeps them from pushing until the yaw control writes a
        // value of its own.
        rotor.SetFloat(K("torque"), i == 0 ? 1.0f : 0.0f);
        // Both tail rotors get the same place and direction. With two rotors in total, index 1 is
        // the one whose mirror image becomes the third.
        rotor.SetVec3(K("rotor_position"), i == 0 ? CVector3f(0, 1, 0) : CVector3f(0.5f, 0.5f, 4.0f));
        rotor.SetVec3(K("rotor_direction"), i == 0 ? CVector3f(0, 1, 0) : CVector3f(1, 0, 0));
        rotor.SetVec3(K("rotor_axis"), i == 0 ? CVector3f(0, 1, 0) : CVector3f(1, 0, 0));
    }
    // One node serves all three wheels, because a wheel without a node of its own reads wheel 0's.
    // With no "Wheel_Positions" either, the hardpoints are the default nose wheel and two main
    // wheels.
    CPropertyContainer& wheel = c.CreateChild(K("CWheelModule_0_0"));
    for (const char* key : {"width", "mass", "viscosity"})
        wheel.SetFloat(K(key), 0.2f);
    wheel.SetFloat(K("radius"), 0.4f);
    wheel.SetFloat(K("friction"), 1.0f);
    wheel.SetFloat(K("max_friction"), 1.0f);
    // The suspension is a child of the wheel's node and not of the set-up itself, because it is
    // looked up per wheel node.
    CPropertyContainer& spring = wheel.CreateChild(K("CSuspensionModule"));
    spring.SetFloat(K("length"), 0.3f);
    spring.SetFloat(K("strength"), 30.0f);
    spring.SetFloat(K("compression"), 3.0f);
    spring.SetFloat(K("relaxation"), 3.0f);
    return c;
}

// Gives each test its own physics system and ground, so that no body or registered instance
// carries over from one test to the next.
class AirVehicle : public testing::Test
{
protected:
    void SetUp() override
    {
        // A box of half height 1 centred at -1 puts the ground's surface at y = 0, which makes
        // body heights in the tests heights above ground.
        groundBody = CPhysicsBody::Create(CPhysicsShape::CreateBox({500.0f, 1.0f, 500.0f}), 0.0f,
                                          At(0, -1, 0), NPlatform::EMotionType::Fixed);
        system.GetWorld().Add(groundBody);
    }
    void TearDown() override
    {
        system.GetWorld().Remove(*groundBody);
        // Cleared here as well as in the tests that set it: a failed ASSERT leaves a test body
        // early, and the registered pointer would then outlive the system member.
        CPhysicsSystem::SetInstance(nullptr);
    }
    // Waits for each kicked step before starting the next, so after the call bodies can be read
    // and changed without a step still running.
    void Step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            system.KickStep(kFrame);
            system.WaitForStep();
        }
    }
    // A bare vehicle on a chassis out of any world, for the parts alone.
    std::shared_ptr<hkAirVehicle> Bare(float height = 0.0f)
    {
        // The parts are assigned before Init runs over them. There is no rotor or wing yet; a test
        // that adds one calls Init again so that the new part is set up with the vehicle.
        auto v = std::make_shared<hkAirVehicle>(system);
        v->ChassiMotionState = MakeChassis(height);
        v->EngineComponent = std::make_shared<pfxEngine>();
        v->SteeringComponent = std::make_shared<pfxSteering>();
        v->Data = std::make_shared<pfxAirvehicleData>();
        v->SuspensionComponent = std::make_shared<hkMySuspension>();
        v->Init();
        return v;
    }

    CPhysicsSystem system;
    std::shared_ptr<CPhysicsBody> groundBody;
};

// ---------------------------------------------------------------------------
// Parts

TEST(AirVehicleParts, LiftAndDragCurvesFollowTheirTables)
{
    hkAerodynamic wing;
    wing.Resize(1);
    // A coefficient of 2 scales the table value: at 2 degrees the table gives 0.385 and the lift
    // coefficient is 0.77.
    wing.LiftCoefficient[0] = 2.0f;
    wing.DragCoefficient[0] = 0.3f;
    wing.Reset();
    struct SCase
    {
        float alpha, cl;
    };
    // Inside the table it interpolates; outside it (below -8 or from 180 on) -0.54.
    for (const SCase& c : {SCase{2.0f, 0.385f}, SCase{-10.0f, -0.54f}, SCase{0.0f, 0.2f}, SCase{22.0f, 1.2f},
                           SCase{180.0f, -0.54f}})
        EXPECT_NEAR(wing.GetLiftCoefficient(c.alpha, 0), 2.0f * c.cl, 1e-5f) << c.alpha;
    // The modifier is added after the scaling and is not multiplied by the coefficient: 2 * 0.385
    // + 0.5 = 1.27.
    wing.Modifier[0] = 0.5f;
    EXPECT_NEAR(wing.GetLiftCoefficient(2.0f, 0), 0.77f + 0.5f, 1e-5f);
    // The modifier is still 0.5 here, yet drag comes out as the plain coefficient, so moving a
    // surface changes its lift value and not this one.
    EXPECT_NEAR(wing.GetDragCoefficient(40.0f, 0), 0.3f, 1e-6f);

    hkRudderComponent rudder;
    rudder.ResizeRudder(1);
    rudder.LiftCoefficient[0] = 1.0f;
    rudder.DragCoefficient[0] = 2.0f;
    rudder.Reset();
    // Halfway between two table points: 0.456 + 0.145 = 0.601, with the sign of the angle put back
    // on.
    EXPECT_NEAR(rudder.GetLiftCoefficient(-6.0f, 0), -(0.456f + 0.29f * 0.5f), 1e-5f); // odd in alpha
    EXPECT_EQ(rudder.GetLiftCoefficient(75.0f, 0), 0.0f);
    // Drag does not take the sign of the angle, unlike lift: -80 degrees still gives a positive 2
    // * 0.184 = 0.368.
    EXPECT_NEAR(rudder.GetDragCoefficient(-80.0f, 0), 2.0f * 0.184f, 1e-5f);
    EXPECT_EQ(rudder.GetDragCoefficient(120.0f, 0), 0.0f);
}

TEST(AirVehicleParts, RudderTurnsItsNormalAboutTheHingeFromTheUndeflectedOne)
{
    hkRudderComponent rudder;
    rudder.ResizeRudder(1);
    rudder.NormalCS[0] = {0, 1, 0};
    rudder.RotationAxisCS[0] = {1, 0, 0};
    rudder.Reset();
    // A quarter turn about x carries the normal from y onto z. Were the second call to start from
    // the turned normal, it would end at y = -1 and the check for 0 would catch it.
    rudder.RotateAngle[0] = 1.5707963f;
    rudder.PreparePart(0);
    rudder.PreparePart(0); // from the original each time, never compounding
    EXPECT_NEAR(rudder.NormalCS[0].y, 0.0f, 1e-5f);
    // The absolute value leaves the sense of rotation open; the test fixes only the axis on which
    // the normal ends.
    EXPECT_NEAR(std::fabs(rudder.NormalCS[0].z), 1.0f, 1e-5f);
    EXPECT_EQ(rudder.OriginalNormalCS[0], CVector3f(0, 1, 0));
}

TEST(AirVehicleParts, StickCurveHasADeadZoneAndReachesFullDeflection)
{
    pfxSteering steering; // the air vehicle's 0.1, 0.3, 0.1
    struct SCase
    {
        float in, out;
    };
    // Past the dead zone the rest is stretched to the full range: 0.5 gives (0.5 - 0.1) / 0.9 =
    // 0.444, and 1 gives exactly 1. The edge value 0.1 still counts as dead.
    for (const SCase& c : {SCase{0.05f, 0.0f}, SCase{0.5f, 0.4f * (1.0f / 0.9f)}, SCase{-0.5f, -0.4f / 0.9f},
                           SCase{1.0f, 1.0f}, SCase{0.1f, 0.0f}})
        EXPECT_NEAR(steering.Curve(c.in), c.out, 1e-5f) << c.in;
}

TEST_F(AirVehicle, RotorGivesNoThrustUntilFullRpmThenAllOfItAtOnce)
{
    struct SCase
    {
        float rpm;
        bool pushes;
    };
    // One RPM on either side of the limit shows a switch and not a ramp: at 159 of 160 there is no
    // push at all.
    for (const SCase& c : {SCase{159.0f, false}, SCase{160.0f, true}})
    {
        auto v = Bare();
        auto rotor = std::make_shared<pfxRotor>();
        rotor->Resize(1);
        rotor->Torque[0] = 1.0f;
        rotor->RotorDoesSteer[0] = 0;
        v->RotorComponent = rotor;
        // Second Init, now with the rotor in place. The engine and rotor values are set after it,
        // so they are what Apply sees.
        v->Init();
        pfxEngine& engine = *v->EngineComponent;
        engine.MinTrust = 0.0f;
        engine.MaxTrust = 100.0f;
        engine.Trust = 100.0f;
        rotor->RotorRpm = c.rpm;
        rotor->SpinningUp = true;
        rotor->Apply(kFrame);
        // The chassis is in no world, so gravity does not act and this velocity comes from the
        // rotor alone.
        const float dv = v->ChassiMotionState->GetLinearVelocity().y;
        if (c.pushes)
        {
            EXPECT_FLOAT_EQ(rotor->EffectiveTrust, 100.0f);
            // Reaching full RPM ends the spin-up state in the same call that first gives thrust.
            EXPECT_FALSE(rotor->SpinningUp);
            // Force times time over mass: 100 / 60 / 4000 is about 0.0004, hence the tight
            // tolerance.
            EXPECT_NEAR(dv, 100.0f * kFrame / 4000.0f, 1e-6f);
        }
        else
        {
            EXPECT_EQ(rotor->EffectiveTrust, 0.0f) << c.rpm;
            EXPECT_EQ(dv, 0.0f);
        }
    }
}

TEST_F(AirVehicle, RotorWithoutThrustSpinsDownSlowlyOnceBelowTheFreeSpinBand)
{
    auto v = Bare();
    auto rotor = std::make_shared<pfxRotor>();
    rotor->Resize(1);
    v->RotorComponent = rotor;
    v->Init();
    // The band ends at about 17.8 RPM. Above it one second takes off the full 20 RPM, so 100
    // becomes 80.
    rotor->RotorRpm = 100.0f; // above 160 / 9: the full slow-down
    rotor->Apply(1.0f);
    EXPECT_FLOAT_EQ(rotor->RotorRpm, 80.0f);
    // Inside the band the loss is 0.04 * 20 = 0.8 RPM in a second, so 10 becomes 9.2 and the rotor
    // coasts for a long time.
    rotor->RotorRpm = 10.0f; // within it: 0.04 of that
    rotor->Apply(1.0f);
    EXPECT_FLOAT_EQ(rotor->RotorRpm, 10.0f - 0.8f);
    EXPECT_FALSE(v->BlurredRotor);
}

TEST_F(AirVehicle, EngineRunsInTheAirCapsWhileTaxiingAndStopsWhenTurnedOff)
{
    auto v = Bare();
    pfxEngine& engine = *v->EngineComponent;
    engine.TurnedOff = false;
    engine.MaxTrust = 10.0f;
    engine.MaxTrustAcceleration = 6.0f;
    engine.RunTrust = 0.5f;
    engine.MaxTaxTrust = 2.0f;
    engine.TaxInputThreshold = 0.3f;

    // No wheel touches anything, so the trust goes straight to the running value of 0.5 even
    // without input.
    engine.Apply(kFrame); // in the air, no input
    EXPECT_FLOAT_EQ(engine.Trust, 0.5f);

    // The bare vehicle has no wheels. One entry with a contact body is enough to count as standing
    // on the ground.
    v->wheelsInfo.resize(1);
    v->wheelsInfo[0].contactBody = groundBody.get();
    engine.Trust = 5.0f;
    // Inputs are stored negated, so this is a forward push of 0.2. That is below the 0.3 threshold
    // and counts as taxiing, which cuts 5 down to 2.
    engine.Input.Acceleration = -0.2f;
    engine.Apply(kFrame);
    EXPECT_FLOAT_EQ(engine.Trust, 2.0f);
    engine.Input.Acceleration = -0.5f; // past the threshold: no cap
    engine.Trust = 5.0f;
    engine.Apply(kFrame);
    // Without the cap the trust grows by input times acceleration times step: 0.5 * 6 / 60 = 0.05.
    EXPECT_FLOAT_EQ(engine.Trust, 5.05f);

    // Turning off takes effect within one step; the trust does not run down gradually.
    engine.TurnedOff = true;
    engine.Apply(kFrame);
    EXPECT_EQ(engine.Trust, 0.0f);
}

TEST_F(AirVehicle, SurfacesAboveTheCeilingArePulledDownAndSlowOnesGetNothing)
{
    struct SCase
    {
        float speed, expectedY;
    };
    // The same height with two speeds: the pull needs some air flow, so at 0.5 the surface yields
    // no force although it is above the ceiling.
    for (const SCase& c : {SCase{2.0f, -100.0f}, SCase{0.5f, 0.0f}})
    {
        auto v = Bare(4010.0f);
        auto wings = std::make_shared<hkAerodynamic>();
        wings->Resize(1);
        // The one surface value this test sets besides the size, so that the result shows the
        // downward pull.
        wings->HeightCoefficient[0] = 2.0f;
        v->AerodynamicComponent = wings;
        v->Init();
        v->ChassiMotionState->SetLinearVelocity({0.0f, 0.0f, c.speed});
        wings->Apply(kFrame);
        EXPECT_NEAR(wings->ResultingForce.y, c.expectedY, 1e-3f) << c.speed;
    }
}

TEST_F(AirVehicle, WingLiftsAndDragsAgainstTheAirFlow)
{
    auto v = Bare(100.0f);
    auto wings = std::make_shared<hkAerodynamic>();
    wings->Resize(1);
    wings->NormalCS[0] = {0, 1, 0};
    wings->FrontalArea[0] = 1.0f;
    wings->AirDensity[0] = 2.0f;
    wings->LiftCoefficient[0] = 1.0f;
    wings->DragCoefficient[0] = 0.1f;
    v->AerodynamicComponent = wings;
    v->Init();
    // Half the density times speed squared times area is 0.5 * 2 * 100 * 1 = 100, the factor in
    // both checks below.
    v->ChassiMotionState->SetLinearVelocity({0.0f, 0.0f, 10.0f}); // level flight: alpha 0, CL 0.2
    wings->Apply(kFrame);
    const SPhysicsVector dv = v->ChassiMotionState->GetLinearVelocity();
    EXPECT_NEAR(wings->ResultingForce.y, 100.0f * 0.2f, 1e-3f);
    // Drag of 10 slows the chassis by 10 / 60 / 4000, about 0.00004. The tolerance is smaller than
    // that, so missing drag would fail the check.
    EXPECT_NEAR(dv.z, 10.0f - 100.0f * 0.1f * kFrame / 4000.0f, 1e-5f);
}

TEST_F(AirVehicle, ChassisMassHasAFloorAndInitSizesTheWheelState)
{
    CPropertyContainer c = HelicopterSetup();
    std::shared_ptr<pfxAiData> ai;
    auto v = CPfxHelicopter::CreateDefaultVehicle(system, c, MakeChassis(), false, ai);
    // The set-up describes a single wheel node, yet three wheels result.
    EXPECT_EQ(v->GetWheelCount(), 3);
    EXPECT_EQ(v->wheelsInfo.size(), 3u);
    ASSERT_EQ(v->Data->numWheelsPerAxle.size(), 2u); // a nose wheel and two main wheels
    EXPECT_EQ(v->Data->numWheelsPerAxle[0], 1);
    EXPECT_EQ(v->Data->numWheelsPerAxle[1], 2);
    EXPECT_FLOAT_EQ(v->Data->chassisFrictionInertiaInvDiag[0], 1.0f / 10.0f / 4000.0f);
    // The driving data comes back through the reference argument even though this set-up has no
    // "CAiModule".
    ASSERT_TRUE(ai);
    // A negative mass must not reach the inverse mass and inertia, so Init raises it to a small
    // positive floor.
    v->ChassiMass = -5.0f;
    v->Init();
    EXPECT_FLOAT_EQ(v->ChassiMass, 0.001f);
}

// Counts size arrays before any part is read: a described count past the
// data files' caps must neither allocate nor loop that far.
TEST_F(AirVehicle, GroupCountsStopAtTheFileCapsWithOneDiagnosticEach)
{
    // The largest 32-bit count: looping or allocating to it would hang the test or exhaust memory,
    // so finishing at all is part of the proof.
    constexpr int32_t kHuge = 2147483647;
    CPropertyContainer c = HelicopterSetup();
    for (const char* group : {"CGroupModule_CHelicopterRotorModule", "CGroupModule_CHelicopterAerodynamicModule",
                              "CGroupModule_CBoyancyModule"})
        c.CreateChild(K(group)).SetInt(K("num_parts"), kHuge);
    // A negative count is raised to zero quietly; the last check makes sure that it gives no
    // diagnostic.
    c.CreateChild(K("CGroupModule_CHelicopterRudderModule")).SetInt(K("num_parts"), -3);
    // Created before the set-up is read, so that it collects what the reading reports.
    NTest::CDiagnostics diagnostics;
    std::shared_ptr<pfxAiData> ai;
    auto v = CPfxHelicopter::CreateDefaultVehicle(system, c, MakeChassis(), false, ai);
    // The set-up has the buoyancy group, so this returns a new model with the capped spheres and
    // leaves the one passed in alone.
    auto floating = NVehicleSetup::ReadFloatingChassis(c, std::make_shared<hkBoyancy>(), "CHelicopterGlobalModule",
                                                       "boyancy");
    EXPECT_EQ(v->RotorComponent->NumRotors, SPfxAirVehicleRecord::kMaxParts);
    EXPECT_EQ(v->AerodynamicComponent->NumParts, SPfxAirVehicleRecord::kMaxParts);
    EXPECT_EQ(v->RudderComponent->NumParts, 0);
    hkBoyancyCinfo info;
    floating->GetCinfo(info);
    EXPECT_EQ(info.spheres.size(), SPfxBoyancyRecord::kMaxSpheres);
    for (const char* module : {"\"CHelicopterRotorModule\" names 2147483647 parts",
                               "\"CHelicopterAerodynamicModule\" names 2147483647 parts",
                               "\"CBoyancyModule\" names 2147483647 parts"})
        EXPECT_EQ(diagnostics.CountContaining(module), 1u) << module;
    EXPECT_EQ(diagnostics.CountContaining("CHelicopterRudderModule"), 0u);
}

// ---------------------------------------------------------------------------
// Helicopters and aeroplanes

TEST_F(AirVehicle, DefaultHelicopterLiftsOnlyOnceItsRotorReachedFullRpm)
{
    auto heli = MakePfxInstance<CPfxHelicopter>(system, nullptr, MakeChassis(), HelicopterSetup());
    heli->AddToWorld();
    EXPECT_TRUE(heli->IsStepActionInWorld());
    Step(30); // settle on the wheels: the rays pass the own chassis
    const hkAirVehicle& v = *heli->GetAirVehicle();
    EXPECT_TRUE(v.AnyWheelOnGround());
    const float rest = heli->GetRigidBody()->GetTransform().GetPosition().y;
    // The box would touch the ground at a centre height of 0.5, so anything below 0.45 means that
    // it sank in instead of resting.
    EXPECT_GT(rest, 0.45f);

    // A new helicopter's engine is turned off. Entering has to come before the accelerator can
    // have an effect.
    heli->OnEnter();
    heli->SetAccelerator(1.0f);
    int frames = 0;
    // The frame limit ends the loop if the rotor never gets to full speed; the checks after it
    // then fail instead of the test hanging.
    while (v.RotorComponent->RotorRpm < v.RotorComponent->RotorMaxRpm && frames < 600)
    {
        Step();
        ++frames;
        EXPECT_LT(heli->GetRigidBody()->GetTransform().GetPosition().y, rest + 0.05f) << frames;
    }
    // 0.8 seconds are 48 frames; 40 leaves room for rounding but rules out a rotor that jumps to
    // full speed.
    EXPECT_GT(frames, 40); // 160 RPM at 200 RPM/s
    // From 0 to 80000 takes 3.2 seconds, so the 4 seconds here cover the whole rise and leave some
    // time to climb.
    Step(240);             // the thrust then rises at the smoothing rate of 25000 per second
    EXPECT_GT(heli->GetRigidBody()->GetTransform().GetPosition().y, rest + 0.5f);
    heli->OnExit();
    heli->RemoveFromWorld();
    EXPECT_FALSE(v.GetPhantom() && v.GetPhantom()->IsInWorld());
}

TEST_F(AirVehicle, TwoRotorsBecomeThreeMirroredThroughTheCentreAndACloneKeepsThree)
{
    std::shared_ptr<pfxAiData> ai;
    auto chassis = MakeChassis();
    // Set before the vehicle is made, because the mirrored rotor is computed from the centre of
    // mass during creation.
    chassis->SetCenterOfMassLocal({0.0f, 0.2f, 0.5f});
    auto vehicle = CPfxHelicopter::CreateDefaultVehicle(system, HelicopterSetup(2), chassis, false, ai);
    auto heli = MakePfxInstance<CPfxHelicopter>(system, nullptr, vehicle, chassis);
    const pfxRotor& r = *heli->GetAirVehicle()->RotorComponent;
    ASSERT_EQ(r.NumRotors, 3);
    ASSERT_EQ(r.PositionCS.size(), 3u);
    // Mirroring is twice the centre minus the position: from (0.5, 0.5, 4) about (0, 0.2, 0.5) to
    // (-0.5, -0.1, -3). The direction is negated too.
    EXPECT_NEAR(r.PositionCS[2].x, -0.5f, 1e-6f);
    EXPECT_NEAR(r.PositionCS[2].y, -0.1f, 1e-6f);
    EXPECT_NEAR(r.PositionCS[2].z, -3.0f, 1e-6f);
    EXPECT_EQ(r.DirectionCS[2], CVector3f(-1, 0, 0));
    // The per-rotor arrays have to grow together with the count, or index 2 would run past the end
    // of one of them.
    EXPECT_EQ(r.Torque.size(), 3u);
    EXPECT_EQ(r.RotorTransformation.size(), 3u);

    auto clone = std::dynamic_pointer_cast<CPfxHelicopter>(heli->Clone(CMatrix4f()));
    ASSERT_TRUE(clone);
    // The clone starts from three rotors and must not be completed a second time.
    EXPECT_EQ(clone->GetAirVehicle()->RotorComponent->NumRotors, 3);
    // Rotor and body have to be separate objects, otherwise flying the clone would also move the
    // original.
    EXPECT_NE(clone->GetAirVehicle()->RotorComponent, heli->GetAirVehicle()->RotorComponent);
    EXPECT_NE(clone->GetRigidBody(), heli->GetRigidBody());
    EXPECT_TRUE(clone->GetAirVehicle()->EngineComponent->TurnedOff);

    auto plane = MakePfxInstance<CPfxAirPlane>(system, nullptr, MakeChassis(), HelicopterSetup(2));
    auto planeClone = plane->Clone(CMatrix4f());
    // An aeroplane is also a helicopter by class, so the clone must keep its own kind and rotor
    // class and not fall back to the base's.
    EXPECT_EQ(planeClone->GetType(), E_PFX_AIRPLANE);
    EXPECT_TRUE(dynamic_cast<pfxAirplaneRotor*>(
        std::static_pointer_cast<CPfxAirPlane>(planeClone)->GetAirVehicle()->RotorComponent.get()));
}

TEST_F(AirVehicle, TailRotorsCounterTheYawByMassOverThrust)
{
    auto heli = MakePfxInstance<CPfxHelicopter>(system, nullptr, MakeChassis(), HelicopterSetup(3));
    hkAirVehicle& v = *heli->GetAirVehicle();
    v.EngineComponent->Trust = 0.5f; // below 1: counts as 1
    v.SteeringComponent->Output.Yaw = 0.3f;
    // Called directly and not through a world step, so the trust and yaw output set above are
    // still in place when the torque is computed.
    heli->OnPhysicsStep(kFrame);
    const float m = heli->GetMass();
    // The yaw load is split over two tail rotors: 4000 * 0.3 / 2 = 600 each, with the trust taken
    // as 1 so that a tiny value cannot blow up the quotient.
    EXPECT_FLOAT_EQ(v.RotorComponent->Torque[1], m * 0.3f / 2.0f);
    EXPECT_FLOAT_EQ(v.RotorComponent->Torque[2], m * 0.3f / 2.0f);
    EXPECT_FLOAT_EQ(v.RotorComponent->Torque[0], 1.0f); // the main rotor is left alone
    // A trust of -4 is used as it stands, sign included, which turns the torque round: 1200 / -8 =
    // -150.
    v.EngineComponent->Trust = -4.0f;
    heli->OnPhysicsStep(kFrame);
    EXPECT_FLOAT_EQ(v.RotorComponent->Torque[1], m * 0.3f / (2.0f * -4.0f));
}

TEST_F(AirVehicle, AeroplaneUsesTheExtraForceOnlyStandingIdle)
{
    auto plane = MakePfxInstance<CPfxAirPlane>(system, nullptr, MakeChassis(), HelicopterSetup());
    hkAirVehicle& v = *plane->GetAirVehicle();
    v.EngineComponent->MinTrust = 3.0f;
    // Trust equal to the minimum together with zero velocity is what counts as standing idle.
    v.EngineComponent->Trust = 3.0f;
    plane->OnPhysicsStep(kFrame);
    EXPECT_TRUE(v.UseExtraForce);
    // The trust stays at its minimum, so movement alone switches the extra force off.
    plane->GetRigidBody()->SetLinearVelocity({0.0f, 0.0f, 1.0f});
    plane->OnPhysicsStep(kFrame);
    EXPECT_FALSE(v.UseExtraForce);
}

TEST_F(AirVehicle, ControlsAreStoredNegatedAndTheAeroplaneMovesItsSurfaces)
{
    auto heli = MakePfxInstance<CPfxHelicopter>(system, nullptr, MakeChassis(), CPropertyContainer());
    heli->SetAccelerator(1.0f);
    heli->SetSteering(0.0f, 0.0f, 1.0f);
    // Code that reads the stored input has to expect the opposite sign from what the caller
    // passed.
    EXPECT_EQ(heli->GetAirVehicle()->EngineComponent->Input.Acceleration, -1.0f);
    EXPECT_EQ(heli->GetAirVehicle()->SteeringComponent->Input.Yaw, -1.0f);

    CPropertyContainer c;
    CPropertyContainer& group = c.CreateChild(K("CGroupModule_CHelicopterAerodynamicModule"));
    group.SetInt(K("num_parts"), 3);
    auto plane = MakePfxInstance<CPfxAirPlane>(system, nullptr, MakeChassis(), c);
    hkAirVehicle& v = *plane->GetAirVehicle();
    // Set by hand to show that the surfaces follow the output values: the steering call below
    // passes only zeros, and the surfaces still move.
    v.SteeringComponent->Output = {0.2f, 0.4f, 0.6f};
    plane->SetSteering(0.0f, 0.0f, 0.0f);
    // The first two surfaces take the first output in opposite directions, -0.2 and 0.2, and the
    // third takes the second output negated.
    EXPECT_EQ(v.AerodynamicComponent->Modifier, (std::vector<float>{-0.2f, 0.2f, -0.4f}));
    ASSERT_EQ(v.RudderComponent->RotateAngle.size(), 0u); // no rudder group: nothing to move
}

TEST_F(AirVehicle, DefaultSetUpsHaveThreeWheelsOrNoneAndAnEngineWithoutKeysGivesNoThrust)
{
    auto heli = MakePfxInstance<CPfxHelicopter>(system, nullptr, MakeChassis(), CPropertyContainer());
    auto plane = MakePfxInstance<CPfxAirPlane>(system, nullptr, MakeChassis(), CPropertyContainer());
    EXPECT_EQ(heli->GetAirVehicle()->GetWheelCount(), 3);
    EXPECT_EQ(plane->GetAirVehicle()->GetWheelCount(), 0);
    EXPECT_TRUE(heli->GetAirVehicle()->EngineComponent->TurnedOff);
    EXPECT_FLOAT_EQ(heli->GetAirVehicle()->ChassiMass, 4000.0f);
    pfxEngine& engine = *heli->GetAirVehicle()->EngineComponent;
    engine.TurnedOff = false;
    // Full accelerator for a whole second, so the zero comes from the absent engine keys and not
    // from a lack of input.
    engine.Input.Acceleration = -1.0f;
    engine.Apply(1.0f);
    EXPECT_EQ(engine.Trust, 0.0f);
    EXPECT_FLOAT_EQ(heli->GetKindScalar(), 2000.0f);
    EXPECT_FLOAT_EQ(plane->GetKindScalar(), 3900.0f);
    // The kinds form a chain in one direction: an aeroplane passes as a helicopter, but not the
    // reverse.
    EXPECT_TRUE(plane->IsOfType(E_PFX_HELICOPTER));
    EXPECT_FALSE(heli->IsOfType(E_PFX_AIRPLANE));
}

TEST_F(AirVehicle, AHelicopterIsInTheWaterWhenItsFloatingChassisIs)
{
    class CFlatSea final : public CPhysicsSystem::IPfxSea
    {
    public:
        float GetSeaLevel() const override { return 0.0f; }
        float GetWaterHeight(float, float) const override { return 0.0f; }
    } sea;
    // The system is handed the address of a local object, so it is taken back at the end of the
    // test before that object goes.
    system.SetSea(&sea);
    auto heli = MakePfxInstance<CPfxHelicopter>(system, nullptr, MakeChassis(0.2f), CPropertyContainer());
    EXPECT_FALSE(heli->IsInWater()); // no buoyancy model: never
    hkBoyancyCinfo info;
    info.sphereRadius = 0.5f;
    // One sphere of radius 0.5 at the chassis origin, 0.2 above the water, reaches down to -0.3
    // and so is partly under.
    info.spheres = {CVector3f()};
    heli->SetBoyancy(std::make_shared<hkBoyancy>(info));
    heli->GetBoyancy()->Apply(system, kFrame);
    EXPECT_TRUE(heli->IsInWater());
    // At height 5 the sphere ends at 4.5, clear of the water. Apply runs again after the move,
    // before the state is read.
    heli->GetRigidBody()->SetTransform(At(0, 5, 0));
    heli->GetBoyancy()->Apply(system, kFrame);
    EXPECT_FALSE(heli->IsInWater());
    system.SetSea(nullptr);
}

TEST_F(AirVehicle, ExchangePhysicsKeepsARunningEngineAndOffsetsOfRotorsTheOtherLacks)
{
    // Three rotors against one, so the exchange meets both a rotor that the two share and rotors
    // the other side lacks.
    auto mine = MakePfxInstance<CPfxHelicopter>(system, nullptr, MakeChassis(), HelicopterSetup(3));
    auto theirs = MakePfxInstance<CPfxHelicopter>(system, nullptr, MakeChassis(), HelicopterSetup(1));
    hkAirVehicle& v = *mine->GetAirVehicle();
    v.EngineComponent->TurnedOff = false;
    v.EngineComponent->Trust = 7.0f;
    v.RotorComponent->GraphicsOffsetCS = {CVector3f(0, 0.1f, 0), CVector3f(1, 0, 0), CVector3f(2, 0, 0)};
    theirs->GetAirVehicle()->RotorComponent->PositionCS[0] = CVector3f(0, 2, 0);
    theirs->GetAirVehicle()->ChassiMass = 1500.0f;
    theirs->GetAirVehicle()->Init(); // mass and inertia of the chassis follow

    mine->ExchangePhysics(*theirs);
    EXPECT_FALSE(v.EngineComponent->TurnedOff);
    EXPECT_FLOAT_EQ(v.EngineComponent->Trust, 7.0f);
    EXPECT_FLOAT_EQ(v.ChassiMass, 1500.0f);
    EXPECT_FLOAT_EQ(mine->GetMass(), 1500.0f);
    EXPECT_FLOAT_EQ(mine->GetRigidBody()->GetLocalInertia().x, theirs->GetRigidBody()->GetLocalInertia().x);
    ASSERT_EQ(v.RotorComponent->GraphicsOffsetCS.size(), 3u);
    // The drawn rotor stays where it was: 1 + 0.1 before and 2 - 0.9 after both give 1.1.
    EXPECT_NEAR(v.RotorComponent->GraphicsOffsetCS[0].y, -0.9f, 1e-6f); // 0.1 + (1 - 2)
    // The offsets keep three entries although the rotor count drops to 1, so the two sizes may
    // differ after an exchange.
    EXPECT_EQ(v.RotorComponent->GraphicsOffsetCS[2], CVector3f(2, 0, 0));
    EXPECT_EQ(v.RotorComponent->NumRotors, 1);
    // The rotor is a new object that belongs to the receiving vehicle; pointing at the other one
    // would make it act on the wrong chassis.
    EXPECT_EQ(v.RotorComponent->Owner, &v);
    EXPECT_NE(v.RotorComponent, theirs->GetAirVehicle()->RotorComponent);

    // A stopped engine stays stopped; a non-air vehicle changes nothing.
    v.EngineComponent->TurnedOff = true;
    mine->ExchangePhysics(*theirs);
    EXPECT_TRUE(v.EngineComponent->TurnedOff);
    NPhysicsTest::CTestBoxInstance box(system, 0.0f, 5.0f, 0.0f, 10.0f);
    mine->ExchangePhysics(box);
    EXPECT_FLOAT_EQ(v.ChassiMass, 1500.0f);
}
// ---------------------------------------------------------------------------
// Builders

std::vector<uint8_t> AirFile(bool airplane, bool withBody, const SPfxAirVehicleRecord* vehicle,
                             const SPfxBoyancyRecord* floating = nullptr)
{
    // The kind of file comes from the builder that writes it, which is why the aeroplane flag
    // picks a class here and appears nowhere in the records.
    std::unique_ptr<CPfxHelicopterBuilder> writer =
        airplane ? std::make_unique<CPfxAirPlaneBuilder>(nullptr, nullptr, 4)
                 : std::make_unique<CPfxHelicopterBuilder>(nullptr, nullptr, 4);
    SPfxPhysicsDataRecord data;
    if (withBody)
    {
        SPfxShapeRecord box;
        box.halfExtents = kHalf;
        SPfxRigidBodyRecord body;
        // Objects are added from the inside out, shape then body then data, because each record
        // stores the reference that AddObject returned for the one before.
        body.shape = writer->AddObject(box);
        body.mass = 2000.0f;
        data.bodies = {writer->AddObject(body)};
    }
    writer->SetPhysicsDataObject(writer->AddObject(data));
    // Buoyancy belongs to a body. Without one there would be no front element to refer to.
    if (floating && withBody)
    {
        // Works on a copy, since the caller's record is constant and the body reference exists
        // only in this writer.
        SPfxBoyancyRecord record = *floating;
        record.body = data.bodies.front();
        writer->AddObject(record);
    }
    if (vehicle)
        writer->SetAirVehicleObject(writer->AddObject(*vehicle));
    std::vector<uint8_t> bytes;
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_TRUE(SavePfxFile(*writer, 4, bytes));
    return bytes;
}

// Goes through the general loader without naming a kind, so the bytes decide which class comes
// back. A refused file gives null.
std::shared_ptr<IPfxInstance> Load(const std::vector<uint8_t>& bytes)
{
    NLibrary::CRamStream stream(static_cast<const void*>(bytes.data()), bytes.size());
    return CPfxBuilder::Load(&stream, nullptr);
}

TEST_F(AirVehicle, BuildersMakeTheKindFromStoredPartsOrTheDefaultSetUpAndRefuseDamage)
{
    // Load is given no physics system, so the one to build in has to be registered beforehand.
    CPhysicsSystem::SetInstance(&system);
    std::shared_ptr<pfxAiData> ai;
    auto source = CPfxHelicopter::CreateDefaultVehicle(system, HelicopterSetup(2), MakeChassis(), false, ai);
    const SPfxAirVehicleRecord stored = MakeAirVehicleRecord(*source);

    struct SCase
    {
        bool airplane, withVehicle;
        int32_t type, wheels, rotors;
    };
    // Without a stored vehicle the kind's default set-up decides, three wheels or none and no
    // rotors. With one, both kinds take the stored wheels and rotors.
    for (const SCase& c :
         {SCase{false, false, E_PFX_HELICOPTER, 3, 0}, SCase{true, false, E_PFX_AIRPLANE, 0, 0},
          SCase{false, true, E_PFX_HELICOPTER, 3, 3}, SCase{true, true, E_PFX_AIRPLANE, 3, 3}})
    {
        auto instance = std::dynamic_pointer_cast<CPfxHelicopter>(
            Load(AirFile(c.airplane, true, c.withVehicle ? &stored : nullptr)));
        ASSERT_TRUE(instance) << c.type << c.withVehicle;
        EXPECT_EQ(instance->GetType(), c.type);
        const hkAirVehicle& v = *instance->GetAirVehicle();
        EXPECT_EQ(v.GetWheelCount(), c.wheels);
        EXPECT_EQ(v.RotorComponent->NumRotors, c.rotors); // two stored rotors are completed to three
        EXPECT_EQ(v.RotorComponent->inFile, c.withVehicle);
        // The vehicle has to drive the very body that the instance owns; a second one would fly
        // off without it.
        EXPECT_EQ(v.ChassiMotionState, instance->GetRigidBody());
        EXPECT_TRUE(instance->GetAiData());
    }

    NTest::CDiagnostics diagnostics;
    // With no body there is no chassis to build on, so each kind returns null and reports once
    // under its own name.
    EXPECT_FALSE(Load(AirFile(false, false, nullptr)));
    EXPECT_FALSE(Load(AirFile(true, false, nullptr)));
    EXPECT_EQ(diagnostics.CountContaining("CPfxHelicopterBuilder::CreateInstance can not create Instance"),
              1u);
    EXPECT_EQ(diagnostics.CountContaining("CPfxAirPlaneBuilder::CreateInstance can not create Instance"), 1u);

    // Arrays that disagree with their counts never reach a vehicle.
    SPfxAirVehicleRecord damaged = stored;
    // Each damaged record starts again from the good one, so a single fault at a time causes the
    // refusal. Here the torque array is one shorter than the rotor count.
    damaged.rotorTorque.pop_back();
    EXPECT_FALSE(Load(AirFile(false, true, &damaged)));
    damaged = stored;
    // The wheels lie on two axles, so 9 would index far beyond the per-axle data.
    damaged.wheelParams[2].axle = 9;
    EXPECT_FALSE(Load(AirFile(false, true, &damaged)));
    damaged = stored;
    // The count claims five rudder parts while the arrays keep their stored sizes.
    damaged.rudder.numParts = 5;
    EXPECT_FALSE(Load(AirFile(false, true, &damaged)));
    CPhysicsSystem::SetInstance(nullptr);
}
// A chassis body with a buoyancy record floats whether the helicopter comes
// from a stored air vehicle or the default set-up; one without stays dry.
TEST_F(AirVehicle, AFloatingChassisFromItsFileKeepsTheHelicopterAfloat)
{
    CPhysicsSystem::SetInstance(&system);
    class CRaisedSea final : public CPhysicsSystem::IPfxSea
    {
    public:
        // The surface is 3 above the ground, so a body that does not float ends up well under it
        // and the two outcomes lie far apart.
        float GetSeaLevel() const override { return 3.0f; }
        float GetWaterHeight(float, float) const override { return 3.0f; }
    } sea;
    system.SetSea(&sea);
    std::shared_ptr<pfxAiData> ai;
    auto source = CPfxHelicopter::CreateDefaultVehicle(system, HelicopterSetup(3), MakeChassis(), false, ai);
    const SPfxAirVehicleRecord stored = MakeAirVehicleRecord(*source);
    SPfxBoyancyRecord floating;
    floating.sphereRadius = 0.8f;
    floating.boyancy = 2.0f;
    floating.drag = 1.0f;
    // Four spheres near the corners and below the centre carry the chassis evenly, so it has no
    // reason to tip over.
    for (const float x : {-0.6f, 0.6f})
        for (const float z : {-2.0f, 2.0f})
            floating.spheres.push_back({x, -0.4f, z});

    struct SCase
    {
        bool withVehicle, floats;
    };
    for (const SCase& c : {SCase{false, true}, SCase{true, true}, SCase{false, false}})
    {
        auto heli = std::dynamic_pointer_cast<CPfxHelicopter>(
            Load(AirFile(false, true, c.withVehicle ? &stored : nullptr, c.floats ? &floating : nullptr)));
        ASSERT_TRUE(heli) << c.withVehicle;
        EXPECT_EQ(heli->GetBoyancy() != nullptr, c.floats) << c.withVehicle;
        // Starts submerged, with its top at 1.5, so a floating chassis has to rise to the surface
        // and cannot pass by staying put.
        heli->GetRigidBody()->SetTransform(At(0, 1.0f, 0));
        heli->AddToWorld();
        // Five seconds, long enough to come up and settle or to sink onto the ground.
        Step(300);
        const float y = heli->GetRigidBody()->GetTransform().GetPosition().y;
        // The dry chassis is under the surface as well, yet reports false: the state comes from
        // the buoyancy model and not from the height.
        EXPECT_EQ(heli->IsInWater(), c.floats) << c.withVehicle;
        if (c.floats)
            EXPECT_NEAR(y, 3.0f, 1.0f) << c.withVehicle << " does not float at the surface: " << y;
        else
            EXPECT_LT(y, 1.0f) << "a dry chassis stays on the ground";
        heli->RemoveFromWorld();
    }
    system.SetSea(nullptr);
}
} // namespace NAirVehicleTest
