#pragma once
#include "platform/Physics/PhysicsTypes.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace NPlatform
{
class CPhysicsBody;
class CPhysicsGhost;
class CPhysicsObject;
class CPhysicsShape;
class CPhysicsWorld;
class CPhysicsVehicle;

// The parts of a raycast vehicle. Vehicles made from one prototype share
// parts through their pointers; a part that lives inside a loaded file is
// marked inFile, and a vehicle that must change it takes a copy first.
struct SVehiclePart
{
    bool inFile = false;
};

struct SVehicleWheelParams
{
    float radius = 0.4f;
    float mass = 10.0f;
    float width = 0.2f;
    float friction = 1.5f;
    float viscosityFriction = 0.25f;
    float maxFriction = 2.0f;
    float slipAngle = 0.0f;
    float forceFeedbackMultiplier = 0.1f;
    float maxContactBodyAcceleration = 20.0f;
    int32_t axle = 0;
};

struct SVehicleFrictionAxle
{
    float relativeCenterOfMassHeight = 0.0f;
    float frictionCircleYtab = 1.0f;
    int32_t wheelCount = 0;
};

struct SVehicleData : SVehiclePart
{
    SPhysicsVector gravity{0.0f, -9.82f, 0.0f};
    int32_t numWheels = 0;
    // Rows: up, forward, right in chassis space.
    SPhysicsVector chassisOrientation[3] = {{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}};
    float torqueRollFactor = 0.25f;
    float torquePitchFactor = 0.5f;
    float torqueYawFactor = 0.35f;
    float extraTorqueFactor = -0.5f;
    float maxVelocityForPositionalFriction = 1.0f;
    float chassisUnitInertiaYaw = 1.0f;
    float chassisUnitInertiaRoll = 0.4f;
    float chassisUnitInertiaPitch = 1.0f;
    float frictionEqualizer = 0.5f;
    float normalClippingAngleCos = 0.1f;
    float maxFrictionSolverMassRatio = 30.0f;
    std::vector<SVehicleWheelParams> wheelParams;
    std::vector<int8_t> numWheelsPerAxle;
    std::vector<SVehicleFrictionAxle> frictionDescription;
    float chassisFrictionInertiaInvDiag[3] = {1.0f, 1.0f, 1.0f};
};

// The driver's controls as the input device leaves them: X steers, Y < 0
// is the accelerator and Y > 0 the brake (a stick pushed forward).
struct SVehicleDriverStatus
{
    virtual ~SVehicleDriverStatus() = default;
    // A new status of the same kind with every field copied.
    virtual std::shared_ptr<SVehicleDriverStatus> Clone() const { return std::make_shared<SVehicleDriverStatus>(*this); }

    float positionX = 0.0f;
    float positionY = 0.0f;
    bool handbrakeButton = false;
    bool reverseButton = false;
};

struct SVehicleDriverInput : SVehiclePart
{
    virtual ~SVehicleDriverInput() = default;
    // The accelerator after the input curve; kinds of input may change it.
    virtual float FilterAccelerator(const CPhysicsVehicle& vehicle, SVehicleDriverStatus& status,
                                    float accelerator) const
    {
        (void)vehicle;
        (void)status;
        return accelerator;
    }

    float slopeChangePointX = 0.8f;
    float initialSlope = 0.7f;
    float deadZone = 0.0f;
    bool autoReverse = true;
};

struct SVehicleSteering : SVehiclePart
{
    float maxSteeringAngle = 0.6f;
    float maxSpeedFullSteeringAngle = 20.0f;
    std::vector<uint8_t> doesWheelSteer; // 0 or 1 per wheel
};

struct SVehicleEngine : SVehiclePart
{
    float minRpm = 1000.0f;
    float optRpm = 4000.0f;
    float maxRpm = 6000.0f;
    float maxTorque = 500.0f;
    float torqueFactorAtMinRpm = 0.8f;
    float torqueFactorAtMaxRpm = 0.8f;
    float resistanceFactorAtMinRpm = 0.05f;
    float resistanceFactorAtOptRpm = 0.1f;
    float resistanceFactorAtMaxRpm = 0.3f;
    float clutchSlipRpm = 2000.0f;
};

struct SVehicleTransmission : SVehiclePart
{
    virtual ~SVehicleTransmission() = default;
    // A kind that shifts by its own rule does it here and answers true;
    // the RPM of this step is already in the vehicle.
    virtual bool UpdateCurrentGear(CPhysicsVehicle& vehicle, float dt)
    {
        (void)vehicle;
        (void)dt;
        return false;
    }

    float downshiftRpm = 3500.0f;
    float upshiftRpm = 5500.0f;
    float primaryTransmissionRatio = 3.0f;
    float clutchDelayTime = 0.0f;
    float reverseGearRatio = 1.0f;
    std::vector<float> gearsRatio{2.0f, 1.5f, 1.0f, 0.75f};
    std::vector<float> wheelsTorqueRatio;
};

struct SVehicleBrake : SVehiclePart
{
    struct SWheel
    {
        float maxBreakingTorque = 1500.0f;
        float minPedalInputToBlock = 1.0f;
        bool isConnectedToHandbrake = false;
    };
    std::vector<SWheel> wheelBrakingProperties;
    float wheelsMinTimeToBlock = 1000.0f;
};

struct SVehicleSuspension : SVehiclePart
{
    virtual ~SVehicleSuspension() = default;
    // Forces on top of the springs, from the last step's wheel records.
    virtual void ApplyExtraForces(CPhysicsVehicle& vehicle, float dt) const
    {
        (void)vehicle;
        (void)dt;
    }

    struct SWheel
    {
        SPhysicsVector hardpointChassisSpace;
        SPhysicsVector directionChassisSpace{0.0f, -1.0f, 0.0f};
        float length = 0.35f;
    };
    struct SSpring
    {
        float strength = 50.0f;
        float dampingCompression = 3.0f;
        float dampingRelaxation = 3.0f;
    };
    std::vector<SWheel> wheelParams;
    std::vector<SSpring> wheelSpringParams;
};

struct SVehicleAerodynamics : SVehiclePart
{
    float airDensity = 1.3f;
    float frontalArea = 1.0f;
    float dragCoefficient = 0.7f;
    float liftCoefficient = -0.3f;
    SPhysicsVector extraGravity{0.0f, -5.0f, 0.0f};
};

struct SVehicleVelocityDamper : SVehiclePart
{
    float normalSpinDamping = 0.0f;
    float collisionSpinDamping = 4.0f;
    float collisionThreshold = 1.0f;
};

// What a wheel's ray met: the object, the leaf shape and its key, the point
// and normal (physics coordinates).
struct SVehicleWheelHit
{
    CPhysicsObject* object = nullptr;
    const CPhysicsShape* leaf = nullptr;
    int32_t shapeKey = -1;
    SPhysicsVector position;
    SPhysicsVector normal;
};

// Casts the wheels' rays past the vehicle's own chassis and, after each hit,
// lets the callback decide the contact friction. The phantom stands for the
// vehicle's wheels in the world.
class CPhysicsWheelCollide
{
public:
    CPhysicsWheelCollide();
    virtual ~CPhysicsWheelCollide();
    CPhysicsWheelCollide(const CPhysicsWheelCollide&) = delete;
    CPhysicsWheelCollide& operator=(const CPhysicsWheelCollide&) = delete;

    // Run for each wheel after its ray, on the stepping thread.
    virtual void CollideCallback(CPhysicsVehicle& vehicle, int wheel, const SVehicleWheelHit& hit, float& friction)
    {
        (void)vehicle;
        (void)wheel;
        (void)hit;
        (void)friction;
    }
    // A new collide of the kind on the cloned phantom.
    virtual std::unique_ptr<CPhysicsWheelCollide> Clone(std::shared_ptr<CPhysicsGhost> phantom) const;

    const std::shared_ptr<CPhysicsGhost>& GetPhantom() const { return m_phantom; }
    void SetPhantom(std::shared_ptr<CPhysicsGhost> phantom) { m_phantom = std::move(phantom); }
    // The body the rays pass through (the chassis listener's job).
    void SetIgnoredBody(const CPhysicsObject* chassis) { m_ignored = chassis; }
    const CPhysicsObject* GetIgnoredBody() const { return m_ignored; }
    bool IsAlreadyUsed() const { return m_alreadyUsed; }
    void SetAlreadyUsed(bool used) { m_alreadyUsed = used; }
    uint32_t GetFilterWord() const { return m_filterWord; }
    void SetFilterWord(uint32_t word) { m_filterWord = word; }

private:
    std::shared_ptr<CPhysicsGhost> m_phantom;
    const CPhysicsObject* m_ignored = nullptr;
    uint32_t m_filterWord = 0;
    bool m_alreadyUsed = false;
};

// Work the world runs once per step, on the stepping thread and inside the
// step (no lock): change bodies directly, never the world's contents.
class CPhysicsAction
{
public:
    CPhysicsAction();
    virtual ~CPhysicsAction();
    CPhysicsAction(const CPhysicsAction&) = delete;
    CPhysicsAction& operator=(const CPhysicsAction&) = delete;

    virtual void Apply(float dt) = 0;
    // Under the world's lock, outside a step.
    void AddToWorld(CPhysicsWorld& world);
    void RemoveFromWorld();
    CPhysicsWorld* GetWorld() const { return m_world; }
    bool IsInWorld() const { return m_world != nullptr; }

private:
    struct SNative;
    std::unique_ptr<SNative> m_native;
    CPhysicsWorld* m_world = nullptr;
};

// The run-time record of one wheel.
struct SVehicleWheelInfo
{
    SPhysicsVector contactPoint;
    SPhysicsVector contactNormal{0.0f, 1.0f, 0.0f};
    CPhysicsObject* contactBody = nullptr;
    float contactFriction = 0.0f;
    float currentSuspensionLength = 0.0f;
    float steeringAngle = 0.0f;
    float spinVelocity = 0.0f;
    float spinAngle = 0.0f;
    float skidEnergyDensity = 0.0f;
    SPhysicsVector spinAxisChassisSpace{-1.0f, 0.0f, 0.0f};
    bool inContact = false;
};

// What each axle gathered from its wheels in the last friction solve.
struct SVehicleAxleFriction
{
    float friction = 0.0f;
    float maxFriction = 0.0f;
    float viscosityFriction = 0.0f;
};

// A raycast vehicle: an action of the world that, once per step and on the
// stepping thread (no lock), runs the driver input, steering, transmission,
// engine, brake, aerodynamics and velocity damper, casts the wheel rays,
// runs the suspension and solves the wheel friction. Bullet's raycast
// vehicle does the rays, springs and friction impulses; the parts' formulas
// are ours:
// - driver input: accelerator = max(0, -Y), brake = max(0, Y) past the dead
//   zone; the steering curve has initialSlope up to slopeChangePointX and
//   reaches 1 at full stick;
// - steering: the angle shrinks by maxSpeedFullSteeringAngle / speed above
//   that speed;
// - transmission: RPM from the driven wheels' spin through gear and primary
//   ratio; shifts at the up and down RPM, with the clutch delay between;
// - engine: the torque factor runs through (min, factor at min), (opt, 1),
//   (max, factor at max), times the pedal, less the resistance factor there;
// - wheel force = torque x gear x primary x the wheel's torque ratio / radius.
class CPhysicsVehicle
{
public:
    static constexpr float kNoOverride = std::numeric_limits<float>::max();

    explicit CPhysicsVehicle(std::shared_ptr<CPhysicsBody> chassis);
    virtual ~CPhysicsVehicle();
    CPhysicsVehicle(const CPhysicsVehicle&) = delete;
    CPhysicsVehicle& operator=(const CPhysicsVehicle&) = delete;

    // Sizes the run-time records from the data and suspension; call once the parts are set.
    void Init();
    // The action enters and leaves the world (under its lock, outside a step).
    void AddToWorld(CPhysicsWorld& world);
    void RemoveFromWorld();
    CPhysicsWorld* GetWorld() const { return m_world; }
    bool IsInWorld() const { return m_world != nullptr; }

    // The vehicle step; the world runs it inside its step.
    void StepVehicle(float dt);

    // A copy on the cloned chassis and phantom; in no world.
    virtual std::unique_ptr<CPhysicsVehicle> Clone(std::shared_ptr<CPhysicsBody> chassis,
                                                   std::shared_ptr<CPhysicsGhost> phantom) const;
    // Wheel pose in physics coordinates (rows of the rotation are the axes).
    virtual void CalcWheelTransform(int wheel, SPhysicsVector& position, SPhysicsTransform& rotation) const;
    virtual void CalcWheelPosition(int wheel, SPhysicsVector& position) const;

    const std::shared_ptr<CPhysicsBody>& GetChassis() const { return m_chassis; }
    // Gear ratio times the primary ratio (negative while reversing).
    float GetTotalRatio() const;
    int GetWheelCount() const { return m_data ? m_data->numWheels : 0; }

    // Parts; shared between vehicles unless a vehicle takes its own.
    std::shared_ptr<SVehicleData> m_data;
    std::shared_ptr<SVehicleDriverInput> m_driverInput;
    std::shared_ptr<SVehicleSteering> m_steering;
    std::shared_ptr<SVehicleEngine> m_engine;
    std::shared_ptr<SVehicleTransmission> m_transmission;
    std::shared_ptr<SVehicleBrake> m_brake;
    std::shared_ptr<SVehicleSuspension> m_suspension;
    std::shared_ptr<SVehicleAerodynamics> m_aerodynamics;
    std::shared_ptr<SVehicleVelocityDamper> m_velocityDamper;
    std::shared_ptr<CPhysicsWheelCollide> m_wheelCollide;
    std::shared_ptr<SVehicleDriverStatus> m_deviceStatus;

    // Run-time state.
    std::vector<SVehicleWheelInfo> m_wheelsInfo;
    std::vector<SVehicleAxleFriction> m_frictionStatus;
    std::vector<bool> m_isFixed;
    float m_timeSinceMaxPedalInput = 0.0f;
    bool m_tryingToReverse = false;
    float m_torque = 0.0f;
    float m_rpm = 0.0f;
    float m_mainSteeringAngle = 0.0f;
    std::vector<float> m_wheelsSteeringAngle;
    bool m_isReversing = false;
    int8_t m_currentGear = 0;
    bool m_delayed = false;
    float m_clutchDelayCountdown = 0.0f;

protected:
    // Plug-in points of the step. Right after the engine's torque and RPM
    // are stored in the vehicle.
    virtual void OnEngineTorqueStored() {}
    // The ground's factors of wheel w's friction, maximum friction and
    // viscosity friction shares of its axle.
    virtual void GetWheelFrictionFactors(int wheel, float& friction, float& maxFriction, float& viscosity) const
    {
        (void)wheel;
        friction = maxFriction = viscosity = 1.0f;
    }
    // The fixed visual spin angle of a wheel.
    virtual float GetWheelPhase(int wheel) const
    {
        (void)wheel;
        return 0.0f;
    }
    // The member-wise copy of state and parts that every clone starts from.
    void CopyStateFrom(const CPhysicsVehicle& source);

private:
    struct SNative;
    void RunDriverInput(float& accelerator, float& brake, float& steer);
    void RunSteering(float steer);
    void RunTransmission(float accelerator, float brake, float dt);
    void RunEngine(float accelerator);
    void ApplyDriveAndBrake(float brake, float dt);
    void RunAerodynamics(float dt);
    void RunVelocityDamper(float dt);
    void SolveFrictionShares();
    void EqualizeAxleLimits();
    void ApplyExtraTorque(float dt);
    float GetGearRatio() const;

    std::shared_ptr<CPhysicsBody> m_chassis;
    float m_wheelRpm = 0.0f; // the driven wheels' RPM through the gears, before the idle floor
    CPhysicsWorld* m_world = nullptr;
    std::unique_ptr<SNative> m_native;
};
} // namespace NPlatform
