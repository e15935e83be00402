/*
 * Owns the physics world and steps it on one worker thread, handing each step over with a pair of
 * semaphores: KickStep releases m_start, the worker steps and releases m_done, and WaitForStep
 * collects the result and tells the listeners. Update drives this once per call and first moves
 * the floating origin when the camera has strayed too far from it. Between DeferChanges and
 * FlushPendingChanges, adds, instance changes, deletions and joint changes are queued under
 * m_systemLock and then applied in a fixed order. The destructor must stop the worker before it
 * takes the world apart.
 */
#include "Physics/PhysicsSystem.h"

#include "Base/Debug.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyFile.h"
#include "Physics/HavokCollisionListener.h"
#include "Physics/PfxFactory.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PfxInstance.h"
#include "Physics/PfxPreSimulationCallback.h"
#include "Physics/PfxRigidBody.h"
#include "platform/Physics/PhysicsJoints.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>

namespace
{
using CPhysicsSettingsFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

NPlatform::SPhysicsVector ToLayer(const CVector3f& v) { return {v.x, v.y, v.z}; }
CVector3f FromLayer(const NPlatform::SPhysicsVector& v) { return {v.x, v.y, v.z}; }

// Without a path manager the name is used as given, relative to the working directory unless it is
// absolute.
std::string SettingsPath(const std::string& fileName)
{
    const CPathManager* paths = CPathManager::GetInstance();
    if (!paths)
        return fileName;
    return paths->GetDirectory(CPathManager::KeyOf("SettingsDirectory")) + fileName;
}
} // namespace

// A moving body left the broad-phase extent: its instance takes it out, or
// the world does. Runs on the stepping thread, so the removal queues.
class CPhysicsSystem::CExtentListener : public NPlatform::IPhysicsExtentListener
{
public:
    explicit CExtentListener(CPhysicsSystem& system) : m_system(system) {}
    void OnObjectOutside(NPlatform::CPhysicsObject& object) override { m_system.RemoveObject(object); }

private:
    CPhysicsSystem& m_system;
};

CPhysicsSystem::CPhysicsSystem()
{
    PROFILE_SCOPE("CPhysicsSystem::CPhysicsSystem", "HAVOK");
    NPlatform::SPhysicsWorldSettings settings;
    settings.gravity = {0.0f, -9.82f, 0.0f};
    settings.solverIterations = 4;
    // The extent is a cube in physics coordinates, 8100 on each side: -4050 to 4050 across and
    // -1000 to 7100 in height. It therefore travels with m_origin over the ground.
    settings.extent = {{-4050.0f, -1000.0f, -4050.0f}, {4050.0f, 7100.0f, 4050.0f}};
    m_world = std::make_unique<NPlatform::CPhysicsWorld>(settings);
    m_extentListener = std::make_unique<CExtentListener>(*this);
    m_world->SetExtentListener(m_extentListener.get());
    m_groupFilter = std::make_unique<hkpCustomGroupFilter>();
    m_groupFilter->SetupGameLayers();
    m_world->SetOverlapFilter(m_groupFilter.get());
    m_collisionListener = std::make_unique<CHavokCollisionListener>(*this);
    m_factory = std::make_unique<CPfxFactory>(*this);
    m_world->AddContactListener(m_collisionListener.get());
    // The worker starts last, when the world and everything registered with it exist.
    StartWorkerThread();
}

CPhysicsSystem::~CPhysicsSystem()
{
    // The factory is emptied while the world and the listeners still stand, so that whatever it
    // lets go of can still reach them.
    m_factory->Clear();
    // This finishes a step in flight, so step listeners may be called here one last time. After it
    // no other thread of this class touches the world.
    StopWorkerThreads();
    {
        std::lock_guard<std::recursive_mutex> lock(m_systemLock);
        m_pendingAdds.clear();
        m_pendingChanges.clear();
        m_pendingConstraintAdds.clear();
        m_pendingConstraintRemovals.clear();
        m_pendingDeletions.clear();
    }
    m_world->RemoveContactListener(m_collisionListener.get());
    m_collisionListener->DestroyCollisionLists();
    // The world holds plain pointers to the extent listener and the overlap filter, so it is
    // destroyed here by hand, while both members are still alive.
    m_world.reset();
}

// --- settings -------------------------------------------------------------------

bool CPhysicsSystem::ReadSettings(const CPropertyContainer* settings)
{
    // The name stays empty when there are no settings or no such key, and Init then just restores
    // the default thresholds.
    std::string fileName;
    if (settings)
        settings->GetString(CPropertyContainer::MakeKey("settings_file"), fileName);
    Init(fileName);
    return true;
}

void CPhysicsSystem::Init(const std::string& fileName)
{
    PROFILE_SCOPE("CPhysicsSystem::Init", "HAVOK");
    // Defaults come first, so an early return or a value absent from the file leaves a usable
    // threshold, and a second Init keeps nothing of the first.
    m_thresholds = SContactThresholds();
    if (fileName.empty())
        return;
    CPropertyContainer root;
    CPhysicsSettingsFile file;
    const std::string path = SettingsPath(fileName);
    if (!file.Load(path, root, 1))
    {
        DebugPrintf("CPhysicsSystem: cannot read settings \"%s\"\n", path.c_str());
        return;
    }
    // A missing child is the empty container; a value of another type is left unread.
    const CPropertyContainer& physics = root.GetChild(CPropertyContainer::MakeKey("physics_settings"));
    physics.GetFloat(CPropertyContainer::MakeKey("separation_vel"), m_thresholds.separationVelocity);
    physics.GetFloat(CPropertyContainer::MakeKey("threshold_scrape"), m_thresholds.scrape);
    physics.GetFloat(CPropertyContainer::MakeKey("threshold_rolling"), m_thresholds.rolling);
    physics.GetFloat(CPropertyContainer::MakeKey("threshold_com_rolling"), m_thresholds.centreOfMassRolling);
    DebugPrintf("CPhysicsSystem: settings read from \"%s\"\n", path.c_str());
}

void CPhysicsSystem::SetDebugger(std::unique_ptr<IPfxDebugger> debugger) { m_debugger = std::move(debugger); }

// --- stepping -------------------------------------------------------------------

void CPhysicsSystem::Update(float dt)
{
    PROFILE_SCOPE("CPhysicsSystem::Update", "HAVOK");
    // Records the game has not gathered by now are dropped; a step still
    // in flight writes them, so KickStep clears after its wait.
    if (!m_stepInProgress)
        m_collisionListener->ClearCollisions();
    // Recentring comes before the pause test, so the origin keeps following the camera while the
    // simulation stands still.
    CMatrix4f camera;
    if (m_camera && m_camera->GetWorldMatrix(camera))
        RecenterIfFar(camera.GetTranslation());
    if (m_paused)
        return;
    m_factory->RemoveExpired();
    // A time step too short to simulate is dropped, not saved up for the next call.
    if (dt > kMinStepTime)
        KickStep(dt);
}

bool CPhysicsSystem::CreatePfx(const std::string& name, CPfxInstance& out, const CMatrix4f& matrix,
                               NLibrary::CStream* stream)
{
    PROFILE_SCOPE("CPhysicsSystem::CreatePfx", "HAVOK");
    return m_factory->Create(name, out, matrix, stream);
}

bool CPhysicsSystem::CreateHashPfx(uint32_t key, CPfxInstance& out, const CMatrix4f& matrix)
{
    PROFILE_SCOPE("CPhysicsSystem::CreateHashPfx", "HAVOK");
    return m_factory->CreateWithHash(key, out, matrix);
}

void CPhysicsSystem::KickStep(float dt)
{
    // A step still in flight is finished first: two kicks would leave a
    // completion behind and let a later wait return while a step runs.
    WaitForStep();
    m_collisionListener->ClearCollisions();
    // The flag belongs to the calling side; the worker never touches it. It means that one release
    // of m_done is owed, which WaitForStep must take exactly once.
    m_stepInProgress = true;
    // The time must be stored before m_start is released: the semaphore is what makes the write
    // visible to the worker.
    m_stepTime = dt;
    m_world->BeginStep();
    m_start.release();
}

// Blocks until the worker is done, then closes the step on the calling thread. Without a step in
// flight it returns at once, as acquiring m_done would then block for good.
void CPhysicsSystem::WaitForStep()
{
    if (!m_stepInProgress)
        return;
    m_done.acquire();
    // Cleared before the listeners run, so one that calls WaitForStep again returns at once
    // instead of waiting for a second completion.
    m_stepInProgress = false;
    m_world->EndStep();
    ReportActivationChanges();
    // A listener may take others away while it is told.
    const std::vector<IPfxStepListener*> listeners = m_stepListeners;
    for (IPfxStepListener* listener : listeners)
        if (std::find(m_stepListeners.begin(), m_stepListeners.end(), listener) != m_stepListeners.end())
            listener->OnStepDone();
}

void CPhysicsSystem::AddStepListener(IPfxStepListener* listener)
{
    // Nulls and repeats are ignored, so a listener hears of each step once however often it was
    // added.
    if (listener && std::find(m_stepListeners.begin(), m_stepListeners.end(), listener) == m_stepListeners.end())
        m_stepListeners.push_back(listener);
}

void CPhysicsSystem::RemoveStepListener(IPfxStepListener* listener) { std::erase(m_stepListeners, listener); }

void CPhysicsSystem::ReportActivationChanges()
{
    for (const NPlatform::SPhysicsActivationChange& change : m_world->TakeActivationChanges())
    {
        // The shared pointer keeps the owner alive while it is told. A body without an owner gives
        // null, which the cast passes on, and owners that are not rigid bodies are skipped.
        std::shared_ptr<IPfxInstance> owner = GetBodyOwner(change.object.get());
        if (auto* body = dynamic_cast<CPfxRigidBody*>(owner.get()))
            body->NotifyActivation(change.active);
    }
}

void CPhysicsSystem::FinishStep()
{
    // While paused, a step in flight is left alone; the next KickStep or StopWorkerThreads
    // collects it.
    if (!m_paused)
        WaitForStep();
}

void CPhysicsSystem::StartWorkerThread()
{
    // The flag is reset before the thread exists, since the worker reads it on its first wake-up.
    m_quit.store(false);
    m_worker = std::thread([this] { WorkerThreadFunc(); });
}

void CPhysicsSystem::StopWorkerThreads()
{
    // A second call, or one without a thread, does nothing.
    if (!m_worker.joinable())
        return;
    WaitForStep();
    // The order matters: m_quit is set before the release that wakes the worker, which then
    // returns without stepping. The other way round it could take the wake-up for a step and wait
    // again, and join would never return.
    m_quit.store(true);
    m_start.release();
    m_worker.join();
}

void CPhysicsSystem::WorkerThreadFunc()
{
    PROFILE_SCOPE("WorkerThreadFunc", "HAVOK");
    for (;;)
    {
        // One acquire stands for one step or for the order to quit. On quitting m_done is not
        // released, so nobody may wait for it after that.
        m_start.acquire();
        if (m_quit.load())
            return;
        const float stepTime = m_stepTime;
        const int64_t wall = ProfileWallNs();
        const int64_t cpu = ProfileThreadCpuNs();
        // The callbacks are handed to the world, which runs them as part of the step, and so while
        // the calling thread may be doing other work.
        m_world->Step(stepTime, [this, stepTime] { RunPreSimulationCallbacks(stepTime); });
        m_lastStepCpuNs.store(ProfileThreadCpuNs() - cpu, std::memory_order_relaxed);
        m_lastStepWallNs.store(ProfileWallNs() - wall, std::memory_order_relaxed);
        // Released last, so the step's results and both timings are written before the waiting
        // thread goes on.
        m_done.release();
    }
}

void CPhysicsSystem::RunPreSimulationCallbacks(float stepTime)
{
    for (CPfxPreSimulationCallback* callback : m_preSimulationCallbacks)
        callback->PreSimulate(*m_world, stepTime);
}

void CPhysicsSystem::AddPreSimulationCallback(CPfxPreSimulationCallback* callback)
{
    if (callback)
        m_preSimulationCallbacks.push_back(callback);
}

void CPhysicsSystem::RemovePreSimulationCallback(CPfxPreSimulationCallback* callback)
{
    // Removes one entry only. Adding does not look for repeats, so a callback added twice runs
    // twice per step and must be removed twice.
    auto found = std::find(m_preSimulationCallbacks.begin(), m_preSimulationCallbacks.end(), callback);
    if (found != m_preSimulationCallbacks.end())
        m_preSimulationCallbacks.erase(found);
}

// --- floating origin ------------------------------------------------------------

void CPhysicsSystem::RecenterIfFar(const CVector3f& position)
{
    // Height is left out: only the distance over the ground counts. Offsets of 300 in x and 400 in
    // z make 500, which is compared with kRecenterDistance.
    const float dx = position.x - m_origin.x;
    const float dz = position.z - m_origin.z;
    if (std::sqrt(dx * dx + dz * dz) > kRecenterDistance)
        ShiftWorldOrigin(position);
}

void CPhysicsSystem::ShiftWorldOrigin(const CVector3f& centre)
{
    // The y part is zero, so recentring asks for no change of height.
    const CVector3f shift(centre.x - m_origin.x, 0.0f, centre.z - m_origin.z);
    std::vector<std::shared_ptr<NPlatform::CPhysicsObject>> outside;
    // Objects move against the origin: if the camera is 1000 further along x, they are asked to
    // move by -1000. The world returns the move it really made, and m_origin follows that and not
    // the request, so that world positions stay put.
    const NPlatform::SPhysicsVector moved = m_world->Shift(ToLayer(-shift), outside);
    const CVector3f applied = -FromLayer(moved);
    RemoveObjectsOutside(outside);
    m_origin += applied;
    // The fixed-world body is outside the world, so the shift misses it; a
    // joint to it would carry its bodies away from their world pivot.
    std::shared_ptr<NPlatform::CPhysicsBody> fixedBody;
    {
        // The pointer is copied out so that m_systemLock is free again before the world's write
        // lock is taken.
        std::lock_guard<std::recursive_mutex> lock(m_systemLock);
        fixedBody = m_fixedBody;
    }
    if (fixedBody)
    {
        // Joints read it during the step.
        NPlatform::CPhysicsWorld::CWriteLock worldLock(*m_world);
        const NPlatform::SPhysicsVector at = fixedBody->GetTransform().GetPosition();
        fixedBody->SetPosition({at.x + moved.x, at.y + moved.y, at.z + moved.z});
    }
    // Callbacks are told last, when the objects, m_origin and the fixed body agree again.
    for (CPfxPreSimulationCallback* callback : m_preSimulationCallbacks)
        callback->OnOriginShifted();
}

void CPhysicsSystem::RemoveObjectsOutside(
    const std::vector<std::shared_ptr<NPlatform::CPhysicsObject>>& outside)
{
    for (const auto& object : outside)
        if (object->IsInWorld())
            RemoveObject(*object);
}

void CPhysicsSystem::RemoveObject(NPlatform::CPhysicsObject& object)
{
    if (IPfxInstance* instance = GetPfxInstance(&object))
        instance->RemoveFromWorld();
    else
        m_world->Remove(object);
}

// --- deferred changes -----------------------------------------------------------

void CPhysicsSystem::DeferChanges()
{
    std::lock_guard<std::recursive_mutex> lock(m_systemLock);
    m_defer = true;
}

bool CPhysicsSystem::IsDeferring() const
{
    std::lock_guard<std::recursive_mutex> lock(m_systemLock);
    return m_defer;
}

bool CPhysicsSystem::AddConstraint(const std::shared_ptr<NPlatform::CPhysicsJoint>& joint)
{
    // A joint whose removal is only queued still has its owner, so it cannot be added again before
    // the flush.
    if (!joint || joint->GetOwner())
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_systemLock);
    // Both bodies must already be in the world. The shared fixed body is the exception, as it
    // stays outside.
    for (const auto& body : {joint->GetBodyA(), joint->GetBodyB()})
        if (!body->IsInWorld() && body != m_fixedBody)
            return false;
    if (!m_defer)
        return joint->AddToWorld(*m_world);
    if (std::find(m_pendingConstraintAdds.begin(), m_pendingConstraintAdds.end(), joint) ==
        m_pendingConstraintAdds.end())
        m_pendingConstraintAdds.push_back(joint);
    return true;
}

// While deferring, a joint added and removed again before the flush just loses its queue entry: it
// never enters the world, and the call returns true. A joint already in the world is queued for
// removal. False means there was nothing to remove.
bool CPhysicsSystem::RemoveConstraint(const std::shared_ptr<NPlatform::CPhysicsJoint>& joint)
{
    if (!joint)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_systemLock);
    if (!m_defer)
        return joint->RemoveFromWorld();
    auto pending = std::find(m_pendingConstraintAdds.begin(), m_pendingConstraintAdds.end(), joint);
    const bool wasPending = pending != m_pendingConstraintAdds.end();
    if (wasPending)
        m_pendingConstraintAdds.erase(pending);
    if (joint->GetOwner())
    {
        m_pendingConstraintRemovals.push_back(joint);
        return true;
    }
    return wasPending;
}

// Answers as if the queues had been applied: a queued removal counts as gone although the joint
// still has its owner, and a queued add counts as owned although it has none yet.
bool CPhysicsSystem::IsJointOwned(const std::shared_ptr<NPlatform::CPhysicsJoint>& joint) const
{
    if (!joint)
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_systemLock);
    if (std::find(m_pendingConstraintRemovals.begin(), m_pendingConstraintRemovals.end(), joint) !=
        m_pendingConstraintRemovals.end())
        return false;
    return joint->GetOwner() || std::find(m_pendingConstraintAdds.begin(), m_pendingConstraintAdds.end(),
                                          joint) != m_pendingConstraintAdds.end();
}

const std::shared_ptr<NPlatform::CPhysicsBody>& CPhysicsSystem::GetFixedBody()
{
    std::lock_guard<std::recursive_mutex> lock(m_systemLock);
    // Made on first use and kept, so that joints to the world share one body and AddConstraint can
    // recognise it by its pointer.
    if (!m_fixedBody)
        m_fixedBody =
            NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateSphere(0.01f), 0.0f,
                                            NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Fixed);
    return m_fixedBody;
}

// False means that nothing was queued and the caller must do the work itself at once.
bool CPhysicsSystem::QueueAddToWorld(IPfxInstance& instance)
{
    std::lock_guard<std::recursive_mutex> lock(m_systemLock);
    if (!m_defer)
        return false;
    SPendingAdd entry;
    // An instance held by a shared pointer is remembered weakly, so the queue neither keeps it
    // alive nor touches it once it is gone. The plain pointer is stored only for one without such
    // an owner.
    entry.owned = instance.GetSelf();
    if (entry.owned.expired())
        entry.instance = &instance;
    m_pendingAdds.push_back(std::move(entry));
    return true;
}

bool CPhysicsSystem::QueueInstanceChange(IPfxInstance& instance, std::function<void(IPfxInstance&)> change)
{
    std::lock_guard<std::recursive_mutex> lock(m_systemLock);
    if (!m_defer)
        return false;
    SPendingChange entry;
    entry.target.owned = instance.GetSelf();
    if (entry.target.owned.expired())
        entry.target.instance = &instance;
    entry.change = std::move(change);
    m_pendingChanges.push_back(std::move(entry));
    return true;
}

void CPhysicsSystem::ForgetPendingChanges(const IPfxInstance* instance)
{
    std::lock_guard<std::recursive_mutex> lock(m_systemLock);
    // Only entries with a plain pointer are matched, as they would dangle once the instance is
    // gone; weakly held ones drop out by themselves at the flush.
    std::erase_if(m_pendingChanges,
                  [instance](const SPendingChange& entry) { return entry.target.instance == instance; });
}

void CPhysicsSystem::DeleteDeferred(std::shared_ptr<IPfxInstance> instance)
{
    if (!instance)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_systemLock);
    // When nothing is deferred the argument is simply released on return, which destroys the
    // instance if this was the last reference.
    if (m_defer)
        m_pendingDeletions.push_back(std::move(instance));
}

void CPhysicsSystem::FlushPendingChanges()
{
    // The lock is held for the whole flush; being recursive, it lets the calls made below come
    // back into this class on the same thread.
    std::lock_guard<std::recursive_mutex> lock(m_systemLock);
    // Deferring ends first, otherwise the AddToWorld calls below would queue themselves again
    // instead of taking effect.
    m_defer = false;
    std::vector<SPendingAdd> adds;
    // The queue is swapped into a local list, so the loop does not run over a member that the
    // called code could change.
    adds.swap(m_pendingAdds);
    for (const SPendingAdd& entry : adds)
    {
        // An instance released since it asked is skipped.
        if (std::shared_ptr<IPfxInstance> owned = entry.owned.lock())
            owned->AddToWorld();
        else if (entry.instance)
            entry.instance->AddToWorld();
    }
    std::vector<SPendingChange> changes;
    // Changes follow the adds, so a change queued for a new instance finds it already added.
    changes.swap(m_pendingChanges);
    for (SPendingChange& entry : changes)
    {
        if (std::shared_ptr<IPfxInstance> owned = entry.target.owned.lock())
            entry.change(*owned);
        else if (entry.target.instance)
            entry.change(*entry.target.instance);
    }
    // Deletions wait until adds and changes are through, because the references held here may be
    // the last ones.
    m_pendingDeletions.clear();
    std::vector<std::shared_ptr<NPlatform::CPhysicsJoint>> constraintAdds, constraintRemovals;
    constraintAdds.swap(m_pendingConstraintAdds);
    constraintRemovals.swap(m_pendingConstraintRemovals);
    // Joints go last, when the instances' changes have settled which bodies are in the world.
    for (const auto& joint : constraintAdds)
        joint->AddToWorld(*m_world);
    for (const auto& joint : constraintRemovals)
        joint->RemoveFromWorld();
}
