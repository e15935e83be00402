/*
 * Runs the motorbike from its set-up to riding, falling and standing up again. A bike is built
 * from a property container, and once it is in the world a constraint holds it upright and leans
 * it with the steering. That constraint comes with AddToWorld or OnEnter and is lost in a hard
 * side hit, when the bike stands on its end, or on removal. Some tests call OnPhysicsStep directly
 * for exact numbers, while the riding test steps the whole system on a fixed ground. Cloning and
 * exchanging physics are checked last.
 */
#include "Physics/PfxMotorBike.h"

#include "Base/PropertyContainer.h"
#include "Physics/PfxLandVehicleParts.h"
#include "Physics/PhysicsSystem.h"
#include "PhysicsTestSupport.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cmath>

using NPhysicsTest::At;
using NPlatform::CPhysicsBody;
using NPlatform::CPhysicsShape;
using NPlatform::SPhysicsVector;

namespace NMotorBikeTest
{
constexpr float kFrame = 1.0f / 60.0f;

uint32_t Key(const char* text) { return CPropertyContainer::MakeKey(text); }

class MotorBike : public testing::Test
{
protected:
    void SetUp() override
    {
        ground = CPhysicsBody::Create(CPhysicsShape::CreateBox({500.0f, 1.0f, 500.0f}), 0.0f, At(0, -1, 0),
                                      NPlatform::EMotionType::Fixed);
        system.GetWorld().Add(ground);
    }
    // The ground goes out of the world here, while the system still exists.
    void TearDown() override { system.GetWorld().Remove(*ground); }

    std::shared_ptr<CPfxMotorBike> MakeBike(const CPropertyContainer& setup = CPropertyContainer())
    {
        auto chassis = CPhysicsBody::Create(CPhysicsShape::CreateBox({0.3f, 0.3f, 1.0f}), 1200.0f, At(0, 0.9f, 0),
                                            NPlatform::EMotionType::Dynamic);
        return MakePfxInstance<CPfxMotorBike>(system, nullptr, chassis, setup);
    }
    void Step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            // Each step is started and then waited for, so the state read between frames belongs
            // to a finished step.
            system.KickStep(kFrame);
            system.WaitForStep();
        }
    }
    static hkVelocityTransmission& Gearbox(const CPfxMotorBike& bike)
    {
        // An unchecked cast: it relies on the bike having been given this kind of transmission.
        return static_cast<hkVelocityTransmission&>(*bike.GetVehicleInstance()->m_transmission);
    }
    static CVector3f Axis(const CPfxMotorBike& bike, int row)
    {
        // The rows of the transform are the body's axes, four floats apart. Row 0 points to the
        // side and row 1 up, so the y of row 1 is the cosine of the tilt and 1 means upright.
        const NPlatform::SPhysicsTransform t = bike.GetRigidBody()->GetTransform();
        return CVector3f(t.m[row * 4], t.m[row * 4 + 1], t.m[row * 4 + 2]);
    }

    // Declared before the ground, so it is destroyed after it. Bikes local to a test are gone
    // before either.
    CPhysicsSystem system;
    std::shared_ptr<CPhysicsBody> ground;
};

TEST_F(MotorBike, DefaultSetUpReadsTheCarModules)
{
    auto plain = MakeBike();
    const hkVelocityTransmission& t = Gearbox(*plain);
    // Each default ratio is 0.75 times the one before: 2.0, 1.5, 1.125, 0.84375.
    EXPECT_EQ(t.gearsRatio, (std::vector<float>{2.0f, 1.5f, 1.125f, 0.84375f}));
    EXPECT_NEAR(t.primaryTransmissionRatio, 9.42f, 0.005f);
    EXPECT_EQ(t.wheelsTorqueRatio, (std::vector<float>{0.0f, 0.5f})); // no "FWDRatio": all to the rear
    EXPECT_EQ(t.UpshiftRpm.size(), 3u);
    EXPECT_GT(plain->GetMaxSpeed(), 0.0f);
    const auto& input = dynamic_cast<const hkTractionControlInput&>(*plain->GetVehicleInstance()->m_driverInput);
    EXPECT_FLOAT_EQ(input.MaxVelocityRatio, 1.1f);
    EXPECT_FLOAT_EQ(input.MinVelocityRatio, 1.02f);
    EXPECT_NE(dynamic_cast<hkTractionControlInputStatus*>(plain->GetDeviceStatus()), nullptr);
    // The handbrake is on until someone enters the bike, and leaving puts it on again.
    EXPECT_TRUE(plain->GetDeviceStatus()->handbrakeButton);
    EXPECT_FALSE(plain->HasConstraint());
    EXPECT_TRUE(plain->GetZones().empty());
    EXPECT_TRUE(plain->IsOfType(E_PFX_VEHICLE) && plain->IsOfType(E_PFX_CAR));
    EXPECT_EQ(plain->GetType(), E_PFX_MOTORBIKE);

    CPropertyContainer setup;
    CPropertyContainer& gearbox = setup.CreateChild(Key("CCarTransmissionModule"));
    gearbox.SetString(Key("GearRatios"), "3.0,2.0");
    gearbox.SetFloat(Key("FWDRatio"), 40.0f);
    gearbox.SetFloat(Key("TopSpeed"), 60.0f);
    CPropertyContainer& engine = setup.CreateChild(Key("CCarEngineModule"));
    engine.SetString(Key("upshift_rpm"), "3000,4000");
    setup.CreateChild(Key("CCarSteeringModule")).SetInt(Key("max_angle"), 30);
    auto tuned = MakeBike(setup);
    const hkVelocityTransmission& u = Gearbox(*tuned);
    // Two numbers in the string still give four gears: the pair from the string, followed by 2.0
    // and 1.5.
    EXPECT_EQ(u.gearsRatio, (std::vector<float>{3.0f, 2.0f, 2.0f, 1.5f}));
    EXPECT_NEAR(u.primaryTransmissionRatio, 9.42f * 2.0f, 0.01f);
    // "FWDRatio" is a percentage of a total of 0.5: 40 percent gives 0.2 to the front wheel and
    // leaves 0.3 for the rear.
    EXPECT_FLOAT_EQ(u.wheelsTorqueRatio[0], 0.2f);
    EXPECT_FLOAT_EQ(u.wheelsTorqueRatio[1], 0.3f);
    EXPECT_FLOAT_EQ(u.UpshiftRpm[0], 3000.0f);
    EXPECT_FLOAT_EQ(u.UpshiftRpm[1], 4000.0f);
    EXPECT_FLOAT_EQ(u.UpshiftRpm[2], t.UpshiftRpm[2]); // no third number: the default stays
    // The angle is set in degrees and kept in radians: 30 degrees is 0.5236.
    EXPECT_NEAR(tuned->GetVehicleInstance()->m_steering->maxSteeringAngle, 0.5236f, 1e-4f);
}

TEST_F(MotorBike, LeanFollowsTheSteeringWithALagAndGrowsWithSpeed)
{
    auto bike = MakeBike();
    bike->AddToWorld();
    ASSERT_TRUE(bike->HasConstraint());
    bike->SetSteering(-1.0f); // the device keeps +1
    bike->OnPhysicsStep(0.05f);
    // The input approaches the steering at 5 per second, so 0.05 s gives 0.25. The next 0.2 s
    // would add 1.0 and reach 1.25, but it stops at the steering value of 1.
    EXPECT_NEAR(bike->GetLeanInput(), 0.25f, 1e-5f);
    bike->OnPhysicsStep(0.2f);
    EXPECT_NEAR(bike->GetLeanInput(), 1.0f, 1e-5f);
    EXPECT_EQ(bike->GetTargetLean(), 0.0f); // at rest

    const auto leanAt = [&](float speed) {
        // The bike drives towards negative z. The velocity is set again before each step, so the
        // lean depends on this speed alone.
        bike->GetRigidBody()->SetLinearVelocity({0.0f, 0.0f, -speed});
        bike->OnPhysicsStep(0.2f);
        return bike->GetTargetLean();
    };
    const float full = leanAt(30.0f);
    EXPECT_NEAR(std::fabs(full), CPfxMotorBike::kLeanAngleFactor, 1e-5f);
    // The lean grows in proportion to speed, half of it at 15, and is at its limit by 30, since 45
    // adds nothing.
    EXPECT_NEAR(leanAt(15.0f), 0.5f * full, 1e-5f);
    EXPECT_NEAR(leanAt(45.0f), full, 1e-5f);
    bike->RemoveFromWorld();
    // Taking the bike out of the world also marks it as fallen.
    EXPECT_TRUE(bike->IsFallen());
}

TEST_F(MotorBike, OnItsEndTheBikeLosesItsConstraintWithoutFalling)
{
    auto bike = MakeBike();
    bike->AddToWorld();
    const float tilt = 73.0f * 3.1415927f / 180.0f; // forward 17 degrees off vertical
    NPlatform::SPhysicsTransform t = At(0, 3.0f, 0);
    // Rows 1 and 2 are turned about the side axis by 73 degrees, which points the front almost
    // straight up. The height of 3 lifts the bike off the ground for this.
    t.m[5] = std::cos(tilt), t.m[6] = std::sin(tilt);
    t.m[9] = -std::sin(tilt), t.m[10] = std::cos(tilt);
    bike->GetRigidBody()->SetTransform(t);
    bike->OnPhysicsStep(kFrame);
    EXPECT_FALSE(bike->HasConstraint());
    EXPECT_FALSE(bike->IsFallen());
    // Entering brings the constraint back even though the bike's position has not been changed.
    bike->OnEnter();
    EXPECT_TRUE(bike->HasConstraint());
    bike->OnExit();
    bike->RemoveFromWorld();
}

TEST_F(MotorBike, RidesLeansIntoATurnFallsOnASideHitAndStandsAgain)
{
    auto bike = MakeBike();
    bike->AddToWorld();
    bike->OnEnter();
    EXPECT_FALSE(bike->GetDeviceStatus()->handbrakeButton);
    // One second to settle on the wheels before the start position is taken. The ride that follows
    // lasts four seconds.
    Step(60);
    const SPhysicsVector start = bike->GetRigidBody()->GetTransform().GetPosition();
    bike->SetAccelerator(0.5f);
    Step(240);
    const SPhysicsVector moved = bike->GetRigidBody()->GetTransform().GetPosition();
    EXPECT_GT(std::hypot(moved.x - start.x, moved.z - start.z), 10.0f);
    ASSERT_TRUE(bike->HasConstraint());
    // A cosine above 0.95 allows a tilt of about 18 degrees.
    EXPECT_GT(Axis(*bike, 1).y, 0.95f); // upright

    bike->SetSteering(1.0f);
    Step(60);
    ASSERT_TRUE(bike->HasConstraint());
    const SPhysicsVector v = bike->GetRigidBody()->GetLinearVelocity();
    const SPhysicsVector w = bike->GetRigidBody()->GetAngularVelocity();
    // Turn rate crossed with velocity points to the centre of the turn. Driving towards negative z
    // with a positive turn gives negative x, the left side. Just the yaw and the level part of the
    // velocity are used, so bouncing and leaning do not disturb it.
    const CVector3f inward = CVector3f::Cross(CVector3f(0.0f, w.y, 0.0f), CVector3f(v.x, 0.0f, v.z));
    const CVector3f up = Axis(*bike, 1);
    // Without some turning the inward vector would be close to zero and its direction would mean
    // nothing.
    EXPECT_GT(std::fabs(w.y), 0.05f);
    EXPECT_GT(CVector3f::Dot(up, inward.Normalized()), 0.05f); // leaning towards the inside of the turn

    // A heavy box from the side.
    bike->SetAccelerator(0.0f);
    bike->SetSteering(0.0f);
    // The bike is stopped first, so the box aimed at its present position cannot miss. From 3
    // units away at a speed of 15 the box arrives within about 0.2 s, well inside the 60 frames
    // allowed.
    bike->GetRigidBody()->SetLinearVelocity({0.0f, 0.0f, 0.0f});
    const SPhysicsVector at = bike->GetRigidBody()->GetTransform().GetPosition();
    const CVector3f side = Axis(*bike, 0);
    auto box = CPhysicsBody::Create(CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), 1000.0f,
                                    At(at.x + side.x * 3.0f, at.y, at.z + side.z * 3.0f),
                                    NPlatform::EMotionType::Dynamic);
    box->SetLinearVelocity({-side.x * 15.0f, 0.0f, -side.z * 15.0f});
    system.GetWorld().Add(box);
    for (int i = 0; i < 60 && bike->HasConstraint(); ++i)
        Step();
    EXPECT_FALSE(bike->HasConstraint());
    EXPECT_TRUE(bike->IsFallen());
    // Two seconds for the bike to topple once nothing holds it. A cosine below 0.9 means a tilt of
    // more than about 25 degrees.
    Step(120);
    EXPECT_LT(Axis(*bike, 1).y, 0.9f); // on its side
    system.GetWorld().Remove(*box);

    bike->OnExit();
    EXPECT_TRUE(bike->GetDeviceStatus()->handbrakeButton);
    // The test sets the bike upright by hand and stops its spin; OnEnter then restores the
    // constraint and clears the fallen state.
    bike->GetRigidBody()->SetTransform(At(at.x, 1.0f, at.z));
    bike->GetRigidBody()->SetAngularVelocity({0.0f, 0.0f, 0.0f});
    bike->OnEnter();
    EXPECT_TRUE(bike->HasConstraint());
    EXPECT_FALSE(bike->IsFallen());
    Step(60);
    EXPECT_GT(Axis(*bike, 1).y, 0.95f);
    bike->OnExit();
    bike->RemoveFromWorld();
}

TEST_F(MotorBike, CloneIsABikeWithItsOwnPartsOutsideTheWorld)
{
    auto bike = MakeBike();
    CMatrix4f at;
    // Row 3 of the matrix holds the translation.
    at.m[3][0] = 5.0f;
    at.m[3][1] = 1.0f;
    auto clone = std::dynamic_pointer_cast<CPfxMotorBike>(bike->Clone(at));
    ASSERT_TRUE(clone);
    EXPECT_FALSE(clone->IsInWorld());
    EXPECT_TRUE(clone->GetDeviceStatus()->handbrakeButton);
    // Sharing the gearbox or the device status would let one bike shift gears or steer for the
    // other, so the pointers must differ while the derived types stay the same.
    EXPECT_NE(clone->GetVehicleInstance()->m_transmission, bike->GetVehicleInstance()->m_transmission);
    EXPECT_NE(dynamic_cast<hkVelocityTransmission*>(clone->GetVehicleInstance()->m_transmission.get()), nullptr);
    EXPECT_NE(clone->GetDeviceStatus(), bike->GetDeviceStatus());
    EXPECT_NE(dynamic_cast<hkTractionControlInputStatus*>(clone->GetDeviceStatus()), nullptr);
    clone->AddToWorld();
    EXPECT_TRUE(clone->HasConstraint());
    clone->RemoveFromWorld();
}
TEST_F(MotorBike, ExchangedPhysicsBecomeTheCentreOfMassThatEnterAndExitRestore)
{
    auto bike = MakeBike();
    auto other = MakeBike();
    other->GetRigidBody()->SetCenterOfMassLocal({0.0f, -0.2f, 0.3f});
    // Copied as a number, because Gearbox returns a reference to the live part that the exchange
    // is about to change.
    const float ratio = Gearbox(*bike).primaryTransmissionRatio;
    bike->ExchangePhysics(*other);
    // The default set-up has a top speed, so the exchange tunes the ratio.
    EXPECT_NE(Gearbox(*bike).primaryTransmissionRatio, ratio);
    bike->AddToWorld();
    // Entering and leaving both set the centre of mass, so what is read below is the value
    // restored by the exit, not one left over from the exchange.
    bike->OnEnter();
    bike->OnExit();
    const SPhysicsVector centre = bike->GetRigidBody()->GetCenterOfMassLocal();
    EXPECT_FLOAT_EQ(centre.z, 0.3f);
    EXPECT_FLOAT_EQ(centre.y, 0.0f); // the height stays the bike's own
    bike->RemoveFromWorld();
}
} // namespace NMotorBikeTest
