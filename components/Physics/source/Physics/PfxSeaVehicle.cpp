/*
 * Simulates a boat by adding impulses to one chassis body and converts the engine to and from its
 * stored record. Step runs the buoyancy model, then the engine, then air drag, and last the
 * optional horizontal lock. Init ties the parts together: it sets mass and inertia and gives the
 * buoyancy model and the engine raw pointers to the chassis and the vehicle, which the destructor
 * clears again. Both BuildPfxSeaVehicle and Copy therefore fill in the fields first and call Init
 * at the end. Steering only stores an angle, which the next engine step turns into a rudder force.
 */
#include "Physics/PfxSeaVehicle.h"

#include "Physics/PfxBoyancy.h"
#include "Physics/PfxFile.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
using NPlatform::SPhysicsVector;

CVector3f SeaToVector(const SPhysicsVector& v) { return CVector3f(v.x, v.y, v.z); }
SPhysicsVector SeaToPhysics(const CVector3f& v) { return {v.x, v.y, v.z}; }

// Rows 0 to 2 are the body's axes in world space and row 3 is its position; the fourth value of a
// row is skipped.
CVector3f SeaRow(const NPlatform::SPhysicsTransform& t, int row)
{
    return CVector3f(t.m[row * 4], t.m[row * 4 + 1], t.m[row * 4 + 2]);
}
// Weights the axis rows by the vector's components, so it rotates without moving; a point also
// needs row 3 added.
CVector3f SeaRotate(const NPlatform::SPhysicsTransform& t, const CVector3f& v)
{
    return SeaRow(t, 0) * v.x + SeaRow(t, 1) * v.y + SeaRow(t, 2) * v.z;
}

// Turns the force into an impulse over the step: 500 at a dt of 0.02 gives 10. The body is woken
// first so that the push isn't spent on a sleeping one.
void SeaApplyForceAtPoint(NPlatform::CPhysicsBody& body, float dt, const CVector3f& force, const CVector3f& point)
{
    body.Activate();
    body.ApplyPointImpulse(SeaToPhysics(force * dt), SeaToPhysics(point));
}
} // namespace

// Interpolates linearly between table entries on the absolute angle and puts the sign back. At 6
// degrees the pair is 4 and 8, f is 0.5 and the result 0.456 + 0.29 * 0.5 = 0.601; at -6 it is
// -0.601. From 24 degrees on the value stays at 0.8.
float pfxBoatEngine::RudderLiftCurve(float alpha)
{
    static constexpr std::array<float, 8> kAngles = {0.0f, 4.0f, 8.0f, 12.0f, 16.0f, 20.0f, 24.0f, 180.0f};
    static constexpr std::array<float, 8> kLift = {0.0f, 0.456f, 0.746f, 0.968f, 1.144f, 1.12f, 0.8f, 0.8f};
    const float a = std::fabs(alpha);
    for (size_t k = 0; k + 1 < kAngles.size(); ++k)
    {
        // The intervals are half open, so an angle on a table entry belongs to one interval only,
        // and exactly 180 matches none.
        if (a < kAngles[k] || a >= kAngles[k + 1])
            continue;
        const float f = (a - kAngles[k]) / (kAngles[k + 1] - kAngles[k]);
        const float lift = kLift[k] + (kLift[k + 1] - kLift[k]) * f;
        return alpha < 0.0f ? -lift : lift;
    }
    return 0.0f; // past 180 degrees, or not a number
}

void pfxBoatEngine::Apply(float dt)
{
    if (m_owner && m_owner->ChassiMotionState)
        ApplyEngine(m_owner->ChassiMotionState->GetTransform(), dt);
}

void pfxBoatEngine::SetSteering(float x)
{
    // x isn't clamped here, so the caller keeps it in range. Without a chassis this unreduced
    // angle stands.
    PropAngle = MaxPropAngle * x;
    if (!m_owner || !m_owner->ChassiMotionState)
        return;
    const NPlatform::CPhysicsBody& chassis = *m_owner->ChassiMotionState;
    // Forward is the chassis' negative z axis, so going astern gives a negative value and normally
    // leaves the angle unreduced.
    const float forward = -CVector3f::Dot(SeaRow(chassis.GetTransform(), 2), SeaToVector(chassis.GetLinearVelocity()));
    if (MaxSpeedFullSteeringAngle < forward)
    {
        // The angle falls with the square of the speed: with the limit at 20 and a speed of 40, f
        // is 0.5 and a quarter of the angle is left.
        const float f = MaxSpeedFullSteeringAngle / forward;
        PropAngle *= f * f;
    }
}

// Applies two separate forces, the thrust at the propeller and the lift at the rudder. The rudder
// works without thrust, so a boat that coasts can still be steered.
void pfxBoatEngine::ApplyEngine(const NPlatform::SPhysicsTransform& t, float dt)
{
    if (!m_owner || !m_owner->ChassiMotionState)
        return;
    NPlatform::CPhysicsBody& body = *m_owner->ChassiMotionState;
    const CVector3f x = SeaRow(t, 0);
    // The y of the up axis is the cosine of the tilt; the default limit of 0.85 cuts the engine
    // off beyond about 32 degrees.
    if (SeaRow(t, 1).y < LeanLimit)
        return; // on its side the propeller and rudder are out of the water
    const CVector3f axis = SeaRotate(t, EngineAxis);
    // Both terms are in chassis space until rotated; row 3 then moves the point to the world.
    // EnginePos (0, 0, 3) with the default axis and a PropOffset.y of -1 gives (0, -1, 3) before
    // rotation.
    const CVector3f thrustPoint = SeaRotate(t, EnginePos + EngineAxis * PropOffset.y) + SeaRow(t, 3);

    const hkBoyancy* boyancy = m_owner->BoyancyComponent.get();
    // Needs a buoyancy model whose volume exceeds the limit, so a vehicle without one gets no
    // thrust.
    if (Acceleration != 0.0f && boyancy && PropulsionDisplacementLimit < boyancy->GetVolume())
    {
        // On a level, unturned chassis with the default axis the cross product points along +z, so
        // a negative Acceleration pushes toward -z, the direction SetSteering counts as forward.
        const CVector3f force = CVector3f::Cross(x, axis).Normalized() * Acceleration;
        SeaApplyForceAtPoint(body, dt, force, thrustPoint);
        CPhysicsSystem::IPfxDebugger* debugger = m_owner->GetSystem().GetDisplayDebugger();
        if (debugger && force.Length() > 1.0f)
        {
            // Physics positions are relative to the system's origin, so it is added for drawing.
            const CVector3f at = thrustPoint + m_owner->GetSystem().GetOrigin();
            debugger->DrawWhiteLine(at, at - force.Normalized());
        }
    }

    const NPlatform::SPhysicsTransform bodyTransform = body.GetTransform();
    // The rudder is placed from the centre of mass, unlike the thrust point, which starts at the
    // chassis position.
    const CVector3f rudder = SeaToVector(body.GetCenterOfMass()) + SeaRotate(bodyTransform, RudderPositionCS);
    const CVector3f v = SeaToVector(body.GetPointVelocity(SeaToPhysics(rudder)));
    const float speed = v.Length();
    // Below this speed the rudder does nothing; the test also keeps the division by speed away
    // from zero.
    if (speed < 0.5f)
        return;
    // The unit direction in which water streams past the rudder, opposite to its motion.
    const CVector3f flow = v * (-1.0f / speed);
    const float c = std::cos(-PropAngle);
    const float s = std::sin(-PropAngle);
    // The chassis' x axis turned by -PropAngle about the world's vertical, in radians; y is left
    // as it is. For x = (1, 0, 0) and an angle of 0.1 the normal is about (0.995, 0, 0.1).
    const CVector3f normal(x.x * c + x.z * s, x.y, -x.x * s + x.z * c);
    // The double product leaves the part of the normal that is perpendicular to the flow. It
    // shrinks to zero as the flow runs along the normal, and normalizing so short a vector would
    // give an unreliable direction.
    CVector3f lift = CVector3f::Cross(CVector3f::Cross(flow, normal), flow);
    if (lift.Length() > 0.1f)
        lift.Normalize();
    // Rounding can push the dot product just past 1, where asin yields not a number. The angle is
    // 0 when the flow runs along the blade and is in degrees for the curve.
    const float alpha = std::asin(std::clamp(CVector3f::Dot(normal, flow), -1.0f, 1.0f)) * 180.0f / 3.1415925f;
    // The cap applies before the lift coefficient: TurnForce 100 at speed 5 gives 2500, a
    // MaxTurnForce of 2000 cuts it to 2000, and at 6 degrees 1202 remains.
    const float m = std::min(TurnForce * speed * speed, MaxTurnForce);
    SeaApplyForceAtPoint(body, dt, lift * (m * RudderLiftCurve(alpha)), rudder);
}

void pfxBoatEngine::Assign(const pfxBoatEngine& source)
{
    // The assignment below copies the base class too, and with it the source's owner pointer.
    pfxSeaVehicle* owner = m_owner;
    *this = source;
    m_owner = owner; // the copy keeps its own vehicle
}

// The new engine starts without an owner and Assign preserves that; Init of the receiving vehicle
// sets it.
std::shared_ptr<pfxBoatEngine> pfxBoatEngine::Copy() const
{
    auto copy = std::make_shared<pfxBoatEngine>();
    copy->Assign(*this);
    return copy;
}

pfxSeaVehicle::pfxSeaVehicle(const CPhysicsSystem& system) : m_system(system) {}

pfxSeaVehicle::~pfxSeaVehicle()
{
    // The parts are shared and may outlive the vehicle, so their raw pointers are cleared, but
    // only where they still refer to this vehicle or its chassis and not to a later one.
    if (BoyancyComponent && ChassiMotionState && BoyancyComponent->GetFloatingBody() == ChassiMotionState.get())
        BoyancyComponent->Attach(nullptr);
    if (EngineComponent && EngineComponent->GetOwner() == this)
        EngineComponent->SetOwner(nullptr);
}

void pfxSeaVehicle::Init()
{
    // With a ChassiMass of 0 the body keeps its own mass and inertia. Otherwise the inertia is
    // mass times factor about x, y and z: 2000 with the default 10 gives 20000.
    if (ChassiMotionState && ChassiMass > 0.0f)
    {
        ChassiMotionState->SetMass(ChassiMass, false);
        ChassiMotionState->SetLocalInertia({ChassiMass * UnitInertiaPitchFactor, ChassiMass * UnitInertiaYawFactor,
                                            ChassiMass * UnitInertiaRollFactor});
    }
    if (BoyancyComponent)
        BoyancyComponent->Attach(ChassiMotionState.get());
    if (EngineComponent)
        EngineComponent->SetOwner(this);
}

void pfxSeaVehicle::Step(float dt)
{
    if (!ChassiMotionState)
        return;
    if (BoyancyComponent)
        BoyancyComponent->Apply(m_system, dt);
    if (EngineComponent)
        EngineComponent->Apply(dt);
    NPlatform::CPhysicsBody& chassis = *ChassiMotionState;
    // Read after buoyancy and engine have acted. Drag grows with the square of the speed: at speed
    // 10, area 4 and Drag 0.5 the force is 200 against the motion.
    const CVector3f v = SeaToVector(chassis.GetLinearVelocity());
    const CVector3f airDrag = v * (-FrontArea * v.Length() * Drag);
    chassis.Activate();
    chassis.ApplyImpulse(SeaToPhysics(airDrag * dt));
    // Comes last so that it also removes the horizontal velocity added above; vertical motion is
    // kept and the boat still bobs.
    if (HorizontalLock)
    {
        chassis.Activate();
        chassis.SetLinearVelocity({0.0f, chassis.GetLinearVelocity().y, 0.0f});
    }
}

// Clones each part that exists, so the two vehicles share no body, buoyancy model or engine.
std::shared_ptr<pfxSeaVehicle> pfxSeaVehicle::Copy() const
{
    auto copy = std::make_shared<pfxSeaVehicle>(m_system);
    if (BoyancyComponent)
        copy->BoyancyComponent = BoyancyComponent->Clone();
    if (ChassiMotionState)
    {
        copy->ChassiMotionState = ChassiMotionState->Clone(ChassiMotionState->GetTransform());
        copy->ChassiMotionState->SetLinearVelocity(ChassiMotionState->GetLinearVelocity());
        copy->ChassiMotionState->SetAngularVelocity(ChassiMotionState->GetAngularVelocity());
    }
    if (EngineComponent)
        copy->EngineComponent = EngineComponent->Copy();
    copy->ChassiMass = ChassiMass;
    copy->Drag = Drag;
    copy->FrontArea = FrontArea;
    copy->UnitInertiaYawFactor = UnitInertiaYawFactor;
    copy->UnitInertiaPitchFactor = UnitInertiaPitchFactor;
    copy->UnitInertiaRollFactor = UnitInertiaRollFactor;
    // Has to follow the assignments, as it reads mass and factors and binds the cloned parts to
    // the copy.
    copy->Init();
    return copy;
}

namespace
{
CVector3f SeaFromStored(const NPlatform::SPhysicsVector& v) { return CVector3f(v.x, v.y, v.z); }
NPlatform::SPhysicsVector SeaToStored(const CVector3f& v) { return {v.x, v.y, v.z}; }
} // namespace

// Restores the momentary Acceleration and PropAngle along with the tuning values. The engine has
// no owner until a vehicle's Init, and Apply does nothing before that.
std::shared_ptr<pfxBoatEngine> MakeBoatEngine(const SPfxBoatEngineRecord& stored)
{
    auto engine = std::make_shared<pfxBoatEngine>();
    engine->TurnForce = stored.turnForce;
    engine->MaxTurnForce = stored.maxTurnForce;
    engine->RudderPositionCS = SeaFromStored(stored.rudderPositionCS);
    engine->EnginePos = SeaFromStored(stored.enginePos);
    engine->PropOffset = SeaFromStored(stored.propOffset);
    engine->EngineAxis = SeaFromStored(stored.engineAxis);
    engine->MaxAcceleration = stored.maxAcceleration;
    engine->MaxPropAngle = stored.maxPropAngle;
    engine->PropulsionDisplacementLimit = stored.propulsionDisplacementLimit;
    engine->MaxSpeedFullSteeringAngle = stored.maxSpeedFullSteeringAngle;
    engine->Acceleration = stored.acceleration;
    engine->PropAngle = stored.propAngle;
    engine->LeanLimit = stored.leanLimit;
    engine->GraphicalOffset = SeaFromStored(stored.graphicalOffset);
    return engine;
}

// Mirrors MakeBoatEngine field by field; a new stored field has to be added to both, or it is lost
// on a round trip.
SPfxBoatEngineRecord MakeBoatEngineRecord(const pfxBoatEngine& engine)
{
    SPfxBoatEngineRecord stored;
    stored.turnForce = engine.TurnForce;
    stored.maxTurnForce = engine.MaxTurnForce;
    stored.rudderPositionCS = SeaToStored(engine.RudderPositionCS);
    stored.enginePos = SeaToStored(engine.EnginePos);
    stored.propOffset = SeaToStored(engine.PropOffset);
    stored.engineAxis = SeaToStored(engine.EngineAxis);
    stored.maxAcceleration = engine.MaxAcceleration;
    stored.maxPropAngle = engine.MaxPropAngle;
    stored.propulsionDisplacementLimit = engine.PropulsionDisplacementLimit;
    stored.maxSpeedFullSteeringAngle = engine.MaxSpeedFullSteeringAngle;
    stored.acceleration = engine.Acceleration;
    stored.propAngle = engine.PropAngle;
    stored.leanLimit = engine.LeanLimit;
    stored.graphicalOffset = SeaToStored(engine.GraphicalOffset);
    return stored;
}

std::shared_ptr<pfxSeaVehicle> BuildPfxSeaVehicle(const CPhysicsSystem& system, const SPfxContents& contents,
                                                  const SPfxSeaVehicleRecord& stored,
                                                  std::shared_ptr<NPlatform::CPhysicsBody> chassis)
{
    if (!chassis)
        return nullptr;
    auto vehicle = std::make_shared<pfxSeaVehicle>(system);
    vehicle->ChassiMotionState = std::move(chassis);
    // The file was checked on reading: an index names an object of the right class.
    if (stored.boyancy < contents.objects.size())
        if (const auto* model = std::get_if<SPfxBoyancyRecord>(&contents.objects[stored.boyancy].record))
            vehicle->BoyancyComponent = MakeBoyancyModel(*model);
    // An index past the end leaves the engine null, and Step then skips it, as it does with a
    // missing buoyancy model.
    if (stored.engine < contents.objects.size())
        if (const auto* engine = std::get_if<SPfxBoatEngineRecord>(&contents.objects[stored.engine].record))
            vehicle->EngineComponent = MakeBoatEngine(*engine);
    vehicle->UnitInertiaYawFactor = stored.unitInertiaYawFactor;
    vehicle->UnitInertiaPitchFactor = stored.unitInertiaPitchFactor;
    vehicle->UnitInertiaRollFactor = stored.unitInertiaRollFactor;
    vehicle->ChassiMass = stored.chassiMass;
    vehicle->FrontArea = stored.frontArea;
    vehicle->Drag = stored.drag;
    // Needs the chassis, both components and the mass and inertia factors set above.
    vehicle->Init();
    return vehicle;
}
