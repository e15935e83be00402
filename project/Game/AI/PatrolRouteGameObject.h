#pragma once
#include "Base/Matrix.h"
#include "Game/World/GameObject.h"

#include <memory>
#include <vector>

namespace NVumAI
{
class CPatrolRoute;
class IDebugDrawer;
} // namespace NVumAI

// A patrol route placed in the world: points in groups of four floats (x, y,
// z, radius factor) and side segments that branch off where they touch it.
// The route stays registered with the route manager for the object's life.
class CPatrolRouteGameObject : public CGameObject
{
    GAMEOBJECT_IDENTITY("CPatrolRouteGameObject", "CPatrolRouteGameObject", CGameObject)

    CPatrolRouteGameObject();
    ~CPatrolRouteGameObject() override;

    void SetProperties(const CPropertyContainer& node) override;
    void DebugRender(CRenderContext* context) override;
    void SetTransform(const CMatrix4f& matrix) override { m_world = matrix; }
    bool GetTransform(CMatrix4f& matrix) const override;

    const std::shared_ptr<NVumAI::CPatrolRoute>& GetRoute() const { return m_route; }
    float GetMaxRadius() const { return m_maxRadius; }
    // Main routes draw red crosses and their branches; branches yellow ones.
    static void DrawRoute(NVumAI::IDebugDrawer& drawer, const NVumAI::CPatrolRoute& route, bool main);

private:
    void FillRoute(const std::vector<float>& values, NVumAI::CPatrolRoute& route) const;

    std::shared_ptr<NVumAI::CPatrolRoute> m_route;
    float m_maxRadius = 0.0f;
    CMatrix4f m_world;
};
