/*
 * Moves a character's phantom kinematically: nearby surfaces become velocity constraints, a small
 * solver bends the wanted velocity to obey them, and shape sweeps carry the phantom along the
 * result. The support check and the move share the same gathering and solving steps. CheckSupport
 * leaves its constraints behind, and an Integrate that follows with nothing changed takes them
 * over instead of querying the world again. Listeners are told of contacts, constraints and
 * impulses on the way, and dynamic bodies the character was closing in on are pushed last.
 */
#include "Physics/PfxCharacterProxy.h"

#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Caps the passes in Solve; constraints that still conflict after the last one stay partly
// violated.
constexpr int kSolverIterations = 16;
constexpr float kSupportedSpeed = 0.01f;

float ProxyDot(const CVector3f& a, const CVector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float ProxyLength(const CVector3f& v) { return std::sqrt(ProxyDot(v, v)); }
CVector3f ProxyFromLayer(const NPlatform::SPhysicsVector& v) { return {v.x, v.y, v.z}; }
NPlatform::SPhysicsVector ProxyToLayer(const CVector3f& v) { return {v.x, v.y, v.z}; }

// Velocity of the surface at the contact point itself. Anything that is not a body, and any fixed
// body, counts as still; the kind test must come first because the cast relies on it.
CVector3f SurfaceVelocity(NPlatform::CPhysicsObject* object, const CVector3f& point)
{
    if (!object || object->GetKind() != NPlatform::CPhysicsObject::EKind::Body)
        return {};
    const auto& body = static_cast<const NPlatform::CPhysicsBody&>(*object);
    if (body.GetMotionType() == NPlatform::EMotionType::Fixed)
        return {};
    return ProxyFromLayer(body.GetPointVelocity(ProxyToLayer(point)));
}

// The closest hit of a sweep.
struct SClosestSweep : NPlatform::IPhysicsCastCollector
{
    bool found = false;
    // Holds a real hit only once found is true.
    NPlatform::SPhysicsCastHit hit;
    void AddHit(const NPlatform::SPhysicsCastHit& candidate) override
    {
        // On equal fractions the earlier hit stays.
        if (found && candidate.fraction >= hit.fraction)
            return;
        found = true;
        hit = candidate;
    }
};
} // namespace

// The phantom must not be null: the other methods dereference it without a check.
CPfxCharacterProxy::CPfxCharacterProxy(CPhysicsSystem& system,
                                       std::shared_ptr<NPlatform::CPhysicsGhost> phantom,
                                       const SPfxCharacterProxySettings& settings)
    : m_system(system), m_phantom(std::move(phantom)), m_settings(settings)
{
}

// The phantom's transform is the one place the position is kept, so there is no second copy to
// hold in step.
CVector3f CPfxCharacterProxy::GetPosition() const
{
    return ProxyFromLayer(m_phantom->GetTransform().GetPosition());
}

// Constraints gathered at the old place no longer apply, so a move between CheckSupport and
// Integrate forces a fresh gather.
void CPfxCharacterProxy::SetPosition(const CVector3f& position)
{
    m_supportGather.valid = false;
    m_phantom->SetPosition(ProxyToLayer(position));
}

// Null and repeated listeners are ignored, so each one hears an event once, in the order added.
// Listeners are not owned and must be removed before they die. Neither adding nor removing may
// happen inside a callback, because the notifying loops are walking this list.
void CPfxCharacterProxy::AddListener(IPfxCharacterProxyListener* listener)
{
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CPfxCharacterProxy::RemoveListener(IPfxCharacterProxyListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

// Queries at the given position with the phantom's current rotation, shape and filter, reaching
// past the keep distance by the contact tolerance so that surfaces just being left are still seen.
std::vector<SPfxSurfaceConstraint> CPfxCharacterProxy::Gather(const CVector3f& at) const
{
    std::vector<NPlatform::SPhysicsContact> contacts;
    NPlatform::SPhysicsTransform transform = m_phantom->GetTransform();
    transform.SetPosition(ProxyToLayer(at));
    m_system.GetWorld().CollectContacts(*m_phantom->GetShape(), transform, m_phantom->GetFilterWord(),
                                        m_settings.keepDistance + m_settings.keepContactTolerance,
                                        m_phantom.get(), contacts);
    std::vector<SPfxSurfaceConstraint> constraints;
    for (const NPlatform::SPhysicsContact& contact : contacts)
    {
        SPfxSurfaceConstraint c;
        c.normal = ProxyFromLayer(contact.normal);
        c.position = ProxyFromLayer(contact.position);
        c.distance = contact.distance;
        c.object = contact.b;
        c.velocity = SurfaceVelocity(contact.b, c.position);
        c.staticFriction = m_settings.staticFriction;
        c.dynamicFriction = m_settings.dynamicFriction;
        // Only a walkable surface beyond the keep distance is held on to. The slope is in radians
        // and up must have unit length: at a 45 degree limit the cosine is 0.707, so ground tilted
        // by 30 degrees (0.866) passes.
        c.keepContact = c.distance > m_settings.keepDistance &&
                        ProxyDot(c.normal, m_settings.up) >= std::cos(m_settings.maxSlope);
        constraints.push_back(c);
    }
    return constraints;
}

// Corrects the most violated constraint again and again until none is left or the passes run out.
// With a zero dt the inverse is zero, so no closing speed is allowed at all.
CVector3f CPfxCharacterProxy::Solve(const std::vector<SPfxSurfaceConstraint>& constraints, const CVector3f& v,
                                    float dt) const
{
    CVector3f out = v;
    const float invDt = dt > 0.0f ? 1.0f / dt : 0.0f;
    const float walkable = std::cos(m_settings.maxSlope);
    for (int iteration = 0; iteration < kSolverIterations; ++iteration)
    {
        const SPfxSurfaceConstraint* worst = nullptr;
        float worstViolation = 1e-5f;
        for (const SPfxSurfaceConstraint& c : constraints)
        {
            // May close in to the keep distance within dt; inside it, must back
            // out, no faster than the recovery speed.
            float allowed = (c.distance - m_settings.keepDistance) * invDt;
            if (allowed < 0.0f)
                allowed = std::max(allowed, -m_settings.penetrationRecoverySpeed);
            // Worked case: keep distance 0.05, surface 0.15 away, dt 1/60. The gap of 0.1 allows
            // closing at 6, so an approach at 10 violates by 4 and the correction below brings it
            // to exactly 6.
            const float violation = -(ProxyDot(out - c.velocity, c.normal) + allowed);
            if (violation > worstViolation)
            {
                worstViolation = violation;
                worst = &c;
            }
        }
        if (!worst)
            break;
        out += worst->normal * worstViolation;
        // Ground the character may walk on only turns its motion: the terrain's
        // triangles meet at slightly different slopes, and friction there would
        // stop a walk dead at the first steeper one.
        if (ProxyDot(worst->normal, m_settings.up) >= walkable)
            continue;
        const CVector3f relative = out - worst->velocity;
        const CVector3f tangent = relative - worst->normal * ProxyDot(relative, worst->normal);
        const float speed = ProxyLength(tangent);
        if (speed <= 0.0f)
            continue;
        // Friction grows with the speed just removed along the normal. If that was 4 and static
        // friction is 0.5, sliding at up to 2 stops dead; with dynamic friction 0.25, sliding at 5
        // loses 0.25 * 4 / 5, a fifth of it, and goes on at 4.
        if (speed <= worst->staticFriction * worstViolation)
            out -= tangent;
        else if (worst->dynamicFriction > 0.0f)
            out -= tangent * std::min(1.0f, worst->dynamicFriction * worstViolation / speed);
    }
    // Kept contact: moving along the most upright such surface (not away from
    // it) closes the gap to the keep distance.
    const SPfxSurfaceConstraint* kept = nullptr;
    for (const SPfxSurfaceConstraint& c : constraints)
        if (c.keepContact &&
            (!kept || ProxyDot(c.normal, m_settings.up) > ProxyDot(kept->normal, m_settings.up)))
            kept = &c;
    if (kept)
    {
        const float gap = (kept->distance - m_settings.keepDistance) * invDt;
        const float along = ProxyDot(out - kept->velocity, kept->normal);
        // Sets the approach speed to exactly the gap speed: with a gap of 3 and along at -1, 2
        // more is taken off, giving -3. A character moving away, as in a jump, is left alone.
        if (along <= 0.0f && along > -gap)
            out -= kept->normal * (along + gap);
    }
    return out;
}

// Probes whether the surfaces around the character would stop a motion along the direction. The
// thresholds below expect a direction of unit length.
void CPfxCharacterProxy::CheckSupport(const CVector3f& direction, SPfxSurfaceInfo& out)
{
    m_supportGather.valid = false;
    if (!m_collisionsEnabled)
    {
        out = SPfxSurfaceInfo();
        out.supportedState = E_PFX_UNSUPPORTED;
        return;
    }
    const CVector3f at = GetPosition();
    // Kept with the transform, shape and world change count so that GatheredForSupport can tell
    // whether it still holds.
    m_supportGather.constraints = Gather(at);
    m_supportGather.transform = m_phantom->GetTransform();
    m_supportGather.transform.SetPosition(ProxyToLayer(at));
    // Kept only to compare addresses, never dereferenced.
    m_supportGather.shape = m_phantom->GetShape().get();
    m_supportGather.changes = m_system.GetWorld().GetChangeCount();
    m_supportGather.valid = true;
    const std::vector<SPfxSurfaceConstraint>& constraints = m_supportGather.constraints;
    const float walkable = std::cos(m_settings.maxSlope);
    std::vector<SPfxSurfaceConstraint> holding;
    const SPfxSurfaceConstraint* best = nullptr; // the surface most nearly against the direction
    for (const SPfxSurfaceConstraint& c : constraints)
    {
        // Only surfaces facing against the direction can hold. For straight down, a floor gives -1
        // and counts, while a vertical wall gives 0 and is skipped.
        if (ProxyDot(c.normal, direction) >= -1e-3f)
            continue;
        for (IPfxCharacterProxyListener* listener : m_listeners)
            listener->OnSupportContact(c);
        if (!best || ProxyDot(c.normal, direction) < ProxyDot(best->normal, direction))
            best = &c;
        SPfxSurfaceConstraint plane = c;
        // A walkable surface holds like flat ground; a steeper one lets the character slide.
        if (ProxyDot(c.normal, m_settings.up) >= walkable)
            plane.normal = m_settings.up;
        // At exactly the keep distance Solve allows no closing speed, and without velocity or
        // friction the geometry alone decides. A moving platform thus supports like a still one.
        plane.distance = m_settings.keepDistance;
        plane.velocity = CVector3f();
        plane.staticFriction = plane.dynamicFriction = 0.0f;
        holding.push_back(plane);
    }
    if (!best)
    {
        out.supportedState = E_PFX_UNSUPPORTED;
        out.normal = m_settings.up;
        out.velocity = CVector3f();
        return;
    }
    // The real normal and velocity are reported, not the flattened plane used for the probe.
    out.normal = best->normal;
    out.velocity = best->velocity;
    // Probing straight down against a lone 60 degree slope too steep to walk, normal (0.866, 0.5,
    // 0), leaves (0.433, -0.75, 0). That is too fast for supported, and its 0.75 along the
    // direction is below 0.99, so it is sliding.
    const CVector3f moved = Solve(holding, direction, 1.0f);
    if (ProxyLength(moved) < kSupportedSpeed)
        out.supportedState = E_PFX_SUPPORTED;
    else if (ProxyDot(moved, direction) < 0.99f * ProxyLength(direction))
        out.supportedState = E_PFX_SLIDING;
    else
        out.supportedState = E_PFX_UNSUPPORTED;
}

// Compares the touched objects with those of the previous call, so an object met through several
// contacts is announced once, with its first constraint, and reported removed once no constraint
// names it.
void CPfxCharacterProxy::UpdateManifold(const std::vector<SPfxSurfaceConstraint>& constraints)
{
    std::vector<NPlatform::CPhysicsObject*> touching;
    for (const SPfxSurfaceConstraint& c : constraints)
    {
        if (std::find(touching.begin(), touching.end(), c.object) != touching.end())
            continue;
        touching.push_back(c.object);
        if (std::find(m_manifold.begin(), m_manifold.end(), c.object) == m_manifold.end())
            for (IPfxCharacterProxyListener* listener : m_listeners)
                listener->OnContactAdded(c);
    }
    for (NPlatform::CPhysicsObject* object : m_manifold)
        if (std::find(touching.begin(), touching.end(), object) == touching.end())
            for (IPfxCharacterProxyListener* listener : m_listeners)
                listener->OnContactRemoved(object);
    m_manifold.swap(touching);
}

void CPfxCharacterProxy::PushBodies(const std::vector<SPfxSurfaceConstraint>& constraints,
                                    const CVector3f& before, float dt)
{
    for (const SPfxSurfaceConstraint& c : constraints)
    {
        if (!c.object || c.object->GetKind() != NPlatform::CPhysicsObject::EKind::Body)
            continue;
        auto& body = static_cast<NPlatform::CPhysicsBody&>(*c.object);
        if (body.GetMotionType() != NPlatform::EMotionType::Dynamic)
            continue;
        // Uses the velocity from before solving, since Solve has already taken out most of the
        // approach.
        const float closing = -ProxyDot(before - c.velocity, c.normal);
        if (closing <= 0.0f)
            continue;
        const float mass = m_settings.characterMass > 0.0f ? m_settings.characterMass : body.GetMass();
        // The impulse would pass on the whole closing speed but is capped by strength over the
        // step: closing at 2 with mass 80 asks for 160, while a strength of 3000 over 1/60 allows
        // 50. Without a character mass the body's own is used.
        const float magnitude = std::min(closing * mass, m_settings.characterStrength * dt);
        CVector3f impulse = c.normal * -magnitude;
        for (IPfxCharacterProxyListener* listener : m_listeners)
            listener->OnObjectInteraction(body, impulse, c.position);
        body.ApplyPointImpulse(ProxyToLayer(impulse), ProxyToLayer(c.position));
    }
}

// Hands out the stored constraints at most once: the flag is cleared even when the comparison
// fails. The match is exact, bit for bit in the transform, so the slightest move or turn means a
// new gather.
std::vector<SPfxSurfaceConstraint>* CPfxCharacterProxy::GatheredForSupport(const CVector3f& at)
{
    SSupportGather& gathered = m_supportGather;
    if (!gathered.valid)
        return nullptr;
    gathered.valid = false;
    NPlatform::SPhysicsTransform transform = m_phantom->GetTransform();
    transform.SetPosition(ProxyToLayer(at));
    const bool same = std::memcmp(transform.m, gathered.transform.m, sizeof transform.m) == 0 &&
                      gathered.shape == m_phantom->GetShape().get() &&
                      gathered.changes == m_system.GetWorld().GetChangeCount();
    return same ? &gathered.constraints : nullptr;
}

void CPfxCharacterProxy::Integrate(float dt)
{
    // Written this way round so that a NaN step is rejected too.
    if (!(dt > 0.0f))
        return;
    CVector3f position = GetPosition();
    if (!m_collisionsEnabled)
    {
        // The empty list makes listeners hear the removal of everything touched so far.
        UpdateManifold({});
        SetPosition(position + m_velocity * dt);
        return;
    }
    std::vector<SPfxSurfaceConstraint>* const gathered = GatheredForSupport(position);
    std::vector<SPfxSurfaceConstraint> constraints = gathered ? std::move(*gathered) : Gather(position);
    UpdateManifold(constraints);
    for (IPfxCharacterProxyListener* listener : m_listeners)
        listener->ProcessConstraints(constraints);

    // Kept for PushBodies, which needs the approach speed that solving removes.
    const CVector3f wanted = m_velocity;
    CVector3f velocity = m_velocity;
    float remaining = dt;
    NPlatform::SPhysicsTransform from = m_phantom->GetTransform();
    // Each pass solves for the time left, sweeps, and stops at the first hit. If the passes run
    // out, the rest of the motion is dropped.
    for (int cast = 0; cast < m_settings.maxCastIterations && remaining > 0.0f; ++cast)
    {
        velocity = Solve(constraints, velocity, remaining);
        const CVector3f travel = velocity * remaining;
        const float length = ProxyLength(travel);
        if (length < 1e-6f)
            break;
        from.SetPosition(ProxyToLayer(position));
        SClosestSweep sweep;
        m_system.GetWorld().CastShape(*m_phantom->GetShape(), from, ProxyToLayer(position + travel),
                                      m_phantom->GetFilterWord(), m_phantom.get(), sweep);
        if (!sweep.found)
        {
            position += travel;
            break;
        }
        // Stop short by the keep distance along the way, then slide from there.
        const float fraction = std::max(0.0f, sweep.hit.fraction - m_settings.keepDistance / length);
        position += travel * fraction;
        remaining *= 1.0f - fraction;
        SPfxSurfaceConstraint c;
        c.normal = ProxyFromLayer(sweep.hit.normal);
        c.position = ProxyFromLayer(sweep.hit.position);
        // Counting as already at the keep distance, the surface allows no further closing speed,
        // so the next pass slides along it.
        c.distance = m_settings.keepDistance;
        c.object = sweep.hit.object;
        c.velocity = SurfaceVelocity(c.object, c.position);
        c.staticFriction = m_settings.staticFriction;
        c.dynamicFriction = m_settings.dynamicFriction;
        // Recorded at once so that a second hit on the same object in this step is not announced
        // again.
        if (std::find(m_manifold.begin(), m_manifold.end(), c.object) == m_manifold.end())
        {
            m_manifold.push_back(c.object);
            for (IPfxCharacterProxyListener* listener : m_listeners)
                listener->OnContactAdded(c);
        }
        std::vector<SPfxSurfaceConstraint> added{c};
        for (IPfxCharacterProxyListener* listener : m_listeners)
            listener->ProcessConstraints(added);
        // Read after the listeners have run, so the list must still hold its one constraint.
        constraints.push_back(added.front());
    }
    SetPosition(position);
    // The solved velocity replaces the wanted one, so speed lost against a surface does not carry
    // over into the next step.
    m_velocity = velocity;
    PushBodies(constraints, wanted, dt);
}
