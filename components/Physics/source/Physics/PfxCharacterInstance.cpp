/*
 * Moves a game character as a capsule phantom steered by a proxy. An update looks for support,
 * turns with the ground, lets the state machine choose a velocity and hands that to the proxy; it
 * does not change the position itself. Listeners on the proxy remember the ground and report
 * impacts to the owner, and one on the phantom filters triggers. Proxy positions are capsule
 * centres relative to the system's origin, while callers deal in world positions at the feet, so
 * the conversions add or remove both the origin and kFootOffset.
 */
#include "Physics/PfxCharacterInstance.h"

#include "Physics/PfxGroupFilter.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "platform/Physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kCharacterLayer = 3;
constexpr float kClosestRadius = 0.1f;
constexpr float kClosestTolerance = 100.0f;
constexpr float kSteepSurface = 0.4f; // normal . up below this: no friction
// With the mass term below, this turns closing speed and inverse mass into the reported impact.
constexpr float kImpactScale = 1.0f / 70.0f;
constexpr float kImpactMassTerm = 1.0f / 90.0f;
constexpr float kGroundRayLength = 3.0f;

// The state table's settings.
constexpr float kGroundGain = 1.0f;
// Wanted speeds are cut to this length, so a longer input velocity gives direction but no extra
// speed.
constexpr float kWalkSpeed = 10.0f;
constexpr float kGroundMaxAcceleration = 100.0f;
constexpr float kAirGain = 0.05f;
constexpr float kAirSpeed = 10.0f;
constexpr float kAirMaxAcceleration = 100.0f;
constexpr float kJumpHeight = 1.5f;

float CharDot(const CVector3f& a, const CVector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float CharLength(const CVector3f& v) { return std::sqrt(CharDot(v, v)); }
// Takes out the part of v along up. This holds for an up of length 1.
CVector3f Horizontal(const CVector3f& v, const CVector3f& up) { return v - up * CharDot(v, up); }

// A vector within the limit is returned unchanged; a longer one keeps its direction. With limit
// 10, (30, 0, 40) has length 50 and becomes (6, 0, 8).
CVector3f ClampLength(const CVector3f& v, float limit)
{
    const float length = CharLength(v);
    return length > limit && length > 0.0f ? v * (limit / length) : v;
}

// Moves `from` toward `to` by the gain, no faster than the acceleration allows.
CVector3f Approach(const CVector3f& from, const CVector3f& to, float gain, float maxAcceleration, float dt)
{
    // On the ground, from 0 to 10 at dt = 1/60, the gain of 1 asks for 10 but the limit allows
    // 100/60 = 1.67, so it takes six steps. In the air the gain of 0.05 asks for 0.5, which is
    // under the limit.
    return from + ClampLength((to - from) * gain, maxAcceleration * dt);
}

NPlatform::SPhysicsVector CharToLayer(const CVector3f& v) { return {v.x, v.y, v.z}; }
CVector3f CharFromLayer(const NPlatform::SPhysicsVector& v) { return {v.x, v.y, v.z}; }

// A stance that is not marked as transformed ignores the turn, so its capsule stays the same
// whatever the orientation.
std::shared_ptr<NPlatform::CPhysicsShape> StanceCapsule(const SPfxCharacterShapes& shapes, int stance,
                                                        const CQuaternion& turn)
{
    CVector3f a = shapes.first[stance], b = shapes.second[stance];
    if (shapes.transformed[stance])
    {
        a = CQuaternion::Rotate(a, turn);
        b = CQuaternion::Rotate(b, turn);
    }
    return NPlatform::CPhysicsShape::CreateCapsule(CharToLayer(a), CharToLayer(b), shapes.radius[stance]);
}
} // namespace

// --- the state machine ------------------------------------------------------------------

CVector3f CPfxCharacterStateMachine::OnGround(const SInput& input) const
{
    // Relative to the surface, the wanted horizontal velocity within walking speed.
    const CVector3f relative = Horizontal(input.velocity - input.surfaceVelocity, input.up);
    const CVector3f wanted = ClampLength(Horizontal(input.inputVelocity, input.up), kWalkSpeed);
    CVector3f v = Approach(relative, wanted, kGroundGain, kGroundMaxAcceleration, input.dt);
    // Horizontal projection: the same horizontal speed, along the surface.
    const float nUp = CharDot(input.surfaceNormal, input.up);
    // Changes the height part alone until v lies in the surface. With normal (-0.6, 0.8, 0) and v
    // = (4, 0, 0) the dot is -2.4, divided by 0.8 is -3, and v becomes (4, 3, 0), a climb. Close
    // to a vertical wall the division would blow up, so v is left as it is.
    if (nUp > 1e-3f)
        v = v - input.up * (CharDot(v, input.surfaceNormal) / nUp);
    // Puts back the motion taken out at the start, so a character without input is carried along
    // by a moving platform.
    return v + input.surfaceVelocity;
}

// The vertical part is set aside before steering, so input can't slow or speed up the fall. Unlike
// on the ground, the wanted velocity is measured against the world and not the surface.
CVector3f CPfxCharacterStateMachine::InAir(const SInput& input) const
{
    const CVector3f vertical = input.up * CharDot(input.velocity, input.up);
    const CVector3f horizontal = Horizontal(input.velocity, input.up);
    const CVector3f wanted = ClampLength(Horizontal(input.inputVelocity, input.up), kAirSpeed);
    const CVector3f steered = Approach(horizontal, wanted, kAirGain, kAirMaxAcceleration, input.dt);
    return steered + vertical + input.gravity * input.dt;
}

CVector3f CPfxCharacterStateMachine::Jump(const SInput& input) const
{
    const float g = CharLength(input.gravity);
    // The launch speed that just reaches kJumpHeight, from v² = 2gh: with g = 10 it is sqrt(30),
    // about 5.5. Without gravity it is 0.
    const float speed = std::sqrt(2.0f * g * kJumpHeight);
    // The launch speed replaces the old vertical speed instead of adding to it, so a jump made
    // while sinking is as high. A rising platform adds its own speed.
    return Horizontal(input.velocity, input.up) +
           input.up * (speed + CharDot(input.surfaceVelocity, input.up));
}

CVector3f CPfxCharacterStateMachine::Update(const SInput& input)
{
    // Transitions first, then the state's own velocity.
    switch (m_state)
    {
    case E_PFX_STATE_ON_GROUND:
        // Flying wins over jumping, and a jump wins over lost support. This is the only state that
        // reads the jump input, so a jump asked for in the air is ignored.
        if (input.fly)
            m_state = E_PFX_STATE_FLYING;
        else if (input.jump)
            m_state = E_PFX_STATE_JUMPING;
        else if (!input.supported)
            m_state = E_PFX_STATE_IN_AIR;
        break;
    case E_PFX_STATE_IN_AIR:
        if (input.fly)
            m_state = E_PFX_STATE_FLYING;
        else if (input.supported)
            m_state = E_PFX_STATE_ON_GROUND;
        break;
    case E_PFX_STATE_FLYING:
        if (!input.fly)
            m_state = E_PFX_STATE_IN_AIR;
        break;
    case E_PFX_STATE_JUMPING:
        break;
    }
    CVector3f out;
    switch (m_state)
    {
    case E_PFX_STATE_FLYING:
        return input.inputVelocity; // no gravity, no limits
    case E_PFX_STATE_JUMPING:
        out = Jump(input);
        // Jumping lasts a single call, otherwise the launch speed would be set again at the next
        // one. If the character is still supported then, it goes back to the ground state.
        m_state = E_PFX_STATE_IN_AIR;
        break;
    case E_PFX_STATE_ON_GROUND:
        out = OnGround(input);
        break;
    case E_PFX_STATE_IN_AIR:
        out = InAir(input);
        break;
    }
    // A second limit over what the state returned: it bounds the change in this step, then the
    // total speed. It covers jumps and platform motion too, so too low a maxLinearAcceleration
    // flattens jumps. Flying has returned before this point.
    const CVector3f change = ClampLength((out - input.velocity) * gain, maxLinearAcceleration * input.dt);
    return ClampLength(input.velocity + change, maxLinearVelocity);
}

// --- the listeners -----------------------------------------------------------------------

// The surface most nearly under the character and what kind of instance owns it.
class CPfxCharacterInstance::CGroundPlaneHandler final : public IPfxCharacterProxyListener
{
public:
    // Starting at 0 means that a surface must face at least slightly upward to count as ground.
    void Reset()
    {
        bestDot = 0.0f;
        groundBody.reset();
    }
    void OnSupportContact(const SPfxSurfaceConstraint& contact) override { Consider(contact); }
    void OnContactAdded(const SPfxSurfaceConstraint& contact) override { Consider(contact); }
    void OnContactRemoved(NPlatform::CPhysicsObject* object) override
    {
        // The null test is needed because an empty or expired groundBody also locks to null and
        // would match a null object.
        if (object && groundBody.lock().get() == object)
        {
            groundBody.reset();
            groundKind = -1;
        }
    }
    void OnObjectInteraction(NPlatform::CPhysicsBody& body, CVector3f& impulse, const CVector3f&) override
    {
        // The character does not push its own support sideways.
        if (groundBody.lock().get() == &body)
        {
            // The vertical part stays, so the character's weight still presses on what it stands
            // on.
            impulse.x = 0.0f;
            impulse.z = 0.0f;
        }
    }

    float bestDot = 0.0f;
    // Weak, so standing on a body does not keep it alive; once it is destroyed, the lock gives
    // null.
    std::weak_ptr<NPlatform::CPhysicsObject> groundBody;
    int32_t groundKind = -1;

private:
    void Consider(const SPfxSurfaceConstraint& contact)
    {
        // The dot product with the fixed up vector (0, 1, 0) is just the y part of the normal.
        const float dot = contact.normal.y;
        // On a tie the earlier contact stays, and a NaN normal is turned away.
        if (!(dot > bestDot))
            return;
        // Raised before the object is checked: if the flattest surface is no body, the ground is
        // cleared, and a steeper body touched as well does not take its place.
        bestDot = dot;
        if (!contact.object || contact.object->GetKind() != NPlatform::CPhysicsObject::EKind::Body)
        {
            groundBody.reset();
            groundKind = -1;
            return;
        }
        groundBody = contact.object->weak_from_this();
        const IPfxInstance* instance = GetPfxInstance(contact.object);
        groundKind = instance ? instance->GetType() : -1;
    }
};

// Impacts for the owner; no friction on surfaces too steep to stand on.
class CPfxCharacterInstance::CCharacterCollisionListener final : public IPfxCharacterProxyListener
{
public:
    explicit CCharacterCollisionListener(CPfxCharacterInstance& instance) : m_instance(instance) {}

    void OnContactAdded(const SPfxSurfaceConstraint& contact) override
    {
        if (!contact.object || contact.object->GetKind() != NPlatform::CPhysicsObject::EKind::Body)
            return;
        IPfxCharacter* character = m_instance.GetCharacter();
        IPfxCharacterContactReceiver* receiver = character ? character->GetContactReceiver() : nullptr;
        if (!receiver)
            return;
        const auto& body = static_cast<const NPlatform::CPhysicsBody&>(*contact.object);
        const bool moves = body.GetMotionType() == NPlatform::EMotionType::Dynamic;
        // A body that is not dynamic counts as infinitely heavy, with inverse mass 0.
        const float inverseMass = moves && body.GetMass() > 0.0f ? 1.0f / body.GetMass() : 0.0f;
        // Only the motion along the normal counts, so sliding along a wall gives no impact. The
        // sign is dropped.
        const float speed =
            std::fabs(CharDot(contact.normal, contact.velocity - m_instance.GetProxy().GetLinearVelocity()));
        SPfxCharacterContact report;
        report.normal = contact.normal;
        report.position = contact.position + m_instance.m_system.GetOrigin();
        // Heavier bodies hit harder, up to a bound set by the mass term. At speed 7 a fixed body
        // gives 0.1 / (1/90) = 9, and a body of mass 90 gives 0.1 / (2/90) = 4.5. The term also
        // keeps the divisor above 0.
        report.impact = speed * kImpactScale / (inverseMass + kImpactMassTerm);
        const IPfxInstance* instance = GetPfxInstance(contact.object);
        report.other = instance ? instance->GetOwner() : nullptr;
        report.fixed = body.GetMotionType() == NPlatform::EMotionType::Fixed;
        receiver->OnCharacterContact(report);
    }
    // A normal.y under 0.4 means a slope steeper than about 66 degrees. Both frictions go to 0
    // there, so the character slides down instead of clinging to it.
    void ProcessConstraints(std::vector<SPfxSurfaceConstraint>& constraints) override
    {
        for (SPfxSurfaceConstraint& c : constraints)
            if (c.normal.y < kSteepSurface)
                c.staticFriction = c.dynamicFriction = 0.0f;
    }

private:
    CPfxCharacterInstance& m_instance;
};

// Characters enter only the phantoms that are meant for them.
class CPfxCharacterInstance::CTriggerFilter final : public NPlatform::IPhysicsGhostListener
{
public:
    bool OnOverlapAdded(NPlatform::CPhysicsGhost&, NPlatform::CPhysicsObject& other) override
    {
        // Things other than ghosts pass; a ghost passes only when it carries kTriggerKey.
        return other.GetKind() != NPlatform::CPhysicsObject::EKind::Ghost || other.HasProperty(kTriggerKey);
    }
};

// --- the instance ------------------------------------------------------------------------

CPfxCharacterInstance::CPfxCharacterInstance(CPhysicsSystem& system, IPfxCharacter* owner,
                                             const CMatrix4f& transform, const SPfxCharacterShapes& shapes,
                                             bool stickToGround)
    : m_system(system), m_character(owner), m_stickToGround(stickToGround), m_shapes(shapes)
{
    // Builds the capsules of all three stances; the phantom below starts with that of stance 0.
    for (int stance = 0; stance < 3; ++stance)
        m_stanceShapes[stance] = StanceCapsule(m_shapes, stance, m_orientation);
    // A group of its own goes into the phantom's filter word, and the ground ray in FollowGround
    // passes the same group.
    m_systemGroup = system.GetGroupFilter().GetNewSystemGroup();
    NPlatform::SPhysicsTransform at;
    // Copies the matrix as raw bytes, so both types must keep the same element order and float
    // layout.
    std::memcpy(at.m, transform.m, sizeof at.m);
    m_phantom = NPlatform::CPhysicsGhost::Create(m_stanceShapes[0], at);
    m_phantom->SetFilterWord(hkpCustomGroupFilter::CalcFilterInfo(kCharacterLayer, m_systemGroup));
    // Cast first because the address of a base can differ from this, and GetPfxInstance hands the
    // property back as an IPfxInstance.
    m_phantom->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(this));

    SPfxCharacterProxySettings settings;
    settings.dynamicFriction = 20.0f;
    settings.staticFriction = 0.0f;
    settings.keepDistance = 0.1f;
    settings.keepContactTolerance = 0.1f;
    settings.characterStrength = 1000.0f;
    // 60 degrees in radians, a normal.y of 0.5. The friction cut at 0.4 therefore starts on slopes
    // a little steeper than this limit.
    settings.maxSlope = 1.0471976f;
    settings.up = CVector3f(0.0f, 1.0f, 0.0f);
    m_proxy = std::make_unique<CPfxCharacterProxy>(system, m_phantom, settings);

    m_collisions = std::make_unique<CCharacterCollisionListener>(*this);
    m_ground = std::make_unique<CGroundPlaneHandler>();
    m_triggers = std::make_unique<CTriggerFilter>();
    // The proxy and the phantom get raw pointers while this instance owns the listeners, so the
    // destructor has to take them off again.
    m_proxy->AddListener(m_collisions.get());
    m_proxy->AddListener(m_ground.get());
    m_phantom->AddListener(m_triggers.get());
}

CPfxCharacterInstance::~CPfxCharacterInstance()
{
    // Comes first: a change queued by SetNoCollision refers to this instance and must not run once
    // it is gone.
    m_system.ForgetPendingChanges(this);
    RemoveFromWorld();
    m_phantom->RemoveListener(m_triggers.get());
    m_proxy->RemoveListener(m_ground.get());
    m_proxy->RemoveListener(m_collisions.get());
    // The phantom is shared and may outlive this instance, so the pointer back to it is cleared.
    m_phantom->ClearProperty(kPfxPropertyInstance);
    // Groups are 16 bits: one per character ever made would run out.
    m_system.GetGroupFilter().ReleaseSystemGroup(m_systemGroup);
}

uint32_t CPfxCharacterInstance::GetCollisionFilterInfo() const { return m_phantom->GetFilterWord(); }

void CPfxCharacterInstance::SetCollisionFilterInfo(uint32_t info) { m_phantom->SetFilterWord(info); }

bool CPfxCharacterInstance::IsPhantomInWorld() const { return m_phantom->IsInWorld(); }

void CPfxCharacterInstance::SetNoCollision(bool on)
{
    // The flag is captured by value because the change may run after this call has returned. The
    // cast down holds since the change is queued for this same object.
    auto apply = [on](IPfxInstance& self) {
        static_cast<CPfxCharacterInstance&>(self).m_proxy->SetCollisionsEnabled(!on);
    };
    // If the system does not take the change into its queue, it is applied at once.
    if (!m_system.QueueInstanceChange(*this, apply))
        apply(*this);
}

// The returned pointer owns nothing: it lasts as long as the object does and should be fetched
// again instead of kept. Null means no body underfoot.
NPlatform::CPhysicsObject* CPfxCharacterInstance::GetSupportObject() const
{
    return m_ground->groundBody.lock().get();
}

void CPfxCharacterInstance::ClearSupportObject()
{
    m_ground->groundBody.reset();
    m_ground->groundKind = -1;
}

void CPfxCharacterInstance::AddToWorld()
{
    if (!m_phantom->IsInWorld())
        m_system.GetWorld().Add(m_phantom);
}

// Asks the phantom for its world, so a second call, or one before AddToWorld, does nothing. The
// destructor and SetStance rely on this.
void CPfxCharacterInstance::RemoveFromWorld()
{
    if (NPlatform::CPhysicsWorld* world = m_phantom->GetWorld())
        world->Remove(*m_phantom);
}

// Takes the world position of the feet. With the origin at y = 100 and feet at y = 101, the proxy
// is placed at 1 + kFootOffset.
void CPfxCharacterInstance::SetPosition(float x, float y, float z)
{
    const CVector3f& origin = m_system.GetOrigin();
    m_proxy->SetPosition(CVector3f(x - origin.x, y + kFootOffset - origin.y, z - origin.z));
}

void CPfxCharacterInstance::GetClosestPoint(CVector3f& out, const CVector3f& point) const
{
    const CVector3f& origin = m_system.GetOrigin();
    NPlatform::SPhysicsVector hit;
    // The search runs relative to the origin and reaches 100 units. If it finds nothing, the
    // character's own centre is returned, so out is set in either case.
    if (m_system.GetWorld().GetClosestPoint(*m_phantom, CharToLayer(point - origin), kClosestRadius,
                                            kClosestTolerance, hit))
        out = CharFromLayer(hit) + origin;
    else
        out = m_proxy->GetPosition() + origin;
}

// The inverse of SetPosition: from the capsule centre back down to the feet, with the origin
// added.
void CPfxCharacterInstance::GetTransform(CMatrix4f& out, bool addOrigin) const
{
    (void)addOrigin; // always world positions
    m_orientation.ToMatrix(out);
    const CVector3f p = m_proxy->GetPosition() - CVector3f(0.0f, kFootOffset, 0.0f) + m_system.GetOrigin();
    out.m[3][0] = p.x;
    out.m[3][1] = p.y;
    out.m[3][2] = p.z;
    out.m[3][3] = 1.0f;
}

void CPfxCharacterInstance::SetVelocity(const CVector3f& velocity) { m_proxy->SetLinearVelocity(velocity); }

// Must follow a change of m_orientation, or a transformed capsule would keep its old direction.
// The other stances are not rebuilt here; SetStance does that when it switches to one.
void CPfxCharacterInstance::TurnShape()
{
    if (!m_shapes.transformed[m_stance])
        return;
    m_stanceShapes[m_stance] = StanceCapsule(m_shapes, m_stance, m_orientation);
    m_phantom->SetShape(m_stanceShapes[m_stance]);
}

void CPfxCharacterInstance::SetOrientation(const CMatrix4f& rotation)
{
    m_orientation.FromMatrix(rotation);
    m_orientation.Normalize();
    TurnShape();
}

void CPfxCharacterInstance::SetStance(int stance)
{
    // A change of stance is ignored while the phantom is out of the world, so call AddToWorld
    // first.
    if (stance < 0 || stance > 2 || stance == m_stance || !m_phantom->IsInWorld())
        return;
    // The phantom leaves the world while its shape is swapped and comes back with the new one, so
    // it enters again at its new size.
    RemoveFromWorld();
    m_stance = stance;
    m_stanceShapes[stance] = StanceCapsule(m_shapes, stance, m_orientation);
    m_phantom->SetShape(m_stanceShapes[stance]);
    AddToWorld();
}

// Bends the velocity down toward the ground ahead, for a character that has just lost support at a
// crest or a step down. With next to no movement, or no ground in reach of the ray, the velocity
// comes back unchanged.
CVector3f CPfxCharacterInstance::FollowGround(const CVector3f& velocity, float dt) const
{
    const CVector3f p = m_proxy->GetPosition() + m_system.GetOrigin();
    const CVector3f d = velocity * dt;
    // Squared length, so the bound is a move of 0.001 units in this step.
    if (CharDot(d, d) <= 0.000001f)
        return velocity;
    const CVector3f next = p + d;
    SPfxRayResult result;
    // Starts one unit above the next position and is 3 long, so it finds ground down to two units
    // below that position.
    const SPfxRay ray{next + CVector3f(0.0f, 1.0f, 0.0f), CVector3f(0.0f, -1.0f, 0.0f)};
    if (!m_system.CastRay(ray, 0.0f, kGroundRayLength, result, 0, false,
                          const_cast<CPfxCharacterInstance*>(this), m_systemGroup))
        return velocity;
    // Height of the hit: a fraction of 0.5 lies 1.5 below the start, which is next.y - 0.5.
    const float ground = next.y + 1.0f - result.fraction * kGroundRayLength;
    const float length = CharLength(velocity);
    CVector3f v = velocity;
    // The min with 0 lets this pull down but not lift. A centre that would end 0.06 too high at dt
    // = 0.02 gets -3 added.
    v.y += std::min(ground + kFootOffset - next.y, 0.0f) / dt;
    const float newLength = CharLength(v);
    // Restores the old speed, so following a slope makes the character no faster: (4, -3, 0) has
    // length 5 and is scaled by 4/5 to (3.2, -2.4, 0).
    return newLength > 0.0f ? v * (length / newLength) : v;
}

void CPfxCharacterInstance::Update(const SPfxCharacterInput& input, float dt)
{
    // Turns away zero, negative and NaN steps; dt is a divisor further down and in FollowGround.
    if (!(dt > 0.0f))
        return;
    const CVector3f up(0.0f, 1.0f, 0.0f);
    // 1-2. Where the character stands.
    m_ground->Reset();
    // After the reset, so contacts reported from here on are compared with 0 and not with the best
    // of the last update.
    m_proxy->CheckSupport(up * -1.0f, m_support);
    const bool supported = m_support.supportedState == E_PFX_SUPPORTED;

    // 3. Turning with a turning support.
    if (supported)
        if (const std::shared_ptr<NPlatform::CPhysicsObject> ground = m_ground->groundBody.lock();
            ground && ground->GetKind() == NPlatform::CPhysicsObject::EKind::Body)
        {
            const CVector3f omega =
                CharFromLayer(static_cast<const NPlatform::CPhysicsBody&>(*ground).GetAngularVelocity());
            // Takes just the turn about the up axis, so a tumbling body does not tip the character
            // over. At 2 rad/s and dt = 0.02 the turn is 0.04 rad.
            const float angle = CharDot(omega, up) * dt;
            // Without a turn there is no need to build a new capsule.
            if (angle != 0.0f)
            {
                CQuaternion turn;
                turn.FromAxisAngle(up, angle);
                CQuaternion::Multiply(m_orientation, m_orientation, turn);
                m_orientation.Normalize();
                TurnShape();
            }
        }

    // 4-5. The state machine's input; a platform's motion fades after leaving it.
    if (supported)
        m_surfaceVelocity = m_support.velocity;
    else
        m_surfaceVelocity = m_surfaceVelocity * std::exp(-kSurfaceVelocityDecay * dt);
    CPfxCharacterStateMachine::SInput in;
    in.jump = input.jump;
    in.fly = input.fly;
    in.inputVelocity = input.velocity;
    in.up = up;
    in.forward = CQuaternion::Rotate(CVector3f(0.0f, 0.0f, 1.0f), m_orientation);
    in.supported = supported;
    in.surfaceNormal = m_support.normal;
    // The kept value and not m_support.velocity, so the fading motion is passed on in the air as
    // well. The exponential makes the fade independent of the step length: two steps of 0.01 fade
    // as much as one of 0.02.
    in.surfaceVelocity = m_surfaceVelocity;
    in.dt = dt;
    in.invDt = 1.0f / dt;
    in.position = m_proxy->GetPosition();
    in.velocity = m_proxy->GetLinearVelocity();
    in.gravity = CVector3f(0.0f, m_gravityY, 0.0f);

    // 6-8.
    CVector3f velocity = m_states.Update(in);
    // Jump and fly are left out, since bending the path to the ground would cancel them.
    if (m_stickToGround && !input.jump && !input.fly && !supported)
        velocity = FollowGround(velocity, dt);
    m_proxy->SetLinearVelocity(velocity);
}
