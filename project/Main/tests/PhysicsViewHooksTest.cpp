/*
 * Checks the two links between physics and the view: debug drawing that ends up in the primitive
 * renderer, and a physics origin that follows the active camera. The first test puts a recording
 * renderer behind the physics debugger and moves a phantom in and out of a fixed camera's view.
 * The second installs the hooks on a physics system, moves the camera manager's camera and runs an
 * update after each move, since the origin is compared only after Update.
 */
#include "Main/PhysicsViewHooks.h"

#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/PrimitiveRenderer.h"
#include "Physics/PfxPhantom.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace NPhysicsViewHooksTest
{
// Keeps the boxes and lines it is given; the rest is never asked for here.
class CRecordingPrimitives final : public IPrimitiveRenderer
{
public:
    // Keeps the colour of the first end only, which is enough to count the edges and tell their
    // colour.
    void AddLine(const CVector3f&, const CVector3f&, CColor4f colourA, CColor4f) override
    {
        lineColours.push_back(colourA);
    }
    void AddLine2D(const CVector2f&, const CVector2f&, CColor4f, CColor4f) override {}
    void AddLineNoDepth(const CVector3f&, const CVector3f&, CColor4f, CColor4f) override {}
    void AddTriangleOutline2D(const CVector2f&, const CVector2f&, const CVector2f&, CColor4f, CColor4f,
                              CColor4f) override
    {
    }
    void AddTriangle2D(const CVector2f&, const CVector2f&, const CVector2f&, CColor4f, CColor4f,
                       CColor4f) override
    {
    }
    void AddRectOutline2D(const CVector2f&, const CVector2f&, CColor4f) override {}
    void AddRect2D(const CVector2f&, const CVector2f&, CColor4f) override {}
    // Axes and crosses are just counted; their position, size and colour are dropped.
    void AddAxes(const CMatrix4f&, float) override { ++axes; }
    void AddCross(const CVector3f&, float, CColor4f) override { ++crosses; }
    void AddBox(const CVector3f& minimum, const CVector3f& maximum, CColor4f colour) override
    {
        boxes.push_back({minimum, maximum, colour});
    }
    void AddOrientedBox(const CVector3f&, const CVector3f&, const CMatrix4f&, CColor4f) override {}
    void AddOverlayLine(const CVector3f&, const CVector3f&, CColor4f, CColor4f) override {}
    void AddOverlayAxes(const CMatrix4f&, float) override {}
    void AddOverlayCircle(const CMatrix4f&, float, CColor4f) override {}
    void AddOverlayOrientedBox(const CMatrix4f&, const CVector3f&, const CVector3f&, CColor4f) override {}

    struct SBox
    {
        CVector3f min, max;
        CColor4f colour;
    };
    std::vector<SBox> boxes;
    std::vector<CColor4f> lineColours;
    int axes = 0;
    int crosses = 0;
};

// A camera at the origin looking along -z (its row 2 points backward).
NGraphicsEngine::CCamera LookingDownMinusZ()
{
    // The far plane of 500 is what puts the phantom at z = -600 out of view later. Both it and the
    // world matrix are set before Update is called.
    NGraphicsEngine::CCamera camera;
    camera.farPlane = 500.0f;
    camera.liveWorld.SetIdentity();
    camera.Update();
    return camera;
}

CMatrix4f At(float x, float y, float z)
{
    CMatrix4f m;
    m.SetTranslation(CVector3f(x, y, z));
    return m;
}
} // namespace NPhysicsViewHooksTest

using namespace NPhysicsViewHooksTest;

// A phantom's debug drawing reaches the primitive renderer as a yellow box
// and red shape edges, unless the camera does not see its box.
TEST(PhysicsViewHooks, PhantomDebugDrawingReachesThePrimitivesOnlyInView)
{
    // The renderer is given the addresses of the primitives and the camera, and the debugger that
    // of the renderer, so the declaration order matters: locals are destroyed in reverse, and each
    // user goes before what it points to.
    CRecordingPrimitives primitives;
    const NGraphicsEngine::CCamera camera = LookingDownMinusZ();
    CPfxPrimitiveDebugRenderer renderer(&primitives, &camera);
    CPhysicsSystem physics;
    physics.SetDebugger(std::make_unique<CPfxDebugger>(&renderer));
    auto phantom = MakePfxInstance<CPfxPhantomInstance>(physics);
    phantom->AddToWorld();

    phantom->SetTransform(At(0.0f, 0.0f, -10.0f));
    phantom->DebugDraw(true, true);
    ASSERT_EQ(primitives.boxes.size(), 1u);
    EXPECT_EQ(primitives.boxes[0].colour.a, 1.0f);
    EXPECT_EQ(primitives.boxes[0].colour.b, 0.0f) << "yellow";
    // The box reaches half a unit to each side of the phantom's centre: -10 - 0.5 = -10.5.
    EXPECT_NEAR(primitives.boxes[0].min.z, -10.5f, 0.1f);
    // One line for each of the twelve edges of a box.
    ASSERT_EQ(primitives.lineColours.size(), 12u);
    EXPECT_EQ(primitives.lineColours[0].g, 0.0f) << "red";

    // Emptied so that anything found after the next two draws must come from them.
    primitives.boxes.clear();
    primitives.lineColours.clear();
    phantom->SetTransform(At(0.0f, 0.0f, 10.0f)); // behind the camera
    phantom->DebugDraw(true, true);
    phantom->SetTransform(At(0.0f, 0.0f, -600.0f)); // past its far plane
    phantom->DebugDraw(true, true);
    EXPECT_TRUE(primitives.boxes.empty());
    EXPECT_TRUE(primitives.lineColours.empty());

    // Direct debugger calls, without a phantom, at a point 5 units in front of the camera.
    physics.GetDebugger()->DrawTransform(At(0.0f, 0.0f, -5.0f), 1.0f);
    physics.GetDebugger()->DrawCross(CVector3f(0.0f, 0.0f, -5.0f), 0.5f, 0xFFFFFFFFu);
    EXPECT_EQ(primitives.axes, 1);
    EXPECT_EQ(primitives.crosses, 1);
}

// Installed, the physics world's origin follows the camera manager's active
// camera once it is more than 100 m away horizontally.
TEST(PhysicsViewHooks, TheOriginFollowsTheActiveCamera)
{
    NGraphicsEngine::CCameraManager cameras;
    // The hooks find the camera through this instance, so it is set before the first update.
    NGraphicsEngine::CCameraManager::SetInstance(&cameras);
    CPhysicsSystem physics;
    InstallPhysicsViewHooks(physics);

    // Exactly 100 m away horizontally, which is not yet more than the limit. The height of 30 must
    // not count: with it the distance would be about 104.4 m and the origin would move.
    cameras.GetActiveCamera().SetWorld(At(100.0f, 30.0f, 0.0f));
    physics.Update(0.0f);
    EXPECT_EQ(physics.GetOrigin(), CVector3f(0.0f, 0.0f, 0.0f));

    cameras.GetActiveCamera().SetWorld(At(0.0f, 30.0f, 150.0f));
    physics.Update(0.0f);
    // At 150 m the origin takes the camera's x and z, while its own height stays 0 despite the
    // camera's 30.
    EXPECT_EQ(physics.GetOrigin(), CVector3f(0.0f, 0.0f, 150.0f));

    // Clearing the instance sets up the case without a camera, and also keeps the global pointer
    // from outliving the local manager.
    NGraphicsEngine::CCameraManager::SetInstance(nullptr);
    physics.Update(0.0f); // no camera: the origin stays
    EXPECT_EQ(physics.GetOrigin(), CVector3f(0.0f, 0.0f, 150.0f));
}
