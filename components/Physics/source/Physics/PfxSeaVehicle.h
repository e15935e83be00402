#pragma once
#include "Base/Vector.h"
#include "platform/Physics/PhysicsTypes.h"

#include <memory>

class CPhysicsSystem;
class hkBoyancy;
struct SPfxBoatEngineRecord;
struct SPfxContents;
struct SPfxSeaVehicleRecord;
class pfxSeaVehicle;
namespace NPlatform
{
class CPhysicsBody;
}

// A vehicle that steps its own parts inside the physics step.
class pfxCustomVehicle
{
public:
    virtual ~pfxCustomVehicle() = default;
    virtual void Step(float dt) = 0;
};

// A part of a water vehicle, stepped by its owner.
class pfxSeaVehicleComponent
{
public:
    virtual ~pfxSeaVehicleComponent() = default;
    virtual void Apply(float dt) = 0;
    virtual void SetOwner(pfxSeaVehicle* owner) { m_owner = owner; }
    pfxSeaVehicle* GetOwner() const { return m_owner; }

protected:
    pfxSeaVehicle* m_owner = nullptr; // not referenced: the owner holds the component
};

// Propeller thrust along the engine axis and a rudder whose lift follows
// a measured curve of the flow angle.
class pfxBoatEngine final : public pfxSeaVehicleComponent
{
public:
    // The lift coefficient at a flow angle in degrees; its sign is the angle's.
    static float RudderLiftCurve(float alphaDegrees);

    void Apply(float dt) override;
    // x in [-1, 1]; full angles only up to MaxSpeedFullSteeringAngle.
    void SetSteering(float x);
    void ApplyEngine(const NPlatform::SPhysicsTransform& chassis, float dt);
    // Every field copied; no owner.
    std::shared_ptr<pfxBoatEngine> Copy() const;
    void Assign(const pfxBoatEngine& source);

    float TurnForce = 0.0f;
    float MaxTurnForce = 0.0f;
    CVector3f RudderPositionCS{0.0f, 1.0f, 0.0f};
    CVector3f EnginePos;
    CVector3f PropOffset; // only y: the thrust point's distance along the axis
    CVector3f EngineAxis{0.0f, 1.0f, 0.0f};
    float MaxAcceleration = 0.0f;
    float MaxPropAngle = 0.0f;
    float PropulsionDisplacementLimit = 0.0f;
    float MaxSpeedFullSteeringAngle = 20.0f;
    float Acceleration = 0.0f;
    float PropAngle = 0.0f;
    float LeanLimit = 0.85f;
    CVector3f GraphicalOffset;
};

// The water vehicle: buoyancy, engine and air drag on one chassis, stepped
// by the boat or submarine that owns it.
class pfxSeaVehicle final : public pfxCustomVehicle
{
public:
    explicit pfxSeaVehicle(const CPhysicsSystem& system);
    ~pfxSeaVehicle() override;
    pfxSeaVehicle(const pfxSeaVehicle&) = delete;
    pfxSeaVehicle& operator=(const pfxSeaVehicle&) = delete;

    // Chassis mass and inertia, the buoyancy binding and the engine's owner.
    void Init();
    void Step(float dt) override;
    // A new vehicle on a cloned chassis with a fresh buoyancy model and a
    // copied engine; in no world.
    std::shared_ptr<pfxSeaVehicle> Copy() const;

    const CPhysicsSystem& GetSystem() const { return m_system; }

    std::shared_ptr<hkBoyancy> BoyancyComponent;
    std::shared_ptr<pfxBoatEngine> EngineComponent;
    std::shared_ptr<NPlatform::CPhysicsBody> ChassiMotionState;
    float UnitInertiaYawFactor = 10.0f;
    float UnitInertiaPitchFactor = 10.0f;
    float UnitInertiaRollFactor = 10.0f;
    float ChassiMass = 0.0f;
    float FrontArea = 0.0f;
    float Drag = 0.0f;
    bool HorizontalLock = false;

private:
    const CPhysicsSystem& m_system;
};

// The stored engine and back.
std::shared_ptr<pfxBoatEngine> MakeBoatEngine(const SPfxBoatEngineRecord& stored);
SPfxBoatEngineRecord MakeBoatEngineRecord(const pfxBoatEngine& engine);
// A water vehicle from its record on the chassis built for its body: its
// buoyancy model and engine from the objects it names, then Init. Null
// without a chassis.
std::shared_ptr<pfxSeaVehicle> BuildPfxSeaVehicle(const CPhysicsSystem& system, const SPfxContents& contents,
                                                  const SPfxSeaVehicleRecord& stored,
                                                  std::shared_ptr<NPlatform::CPhysicsBody> chassis);
