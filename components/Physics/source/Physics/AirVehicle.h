#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"
#include "Physics/PfxCustomAction.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsVehicle.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPhysicsSystem;
class CPfxAABBPhantomInstance;
class hkAirVehicle;
struct SPfxAirVehicleRecord;

// The components an air vehicle is built of. Each runs once per physics
// step from the vehicle's Step, on the physics thread.
class pfxVehicleComponent
{
public:
    virtual ~pfxVehicleComponent() = default;
    virtual void Apply(float dt) { (void)dt; }
    virtual void SetOwner(hkAirVehicle* vehicle) { Owner = vehicle; }

    hkAirVehicle* Owner = nullptr; // not referenced
    bool inFile = false;           // held by a loaded file: a vehicle that changes it takes its own first
};

// Lift and drag surfaces: force per part from the air flow at its centre.
class hkAerodynamic : public pfxVehicleComponent
{
public:
    // Slower parts stop the loop: they and the parts after them get no force.
    static constexpr float kMinAirSpeed = 1.0f;
    static constexpr float kCeiling = 4000.0f;

    void Apply(float dt) override;
    virtual void Reset();
    virtual float GetLiftCoefficient(float alphaDegrees, int part) const;
    virtual float GetDragCoefficient(float alphaDegrees, int part) const;
    virtual void PreparePart(int part) { (void)part; }
    // Every per-part array sized to n (new parts zeroed, normals up).
    void Resize(int n);
    // The lift curve of a wing section over the angle of attack, degrees.
    static float CL(float alphaDegrees);

    std::vector<float> Modifier, DragModifier;
    std::vector<CVector3f> CenterPointCS, NormalCS;
    std::vector<float> FrontalArea, AirDensity, DragCoefficient, LiftCoefficient, HeightCoefficient;
    int32_t NumParts = 0;
    CVector3f ResultingForce;
};

// Movable surfaces whose normals turn about their hinges.
class hkRudderComponent : public hkAerodynamic
{
public:
    void Reset() override;
    float GetLiftCoefficient(float alphaDegrees, int part) const override;
    float GetDragCoefficient(float alphaDegrees, int part) const override;
    void PreparePart(int part) override;
    void ResizeRudder(int n);
    static float CLr(float absAlphaDegrees);
    static float CDr(float absAlphaDegrees);

    std::vector<float> RotateAngle;
    std::vector<CVector3f> OriginalNormalCS, RotationAxisCS;
};

struct pfxEngineSInput
{
    float Acceleration = 0.0f; // negative raises the thrust
};

class pfxEngine : public pfxVehicleComponent
{
public:
    void Apply(float dt) override;
    // All thresholds; the copy starts turned off with no input and no thrust.
    std::shared_ptr<pfxEngine> Copy() const;

    pfxEngineSInput Input;
    // Without the set-up's keys these stay 0: such an engine gives no thrust.
    float MinTrust = 0.0f;
    float RunTrust = 0.0f;
    float MaxTrust = 0.0f;
    float MaxTrustAcceleration = 0.0f;
    float MaxTaxTrust = 0.0f;
    float TaxInputThreshold = 0.0f;
    bool TurnedOff = true;
    float Trust = 0.0f;
};

struct pfxSteeringSValues
{
    float X = 0.0f, Y = 0.0f, Yaw = 0.0f;
};

class pfxSteering : public pfxVehicleComponent
{
public:
    void Apply(float dt) override;
    // The stick's response: a dead zone, a slope up to the knee, then a
    // straight run to full deflection.
    float Curve(float x) const;

    pfxSteeringSValues Input, Output;
    float AngularRollSpeed = 0.0f, AngularPitchSpeed = 0.0f, AngularYawSpeed = 0.0f;
    float MainSteerAngle = 0.0f, MaxSteerAngle = 0.0f;
    float InputDeadZone = 0.1f, InputSlope = 0.3f, InputKnee = 0.1f;
};

// Rotors push along their (tilted) directions once they have spun up.
class pfxRotor : public pfxVehicleComponent
{
public:
    static constexpr float kRpmToRadPerSec = 0.1047f;

    void Apply(float dt) override;
    virtual std::shared_ptr<pfxRotor> Clone() const { return std::make_shared<pfxRotor>(*this); }
    virtual void UpdateVisual(float dt, int rotor);
    // Every per-rotor array sized to n; new rotors point up from the origin.
    void Resize(int n);
    // Transforms and rotations to identity, no RPM and no thrust.
    void InitState();
    // The rotors every per-rotor array holds.
    int UsableRotors() const;

    std::vector<CVector3f> DirectionCS, PositionCS, GraphicsOffsetCS;
    std::vector<float> Torque, RotationSpeed;
    std::vector<uint8_t> RotorDoesSteer;
    std::vector<CMatrix4f> RotorRotationCS, BlurRotationCS, AxelRotationCS;
    std::vector<CVector3f> RotorAxisCS;
    std::vector<CMatrix4f> RotorTransformation, BlurTransformation, AxelTransformation, CombinedRotation;
    int32_t NumRotors = 0;
    float RotorRpm = 0.0f;
    float RotorMaxRpm = 160.0f;
    float RotorBlurRpm = 15.0f;
    float RotorAccelerationRpm = 20.0f;
    float RotorBlurThreshold = 150.0f;
    float RotorAccelerationMultiplier = 1.0f;
    float RotorDeaccelerationMultiplier = 1.0f;
    float RotorDeaccelerationFreeSpinMultiplier = 0.04f;
    float RotorFreeSpinControl = 9.0f;
    float RotorTrustSmooth = 25000.0f;
    float EffectiveTrust = 0.0f;
    bool SpinningUp = false;

protected:
    // The spin-up shared with the propeller; T is the engine's thrust.
    void SpinRotor(float T, float s, float dt);
    void PushRotor(int i, float thrust, float dt);
};

// The propeller: no spin-up gate, and it turns at least a little while the engine runs.
class pfxAirplaneRotor : public pfxRotor
{
public:
    void Apply(float dt) override;
    std::shared_ptr<pfxRotor> Clone() const override { return std::make_shared<pfxAirplaneRotor>(*this); }
};

// The wheel part of the air vehicle's data.
class pfxAirvehicleData
{
public:
    std::vector<NPlatform::SVehicleWheelParams> wheelParams;
    std::vector<int8_t> numWheelsPerAxle;
    std::vector<NPlatform::SVehicleFrictionAxle> frictionDescription;
    float chassisFrictionInertiaInvDiag[3] = {1.0f, 1.0f, 1.0f};
    float UnitInertiaYawFactor = 10.0f;
    float UnitInertiaPitchFactor = 10.0f;
    float UnitInertiaRollFactor = 10.0f;
    int32_t numWheels = 0;
    bool inFile = false;
};

// One wheel ray's outcome for a step.
struct SAirWheelContact
{
    CVector3f point, normal;
    float friction = 0.0f;
    NPlatform::CPhysicsObject* body = nullptr;
    int32_t shapeKey = -1;
    float length = 0.0f;
    float closingSpeed = 0.0f;
    float scaling = 1.0f;
};

// Springs of the wheels; the suspension parts are the raycast vehicle's.
class hkMySuspension : public NPlatform::SVehicleSuspension
{
public:
    void CalcSuspension(float dt, const std::vector<SAirWheelContact>& contacts,
                        std::vector<float>& forces) const;

    hkAirVehicle* Vehicle = nullptr;
};

class hkAirVehicle : public pfxCustomVehicle
{
public:
    // Wheel rays and their phantom use this filter word.
    static constexpr uint32_t kWheelRayFilter = 2;

    // Rejects the vehicle's own chassis from the wheel phantom.
    class CPfxChassiRejectListener final : public NPlatform::IPhysicsGhostListener
    {
    public:
        bool OnOverlapAdded(NPlatform::CPhysicsGhost& ghost, NPlatform::CPhysicsObject& other) override
        {
            (void)ghost;
            return &other != Chassis;
        }
        const NPlatform::CPhysicsObject* Chassis = nullptr;
    };

    explicit hkAirVehicle(CPhysicsSystem& system);
    ~hkAirVehicle() override;
    hkAirVehicle(const hkAirVehicle&) = delete;
    hkAirVehicle& operator=(const hkAirVehicle&) = delete;

    // Binds the components and sizes the run-time state; after set-up and after copying.
    void Init();
    void Step(float dt) override;
    // A new vehicle with copies of every component on a clone of the chassis at the transform.
    std::shared_ptr<hkAirVehicle> Copy(const NPlatform::SPhysicsTransform& at) const;

    // Wheel pose in physics coordinates: the contact point lifted by the radius.
    void GetWheelTransform(int wheel, CVector3f& position, CMatrix4f& rotation) const;
    // The box around every hardpoint and ray end, physics coordinates.
    void GetWheelsAabb(CVector3f& min, CVector3f& max) const;
    int GetWheelCount() const { return Data ? Data->numWheels : 0; }
    bool AnyWheelOnGround() const;
    CPhysicsSystem& GetSystem() const { return m_system; }
    // The chassis' rotation (rows: right, up, forward) and its physics transform.
    CMatrix4f GetChassisTransform() const;
    const std::shared_ptr<CPfxAABBPhantomInstance>& GetPhantom() const { return Phantom; }

    std::shared_ptr<pfxAirvehicleData> Data;
    std::shared_ptr<pfxEngine> EngineComponent;
    std::shared_ptr<pfxSteering> SteeringComponent;
    std::shared_ptr<pfxRotor> RotorComponent;
    std::shared_ptr<hkAerodynamic> AerodynamicComponent;
    std::shared_ptr<hkRudderComponent> RudderComponent;
    std::shared_ptr<NPlatform::CPhysicsBody> ChassiMotionState;
    std::shared_ptr<hkMySuspension> SuspensionComponent;
    float ChassiMass = 4000.0f;
    float ExtraForwardForce = 0.0f, ExtraSideForce = 0.0f;
    float ForwardForceAmount = 0.0f, SideForceAmount = 0.0f;
    std::vector<NPlatform::SVehicleWheelInfo> wheelsInfo;
    bool WheelRaysEnabled = true;
    bool IsBraking = true;
    bool UseExtraForce = true;
    std::shared_ptr<CPfxAABBPhantomInstance> Phantom;
    std::vector<NPlatform::SVehicleAxleFriction> frictionStatus;
    std::vector<uint8_t> isFixed;
    float mainSteeringAngle = 0.0f;
    std::vector<float> wheelsSteeringAngle;
    bool BlurredRotor = false;
    CPfxChassiRejectListener RejectChassiListener;

private:
    void UpdatePhantom(const std::vector<CVector3f>& hardpoints, const std::vector<CVector3f>& ends);
    bool CastWheelRay(const CVector3f& from, const CVector3f& to, const CVector3f& direction, int wheel,
                      SAirWheelContact& contact) const;
    void SolveFriction(const std::vector<SAirWheelContact>& contacts, const std::vector<float>& forces,
                       const std::vector<CVector3f>& hardpoints, float dt);

    CPhysicsSystem& m_system;
    std::vector<NPlatform::CPhysicsObject*> m_overlapping; // this step's phantom contents
};

// The stored form of an air vehicle and back. A loaded vehicle's parts are
// the file's: a vehicle that changes one takes its own first.
SPfxAirVehicleRecord MakeAirVehicleRecord(const hkAirVehicle& vehicle);
std::shared_ptr<hkAirVehicle> MakeAirVehicle(CPhysicsSystem& system, const SPfxAirVehicleRecord& record,
                                             std::shared_ptr<NPlatform::CPhysicsBody> chassis);

// Copies into a vehicle's slot: a file-held component is replaced by one
// of the vehicle's own first.
namespace NVehicleParts
{
pfxRotor& AssignRotor(std::shared_ptr<pfxRotor>& slot, const pfxRotor& source);
pfxAirvehicleData& AssignAirVehicleData(std::shared_ptr<pfxAirvehicleData>& slot,
                                        const pfxAirvehicleData& source);
} // namespace NVehicleParts
