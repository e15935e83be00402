/*
 * Keeps an ordered list of aimable records and works out the point on a record to aim at. The list
 * holds bare pointers, so a record must be removed before it is destroyed. GetAimPosition chains
 * the helpers: the record's position, its projection onto the aim ray, then the nearest body
 * point.
 */
#include "Game/World/TargetSystem.h"

#include "Base/Matrix.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "Game/World/WorldHost.h"
#include "Physics/PfxInstance.h"
#include "Physics/PfxInstanceResource.h"

#include <algorithm>

CVector3f ProjectPointOnRay(const CVector3f& origin, const CVector3f& direction, const CVector3f& point)
{
    // The dot product is the distance along the ray: origin (0,0,0), direction (0,0,1) and point
    // (3,0,5) give (0,0,5). It is not clamped, so a point behind the origin projects behind it.
    return origin + direction * CVector3f::Dot(direction, point - origin);
}

CVector3f STarget::GetPosition() const
{
    if (aimPoint)
        return *aimPoint;
    CMatrix4f world;
    if (const std::shared_ptr<CGameObject> object = owner.lock(); object && object->GetTransform(world))
        return world.GetTranslation();
    return CVector3f(0.0f, 0.0f, 0.0f);
}

CVector3f STarget::GetNearestBodyPoint(const CVector3f& point) const
{
    const std::shared_ptr<CGameObject> object = owner.lock();
    if (!object)
        return CVector3f(0.0f, 0.0f, 0.0f);
    const auto* physical = dynamic_cast<const CPhysicsGameObject*>(object.get());
    if (!physical)
        return point;
    CPfxInstance instance;
    physical->GetPfxInstance(instance);
    if (instance.IsEmpty())
        return point;
    // Starts as the given point, which is the result if the query writes nothing.
    CVector3f nearest = point;
    instance.GetInstance()->GetClosestPoint(nearest, point);
    return nearest;
}

CVector3f STarget::GetAimPosition(const CVector3f& rayOrigin, const CVector3f& rayDirection) const
{
    return GetNearestBodyPoint(ProjectPointOnRay(rayOrigin, rayDirection, GetPosition()));
}

void CTargetSystem::AddTarget(STarget* target)
{
    if (target && !HasTarget(target))
        m_targets.push_back(target);
}

void CTargetSystem::RemoveTarget(STarget* target)
{
    const auto found = std::find(m_targets.begin(), m_targets.end(), target);
    if (found == m_targets.end())
        return;
    // A walk standing on the record goes on from the next one.
    if (m_cursor == found)
        m_cursor = m_targets.erase(found);
    else
        m_targets.erase(found);
    GetWorldHost().ForgetTarget(target);
}

bool CTargetSystem::HasTarget(const STarget* target) const
{
    return std::find(m_targets.begin(), m_targets.end(), target) != m_targets.end();
}

STarget* CTargetSystem::FindTargetByObject(const CGameObject* object) const
{
    // An expired owner also yields null, so a null object would match the first dead record.
    if (!object)
        return nullptr;
    for (STarget* target : m_targets)
        if (target->GetOwner().get() == object)
            return target;
    return nullptr;
}

STarget* CTargetSystem::First()
{
    m_cursor = m_targets.begin();
    return m_cursor == m_targets.end() ? nullptr : *m_cursor;
}

STarget* CTargetSystem::Next()
{
    // Stepping past the end of a list is undefined, so a finished walk keeps returning null until
    // First.
    if (m_cursor == m_targets.end())
        return nullptr;
    ++m_cursor;
    return m_cursor == m_targets.end() ? nullptr : *m_cursor;
}
