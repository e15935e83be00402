#pragma once
#include "Base/AppSystem.h"
#include "Base/Vector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NVumAI
{
class CPatrolRoute;

// Where a route leads onto another one: at the index its first point touches,
// the index its last point touches, or both.
struct CPatrolRouteBranch
{
    std::shared_ptr<CPatrolRoute> target;
    float probability = 0.0f;
    int32_t startIndex = -1;
    int32_t endIndex = -1;
};

// A chain of points agents walk, with branches onto the routes that touch it.
class CPatrolRoute
{
public:
    static constexpr float kEmpty = -3.4028235e38f;

    struct SPoint
    {
        CVector3f position;
        float radius = 0.0f;
        uint32_t userValue = 0;
    };

    // False when the target has no points or touches none of ours.
    bool Connect(const std::shared_ptr<CPatrolRoute>& target, float probability);
    // The branch stored at the point, or an empty pointer.
    const std::shared_ptr<CPatrolRouteBranch>& GetBranch(int32_t pointIndex) const;
    void Clear();
    void ExtendBounds(const CVector3f& position);

    std::vector<SPoint> points;
    std::map<int32_t, std::shared_ptr<CPatrolRouteBranch>> branches;
    int32_t traversal = 2;
    int32_t idleAction = 0;
    CVector3f boundsMin{kEmpty, kEmpty, kEmpty};
    CVector3f boundsMax{kEmpty, kEmpty, kEmpty};
    // No value until the route object reads one.
    int32_t maxOccupants = 0;
    int32_t userInt = 0;
    bool inUse = true;
    std::string name;
};

// Every patrol route of the loaded world, in registration order. Made by the
// first route object; main thread only.
class CPatrolRouteManager : public CSingle<CPatrolRouteManager>
{
public:
    // Makes the instance when there is none.
    static CPatrolRouteManager& Get();

    void Register(const std::shared_ptr<CPatrolRoute>& route);
    // The first entry of the route goes; the rest keep their order.
    void Unregister(const CPatrolRoute* route);
    const std::vector<std::shared_ptr<CPatrolRoute>>& GetRoutes() const { return m_routes; }

private:
    std::vector<std::shared_ptr<CPatrolRoute>> m_routes;
};
} // namespace NVumAI
