/*
 * Exercises the vehicle parts that extend the platform vehicle: traction control on the
 * accelerator, a gearbox that shifts by road speed, and anti-roll bars on the suspension. The
 * fixture builds a bare two-wheel vehicle whose wheel records the tests fill in by hand, so each
 * part is called directly and no world is stepped. Traction control and the gearbox carry state
 * from one update to the next, which makes the order of the steps matter. The remaining tests
 * check that this state and these settings survive cloning and the file format, and that
 * inconsistent records are refused on reading.
 */
#include "Physics/PfxLandVehicleParts.h"

#include "Physics/PfxCar.h"
#include "Physics/PfxFile.h"
#include "Physics/PhysicsSystem.h"
#include "PhysicsTestSupport.h"
#include "platform/Physics/PhysicsObjects.h"

#include <gtest/gtest.h>

#include <cmath>

using NPhysicsTest::At;
using NPlatform::CPhysicsBody;
using NPlatform::CPhysicsShape;

namespace NLandPartsTest
{
// Turns radians per second into revolutions per minute: 60 / (2 * pi), about 9.549.
constexpr float kRpmPerRadPerSec = 60.0f * 0.15915494f;

// Two wheels, one per axle, with run-time records set by the test.
class LandParts : public testing::Test
{
protected:
    void SetUp() override
    {
        chassis = CPhysicsBody::Create(CPhysicsShape::CreateBox({1.0f, 0.3f, 2.0f}), 1000.0f, At(0, 0, 0),
                                       NPlatform::EMotionType::Dynamic);
        vehicle = std::make_unique<NPlatform::CPhysicsVehicle>(chassis);
        // The vehicle is assembled by hand, so the wheel count, the wheel parameters and the
        // run-time records must all be kept at two entries.
        vehicle->m_data = std::make_shared<NPlatform::SVehicleData>();
        vehicle->m_data->numWheels = 2;
        vehicle->m_data->wheelParams.resize(2);
        vehicle->m_data->wheelParams[1].axle = 1;
        vehicle->m_wheelsInfo.resize(2);
    }
    // With one wheel per axle, a wheel's spin is also the spin of its axle.
    void Spin(float axle0, float axle1)
    {
        vehicle->m_wheelsInfo[0].spinVelocity = axle0;
        vehicle->m_wheelsInfo[1].spinVelocity = axle1;
    }

    std::shared_ptr<CPhysicsBody> chassis;
    std::unique_ptr<NPlatform::CPhysicsVehicle> vehicle;
};

TEST_F(LandParts, TractionControlSwitchesOnAboveTheUpperRatioAndOffAtTheLowerOne)
{
    hkTractionControlInput input; // 1.1 and 1.02
    // One status serves all the steps, so each row starts from the state the row before left
    // behind. Between the two ratios that state decides the result.
    hkTractionControlInputStatus status;
    struct SStep
    {
        float axle0, axle1;
        bool on;
    };
    // Rolling forward the wheels spin negative.
    const SStep steps[] = {
        {-10.0f, -11.0f, false}, // 1.1 does not exceed 1.1
        {-10.0f, -12.0f, true},  // 1.2
        {-12.0f, -10.0f, true},  // either axle may be the faster
        {-10.0f, -10.5f, true},  // between the ratios the state holds
        {-10.0f, -10.2f, false}, // 1.02
        {-10.0f, -10.0f, false}, // all alike
        {0.0f, -5.0f, false},    // a standing axle: no ratio, the state holds
    };
    for (const SStep& step : steps)
    {
        Spin(step.axle0, step.axle1);
        const float accelerator = input.FilterAccelerator(*vehicle, status, 0.8f);
        EXPECT_EQ(status.TractionControlEnabled, step.on) << step.axle0 << " " << step.axle1;
        // While the control is on, an accelerator of 0.8 comes out as 0.6; otherwise it passes
        // through unchanged.
        EXPECT_FLOAT_EQ(accelerator, step.on ? 0.6f : 0.8f);
    }
    // The status copy keeps the state; a plain status is left alone.
    status.TractionControlEnabled = true;
    auto copy = status.Clone();
    ASSERT_NE(dynamic_cast<hkTractionControlInputStatus*>(copy.get()), nullptr);
    EXPECT_TRUE(static_cast<hkTractionControlInputStatus&>(*copy).TractionControlEnabled);
    // The base status has no place for the on/off state, so the accelerator passes through even at
    // a ratio of 20 / 10 = 2.
    NPlatform::SVehicleDriverStatus plain;
    Spin(-10.0f, -20.0f);
    EXPECT_FLOAT_EQ(input.FilterAccelerator(*vehicle, plain, 0.8f), 0.8f);
}

TEST_F(LandParts, VelocityTransmissionShiftsDownThenUpByRoadSpeed)
{
    auto transmission = std::make_shared<hkVelocityTransmission>();
    transmission->gearsRatio = {2.0f, 1.5f, 1.0f, 0.75f};
    transmission->primaryTransmissionRatio = 3.0f;
    transmission->wheelsTorqueRatio = {0.5f, 0.5f};
    transmission->clutchDelayTime = 0.4f;
    // Four gears have three changes between them. Entry i of the down points belongs to gear i +
    // 1, and entry i of the up points to gear i, so gear 1 goes down below 1000 and up above 4000.
    transmission->DownshiftRpm = {1000.0f, 2000.0f, 3000.0f};
    transmission->UpshiftRpm = {3000.0f, 4000.0f, 5000.0f};
    vehicle->m_transmission = transmission;
    struct SCase
    {
        int8_t gear;
        float rpm;
        // A previous gear of -1 stands for no shift, because the loop resets it to -1 before each
        // case.
        int8_t expected, previous;
    };
    const SCase cases[] = {
        {0, 0.0f, 0, -1},       // gear 0 never goes down
        {3, 90000.0f, 3, -1},   // the top gear never goes up
        {1, 500.0f, 0, 1},      // below gear 1's down point
        {1, 4500.0f, 2, 1},     // above gear 1's up point
        {2, 2500.0f, 2, -1},    // between
    };
    for (const SCase& c : cases)
    {
        vehicle->m_currentGear = c.gear;
        vehicle->m_delayed = false;
        transmission->PreviousGear = -1;
        // The inverse of the road speed formula, to get the wanted rpm. For 4500 rpm in gear 1 the
        // spin is 4500 / (1.5 * 3 * 9.549), about 104.7 radians per second.
        const float spin = c.rpm / (transmission->gearsRatio[size_t(c.gear)] * 3.0f * kRpmPerRadPerSec);
        Spin(spin, spin);
        EXPECT_NEAR(transmission->RoadSpeedRpm(*vehicle), c.rpm, 1.0f);
        EXPECT_TRUE(transmission->UpdateCurrentGear(*vehicle, 0.1f));
        EXPECT_EQ(vehicle->m_currentGear, c.expected) << int(c.gear) << " " << c.rpm;
        EXPECT_EQ(transmission->PreviousGear, c.previous);
        // A shift in either direction also starts the clutch delay.
        EXPECT_EQ(vehicle->m_delayed, c.previous >= 0);
    }

    // Overlapping points: down and back up within one update.
    transmission->DownshiftRpm[0] = 3000.0f;
    // In gear 1, 2000 rpm is below the down point of 3000, so the gear drops to 0. There the rpm
    // is above the up point of 1000, so it returns to 1 in the same update, and the previous gear
    // is 0 although the gear looks unchanged.
    transmission->UpshiftRpm[0] = 1000.0f;
    vehicle->m_currentGear = 1;
    const float spin = 2000.0f / (1.5f * 3.0f * kRpmPerRadPerSec);
    Spin(spin, spin);
    transmission->UpdateCurrentGear(*vehicle, 0.1f);
    EXPECT_EQ(vehicle->m_currentGear, 1);
    EXPECT_EQ(transmission->PreviousGear, 0);
    EXPECT_FLOAT_EQ(vehicle->m_clutchDelayCountdown, 0.4f);

    // Reversing: only the clutch countdown runs.
    vehicle->m_isReversing = true;
    // The 0.5 s step outlasts the 0.4 s left on the clutch, so the delay ends.
    transmission->UpdateCurrentGear(*vehicle, 0.5f);
    EXPECT_FALSE(vehicle->m_delayed);
    EXPECT_EQ(vehicle->m_currentGear, 1);

    auto copy = NVehicleParts::CopyVelocityTransmission(*transmission);
    EXPECT_NE(copy.get(), transmission.get());
    EXPECT_EQ(copy->DownshiftRpm, transmission->DownshiftRpm);
    EXPECT_EQ(copy->UpshiftRpm, transmission->UpshiftRpm);
    // The copy takes over the running state as well as the settings.
    EXPECT_EQ(copy->PreviousGear, 0);
    EXPECT_EQ(copy->gearsRatio.size(), 4u);
}

TEST_F(LandParts, AntiRollBarPushesTheMoreCompressedSideUp)
{
    const hkAntiRollbarSuspensionAntiRollBar bar{2.0f, 0, 1};
    // The strength times the difference in length times the last argument: 2.0 * (0.2 - 0.1) *
    // 1000 = 200. Equal lengths or zero strength give no force.
    EXPECT_FLOAT_EQ(hkAntiRollbarSuspension::BarForce(bar, 0.1f, 0.2f, 1000.0f), 200.0f);
    EXPECT_FLOAT_EQ(hkAntiRollbarSuspension::BarForce(bar, 0.15f, 0.15f, 1000.0f), 0.0f);
    EXPECT_FLOAT_EQ(hkAntiRollbarSuspension::BarForce({0.0f, 0, 1}, 0.0f, 0.3f, 1000.0f), 0.0f);

    hkAntiRollbarSuspension suspension;
    suspension.wheelParams.resize(2);
    suspension.wheelParams[0].hardpointChassisSpace = {-1.0f, 0.0f, 0.0f};
    suspension.wheelParams[1].hardpointChassisSpace = {1.0f, 0.0f, 0.0f};
    for (auto& wheel : vehicle->m_wheelsInfo)
        wheel.inContact = true;
    vehicle->m_wheelsInfo[0].currentSuspensionLength = 0.25f; // left compressed by 0.1
    vehicle->m_wheelsInfo[1].currentSuspensionLength = 0.35f;
    struct SCase
    {
        float strength;
        bool rolls;
    };
    for (const SCase c : {SCase{0.0f, false}, SCase{2.0f, true}})
    {
        // Clears the spin so that each case is judged on its own. The case with zero strength
        // shows that nothing but the bar turns the chassis.
        chassis->SetAngularVelocity({0.0f, 0.0f, 0.0f});
        suspension.AntirollBar = {{c.strength, 0, 1}};
        suspension.ApplyExtraForces(*vehicle, 0.1f);
        const NPlatform::SPhysicsVector w = chassis->GetAngularVelocity();
        const NPlatform::SPhysicsVector v = chassis->GetLinearVelocity();
        // A force up at x = -1 and an equal one down at x = 1 both turn the chassis towards
        // negative z. Being opposite, they cancel as a push, so the vertical velocity stays at
        // zero.
        EXPECT_EQ(w.z < -1e-4f, c.rolls) << c.strength; // the left side rises
        EXPECT_NEAR(v.y, 0.0f, 1e-5f);
    }
}

TEST(LandPartsClone, VehicleCloneOwnsItsVelocityTransmission)
{
    CPhysicsSystem system;
    auto body = CPhysicsBody::Create(CPhysicsShape::CreateBox({0.9f, 0.4f, 2.0f}), 1200.0f, At(0, 1, 0),
                                     NPlatform::EMotionType::Dynamic);
    auto vehicle = CreateFourWheelVehicle(system, body, {0.9f, 0.4f, 2.0f});
    auto transmission = std::make_shared<hkVelocityTransmission>();
    transmission->UpshiftRpm = {1.0f, 2.0f, 3.0f};
    vehicle->m_transmission = transmission;
    vehicle->m_deviceStatus = std::make_shared<hkTractionControlInputStatus>();
    // The clone gets its own copy of the chassis body. The casts below check that the derived
    // parts were copied as their own types, not cut down to the base.
    auto clone = vehicle->Clone(body->Clone(body->GetTransform()), nullptr);
    const auto* copied = dynamic_cast<const hkVelocityTransmission*>(clone->m_transmission.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, transmission.get());
    EXPECT_EQ(copied->UpshiftRpm, transmission->UpshiftRpm);
    EXPECT_NE(dynamic_cast<hkTractionControlInputStatus*>(clone->m_deviceStatus.get()), nullptr);
}

TEST(LandPartsRecord, TheKindsOfPartRoundTripAndBadOnesAreRefused)
{
    SPfxContents contents;
    contents.objects.push_back({kPfxWheelCollideClass, SPfxWheelCollideRecord{}});
    SPfxVehicleInstanceRecord car = MakeFourWheelCarRecord({0.9f, 0.4f, 2.0f});
    // Refers by index to the wheel collide record pushed just before, so that record has to stay
    // first.
    car.wheelCollide = 0;
    contents.objects.push_back({kPfxVehicleInstanceClass, car});
    // Written before the optional parts are switched on, to be read back later as a record without
    // them. Each payload is read with the same flag it was written with.
    const std::vector<uint8_t> plain = WritePfxPayload(contents, false);

    car.velocityTransmission = true;
    car.downshiftRpm = {1000.0f, 2000.0f, 3000.0f};
    car.upshiftRpm = {3000.0f, 4000.0f, 5000.0f};
    car.previousGear = 2;
    car.tractionControl = true;
    car.maxVelocityRatio = 1.3f;
    car.antiRollBars = true;
    car.bars = {{0.5f, 0, 1}, {0.25f, 2, 3}};
    contents.objects[1].record = car;
    std::string error;
    SPfxContents read;
    const std::vector<uint8_t> bytes = WritePfxPayload(contents, true);
    EXPECT_GT(bytes.size(), plain.size());
    ASSERT_TRUE(ReadPfxPayload(bytes.data(), bytes.size(), true, read, error)) << error;
    const auto& back = std::get<SPfxVehicleInstanceRecord>(read.objects[1].record);
    EXPECT_TRUE(back.velocityTransmission && back.tractionControl && back.antiRollBars);
    EXPECT_EQ(back.upshiftRpm, car.upshiftRpm);
    EXPECT_EQ(back.previousGear, 2);
    EXPECT_FLOAT_EQ(back.maxVelocityRatio, 1.3f);
    ASSERT_EQ(back.bars.size(), 2u);
    EXPECT_EQ(back.bars[1].right, 3);
    // A file without the kinds reads as before.
    ASSERT_TRUE(ReadPfxPayload(plain.data(), plain.size(), false, read, error)) << error;
    EXPECT_FALSE(std::get<SPfxVehicleInstanceRecord>(read.objects[1].record).velocityTransmission);

    // The record is taken by value, so car stays intact for the next case. The damaged record is
    // written out first, and the refusal is expected from the reader.
    const auto refused = [&](SPfxVehicleInstanceRecord bad) {
        contents.objects[1].record = std::move(bad);
        const std::vector<uint8_t> damaged = WritePfxPayload(contents, false);
        return !ReadPfxPayload(damaged.data(), damaged.size(), false, read, error);
    };
    SPfxVehicleInstanceRecord bad = car;
    // Four wheels have indices 0 to 3, so 3 was accepted above and 4 is the first one out of
    // range.
    bad.bars[0].right = 4; // no fifth wheel
    EXPECT_TRUE(refused(bad));
    bad = car;
    // Leaves two up points for the three changes between four gears.
    bad.upshiftRpm.pop_back(); // a gear change without its point
    EXPECT_TRUE(refused(bad));
}
} // namespace NLandPartsTest
