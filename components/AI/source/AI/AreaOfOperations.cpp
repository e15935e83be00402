/*
 * Answers where a point, agent or line lies relative to a box area and its child areas, and keeps
 * a registry of areas by name. Containment uses the plain box, while the outside and range tests
 * use the margin box once margins are set. Most queries pass the same question on to the children
 * and combine the answers. The setters rebuild the margin box and mark the cached centre stale, so
 * the shape must be changed through them.
 */
#include "AI/AreaOfOperations.h"

#include "AI/Agent.h"
#include "Base/Key.h"

#include <algorithm>
#include <cfloat>

namespace NVumAI
{
CVector3f CAreaOfOperationsBox::GetCenter()
{
    if (!m_centerDirty)
        return m_center;
    CVector3f corners[8];
    m_box.GetCorners(corners);
    CVector3f sum(0.0f, 0.0f, 0.0f);
    for (const CVector3f& corner : corners)
        sum = sum + corner;
    // The mean of the eight corners is the box's own centre.
    CVector3f center = sum * (1.0f / 8.0f);
    if (!m_children.empty())
    {
        for (const auto& child : m_children)
            center = center + child->GetCenter();
        // The box counts as one more member beside its children, whatever their sizes: own x of 0
        // with children at 3 and 6 gives 9 / 3 = 3.
        center = center * (1.0f / float(m_children.size() + 1));
    }
    m_center = center;
    m_centerDirty = false;
    return m_center;
}

bool CAreaOfOperationsBox::Contains(const CVector3f& point) const
{
    if (m_box.ContainsPoint(point))
        return true;
    return std::any_of(m_children.begin(), m_children.end(),
                       [&point](const auto& child) { return child->Contains(point); });
}

bool CAreaOfOperationsBox::ContainsAgent(const CAgent& agent) const { return Contains(agent.GetPosition()); }

bool CAreaOfOperationsBox::IsOutside(const CVector3f& point) const
{
    // Not the opposite of Contains: with a half extent of 10 and a margin of 2, a point 11 along
    // that axis is neither contained nor outside.
    if (OuterBox().ContainsPoint(point))
        return false;
    // With no children this is true, so the box alone decides.
    return std::all_of(m_children.begin(), m_children.end(),
                       [&point](const auto& child) { return child->IsOutside(point); });
}

bool CAreaOfOperationsBox::IsAgentOutside(const CAgent& agent) const
{
    return IsOutside(agent.GetPosition());
}

bool CAreaOfOperationsBox::IntersectSegment(const CVector3f& from, const CVector3f& to, CVector3f& point,
                                            bool useMargin) const
{
    CVector3f direction = to - from;
    const float length = direction.Length();
    // Equal end points give no direction, and normalising would divide by zero.
    if (length <= 0.0f)
        return false;
    direction = direction * (1.0f / length);
    bool hit = false;
    float best = FLT_MAX;
    // Keeps the candidate nearest to the start, ignoring height; the output stays untouched until
    // something is hit.
    const auto keep = [&](const CVector3f& candidate) {
        const float distance = HorizontalDistanceSquared(candidate, from);
        if (!hit || distance < best)
        {
            best = distance;
            point = candidate;
            hit = true;
        }
    };
    float tmin = 0.0f;
    float tmax = 0.0f;
    if ((useMargin ? OuterBox() : m_box).IntersectRay(from, direction, tmin, tmax))
        keep(from + direction * std::min(tmin, tmax));
    for (const auto& child : m_children)
    {
        CVector3f childPoint;
        if (child->IntersectSegment(from, to, childPoint, useMargin))
            keep(childPoint);
    }
    return hit;
}

bool CAreaOfOperationsBox::GetBorderPoint(const CVector3f& from, CVector3f& point, bool useMargin)
{
    // Fails when the start is the centre itself, as the segment then has no length.
    return IntersectSegment(from, GetCenter(), point, useMargin);
}

float CAreaOfOperationsBox::GetInnerRadius() const
{
    CVector3f corners[8];
    OuterBox().GetCorners(corners);
    float shortest = FLT_MAX;
    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b)
        {
            // Over all corner pairs the shortest distance is an edge, as diagonals are longer.
            // Half extents 4, 1, 6 give edges 8, 2, 12 and a radius of 1. Zero distances are
            // skipped, so a flat box uses its remaining edges.
            const float distance = (corners[a] - corners[b]).Length();
            if (distance > 0.0f)
                shortest = std::min(shortest, distance);
        }
    return shortest == FLT_MAX ? 0.0f : shortest * 0.5f;
}

bool CAreaOfOperationsBox::IsBeyondRange(const CVector3f& point) const
{
    // Works on a copy, so the tolerance never builds up in the stored box. Half extent 10, margin
    // 2 and the default tolerance 15 reach 27 from the centre. Children are not consulted.
    COBB range = OuterBox();
    range.halfExtents = range.halfExtents + CVector3f(rangeTolerance, rangeTolerance, rangeTolerance);
    return !range.ContainsPoint(point);
}

void CAreaOfOperationsBox::UpdateMarginBox()
{
    m_marginBox = m_box;
    // Starts from the plain box each time, so repeated calls do not add the margins twice.
    m_marginBox.halfExtents = m_box.halfExtents + CVector3f(m_marginX, m_marginY, m_marginZ);
}

const COBB& CAreaOfOperationsBox::SetMargins(float x, float y, float z)
{
    m_marginX = std::max(x, 0.0f);
    m_marginY = std::max(y, 0.0f);
    m_marginZ = std::max(z, 0.0f);
    UpdateMarginBox();
    m_marginsSet = true;
    m_centerDirty = true;
    return m_marginBox;
}

void CAreaOfOperationsBox::SetBox(const COBB& box)
{
    m_box = box;
    UpdateMarginBox();
    m_centerDirty = true;
}

void CAreaOfOperationsBox::AddChild(const std::shared_ptr<IAreaOfOperations>& child)
{
    // The queries call through children unchecked, so null must not get in. An area must not
    // become its own descendant either, or they would recurse without end.
    if (!child)
        return;
    m_children.push_back(child);
    m_centerDirty = true;
}

std::map<uint32_t, std::shared_ptr<IAreaOfOperations>>& CNamedAreas::Areas()
{
    static std::map<uint32_t, std::shared_ptr<IAreaOfOperations>> areas;
    return areas;
}

void CNamedAreas::RegisterArea(const std::shared_ptr<IAreaOfOperations>& area)
{
    // The map shares ownership, keeping the area alive until it is unregistered or another of the
    // same name replaces it.
    if (area && !area->name.empty())
        Areas()[MakeKeyFromString(area->name)] = area;
}

void CNamedAreas::UnregisterArea(const IAreaOfOperations& area)
{
    if (!area.name.empty())
        Areas().erase(MakeKeyFromString(area.name));
}

std::shared_ptr<IAreaOfOperations> CNamedAreas::Find(const std::string& name)
{
    auto found = Areas().find(MakeKeyFromString(name));
    return found == Areas().end() ? nullptr : found->second;
}
} // namespace NVumAI
