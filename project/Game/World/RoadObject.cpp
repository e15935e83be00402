/*
 * Turns a game object's properties into one road of the road network and draws its debug lines.
 * SetProperties derives widths, sidewalks and steps, writes them to the shared road and finishes
 * with SetSpline. That call, like SetTransform, ends in Rebuild, which takes the road out of the
 * manager, writes the curve in world space and adds it back if it has enough points. The
 * object-space curve is kept apart from the road's world-space one, so a rebuild can start from
 * unmoved points. The helper object only stores its properties and matrix.
 */
#include "Game/World/RoadObject.h"

#include "Base/Geometry.h"
#include "Base/PropertyContainer.h"
#include "Graphics/PowerOfTwoCount.h"
#include "Graphics/RenderEngine.h"
#include "System/Landscape/RoadManager.h"
#include "System/Landscape/RoadMeshManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
uint32_t RoadObjectKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// One row per "size" value. The half-width is measured from the centre line, and the divisions
// split the full width.
struct SRoadSizeRow
{
    float halfWidth;
    int32_t widthDivisions;
    bool sizeFlag;
};
constexpr SRoadSizeRow kRoadSizes[] = {{2.0f, 1, true}, {6.0f, 2, false}, {12.0f, 2, false}, {24.0f, 4, false},
                               {48.0f, 4, false}};

// Atomic, so that two objects made at the same time still get different numbers as names.
std::atomic<int32_t> g_roadObjectCount{0};
std::atomic<int32_t> g_roadHelperCount{0};
// Shared by all road objects: each DebugRender call that draws advances it, so the colour changes
// faster with more roads drawn.
float g_roadDebugPhase = 0.0f;

void ReadRoadBool(const CPropertyContainer& node, uint32_t key, bool& out) { node.GetBool(key, out); }

void RefreshRoadMeshes()
{
    if (CRoadManager* roads = CRoadManager::GetInstance())
        roads->GetMeshManager().RefreshRoadsInRange();
}
} // namespace

// Names count up from "1". Rebuild only fills the road with the defaults here, since m_splineValid
// is still false and keeps it out of the network.
CRoadObject::CRoadObject()
    : m_name(std::to_string(g_roadObjectCount.fetch_add(1) + 1)), m_road(std::make_shared<CRoad>())
{
    Rebuild();
}

// The road is removed before the meshes are refreshed, so that the refresh works on a network
// without it. The reset drops this object's share; a holder of GetRoad's pointer keeps the road
// alive.
CRoadObject::~CRoadObject()
{
    if (CRoadManager* roads = CRoadManager::GetInstance())
    {
        roads->RemoveRoad(m_road);
        roads->GetMeshManager().RefreshRoadsInRange();
    }
    m_road.reset();
}

void CRoadObject::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetMatrix(RoadObjectKey("world"), m_world);
    m_halfWidth = 6.0f;

    node.GetString(kRoadNameKey, m_roadName);
    node.GetFloat(kSidewalkLeftKey, m_sidewalks[0]);
    node.GetFloat(kSidewalkRightKey, m_sidewalks[1]);
    node.GetFloat(kSidewalkOffsetLeftKey, m_sidewalkOffsets[0]);
    node.GetFloat(kSidewalkOffsetRightKey, m_sidewalkOffsets[1]);
    ReadRoadBool(node, RoadObjectKey("_is_generated"), m_isGenerated);
    ReadRoadBool(node, kStartMarkerKey, m_startMarker);
    ReadRoadBool(node, kEndMarkerKey, m_endMarker);
    ReadRoadBool(node, kDebugDrawKey, m_debugDraw);
    ReadRoadBool(node, kFlattenTerrainKey, m_flattenTerrain);
    ReadRoadBool(node, RoadObjectKey("valid"), m_valid);

    node.GetFloat(RoadObjectKey("width"), m_halfWidth);
    m_road->SetValid(m_valid);

    int32_t size = 1;
    node.GetInt(RoadObjectKey("size"), size);
    // Rows 0..4; a negative size takes the narrowest.
    size = std::clamp(size, 0, 4);
    const SRoadSizeRow& row = kRoadSizes[size];
    m_halfWidth = row.halfWidth;

    node.GetInt(RoadObjectKey("road_type"), m_roadType);
    m_road->SetKindFromType(m_roadType);
    // Type 0 takes its half-width from the mesh manager instead of the table: a start width of 10
    // gives 5. Without a road manager it becomes 0. The negated test also catches a NaN width.
    if (m_roadType == 0 || !(m_halfWidth > 0.0f))
    {
        const CRoadManager* roads = CRoadManager::GetInstance();
        m_halfWidth = roads ? roads->GetMeshManager().GetStartWidth(size) * 0.5f : 0.0f;
    }

    m_road->SetSizeFlag(row.sizeFlag);
    if (node.GetInt(kExtraKindKey, m_extraKind))
        m_road->SetRawKind(m_extraKind);

    m_road->SetHalfWidth(m_halfWidth);
    m_road->SetWidthDivisions(row.widthDivisions);
    // Full width over divisions: row 3 gives 2 * 24 / 4 = 12. No row has zero divisions.
    m_road->SetDivisionWidth(2.0f * m_halfWidth / float(uint32_t(row.widthDivisions)));

    // The width read includes the offset, so the offset is taken off: 3 with an offset of 1 leaves
    // 2, and 0.5 with an offset of 1 is held at 0.
    for (int side = 0; side < 2; ++side)
        m_sidewalks[side] = std::max(m_sidewalks[side] - m_sidewalkOffsets[side], 0.0f);
    m_road->SetSidewalks(m_sidewalks[0], m_sidewalks[1], m_sidewalkOffsets[0], m_sidewalkOffsets[1]);

    bool explicitSteps = false;
    int32_t steps = 0;
    // The step count is used only if the switch is present and true; otherwise the half-width
    // decides it.
    if (node.GetBool(kUseCrossStepsKey, explicitSteps) && explicitSteps)
    {
        node.GetInt(kCrossStepsKey, steps);
        m_road->SetCrossSteps(float(steps));
    }
    else
    {
        m_road->SetCrossSteps(float(NPaperDoll::SelectPowerOfTwoCount(m_halfWidth)));
    }

    bool useOverride = false;
    if (node.GetBool(kUseOverrideKey, useOverride) && useOverride)
    {
        int32_t value = 0;
        node.GetInt(kOverrideKey, value);
        m_road->SetOverrideValue(value);
    }

    if (const auto* values = node.GetValue(RoadObjectKey("spline")).GetFloatList())
    {
        CSpline curve;
        // Four floats make a point: x, y, z and tension. An incomplete group at the end is
        // ignored, so 18 values give 4 points.
        for (size_t i = 0; i + 4 <= values->size(); i += 4)
            curve.AddPoint(CVector3f((*values)[i], (*values)[i + 1], (*values)[i + 2]), (*values)[i + 3]);
        // The only step here that calls Rebuild, so it has to follow the settings that Rebuild
        // copies into the road.
        SetSpline(curve);
    }
}

// A curve needs at least four points to count as valid. A shorter one is still stored, but Rebuild
// keeps its road out of the network.
void CRoadObject::SetSpline(const CSpline& curve)
{
    m_localCurve = curve;
    m_splineValid = curve.GetPointCount() > 3;
    Rebuild();
}

// Only the matrix changes. Rebuild starts again from m_localCurve, so repeated moves don't add up.
void CRoadObject::SetTransform(const CMatrix4f& matrix)
{
    m_world = matrix;
    Rebuild();
}

void CRoadObject::GetWorldControlPoints(CSpline& out) const
{
    out.Clear();
    for (const CSpline::SControlPoint& point : m_localCurve.GetPoints())
        out.AddPoint(CVector3f::TransformCoord(point.position, m_world), point.tension);
}

// Removal comes first, so that the manager does not hold the road while its curve and bounds
// change.
void CRoadObject::Rebuild()
{
    CRoadManager* roads = CRoadManager::GetInstance();
    if (roads)
        roads->RemoveRoad(m_road);
    GetWorldControlPoints(m_road->GetCurve());
    m_road->UpdateBounds();
    m_road->SetHalfWidth(m_halfWidth);
    m_road->SetName(m_roadName);
    m_road->SetKindFromType(m_roadType);
    m_road->SetRawKind(m_extraKind);
    m_road->SetObjectId(GetObjectId());
    if (roads && m_splineValid)
        roads->AddRoad(m_road);
    // Runs even if the road was not added back, so that its removal reaches the meshes too.
    RefreshRoadMeshes();
}

// The box covers the control points only, not the road's width. An empty curve has no box and
// gives false.
bool CRoadObject::GetWorldBoundingBox(CAABB& box) const
{
    if (m_localCurve.GetPointCount() == 0)
        return false;
    CSpline world;
    GetWorldControlPoints(world);
    box.Reset();
    for (const CSpline::SControlPoint& point : world.GetPoints())
        box.AddPoint(point.position);
    // Gives a level road some height: points all at y = 5 make a box from 4.9 to 5.1.
    box.max.y += 0.1f;
    box.min.y -= 0.1f;
    return box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
}

// Returns true even with findings, so a caller has to look at the error list to learn of them.
bool CRoadObject::Validate(std::vector<std::string>& errors) const
{
    if (!m_localCurve.HasNoOverlappingPoints())
        errors.emplace_back("The road has overlapping control points.");
    if (m_localCurve.GetPointCount() < 4)
        errors.emplace_back("Spline is not long enough");
    return true;
}

void CRoadObject::DebugRender(CRenderContext* context)
{
    (void)context;
    NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    if (!m_debugDraw || !engine)
        return;
    g_roadDebugPhase += 0.02f;
    // The sine keeps c between 0.2 and 0.8, so the colour swings between red and blue.
    const float c = std::clamp(0.3f * std::sin(g_roadDebugPhase) + 0.5f, 0.0f, 1.0f);
    const float colour[4] = {c, 0.2f, 1.0f - c, 1.0f};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const CSpline& curve = m_road->GetCurve();
    const float length = curve.GetLength();
    if (length > 0.0f)
    {
        // About one segment per unit of length: a curve of length 50 gets a step of 0.02.
        const float step = 1.0f / length;
        const CVector3f up(0.0f, 1.0f, 0.0f);
        const CVector3f lift(0.0f, 0.4f, 0.0f);
        for (float t = 0.0f; t < 1.0f; t += step)
        {
            // Stops the last segment at the curve's end when the step does not divide it evenly.
            const float t1 = std::min(t + step, 1.0f);
            const CVector3f a = curve.GetPosition(t) + lift;
            const CVector3f b = curve.GetPosition(t1) + lift;
            // Each end is offset along its own normal, so the side lines follow the bends.
            const CVector3f na = curve.GetNormal(t, up).Normalized();
            const CVector3f nb = curve.GetNormal(t1, up).Normalized();
            for (int side = 0; side < 2; ++side)
            {
                const float sign = side == 0 ? 1.0f : -1.0f;
                // Two lines per side, at the sidewalk's inner and outer edge: half-width 6, offset
                // 1 and sidewalk 2 put them at 7 and 9.
                const float inner = m_halfWidth + m_sidewalkOffsets[side];
                const float outer = inner + m_sidewalks[side];
                for (float offset : {inner, outer})
                    engine->DebugDrawLine(a + na * (sign * offset), b + nb * (sign * offset), colour, colour);
            }
        }
    }
    const auto& points = curve.GetPoints();
    if (!m_splineValid || points.size() < 4)
        return;
    // The markers sit on the second and the second-to-last control point, not on the outermost
    // ones.
    if (m_startMarker)
        engine->DebugDrawCross(points[1].position, 4.0f, white);
    if (m_endMarker)
        engine->DebugDrawCross(points[points.size() - 2].position, 4.0f, white);
    // Across the road at each inner point; an extra kind draws it as a bar
    // over the whole width, otherwise a short tick.
    const float reach = m_extraKind != 0 ? m_halfWidth : 1.0f;
    // The first and last points are left out because the chord needs a neighbour on both sides.
    for (size_t i = 1; i + 1 < points.size(); ++i)
    {
        const CVector3f chord = points[i + 1].position - points[i - 1].position;
        // The chord turned by a right angle in the ground plane, its height ignored: (3, 0, 4)
        // gives (-0.8, 0, 0.6) before scaling.
        const CVector3f across = CVector3f(-chord.z, 0.0f, chord.x).Normalized() * reach;
        engine->DebugDrawLine(points[i].position - across, points[i].position + across, colour, colour);
    }
}

// Helpers have their own counter, so a helper and a road can bear the same number.
CRoadHelperObject::CRoadHelperObject() : m_name(std::to_string(g_roadHelperCount.fetch_add(1) + 1)) {}

void CRoadHelperObject::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetMatrix(RoadObjectKey("world"), m_world);
    node.GetString(RoadObjectKey("helper_name"), m_helperName);
    node.GetFloat(RoadObjectKey("width"), m_width);
    // Set back to 0 first, so that a type from an earlier call does not linger.
    m_roadType = 0;
    node.GetInt(RoadObjectKey("road_type"), m_roadType);
}

bool CRoadHelperObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}
