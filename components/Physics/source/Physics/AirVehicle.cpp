/*
 * Simulates an air vehicle as a chassis body that components push. Init links the components to
 * the vehicle and sizes the per-wheel state, so it has to run before Step. Step then finds the
 * ground under the wheels by ray, runs steering, engine, rotor, wings and rudder in turn, and ends
 * with suspension and friction. Components share data through their owner: the rotor reads the
 * engine's Trust and the steering's Output. Body positions are relative to the system's origin,
 * which is added wherever a world position is needed. The last part converts vehicles to and from
 * a stored record.
 */
#include "Physics/AirVehicle.h"

#include "Base/Scalar.h"
#include "GameSystem/World/GameMaterial.h"
#include "Physics/PfxCar.h"
#include "Physics/PfxFile.h"
#include "Physics/PfxInstance.h"
#include "Physics/PfxPhantom.h"
#include "Physics/PfxVehicleParts.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/VehicleMath.h"
#include "platform/Physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// std::asin answers in radians, but the lift and drag tables below are indexed in degrees.
constexpr float kRadToDeg = 180.0f / 3.1415925f;
constexpr uint32_t kForceLineColour = 0xFFFF00FF;

CVector3f V(const NPlatform::SPhysicsVector& v) { return {v.x, v.y, v.z}; }
NPlatform::SPhysicsVector P(const CVector3f& v) { return {v.x, v.y, v.z}; }

// Chassis space to world directions (row vectors: the rows are the axes).
CVector3f RotateToWorld(const CMatrix4f& r, const CVector3f& v) { return CVector3f::TransformNormal(v, r); }
// Takes the dot product with each row, which is a multiplication by the transpose. That undoes
// RotateToWorld only while the rows are perpendicular and of length one, so a scaled matrix must
// not come in here.
CVector3f RotateToChassis(const CMatrix4f& r, const CVector3f& v)
{
    return {v.x * r.m[0][0] + v.y * r.m[0][1] + v.z * r.m[0][2],
            v.x * r.m[1][0] + v.y * r.m[1][1] + v.z * r.m[1][2],
            v.x * r.m[2][0] + v.y * r.m[2][1] + v.z * r.m[2][2]};
}

// Row 3 holds the translation. Clearing it lets the matrix be multiplied with other rotations
// without carrying the chassis' position along.
CMatrix4f RotationOnly(CMatrix4f m)
{
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    return m;
}

// Piecewise linear over the intervals [x_k, x_k+1); outside them `outside`.
template <size_t N> float Table(const float (&x)[N], const float (&y)[N], float at, float outside)
{
    for (size_t k = 0; k + 1 < N; ++k)
        if (at >= x[k] && at < x[k + 1])
            return y[k] + (y[k + 1] - y[k]) * (at - x[k]) / (x[k + 1] - x[k]);
    // The last x itself counts as outside, as does a NaN, for which every comparison above is
    // false.
    return outside;
}

template <class T> void ResizeTo(std::vector<T>& v, int n, const T& fill = T())
{
    // Existing elements keep their values; the fill goes only into new ones. A negative count, as
    // a damaged set-up may hold, becomes 0 instead of a huge size.
    v.resize(static_cast<size_t>(std::max(n, 0)), fill);
}

float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

void DrawForce(CPhysicsSystem& system, const CVector3f& from, const CVector3f& force)
{
    CPhysicsSystem::IPfxDebugger* debugger = system.GetDisplayDebugger();
    if (!debugger)
        return;
    // Body positions are relative to the origin, lines are drawn in the world. A force of 100
    // shows as a line of length 5.
    const CVector3f at = from + system.GetOrigin();
    debugger->DrawLine(at, at + force * 0.05f, kForceLineColour, kForceLineColour);
}

// Hits of the wheel ray on what the phantom holds; the chassis never is there.
class CPhantomRayCollector final : public NPlatform::IPhysicsRayCollector
{
public:
    // Only a reference is kept, so the list has to outlive the collector.
    explicit CPhantomRayCollector(const std::vector<NPlatform::CPhysicsObject*>& allowed) : m_allowed(allowed)
    {
    }
    float AddHit(const NPlatform::SPhysicsRayHit& hit) override
    {
        // An object outside the list is passed over without shortening the ray, so something
        // behind it can still be hit. Of two hits at the same fraction the first one stays.
        if (hit.object && hit.fraction < m_best.fraction &&
            std::find(m_allowed.begin(), m_allowed.end(), hit.object) != m_allowed.end())
            m_best = hit;
        return m_best.fraction;
    }
    const NPlatform::SPhysicsRayHit& Best() const { return m_best; }

private:
    const std::vector<NPlatform::CPhysicsObject*>& m_allowed;
    NPlatform::SPhysicsRayHit m_best;
};
} // namespace

// ---------------------------------------------------------------------------
// Aerodynamics

float hkAerodynamic::CL(float alpha)
{
    // Between the points the lift is interpolated: 2 degrees lies halfway from 0.2 to 0.57 and
    // gives 0.385. Below -8 degrees it stays at -0.54. Apply gets its angle from std::asin, so
    // nothing much beyond 90 degrees comes in.
    static const float x[] = {-8.0f, -0.4f, 0.0f, 4.0f, 8.0f, 12.0f, 16.0f, 20.0f, 24.0f, 180.0f};
    static const float y[] = {-0.54f, -0.2f, 0.2f, 0.57f, 0.92f, 1.21f, 1.43f, 1.4f, 1.0f, 0.0f};
    return Table(x, y, alpha, -0.54f);
}

// Parts that exist keep their values, and new ones get a normal pointing up. Modifiers and
// coefficients of new parts start at zero.
void hkAerodynamic::Resize(int n)
{
    NumParts = std::max(n, 0);
    ResizeTo(Modifier, n);
    ResizeTo(DragModifier, n);
    ResizeTo(CenterPointCS, n);
    ResizeTo(NormalCS, n, CVector3f(0.0f, 1.0f, 0.0f));
    ResizeTo(FrontalArea, n);
    ResizeTo(AirDensity, n);
    ResizeTo(DragCoefficient, n);
    ResizeTo(LiftCoefficient, n);
    ResizeTo(HeightCoefficient, n);
}

// Also brings both modifier arrays to NumParts elements. Loaded arrays may be shorter, and Apply
// leaves out parts that lack a value in any array.
void hkAerodynamic::Reset()
{
    Modifier.assign(static_cast<size_t>(std::max(NumParts, 0)), 0.0f);
    DragModifier.assign(static_cast<size_t>(std::max(NumParts, 0)), 0.0f);
    ResultingForce = CVector3f();
}

float hkAerodynamic::GetLiftCoefficient(float alpha, int i) const
{
    const size_t k = static_cast<size_t>(i);
    // The modifier is added after the scaling, so it works in full even on a part with a
    // coefficient of 0. The rudder's version scales it as well.
    return LiftCoefficient[k] * CL(alpha) + Modifier[k];
}

float hkAerodynamic::GetDragCoefficient(float alpha, int i) const
{
    (void)alpha;
    const size_t k = static_cast<size_t>(i);
    // Unlike the rudder's drag, this one does not depend on the angle.
    return DragCoefficient[k] + DragModifier[k];
}

void hkAerodynamic::Apply(float dt)
{
    ResultingForce = CVector3f();
    if (!Owner || !Owner->ChassiMotionState)
        return;
    NPlatform::CPhysicsBody& body = *Owner->ChassiMotionState;
    const CMatrix4f R = RotationOnly(Owner->GetChassisTransform());
    const CVector3f O = V(body.GetCenterOfMass());
    // The velocities are read once for all parts, so the push on one part does not change the air
    // speed seen by the next. The result therefore does not depend on the order of the parts.
    const CVector3f vel = V(body.GetLinearVelocity());
    const CVector3f W = V(body.GetAngularVelocity());
    // The ceiling is a height in the world, so the origin's height has to be added back.
    const float height = body.GetTransform().GetPosition().y + Owner->GetSystem().GetOrigin().y;
    // Arrays may be shorter than the count in a damaged set-up: only parts with every value run.
    const int n = std::min<int>(
        NumParts,
        static_cast<int>(std::min(
            {Modifier.size(), DragModifier.size(), CenterPointCS.size(), NormalCS.size(), FrontalArea.size(),
             AirDensity.size(), DragCoefficient.size(), LiftCoefficient.size(), HeightCoefficient.size()})));
    for (int i = 0; i < n; ++i)
    {
        const size_t k = static_cast<size_t>(i);
        const CVector3f point = O + RotateToWorld(R, CenterPointCS[k]);
        // A part away from the centre of mass also moves with the chassis' turning, W x r. In a
        // roll one wing tip thus meets the air faster than the other. The result is in chassis
        // space, like the part's normal.
        const CVector3f v = RotateToChassis(R, vel + CVector3f::Cross(W, point - O));
        const float s = v.Length();
        if (s < kMinAirSpeed)
            break;
        // Has to come before the normal is read below, since the rudder writes its turned normal
        // into NormalCS here.
        PreparePart(i);
        // The air comes against the motion, so d is the opposite of the part's velocity, with
        // length one.
        const CVector3f d = v * (-1.0f / s);
        const CVector3f N = NormalCS[k];
        // This double product is the share of the normal that is perpendicular to the air flow,
        // which is the direction of lift. It shrinks towards zero when the air hits the surface
        // head-on. Below 0.1 it is left short instead of being stretched, so the lift fades out
        // there.
        CVector3f L = CVector3f::Cross(CVector3f::Cross(d, N), d);
        if (L.Length() > 0.1f)
            L.Normalize();
        // The angle between the air flow and the surface: a dot product of 0.5 gives 30 degrees.
        // Rounding can push the product just past 1, for which std::asin has no answer, so it is
        // clamped.
        const float alpha = std::asin(std::clamp(CVector3f::Dot(N, d), -1.0f, 1.0f)) * kRadToDeg;
        // Half the density times speed squared times area: density 1.2, speed 10 and area 2 give
        // 120. Twice the speed gives four times the force.
        const float q = AirDensity[k] * 0.5f * s * s * FrontalArea[k];
        const CVector3f F = (d * GetDragCoefficient(alpha, i) + L * GetLiftCoefficient(alpha, i)) * q;
        CVector3f world = RotateToWorld(R, F);
        // Above the ceiling a downward pull grows with the square of the excess height: 10 units
        // too high with a coefficient of 2 pull with 100. It is added in world space, so it points
        // down however the vehicle is tilted.
        if (const float h = height - kCeiling; h > 0.0f)
            world.y -= HeightCoefficient[k] * 0.5f * h * h;
        // Force times dt is an impulse. Pushing at the part's own point and not at the centre is
        // what makes the surfaces turn the chassis.
        body.ApplyPointImpulse(P(world * dt), P(point));
        // Only the vertical share is summed up; the x and z of ResultingForce stay at zero.
        ResultingForce.y += world.y;
        DrawForce(Owner->GetSystem(), point, world);
    }
}

float hkRudderComponent::CLr(float a)
{
    // Takes the size of the angle without its sign: 10 degrees lies halfway from 0.746 to 0.968
    // and gives 0.857. From 70 degrees on there is no lift left.
    static const float x[] = {0.0f, 4.0f, 8.0f, 12.0f, 16.0f, 20.0f, 24.0f, 70.0f};
    static const float y[] = {0.0f, 0.456f, 0.746f, 0.968f, 1.144f, 1.12f, 0.8f, 0.0f};
    return Table(x, y, a, 0.0f);
}

float hkRudderComponent::CDr(float a)
{
    // The drag rises up to 70 degrees and falls again after that. The points beyond 90 keep the
    // full 90 degrees inside the table, where it gives 0.168 and not the 0 for outside.
    static const float x[] = {0.0f, 4.0f, 8.0f, 12.0f, 16.0f, 20.0f, 24.0f, 70.0f, 90.0f, 110.0f};
    static const float y[] = {0.0032f, 0.0072f, 0.0104f, 0.0184f, 0.04f, 0.096f, 0.168f, 0.2f, 0.168f, 0.0f};
    return Table(x, y, a, 0.0f);
}

float hkRudderComponent::GetLiftCoefficient(float alpha, int i) const
{
    const size_t k = static_cast<size_t>(i);
    // The table knows positive angles only, so the sign is put back here: 10 degrees give 0.857
    // and -10 degrees give -0.857. At exactly 0 only the modifier counts.
    return (Modifier[k] + Sign(alpha) * CLr(std::fabs(alpha))) * LiftCoefficient[k];
}

float hkRudderComponent::GetDragCoefficient(float alpha, int i) const
{
    const size_t k = static_cast<size_t>(i);
    return (DragModifier[k] + CDr(std::fabs(alpha))) * DragCoefficient[k];
}

void hkRudderComponent::PreparePart(int i)
{
    const size_t k = static_cast<size_t>(i);
    if (k >= RotateAngle.size() || k >= RotationAxisCS.size() || k >= OriginalNormalCS.size())
        return;
    // Turns the original normal, not the current one. RotateAngle is therefore the whole
    // deflection, and repeated calls with the same angle do not add up.
    NormalCS[k] =
        RotateToWorld(NVehicleMath::AxisRotation(RotationAxisCS[k], RotateAngle[k]), OriginalNormalCS[k]);
}

void hkRudderComponent::Reset()
{
    hkAerodynamic::Reset();
    RotateAngle.assign(static_cast<size_t>(std::max(NumParts, 0)), 0.0f);
    // The normals held now become the ones PreparePart turns from, with their angles back at 0.
    // After loading, this replaces the stored original normals.
    OriginalNormalCS = NormalCS;
}

void hkRudderComponent::ResizeRudder(int n)
{
    Resize(n);
    ResizeTo(RotateAngle, n);
    ResizeTo(OriginalNormalCS, n, CVector3f(0.0f, 1.0f, 0.0f));
    ResizeTo(RotationAxisCS, n, CVector3f(1.0f, 0.0f, 0.0f));
}

// ---------------------------------------------------------------------------
// Engine and steering

void pfxEngine::Apply(float dt)
{
    // An engine that is off loses its Trust at once and not gradually, and its input is ignored.
    if (TurnedOff)
    {
        Trust = 0.0f;
        return;
    }
    const float input = Input.Acceleration;
    // The input counts downwards: a negative Acceleration raises Trust. With a rate of 10, a dt of
    // 0.1 and an input of -1, Trust grows by 1.
    Trust -= MaxTrustAcceleration * dt * input;
    float lower = MinTrust;
    const bool onGround = Owner && Owner->AnyWheelOnGround();
    // On the ground a light throttle may taxi but not take off. -input is the throttle; a positive
    // input counts as no throttle and is capped too, given a threshold above 0.
    if (input != 0.0f && onGround && std::max(0.0f, -input) < TaxInputThreshold)
        Trust = std::min(Trust, MaxTaxTrust);
    // Without input in the air, Trust jumps to RunTrust, so the vehicle holds its flight when the
    // controls are let go. A RunTrust of 0 or less switches this off.
    if (input == 0.0f && !onGround && RunTrust > 0.0f)
        Trust = RunTrust;
    if (onGround && Owner && Owner->ChassiMotionState)
    {
        const CMatrix4f R = Owner->GetChassisTransform();
        const CVector3f back(R.m[2][0], R.m[2][1], R.m[2][2]);
        // While the vehicle rolls along its negative z axis faster than 0.1, the lower limit opens
        // to -MaxTrust, so the engine can brake. Once it has all but stopped, the limit is
        // MinTrust again and it cannot be driven backwards this way.
        if (CVector3f::Dot(-back, V(Owner->ChassiMotionState->GetLinearVelocity())) > 0.1f)
            lower = -MaxTrust;
    }
    // The inner std::min keeps the bounds in order if MinTrust is above MaxTrust; std::clamp is
    // undefined for crossed bounds.
    Trust = std::clamp(Trust, std::min(lower, MaxTrust), MaxTrust);
}

// The limits and rates are kept, but the copy starts switched off, without input and without
// Trust, whatever the source was doing.
std::shared_ptr<pfxEngine> pfxEngine::Copy() const
{
    auto copy = std::make_shared<pfxEngine>(*this);
    copy->inFile = false;
    copy->TurnedOff = true;
    copy->Input = {};
    copy->Trust = 0.0f;
    return copy;
}

// The curve has three pieces, mirrored for negative input: nothing inside the dead zone, a line of
// slope InputSlope up to the knee, and a second line from there on. Init puts the knee on the dead
// zone, which leaves the middle piece empty.
float pfxSteering::Curve(float x) const
{
    const float D = InputDeadZone, S = InputSlope, K = InputKnee;
    const float a = std::fabs(x);
    const float sign = x > 0.0f ? 1.0f : -1.0f;
    if (a < D)
        return 0.0f;
    if (a < K)
        return sign * S * (a - D);
    // The value at the knee. The last piece starts from it, so the output does not jump where the
    // two lines meet.
    const float e = S * (K - D);
    const float run = 1.0f - D;
    // With a dead zone of 1 there is no room left to divide by.
    if (run == 0.0f)
        return sign * e;
    return sign * (e + (a - K) * ((1.0f - e) / run - (K - D)));
}

void pfxSteering::Apply(float dt)
{
    const float a = Curve(Input.X);
    const float b = Curve(Input.Y);
    const float c = Input.Yaw;
    // The square times the value is a cube that keeps its sign: half input gives an eighth of the
    // roll speed, so small movements of the stick stay fine. Pitch and yaw do the same.
    Output.X = std::fabs(a * a) * a * AngularRollSpeed;
    Output.Y = std::fabs(b * b) * b * AngularPitchSpeed;
    // Yaw is cubed as well but does not go through Curve, so it has no dead zone.
    Output.Yaw = std::fabs(c * c) * c * AngularYawSpeed;
    float speed = 0.0f;
    if (Owner && Owner->ChassiMotionState)
        speed = V(Owner->ChassiMotionState->GetLinearVelocity()).Length();
    // The ground steering gets weaker with speed: up to a speed of 6 the full MaxSteerAngle is
    // available, at 15 a tenth of it. The std::max keeps the divisor from reaching zero or turning
    // negative.
    const float s = speed - 5.0f;
    MainSteerAngle = MoveTowardsF(MainSteerAngle, a * MaxSteerAngle / std::max(s, 1.0f), 1.0f, dt);
}

// ---------------------------------------------------------------------------
// Rotors

void pfxRotor::Resize(int n)
{
    // The arrays keep the values of rotors that remain, but InitState at the end clears the
    // running state, so a spinning rotor stops.
    NumRotors = std::max(n, 0);
    ResizeTo(DirectionCS, n, CVector3f(0.0f, 1.0f, 0.0f));
    ResizeTo(PositionCS, n);
    ResizeTo(GraphicsOffsetCS, n);
    ResizeTo(Torque, n);
    ResizeTo(RotationSpeed, n);
    ResizeTo(RotorDoesSteer, n, uint8_t{1});
    ResizeTo(RotorAxisCS, n, CVector3f(0.0f, 1.0f, 0.0f));
    InitState();
}

void pfxRotor::InitState()
{
    // Gives every rotor its matrices. Loading sets the other arrays directly, and until this has
    // run UsableRotors answers 0 for a loaded rotor.
    const int n = std::max(NumRotors, 0);
    for (auto* array : {&RotorRotationCS, &BlurRotationCS, &AxelRotationCS, &RotorTransformation,
                        &BlurTransformation, &AxelTransformation, &CombinedRotation})
        array->assign(static_cast<size_t>(n), CMatrix4f());
    RotorRpm = 0.0f;
    EffectiveTrust = 0.0f;
}

int pfxRotor::UsableRotors() const
{
    // The shortest array decides, so a damaged set-up with missing values drives fewer rotors and
    // does not read past an array. RotationSpeed is left out, since the code that drives the
    // rotors does not read it.
    size_t n = static_cast<size_t>(std::max(NumRotors, 0));
    for (size_t size : {DirectionCS.size(), PositionCS.size(), GraphicsOffsetCS.size(), Torque.size(),
                        RotorDoesSteer.size(), RotorAxisCS.size(), RotorRotationCS.size(),
                        BlurRotationCS.size(), AxelRotationCS.size(), RotorTransformation.size(),
                        BlurTransformation.size(), AxelTransformation.size(), CombinedRotation.size()})
        n = std::min(n, size);
    return static_cast<int>(n);
}

void pfxRotor::SpinRotor(float T, float s, float dt)
{
    // The speed rises with s, the share of the Trust range in use. Both callers pass s as 0 when T
    // is 0, so then only the slowing below acts. Limits are not kept here: the callers clamp
    // RotorRpm afterwards.
    RotorRpm += RotorAccelerationRpm * s * dt * RotorAccelerationMultiplier;
    if (T == 0.0f)
    {
        // A slow rotor runs down at another rate than a fast one. With a maximum of 1000 and a
        // control value of 4, the free-spin rate holds at 250 and below.
        const float k = RotorRpm <= RotorMaxRpm / RotorFreeSpinControl ? RotorDeaccelerationFreeSpinMultiplier
                                                                       : RotorDeaccelerationMultiplier;
        RotorRpm -= RotorAccelerationRpm * dt * k;
    }
}

// Needs an owner with a chassis and an index below UsableRotors; both Apply methods check this
// before they call.
void pfxRotor::PushRotor(int i, float thrust, float dt)
{
    const size_t k = static_cast<size_t>(i);
    if (RotorDoesSteer[k] && Owner->SteeringComponent)
    {
        const pfxSteeringSValues& out = Owner->SteeringComponent->Output;
        // The tilt is built anew from the rotor's fixed axis in each step, roll about the negative
        // z axis and then pitch about x. Output.X and Output.Y are therefore the tilt itself and
        // do not add up over time. A rotor that does not steer keeps the direction it was given.
        const CMatrix4f q = NVehicleMath::AxisRotation({0.0f, 0.0f, -1.0f}, out.X) *
                            NVehicleMath::AxisRotation({1.0f, 0.0f, 0.0f}, out.Y);
        DirectionCS[k] = RotateToWorld(q, RotorAxisCS[k]);
        CombinedRotation[k] = CMatrix4f();
    }
    UpdateVisual(dt, i);
    CVector3f d = DirectionCS[k];
    if (thrust < 0.0f)
    {
        const CVector3f& axis = RotorAxisCS[k];
        // Turns the direction half way round the rotor's axis: with the axis (0, 1, 0), the
        // direction (0.6, 0.8, 0) becomes (-0.6, 0.8, 0). Times a thrust of -10 that is (6, -8,
        // 0), so the lift is reversed but the sideways pull still follows the stick. This needs an
        // axis of length one.
        d = axis * (2.0f * CVector3f::Dot(d, axis)) - d;
    }
    NPlatform::CPhysicsBody& body = *Owner->ChassiMotionState;
    const CMatrix4f T = Owner->GetChassisTransform();
    const CVector3f force = RotateToWorld(T, d) * (Torque[k] * thrust);
    // PositionCS is a point, so the translation has to take part, unlike for the direction above.
    const CVector3f point = CVector3f::TransformCoord(PositionCS[k], T);
    body.ApplyPointImpulse(P(force * dt), P(point));
    // The line starts where the rotor will be after this step.
    DrawForce(Owner->GetSystem(), point + V(body.GetPointVelocity(P(point))) * dt, force);
}

void pfxRotor::Apply(float dt)
{
    if (!Owner || !Owner->EngineComponent || !Owner->ChassiMotionState)
        return;
    const pfxEngine& engine = *Owner->EngineComponent;
    const float T = engine.Trust;
    const float range = engine.MaxTrust - engine.MinTrust;
    // The share of the range: limits of 0 and 20 with a Trust of 5 give 0.25. If the limits are
    // equal there is no range to divide by, and a positive Trust counts as full.
    float s = range != 0.0f ? SaturateF((T - engine.MinTrust) / range) : (T > 0.0f ? 1.0f : 0.0f);
    if (T == 0.0f)
        s = 0.0f;
    SpinRotor(T, s, dt);

    float thrust = T;
    // A rotor that has not reached its full speed does not push, and each step below that speed
    // sends it back to the start of the ramp.
    if (RotorRpm < RotorMaxRpm)
    {
        SpinningUp = true;
        thrust = 0.0f;
        EffectiveTrust = 0.0f;
    }
    if (!SpinningUp)
        EffectiveTrust = thrust;
    else
    {
        if (thrust > 0.0f)
            EffectiveTrust =
                std::clamp(EffectiveTrust, engine.MinTrust, std::max(engine.MinTrust, engine.MaxTrust)) +
                RotorTrustSmooth * dt;
        // Once the ramp passes the engine's Trust it is over, and from the next step on the push
        // follows Trust directly. A negative Trust is passed at once, so there is no ramp for it.
        if (EffectiveTrust > thrust)
        {
            EffectiveTrust = thrust;
            SpinningUp = false;
        }
    }
    Owner->BlurredRotor = RotorRpm >= RotorBlurThreshold;
    // Comes after the comparison with RotorMaxRpm, so the next step starts from the full speed at
    // most.
    RotorRpm = std::clamp(RotorRpm, 0.0f, std::max(RotorMaxRpm, 0.0f));
    // The sign of the push is the thrust's; PushRotor mirrors on a negative one.
    for (int i = 0; i < UsableRotors(); ++i)
        PushRotor(i, EffectiveTrust, dt);
}

// The propeller variant pushes with the engine's Trust from the first step: it neither waits for
// the full speed nor ramps up. RotorRpm here drives only the visuals and the blur flag.
void pfxAirplaneRotor::Apply(float dt)
{
    if (!Owner || !Owner->EngineComponent || !Owner->ChassiMotionState)
        return;
    const pfxEngine& engine = *Owner->EngineComponent;
    const float T = engine.Trust;
    const float range = engine.MaxTrust - engine.MinTrust;
    float s = range != 0.0f ? SaturateF((T - engine.MinTrust) / range) : 1.0f;
    if (T == 0.0f)
        s = 0.0f;
    else
        s = std::max(s, 0.2f);
    SpinRotor(T, s, dt);
    Owner->BlurredRotor = RotorRpm >= RotorBlurThreshold;
    RotorRpm = std::clamp(RotorRpm, 0.0f, std::max(RotorMaxRpm, 0.0f));
    for (int i = 0; i < UsableRotors(); ++i)
        PushRotor(i, T, dt);
}

void pfxRotor::UpdateVisual(float dt, int i)
{
    const size_t k = static_cast<size_t>(i);
    if (!Owner || !Owner->ChassiMotionState || k >= RotorRotationCS.size())
        return;
    NPlatform::CPhysicsBody& body = *Owner->ChassiMotionState;
    const CMatrix4f T = Owner->GetChassisTransform();
    CVector3f position = CVector3f::TransformCoord(PositionCS[k] + GraphicsOffsetCS[k], T);
    // Moved on by one step of the point's own velocity, so the model is placed where the chassis
    // is heading and does not lag behind it.
    position += V(body.GetPointVelocity(P(position))) * dt;
    // Above the threshold the rotor model turns at a fixed speed, whatever the real one is. The
    // axle below keeps to the real RotorRpm.
    const float rpm = RotorRpm >= RotorBlurThreshold ? RotorBlurRpm : RotorRpm;
    const float angle = rpm * kRpmToRadPerSec * dt;
    RotorRotationCS[k] = RotorRotationCS[k] * NVehicleMath::AxisRotation(RotorAxisCS[k], angle);
    // The blur model turns the other way, eight times as far per step.
    BlurRotationCS[k] = BlurRotationCS[k] * NVehicleMath::AxisRotation(RotorAxisCS[k], -8.0f * angle);
    AxelRotationCS[k] =
        AxelRotationCS[k] * NVehicleMath::AxisRotation(RotorAxisCS[k], RotorRpm * kRpmToRadPerSec * dt);
    const CMatrix4f chassis = RotationOnly(T);
    const CVector3f at = position + Owner->GetSystem().GetOrigin();
    // With row vectors the leftmost rotation acts first: the rotor's own spin, then
    // CombinedRotation, then the chassis. The position is written in last, as a world position, so
    // the rotations cannot move it.
    const auto place = [&](const CMatrix4f& rotation) {
        CMatrix4f m = rotation * CombinedRotation[k] * chassis;
        m.m[3][0] = at.x;
        m.m[3][1] = at.y;
        m.m[3][2] = at.z;
        return m;
    };
    RotorTransformation[k] = place(RotorRotationCS[k]);
    BlurTransformation[k] = place(BlurRotationCS[k]);
    AxelTransformation[k] = place(AxelRotationCS[k]);
}

// ---------------------------------------------------------------------------
// Suspension

void hkMySuspension::CalcSuspension(float dt, const std::vector<SAirWheelContact>& contacts,
                                    std::vector<float>& forces) const
{
    (void)dt;
    // Forces are scaled by the chassis' mass, so strength and damping are values per unit of mass
    // and a heavier vehicle sinks in just as far.
    const float m = Vehicle && Vehicle->ChassiMotionState ? Vehicle->ChassiMotionState->GetMass() : 0.0f;
    forces.assign(contacts.size(), 0.0f);
    for (size_t i = 0; i < contacts.size() && i < wheelParams.size() && i < wheelSpringParams.size(); ++i)
    {
        const SAirWheelContact& c = contacts[i];
        // A wheel without a body under it keeps the force 0 set above.
        if (!c.body)
            continue;
        const SSpring& spring = wheelSpringParams[i];
        const float v = c.closingSpeed;
        // With mass 1000, a rest length of 0.5, a present length of 0.4, a strength of 50, scaling
        // 1 and no speed, the force is 1000 * 0.1 * 50 = 5000. A negative closing speed means the
        // chassis sinks towards the ground, and the damping then adds to the force. The result can
        // be negative; Step ignores such forces.
        forces[i] = m * (c.scaling * (wheelParams[i].length - c.length) * spring.strength -
                         v * (v < 0.0f ? spring.dampingCompression : spring.dampingRelaxation));
    }
}

// ---------------------------------------------------------------------------
// Air vehicle

hkAirVehicle::hkAirVehicle(CPhysicsSystem& system) : m_system(system) {}

hkAirVehicle::~hkAirVehicle()
{
    if (Phantom)
    {
        // The phantom is shared and may outlive the vehicle, while the listener is a member and
        // dies with it. It has to be taken off before that.
        Phantom->GetGhost()->RemoveListener(&RejectChassiListener);
        if (Phantom->IsInWorld())
            Phantom->RemoveFromWorld();
    }
}

CMatrix4f hkAirVehicle::GetChassisTransform() const
{
    return ChassiMotionState ? NVehicleMath::ToMatrix(ChassiMotionState->GetTransform()) : CMatrix4f();
}

bool hkAirVehicle::AnyWheelOnGround() const
{
    // Answers from the state the last ray pass left. Step writes it before the engine runs, so the
    // engine sees the contacts of the same step.
    return std::any_of(wheelsInfo.begin(), wheelsInfo.end(),
                       [](const NPlatform::SVehicleWheelInfo& w) { return w.contactBody != nullptr; });
}

// Needs the chassis, the data and the components in place, because it reads and links them. It
// also puts running state back to its start: rotor speed, surface modifiers, rudder angles, wheel
// contacts and steering angles. Both MakeAirVehicle and Copy end with it.
void hkAirVehicle::Init()
{
    for (pfxVehicleComponent* c : std::initializer_list<pfxVehicleComponent*>{
             EngineComponent.get(), SteeringComponent.get(), RotorComponent.get(), AerodynamicComponent.get(),
             RudderComponent.get()})
        if (c)
            c->SetOwner(this);
    if (SuspensionComponent)
        SuspensionComponent->Vehicle = this;
    if (RotorComponent)
        RotorComponent->InitState();
    if (RudderComponent)
        RudderComponent->Reset();
    if (AerodynamicComponent)
        AerodynamicComponent->Reset();

    // The inverse inertia below divides by the mass, so it must not be zero or negative.
    ChassiMass = std::max(ChassiMass, 0.001f);
    if (Data)
    {
        pfxAirvehicleData& d = *Data;
        // The stored count is brought between 0 and the number of wheel entries, so the loops
        // below stay inside the array.
        d.numWheels = std::max(0, std::min<int32_t>(d.numWheels, static_cast<int32_t>(d.wheelParams.size())));
        int axles = 0;
        // The highest axle number decides how many axles there are: wheels on axles 0, 1 and 1
        // make two, with one and two wheels. A wheel with a negative axle is not counted.
        for (int w = 0; w < d.numWheels; ++w)
            axles = std::max(axles, d.wheelParams[static_cast<size_t>(w)].axle + 1);
        d.numWheelsPerAxle.assign(static_cast<size_t>(axles), 0);
        for (int w = 0; w < d.numWheels; ++w)
            if (const int axle = d.wheelParams[static_cast<size_t>(w)].axle; axle >= 0)
                ++d.numWheelsPerAxle[static_cast<size_t>(axle)];
        // The inverse of factor times mass: a factor of 10 and a mass of 1000 give 0.0001. The
        // order is x, y, z, so pitch, yaw, roll, and SolveFriction relies on it.
        d.chassisFrictionInertiaInvDiag[0] = 1.0f / d.UnitInertiaPitchFactor / ChassiMass;
        d.chassisFrictionInertiaInvDiag[1] = 1.0f / d.UnitInertiaYawFactor / ChassiMass;
        d.chassisFrictionInertiaInvDiag[2] = 1.0f / d.UnitInertiaRollFactor / ChassiMass;
        d.frictionDescription.assign(static_cast<size_t>(axles), {});
        for (int a = 0; a < axles; ++a)
            d.frictionDescription[static_cast<size_t>(a)].wheelCount =
                d.numWheelsPerAxle[static_cast<size_t>(a)];
    }
    // The listener compares against this pointer, so a chassis that is set later needs another
    // Init.
    RejectChassiListener.Chassis = ChassiMotionState.get();
    if (ChassiMotionState)
    {
        ChassiMotionState->SetMass(ChassiMass, false);
        const float pitch = Data ? Data->UnitInertiaPitchFactor : 10.0f;
        const float yaw = Data ? Data->UnitInertiaYawFactor : 10.0f;
        const float roll = Data ? Data->UnitInertiaRollFactor : 10.0f;
        // Uses the same factors as the inverse values above, so the body and the friction solver
        // agree on how hard the chassis is to turn.
        ChassiMotionState->SetLocalInertia({ChassiMass * pitch, ChassiMass * yaw, ChassiMass * roll});
    }
    const size_t wheels = static_cast<size_t>(GetWheelCount());
    wheelsInfo.assign(wheels, {});
    for (NPlatform::SVehicleWheelInfo& w : wheelsInfo)
        w.spinAxisChassisSpace = {1.0f, 0.0f, 0.0f};
    isFixed.assign(wheels, IsBraking ? 1 : 0);
    mainSteeringAngle = 0.0f;
    wheelsSteeringAngle.assign(wheels, 0.0f);
    // One entry per axle, the same number as in frictionDescription; SolveFriction uses one index
    // for both.
    frictionStatus.assign(Data ? Data->frictionDescription.size() : 0, {});
    if (SteeringComponent)
    {
        // Replaces whatever values the steering came with. Dead zone and knee are the same, so
        // Curve is 0 up to 0.1 and then a straight line to 1: an input of 0.55 gives 0.5.
        // InputSlope has no effect with these values.
        SteeringComponent->InputDeadZone = 0.1f;
        SteeringComponent->InputSlope = 0.3f;
        SteeringComponent->InputKnee = 0.1f;
    }
}

void hkAirVehicle::GetWheelsAabb(CVector3f& min, CVector3f& max) const
{
    const CMatrix4f T = GetChassisTransform();
    // Without wheels the box is the single point where the chassis sits.
    min = max = CVector3f(T.m[3][0], T.m[3][1], T.m[3][2]);
    bool first = true;
    const int n = GetWheelCount();
    for (int i = 0;
         i < n && SuspensionComponent && static_cast<size_t>(i) < SuspensionComponent->wheelParams.size();
         ++i)
    {
        const auto& s = SuspensionComponent->wheelParams[static_cast<size_t>(i)];
        const CVector3f hardpoint = CVector3f::TransformCoord(V(s.hardpointChassisSpace), T);
        const CVector3f end = hardpoint + RotateToWorld(T, V(s.directionChassisSpace)) *
                                              (s.length + Data->wheelParams[static_cast<size_t>(i)].radius);
        // The first wheel replaces that point, so the box covers the wheel rays only and does not
        // have to reach up to the chassis' position.
        if (first)
            min = max = hardpoint;
        first = false;
        for (const CVector3f& p : {hardpoint, end})
            for (int a = 0; a < 3; ++a)
            {
                min[a] = std::min(min[a], p[a]);
                max[a] = std::max(max[a], p[a]);
            }
    }
}

// Called by Step before the rays are cast, with one hardpoint and one end per wheel and a chassis
// present.
void hkAirVehicle::UpdatePhantom(const std::vector<CVector3f>& hardpoints, const std::vector<CVector3f>& ends)
{
    const CVector3f centre = V(ChassiMotionState->GetTransform().GetPosition());
    if (!Phantom)
    {
        // Sized once so that it holds every ray at any attitude; then it only moves.
        float reach = 0.5f;
        for (size_t i = 0; i < hardpoints.size(); ++i)
            reach = std::max({reach, (hardpoints[i] - centre).Length(), (ends[i] - centre).Length()});
        // A cube around the chassis that reaches as far as the farthest ray point, so turning the
        // chassis cannot bring a ray outside it. Ray ends 1.2 and 2 away give a half size of 2.
        // Longer suspension set later does not enlarge it.
        const CVector3f half(reach, reach, reach);
        const CVector3f origin = m_system.GetOrigin();
        // The constructor is given world positions with the origin added, while SetPosition
        // further down gets one relative to the origin.
        Phantom = std::make_shared<CPfxAABBPhantomInstance>(m_system, centre - half + origin,
                                                            centre + half + origin, kWheelRayFilter);
        // Added before the phantom enters the world, so the chassis is turned away from the first
        // overlap on.
        Phantom->GetGhost()->AddListener(&RejectChassiListener);
        Phantom->AddToWorld();
        return;
    }
    Phantom->GetGhost()->SetPosition(P(centre));
}

// Fills the contact and returns true on a hit. On false the contact is as it was, and Step then
// fills in a wheel that hangs free.
bool hkAirVehicle::CastWheelRay(const CVector3f& from, const CVector3f& to, const CVector3f& direction,
                                int wheel, SAirWheelContact& contact) const
{
    if (!Phantom || !ChassiMotionState)
        return false;
    NPlatform::CPhysicsWorld* world = Phantom->GetGhost()->GetWorld();
    if (!world)
    {
        // The phantom may have been taken out of its world since the last step; it is put back and
        // the system's world serves for this ray.
        Phantom->AddToWorld();
        world = &m_system.GetWorld();
    }
    // Only what overlapped the phantom counts. Step has to refresh that list before the first ray.
    CPhantomRayCollector collector(m_overlapping);
    world->CastRay(P(from), P(to), kWheelRayFilter, collector);
    const NPlatform::SPhysicsRayHit& hit = collector.Best();
    if (!hit.object)
        return false;
    const size_t k = static_cast<size_t>(wheel);
    const float reach = SuspensionComponent->wheelParams[k].length + Data->wheelParams[k].radius;
    contact.point = from + (to - from) * hit.fraction;
    contact.normal = V(hit.normal).Normalized();
    contact.shapeKey = hit.shapeKey;
    // A hit on something other than a body still returns true, but the null pointer makes later
    // steps treat the wheel as off the ground.
    contact.body = hit.object->GetKind() == NPlatform::CPhysicsObject::EKind::Body ? hit.object : nullptr;
    // The ray covers suspension and radius together. With 0.5 and 0.3, a hit at fraction 0.75 is
    // 0.6 away, which leaves a suspension length of 0.3. A hit closer than the radius gives a
    // negative length.
    contact.length = hit.fraction * reach - Data->wheelParams[k].radius;
    const float denominator = CVector3f::Dot(contact.normal, direction);
    const CVector3f velocity = V(ChassiMotionState->GetPointVelocity(P(contact.point)));
    // The dot product is -1 for ground that faces the ray and nears 0 for a steep side. From -0.1
    // on dividing would blow up, so the scaling stays at 10, its value at that border, and the
    // damping gets no speed.
    if (denominator >= -0.1f)
    {
        contact.closingSpeed = 0.0f;
        contact.scaling = 10.0f;
    }
    else
    {
        // Slanted ground needs more travel along the suspension: a dot product of -0.5 gives a
        // factor of 2, for the speed as well as for the spring.
        const float inverse = -1.0f / denominator;
        contact.closingSpeed = CVector3f::Dot(contact.normal, velocity) * inverse;
        contact.scaling = inverse;
    }
    // The ground's friction: the material of the leaf hit, or of the terrain under the contact.
    const NPlatform::CPhysicsShape* leaf = hit.leaf ? hit.leaf : hit.shape;
    // The part that was hit decides if there is one, otherwise the whole shape; its user word is
    // the material's number.
    int32_t material = leaf ? static_cast<int32_t>(leaf->GetUserWord()) : 0;
    if (const IPfxInstance* ground = GetPfxInstance(hit.object);
        ground && ground->GetType() == E_PFX_HEIGHT_FIELD && m_system.GetMaterialManager())
        material = m_system.GetMaterialManager()->GetMaterialAt(contact.point + m_system.GetOrigin());
    contact.friction = GetWheelMaterial(m_system, material).friction;
    return true;
}

// Works on its own copies of the chassis' velocities and writes them back once at the end, so each
// push already sees the effect of those before it. Needs the chassis and Data, and the contacts
// must not outnumber the wheel entries.
void hkAirVehicle::SolveFriction(const std::vector<SAirWheelContact>& contacts,
                                 const std::vector<float>& forces, const std::vector<CVector3f>& hardpoints,
                                 float dt)
{
    NPlatform::CPhysicsBody& body = *ChassiMotionState;
    const CMatrix4f R = RotationOnly(GetChassisTransform());
    const float invMass = 1.0f / std::max(body.GetMass(), 0.001f);
    const float* invInertia = Data->chassisFrictionInertiaInvDiag;
    const CVector3f O = V(body.GetCenterOfMass());
    CVector3f v = V(body.GetLinearVelocity());
    CVector3f w = V(body.GetAngularVelocity());
    // The inverse inertia is a diagonal only in chassis space, so the vector is turned there,
    // scaled and turned back.
    const auto applyInverseInertia = [&](const CVector3f& worldVector) {
        const CVector3f local = RotateToChassis(R, worldVector);
        return RotateToWorld(R, {local.x * invInertia[0], local.y * invInertia[1], local.z * invInertia[2]});
    };
    // Finds the impulse that would stop the movement at r along dir, then cuts it to the limit. k
    // says how much speed a unit impulse gives there, from the mass and from the turning. A speed
    // of 2 and a k of 0.001 ask for -2000; with a limit of 500 it is -500 and the wheel slides on.
    const auto impulseTowards = [&](const CVector3f& r, const CVector3f& dir, float limit) {
        const float speed = CVector3f::Dot(v + CVector3f::Cross(w, r), dir);
        const CVector3f rxd = CVector3f::Cross(r, dir);
        const float k = invMass + CVector3f::Dot(rxd, applyInverseInertia(rxd));
        if (k <= 0.0f)
            return;
        const float j = std::clamp(-speed / k, -limit, limit);
        v += dir * (j * invMass);
        w += applyInverseInertia(CVector3f::Cross(r, dir * j));
    };
    // Per axle: a braked axle holds its wheels in both directions; a free
    // one only sideways. Each push is capped by the ground's grip.
    for (size_t axle = 0; axle < Data->frictionDescription.size(); ++axle)
    {
        bool fixed = false;
        for (size_t i = 0; i < contacts.size(); ++i)
            if (Data->wheelParams[i].axle == static_cast<int32_t>(axle) && isFixed[i])
                fixed = true;
        NPlatform::SVehicleAxleFriction& status = frictionStatus[axle];
        status = {};
        for (size_t i = 0; i < contacts.size(); ++i)
        {
            // A wheel off the ground or without load has no grip and is left out.
            if (Data->wheelParams[i].axle != static_cast<int32_t>(axle) || !contacts[i].body ||
                forces[i] <= 0.0f)
                continue;
            const NPlatform::SVehicleWheelParams& wheel = Data->wheelParams[i];
            const CVector3f& n = contacts[i].normal;
            CVector3f side = RotateToWorld(R, V(wheelsInfo[i].spinAxisChassisSpace));
            // The wheel's axis, steering included, is laid flat onto the ground, so that friction
            // does not push into the ground or lift the vehicle. Forward is then perpendicular to
            // both.
            side = (side - n * CVector3f::Dot(side, n)).Normalized();
            const CVector3f forward = CVector3f::Cross(n, side);
            // Grip grows with the load on the wheel: a wheel friction of 1, a ground friction of
            // 0.8, a force of 5000 and a dt of 0.02 allow an impulse of 80.
            const float limit = wheel.friction * contacts[i].friction * forces[i] * dt;
            // The push acts at the hardpoint and not at the contact, like the suspension impulse
            // in Step.
            const CVector3f r = hardpoints[i] - O;
            impulseTowards(r, side, limit);
            if (fixed)
                impulseTowards(r, forward, limit);
            // These sums record the axle's state; the solver itself does not read them.
            status.friction += wheel.friction * contacts[i].friction;
            status.maxFriction += wheel.maxFriction;
            status.viscosityFriction += wheel.viscosityFriction;
        }
    }
    // Overwrites the body's velocities, so an impulse given to the body while this method runs
    // would be lost.
    body.SetLinearVelocity(P(v));
    body.SetAngularVelocity(P(w));
}

// Advances the vehicle by one time step. Contacts come first because suspension, engine and
// friction depend on them; friction follows the other contact forces so that it acts on the
// velocity they leave behind.
void hkAirVehicle::Step(float dt)
{
    if (!ChassiMotionState || !Data || !SuspensionComponent)
        return;
    NPlatform::CPhysicsBody& body = *ChassiMotionState;
    // The smallest of the three counts, so a set-up with too few suspension entries runs fewer
    // wheels.
    const int n = std::min({GetWheelCount(), static_cast<int>(SuspensionComponent->wheelParams.size()),
                            static_cast<int>(wheelsInfo.size())});
    const size_t wheels = static_cast<size_t>(std::max(n, 0));
    std::vector<SAirWheelContact> contacts(wheels);
    std::vector<float> forces(wheels, 0.0f);
    isFixed.assign(wheelsInfo.size(), IsBraking ? 1 : 0);

    const CMatrix4f T = GetChassisTransform();
    std::vector<CVector3f> hardpoints(wheels), directions(wheels), ends(wheels);
    for (size_t i = 0; i < wheels; ++i)
    {
        const auto& s = SuspensionComponent->wheelParams[i];
        directions[i] = RotateToWorld(T, V(s.directionChassisSpace));
        hardpoints[i] = CVector3f::TransformCoord(V(s.hardpointChassisSpace), T);
        // The ray is as long as the resting suspension plus the wheel's radius, so it ends where
        // the lowest point of a hanging wheel is.
        ends[i] = hardpoints[i] + directions[i] * (s.length + Data->wheelParams[i].radius);
    }
    if (wheels > 0)
    {
        UpdatePhantom(hardpoints, ends);
        // Read after the phantom has moved, and shared by the rays of this step.
        m_overlapping = Phantom->GetGhost()->GetOverlapping();
    }
    for (size_t i = 0; i < wheels; ++i)
    {
        SAirWheelContact& c = contacts[i];
        if (!WheelRaysEnabled || !CastWheelRay(hardpoints[i], ends[i], directions[i], static_cast<int>(i), c))
        {
            // A wheel without ground hangs at its rest length, with a normal against the ray and
            // no grip. The missing body is what keeps later steps from applying forces for it.
            c.body = nullptr;
            c.length = SuspensionComponent->wheelParams[i].length;
            c.normal = -directions[i];
            c.point = ends[i];
            c.friction = 0.0f;
            c.scaling = 1.0f;
            c.closingSpeed = 0.0f;
        }
    }
    // Published before the components run, because AnyWheelOnGround looks at contactBody.
    for (size_t i = 0; i < wheels; ++i)
    {
        NPlatform::SVehicleWheelInfo& info = wheelsInfo[i];
        info.contactPoint = P(contacts[i].point);
        info.contactNormal = P(contacts[i].normal);
        info.contactBody = contacts[i].body;
        info.contactFriction = contacts[i].friction;
        info.currentSuspensionLength = contacts[i].length;
        info.inContact = contacts[i].body != nullptr;
    }
    // Steering runs further down, so the wheels turn by the angle of the step before.
    const float steer = SteeringComponent ? SteeringComponent->MainSteerAngle : 0.0f;
    mainSteeringAngle = steer;
    wheelsSteeringAngle.resize(wheelsInfo.size(), 0.0f);
    for (size_t i = 0; i < wheels; ++i)
    {
        // Only wheels on axle 0 steer, and only on the ground; in the air they point straight
        // ahead.
        const bool steers = Data->wheelParams[i].axle == 0 && contacts[i].body;
        wheelsSteeringAngle[i] = steers ? steer : 0.0f;
        wheelsInfo[i].steeringAngle = wheelsSteeringAngle[i];
        const float c = std::cos(wheelsSteeringAngle[i]), s = std::sin(wheelsSteeringAngle[i]);
        // The x axis turned about y by the steering angle: 0 gives (1, 0, 0) and a quarter turn
        // gives (0, 0, -1). SolveFriction takes its sideways direction from this.
        wheelsInfo[i].spinAxisChassisSpace = {c, 0.0f, -s};
    }

    // Steering and engine go before the rotor, which reads Output and Trust; the other way round
    // it would fly on the values of the last step.
    if (SteeringComponent)
        SteeringComponent->Apply(dt);
    if (EngineComponent)
        EngineComponent->Apply(dt);
    SuspensionComponent->CalcSuspension(dt, contacts, forces);
    if (RotorComponent)
        RotorComponent->Apply(dt);
    if (AerodynamicComponent)
        AerodynamicComponent->Apply(dt);
    if (RudderComponent)
        RudderComponent->Apply(dt);

    // Gravity: the world has already integrated this step's gravity into
    // the chassis' velocity before actions run, which is what taking it
    // out of the solver and applying it at once amounts to.

    for (size_t i = 0; i < wheels; ++i)
    {
        const float f = forces[i];
        // The ground can push the vehicle but not hold it, so a spring pulled beyond its rest
        // length does nothing.
        if (f <= 0.0f)
            continue;
        const CVector3f impulse = contacts[i].normal * (f * dt);
        body.ApplyPointImpulse(P(impulse), P(hardpoints[i]));
        auto* other = dynamic_cast<NPlatform::CPhysicsBody*>(contacts[i].body);
        // The cast gives null for a wheel in the air. Static ground has no use for a push back,
        // and the vehicle does not push itself.
        if (other && other->GetMotionType() == NPlatform::EMotionType::Dynamic && other != &body)
        {
            const NPlatform::SVehicleWheelParams& wheel = Data->wheelParams[i];
            CVector3f back = impulse * -wheel.forceFeedbackMultiplier;
            // The push back is limited by the speed it may give the other body: an acceleration of
            // 10, a mass of 50 and a dt of 0.02 allow an impulse of 10. A light object under a
            // heavy vehicle is thus not shot away.
            const float cap = wheel.maxContactBodyAcceleration * other->GetMass() * dt;
            if (const float length = back.Length(); length > cap && length > 0.0f)
                back *= cap / length;
            other->ApplyPointImpulse(P(back), P(contacts[i].point));
        }
    }
    if (wheels > 0)
        SolveFriction(contacts, forces, hardpoints, dt);

    if (UseExtraForce)
    {
        const CMatrix4f R = RotationOnly(T);
        // Times the mass, so the amounts act as accelerations and a heavier vehicle responds
        // alike. The push goes through ApplyImpulse without a point, so it has no lever arm of its
        // own.
        const CVector3f side = RotateToWorld(R, {SideForceAmount * ExtraSideForce * ChassiMass, 0.0f, 0.0f});
        const CVector3f forward =
            RotateToWorld(R, {0.0f, 0.0f, ForwardForceAmount * ExtraForwardForce * ChassiMass});
        body.ApplyImpulse(P((side + forward) * dt));
    }
}

// For an unknown wheel, or without a suspension, the answer is the chassis' own position and
// rotation. The position is relative to the origin, and the rotation holds steering but not the
// wheel's rolling.
void hkAirVehicle::GetWheelTransform(int wheel, CVector3f& position, CMatrix4f& rotation) const
{
    const CMatrix4f T = GetChassisTransform();
    rotation = RotationOnly(T);
    position = V({T.m[3][0], T.m[3][1], T.m[3][2]});
    const size_t k = static_cast<size_t>(wheel);
    if (wheel < 0 || k >= wheelsInfo.size() || !SuspensionComponent ||
        k >= SuspensionComponent->wheelParams.size())
        return;
    const auto& s = SuspensionComponent->wheelParams[k];
    // In the air the wheel hangs at full length; on the ground it sits at the length the last step
    // measured.
    const float length = wheelsInfo[k].inContact ? wheelsInfo[k].currentSuspensionLength : s.length;
    position = CVector3f::TransformCoord(V(s.hardpointChassisSpace), T) +
               RotateToWorld(T, V(s.directionChassisSpace)) * length;
    // Steering stands on the left and so acts first, about the chassis' own up axis, before the
    // chassis' rotation.
    if (k < wheelsSteeringAngle.size())
        rotation = NVehicleMath::AxisRotation({0.0f, 1.0f, 0.0f}, wheelsSteeringAngle[k]) * rotation;
}

// Each component is copied into a new object, so changes to one vehicle do not reach the other.
// Braking and the extra force amounts are not taken over, and the phantom is not shared: the copy
// makes its own in its first Step.
std::shared_ptr<hkAirVehicle> hkAirVehicle::Copy(const NPlatform::SPhysicsTransform& at) const
{
    auto copy = std::make_shared<hkAirVehicle>(m_system);
    if (EngineComponent)
        copy->EngineComponent = EngineComponent->Copy();
    if (SteeringComponent)
        copy->SteeringComponent = std::make_shared<pfxSteering>(*SteeringComponent);
    // Clone is used here because the rotor may be a pfxAirplaneRotor, and a plain copy as pfxRotor
    // would lose that.
    if (RotorComponent)
        copy->RotorComponent = RotorComponent->Clone();
    if (AerodynamicComponent)
        copy->AerodynamicComponent = std::make_shared<hkAerodynamic>(*AerodynamicComponent);
    if (RudderComponent)
        copy->RudderComponent = std::make_shared<hkRudderComponent>(*RudderComponent);
    if (SuspensionComponent)
        copy->SuspensionComponent = std::make_shared<hkMySuspension>(*SuspensionComponent);
    if (Data)
        copy->Data = std::make_shared<pfxAirvehicleData>(*Data);
    // The flag came along with the copied values, but these objects were made here and were not
    // loaded.
    for (pfxVehicleComponent* c : std::initializer_list<pfxVehicleComponent*>{
             copy->EngineComponent.get(), copy->SteeringComponent.get(), copy->RotorComponent.get(),
             copy->AerodynamicComponent.get(), copy->RudderComponent.get()})
        if (c)
            c->inFile = false;
    if (copy->SuspensionComponent)
        copy->SuspensionComponent->inFile = false;
    if (copy->Data)
        copy->Data->inFile = false;
    // Has to be there before Init, which sets the body's mass and inertia and tells the listener
    // which chassis to reject.
    if (ChassiMotionState)
        copy->ChassiMotionState = ChassiMotionState->Clone(at);
    copy->ChassiMass = ChassiMass;
    copy->ExtraForwardForce = ExtraForwardForce;
    copy->ExtraSideForce = ExtraSideForce;
    copy->Init();
    return copy;
}

namespace NVehicleParts
{
pfxRotor& AssignRotor(std::shared_ptr<pfxRotor>& slot, const pfxRotor& source)
{
    // A rotor that came from a file is replaced by a new object and so stays unchanged for others
    // who hold it. One already made at run time is overwritten in place, so pointers to it stay
    // valid.
    if (!slot || slot->inFile)
        slot = source.Clone();
    else
        *slot = source;
    slot->inFile = false;
    return *slot;
}

pfxAirvehicleData& AssignAirVehicleData(std::shared_ptr<pfxAirvehicleData>& slot,
                                        const pfxAirvehicleData& source)
{
    return Assign(slot, source);
}
} // namespace NVehicleParts

// ---------------------------------------------------------------------------
// Stored form

namespace
{
template <class TFrom, class TTo, class TFn>
void MapInto(const std::vector<TFrom>& from, std::vector<TTo>& to, TFn fn)
{
    // The target is emptied before the source is read, so the two must not be the same vector.
    to.clear();
    to.reserve(from.size());
    for (const TFrom& item : from)
        to.push_back(fn(item));
}

void StoreSurfaces(const hkAerodynamic& from, SPfxAirVehicleRecord::SSurfaces& to)
{
    to.numParts = from.NumParts;
    to.modifier = from.Modifier;
    to.dragModifier = from.DragModifier;
    MapInto(from.CenterPointCS, to.centerPoint, P);
    MapInto(from.NormalCS, to.normal, P);
    to.frontalArea = from.FrontalArea;
    to.airDensity = from.AirDensity;
    to.dragCoefficient = from.DragCoefficient;
    to.liftCoefficient = from.LiftCoefficient;
    to.heightCoefficient = from.HeightCoefficient;
    // The rudder is a surface with three more arrays; for plain wings these stay empty in the
    // record.
    if (const auto* rudder = dynamic_cast<const hkRudderComponent*>(&from))
    {
        to.rotateAngle = rudder->RotateAngle;
        MapInto(rudder->OriginalNormalCS, to.originalNormal, P);
        MapInto(rudder->RotationAxisCS, to.rotationAxis, P);
    }
}

void LoadSurfaces(const SPfxAirVehicleRecord::SSurfaces& from, hkAerodynamic& to)
{
    // The count and the arrays are taken over unchecked. Init later evens out the modifiers, and
    // Apply runs only parts that have every value.
    to.NumParts = from.numParts;
    to.Modifier = from.modifier;
    to.DragModifier = from.dragModifier;
    MapInto(from.centerPoint, to.CenterPointCS, V);
    MapInto(from.normal, to.NormalCS, V);
    to.FrontalArea = from.frontalArea;
    to.AirDensity = from.airDensity;
    to.DragCoefficient = from.dragCoefficient;
    to.LiftCoefficient = from.liftCoefficient;
    to.HeightCoefficient = from.heightCoefficient;
    if (auto* rudder = dynamic_cast<hkRudderComponent*>(&to))
    {
        rudder->RotateAngle = from.rotateAngle;
        MapInto(from.originalNormal, rudder->OriginalNormalCS, V);
        MapInto(from.rotationAxis, rudder->RotationAxisCS, V);
    }
    to.inFile = true;
}
} // namespace

// A component the vehicle lacks leaves its fields in the record at their default values. Running
// state such as Trust and the steering's output is stored along with the set-up.
SPfxAirVehicleRecord MakeAirVehicleRecord(const hkAirVehicle& v)
{
    SPfxAirVehicleRecord r;
    if (const pfxEngine* e = v.EngineComponent.get())
    {
        r.engineInput = e->Input.Acceleration;
        r.minTrust = e->MinTrust;
        r.maxTrust = e->MaxTrust;
        r.maxTrustAcceleration = e->MaxTrustAcceleration;
        r.trust = e->Trust;
        r.turnedOff = e->TurnedOff;
    }
    if (const pfxSteering* s = v.SteeringComponent.get())
    {
        r.steeringInput[0] = s->Input.X;
        r.steeringInput[1] = s->Input.Y;
        r.steeringInput[2] = s->Input.Yaw;
        r.steeringOutput[0] = s->Output.X;
        r.steeringOutput[1] = s->Output.Y;
        r.steeringOutput[2] = s->Output.Yaw;
        r.angularRollSpeed = s->AngularRollSpeed;
        r.angularPitchSpeed = s->AngularPitchSpeed;
        r.angularYawSpeed = s->AngularYawSpeed;
        r.mainSteerAngle = s->MainSteerAngle;
        r.maxSteerAngle = s->MaxSteerAngle;
    }
    if (const pfxRotor* rotor = v.RotorComponent.get())
    {
        // Keeps the rotor's type as a flag, from which MakeAirVehicle chooses the class to build.
        r.propeller = dynamic_cast<const pfxAirplaneRotor*>(rotor) != nullptr;
        r.numRotors = rotor->NumRotors;
        MapInto(rotor->DirectionCS, r.rotorDirection, P);
        MapInto(rotor->PositionCS, r.rotorPosition, P);
        MapInto(rotor->GraphicsOffsetCS, r.rotorGraphicsOffset, P);
        MapInto(rotor->RotorAxisCS, r.rotorAxis, P);
        r.rotorTorque = rotor->Torque;
        r.rotorRotationSpeed = rotor->RotationSpeed;
        r.rotorDoesSteer = rotor->RotorDoesSteer;
    }
    if (v.AerodynamicComponent)
        StoreSurfaces(*v.AerodynamicComponent, r.aerodynamics);
    if (v.RudderComponent)
        StoreSurfaces(*v.RudderComponent, r.rudder);
    if (v.SuspensionComponent)
    {
        r.suspension.wheelParams = v.SuspensionComponent->wheelParams;
        r.suspension.wheelSpringParams = v.SuspensionComponent->wheelSpringParams;
    }
    if (const pfxAirvehicleData* d = v.Data.get())
    {
        r.wheelParams = d->wheelParams;
        r.numWheelsPerAxle = d->numWheelsPerAxle;
        r.frictionDescription = d->frictionDescription;
        std::copy(std::begin(d->chassisFrictionInertiaInvDiag), std::end(d->chassisFrictionInertiaInvDiag),
                  std::begin(r.chassisFrictionInertiaInvDiag));
        r.unitInertiaYaw = d->UnitInertiaYawFactor;
        r.unitInertiaPitch = d->UnitInertiaPitchFactor;
        r.unitInertiaRoll = d->UnitInertiaRollFactor;
        r.numWheels = d->numWheels;
    }
    r.chassiMass = v.ChassiMass;
    r.extraForwardForce = v.ExtraForwardForce;
    r.extraSideForce = v.ExtraSideForce;
    r.forwardForceAmount = v.ForwardForceAmount;
    r.sideForceAmount = v.SideForceAmount;
    r.isBraking = v.IsBraking;
    r.useExtraForce = v.UseExtraForce;
    return r;
}

// Builds every component, also those the stored vehicle did not have, and marks them as coming
// from a file. The chassis body is handed in from outside because the record holds only its mass.
std::shared_ptr<hkAirVehicle> MakeAirVehicle(CPhysicsSystem& system, const SPfxAirVehicleRecord& r,
                                             std::shared_ptr<NPlatform::CPhysicsBody> chassis)
{
    auto v = std::make_shared<hkAirVehicle>(system);
    auto engine = std::make_shared<pfxEngine>();
    engine->Input.Acceleration = r.engineInput;
    engine->MinTrust = r.minTrust;
    engine->MaxTrust = r.maxTrust;
    engine->MaxTrustAcceleration = r.maxTrustAcceleration;
    engine->Trust = r.trust;
    engine->TurnedOff = r.turnedOff;
    engine->inFile = true;
    v->EngineComponent = engine;

    auto steering = std::make_shared<pfxSteering>();
    steering->Input = {r.steeringInput[0], r.steeringInput[1], r.steeringInput[2]};
    steering->Output = {r.steeringOutput[0], r.steeringOutput[1], r.steeringOutput[2]};
    steering->AngularRollSpeed = r.angularRollSpeed;
    steering->AngularPitchSpeed = r.angularPitchSpeed;
    steering->AngularYawSpeed = r.angularYawSpeed;
    steering->MainSteerAngle = r.mainSteerAngle;
    steering->MaxSteerAngle = r.maxSteerAngle;
    steering->inFile = true;
    v->SteeringComponent = steering;

    // Rotor scalars are not stored: they load with their construction values.
    std::shared_ptr<pfxRotor> rotor =
        r.propeller ? std::make_shared<pfxAirplaneRotor>() : std::make_shared<pfxRotor>();
    // Set directly and not through Resize, which would also change the arrays; the matrices for
    // each rotor are made by Init.
    rotor->NumRotors = r.numRotors;
    MapInto(r.rotorDirection, rotor->DirectionCS, V);
    MapInto(r.rotorPosition, rotor->PositionCS, V);
    MapInto(r.rotorGraphicsOffset, rotor->GraphicsOffsetCS, V);
    MapInto(r.rotorAxis, rotor->RotorAxisCS, V);
    rotor->Torque = r.rotorTorque;
    rotor->RotationSpeed = r.rotorRotationSpeed;
    rotor->RotorDoesSteer = r.rotorDoesSteer;
    rotor->inFile = true;
    v->RotorComponent = rotor;

    auto aerodynamics = std::make_shared<hkAerodynamic>();
    LoadSurfaces(r.aerodynamics, *aerodynamics);
    v->AerodynamicComponent = aerodynamics;
    auto rudder = std::make_shared<hkRudderComponent>();
    LoadSurfaces(r.rudder, *rudder);
    v->RudderComponent = rudder;

    auto suspension = std::make_shared<hkMySuspension>();
    suspension->wheelParams = r.suspension.wheelParams;
    suspension->wheelSpringParams = r.suspension.wheelSpringParams;
    suspension->inFile = true;
    v->SuspensionComponent = suspension;
    auto data = std::make_shared<pfxAirvehicleData>();
    data->wheelParams = r.wheelParams;
    data->numWheelsPerAxle = r.numWheelsPerAxle;
    data->frictionDescription = r.frictionDescription;
    std::copy(std::begin(r.chassisFrictionInertiaInvDiag), std::end(r.chassisFrictionInertiaInvDiag),
              std::begin(data->chassisFrictionInertiaInvDiag));
    data->UnitInertiaYawFactor = r.unitInertiaYaw;
    data->UnitInertiaPitchFactor = r.unitInertiaPitch;
    data->UnitInertiaRollFactor = r.unitInertiaRoll;
    data->numWheels = r.numWheels;
    data->inFile = true;
    v->Data = data;

    v->ChassiMass = r.chassiMass;
    v->ExtraForwardForce = r.extraForwardForce;
    v->ExtraSideForce = r.extraSideForce;
    v->ForwardForceAmount = r.forwardForceAmount;
    v->SideForceAmount = r.sideForceAmount;
    v->IsBraking = r.isBraking;
    v->UseExtraForce = r.useExtraForce;
    // Put in place before Init, which needs the body for its mass, its inertia and the listener.
    v->ChassiMotionState = std::move(chassis);
    // Works out several of the values just loaded anew: the surface modifiers and rudder angles go
    // to 0, and the wheels per axle, the friction entries and the inverse inertia are rebuilt from
    // the wheel entries, the factors and the mass.
    v->Init();
    return v;
}
