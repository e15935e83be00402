/*
 * Checks a tube swept along a curve or a single segment, from its properties to its meshes, box
 * and place in the scene list. SetSpline starts a build that Update carries on in small steps,
 * filling four slots from the finest level to the coarsest; BuildAllLevels drives it until it is
 * ready. SetSegment instead builds at once into the next slot. After that, Update picks the level
 * from the camera's distance and lists the tube if it is in view.
 */
#include "Game/World/Splines/ExtrudableObject.h"
#include "Base/PropertyContainer.h"
#include "Base/Spline.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/Splines/ExtrudeSplineObject.h"
#include "Graphics/CameraManager.h"
#include "Graphics/ExtrudedMesh.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace extrudable_object_test
{
uint32_t TubeKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A negative segment count leaves the key out, so the tube falls back on its own default.
CPropertyContainer TubeNode(int sides, float radius, int segments = -1)
{
    CPropertyContainer node;
    node.SetInt(CExtrudableObject::kInUseKey, 1);
    node.SetInt(CExtrudableObject::kSidesKey, sides);
    node.SetFloat(TubeKey("radius"), radius);
    if (segments >= 0)
        node.SetInt(CExtrudableObject::kSegmentsKey, segments);
    return node;
}

// A straight curve along x from 0 to 30 (the ends only shape the tangents).
CSpline StraightCurve()
{
    CSpline curve;
    // The points lie at x = -10, 0, 10, 20 and 30. The first and last only shape the tangents, so
    // the swept part runs from 0 to 20, as the box checks expect.
    for (int i = 0; i < 5; ++i)
        curve.AddPoint(CVector3f(float(i) * 10.0f - 10.0f, 0.0f, 0.0f), 0.5f);
    return curve;
}

// Runs updates until the build is ready; the meshes' point counts by slot.
std::vector<size_t> BuildAllLevels(CExtrudableObject& tube, int& updates)
{
    updates = 0;
    // The limit of 100 keeps a build that never becomes ready from hanging the test.
    while (tube.GetBuildStep() != CExtrudableObject::STEP_READY && updates < 100)
    {
        tube.Update();
        ++updates;
    }
    std::vector<size_t> counts;
    for (int slot = 0; slot < CExtrudableObject::kLevelCount; ++slot)
        counts.push_back(tube.GetMesh(slot) ? tube.GetMesh(slot)->GetPoints().size() : 0);
    return counts;
}
} // namespace extrudable_object_test
using namespace extrudable_object_test;

TEST(ExtrudableObjectTest, LevelsHalveTheSegmentsDownToFour)
{
    struct SCase
    {
        int segments; // -1: key absent
        std::vector<size_t> points;
    };
    // Each level has one point more than it has segments: 40 segments halve to 20, 10 and 5,
    // giving 41, 21, 11 and 6 points. A count of 2 is raised to the minimum of four segments,
    // hence 5 points at every level.
    const SCase cases[] = {
        {-1, {5, 5, 5, 5}},
        {40, {41, 21, 11, 6}},
        {2, {5, 5, 5, 5}},
    };
    for (const SCase& c : cases)
    {
        CExtrudableObject tube;
        tube.SetProperties(TubeNode(6, 0.5f, c.segments));
        tube.SetSpline(StraightCurve(), false);
        int updates = 0;
        EXPECT_EQ(BuildAllLevels(tube, updates), c.points) << c.segments;
        EXPECT_EQ(tube.GetCurrent(), 3);
        // The box measured from the coarsest points, grown by the radius.
        EXPECT_NEAR(tube.GetWorldBox().min.x, -0.5f, 1e-4f);
        EXPECT_NEAR(tube.GetWorldBox().max.x, 20.5f, 1e-4f);
        EXPECT_NEAR(tube.GetWorldBox().max.y, 0.5f, 1e-4f);
    }
}

TEST(ExtrudableObjectTest, NoUpdateEvaluatesMoreThanElevenPoints)
{
    CExtrudableObject tube;
    tube.SetProperties(TubeNode(4, 1.0f, 40));
    tube.SetSpline(StraightCurve(), false);
    tube.Update(); // start
    // 41 points need four updates of at most 11.
    for (int i = 0; i < 3; ++i)
    {
        // The first update only started the build. These three cover 33 of the 41 points, so slot
        // 0 stays empty; the next one does the last 8 and makes the mesh.
        tube.Update();
        EXPECT_EQ(tube.GetMesh(0), nullptr) << i;
    }
    tube.Update();
    ASSERT_NE(tube.GetMesh(0), nullptr);
    EXPECT_EQ(tube.GetMesh(0)->GetPoints().size(), 41u);
    EXPECT_EQ(tube.GetMesh(0)->GetBuildCount(), 1u);
}

TEST(ExtrudableObjectTest, ProfileIsARingOfSidesPointsAndFewerThanThreeSwitchOff)
{
    CExtrudableObject tube;
    tube.SetProperties(TubeNode(8, 2.0f));
    ASSERT_EQ(tube.GetProfile().size(), 8u);
    for (const CVector3f& p : tube.GetProfile())
    {
        EXPECT_NEAR(p.Length(), 2.0f, 1e-5f);
        EXPECT_EQ(p.z, 0.0f);
    }
    // Point i lies at i / 8 of a full turn, so point 2 is a quarter turn round, at (0, 2).
    EXPECT_NEAR(tube.GetProfile()[2].y, 2.0f, 1e-5f);

    // Two sides enclose no area, so the tube goes out of use although its key says otherwise, and
    // Update returns false.
    tube.SetProperties(TubeNode(2, 2.0f));
    EXPECT_FALSE(tube.IsInUse());
    EXPECT_FALSE(tube.Update());
}

TEST(ExtrudableObjectTest, CameraPicksTheLevelFromItsDistanceToTheBox)
{
    NGraphicsEngine::CCameraManager cameras;
    NGraphicsEngine::CCameraManager::SetInstance(&cameras);
    CExtrudableObject tube;
    tube.SetProperties(TubeNode(6, 0.5f));
    tube.SetSpline(StraightCurve(), false);
    int updates = 0;
    BuildAllLevels(tube, updates);
    // The box is 21 long: level = floor(2 d / 21), capped at 3.
    struct SCase
    {
        CVector3f eye;
        int level;
    };
    // The box spans x from -0.5 to 20.5. An eye at 10 is inside it, at distance 0; at 30.5, d = 10
    // gives 20 / 21, still level 0; at 31, d = 10.5 gives exactly 1; at 60, d = 39.5 gives 3.76,
    // so level 3.
    const SCase cases[] = {
        {{10.0f, 0.0f, 0.0f}, 0}, {{-10.0f, 0.0f, 0.0f}, 0}, {{30.5f, 0.0f, 0.0f}, 0},
        {{31.0f, 0.0f, 0.0f}, 1}, {{60.0f, 0.0f, 0.0f}, 3},  {{10.0f, 500.0f, 0.0f}, 3},
    };
    for (const SCase& c : cases)
    {
        CMatrix4f world;
        world.SetTranslation(c.eye);
        cameras.GetActiveCamera().SetWorld(world);
        tube.Update();
        EXPECT_EQ(tube.GetCurrent(), c.level) << c.eye.x << " " << c.eye.y;
    }
    NGraphicsEngine::CCameraManager::SetInstance(nullptr);
}

TEST(ExtrudableObjectTest, SegmentsGoToTheNextOfFourSlotsAndEqualPointsStillBuild)
{
    CExtrudableObject tube;
    tube.SetProperties(TubeNode(5, 0.25f));
    const CVector3f at(3.0f, 4.0f, 5.0f);
    // The current slot starts at 0, so the first segment lands in slot 1. With both ends at one
    // point the box is only the radius on each side: 0.5 wide, from 5 - 0.25 = 4.75 in z.
    tube.SetSegment(at, at);
    EXPECT_EQ(tube.GetCurrent(), 1);
    EXPECT_EQ(tube.GetMode(), CExtrudableObject::MODE_SEGMENT);
    ASSERT_NE(tube.GetMesh(1), nullptr);
    EXPECT_EQ(tube.GetMesh(1)->GetPoints().size(), 2u);
    EXPECT_EQ(tube.GetMesh(1)->GetBuildCount(), 1u);
    const CAABB& box = tube.GetWorldBox();
    EXPECT_FLOAT_EQ(box.max.x - box.min.x, 0.5f);
    EXPECT_FLOAT_EQ(box.max.y - box.min.y, 0.5f);
    EXPECT_FLOAT_EQ(box.min.z, 4.75f);

    const CExtrudedMesh* first = tube.GetMesh(1);
    // These go to slots 2, 3 and then 0, leaving slot 1 alone. The fourth call comes round to slot
    // 1 again, so a mesh pointer must not be kept longer than that.
    for (int i = 0; i < 3; ++i)
        tube.SetSegment(CVector3f(), CVector3f(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(tube.GetCurrent(), 0);
    EXPECT_EQ(tube.GetMesh(1), first) << "a mesh lives three more rebuilds";
    tube.SetSegment(CVector3f(), CVector3f(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(tube.GetCurrent(), 1);
}

TEST(ExtrudableObjectTest, MatrixMovesTheBoxAtOnceButNotTheBuiltMeshes)
{
    CExtrudableObject tube;
    tube.SetProperties(TubeNode(4, 1.0f));
    tube.SetSegment(CVector3f(), CVector3f(0.0f, 0.0f, 4.0f));
    CMatrix4f moved;
    moved.SetTranslation(CVector3f(100.0f, 0.0f, 0.0f));
    tube.SetMatrix(moved);
    EXPECT_FLOAT_EQ(tube.GetWorldBox().min.x, 99.0f);
    // The mesh keeps the matrix it was built with, so its translation stays 0 while the box has
    // already moved to 100 - 1 = 99.
    EXPECT_FLOAT_EQ(tube.GetMesh(1)->GetMatrix().m[3][0], 0.0f);

    // A quarter turn about y: only the two corners are transformed.
    CMatrix4f turned;
    // The untransformed box is 2 by 2 by 6, so the turn swaps its x and z lengths. The turned
    // corners must be sorted into min and max again, or a length could come out negative.
    turned.SetRotationY(1.5707964f);
    tube.SetMatrix(turned);
    const CAABB& box = tube.GetWorldBox();
    EXPECT_NEAR(box.max.x - box.min.x, 6.0f, 1e-4f);
    EXPECT_NEAR(box.max.z - box.min.z, 2.0f, 1e-4f);
}

TEST(ExtrudableObjectTest, VisibleTubeGoesToTheSceneListAndAnOversizedOneIsRefusedByName)
{
    NTest::CDiagnostics diagnostics;
    NGraphicsEngine::CCameraManager cameras;
    NGraphicsEngine::CCameraManager::SetInstance(&cameras);
    NGraphicsEngine::CRenderBlockFactory factory;
    NGraphicsEngine::CRenderBlockFactory::SetInstance(&factory);
    NGraphicsEngine::RegisterBuiltInRenderBlockTypes(factory);
    CModelInstanceManager models;
    CModelInstanceManager::SetInstance(&models);
    CMatrix4f eye;
    // From z = 10 the camera sees the tube at z = 0 but not the one at z = 20.
    eye.SetTranslation(CVector3f(0.0f, 0.0f, 10.0f));
    cameras.GetActiveCamera().SetWorld(eye);
    cameras.GetActiveCamera().Update();

    {
        // The inner scope destroys both tubes before the managers they use are uninstalled below.
        CExtrudableObject tube;
        tube.SetProperties(TubeNode(4, 1.0f));
        tube.SetSegment(CVector3f(-1.0f, 0.0f, 0.0f), CVector3f(1.0f, 0.0f, 0.0f));
        ASSERT_TRUE(tube.GetMesh(1)->HasGeometry());
        EXPECT_TRUE(tube.Update());
        EXPECT_EQ(models.GetSceneList().GetAddedCount(), 1u);
        // Behind the camera: not listed.
        tube.SetSegment(CVector3f(-1.0f, 0.0f, 20.0f), CVector3f(1.0f, 0.0f, 20.0f));
        // Starts the scene list afresh; otherwise the count would still hold the tube added above.
        models.Update();
        // A tube out of view is not listed, yet Update still returns true.
        EXPECT_TRUE(tube.Update());
        EXPECT_EQ(models.GetSceneList().GetAddedCount(), 0u);

        // 40,000 sides: a segment's two rings pass 16-bit indices.
        CExtrudableObject carrier;
        carrier.SetOwner("CExtrudeSplineObject", 0x2au);
        // Each ring takes one vertex more than it has sides, so two rings make 2 * 40001 = 80002
        // vertices, over the limit of 65536. The owner's name and id set above appear in the
        // message.
        carrier.SetProperties(TubeNode(40000, 1.0f));
        carrier.SetSegment(CVector3f(), CVector3f(1.0f, 0.0f, 0.0f));
        EXPECT_FALSE(carrier.GetMesh(1)->HasGeometry());
        models.Update();
        carrier.Update();
        EXPECT_EQ(models.GetSceneList().GetAddedCount(), 0u);
        EXPECT_TRUE(diagnostics.Contains(
            "CExtrudableObject: CExtrudeSplineObject 0x2a: a tube of 80002 vertices is refused, at most 65536\n"))
            << diagnostics.Text();
    }

    CModelInstanceManager::SetInstance(nullptr);
    NGraphicsEngine::CRenderBlockFactory::SetInstance(nullptr);
    NGraphicsEngine::CCameraManager::SetInstance(nullptr);
}

TEST(ExtrudableObjectTest, ExtrudeSplineObjectBuildsFromItsFloatsAndLeavesWhenOff)
{
    CGameObjectCreator<CExtrudeSplineObject> creator;
    auto object = std::dynamic_pointer_cast<CExtrudeSplineObject>(creator.Create());
    ASSERT_TRUE(object);
    CPropertyContainer node = TubeNode(6, 0.5f);
    CPropertyValue points;
    // Four floats make a point, its position first. The points lie at x = -10, 0, 10 and 20, so
    // the swept part runs from 0 to 10, and the world matrix lifts it to y = 5.
    points.SetFloatList(
        {-10.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f, 10.0f, 0.0f, 0.0f, 0.5f, 20.0f, 0.0f, 0.0f, 0.5f});
    node.SetValue(TubeKey("spline"), points);
    CMatrix4f world;
    world.SetTranslation(CVector3f(0.0f, 5.0f, 0.0f));
    node.SetMatrix(TubeKey("world"), world);
    object->SetProperties(node);
    // The first box spans the curve's ends at once.
    CAABB box;
    ASSERT_TRUE(object->GetWorldBoundingBox(box));
    EXPECT_NEAR(box.min.x, -0.5f, 1e-4f);
    EXPECT_NEAR(box.max.x, 10.5f, 1e-4f);
    EXPECT_NEAR(box.min.y, 4.5f, 1e-4f);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(object->Update(0.016f));
    // Slot 3 is the last to be filled, so a mesh there shows that the updates went through all the
    // levels.
    EXPECT_NE(object->GetMesh(3), nullptr);

    // Too few floats: no build, but the tube stays in the update list.
    node.SetValue(TubeKey("spline"), CPropertyValue());
    object->SetProperties(node);
    EXPECT_EQ(object->GetMode(), CExtrudableObject::MODE_NONE);
    EXPECT_TRUE(object->Update(0.016f));

    node.SetInt(CExtrudableObject::kInUseKey, 0);
    object->SetProperties(node);
    // A false return takes the object out of the updates, unlike the missing spline above, which
    // keeps it there.
    EXPECT_FALSE(object->Update(0.016f));
}
