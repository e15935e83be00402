/*
 * Detects which physics objects lie inside a volume or in the path of a swept sphere. Each phantom
 * wraps a ghost that lives relative to the system origin, so positions lose the origin going in
 * and regain it coming out. An observer on a trigger volume's ghost requests a poll when an
 * overlap appears; the poll compares what penetrates now with what it tracked before and reports
 * arrivals, stays and departures per game object. Ghosts carry a raw pointer back to their
 * instance as a property, which the destructors clear.
 */
#include "Physics/PfxPhantom.h"

#include "Base/Profiler.h"
#include "Physics/PhysicsSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float kPhantomClosestRadius = 0.1f;
constexpr float kPhantomClosestTolerance = 100.0f;
constexpr float kPhantomAabbTolerance = 0.1f;
// Alpha, red, green, blue from the high byte down.
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr uint32_t kRed = 0xFFFF0000u;

// Copies the matrix whole, then shifts its translation, which sits in elements 12 to 14 (row 3).
// With an origin x of 1000, a world x of 1005 becomes 5 in the physics world. Pass a zero vector
// for a transform that is already relative, as SetShapes does for list children.
NPlatform::SPhysicsTransform PhantomToLayer(const CMatrix4f& m, const CVector3f& minus)
{
    NPlatform::SPhysicsTransform t;
    std::memcpy(t.m, m.m, sizeof t.m);
    t.m[12] -= minus.x;
    t.m[13] -= minus.y;
    t.m[14] -= minus.z;
    return t;
}

CVector3f PhantomFromLayer(const NPlatform::SPhysicsVector& v) { return {v.x, v.y, v.z}; }
NPlatform::SPhysicsVector PhantomToLayer(const CVector3f& v) { return {v.x, v.y, v.z}; }

// The shape a trigger volume holds until SetShape, SetShapes or SetBoxHalfExtents replaces it. The
// arguments are half extents, so this is a cube with sides of one unit.
std::shared_ptr<NPlatform::CPhysicsShape> DefaultBox()
{
    return NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f});
}

// The description's own shape, without its transform; null for an unknown kind.
std::shared_ptr<NPlatform::CPhysicsShape> ShapeOf(const SPfxShapeDesc& desc)
{
    switch (desc.kind)
    {
    // A box reads three sizes as half extents; a sphere reads the first size as its radius and
    // ignores the rest.
    case 0:
        return NPlatform::CPhysicsShape::CreateBox({desc.size[0], desc.size[1], desc.size[2]});
    case 1:
        return NPlatform::CPhysicsShape::CreateSphere(desc.size[0]);
    default:
        return nullptr;
    }
}

// The owner of an object's instance while that instance is alive.
std::shared_ptr<IPfxInstance> LiveInstanceOf(const NPlatform::CPhysicsObject& object)
{
    // The property holds a raw pointer, so the instance's own weak reference decides whether it
    // can still be held. The shared pointer returned keeps it alive while the caller looks at it.
    IPfxInstance* instance = GetPfxInstance(&object);
    return instance ? instance->GetSelf().lock() : nullptr;
}

// Null both when the instance is gone and when it has no owner, so callers that must tell these
// apart also check expired().
IPfxGameObject* OwnerOf(const std::weak_ptr<IPfxInstance>& entry)
{
    const std::shared_ptr<IPfxInstance> instance = entry.lock();
    return instance ? instance->GetOwner() : nullptr;
}

// Constant-time removal that does not keep the order. Loops that call it run from the back, so the
// element moved into the hole is one they have already visited.
template <class T> void SwapRemove(std::vector<T>& list, size_t index)
{
    list[index] = std::move(list.back());
    list.pop_back();
}

// The box's twelve edges, by corner index bits (x, y, z).
void DrawBoxEdges(CPhysicsSystem::IPfxDebugger& debugger, const CVector3f& half, const CMatrix4f& at)
{
    CVector3f corners[8];
    for (int c = 0; c < 8; ++c)
    {
        const CVector3f local((c & 1) ? half.x : -half.x, (c & 2) ? half.y : -half.y,
                              (c & 4) ? half.z : -half.z);
        corners[c] =
            CVector3f(local.x * at.m[0][0] + local.y * at.m[1][0] + local.z * at.m[2][0] + at.m[3][0],
                      local.x * at.m[0][1] + local.y * at.m[1][1] + local.z * at.m[2][1] + at.m[3][1],
                      local.x * at.m[0][2] + local.y * at.m[1][2] + local.z * at.m[2][2] + at.m[3][2]);
    }
    // An edge joins two corners whose indices differ in one bit, and it is drawn from the corner
    // where that bit is clear, so no edge comes twice. Corner 0 draws to 1, 2 and 4; corner 5
    // draws to 7 alone; corner 7 draws nothing.
    for (int c = 0; c < 8; ++c)
        for (const int bit : {1, 2, 4})
            if (!(c & bit))
                debugger.DrawLine(corners[c], corners[c | bit], kRed, kRed);
}
} // namespace

// --- the trigger volume -------------------------------------------------------------

CPfxPhantomInstance::CPfxPhantomInstance(CPhysicsSystem& system, uint32_t filterInfo) : m_system(system)
{
    m_ghost = NPlatform::CPhysicsGhost::Create(DefaultBox(), NPlatform::SPhysicsTransform());
    m_ghost->SetFilterWord(filterInfo);
    // The cast to IPfxInstance comes before the pointer loses its type in the property, so that
    // reading it back as an IPfxInstance gives the right address. The second property marks the
    // ghost as a phantom, which observers use to pass over it.
    m_ghost->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(this));
    m_ghost->SetProperty(kPfxPropertyPhantom, static_cast<IPfxInstance*>(this));
}

// Leaving the world comes first, while the listeners are still attached and can hear
// OnPhantomRemoved. Their back pointers are then cleared so that a listener outliving the phantom
// does not call RemoveListener on it from its own destructor. The ghost is shared and may outlive
// this object too, hence the cleared properties.
CPfxPhantomInstance::~CPfxPhantomInstance()
{
    RemoveFromWorld();
    for (CPfxPhantomListener* listener : m_listeners)
        listener->m_phantom = nullptr;
    m_ghost->ClearProperty(kPfxPropertyPhantom);
    m_ghost->ClearProperty(kPfxPropertyInstance);
}

bool CPfxPhantomInstance::IsInWorld() const { return m_ghost->IsInWorld(); }

void CPfxPhantomInstance::PlaceGhost()
{
    m_ghost->SetTransform(PhantomToLayer(m_worldTransform, m_system.GetOrigin()));
}

// Guarded by m_counted rather than IsInWorld, because a ghost that was added may still be waiting
// to enter the world. This also keeps the system's phantom count in step: one up here, one down in
// RemoveFromWorld.
void CPfxPhantomInstance::AddToWorld()
{
    if (m_counted)
        return;
    m_system.GetWorld().Add(m_ghost);
    // Placed again because the ghost's position is relative to the origin, which may have changed
    // since the last placement.
    PlaceGhost();
    m_counted = true;
    ++m_system.PhantomCount();
    // Listeners are told last, when flag and count are up to date. They must not attach or detach
    // listeners of this phantom from the callback, since that changes the vector being walked.
    for (CPfxPhantomListener* listener : m_listeners)
        listener->OnPhantomAdded();
}

void CPfxPhantomInstance::RemoveFromWorld()
{
    if (!m_counted)
        return;
    if (NPlatform::CPhysicsWorld* world = m_ghost->GetWorld())
        world->Remove(*m_ghost);
    else
        m_system.GetWorld().Remove(*m_ghost); // still waiting to enter
    m_counted = false;
    --m_system.PhantomCount();
    for (CPfxPhantomListener* listener : m_listeners)
        listener->OnPhantomRemoved();
}

// Leaves the box untouched while the ghost is not in the world, so the caller has to initialise it
// or check IsInWorld first.
void CPfxPhantomInstance::GetWorldAabb(CAABB& box) const
{
    if (!IsInWorld())
        return;
    const NPlatform::SPhysicsBox b = m_ghost->GetAabb();
    const CVector3f& origin = m_system.GetOrigin();
    box = CAABB(PhantomFromLayer(b.min) + origin, PhantomFromLayer(b.max) + origin);
}

bool CPfxPhantomInstance::GetLocalAabb(CAABB& box) const
{
    if (!IsInWorld())
        return false;
    const NPlatform::SPhysicsBox b =
        m_ghost->GetShape()->GetAabb(NPlatform::SPhysicsTransform(), kPhantomAabbTolerance);
    box = CAABB(PhantomFromLayer(b.min), PhantomFromLayer(b.max));
    return true;
}

void CPfxPhantomInstance::GetTransform(CMatrix4f& out, bool addOrigin) const
{
    (void)addOrigin; // the world transform is kept in world positions already
    // This matrix already includes the shape's own transform, multiplied in by SetTransform.
    out = m_worldTransform;
}

void CPfxPhantomInstance::SetTransform(const CMatrix4f& transform)
{
    // Row vectors: the given transform, then the shape's own.
    CMatrix4f::Multiply(m_worldTransform, transform, m_shapeTransform);
    PlaceGhost();
}

void CPfxPhantomInstance::GetClosestPoint(CVector3f& out, const CVector3f& point) const
{
    // The query runs in origin-relative space. When it finds nothing, the ghost's own position is
    // the answer, so the output is written either way.
    const CVector3f& origin = m_system.GetOrigin();
    NPlatform::SPhysicsVector hit;
    if (m_system.GetWorld().GetClosestPoint(*m_ghost, PhantomToLayer(point - origin), kPhantomClosestRadius,
                                            kPhantomClosestTolerance, hit))
        out = PhantomFromLayer(hit) + origin;
    else
        out = PhantomFromLayer(m_ghost->GetTransform().GetPosition()) + origin;
}

// A null shape keeps the current one, though a phantom in the world still goes out and in.
// Listeners therefore hear OnPhantomRemoved and OnPhantomAdded around a replacement.
void CPfxPhantomInstance::ReplaceShape(std::shared_ptr<NPlatform::CPhysicsShape> shape)
{
    // Out and back in, so that the overlaps start again from the new shape.
    const bool wasIn = m_counted;
    RemoveFromWorld();
    if (shape)
        m_ghost->SetShape(std::move(shape));
    if (wasIn)
        AddToWorld();
}

void CPfxPhantomInstance::SetShape(const SPfxShapeDesc& desc)
{
    // An unknown kind returns before anything changes, so the old shape and its transform stay a
    // matching pair.
    std::shared_ptr<NPlatform::CPhysicsShape> shape = ShapeOf(desc);
    if (!shape)
        return;
    m_shapeTransform = desc.transform;
    ReplaceShape(std::move(shape));
}

// Builds one list shape from the descriptions and skips unknown kinds. If none is usable the
// phantom stays as it was.
void CPfxPhantomInstance::SetShapes(const std::vector<SPfxShapeDesc>& descs)
{
    std::vector<NPlatform::CPhysicsShape::SListChild> children;
    for (const SPfxShapeDesc& desc : descs)
        if (std::shared_ptr<NPlatform::CPhysicsShape> child = ShapeOf(desc))
            children.push_back({std::move(child), PhantomToLayer(desc.transform, CVector3f()), 0});
    if (children.empty())
        return;
    // The children carry their own transforms inside the list, so no description's transform is
    // kept for the phantom as a whole.
    m_shapeTransform = CMatrix4f();
    ReplaceShape(NPlatform::CPhysicsShape::CreateList(children));
}

void CPfxPhantomInstance::SetBoxHalfExtents(float x, float y, float z)
{
    ReplaceShape(NPlatform::CPhysicsShape::CreateBox({x, y, z}));
}

void CPfxPhantomInstance::DebugDraw(bool drawShape, bool drawBox) const
{
    CPhysicsSystem::IPfxDebugger* debugger = m_system.GetDebugger();
    if (!debugger || !IsInWorld())
        return;
    CAABB box;
    GetWorldAabb(box);
    if (!debugger->IsVisible(box))
        return;
    if (drawBox)
        debugger->DrawBox(box.min, box.max, kYellow);
    if (!drawShape)
        return;
    const NPlatform::CPhysicsShape& shape = *m_ghost->GetShape();
    const auto drawOne = [&](const NPlatform::CPhysicsShape& one, const CMatrix4f& at) {
        NPlatform::SPhysicsVector half;
        if (one.GetBoxHalfExtents(half))
        {
            DrawBoxEdges(*debugger, PhantomFromLayer(half), at);
            return;
        }
        // A sphere: its bounding box's edges stand in for it.
        const NPlatform::SPhysicsBox b = one.GetAabb(NPlatform::SPhysicsTransform(), 0.0f);
        DrawBoxEdges(*debugger, (PhantomFromLayer(b.max) - PhantomFromLayer(b.min)) * 0.5f, at);
    };
    CMatrix4f at;
    const NPlatform::SPhysicsTransform placed = m_ghost->GetTransform();
    std::memcpy(at.m, placed.m, sizeof at.m);
    // The ghost's transform is origin-relative, while the debugger draws in world positions.
    const CVector3f& origin = m_system.GetOrigin();
    at.m[3][0] += origin.x;
    at.m[3][1] += origin.y;
    at.m[3][2] += origin.z;
    if (shape.GetChildCount() == 0)
    {
        drawOne(shape, at);
        return;
    }
    // Children sit at their own transforms inside the list; their boxes show where.
    for (int i = 0; i < shape.GetChildCount(); ++i)
        drawOne(*shape.GetChild(i), at);
}

// A listener belongs to one phantom at a time: attaching it here detaches it from its previous
// one, and attaching it twice does nothing. It gets no OnPhantomAdded for a phantom that is
// already in the world.
void CPfxPhantomInstance::AddListener(CPfxPhantomListener* listener)
{
    if (!listener || listener->m_phantom == this)
        return;
    if (listener->m_phantom)
        listener->m_phantom->RemoveListener(listener);
    m_listeners.push_back(listener);
    listener->m_phantom = this;
}

void CPfxPhantomInstance::RemoveListener(CPfxPhantomListener* listener)
{
    if (!listener || listener->m_phantom != this)
        return;
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
    listener->m_phantom = nullptr;
}

CPfxPhantomListener::~CPfxPhantomListener()
{
    if (m_phantom)
        m_phantom->RemoveListener(this);
}

// --- the observer ---------------------------------------------------------------

CPfxPhantomObserver::CPfxPhantomObserver(CPfxPhantomInstance* phantom, bool reportStays)
    : m_reportStays(reportStays)
{
    SetPhantom(phantom);
}

CPfxPhantomObserver::~CPfxPhantomObserver() { SetPhantom(nullptr); }

// Moves the observer from the old ghost to the new one; null just detaches. The old phantom must
// still exist, as its ghost is reached through it. Tracked entries are kept, so the next poll with
// a new phantom reports OnLeave for those not found inside it. Call Reset first to drop them
// silently.
void CPfxPhantomObserver::SetPhantom(CPfxPhantomInstance* phantom)
{
    if (m_phantom)
        m_phantom->GetGhost()->RemoveListener(this);
    m_phantom = phantom;
    if (m_phantom)
        m_phantom->GetGhost()->AddListener(this);
}

bool CPfxPhantomObserver::OnOverlapAdded(NPlatform::CPhysicsGhost& ghost, NPlatform::CPhysicsObject& other)
{
    (void)ghost;
    IPfxInstance* instance = GetPfxInstance(&other);
    // Objects without an instance or an owner, and other phantoms, keep their overlap but request
    // no poll.
    if (!instance || other.HasProperty(kPfxPropertyPhantom) || !instance->GetOwner())
        return true;
    if (!IsIgnored(instance->GetOwner()))
    {
        OnPollRequested();
        return true;
    }
    // A rejection is announced just while nothing is tracked; with something already inside, the
    // overlap is refused quietly.
    if (m_tracked.empty())
        OnRejected();
    return false;
}

void CPfxPhantomObserver::OnOverlapRemoved(NPlatform::CPhysicsGhost& ghost, NPlatform::CPhysicsObject& other)
{
    (void)ghost;
    OnCollidableRemoved(other);
}

void ObjectCollector::Add(NPlatform::CPhysicsObject& object)
{
    const std::shared_ptr<IPfxInstance> instance = LiveInstanceOf(object);
    if (!instance || !instance->GetOwner())
        return;
    // Compares instances, not owners: two bodies of one game object both get in here and are
    // merged later by the poll. An expired entry locks to null and so cannot match.
    for (const std::weak_ptr<IPfxInstance>& entry : m_objects)
        if (entry.lock() == instance)
            return;
    m_objects.push_back(instance);
}

// Compares this poll's finds with m_tracked, owner by owner. With A and B tracked and B and C
// found, B gets OnStay if stays are reported and drops out of the finds, A gets OnLeave and is
// untracked, and C, left over, is tracked and gets OnEnter. Returns whether polling is still
// worthwhile: an object that overlaps the ghost without penetrating its shape gives no report but
// keeps the result true.
bool CPfxPhantomObserver::PollEnvironment()
{
    PROFILE_SCOPE("CPfxPhantomObserver::PollEnvironment", "HAVOK");
    if (!m_phantom)
        return false;
    const std::shared_ptr<NPlatform::CPhysicsGhost>& ghost = m_phantom->GetGhost();
    // A copy taken before any callback runs, so the return value reflects the overlaps as they
    // were at the start of the poll.
    const std::vector<NPlatform::CPhysicsObject*> overlapping = ghost->GetOverlapping();

    // 1. What really penetrates the volume.
    ObjectCollector collector;
    if (m_phantom->IsInWorld())
    {
        const NPlatform::CPhysicsWorld& world = m_phantom->GetSystem().GetWorld();
        // Only objects of a game object can be reported: the others (the
        // ground's height fields above all) are not tested at all.
        for (auto it = overlapping.rbegin(); it != overlapping.rend(); ++it)
        {
            const std::shared_ptr<IPfxInstance> instance = LiveInstanceOf(**it);
            if (instance && instance->GetOwner() && world.Penetrates(*ghost, **it))
                collector.Add(**it);
        }
    }
    // Weak references, so instances destroyed by a callback below expire here instead of dangling.
    // This is why the later steps test expired() again.
    CTracked& found = collector.GetObjects();

    // 2. Entries whose instances are gone leave silently.
    for (size_t i = m_tracked.size(); i-- > 0;)
        if (m_tracked[i].expired())
            SwapRemove(m_tracked, i);

    // 3. One report per game object.
    for (size_t i = found.size(); i-- > 0;)
    {
        IPfxGameObject* owner = OwnerOf(found[i]);
        // An entry goes if an earlier one has the same owner, so the first found stands for the
        // game object. Owners A, B, A become A, B. Erasing in place keeps the order for the
        // arrivals.
        for (size_t j = 0; j < i; ++j)
            if (OwnerOf(found[j]) == owner)
            {
                found.erase(found.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    }

    // 4. Stays and leaves.
    for (size_t t = m_tracked.size(); t-- > 0;)
    {
        IPfxGameObject* owner = OwnerOf(m_tracked[t]);
        auto still = std::find_if(found.begin(), found.end(), [&](const std::weak_ptr<IPfxInstance>& entry) {
            return !entry.expired() && OwnerOf(entry) == owner;
        });
        if (still != found.end())
        {
            if (m_reportStays)
                OnStay(owner);
            // What is still here when the loop ends counts as an arrival.
            found.erase(still);
            continue;
        }
        OnLeave(owner);
        SwapRemove(m_tracked, t);
    }

    // 5. Arrivals, in order.
    for (const std::weak_ptr<IPfxInstance>& entry : found)
    {
        if (entry.expired())
            continue;
        // Tracked before the callback, so a handler that calls Forget or Reset finds the entry in
        // the list. The loop walks the finds, so such a change does not disturb it.
        m_tracked.push_back(entry);
        OnEnter(OwnerOf(entry));
    }
    return !overlapping.empty() || !m_tracked.empty();
}

// Sends no OnLeave. Objects still inside are reported as arrivals by the next poll.
void CPfxPhantomObserver::Reset() { m_tracked.clear(); }

// Drops the instance's game object from tracking without OnLeave, along with expired entries, then
// renews the ghost's overlap with it. Tracking is matched by owner, but the overlap by this exact
// instance.
void CPfxPhantomObserver::Forget(const IPfxInstance& instance)
{
    IPfxGameObject* owner = instance.GetOwner();
    for (size_t i = m_tracked.size(); i-- > 0;)
        if (m_tracked[i].expired() || OwnerOf(m_tracked[i]) == owner)
            SwapRemove(m_tracked, i);
    if (!m_phantom)
        return;
    const std::shared_ptr<NPlatform::CPhysicsGhost>& ghost = m_phantom->GetGhost();
    for (NPlatform::CPhysicsObject* object : ghost->GetOverlapping())
        if (GetPfxInstance(object) == &instance)
            ghost->RenewOverlap(*object);
}

// --- shape phantoms -------------------------------------------------------------------

bool CPfxShapePhantomFilter::OnOverlapAdded(NPlatform::CPhysicsGhost& ghost, NPlatform::CPhysicsObject& other)
{
    (void)ghost;
    IPfxInstance* instance = GetPfxInstance(&other);
    if (other.GetKind() == NPlatform::CPhysicsObject::EKind::Body)
    {
        // Motion is tested before type, so the terrain flag matters for static height fields
        // alone; a static body that is not terrain obeys ignoreFixedBodies.
        if (!other.IsStatic())
            return !ignoreMovingBodies;
        const bool terrain = instance && instance->GetType() == E_PFX_HEIGHT_FIELD;
        return terrain ? !ignoreTerrain : !ignoreFixedBodies;
    }
    // A ghost: characters pass unless ignored; other instances and emptied ones never.
    if (other.HasProperty(kPfxPropertyInstance) && !instance)
        return false;
    if (instance && instance->GetType() != E_PFX_CHARACTER)
        return false;
    // A ghost without the instance property arrives here with a null instance and passes even when
    // characters are ignored.
    return !(instance && ignoreCharacters);
}

// Keeps the nearest hit whose shape shares no user-word bit with the mask. With mask 4, a shape
// with word 6 is skipped because 6 & 4 is 4. Fractions 0.6 and then 0.3 leave 0.3; a later equal
// fraction does not replace the first. A hit without an object cannot be masked out.
void CPfxMaskedCollector::AddHit(const NPlatform::SPhysicsCastHit& hit)
{
    const NPlatform::CPhysicsShape* shape = hit.object ? hit.object->GetShape().get() : nullptr;
    if (shape && (shape->GetUserWord() & m_mask) != 0)
        return;
    if (m_hasHit && hit.fraction >= m_hit.fraction)
        return;
    m_hit = hit;
    m_hasHit = true;
}

CPfxShapePhantomInstance::CPfxShapePhantomInstance(CPhysicsSystem& system, float radius,
                                                   bool ignoreCharacters, bool ignoreMovingBodies,
                                                   bool ignoreFixedBodies, bool ignoreTerrain)
    : m_system(system), m_radius(radius)
{
    PROFILE_SCOPE("CPfxAABBPhantomInstance::CPfxAABBPhantomInstance", "HAVOK");
    m_filter.ignoreCharacters = ignoreCharacters;
    m_filter.ignoreMovingBodies = ignoreMovingBodies;
    m_filter.ignoreFixedBodies = ignoreFixedBodies;
    m_filter.ignoreTerrain = ignoreTerrain;
    MakeGhost(NPlatform::SPhysicsTransform());
}

CPfxShapePhantomInstance::~CPfxShapePhantomInstance()
{
    RemoveFromWorld();
    // The filter is a member of this object while the ghost is shared, so the ghost must let go of
    // it before it is destroyed.
    m_ghost->RemoveListener(&m_filter);
    m_ghost->ClearProperty(kPfxPropertyPhantom);
    m_ghost->ClearProperty(kPfxPropertyInstance);
}

void CPfxShapePhantomInstance::MakeGhost(const NPlatform::SPhysicsTransform& at)
{
    m_ghost = NPlatform::CPhysicsGhost::Create(NPlatform::CPhysicsShape::CreateSphere(m_radius), at);
    m_ghost->SetFilterWord(kFilterInfo);
    m_ghost->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(this));
    m_ghost->SetProperty(kPfxPropertyPhantom, static_cast<IPfxInstance*>(this));
    m_ghost->AddListener(&m_filter);
}

// Builds a new ghost at the old transform instead of changing the shape. The new ghost has the
// standard properties and filter, but not those added through SetProperty, and it is outside the
// world until AddToWorld is called. Characters are no longer ignored afterwards, whatever the
// constructor was given.
void CPfxShapePhantomInstance::SetRadius(float radius)
{
    if (!m_ghost)
        return;
    RemoveFromWorld();
    const NPlatform::SPhysicsTransform at = m_ghost->GetTransform();
    m_ghost->RemoveListener(&m_filter);
    m_ghost->ClearProperty(kPfxPropertyPhantom);
    m_ghost->ClearProperty(kPfxPropertyInstance);
    m_radius = radius;
    m_filter.ignoreCharacters = false;
    MakeGhost(at);
}

void CPfxShapePhantomInstance::AddToWorld()
{
    if (!m_ghost->IsInWorld())
        m_system.GetWorld().Add(m_ghost);
}

void CPfxShapePhantomInstance::RemoveFromWorld()
{
    if (NPlatform::CPhysicsWorld* world = m_ghost->GetWorld())
        world->Remove(*m_ghost);
}

void CPfxShapePhantomInstance::SetPosition(float x, float y, float z)
{
    const CVector3f& origin = m_system.GetOrigin();
    m_ghost->SetPosition({x - origin.x, y - origin.y, z - origin.z});
}

void CPfxShapePhantomInstance::GetWorldAabb(CAABB& box) const
{
    if (!m_ghost->IsInWorld())
        return;
    const NPlatform::SPhysicsBox b = m_ghost->GetAabb();
    const CVector3f& origin = m_system.GetOrigin();
    box = CAABB(PhantomFromLayer(b.min) + origin, PhantomFromLayer(b.max) + origin);
}

void CPfxShapePhantomInstance::SetProperty(uint32_t key, void* value) { m_ghost->SetProperty(key, value); }

// Moves the ghost to the start, then casts the sphere from there to the end, leaving the ghost
// itself out. Returns true when the sphere already penetrates something at the start by more than
// the tolerance, and then sets terrain from that contact. Otherwise returns false with terrain
// untouched, and the hits along the way are in the collector.
bool CPfxShapePhantomInstance::Sweep(const CVector3f& from, const CVector3f& to,
                                     NPlatform::IPhysicsCastCollector& cast,
                                     std::vector<NPlatform::SPhysicsStartContact>& start, bool& terrain)
{
    PROFILE_SCOPE("CPhysicsSystem::CollideSphere", "HAVOK");
    const CVector3f& origin = m_system.GetOrigin();
    m_ghost->SetPosition(PhantomToLayer(from - origin));
    m_system.GetWorld().CollideSphere(PhantomToLayer(from - origin), PhantomToLayer(to - origin), m_radius,
                                      m_ghost->GetFilterWord(), kStartTolerance, start, cast, m_ghost.get());
    for (const NPlatform::SPhysicsStartContact& contact : start)
    {
        // Negative distances mean penetration, so mere touching within the tolerance does not
        // block the sweep.
        if (!(contact.distance < -kStartTolerance))
            continue;
        const IPfxInstance* instance = GetPfxInstance(contact.object);
        terrain = instance && instance->GetType() == E_PFX_HEIGHT_FIELD;
        return true;
    }
    return false;
}

// Reports the nearest unmasked hit as a fraction of the way: going from x 0 to x 10, a fraction of
// 0.25 puts the centre at 2.5. Penetration at the start gives 0. On false, neither output is
// written.
bool CPfxShapePhantomInstance::SweepMasked(const CVector3f& from, const CVector3f& to, float& fraction,
                                           bool& terrain)
{
    CPfxMaskedCollector masked(m_excludeMask);
    std::vector<NPlatform::SPhysicsStartContact> start;
    if (Sweep(from, to, masked, start, terrain))
    {
        fraction = 0.0f;
        return true;
    }
    if (!masked.HasHit())
        return false;
    fraction = masked.GetHit().fraction;
    const IPfxInstance* instance = GetPfxInstance(masked.GetHit().object);
    terrain = instance && instance->GetType() == E_PFX_HEIGHT_FIELD;
    return true;
}

// Raises the start by 0.01 but not the end, so the fraction is measured from the raised point: a
// start height of 2.0 sweeps from 2.01.
bool CPfxShapePhantomInstance::SweepFromAbove(const CVector3f& point, const CVector3f& to, float& fraction,
                                              bool& terrain)
{
    return SweepMasked(point + CVector3f(0.0f, 0.01f, 0.0f), to, fraction, terrain);
}

// Picks the partner of this ghost in a pair given in either order. Null if both are this ghost or
// the partner has no instance.
IPfxInstance* CPfxShapePhantomInstance::OtherInstance(const NPlatform::CPhysicsObject* a,
                                                      const NPlatform::CPhysicsObject* b) const
{
    const NPlatform::CPhysicsObject* other = a == m_ghost.get() ? b : a;
    return other == m_ghost.get() ? nullptr : GetPfxInstance(other);
}

// True just for the hit that empties the zone. From 10 points, damage 4 leaves 6 and returns
// false; damage 7 then stops at 0 and returns true; further hits return false because the zone is
// already empty.
bool HitDamageZone(float& hitPoints, float damage)
{
    if (!(hitPoints > 0.0f))
        return false;
    hitPoints -= damage;
    if (hitPoints > 0.0f)
        return false;
    hitPoints = 0.0f;
    return true;
}

// --- box phantoms ---------------------------------------------------------------------

CPfxAABBPhantomInstance::CPfxAABBPhantomInstance(CPhysicsSystem& system, const CVector3f& min,
                                                 const CVector3f& max, uint32_t filterInfo)
    : m_system(system)
{
    PROFILE_SCOPE("CPfxAABBPhantomInstance::CPfxAABBPhantomInstance", "HAVOK");
    const CVector3f& origin = system.GetOrigin();
    m_ghost =
        NPlatform::CPhysicsGhost::CreateAabb(PhantomToLayer(min - origin), PhantomToLayer(max - origin));
    m_ghost->SetFilterWord(filterInfo);
    // The phantom property is not set here, unlike on the other two kinds, so an observer's test
    // for phantoms does not match this ghost.
    m_ghost->SetProperty(kPfxPropertyInstance, static_cast<IPfxInstance*>(this));
}

CPfxAABBPhantomInstance::~CPfxAABBPhantomInstance()
{
    // The ghost may have been removed already or not added at all, so its own world pointer
    // decides.
    if (NPlatform::CPhysicsWorld* world = m_ghost->GetWorld())
        world->Remove(*m_ghost);
    m_ghost->ClearProperty(kPfxPropertyInstance);
}

// Adding and removing go straight to the world with no counted flag, so pairing the calls is up to
// the caller.
void CPfxAABBPhantomInstance::AddToWorld() { m_system.GetWorld().Add(m_ghost); }
void CPfxAABBPhantomInstance::RemoveFromWorld() { m_system.GetWorld().Remove(*m_ghost); }
bool CPfxAABBPhantomInstance::IsInWorld() const { return m_ghost->IsInWorld(); }
void CPfxAABBPhantomInstance::SetProperty(uint32_t key, void* value) { m_ghost->SetProperty(key, value); }
