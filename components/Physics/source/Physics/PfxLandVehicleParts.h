#pragma once
#include "platform/Physics/PhysicsVehicle.h"

#include <cstdint>
#include <memory>
#include <vector>

// The driver's status with the traction control's state.
struct hkTractionControlInputStatus : NPlatform::SVehicleDriverStatus
{
    std::shared_ptr<NPlatform::SVehicleDriverStatus> Clone() const override
    {
        return std::make_shared<hkTractionControlInputStatus>(*this);
    }

    bool TractionControlEnabled = false;
};

// Cuts the accelerator to three quarters while one axle spins faster than
// the other by more than MaxVelocityRatio, until they are within MinVelocityRatio.
struct hkTractionControlInput : NPlatform::SVehicleDriverInput
{
    static constexpr float kCutFactor = 0.75f;

    float FilterAccelerator(const NPlatform::CPhysicsVehicle& vehicle, NPlatform::SVehicleDriverStatus& status,
                            float accelerator) const override;
    // Axle 1's average spin over axle 0's, or the inverse, whichever is smaller in
    // value: with wheels rolling forward (negative spin) the faster axle's over the slower one's.
    static float AxleSpinRatio(const NPlatform::CPhysicsVehicle& vehicle);

    float MaxVelocityRatio = 1.1f;
    float MinVelocityRatio = 1.02f;
};

// Shifts by the wheels' road speed, with a shift point per gear change.
struct hkVelocityTransmission : NPlatform::SVehicleTransmission
{
    bool UpdateCurrentGear(NPlatform::CPhysicsVehicle& vehicle, float dt) override;
    // The wheels' road speed through the current total ratio, in RPM.
    float RoadSpeedRpm(const NPlatform::CPhysicsVehicle& vehicle) const;

    std::vector<float> DownshiftRpm; // entry g - 1: below it gear g goes down
    std::vector<float> UpshiftRpm;   // entry g: above it gear g goes up
    int8_t PreviousGear = 0;
};

struct hkAntiRollbarSuspensionAntiRollBar
{
    float Strength = 0.0f;
    int32_t LeftSuspension = 0;
    int32_t RightSuspension = 1;
};

// Springs with anti-roll bars: the more compressed wheel of a bar pushes
// harder and the other one less, by the same amount.
struct hkAntiRollbarSuspension : NPlatform::SVehicleSuspension
{
    void ApplyExtraForces(NPlatform::CPhysicsVehicle& vehicle, float dt) const override;
    // The force each bar adds to its right wheel and takes from its left one.
    static float BarForce(const hkAntiRollbarSuspensionAntiRollBar& bar, float leftCompression,
                          float rightCompression, float chassisMass);

    std::vector<hkAntiRollbarSuspensionAntiRollBar> AntirollBar;
};

namespace NVehicleParts
{
std::shared_ptr<hkVelocityTransmission> CopyVelocityTransmission(const hkVelocityTransmission& source);
}
