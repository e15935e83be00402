/*
 * Checks the game objects that place AI data in the world: areas, named points, patrol routes and
 * covers. The tests fill a property node by hand and let Make build the object from it. They then
 * read the area, waypoint, route or cover node that came out. Names and routes are registered
 * globally, so several tests also check that an entry is gone once its object is destroyed.
 * Objects react to events through the event system that the first fixture installs, and covers are
 * validated against terrain and sweeps supplied by the test or against a real physics world.
 */
#include "AI/AreaOfOperations.h"
#include "AI/Cover.h"
#include "AI/DebugDrawer.h"
#include "AI/PatrolRoute.h"
#include "AI/TerrainTests.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/AI/AICoverGameObject.h"
#include "Game/AI/AIWorldObjects.h"
#include "Game/AI/PatrolRouteGameObject.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/Physics/PhysicsWorld.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ai_world_objects_test
{
uint32_t Key(const char* name)
{
    return CPropertyContainer::MakeKey(name);
}

// Goes through the creator and then SetProperties, so the object is set up from its node. The
// static cast holds because the creator is the one for T. The result is the caller's reference,
// and the tests reset it to destroy the object.
template <class T> std::shared_ptr<T> Make(const CPropertyContainer& node)
{
    CGameObjectCreator<T> creator;
    auto object = std::static_pointer_cast<T>(std::dynamic_pointer_cast<CGameObject>(creator.Create()));
    object->SetProperties(node);
    return object;
}

CMatrix4f At(float x, float y, float z)
{
    CMatrix4f matrix;
    matrix.SetTranslation({x, y, z});
    return matrix;
}

// Adds a child that names its class, which is what decides whether a parent object takes the child
// up or passes over it.
CPropertyContainer& Child(CPropertyContainer& node, const char* key, const char* className)
{
    CPropertyContainer& child = node.CreateChild(Key(key));
    child.SetString(Key("_class"), className);
    return child;
}

// Keeps crosses with their colour, since the route test tells points apart by it, but only counts
// lines.
struct SRecordingDrawer final : NVumAI::IDebugDrawer
{
    struct SCross
    {
        CVector3f point;
        float halfSize;
        float colour[4];
    };
    std::vector<SCross> crosses;
    int lines = 0;
    void AddLine(const CVector3f&, const CVector3f&, const float*, const float*) override { ++lines; }
    void AddCross(const CVector3f& point, float halfSize, const float colour[4]) override
    {
        SCross cross{point, halfSize, {}};
        // The parameter is a pointer, so the size must come from the array member: four floats, 16
        // bytes.
        std::memcpy(cross.colour, colour, sizeof(cross.colour));
        crosses.push_back(cross);
    }
    void AddBox(const CVector3f&, const CVector3f&, const float*) override {}
    void AddText(const CVector3f&, const char*, const float*) override {}
};

// The height stays open to change after the terrain has been handed to a cover, and the normal
// points straight up everywhere.
class CFlatTerrain final : public IAITerrain
{
public:
    float height = 0.0f;
    float GetTerrainHeight(const CVector3f&) const override { return height; }
    CVector3f GetTerrainNormal(const CVector3f&) const override { return {0, 1, 0}; }
};
// A placed object of the world known by its name.
class CNamedObject final : public CPhysicsGameObject
{
public:
    explicit CNamedObject(std::string name) : m_name(std::move(name)) {}
    const std::string& GetObjectName() const override { return m_name; }

private:
    std::string m_name;
};
} // namespace ai_world_objects_test
using namespace ai_world_objects_test;

class AIWorldObjectsTest : public testing::Test
{
protected:
    // Must run before an object with event names is made. The objects are local to the tests, so
    // they are gone when TearDown clears the instance.
    void SetUp() override { CEventSystem::SetInstance(&m_events); }
    void TearDown() override { CEventSystem::SetInstance(nullptr); }

    CEventSystem m_events;
};

// Without a limit the tolerance is unbounded, whatever the custom switch says. With a limit it is
// 15, or the node's own value when the custom switch is on too.
TEST_F(AIWorldObjectsTest, AreaRangeToleranceAndStartState)
{
    struct SCase
    {
        bool limit, custom;
        // An absent property means enabled, 0 means disabled, and any other number tried here,
        // such as 2, counts as enabled.
        int enabledFromStart; // -1: absent
        float tolerance;
        bool enabled;
    };
    const SCase cases[] = {
        {false, false, -1, std::numeric_limits<float>::max(), true},
        {true, false, 0, 15.0f, false},
        {true, true, 2, 40.0f, true},
        {false, true, 1, std::numeric_limits<float>::max(), true},
    };
    for (const SCase& c : cases)
    {
        CPropertyContainer node;
        node.SetMatrix(Key("world"), At(1, 2, 3));
        if (c.limit)
            node.SetInt(0xB797EC5Au, 1);
        if (c.custom)
            node.SetInt(0xF30A1974u, 1);
        // Written in every case, so that only the two switches decide whether the 40 is used.
        node.SetFloat(0xBF9DE7C6u, 40.0f);
        if (c.enabledFromStart >= 0)
            node.SetInt(Key("enabled_from_start"), c.enabledFromStart);
        auto area = Make<CAOOBoxGameObject>(node);
        EXPECT_EQ(area->GetArea()->rangeTolerance, c.tolerance);
        EXPECT_EQ(area->GetArea()->enabled, c.enabled);
    }
}

TEST_F(AIWorldObjectsTest, AreaChildBoxesCountOnlyTheirClassAndLiveInTheParentsFrame)
{
    // The parent stands at x 100. Child "c" at z 20 in its frame is therefore at (100, 0, 20) in
    // the world.
    CPropertyContainer node;
    node.SetMatrix(Key("world"), At(100, 0, 0));
    node.SetVec3(0x1978C687u, {5, 5, 5});
    node.SetString(Key("name"), "pen");
    Child(node, "a", "sAIAOOChildBox").SetMatrix(Key("world"), At(10, 0, 0));
    // Skipped because of its class, which makes "c" the second entry of the list.
    Child(node, "b", "CSomethingElse");
    CPropertyContainer& second = Child(node, "c", "sAIAOOChildBox");
    second.SetMatrix(Key("world"), At(0, 0, 20));
    second.SetVec3(0x1978C687u, {1, 1, 1});
    auto object = Make<CAOOBoxGameObject>(node);
    const auto& children = object->GetArea()->GetChildren();
    ASSERT_EQ(children.size(), 2u);
    // Half a unit from the child's centre in world terms. The next point has the same z but lacks
    // the parent's x of 100, so it lies outside.
    EXPECT_TRUE(children[1]->Contains({100, 0, 20.5f}));
    EXPECT_FALSE(children[1]->Contains({0, 0, 20.5f}));
    // Four units from the centre of an area whose size value is 5.
    EXPECT_TRUE(object->GetArea()->Contains({104, 0, 0}));
    EXPECT_EQ(NVumAI::CNamedAreas::Find("pen"), object->GetArea());

    // Renamed: the old name goes first.
    node.SetString(Key("name"), "paddock");
    // Properties may be set again on a live object, and the registry has to follow the new name.
    object->SetProperties(node);
    EXPECT_FALSE(NVumAI::CNamedAreas::Find("pen"));
    EXPECT_EQ(NVumAI::CNamedAreas::Find("paddock"), object->GetArea());
    object.reset();
    EXPECT_FALSE(NVumAI::CNamedAreas::Find("paddock"));
}

TEST_F(AIWorldObjectsTest, AnEventInBothListsEndsDisabled)
{
    CPropertyContainer node;
    // One property can list several events, separated by spaces. "both" stands in the two lists,
    // so a single message asks for enabling and disabling.
    node.SetString(Key("enable_event"), "gate_open both");
    node.SetString(Key("disable_event"), "gate_shut both");
    node.SetInt(Key("enabled_from_start"), 0);
    auto area = Make<CAOOBoxGameObject>(node);
    CPropertyContainer pointNode;
    pointNode.SetString(Key("enable_event"), "gate_open both");
    pointNode.SetString(Key("disable_event"), "gate_shut both");
    auto point = Make<CNamedPoint>(pointNode);
    CSendEvent::SendMsg("gate_open", "", nullptr);
    // The area started disabled, so this shows that the event reached it.
    EXPECT_TRUE(area->GetArea()->enabled);
    EXPECT_TRUE(point->GetWaypoint().active);
    // Both are enabled at this point. Disabling has the last word, so they end up off.
    CSendEvent::SendMsg("both", "", nullptr);
    EXPECT_FALSE(area->GetArea()->enabled);
    EXPECT_FALSE(point->GetWaypoint().active);
}

TEST_F(AIWorldObjectsTest, NamedPointReachAndRegistry)
{
    CPropertyContainer node;
    node.SetString(Key("name"), "drinking_spot");
    node.SetMatrix(Key("world"), At(10, 0, 0));
    node.SetFloat(Key("radius"), 2.0f);
    auto point = Make<CNamedPoint>(node);
    CNamedPointPosition& waypoint = point->GetWaypoint();
    EXPECT_EQ(CNamedPoint::Find("drinking_spot"), &waypoint);
    // A squared distance of 3.99 is just under the squared radius of 4. At x 12 the distance is
    // exactly 2, and the limit itself doesn't count as reached.
    EXPECT_TRUE(waypoint.IsReached({10 + std::sqrt(3.99f), 0, 0}, true));
    EXPECT_FALSE(waypoint.IsReached({12, 0, 0}, true));
    // With true the height is ignored, so a point 5 above is reached; with false the full distance
    // of 5 exceeds the radius.
    EXPECT_TRUE(waypoint.IsReached({10, 5, 0}, true));
    EXPECT_FALSE(waypoint.IsReached({10, 5, 0}, false));

    // A second reference that keeps the waypoint alive after its game object is destroyed. The
    // holder learns of that through `valid`.
    NVumAI::TIntrusivePointer<CNamedPointPosition> held(&waypoint);
    point.reset();
    EXPECT_EQ(CNamedPoint::Find("drinking_spot"), nullptr);
    EXPECT_FALSE(held->valid) << "a path still holding the waypoint sees it gone";
}

TEST_F(AIWorldObjectsTest, NamedPointSaveKeepsOnlyAOneByteFlag)
{
    CPropertyContainer node;
    auto point = Make<CNamedPoint>(node);
    // Saved fields are filed under this pair, and the hand-written record below has to use the
    // same numbers to be looked at.
    point->SetObjectId(77, 1);
    point->SetEnabled(false);
    CSaveContainer saved;
    point->SaveState(saved);
    // Flipped after saving, so the check can pass only if loading really brings the old state
    // back.
    point->SetEnabled(true);
    point->LoadState(saved);
    EXPECT_FALSE(point->GetWaypoint().active);

    CSaveContainer wide;
    wide.BeginObject(77, 1);
    // The value is 1 in two bytes. If the field were accepted it would enable the point; because
    // the width is wrong, the state stays false.
    const uint16_t two = 1;
    wide.WriteField(0, &two, sizeof(two));
    wide.EndObject();
    point->LoadState(wide);
    EXPECT_FALSE(point->GetWaypoint().active) << "a two-byte field is not ours";
}

TEST_F(AIWorldObjectsTest, RoutePointsRadiiAndTraversal)
{
    struct SCase
    {
        // Four floats make a point. Seven give one point, as the incomplete second is dropped, and
        // eight give two.
        size_t floats;
        int traversal; // -1: absent
        float maxRadius; // 0: absent
        size_t points;
        // Absent gives 0 and 1 stays as it is, while 5 is brought down to 2.
        int expectedTraversal;
        // The stored fourth number is 0.1. It turns into 1.0 with a max_radius of 10, and into 0.5
        // when that property is absent.
        float firstRadius;
    };
    const SCase cases[] = {
        {7, -1, 0.0f, 1, 0, 0.5f},
        {8, 5, 10.0f, 2, 2, 1.0f},
        {8, 1, 0.0f, 2, 1, 0.5f},
    };
    for (const SCase& c : cases)
    {
        CPropertyContainer node;
        node.SetMatrix(Key("world"), At(0, 0, 100));
        std::vector<float> floats;
        // Every fourth entry is the radius value and the others equal their index, so the first
        // point is (0, 1, 2). Moved by 100 along z it ends at 102.
        for (size_t i = 0; i < c.floats; ++i)
            floats.push_back(i % 4 == 3 ? 0.1f : float(i));
        CPropertyValue list;
        list.SetFloatList(floats);
        node.SetValue(Key("route"), list);
        if (c.traversal >= 0)
            node.SetInt(Key("traversal"), c.traversal);
        if (c.maxRadius > 0.0f)
            node.SetFloat(Key("max_radius"), c.maxRadius);
        auto object = Make<CPatrolRouteGameObject>(node);
        const NVumAI::CPatrolRoute& route = *object->GetRoute();
        ASSERT_EQ(route.points.size(), c.points);
        EXPECT_EQ(route.traversal, c.expectedTraversal);
        EXPECT_FLOAT_EQ(route.points[0].radius, c.firstRadius);
        EXPECT_FLOAT_EQ(route.points[0].position.z, 102.0f) << "points are placed by the object's matrix";
    }
}

TEST_F(AIWorldObjectsTest, RouteSegmentBranchesWhereItTouchesAndDrawsSo)
{
    // Other routes may already be registered, so the test compares against this count instead of a
    // fixed number.
    const size_t registered = NVumAI::CPatrolRouteManager::Get().GetRoutes().size();
    CPropertyContainer node;
    CPropertyValue main;
    main.SetFloatList({0, 0, 0, 1, 10, 0, 0, 1, 20, 0, 0, 1, 30, 0, 0, 1});
    node.SetValue(Key("route"), main);
    CPropertyContainer& segment = Child(node, "s", "sPatrolRouteSegment");
    CPropertyValue side;
    // Runs toward the main route. It starts 40 away and ends at (30.2, 0, 0.2), about 0.28 from
    // the main point with index 3, which is why the branch is looked up there.
    side.SetFloatList({30, 0, 40, 1, 30, 0, 20, 1, 30.2f, 0, 0.2f, 1});
    segment.SetValue(Key("route"), side);
    segment.SetFloat(Key("probability_to_enter"), 0.3f);
    auto object = Make<CPatrolRouteGameObject>(node);
    EXPECT_EQ(NVumAI::CPatrolRouteManager::Get().GetRoutes().size(), registered + 1)
        << "segments live only as branches";
    const auto& branch = object->GetRoute()->GetBranch(3);
    ASSERT_TRUE(branch);
    EXPECT_EQ(branch->endIndex, 3);
    EXPECT_FLOAT_EQ(branch->probability, 0.3f);

    SRecordingDrawer drawer;
    CPatrolRouteGameObject::DrawRoute(drawer, *object->GetRoute(), true);
    // Four main points and three on the side route.
    ASSERT_EQ(drawer.crosses.size(), 7u);
    int blue = 0, yellow = 0, red = 0;
    for (const auto& cross : drawer.crosses)
    {
        // Each comparison adds 0 or 1. The three sums below make up the 7 crosses, so no cross is
        // left uncounted.
        blue += cross.colour[2] == 1.0f && cross.colour[0] == 0.0f;
        yellow += cross.colour[0] == 1.0f && cross.colour[1] == 1.0f;
        red += cross.colour[0] == 1.0f && cross.colour[1] == 0.0f;
    }
    EXPECT_EQ(blue, 1);
    EXPECT_EQ(yellow, 3);
    EXPECT_EQ(red, 3);
    EXPECT_FLOAT_EQ(drawer.crosses[3].point.x, 30.0f);
    // Three main segments, two on the side, and the closing line.
    EXPECT_EQ(drawer.lines, 6);

    // Destroying the object takes its route out of the manager again.
    object.reset();
    EXPECT_EQ(NVumAI::CPatrolRouteManager::Get().GetRoutes().size(), registered);
}

class AICoverObjectTest : public testing::Test
{
protected:
    // Builds a cover node at x 50 with one corner child. `count` is in floats, four to a point: 12
    // gives three points, 16 four and 20 five. It must not exceed the 20 in the array.
    CPropertyContainer Corner(size_t count, int left, int right)
    {
        CPropertyContainer node;
        node.SetMatrix(Key("world"), At(50, 0, 0));
        CPropertyContainer& child = node.CreateChild(Key("corner"));
        child.SetInt(Key("_internal_type"), 1);
        const float points[20] = {0, 0, -2, 1, 0, 0, 0, 1, 2, 0, 0, 1, 0, 2, 0, 1, 9, 9, 9, 9};
        CPropertyValue list;
        list.SetFloatList(points, count);
        child.SetValue(Key("points"), list);
        child.SetInt(Key("use_left_stretch"), left);
        child.SetInt(Key("use_right_stretch"), right);
        return node;
    }

    NTest::CDiagnostics m_diagnostics;
};

TEST_F(AICoverObjectTest, CornerChildrenBuildTheNodesTheyAskFor)
{
    // Four points are a usable corner, and only the left side is asked for, so there is a single
    // node marked as left.
    auto cover = Make<CAICoverGameObject>(Corner(16, 1, 0));
    ASSERT_EQ(cover->GetCoverObject()->GetNodes().size(), 1u);
    EXPECT_TRUE(static_cast<NVumAI::CCoverNodeCorner&>(*cover->GetCoverObject()->GetNodes()[0]).left);
    EXPECT_EQ(Make<CAICoverGameObject>(Corner(16, 1, 1))->GetCoverObject()->GetNodes().size(), 2u);

    // Too few points give no nodes, and this happens without a message.
    EXPECT_TRUE(Make<CAICoverGameObject>(Corner(12, 1, 1))->GetCoverObject()->GetNodes().empty());
    EXPECT_EQ(m_diagnostics.Text().find("skipping corner"), std::string::npos);
    // A fifth point also leaves the cover without nodes, but here the skipped corner is reported.
    EXPECT_TRUE(Make<CAICoverGameObject>(Corner(20, 1, 1))->GetCoverObject()->GetNodes().empty());
    EXPECT_NE(m_diagnostics.Text().find("Unable to create corners objects with more than 4 points, skipping corner"),
              std::string::npos);
}

TEST_F(AICoverObjectTest, ValidateTellsBuriedFromFloating)
{
    struct SCase
    {
        // The node stands near height 0. Terrain at 0.6 is past the limit of 0.5 and counts as
        // buried even when a sweep finds ground; terrain at -3 with no hit means floating.
        float terrain;
        bool groundHit;
        const char* error; // null: passes
    };
    const SCase cases[] = {
        {0.0f, true, nullptr},
        {0.6f, true, "AI Cover node more than 0.5 meters below terrain level."},
        {0.6f, false, "AI Cover node more than 0.5 meters below terrain level."},
        {-3.0f, false, "AI Cover node floating in the air. Do not stack objects with active cover nodes."},
    };
    for (const SCase& c : cases)
    {
        auto cover = Make<CAICoverGameObject>(Corner(16, 1, 0));
        CFlatTerrain terrain;
        terrain.height = c.terrain;
        // Only sweeps that reach down past the node find the ground.
        cover->SetProbes(&terrain, [&c](const CVector3f& start, const CVector3f& end, float, std::string&) {
            // Upward or level sweeps report nothing, so a test for obstructions stays clear and
            // only the search for ground can hit.
            return c.groundHit && end.y < start.y && end.y < 0.0f;
        });
        std::vector<std::string> errors;
        EXPECT_EQ(cover->Validate(errors), c.error == nullptr);
        if (c.error)
        {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0], c.error);
        }
    }
}

// A body over a cover node obstructs it; the game object the body belongs
// to names it when it has a name. The ground under the node holds it up.
TEST_F(AICoverObjectTest, AnObstructionOverANodeIsNamedByItsObject)
{
    CPhysicsSystem physics;
    // The current physics system is the one the cover's own sweeps are to use, so it is set before
    // anything is validated.
    CPhysicsSystem::SetInstance(&physics);
    auto cover = Make<CAICoverGameObject>(Corner(16, 1, 0));
    ASSERT_EQ(cover->GetCoverObject()->GetNodes().size(), 1u);
    // Node positions are stored in the cover's frame. The ground and the boxes need the world
    // position.
    const CVector3f node = CVector3f::TransformCoord(cover->GetCoverObject()->GetNodes()[0]->GetPosition(),
                                                     cover->GetCoverObject()->GetMatrix());
    // A fixed plane facing up at the node's height. The terrain gets the same height below, so the
    // node is neither buried nor floating.
    auto ground = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreatePlane({0.0f, 1.0f, 0.0f}, node.y),
                                                  0.0f, NPlatform::SPhysicsTransform(), NPlatform::EMotionType::Fixed);
    physics.GetWorld().Add(ground);
    CFlatTerrain terrain;
    terrain.height = node.y;
    // With no sweep function given, validation works on the bodies in the physics world.
    cover->SetProbes(&terrain, nullptr);
    struct SCase
    {
        const char* name;
        const char* error;
    };
    for (const SCase& c : {SCase{"crate", "AI Cover node unreachable, obstructed by a \"crate\"."},
                           SCase{"", "AI Cover node obstructed by some geometry (not terrain)."}})
    {
        CNamedObject crate(c.name);
        NPlatform::SPhysicsTransform above;
        // Hangs 1.2 above the node, clear of the ground plane, so that the box is an obstruction
        // and not a support.
        above.SetPosition({node.x, node.y + 1.2f, node.z});
        auto body = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateBox({0.5f, 0.5f, 0.5f}), 0.0f, above,
                                                    NPlatform::EMotionType::Fixed);
        auto box = std::make_shared<CPfxRigidBody>(physics, body, nullptr, false);
        box->SetSelf(box);
        // The owner is where the name in the message comes from. An empty name leads to the
        // general wording about geometry.
        box->SetOwner(&crate);
        box->AddToWorld();
        std::vector<std::string> errors;
        EXPECT_FALSE(cover->Validate(errors));
        EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.name;
        // Taken out before the next round, so that each case sees only its own box. The owner is a
        // local of this round and is cleared as well.
        box->RemoveFromWorld();
        box->SetOwner(nullptr);
    }
    std::vector<std::string> errors;
    // With both boxes gone the same cover passes, so the errors came from the boxes and not from
    // the ground.
    EXPECT_TRUE(cover->Validate(errors)) << (errors.empty() ? "" : errors[0]);
    // The ground leaves the world and the instance is cleared while `physics` still exists.
    physics.GetWorld().Remove(*ground);
    CPhysicsSystem::SetInstance(nullptr);
}
