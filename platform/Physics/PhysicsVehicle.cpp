/*
 * Drives a car or bike on top of Bullet's btRaycastVehicle. Init builds the native vehicle and the
 * per-wheel arrays, AddToWorld registers an action, and the world's step then reaches StepVehicle
 * through it. There the driver's input becomes steering angles, a gear, engine torque and brake
 * impulses, which are written into Bullet's wheels before updateVehicle runs. That call comes back
 * into this code twice: through CRaycaster for the ground under the wheels, and through CVehicle
 * for friction. The results are copied into m_wheelsInfo, which feeds the next step's engine speed
 * and the wheel transforms.
 */
#include "platform/Physics/PhysicsVehicle.h"

#include "platform/Physics/BulletConvert.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace NPlatform
{
namespace
{
// One turn is 2 pi radians, so 10 rad/s is about 95.5 rpm.
constexpr float kRadPerSecToRpm = 60.0f / 6.2831853f;

SPhysicsVector Scale(const SPhysicsVector& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
SPhysicsVector Add(const SPhysicsVector& a, const SPhysicsVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
float Dot(const SPhysicsVector& a, const SPhysicsVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Row-vector transform of a chassis-space direction.
SPhysicsVector RotateRows(const SPhysicsTransform& t, const SPhysicsVector& v)
{
    // The position row is left out, so a caller that rotates a point has to add the position
    // itself, as CalcWheelPosition does.
    return {v.x * t.m[0] + v.y * t.m[4] + v.z * t.m[8], v.x * t.m[1] + v.y * t.m[5] + v.z * t.m[9],
            v.x * t.m[2] + v.y * t.m[6] + v.z * t.m[10]};
}

// The rotation about a unit axis by an angle, rows as axes.
SPhysicsTransform AxisRotation(const SPhysicsVector& axis, float angle)
{
    const btMatrix3x3 basis(btQuaternion(ToBullet(axis), angle));
    SPhysicsTransform out;
    // Bullet's matrix works on column vectors, so it is stored transposed. A quarter turn about z
    // gives row 0 as (0, 1, 0): the x axis ends up along y.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            out.m[row * 4 + col] = basis[col][row];
    return out;
}

// a then b, for row vectors.
SPhysicsTransform Compose(const SPhysicsTransform& a, const SPhysicsTransform& b)
{
    // Only the 3x3 part is multiplied. The position of the result stays zero whatever a and b
    // hold.
    SPhysicsTransform out;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
        {
            float sum = 0.0f;
            for (int k = 0; k < 3; ++k)
                sum += a.m[row * 4 + k] * b.m[k * 4 + col];
            out.m[row * 4 + col] = sum;
        }
    return out;
}

int LargestAxis(const SPhysicsVector& v)
{
    // The sign is ignored and ties go to the earlier axis: (0, 0, -1) gives 2, and (1, 1, 0) gives
    // 0.
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    return ax >= ay && ax >= az ? 0 : (ay >= az ? 1 : 2);
}

// Keeps the nearest hit of a wheel ray on a body other than the chassis
// whose normal lies within the clipping angle of the chassis' up (normal .
// up >= the cosine): a steeper face is a wall, not ground, and the ray
// passes it, so a wheel against a wall neither lifts nor shoves the chassis.
class CWheelRayCollector final : public IPhysicsRayCollector
{
public:
    CWheelRayCollector(const CPhysicsObject* ignored, const SPhysicsVector& up, float clippingCos)
        : m_ignored(ignored), m_up(up), m_clippingCos(clippingCos)
    {
    }
    float AddHit(const SPhysicsRayHit& hit) override
    {
        // Returning the unchanged best fraction drops this hit while keeping the search range as
        // it was, so ground behind the chassis can still be found.
        if (hit.object == m_ignored || !hit.object || hit.object->GetKind() != CPhysicsObject::EKind::Body)
            return m_best.fraction;
        // Scaling the cosine by the normal's length saves normalising it and avoids a division by
        // zero. With cosine 0.5 and a normal of length 2, the dot product must reach 1.
        if (Dot(hit.normal, m_up) < m_clippingCos * std::sqrt(Dot(hit.normal, hit.normal)))
            return m_best.fraction; // keep looking past it
        // The comparison is strict, so of two hits at the same distance the first one reported
        // stays.
        if (hit.fraction < m_best.fraction)
            m_best = hit;
        return m_best.fraction;
    }
    const SPhysicsRayHit& Best() const { return m_best; }

private:
    const CPhysicsObject* m_ignored;
    SPhysicsVector m_up;
    float m_clippingCos;
    // Its object stays null until a hit is accepted, which castRay reads as no ground.
    SPhysicsRayHit m_best;
};
} // namespace

// Bullet's raycast vehicle with the vehicle's rays and friction shares.
struct CPhysicsVehicle::SNative
{
    struct CRaycaster final : btVehicleRaycaster
    {
        CPhysicsVehicle* owner = nullptr;
        // Bullet does not tell castRay which wheel it is for, so the calls are counted. This
        // relies on one cast per wheel in index order and on StepVehicle setting the count back to
        // 0 before updateVehicle.
        int wheel = 0;

        void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override
        {
            // Counted before the early returns, so a wheel without a hit does not shift the
            // numbers of the wheels after it.
            const int w = wheel++;
            CPhysicsWheelCollide* collide = owner->m_wheelCollide.get();
            if (!owner->m_world || !collide)
                return nullptr;
            const SPhysicsVector up = FromBullet(ChassisAxis(*owner, 0));
            // A cosine of 0.5 accepts ground tilted up to 60 degrees from the chassis' up, and -1
            // accepts any normal.
            const float clippingCos = owner->m_data ? std::clamp(owner->m_data->normalClippingAngleCos, -1.0f, 1.0f)
                                                    : -1.0f;
            // A body named by the wheel collide is skipped in place of the chassis, not in
            // addition to it.
            CWheelRayCollector collector(collide->GetIgnoredBody() ? collide->GetIgnoredBody()
                                                                  : owner->m_chassis.get(),
                                         up, clippingCos);
            owner->m_world->CastRay(FromBullet(from), FromBullet(to), collide->GetFilterWord(), collector);
            const SPhysicsRayHit& best = collector.Best();
            if (!best.object)
                return nullptr;
            result.m_distFraction = best.fraction;
            result.m_hitPointInWorld = from.lerp(to, best.fraction);
            result.m_hitNormalInWorld = ToBullet(best.normal).safeNormalize();
            if (w < static_cast<int>(owner->m_wheelsInfo.size()))
            {
                SVehicleWheelHit hit;
                hit.object = best.object;
                // Falls back to the shape that was hit when the ray reports no leaf within it.
                hit.leaf = best.leaf ? best.leaf : best.shape;
                hit.shapeKey = best.shapeKey;
                hit.position = FromBullet(result.m_hitPointInWorld);
                hit.normal = FromBullet(result.m_hitNormalInWorld);
                SVehicleWheelInfo& info = owner->m_wheelsInfo[static_cast<size_t>(w)];
                info.contactBody = best.object;
                // Starts at the neutral value before the callback gets it. SolveFrictionShares
                // later multiplies the wheel's slip limit by the stored value.
                info.contactFriction = 1.0f;
                collide->CollideCallback(*owner, w, hit, info.contactFriction);
            }
            return best.object->GetNative();
        }
    };

    struct CVehicle final : btRaycastVehicle
    {
        CPhysicsVehicle* owner = nullptr;
        using btRaycastVehicle::btRaycastVehicle;

        // Bullet calls this from updateVehicle after the wheel rays and suspension impulses. The
        // slip limits must be set before the base solve reads them. The spin is taken just before
        // that solve, so only friction's share of the turn is scaled, and the positional hold
        // comes last so that its own turn is not scaled.
        void updateFriction(btScalar timeStep) override
        {
            owner->SolveFrictionShares();
            const btVector3 spinBefore = getRigidBody()->getAngularVelocity();
            btRaycastVehicle::updateFriction(timeStep);
            ScaleFrictionTurn(*owner, spinBefore);
            ApplyPositionalFriction(*owner, timeStep);
        }
    };

    // What the world steps.
    struct CAction final : btActionInterface
    {
        CPhysicsVehicle* owner = nullptr;
        void updateAction(btCollisionWorld*, btScalar step) override { owner->StepVehicle(step); }
        void debugDraw(btIDebugDraw*) override {}
    };

    // A wheel held by positional friction: the point it holds, the
    // impulse gathered this step along the two ground tangents.
    struct SHold
    {
        btVector3 anchor{0, 0, 0};
        btVector3 impulse{0, 0, 0};
        // While false, the anchor is meaningless and is set afresh at the next contact.
        bool held = false;
    };

    // The native vehicle keeps a pointer to this, so it is declared before vehicle and destroyed
    // after it.
    CRaycaster raycaster;
    btRaycastVehicle::btVehicleTuning tuning;
    // One entry per wheel, sized by Init and indexed by Bullet's wheel number.
    std::vector<SHold> holds;
    bool driven = false;     // the accelerator was down this step
    float wheelbase = 1.0f;  // the wheels' spread along forward, at least 1 m
    std::vector<float> axleLimitSum;
    std::vector<int> axleWheelCount;

    static btVector3 ChassisAxis(const CPhysicsVehicle& v, int row);
    static void ScaleFrictionTurn(CPhysicsVehicle& v, const btVector3& spinBefore);
    static void ApplyPositionalFriction(CPhysicsVehicle& v, float dt);
    // Null until Init succeeds. AddToWorld and StepVehicle test for that.
    std::unique_ptr<CVehicle> vehicle;
    CAction action;
};

struct CPhysicsAction::SNative final : btActionInterface
{
    CPhysicsAction* owner = nullptr;
    void updateAction(btCollisionWorld*, btScalar step) override { owner->Apply(step); }
    void debugDraw(btIDebugDraw*) override {}
};

CPhysicsAction::CPhysicsAction() : m_native(std::make_unique<SNative>()) { m_native->owner = this; }

// The world keeps a raw pointer to the native action, so it has to be unregistered before m_native
// is freed.
CPhysicsAction::~CPhysicsAction() { RemoveFromWorld(); }

void CPhysicsAction::AddToWorld(CPhysicsWorld& world)
{
    // An action belongs to one world at a time. Adding it to a second world does nothing until it
    // has been removed from the first.
    if (m_world)
        return;
    CPhysicsWorld::CWriteLock lock(world);
    world.GetNative()->addAction(m_native.get());
    m_world = &world;
}

void CPhysicsAction::RemoveFromWorld()
{
    if (!m_world)
        return;
    // The write lock covers the change to the world's action list, as it does in AddToWorld.
    CPhysicsWorld::CWriteLock lock(*m_world);
    m_world->GetNative()->removeAction(m_native.get());
    m_world = nullptr;
}

CPhysicsWheelCollide::CPhysicsWheelCollide() = default;
CPhysicsWheelCollide::~CPhysicsWheelCollide() = default;

// The filter word is carried over, the phantom comes from the caller, and the copy starts out
// marked as already used.
std::unique_ptr<CPhysicsWheelCollide> CPhysicsWheelCollide::Clone(std::shared_ptr<CPhysicsGhost> phantom) const
{
    auto copy = std::make_unique<CPhysicsWheelCollide>();
    copy->SetPhantom(std::move(phantom));
    copy->SetFilterWord(m_filterWord);
    copy->SetAlreadyUsed(true);
    return copy;
}

CPhysicsVehicle::CPhysicsVehicle(std::shared_ptr<CPhysicsBody> chassis)
    : m_chassis(std::move(chassis)), m_native(std::make_unique<SNative>())
{
    // These are raw back pointers into this object, so it has to stay at one address. The native
    // vehicle gets its own in Init, where it is created.
    m_native->raycaster.owner = this;
    m_native->action.owner = this;
}

// Has to come before m_native goes, since the world still points at the action inside it.
CPhysicsVehicle::~CPhysicsVehicle() { RemoveFromWorld(); }

// Without data, suspension or chassis this returns quietly and leaves no native vehicle. It may
// run again, as in CopyStateFrom: the native vehicle is rebuilt, while resize keeps the entries
// the arrays already have.
void CPhysicsVehicle::Init()
{
    if (!m_data || !m_suspension || !m_chassis)
        return;
    const size_t n = static_cast<size_t>(std::max(0, m_data->numWheels));
    m_wheelsInfo.resize(n);
    m_isFixed.resize(n, false);
    m_wheelsSteeringAngle.resize(n, 0.0f);
    size_t axles = m_data->numWheelsPerAxle.size();
    // Wheels may name an axle past the declared ones, and the arrays must cover it: 2 declared
    // axles and a wheel on axle 2 give 3 entries.
    for (const SVehicleWheelParams& wheel : m_data->wheelParams)
        axles = std::max(axles, static_cast<size_t>(std::max(0, wheel.axle) + 1));
    m_frictionStatus.assign(axles, {});
    if (!m_deviceStatus)
        m_deviceStatus = std::make_shared<SVehicleDriverStatus>();

    const SVehicleData& data = *m_data;
    const int up = LargestAxis(data.chassisOrientation[0]);
    const int forward = LargestAxis(data.chassisOrientation[1]);
    // The three axis indices add up to 3, so up 2 and forward 0 leave 1. This needs up and forward
    // to lie mainly along different axes.
    const int right = 3 - up - forward;
    m_native->vehicle = std::make_unique<SNative::CVehicle>(m_native->tuning, m_chassis->GetNativeBody(),
                                                            &m_native->raycaster);
    m_native->vehicle->owner = this;
    m_native->vehicle->setCoordinateSystem(right, up, forward);
    m_native->holds.assign(n, {});
    m_native->axleLimitSum.assign(axles, 0.0f);
    m_native->axleWheelCount.assign(axles, 0);
    // Foremost and rearmost hardpoints along forward: 1.3 and -1.4 give a wheelbase of 2.7. A
    // single wheel gives 0, which the floor of 1 keeps from becoming a zero divisor in
    // ApplyExtraTorque.
    float front = 0.0f, back = 0.0f;
    for (size_t w = 0; w < n && w < m_suspension->wheelParams.size(); ++w)
    {
        const float along = Dot(m_suspension->wheelParams[w].hardpointChassisSpace, data.chassisOrientation[1]);
        front = w == 0 ? along : std::max(front, along);
        back = w == 0 ? along : std::min(back, along);
    }
    m_native->wheelbase = std::max(1.0f, front - back);
    // Bullet's native frame sits at the mass centre.
    const btVector3 centre = ToBullet(m_chassis->GetCenterOfMassLocal());
    // A wheel with missing parameters still gets added, with defaults, so Bullet's wheel numbers
    // match the indices of m_wheelsInfo.
    for (size_t w = 0; w < n; ++w)
    {
        const SVehicleSuspension::SWheel suspension =
            w < m_suspension->wheelParams.size() ? m_suspension->wheelParams[w] : SVehicleSuspension::SWheel{};
        const SVehicleSuspension::SSpring spring = w < m_suspension->wheelSpringParams.size()
                                                       ? m_suspension->wheelSpringParams[w]
                                                       : SVehicleSuspension::SSpring{};
        const SVehicleWheelParams params = w < data.wheelParams.size() ? data.wheelParams[w] : SVehicleWheelParams{};
        btRaycastVehicle::btVehicleTuning tuning;
        tuning.m_suspensionStiffness = spring.strength;
        tuning.m_suspensionCompression = spring.dampingCompression;
        tuning.m_suspensionDamping = spring.dampingRelaxation;
        // Bullet takes the travel in centimetres. It equals the rest length, so a 0.3 m suspension
        // has 30 cm of travel and can compress to nothing.
        tuning.m_maxSuspensionTravelCm = suspension.length * 100.0f;
        tuning.m_frictionSlip = params.friction;
        // High enough that the springs, not this cap, normally set the suspension force.
        tuning.m_maxSuspensionForce = 1.0e6f;
        btWheelInfo& info = m_native->vehicle->addWheel(
            ToBullet(suspension.hardpointChassisSpace) - centre, ToBullet(suspension.directionChassisSpace),
            ToBullet(data.chassisOrientation[2]), suspension.length, params.radius, tuning, false);
        // Our torque factors scale the friction's turn (ScaleFrictionTurn).
        info.m_rollInfluence = 1.0f;
        // Lets CalcWheelPosition place the wheels at rest length before the first step has
        // measured anything.
        m_wheelsInfo[w].currentSuspensionLength = suspension.length;
    }
}

void CPhysicsVehicle::AddToWorld(CPhysicsWorld& world)
{
    // Does nothing if Init built no native vehicle, or if the vehicle is already in a world.
    if (m_world || !m_native->vehicle)
        return;
    CPhysicsWorld::CWriteLock lock(world);
    world.GetNative()->addAction(&m_native->action);
    m_world = &world;
}

void CPhysicsVehicle::RemoveFromWorld()
{
    if (!m_world)
        return;
    CPhysicsWorld::CWriteLock lock(*m_world);
    m_world->GetNative()->removeAction(&m_native->action);
    m_world = nullptr;
}

// The sign carries the direction of drive: negative while reversing. No transmission gives 0, so
// no torque reaches the wheels, and an empty gear list counts as a direct 1.
float CPhysicsVehicle::GetGearRatio() const
{
    if (!m_transmission)
        return 0.0f;
    if (m_isReversing)
        return -m_transmission->reverseGearRatio;
    const auto& gears = m_transmission->gearsRatio;
    if (gears.empty())
        return 1.0f;
    // With 5 gears, a stored gear of 7 uses index 4.
    return gears[static_cast<size_t>(std::clamp<int>(m_currentGear, 0, static_cast<int>(gears.size()) - 1))];
}

float CPhysicsVehicle::GetTotalRatio() const
{
    return GetGearRatio() * (m_transmission ? m_transmission->primaryTransmissionRatio : 1.0f);
}

void CPhysicsVehicle::RunDriverInput(float& accelerator, float& brake, float& steer)
{
    const SVehicleDriverStatus status = m_deviceStatus ? *m_deviceStatus : SVehicleDriverStatus{};
    const SVehicleDriverInput input = m_driverInput ? *m_driverInput : SVehicleDriverInput{};
    // Values past the dead zone are not rescaled: with a zone of 0.1, an input of 0.1 gives 0 and
    // 0.11 gives 0.11.
    const auto pastDeadZone = [&](float v) {
        const float a = std::fabs(v);
        return a <= input.deadZone ? 0.0f : std::min(1.0f, a);
    };
    const float x = std::clamp(status.positionX, -1.0f, 1.0f);
    const float ax = pastDeadZone(x);
    const float knee = std::clamp(input.slopeChangePointX, 0.01f, 1.0f);
    const float atKnee = input.initialSlope * knee;
    // Two straight lines that meet at the knee and reach 1 at full stick. With slope 0.5 and knee
    // 0.6 the knee lies at 0.3, and a stick at 0.8 gives 0.3 + 0.7 * 0.2 / 0.4 = 0.65.
    const float curved = ax <= knee ? input.initialSlope * ax
                                    : atKnee + (1.0f - atKnee) * (ax - knee) / std::max(1.0e-4f, 1.0f - knee);
    // The curve works on the magnitude, so the side is put back here.
    steer = x < 0.0f ? -curved : curved;
    // One axis serves both pedals, negative for the accelerator and positive for the brake, so the
    // stick never gives both at once.
    accelerator = status.positionY < 0.0f ? pastDeadZone(status.positionY) : 0.0f;
    brake = status.positionY > 0.0f ? pastDeadZone(status.positionY) : 0.0f;

    // Brake held at a standstill reverses the car.
    const float forwardSpeed = m_native->vehicle ? m_native->vehicle->getCurrentSpeedKmHour() / 3.6f : 0.0f;
    // Wanting to reverse and reversing are kept apart: with the reverse button down at 10 m/s,
    // m_tryingToReverse is set but m_isReversing waits until forward speed falls below 0.5 m/s.
    // Negative speeds pass the test too, so reversing goes on once the car rolls back.
    m_tryingToReverse = status.reverseButton || (input.autoReverse && brake > 0.0f && forwardSpeed < 0.5f);
    m_isReversing = m_tryingToReverse && forwardSpeed < 0.5f;
    if (m_isReversing)
    {
        // In reverse the brake pedal drives: a brake of 0.7 becomes an accelerator of 0.7, and the
        // negative gear ratio turns it backwards.
        accelerator = std::max(accelerator, brake);
        brake = 0.0f;
    }
    // Comes after the pedals are swapped, so the filter sees the accelerator that will really be
    // used.
    if (m_driverInput && m_deviceStatus)
        accelerator = m_driverInput->FilterAccelerator(*this, *m_deviceStatus, accelerator);
    // Only the reset happens here; without a full pedal the stored time is left as it is.
    m_timeSinceMaxPedalInput = accelerator >= 1.0f || brake >= 1.0f ? 0.0f : m_timeSinceMaxPedalInput;
}

void CPhysicsVehicle::RunSteering(float steer)
{
    if (!m_steering)
        return;
    float angle = steer * m_steering->maxSteeringAngle;
    const float speed = m_native->vehicle ? std::fabs(m_native->vehicle->getCurrentSpeedKmHour()) / 3.6f : 0.0f;
    // Above the limit the angle shrinks in inverse proportion to speed: 0.6 rad with a limit of 20
    // m/s becomes 0.3 rad at 40 m/s.
    if (speed > m_steering->maxSpeedFullSteeringAngle && speed > 0.0f)
        angle *= m_steering->maxSpeedFullSteeringAngle / speed;
    m_mainSteeringAngle = angle;
    for (size_t w = 0; w < m_wheelsSteeringAngle.size(); ++w)
    {
        // Wheels not listed as steering are set to 0. The angle is stored twice, for
        // ApplyDriveAndBrake and for CalcWheelTransform.
        const bool steers = w < m_steering->doesWheelSteer.size() && m_steering->doesWheelSteer[w] != 0;
        m_wheelsSteeringAngle[w] = steers ? angle : 0.0f;
        m_wheelsInfo[w].steeringAngle = m_wheelsSteeringAngle[w];
    }
}

void CPhysicsVehicle::RunTransmission(float accelerator, float brake, float dt)
{
    (void)brake;
    if (!m_transmission)
        return;
    const SVehicleTransmission& t = *m_transmission;
    // RPM from the driven wheels' spin.
    float spin = 0.0f;
    // Only wheels with a positive torque ratio count, and their spin is averaged: 40 and 60 rad/s
    // give 50. The spins are those stored at the end of the previous step.
    int driven = 0;
    for (size_t w = 0; w < m_wheelsInfo.size(); ++w)
        if (w < t.wheelsTorqueRatio.size() && t.wheelsTorqueRatio[w] > 0.0f)
        {
            spin += std::fabs(m_wheelsInfo[w].spinVelocity);
            ++driven;
        }
    if (driven > 0)
        spin /= static_cast<float>(driven);
    // A mean spin of 50 rad/s in a gear of 2 with a primary ratio of 4 gives 400 rad/s, about 3820
    // rpm.
    m_rpm = spin * std::fabs(GetGearRatio()) * t.primaryTransmissionRatio * kRadPerSecToRpm;
    // Kept before the floor at minRpm is applied, because RunEngine needs a value that falls to 0
    // with the wheels.
    m_wheelRpm = m_rpm;
    if (m_engine)
        m_rpm = std::max(m_rpm, m_engine->minRpm);
    // A true result means the transmission has dealt with the gear itself, so the automatic
    // shifting below is skipped.
    if (m_transmission->UpdateCurrentGear(*this, dt))
        return;

    if (m_delayed)
    {
        // The delay holds back the next automatic shift and nothing else; RunEngine does not look
        // at it.
        m_clutchDelayCountdown -= dt;
        if (m_clutchDelayCountdown > 0.0f)
            return;
        m_delayed = false;
    }
    const int gears = static_cast<int>(t.gearsRatio.size());
    int gear = m_currentGear;
    // Moves one gear at most, and up only under throttle. Shifting from ratio 2 to 1.5 at 6000 rpm
    // leaves 4500, so downshiftRpm has to lie below that or the gears would hunt.
    if (m_rpm > t.upshiftRpm && gear + 1 < gears && accelerator > 0.0f)
        ++gear;
    else if (m_rpm < t.downshiftRpm && gear > 0)
        --gear;
    if (gear != m_currentGear)
    {
        m_currentGear = static_cast<int8_t>(gear);
        m_delayed = t.clutchDelayTime > 0.0f;
        m_clutchDelayCountdown = t.clutchDelayTime;
    }
}

void CPhysicsVehicle::RunEngine(float accelerator)
{
    // Clears the torque, or the last value would go on driving the wheels.
    if (!m_engine)
    {
        m_torque = 0.0f;
        return;
    }
    const SVehicleEngine& e = *m_engine;
    const float rpm = std::clamp(m_rpm, e.minRpm, e.maxRpm);
    // Linear interpolation; a segment of no width returns its end value instead of dividing by
    // zero.
    const auto between = [](float x, float x0, float x1, float y0, float y1) {
        return x1 > x0 ? y0 + (y1 - y0) * (x - x0) / (x1 - x0) : y1;
    };
    // Torque climbs to its full value at optRpm and changes again towards maxRpm. With 0.6 at 1000
    // rpm and optRpm at 4000, 2500 rpm gives 0.6 + 0.4 * 1500 / 3000 = 0.8.
    const float factor = rpm <= e.optRpm ? between(rpm, e.minRpm, e.optRpm, e.torqueFactorAtMinRpm, 1.0f)
                                         : between(rpm, e.optRpm, e.maxRpm, 1.0f, e.torqueFactorAtMaxRpm);
    const float resistance =
        rpm <= e.optRpm ? between(rpm, e.minRpm, e.optRpm, e.resistanceFactorAtMinRpm, e.resistanceFactorAtOptRpm)
                        : between(rpm, e.optRpm, e.maxRpm, e.resistanceFactorAtOptRpm, e.resistanceFactorAtMaxRpm);
    // No drive past the red line; the engine's own drag grows with the
    // wheels' RPM, so a car at rest does not creep.
    const float drive = m_rpm >= e.maxRpm ? 0.0f : factor * accelerator;
    // Acts only with the throttle released. A resistance of 0.2 at 3000 wheel rpm out of 6000
    // gives 0.1.
    const float drag = accelerator > 0.0f || e.maxRpm <= 0.0f ? 0.0f : resistance * m_wheelRpm / e.maxRpm;
    // Goes negative off the throttle, which is engine braking. In reverse the negative gear ratio
    // flips it, so it still works against the motion.
    m_torque = e.maxTorque * (drive - drag);
}

void CPhysicsVehicle::ApplyDriveAndBrake(float brake, float dt)
{
    btRaycastVehicle& vehicle = *m_native->vehicle;
    const float gear = GetGearRatio();
    const float primary = m_transmission ? m_transmission->primaryTransmissionRatio : 1.0f;
    const bool handbrake = m_deviceStatus && m_deviceStatus->handbrakeButton;
    for (int w = 0; w < vehicle.getNumWheels(); ++w)
    {
        const size_t i = static_cast<size_t>(w);
        // A blown tyre changes the data's radius: Bullet's wheel follows it.
        if (m_data && i < m_data->wheelParams.size())
            vehicle.getWheelInfo(w).m_wheelsRadius = m_data->wheelParams[i].radius;
        // Keeps the divisions below finite for a wheel with no radius.
        const float radius = std::max(0.01f, vehicle.getWheelInfo(w).m_wheelsRadius);
        const float ratio =
            m_transmission && i < m_transmission->wheelsTorqueRatio.size() ? m_transmission->wheelsTorqueRatio[i] : 0.0f;
        // Torque at the wheel over its radius gives the force at the ground: 200 * 2 * 4 * 0.5 /
        // 0.4 = 2000.
        float force = m_torque * gear * primary * ratio / radius;
        float torque = 0.0f;
        if (m_brake && i < m_brake->wheelBrakingProperties.size())
        {
            const SVehicleBrake::SWheel& b = m_brake->wheelBrakingProperties[i];
            // A blocked wheel gets the full brake torque whatever the pedal says. With a blocking
            // threshold of 0.9, a pedal of 0.5 gives half the torque and 0.95 gives all of it.
            const bool blocked = (handbrake && b.isConnectedToHandbrake) || brake >= b.minPedalInputToBlock;
            torque = blocked ? b.maxBreakingTorque : brake * b.maxBreakingTorque;
            m_isFixed[i] = blocked;
        }
        // Bullet looks at a wheel's brake only when its engine force is zero, so a braked wheel
        // must give up its drive.
        if (torque > 0.0f)
            force = 0.0f;
        vehicle.applyEngineForce(force, w);
        // Bullet takes the brake as the largest impulse for the step, not as a force, hence the
        // dt: 1200 / 0.4 * 0.02 = 60.
        vehicle.setBrake(torque / radius * dt, w);
        // Has to be set before updateVehicle, which turns the wheel's axle by it.
        vehicle.getWheelInfo(w).m_steering = m_wheelsSteeringAngle[i];
    }
}

void CPhysicsVehicle::RunAerodynamics(float dt)
{
    if (!m_aerodynamics || !m_data)
        return;
    const SVehicleAerodynamics& a = *m_aerodynamics;
    const SPhysicsTransform t = m_chassis->GetTransform();
    const SPhysicsVector v = m_chassis->GetLinearVelocity();
    const SPhysicsVector forward = RotateRows(t, m_data->chassisOrientation[1]);
    const SPhysicsVector up = RotateRows(t, m_data->chassisOrientation[0]);
    const float speed = Dot(v, forward);
    // Multiplying by the absolute speed keeps the sign, so drag opposes reversing as well. Density
    // 1.2, area 2 and 20 m/s give 480, and a drag coefficient of 0.5 makes that 240 against the
    // motion.
    const float pressure = 0.5f * a.airDensity * a.frontalArea * speed * std::fabs(speed);
    SPhysicsVector force = Scale(forward, -pressure * a.dragCoefficient);
    // Lift uses the magnitude, so it points the same way in both directions of travel; a negative
    // coefficient presses the car down.
    force = Add(force, Scale(up, std::fabs(pressure) * a.liftCoefficient));
    // An acceleration, so it is multiplied by the mass to become a force like the others.
    force = Add(force, Scale(a.extraGravity, m_chassis->GetMass()));
    m_chassis->ApplyImpulse(Scale(force, dt));
}

void CPhysicsVehicle::RunVelocityDamper(float dt)
{
    if (!m_velocityDamper)
        return;
    const SPhysicsVector w = m_chassis->GetAngularVelocity();
    const float spin = std::sqrt(Dot(w, w));
    // A fast spin, such as one after a crash, gets its own damping rate.
    const float damping = spin > m_velocityDamper->collisionThreshold ? m_velocityDamper->collisionSpinDamping
                                                                      : m_velocityDamper->normalSpinDamping;
    // Damping 5 over 0.02 s keeps 0.9 of the spin. The floor at 0 stops a large product from
    // turning the spin round.
    if (damping > 0.0f)
        m_chassis->SetAngularVelocity(Scale(w, std::max(0.0f, 1.0f - damping * dt)));
}

// Runs inside updateFriction, after the rays, so contact friction belongs to the current step. It
// fills the per-axle totals and writes each wheel's slip limit for Bullet's solver.
void CPhysicsVehicle::SolveFrictionShares()
{
    if (!m_data)
        return;
    // The totals are summed wheel by wheel below, so they have to start from zero each step.
    for (SVehicleAxleFriction& axle : m_frictionStatus)
        axle = {};
    btRaycastVehicle& vehicle = *m_native->vehicle;
    for (int w = 0; w < vehicle.getNumWheels(); ++w)
    {
        const size_t i = static_cast<size_t>(w);
        const SVehicleWheelParams params = i < m_data->wheelParams.size() ? m_data->wheelParams[i] : SVehicleWheelParams{};
        const size_t axle = static_cast<size_t>(std::max(0, params.axle));
        // A wheel adds only its part to the axle: two wheels of friction 1.5 add 0.75 each. An
        // axle with no count divides by 1.
        const float onAxle = axle < m_data->numWheelsPerAxle.size() && m_data->numWheelsPerAxle[axle] > 0
                                 ? static_cast<float>(m_data->numWheelsPerAxle[axle])
                                 : 1.0f;
        float friction = 1.0f, maxFriction = 1.0f, viscosity = 1.0f;
        // The factors go in as 1, which leaves the wheel's own parameters unchanged.
        GetWheelFrictionFactors(w, friction, maxFriction, viscosity);
        const float share = params.friction / onAxle * friction;
        const float maxShare = params.maxFriction / onAxle * maxFriction;
        if (axle < m_frictionStatus.size())
        {
            m_frictionStatus[axle].friction += share;
            m_frictionStatus[axle].maxFriction += maxShare;
            m_frictionStatus[axle].viscosityFriction += params.viscosityFriction / onAxle * viscosity;
        }
        // Bullet's slip limit: the ground's friction times the wheel's grip, capped by its maximum.
        const float contact =
            vehicle.getWheelInfo(w).m_raycastInfo.m_isInContact ? m_wheelsInfo[i].contactFriction : 1.0f;
        // With contact 0.8, grip 1.5 and maximum 1.2 the limit is 0.8 * 1.2 = 0.96. A wheel in the
        // air uses contact 1, not the value left from its last ground.
        vehicle.getWheelInfo(w).m_frictionSlip =
            contact * std::min(params.friction * friction, params.maxFriction * maxFriction);
    }
    // Averages the limits, so it must wait until the loop has written them all.
    EqualizeAxleLimits();
}

// With limits 0.2 and 1.0 and an equalizer of 0.5, the mean is 0.6 and the wheels move to 0.4 and
// 0.8. The axle's total does not change.
void CPhysicsVehicle::EqualizeAxleLimits()
{
    // limit = own + e * (axle mean - own): at 1 the wheels of an axle share
    // one limit, so a wheel on ice does not let the other yaw the car.
    const float e = std::clamp(m_data->frictionEqualizer, 0.0f, 1.0f);
    btRaycastVehicle& vehicle = *m_native->vehicle;
    if (e <= 0.0f || m_frictionStatus.empty())
        return;
    // Per-axle sums in the native's scratch, sized once by Init.
    std::vector<float>& sum = m_native->axleLimitSum;
    std::vector<int>& count = m_native->axleWheelCount;
    std::fill(sum.begin(), sum.end(), 0.0f);
    std::fill(count.begin(), count.end(), 0);
    // Negative axles and wheels without parameters are counted on axle 0.
    const auto axleOf = [this](int w) {
        const size_t i = static_cast<size_t>(w);
        return static_cast<size_t>(std::max(0, i < m_data->wheelParams.size() ? m_data->wheelParams[i].axle : 0));
    };
    // The sums are finished before any limit is changed; in a single pass, later wheels would be
    // averaged with values already altered.
    for (int w = 0; w < vehicle.getNumWheels(); ++w)
        if (const size_t axle = axleOf(w); axle < sum.size())
        {
            sum[axle] += vehicle.getWheelInfo(w).m_frictionSlip;
            ++count[axle];
        }
    for (int w = 0; w < vehicle.getNumWheels(); ++w)
        if (const size_t axle = axleOf(w); axle < sum.size() && count[axle] > 1)
        {
            float& limit = vehicle.getWheelInfo(w).m_frictionSlip;
            limit += e * (sum[axle] / static_cast<float>(count[axle]) - limit);
        }
}

// World direction of a chassisOrientation row: 0 is up, 1 forward, 2 right. It needs m_data, and
// the unit length lets callers use dot products as plain components.
btVector3 CPhysicsVehicle::SNative::ChassisAxis(const CPhysicsVehicle& v, int row)
{
    const btMatrix3x3& basis = v.m_chassis->GetNativeBody()->getWorldTransform().getBasis();
    return (basis * ToBullet(v.m_data->chassisOrientation[row])).safeNormalize();
}

void CPhysicsVehicle::SNative::ScaleFrictionTurn(CPhysicsVehicle& v, const btVector3& spinBefore)
{
    // The friction impulses' change of spin, w' = w0 + sum over the chassis
    // axes a (forward, right, up) of factor(a) * (dw . a) a: 1 keeps the
    // turn, 0 removes it (a bike's drive then no longer rears it).
    if (!v.m_data)
        return;
    const SVehicleData& data = *v.m_data;
    btRigidBody& body = *v.m_chassis->GetNativeBody();
    // Holds what the friction solve added to the spin. Earlier changes, such as suspension and the
    // extra torque, are in spinBefore and are kept whole.
    const btVector3 change = body.getAngularVelocity() - spinBefore;
    const btVector3 forward = ChassisAxis(v, 1), right = ChassisAxis(v, 2), up = ChassisAxis(v, 0);
    const btVector3 scaled = forward * (change.dot(forward) * data.torqueRollFactor) +
                             right * (change.dot(right) * data.torquePitchFactor) +
                             up * (change.dot(up) * data.torqueYawFactor);
    body.setAngularVelocity(spinBefore + scaled);
}

void CPhysicsVehicle::ApplyExtraTorque(float dt)
{
    // The steering asks for the yaw rate v * angle / L (L the wheelbase);
    // the extra torque spins the chassis about its up by factor times that
    // rate each second: dw = factor * angle * v / L * dt, a positive angle
    // turning the car about +up. The sign is the stored one: the default
    // -0.5 works against the turn and steadies a fast vehicle's steering.
    if (!m_data || m_data->extraTorqueFactor == 0.0f || m_mainSteeringAngle == 0.0f)
        return;
    btRigidBody& body = *m_chassis->GetNativeBody();
    // A chassis of infinite mass must not be given a spin.
    if (body.getInvMass() <= 0.0f)
        return;
    const btVector3 up = SNative::ChassisAxis(*this, 0);
    // Signed, so the added turn changes side when the car rolls backwards.
    const float forwardSpeed = body.getLinearVelocity().dot(SNative::ChassisAxis(*this, 1));
    // Factor -0.5, angle 0.2, 20 m/s, wheelbase 2.5 and a step of 0.02 s change the yaw rate by
    // -0.016 rad/s.
    const float change = m_data->extraTorqueFactor * m_mainSteeringAngle * forwardSpeed / m_native->wheelbase * dt;
    body.setAngularVelocity(body.getAngularVelocity() + up * change);
}

void CPhysicsVehicle::SNative::ApplyPositionalFriction(CPhysicsVehicle& v, float dt)
{
    // Below maxVelocityForPositionalFriction, with no throttle, each wheel
    // in contact holds the ground point where it came to rest: per ground
    // tangent t, impulse j = -(v . t + 0.2 (p - anchor) . t / dt) / k(t),
    // k the chassis' impulse denominator there; four passes over the wheels
    // share the work, each wheel's gathered impulse within its friction
    // limit (slip factor x suspension force x dt).
    SNative& native = *v.m_native;
    btRaycastVehicle& vehicle = *native.vehicle;
    btRigidBody& body = *v.m_chassis->GetNativeBody();
    const float limitSpeed = v.m_data ? v.m_data->maxVelocityForPositionalFriction : 0.0f;
    // Throttle, too much speed or an immovable chassis lets go of every wheel at once.
    const bool holding = !native.driven && limitSpeed > 0.0f && body.getInvMass() > 0.0f &&
                         body.getLinearVelocity().length() < limitSpeed;
    for (int w = 0; w < vehicle.getNumWheels(); ++w)
    {
        SNative::SHold& hold = native.holds[static_cast<size_t>(w)];
        const btWheelInfo::RaycastInfo& ray = vehicle.getWheelInfo(w).m_raycastInfo;
        // The impulse is gathered within one step only, while the anchor lasts across steps.
        hold.impulse.setZero();
        // Leaving the ground drops the hold. A contact point more than 0.25 m from its anchor
        // takes a new anchor, so the car is not pulled back over a long distance.
        if (!holding || !ray.m_isInContact)
            hold.held = false;
        else if (!hold.held || (ray.m_contactPointWS - hold.anchor).length2() > 0.25f * 0.25f)
        {
            hold.anchor = ray.m_contactPointWS;
            hold.held = true;
        }
    }
    // Comes after the loop, so that old anchors are released even in steps without holding.
    if (!holding)
        return;
    constexpr int kPasses = 4;
    constexpr float kPositionBias = 0.2f;
    const btVector3 centre = body.getCenterOfMassPosition();
    for (int pass = 0; pass < kPasses; ++pass)
        for (int w = 0; w < vehicle.getNumWheels(); ++w)
        {
            SNative::SHold& hold = native.holds[static_cast<size_t>(w)];
            if (!hold.held)
                continue;
            const btWheelInfo& wheel = vehicle.getWheelInfo(w);
            const btVector3& point = wheel.m_raycastInfo.m_contactPointWS;
            const btVector3& normal = wheel.m_raycastInfo.m_contactNormalWS;
            const btVector3 rel = point - centre;
            // Read again in each pass, because the impulses applied for other wheels have changed
            // the body's motion.
            btVector3 velocity = body.getVelocityInLocalPoint(rel);
            // When the ground is a rigid body its velocity at this point is taken off, so the hold
            // works against relative motion.
            if (const btRigidBody* ground = btRigidBody::upcast(
                    static_cast<btCollisionObject*>(wheel.m_raycastInfo.m_groundObject)))
                velocity -= ground->getVelocityInLocalPoint(point - ground->getCenterOfMassPosition());
            const btVector3 error = point - hold.anchor;
            btVector3 t1, t2;
            btPlaneSpace1(normal, t1, t2);
            btVector3 impulse = hold.impulse;
            for (const btVector3& t : {t1, t2})
            {
                // With speed 0.1, error 0.01, dt 0.02 and k 0.001, the sum is 0.1 + 0.2 * 0.01 /
                // 0.02 = 0.2 and the impulse -200. A k near zero is skipped to keep the division
                // finite.
                const float k = body.computeImpulseDenominator(point, t);
                if (k > 1.0e-9f)
                    impulse += t * (-(velocity.dot(t) + kPositionBias * error.dot(t) / dt) / k);
            }
            const float limit = std::max(0.0f, wheel.m_frictionSlip * wheel.m_wheelsSuspensionForce * dt);
            // The limit applies to the gathered total, not to one pass, so a later pass can take
            // back part of an earlier one. Slip 0.96, force 4000 and dt 0.02 allow 76.8.
            if (impulse.length() > limit)
                impulse *= limit / std::max(impulse.length(), 1.0e-9f);
            // Only the difference is new to the body: a total going from 50 to 60 applies 10.
            body.applyImpulse(impulse - hold.impulse, rel);
            hold.impulse = impulse;
        }
}

// The order matters: RunTransmission sets the rpm that RunEngine reads, and RunEngine the torque
// that ApplyDriveAndBrake spends. A step of zero or less is refused because dt is a divisor
// further on.
void CPhysicsVehicle::StepVehicle(float dt)
{
    if (!m_native->vehicle || !m_chassis || dt <= 0.0f)
        return;
    float accelerator = 0.0f, brake = 0.0f, steer = 0.0f;
    RunDriverInput(accelerator, brake, steer);
    RunSteering(steer);
    RunTransmission(accelerator, brake, dt);
    RunEngine(accelerator);
    // Called between storing m_torque and using it, so a change made to it there reaches the
    // wheels in this step.
    OnEngineTorqueStored();
    ApplyDriveAndBrake(brake, dt);
    // Read by ApplyPositionalFriction within updateVehicle, so it has to be set before that call.
    m_native->driven = accelerator > 0.0f;
    // Bullet may have put a resting chassis to sleep, and a sleeping body would not respond to the
    // drive.
    if (accelerator > 0.0f)
        m_chassis->GetNativeBody()->activate(true);
    RunAerodynamics(dt);
    RunVelocityDamper(dt);
    ApplyExtraTorque(dt);

    if (m_suspension)
        m_suspension->ApplyExtraForces(*this, dt);
    btRaycastVehicle& vehicle = *m_native->vehicle;
    // castRay counts up from here; without the reset, hits would be stored for the wrong wheels
    // from the second step on.
    m_native->raycaster.wheel = 0;
    vehicle.updateVehicle(dt);
    for (int w = 0; w < vehicle.getNumWheels(); ++w)
    {
        const btWheelInfo& native = vehicle.getWheelInfo(w);
        SVehicleWheelInfo& info = m_wheelsInfo[static_cast<size_t>(w)];
        info.inContact = native.m_raycastInfo.m_isInContact;
        // The ray callback sets the body only on a hit, so an airborne wheel would otherwise keep
        // its old ground.
        if (!info.inContact)
            info.contactBody = nullptr;
        info.contactPoint = FromBullet(native.m_raycastInfo.m_contactPointWS);
        info.contactNormal = FromBullet(native.m_raycastInfo.m_contactNormalWS);
        info.currentSuspensionLength = native.m_raycastInfo.m_suspensionLength;
        // Bullet stores the turn made in this step: 0.8 rad over 0.02 s is 40 rad/s.
        // RunTransmission uses it in the next step.
        info.spinVelocity = native.m_deltaRotation / dt;
        info.spinAngle = native.m_rotation;
        info.skidEnergyDensity = native.m_skidInfo;
    }
}

// The component pointers are shared with the source, not duplicated, so a change to the common
// data shows in both vehicles. The chassis and the world are left as they are.
void CPhysicsVehicle::CopyStateFrom(const CPhysicsVehicle& source)
{
    m_data = source.m_data;
    m_driverInput = source.m_driverInput;
    m_steering = source.m_steering;
    m_engine = source.m_engine;
    m_transmission = source.m_transmission;
    m_brake = source.m_brake;
    m_suspension = source.m_suspension;
    m_aerodynamics = source.m_aerodynamics;
    m_velocityDamper = source.m_velocityDamper;
    m_wheelCollide = source.m_wheelCollide;
    m_deviceStatus = source.m_deviceStatus;
    m_frictionStatus = source.m_frictionStatus;
    m_isFixed = source.m_isFixed;
    m_timeSinceMaxPedalInput = source.m_timeSinceMaxPedalInput;
    m_tryingToReverse = source.m_tryingToReverse;
    m_torque = source.m_torque;
    m_rpm = source.m_rpm;
    m_mainSteeringAngle = source.m_mainSteeringAngle;
    m_wheelsSteeringAngle = source.m_wheelsSteeringAngle;
    m_isReversing = source.m_isReversing;
    m_currentGear = source.m_currentGear;
    m_delayed = source.m_delayed;
    m_clutchDelayCountdown = source.m_clutchDelayCountdown;
    // Needs the data and suspension copied above to size the arrays and build the native vehicle.
    Init();
    // Copied after Init, which would otherwise overwrite the suspension lengths with their rest
    // values.
    m_wheelsInfo = source.m_wheelsInfo;
}

// The copy gets the given chassis and is in no world until it is added to one.
std::unique_ptr<CPhysicsVehicle> CPhysicsVehicle::Clone(std::shared_ptr<CPhysicsBody> chassis,
                                                        std::shared_ptr<CPhysicsGhost> phantom) const
{
    auto copy = std::make_unique<CPhysicsVehicle>(std::move(chassis));
    copy->CopyStateFrom(*this);
    // Replaces the pointer shared by CopyStateFrom, so the copy casts its rays with its own wheel
    // collide and phantom.
    if (m_wheelCollide)
        copy->m_wheelCollide = m_wheelCollide->Clone(std::move(phantom));
    // Its own status keeps one vehicle's input from driving the other.
    if (m_deviceStatus)
        copy->m_deviceStatus = m_deviceStatus->Clone();
    return copy;
}

void CPhysicsVehicle::CalcWheelPosition(int wheel, SPhysicsVector& position) const
{
    position = {};
    if (!m_suspension || wheel < 0 || static_cast<size_t>(wheel) >= m_wheelsInfo.size())
        return;
    const size_t w = static_cast<size_t>(wheel);
    const SVehicleSuspension::SWheel s =
        w < m_suspension->wheelParams.size() ? m_suspension->wheelParams[w] : SVehicleSuspension::SWheel{};
    const SPhysicsTransform t = m_chassis->GetTransform();
    // Uses the chassis' own frame, so the mass centre that Init subtracts for Bullet is not
    // subtracted here.
    const SPhysicsVector hardpoint = Add(RotateRows(t, s.hardpointChassisSpace), t.GetPosition());
    // The wheel hangs from the hardpoint by this length: a hardpoint at height 0.5 with direction
    // straight down and length 0.3 puts it at 0.2. A negative length counts as 0.
    const float length = std::max(0.0f, m_wheelsInfo[w].currentSuspensionLength);
    position = Add(hardpoint, Scale(RotateRows(t, s.directionChassisSpace), length));
}

// An invalid wheel gives a zero position and an identity rotation.
void CPhysicsVehicle::CalcWheelTransform(int wheel, SPhysicsVector& position, SPhysicsTransform& rotation) const
{
    CalcWheelPosition(wheel, position);
    rotation = SPhysicsTransform{};
    if (!m_data || wheel < 0 || static_cast<size_t>(wheel) >= m_wheelsInfo.size())
        return;
    const SVehicleWheelInfo& info = m_wheelsInfo[static_cast<size_t>(wheel)];
    SPhysicsTransform chassis = m_chassis->GetTransform();
    chassis.SetPosition({});
    // The wheel's phase offsets the rolled angle, which is subtracted so that it turns the other
    // way about the spin axis.
    const SPhysicsTransform spin = AxisRotation(info.spinAxisChassisSpace, GetWheelPhase(wheel) - info.spinAngle);
    const SPhysicsTransform steer = AxisRotation(m_data->chassisOrientation[0], info.steeringAngle);
    // Spin comes first, about the unsteered axle, then steering about the chassis' up, then the
    // turn into the world. Steering before spinning would leave the wheel rolling about an axle
    // that did not follow the steering.
    rotation = Compose(Compose(spin, steer), chassis);
}
} // namespace NPlatform
