// The ray and sea-level queries of the physics system.
#include "Base/Profiler.h"
#include "Physics/PfxGroupFilter.h"
#include "Physics/PfxIgnorePfxCollector.h"
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "platform/Physics/PhysicsWorld.h"

#include <vector>

namespace
{
constexpr uint32_t kRayLayerAll = 5;
constexpr uint32_t kRayLayerSolid = 9;

// Physics coordinates are world coordinates less the floating origin: with the origin at x 1000,
// world x 1010 becomes 10.
NPlatform::SPhysicsVector PhysicsPoint(const CVector3f& world, const CVector3f& origin)
{
    return {world.x - origin.x, world.y - origin.y, world.z - origin.z};
}

// A miss still leaves usable values: an upward unit normal and the fraction of the ray's far end.
void SetMiss(SPfxRayResult& result)
{
    result.object = nullptr;
    result.normal = CVector3f(0.0f, 1.0f, 0.0f);
    result.fraction = 1.0f;
    result.hitShape = nullptr;
    result.shapeKey = -1;
    result.hitLeaf = nullptr;
}
} // namespace

bool CPhysicsSystem::CastRay(const SPfxRay& ray, float t0, float t1, SPfxRayResult& result, uint8_t flag,
                             bool includeLayers, IPfxInstance* ignore, uint32_t systemGroup) const
{
    PROFILE_SCOPE("TtCastRay", "HAVOK");
    CDefaultClosestMaterialRayHitCollector filter(ignore);
    // The collector lives on this stack frame, so the overload must copy all it needs out of it
    // before returning.
    return CastRay(ray, t0, t1, result, flag, includeLayers, systemGroup, filter);
}

bool CPhysicsSystem::CastRay(const SPfxRay& ray, float t0, float t1, SPfxRayResult& result, uint8_t flag,
                             bool includeLayers, uint32_t systemGroup, CRaycastFilter& filter) const
{
    PROFILE_SCOPE("TtCastRay Default", "HAVOK");
    (void)flag; // kept for the callers; it changes nothing
    // t0 and t1 count in lengths of direction, which is not normalised here. From x 10 with
    // direction x 2, t0 = 0 and t1 = 5 cast from 10 to 20.
    const CVector3f from = ray.origin + ray.direction * t0;
    const CVector3f to = ray.origin + ray.direction * t1;
    const uint32_t info =
        hkpCustomGroupFilter::CalcFilterInfo(includeLayers ? kRayLayerAll : kRayLayerSolid, systemGroup);
    m_world->CastRay(PhysicsPoint(from, m_origin), PhysicsPoint(to, m_origin), info, filter);
    if (!filter.HasHit())
    {
        SetMiss(result);
        return false;
    }
    const NPlatform::SPhysicsRayHit& hit = filter.GetHit();
    const IPfxInstance* instance = GetPfxInstance(hit.object);
    // The result names the game-side owner, not the instance. It is null when the hit object has
    // no instance, so a true return does not promise an object.
    result.object = instance ? instance->GetOwner() : nullptr;
    result.normal = CVector3f(hit.normal.x, hit.normal.y, hit.normal.z);
    result.fraction = hit.fraction;
    result.hitShape = hit.shape;
    result.hitLeaf = hit.leaf;
    // Other kinds of physics object, such as phantoms, leave hitBody null even though they count
    // as hits.
    result.hitBody =
        hit.object && hit.object->GetKind() == NPlatform::CPhysicsObject::EKind::Body ? hit.object : nullptr;
    result.shapeKey = hit.shapeKey;
    return true;
}

bool CPhysicsSystem::CastRayHeightField(const SPfxRay& ray, float t0, float t1, SPfxRayResult& result) const
{
    PROFILE_SCOPE("TtCastRayHeightField", "HAVOK");
    // What counts as a hit is left to this collector; the cast itself uses layer 9 and system
    // group 0.
    CStaticOnlyHeightfieldCollector filter;
    return CastRay(ray, t0, t1, result, 0, false, 0, filter);
}

bool CPhysicsSystem::CollideSphere(const CVector3f& start, const CVector3f& end, float radius, bool a,
                                   bool b) const
{
    const NPlatform::CPhysicsObject* first = nullptr;
    return CollideSphere(start, end, radius, a, b, first);
}

bool CPhysicsSystem::CollideSphere(const CVector3f& start, const CVector3f& end, float radius, bool a, bool b,
                                   const NPlatform::CPhysicsObject*& first) const
{
    PROFILE_SCOPE("CPhysicsSystem::CollideSphere", "HAVOK");
    first = nullptr;
    constexpr float kAllowedPenetration = 0.01f;
    // The two flags pick one of four layers: both give 5, only a gives 28, only b gives 9 and
    // neither gives 27. 5 and 9 are the layers the rays use too.
    const uint32_t layer = a ? (b ? 5u : 28u) : (b ? 9u : 27u);
    std::vector<NPlatform::SPhysicsStartContact> contacts;
    CPfxIgnorePfxCollector cast;
    m_world->CollideSphere(PhysicsPoint(start, m_origin), PhysicsPoint(end, m_origin), radius,
                           hkpCustomGroupFilter::CalcFilterInfo(layer), kAllowedPenetration, contacts, cast);
    // Overlaps at the start are judged before the sweep, so one of them wins over anything met
    // further along.
    for (const NPlatform::SPhysicsStartContact& contact : contacts)
    {
        // An instance on its way out has left a null behind.
        if (contact.object->HasProperty(kPfxPropertyInstance) && !GetPfxInstance(contact.object))
            continue;
        // A negative distance is a penetration, and only one deeper than the allowance counts:
        // -0.02 is a hit, while -0.005 is passed over so that a sphere resting on a surface can
        // still move.
        if (contact.distance < -kAllowedPenetration)
        {
            first = contact.object;
            return true;
        }
    }
    if (!cast.HasHit())
        return false;
    first = cast.GetHit().object;
    return true;
}

bool CPhysicsSystem::IntersectSeaLevel(const CVector3f& p, const CVector3f& q, CVector3f* out) const
{
    // Without a sea the level is height 0.
    const float level = m_sea ? m_sea->GetSeaLevel() : 0.0f;
    // Only a segment wholly above or wholly below misses; an end exactly at the level counts as
    // crossing.
    if ((p.y > level && q.y > level) || (p.y < level && q.y < level))
        return false;
    if (!out)
        return true;
    // The equality cases also guard the division: a level segment gets this far only when it lies
    // on the surface, and then p is returned. Otherwise, with p.y = 3, q.y = -1 and level 0, the
    // factor is (0 + 1) / (3 + 1) = 0.25, a quarter of the way from q to p.
    if (p.y == level)
        *out = p;
    else if (q.y == level)
        *out = q;
    else
        *out = q + (p - q) * ((level - q.y) / (p.y - q.y));
    return true;
}
