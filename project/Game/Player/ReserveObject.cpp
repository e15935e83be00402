/*
 * Holds reserve outlines and answers whether a position lies inside one. Loading turns the stored
 * points into a closed world-space polygon, which both the debug drawing and the containment test
 * read. A query by id walks the collection of live objects and ends in PointInPolygon, which
 * ignores height.
 */
#include "Game/Player/ReserveObject.h"

#include "Base/PropertyContainer.h"
#include "Base/Spline.h"
#include "Graphics/RenderEngine.h"

#include <algorithm>

CReserveObject::~CReserveObject() = default;

void CReserveObject::SetProperties(const CPropertyContainer& node)
{
    // Read before the points, because its translation is added to each of them; its rotation plays
    // no part.
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_world);
    node.GetInt(CPropertyContainer::MakeKey("reserve"), m_reserveId);
    CSpline curve;
    if (const auto* values = node.GetValue(kBoundaryKey).GetFloatList())
        curve.AssignFromFloats(std::span<const float>(*values));
    const CVector3f offset = m_world.GetTranslation();
    for (const CSpline::SControlPoint& point : curve.GetPoints())
        m_boundary.push_back(point.position + offset);
    // The check matters because front() on an empty vector is undefined. Four points are stored as
    // five.
    if (!m_boundary.empty())
        m_boundary.push_back(m_boundary.front());
}

bool CReserveObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

void CReserveObject::DebugRender(CRenderContext* context)
{
    (void)context;
    NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    if (!engine)
        return;
    static constexpr float kBorder[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    const CVector3f up(0.0f, 3.0f, 0.0f);
    for (size_t i = 1; i < m_boundary.size(); ++i)
        engine->DebugDrawLine(m_boundary[i - 1] + up, m_boundary[i] + up, kBorder, kBorder);
}

bool CReserveObject::Contains(const CVector3f& position) const
{
    return PointInPolygon(m_boundary, position);
}

bool PointInPolygon(std::span<const CVector3f> polygon, const CVector3f& position)
{
    const size_t count = polygon.size();
    if (count < 3)
        return false;
    bool inside = false;
    for (size_t k = 1; k <= count; ++k)
    {
        const CVector3f& a = polygon[k - 1];
        // The modulo joins the last point to the first. An already closed outline gets a
        // zero-length edge there, which the next test skips.
        const CVector3f& b = polygon[k % count];
        // Skipping level edges also keeps the division below away from zero.
        if (a.z == b.z)
            continue;
        const float x = position.x, z = position.z;
        // An edge counts at its larger z end but not at its smaller one, so a vertex passed
        // between two rising edges is counted once.
        if (z <= std::min(a.z, b.z) || z > std::max(a.z, b.z) || x > std::max(a.x, b.x))
            continue;
        // Counts edges met going towards +x: for an edge from x 0, z 0 to x 4, z 4, a point at x
        // 1, z 2 meets it at x 2 and flips the result.
        if (a.x == b.x || x <= a.x + (z - a.z) * (b.x - a.x) / (b.z - a.z))
            inside = !inside;
    }
    return inside;
}

bool IsInsideReserve(int32_t reserveId, const CVector3f& position)
{
    for (const CReserveObject* reserve = CCollection<CReserveObject>::GetFirst(); reserve;
         reserve = reserve->GetNext())
        if (reserve->GetReserveId() == reserveId)
            return reserve->Contains(position);
    return false;
}
