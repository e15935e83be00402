#pragma once
#include "Base/Geometry.h"
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class IPfxGameObject;
class CDataCacheWrapper;
namespace NPlatform
{
class CPhysicsObject;
class CPhysicsShape;
} // namespace NPlatform

// Property keys on the layer's objects.
constexpr uint32_t kPfxPropertyInstance = 1; // the owning IPfxInstance*
constexpr uint32_t kPfxPropertyMarker = 2;   // marks a body as special

// Kind codes of GetType and IsOfType; the type field of a PFX file too.
enum EPfxType : int32_t
{
    E_PFX_NONE = -1,
    E_PFX_RIGID_BODY = 1,
    E_PFX_CHARACTER = 2,
    E_PFX_HEIGHT_FIELD = 3,
    E_PFX_CAR = 4,
    E_PFX_BREAKABLE = 5,
    E_PFX_MOTORBIKE = 6,
    E_PFX_HELICOPTER = 8,
    E_PFX_BOAT = 9,
    E_PFX_AIRPLANE = 16,
    E_PFX_MOPP = 18,
    E_PFX_SUBMARINE = 19,
    E_PFX_VEHICLE = 20, // the vehicle kinds as a whole; never a GetType answer
};

// One box of CollectBoxes: half extents and the world transform.
struct SPfxBoxEntry
{
    CVector3f halfExtents;
    CMatrix4f transform;
};

// Every physics object of the game. Positions and transforms are world
// positions; instances subtract and add the physics origin themselves.
class IPfxInstance
{
public:
    IPfxInstance() = default;
    virtual ~IPfxInstance() = default;
    IPfxInstance(const IPfxInstance&) = delete;
    IPfxInstance& operator=(const IPfxInstance&) = delete;

    virtual int32_t GetType() const { return E_PFX_NONE; }
    virtual float GetMass() const { return 1.0f; }
    virtual void SetMass(float mass, bool scaleInertia)
    {
        (void)mass;
        (void)scaleInertia;
    }
    virtual void GetWorldAabb(CAABB& box) const { (void)box; }
    virtual bool GetLocalAabb(CAABB& box) const
    {
        (void)box;
        return false;
    }
    virtual bool IsOfType(int32_t code) const = 0;
    virtual std::shared_ptr<IPfxInstance> Clone(const CMatrix4f& transform) const
    {
        (void)transform;
        return nullptr;
    }
    virtual bool IsInWorld() const { return false; }
    virtual void AddToWorld() {}
    virtual void RemoveFromWorld() {}
    virtual float GetKindScalar() const { return 80.0f; }
    virtual void SetDataCache(std::shared_ptr<CDataCacheWrapper> cache) { cache.reset(); }
    virtual std::shared_ptr<CDataCacheWrapper> GetDataCache() const { return nullptr; }
    // 0 fixed, 1 dynamic, 2 keyframed; returns the type before.
    virtual int32_t SetMotionType(int32_t motion)
    {
        (void)motion;
        return 0;
    }
    virtual void GetTransform(CMatrix4f& out, bool addOrigin) const
    {
        (void)out;
        (void)addOrigin;
    }
    virtual void SetTransform(const CMatrix4f& transform) { (void)transform; }
    virtual void CollectBoxes(std::vector<SPfxBoxEntry>& boxes) const { (void)boxes; }
    virtual void SetProperty(uint32_t key, void* value)
    {
        (void)key;
        (void)value;
    }
    virtual void ClearProperty(uint32_t key) { (void)key; }
    virtual bool IsActive() const { return true; }
    virtual void GetClosestPoint(CVector3f& out, const CVector3f& point) const
    {
        (void)point;
        out = CVector3f();
    }
    virtual void SetPosition(float x, float y, float z)
    {
        (void)x;
        (void)y;
        (void)z;
    }
    virtual bool HasMarkerProperty() const { return false; }
    virtual bool ReservedCheck(uintptr_t a, uintptr_t b)
    {
        (void)a;
        (void)b;
        return true;
    }
    virtual void ReservedNotify(uintptr_t a, uintptr_t b)
    {
        (void)a;
        (void)b;
    }
    virtual uint32_t GetSystemGroup() const { return 0; }
    virtual bool IgnoresShape(const NPlatform::CPhysicsShape* shape) const
    {
        (void)shape;
        return false;
    }
    virtual void ReservedNotify3(uintptr_t a, uintptr_t b, uintptr_t c)
    {
        (void)a;
        (void)b;
        (void)c;
    }

    // The shared pointer that owns this instance; set by whoever makes that pointer.
    void SetSelf(const std::shared_ptr<IPfxInstance>& self) { m_self = self; }
    const std::weak_ptr<IPfxInstance>& GetSelf() const { return m_self; }
    IPfxGameObject* GetOwner() const { return m_owner; }
    void SetOwner(IPfxGameObject* owner) { m_owner = owner; }
    uint32_t GetDataSize() const { return m_dataSize; }
    void SetDataSize(uint32_t size) { m_dataSize = size; }

protected:
    // What Clone copies of the base.
    void CopyBaseTo(IPfxInstance& clone) const { clone.m_dataSize = m_dataSize; }

private:
    std::weak_ptr<IPfxInstance> m_self;
    IPfxGameObject* m_owner = nullptr;
    uint32_t m_dataSize = 0;
};

// Makes an instance with its self reference set.
template <class T, class... TArgs> std::shared_ptr<T> MakePfxInstance(TArgs&&... args)
{
    auto instance = std::make_shared<T>(std::forward<TArgs>(args)...);
    instance->SetSelf(instance);
    return instance;
}

// The instance an object of the layer belongs to (property 1), or null. An
// instance clears property 1 of its objects before it goes.
IPfxInstance* GetPfxInstance(const NPlatform::CPhysicsObject* object);

// The rigid-body instance that owns the object, while it is alive; else empty.
std::shared_ptr<IPfxInstance> GetBodyOwner(const NPlatform::CPhysicsObject* object);
