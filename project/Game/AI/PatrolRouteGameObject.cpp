/*
 * Turns the properties of a placed object into a patrol route held by the route manager. The
 * constructor registers the route while it is still empty, SetProperties fills it and connects
 * child segments as branches, and the destructor unregisters it. FillRoute serves the main route
 * and the segments alike and depends on m_world and m_maxRadius, so both have to be read before it
 * runs. DrawRoute shows the finished route and its branches.
 */
#include "Game/AI/PatrolRouteGameObject.h"

#include "AI/DebugDrawer.h"
#include "AI/PatrolRoute.h"
#include "Base/PropertyContainer.h"
#include "Game/AI/AIDebugDrawer.h"

#include <algorithm>

namespace
{
uint32_t RouteKey(const char* name)
{
    return CPropertyContainer::MakeKey(name);
}

constexpr float kRouteRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr float kRouteBlue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr float kRouteGreen[4] = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr float kRouteYellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};

const std::vector<float>* RouteFloats(const CPropertyContainer& node, const char* name)
{
    return node.GetValue(RouteKey(name)).GetFloatList();
}
} // namespace

CPatrolRouteGameObject::CPatrolRouteGameObject() : m_route(std::make_shared<NVumAI::CPatrolRoute>())
{
    NVumAI::CPatrolRouteManager::Get().Register(m_route);
}

CPatrolRouteGameObject::~CPatrolRouteGameObject()
{
    ClearFlags(kFlagUpdateWanted);
    // The route is shared and may outlive this object, so it is marked as no longer in use. The
    // manager may already be gone here, hence the null test.
    m_route->inUse = false;
    if (auto* manager = NVumAI::CPatrolRouteManager::GetInstance())
        manager->Unregister(m_route.get());
}

void CPatrolRouteGameObject::SetProperties(const CPropertyContainer& node)
{
    node.GetMatrix(RouteKey("world"), m_world);
    node.GetInt(RouteKey("max_occupants"), m_route->maxOccupants);
    // Zeroed first so that a node without max_radius does not keep the value of an earlier call;
    // the points then get the smallest radius, 0.5.
    m_maxRadius = 0.0f;
    node.GetFloat(RouteKey("max_radius"), m_maxRadius);
    int32_t idleAction = 0;
    node.GetInt(RouteKey("idle_action"), idleAction);
    // A value outside 0 to 2 is ignored and the route keeps the one it had.
    if (idleAction >= 0 && idleAction <= 2)
        m_route->idleAction = idleAction;
    m_route->name.clear();
    node.GetString(RouteKey("name"), m_route->name);
    int32_t traversal = 0;
    node.GetInt(RouteKey("traversal"), traversal);
    if (traversal == 0 || traversal == 1)
        m_route->traversal = traversal;

    // The main route comes before the children, because Connect looks for the place where a
    // segment touches it. A missing or empty list leaves the present points alone.
    if (const std::vector<float>* route = RouteFloats(node, "route"); route && !route->empty())
        FillRoute(*route, *m_route);

    const uint32_t classKey = RouteKey("_class");
    for (auto position = node.FirstChild(); position != node.End(); position = node.NextChild(position))
    {
        const CPropertyContainer& child = node.ChildAt(position);
        std::string className;
        if (!child.GetString(classKey, className) || className != "sPatrolRouteSegment")
            continue;
        auto segment = std::make_shared<NVumAI::CPatrolRoute>();
        if (const std::vector<float>* values = RouteFloats(child, "route"))
            FillRoute(*values, *segment);
        float probability = 0.5f;
        child.GetFloat(RouteKey("probability_to_enter"), probability);
        // Kept only as a branch, where it touches the main route.
        m_route->Connect(segment, probability);
    }
}

// Replaces the route's points with one world-space point for each four floats. Ten floats give two
// points and the last two are ignored. With m_maxRadius 4, a factor of 0.25 gives radius 1, while
// 0.1 gives 0.4 and is raised to 0.5.
void CPatrolRouteGameObject::FillRoute(const std::vector<float>& values, NVumAI::CPatrolRoute& route) const
{
    route.Clear();
    // An incomplete last group adds nothing.
    for (size_t i = 0; i + 4 <= values.size(); i += 4)
    {
        const CVector3f position =
            CVector3f::TransformCoord(CVector3f(values[i], values[i + 1], values[i + 2]), m_world);
        const float radius = std::max(0.5f, values[i + 3] * m_maxRadius);
        route.points.push_back({position, radius, 0});
        route.ExtendBounds(position);
    }
}

bool CPatrolRouteGameObject::GetTransform(CMatrix4f& matrix) const
{
    matrix = m_world;
    return true;
}

void CPatrolRouteGameObject::DebugRender(CRenderContext* context)
{
    (void)context;
    if (!CEngineAIDebugDrawer::IsAvailable())
        return;
    CEngineAIDebugDrawer drawer;
    DrawRoute(drawer, *m_route, true);
}

// Calls itself for the branch targets with main false, which stops the descent after one level, so
// segments that refer to each other cannot recurse forever.
void CPatrolRouteGameObject::DrawRoute(NVumAI::IDebugDrawer& drawer, const NVumAI::CPatrolRoute& route, bool main)
{
    const auto& points = route.points;
    for (size_t i = 0; i < points.size(); ++i)
    {
        if (i > 0)
            drawer.AddLine(points[i - 1].position, points[i].position, kRouteGreen, kRouteGreen);
        if (const auto& branch = route.GetBranch(int32_t(i)))
        {
            drawer.AddCross(points[i].position, points[i].radius, kRouteBlue);
            if (main && branch->target)
                DrawRoute(drawer, *branch->target, false);
        }
        else
        {
            drawer.AddCross(points[i].position, points[i].radius, main ? kRouteRed : kRouteYellow);
        }
    }
    // Traversal 0 is drawn as a closed loop. With two points the closing line would only repeat
    // the one already drawn.
    if (points.size() > 2 && route.traversal == 0)
        drawer.AddLine(points.back().position, points.front().position, kRouteGreen, kRouteGreen);
}
