/*
 * Carries out the game's orders on one simulated body: placing it, adding and removing it,
 * cloning, changing its motion, passing on hits and pushing it. The simulation keeps coordinates
 * relative to a movable origin held by the physics system, so methods that take or report world
 * positions subtract or add that origin at the boundary. A body may be null, and the methods then
 * do nothing or return a neutral value. Entering and leaving the world also moves the buoyancy
 * action and the system's count of dynamic bodies, so those steps must stay paired. The free
 * functions at the end work through the instance's body and wake it before changing its motion.
 */
#include "Physics/PfxRigidBody.h"

#include "Physics/PfxBoyancy.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Physics/DataCacheWrapper.h"
#include "Physics/MorphMeshShape.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kClosestPointRadius = 0.1f;
constexpr float kClosestPointTolerance = 100.0f;
// Passed to both bounding-box queries, so the world box and the local box are widened by the same
// setting.
constexpr float kAabbTolerance = 0.1f;
constexpr uint32_t kCloneLayer = 18;

NPlatform::SPhysicsVector RigidToLayer(const CVector3f& v) { return {v.x, v.y, v.z}; }
CVector3f RigidFromLayer(const NPlatform::SPhysicsVector& v) { return {v.x, v.y, v.z}; }

// Copies the matrix as raw bytes, as many as the layer's array holds. Both types must therefore
// keep the same element type and order; a change to either layout would compile and yield wrong
// placements.
NPlatform::SPhysicsTransform RigidToLayer(const CMatrix4f& m)
{
    NPlatform::SPhysicsTransform t;
    std::memcpy(t.m, m.m, sizeof t.m);
    return t;
}
CMatrix4f RigidFromLayer(const NPlatform::SPhysicsTransform& t)
{
    CMatrix4f m;
    std::memcpy(m.m, t.m, sizeof t.m);
    return m;
}

// Takes the matrix by value, so the caller's copy stays as it was. Only the last row changes,
// which is the translation for row vectors; rotation does not depend on the origin.
CMatrix4f ShiftedBy(CMatrix4f m, const CVector3f& delta)
{
    m.m[3][0] += delta.x;
    m.m[3][1] += delta.y;
    m.m[3][2] += delta.z;
    return m;
}
} // namespace

CPfxRigidBody::CPfxRigidBody(CPhysicsSystem& system, std::shared_ptr<NPlatform::CPhysicsBody> body,
                             std::shared_ptr<CDataCacheWrapper> cache, bool addInactive,
                             std::shared_ptr<void> extraObject)
    : m_system(system), m_body(std::move(body)), m_cache(std::move(cache)), m_addInactive(addInactive),
      m_extraObject(std::move(extraObject))
{
    // An instance without a body is allowed and stays inert, which is why the methods below test
    // the pointer before using it.
    if (!m_body)
        return;
    // The property value is untyped, so the cast decides which address is stored. Code that reads
    // it back must convert it to IPfxInstance, not to the derived class, or the pointer could be
    // wrong.
    m_body->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(this));
    // Clears whatever filter word the body arrived with. A caller that wants a particular one must
    // set it after construction, as Clone does.
    m_body->SetFilterWord(0);
}

CPfxRigidBody::~CPfxRigidBody()
{
    if (!m_body)
        return;
    // First, so that nothing reaches this instance through its body any more;
    // the write waits for a running step.
    m_body->ClearProperty(kPfxPropertyInstance);
    // The action was built on a reference to this body, so it goes while the body is still held
    // and before the body leaves the world.
    m_boyancyAction.reset();
    if (m_body->IsInWorld())
        m_system.GetWorld().Remove(*m_body);
    // Covers an instance destroyed without RemoveFromWorld; the flag keeps the count from being
    // lowered twice.
    if (m_countedDynamic)
        --m_system.DynamicBodyCount();
}

// --- instance slots ---------------------------------------------------------------

float CPfxRigidBody::GetMass() const { return m_body && !IsFixed() ? m_body->GetMass() : 0.0f; }

void CPfxRigidBody::SetMass(float mass, bool scaleInertia)
{
    if (m_body)
        m_body->SetMass(mass, scaleInertia);
}

void CPfxRigidBody::GetWorldAabb(CAABB& box) const
{
    if (!m_body)
        return;
    // The body's transform is in physics coordinates, so the origin is added to both corners
    // afterwards. With the origin at x = 1000 and a corner at x = 5, the reported corner is x =
    // 1005.
    const NPlatform::SPhysicsBox b = m_body->GetShape()->GetAabb(m_body->GetTransform(), kAabbTolerance);
    box = CAABB(RigidFromLayer(b.min) + m_system.GetOrigin(), RigidFromLayer(b.max) + m_system.GetOrigin());
}

bool CPfxRigidBody::GetLocalAabb(CAABB& box) const
{
    // Outside the world the answer is false and the box keeps its old contents, so callers must
    // check the result before using it.
    if (!IsInWorld())
        return false;
    const NPlatform::SPhysicsBox b =
        m_body->GetShape()->GetAabb(NPlatform::SPhysicsTransform(), kAabbTolerance);
    box = CAABB(RigidFromLayer(b.min), RigidFromLayer(b.max));
    return true;
}

std::shared_ptr<IPfxInstance> CPfxRigidBody::Clone(const CMatrix4f& transform) const
{
    // Null is returned here, for an unusable mass and when the body's own copy fails, so callers
    // must be ready for no clone.
    if (!m_body || !m_body->GetShape())
    {
        DebugPrintf("WARNING: RigidBody with 0 pointer shape. Ignoring. File: %s Line: %u\n",
                    "components/Physics/source/Physics/PfxRigidBody", unsigned(__LINE__));
        return nullptr;
    }
    // Written as a negated comparison so that a NaN mass is refused along with zero and negative
    // ones. Fixed bodies are exempt, since they need no mass to stay put.
    if (!(m_body->GetMass() > 0.0f) && !IsFixed())
    {
        DebugPrintf("WARNING: RigidBody with crappy mass (%f). Ignoring. File: %s Line: %u\n",
                    double(m_body->GetMass()), "components/Physics/source/Physics/PfxRigidBody",
                    unsigned(__LINE__));
        return nullptr;
    }
    // The transform is handed over without subtracting the origin, unlike in SetTransform.
    std::shared_ptr<NPlatform::CPhysicsBody> copy = m_body->Clone(RigidToLayer(transform));
    if (!copy)
        return nullptr;
    // Deforming meshes are each clone's own.
    if (std::shared_ptr<NPlatform::CPhysicsShape> own = CloneMorphShape(copy->GetShape());
        own != copy->GetShape())
        copy->SetShape(std::move(own));
    // The clone shares the data cache and the extra object with this instance. A later
    // SetDataCache that appends to the shared cache is therefore seen through both.
    auto clone =
        MakePfxInstance<CPfxRigidBody>(m_system, std::move(copy), m_cache, m_addInactive, m_extraObject);
    CopyBaseTo(*clone);
    // The kit's copy keeps the body's properties; the marker is the one read later.
    if (m_body->HasProperty(kPfxPropertyMarker))
        clone->m_body->SetProperty(kPfxPropertyMarker, m_body->GetProperty(kPfxPropertyMarker));
    // Has to follow the construction above, because the constructor resets the filter word to 0.
    clone->m_body->SetFilterWord(hkpCustomGroupFilter::CalcFilterInfo(kCloneLayer));
    CopyBoyancyTo(*clone);
    return clone;
}

void CPfxRigidBody::CopyBoyancyTo(CPfxRigidBody& clone) const
{
    // Without a model there is nothing to copy, and the clone keeps the mass its body was copied
    // with.
    if (!m_boyancy || !clone.m_body)
        return;
    // The copy floats on its own mass, not on the one the water added to.
    if (m_boyancy->GetFloatingBody() == m_body.get() && m_boyancy->GetObjectMass() > 0.0f)
    {
        // The inertia is not scaled with the mass because the next line replaces it outright. Both
        // are set before SetBoyancy, so the fresh model attaches to a body that already has its
        // own mass.
        clone.m_body->SetMass(m_boyancy->GetObjectMass(), false);
        clone.m_body->SetLocalInertia(m_boyancy->GetObjectInertiaLocal());
    }
    clone.SetBoyancy(m_boyancy->Clone());
}

void CPfxRigidBody::SetBoyancy(std::shared_ptr<hkBoyancy> model)
{
    // The old action goes before the model it was built with is replaced. Passing null simply ends
    // the floating: the model is cleared and no new action is made.
    m_boyancyAction.reset();
    m_boyancy = std::move(model);
    if (!m_boyancy || !m_body)
        return;
    m_boyancy->Attach(m_body.get());
    m_boyancyAction = std::make_unique<CBoyancyAction>(m_system, m_boyancy, *m_body);
}

bool CPfxRigidBody::IsBoyancyActionInWorld() const { return m_boyancyAction && m_boyancyAction->IsInWorld(); }

bool CPfxRigidBody::IsInWorld() const { return m_body && m_body->IsInWorld(); }

void CPfxRigidBody::AddToWorld()
{
    // When the system queues the request, nothing else happens here: no wake-up report is sent and
    // the dynamic count stays as it is.
    if (!m_body || m_system.QueueAddToWorld(*this))
        return;
    if (m_body->IsInWorld())
        return;
    // Put to sleep before it is added, so that it does not enter awake; the opposite case is woken
    // only after it is in the world.
    if (m_addInactive)
        m_body->Deactivate();
    m_system.GetWorld().Add(m_body);
    if (m_boyancyAction)
        m_boyancyAction->AddToWorld(m_system.GetWorld());
    if (!m_addInactive)
        m_body->Activate();
    // Asks the body for its actual state instead of assuming that the calls above took effect, so
    // listeners hear a wake-up only for a dynamic body that is really in the world and active.
    if (m_body->IsInWorld() && m_body->IsActive() && IsDynamic())
        NotifyActivation(true);
    // The flag records that this instance has been counted. Removal relies on it and not on the
    // current motion type, which SetMotionType may have changed in between.
    if (IsDynamic() && !m_countedDynamic)
    {
        m_countedDynamic = true;
        ++m_system.DynamicBodyCount();
    }
}

void CPfxRigidBody::RemoveFromWorld()
{
    if (!m_body)
        return;
    // The reverse of AddToWorld: the action leaves first, so it is not left in the world without
    // its body.
    if (m_boyancyAction)
        m_boyancyAction->RemoveFromWorld();
    m_system.GetWorld().Remove(*m_body);
    if (m_countedDynamic)
    {
        m_countedDynamic = false;
        --m_system.DynamicBodyCount();
    }
}

void CPfxRigidBody::SetDataCache(std::shared_ptr<CDataCacheWrapper> cache)
{
    // The first cache is adopted as it is, and later ones are merged into it. A null argument
    // changes nothing once a cache is held.
    if (m_cache && cache)
        m_cache->Append(*cache);
    else if (!m_cache)
        m_cache = std::move(cache);
}

int32_t CPfxRigidBody::SetMotionType(int32_t motion)
{
    // The return value is the motion before the call, also when the request is refused. Going from
    // fixed to dynamic returns 0, while asking for 3 changes nothing and returns the current code.
    const int32_t current = GetMotionType(this);
    if (!m_body || motion < 0 || motion > 2 || motion == current)
        return current;
    // Indexed by the motion code, so the order must match the numbers GetMotionType returns: 0
    // fixed, 1 dynamic, 2 keyframed.
    static constexpr NPlatform::EMotionType kMotions[] = {
        NPlatform::EMotionType::Fixed, NPlatform::EMotionType::Dynamic, NPlatform::EMotionType::Keyframed};
    // The body re-enters the world with its new motion, so its contacts are rebuilt.
    m_body->SetMotionType(kMotions[motion]);
    return current;
}

void CPfxRigidBody::GetTransform(CMatrix4f& out, bool addOrigin) const
{
    if (!m_body)
        return;
    out = RigidFromLayer(m_body->GetTransform());
    if (addOrigin)
        out = ShiftedBy(out, m_system.GetOrigin());
}

void CPfxRigidBody::SetTransform(const CMatrix4f& transform)
{
    // The inverse of GetTransform with addOrigin set: a matrix read that way and passed back here
    // leaves the body where it was, apart from rounding.
    if (m_body)
        m_body->SetTransform(RigidToLayer(ShiftedBy(transform, -m_system.GetOrigin())));
}

void CPfxRigidBody::SetPhysicsTransform(const CMatrix4f& transform)
{
    if (m_body)
        m_body->SetTransform(RigidToLayer(transform));
}

void CPfxRigidBody::SetPosition(float x, float y, float z)
{
    if (!m_body)
        return;
    const NPlatform::SPhysicsVector position = RigidToLayer(CVector3f(x, y, z) - m_system.GetOrigin());
    if (!IsFixed() || !m_body->IsInWorld())
    {
        m_body->SetPosition(position);
        return;
    }
    // A fixed body leaves and re-enters so that its pairs are built anew.
    NPlatform::CPhysicsWorld& world = m_system.GetWorld();
    // Goes to the world directly and not through RemoveFromWorld and AddToWorld, so the move
    // neither touches the dynamic count and the buoyancy action nor gets queued.
    world.Remove(*m_body);
    m_body->SetPosition(position);
    world.Add(m_body);
}

namespace
{
// Boxes of a shape placed at the world transform; lists (and the transform
// shapes, which are lists of one) recurse with their children's placements.
void CollectShapeBoxes(const NPlatform::CPhysicsShape& shape, const CMatrix4f& world,
                       std::vector<SPfxBoxEntry>& boxes)
{
    NPlatform::SPhysicsVector half;
    // A box ends the descent. A shape that is neither a box nor has children adds nothing, so
    // spheres or meshes are silently left out of the list.
    if (shape.GetBoxHalfExtents(half))
    {
        boxes.push_back({RigidFromLayer(half), world});
        return;
    }
    for (int i = 0; i < shape.GetChildCount(); ++i)
    {
        CMatrix4f local;
        const NPlatform::SPhysicsTransform t = shape.GetChildTransform(i);
        std::memcpy(&local.m[0][0], t.m, sizeof(t.m));
        // With row vectors the child's placement comes first and the parent's second. A child at x
        // = 2 under an unrotated parent at x = 10 lands at x = 12; the reversed product would go
        // wrong as soon as either one is rotated.
        CollectShapeBoxes(*shape.GetChild(i), local * world, boxes);
    }
}
} // namespace

void CPfxRigidBody::CollectBoxes(std::vector<SPfxBoxEntry>& boxes) const
{
    if (!m_body || !m_body->GetShape())
        return;
    CMatrix4f transform;
    GetTransform(transform, true);
    CollectShapeBoxes(*m_body->GetShape(), transform, boxes);
}

void CPfxRigidBody::SetProperty(uint32_t key, void* value)
{
    if (m_body)
        m_body->SetProperty(key, value);
}

void CPfxRigidBody::ClearProperty(uint32_t key)
{
    if (m_body)
        m_body->ClearProperty(key);
}

bool CPfxRigidBody::IsActive() const { return m_body && m_body->IsActive(); }

void CPfxRigidBody::GetClosestPoint(CVector3f& out, const CVector3f& point) const
{
    if (!m_body)
        return;
    const CVector3f& origin = m_system.GetOrigin();
    NPlatform::SPhysicsVector hit;
    // The query runs in physics coordinates and its result is moved back to world ones. If it
    // finds nothing, the centre of mass stands in, so a caller with a body still gets a point.
    if (m_system.GetWorld().GetClosestPoint(*m_body, RigidToLayer(point - origin), kClosestPointRadius,
                                            kClosestPointTolerance, hit))
        out = RigidFromLayer(hit) + origin;
    else
        out = RigidFromLayer(m_body->GetCenterOfMass()) + origin;
}

bool CPfxRigidBody::HasMarkerProperty() const { return m_body && m_body->HasProperty(kPfxPropertyMarker); }

uint32_t CPfxRigidBody::GetSystemGroup() const
{
    return m_body ? hkpCustomGroupFilter::GetSystemGroup(m_body->GetFilterWord()) : 0;
}

// --- rigid-body slots -------------------------------------------------------------

void CPfxRigidBody::GetMotionVector(CVector3f& out, bool second) const
{
    if (m_body)
        out = RigidFromLayer(second ? m_body->GetAngularVelocity() : m_body->GetLinearVelocity());
}

const NPlatform::CPhysicsShape* CPfxRigidBody::GetShape() const
{
    return m_body ? m_body->GetShape().get() : nullptr;
}

void CPfxRigidBody::SetShape(std::shared_ptr<NPlatform::CPhysicsShape> shape)
{
    if (m_body)
        m_body->SetShape(std::move(shape));
}

bool CPfxRigidBody::IsFixed() const
{
    return m_body && m_body->GetMotionType() == NPlatform::EMotionType::Fixed;
}

bool CPfxRigidBody::IsDynamic() const
{
    return m_body && m_body->GetMotionType() == NPlatform::EMotionType::Dynamic;
}

void CPfxRigidBody::OnHit(const CVector3f& impulse, const CVector3f& point, IPfxInstance* source,
                          float strength)
{
    // Locking keeps the target alive for the length of the call. If it is already gone, or none
    // was set, the hit is dropped.
    if (std::shared_ptr<IPfxHitTarget> target = m_hitTarget.lock())
        target->OnHit(m_hitCallback, impulse, point, source, strength);
}

void CPfxRigidBody::OnHit(int32_t damageA, const SPfxRayResult* hit, int32_t damageB, bool propagate)
{
    if (std::shared_ptr<IPfxHitTarget> target = m_hitTarget.lock())
        target->OnDamageHit(m_hitCallback, damageA, hit, damageB, propagate);
}

void CPfxRigidBody::SetHitCallback(uint32_t callback, std::weak_ptr<IPfxHitTarget> target)
{
    m_hitCallback = callback;
    m_hitTarget = std::move(target);
}

void CPfxRigidBody::AddActivationListener(CPfxActivationListener* listener)
{
    // Null and repeated listeners are ignored, so each one is told once per change and a single
    // removal is enough.
    if (listener && std::find(m_activationListeners.begin(), m_activationListeners.end(), listener) ==
                        m_activationListeners.end())
        m_activationListeners.push_back(listener);
}

void CPfxRigidBody::RemoveActivationListener(CPfxActivationListener* listener)
{
    m_activationListeners.erase(
        std::remove(m_activationListeners.begin(), m_activationListeners.end(), listener),
        m_activationListeners.end());
}

void CPfxRigidBody::NotifyActivation(bool active)
{
    // A listener may leave while it is told.
    const std::vector<CPfxActivationListener*> listeners = m_activationListeners;
    // Walks the copy, so changes to the member list cannot invalidate the loop; a listener added
    // meanwhile is first told at the next change.
    for (CPfxActivationListener* listener : listeners)
    {
        if (active)
            listener->OnWakeUp(*this);
        else
            listener->OnFallAsleep(*this);
    }
}

// --- free operations --------------------------------------------------------------

void SetLinearVelocity(CPfxRigidBody& instance, const CVector3f& velocity)
{
    const auto& body = instance.GetRigidBody();
    // A fixed body is neither woken nor given a velocity. Keyframed bodies pass, which
    // ApplyHardKeyframe needs to drive them.
    if (!body || instance.IsFixed())
        return;
    body->Activate();
    body->SetLinearVelocity(RigidToLayer(velocity));
}

void SetAngularVelocity(CPfxRigidBody& instance, float x, float y, float z)
{
    const auto& body = instance.GetRigidBody();
    if (!body || instance.IsFixed())
        return;
    body->Activate();
    body->SetAngularVelocity({x, y, z});
}

void ApplyLinearImpulse(CPfxRigidBody& instance, const CVector3f& impulse)
{
    if (const auto& body = instance.GetRigidBody())
    {
        body->Activate();
        body->ApplyImpulse(RigidToLayer(impulse));
    }
}

void ApplyPointImpulse(CPfxRigidBody& instance, const CVector3f& impulse, const CVector3f& point)
{
    if (const auto& body = instance.GetRigidBody())
    {
        body->Activate();
        body->ApplyPointImpulse(RigidToLayer(impulse),
                                RigidToLayer(point - instance.GetSystem().GetOrigin()));
    }
}

void ApplyForce(CPfxRigidBody& instance, const CVector3f& force)
{
    // Force times frame time gives an impulse: a force of 600 over a frame of 1/60 s becomes an
    // impulse of 10. The effect is for one frame, so a lasting force must be applied again each
    // frame.
    ApplyLinearImpulse(instance, force * Base::StepFrameTime(1.0f / 60.0f));
}

void ApplyTorque(CPfxRigidBody& instance, const CVector3f& torque)
{
    if (const auto& body = instance.GetRigidBody())
    {
        body->Activate();
        body->ApplyAngularImpulse(RigidToLayer(torque * Base::StepFrameTime(1.0f / 60.0f)));
    }
}

CVector3f GetPointVelocity(const CPfxRigidBody& instance, const CVector3f& point)
{
    const auto& body = instance.GetRigidBody();
    if (!body)
        return CVector3f();
    return RigidFromLayer(body->GetPointVelocity(RigidToLayer(point - instance.GetSystem().GetOrigin())));
}

void SetCenterOfMassLocal(CPfxRigidBody& instance, const CVector3f& centre)
{
    if (const auto& body = instance.GetRigidBody())
        body->SetCenterOfMassLocal(RigidToLayer(centre));
}

void ApplyHit(CPfxRigidBody& instance, const CVector3f& impulse, const CVector3f& point, IPfxInstance* source,
              float timeStep, bool mode, float factor)
{
    (void)source;
    // The time step only decides whether the hit counts and does not scale it. The negated test
    // also turns away NaN. Without the mode flag, an impulse of 10 and a factor of 0.5 give 5.
    if (!(timeStep > CPhysicsSystem::kMinStepTime))
        return;
    ApplyPointImpulse(instance, mode ? impulse : impulse * factor, point);
}

void Activate(CPfxRigidBody& instance)
{
    const auto& body = instance.GetRigidBody();
    if (!body || !body->IsInWorld())
        return;
    body->Activate();
    // Listeners are told even if the body was already awake, so they must tolerate repeated
    // wake-up calls.
    instance.NotifyActivation(true);
}

int32_t GetMotionType(const IPfxInstance* instance)
{
    // The cast yields null for a null instance and for other kinds of instance, so both read as
    // fixed.
    const auto* rigid = dynamic_cast<const CPfxRigidBody*>(instance);
    if (!rigid || !rigid->GetRigidBody())
        return 0;
    switch (rigid->GetRigidBody()->GetMotionType())
    {
    case NPlatform::EMotionType::Fixed:
        return 0;
    case NPlatform::EMotionType::Keyframed:
        return 2;
    case NPlatform::EMotionType::Dynamic:
        break;
    }
    return 1;
}

void ApplyHardKeyframe(CPfxRigidBody& instance, const CMatrix4f& target, float dt)
{
    if (!(dt > 0.0f) || !instance.GetRigidBody())
        return;
    CMatrix4f current;
    instance.GetTransform(current, true);
    // Both positions include the origin, so it cancels out. A target 2 units away with dt = 0.5
    // gives a speed of 4.
    SetLinearVelocity(instance, (target.GetTranslation() - current.GetTranslation()) / dt);
    // The turn from the current rotation to the target's, as rows act on row vectors.
    float d[3][3];
    // Multiplies the transpose of the current rotation by the target's. For pure rotations the
    // transpose is the inverse, so both matrices must be free of scale.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            d[i][j] = current.m[0][i] * target.m[0][j] + current.m[1][i] * target.m[1][j] +
                      current.m[2][i] * target.m[2][j];
    // The trace of a rotation is 1 + 2 cos(angle). Rounding can push the result slightly past 1,
    // where acos would return NaN, hence the clamp.
    const float cosine = std::clamp((d[0][0] + d[1][1] + d[2][2] - 1.0f) * 0.5f, -1.0f, 1.0f);
    const float angle = std::acos(cosine);
    const float sine = std::sin(angle);
    // The sine is a divisor below, so tiny values must not get that far. When the rotations
    // already agree, writing zero also stops any spin left from an earlier call.
    if (angle < 1e-6f || sine < 1e-6f)
    {
        SetAngularVelocity(instance, 0.0f, 0.0f, 0.0f);
        return;
    }
    // Each difference of mirrored elements equals 2 sin(angle) times an axis component, so this
    // factor turns it into angle / dt along the axis. A quarter turn about z in 0.5 s has sine 1
    // and scale 1.571; the z difference is 2, giving 3.14 radians per second.
    const float scale = angle / (2.0f * sine * dt);
    SetAngularVelocity(instance, (d[1][2] - d[2][1]) * scale, (d[2][0] - d[0][2]) * scale,
                       (d[0][1] - d[1][0]) * scale);
}
