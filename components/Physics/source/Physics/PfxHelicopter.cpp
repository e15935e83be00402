/*
 * Builds helicopters and airplanes from a property description and runs them as physics instances.
 * Construction reads the engine, steering, surfaces, rotors and wheels into one air vehicle, which
 * is initialised once it is complete and then driven by a step action. Player input goes into the
 * components' Input fields; the step code reads Trust and the steering Output to set rotor torque
 * on a helicopter, or the extra-force flag on an airplane. The chassis enters the world before the
 * step action and leaves after it. A vehicle can also take over another one's tuning while keeping
 * its engine state, or be cloned at a new transform.
 */
#include "Physics/PfxHelicopter.h"

#include "Base/Profiler.h"
#include "Physics/AirVehicle.h"
#include "Physics/PfxBoyancy.h"
#include "Physics/PfxCustomAction.h"
#include "Physics/PfxPhantom.h"
#include "Physics/PfxVehicleParts.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/VehicleMath.h"
#include "Physics/VehicleSetup.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace NVehicleSetup;

uint32_t AirKey(const char* text) { return CPropertyContainer::MakeKey(text); }

// Where an air vehicle's description keeps its buoyancy strength.
constexpr const char* kAirGlobalModule = "CHelicopterGlobalModule";
constexpr const char* kAirBoyancyKey = "boyancy";

// The parts of a surface group; the group's size sizes every array.
template <class TRead>
void ReadSurfaceGroup(const CPropertyContainer& setup, const char* module, int32_t count,
                      hkAerodynamic& surfaces, TRead&& readExtra)
{
    const CPropertyContainer* group = FindGroupModule(setup, module);
    if (!group)
        return;
    count = ReadPartCount(*group, module, count, SPfxAirVehicleRecord::kMaxParts);
    // The arrays are sized before the loop because it writes by index. A rudder goes through its
    // own resize since readExtra also writes RotationAxisCS[k], which the plain surfaces do not
    // have.
    if (auto* rudder = dynamic_cast<hkRudderComponent*>(&surfaces))
        rudder->ResizeRudder(count);
    else
        surfaces.Resize(count);
    for (int i = 0; i < count; ++i)
    {
        const CPropertyContainer& part = FindIndexedNode(*group, module, i);
        const size_t k = static_cast<size_t>(i);
        ReadRequiredFloat(part, "drag_coeff", surfaces.DragCoefficient[k]);
        ReadRequiredFloat(part, "frontal_area", surfaces.FrontalArea[k]);
        ReadRequiredFloat(part, "height_coeff", surfaces.HeightCoefficient[k]);
        ReadRequiredFloat(part, "lift_coeff", surfaces.LiftCoefficient[k]);
        ReadVector(part, AirKey("center_point"), surfaces.CenterPointCS[k]);
        ReadVector(part, AirKey("normal"), surfaces.NormalCS[k]);
        readExtra(part, k);
    }
}

void ReadRotors(const CPropertyContainer& setup, pfxRotor& rotor)
{
    // These values are shared by the rotors and are read before the group is looked up, so a
    // description without a rotor group still sets them.
    const CPropertyContainer& base = FindModule(setup, "CHelicopterPhysicalBaseModule");
    ReadFloat(base, AirKey("rotor_max_rpm"), rotor.RotorMaxRpm);
    ReadFloat(base, AirKey("rotor_blur_rpm"), rotor.RotorBlurRpm);
    ReadFloat(base, AirKey("rotor_acc_rpm"), rotor.RotorAccelerationRpm);
    ReadFloat(base, AirKey("rotor_blur_threshold_rpm"), rotor.RotorBlurThreshold);
    ReadFloat(base, AirKey("rotor_acc_multipler"), rotor.RotorAccelerationMultiplier);
    ReadFloat(base, AirKey("rotor_deacc_multiplier"), rotor.RotorDeaccelerationMultiplier);
    ReadFloat(base, AirKey("rotor_deacc_freespin_multiplier"), rotor.RotorDeaccelerationFreeSpinMultiplier);
    ReadFloat(base, AirKey("rotor_freespin_control"), rotor.RotorFreeSpinControl);
    ReadFloat(base, AirKey("rotor_trust_smooth"), rotor.RotorTrustSmooth);
    const char* module = "CHelicopterRotorModule";
    const CPropertyContainer* group = FindGroupModule(setup, module);
    if (!group)
        return;
    rotor.Resize(ReadPartCount(*group, module, 2, SPfxAirVehicleRecord::kMaxParts));
    for (int i = 0; i < rotor.NumRotors; ++i)
    {
        const CPropertyContainer& part = FindIndexedNode(*group, module, i);
        const size_t k = static_cast<size_t>(i);
        ReadRequiredFloat(part, "rotation_speed", rotor.RotationSpeed[k]);
        ReadRequiredFloat(part, "torque", rotor.Torque[k]);
        // Declared inside the loop so that a rotor starts from true again, and a false read for
        // one rotor does not carry over to the next.
        bool steer = true;
        ReadBool(part, AirKey("rotor_steer"), steer);
        rotor.RotorDoesSteer[k] = steer ? 1 : 0;
        ReadVector(part, AirKey("rotor_axis"), rotor.RotorAxisCS[k]);
        ReadVector(part, AirKey("rotor_direction"), rotor.DirectionCS[k]);
        ReadVector(part, AirKey("graphical_offset"), rotor.GraphicsOffsetCS[k]);
        ReadVector(part, AirKey("rotor_position"), rotor.PositionCS[k]);
    }
}

// Rebuilds three parallel lists, in which index i describes the same wheel: contact parameters in
// data, geometry and springs in suspension. They are cleared first, so a second call replaces the
// wheels instead of adding to them.
void ReadWheels(const CPropertyContainer& setup, int count, hkMySuspension& suspension,
                pfxAirvehicleData& data)
{
    const std::vector<SPfxAirVehicleWheel> wheels = SetupAirVehicleWheels(setup, count);
    data.numWheels = count;
    data.wheelParams.clear();
    suspension.wheelParams.clear();
    suspension.wheelSpringParams.clear();
    for (const SPfxAirVehicleWheel& w : wheels)
    {
        NPlatform::SVehicleWheelParams p;
        p.axle = w.axle;
        p.radius = w.radius;
        p.width = w.width;
        p.mass = w.mass;
        p.friction = w.friction;
        p.viscosityFriction = w.viscosity;
        p.maxFriction = w.maxFriction;
        p.slipAngle = 0.0f;
        p.forceFeedbackMultiplier = w.forceFeedbackMultiplier;
        p.maxContactBodyAcceleration = w.maxContactBodyAcceleration;
        data.wheelParams.push_back(p);
        NPlatform::SVehicleSuspension::SWheel s;
        s.hardpointChassisSpace = {w.hardpoint.x, w.hardpoint.y, w.hardpoint.z};
        s.directionChassisSpace = {w.direction.x, w.direction.y, w.direction.z};
        s.length = w.length;
        suspension.wheelParams.push_back(s);
        suspension.wheelSpringParams.push_back({w.strength, w.dampingCompression, w.dampingRelaxation});
    }
}
} // namespace

// Assembles the vehicle component by component and calls Init last, when the parts, the mass and
// the chassis body are all in place; a new component must be attached before that call. The AI
// data comes back through aiData because the instance holds it, not the vehicle. The chassis
// pointer is moved into the vehicle.
std::shared_ptr<hkAirVehicle>
CPfxHelicopter::CreateDefaultVehicle(CPhysicsSystem& system, const CPropertyContainer& c,
                                     std::shared_ptr<NPlatform::CPhysicsBody> chassis, bool airplane,
                                     std::shared_ptr<pfxAiData>& aiData)
{
    PROFILE_SCOPE(airplane ? "CPfxAirPlane::CreateDefaultVehicle" : "CPfxHelicopter::CreateDefaultVehicle",
                  "HAVOK");
    auto vehicle = std::make_shared<hkAirVehicle>(system);

    auto engine = std::make_shared<pfxEngine>();
    const CPropertyContainer& engineKeys = FindModule(c, "CHelicopterEngineModule");
    ReadFloat(engineKeys, AirKey("min_trust"), engine->MinTrust);
    ReadFloat(engineKeys, AirKey("max_trust"), engine->MaxTrust);
    ReadFloat(engineKeys, AirKey("max_trust_acc"), engine->MaxTrustAcceleration);
    ReadFloat(engineKeys, AirKey("run_trust"), engine->RunTrust);
    ReadFloat(engineKeys, AirKey("max_tax_trust"), engine->MaxTaxTrust);
    ReadFloat(engineKeys, AirKey("tax_input_threshold"), engine->TaxInputThreshold);
    vehicle->EngineComponent = engine;

    auto steering = std::make_shared<pfxSteering>();
    const CPropertyContainer& steeringKeys = FindModule(c, "CHelicopterSteeringModule");
    ReadFloat(steeringKeys, AirKey("angular_roll_speed"), steering->AngularRollSpeed);
    ReadFloat(steeringKeys, AirKey("angular_pitch_speed"), steering->AngularPitchSpeed);
    ReadFloat(steeringKeys, AirKey("angular_yaw_speed"), steering->AngularYawSpeed);
    ReadFloat(steeringKeys, AirKey("max_steer_angle"), steering->MaxSteerAngle);
    vehicle->SteeringComponent = steering;

    const auto noExtra = [](const CPropertyContainer&, size_t) {};
    auto aerodynamics = std::make_shared<hkAerodynamic>();
    ReadSurfaceGroup(c, "CHelicopterAerodynamicModule", 1, *aerodynamics, noExtra);
    auto rudder = std::make_shared<hkRudderComponent>();
    ReadSurfaceGroup(c, "CHelicopterRudderModule", 2, *rudder,
                     [&rudder](const CPropertyContainer& part, size_t k) {
                         ReadVector(part, AirKey("rotation_axis"), rudder->RotationAxisCS[k]);
                     });
    float airDensity = 0.0f;
    // One density serves every surface and rudder. The fill comes after both groups are read,
    // since reading them sets the array sizes; without the key the arrays keep what they had.
    if (ReadFloat(FindModule(c, "CHelicopterGlobalModule"), AirKey("air_density"), airDensity))
    {
        std::fill(aerodynamics->AirDensity.begin(), aerodynamics->AirDensity.end(), airDensity);
        std::fill(rudder->AirDensity.begin(), rudder->AirDensity.end(), airDensity);
    }
    vehicle->AerodynamicComponent = aerodynamics;
    vehicle->RudderComponent = rudder;

    std::shared_ptr<pfxRotor> rotor =
        airplane ? std::make_shared<pfxAirplaneRotor>() : std::make_shared<pfxRotor>();
    ReadRotors(c, *rotor);
    vehicle->RotorComponent = rotor;

    const int wheels = airplane ? 0 : 3;
    auto suspension = std::make_shared<hkMySuspension>();
    auto data = std::make_shared<pfxAirvehicleData>();
    ReadWheels(c, wheels, *suspension, *data);
    const CPropertyContainer& base = FindModule(c, "CHelicopterPhysicalBaseModule");
    ReadFloat(base, AirKey("inertia_pitch"), data->UnitInertiaPitchFactor);
    ReadFloat(base, AirKey("inertia_roll"), data->UnitInertiaRollFactor);
    ReadFloat(base, AirKey("inertia_yaw"), data->UnitInertiaYawFactor);
    vehicle->SuspensionComponent = suspension;
    vehicle->Data = data;

    aiData = std::make_shared<pfxAiData>();
    aiData->ReadModule(FindModule(c, kAiModule));

    ReadFloat(base, AirKey("extra_forward_force"), vehicle->ExtraForwardForce);
    ReadFloat(base, AirKey("extra_side_force"), vehicle->ExtraSideForce);
    ReadFloat(base, AirKey("chassi_mass"), vehicle->ChassiMass);
    vehicle->ChassiMotionState = std::move(chassis);
    vehicle->Init();
    return vehicle;
}

// The base takes a copy of the chassis pointer, as the body is needed again for the vehicle;
// moving it there would hand CreateDefaultVehicle a null. The step action comes last because it is
// given this instance and the finished vehicle.
CPfxHelicopter::CPfxHelicopter(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                               std::shared_ptr<NPlatform::CPhysicsBody> chassis,
                               const CPropertyContainer& setup, std::shared_ptr<hkBoyancy> floating)
    : CPfxCustomVehicle(system, chassis, std::move(cache))
{
    PROFILE_SCOPE("CPfxHelicopter::CPfxHelicopter_1", "HAVOK");
    std::shared_ptr<pfxAiData> ai;
    m_vehicle = CreateDefaultVehicle(system, setup, std::move(chassis), false, ai);
    SetAiData(std::move(ai));
    if (floating)
        SetBoyancy(ReadFloatingChassis(setup, std::move(floating), kAirGlobalModule, kAirBoyancyKey));
    for (NPlatform::SVehicleWheelParams& wheel : m_vehicle->Data->wheelParams)
        wheel.slipAngle = 0.0f;
    m_stepAction = std::make_unique<CCustomAction>(*this, m_vehicle);
}

// The tag selects the airplane build. The choice has to come in as an argument, because a virtual
// call made while this base is being constructed would not reach CPfxAirPlane.
CPfxHelicopter::CPfxHelicopter(SAirplaneTag, CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                               std::shared_ptr<NPlatform::CPhysicsBody> chassis,
                               const CPropertyContainer& setup, std::shared_ptr<hkBoyancy> floating)
    : CPfxCustomVehicle(system, chassis, std::move(cache))
{
    PROFILE_SCOPE("CPfxAirPlane::CPfxAirPlane_1", "HAVOK");
    std::shared_ptr<pfxAiData> ai;
    m_vehicle = CreateDefaultVehicle(system, setup, std::move(chassis), true, ai);
    SetAiData(std::move(ai));
    if (floating)
        SetBoyancy(ReadFloatingChassis(setup, std::move(floating), kAirGlobalModule, kAirBoyancyKey));
    m_stepAction = std::make_unique<CCustomAction>(*this, m_vehicle);
}

// Wraps a vehicle that is already assembled, which is how Clone uses it. No description is read
// here, and a two-rotor vehicle gains its third rotor in CompleteRotors.
CPfxHelicopter::CPfxHelicopter(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                               std::shared_ptr<hkAirVehicle> vehicle,
                               std::shared_ptr<NPlatform::CPhysicsBody> chassis)
    : CPfxCustomVehicle(system, std::move(chassis), std::move(cache)), m_vehicle(std::move(vehicle))
{
    PROFILE_SCOPE("CPfxHelicopter::CPfxHelicopter_2", "HAVOK");
    m_stepAction = std::make_unique<CCustomAction>(*this, m_vehicle);
    CompleteRotors();
}

CPfxAirPlane::CPfxAirPlane(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                           std::shared_ptr<NPlatform::CPhysicsBody> chassis, const CPropertyContainer& setup,
                           std::shared_ptr<hkBoyancy> floating)
    : CPfxHelicopter(SAirplaneTag{}, system, std::move(cache), std::move(chassis), setup, std::move(floating))
{
}

// The step action was given this instance and its vehicle, so it leaves the world and is destroyed
// before the vehicle pointer is dropped.
CPfxHelicopter::~CPfxHelicopter()
{
    CPfxHelicopter::RemoveFromWorld();
    m_stepAction.reset();
    m_vehicle.reset();
}

// Acts on exactly two rotors and leaves three, so cloning a clone does not add a fourth. Missing
// direction or position entries stop it before anything is changed.
void CPfxHelicopter::CompleteRotors()
{
    if (!m_vehicle || !m_vehicle->RotorComponent || m_vehicle->RotorComponent->NumRotors != 2)
        return;
    pfxRotor& r = *m_vehicle->RotorComponent;
    if (r.DirectionCS.size() < 2 || r.PositionCS.size() < 2)
        return;
    // The tail rotor's twin on the other side of the centre of mass, pushing the other way.
    CVector3f centre;
    if (const auto& body = GetRigidBody())
    {
        const NPlatform::SPhysicsVector c = body->GetCenterOfMassLocal();
        centre = CVector3f(c.x, c.y, c.z);
    }
    // Duplicates entry 1, the tail rotor, at the end of an array; with two entries the copy lands
    // at index 2. Every per-rotor array has to grow, or the new NumRotors would index past the
    // shorter ones. An array with fewer than two entries is left alone.
    const auto append = [](auto& array) {
        if (array.size() >= 2)
            array.push_back(array[1]);
    };
    append(r.DirectionCS);
    append(r.PositionCS);
    append(r.GraphicsOffsetCS);
    append(r.Torque);
    append(r.RotationSpeed);
    append(r.RotorDoesSteer);
    append(r.RotorRotationCS);
    append(r.BlurRotationCS);
    append(r.AxelRotationCS);
    append(r.RotorAxisCS);
    append(r.RotorTransformation);
    append(r.BlurTransformation);
    append(r.AxelTransformation);
    append(r.CombinedRotation);
    r.DirectionCS[2] = -r.DirectionCS[1];
    // Mirrors the point through the centre of mass: a centre at 0.5 and a tail rotor at 2 give 2 *
    // 0.5 - 2 = -1. With equal strength, a reversed push at the mirrored point turns the body the
    // same way, while the two sideways pushes cancel.
    r.PositionCS[2] = centre * 2.0f - r.PositionCS[1];
    r.NumRotors = 3;
}

bool CPfxHelicopter::IsStepActionInWorld() const { return m_stepAction && m_stepAction->IsInWorld(); }

void CPfxHelicopter::AddToWorld()
{
    if (GetSystem().QueueAddToWorld(*this))
        return;
    const auto& body = GetRigidBody();
    // Counted only on the way in, so repeated calls do not raise the number twice. RemoveFromWorld
    // lowers it under the matching test, and the two must be changed together.
    if (body && !body->IsInWorld())
        ++GetSystem().VehicleCount();
    CPfxRigidBody::AddToWorld(); // the chassis only: breakable parts stay out
    // The state is asked again because the base call decides whether the chassis really entered;
    // the action does not run without it.
    if (body && body->IsInWorld() && m_stepAction && !m_stepAction->IsInWorld())
        m_stepAction->AddToWorld(GetSystem().GetWorld());
}

// Every step is guarded, so calling this twice does no harm, and the destructor relies on that.
// The chassis state is taken once at the top, so the count and the final removal agree. The action
// and the phantom leave before the chassis they belong to.
void CPfxHelicopter::RemoveFromWorld()
{
    const auto& body = GetRigidBody();
    const bool chassisIn = body && body->IsInWorld();
    if (chassisIn)
        --GetSystem().VehicleCount();
    if (m_stepAction && m_stepAction->IsInWorld())
        m_stepAction->RemoveFromWorld();
    if (m_vehicle && m_vehicle->GetPhantom() && m_vehicle->GetPhantom()->IsInWorld())
        m_vehicle->GetPhantom()->RemoveFromWorld();
    if (chassisIn)
        CPfxRigidBody::RemoveFromWorld(); // with the count of dynamic bodies
}

bool CPfxHelicopter::IsInWater() const
{
    const std::shared_ptr<hkBoyancy>& boyancy = GetBoyancy(); // a floating chassis' model
    return boyancy && boyancy->IsInWater();
}

void CPfxHelicopter::OnEnter()
{
    CPfxCustomVehicle::OnEnter();
    if (m_vehicle && m_vehicle->EngineComponent)
        m_vehicle->EngineComponent->TurnedOff = false;
}

// Stores raw input only; the torque code reads the component's Output, which is not written here.
// Yaw is stored with its sign flipped, so code that reads Input.Yaw directly must allow for that.
void CPfxHelicopter::SetSteering(float x, float y, float yaw)
{
    if (!m_vehicle || !m_vehicle->SteeringComponent)
        return;
    pfxSteeringSValues& input = m_vehicle->SteeringComponent->Input;
    input.X = x;
    input.Y = y;
    input.Yaw = -yaw;
}

// The sign is flipped here and again by the subtraction in OnPhysicsStep: a value of 1 is stored
// as -1, and there it raises the trust.
void CPfxHelicopter::SetAccelerator(float value)
{
    if (m_vehicle && m_vehicle->EngineComponent)
        m_vehicle->EngineComponent->Input.Acceleration = -value;
}

void CPfxHelicopter::OnPhysicsStep(float dt)
{
    if (!m_vehicle || !m_vehicle->EngineComponent || !m_vehicle->SteeringComponent ||
        !m_vehicle->RotorComponent)
        return;
    const pfxEngine& engine = *m_vehicle->EngineComponent;
    // Looks ahead to the trust at the end of this step without storing it: trust 50, acceleration
    // 10, dt 0.02 and a stored input of -1 give 50.2.
    const float b = engine.Trust - engine.MaxTrustAcceleration * dt * engine.Input.Acceleration;
    // Keeps the divisor at least 1 in size and preserves its sign: 0.3 becomes 1, -0.3 becomes -1
    // and 0 becomes 1. Without this, torque would grow without limit as trust nears zero.
    const float bounded = std::fabs(b) >= 1.0f ? b : (b >= 0.0f ? 1.0f : -1.0f);
    const float m = GetMass();
    pfxRotor& rotor = *m_vehicle->RotorComponent;
    const int n = std::min<int>(rotor.NumRotors, static_cast<int>(rotor.Torque.size()));
    // Rotor 0 is skipped and the others share the yaw. Mass 2000, Output.Yaw 3, three rotors and a
    // divisor of 60 give 2000 * 3 / (2 * 60) = 50 each. With a single rotor the loop does not run,
    // so the division by NumRotors - 1 is not reached with zero.
    for (int i = 1; i < n; ++i)
        rotor.Torque[static_cast<size_t>(i)] = m * m_vehicle->SteeringComponent->Output.Yaw /
                                               (static_cast<float>(rotor.NumRotors - 1) * bounded);
}

// Replaces the helicopter's torque step; rotor torque is not touched here. The flag is worked out
// afresh at each step and needs both an idle engine and a nearly still body: trust 0.5 and
// velocity (0.3, 0, 0.4), speed 0.5, set it, while speed 1 clears it.
void CPfxAirPlane::OnPhysicsStep(float dt)
{
    (void)dt;
    const auto& vehicle = GetAirVehicle();
    const auto& body = GetRigidBody();
    if (!vehicle || !vehicle->EngineComponent || !body)
        return;
    const pfxEngine& engine = *vehicle->EngineComponent;
    const bool idle = engine.Trust == engine.MinTrust || std::fabs(engine.Trust) < 1.0f;
    const NPlatform::SPhysicsVector v = body->GetLinearVelocity();
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    vehicle->UseExtraForce = idle && speed < 0.8f;
}

// The base call stores the new input but leaves Output alone, so the surfaces below are set from
// the steering result as it stands at this moment.
void CPfxAirPlane::SetSteering(float x, float y, float yaw)
{
    CPfxHelicopter::SetSteering(x, y, yaw);
    const auto& vehicle = GetAirVehicle();
    if (!vehicle || !vehicle->SteeringComponent)
        return;
    const pfxSteeringSValues& out = vehicle->SteeringComponent->Output;
    // Surfaces 0 and 1 get opposite signs to roll the plane, and surface 2 takes pitch: Output.X
    // 0.2 gives -0.2 and 0.2. The order of the parts in the description therefore matters, and
    // with fewer than three surfaces none is changed.
    if (auto& wings = vehicle->AerodynamicComponent; wings && wings->Modifier.size() >= 3)
    {
        wings->Modifier[0] = -out.X;
        wings->Modifier[1] = out.X;
        wings->Modifier[2] = -out.Y;
    }
    if (auto& rudder = vehicle->RudderComponent; rudder && !rudder->RotateAngle.empty())
        rudder->RotateAngle[0] = -out.Yaw;
}

// A one-way transfer despite the name: this vehicle takes the other's mass, rotors, wheel data, AI
// data and extra forces, and the other is only read. Engine, steering and aerodynamic settings
// stay its own. The checks come before the first write, so a refused call changes nothing.
void CPfxHelicopter::ExchangePhysics(IPfxInstance& other)
{
    auto* heli = dynamic_cast<CPfxHelicopter*>(&other);
    if (!other.IsOfType(E_PFX_HELICOPTER) || !heli || heli == this || !m_vehicle || !heli->m_vehicle)
        return;
    hkAirVehicle& mine = *m_vehicle;
    const hkAirVehicle& theirs = *heli->m_vehicle;
    if (!mine.EngineComponent || !theirs.RotorComponent || !theirs.Data)
        return;
    const bool wasRunning = !mine.EngineComponent->TurnedOff;
    const float trust = mine.EngineComponent->Trust;

    const auto& body = GetRigidBody();
    if (const auto& otherBody = heli->GetRigidBody(); body && otherBody)
    {
        body->SetMass(otherBody->GetMass(), false);
        body->SetLocalInertia(otherBody->GetLocalInertia());
        body->SetCenterOfMassLocal(otherBody->GetCenterOfMassLocal());
    }

    // Each rotor's picture stays where it was relative to its own rotor.
    std::vector<CVector3f> offsets;
    // Must run before AssignRotor overwrites the positions. Position plus offset stays the same:
    // own position 5 and offset 1 against a new position of 4 give offset 2, and 4 + 2 is still 6.
    // A rotor without a counterpart keeps its offset unchanged.
    if (mine.RotorComponent)
    {
        const pfxRotor& own = *mine.RotorComponent;
        for (size_t i = 0; i < own.GraphicsOffsetCS.size() && i < own.PositionCS.size(); ++i)
            offsets.push_back(i < theirs.RotorComponent->PositionCS.size()
                                  ? own.GraphicsOffsetCS[i] +
                                        (own.PositionCS[i] - theirs.RotorComponent->PositionCS[i])
                                  : own.GraphicsOffsetCS[i]);
    }
    NVehicleParts::AssignRotor(mine.RotorComponent, *theirs.RotorComponent);
    // Rotors this vehicle did not have keep the other's offsets, so that every rotor has one.
    for (size_t i = offsets.size(); i < mine.RotorComponent->GraphicsOffsetCS.size(); ++i)
        offsets.push_back(mine.RotorComponent->GraphicsOffsetCS[i]);
    mine.RotorComponent->GraphicsOffsetCS = offsets;

    // Axle and radius are set aside because the assignment below overwrites the wheel list. They
    // go back by index as far as both lists reach, so additional wheels from the other vehicle
    // keep its values.
    std::vector<std::pair<int32_t, float>> kept;
    if (mine.Data)
        for (const NPlatform::SVehicleWheelParams& w : mine.Data->wheelParams)
            kept.emplace_back(w.axle, w.radius);
    NVehicleParts::AssignAirVehicleData(mine.Data, *theirs.Data);
    for (size_t i = 0; i < kept.size() && i < mine.Data->wheelParams.size(); ++i)
    {
        mine.Data->wheelParams[i].axle = kept[i].first;
        mine.Data->wheelParams[i].radius = kept[i].second;
    }
    mine.wheelsInfo = theirs.wheelsInfo;
    if (heli->GetAiData())
    {
        // Works on a local pointer that AssignAiData may fill or replace, then stores the result,
        // so this also serves a vehicle that had no AI data.
        std::shared_ptr<pfxAiData> ai = GetAiData();
        NVehicleParts::AssignAiData(ai, *heli->GetAiData());
        SetAiData(std::move(ai));
    }
    mine.ChassiMass = theirs.ChassiMass;
    mine.ExtraForwardForce = theirs.ExtraForwardForce;
    mine.ExtraSideForce = theirs.ExtraSideForce;
    mine.ForwardForceAmount = theirs.ForwardForceAmount;
    mine.SideForceAmount = theirs.SideForceAmount;

    // The parts must point at this vehicle and not at the one the values came from. Components are
    // optional here, hence the null test.
    for (pfxVehicleComponent* c : std::initializer_list<pfxVehicleComponent*>{
             mine.EngineComponent.get(), mine.SteeringComponent.get(), mine.RotorComponent.get(),
             mine.AerodynamicComponent.get(), mine.RudderComponent.get()})
        if (c)
            c->SetOwner(&mine);
    if (mine.SuspensionComponent)
        mine.SuspensionComponent->Vehicle = &mine;
    if (wasRunning)
        mine.EngineComponent->TurnedOff = false;
    // Puts back the trust noted at the start, so an exchange in flight does not change the
    // engine's push.
    mine.EngineComponent->Trust = trust;
}

// Shared by both Clone methods. The AI data is copied, not shared, so a later ExchangePhysics on
// the clone does not write into the original's.
void CPfxHelicopter::FinishClone(CPfxHelicopter& clone) const
{
    CopyBaseTo(clone);
    CopyBoyancyTo(clone);
    clone.CopyPartsFrom(*this);
    if (GetAiData())
        clone.SetAiData(GetAiData()->Copy());
}

std::shared_ptr<IPfxInstance> CPfxHelicopter::Clone(const CMatrix4f& transform) const
{
    PROFILE_SCOPE("CPfxHelicopter::Clone", "HAVOK");
    if (!m_vehicle || !m_vehicle->ChassiMotionState)
        return nullptr;
    std::shared_ptr<hkAirVehicle> copy = m_vehicle->Copy(NVehicleMath::ToLayer(transform));
    if (!copy || !copy->ChassiMotionState)
        return nullptr;
    // Taken out before copy is moved from: in the call below the argument order is unspecified,
    // and reading the chassis from a moved pointer could give a null dereference.
    std::shared_ptr<NPlatform::CPhysicsBody> chassis = copy->ChassiMotionState;
    auto clone =
        MakePfxInstance<CPfxHelicopter>(GetSystem(), GetDataCache(), std::move(copy), std::move(chassis));
    FinishClone(*clone);
    return clone;
}

// Repeats the helicopter's steps with its own type, because the inherited Clone would create a
// CPfxHelicopter and lose the airplane's step and steering. It returns null when there is no
// vehicle or chassis to copy.
std::shared_ptr<IPfxInstance> CPfxAirPlane::Clone(const CMatrix4f& transform) const
{
    PROFILE_SCOPE("CPfxAirPlane::Clone", "HAVOK");
    const auto& vehicle = GetAirVehicle();
    if (!vehicle || !vehicle->ChassiMotionState)
        return nullptr;
    std::shared_ptr<hkAirVehicle> copy = vehicle->Copy(NVehicleMath::ToLayer(transform));
    if (!copy || !copy->ChassiMotionState)
        return nullptr;
    std::shared_ptr<NPlatform::CPhysicsBody> chassis = copy->ChassiMotionState;
    auto clone =
        MakePfxInstance<CPfxAirPlane>(GetSystem(), GetDataCache(), std::move(copy), std::move(chassis));
    FinishClone(*clone);
    return clone;
}
