/*
 * Builds and drives a two-wheeled vehicle on top of the car class, kept upright by an angular
 * joint between the chassis and the physics system's fixed body. A bike comes either from a
 * property container, where defaults are set first and overrides read after, or from a vehicle
 * stored in a file, and both routes end in FinishConstruction. The joint is not made there but on
 * entering a world or when a rider gets on, and each physics step then turns its frames to the
 * heading and the wanted lean. A hard contact, or standing on an end, takes the joint away, and
 * m_constraint and m_fallen carry that state between the calls.
 */
#include "Physics/PfxMotorBike.h"

#include "Base/Debug.h"
#include "Base/Profiler.h"
#include "Physics/HavokCollisionListener.h"
#include "Physics/PfxLandVehicleParts.h"
#include "Physics/PfxVehicleParts.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/VehicleSetup.h"
#include "platform/Physics/PhysicsJoints.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
using NPlatform::SPhysicsVector;

uint32_t BikeKey(const char* text) { return CPropertyContainer::MakeKey(text); }

const CPropertyContainer& BikeModule(const CPropertyContainer& c, const char* name) { return c.GetChild(BikeKey(name)); }

// The target must hold its default before the call, since callers count on a missing key leaving
// it alone.
void BikeReadFloat(const CPropertyContainer& node, const char* key, float& target) { node.GetFloat(BikeKey(key), target); }

// The numbers of a comma-separated text, as far as they parse.
std::vector<float> BikeParseList(const std::string& text)
{
    std::vector<float> numbers;
    size_t start = 0;
    while (start <= text.size())
    {
        // Without a further comma, find gives npos and min turns it into the text's length, so the
        // last item is still read and start then passes the end. Parsing stops at the first bad
        // item: "3000,x,5000" yields only 3000, and the empty item after a trailing comma ends the
        // list too.
        const size_t end = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, end - start);
        char* stop = nullptr;
        const float value = std::strtof(item.c_str(), &stop);
        if (stop == item.c_str() || !std::isfinite(value))
            break;
        numbers.push_back(value);
        start = end + 1;
    }
    return numbers;
}

// A raw copy of the elements, which holds only while both matrix types keep the same element type
// and row order.
NPlatform::SPhysicsTransform BikeToLayer(const CMatrix4f& m)
{
    NPlatform::SPhysicsTransform t;
    std::memcpy(t.m, m.m, sizeof t.m);
    return t;
}

// Axes are rows here, four floats apart, so row 2 of a body's transform is its local z axis in
// world coordinates.
CVector3f BikeRow(const NPlatform::SPhysicsTransform& t, int row)
{
    return CVector3f(t.m[row * 4], t.m[row * 4 + 1], t.m[row * 4 + 2]);
}

// Fills only the three axis rows; the rest of the transform stays as its constructor leaves it.
NPlatform::SPhysicsTransform BikeBasis(const CVector3f& x, const CVector3f& y, const CVector3f& z)
{
    NPlatform::SPhysicsTransform t;
    const CVector3f rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r)
    {
        t.m[r * 4] = rows[r].x;
        t.m[r * 4 + 1] = rows[r].y;
        t.m[r * 4 + 2] = rows[r].z;
    }
    return t;
}

void BikeConfigureVehicleData(NPlatform::SVehicleData& data, const CPropertyContainer& c)
{
    data.gravity = {0.0f, -9.82f, 0.0f};
    data.chassisOrientation[0] = {0.0f, 1.0f, 0.0f};
    // This row points along -z, the side where wheel 0, the steered one, sits by default.
    data.chassisOrientation[1] = {0.0f, 0.0f, -1.0f};
    data.chassisOrientation[2] = {1.0f, 0.0f, 0.0f};
    data.torqueRollFactor = 0.25f;
    data.torquePitchFactor = 0.5f;
    data.torqueYawFactor = 0.35f;
    data.extraTorqueFactor = -0.5f;
    data.maxVelocityForPositionalFriction = 1.0f;
    data.frictionEqualizer = 0.5f;
    data.chassisUnitInertiaRoll = 0.4f;
    data.chassisUnitInertiaYaw = 1.0f;
    data.chassisUnitInertiaPitch = 1.0f;
    const CPropertyContainer& raycast = BikeModule(c, "CCarRaycastModule");
    BikeReadFloat(raycast, "TorqueFactorRoll", data.torqueRollFactor);
    BikeReadFloat(raycast, "TorqueFactorPitch", data.torquePitchFactor);
    BikeReadFloat(raycast, "TorqueFactorYaw", data.torqueYawFactor);
    BikeReadFloat(raycast, "ExtraTorqueFactor", data.extraTorqueFactor);
    BikeReadFloat(raycast, "MaxVelForPosFriction", data.maxVelocityForPositionalFriction);
    BikeReadFloat(raycast, "FrictionEqualizer", data.frictionEqualizer);
    BikeReadFloat(BikeModule(c, "CCarGlobalModule"), "NormalClippingAngle", data.normalClippingAngleCos);
    // Called after the overrides, so the check sees the factors the set-up really gives and not
    // just the defaults above.
    NVehicleParts::CheckVehicleFactors(data, "Motorbike set-up");
    const CPropertyContainer& base = BikeModule(c, "CCarPhysicalBaseModule");
    BikeReadFloat(base, "InertiaRoll", data.chassisUnitInertiaRoll);
    BikeReadFloat(base, "InertiaYaw", data.chassisUnitInertiaYaw);
    BikeReadFloat(base, "InertiaPitch", data.chassisUnitInertiaPitch);
    data.numWheels = 2;
    // One wheel on each axle, so the wheel number and the axle number are the same; the wheel loop
    // in CreateDefaultMotorBike relies on this when it sets wheel.axle.
    data.numWheelsPerAxle = {1, 1};
    data.frictionDescription = {{0.0f, 1.0f, 1}, {0.0f, 1.0f, 1}};
    data.wheelParams.assign(2, {});
}

// The wheel's own module, or the description itself.
const CPropertyContainer& BikeWheelNode(const CPropertyContainer& c, int wheel, bool& own)
{
    const CPropertyContainer* node = nullptr;
    int axle = 0;
    own = NVehicleSetup::BuildWheelModuleName(c, wheel, 2, node, axle) != 0;
    return own && node ? *node : c;
}

// The suspension reads wheel 0's module when the wheel has none.
const CPropertyContainer& BikeSuspensionNode(const CPropertyContainer& c, int wheel, bool& own)
{
    const CPropertyContainer* node = nullptr;
    int axle = 0;
    // A zero return can still come with a node, the one borrowed from wheel 0. The node is then
    // used although own is false, unlike in BikeWheelNode, and the caller can tell borrowed
    // settings from the wheel's own.
    own = NVehicleSetup::BuildWheelModuleName(c, wheel, 2, node, axle) != 0;
    return node ? *node : c;
}
} // namespace

// ---------------------------------------------------------------------------
// Default set-up

std::shared_ptr<hkCustomVehicleInstance>
CPfxMotorBike::CreateDefaultMotorBike(CPhysicsSystem& system, std::shared_ptr<NPlatform::CPhysicsBody> chassis,
                                      const CPropertyContainer& c, std::shared_ptr<pfxAiData>* aiData)
{
    // Each component is created and given its values while still a local, and the vehicle receives
    // them all at the end, just before Init. A null chassis gives a null vehicle.
    PROFILE_SCOPE("CPfxMotorBike::CreateDefaultMotorBike", "HAVOK");
    using namespace NPlatform;
    if (!chassis)
        return nullptr;
    auto vehicle = std::make_shared<hkCustomVehicleInstance>(system, chassis);
    auto data = std::make_shared<SVehicleData>();
    auto brake = std::make_shared<SVehicleBrake>();
    auto engine = std::make_shared<SVehicleEngine>();
    auto suspension = std::make_shared<SVehicleSuspension>();
    auto transmission = std::make_shared<hkVelocityTransmission>();
    auto steering = std::make_shared<SVehicleSteering>();
    auto input = std::make_shared<hkTractionControlInput>();
    auto aerodynamics = std::make_shared<SVehicleAerodynamics>();
    auto damper = std::make_shared<SVehicleVelocityDamper>();
    auto collide = std::make_shared<hkCustomFrictionWheelCollidable>(system);

    BikeConfigureVehicleData(*data, c);
    const float gravity = std::sqrt(data->gravity.x * data->gravity.x + data->gravity.y * data->gravity.y +
                                    data->gravity.z * data->gravity.z);
    for (int w = 0; w < 2; ++w)
    {
        bool own = false;
        const CPropertyContainer& node = BikeWheelNode(c, w, own);
        SVehicleWheelParams& wheel = data->wheelParams[size_t(w)];
        BikeReadFloat(node, "radius", wheel.radius);
        BikeReadFloat(node, "width", wheel.width);
        BikeReadFloat(node, "mass", wheel.mass);
        BikeReadFloat(node, "friction", wheel.friction);
        BikeReadFloat(node, "viscosity", wheel.viscosityFriction);
        BikeReadFloat(node, "max_friction", wheel.maxFriction);
        BikeReadFloat(node, "slip_angle", wheel.slipAngle);
        wheel.forceFeedbackMultiplier = 1.0f;
        // Twice the length of the gravity vector: with 9.82 this is 19.64.
        wheel.maxContactBodyAcceleration = 2.0f * gravity;
        wheel.axle = w;
    }

    const CPropertyContainer& engineModule = BikeModule(c, "CCarEngineModule");
    BikeReadFloat(engineModule, "rpm_min", engine->minRpm);
    BikeReadFloat(engineModule, "rpm_opt", engine->optRpm);
    BikeReadFloat(engineModule, "rpm_max", engine->maxRpm);
    BikeReadFloat(engineModule, "torque_opt", engine->maxTorque);
    BikeReadFloat(engineModule, "torque_min", engine->torqueFactorAtMinRpm);
    BikeReadFloat(engineModule, "torque_max", engine->torqueFactorAtMaxRpm);
    BikeReadFloat(engineModule, "resistance_min", engine->resistanceFactorAtMinRpm);
    BikeReadFloat(engineModule, "resistance_opt", engine->resistanceFactorAtOptRpm);
    BikeReadFloat(engineModule, "resistance_max", engine->resistanceFactorAtMaxRpm);
    BikeReadFloat(engineModule, "clutchsliprpm", engine->clutchSlipRpm);

    brake->wheelBrakingProperties.assign(2, {});
    for (int w = 0; w < 2; ++w)
    {
        bool own = false;
        const CPropertyContainer& module = BikeWheelNode(c, w, own).GetChild(BikeKey("CBrakeModule"));
        SVehicleBrake::SWheel& b = brake->wheelBrakingProperties[size_t(w)];
        BikeReadFloat(module, "max_brake_torque", b.maxBreakingTorque);
        int32_t handbrake = 0;
        // Connected only when the key exists and equals 1; a missing key or any other number
        // leaves the wheel off the handbrake.
        b.isConnectedToHandbrake = module.GetInt(BikeKey("handbrake"), handbrake) && handbrake == 1;
        b.minPedalInputToBlock = 0.9f;
        // This time belongs to the whole brake and not to a wheel, so when both wheels give one,
        // wheel 1's value is what remains.
        BikeReadFloat(module, "min_time_to_block", brake->wheelsMinTimeToBlock);
    }

    suspension->wheelParams.assign(2, {});
    suspension->wheelSpringParams.assign(2, {});
    const bool positions = c.Contains(NVehicleSetup::Keys().wheelPositions);
    for (int w = 0; w < 2; ++w)
    {
        bool own = false;
        const CPropertyContainer& module = BikeSuspensionNode(c, w, own).GetChild(BikeKey("CSuspensionModule"));
        SVehicleSuspension::SWheel& s = suspension->wheelParams[size_t(w)];
        SVehicleSuspension::SSpring& spring = suspension->wheelSpringParams[size_t(w)];
        BikeReadFloat(module, "length", s.length);
        BikeReadFloat(module, "strength", spring.strength);
        BikeReadFloat(module, "compression", spring.dampingCompression);
        BikeReadFloat(module, "relaxation", spring.dampingRelaxation);
        CVector3f direction(0.0f, -1.0f, 0.0f);
        module.GetVec3(BikeKey("direction"), direction);
        // A zero vector has no direction to normalize, so it falls back to straight down.
        if (direction.LengthSquared() > 0.0f)
            direction.Normalize();
        else
            direction = CVector3f(0.0f, -1.0f, 0.0f);
        if (!own && w % 2 == 1)
            direction.x = -direction.x; // the other side of the vehicle
        s.directionChassisSpace = {direction.x, direction.y, direction.z};
        // Without positions the wheels sit ahead and behind, under the chassis.
        CVector3f hardpoint(0.0f, -0.3f, w == 0 ? -0.7f : 0.7f);
        if (positions)
            NVehicleSetup::ReadWheelPosition(c, w, hardpoint);
        s.hardpointChassisSpace = {hardpoint.x, hardpoint.y, hardpoint.z};
    }

    const CPropertyContainer& gearbox = BikeModule(c, "CCarTransmissionModule");
    int32_t gears = 4;
    gearbox.GetInt(BikeKey("Gears"), gears);
    // The upper bound keeps a wild number in the data from sizing the arrays, and the lower one
    // keeps g - 1 below from wrapping around at zero gears.
    gears = std::clamp(gears, 1, 32);
    const size_t g = static_cast<size_t>(gears);
    transmission->gearsRatio.assign(g, 0.0f);
    transmission->wheelsTorqueRatio.assign(2, 0.0f);
    // There is one threshold per change between neighbouring gears, so four gears have three and a
    // single gear has none. Each starts from the transmission's single default.
    transmission->DownshiftRpm.assign(g - 1, transmission->downshiftRpm);
    transmission->UpshiftRpm.assign(g - 1, transmission->upshiftRpm);
    for (const auto& [key, target] : {std::pair<const char*, std::vector<float>*>{"downshift_rpm", &transmission->DownshiftRpm},
                                      std::pair<const char*, std::vector<float>*>{"upshift_rpm", &transmission->UpshiftRpm}})
    {
        std::string text;
        if (!engineModule.GetString(BikeKey(key), text))
            continue;
        const std::vector<float> numbers = BikeParseList(text);
        // The shorter of the two lengths wins: with four gears, a list of two numbers replaces the
        // first two thresholds and the third keeps its default, while surplus numbers are ignored.
        for (size_t i = 0; i < numbers.size() && i < target->size(); ++i)
            (*target)[i] = numbers[i];
    }
    float radius = 0.4f, maxRpm = 7500.0f, topSpeed = 120.0f;
    bool own = false;
    BikeReadFloat(BikeWheelNode(c, 0, own), "radius", radius);
    BikeReadFloat(engineModule, "rpm_max", maxRpm);
    BikeReadFloat(gearbox, "TopSpeed", topSpeed);
    // Picks the ratio at which the engine reaches its top rpm at top speed. Speed goes from km/h
    // to m/s, then to wheel radians per second, then to wheel rpm. With the defaults, 120 km/h is
    // 33.33 m/s, or 83.33 rad/s on a 0.4 wheel, about 796 rpm, and 7500 / 796 gives 9.42. The test
    // avoids dividing by zero; when it fails the transmission keeps the ratio it was created with.
    if (radius > 0.0f && topSpeed > 0.0f)
        transmission->primaryTransmissionRatio = maxRpm / ((topSpeed / 3.6f / radius) * 60.0f / 6.28f);
    BikeReadFloat(gearbox, "ClutchDelay", transmission->clutchDelayTime);
    BikeReadFloat(gearbox, "ReverseSpeed", transmission->reverseGearRatio);
    std::string ratios;
    gearbox.GetString(BikeKey("GearRatios"), ratios);
    const std::vector<float> listed = BikeParseList(ratios);
    // The fallback for gears the list doesn't cover. It advances only when used, so an empty list
    // gives 2, 1.5, 1.125 and 0.84375 for four gears, while a list of just 3.0 gives 3, 2, 1.5 and
    // 1.125.
    float running = 2.0f;
    for (size_t i = 0; i < g; ++i)
    {
        if (i < listed.size())
            transmission->gearsRatio[i] = listed[i];
        else
        {
            transmission->gearsRatio[i] = running;
            running *= 0.75f;
        }
    }
    float frontShare = 0.0f; // percent to the front wheel; absent, all drive goes to the rear
    BikeReadFloat(gearbox, "FWDRatio", frontShare);
    // The two shares always add up to 0.5. An FWDRatio of 40 gives 0.2 to the front and 0.3 to the
    // rear; without the key it is 0 and 0.5.
    transmission->wheelsTorqueRatio[0] = frontShare / 200.0f;
    transmission->wheelsTorqueRatio[1] = (100.0f - frontShare) / 200.0f;

    const CPropertyContainer& steer = BikeModule(c, "CCarSteeringModule");
    int32_t angle = 0;
    // The file holds whole degrees and the component takes radians: 45 becomes about 0.785. A
    // missing key keeps the component's own default.
    if (steer.GetInt(BikeKey("max_angle"), angle))
        steering->maxSteeringAngle = static_cast<float>(angle) * 0.0174532924f;
    int32_t fullAngleSpeed = 0;
    // Converted from km/h to m/s, so 72 becomes 20.
    if (steer.GetInt(BikeKey("maxspeed_full_angle"), fullAngleSpeed))
        steering->maxSpeedFullSteeringAngle = static_cast<float>(fullAngleSpeed) / 3.6f;
    // Only wheel 0, the front one, turns with the steering.
    steering->doesWheelSteer = {1, 0};

    const CPropertyContainer& global = BikeModule(c, "CCarGlobalModule");
    input->slopeChangePointX = 0.7f;
    input->initialSlope = 0.5f;
    input->deadZone = 0.0f;
    input->autoReverse = true;
    input->MaxVelocityRatio = 1.1f;
    input->MinVelocityRatio = 1.02f;
    BikeReadFloat(global, "SlopeChangeX", input->slopeChangePointX);
    BikeReadFloat(global, "InitialSlope", input->initialSlope);
    BikeReadFloat(global, "DeadZone", input->deadZone);

    aerodynamics->airDensity = 1.3f;
    aerodynamics->frontalArea = 1.0f;
    aerodynamics->dragCoefficient = 1.7f;
    aerodynamics->liftCoefficient = -0.3f;
    aerodynamics->extraGravity = {0.0f, -5.0f, 0.0f};
    const CPropertyContainer& base = BikeModule(c, "CCarPhysicalBaseModule");
    BikeReadFloat(base, "FrontalArea", aerodynamics->frontalArea);
    BikeReadFloat(base, "DragCoefficent", aerodynamics->dragCoefficient);
    BikeReadFloat(base, "LiftCoefficent", aerodynamics->liftCoefficient);
    BikeReadFloat(global, "AirDensity", aerodynamics->airDensity);
    // Only the vertical part can be set from the data; x and z stay zero.
    BikeReadFloat(global, "ExtraGravity", aerodynamics->extraGravity.y);

    damper->normalSpinDamping = 1.0f;
    damper->collisionSpinDamping = 0.0f;
    damper->collisionThreshold = 4.0f;
    BikeReadFloat(global, "NormalSpinDamping", damper->normalSpinDamping);
    BikeReadFloat(global, "CollisionSpinDamping", damper->collisionSpinDamping);
    BikeReadFloat(global, "CollisionSpinThreshold", damper->collisionThreshold);

    collide->SetFilterWord(2);
    int32_t frictionType = 0;
    if (base.GetInt(BikeKey("wheelfrictiontype"), frictionType))
        collide->SetFrictionType(frictionType);
    const SPhysicsBox box = chassis->GetAabb();
    // The wheels reach below the chassis, so the phantom is the chassis box lowered by one unit at
    // the bottom, with the top and sides unchanged.
    collide->SetPhantom(CPhysicsGhost::CreateAabb({box.min.x, box.min.y - 1.0f, box.min.z}, box.max));

    // Optional output: the set-up constructor leaves it out and makes its AI data itself.
    if (aiData)
    {
        *aiData = std::make_shared<pfxAiData>();
        if (c.Contains(NVehicleSetup::Keys().aiModule))
            (*aiData)->ReadModule(c.GetChild(NVehicleSetup::Keys().aiModule));
    }

    vehicle->m_data = std::move(data);
    vehicle->m_brake = std::move(brake);
    vehicle->m_engine = std::move(engine);
    vehicle->m_suspension = std::move(suspension);
    vehicle->m_transmission = std::move(transmission);
    vehicle->m_steering = std::move(steering);
    vehicle->m_driverInput = std::move(input);
    vehicle->m_aerodynamics = std::move(aerodynamics);
    vehicle->m_velocityDamper = std::move(damper);
    vehicle->m_wheelCollide = std::move(collide);
    vehicle->m_deviceStatus = std::make_shared<hkTractionControlInputStatus>();
    // Init has to come last, once every component and the device status are in place. The locals
    // above are empty after the moves, so nothing may read them from here on.
    vehicle->Init();
    return vehicle;
}

// ---------------------------------------------------------------------------
// Motorbike

CPfxMotorBike::CPfxMotorBike(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                             std::shared_ptr<NPlatform::CPhysicsVehicle> instance,
                             std::shared_ptr<NPlatform::CPhysicsBody> chassis)
    : CPfxCar(system, std::move(cache), std::move(instance), std::move(chassis), false)
{
    FinishConstruction();
}

// The chassis is passed on twice, as the argument of CreateDefaultMotorBike and to the base class.
// Neither use may become a move, because the order in which arguments are evaluated is not fixed
// and the other use could then see a null pointer.
CPfxMotorBike::CPfxMotorBike(CPhysicsSystem& system, std::shared_ptr<CDataCacheWrapper> cache,
                             std::shared_ptr<NPlatform::CPhysicsBody> chassis, const CPropertyContainer& setup,
                             std::shared_ptr<hkBoyancy> floating)
    : CPfxCar(system, std::move(cache), CreateDefaultMotorBike(system, chassis, setup), chassis, false)
{
    PROFILE_SCOPE("CPfxMotorBike::CPfxMotorBike", "HAVOK");
    if (floating)
        SetBoyancy(NVehicleSetup::ReadFloatingChassis(setup, std::move(floating), "CCarGlobalModule", "Boyancy"));
    SetAiData(std::make_shared<pfxAiData>());
    ReadAiModule(setup);
    FinishConstruction();
}

// The shared tail of both constructors. It leaves the bike parked, with the handbrake on until
// OnEnter releases it, and only prepares the joint, as the chassis may not be in a world yet.
void CPfxMotorBike::FinishConstruction()
{
    if (NPlatform::SVehicleDriverStatus* status = GetDeviceStatus())
    {
        status->handbrakeButton = true;
        status->reverseButton = false;
        status->positionX = 0.0f;
    }
    m_leanInput = 0.0f;
    m_smoothedSpeed = 0.0f;
    m_leanLagTime = kLeanLagTime;
    SetupDefaultConstraints();
    // The world is given the address of a member, so the registration must not outlive this
    // object; the destructor takes it back. Contacts that arrive before the owner is set are
    // passed through by the listener.
    if (const auto& body = GetRigidBody())
        GetSystem().GetWorld().AddContactListener(*body, &m_listener);
    m_listener.owner = this;
}

// Takes back what was lent to the world: first the listener, which is a member about to die, then
// the upright joint.
CPfxMotorBike::~CPfxMotorBike()
{
    if (const auto& body = GetRigidBody())
        GetSystem().GetWorld().RemoveContactListener(*body, &m_listener);
    ReleaseConstraint();
    m_hasConstraintData = false;
}

void CPfxMotorBike::SetupDefaultConstraints()
{
    PROFILE_SCOPE("CPfxMotorBike::SetupDefaultConstraints", "HAVOK");
    // Both bases start as the identity; the joint is made from them when the bike enters a world.
    m_hasConstraintData = true;
}

// May be called repeatedly: it does nothing while a joint exists or the chassis is outside a
// world. AddToWorld and OnEnter both use it, so a bike that lost its joint in a crash gets a new
// one when a rider gets on.
void CPfxMotorBike::MakeConstraint()
{
    const auto& body = GetRigidBody();
    if (m_constraint || !m_hasConstraintData || !body || !body->IsInWorld())
        return;
    NPlatform::SJointDescription description;
    description.kind = NPlatform::EJointKind::AngularLimit;
    description.minAngle = -kUprightLimit;
    description.maxAngle = kUprightLimit;
    // The fixed body comes first and the chassis second, which makes frame A of the joint the
    // reference and frame B the chassis' side in AlignBases.
    std::shared_ptr<NPlatform::CPhysicsJoint> joint =
        NPlatform::CPhysicsJoint::Create(GetSystem().GetFixedBody(), body, description);
    // The joint is stored only after the system has accepted it, so a failure leaves m_constraint
    // null and a later call tries again.
    if (!joint || !GetSystem().AddConstraint(joint))
        return;
    m_constraint = std::move(joint);
    m_fallen = false;
    // The solver meets the joint before the step action turns its frames to
    // the heading: bases left at the identity pull a bike facing any other
    // way round by force, and it blows up. (On an end there is no heading.)
    if (std::fabs(BikeRow(body->GetTransform(), 2).Normalized().y) <= kOnItsEnd)
        AlignBases(0.0f);
}

// Leaves m_fallen alone, because a release doesn't always mean a fall: DropConstraint and
// RemoveFromWorld set the flag themselves, while LeanControl and the destructor do not.
void CPfxMotorBike::ReleaseConstraint()
{
    if (!m_constraint)
        return;
    if (NPlatform::CPhysicsWorld::IsPhysicsThread())
        m_constraint->RemoveFromWorld(); // inside the step: the world lets its own thread do it
    else
        GetSystem().RemoveConstraint(m_constraint);
    m_constraint.reset();
}

void CPfxMotorBike::DropConstraint()
{
    // Only a joint that is in a world can be dropped. One crash may report many contacts, and
    // after the first of them m_constraint is null, so the rest end here.
    if (!m_hasConstraintData || !m_constraint || !m_constraint->GetOwner() || m_fallen)
        return;
    ReleaseConstraint();
    m_fallen = true;
}

void CPfxMotorBike::AddToWorld()
{
    CPfxCar::AddToWorld();
    if (!CPfxVehicle::IsInWorld())
        return; // queued: this runs again at the flush
    MakeConstraint();
    SetSteering(0.0f);
    SetAccelerator(0.0f);
}

void CPfxMotorBike::RemoveFromWorld()
{
    // The joint refers to the chassis, so it must leave the world before the base class removes
    // the body. The flag set here is cleared again by MakeConstraint when the bike returns and the
    // joint is made.
    if (m_hasConstraintData && m_constraint)
    {
        ReleaseConstraint();
        m_fallen = true;
    }
    CPfxCar::RemoveFromWorld();
}

void CPfxMotorBike::OnEnter()
{
    CPfxVehicle::OnEnter();
    const auto& body = GetRigidBody();
    if (!body)
        return;
    // Puts back the recorded centre of mass, so a rider starts from the same balance whatever was
    // done to the body since.
    const CVector3f& c = GetInitialCenterOfMass();
    body->SetCenterOfMassLocal({c.x, c.y, c.z});
    MakeConstraint();
    // Needed besides the reset in MakeConstraint, which returns early when the joint already
    // exists.
    m_fallen = false;
    // Upright again: the target frame loses its lean and the chassis moves freely.
    if (m_constraint)
        m_constraint->SetAngularBases(NPlatform::SPhysicsTransform{}, NPlatform::SPhysicsTransform{});
    body->SetMotionType(NPlatform::EMotionType::Dynamic);
    if (body->IsInWorld())
        body->Activate();
    if (NPlatform::SVehicleDriverStatus* status = GetDeviceStatus())
        status->handbrakeButton = false;
}

void CPfxMotorBike::OnExit()
{
    // The joint is not released here, so a bike left standing is still held upright, now with the
    // handbrake on.
    CPfxVehicle::OnExit();
    if (NPlatform::SVehicleDriverStatus* status = GetDeviceStatus())
        status->handbrakeButton = true;
    if (const auto& body = GetRigidBody())
    {
        const CVector3f& c = GetInitialCenterOfMass();
        body->SetCenterOfMassLocal({c.x, c.y, c.z});
    }
}

void CPfxMotorBike::ExchangePhysics(IPfxInstance& other)
{
    CPfxCar::ExchangePhysics(other);
    if (const auto& body = GetRigidBody())
    {
        // After the exchange the body may have another centre of mass. It is recorded anew, since
        // OnEnter and OnExit would otherwise put the old one back.
        const NPlatform::SPhysicsVector c = body->GetCenterOfMassLocal();
        SetInitialCenterOfMass(CVector3f(c.x, c.y, c.z));
    }
}

void CPfxMotorBike::OnPhysicsStep(float dt)
{
    CPfxCar::OnPhysicsStep(dt);
    const auto& body = GetRigidBody();
    if (!body)
        return;
    // The clamp keeps the weight between 0 and 1, so the smoothed speed is always a blend of the
    // old value and the new. At 60 steps a second the current speed counts for about 1.7 percent
    // per step.
    const float s = std::clamp(dt, 0.0f, 1.0f);
    CVector3f velocity;
    const float v = GetLinearVelocity(velocity).Length();
    m_smoothedSpeed = v * s + (1.0f - s) * m_smoothedSpeed;
    const float steering = GetDeviceStatus() ? GetDeviceStatus()->positionX : 0.0f;
    // The lean follows the steering with a lag. With a step of a tenth of the lag time and full
    // steering from rest, it goes to 0.1, then 0.19, and so on. Limiting the fraction to 1 keeps a
    // long step from overshooting. Without a device status steering counts as zero, and the lean
    // fades out.
    m_leanInput += std::clamp(dt / m_leanLagTime, -1.0f, 1.0f) * (steering - m_leanInput);
    // Speed scales the lean, so a standing bike stays upright however far the bars are turned. A
    // lean input of 0.5 at half of kFullLeanSpeed gives 0.25. The current speed is used here, not
    // the smoothed one.
    const float f = std::clamp(m_leanInput, -1.0f, 1.0f) * std::clamp(v / kFullLeanSpeed, 0.0f, 1.0f);
    LeanControl(f);
}

void CPfxMotorBike::LeanControl(float f)
{
    if (!m_constraint)
        return;
    const NPlatform::SPhysicsTransform t = GetRigidBody()->GetTransform();
    const CVector3f forward = BikeRow(t, 2).Normalized();
    // The y part of the unit forward axis is the sine of the pitch, so its size nears 1 as the
    // bike stands on its nose or tail.
    if (m_constraint->GetOwner() && std::fabs(forward.y) > kOnItsEnd)
    {
        // On an end the upright frame has no heading: let the bike go, not fallen.
        ReleaseConstraint();
        return;
    }
    AlignBases(f);
}

// Needs an existing joint and a forward axis that isn't vertical: the cross product with world up
// shrinks to zero there and leaves nothing to normalize. The input f is the share of the full
// lean, from -1 to 1, with the sign giving the side.
void CPfxMotorBike::AlignBases(float f)
{
    const CVector3f forward = BikeRow(GetRigidBody()->GetTransform(), 2).Normalized();
    // For a level bike facing +z this comes out as -x. That is why frame A's first row below is
    // built anew from up and forward, which gives +x and a right-handed basis.
    const CVector3f right = CVector3f::Cross(forward, CVector3f(0.0f, 1.0f, 0.0f)).Normalized();
    const CVector3f up = CVector3f::Cross(right, forward).Normalized();
    // Frame A follows the heading and ignores the roll; frame B is the
    // chassis' own turned by the target lean about its forward axis.
    m_targetLean = m_leanAngleFactor * f;
    // Bullet measures the turn of B against A the other way round.
    const CVector3f leanedX(std::cos(m_targetLean), -std::sin(m_targetLean), 0.0f);
    // A quarter turn of leanedX about z, giving (sin, cos, 0). With a target of 0.1 radians the
    // rows are about (0.995, -0.1, 0) and (0.1, 0.995, 0); with zero lean, frame B is the
    // identity.
    const CVector3f leanedUp = CVector3f::Cross(CVector3f(0.0f, 0.0f, 1.0f), leanedX);
    m_constraint->SetAngularBases(BikeBasis(CVector3f::Cross(up, forward), up, forward),
                                  BikeBasis(leanedX, leanedUp, CVector3f(0.0f, 0.0f, 1.0f)));
}

// Copies the body first, then the vehicle around the new body, then wraps both in a new bike; null
// if any of these is missing or fails. The copy starts without a joint and gets its own when it
// enters a world.
std::shared_ptr<IPfxInstance> CPfxMotorBike::Clone(const CMatrix4f& transform) const
{
    PROFILE_SCOPE("CPfxMotorBike::Clone", "HAVOK");
    const auto& body = GetRigidBody();
    const auto& instance = GetVehicleInstance();
    if (!body || !instance)
        return nullptr;
    std::shared_ptr<NPlatform::CPhysicsBody> chassis = body->Clone(BikeToLayer(transform));
    if (!chassis)
        return nullptr;
    std::shared_ptr<NPlatform::CPhysicsGhost> phantom;
    if (instance->m_wheelCollide && instance->m_wheelCollide->GetPhantom())
    {
        const NPlatform::SPhysicsBox box = instance->m_wheelCollide->GetPhantom()->GetAabb();
        // The copy gets a phantom of its own, with the same box, as sharing one would tie two
        // vehicles to a single object.
        phantom = NPlatform::CPhysicsGhost::CreateAabb(box.min, box.max);
    }
    std::shared_ptr<NPlatform::CPhysicsVehicle> copy = instance->Clone(chassis, std::move(phantom));
    if (!copy)
        return nullptr;
    if (copy->m_wheelCollide)
        copy->m_wheelCollide->SetIgnoredBody(chassis.get());
    auto clone = MakePfxInstance<CPfxMotorBike>(GetSystem(), GetDataCache(), std::move(copy), std::move(chassis));
    CopyBaseTo(*clone);
    CopyBoyancyTo(*clone);
    clone->CopyPartsFrom(*this);
    // A copy, so later changes to one bike's AI data don't reach the other.
    if (GetAiData())
        clone->SetAiData(GetAiData()->Copy());
    clone->SetMaxSpeed(GetMaxSpeed());
    return clone;
}

// Watches contacts for a crash and never changes them: friction and restitution stay as they are,
// and each contact is kept.
bool CMotorBikeCollisionListener::OnContactAdded(const NPlatform::SPhysicsContact& contact, float& friction,
                                                 float& restitution)
{
    (void)friction;
    (void)restitution;
    if (!owner)
        return true;
    // The cast is valid only for bodies; ghosts and other kinds become null before the impulse
    // estimate.
    const auto* a = contact.a && contact.a->GetKind() == NPlatform::CPhysicsObject::EKind::Body
                        ? static_cast<const NPlatform::CPhysicsBody*>(contact.a)
                        : nullptr;
    const auto* b = contact.b && contact.b->GetKind() == NPlatform::CPhysicsObject::EKind::Body
                        ? static_cast<const NPlatform::CPhysicsBody*>(contact.b)
                        : nullptr;
    const float impulse = EstimateContactImpulse(a, b, contact);
    // Taking absolute values makes the result the same whichever way the normal points, so the
    // order of the two objects doesn't matter.
    const CVector3f n(std::fabs(contact.normal.x), std::fabs(contact.normal.y), std::fabs(contact.normal.z));
    // crashAxis acts as a limit for each world axis. If it were (2, 8, 2), a contact with the
    // ground, normal (0, 1, 0), would bear an impulse of up to 8, and one with a wall, normal (1,
    // 0, 0), only 2. Anything above the limit costs the bike its upright joint.
    if (std::fabs(CVector3f::Dot(n, crashAxis)) < impulse)
        owner->DropConstraint();
    return true;
}

// ---------------------------------------------------------------------------
// Builder

void CPfxMotorBikeBuilder::InitHeader(uint8_t (&header)[kPfxHeaderSize]) const
{
    InitPfxHeader(header, E_PFX_MOTORBIKE);
}

std::shared_ptr<IPfxInstance> CPfxMotorBikeBuilder::CreateInstance()
{
    PROFILE_SCOPE("CPfxMotorBikeBuilder::CreateInstance()", "HAVOK");
    bool marker = false;
    // A refused file is treated as one without a chassis, so both leave through the same failure
    // exit.
    std::shared_ptr<NPlatform::CPhysicsBody> chassis = IsRefused() ? nullptr : TakeLastBody(marker);
    CPhysicsSystem* system = CPhysicsSystem::GetInstance();
    if (!chassis || !system)
    {
        DebugPrintf("CPfxMotorBikeBuilder::CreateInstance can not create Instance\n");
        return nullptr;
    }
    if (chassis->GetShape() && chassis->GetShape()->GetShapeKind() == NPlatform::EPhysicsShapeKind::Tree)
    {
        DebugPrintf("Trying to create old vehicle. Ignoring!\n");
        return nullptr;
    }
    std::shared_ptr<CPfxMotorBike> bike;
    // Without a stored vehicle the bike is built from an empty set-up, and the floating data goes
    // through the constructor. With a stored one that data is attached afterwards, as that
    // constructor doesn't take it.
    if (m_vehicle == kPfxNoObject)
    {
        const CPropertyContainer setup; // every value takes its default
        bike = MakePfxInstance<CPfxMotorBike>(*system, MakeDataCache(*this), chassis, setup,
                                              FindLastBodyBoyancy());
    }
    else
    {
        bike = MakePfxInstance<CPfxMotorBike>(*system, MakeDataCache(*this), MakeStoredVehicle(*system, chassis),
                                              chassis);
        if (std::shared_ptr<hkBoyancy> floating = FindLastBodyBoyancy())
            bike->SetBoyancy(std::move(floating));
    }
    if (marker)
        chassis->SetProperty(kPfxPropertyMarker, nullptr);
    FillParts(*bike);
    // Replaces whatever AI data the constructor made. Without any from the file, an empty set is
    // used, so the bike is never handed a null pointer here.
    if (!m_aiData)
        m_aiData = std::make_shared<pfxAiData>();
    bike->SetAiData(m_aiData);
    return bike;
}
