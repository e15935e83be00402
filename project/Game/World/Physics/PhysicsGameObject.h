#pragma once
#include "Base/PropertyContainerFwd.h"
#include "Base/Vector.h"
#include "Game/World/GameObject.h"
#include "GameSystem/World/PfxGameObject.h"

#include <cstdint>
#include <string>
#include <vector>

class CPfxInstance;
class IPfxInstance;
class CPfxRigidBody;
class CAmmunition;
struct SPfxRayResult;

// What a water body pushes with: ApplyPhysicsParams fills it from the
// object's description and hands it to SetBuoyancy.
struct SBuoyancyParams
{
    float radius = 0.0f;
    float buoyancy = 0.0f;
    float drag = 0.0f;
    float sideArea = 1.0f;
    float bottomArea = 1.0f;
    float depthConstant = 20.0f;
    // One per "SPhysicsBuoy" child: its translation, w = 0.
    std::vector<CVector4f> points;
};

// One contact as the collision operations receive it.
struct SPhysicsContactPoint
{
    CVector3f point;
    CVector3f normal;
    float relativeSpeed = 0.0f;
};

// The base of every world object that owns a physics instance. The physics
// face comes first so that the instance's owner pointer is the object.
class CPhysicsGameObject : public IPfxGameObject, public CGameObject
{
    RTTI_CLASS_IDENTITY("CPhysicsGameObject", CGameObject)

    CPhysicsGameObject() = default;
    ~CPhysicsGameObject() override;

    // The physics face, in the order derived classes extend.
    virtual bool GetPhysicsBoundingBox(CAABB& box) const;
    virtual bool OnHit(const void* hitRecord, IPfxInstance* source, bool& stop);
    // Classes with an instance hand out theirs; the base has none.
    virtual void GetPfxInstance(CPfxInstance& out) const;
    virtual void ScheduleImpact(const CVector3f& direction, float damage, float impulse, int32_t sourceId,
                                float delay);
    virtual void ScheduleImpactAlt(const CVector3f& direction, float damage, float impulse, int32_t sourceId,
                                   float delay);
    virtual void PlaySurfaceEffect(const CVector3f& point, uint32_t unused, const CVector3f& normal,
                                   float strength);
    virtual void OnCollisionImpact(const SPhysicsContactPoint& contact, float strength, float a, float b,
                                   CPhysicsGameObject* other);
    virtual void OnCollisionSlide(const SPhysicsContactPoint& contact, float strength, float a, float b,
                                  uint32_t unused);
    virtual void OnCollisionRoll(const SPhysicsContactPoint& contact, float strength, float a, float b,
                                 uint32_t unused);
    virtual void PfxReserved12(uintptr_t a, uintptr_t b);
    virtual bool HasLiveDamageOwner() const { return false; }
    virtual void PfxReserved14(uintptr_t a, uintptr_t b);
    virtual void SetBuoyancy(const SBuoyancyParams& params);
    // A projectile struck the object. False refuses the hit; a true handled
    // flag means the object showed the impact itself. By default OnHit gets
    // the projectile's point, direction, impulse and damage.
    virtual bool OnProjectileHit(CAmmunition& projectile, SPfxRayResult& result, bool& handled);
    // The "name" the object was placed with; empty for none.
    virtual const std::string& GetObjectName() const;

    // Mass, centre of mass, buoyancy and damping of the rigid body from the
    // first "SPhysicsParams" child of the node; once the instance exists.
    void ApplyPhysicsParams(const CPropertyContainer& node);
};

// Whether the object can carry a physics instance.
bool IsPhysicsGameObject(const CGameObject& object);

// The keys the description stores only as hashes.
namespace NPhysicsParamsKeys
{
constexpr uint32_t kSetMass = 0x9a2c8886u;
constexpr uint32_t kSetCenterOfMass = 0x5bf10709u;
constexpr uint32_t kSetBuoyancy = 0x505a648eu;
constexpr uint32_t kBuoyancy = 0xa1c773adu;
constexpr uint32_t kBottomArea = 0x578ccc6bu;
} // namespace NPhysicsParamsKeys
