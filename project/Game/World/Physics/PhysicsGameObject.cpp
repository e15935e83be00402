/*
 * Supplies the base behaviour of physics objects and applies authored body settings. Most of the
 * hit, impact and collision methods here do nothing or accept the hit. GetPfxInstance is the link
 * to the physics side: the bounding box and ApplyPhysicsParams both work on the handle it fills
 * in. ApplyPhysicsParams then passes the first parameter node through the helpers for mass, centre
 * of mass, buoyancy and damping.
 */
#include "Game/World/Physics/PhysicsGameObject.h"
#include "Game/World/Physics/Damageable.h"
#include "Game/World/WorldHost.h"

#include "Base/Debug.h"
#include "Base/Geometry.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Physics/PfxBodyTuning.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PfxRigidBody.h"

#include <string>

namespace
{
uint32_t PhysicsKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A missing flag reads as false, so the setting it guards is left alone.
bool ReadPhysicsFlag(const CPropertyContainer& node, uint32_t key)
{
    bool flag = false;
    node.GetBool(key, flag);
    return flag;
}

void ApplyMassParam(CPfxRigidBody& body, const CPropertyContainer& params)
{
    // The mass needs both its flag and its value; a value alone changes nothing.
    if (!ReadPhysicsFlag(params, NPhysicsParamsKeys::kSetMass))
        return;
    float mass = 0.0f;
    if (!params.GetFloat(PhysicsKey("mass"), mass))
        return;
    // Only motion type 1 takes a mass. For the others the body is left as it is and the log says
    // why.
    if (GetMotionType(&body) != 1)
    {
        DebugPrintf("Warning: Do not set mass on a fixed or keyframed object, it will have no effect!");
        DebugPrintf("Warning: Verify the current entity in the editor, check the 'fixed', 'dynamic' and "
                    "'keyframe' parameters.");
        return;
    }
    body.SetMass(mass, true);
}

void ApplyCenterOfMassParam(CPfxRigidBody& body, const CPropertyContainer& params)
{
    // As with the mass, the flag must be set and the vector present.
    if (!ReadPhysicsFlag(params, NPhysicsParamsKeys::kSetCenterOfMass))
        return;
    CVector3f centre;
    if (params.GetVec3(PhysicsKey("center_of_mass"), centre))
        SetCenterOfMassLocal(body, centre);
}

SBuoyancyParams ReadBuoyancyParams(const CPropertyContainer& params)
{
    SBuoyancyParams buoyancy;
    params.GetFloat(PhysicsKey("radius"), buoyancy.radius);
    params.GetFloat(NPhysicsParamsKeys::kBuoyancy, buoyancy.buoyancy);
    params.GetFloat(PhysicsKey("drag"), buoyancy.drag);
    params.GetFloat(PhysicsKey("side_area"), buoyancy.sideArea);
    params.GetFloat(NPhysicsParamsKeys::kBottomArea, buoyancy.bottomArea);
    std::vector<CPropertyContainer> buoys;
    params.FindChildrenOfClass(buoys, "SPhysicsBuoy");
    for (const CPropertyContainer& buoy : buoys)
    {
        CMatrix4f world;
        // A buoy is only a position, so one without a matrix is skipped and the rest still count.
        if (!buoy.GetMatrix(PhysicsKey("world"), world))
        {
            DebugPrintf("CPhysicsGameObject: a buoy without a \"world\" matrix is skipped\n");
            continue;
        }
        // Row 3 of the matrix holds the translation; the buoy's rotation and scale are not used.
        buoyancy.points.emplace_back(world.m[3][0], world.m[3][1], world.m[3][2], 0.0f);
    }
    return buoyancy;
}

void ApplyDampingParams(CPfxRigidBody& body, const CPropertyContainer& params)
{
    float linear = 0.0f;
    float angular = 0.0f;
    // The two dampings are independent. A missing one is passed as null, so that the 0 it starts
    // with here is not mistaken for an authored value.
    const bool hasLinear = params.GetFloat(PhysicsKey("linear_damping"), linear);
    const bool hasAngular = params.GetFloat(PhysicsKey("angular_damping"), angular);
    if (hasLinear || hasAngular)
        SetDamping(body, hasLinear ? &linear : nullptr, hasAngular ? &angular : nullptr);
}
} // namespace

CPhysicsGameObject::~CPhysicsGameObject() = default;

bool CPhysicsGameObject::GetPhysicsBoundingBox(CAABB& box) const
{
    // Worked out in a local, so the caller's box is untouched when the result is false. Reset
    // comes first so that, with an empty handle, the box stays invalid.
    CAABB found;
    found.Reset();
    CPfxInstance handle;
    GetPfxInstance(handle);
    if (!handle.IsEmpty())
        handle.GetWorldAabb(found);
    if (!found.IsValid())
        return false;
    box = found;
    return true;
}

bool CPhysicsGameObject::OnHit(const void* hitRecord, IPfxInstance* source, bool& stop)
{
    (void)hitRecord;
    (void)source;
    // The base accepts the hit and clears the caller's flag, whatever it held before.
    stop = false;
    return true;
}

const std::string& CPhysicsGameObject::GetObjectName() const
{
    // Static because a reference is returned; it must outlive the call.
    static const std::string kNone;
    return kNone;
}

bool CPhysicsGameObject::OnProjectileHit(CAmmunition& projectile, SPfxRayResult& result, bool& handled)
{
    // Gathers the projectile's hit in an SPhysicsHit, the type behind OnHit's untyped pointer on
    // this path. The record lives on the stack and points at the caller's ray result, so OnHit
    // must not keep either. The handled flag is what OnHit knows as stop.
    SPhysicsHit hit;
    hit.ray = &result;
    GetWorldHost().DescribeProjectileHit(projectile, hit);
    return OnHit(&hit, nullptr, handled);
}

// The base has no physics instance to offer, so it overwrites the caller's handle with a default
// one.
void CPhysicsGameObject::GetPfxInstance(CPfxInstance& out) const { out = CPfxInstance(); }

void CPhysicsGameObject::ScheduleImpact(const CVector3f& direction, float damage, float impulse,
                                        int32_t sourceId, float delay)
{
    (void)direction;
    (void)damage;
    (void)impulse;
    (void)sourceId;
    (void)delay;
}

void CPhysicsGameObject::ScheduleImpactAlt(const CVector3f& direction, float damage, float impulse,
                                           int32_t sourceId, float delay)
{
    (void)direction;
    (void)damage;
    (void)impulse;
    (void)sourceId;
    (void)delay;
}

void CPhysicsGameObject::PlaySurfaceEffect(const CVector3f& point, uint32_t unused, const CVector3f& normal,
                                           float strength)
{
    (void)point;
    (void)unused;
    (void)normal;
    (void)strength;
}

// The collision operations call this with a and b both 0, and with other null when the second
// object is not a physics object.
void CPhysicsGameObject::OnCollisionImpact(const SPhysicsContactPoint& contact, float strength, float a,
                                           float b, CPhysicsGameObject* other)
{
    (void)contact;
    (void)strength;
    (void)a;
    (void)b;
    (void)other;
}

void CPhysicsGameObject::OnCollisionSlide(const SPhysicsContactPoint& contact, float strength, float a,
                                          float b, uint32_t unused)
{
    (void)contact;
    (void)strength;
    (void)a;
    (void)b;
    (void)unused;
}

void CPhysicsGameObject::OnCollisionRoll(const SPhysicsContactPoint& contact, float strength, float a,
                                         float b, uint32_t unused)
{
    (void)contact;
    (void)strength;
    (void)a;
    (void)b;
    (void)unused;
}

void CPhysicsGameObject::PfxReserved12(uintptr_t a, uintptr_t b)
{
    (void)a;
    (void)b;
}

void CPhysicsGameObject::PfxReserved14(uintptr_t a, uintptr_t b)
{
    (void)a;
    (void)b;
}

// The base drops the values that ApplyPhysicsParams has read for it.
void CPhysicsGameObject::SetBuoyancy(const SBuoyancyParams& params) { (void)params; }

void CPhysicsGameObject::ApplyPhysicsParams(const CPropertyContainer& node)
{
    std::vector<CPropertyContainer> found;
    if (!node.FindChildrenOfClass(found, "SPhysicsParams"))
        return;
    // Only the first SPhysicsParams child counts; further ones are ignored.
    const CPropertyContainer& params = found.front();
    CPfxInstance handle;
    GetPfxInstance(handle);
    // The reference points into the local handle, which keeps the instance alive while the raw
    // body pointer below is in use.
    const std::shared_ptr<IPfxInstance>& instance = handle.GetInstance();
    // Mass, centre of mass and damping belong to a rigid body, so with no instance or another kind
    // none of the parameters is applied, buoyancy included.
    if (!instance || !instance->IsOfType(E_PFX_RIGID_BODY))
        return;
    auto* body = dynamic_cast<CPfxRigidBody*>(instance.get());
    if (!body)
        return;
    ApplyMassParam(*body, params);
    ApplyCenterOfMassParam(*body, params);
    // Buoyancy goes to this object rather than to the body, and only when its flag is set.
    if (ReadPhysicsFlag(params, NPhysicsParamsKeys::kSetBuoyancy))
        SetBuoyancy(ReadBuoyancyParams(params));
    // Damping has no flag of its own: the presence of either key is enough.
    ApplyDampingParams(*body, params);
}

bool IsPhysicsGameObject(const CGameObject& object)
{
    // Compares class ids through the game's own type information instead of a dynamic_cast.
    return object.IsKindOf(CPhysicsGameObject::StaticClassId());
}
