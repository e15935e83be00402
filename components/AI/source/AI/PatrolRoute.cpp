/*
 * Links patrol routes by branches and keeps the process-wide list of routes. Connect compares a
 * route's points with both ends of another route, stores one branch under each touching point's
 * index and widens the bounds by the other route's points; GetBranch later finds the branch by
 * that index. The manager's list shares ownership, so a registered route lives at least until it
 * is unregistered.
 */
#include "AI/PatrolRoute.h"

#include <algorithm>

namespace NVumAI
{
bool CPatrolRoute::Connect(const std::shared_ptr<CPatrolRoute>& target, float probability)
{
    if (!target || target->points.empty())
        return false;
    const SPoint& first = target->points.front();
    const SPoint& last = target->points.back();
    int32_t startIndex = -1;
    int32_t endIndex = -1;
    // The highest touching index wins.
    for (size_t i = 0; i < points.size(); ++i)
    {
        const SPoint& point = points[i];
        const float r2 = point.radius * point.radius;
        // The squared radii are added, not the radii: with radii 3 and 4 the points touch up to a
        // distance of 5.
        if (CVector3f::DistanceSquared(point.position, first.position) <= r2 + first.radius * first.radius)
            startIndex = int32_t(i);
        if (CVector3f::DistanceSquared(point.position, last.position) <= r2 + last.radius * last.radius)
            endIndex = int32_t(i);
    }
    if (startIndex < 0 && endIndex < 0)
        return false;
    auto branch = std::make_shared<CPatrolRouteBranch>();
    branch->target = target;
    branch->probability = probability;
    branch->startIndex = startIndex;
    branch->endIndex = endIndex;
    // Both ends share one branch object, and a branch already stored at the index is replaced.
    if (startIndex >= 0)
        branches[startIndex] = branch;
    if (endIndex >= 0)
        branches[endIndex] = branch;
    for (const SPoint& point : target->points)
        ExtendBounds(point.position);
    return true;
}

const std::shared_ptr<CPatrolRouteBranch>& CPatrolRoute::GetBranch(int32_t pointIndex) const
{
    // Gives the returned reference something lasting to refer to when the point has no branch.
    static const std::shared_ptr<CPatrolRouteBranch> kNone;
    const auto found = branches.find(pointIndex);
    return found == branches.end() ? kNone : found->second;
}

void CPatrolRoute::Clear()
{
    branches.clear();
    points.clear();
}

void CPatrolRoute::ExtendBounds(const CVector3f& position)
{
    // kEmpty in boundsMax.x marks bounds without a point yet. The first point gets a box 0.2 wide;
    // later points add no margin.
    if (boundsMax.x == kEmpty)
    {
        const CVector3f margin(0.1f, 0.1f, 0.1f);
        boundsMin = position - margin;
        boundsMax = position + margin;
        return;
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        boundsMin[axis] = std::min(boundsMin[axis], position[axis]);
        boundsMax[axis] = std::max(boundsMax[axis], position[axis]);
    }
}

CPatrolRouteManager& CPatrolRouteManager::Get()
{
    if (!GetInstance())
        SetInstance(new CPatrolRouteManager); // lives until the process ends
    return *GetInstance();
}

void CPatrolRouteManager::Register(const std::shared_ptr<CPatrolRoute>& route)
{
    m_routes.push_back(route);
}

void CPatrolRouteManager::Unregister(const CPatrolRoute* route)
{
    // Removes the first match only, so a route registered twice needs two calls.
    const auto found = std::find_if(m_routes.begin(), m_routes.end(),
                                    [route](const std::shared_ptr<CPatrolRoute>& entry) { return entry.get() == route; });
    if (found != m_routes.end())
        m_routes.erase(found);
}
} // namespace NVumAI
