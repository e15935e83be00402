#pragma once
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class btDiscreteDynamicsWorld;

namespace NPlatform
{
class CPhysicsJoint;

// Decides from two filter words whether two objects may touch. One filter
// serves the broad phase, rays, sweeps and ghosts alike.
class IPhysicsOverlapFilter
{
public:
    virtual ~IPhysicsOverlapFilter() = default;
    virtual bool IsCollisionEnabled(uint32_t filterA, uint32_t filterB) const = 0;
};

// Told, on the stepping thread, of a moving body that left the world's extent.
class IPhysicsExtentListener
{
public:
    virtual ~IPhysicsExtentListener() = default;
    virtual void OnObjectOutside(CPhysicsObject& object) = 0;
};

// One candidate hit of a ray: the object, the shape hit (the object's own,
// or the container holding the child hit), the leaf shape the ray met, the
// child or triangle key (-1 for none), the normal and the fraction along
// the ray.
struct SPhysicsRayHit
{
    CPhysicsObject* object = nullptr;
    CPhysicsShape* shape = nullptr;
    CPhysicsShape* leaf = nullptr;
    int32_t shapeKey = -1;
    SPhysicsVector normal{0.0f, 1.0f, 0.0f};
    float fraction = 1.0f;
};

// Offered every candidate hit of a ray cast, in no particular order.
class IPhysicsRayCollector
{
public:
    virtual ~IPhysicsRayCollector() = default;
    // Returns the fraction beyond which further hits no longer matter.
    virtual float AddHit(const SPhysicsRayHit& hit) = 0;
};

// What a sphere touches where it starts: the object and the signed distance
// (negative: penetration).
struct SPhysicsStartContact
{
    CPhysicsObject* object = nullptr;
    float distance = 0.0f;
};

// One contact point between two objects, physics coordinates. The normal
// points from B to A; distance is negative while they overlap; impulse is
// what the solver applied in the last step.
struct SPhysicsContact
{
    CPhysicsObject* a = nullptr;
    CPhysicsObject* b = nullptr;
    SPhysicsVector position; // on B
    SPhysicsVector normal;
    float distance = 0.0f;
    float impulse = 0.0f;
};

// Told of contacts on the stepping thread, inside the step.
class IPhysicsContactListener
{
public:
    virtual ~IPhysicsContactListener() = default;
    // A point that was not there in the last step, before the solver sees
    // it. May set the mix of friction and restitution that the point keeps
    // for its life; false drops the point.
    virtual bool OnContactAdded(const SPhysicsContact& contact, float& friction, float& restitution)
    {
        (void)contact;
        (void)friction;
        (void)restitution;
        return true;
    }
    // A new point that every listener kept, still before the solver.
    virtual void OnContactConfirmed(const SPhysicsContact& contact, float friction, float restitution)
    {
        (void)contact;
        (void)friction;
        (void)restitution;
    }
    // After the solver: the points of one pair of objects.
    virtual void OnContactsProcessed(const SPhysicsContact* points, int count)
    {
        (void)points;
        (void)count;
    }
    // Listeners of one object: the object has left the world (under the
    // world's lock, so change nothing in the world here).
    virtual void OnObjectRemoved(CPhysicsObject& object) { (void)object; }
};

// A body that went to sleep or woke up during a step.
struct SPhysicsActivationChange
{
    std::shared_ptr<CPhysicsObject> object;
    bool active = false;
};

// One hit of a swept shape: the object hit (B; the swept shape is A and
// belongs to no object), the point and normal, and the fraction of the sweep.
struct SPhysicsCastHit
{
    CPhysicsObject* object = nullptr;
    SPhysicsVector position;
    SPhysicsVector normal;
    float fraction = 1.0f;
};

// Offered the first hit of a sweep against each object it meets.
class IPhysicsCastCollector
{
public:
    virtual ~IPhysicsCastCollector() = default;
    virtual void AddHit(const SPhysicsCastHit& hit) = 0;
};

// What the last step met, kept while the figures are switched on: the bodies
// by motion, the pairs that reached the narrow phase by the kinds of their
// shapes (a list counts as the kind of ground it holds, else as convex), and
// the contact points deeper than a centimetre.
struct SPhysicsStepFigures
{
    int fixedBodies = 0;
    int keyframedBodies = 0;
    int dynamicBodies = 0;
    int sleepingBodies = 0; // of the dynamic ones
    int ghosts = 0;
    int convexHeightFieldPairs = 0;
    int convexMeshPairs = 0;
    int convexConvexPairs = 0;
    int otherPairs = 0;
    int deepContacts = 0;
    int deepRestingContacts = 0; // of a dynamic body lying on a fixed one (the contact half a second old)
    float deepest = 0.0f; // the most negative contact distance, metres
    int simulationSteps = 0;
};

struct SPhysicsWorldSettings
{
    SPhysicsVector gravity{0.0f, -9.82f, 0.0f};
    int solverIterations = 4;
    // Moving bodies that leave this box are reported at the end of a step.
    SPhysicsBox extent{{-4050.0f, -1000.0f, -4050.0f}, {4050.0f, 7100.0f, 4050.0f}};
};

// One dynamics world. Bullet takes no change while it steps, so additions
// and removals asked for between BeginStep and EndStep (from any thread,
// or from inside the step) queue and are applied, in order, by EndStep; an
// addition and a removal of the same object cancel. The world keeps a
// reference to every object until its removal is applied.
//
// Locking: the step holds the world lock exclusively; outside it, every
// change takes it exclusively and queries take it shared. Code running
// inside the step (the thread marked as the physics thread) takes no lock.
class CPhysicsWorld
{
public:
    explicit CPhysicsWorld(const SPhysicsWorldSettings& settings = {});
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    // Not owned; null lets every pair through.
    void SetOverlapFilter(const IPhysicsOverlapFilter* filter) { m_filter = filter; }
    const IPhysicsOverlapFilter* GetOverlapFilter() const { return m_filter; }
    bool IsCollisionEnabled(uint32_t filterA, uint32_t filterB) const
    {
        return !m_filter || m_filter->IsCollisionEnabled(filterA, filterB);
    }
    // Not owned; without one, objects outside are removed directly.
    void SetExtentListener(IPhysicsExtentListener* listener) { m_extentListener = listener; }
    const SPhysicsBox& GetExtent() const { return m_settings.extent; }

    void Add(const std::shared_ptr<CPhysicsObject>& object);
    void Remove(CPhysicsObject& object);
    // Additions and removals waiting for EndStep.
    size_t GetPendingCount() const;
    size_t GetObjectCount() const;
    // Every object in the world, under the shared lock.
    void ForEachObject(const std::function<void(CPhysicsObject&)>& visit) const;

    // Casts a ray from one point to another (physics coordinates) past the
    // objects the filter word may not meet. Holds the world lock shared and
    // touches no shared state, so several casts may run at once.
    void CastRay(const SPhysicsVector& from, const SPhysicsVector& to, uint32_t filterWord,
                 IPhysicsRayCollector& collector) const;

    // A sphere of the radius at `from`, moved linearly to `to` (physics
    // coordinates). Lists what it touches at the start and answers whether
    // the sweep hits anything deeper than the allowed penetration. The
    // sphere never enters the world: the query changes no world state.
    bool CollideSphere(const SPhysicsVector& from, const SPhysicsVector& to, float radius,
                       uint32_t filterWord, float allowedPenetration,
                       std::vector<SPhysicsStartContact>& startContacts) const;
    // The same with the sweep's hits offered to the collector; answers
    // whether any was offered. The ignored object (a ghost that stands for
    // the sphere) is neither touched nor hit.
    bool CollideSphere(const SPhysicsVector& from, const SPhysicsVector& to, float radius,
                       uint32_t filterWord, float allowedPenetration,
                       std::vector<SPhysicsStartContact>& startContacts, IPhysicsCastCollector& castCollector,
                       const CPhysicsObject* ignore = nullptr) const;

    // The contact points of a shape placed at `at` (physics coordinates)
    // with every object nearer than maxDistance: a is null, b the object,
    // the normal points from the object to the shape. The ignored object
    // (the shape's own ghost) is skipped.
    void CollectContacts(const CPhysicsShape& shape, const SPhysicsTransform& at, uint32_t filterWord,
                         float maxDistance, const CPhysicsObject* ignore,
                         std::vector<SPhysicsContact>& out) const;
    // A convex shape swept from `from` to the position `to` without turning;
    // the first hit on each object goes to the collector. False for a shape
    // that is not convex.
    bool CastShape(const CPhysicsShape& shape, const SPhysicsTransform& from, const SPhysicsVector& to,
                   uint32_t filterWord, const CPhysicsObject* ignore, IPhysicsCastCollector& collector) const;

    // Whether the shapes of two objects interpenetrate where they stand.
    bool Penetrates(const CPhysicsObject& a, const CPhysicsObject& b) const;

    // The closest point of the object to a sphere of the radius at the point
    // (physics coordinates), when nearer than maxDistance. The sphere never
    // enters the world.
    bool GetClosestPoint(const CPhysicsObject& object, const SPhysicsVector& point, float radius,
                         float maxDistance, SPhysicsVector& out) const;

    // Not owned; told of every contact. Change the list only outside a step.
    void AddContactListener(IPhysicsContactListener* listener);
    void RemoveContactListener(IPhysicsContactListener* listener);
    // Told only of contacts of this object (a contact filter of its owner);
    // the object keeps the list wherever it goes.
    void AddContactListener(CPhysicsObject& object, IPhysicsContactListener* listener);
    void RemoveContactListener(CPhysicsObject& object, IPhysicsContactListener* listener);

    // The bodies that fell asleep or woke up in the steps since the last
    // call, in the order they changed; call outside a step.
    std::vector<SPhysicsActivationChange> TakeActivationChanges();

    // From here until EndStep, additions and removals queue.
    void BeginStep();
    // On the stepping thread: beforeStep, one simulation step of dt, the
    // extent check; all under the exclusive lock.
    void Step(float dt, const std::function<void()>& beforeStep = {});
    // Steps, additions and removals so far: what a query found before the
    // count changed may no longer be there.
    uint64_t GetChangeCount() const { return m_changeCount.load(std::memory_order_acquire); }
    // Applies the queued changes in order.
    void EndStep();
    bool IsStepping() const { return m_stepping.load(std::memory_order_acquire); }

    // Off at first: counting costs the step a little.
    void SetFiguresEnabled(bool enabled);
    // The last step's figures (zero while switched off); call outside a step.
    SPhysicsStepFigures GetStepFigures() const;

    // Moves every object by delta (positions and motion states; velocities
    // stay). Returns the delta applied and lists the objects now wholly
    // outside the extent.
    SPhysicsVector Shift(const SPhysicsVector& delta, std::vector<std::shared_ptr<CPhysicsObject>>& outside);

    // Marks the calling thread as running the step.
    static void SetPhysicsThread(bool physicsThread);
    static bool IsPhysicsThread();

    // Scoped world locks; both do nothing on the physics thread. Writers go
    // first, so that queries from job threads cannot hold off the step; a
    // thread that already reads this world may read it again (a ray filter
    // asking a body for its transform) but must not write it.
    class CReadLock
    {
    public:
        explicit CReadLock(const CPhysicsWorld& world);
        ~CReadLock();
        CReadLock(const CReadLock&) = delete;
        CReadLock& operator=(const CReadLock&) = delete;

    private:
        const CPhysicsWorld* m_world = nullptr;
    };
    class CWriteLock
    {
    public:
        explicit CWriteLock(const CPhysicsWorld& world);
        ~CWriteLock();
        CWriteLock(const CWriteLock&) = delete;
        CWriteLock& operator=(const CWriteLock&) = delete;

    private:
        const CPhysicsWorld* m_world = nullptr;
    };

    btDiscreteDynamicsWorld* GetNative() const;
    // The joints' own entry and exit, under the write lock.
    void AddJointUnlocked(CPhysicsJoint& joint);
    void RemoveJointUnlocked(CPhysicsJoint& joint);
    // Drops the broad-phase pairs of an object whose filter word changed.
    void RefilterUnlocked(CPhysicsObject& object);

private:
    std::atomic<uint64_t> m_changeCount{0};
    struct SNative;
    struct SLock;
    struct SChange
    {
        bool add = true;
        std::shared_ptr<CPhysicsObject> object;
    };

    bool QueueIfStepping(SChange change);
    void ApplyUnlocked(const SChange& change);
    void AddObjectUnlocked(const std::shared_ptr<CPhysicsObject>& object);
    void RemoveObjectUnlocked(CPhysicsObject& object);
    void CheckExtentUnlocked();
    void ReportNewContactsUnlocked();
    void ReportProcessedContactsUnlocked();
    void NoteActivationChangesUnlocked();
    void GatherFiguresUnlocked();
    friend struct SNative;

    SPhysicsWorldSettings m_settings;
    std::unique_ptr<SNative> m_native;
    const IPhysicsOverlapFilter* m_filter = nullptr;
    IPhysicsExtentListener* m_extentListener = nullptr;
    std::unique_ptr<SLock> m_lock;
    mutable std::mutex m_pendingLock;
    std::vector<SChange> m_pending;
    std::atomic<bool> m_stepping{false};
    std::unordered_map<const CPhysicsObject*, std::shared_ptr<CPhysicsObject>> m_objects;
    std::vector<CPhysicsJoint*> m_joints;
    std::vector<IPhysicsContactListener*> m_contactListeners;
    std::vector<SPhysicsActivationChange> m_activationChanges;
};
} // namespace NPlatform
