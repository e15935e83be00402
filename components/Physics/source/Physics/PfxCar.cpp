/*
 * Implements the drivable car: its vehicle simulation, wheel contact with the ground, per-step
 * forces, and the copying and swapping of its physics. Wheel contacts store a ground material per
 * wheel in the car, and the vehicle instance looks that material up again to find its friction
 * factors; both reach the car through the chassis body. Body, wheel phantom, vehicle and step
 * action enter and leave the world together. Input goes into a driver status that the vehicle owns
 * and the car reaches by raw pointer, so that pointer must follow the vehicle's status object.
 */
#include "Physics/PfxCar.h"

#include "Base/Debug.h"
#include "GameSystem/World/GameMaterial.h"
#include "Physics/MorphMeshShape.h"
#include "Physics/PfxLandVehicleParts.h"
#include "Physics/PfxVehicleParts.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/VehicleSetup.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Stands in when the system has no material manager. It has static lifetime, so the reference that
// GetWheelMaterial returns stays valid.
const SPfxMaterial kBuiltInMaterial{};

// The number of bytes copied is that of the physics transform, so the engine matrix must share its
// element layout.
NPlatform::SPhysicsTransform ToLayer(const CMatrix4f& m)
{
    NPlatform::SPhysicsTransform t;
    std::memcpy(t.m, m.m, sizeof t.m);
    return t;
}

// Applies the rotation part alone and leaves out the translation, as suits directions. The vector
// (0, 0, 1) gives elements 8, 9 and 10 of the matrix.
NPlatform::SPhysicsVector Rotate(const NPlatform::SPhysicsTransform& t, const NPlatform::SPhysicsVector& v)
{
    return {v.x * t.m[0] + v.y * t.m[4] + v.z * t.m[8], v.x * t.m[1] + v.y * t.m[5] + v.z * t.m[9],
            v.x * t.m[2] + v.y * t.m[6] + v.z * t.m[10]};
}

// The car whose chassis the vehicle drives, while it lives.
CPfxCar* OwnerCar(const NPlatform::CPhysicsVehicle& vehicle)
{
    // Null when the chassis has no instance or belongs to something other than a CPfxCar, so
    // callers have to test the result.
    return dynamic_cast<CPfxCar*>(GetPfxInstance(vehicle.GetChassis().get()));
}

// Reads what CollideCallback last stored for the wheel. Material 0 is the answer before the first
// contact, without a car, or for an index out of range.
int32_t WheelMaterialOf(const NPlatform::CPhysicsVehicle& vehicle, int wheel)
{
    const CPfxCar* car = OwnerCar(vehicle);
    if (!car || wheel < 0 || static_cast<size_t>(wheel) >= car->GetWheelMaterials().size())
        return 0;
    return car->GetWheelMaterials()[static_cast<size_t>(wheel)];
}

// A vehicle with another kind of wheel collide, or none, counts as friction type 0.
int FrictionTypeOf(const NPlatform::CPhysicsVehicle& vehicle)
{
    const auto* collide = dynamic_cast<const hkCustomFrictionWheelCollidable*>(vehicle.m_wheelCollide.get());
    return collide ? collide->GetFrictionType() : 0;
}
} // namespace

// Ids are signed here but unsigned in the manager, so a negative id reaches it as a very large
// number.
const SPfxMaterial& GetWheelMaterial(const CPhysicsSystem& system, int32_t id)
{
    const CPhysicsSystem::IPfxMaterialManager* materials = system.GetMaterialManager();
    return materials ? materials->GetMaterial(static_cast<uint32_t>(id)) : kBuiltInMaterial;
}

// Builds a default rear-driven car sized to the chassis box. Wheels 0 and 1 are at the front (+z)
// and steer; wheels 2 and 3 carry half the torque each and the handbrake. Even wheels sit at -x,
// odd ones at +x. For half extents (1, 0.5, 2), wheel 3 has its hardpoint at (1, -0.25, -1.6).
SPfxVehicleInstanceRecord MakeFourWheelCarRecord(const NPlatform::SPhysicsVector& halfExtents)
{
    using namespace NPlatform;
    constexpr int kWheels = 4;
    SPfxVehicleInstanceRecord car;
    car.data.numWheels = kWheels;
    car.data.numWheelsPerAxle = {2, 2};
    car.data.frictionDescription = {{0.0f, 1.0f, 2}, {0.0f, 1.0f, 2}};
    for (int w = 0; w < kWheels; ++w)
    {
        // The per-wheel lists are filled in step, one entry per pass, so that an index means the
        // same wheel in each of them.
        const bool front = w < 2;
        SVehicleWheelParams wheel;
        wheel.radius = 0.35f;
        wheel.axle = front ? 0 : 1;
        car.data.wheelParams.push_back(wheel);
        SVehicleSuspension::SWheel s;
        s.hardpointChassisSpace = {w % 2 == 0 ? -halfExtents.x : halfExtents.x, -halfExtents.y * 0.5f,
                                   front ? halfExtents.z * 0.8f : -halfExtents.z * 0.8f};
        car.suspension.wheelParams.push_back(s);
        car.suspension.wheelSpringParams.push_back({});
        car.steering.doesWheelSteer.push_back(front ? 1 : 0);
        car.transmission.wheelsTorqueRatio.push_back(front ? 0.0f : 0.5f);
        SVehicleBrake::SWheel b;
        b.isConnectedToHandbrake = !front;
        car.brake.wheelBrakingProperties.push_back(b);
    }
    return car;
}

// Gives the vehicle parts of its own, copied from the default record, and returns null without a
// chassis. The vehicle and its phantom are not added to a world here.
std::shared_ptr<hkCustomVehicleInstance> CreateFourWheelVehicle(CPhysicsSystem& system,
                                                                std::shared_ptr<NPlatform::CPhysicsBody> chassis,
                                                                const NPlatform::SPhysicsVector& halfExtents)
{
    using namespace NPlatform;
    if (!chassis)
        return nullptr;
    const SPfxVehicleInstanceRecord car = MakeFourWheelCarRecord(halfExtents);
    auto vehicle = std::make_shared<hkCustomVehicleInstance>(system, chassis);
    vehicle->m_data = std::make_shared<SVehicleData>(car.data);
    vehicle->m_suspension = std::make_shared<SVehicleSuspension>(car.suspension);
    vehicle->m_steering = std::make_shared<SVehicleSteering>(car.steering);
    vehicle->m_transmission = std::make_shared<SVehicleTransmission>(car.transmission);
    vehicle->m_brake = std::make_shared<SVehicleBrake>(car.brake);
    vehicle->m_driverInput = std::make_shared<SVehicleDriverInput>(car.driverInput);
    vehicle->m_engine = std::make_shared<SVehicleEngine>(car.engine);
    vehicle->m_aerodynamics = std::make_shared<SVehicleAerodynamics>(car.aerodynamics);
    vehicle->m_velocityDamper = std::make_shared<SVehicleVelocityDamper>(car.velocityDamper);
    vehicle->m_deviceStatus = std::make_shared<SVehicleDriverStatus>();
    auto collide = std::make_shared<hkCustomFrictionWheelCollidable>(system);
    const SPhysicsVector p = chassis->GetTransform().GetPosition();
    // The phantom covers the chassis box plus one unit below it, to reach the ground under the
    // wheels. At height 2 with a half height of 0.5 it spans 0.5 to 2.5. The box is built from the
    // position alone, without the chassis rotation.
    collide->SetPhantom(CPhysicsGhost::CreateAabb(
        {p.x - halfExtents.x, p.y - halfExtents.y - 1.0f, p.z - halfExtents.z},
        {p.x + halfExtents.x, p.y + halfExtents.y, p.z + halfExtents.z}));
    vehicle->m_wheelCollide = std::move(collide);
    // Comes last, once the parts it may read are in place.
    vehicle->Init();
    return vehicle;
}

// ---------------------------------------------------------------------------
// Vehicle instance

void hkCustomVehicleInstance::OnEngineTorqueStored()
{
    // The RPM keeps the engine's value; only the torque of this one step goes.
    if (m_torqueCut.exchange(false, std::memory_order_acq_rel))
        m_torque = 0.0f;
}

// The friction table has three groups of four, one slot per friction type: friction at 0 to 3,
// maximum friction at 4 to 7, viscosity at 8 to 11. Type 2 therefore reads entries 2, 6 and 10.
// The type is clamped again here to keep the index inside its group.
void hkCustomVehicleInstance::GetWheelFrictionFactors(int wheel, float& friction, float& maxFriction,
                                                      float& viscosity) const
{
    const SPfxMaterial& record = GetWheelMaterial(m_system, WheelMaterialOf(*this, wheel));
    const int t = std::clamp(FrictionTypeOf(*this), 0, hkCustomFrictionWheelCollidable::kFrictionTypes - 1);
    friction = record.wheelFriction[t];
    maxFriction = record.wheelFriction[4 + t];
    viscosity = record.wheelFriction[8 + t];
}

std::unique_ptr<NPlatform::CPhysicsVehicle>
hkCustomVehicleInstance::Clone(std::shared_ptr<NPlatform::CPhysicsBody> chassis,
                               std::shared_ptr<NPlatform::CPhysicsGhost> phantom) const
{
    auto copy = std::make_unique<hkCustomVehicleInstance>(m_system, std::move(chassis));
    // Base state is copied first, then the statements below replace the parts that a car must own.
    copy->CopyStateFrom(*this);
    // A torque cut still pending on the source is carried over; it is loaded rather than
    // exchanged, so the source keeps its request too.
    copy->m_torqueCut.store(m_torqueCut.load(std::memory_order_acquire), std::memory_order_release);
    // What a car changes alone is its own; engine, brake, suspension, input,
    // aerodynamics and damper stay shared with the prototype.
    if (m_wheelCollide)
        copy->m_wheelCollide = m_wheelCollide->Clone(std::move(phantom));
    if (m_deviceStatus)
        copy->m_deviceStatus = m_deviceStatus->Clone();
    if (m_data)
        copy->m_data = NVehicleParts::CopyVehicleData(*m_data);
    // The velocity transmission is tested first because it is also a plain transmission and would
    // match the general case below.
    if (const auto* velocity = dynamic_cast<const hkVelocityTransmission*>(m_transmission.get()))
        copy->m_transmission = NVehicleParts::CopyVelocityTransmission(*velocity);
    else if (m_transmission)
        copy->m_transmission = NVehicleParts::CopyTransmission(*m_transmission);
    if (m_steering)
    {
        copy->m_steering = std::make_shared<NPlatform::SVehicleSteering>();
        NVehicleParts::AssignSteering(copy->m_steering, *m_steering);
    }
    return copy;
}

// ---------------------------------------------------------------------------
// Wheel collide

void hkCustomFrictionWheelCollidable::SetFrictionType(int32_t type)
{
    // An out-of-range type is reported and pulled to the nearest end: 7 becomes 3 and -2 becomes
    // 0.
    const int32_t clamped = std::clamp(type, 0, kFrictionTypes - 1);
    if (clamped != type)
        DebugPrintf("hkCustomFrictionWheelCollidable: friction type %d is out of 0..3; %d is used\n", type,
                    clamped);
    m_frictionType = clamped;
}

// Finds the material under a wheel, stores it in the car for GetWheelFrictionFactors and returns
// its friction. The material normally comes from the user word of the shape leaf that was hit;
// without a leaf it is 0.
void hkCustomFrictionWheelCollidable::CollideCallback(NPlatform::CPhysicsVehicle& vehicle, int wheel,
                                                      const NPlatform::SVehicleWheelHit& hit, float& friction)
{
    CPfxCar* car = OwnerCar(vehicle);
    // The layer's ray already walked containers down to the leaf it met.
    int32_t material = hit.leaf ? static_cast<int32_t>(hit.leaf->GetUserWord()) : 0;
    // On a height field the material varies with position, so the manager is asked about the
    // contact point instead of the leaf.
    if (const IPfxInstance* ground = GetPfxInstance(hit.object);
        ground && ground->GetType() == E_PFX_HEIGHT_FIELD && m_system.GetMaterialManager())
    {
        // Physics positions are relative to the system's origin; adding it gives the world
        // position the manager expects.
        const CVector3f at = CVector3f(hit.position.x, hit.position.y, hit.position.z) + m_system.GetOrigin();
        material = m_system.GetMaterialManager()->GetMaterialAt(at);
    }
    if (car && wheel >= 0 && static_cast<size_t>(wheel) < car->GetWheelMaterials().size())
        car->GetWheelMaterials()[static_cast<size_t>(wheel)] = material;
    friction = GetWheelMaterial(m_system, material).friction;
    // The override changes the friction alone. The material stored above remains the real one, so
    // the other friction factors still follow the ground.
    if (HasFrictionOverride())
        friction = m_frictionOverride;
}

// The caller supplies the phantom, since the copy needs one that follows its own car; it may be
// null.
std::unique_ptr<NPlatform::CPhysicsWheelCollide>
hkCustomFrictionWheelCollidable::Clone(std::shared_ptr<NPlatform::CPhysicsGhost> phantom) const
{
    auto copy = std::make_unique<hkCustomFrictionWheelCollidable>(m_system);
    copy->SetPhantom(std::move(phantom));
    copy->SetFilterWord(GetFilterWord());
    copy->SetAlreadyUsed(true);
    return copy;
}

// ---------------------------------------------------------------------------
// Car

// Runs the car once per physics step; each car makes its own.
class CPfxCar::CCustomCallbackAction final : public NPlatform::CPhysicsAction
{
public:
    // Holds a plain reference to the car, so the action must be out of the world and destroyed
    // before the car is.
    explicit CCustomCallbackAction(CPfxCar& owner) : m_owner(owner) {}
    void Apply(float dt) override { m_owner.OnPhysicsStep(dt); }

private:
    CPfxCar& m_owner;
};

// Converts engine speed to road speed: divide by the gear ratio, turn revolutions per minute into
// radians per second, multiply by the wheel radius, then go from m/s to km/h. At 6000 rpm, ratio 4
// and radius 0.35 that is 1500 rpm, 157 rad/s, 54.95 m/s and about 198 km/h. A zero ratio gives 0
// instead of dividing.
float CPfxCar::CalcMaxSpeed(float maxRpm, float primaryRatio, float wheelRadius)
{
    if (primaryRatio == 0.0f)
        return 0.0f;
    return maxRpm / primaryRatio * 6.28f / 60.0f * wheelRadius * 3.6f;
}

CPfxCar::CPfxCar(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                 std::shared_ptr<NPlatform::CPhysicsVehicle> instance, std::shared_ptr<NPlatform::CPhysicsBody> chassis,
                 bool wheelZones)
    : CPfxVehicle(system, std::move(chassis), std::move(cache)), m_instance(std::move(instance))
{
    // Without a vehicle the car stays a bare body: there is no driver status, step action or wheel
    // material list, and the methods below test for that.
    if (!m_instance)
        return;
    NPlatform::CPhysicsVehicle& vehicle = *m_instance;
    if (vehicle.m_wheelCollide && vehicle.m_wheelCollide->GetPhantom())
        vehicle.m_wheelCollide->GetPhantom()->SetFilterWord(kWheelPhantomFilter);
    // The input setters write through m_deviceStatus, so a vehicle that comes without a status
    // gets one. The vehicle keeps ownership.
    if (!vehicle.m_deviceStatus)
        vehicle.m_deviceStatus = std::make_shared<NPlatform::SVehicleDriverStatus>();
    m_deviceStatus = vehicle.m_deviceStatus.get();
    m_deviceStatus->positionX = 0.0f;
    m_deviceStatus->positionY = 0.0f;
    m_deviceStatus->handbrakeButton = false;
    if (vehicle.m_data)
        for (NPlatform::SVehicleWheelParams& wheel : vehicle.m_data->wheelParams)
            wheel.slipAngle = 0.0f;
    if (wheelZones)
        CreateWheelZones();
    // The first wheel's radius stands for the whole car. ExchangePhysics later uses this speed to
    // choose a gear ratio.
    if (vehicle.m_engine && vehicle.m_transmission && vehicle.m_data && !vehicle.m_data->wheelParams.empty())
        m_maxSpeed = CalcMaxSpeed(vehicle.m_engine->maxRpm, vehicle.m_transmission->primaryTransmissionRatio,
                                  vehicle.m_data->wheelParams[0].radius);
    if (const auto& body = GetRigidBody())
    {
        const NPlatform::SPhysicsVector c = body->GetCenterOfMassLocal();
        m_initialCenterOfMass = CVector3f(c.x, c.y, c.z);
    }
    m_stepAction = std::make_unique<CCustomCallbackAction>(*this);
    // One entry per wheel, starting at material 0. The lower bound keeps a negative count from
    // turning into a huge size.
    m_wheelMaterials.assign(static_cast<size_t>(std::max(0, vehicle.GetWheelCount())), 0);
    // The wheel rays would otherwise be able to hit the car's own chassis.
    if (vehicle.m_wheelCollide)
        vehicle.m_wheelCollide->SetIgnoredBody(vehicle.GetChassis().get());
}

CPfxCar::~CPfxCar()
{
    // Everything leaves the world before the action and the vehicle are freed, because the action
    // refers back to this car. Inside a destructor this call resolves to CPfxCar's own version.
    RemoveFromWorld();
    m_stepAction.reset();
    m_instance.reset();
}

// The car counts as present when both the chassis and the wheel phantom are in the world; without
// a phantom the answer is false.
bool CPfxCar::IsInWorld() const
{
    if (!CPfxVehicle::IsInWorld() || !m_instance || !m_instance->m_wheelCollide)
        return false;
    const auto& phantom = m_instance->m_wheelCollide->GetPhantom();
    return phantom && phantom->IsInWorld();
}

bool CPfxCar::IsStepActionInWorld() const { return m_stepAction && m_stepAction->IsInWorld(); }

void CPfxCar::AddToWorld()
{
    CPfxVehicle::AddToWorld();
    if (!CPfxVehicle::IsInWorld() || !m_instance)
        return; // queued: this runs again at the flush
    // The chassis is in the world by now. Each piece is tested before it is added, so running this
    // again after a queued add does not insert anything twice.
    NPlatform::CPhysicsWorld& world = GetSystem().GetWorld();
    if (m_instance->m_wheelCollide)
        if (const auto& phantom = m_instance->m_wheelCollide->GetPhantom(); phantom && !phantom->IsInWorld())
            world.Add(phantom);
    if (!m_instance->IsInWorld())
        m_instance->AddToWorld(world);
    if (m_stepAction && !m_stepAction->IsInWorld())
        m_stepAction->AddToWorld(world);
}

// The vehicle and the step action go first, as both work on the chassis and the wheels; the
// phantom and finally the body follow. The tests make a second call harmless.
void CPfxCar::RemoveFromWorld()
{
    if (m_instance && m_instance->IsInWorld())
        m_instance->RemoveFromWorld();
    if (m_stepAction && m_stepAction->IsInWorld())
        m_stepAction->RemoveFromWorld();
    if (m_instance && m_instance->m_wheelCollide)
        if (const auto& phantom = m_instance->m_wheelCollide->GetPhantom(); phantom && phantom->IsInWorld())
            phantom->GetWorld()->Remove(*phantom);
    CPfxVehicle::RemoveFromWorld();
}

// The driver status uses the opposite sign: a steering value of 1 is stored as -1. SetAccelerator
// does the same on the other axis.
void CPfxCar::SetSteering(float value)
{
    if (m_deviceStatus)
        m_deviceStatus->positionX = -value;
}

void CPfxCar::SetAccelerator(float value)
{
    if (m_deviceStatus)
        m_deviceStatus->positionY = -value;
}

void CPfxCar::ToggleHandbrake()
{
    if (m_deviceStatus)
        m_deviceStatus->handbrakeButton = !m_deviceStatus->handbrakeButton;
}

void CPfxCar::CutEngineTorque()
{
    // A vehicle of the plain kind has no torque cut: nothing happens there.
    if (auto* custom = dynamic_cast<hkCustomVehicleInstance*>(m_instance.get()))
        custom->RequestTorqueCut();
}

// Places one damage zone at each wheel's hardpoint with that wheel's radius. Nothing is created
// without vehicle data, suspension or wheels.
void CPfxCar::CreateWheelZones()
{
    if (!m_instance || !m_instance->m_data || !m_instance->m_suspension)
        return;
    const int n = m_instance->GetWheelCount();
    if (n < 1)
        return;
    // Both arrays are sized to the wheel count passed along with them. A wheel missing from the
    // suspension or data list keeps its initial centre or a radius of 0.
    std::vector<CVector3f> centres(static_cast<size_t>(n));
    std::vector<float> radii(static_cast<size_t>(n), 0.0f);
    for (size_t i = 0; i < centres.size(); ++i)
    {
        if (i < m_instance->m_suspension->wheelParams.size())
        {
            const NPlatform::SPhysicsVector& h = m_instance->m_suspension->wheelParams[i].hardpointChassisSpace;
            centres[i] = CVector3f(h.x, h.y, h.z);
        }
        if (i < m_instance->m_data->wheelParams.size())
            radii[i] = m_instance->m_data->wheelParams[i].radius;
    }
    CreateDamageZones(n, centres.data(), radii.data());
}

// Without a vehicle the outputs are filled from default-constructed values.
void CPfxCar::GetWheelTransform(int wheel, CVector3f& position, CMatrix4f& rotation) const
{
    NPlatform::SPhysicsVector p;
    NPlatform::SPhysicsTransform r;
    if (m_instance)
        m_instance->CalcWheelTransform(wheel, p, r);
    position = CVector3f(p.x, p.y, p.z);
    std::memcpy(rotation.m, r.m, sizeof r.m);
}

// Weakens the wheel whose zone was destroyed by scaling its radius and friction. The factors
// multiply, so with a radius factor of 0.8 a wheel of 0.35 drops to 0.28, and to 0.224 on a second
// call.
void CPfxCar::OnZoneDestroyed(int32_t wheel)
{
    if (!m_instance || !m_instance->m_data)
        return;
    // Data that still belongs to the loaded file is replaced by a private copy before it is
    // changed. The wheel list is fetched afterwards because this call may exchange the data
    // object.
    if (m_instance->m_data->inFile)
        NVehicleParts::MakeOwnVehicleData(m_instance->m_data);
    auto& wheels = m_instance->m_data->wheelParams;
    if (wheel < 0 || static_cast<size_t>(wheel) >= wheels.size())
        return;
    wheels[static_cast<size_t>(wheel)].radius *= m_radiusFactor;
    wheels[static_cast<size_t>(wheel)].friction *= m_frictionFactor;
}

// Updates the damage zones and then applies a turning force that grows with sideways sliding. It
// needs the body, the vehicle and its data.
void CPfxCar::OnPhysicsStep(float dt)
{
    const auto& body = GetRigidBody();
    if (!body || !m_instance || !m_instance->m_data)
        return;
    body->Activate();
    const NPlatform::SPhysicsVector v = body->GetLinearVelocity();
    body->SetLinearVelocity(v);
    UpdateDamageZones(*this);

    const NPlatform::SPhysicsTransform t = body->GetTransform();
    const NPlatform::SPhysicsVector f = Rotate(t, m_instance->m_data->chassisOrientation[1]);
    const NPlatform::SPhysicsVector r = Rotate(t, m_instance->m_data->chassisOrientation[2]);
    // Speed along the chassis's side axis, from the velocity read at the start of the step; its
    // sign tells the direction of the slide.
    const float sideways = v.x * r.x + v.y * r.y + v.z * r.z;
    // With no aerodynamics part both values are 0, which makes the impulse below 0 as well.
    const float density = m_instance->m_aerodynamics ? m_instance->m_aerodynamics->airDensity : 0.0f;
    const float area = m_instance->m_aerodynamics ? m_instance->m_aerodynamics->frontalArea : 0.0f;
    // The drag formula with the sign kept: multiplying the speed by its absolute value squares it
    // without losing the direction. At 10 sideways, density 1.2, area 2, yaw assist 1 and a step
    // of 0.02, the result is 100 * 1.2 * 0.02 = 2.4.
    const float impulse = std::fabs(sideways) * sideways * (density * 0.5f * m_yawAssist * area) * dt;
    const NPlatform::SPhysicsVector c = body->GetCenterOfMass();
    const NPlatform::SPhysicsVector push{r.x * impulse, r.y * impulse, r.z * impulse};
    body->Activate();
    // Equal and opposite impulses, two units behind and two units ahead of the centre of mass,
    // cancel as a push and leave a pure turn. The end ahead is pushed against the slide, the end
    // behind along with it.
    body->ApplyPointImpulse(push, {c.x - 2.0f * f.x, c.y - 2.0f * f.y, c.z - 2.0f * f.z});
    body->Activate();
    body->ApplyPointImpulse({-push.x, -push.y, -push.z}, {c.x + 2.0f * f.x, c.y + 2.0f * f.y, c.z + 2.0f * f.z});
}

// Takes over the other car's handling while this car keeps its own wheel axles, wheel radii and
// centre-of-mass height. Both must be cars with vehicle data and equal wheel counts; otherwise
// nothing changes.
void CPfxCar::ExchangePhysics(IPfxInstance& other)
{
    auto* car = dynamic_cast<CPfxCar*>(&other);
    if (!other.IsOfType(E_PFX_CAR) || !car || !car->m_instance || !m_instance || !m_instance->m_data ||
        !car->m_instance->m_data)
        return;
    NPlatform::CPhysicsVehicle& mine = *m_instance;
    const NPlatform::CPhysicsVehicle& theirs = *car->m_instance;
    if (mine.GetWheelCount() != theirs.GetWheelCount())
    {
        DebugPrintf("When exchanging the physics for something else in CPfxCar both instances must have the same "
                    "nr of wheels.\n");
        return;
    }
    const auto& body = GetRigidBody();
    const auto& otherBody = car->GetRigidBody();
    if (body && otherBody)
    {
        body->SetMass(otherBody->GetMass(), false);
        // Takes x and z from the other car and y from this one: (0.1, -0.3, 0.2) with an own
        // height of -0.5 becomes (0.1, -0.5, 0.2).
        NPlatform::SPhysicsVector centre = otherBody->GetCenterOfMassLocal();
        centre.y = body->GetCenterOfMassLocal().y;
        body->SetCenterOfMassLocal(centre);
    }
    // Axles and radii are saved before the whole data block is overwritten, then written back,
    // since they belong to this car's wheels.
    std::vector<std::pair<int32_t, float>> kept;
    for (const NPlatform::SVehicleWheelParams& w : mine.m_data->wheelParams)
        kept.emplace_back(w.axle, w.radius);
    NVehicleParts::AssignVehicleData(mine.m_data, *theirs.m_data);
    for (size_t i = 0; i < kept.size() && i < mine.m_data->wheelParams.size(); ++i)
    {
        mine.m_data->wheelParams[i].axle = kept[i].first;
        mine.m_data->wheelParams[i].radius = kept[i].second;
    }
    // A part the other car lacks is skipped, so this car's own part stays in use.
    if (theirs.m_driverInput)
        NVehicleParts::AssignDriverInput(mine.m_driverInput, *theirs.m_driverInput);
    if (theirs.m_steering)
        NVehicleParts::AssignSteering(mine.m_steering, *theirs.m_steering);
    if (theirs.m_engine)
        NVehicleParts::AssignEngine(mine.m_engine, *theirs.m_engine);
    if (theirs.m_transmission)
        NVehicleParts::AssignTransmission(mine.m_transmission, *theirs.m_transmission);
    if (theirs.m_brake)
        NVehicleParts::AssignBrake(mine.m_brake, *theirs.m_brake);
    if (theirs.m_aerodynamics)
        NVehicleParts::AssignAerodynamics(mine.m_aerodynamics, *theirs.m_aerodynamics);
    if (theirs.m_velocityDamper)
        NVehicleParts::AssignVelocityDamper(mine.m_velocityDamper, *theirs.m_velocityDamper);
    mine.m_wheelsInfo = theirs.m_wheelsInfo;
    if (car->GetAiData())
    {
        std::shared_ptr<pfxAiData> ai = GetAiData();
        NVehicleParts::AssignAiData(ai, *car->GetAiData());
        SetAiData(std::move(ai));
    }
    // Read again from the vehicle so that the raw pointer matches the status object it holds now.
    m_deviceStatus = mine.m_deviceStatus.get();

    // Tuned on top: harder brakes, more torque, a top gear that reaches this car's own top speed plus 10 per cent.
    if (mine.m_brake)
        for (auto& wheel : mine.m_brake->wheelBrakingProperties)
            wheel.maxBreakingTorque *= 10.0f;
    if (mine.m_engine)
        mine.m_engine->maxTorque *= 1.25f;
    // Inverts CalcMaxSpeed for the new engine and this car's radius. At 6000 rpm, radius 0.35 and
    // an old top speed of about 198 km/h, the target is about 218 km/h, or 1650 wheel rpm, so the
    // ratio becomes about 3.64. The radius and speed tests avoid a division by zero.
    if (mine.m_engine && mine.m_transmission && !mine.m_data->wheelParams.empty() &&
        mine.m_data->wheelParams[0].radius > 0.0f && m_maxSpeed > 0.0f)
        mine.m_transmission->primaryTransmissionRatio =
            mine.m_engine->maxRpm / ((m_maxSpeed * 1.1f / 3.6f / mine.m_data->wheelParams[0].radius) * 60.0f / 6.28f);
}

// Builds an independent car at the given transform: first the body, then its phantom, then the
// vehicle, and finally the wrapper. Null is returned when there is no body or vehicle, or when
// either copy fails.
std::shared_ptr<IPfxInstance> CPfxCar::Clone(const CMatrix4f& transform) const
{
    const auto& body = GetRigidBody();
    if (!body || !m_instance)
        return nullptr;
    std::shared_ptr<NPlatform::CPhysicsBody> chassis = body->Clone(ToLayer(transform));
    if (!chassis)
        return nullptr;
    // A different pointer coming back means the shape was copied for this car, and the new body
    // has to be switched to it; an unchanged pointer leaves the shape as it is.
    if (std::shared_ptr<NPlatform::CPhysicsShape> own = CloneMorphShape(chassis->GetShape()); own != chassis->GetShape())
        chassis->SetShape(std::move(own));
    std::shared_ptr<NPlatform::CPhysicsGhost> phantom;
    if (m_instance->m_wheelCollide && m_instance->m_wheelCollide->GetPhantom())
    {
        // The new phantom starts with the source's current box, not one moved to the new
        // transform.
        const NPlatform::SPhysicsBox box = m_instance->m_wheelCollide->GetPhantom()->GetAabb();
        phantom = NPlatform::CPhysicsGhost::CreateAabb(box.min, box.max);
    }
    std::shared_ptr<NPlatform::CPhysicsVehicle> instance = m_instance->Clone(chassis, std::move(phantom));
    if (!instance)
        return nullptr;
    // The ignored body must be the new chassis, so that the clone's wheels pass over their own car
    // and not the source's.
    if (instance->m_wheelCollide)
        instance->m_wheelCollide->SetIgnoredBody(chassis.get());
    for (NPlatform::SVehicleWheelInfo& wheel : instance->m_wheelsInfo)
        wheel.spinAxisChassisSpace = {1.0f, 0.0f, 0.0f};
    // The chassis and vehicle are moved in here, after their last use in this method. The data
    // cache is shared, which keeps the loaded memory alive for the clone.
    auto clone = MakePfxInstance<CPfxCar>(GetSystem(), GetDataCache(), std::move(instance), std::move(chassis));
    CopyBaseTo(*clone);
    CopyBoyancyTo(*clone);
    clone->CopyPartsFrom(*this);
    // The AI data is copied so that the clone holds an object of its own.
    if (GetAiData())
        clone->SetAiData(GetAiData()->Copy());
    clone->m_tuning = m_tuning;
    return clone;
}
