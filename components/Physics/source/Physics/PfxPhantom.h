#pragma once
#include "Physics/PfxInstance.h"
#include "platform/Physics/PhysicsWorld.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPhysicsSystem;
class IPfxGameObject;

// Marks the objects of phantom instances (value: the instance).
constexpr uint32_t kPfxPropertyPhantom = 3;

// A phantom's shape as the game describes it: kind 0 a box (size = half
// extents), 1 a sphere (radius in size[0]), anything else no shape; the
// transform is row-vector, translation in the last row.
struct SPfxShapeDesc
{
    int32_t kind = 0;
    float size[3] = {0.5f, 0.5f, 0.5f};
    CMatrix4f transform;
};
static_assert(sizeof(SPfxShapeDesc) == 80, "the game passes 80-byte shape descriptions");

class CPfxPhantomInstance;

// Told when its phantom enters or leaves the world. It listens to one
// phantom at a time (CPfxPhantomInstance::AddListener) and leaves that
// phantom's list when it goes, so a phantom never calls a listener that is
// gone; a phantom that goes first lets its listeners know.
class CPfxPhantomListener
{
public:
    CPfxPhantomListener() = default;
    CPfxPhantomListener(const CPfxPhantomListener&) = delete;
    CPfxPhantomListener& operator=(const CPfxPhantomListener&) = delete;
    virtual ~CPfxPhantomListener();
    virtual void OnPhantomAdded() {}
    virtual void OnPhantomRemoved() {}

    CPfxPhantomInstance* GetListenedPhantom() const { return m_phantom; }

private:
    friend class CPfxPhantomInstance;
    CPfxPhantomInstance* m_phantom = nullptr;
};

// A volume with a world transform that reports what overlaps it: triggers,
// area damage, smart-object areas, the camera's collision volume.
class CPfxPhantomInstance : public IPfxInstance
{
public:
    static constexpr uint32_t kDefaultFilterInfo = 4;
    static constexpr uint32_t kSmartObjectFilterInfo = 14;
    static constexpr float kConvexRadius = 0.05f;

    // A box of half extents 0.5 at the identity, outside the world.
    explicit CPfxPhantomInstance(CPhysicsSystem& system, uint32_t filterInfo = kDefaultFilterInfo);
    ~CPfxPhantomInstance() override;

    bool IsOfType(int32_t code) const override
    {
        (void)code;
        return false;
    }
    void GetWorldAabb(CAABB& box) const override;
    bool GetLocalAabb(CAABB& box) const override;
    bool IsInWorld() const override;
    void AddToWorld() override;
    void RemoveFromWorld() override;
    void GetTransform(CMatrix4f& out, bool addOrigin) const override;
    // World transform = the given one, then the shape transform.
    void SetTransform(const CMatrix4f& transform) override;
    void GetClosestPoint(CVector3f& out, const CVector3f& point) const override;

    void SetShape(const SPfxShapeDesc& desc);
    void SetShapes(const std::vector<SPfxShapeDesc>& descs);
    void SetBoxHalfExtents(float x, float y, float z);
    // Yellow world box, red shape edges; nothing out of the world or out of sight.
    void DebugDraw(bool drawShape, bool drawBox) const;

    // A listener hears one phantom: adding it here takes it off its previous one.
    void AddListener(CPfxPhantomListener* listener);
    void RemoveListener(CPfxPhantomListener* listener);

    const std::shared_ptr<NPlatform::CPhysicsGhost>& GetGhost() const { return m_ghost; }
    CPhysicsSystem& GetSystem() const { return m_system; }
    const CMatrix4f& GetWorldTransform() const { return m_worldTransform; }

private:
    void ReplaceShape(std::shared_ptr<NPlatform::CPhysicsShape> shape);
    void PlaceGhost();

    CPhysicsSystem& m_system;
    std::shared_ptr<NPlatform::CPhysicsGhost> m_ghost;
    CMatrix4f m_worldTransform;
    CMatrix4f m_shapeTransform;
    bool m_counted = false;
    std::vector<CPfxPhantomListener*> m_listeners;
};

// Turns the raw overlaps of a phantom into enter, stay and leave reports per
// game object. It holds weak references only: an object destroyed inside
// disappears without a leave report.
class CPfxPhantomObserver : public NPlatform::IPhysicsGhostListener
{
public:
    using CTracked = std::vector<std::weak_ptr<IPfxInstance>>;

    explicit CPfxPhantomObserver(CPfxPhantomInstance* phantom = nullptr, bool reportStays = false);
    ~CPfxPhantomObserver() override;
    CPfxPhantomObserver(const CPfxPhantomObserver&) = delete;
    CPfxPhantomObserver& operator=(const CPfxPhantomObserver&) = delete;

    // Not owned; the observer listens to its volume until it is changed.
    void SetPhantom(CPfxPhantomInstance* phantom);
    CPfxPhantomInstance* GetPhantom() const { return m_phantom; }
    void SetReportStays(bool report) { m_reportStays = report; }

    // Reports what changed since the last poll; true while anything overlaps
    // or is tracked.
    bool PollEnvironment();
    void Reset();
    // Drops the instance's object so that it enters again on a later overlap.
    void Forget(const IPfxInstance& instance);
    void GetTracked(CTracked& out) const { out = m_tracked; }

    virtual void OnEnter(IPfxGameObject* owner) { (void)owner; }
    virtual void OnLeave(IPfxGameObject* owner) { (void)owner; }
    virtual void OnStay(IPfxGameObject* owner) { (void)owner; }
    virtual void OnRejected() {}
    // An accepted object joined the overlap list: the owner should poll soon.
    // Called from the physics step.
    virtual void OnPollRequested() {}
    virtual void OnCollidableRemoved(NPlatform::CPhysicsObject& object) { (void)object; }
    virtual bool IsIgnored(IPfxGameObject* owner) = 0;

    // The layer's overlap filter.
    bool OnOverlapAdded(NPlatform::CPhysicsGhost& ghost, NPlatform::CPhysicsObject& other) override;
    void OnOverlapRemoved(NPlatform::CPhysicsGhost& ghost, NPlatform::CPhysicsObject& other) override;

private:
    bool m_reportStays = false;
    CPfxPhantomInstance* m_phantom = nullptr;
    CTracked m_tracked;
};

// Weak references to the instances of the bodies a poll found inside, one
// per instance.
class ObjectCollector
{
public:
    void Add(NPlatform::CPhysicsObject& object);
    CPfxPhantomObserver::CTracked& GetObjects() { return m_objects; }

private:
    CPfxPhantomObserver::CTracked m_objects;
};

// Which kinds of object a shape phantom lets onto its overlap list.
class CPfxShapePhantomFilter : public NPlatform::IPhysicsGhostListener
{
public:
    bool ignoreCharacters = false;
    bool ignoreMovingBodies = false;
    bool ignoreFixedBodies = false;
    bool ignoreTerrain = false;

    bool OnOverlapAdded(NPlatform::CPhysicsGhost& ghost, NPlatform::CPhysicsObject& other) override;
};

// The closest sweep hit whose shape's user word shares no bit with the mask.
class CPfxMaskedCollector : public NPlatform::IPhysicsCastCollector
{
public:
    explicit CPfxMaskedCollector(uint32_t mask) : m_mask(mask) {}
    void AddHit(const NPlatform::SPhysicsCastHit& hit) override;
    bool HasHit() const { return m_hasHit; }
    const NPlatform::SPhysicsCastHit& GetHit() const { return m_hit; }

private:
    uint32_t m_mask;
    bool m_hasHit = false;
    NPlatform::SPhysicsCastHit m_hit;
};

// A sphere phantom the AI sweeps along paths and vehicles use for damage zones.
class CPfxShapePhantomInstance : public IPfxInstance
{
public:
    static constexpr uint32_t kFilterInfo = 6;
    static constexpr float kStartTolerance = 0.01f;

    CPfxShapePhantomInstance(CPhysicsSystem& system, float radius, bool ignoreCharacters,
                             bool ignoreMovingBodies, bool ignoreFixedBodies, bool ignoreTerrain);
    ~CPfxShapePhantomInstance() override;

    bool IsOfType(int32_t code) const override
    {
        (void)code;
        return false;
    }
    void AddToWorld() override;
    void RemoveFromWorld() override;
    void SetPosition(float x, float y, float z) override;
    void GetWorldAabb(CAABB& box) const override;
    void SetProperty(uint32_t key, void* value) override;

    // A new sphere at the old place, outside the world; characters no longer ignored.
    void SetRadius(float radius);
    void SetExcludeMask(uint32_t mask) { m_excludeMask = mask; }

    // Sweeps the sphere from one world point to another. True at the first
    // start contact deeper than the tolerance, with the terrain flag.
    bool Sweep(const CVector3f& from, const CVector3f& to, NPlatform::IPhysicsCastCollector& cast,
               std::vector<NPlatform::SPhysicsStartContact>& start, bool& terrain);
    // Fraction 0 when it starts inside something; else the first unmasked hit.
    bool SweepMasked(const CVector3f& from, const CVector3f& to, float& fraction, bool& terrain);
    bool SweepFromAbove(const CVector3f& point, const CVector3f& to, float& fraction, bool& terrain);
    // The instance of whichever object is not this phantom's.
    IPfxInstance* OtherInstance(const NPlatform::CPhysicsObject* a, const NPlatform::CPhysicsObject* b) const;

    const std::shared_ptr<NPlatform::CPhysicsGhost>& GetGhost() const { return m_ghost; }
    CPfxShapePhantomFilter& GetFilter() { return m_filter; }

private:
    void MakeGhost(const NPlatform::SPhysicsTransform& at);

    CPhysicsSystem& m_system;
    float m_radius;
    uint32_t m_excludeMask = 0;
    std::shared_ptr<NPlatform::CPhysicsGhost> m_ghost;
    CPfxShapePhantomFilter m_filter;
};

// An axis-aligned box that gathers the bodies around an explosion.
class CPfxAABBPhantomInstance : public IPfxInstance
{
public:
    CPfxAABBPhantomInstance(CPhysicsSystem& system, const CVector3f& min, const CVector3f& max,
                            uint32_t filterInfo);
    ~CPfxAABBPhantomInstance() override;

    bool IsOfType(int32_t code) const override
    {
        (void)code;
        return false;
    }
    void AddToWorld() override;
    void RemoveFromWorld() override;
    bool IsInWorld() const override;
    void SetProperty(uint32_t key, void* value) override;

    const std::shared_ptr<NPlatform::CPhysicsGhost>& GetGhost() const { return m_ghost; }

private:
    CPhysicsSystem& m_system;
    std::shared_ptr<NPlatform::CPhysicsGhost> m_ghost;
};

// Takes damage off a zone's hit points while they are positive; true when
// that brings them to 0 (they never go below).
bool HitDamageZone(float& hitPoints, float damage);
