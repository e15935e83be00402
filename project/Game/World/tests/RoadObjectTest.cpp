/*
 * Checks how a CRoadObject turns a property container into a road and keeps that road registered
 * with the road manager. The fixture installs a CRoadManager of its own and gives it known start
 * widths, so the expected numbers follow from values set here. A test fills a container, passes it
 * through Make and reads the outcome from the object's road or from the manager. The curve tests
 * go on to move or drop the object, because the registration follows the object's life.
 */
#include "Base/Geometry.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyValue.h"
#include "Game/World/RoadObject.h"
#include "System/Landscape/RoadManager.h"
#include "System/Landscape/RoadMeshManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace NRoadObjectTest
{
uint32_t Key(const char* name) { return CPropertyContainer::MakeKey(name); }

class RoadObjectTest : public ::testing::Test
{
protected:
    RoadObjectTest()
    {
        // CRoadObject is given no manager, so this one has to be the instance before a test body
        // creates its first object.
        CRoadManager::SetInstance(&m_roads);
        // The index is the value of the size property. A change here shifts the expected half
        // widths and cross steps of the type 0 cases below.
        const float starts[] = {2.0f, 10.0f, 20.0f, 25.0f, 24.0f};
        for (int c = 0; c < 5; ++c)
            m_roads.GetMeshManager().SetStartWidth(c, starts[c]);
    }

    std::shared_ptr<CRoadObject> Make(const CPropertyContainer& node)
    {
        auto object = std::make_shared<CRoadObject>();
        object->SetProperties(node);
        return object;
    }

    CRoadManager m_roads;
};

// Type 1 also tries sizes outside the five start widths: 9 gives a half width of 48 in 4
// divisions, and -3 gives 2 in a single division and is the one row that raises the size flag.
TEST_F(RoadObjectTest, SizeAndTypeRowsSetTheRoad)
{
    struct SCase
    {
        int32_t type;
        bool hasSize;
        int32_t size;
        float halfWidth;
        int32_t divisions;
        bool sizeFlag;
        int32_t kind;
        bool meshed;
    } cases[] = {
        {0, true, 2, 10.0f, 2, false, 2, true}, // start width 20 of the settings, halved
        {1, true, 2, 12.0f, 2, false, 1, false},
        {1, true, 9, 48.0f, 4, false, 1, false},
        {1, true, -3, 2.0f, 1, true, 1, false},
        {6, true, 1, 6.0f, 2, false, 6, true},
        {1, false, 0, 6.0f, 2, false, 1, false},
        {0, true, 1, 5.0f, 2, false, 2, true},
    };
    for (const SCase& c : cases)
    {
        CPropertyContainer node;
        node.SetInt(Key("road_type"), c.type);
        node.SetFloat(Key("width"), 99.0f); // the size row replaces it
        if (c.hasSize)
            node.SetInt(Key("size"), c.size);
        const auto object = Make(node);
        const CRoad& road = *object->GetRoad();
        EXPECT_FLOAT_EQ(road.GetHalfWidth(), c.halfWidth) << c.type << " " << c.size;
        EXPECT_EQ(road.GetWidthDivisions(), c.divisions) << c.size;
        // Full width over the divisions: a half width of 48 in 4 divisions gives 96 / 4 = 24.
        EXPECT_FLOAT_EQ(road.GetDivisionWidth(), 2.0f * c.halfWidth / float(c.divisions)) << c.size;
        EXPECT_EQ(road.GetSizeFlag(), c.sizeFlag) << c.size;
        EXPECT_EQ(road.GetKind(), c.kind) << c.type;
        EXPECT_EQ(road.IsMeshed(), c.meshed) << c.type;
        EXPECT_EQ(road.IsRail(), c.type == 6);
    }
}

TEST_F(RoadObjectTest, SidewalksLoseTheirOffsetAndCrossStepsFollowTheWidth)
{
    // The stored width is the sidewalk's width less its offset, held at zero: 3 - 1 = 2, while 3 -
    // 4 = -1 becomes 0.
    struct SSidewalk
    {
        float left;
        float offset;
        float stored;
    } sidewalks[] = {{3.0f, 1.0f, 2.0f}, {3.0f, 4.0f, 0.0f}};
    for (const SSidewalk& s : sidewalks)
    {
        CPropertyContainer node;
        node.SetFloat(CRoadObject::kSidewalkLeftKey, s.left);
        node.SetFloat(CRoadObject::kSidewalkOffsetLeftKey, s.offset);
        const auto object = Make(node);
        EXPECT_FLOAT_EQ(object->GetRoad()->GetSidewalks()[0], s.stored) << s.offset;
        EXPECT_FLOAT_EQ(object->GetRoad()->GetSidewalks()[2], s.offset);
        EXPECT_FLOAT_EQ(object->GetRoad()->GetSidewalks()[3], 1.0f) << "the right offset's default";
    }

    // Type 0 takes half the start width of its size: 5, 12 and 12.5 m.
    struct SSteps
    {
        int32_t size;
        float steps;
    } steps[] = {{1, 4.0f}, {4, 8.0f}, {3, 16.0f}};
    // Sizes 4 and 3 sit on either side of a limit: a full width of 24 m still gives 8 steps, 25 m
    // gives 16.
    for (const SSteps& s : steps)
    {
        CPropertyContainer node;
        node.SetInt(Key("size"), s.size);
        EXPECT_FLOAT_EQ(Make(node)->GetRoad()->GetCrossSteps(), s.steps) << s.size;
    }
    CPropertyContainer node;
    node.SetInt(CRoadObject::kUseCrossStepsKey, 1);
    node.SetInt(CRoadObject::kCrossStepsKey, 3);
    node.SetInt(CRoadObject::kUseOverrideKey, 1);
    node.SetInt(CRoadObject::kOverrideKey, 7);
    const auto object = Make(node);
    EXPECT_FLOAT_EQ(object->GetRoad()->GetCrossSteps(), 3.0f);
    EXPECT_EQ(object->GetRoad()->GetOverrideValue(), 7);
    EXPECT_EQ(Make(CPropertyContainer())->GetRoad()->GetOverrideValue(), -1);
}

TEST_F(RoadObjectTest, TheCurveIsPlacedByTheMatrixAndTheRoadKeepsItsIdWhenMoved)
{
    CPropertyContainer node;
    node.SetInt(Key("_object_id"), 77);
    node.SetInt(Key("_instance_id"), 1);
    node.SetInt(Key("road_type"), 0);
    CMatrix4f world;
    world.SetTranslation(CVector3f(100.0f, 0.0f, 0.0f));
    node.SetMatrix(Key("world"), world);
    // Four whole points and two floats over.
    std::vector<float> spline;
    for (int i = 0; i < 4; ++i)
        spline.insert(spline.end(), {10.0f * float(i), 1.0f, 0.0f, 0.5f});
    // The list now has 18 floats, four to a point; the rest of 2 must not become a fifth point.
    spline.insert(spline.end(), {1.0f, 2.0f});
    CPropertyValue list;
    list.SetFloatList(spline);
    node.SetValue(Key("spline"), list);

    auto object = Make(node);
    const std::shared_ptr<CRoad> road = object->GetRoad();
    ASSERT_EQ(road->GetCurve().GetPointCount(), 4u);
    EXPECT_FLOAT_EQ(road->GetCurve().GetPoints()[3].position.x, 130.0f);
    const uint64_t id = CGameObject::MakeId(77, 1);
    EXPECT_EQ(road->GetObjectId(), id);
    EXPECT_EQ(m_roads.FindRoadById(id), road);
    CAABB box;
    ASSERT_TRUE(object->GetWorldBoundingBox(box));
    EXPECT_FLOAT_EQ(box.min.x, 100.0f);
    EXPECT_FLOAT_EQ(box.max.y, 1.1f);
    std::vector<std::string> errors;
    EXPECT_TRUE(object->Validate(errors));
    EXPECT_TRUE(errors.empty());

    world.SetTranslation(CVector3f(0.0f, 0.0f, 50.0f));
    // The road has to stay the same one under the same id, with bounds worked out again: the
    // points have z = 0, so the lowest z becomes 50.
    object->SetTransform(world);
    EXPECT_EQ(m_roads.GetRoads(2).size(), 1u);
    EXPECT_EQ(m_roads.FindRoadById(id), road);
    EXPECT_EQ(m_roads.GetIdIndexSize(), 1u) << "moved, not added a second time";
    EXPECT_FLOAT_EQ(road->GetBoundsMin().z, 50.0f);

    // The local pointer still holds the road, so it leaves the network because the object is
    // destroyed, not because the road is.
    object.reset();
    EXPECT_TRUE(m_roads.GetRoads(2).empty());
    EXPECT_EQ(m_roads.GetIdIndexSize(), 0u);
}

TEST_F(RoadObjectTest, ShortOrCrowdedCurvesAreReportedAndStayOutOfTheNetwork)
{
    auto object = std::make_shared<CRoadObject>();
    CSpline curve;
    curve.AddPoint(CVector3f(0.0f, 0.0f, 0.0f), 0.5f);
    // The points are 0.5 apart, both too close and too short in total, so one curve brings out
    // both messages.
    curve.AddPoint(CVector3f(0.5f, 0.0f, 0.0f), 0.5f);
    object->SetSpline(curve);
    EXPECT_FALSE(object->IsSplineValid());
    EXPECT_EQ(m_roads.GetRoadCount(), 0u);
    std::vector<std::string> errors;
    // The result is true even with errors in the list, so the list is what tells whether the curve
    // is usable.
    EXPECT_TRUE(object->Validate(errors));
    const std::vector<std::string> expected = {"The road has overlapping control points.",
                                               "Spline is not long enough"};
    EXPECT_EQ(errors, expected);
    CAABB box;
    EXPECT_FALSE(std::make_shared<CRoadObject>()->GetWorldBoundingBox(box));
}

TEST_F(RoadObjectTest, HelpersKeepTheirMarkerValues)
{
    CRoadHelperObject helper;
    CPropertyContainer node;
    node.SetString(Key("helper_name"), "bridge");
    node.SetFloat(Key("width"), 7.5f);
    node.SetInt(Key("road_type"), 3);
    helper.SetProperties(node);
    EXPECT_EQ(helper.GetHelperName(), "bridge");
    EXPECT_FLOAT_EQ(helper.GetWidth(), 7.5f);
    EXPECT_EQ(helper.GetRoadType(), 3);
    EXPECT_STREQ(helper.GetClassName(), "CRoadHelperObject");
    // Reading a second, empty node puts the type back to 0; the 3 of the first node does not
    // linger.
    helper.SetProperties(CPropertyContainer());
    EXPECT_EQ(helper.GetRoadType(), 0);
}
} // namespace NRoadObjectTest
