#include "platform/Physics/PhysicsWorld.h"

#include "platform/Physics/BulletConvert.h"

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>

namespace NPlatform
{
namespace
{
thread_local bool t_physicsThread = false;

// The world this thread reads, and how deeply.
struct SReadState
{
    const void* world = nullptr;
    int depth = 0;
};
thread_local SReadState t_reading;

bool Inside(const SPhysicsBox& outer, const btVector3& min, const btVector3& max)
{
    return min.x() >= outer.min.x && min.y() >= outer.min.y && min.z() >= outer.min.z &&
           max.x() <= outer.max.x && max.y() <= outer.max.y && max.z() <= outer.max.z;
}

bool WhollyOutside(const SPhysicsBox& outer, const btVector3& min, const btVector3& max)
{
    return max.x() < outer.min.x || max.y() < outer.min.y || max.z() < outer.min.z || min.x() > outer.max.x ||
           min.y() > outer.max.y || min.z() > outer.max.z;
}
} // namespace

// A reader-writer lock that lets a waiting writer in before new readers.
struct CPhysicsWorld::SLock
{
    pthread_rwlock_t rwlock;

    SLock()
    {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&rwlock, &attributes);
        pthread_rwlockattr_destroy(&attributes);
    }
    ~SLock() { pthread_rwlock_destroy(&rwlock); }
    SLock(const SLock&) = delete;
    SLock& operator=(const SLock&) = delete;
};

struct CPhysicsWorld::SNative
{
    // Every broad-phase pair goes through the world's filter on the two words.
    struct CFilterWordCallback : btOverlapFilterCallback
    {
        const CPhysicsWorld* world = nullptr;

        bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
        {
            const CPhysicsObject* a =
                CPhysicsObject::FromNative(static_cast<btCollisionObject*>(proxy0->m_clientObject));
            const CPhysicsObject* b =
                CPhysicsObject::FromNative(static_cast<btCollisionObject*>(proxy1->m_clientObject));
            if (!a || !b)
                return true;
            return world->IsCollisionEnabled(a->GetFilterWord(), b->GetFilterWord());
        }
    };

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btGhostPairCallback ghostPairs;
    CFilterWordCallback filter;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
};

CPhysicsWorld::CPhysicsWorld(const SPhysicsWorldSettings& settings)
    : m_settings(settings), m_native(std::make_unique<SNative>()), m_lock(std::make_unique<SLock>())
{
    btDiscreteDynamicsWorld& world = m_native->world;
    world.setGravity(ToBullet(settings.gravity));
    world.getSolverInfo().m_numIterations = settings.solverIterations;
    m_native->filter.world = this;
    btOverlappingPairCache* pairs = world.getPairCache();
    pairs->setOverlapFilterCallback(&m_native->filter);
    pairs->setInternalGhostPairCallback(&m_native->ghostPairs);
}

CPhysicsWorld::~CPhysicsWorld()
{
    for (auto& [raw, constraint] : m_constraints)
    {
        m_native->world.removeConstraint(constraint->GetNative());
        constraint->m_world.store(nullptr, std::memory_order_release);
    }
    for (auto& [raw, object] : m_objects)
    {
        m_native->world.removeCollisionObject(object->GetNative());
        object->m_world.store(nullptr, std::memory_order_release);
    }
}

btDiscreteDynamicsWorld* CPhysicsWorld::GetNative() const
{
    return &m_native->world;
}

void CPhysicsWorld::SetPhysicsThread(bool physicsThread)
{
    t_physicsThread = physicsThread;
}
bool CPhysicsWorld::IsPhysicsThread()
{
    return t_physicsThread;
}

CPhysicsWorld::CReadLock::CReadLock(const CPhysicsWorld& world)
{
    if (t_physicsThread)
        return;
    if (t_reading.world == &world)
    {
        ++t_reading.depth;
        return;
    }
    if (t_reading.world)
    {
        // Reading two worlds at once: the second is locked on its own.
        pthread_rwlock_rdlock(&world.m_lock->rwlock);
        m_world = &world;
        return;
    }
    pthread_rwlock_rdlock(&world.m_lock->rwlock);
    t_reading = {&world, 1};
}

CPhysicsWorld::CReadLock::~CReadLock()
{
    if (m_world)
    {
        pthread_rwlock_unlock(&m_world->m_lock->rwlock);
        return;
    }
    if (t_physicsThread || !t_reading.world)
        return;
    if (--t_reading.depth > 0)
        return;
    const auto* world = static_cast<const CPhysicsWorld*>(t_reading.world);
    t_reading = {};
    pthread_rwlock_unlock(&world->m_lock->rwlock);
}

CPhysicsWorld::CWriteLock::CWriteLock(const CPhysicsWorld& world)
{
    if (t_physicsThread)
        return;
    m_world = &world;
    pthread_rwlock_wrlock(&world.m_lock->rwlock);
}

CPhysicsWorld::CWriteLock::~CWriteLock()
{
    if (m_world)
        pthread_rwlock_unlock(&m_world->m_lock->rwlock);
}

// --- changes ------------------------------------------------------------------

bool CPhysicsWorld::QueueIfStepping(SChange change)
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    if (!m_stepping.load(std::memory_order_acquire) && !t_physicsThread)
        return false;
    // The opposite request for the same thing cancels; a repeat is dropped.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
    {
        if (it->object != change.object || it->constraint != change.constraint)
            continue;
        if (it->add != change.add)
        {
            if (it->object && it->add)
                it->object->m_pendingWorld.store(nullptr, std::memory_order_release);
            m_pending.erase(it);
        }
        return true;
    }
    if (change.object && change.add)
        change.object->m_pendingWorld.store(this, std::memory_order_release);
    m_pending.push_back(std::move(change));
    return true;
}

void CPhysicsWorld::Add(const std::shared_ptr<CPhysicsObject>& object)
{
    if (!object || QueueIfStepping({true, object, nullptr}))
        return;
    CWriteLock lock(*this);
    AddObjectUnlocked(object);
}

void CPhysicsWorld::Remove(CPhysicsObject& object)
{
    std::shared_ptr<CPhysicsObject> held = object.weak_from_this().lock();
    if (!held || QueueIfStepping({false, held, nullptr}))
        return;
    CWriteLock lock(*this);
    RemoveObjectUnlocked(object);
}

void CPhysicsWorld::Add(const std::shared_ptr<CPhysicsConstraint>& constraint)
{
    if (!constraint || QueueIfStepping({true, nullptr, constraint}))
        return;
    CWriteLock lock(*this);
    AddConstraintUnlocked(constraint);
}

void CPhysicsWorld::Remove(CPhysicsConstraint& constraint)
{
    std::shared_ptr<CPhysicsConstraint> held;
    {
        CReadLock lock(*this);
        auto found = m_constraints.find(&constraint);
        if (found != m_constraints.end())
            held = found->second;
    }
    if (!held)
    {
        // Not in the world: it may still wait to enter it.
        std::lock_guard<std::mutex> guard(m_pendingLock);
        m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                       [&](const SChange& c) { return c.constraint.get() == &constraint; }),
                        m_pending.end());
        return;
    }
    if (QueueIfStepping({false, nullptr, held}))
        return;
    CWriteLock lock(*this);
    RemoveConstraintUnlocked(constraint);
}

size_t CPhysicsWorld::GetPendingCount() const
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    return m_pending.size();
}

size_t CPhysicsWorld::GetObjectCount() const
{
    CReadLock lock(*this);
    return m_objects.size();
}

void CPhysicsWorld::ForEachObject(const std::function<void(CPhysicsObject&)>& visit) const
{
    CReadLock lock(*this);
    for (const auto& [raw, object] : m_objects)
        visit(*object);
}

void CPhysicsWorld::ApplyUnlocked(const SChange& change)
{
    if (change.object)
    {
        if (change.add)
            AddObjectUnlocked(change.object);
        else
            RemoveObjectUnlocked(*change.object);
        return;
    }
    if (change.add)
        AddConstraintUnlocked(change.constraint);
    else
        RemoveConstraintUnlocked(*change.constraint);
}

void CPhysicsWorld::AddObjectUnlocked(const std::shared_ptr<CPhysicsObject>& object)
{
    if (object->GetWorld())
    {
        object->m_pendingWorld.store(nullptr, std::memory_order_release);
        return;
    }
    if (object->GetKind() == CPhysicsObject::EKind::Body)
        m_native->world.addRigidBody(static_cast<btRigidBody*>(object->GetNative()));
    else
        m_native->world.addCollisionObject(object->GetNative(), btBroadphaseProxy::SensorTrigger,
                                           btBroadphaseProxy::AllFilter);
    m_objects.emplace(object.get(), object);
    object->m_world.store(this, std::memory_order_release);
    object->m_pendingWorld.store(nullptr, std::memory_order_release);
}

void CPhysicsWorld::RemoveObjectUnlocked(CPhysicsObject& object)
{
    auto found = m_objects.find(&object);
    if (found == m_objects.end())
        return;
    // Bullet keeps constraints by body: those of a leaving body leave first.
    for (auto it = m_constraints.begin(); it != m_constraints.end();)
    {
        CPhysicsConstraint& c = *it->second;
        if (c.GetBodyA().get() != &object && c.GetBodyB().get() != &object)
        {
            ++it;
            continue;
        }
        m_native->world.removeConstraint(c.GetNative());
        c.m_world.store(nullptr, std::memory_order_release);
        it = m_constraints.erase(it);
    }
    if (object.GetKind() == CPhysicsObject::EKind::Body)
        m_native->world.removeRigidBody(static_cast<btRigidBody*>(object.GetNative()));
    else
        m_native->world.removeCollisionObject(object.GetNative());
    object.m_world.store(nullptr, std::memory_order_release);
    m_objects.erase(found); // may drop the last reference
}

void CPhysicsWorld::AddConstraintUnlocked(const std::shared_ptr<CPhysicsConstraint>& constraint)
{
    if (constraint->GetWorld() || !constraint->GetBodyA()->IsInWorld() ||
        !constraint->GetBodyB()->IsInWorld())
        return;
    m_native->world.addConstraint(constraint->GetNative(), true);
    m_constraints.emplace(constraint.get(), constraint);
    constraint->m_world.store(this, std::memory_order_release);
}

void CPhysicsWorld::RemoveConstraintUnlocked(CPhysicsConstraint& constraint)
{
    auto found = m_constraints.find(&constraint);
    if (found == m_constraints.end())
        return;
    m_native->world.removeConstraint(constraint.GetNative());
    constraint.m_world.store(nullptr, std::memory_order_release);
    m_constraints.erase(found);
}

void CPhysicsWorld::RefilterUnlocked(CPhysicsObject& object)
{
    if (btBroadphaseProxy* proxy = object.GetNative()->getBroadphaseHandle())
        m_native->world.getPairCache()->cleanProxyFromPairs(proxy, &m_native->dispatcher);
}

// --- stepping -----------------------------------------------------------------

void CPhysicsWorld::BeginStep()
{
    std::lock_guard<std::mutex> guard(m_pendingLock);
    m_stepping.store(true, std::memory_order_release);
}

void CPhysicsWorld::Step(float dt, const std::function<void()>& beforeStep)
{
    CWriteLock lock(*this);
    const bool wasPhysicsThread = t_physicsThread;
    t_physicsThread = true;
    if (beforeStep)
        beforeStep();
    m_native->world.stepSimulation(dt, 0);
    CheckExtentUnlocked();
    t_physicsThread = wasPhysicsThread;
}

void CPhysicsWorld::CheckExtentUnlocked()
{
    std::vector<CPhysicsObject*> outside;
    for (const auto& [raw, object] : m_objects)
    {
        if (object->GetKind() != CPhysicsObject::EKind::Body || object->IsStatic())
            continue;
        btVector3 min, max;
        object->GetNative()->getCollisionShape()->getAabb(object->GetNative()->getWorldTransform(), min, max);
        if (!Inside(m_settings.extent, min, max))
            outside.push_back(object.get());
    }
    // Removal requests made here queue (this is the stepping thread).
    for (CPhysicsObject* object : outside)
    {
        if (m_extentListener)
            m_extentListener->OnObjectOutside(*object);
        else
            Remove(*object);
    }
}

void CPhysicsWorld::EndStep()
{
    std::vector<SChange> changes;
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        m_stepping.store(false, std::memory_order_release);
        changes.swap(m_pending);
    }
    if (changes.empty())
        return;
    CWriteLock lock(*this);
    for (const SChange& change : changes)
        ApplyUnlocked(change);
}

SPhysicsVector CPhysicsWorld::Shift(const SPhysicsVector& delta,
                                    std::vector<std::shared_ptr<CPhysicsObject>>& outside)
{
    CWriteLock lock(*this);
    for (const auto& [raw, object] : m_objects)
    {
        object->TranslateUnlocked(delta);
        m_native->world.updateSingleAabb(object->GetNative());
    }
    for (const auto& [raw, object] : m_objects)
    {
        btVector3 min, max;
        object->GetNative()->getCollisionShape()->getAabb(object->GetNative()->getWorldTransform(), min, max);
        if (WhollyOutside(m_settings.extent, min, max))
            outside.push_back(object);
    }
    return delta;
}
} // namespace NPlatform

namespace NPlatform
{
namespace
{
// Gathers the objects whose broad-phase boxes the ray crosses.
struct CRayCandidates : btDbvt::ICollide
{
    std::vector<btCollisionObject*> objects;
    void Process(const btDbvtNode* leaf) override
    {
        const auto* proxy = static_cast<const btBroadphaseProxy*>(leaf->data);
        objects.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
    }
};

// Hands Bullet's hits of one object to the caller's collector.
struct CRayForwarder : btCollisionWorld::RayResultCallback
{
    IPhysicsRayCollector* collector = nullptr;
    CPhysicsObject* object = nullptr;

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        SPhysicsRayHit hit;
        hit.object = object;
        hit.shape = CPhysicsShape::FromNative(result.m_collisionObject->getCollisionShape());
        btVector3 normal = result.m_hitNormalLocal;
        if (!normalInWorldSpace)
            normal = result.m_collisionObject->getWorldTransform().getBasis() * normal;
        hit.normal = FromBullet(normal);
        hit.fraction = result.m_hitFraction;
        // A plane reports its two virtual triangles; it has no keys of its own.
        if (result.m_localShapeInfo &&
            result.m_collisionObject->getCollisionShape()->getShapeType() != STATIC_PLANE_PROXYTYPE)
            hit.shapeKey = result.m_localShapeInfo->m_triangleIndex;
        m_closestHitFraction = collector->AddHit(hit);
        m_collisionObject = result.m_collisionObject;
        return m_closestHitFraction;
    }
};

// Gathers the objects whose broad-phase boxes meet a box.
struct CBoxCandidates : btDbvt::ICollide
{
    std::vector<btCollisionObject*> objects;
    void Process(const btDbvtNode* leaf) override
    {
        const auto* proxy = static_cast<const btBroadphaseProxy*>(leaf->data);
        objects.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
    }
};

// The deepest point Bullet reports for one pair.
struct CDeepestPoint : btManifoldResult
{
    bool found = false;
    float distance = 0.0f;
    CDeepestPoint(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b)
        : btManifoldResult(a, b)
    {
    }
    void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override
    {
        if (!found || depth < distance)
            distance = depth;
        found = true;
    }
};

// Contact tests allocate algorithms and manifolds from their dispatcher's
// pools; each calling thread has its own, so queries never share them.
struct SThreadDispatcher
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
};

SThreadDispatcher& ThreadDispatcher()
{
    thread_local SThreadDispatcher own;
    return own;
}

bool IsFinite(const SPhysicsVector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

void CPhysicsWorld::CastRay(const SPhysicsVector& from, const SPhysicsVector& to, uint32_t filterWord,
                            IPhysicsRayCollector& collector) const
{
    const btVector3 rayFrom = ToBullet(from), rayTo = ToBullet(to);
    if (!IsFinite(from) || !IsFinite(to) || rayFrom == rayTo)
        return;
    btVector3 direction = rayTo - rayFrom;
    const btScalar length = direction.length();
    direction /= length;
    btVector3 inverse;
    unsigned int signs[3];
    for (int i = 0; i < 3; ++i)
    {
        inverse[i] = direction[i] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / direction[i];
        signs[i] = inverse[i] < 0;
    }

    CReadLock lock(*this);
    // The broad phase's own ray test shares one stack between callers; this
    // walk keeps its stack on the caller's side.
    CRayCandidates candidates;
    btAlignedObjectArray<const btDbvtNode*> stack;
    for (const btDbvt& tree : m_native->broadphase.m_sets)
        if (tree.m_root)
            tree.rayTestInternal(tree.m_root, rayFrom, rayTo, inverse, signs, length, btVector3(0, 0, 0),
                                 btVector3(0, 0, 0), stack, candidates);

    const btTransform fromTransform(btQuaternion::getIdentity(), rayFrom);
    const btTransform toTransform(btQuaternion::getIdentity(), rayTo);
    CRayForwarder forward;
    forward.collector = &collector;
    for (btCollisionObject* native : candidates.objects)
    {
        CPhysicsObject* object = CPhysicsObject::FromNative(native);
        if (!object || !IsCollisionEnabled(filterWord, object->GetFilterWord()))
            continue;
        forward.object = object;
        btCollisionWorld::rayTestSingle(fromTransform, toTransform, native, native->getCollisionShape(),
                                        native->getWorldTransform(), forward);
    }
}
} // namespace NPlatform

namespace NPlatform
{
bool CPhysicsWorld::CollideSphere(const SPhysicsVector& from, const SPhysicsVector& to, float radius,
                                  uint32_t filterWord, float allowedPenetration,
                                  std::vector<SPhysicsStartContact>& startContacts) const
{
    if (!IsFinite(from) || !IsFinite(to) || !(radius > 0.0f))
        return false;
    btSphereShape sphere(radius);
    const btTransform fromTransform(btQuaternion::getIdentity(), ToBullet(from));
    const btTransform toTransform(btQuaternion::getIdentity(), ToBullet(to));
    btVector3 startMin, startMax, endMin, endMax;
    sphere.getAabb(fromTransform, startMin, startMax);
    sphere.getAabb(toTransform, endMin, endMax);
    btVector3 sweptMin = startMin, sweptMax = startMax;
    sweptMin.setMin(endMin);
    sweptMax.setMax(endMax);

    CReadLock lock(*this);
    CBoxCandidates candidates;
    const btDbvtVolume volume = btDbvtVolume::FromMM(sweptMin, sweptMax);
    for (const btDbvt& tree : m_native->broadphase.m_sets)
        tree.collideTV(tree.m_root, volume, candidates);

    btCollisionDispatcher& dispatcher = ThreadDispatcher().dispatcher;
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(fromTransform);
    const btCollisionObjectWrapper probeWrap(nullptr, &sphere, &probe, fromTransform, -1, -1);
    const bool sweeps = from.x != to.x || from.y != to.y || from.z != to.z;
    btCollisionWorld::ClosestConvexResultCallback sweep(fromTransform.getOrigin(), toTransform.getOrigin());
    for (btCollisionObject* native : candidates.objects)
    {
        CPhysicsObject* object = CPhysicsObject::FromNative(native);
        if (!object || !IsCollisionEnabled(filterWord, object->GetFilterWord()))
            continue;
        btVector3 objectMin, objectMax;
        native->getCollisionShape()->getAabb(native->getWorldTransform(), objectMin, objectMax);
        if (TestAabbAgainstAabb2(startMin, startMax, objectMin, objectMax))
        {
            const btCollisionObjectWrapper objectWrap(nullptr, native->getCollisionShape(), native,
                                                      native->getWorldTransform(), -1, -1);
            if (btCollisionAlgorithm* algorithm =
                    dispatcher.findAlgorithm(&probeWrap, &objectWrap, nullptr, BT_CLOSEST_POINT_ALGORITHMS))
            {
                CDeepestPoint deepest(&probeWrap, &objectWrap);
                btDispatcherInfo info;
                algorithm->processCollision(&probeWrap, &objectWrap, info, &deepest);
                algorithm->~btCollisionAlgorithm();
                dispatcher.freeCollisionAlgorithm(algorithm);
                if (deepest.found)
                    startContacts.push_back({object, deepest.distance});
            }
        }
        if (sweeps)
            btCollisionWorld::objectQuerySingle(&sphere, fromTransform, toTransform, native,
                                                native->getCollisionShape(), native->getWorldTransform(),
                                                sweep, allowedPenetration);
    }
    return sweep.hasHit();
}
} // namespace NPlatform
