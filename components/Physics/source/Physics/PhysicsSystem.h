#pragma once
#include "Base/AppSystem.h"
#include "Base/Geometry.h"
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

class IPfxInstance;
class CPfxInstance;
class CPfxFactory;
class CPfxPreSimulationCallback;
class CRaycastFilter;
struct SPfxRay;
struct SPfxRayResult;
class hkpCustomGroupFilter;
class CHavokCollisionListener;
struct SPfxMaterial;
namespace NLibrary
{
class CStream;
}
namespace NPlatform
{
class CPhysicsWorld;
class CPhysicsObject;
class CPhysicsJoint;
class CPhysicsBody;
} // namespace NPlatform

// The one physics world of the game. It keeps a floating origin near the
// camera (world = physics + origin), steps once a frame on its own worker
// thread while the main thread goes on, and queues world changes that game
// code makes while changes are deferred.
class CPhysicsSystem : public CSingle<CPhysicsSystem>, public IAppSystem
{
public:
    // The water surface for floating bodies; the game world implements it.
    class IPfxSea
    {
    public:
        virtual ~IPfxSea() = default;
        virtual float GetSeaLevel() const = 0;
        virtual float GetWaterHeight(float x, float z) const = 0;
    };

    // The game world's materials.
    class IPfxMaterialManager
    {
    public:
        virtual ~IPfxMaterialManager() = default;
        // The record of index (id & 31), or the default record.
        virtual const SPfxMaterial& GetMaterial(uint32_t id) const = 0;
        // The material id of the terrain under the position; -1 without terrain.
        virtual int32_t GetMaterialAt(const CVector3f& position) const = 0;
    };

    // Debug drawing of physics objects; positions are world positions and
    // colours 32-bit ARGB.
    class IPfxDebugger
    {
    public:
        virtual ~IPfxDebugger() = default;
        virtual void DrawTransform(const CMatrix4f& transform, float size) = 0;
        virtual void DrawLine(const CVector3f& from, const CVector3f& to, uint32_t fromArgb,
                              uint32_t toArgb) = 0;
        virtual void DrawWhiteLine(const CVector3f& from, const CVector3f& to) = 0;
        virtual void DrawBox(const CVector3f& min, const CVector3f& max, uint32_t argb) = 0;
        virtual void DrawCross(const CVector3f& point, float halfSize, uint32_t argb) = 0;
        virtual bool IsVisible(const CAABB& box) const = 0;
    };

    // The active camera, as far as the floating origin follows it.
    class IPfxCamera
    {
    public:
        virtual ~IPfxCamera() = default;
        // The camera's world matrix (row 3 its position); false without a camera.
        virtual bool GetWorldMatrix(CMatrix4f& out) const = 0;
    };

    // Told on the main thread after each step, once the world takes changes again.
    class IPfxStepListener
    {
    public:
        virtual ~IPfxStepListener() = default;
        virtual void OnStepDone() = 0;
    };

    // What the collision listener reads to classify contacts.
    struct SContactThresholds
    {
        float separationVelocity = 0.9f;
        float scrape = 1.2f;
        float rolling = 0.2f;
        float centreOfMassRolling = 0.5f;
    };

    // Beyond this horizontal distance from the origin the origin moves.
    static constexpr float kRecenterDistance = 100.0f;
    // Update kicks no step for a frame time at or below this.
    static constexpr float kMinStepTime = 0.00001f;

    CPhysicsSystem();
    ~CPhysicsSystem() override;

    const char* GetName() const override { return "CPhysicsSystem"; }
    bool PostInitializeSystem(const CPropertyContainer* settings) override { return ReadSettings(settings); }
    // Reads "settings_file" and loads it.
    bool ReadSettings(const CPropertyContainer* settings);
    // The thresholds of "physics_settings" in the settings folder's file; the
    // defaults for whatever is missing.
    void Init(const std::string& fileName);
    const SContactThresholds& GetContactThresholds() const { return m_thresholds; }

    // Once a frame: follows the camera, then kicks a step unless paused.
    void Update(float dt);
    void KickStep(float dt);
    void WaitForStep();
    // WaitForStep unless paused.
    void FinishStep();
    bool IsStepInProgress() const { return m_stepInProgress; }
    // The last finished step's wall and CPU time on the worker, nanoseconds.
    int64_t GetLastStepWallNs() const { return m_lastStepWallNs.load(std::memory_order_relaxed); }
    int64_t GetLastStepCpuNs() const { return m_lastStepCpuNs.load(std::memory_order_relaxed); }
    void SetPaused(bool paused) { m_paused = paused; }
    bool IsPaused() const { return m_paused; }

    // Physics objects from files, through the factory: the name's loaded
    // prototype is cloned; the stream is read only when none is alive.
    // CreatePfx takes a world matrix, CreateHashPfx a physics one.
    bool CreatePfx(const std::string& name, CPfxInstance& out, const CMatrix4f& matrix,
                   NLibrary::CStream* stream);
    bool CreateHashPfx(uint32_t key, CPfxInstance& out, const CMatrix4f& matrix);
    CPfxFactory& GetFactory() const { return *m_factory; }

    // Floating origin.
    void RecenterIfFar(const CVector3f& position);
    void ShiftWorldOrigin(const CVector3f& centre);
    const CVector3f& GetOrigin() const { return m_origin; }

    // Deferred world changes. Defer sets the flag under the system lock.
    void DeferChanges();
    bool IsDeferring() const;
    // Joints between bodies in the world (the fixed body counts as in it):
    // while deferring, an addition is queued and a removal takes the joint
    // out of the queue and, when it is in the world, queues its removal.
    bool AddConstraint(const std::shared_ptr<NPlatform::CPhysicsJoint>& joint);
    bool RemoveConstraint(const std::shared_ptr<NPlatform::CPhysicsJoint>& joint);
    // In the world, or queued to enter it.
    bool IsJointOwned(const std::shared_ptr<NPlatform::CPhysicsJoint>& joint) const;
    // The body that stands for the fixed world in joints: fixed, at the
    // physics origin, never in the world so that nothing collides with it.
    const std::shared_ptr<NPlatform::CPhysicsBody>& GetFixedBody();
    // While deferring: queues the instance's AddToWorld and answers true.
    bool QueueAddToWorld(IPfxInstance& instance);
    // While deferring: queues a change of the instance for the flush and
    // answers true. An instance released before the flush is skipped.
    bool QueueInstanceChange(IPfxInstance& instance, std::function<void(IPfxInstance&)> change);
    // Drops the queued changes of an instance that goes away unshared.
    void ForgetPendingChanges(const IPfxInstance* instance);
    // While deferring the instance is released at the flush; otherwise now.
    void DeleteDeferred(std::shared_ptr<IPfxInstance> instance);
    void FlushPendingChanges();
    // Guards the defer flag and the pending lists; taken before the world lock.
    std::recursive_mutex& GetSystemLock() const { return m_systemLock; }

    // Queries, in world positions; from the main thread or job threads
    // outside the step. Rays run from ray(t0) to ray(t1); the layer is 5 with
    // includeLayers, else 9; a system group lets the ray pass its own bodies.
    bool CastRay(const SPfxRay& ray, float t0, float t1, SPfxRayResult& result, uint8_t flag,
                 bool includeLayers, IPfxInstance* ignore, uint32_t systemGroup) const;
    bool CastRay(const SPfxRay& ray, float t0, float t1, SPfxRayResult& result, uint8_t flag,
                 bool includeLayers, uint32_t systemGroup, CRaycastFilter& filter) const;
    bool CastRayHeightField(const SPfxRay& ray, float t0, float t1, SPfxRayResult& result) const;
    // Whether a sphere moved from start to end touches anything; A and B
    // choose the layer (5, 28, 9 or 27).
    bool CollideSphere(const CVector3f& start, const CVector3f& end, float radius, bool a, bool b) const;
    // The same, naming the object met first (an overlap at the start before
    // one the sweep reaches).
    bool CollideSphere(const CVector3f& start, const CVector3f& end, float radius, bool a, bool b,
                       const NPlatform::CPhysicsObject*& first) const;
    // Where the segment p..q meets the sea level (0 without a sea).
    bool IntersectSeaLevel(const CVector3f& p, const CVector3f& q, CVector3f* out) const;

    // Main thread; not owned, they leave before they go.
    void AddStepListener(IPfxStepListener* listener);
    void RemoveStepListener(IPfxStepListener* listener);

    void AddPreSimulationCallback(CPfxPreSimulationCallback* callback);
    void RemovePreSimulationCallback(CPfxPreSimulationCallback* callback);

    NPlatform::CPhysicsWorld& GetWorld() const { return *m_world; }
    // The records of the last step; the system clears them before each step.
    CHavokCollisionListener& GetCollisionListener() const { return *m_collisionListener; }
    hkpCustomGroupFilter& GetGroupFilter() const { return *m_groupFilter; }

    // Not owned.
    void SetSea(IPfxSea* sea) { m_sea = sea; }
    IPfxSea* GetSea() const { return m_sea; }
    void SetMaterialManager(IPfxMaterialManager* materials) { m_materials = materials; }
    IPfxMaterialManager* GetMaterialManager() const { return m_materials; }
    void SetCamera(const IPfxCamera* camera) { m_camera = camera; }
    // Owned.
    void SetDebugger(std::unique_ptr<IPfxDebugger> debugger);
    IPfxDebugger* GetDebugger() const { return m_debugger.get(); }
    // The debug display: while it is off, bodies and vehicles that draw
    // their own debug view during the step (buoyancy spheres, thrust and
    // force lines) draw nothing. Set on the main thread, read by the step.
    void SetDebugDisplay(bool on) { m_debugDisplay.store(on, std::memory_order_relaxed); }
    bool IsDebugDisplayOn() const { return m_debugDisplay.load(std::memory_order_relaxed); }
    // The debugger while the debug display is on, else null.
    IPfxDebugger* GetDisplayDebugger() const { return IsDebugDisplayOn() ? m_debugger.get() : nullptr; }

    // Instances keep these counts as they enter and leave the world.
    std::atomic<int32_t>& DynamicBodyCount() { return m_dynamicBodies; }
    std::atomic<int32_t>& PhantomCount() { return m_phantoms; }
    std::atomic<int32_t>& VehicleCount() { return m_vehicles; }

private:
    class CExtentListener;
    struct SPendingAdd
    {
        std::weak_ptr<IPfxInstance> owned;
        IPfxInstance* instance = nullptr; // when nothing shares it
    };
    struct SPendingChange
    {
        SPendingAdd target;
        std::function<void(IPfxInstance&)> change;
    };

    void StartWorkerThread();
    void StopWorkerThreads();
    void WorkerThreadFunc();
    void RunPreSimulationCallbacks(float stepTime);
    void RemoveObjectsOutside(const std::vector<std::shared_ptr<NPlatform::CPhysicsObject>>& outside);
    void RemoveObject(NPlatform::CPhysicsObject& object);
    void ReportActivationChanges();

    std::atomic<int32_t> m_dynamicBodies{0};
    std::atomic<int32_t> m_phantoms{0};
    std::atomic<int32_t> m_vehicles{0};
    CVector3f m_origin;
    bool m_paused = false;
    IPfxSea* m_sea = nullptr;
    IPfxMaterialManager* m_materials = nullptr;
    const IPfxCamera* m_camera = nullptr;
    std::unique_ptr<IPfxDebugger> m_debugger;
    std::atomic<bool> m_debugDisplay{false};
    std::unique_ptr<hkpCustomGroupFilter> m_groupFilter;
    std::unique_ptr<CExtentListener> m_extentListener;
    std::unique_ptr<NPlatform::CPhysicsWorld> m_world;
    std::unique_ptr<CHavokCollisionListener> m_collisionListener;
    std::unique_ptr<CPfxFactory> m_factory;
    std::vector<CPfxPreSimulationCallback*> m_preSimulationCallbacks;
    std::vector<IPfxStepListener*> m_stepListeners;

    mutable std::recursive_mutex m_systemLock;
    bool m_defer = false;
    std::vector<SPendingAdd> m_pendingAdds;
    std::vector<SPendingChange> m_pendingChanges;
    std::vector<std::shared_ptr<NPlatform::CPhysicsJoint>> m_pendingConstraintAdds;
    std::vector<std::shared_ptr<NPlatform::CPhysicsJoint>> m_pendingConstraintRemovals;
    std::shared_ptr<NPlatform::CPhysicsBody> m_fixedBody;
    std::vector<std::shared_ptr<IPfxInstance>> m_pendingDeletions;
    SContactThresholds m_thresholds;

    // Step control: the main thread kicks, the worker steps, the main thread waits.
    float m_stepTime = 1.0f / 60.0f;
    bool m_stepInProgress = false;
    std::atomic<bool> m_quit{false};
    std::atomic<int64_t> m_lastStepWallNs{0};
    std::atomic<int64_t> m_lastStepCpuNs{0};
    std::binary_semaphore m_start{0};
    std::counting_semaphore<6> m_done{0};
    std::thread m_worker;
};
