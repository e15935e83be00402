/*
 * Wraps a Bullet dynamics world behind one class that owns its objects, steps it, reports contacts
 * and answers ray, sweep and overlap queries. A step runs as BeginStep, Step and EndStep: Add and
 * Remove calls made in between are queued, and EndStep applies them under the write lock. Queries
 * take the read lock, gather candidates from the broad-phase trees and then walk each candidate's
 * compound shapes themselves, so that switched-off children and per-child filter words count. The
 * same words decide which pairs the broad phase forms and which list children reach the narrow
 * phase. Methods ending in Unlocked take no lock and rely on their caller to hold it. While a
 * thread is flagged as the physics thread, both lock classes do nothing on it, which is how
 * listeners can call back into the world during a step.
 */
#include "platform/Physics/PhysicsWorld.h"

#include "platform/Physics/BoxTriangle.h"
#include "platform/Physics/BulletConvert.h"
#include "platform/Physics/CapsuleTriangle.h"
#include "platform/Physics/PhysicsJoints.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <btBulletDynamicsCommon.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace NPlatform
{
namespace
{
// While this is true, CReadLock and CWriteLock do nothing on this thread, and QueueIfStepping
// queues its change even when no step has been announced. Step raises it for its own duration;
// SetPhysicsThread sets it until it is called again.
thread_local bool t_physicsThread = false;

// The world this thread reads, and how deeply.
struct SReadState
{
    // An untyped address: CReadLock compares it with its own world, and the destructor casts it
    // back to CPhysicsWorld to reach the lock.
    const void* world = nullptr;
    // How many nested CReadLock objects share the one native lock. The lock is released when this
    // falls to zero.
    int depth = 0;
};
thread_local SReadState t_reading;

// A box that touches the border still counts as inside. A NaN coordinate fails its comparison and
// so yields false, which makes CheckExtentUnlocked treat a body with such a box as outside.
bool Inside(const SPhysicsBox& outer, const btVector3& min, const btVector3& max)
{
    return min.x() >= outer.min.x && min.y() >= outer.min.y && min.z() >= outer.min.z &&
           max.x() <= outer.max.x && max.y() <= outer.max.y && max.z() <= outer.max.z;
}

// True once the boxes are apart on a single axis. It is not the opposite of Inside: with an outer
// range of 0 to 100 on x, a box from 95 to 105 is neither inside (105 > 100) nor wholly outside
// (95 <= 100).
bool WhollyOutside(const SPhysicsBox& outer, const btVector3& min, const btVector3& max)
{
    return max.x() < outer.min.x || max.y() < outer.min.y || max.z() < outer.min.z || min.x() > outer.max.x ||
           min.y() > outer.max.y || min.z() > outer.max.z;
}

// The filter word of a list's child; a tree answers for the list under it.
uint32_t ListChildFilterWord(const btCollisionShape* native, int index)
{
    const CPhysicsShape* shape = CPhysicsShape::FromNative(native);
    // Zero stands for "no word of its own" to the callers, which then fall back to the word
    // inherited from further out.
    if (!shape || index < 0)
        return 0;
    // A tree has no child words to give for the index, so the lookup steps down to its first
    // child, the list, whose numbering the index follows.
    if (shape->GetShapeKind() == EPhysicsShapeKind::Tree)
        shape = shape->GetChild(0);
    return shape ? shape->GetChildFilterWord(index) : 0;
}

// Whether a list's child (a tree answers for its list) is switched on.
bool ListChildEnabled(const btCollisionShape* native, int index)
{
    const CPhysicsShape* shape = CPhysicsShape::FromNative(native);
    // A compound without a CPhysicsShape behind it has no switches, so its children count as on.
    return !shape || shape->IsChildEnabled(index);
}

// The word a part of an object collides with: the nearest list child's own
// word on the way up from the part, else the object's.
uint32_t PartFilterWord(const btCollisionObjectWrapper* part)
{
    // Climbs from the innermost wrapper outwards, so the word nearest to the part wins. If the
    // inner list gives 0 and the outer list gives 9 for the child that holds it, the answer is 9;
    // if both give 0, the object's own word is used.
    for (; part->m_parent; part = part->m_parent)
    {
        const btCollisionShape* parent = part->m_parent->getCollisionShape();
        // Under a parent that is not a list, such as a mesh, m_index numbers a triangle and must
        // not be looked up as a list child.
        if (!parent->isCompound())
            continue;
        if (const uint32_t word = ListChildFilterWord(parent, part->m_index); word != 0)
            return word;
    }
    const CPhysicsObject* object = CPhysicsObject::FromNative(part->getCollisionObject());
    return object ? object->GetFilterWord() : 0;
}

} // namespace

// Named: the world's own record holds its creation functions.
namespace NListFilter
{
// Contacts of a list (Bullet's compound) with another shape, child by child,
// each child taking part only when the world's filter lets its word meet
// the other side's. Knowing both objects, it serves the step's pairs; the
// broad phase has already let the two objects' own words meet.
class CFilteredListAlgorithm final : public btActivatingCollisionAlgorithm
{
public:
    // No child algorithm is made here. The slots are sized on the first processCollision, when the
    // empty array differs from the list's child count, and each is filled when its child first
    // takes part.
    CFilteredListAlgorithm(const btCollisionAlgorithmConstructionInfo& info,
                           const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b, bool swapped,
                           const CPhysicsWorld& world)
        : btActivatingCollisionAlgorithm(info, a, b), m_world(world), m_sharedManifold(info.m_manifold),
          m_swapped(swapped)
    {
    }
    // The child algorithms live in the dispatcher's memory, so they have to be destroyed and
    // handed back one by one; dropping the array alone would leak them and the manifolds they
    // hold.
    ~CFilteredListAlgorithm() override
    {
        for (int i = 0; i < m_children.size(); ++i)
            Free(i);
    }

    void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                          const btDispatcherInfo& info, btManifoldResult* result) override
    {
        // The algorithm is registered for both orders of a pair, so the list may be either body.
        // From here on the code speaks of the list and the other side and no longer of body 0 and
        // 1.
        const btCollisionObjectWrapper* listWrap = m_swapped ? body1 : body0;
        const btCollisionObjectWrapper* otherWrap = m_swapped ? body0 : body1;
        const auto* list = static_cast<const btCompoundShape*>(listWrap->getCollisionShape());
        // Cached algorithms are found by child index, which holds only while the list's make-up is
        // the same. Bullet raises the update revision when a child is added or removed, so
        // replacing one child by another is noticed although the count stays equal.
        if (m_children.size() != list->getNumChildShapes() || m_revision != list->getUpdateRevision())
        {
            for (int i = 0; i < m_children.size(); ++i)
                Free(i);
            // All remaining slots are null after the loop above, and slots added by the resize
            // start as null, so each child gets a fresh algorithm when it next takes part.
            m_children.resize(list->getNumChildShapes(), nullptr);
            m_revision = list->getUpdateRevision();
        }
        // Points kept from the step before are brought up to the bodies' present transforms before
        // any child runs; otherwise stale points of children would reach the solver.
        RefreshManifolds(result);

        btVector3 otherMin, otherMax; // in the list's frame
        otherWrap->getCollisionShape()->getAabb(
            listWrap->getWorldTransform().inverse() * otherWrap->getWorldTransform(), otherMin, otherMax);
        // These are the words inherited from outside this list. They serve for a child without its
        // own word, and since PartFilterWord climbs the wrappers, a list nested in another list
        // inherits the outer child's word.
        const uint32_t listWord = PartFilterWord(listWrap);
        const uint32_t otherWord = PartFilterWord(otherWrap);
        const auto meets = [&](int index) {
            if (!ListChildEnabled(list, index))
                return false;
            // A child's own word replaces the inherited one rather than adding to it. With an
            // inherited word of 3, a child holding 0 is tested as 3 and a child holding 5 is
            // tested as 5 alone.
            const uint32_t own = ListChildFilterWord(list, index);
            return m_world.IsCollisionEnabled(own != 0 ? own : listWord, otherWord);
        };
        // Both boxes are in the list's frame, so the child's transform within the list is enough
        // and the list's world transform is not needed.
        const auto overlaps = [&](int index) {
            btVector3 min, max;
            list->getChildShape(index)->getAabb(list->getChildTransform(index), min, max);
            return TestAabbAgainstAabb2(min, max, otherMin, otherMax);
        };

        // Children that no longer meet the other side drop their contacts.
        for (int i = 0; i < m_children.size(); ++i)
            if (m_children[i] && (!overlaps(i) || !meets(i)))
                Free(i);

        CChildCollector candidates;
        // With a tree the list's children are found by descending it; without one each child's box
        // is tested in turn. Both routes yield child indices whose boxes overlap, so only the
        // filter is left to check.
        if (const btDbvt* tree = list->getDynamicAabbTree())
            tree->collideTV(tree->m_root, btDbvtVolume::FromMM(otherMin, otherMax), candidates);
        else
            for (int i = 0; i < list->getNumChildShapes(); ++i)
                if (overlaps(i))
                    candidates.indices.push_back(i);
        // The range check keeps a tree leaf from indexing past the slots. Children run after the
        // tree walk has finished, from the collected copy of the indices.
        for (const int index : candidates.indices)
            if (index >= 0 && index < m_children.size() && meets(index))
                ProcessChild(listWrap, otherWrap, index, info, result);
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override
    {
        // A fraction of 1 tells Bullet that no impact cuts the step short on account of this pair.
        return 1.0f;
    }

    // Passes on the manifolds of children that have an algorithm at present. RefreshManifolds
    // relies on it as well as Bullet.
    void getAllContactManifolds(btManifoldArray& manifolds) override
    {
        for (int i = 0; i < m_children.size(); ++i)
            if (m_children[i])
                m_children[i]->getAllContactManifolds(manifolds);
    }

    struct CCreateFunc : btCollisionAlgorithmCreateFunc
    {
        // Dereferenced whenever an algorithm is created, so it has to be set before the first pair
        // with a list is processed; the CPhysicsWorld constructor does that.
        const CPhysicsWorld* world = nullptr;
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* a,
                                                       const btCollisionObjectWrapper* b) override
        {
            // The object is built in place in a block from the dispatcher. It is therefore never
            // deleted: its owner calls the destructor and returns the block with
            // freeCollisionAlgorithm, as Free does for the children.
            void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CFilteredListAlgorithm));
            return new (memory) CFilteredListAlgorithm(info, a, b, m_swapped, *world);
        }
    };

private:
    // Collects child indices from the list's dynamic tree, whose leaves carry the index of the
    // child in dataAsInt.
    struct CChildCollector : btDbvt::ICollide
    {
        std::vector<int> indices;
        void Process(const btDbvtNode* leaf) override { indices.push_back(leaf->dataAsInt); }
    };

    // Destroys one child's algorithm, and its contacts with it, and returns the block to the
    // dispatcher. Nulling the slot lets ProcessChild create a new one later and keeps the
    // destructor from releasing it twice.
    void Free(int index)
    {
        if (!m_children[index])
            return;
        m_children[index]->~btCollisionAlgorithm();
        m_dispatcher->freeCollisionAlgorithm(m_children[index]);
        m_children[index] = nullptr;
    }

    void RefreshManifolds(btManifoldResult* result)
    {
        btManifoldArray manifolds;
        getAllContactManifolds(manifolds);
        for (int m = 0; m < manifolds.size(); ++m)
            if (manifolds[m]->getNumContacts())
            {
                // The shared result is lent to each manifold in turn and detached afterwards, so
                // that no child's manifold is still attached to it when the next child is
                // processed.
                result->setPersistentManifold(manifolds[m]);
                result->refreshContactPoints();
                result->setPersistentManifold(nullptr);
            }
    }

    // Runs one list child against the other shape as if it were a pair of its own. The wrapper
    // made here names the list wrapper as parent and carries the child index, which is the chain
    // PartFilterWord climbs when the child is itself a list or the other side is one.
    void ProcessChild(const btCollisionObjectWrapper* listWrap, const btCollisionObjectWrapper* otherWrap,
                      int index, const btDispatcherInfo& info, btManifoldResult* result)
    {
        const auto* list = static_cast<const btCompoundShape*>(listWrap->getCollisionShape());
        const btTransform childWorld = listWrap->getWorldTransform() * list->getChildTransform(index);
        const btCollisionObjectWrapper childWrap(listWrap, list->getChildShape(index),
                                                 listWrap->getCollisionObject(), childWorld, -1, index);
        // The algorithm is kept from step to step because its manifold holds the contact points
        // and their impulses. It goes when the child stops overlapping, stops meeting the filter,
        // or the list changes.
        if (!m_children[index])
            m_children[index] = m_dispatcher->findAlgorithm(&childWrap, otherWrap, m_sharedManifold,
                                                            BT_CONTACT_POINT_ALGORITHMS);
        // The result names the child as its side while the child's pair runs.
        const bool first = result->getBody0Internal() == listWrap->getCollisionObject();
        // Kept so that it can be put back below. childWrap is a local, and the result outlives
        // this call, so leaving it in place would leave a pointer to a dead object.
        const btCollisionObjectWrapper* saved = first ? result->getBody0Wrap() : result->getBody1Wrap();
        if (first)
        {
            result->setBody0Wrap(&childWrap);
            result->setShapeIdentifiersA(-1, index);
        }
        else
        {
            result->setBody1Wrap(&childWrap);
            result->setShapeIdentifiersB(-1, index);
        }
        m_children[index]->processCollision(&childWrap, otherWrap, info, result);
        if (first)
            result->setBody0Wrap(saved);
        else
            result->setBody1Wrap(saved);
    }

    // Source of the filter decisions. A reference, so the world has to outlive the algorithms made
    // for it.
    const CPhysicsWorld& m_world;
    // The manifold Bullet passed in at creation, if there was one; it is handed on to each child
    // algorithm.
    btPersistentManifold* m_sharedManifold;
    // One slot for each list child, at the child's own index. Null means the child has no
    // algorithm and so no contacts at present.
    btAlignedObjectArray<btCollisionAlgorithm*> m_children;
    // The list revision for which m_children was last sized.
    int m_revision = 0;
    bool m_swapped;
};
// Allocated from the dispatcher's pool, whose blocks fit Bullet's own compound algorithm.
static_assert(sizeof(CFilteredListAlgorithm) <= sizeof(btCompoundCollisionAlgorithm));
} // namespace NListFilter

// A reader-writer lock that lets a waiting writer in before new readers.
struct CPhysicsWorld::SLock
{
    pthread_rwlock_t rwlock;

    SLock()
    {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        // With this kind a thread that asks for a second read lock while a writer waits would
        // block for good: the writer waits for the first lock, and the second waits for the
        // writer. CReadLock therefore counts nested reads in t_reading instead of locking again.
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&rwlock, &attributes);
        pthread_rwlockattr_destroy(&attributes);
    }
    ~SLock() { pthread_rwlock_destroy(&rwlock); }
    SLock(const SLock&) = delete;
    SLock& operator=(const SLock&) = delete;
};

namespace
{
// What a shape is to the narrow phase, for the step's figures: a list
// counts as the ground it holds, else as convex.
enum class EPairSide
{
    Convex,
    Mesh,
    HeightField,
};

// Looks into lists until it finds a child that is not convex, and that first find decides. A list
// of a box, a mesh and a height field, in that order, counts as Mesh; an empty list counts as
// Convex.
EPairSide PairSideOf(const btCollisionShape* shape, int depth = 0)
{
    // Asked before isConcave, because Bullet counts height fields and planes as concave too and
    // they would otherwise end up as Mesh.
    if (shape->getShapeType() == TERRAIN_SHAPE_PROXYTYPE || shape->getShapeType() == STATIC_PLANE_PROXYTYPE)
        return EPairSide::HeightField;
    if (shape->isConcave())
        return EPairSide::Mesh;
    EPairSide side = EPairSide::Convex;
    // Lists at depths 0 to 7 are opened; one nested at depth 8 is taken as convex, which bounds
    // the recursion.
    if (shape->isCompound() && depth < 8)
    {
        const auto* list = static_cast<const btCompoundShape*>(shape);
        for (int i = 0; i < list->getNumChildShapes() && side == EPairSide::Convex; ++i)
            side = PairSideOf(list->getChildShape(i), depth + 1);
    }
    return side;
}

} // namespace

namespace NWorldStep
{
// Bullet's dispatcher with the pairs that can never answer a contact kept
// out of the narrow phase, and the narrow-phase pairs counted on request.
class CStepDispatcher final : public btCollisionDispatcher
{
public:
    using btCollisionDispatcher::btCollisionDispatcher;
    SPhysicsStepFigures* figures = nullptr; // counts while set

    // Only a body that the solver moves can answer a contact: pairs of fixed
    // and keyframed bodies never need the narrow phase, nor pairs with a
    // ghost, whose overlaps come from the broad phase.
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override
    {
        if (a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject())
            return false;
        if (!a->hasContactResponse() || !b->hasContactResponse())
            return false;
        // Bullet's own test still applies after these: it turns down pairs in which neither object
        // is active and pairs the objects themselves rule out.
        return btCollisionDispatcher::needsCollision(a, b);
    }

    // Stands in for Bullet's near callback while figures are on: it sorts the pair into one
    // counter and then lets the default callback do the work. It is static because Bullet stores a
    // plain function pointer, and finds its counters through the dispatcher argument.
    static void CountingNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                     const btDispatcherInfo& info)
    {
        // The cast holds because SetFiguresEnabled installs this callback on a CStepDispatcher and
        // on no other dispatcher.
        auto& self = static_cast<CStepDispatcher&>(dispatcher);
        const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
        const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
        // The default callback asks needsCollision again, so asking here first keeps pairs that
        // never reach the narrow phase out of the counts.
        if (self.figures && self.needsCollision(a, b))
        {
            const EPairSide sideA = PairSideOf(a->getCollisionShape());
            const EPairSide sideB = PairSideOf(b->getCollisionShape());
            const bool convexA = sideA == EPairSide::Convex, convexB = sideB == EPairSide::Convex;
            // Each pair raises exactly one counter. A box against a list that holds a height field
            // has sides Convex and HeightField and counts under convexHeightFieldPairs; two meshes
            // fall through to otherPairs.
            if (convexA && convexB)
                ++self.figures->convexConvexPairs;
            else if ((convexA && sideB == EPairSide::HeightField) || (convexB && sideA == EPairSide::HeightField))
                ++self.figures->convexHeightFieldPairs;
            else if (convexA || convexB)
                ++self.figures->convexMeshPairs;
            else
                ++self.figures->otherPairs;
        }
        defaultNearCallback(pair, dispatcher, info);
    }
};
} // namespace NWorldStep

// The Bullet parts behind the world, held by value. Their order matters: the dispatcher takes the
// configuration's address, and the world takes those of dispatcher, broad phase and solver, so
// each has to be built before its user. Destruction runs in reverse, so the world goes while the
// parts it points to still exist.
struct CPhysicsWorld::SNative
{
    // Every broad-phase pair goes through the world's filter on the two words.
    struct CFilterWordCallback : btOverlapFilterCallback
    {
        const CPhysicsWorld* world = nullptr;

        bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
        {
            const auto* nativeA = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
            const auto* nativeB = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
            // Two bodies that neither move under the solver nor watch overlaps
            // (fixed ground, vegetation, keyframed bodies) never pair; a body
            // whose motion changes re-enters the world and pairs anew.
            if (nativeA && nativeB && IsUnmovedBody(nativeA) && IsUnmovedBody(nativeB))
                return false;
            const CPhysicsObject* a = CPhysicsObject::FromNative(nativeA);
            const CPhysicsObject* b = CPhysicsObject::FromNative(nativeB);
            // Without a CPhysicsObject on both sides there are no two words to compare, and the
            // pair is let through.
            if (!a || !b)
                return true;
            return world->IsCollisionEnabled(a->GetFilterWord(), b->GetFilterWord());
        }
        // The internal type is checked as well as the motion flags, since a ghost that is flagged
        // static still has to pair in order to see its overlaps.
        static bool IsUnmovedBody(const btCollisionObject* native)
        {
            return native->getInternalType() == btCollisionObject::CO_RIGID_BODY &&
                   native->isStaticOrKinematicObject();
        }
    };

    // Bullet's step with the contact reports where the listeners expect
    // them: new points between the narrow phase and the solver, the solved
    // manifolds and the activation changes after it.
    struct CReportingWorld : btDiscreteDynamicsWorld
    {
        // Receives the reports from inside the step. It has to be set before the first step,
        // because the overrides below use it unchecked.
        CPhysicsWorld* owner = nullptr;
        SPhysicsStepFigures* figures = nullptr; // counts while set
        using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

        // Continuous collision's points ahead of an impact: they slow the body
        // in the solver, but carry the swept sphere's centre as their position
        // and no triangle, so no contact report names them; the real contact
        // follows a step later.
        bool IsPredictive(const btPersistentManifold* manifold) const
        {
            // Compares addresses: a predictive manifold is listed by the dispatcher like any
            // other, and only its presence in this array tells it apart.
            for (int i = 0; i < m_predictiveManifolds.size(); ++i)
                if (m_predictiveManifolds[i] == manifold)
                    return true;
            return false;
        }

    protected:
        void solveConstraints(btContactSolverInfo& info) override
        {
            // Listeners may refuse points or change their friction and restitution here. The
            // solver reads the points right after, so their choices take effect in the same step.
            owner->ReportNewContactsUnlocked();
            btDiscreteDynamicsWorld::solveConstraints(info);
        }
        void internalSingleStepSimulation(btScalar dt) override
        {
            if (figures)
                ++figures->simulationSteps;
            // The base call covers collision, solving, integration and the update of sleep states.
            // The two reports after it need those results: solved impulses for the first, new
            // activation for the second.
            btDiscreteDynamicsWorld::internalSingleStepSimulation(dt);
            owner->ReportProcessedContactsUnlocked();
            owner->NoteActivationChangesUnlocked();
        }
    };

    btDefaultCollisionConfiguration configuration;
    NWorldStep::CStepDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // Lets Bullet's ghost objects be told of the pairs the broad phase adds and drops, which is
    // how they keep their overlaps.
    btGhostPairCallback ghostPairs;
    CFilterWordCallback filter;
    // Two creators, since a list can come first or second in a pair; the constructor marks
    // listSecond as swapped.
    NListFilter::CFilteredListAlgorithm::CCreateFunc listFirst;
    NListFilter::CFilteredListAlgorithm::CCreateFunc listSecond;
    CReportingWorld world{&dispatcher, &broadphase, &solver, &configuration};
    // Takes Bullet's stock box-triangle creator as the configuration returns it, together with the
    // world's dispatch settings, so it has to be declared after both configuration and world.
    CBoxTriangleCreateFunc boxTriangle{
        configuration.getCollisionAlgorithmCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE),
        &world.getDispatchInfo()};
    // A member so that its storage is reused from manifold to manifold and step to step.
    std::vector<SPhysicsContact> processed; // scratch of the stepping thread
    bool figuresOn = false;
    // Written by the dispatcher and the reporting world through their figures pointers. Readers
    // get lastFigures, which is replaced as a whole after the step.
    SPhysicsStepFigures figures; // the step's own, while it runs
    SPhysicsStepFigures lastFigures;
};

// Builds the Bullet world and hooks this object into it: the pair filter, the reporting world and
// both list creators keep a raw pointer to this object, so they work only as long as it stays at
// its address.
CPhysicsWorld::CPhysicsWorld(const SPhysicsWorldSettings& settings)
    : m_settings(settings), m_native(std::make_unique<SNative>()), m_lock(std::make_unique<SLock>())
{
    btDiscreteDynamicsWorld& world = m_native->world;
    world.setGravity(ToBullet(settings.gravity));
    world.getSolverInfo().m_numIterations = settings.solverIterations;
    // Boxes are refreshed for objects that move in the step; whatever moves a
    // fixed or sleeping object refreshes its box itself.
    world.setForceUpdateAllAabbs(false);
    // Moving bodies stay out of fixed ground however small and fast: boxes
    // meet ground triangles by separating axes, and a swept body stops at
    // the ground once it would sink in by more than a millimetre (Bullet's
    // 4 cm let a clay pass whole).
    world.getDispatchInfo().m_enableSatConvex = true;
    world.getDispatchInfo().m_allowedCcdPenetration = 0.001f;
    m_native->filter.world = this;
    m_native->world.owner = this;
    btOverlappingPairCache* pairs = world.getPairCache();
    // With a filter callback in place, Bullet asks it in place of its own group and mask test, so
    // the filter words decide which pairs form.
    pairs->setOverlapFilterCallback(&m_native->filter);
    pairs->setInternalGhostPairCallback(&m_native->ghostPairs);
    // Every pair with a list goes through the child filter.
    m_native->listFirst.world = this;
    m_native->listSecond.world = this;
    m_native->listSecond.m_swapped = true;
    // Covers each shape type in both orders. A pair of two lists goes to listFirst, which opens
    // the first list; each of its children then meets the second list as a pair of its own and
    // comes back through listSecond, or listFirst when that child is a list too. Both lists' child
    // words are thus applied.
    for (int type = 0; type < MAX_BROADPHASE_COLLISION_TYPES; ++type)
    {
        m_native->dispatcher.registerCollisionCreateFunc(COMPOUND_SHAPE_PROXYTYPE, type,
                                                         &m_native->listFirst);
        if (type != COMPOUND_SHAPE_PROXYTYPE)
            m_native->dispatcher.registerCollisionCreateFunc(type, COMPOUND_SHAPE_PROXYTYPE,
                                                             &m_native->listSecond);
    }
    // Only the order box then triangle is replaced. Bullet's algorithm for a convex shape against
    // a mesh or height field passes its triangles as the second shape.
    m_native->dispatcher.registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, TRIANGLE_SHAPE_PROXYTYPE,
                                                     &m_native->boxTriangle);
}

CPhysicsWorld::~CPhysicsWorld()
{
    // Joints go first, since Bullet's constraints refer to bodies that are about to leave. Each
    // call erases the last entry, so the loop ends when the array is empty.
    while (!m_joints.empty())
        RemoveJointUnlocked(*m_joints.back());
    for (auto& [raw, object] : m_objects)
    {
        // Bullet's removal recognises rigid bodies itself, so one call serves bodies and ghosts
        // alike.
        m_native->world.removeCollisionObject(object->GetNative());
        // Others may still hold the object by shared pointer, so its link to the dying world has
        // to be cut. Object listeners get no OnObjectRemoved on this path.
        object->m_world.store(nullptr, std::memory_order_release);
    }
}

btDiscreteDynamicsWorld* CPhysicsWorld::GetNative() const { return &m_native->world; }

// Acts on the calling thread alone, but for all worlds. A thread that sets it takes none of the
// world's locks, so something else has to keep it from running beside other users. It must not
// change while the thread holds a CReadLock, whose destructor reads the flag to decide whether to
// unlock.
void CPhysicsWorld::SetPhysicsThread(bool physicsThread) { t_physicsThread = physicsThread; }
bool CPhysicsWorld::IsPhysicsThread() { return t_physicsThread; }

// Takes one of four paths: nothing on the physics thread, a count for a nested read of the same
// world, a separate lock for a second world, and otherwise a fresh lock noted in t_reading. Only
// the third sets m_world, and the destructor relies on that to tell the paths apart.
CPhysicsWorld::CReadLock::CReadLock(const CPhysicsWorld& world)
{
    if (t_physicsThread)
        return;
    // The thread already reads this world, so counting is enough; locking again could block behind
    // a waiting writer.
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
    // The state is written after the lock is gained and starts at 1, so the matching destructor,
    // if no read was nested, brings it to 0 and unlocks.
    t_reading = {&world, 1};
}

CPhysicsWorld::CReadLock::~CReadLock()
{
    // A second world's lock belongs to this object alone and never entered t_reading, so it is
    // released without touching the count.
    if (m_world)
    {
        pthread_rwlock_unlock(&m_world->m_lock->rwlock);
        return;
    }
    if (t_physicsThread || !t_reading.world)
        return;
    // Inner locks only count down. With two nested reads the depth goes 1, 2, 1, 0, and the unlock
    // happens at 0.
    if (--t_reading.depth > 0)
        return;
    // The pointer is copied out before the state is cleared, because the unlock below still needs
    // it.
    const auto* world = static_cast<const CPhysicsWorld*>(t_reading.world);
    t_reading = {};
    pthread_rwlock_unlock(&world->m_lock->rwlock);
}

// Neither nests nor looks at t_reading: a thread that already reads or writes this world would
// wait for itself here. Code that runs under a lock, such as a ForEachObject visitor, must not
// call a method that takes this one unless the thread is the physics thread.
CPhysicsWorld::CWriteLock::CWriteLock(const CPhysicsWorld& world)
{
    if (t_physicsThread)
        return;
    m_world = &world;
    pthread_rwlock_wrlock(&world.m_lock->rwlock);
}

CPhysicsWorld::CWriteLock::~CWriteLock()
{
    // m_world stays unset when the constructor took no lock, so the release follows what was
    // really done, even though Step raises the thread flag while its lock is held.
    if (m_world)
        pthread_rwlock_unlock(&m_world->m_lock->rwlock);
}

// --- changes ------------------------------------------------------------------

bool CPhysicsWorld::QueueIfStepping(SChange change)
{
    // The stepping flag is read and the queue changed under one mutex, the same that BeginStep and
    // EndStep use. A request therefore either lands in the queue before EndStep empties it or sees
    // the flag down and is applied directly.
    std::lock_guard<std::mutex> guard(m_pendingLock);
    // False tells the caller to make the change itself. The physics thread queues regardless of
    // the flag, because it may be in the middle of walking the world's objects.
    if (!m_stepping.load(std::memory_order_acquire) && !t_physicsThread)
        return false;
    // The opposite request for the same thing cancels; a repeat is dropped.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
    {
        if (it->object != change.object)
            continue;
        // The queue holds at most one entry for an object. Add then Remove of X during a step: the
        // first queues X and sets its pending world, the second finds the entry, clears the
        // pending world and erases it, so X stays out. Remove then Add leaves X in the world in
        // the same way.
        if (it->add != change.add)
        {
            if (it->add)
                it->object->m_pendingWorld.store(nullptr, std::memory_order_release);
            m_pending.erase(it);
        }
        return true;
    }
    // Marks the object as on its way into this world until AddObjectUnlocked clears the mark or a
    // Remove cancels the request.
    if (change.object && change.add)
        change.object->m_pendingWorld.store(this, std::memory_order_release);
    m_pending.push_back(std::move(change));
    return true;
}

void CPhysicsWorld::Add(const std::shared_ptr<CPhysicsObject>& object)
{
    // A null object is ignored. When the change was queued there is nothing more to do here;
    // EndStep applies it.
    if (!object || QueueIfStepping({true, object}))
        return;
    CWriteLock lock(*this);
    AddObjectUnlocked(object);
}

void CPhysicsWorld::Remove(CPhysicsObject& object)
{
    // The queue and the removal need shared ownership: an object that no shared_ptr owns is left
    // alone. Holding the reference here also keeps the object alive when the world drops its own
    // during RemoveObjectUnlocked.
    std::shared_ptr<CPhysicsObject> held = object.weak_from_this().lock();
    if (!held || QueueIfStepping({false, held}))
        return;
    CWriteLock lock(*this);
    RemoveObjectUnlocked(object);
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

// The visitor runs under the read lock, so it may call other reading methods, which merely nest,
// but not ones that write.
void CPhysicsWorld::ForEachObject(const std::function<void(CPhysicsObject&)>& visit) const
{
    CReadLock lock(*this);
    for (const auto& [raw, object] : m_objects)
        visit(*object);
}

void CPhysicsWorld::ApplyUnlocked(const SChange& change)
{
    if (change.add)
        AddObjectUnlocked(change.object);
    else
        RemoveObjectUnlocked(*change.object);
}

void CPhysicsWorld::AddObjectUnlocked(const std::shared_ptr<CPhysicsObject>& object)
{
    // Raised for each attempt, even one that changes nothing, so an unchanged count shows that
    // nothing was added or removed, while a changed one shows only that something may have been.
    m_changeCount.fetch_add(1, std::memory_order_release);
    // An object that is already in a world, this one or another, stays where it is; only its
    // pending mark is cleared.
    if (object->GetWorld())
    {
        object->m_pendingWorld.store(nullptr, std::memory_order_release);
        return;
    }
    // Bodies go through addRigidBody, which also applies the world's gravity to them. Everything
    // else joins as a plain collision object that the solver does not move.
    if (object->GetKind() == CPhysicsObject::EKind::Body)
        m_native->world.addRigidBody(static_cast<btRigidBody*>(object->GetNative()));
    else
        m_native->world.addCollisionObject(object->GetNative(), btBroadphaseProxy::SensorTrigger,
                                           btBroadphaseProxy::AllFilter);
    // The map shares ownership, so an object lives at least as long as it is in the world.
    m_objects.emplace(object.get(), object);
    // Records the starting state, so that NoteActivationChangesUnlocked reports a later flip and
    // not the entry itself.
    object->m_wasActive = object->GetNative()->isActive();
    // Published after Bullet and the map know the object, so a reader that sees the new world
    // finds the addition done.
    object->m_world.store(this, std::memory_order_release);
    object->m_pendingWorld.store(nullptr, std::memory_order_release);
}

void CPhysicsWorld::RemoveObjectUnlocked(CPhysicsObject& object)
{
    m_changeCount.fetch_add(1, std::memory_order_release);
    auto found = m_objects.find(&object);
    // An object that is not in this world is left untouched, and its listeners hear nothing.
    if (found == m_objects.end())
        return;
    // Bullet keeps joints by body: those of a leaving body leave first.
    for (size_t i = m_joints.size(); i-- > 0;)
    {
        // Counting down matters because RemoveJointUnlocked erases the entry: only entries after
        // it move, and those have been looked at already.
        CPhysicsJoint& joint = *m_joints[i];
        if (joint.GetBodyA().get() == &object || joint.GetBodyB().get() == &object)
            RemoveJointUnlocked(joint);
    }
    if (object.GetKind() == CPhysicsObject::EKind::Body)
        m_native->world.removeRigidBody(static_cast<btRigidBody*>(object.GetNative()));
    else
        m_native->world.removeCollisionObject(object.GetNative());
    // Cleared before the listeners run, so that the object already reports no world inside
    // OnObjectRemoved.
    object.m_world.store(nullptr, std::memory_order_release);
    // Only listeners registered on the object are told, not the world's own. The object's listener
    // list is being walked, so a listener must not change it from this call.
    for (IPhysicsContactListener* listener : object.m_contactListeners)
        listener->OnObjectRemoved(object);
    m_objects.erase(found); // may drop the last reference
}

// The second argument switches off collision between the two joined bodies. The array keeps a
// plain pointer, so a joint has to be removed before it is destroyed.
void CPhysicsWorld::AddJointUnlocked(CPhysicsJoint& joint)
{
    m_native->world.addConstraint(joint.GetNative(), true);
    m_joints.push_back(&joint);
    joint.m_world.store(this, std::memory_order_release);
}

void CPhysicsWorld::RemoveJointUnlocked(CPhysicsJoint& joint)
{
    auto found = std::find(m_joints.begin(), m_joints.end(), &joint);
    // A joint that is not in this world is ignored, so a repeated removal does nothing.
    if (found == m_joints.end())
        return;
    m_native->world.removeConstraint(joint.GetNative());
    m_joints.erase(found);
    joint.m_world.store(nullptr, std::memory_order_release);
}

// Acts only on an object that has a broad-phase handle. One outside the world needs nothing, as
// its pairs are filtered afresh when it is added.
void CPhysicsWorld::RefilterUnlocked(CPhysicsObject& object)
{
    // A new proxy: pairs the new word forbids go, and pairs it allows again
    // are found by the next broadphase pass.
    if (object.GetNative()->getBroadphaseHandle())
        m_native->world.refreshBroadphaseProxy(object.GetNative());
}

// --- stepping -----------------------------------------------------------------

void CPhysicsWorld::BeginStep()
{
    // Taking the mutex lets a request that is just being decided finish first. From here until
    // EndStep, Add and Remove are queued on all threads; Step itself does not set this flag.
    std::lock_guard<std::mutex> guard(m_pendingLock);
    m_stepping.store(true, std::memory_order_release);
}

void CPhysicsWorld::Step(float dt, const std::function<void()>& beforeStep)
{
    // Has to come before the thread flag is raised: with the flag up the constructor would return
    // without locking. The destructor still unlocks, as it goes by m_world.
    CWriteLock lock(*this);
    // Kept because the caller may be a permanent physics thread, whose flag must survive the step.
    const bool wasPhysicsThread = t_physicsThread;
    t_physicsThread = true;
    // Runs with the write lock held and the flag up, so it can use the world's locking methods
    // without waiting for itself.
    if (beforeStep)
        beforeStep();
    // Cleared before the step, as the counters are only ever raised while Bullet runs.
    m_native->figures = SPhysicsStepFigures();
    // With no substeps allowed, Bullet simulates exactly dt in one go instead of cutting it into
    // fixed steps. A dt of practically zero runs no simulation at all.
    m_native->world.stepSimulation(dt, 0);
    if (m_native->figuresOn)
        GatherFiguresUnlocked();
    // Has to run while the thread flag is still up: a Remove made from here is then queued, where
    // otherwise it would wait for the write lock this thread holds.
    CheckExtentUnlocked();
    m_changeCount.fetch_add(1, std::memory_order_release);
    t_physicsThread = wasPhysicsThread;
}

// Connects or disconnects the counters. The write lock keeps the switch from falling into a
// running step, so a step is counted as a whole or not at all. With figures off, Bullet's default
// callback is back in place and pairs are not classified.
void CPhysicsWorld::SetFiguresEnabled(bool enabled)
{
    CWriteLock lock(*this);
    m_native->figuresOn = enabled;
    m_native->dispatcher.figures = enabled ? &m_native->figures : nullptr;
    m_native->world.figures = enabled ? &m_native->figures : nullptr;
    m_native->dispatcher.setNearCallback(enabled ? &NWorldStep::CStepDispatcher::CountingNearCallback
                                                 : &btCollisionDispatcher::defaultNearCallback);
    // Results from before the switch are dropped, so GetStepFigures does not go on returning them.
    m_native->lastFigures = SPhysicsStepFigures();
}

SPhysicsStepFigures CPhysicsWorld::GetStepFigures() const
{
    CReadLock lock(*this);
    return m_native->lastFigures;
}

namespace
{
// Depth in metres beyond which a contact counts as deep. Penetration is a negative distance, so
// -0.012 counts and -0.008 does not.
constexpr float kDeepContact = 0.01f;
// Steps a contact has lasted before it counts as one of a body lying there
// (half a second): a crate an animal knocks over moves below its sleeping
// thresholds, and its new contacts sink in a centimetre for a step or two.
constexpr int kRestingContactSteps = 30;

// A dynamic body on a fixed one that is asleep or slower than its sleeping
// thresholds.
bool IsRestingOnGround(const btCollisionObject* body, const btCollisionObject* ground)
{
    // The roles are fixed, body first and ground second, so callers try both orders. A keyframed
    // body does not count as ground, since isStaticObject is false for it.
    if (body->isStaticOrKinematicObject() || !ground->isStaticObject())
        return false;
    if (!body->isActive())
        return true;
    const btRigidBody* rigid = btRigidBody::upcast(body);
    // Both speeds have to be below their thresholds: a body spinning in place is not at rest.
    return rigid && rigid->getLinearVelocity().length() < rigid->getLinearSleepingThreshold() &&
           rigid->getAngularVelocity().length() < rigid->getAngularSleepingThreshold();
}
} // namespace

// Completes the step's figures from the state after it. Pair and step counters were raised while
// Bullet ran; this adds the object and contact counts and then publishes the lot.
void CPhysicsWorld::GatherFiguresUnlocked()
{
    SPhysicsStepFigures& figures = m_native->figures;
    const btCollisionObjectArray& natives = m_native->world.getCollisionObjectArray();
    for (int i = 0; i < natives.size(); ++i)
    {
        const btCollisionObject* native = natives[i];
        // The order makes the groups exclusive: ghosts, fixed, keyframed and dynamic bodies add up
        // to all objects. Sleeping bodies are a part of the dynamic ones, not a fifth group.
        if (native->getInternalType() != btCollisionObject::CO_RIGID_BODY)
            ++figures.ghosts;
        else if (native->isStaticObject())
            ++figures.fixedBodies;
        else if (native->isKinematicObject())
            ++figures.keyframedBodies;
        else
        {
            ++figures.dynamicBodies;
            if (!native->isActive())
                ++figures.sleepingBodies;
        }
    }
    btDispatcher* dispatcher = m_native->world.getDispatcher();
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i)
    {
        const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        const bool resting = (IsRestingOnGround(manifold->getBody0(), manifold->getBody1()) ||
                              IsRestingOnGround(manifold->getBody1(), manifold->getBody0()));
        for (int j = 0; j < manifold->getNumContacts(); ++j)
        {
            const btManifoldPoint& point = manifold->getContactPoint(j);
            const float distance = point.getDistance();
            // The smallest signed distance seen, so a contact at -0.03 replaces one at -0.01.
            figures.deepest = std::min(figures.deepest, distance);
            if (distance < -kDeepContact)
            {
                ++figures.deepContacts;
                // A resting body's contact at -0.02 that has lasted 45 steps raises both counters;
                // at 12 steps it raises deepContacts alone.
                if (resting && point.getLifeTime() >= kRestingContactSteps)
                    ++figures.deepRestingContacts;
            }
        }
    }
    m_native->lastFigures = figures;
}

// Finds the moving bodies that have left the world's extent after a step and hands each to the
// extent listener, or asks for its removal when there is none.
void CPhysicsWorld::CheckExtentUnlocked()
{
    // Gathered first and handled afterwards, so no outside code runs while m_objects is walked.
    // Plain pointers are enough, because removals are queued at this point and the world keeps its
    // references.
    std::vector<CPhysicsObject*> outside;
    for (const auto& [raw, object] : m_objects)
    {
        // Only bodies that are not static are checked; ghosts and fixed ground may reach past the
        // border.
        if (object->GetKind() != CPhysicsObject::EKind::Body || object->IsStatic())
            continue;
        btVector3 min, max;
        object->GetNative()->getCollisionShape()->getAabb(object->GetNative()->getWorldTransform(), min, max);
        // Crossing the border with a corner is enough here, a stricter measure than the one Shift
        // uses.
        if (!Inside(m_settings.extent, min, max))
            outside.push_back(object.get());
    }
    // Removal requests made here queue (this is the stepping thread).
    for (CPhysicsObject* object : outside)
    {
        // A listener takes the place of the removal. If it leaves the object in the world, the
        // object is reported again after each further step that finds it outside.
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
        // The flag is lowered and the queue taken under one hold of the mutex. If they were apart,
        // a request could be queued after the swap and wait until the next EndStep.
        m_stepping.store(false, std::memory_order_release);
        changes.swap(m_pending);
    }
    if (changes.empty())
        return;
    // The mutex has been released by now, so the two locks are never held together here and cannot
    // block each other.
    CWriteLock lock(*this);
    // Applied in the order they were requested.
    for (const SChange& change : changes)
        ApplyUnlocked(change);
}

// Moves all objects by delta while the extent stays put, and appends those that end up wholly
// outside to the caller's vector, which is not cleared. Nothing is removed here. With an extent of
// 0 to 100 on x and a delta of -60, a box from 50 to 58 lands at -10 to -2 and is listed; one from
// 55 to 65 lands at -5 to 5 and is not.
SPhysicsVector CPhysicsWorld::Shift(const SPhysicsVector& delta,
                                    std::vector<std::shared_ptr<CPhysicsObject>>& outside)
{
    CWriteLock lock(*this);
    for (const auto& [raw, object] : m_objects)
    {
        object->TranslateUnlocked(delta);
        // The world does not refresh the boxes of fixed and sleeping objects by itself, so each
        // box is brought up to date here; otherwise queries would search at the old places.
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
        // The leaves of Bullet's broad-phase trees hold a proxy, and the proxy's client object is
        // the collision object it stands for.
        const auto* proxy = static_cast<const btBroadphaseProxy*>(leaf->data);
        objects.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
    }
};

// Hands the hits of one object to the caller's collector. Lists are walked
// here rather than by Bullet, which names only the innermost child and knows
// no switches: a switched-off child is passed over, and a child's own word
// (the nearest on the way down) must meet the ray's.
struct CRayForwarder
{
    IPhysicsRayCollector* collector = nullptr;
    CPhysicsObject* object = nullptr;
    const CPhysicsWorld* world = nullptr;
    uint32_t filterWord = 0;
    // The fraction of the ray still of interest. It is carried from part to part and from object
    // to object, so a near hit can shorten the later tests.
    float closest = 1.0f;

    // One leaf shape's hits: the child key (-1 outside lists) and the word in force.
    struct CLeaf : btCollisionWorld::RayResultCallback
    {
        CRayForwarder* owner = nullptr;
        const btCollisionShape* leaf = nullptr;
        int key = -1;
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
        {
            // Bullet cuts the rest of this shape's test at the fraction returned, which is the one
            // the collector chose.
            m_closestHitFraction = owner->Report(result, normalInWorldSpace, leaf, key);
            return m_closestHitFraction;
        }
    };

    // Turns one Bullet hit into an SPhysicsRayHit, passes it to the collector and keeps the
    // fraction the collector returns as the new limit. A collector that returns the hit's fraction
    // narrows the search to nearer hits; one that returns 1 goes on receiving hits along the whole
    // ray.
    float Report(const btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace,
                 const btCollisionShape* leaf, int key)
    {
        SPhysicsRayHit hit;
        hit.object = object;
        const btCollisionShape* root = object->GetNative()->getCollisionShape();
        // The object's whole shape, whereas leaf is the innermost part that was hit; for an object
        // without lists the two are the same.
        hit.shape = CPhysicsShape::FromNative(root);
        hit.leaf = CPhysicsShape::FromNative(leaf);
        btVector3 normal = result.m_hitNormalLocal;
        if (!normalInWorldSpace)
            normal = object->GetNative()->getWorldTransform().getBasis() * normal;
        hit.normal = FromBullet(normal);
        hit.fraction = result.m_hitFraction;
        // Starts as the child index and gives way to a triangle number if Bullet supplies one. A
        // box that is child 2 of a list gives 2, triangle 17 of a mesh in that same place gives
        // 17, and a plain box gives -1.
        hit.shapeKey = key;
        // A plane reports its two virtual triangles; it has no keys of its own.
        if (result.m_localShapeInfo && leaf->getShapeType() != STATIC_PLANE_PROXYTYPE)
            hit.shapeKey = result.m_localShapeInfo->m_triangleIndex;
        closest = collector->AddHit(hit);
        return closest;
    }

    // Descends through nested lists and tests the leaves. The word handed down is the nearest one
    // set on the way: a leaf with 0 under a child with 7 is tested as 7, a leaf with 9 under it as
    // 9. Words are compared at the leaves only, so a word on an outer child can be overridden
    // further in.
    void Walk(const btTransform& from, const btTransform& to, const btCollisionShape* shape,
              const btTransform& placed, int key, uint32_t word)
    {
        if (!shape->isCompound())
        {
            // Zero means no child on the way had a word. The object's own word was already tested
            // in CastRay, so nothing is left to check.
            if (word != 0 && !world->IsCollisionEnabled(filterWord, word))
                return;
            const btCollisionObjectWrapper wrap(nullptr, shape, object->GetNative(), placed, -1, key);
            CLeaf leaf;
            leaf.owner = this;
            leaf.leaf = shape;
            leaf.key = key;
            // Begins at the limit reached so far, so hits beyond it are dropped inside Bullet.
            leaf.m_closestHitFraction = closest;
            btCollisionWorld::rayTestSingleInternal(from, to, &wrap, leaf);
            return;
        }
        const auto* list = static_cast<const btCompoundShape*>(shape);
        const btTransform toList = placed.inverse();
        CChildIndices children;
        // The tree's boxes are in the list's frame, so both ends of the ray are taken there.
        // Without a usable tree all children are tried.
        if (const btDbvt* tree = list->getDynamicAabbTree(); tree && tree->m_root)
            btDbvt::rayTest(tree->m_root, toList * from.getOrigin(), toList * to.getOrigin(), children);
        else
            for (int i = 0; i < list->getNumChildShapes(); ++i)
                children.indices.push_back(i);
        for (const int index : children.indices)
        {
            if (index < 0 || index >= list->getNumChildShapes() || !ListChildEnabled(list, index))
                continue;
            const uint32_t own = ListChildFilterWord(list, index);
            Walk(from, to, list->getChildShape(index), placed * list->getChildTransform(index), index,
                 own != 0 ? own : word);
        }
    }

private:
    struct CChildIndices : btDbvt::ICollide
    {
        std::vector<int> indices;
        void Process(const btDbvtNode* leaf) override { indices.push_back(leaf->dataAsInt); }
    };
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
    // Overrides the base method, which would store the point in a manifold. Queries have none and
    // keep just the smallest signed distance, so deeper penetration wins.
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
    // Declared ahead of the dispatcher, which is built from its address.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
};

SThreadDispatcher& ThreadDispatcher()
{
    // Made on the thread's first query and kept until the thread ends. It has Bullet's stock
    // configuration, without the world's list filter, so queries that need child words and
    // switches open the lists through ForEachQueryPart.
    thread_local SThreadDispatcher own;
    return own;
}

bool IsFinite(const SPhysicsVector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Hands visit(leaf shape, its world transform) every part of an object that
// a query within [min, max] meets, walking lists as rays do: a switched-off
// child is passed over, and a child's own word (the nearest on the way down)
// must meet the query's when words are checked.
template <class TVisit>
void ForEachQueryPart(const CPhysicsWorld& world, const btCollisionShape* shape, const btTransform& placed,
                      const btVector3& min, const btVector3& max, uint32_t queryWord, bool checkWords,
                      uint32_t word, TVisit&& visit)
{
    if (!shape->isCompound())
    {
        // As for rays, a word of 0 means that no child set one and the object's word, tested by
        // the caller, stands.
        if (checkWords && word != 0 && !world.IsCollisionEnabled(queryWord, word))
            return;
        visit(shape, placed);
        return;
    }
    const auto* list = static_cast<const btCompoundShape*>(shape);
    for (int index = 0; index < list->getNumChildShapes(); ++index)
    {
        if (!ListChildEnabled(list, index))
            continue;
        const btTransform childPlaced = placed * list->getChildTransform(index);
        btVector3 childMin, childMax;
        list->getChildShape(index)->getAabb(childPlaced, childMin, childMax);
        // Children are sorted out by their world boxes before anything costlier. The outermost
        // shape gets no such test here; its object was already picked by the broad phase or named
        // by the caller.
        if (!TestAabbAgainstAabb2(childMin, childMax, min, max))
            continue;
        const uint32_t own = ListChildFilterWord(list, index);
        // visit is passed on as the same object at each depth, so what it gathers covers the whole
        // shape.
        ForEachQueryPart(world, list->getChildShape(index), childPlaced, min, max, queryWord, checkWords,
                         own != 0 ? own : word, visit);
    }
}
} // namespace

void CPhysicsWorld::CastRay(const SPhysicsVector& from, const SPhysicsVector& to, uint32_t filterWord,
                            IPhysicsRayCollector& collector) const
{
    const btVector3 rayFrom = ToBullet(from), rayTo = ToBullet(to);
    // A non-finite or zero-length ray returns without a call to the collector; the division by the
    // length below depends on that.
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
    // Bullet's broad phase keeps two trees, one for objects moved lately and one for those at
    // rest, and both have to be searched. Empty trees have no root.
    for (const btDbvt& tree : m_native->broadphase.m_sets)
        if (tree.m_root)
            tree.rayTestInternal(tree.m_root, rayFrom, rayTo, inverse, signs, length, btVector3(0, 0, 0),
                                 btVector3(0, 0, 0), stack, candidates);

    const btTransform fromTransform(btQuaternion::getIdentity(), rayFrom);
    const btTransform toTransform(btQuaternion::getIdentity(), rayTo);
    // One forwarder serves all objects, so the limit set by a hit on one also holds for the next.
    // Candidates come in tree order, not by distance, so hits do not arrive nearest first.
    CRayForwarder forward;
    forward.collector = &collector;
    forward.world = this;
    forward.filterWord = filterWord;
    for (btCollisionObject* native : candidates.objects)
    {
        CPhysicsObject* object = CPhysicsObject::FromNative(native);
        // The object's own word has to meet the ray's before any child is looked at. Contact
        // response is not asked for, so ghosts can be hit too, unlike in CastShape.
        if (!object || !IsCollisionEnabled(filterWord, object->GetFilterWord()))
            continue;
        forward.object = object;
        forward.Walk(fromTransform, toTransform, native->getCollisionShape(), native->getWorldTransform(), -1,
                     0);
    }
}
} // namespace NPlatform

namespace NPlatform
{
namespace
{
// Keeps the closest hit, as Bullet's own sweep does.
struct CClosestCast : IPhysicsCastCollector
{
    bool found = false;
    float fraction = 1.0f;
    void AddHit(const SPhysicsCastHit& hit) override
    {
        // On equal fractions the first hit stays.
        if (found && hit.fraction >= fraction)
            return;
        found = true;
        fraction = hit.fraction;
    }
};
} // namespace

// For callers that need only a yes or no on the sweep. Overlaps at the start are still gathered in
// startContacts, but they do not make the answer true.
bool CPhysicsWorld::CollideSphere(const SPhysicsVector& from, const SPhysicsVector& to, float radius,
                                  uint32_t filterWord, float allowedPenetration,
                                  std::vector<SPhysicsStartContact>& startContacts) const
{
    CClosestCast closest;
    CollideSphere(from, to, radius, filterWord, allowedPenetration, startContacts, closest);
    return closest.found;
}

// Answers two questions in one pass: which objects the sphere overlaps where it starts, with the
// deepest distance for each, and which it meets on its way, with the nearest hit for each. The
// return value speaks for the second alone.
bool CPhysicsWorld::CollideSphere(const SPhysicsVector& from, const SPhysicsVector& to, float radius,
                                  uint32_t filterWord, float allowedPenetration,
                                  std::vector<SPhysicsStartContact>& startContacts,
                                  IPhysicsCastCollector& castCollector, const CPhysicsObject* ignore) const
{
    // Written as a negation so that a NaN radius is refused along with zero and negative ones.
    if (!IsFinite(from) || !IsFinite(to) || !(radius > 0.0f))
        return false;
    btSphereShape sphere(radius);
    const btTransform fromTransform(btQuaternion::getIdentity(), ToBullet(from));
    const btTransform toTransform(btQuaternion::getIdentity(), ToBullet(to));
    btVector3 startMin, startMax, endMin, endMax;
    sphere.getAabb(fromTransform, startMin, startMax);
    sphere.getAabb(toTransform, endMin, endMax);
    // The union of the boxes at both ends, which holds the whole path because the sphere moves in
    // a straight line.
    btVector3 sweptMin = startMin, sweptMax = startMax;
    sweptMin.setMin(endMin);
    sweptMax.setMax(endMax);

    CReadLock lock(*this);
    CBoxCandidates candidates;
    const btDbvtVolume volume = btDbvtVolume::FromMM(sweptMin, sweptMax);
    for (const btDbvt& tree : m_native->broadphase.m_sets)
        tree.collideTV(tree.m_root, volume, candidates);

    btCollisionDispatcher& dispatcher = ThreadDispatcher().dispatcher;
    // Bullet's wrappers need a collision object on each side, so the sphere gets a temporary one
    // that never enters the world.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(fromTransform);
    const btCollisionObjectWrapper probeWrap(nullptr, &sphere, &probe, fromTransform, -1, -1);
    // With both ends equal there is no motion to sweep, and only the start contacts are gathered.
    const bool sweeps = from.x != to.x || from.y != to.y || from.z != to.z;
    bool offered = false;
    for (btCollisionObject* native : candidates.objects)
    {
        CPhysicsObject* object = CPhysicsObject::FromNative(native);
        if (!object || object == ignore || !IsCollisionEnabled(filterWord, object->GetFilterWord()))
            continue;
        // The deepest start point and the nearest hit over the parts met.
        bool started = false;
        float startDistance = 0.0f;
        // One callback for each object, shared by its parts: it remembers the closest fraction, so
        // a later part counts only if it is hit earlier on the path.
        btCollisionWorld::ClosestConvexResultCallback sweep(fromTransform.getOrigin(),
                                                            toTransform.getOrigin());
        const auto visit = [&](const btCollisionShape* part, const btTransform& placed) {
            btVector3 partMin, partMax;
            part->getAabb(placed, partMin, partMax);
            // The swept box may meet parts that lie further along the path, so the overlap test at
            // the start is limited to parts near the starting sphere.
            if (TestAabbAgainstAabb2(startMin, startMax, partMin, partMax))
            {
                const btCollisionObjectWrapper partWrap(nullptr, part, native, placed, -1, -1);
                if (btCollisionAlgorithm* algorithm =
                        dispatcher.findAlgorithm(&probeWrap, &partWrap, nullptr, BT_CLOSEST_POINT_ALGORITHMS))
                {
                    CDeepestPoint point(&probeWrap, &partWrap);
                    btDispatcherInfo info;
                    algorithm->processCollision(&probeWrap, &partWrap, info, &point);
                    // The algorithm lives in the thread's dispatcher, so it is destroyed by hand
                    // and its block returned, as for the list's children.
                    algorithm->~btCollisionAlgorithm();
                    dispatcher.freeCollisionAlgorithm(algorithm);
                    // Keeps one figure for the object: parts at -0.01, -0.04 and -0.02 yield a
                    // single start contact of -0.04.
                    if (point.found && (!started || point.distance < startDistance))
                    {
                        started = true;
                        startDistance = point.distance;
                    }
                }
            }
            if (sweeps)
                btCollisionWorld::objectQuerySingle(&sphere, fromTransform, toTransform, native, part, placed,
                                                    sweep, allowedPenetration);
        };
        ForEachQueryPart(*this, native->getCollisionShape(), native->getWorldTransform(), sweptMin, sweptMax,
                         filterWord, true, 0, visit);
        // Added before the sweep result is looked at, so an object touched only at the start is
        // still listed.
        if (started)
            startContacts.push_back({object, startDistance});
        if (!sweep.hasHit())
            continue;
        offered = true;
        castCollector.AddHit({object, FromBullet(sweep.m_hitPointWorld), FromBullet(sweep.m_hitNormalWorld),
                              sweep.m_closestHitFraction});
    }
    return offered;
}
} // namespace NPlatform

// --- contact reports ------------------------------------------------------------

namespace NPlatform
{
namespace
{
// A point's mix of friction and restitution lives in its persistent user
// word, which Bullet keeps while it refreshes the point: bit 0 marks a point
// already reported, bits 1-31 the restitution in 1/65536, bits 32-63 the
// friction's float bits.
static_assert(sizeof(void*) == 8, "the contact mix is packed into a 64-bit user word");

// Packs the mix so that it fits the point's one user pointer. Friction 0.5 has the bits
// 0x3F000000; restitution 0.25 becomes 16384, which shifted by one is 0x8000; with bit 0 set the
// word is 0x3F00000000008001. Bit 0 also keeps the word from being null when both values are zero,
// as null means "not reported yet".
void* PackContactMix(float friction, float restitution)
{
    uint32_t frictionBits = 0;
    std::memcpy(&frictionBits, &friction, sizeof frictionBits);
    // Negative restitution becomes 0. The upper limit times 65536 is 2147418112, which still fits
    // the 31 bits set aside.
    const float clamped = std::clamp(restitution, 0.0f, 32767.0f);
    const auto restitutionBits = static_cast<uint32_t>(std::lround(clamped * 65536.0f)) & 0x7fffffffu;
    const uint64_t word = (uint64_t{frictionBits} << 32) | (uint64_t{restitutionBits} << 1) | 1u;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(word));
}

// Unpacks the word back into the point. Bullet may work out fresh combined values when it renews a
// point, so this is repeated each step to keep the listeners' choice.
void ApplyContactMix(btManifoldPoint& point)
{
    const auto word = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(point.m_userPersistentData));
    const auto frictionBits = static_cast<uint32_t>(word >> 32);
    float friction = 0.0f;
    std::memcpy(&friction, &frictionBits, sizeof friction);
    point.m_combinedFriction = friction;
    point.m_combinedRestitution = static_cast<float>((word >> 1) & 0x7fffffffu) / 65536.0f;
}

SPhysicsContact ContactOf(CPhysicsObject* a, CPhysicsObject* b, const btManifoldPoint& point)
{
    SPhysicsContact contact;
    contact.a = a;
    contact.b = b;
    // Position and normal are both taken on b, and the normal points from b towards a.
    contact.position = FromBullet(point.getPositionWorldOnB());
    contact.normal = FromBullet(point.m_normalWorldOnB);
    contact.distance = point.getDistance();
    // Holds the solver's result only once the solver has run, so it says something in
    // OnContactsProcessed but not yet in OnContactAdded for a new point.
    contact.impulse = point.getAppliedImpulse();
    return contact;
}

// True only when both objects answer contacts and both have a CPhysicsObject behind them. The
// report methods use those pointers unchecked after this test.
bool TakesPart(const btCollisionObject* a, const btCollisionObject* b)
{
    return a->hasContactResponse() && b->hasContactResponse() && CPhysicsObject::FromNative(a) &&
           CPhysicsObject::FromNative(b);
}
} // namespace

void CPhysicsWorld::AddContactListener(IPhysicsContactListener* listener)
{
    CWriteLock lock(*this);
    // Null and repeated registrations are ignored, so a listener is called once for the world.
    if (listener &&
        std::find(m_contactListeners.begin(), m_contactListeners.end(), listener) == m_contactListeners.end())
        m_contactListeners.push_back(listener);
}

void CPhysicsWorld::RemoveContactListener(IPhysicsContactListener* listener)
{
    CWriteLock lock(*this);
    m_contactListeners.erase(std::remove(m_contactListeners.begin(), m_contactListeners.end(), listener),
                             m_contactListeners.end());
}

void CPhysicsWorld::AddContactListener(CPhysicsObject& object, IPhysicsContactListener* listener)
{
    CWriteLock lock(*this);
    // Unlike the world's list, this one takes repeats: a listener added twice is called twice, and
    // one RemoveContactListener call clears all its entries.
    if (listener)
        object.m_contactListeners.push_back(listener);
}

void CPhysicsWorld::RemoveContactListener(CPhysicsObject& object, IPhysicsContactListener* listener)
{
    CWriteLock lock(*this);
    auto& list = object.m_contactListeners;
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

// Offers each new contact point to the listeners before the solver sees it and stores the friction
// and restitution they settle on. Points reported earlier are not offered again; they just get
// their stored mix back.
void CPhysicsWorld::ReportNewContactsUnlocked()
{
    std::vector<IPhysicsContactListener*> listeners;
    btDispatcher* dispatcher = m_native->world.getDispatcher();
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i)
    {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        if (!TakesPart(manifold->getBody0(), manifold->getBody1()) || m_native->world.IsPredictive(manifold))
            continue;
        CPhysicsObject* a = CPhysicsObject::FromNative(manifold->getBody0());
        CPhysicsObject* b = CPhysicsObject::FromNative(manifold->getBody1());
        // Rebuilt for each manifold as the world's listeners, then those of a, then those of b. A
        // listener registered on both objects appears twice.
        listeners = m_contactListeners;
        for (CPhysicsObject* side : {a, b})
            listeners.insert(listeners.end(), side->m_contactListeners.begin(),
                             side->m_contactListeners.end());
        // Backwards: a dropped point takes the place of the last one, already seen.
        for (int j = manifold->getNumContacts() - 1; j >= 0; --j)
        {
            btManifoldPoint& point = manifold->getContactPoint(j);
            // A set user word marks a point that was accepted in an earlier step.
            if (point.m_userPersistentData)
            {
                ApplyContactMix(point);
                continue;
            }
            const SPhysicsContact contact = ContactOf(a, b, point);
            // Working copies that run through the listeners in turn, so each one sees the values
            // left by those before it.
            float friction = point.m_combinedFriction, restitution = point.m_combinedRestitution;
            // The first refusal ends the round, and later listeners are not asked. Without
            // listeners the point is kept with Bullet's own mix.
            const bool kept =
                std::all_of(listeners.begin(), listeners.end(), [&](IPhysicsContactListener* l) {
                    return l->OnContactAdded(contact, friction, restitution);
                });
            if (!kept)
            {
                // The solver never sees the refused point. If the bodies still touch there in the
                // next step, Bullet makes a new point without a user word, and the listeners are
                // asked again.
                manifold->removeContactPoint(j);
                continue;
            }
            point.m_userPersistentData = PackContactMix(friction, restitution);
            // Written back from the packed word at once, so that the first step uses the same
            // rounded restitution as the later ones.
            ApplyContactMix(point);
            // Sent once all have accepted, with the final values. A listener that accepted a point
            // which another refused gets no confirmation.
            for (IPhysicsContactListener* listener : listeners)
                listener->OnContactConfirmed(contact, point.m_combinedFriction, point.m_combinedRestitution);
        }
    }
}

// Reports the solved contacts, one call per manifold and listener, with all the manifold's points,
// old and new alike. It runs after the solver, so the impulses are those of this step.
void CPhysicsWorld::ReportProcessedContactsUnlocked()
{
    btDispatcher* dispatcher = m_native->world.getDispatcher();
    std::vector<SPhysicsContact>& points = m_native->processed;
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i)
    {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0 || !TakesPart(manifold->getBody0(), manifold->getBody1()) ||
            m_native->world.IsPredictive(manifold))
            continue;
        CPhysicsObject* a = CPhysicsObject::FromNative(manifold->getBody0());
        CPhysicsObject* b = CPhysicsObject::FromNative(manifold->getBody1());
        points.clear();
        for (int j = 0; j < manifold->getNumContacts(); ++j)
            points.push_back(ContactOf(a, b, manifold->getContactPoint(j)));
        const int count = static_cast<int>(points.size());
        // The points lie in a scratch vector that the next manifold overwrites, so a listener has
        // to copy what it wants to keep. The listener lists are walked directly here and must not
        // be changed from the call.
        for (IPhysicsContactListener* listener : m_contactListeners)
            listener->OnContactsProcessed(points.data(), count);
        for (CPhysicsObject* side : {a, b})
            for (IPhysicsContactListener* listener : side->m_contactListeners)
                listener->OnContactsProcessed(points.data(), count);
    }
}

void CPhysicsWorld::NoteActivationChangesUnlocked()
{
    // Bullet's own array keeps the order of addition, so reports come in a
    // fixed order.
    const btCollisionObjectArray& natives = m_native->world.getCollisionObjectArray();
    for (int i = 0; i < natives.size(); ++i)
    {
        const btCollisionObject* native = natives[i];
        CPhysicsObject* object = CPhysicsObject::FromNative(native);
        // Fixed and keyframed bodies and ghosts are left out, since the solver does not put them
        // to sleep or wake them.
        if (!object || object->GetKind() != CPhysicsObject::EKind::Body ||
            native->isStaticOrKinematicObject())
            continue;
        const bool active = native->isActive();
        if (active == object->m_wasActive)
            continue;
        object->m_wasActive = active;
        // The entry shares ownership, so the object is still there for whoever takes the changes,
        // even if it has left the world by then. Entries pile up over the steps: a body that wakes
        // and sleeps again has two, in that order.
        if (std::shared_ptr<CPhysicsObject> held = object->weak_from_this().lock())
            m_activationChanges.push_back({std::move(held), active});
    }
}

std::vector<SPhysicsActivationChange> CPhysicsWorld::TakeActivationChanges()
{
    CWriteLock lock(*this);
    std::vector<SPhysicsActivationChange> changes;
    // Hands the whole list over and leaves an empty one behind, so each change is delivered once.
    // That alters the world, hence the write lock.
    changes.swap(m_activationChanges);
    return changes;
}
} // namespace NPlatform

// --- closest point --------------------------------------------------------------

namespace NPlatform
{
namespace
{
// The nearest point Bullet reports for one pair, on the second object.
struct CNearestPoint : btManifoldResult
{
    bool found = false;
    float distance = 0.0f;
    btVector3 point{0, 0, 0};
    CNearestPoint(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b)
        : btManifoldResult(a, b)
    {
    }
    // The probe is always the first object of the pair, so pointOnB lies on the part being asked
    // about. On equal distances the first point stays.
    void addContactPoint(const btVector3&, const btVector3& pointOnB, btScalar depth) override
    {
        if (found && depth >= distance)
            return;
        found = true;
        distance = depth;
        point = pointOnB;
    }
};
} // namespace

// Finds the point of the object nearest to a sphere around the given point by asking Bullet part
// by part. Distance is measured from the sphere's surface: with radius 0.5 and maxDistance 2, a
// surface 1.7 from the point is 1.2 away and is accepted, one at 2.6 is 2.1 away and is not. out
// is written only when something is found.
bool CPhysicsWorld::GetClosestPoint(const CPhysicsObject& object, const SPhysicsVector& point, float radius,
                                    float maxDistance, SPhysicsVector& out) const
{
    if (!IsFinite(point) || !(radius > 0.0f))
        return false;
    btSphereShape sphere(radius);
    const btTransform at(btQuaternion::getIdentity(), ToBullet(point));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(at);
    const btCollisionObjectWrapper probeWrap(nullptr, &sphere, &probe, at, -1, -1);

    CReadLock lock(*this);
    const btCollisionObject* native = object.GetNative();
    btCollisionDispatcher& dispatcher = ThreadDispatcher().dispatcher;
    // Half the size of the search box. A zero or negative maxDistance does not shrink it below the
    // sphere itself.
    const float reach = maxDistance > 0.0f ? radius + maxDistance : radius;
    const btVector3 widen(reach, reach, reach);
    bool found = false;
    float best = 0.0f;
    // Filter words are not checked, since the caller has named the object; switched-off children
    // are still passed over.
    ForEachQueryPart(*this, native->getCollisionShape(), native->getWorldTransform(), at.getOrigin() - widen,
                     at.getOrigin() + widen, 0, false, 0,
                     [&](const btCollisionShape* part, const btTransform& placed) {
                         const btCollisionObjectWrapper partWrap(nullptr, part, native, placed, -1, -1);
                         btCollisionAlgorithm* algorithm = dispatcher.findAlgorithm(
                             &probeWrap, &partWrap, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
                         if (!algorithm)
                             return;
                         CNearestPoint nearest(&probeWrap, &partWrap);
                         // Without this Bullet would not report points across a gap; it sets how
                         // far apart the two shapes may be.
                         nearest.m_closestPointDistanceThreshold = maxDistance;
                         btDispatcherInfo info;
                         algorithm->processCollision(&probeWrap, &partWrap, info, &nearest);
                         algorithm->~btCollisionAlgorithm();
                         dispatcher.freeCollisionAlgorithm(algorithm);
                         if (!nearest.found || nearest.distance > maxDistance || (found && nearest.distance >= best))
                             return;
                         found = true;
                         best = nearest.distance;
                         out = FromBullet(nearest.point);
                     });
    return found;
}
} // namespace NPlatform

namespace NPlatform
{
namespace
{
// GJK asks for a depth only when the shapes' cores overlap: for a yes or no
// that is already the answer, and the depth search is skipped.
struct CCoresOverlap : btConvexPenetrationDepthSolver
{
    bool seen = false;
    bool calcPenDepth(btSimplexSolverInterface&, const btConvexShape*, const btConvexShape*, const btTransform&,
                      const btTransform&, btVector3&, btVector3&, btVector3&, btIDebugDraw*) override
    {
        seen = true;
        // Reports that no depth was found, so GJK adds no contact for the overlap. The seen flag
        // alone carries the answer.
        return false;
    }
};

// Receives GJK's result directly, without a manifold, and keeps the smallest signed distance.
struct CNearestDistance : btDiscreteCollisionDetectorInterface::Result
{
    bool found = false;
    btScalar distance = 0.0f;
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override
    {
        if (!found || depth < distance)
            distance = depth;
        found = true;
    }
};
} // namespace

// A yes or no on whether two objects overlap. Shapes that merely touch, at a distance of exactly
// 0, do not count.
bool CPhysicsWorld::Penetrates(const CPhysicsObject& a, const CPhysicsObject& b) const
{
    CReadLock lock(*this);
    const btCollisionObject* nativeA = a.GetNative();
    const btCollisionObject* nativeB = b.GetNative();
    const btCollisionShape* shapeA = nativeA->getCollisionShape();
    const btCollisionShape* shapeB = nativeB->getCollisionShape();
    // Two convex shapes go straight to GJK, with no algorithm to allocate; pairs with a mesh,
    // height field or list take Bullet's general path below.
    if (shapeA->isConvex() && shapeB->isConvex())
    {
        btVoronoiSimplexSolver simplex;
        CCoresOverlap cores;
        btGjkPairDetector gjk(static_cast<const btConvexShape*>(shapeA), static_cast<const btConvexShape*>(shapeB),
                              &simplex, &cores);
        btGjkPairDetector::ClosestPointInput input;
        input.m_transformA = nativeA->getWorldTransform();
        input.m_transformB = nativeB->getWorldTransform();
        CNearestDistance nearest;
        gjk.getClosestPoints(input, nearest, nullptr);
        // Overlap shows in two ways. When the shapes pass into each other only by their margins,
        // GJK reports a negative distance; when the cores inside the margins overlap, it asks for
        // a depth and cores.seen is set.
        return cores.seen || (nearest.found && nearest.distance < 0.0f);
    }
    const btCollisionObjectWrapper wrapA(nullptr, nativeA->getCollisionShape(), nativeA,
                                         nativeA->getWorldTransform(), -1, -1);
    const btCollisionObjectWrapper wrapB(nullptr, nativeB->getCollisionShape(), nativeB,
                                         nativeB->getWorldTransform(), -1, -1);
    btCollisionDispatcher& dispatcher = ThreadDispatcher().dispatcher;
    btCollisionAlgorithm* algorithm =
        dispatcher.findAlgorithm(&wrapA, &wrapB, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
    if (!algorithm)
        return false;
    CDeepestPoint deepest(&wrapA, &wrapB);
    btDispatcherInfo info;
    algorithm->processCollision(&wrapA, &wrapB, info, &deepest);
    algorithm->~btCollisionAlgorithm();
    dispatcher.freeCollisionAlgorithm(algorithm);
    return deepest.found && deepest.distance < 0.0f;
}
} // namespace NPlatform

namespace NPlatform
{
namespace
{
// Every point Bullet reports for one pair, as contacts of the probe.
struct CAllPoints : btManifoldResult
{
    CPhysicsObject* object = nullptr;
    float maxDistance = 0.0f;
    std::vector<SPhysicsContact>* out = nullptr;
    CAllPoints(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b) : btManifoldResult(a, b)
    {
    }
    void addContactPoint(const btVector3& normalOnB, const btVector3& pointOnB, btScalar depth) override
    {
        // Bullet may report points further off than was asked for, so the reach is enforced here.
        if (depth > maxDistance)
            return;
        // Only b is filled in, as the probe is no object of the world. Side a and the impulse keep
        // their defaults.
        SPhysicsContact contact;
        contact.b = object;
        contact.position = FromBullet(pointOnB);
        contact.normal = FromBullet(normalOnB);
        contact.distance = depth;
        out->push_back(contact);
    }
};

// Bullet's own answer for one part: every point its closest-points
// algorithm reports.
void CollectBulletPoints(btCollisionDispatcher& dispatcher, const btCollisionObjectWrapper& probeWrap,
                         const btCollisionObjectWrapper& partWrap, CPhysicsObject* object, float maxDistance,
                         std::vector<SPhysicsContact>& out)
{
    btCollisionAlgorithm* algorithm =
        dispatcher.findAlgorithm(&probeWrap, &partWrap, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
    if (!algorithm)
        return;
    CAllPoints points(&probeWrap, &partWrap);
    points.object = object;
    points.maxDistance = maxDistance;
    points.out = &out;
    // Widens Bullet's own search to the reach; CAllPoints then applies the same limit to what
    // comes back.
    points.m_closestPointDistanceThreshold = maxDistance;
    btDispatcherInfo info;
    algorithm->processCollision(&probeWrap, &partWrap, info, &points);
    algorithm->~btCollisionAlgorithm();
    dispatcher.freeCollisionAlgorithm(algorithm);
}

// The capsule a shape is, if it is one: two equal spheres' hull, scaled alike
// on every axis (the characters' shape).
bool CapsuleCoreOf(const btCollisionShape* shape, SCapsuleCore& out)
{
    if (shape->getShapeType() != MULTI_SPHERE_SHAPE_PROXYTYPE)
        return false;
    const auto* spheres = static_cast<const btMultiSphereShape*>(shape);
    const btVector3& scale = spheres->getLocalScaling();
    // Equal radii and an equal, positive scale are required exactly, as otherwise the hull is no
    // capsule. The negated comparison refuses a NaN scale too. out is left untouched on failure.
    if (spheres->getSphereCount() != 2 || spheres->getSphereRadius(0) != spheres->getSphereRadius(1) ||
        scale.x() != scale.y() || scale.x() != scale.z() || !(scale.x() > 0))
        return false;
    // Positions and radius are taken to the scaled size: centres at 0.5 and -0.5 with radius 0.3
    // and scale 2 give 1, -1 and 0.6.
    out.a = spheres->getSpherePosition(0) * scale;
    out.b = spheres->getSpherePosition(1) * scale;
    out.radius = spheres->getSphereRadius(0) * scale.x();
    out.margin = spheres->getMargin();
    return true;
}

SCapsuleCore CapsuleIn(const SCapsuleCore& core, const btTransform& transform)
{
    // Only the two end points move. Radius and margin carry over unchanged, which is right for
    // transforms that rotate and shift without scaling.
    SCapsuleCore placed = core;
    placed.a = transform(core.a);
    placed.b = transform(core.b);
    return placed;
}

// A capsule's contacts with a height field, triangle by triangle as Bullet's
// convex-against-concave algorithm visits them (the same box, the same
// order), each in closed form; where the capsule's core comes too near a
// triangle, Bullet's own algorithm answers for that triangle.
struct CCapsuleGroundContacts final : btTriangleCallback
{
    SCapsuleCore capsule; // in the height field's frame
    // In the height field's frame as well, and already widened by the margin and the reach when
    // CollectContacts fills it in.
    btVector3 aabbMin, aabbMax;
    btScalar triangleMargin = 0;
    // Takes the height field's frame to the world; closed-form results pass through it before they
    // are stored.
    btTransform placed;
    const btCollisionObjectWrapper* probeWrap = nullptr;
    const btCollisionObjectWrapper* partWrap = nullptr;
    btCollisionDispatcher* dispatcher = nullptr;
    CPhysicsObject* object = nullptr;
    float maxDistance = 0;
    std::vector<SPhysicsContact>* out = nullptr;

    void processTriangle(btVector3* triangle, int partId, int triangleIndex) override
    {
        // The height field hands over triangles cell by cell, so some lie outside the box and are
        // dropped here.
        if (!TestTriangleAgainstAabb2(triangle, aabbMin, aabbMax))
            return;
        SCapsuleTriangleGap gap;
        // False means the closed form gives no answer for this triangle, not that there is no
        // contact; the code below then asks Bullet.
        if (CapsuleTriangleGap(capsule, triangle, triangleMargin, gap))
        {
            if (gap.distance > maxDistance)
                return;
            SPhysicsContact contact;
            contact.b = object;
            contact.position = FromBullet(placed(gap.onTriangle));
            contact.normal = FromBullet(placed.getBasis() * gap.normal);
            contact.distance = gap.distance;
            out->push_back(contact);
            return;
        }
        btTriangleShape shape(triangle[0], triangle[1], triangle[2]);
        shape.setMargin(triangleMargin);
        // Built as a child of the height field's wrapper, with its part and triangle numbers. The
        // vertices are in the field's frame, so its transform applies to the triangle unchanged.
        const btCollisionObjectWrapper triangleWrap(partWrap, &shape, partWrap->getCollisionObject(), placed,
                                                    partId, triangleIndex);
        CollectBulletPoints(*dispatcher, *probeWrap, triangleWrap, object, maxDistance, *out);
    }
};

// A capsule swept without turning against a height field, as Bullet's convex
// sweep against a concave shape visits it, each triangle in closed form where
// it can be, else by Bullet's continuous collision.
struct CCapsuleGroundSweep final : btTriangleCallback
{
    SCapsuleCore capsule; // in the height field's frame, at the start
    btVector3 motion;     // in the height field's frame
    btScalar triangleMargin = 0;
    btTransform placed;
    const btConvexShape* castShape = nullptr;
    // World transforms for Bullet's fallback, whereas capsule and motion above are in the height
    // field's frame for the closed form. Both describe the same movement.
    btTransform from, to;
    const btCollisionObject* other = nullptr;
    btCollisionWorld::ConvexResultCallback* sweep = nullptr;
    btScalar limit = 1; // hits at or beyond the sweep's closest when this part began go unreported

    void processTriangle(btVector3* triangle, int partId, int triangleIndex) override
    {
        SCapsuleTriangleCast cast;
        // Miss and Hit settle the triangle. Unsure falls through to Bullet's continuous collision,
        // which treats the triangle as a convex shape.
        switch (CapsuleTriangleCast(capsule, motion, triangle, triangleMargin, cast))
        {
        case ECapsuleCast::Miss:
            return;
        case ECapsuleCast::Hit:
            Report(placed.getBasis() * cast.normal, placed(cast.point), cast.fraction, partId, triangleIndex);
            return;
        case ECapsuleCast::Unsure:
            break;
        }
        btTriangleShape shape(triangle[0], triangle[1], triangle[2]);
        shape.setMargin(triangleMargin);
        btVoronoiSimplexSolver simplex;
        btGjkEpaPenetrationDepthSolver penetration;
        btContinuousConvexCollision caster(castShape, &shape, &simplex, &penetration);
        btConvexCast::CastResult result;
        // A fraction of 1 is the whole path, so the search starts with no earlier limit.
        result.m_fraction = 1;
        result.m_allowedPenetration = 0;
        // The triangle stands still, so its transform is given for both ends. A normal of almost
        // no length is dropped, since it could not be normalised to a direction.
        if (caster.calcTimeOfImpact(from, to, placed, placed, result) && result.m_normal.length2() > btScalar(0.0001))
            Report(result.m_normal.normalized(), result.m_hitPoint, result.m_fraction, partId, triangleIndex);
    }

    // Both routes end here with normal and point in world space. Points on the path are judged by
    // two limits: the one from before this part and the closest so far.
    void Report(const btVector3& normal, const btVector3& point, btScalar fraction, int partId, int triangleIndex)
    {
        // The two tests treat ties differently. With a limit of 0.6, a hit at 0.6 is dropped; if
        // two triangles are both hit at 0.4, the second passes and replaces the first. The negated
        // form also drops a NaN fraction.
        if (!(fraction < limit) || fraction > sweep->m_closestHitFraction)
            return;
        btCollisionWorld::LocalShapeInfo info;
        info.m_shapePart = partId;
        info.m_triangleIndex = triangleIndex;
        btCollisionWorld::LocalConvexResult hit(other, &info, normal, point, fraction);
        sweep->addSingleResult(hit, true);
    }
};

std::vector<btCollisionObject*> CandidatesIn(const btDbvtBroadphase& broadphase, const btVector3& min,
                                             const btVector3& max)
{
    // Reads the broad-phase trees, so the caller has to hold the world's lock.
    CBoxCandidates candidates;
    const btDbvtVolume volume = btDbvtVolume::FromMM(min, max);
    for (const btDbvt& tree : broadphase.m_sets)
        tree.collideTV(tree.m_root, volume, candidates);
    return std::move(candidates.objects);
}
} // namespace

// Lists the contacts a shape would have if it stood at the given place, including gaps up to
// maxDistance. The shape need not belong to an object. Results are appended to out, which is not
// cleared.
void CPhysicsWorld::CollectContacts(const CPhysicsShape& shape, const SPhysicsTransform& at,
                                    uint32_t filterWord, float maxDistance, const CPhysicsObject* ignore,
                                    std::vector<SPhysicsContact>& out) const
{
    const btTransform transform = ToBullet(at);
    btCollisionShape* native = shape.GetNative();
    btVector3 min, max;
    native->getAabb(transform, min, max);
    const btVector3 widen(maxDistance, maxDistance, maxDistance);
    btCollisionObject probe;
    probe.setCollisionShape(native);
    probe.setWorldTransform(transform);
    const btCollisionObjectWrapper probeWrap(nullptr, native, &probe, transform, -1, -1);
    // Bullet takes its closest-points path only for a positive reach.
    SCapsuleCore capsule;
    const bool isCapsule = maxDistance > 0.0f && CapsuleCoreOf(native, capsule);

    CReadLock lock(*this);
    btCollisionDispatcher& dispatcher = ThreadDispatcher().dispatcher;
    for (btCollisionObject* other : CandidatesIn(m_native->broadphase, min - widen, max + widen))
    {
        CPhysicsObject* object = CPhysicsObject::FromNative(other);
        // Objects without contact response, ghosts among them, are passed over.
        if (!object || object == ignore || !other->hasContactResponse() ||
            !IsCollisionEnabled(filterWord, object->GetFilterWord()))
            continue;
        const auto visit = [&](const btCollisionShape* part, const btTransform& placed) {
            const btCollisionObjectWrapper partWrap(nullptr, part, other, placed, -1, -1);
            // The closed form covers just a capsule on a height field; all other combinations go
            // to Bullet.
            if (!isCapsule || part->getShapeType() != TERRAIN_SHAPE_PROXYTYPE)
            {
                CollectBulletPoints(dispatcher, probeWrap, partWrap, object, maxDistance, out);
                return;
            }
            const auto* ground = static_cast<const btConcaveShape*>(part);
            // The shape's placement as seen from the height field, in which its triangles are
            // given.
            const btTransform local = placed.inverseTimes(transform);
            CCapsuleGroundContacts contacts;
            contacts.capsule = CapsuleIn(capsule, local);
            // The box is computed anew in the field's frame, which fits more tightly than turning
            // the world box would.
            native->getAabb(local, contacts.aabbMin, contacts.aabbMax);
            contacts.triangleMargin = ground->getMargin();
            // The triangles' margin and the reach both let a contact begin before the bare shapes'
            // boxes meet, so the box grows by their sum.
            const btScalar extra = contacts.triangleMargin + maxDistance;
            contacts.aabbMin -= btVector3(extra, extra, extra);
            contacts.aabbMax += btVector3(extra, extra, extra);
            contacts.placed = placed;
            contacts.probeWrap = &probeWrap;
            contacts.partWrap = &partWrap;
            contacts.dispatcher = &dispatcher;
            contacts.object = object;
            contacts.maxDistance = maxDistance;
            contacts.out = &out;
            ground->processAllTriangles(&contacts, contacts.aabbMin, contacts.aabbMax);
        };
        ForEachQueryPart(*this, other->getCollisionShape(), other->getWorldTransform(), min - widen,
                         max + widen, filterWord, true, 0, visit);
    }
}

// Sweeps a convex shape in a straight line without turning it and offers the nearest hit for each
// object met. The return value says whether at least one hit was offered.
bool CPhysicsWorld::CastShape(const CPhysicsShape& shape, const SPhysicsTransform& from,
                              const SPhysicsVector& to, uint32_t filterWord, const CPhysicsObject* ignore,
                              IPhysicsCastCollector& collector) const
{
    // Only convex shapes can be swept; any other shape, or a non-finite target, returns false
    // without a call to the collector.
    if (!shape.GetNative()->isConvex() || !IsFinite(to))
        return false;
    const auto* convex = static_cast<const btConvexShape*>(shape.GetNative());
    const btTransform fromTransform = ToBullet(from);
    btTransform toTransform = fromTransform;
    toTransform.setOrigin(ToBullet(to));
    btVector3 startMin, startMax, endMin, endMax;
    convex->getAabb(fromTransform, startMin, startMax);
    convex->getAabb(toTransform, endMin, endMax);
    // From here on startMin and startMax hold the box of the whole path, not of the start alone.
    startMin.setMin(endMin);
    startMax.setMax(endMax);

    SCapsuleCore capsule;
    const bool isCapsule = CapsuleCoreOf(convex, capsule);

    CReadLock lock(*this);
    bool offered = false;
    for (btCollisionObject* other : CandidatesIn(m_native->broadphase, startMin, startMax))
    {
        CPhysicsObject* object = CPhysicsObject::FromNative(other);
        if (!object || object == ignore || !other->hasContactResponse() ||
            !IsCollisionEnabled(filterWord, object->GetFilterWord()))
            continue;
        // Shared by all parts of this object, so the closest fraction carries over from part to
        // part, but started afresh for the next object.
        btCollisionWorld::ClosestConvexResultCallback sweep(fromTransform.getOrigin(),
                                                            toTransform.getOrigin());
        const auto visit = [&](const btCollisionShape* part, const btTransform& placed) {
            if (!isCapsule || part->getShapeType() != TERRAIN_SHAPE_PROXYTYPE)
            {
                btCollisionWorld::objectQuerySingle(convex, fromTransform, toTransform, other, part, placed, sweep,
                                                    0.0f);
                return;
            }
            // The same triangles as Bullet's sweep against a concave shape.
            const auto* ground = static_cast<const btConcaveShape*>(part);
            const btTransform worldToGround = placed.inverse();
            const btVector3 fromLocal = worldToGround * fromTransform.getOrigin();
            const btVector3 toLocal = worldToGround * toTransform.getOrigin();
            btVector3 boxMin, boxMax;
            // A transform made from a rotation alone has its origin at zero, so this is the box of
            // the turned shape around its own origin. Added to the path's range it gives the swept
            // box: a path from 2 to 5 on x with a box from -0.4 to 0.4 covers 1.6 to 5.4.
            convex->getAabb(btTransform(worldToGround.getBasis() * toTransform.getBasis()), boxMin, boxMax);
            btVector3 rayMin = fromLocal, rayMax = fromLocal;
            rayMin.setMin(toLocal);
            rayMax.setMax(toLocal);
            CCapsuleGroundSweep cast;
            cast.capsule = CapsuleIn(capsule, worldToGround * fromTransform);
            cast.motion = toLocal - fromLocal;
            cast.triangleMargin = ground->getMargin();
            cast.placed = placed;
            cast.castShape = convex;
            cast.from = fromTransform;
            cast.to = toTransform;
            cast.other = other;
            cast.sweep = &sweep;
            // The best fraction from the parts before this one, read before any triangle of this
            // part can lower it.
            cast.limit = sweep.m_closestHitFraction;
            ground->processAllTriangles(&cast, rayMin + boxMin, rayMax + boxMax);
        };
        ForEachQueryPart(*this, other->getCollisionShape(), other->getWorldTransform(), startMin, startMax,
                         filterWord, true, 0, visit);
        if (!sweep.hasHit())
            continue;
        offered = true;
        // Hits arrive in the order of the candidates, not by distance; picking the nearest among
        // the objects is up to the collector.
        collector.AddHit({object, FromBullet(sweep.m_hitPointWorld), FromBullet(sweep.m_hitNormalWorld),
                          sweep.m_closestHitFraction});
    }
    return offered;
}
} // namespace NPlatform
