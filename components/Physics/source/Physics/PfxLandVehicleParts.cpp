/*
 * These are replaceable parts for a land vehicle: an accelerator filter, a gearbox and anti-roll
 * bars. The filter and the gearbox both work from the wheels' spin velocity, while the bars work
 * from the suspension lengths and push the chassis directly. The configuration sits in the parts,
 * but the filter's on/off state sits in the driver status and the current gear and clutch delay
 * sit in the vehicle.
 */
#include "Physics/PfxLandVehicleParts.h"

#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>
#include <cmath>

namespace
{
// 0.15915494 is 1 / (2 * pi), so the factor is about 9.549: 100 rad/s gives about 955 RPM.
constexpr float kLandRadPerSecToRpm = 60.0f * 0.15915494f;

// Applies the rotation alone, so it suits directions and offsets; a caller that wants a world
// point must add the body's position itself.
NPlatform::SPhysicsVector LandRotate(const NPlatform::SPhysicsTransform& t, const NPlatform::SPhysicsVector& v)
{
    return {v.x * t.m[0] + v.y * t.m[4] + v.z * t.m[8], v.x * t.m[1] + v.y * t.m[5] + v.z * t.m[9],
            v.x * t.m[2] + v.y * t.m[6] + v.z * t.m[10]};
}
} // namespace

// Compares signed averages, so the sign of the spin matters. With averages of -10 and -12 the
// smaller value is -12, and -12 / -10 gives 1.2. Wheels without parameters count for axle 0, and a
// vehicle with wheels on one axle only gets the neutral 1.
float hkTractionControlInput::AxleSpinRatio(const NPlatform::CPhysicsVehicle& vehicle)
{
    float sum[2] = {0.0f, 0.0f};
    int count[2] = {0, 0};
    const auto& wheels = vehicle.m_wheelsInfo;
    for (size_t w = 0; w < wheels.size(); ++w)
    {
        const int axle = vehicle.m_data && w < vehicle.m_data->wheelParams.size() && vehicle.m_data->wheelParams[w].axle == 1
                             ? 1
                             : 0;
        sum[axle] += wheels[w].spinVelocity;
        ++count[axle];
    }
    if (count[0] == 0 || count[1] == 0)
        return 1.0f;
    const float avg0 = sum[0] / static_cast<float>(count[0]);
    const float avg1 = sum[1] / static_cast<float>(count[1]);
    return avg1 < avg0 ? avg1 / avg0 : avg0 / avg1;
}

// Needs the matching status type, because the on/off state must survive between calls and this
// method is const; with another status the accelerator passes through unchanged. While the control
// is on, 0.8 becomes 0.6.
float hkTractionControlInput::FilterAccelerator(const NPlatform::CPhysicsVehicle& vehicle,
                                                NPlatform::SVehicleDriverStatus& status, float accelerator) const
{
    auto* traction = dynamic_cast<hkTractionControlInputStatus*>(&status);
    if (!traction)
        return accelerator;
    const float f = AxleSpinRatio(vehicle);
    if (std::isfinite(f)) // a standing axle gives no ratio: the state holds
    {
        // The two limits form a hysteresis, which stops the cut from flickering. With the defaults
        // 1.11 switches it on, 1.05 keeps whatever state was there, and 1.02 switches it off.
        if (f > MaxVelocityRatio)
            traction->TractionControlEnabled = true;
        else if (f <= MinVelocityRatio)
            traction->TractionControlEnabled = false;
    }
    return traction->TractionControlEnabled ? accelerator * kCutFactor : accelerator;
}

// Weights each wheel's spin by its share of the torque. Two wheels with a share of 0.5 at -20
// rad/s sum to -20; a total ratio of 10 makes that 200 rad/s, or about 1910 RPM.
float hkVelocityTransmission::RoadSpeedRpm(const NPlatform::CPhysicsVehicle& vehicle) const
{
    // Bullet's wheels roll without a forward slip of their own: the road speed is the spin.
    float sum = 0.0f;
    for (size_t w = 0; w < vehicle.m_wheelsInfo.size() && w < wheelsTorqueRatio.size(); ++w)
        sum += wheelsTorqueRatio[w] * vehicle.m_wheelsInfo[w].spinVelocity;
    // Which way the wheels spin forward depends on the chassis axes: the speed counts.
    return std::fabs(vehicle.GetTotalRatio() * sum) * kLandRadPerSecToRpm;
}

// The clutch delay runs down first, so it also ends while reversing, where no shift is made.
bool hkVelocityTransmission::UpdateCurrentGear(NPlatform::CPhysicsVehicle& vehicle, float dt)
{
    vehicle.m_clutchDelayCountdown -= dt;
    if (vehicle.m_delayed && vehicle.m_clutchDelayCountdown <= 0.0f)
        vehicle.m_delayed = false;
    if (vehicle.m_isReversing)
        return true;
    // Measured once, before a shift. An upshift test after a downshift therefore still sees the
    // old gear's RPM.
    const float rpm = RoadSpeedRpm(vehicle);
    const int gears = static_cast<int>(gearsRatio.size());
    int gear = vehicle.m_currentGear;
    // Updates the local gear together with the vehicle's, since the upshift test below reads the
    // local one.
    const auto shift = [&](int to) {
        PreviousGear = static_cast<int8_t>(gear);
        gear = to;
        vehicle.m_currentGear = static_cast<int8_t>(to);
        vehicle.m_clutchDelayCountdown = clutchDelayTime;
        vehicle.m_delayed = true;
    };
    // Both tests use entry gear - 1 after a downshift, so the gear can't bounce back up in the
    // same call as long as DownshiftRpm[i] is not above UpshiftRpm[i]. A table that is too short
    // simply gives no shift.
    if (gear > 0 && static_cast<size_t>(gear - 1) < DownshiftRpm.size() && rpm < DownshiftRpm[size_t(gear - 1)])
        shift(gear - 1);
    if (gear + 1 < gears && static_cast<size_t>(gear) < UpshiftRpm.size() && rpm > UpshiftRpm[size_t(gear)])
        shift(gear + 1);
    return true;
}

// With compressions of 0.05 left and 0.15 right, strength 10 and mass 1500 the result is 1500.
// Scaling by mass lets one strength act alike on light and heavy chassis.
float hkAntiRollbarSuspension::BarForce(const hkAntiRollbarSuspensionAntiRollBar& bar, float leftCompression,
                                        float rightCompression, float chassisMass)
{
    return (rightCompression - leftCompression) * bar.Strength * chassisMass;
}

void hkAntiRollbarSuspension::ApplyExtraForces(NPlatform::CPhysicsVehicle& vehicle, float dt) const
{
    const auto& chassis = vehicle.GetChassis();
    if (!chassis || AntirollBar.empty())
        return;
    // Wheel parameters and wheel states are separate arrays, so a bar may only name wheels present
    // in both.
    const size_t n = std::min(wheelParams.size(), vehicle.m_wheelsInfo.size());
    const NPlatform::SPhysicsTransform t = chassis->GetTransform();
    const NPlatform::SPhysicsVector origin = t.GetPosition();
    const float mass = chassis->GetMass();
    const auto push = [&](size_t w, float force) {
        // The spring pushes the chassis against its suspension direction.
        const NPlatform::SPhysicsVector d = LandRotate(t, wheelParams[w].directionChassisSpace);
        // The hardpoint is an offset from the chassis origin; pushing there rather than at the
        // centre is what turns the force into roll.
        const NPlatform::SPhysicsVector h = LandRotate(t, wheelParams[w].hardpointChassisSpace);
        chassis->ApplyPointImpulse({-d.x * force * dt, -d.y * force * dt, -d.z * force * dt},
                                   {origin.x + h.x, origin.y + h.y, origin.z + h.z});
    };
    for (const hkAntiRollbarSuspensionAntiRollBar& bar : AntirollBar)
    {
        const auto l = static_cast<size_t>(bar.LeftSuspension);
        const auto r = static_cast<size_t>(bar.RightSuspension);
        if (bar.LeftSuspension < 0 || bar.RightSuspension < 0 || l >= n || r >= n)
            continue;
        const NPlatform::SVehicleWheelInfo& left = vehicle.m_wheelsInfo[l];
        const NPlatform::SVehicleWheelInfo& right = vehicle.m_wheelsInfo[r];
        if (!left.inContact || !right.inContact)
            continue; // a wheel in the air carries no spring force
        // Compression is the parameter length less the current length: 0.5 against 0.4 gives 0.1.
        const float g = BarForce(bar, wheelParams[l].length - left.currentSuspensionLength,
                                 wheelParams[r].length - right.currentSuspensionLength, mass);
        if (g == 0.0f)
            continue;
        // The opposite signs shift load from one side to the other without adding lift when both
        // suspension directions agree.
        push(l, -g);
        push(r, g);
    }
}

namespace NVehicleParts
{
// The shift tables are vectors, so the copy has its own and can be changed without touching the
// source. Only the copy's inFile is cleared.
std::shared_ptr<hkVelocityTransmission> CopyVelocityTransmission(const hkVelocityTransmission& source)
{
    auto copy = std::make_shared<hkVelocityTransmission>(source);
    copy->inFile = false;
    return copy;
}
} // namespace NVehicleParts
