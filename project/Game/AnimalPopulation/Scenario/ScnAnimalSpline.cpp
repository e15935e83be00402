/*
 * Turns a flat list of floats into a path in world space and carries the pause and finish state of
 * the animals following it. The points are kept twice: the local ones are the source, and the
 * world ones are rebuilt from them whenever the points or the placement change. Readers see just
 * the world copy, so a change to either input must be followed by a rebuild. Pause and finish are
 * shared with the parent spawn, which is looked up afresh on each call.
 */
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpline.h"

#include "Base/Debug.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyValue.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Graphics/DebugDraw.h"

#include <algorithm>
#include <cmath>

namespace NScenario
{
CScnAnimalSpline::CScnAnimalSpline() = default;
CScnAnimalSpline::~CScnAnimalSpline() = default;

void CScnAnimalSpline::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetMatrix(CPropertyContainer::MakeKey("world"), m_placement);
    node.GetString(CPropertyContainer::MakeKey("name"), m_name);
    node.GetBool(kLoopKey, m_loop);
    // Cleared before the lookup, so reading again replaces the path, and a node without a list
    // leaves it empty.
    m_localPoints.clear();
    if (const CPropertyValue::FloatList* list = node.GetValue(CPropertyContainer::MakeKey("spline")).GetFloatList())
    {
        // Integer division rounds down to whole points: 10 floats give 8, so two points are kept
        // and the last 2 floats dropped.
        const size_t whole = list->size() / 4 * 4;
        if (whole != list->size())
            DebugPrintf("CScnAnimalSpline: \"%s\" has %zu floats, not points of four; the last %zu dropped\n",
                        m_name.c_str(), list->size(), list->size() - whole);
        for (size_t i = 0; i < whole; i += 4)
            m_localPoints.emplace_back((*list)[i], (*list)[i + 1], (*list)[i + 2], (*list)[i + 3]);
    }
    // Must come after both the placement and the points are read, as it combines them.
    BuildWorldPoints();
    RegisterScenarioObject(GetSelfPointer(), this);
}

void CScnAnimalSpline::BuildWorldPoints()
{
    m_worldPoints.clear();
    m_worldPoints.reserve(m_localPoints.size());
    // The placement moves x, y and z; w is carried over untouched.
    for (const CVector4f& local : m_localPoints)
        m_worldPoints.emplace_back(CVector3f::TransformCoord(CVector3f(local.x, local.y, local.z), m_placement),
                                   local.w);
}

void CScnAnimalSpline::SetTransform(const CMatrix4f& matrix)
{
    m_placement = matrix;
    BuildWorldPoints();
}

bool CScnAnimalSpline::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_placement;
    return true;
}

CVector3f CScnAnimalSpline::GetPoint(int32_t index) const
{
    if (index < 0 || index >= GetPointCount())
        return {};
    const CVector4f& point = m_worldPoints[size_t(index)];
    return {point.x, point.y, point.z};
}

void CScnAnimalSpline::SetPoints(const std::vector<CVector3f>& points)
{
    // With an identity placement local and world points coincide; a later SetTransform moves these
    // points like loaded ones.
    m_placement.SetIdentity();
    m_localPoints.clear();
    for (const CVector3f& point : points)
        m_localPoints.emplace_back(point, 0.0f);
    BuildWorldPoints();
}

std::shared_ptr<CScnAnimalSpawn> CScnAnimalSpline::GetSpawn() const
{
    const std::shared_ptr<CGameObject> parent = GetParent();
    // The class id must match exactly before the static cast below; a parent of another class
    // counts as no spawn.
    if (!parent || *parent->GetClassId() != CScnAnimalSpawn::StaticClassId())
        return nullptr;
    return std::static_pointer_cast<CScnAnimalSpawn>(parent);
}

bool CScnAnimalSpline::IsPaused() const
{
    if (m_paused)
        return true;
    // The spline's own flag and the spawn's hold are independent: clearing one does not resume a
    // path the other still stops.
    const std::shared_ptr<CScnAnimalSpawn> spawn = GetSpawn();
    return spawn && spawn->IsHeld();
}

void CScnAnimalSpline::SetFinished(bool finished)
{
    m_finished = finished;
    // The spawn keeps its own copy of the flag, so passing false here clears it there too.
    if (const std::shared_ptr<CScnAnimalSpawn> spawn = GetSpawn())
        spawn->SetSplineFinished(finished);
}

void CScnAnimalSpline::DebugRender(CRenderContext* context)
{
    (void)context;
    NGraphicsEngine::IDebugDrawer& debug = NGraphicsEngine::GetEngineDebugDrawer();
    if (!debug.IsOn() || GetPointCount() < 4)
        return;
    static constexpr float kRaised[4] = {1.0f, 0.6f, 0.1f, 1.0f};
    static constexpr float kGround[4] = {1.0f, 1.0f, 0.2f, 1.0f};
    const CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
    const CVector3f up(0.0f, 5.0f, 0.0f);
    for (int32_t i = 0; i + 1 < GetPointCount(); ++i)
    {
        const CVector3f a = GetPoint(i);
        const CVector3f b = GetPoint(i + 1);
        debug.DrawLine(a + up, b + up, kRaised);
        if (!populations)
            continue;
        // The path as the animal walks it: on the ground in 8 m steps.
        const float length = (b - a).LengthXZ();
        // A 20 m segment gives ceil(2.5) = 3 steps of about 6.7 m; the minimum of 1 still draws a
        // line between points directly above one another.
        const int32_t steps = std::max(1, int32_t(std::ceil(length / 8.0f)));
        CVector3f previous = a;
        previous.y = populations->GetWorld().GetTerrainHeight(previous) + 0.2f;
        for (int32_t s = 1; s <= steps; ++s)
        {
            CVector3f next = a + (b - a) * (float(s) / float(steps));
            next.y = populations->GetWorld().GetTerrainHeight(next) + 0.2f;
            debug.DrawLine(previous, next, kGround);
            previous = next;
        }
    }
}
} // namespace NScenario
