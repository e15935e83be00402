/*
 * Exercises how patrol routes join, how their bounds grow and how the route manager keeps its
 * entries. Connect compares the points of two routes and, when they touch, stores a branch in the
 * route it is called on and widens that route's bounds. The manager is one shared object that
 * outlives a test, so its test counts from the size it finds and removes what it added.
 */
#include "AI/PatrolRoute.h"

#include <gtest/gtest.h>

#include <memory>

namespace patrol_route_test
{
using NVumAI::CPatrolRoute;

std::shared_ptr<CPatrolRoute> Route(std::initializer_list<CPatrolRoute::SPoint> points)
{
    auto route = std::make_shared<CPatrolRoute>();
    route->points = points;
    return route;
}
} // namespace patrol_route_test
using namespace patrol_route_test;

// The rule is stricter than overlapping circles: radii 2 and 2 at a distance of 3 would overlap,
// since 4 > 3, yet 9 > 8 means no connection.
TEST(PatrolRouteTest, TouchingIsTheSumOfTheSquaredRadii)
{
    struct SCase
    {
        float ourRadius;
        float theirRadius;
        bool connects;
    };
    // 3 m apart: 9 > 4 + 4, 9 <= 4 + 6.25.
    for (const SCase& c : {SCase{2.0f, 2.0f, false}, SCase{2.0f, 2.5f, true}})
    {
        auto main = Route({{{0, 0, 0}, c.ourRadius, 0}});
        // The second target point is 27 away from ours, far outside both radii, so the first point
        // alone decides each case.
        auto target = Route({{{3, 0, 0}, c.theirRadius, 0}, {{30, 0, 0}, 0.5f, 0}});
        EXPECT_EQ(main->Connect(target, 0.5f), c.connects) << c.theirRadius;
        EXPECT_EQ(main->branches.empty(), !c.connects);
    }
}

TEST(PatrolRouteTest, HighestTouchingIndexWinsAndBothEndsShareOneBranch)
{
    // Points 0 and 1 both touch the target's first point (squared distances 0.04 and 0.09 against
    // 2), so index 1 is taken. Point 3 touches the target's last point at 0.25, and point 2
    // touches nothing.
    auto main = Route({{{0, 0, 0}, 1, 0}, {{0.5f, 0, 0}, 1, 0}, {{10, 0, 0}, 1, 0}, {{20, 0, 0}, 1, 0}});
    auto loop = Route({{{0.2f, 0, 0}, 1, 0}, {{15, 5, 0}, 1, 0}, {{20, 0.5f, 0}, 1, 0}});
    ASSERT_TRUE(main->Connect(loop, 0.25f));
    const auto& atStart = main->GetBranch(1);
    ASSERT_TRUE(atStart);
    EXPECT_EQ(atStart->startIndex, 1);
    EXPECT_EQ(atStart->endIndex, 3);
    EXPECT_EQ(atStart, main->GetBranch(3));
    EXPECT_FLOAT_EQ(atStart->probability, 0.25f);
    EXPECT_FALSE(main->GetBranch(0));
    EXPECT_FALSE(main->GetBranch(2));
    // The target's points widen our bounds.
    EXPECT_FLOAT_EQ(main->boundsMax.y, 5.0f);
}

TEST(PatrolRouteTest, EmptyOrDistantTargetsChangeNothing)
{
    auto main = Route({{{0, 0, 0}, 1, 0}});
    EXPECT_FALSE(main->Connect(Route({}), 1.0f));
    EXPECT_FALSE(main->Connect(Route({{{5, 0, 0}, 1, 0}}), 1.0f));
    EXPECT_TRUE(main->branches.empty());
    // The bound still holds its empty marker, so a failed Connect has not entered even the route's
    // own point.
    EXPECT_EQ(main->boundsMax.x, CPatrolRoute::kEmpty);
}

TEST(PatrolRouteTest, FirstBoundsAreATenthAroundThePoint)
{
    CPatrolRoute route;
    route.ExtendBounds({1, 2, 3});
    EXPECT_FLOAT_EQ(route.boundsMin.x, 0.9f);
    EXPECT_FLOAT_EQ(route.boundsMax.z, 3.1f);
    // A later point moves a bound only as far as itself: the minimum becomes -1.0 without a
    // margin, and the maximum keeps its 1.1.
    route.ExtendBounds({-1, 2, 3});
    EXPECT_FLOAT_EQ(route.boundsMin.x, -1.0f);
    EXPECT_FLOAT_EQ(route.boundsMax.x, 1.1f);
}

TEST(PatrolRouteTest, ManagerUnregistersTheFirstEntryOnly)
{
    NVumAI::CPatrolRouteManager& manager = NVumAI::CPatrolRouteManager::Get();
    const size_t before = manager.GetRoutes().size();
    auto a = Route({});
    auto b = Route({});
    manager.Register(a);
    manager.Register(b);
    manager.Register(a);
    // The list a, b, a becomes b, a: the earliest match goes and the rest keep their order.
    manager.Unregister(a.get());
    ASSERT_EQ(manager.GetRoutes().size(), before + 2);
    EXPECT_EQ(manager.GetRoutes()[before], b);
    EXPECT_EQ(manager.GetRoutes()[before + 1], a);
    manager.Unregister(a.get());
    manager.Unregister(b.get());
    manager.Unregister(b.get()); // absent: nothing happens
    EXPECT_EQ(manager.GetRoutes().size(), before);
}
