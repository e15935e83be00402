/*
 * Computes where an agent stands, hides and fires at wall corners and low obstacles, and keeps the
 * box around a cover object's nodes. The factories derive each node's points once in the object's
 * frame; queries move them to the world and test the threat against lines seen from above, so
 * height plays no part in being covered. Terrain adjustment changes values that the orientation
 * check reads, so the order of those two calls affects whether a node ends up usable.
 */
#include "AI/Cover.h"

#include "AI/DebugDrawer.h"
#include "AI/TerrainTests.h"

#include <algorithm>
#include <cmath>

namespace NVumAI
{
namespace
{
constexpr float kCoverPi = 3.14159265358979f;

// Which side of the line P->Q the point X lies on, over x and z.
float CoverSide(const CVector3f& p, const CVector3f& q, const CVector3f& x)
{
    // For P (0, 0), Q (1, 0) and X (0, 1) in x and z this gives 1. Swapping P and Q flips the
    // sign, so the argument order in the tests below matters.
    return (q.x - p.x) * (x.z - p.z) - (q.z - p.z) * (x.x - p.x);
}

CVector3f CoverUnit(const CVector3f& v)
{
    return v.Normalized();
}

CVector3f CoverToWorld(const CVector3f& p, const CMatrix4f& world)
{
    return CVector3f::TransformCoord(p, world);
}

// Degrees between v and straight up; 90 for a zero vector.
float CoverTiltFromVertical(const CVector3f& v)
{
    const float length = v.Length();
    if (!(length > 0.0f))
        return 90.0f;
    // The clamp keeps rounding from pushing the ratio past 1, where acos gives NaN. For (1, 1, 0)
    // the result is 45 degrees.
    return std::acos(std::clamp(v.y / length, -1.0f, 1.0f)) * 180.0f / kCoverPi;
}

// Strictly below the limit: a tilt that equals it up to float noise fails.
bool CoverTiltWithin(const CVector3f& v, float maxRotation)
{
    constexpr float kNoise = 0.001f;
    return CoverTiltFromVertical(v) + kNoise < maxRotation;
}

void DrawCoverCross(IDebugDrawer& drawer, const CVector3f& point, const float colour[4])
{
    drawer.AddCross(point, 0.2f, colour);
}
} // namespace

std::unique_ptr<CCoverNodeCorner> CCoverNodeCorner::MakeLeft(const CVector3f points[4])
{
    auto node = std::make_unique<CCoverNodeCorner>();
    const CVector3f& w = points[0];
    const CVector3f& b = points[1];
    const CVector3f& r = points[2];
    const CVector3f& t = points[3];
    // Half a unit along the wall from the base and half a unit out from its face. With w (-1, 0,
    // 0), b at the origin and t (0, 1, 0), the cross product points to +z and the agent stands at
    // (-0.5, 0, 0.5).
    node->stand = b + CoverUnit(w - b) * 0.5f + CoverUnit(CVector3f::Cross(t - b, w - b)) * 0.5f;
    node->base = b;
    node->side = r;
    node->sideCopy = r;
    node->wall = w;
    node->top = t;
    node->left = true;
    return node;
}

// Mirrors MakeLeft: the two wall ends swap roles and the cross product's operands are reversed, so
// that it still points out of the face the agent stands at.
std::unique_ptr<CCoverNodeCorner> CCoverNodeCorner::MakeRight(const CVector3f points[4])
{
    auto node = std::make_unique<CCoverNodeCorner>();
    const CVector3f& w = points[0];
    const CVector3f& b = points[1];
    const CVector3f& r = points[2];
    const CVector3f& t = points[3];
    node->stand = b + CoverUnit(r - b) * 0.5f + CoverUnit(CVector3f::Cross(r - b, t - b)) * 0.5f;
    node->base = b;
    node->side = w;
    node->sideCopy = w;
    node->wall = r;
    node->top = t;
    node->left = false;
    return node;
}

// Covered means inside the wedge that opens from the standing point through the two ends of the
// wall, and not on the agent's side of that wall. With the points of MakeLeft's example, a threat
// at (-0.5, 0, -10) passes, while one at (5, 0, -3) sees past the base and fails. The right node
// winds the other way, so its lines run in reverse.
bool CCoverNodeCorner::IsCoveredFrom(const CVector3f& threat, const CMatrix4f& world) const
{
    const CVector3f s = CoverToWorld(stand, world);
    const CVector3f b = CoverToWorld(base, world);
    const CVector3f w = CoverToWorld(wall, world);
    if (left)
        return CoverSide(s, w, threat) > 0.0f && CoverSide(b, s, threat) > 0.0f && CoverSide(w, b, threat) <= 0.0f;
    return CoverSide(s, b, threat) > 0.0f && CoverSide(w, s, threat) > 0.0f && CoverSide(b, w, threat) <= 0.0f;
}

// The threat must lie past the lines of both walls, in the area that opens up beyond the corner.
// This is independent of IsCoveredFrom: both can hold for one threat.
bool CCoverNodeCorner::CanFireAt(const CVector3f& threat, const CMatrix4f& world) const
{
    const CVector3f b = CoverToWorld(base, world);
    const CVector3f w = CoverToWorld(wall, world);
    const CVector3f r = CoverToWorld(side, world);
    if (left)
        return CoverSide(b, r, threat) > 0.0f && CoverSide(b, w, threat) > 0.0f;
    return CoverSide(b, w, threat) < 0.0f && CoverSide(b, r, threat) < 0.0f;
}

void CCoverNodeCorner::GetFirePosition(CVector3f& out) const
{
    // Normalised in three dimensions, then flattened without normalising again.
    const CVector3f away = CoverUnit(base - wall);
    // Reaches 0.4 past the corner, away from the sheltering wall, and 1.2 up from the base. The
    // result stays in the object's frame.
    out = base + CVector3f(away.x, 0.0f, away.z) * 0.4f + CVector3f(0.0f, 1.2f, 0.0f);
}

float CCoverNodeCorner::GetCoverHeight(const CMatrix4f& world) const
{
    return CoverToWorld(top, world).y - CoverToWorld(base, world).y;
}

void CCoverNodeCorner::GetCoverDirection(CVector3f& out, const CMatrix4f& world) const
{
    out = CoverUnit(CoverToWorld(side, world) - CoverToWorld(base, world));
}

void CCoverNodeCorner::GetExposureDirection(CVector3f& out, const CMatrix4f& world) const
{
    out = CoverUnit(CoverToWorld(base, world) - CoverToWorld(side, world));
}

const char* CCoverNodeCorner::GetAnimationSet() const
{
    return left ? "<CornerStandingLeft, CornerCrouchingLeft>" : "<CornerStandingRight, CornerCrouchingRight>";
}

void CCoverNodeCorner::AdjustToTerrain(const CMatrix4f& world, const IAITerrain& terrain, float offset)
{
    // The copy of the side point and the top stay where they were placed.
    for (CVector3f* point : {&stand, &base, &side, &wall})
    {
        // The gap is measured in the world and added to the local y: placed at 10 over ground at
        // 9.4 with offset 0.1, the point drops by 0.5. Since the base moves and the top does not,
        // cover height and tilt change too.
        const CVector3f placed = CoverToWorld(*point, world);
        point->y += terrain.GetTerrainHeight(placed) - placed.y + offset;
    }
}

void CCoverNodeCorner::CheckOrientation(const CMatrix4f& world, float maxRotation)
{
    usable = CoverTiltWithin(CoverToWorld(top, world) - CoverToWorld(base, world), maxRotation);
}

void CCoverNodeCorner::DebugDraw(IDebugDrawer& drawer, const CMatrix4f& world, const float colour[4]) const
{
    const CVector3f b = CoverToWorld(base, world);
    drawer.AddLine(b, CoverToWorld(top, world), colour, colour);
    drawer.AddLine(b, CoverToWorld(wall, world), colour, colour);
    drawer.AddLine(b, CoverToWorld(side, world), colour, colour);
    DrawCoverCross(drawer, CoverToWorld(stand, world), colour);
}

std::unique_ptr<CCoverNodeFireLine> CCoverNodeFireLine::Make(const CVector3f& first, const CVector3f& second,
                                                             const CVector3f& low)
{
    if (first == second || first == low || second == low)
        return nullptr;
    auto node = std::make_unique<CCoverNodeFireLine>();
    node->first = first;
    node->second = second;
    node->low = low;
    const CVector3f middle = (first + second) * 0.5f;
    // The normal points to the agent's side, and swapping first and second would turn it round.
    // With first (1, 1, 0), second (-1, 1, 0) and low at the origin it is +z, which puts inCover
    // at (0, 0, 0.6) and firePosition at (0, 1, 0.577).
    const CVector3f normal = CoverUnit(CVector3f::Cross(low - second, first - second));
    // The apex from which a 120-degree field spans the edge.
    const float halfAngle = std::clamp(60.0f * kCoverPi / 180.0f, 0.00001f, kCoverPi / 2.0f - 0.00001f);
    node->firePosition = middle + normal * (0.5f * (first - second).Length() / std::tan(halfAngle));
    node->inCover = middle + normal * 0.6f;
    node->inCover.y = low.y;
    node->facing = -normal;
    node->coverHeight = middle.y - low.y;
    node->middle = middle;
    node->middlePlusNormal = middle - node->facing;
    return node;
}

// The threat must be beyond the edge and inside the field spanned from firePosition. In the
// example of Make, (0, 0, -5) passes but (10, 0, -5) fails, as the field is only about 9.66 wide
// to each side there.
bool CCoverNodeFireLine::IsCoveredFrom(const CVector3f& threat, const CMatrix4f& world) const
{
    const CVector3f f = CoverToWorld(firePosition, world);
    const CVector3f a = CoverToWorld(first, world);
    const CVector3f c = CoverToWorld(second, world);
    return CoverSide(f, c, threat) > 0.0f && CoverSide(a, f, threat) > 0.0f && CoverSide(c, a, threat) <= 0.0f;
}

void CCoverNodeFireLine::GetCoverDirection(CVector3f& out, const CMatrix4f& world) const
{
    out = CVector3f::TransformNormal(facing, world);
}

void CCoverNodeFireLine::GetExposureDirection(CVector3f& out, const CMatrix4f& world) const
{
    out = -CVector3f::TransformNormal(facing, world);
}

// Moves no point: it replaces coverHeight, which CheckOrientation tests, with the height of
// inCover above the ground.
void CCoverNodeFireLine::AdjustToTerrain(const CMatrix4f& world, const IAITerrain& terrain, float offset)
{
    (void)offset; // the height above ground is measured without it
    const CVector3f placed = CoverToWorld(inCover, world);
    coverHeight = placed.y - terrain.GetTerrainHeight(placed);
}

void CCoverNodeFireLine::CheckOrientation(const CMatrix4f& world, float maxRotation)
{
    // Written as a negated range so that a NaN height is refused as well.
    if (!(coverHeight >= 0.5f && coverHeight <= 1.5f))
    {
        usable = false;
        return;
    }
    // From the low point up to its foot on the edge line.
    const CVector3f a = CoverToWorld(first, world);
    const CVector3f c = CoverToWorld(second, world);
    const CVector3f p = CoverToWorld(low, world);
    const CVector3f edge = c - a;
    // Projects the low point onto the edge, where t is 0 at first and 1 at second. The division
    // relies on the two differing, which Make has checked in the local frame.
    const float t = CVector3f::Dot(p - a, edge) / edge.LengthSquared();
    const CVector3f foot = a + edge * t;
    usable = CoverTiltWithin(foot - p, maxRotation);
}

void CCoverNodeFireLine::DebugDraw(IDebugDrawer& drawer, const CMatrix4f& world, const float colour[4]) const
{
    const CVector3f m = CoverToWorld(middle, world);
    drawer.AddLine(CoverToWorld(first, world), CoverToWorld(second, world), colour, colour);
    drawer.AddLine(m, CoverToWorld(middlePlusNormal, world), colour, colour);
    DrawCoverCross(drawer, CoverToWorld(firePosition, world), colour);
    DrawCoverCross(drawer, CoverToWorld(inCover, world), colour);
}

void CCoverObject::AddNode(std::unique_ptr<CCoverNodeBase> node)
{
    if (!node)
        return;
    const CVector3f position = node->GetPosition();
    if (m_nodes.empty())
    {
        // Only the first node brings a margin; later ones stretch the box just to their own
        // position. After nodes at x 0 and x 2 the box runs from -0.3 to 2.0. Positions are taken
        // at this moment, so moving a node later leaves the box as it is.
        const CVector3f half(0.3f, 0.3f, 0.3f);
        m_localMin = position - half;
        m_localMax = position + half;
    }
    else
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            m_localMin[axis] = std::min(m_localMin[axis], position[axis]);
            m_localMax[axis] = std::max(m_localMax[axis], position[axis]);
        }
    }
    m_nodes.push_back(std::move(node));
    m_boxDirty = true;
}

// Destroys the nodes, so raw pointers obtained through GetNodes end here. The emptied box
// collapses to the object's own position.
void CCoverObject::ClearNodes()
{
    m_nodes.clear();
    m_nodes.shrink_to_fit();
    m_localMin = CVector3f();
    m_localMax = CVector3f();
    m_boxDirty = true;
}

void CCoverObject::GetWorldBox(CVector3f& minimum, CVector3f& maximum)
{
    if (m_boxDirty)
    {
        const CVector3f move = m_matrix.GetTranslation();
        m_worldMin = m_localMin + move;
        m_worldMax = m_localMax + move;
        m_boxDirty = false;
    }
    minimum = m_worldMin;
    maximum = m_worldMax;
}
} // namespace NVumAI
