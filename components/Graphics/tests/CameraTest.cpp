/*
 * Checks the camera's matrices, frustum planes and visibility tests, then the manager that updates
 * several cameras. Most tests start from LookingDownZ or CameraAt, change a field or the world
 * matrix, call Update and read the derived values. Update is the step that matters: view,
 * projection and planes follow the inputs only after it has run. Expected numbers are worked out
 * by hand from the default near distance 0.5, far distance 30000 and a 65 degree angle. The
 * manager test also changes the global display mode and puts it back.
 */
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using NGraphicsEngine::CCamera;
using NGraphicsEngine::CCameraManager;

namespace
{
// A camera at the origin looking down minus z.
CCamera LookingDownZ(float aspect = 1.0f)
{
    // The aspect is written straight into the field, which marks nothing as changed, so the dirty
    // flag is raised by hand. A new camera is dirty already, but the helper does not depend on
    // that.
    CCamera camera;
    camera.aspect = aspect;
    camera.projectionDirty = true;
    camera.Update();
    return camera;
}

CMatrix4f CameraAt(float x, float y, float z)
{
    // Translation only, with no rotation, so the view matrix's last row is simply the negated
    // position. The tests below read the eye back that way.
    CMatrix4f world;
    world.SetTranslation(CVector3f(x, y, z));
    return world;
}
} // namespace

TEST(CameraTest, ANewCameraHasItsDefaults)
{
    const CCamera camera;
    EXPECT_FLOAT_EQ(camera.fov, 1.134464f);
    // The cotangent is of the whole angle, not of half of it: tan(65 degrees) is about 2.1445,
    // which gives about 0.4663.
    EXPECT_FLOAT_EQ(camera.fovCotangent, 1.0f / std::tan(1.134464f));
    EXPECT_NEAR(camera.zoomFactor, 0.4966f, 1e-4f);
    EXPECT_EQ(camera.nearPlane, 0.5f);
    EXPECT_EQ(camera.farPlane, 30000.0f);
    EXPECT_EQ(camera.aspect, 1.0f);
    EXPECT_EQ(camera.viewportWidth, 1);
    EXPECT_EQ(camera.viewportHeight, 1);
    EXPECT_TRUE(camera.projectionDirty);
    // The bounds start inside out, minimum above maximum, so the first point merged in replaces
    // both.
    EXPECT_EQ(camera.frustumMin.x, FLT_MAX);
    EXPECT_EQ(camera.frustumMax.z, -FLT_MAX);
    EXPECT_EQ(camera.planes[CCamera::E_LEFT].y, 1.0f);
}

TEST(CameraTest, TheEyeKeepsOutOfTheBandAroundHeight200)
{
    struct SCase
    {
        float height, eye;
    };
    // The band runs from 199.38 to 200.62. A height inside it moves to one edge: 200.3 goes up,
    // while 200.0, the exact middle, goes down. The edges themselves and heights outside, such as
    // 10, stay as they are.
    for (const SCase& c : {SCase{199.5f, 199.38f}, SCase{200.0f, 199.38f}, SCase{200.3f, 200.62f},
                           SCase{200.62f, 200.62f}, SCase{199.38f, 199.38f}, SCase{10.0f, 10.0f}})
    {
        CCamera camera;
        camera.SetWorld(CameraAt(0, c.height, 0));
        camera.Update();
        EXPECT_FLOAT_EQ(-camera.view.m[3][1], c.eye) << c.height;
        EXPECT_FLOAT_EQ(camera.world.m[3][1], c.height) << "the world matrix stays";
    }
}

TEST(CameraTest, BoxTestsSkipOneEndOfTheFrustumEach)
{
    const CCamera camera = LookingDownZ();
    // Between the eye and the near plane, inside the sides.
    const float close[6] = {-0.01f, -0.01f, -0.3f, 0.01f, 0.01f, -0.2f};
    // The box ends 0.3 in front of the eye, short of the near plane at 0.5. IsAABBVisible accepts
    // it because it leaves out the near plane, which TestAABBAgainstFrustum does check.
    EXPECT_TRUE(camera.IsAABBVisible(close));
    EXPECT_FALSE(camera.TestAABBAgainstFrustum(close));
    // Beyond the far plane.
    const float far[6] = {-1, -1, -40000, 1, 1, -35000};
    // Now the roles swap: IsAABBVisible checks the far plane and TestAABBAgainstFrustum does not.
    // The margin variant checks it too, but moved outwards: the box starts 5000 beyond 30000, so a
    // margin of 0 rejects it and 6000 lets it in.
    EXPECT_FALSE(camera.IsAABBVisible(far));
    EXPECT_TRUE(camera.TestAABBAgainstFrustum(far));
    EXPECT_FALSE(camera.TestAABBAgainstFrustumWithMargin(far, 0.0f));
    EXPECT_TRUE(camera.TestAABBAgainstFrustumWithMargin(far, 6000.0f));
    // Off to the side and behind.
    const float side[6] = {500, -1, -11, 502, 1, -10};
    EXPECT_FALSE(camera.IsAABBVisible(side));
    // A box behind the eye fails even without a near plane test, because the side planes meet at
    // the eye and open only forwards.
    EXPECT_FALSE(camera.IsAABBVisible(CVector3f(-1, -1, 10), CVector3f(1, 1, 12)));
    EXPECT_TRUE(camera.IsAABBVisible(CVector3f(-1, -1, -12), CVector3f(1, 1, -10)));
}

TEST(CameraTest, ABoxTouchingAPlaneIsVisible)
{
    CCamera camera = LookingDownZ();
    // The box's deepest corner lies exactly on the left plane.
    const int left = CCamera::E_LEFT;
    // The plane normal is split in two: one part multiplies the box's minimum, the other its
    // maximum. Their sum is the dot product with the deepest corner, found without a branch.
    const float* low = camera.splitNormals[left][0];
    const float* high = camera.splitNormals[left][1];
    float box[6] = {-5, -1, -10, -4, 1, -9};
    // Both expectations below hold only if this sum equals the camera's own to the last bit, so
    // the order of the terms matters.
    const float s = low[0] * box[0] + low[1] * box[1] + low[2] * box[2] + high[0] * box[3] +
                    high[1] * box[4] + high[2] * box[5];
    camera.negatedDistances[left] = s;
    EXPECT_TRUE(camera.IsAABBVisible(box));
    // One float step lower puts the corner just outside. Together the two checks pin the
    // comparison: equal counts as visible.
    camera.negatedDistances[left] = std::nextafter(s, -FLT_MAX);
    EXPECT_FALSE(camera.IsAABBVisible(box));
}

TEST(CameraTest, PlanesPointOutAndSelectTheDeepestCorner)
{
    const CCamera camera = LookingDownZ();
    // Looking down minus z, the near plane's outward normal points back at the eye and the far
    // plane's points away from it.
    EXPECT_NEAR(camera.planes[CCamera::E_NEAR].z, 1.0f, 1e-5f);
    EXPECT_NEAR(camera.planes[CCamera::E_FAR].z, -1.0f, 1e-5f);
    EXPECT_LT(camera.planes[CCamera::E_LEFT].x, 0.0f);
    EXPECT_GT(camera.planes[CCamera::E_RIGHT].x, 0.0f);
    EXPECT_GT(camera.planes[CCamera::E_TOP].y, 0.0f);
    EXPECT_LT(camera.planes[CCamera::E_BOTTOM].y, 0.0f);
    // The left normal has x < 0: the deepest corner takes max x.
    EXPECT_EQ(camera.cornerSelectors[CCamera::E_LEFT][0], 1);
    EXPECT_EQ(camera.cornerSelectors[CCamera::E_RIGHT][0], 0);
    // The minimum z is the far end of the frustum, since the view runs towards minus z. The
    // tolerance of 300 is one percent of the far distance.
    EXPECT_NEAR(camera.frustumMin.z, -30000.0f, 300.0f);
}

TEST(CameraTest, PointAndSphereAtTheNearDistance)
{
    const CCamera camera = LookingDownZ();
    EXPECT_TRUE(camera.IsPointVisible(CVector3f(0, 0, -0.5f)));
    EXPECT_FALSE(camera.IsPointVisible(CVector3f(0, 0, -0.49f)));
    EXPECT_FALSE(camera.IsPointVisible(CVector3f(0, 0, 0.5f)));
    // A sphere that only touches the near plane is rejected, unlike a point lying on it: 0.25 +
    // 0.25 reaches exactly 0.5, while a radius of 0.26 reaches 0.51.
    EXPECT_FALSE(camera.IsSphereVisible(CVector3f(0, 0, -0.25f), 0.25f));
    EXPECT_TRUE(camera.IsSphereVisible(CVector3f(0, 0, -0.25f), 0.26f));
    EXPECT_TRUE(camera.IsSphereVisible(CVector3f(0, 0, -100000.0f), 1.0f)) << "no far test";
    EXPECT_FLOAT_EQ(camera.GetDistanceSquared(CVector3f(3, 4, 0)), 25.0f);
}

TEST(CameraTest, TheHorizontalTangentScalesTheAngleAndAWideAngleBoundsNothing)
{
    CCamera wide = LookingDownZ(16.0f / 9.0f);
    wide.SetFov(65.0f * 3.14159265f / 180.0f);
    wide.Update();
    // The half angle is multiplied by the aspect before the tangent is taken: 32.5 x 16/9 is about
    // 57.8 degrees, tangent 1.588. Scaling the tangent instead would give about 1.13 and lose the
    // point at x = 1.5.
    EXPECT_NEAR(wide.horizontalTangent, 1.588f, 2e-3f);
    EXPECT_TRUE(wide.IsPointVisible(CVector3f(1.5f, 0, -1)));
    EXPECT_FALSE(wide.IsPointVisible(CVector3f(1.7f, 0, -1)));

    // aspect 3 at 65 degrees: half angle 97.5 degrees, the tangent negative.
    CCamera wider = LookingDownZ(3.0f);
    wider.SetFov(65.0f * 3.14159265f / 180.0f);
    wider.Update();
    // Past 90 degrees the tangent turns negative and no longer describes a side limit, so a point
    // at x = 50 only 10 ahead still has to pass.
    EXPECT_LT(wider.horizontalTangent, 0.0f);
    EXPECT_TRUE(wider.IsPointVisible(CVector3f(0, 0, -10)));
    EXPECT_TRUE(wider.IsPointVisible(CVector3f(50, 0, -10)));
}

TEST(CameraTest, ReversedDepthIsAppliedOnce)
{
    CCamera camera = LookingDownZ();
    const float n = camera.nearPlane, f = camera.farPlane;
    camera.EnableReversedDepth();
    EXPECT_FLOAT_EQ(camera.projection.m[2][2], n / (f - n));
    EXPECT_FLOAT_EQ(camera.projection.m[3][2], f * n / (f - n));
    const CMatrix4f once = camera.projection;
    // The second call must change nothing; reversing an already reversed matrix would spoil it.
    camera.EnableReversedDepth();
    EXPECT_EQ(camera.projection, once);
    // Near maps to 1, far to 0.
    const CVector4f nearPoint = CVector4f::Transform(CVector4f(0, 0, -n, 1), camera.projection);
    const CVector4f farPoint = CVector4f::Transform(CVector4f(0, 0, -f, 1), camera.projection);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 1.0f, 1e-5f);
    EXPECT_NEAR(farPoint.z / farPoint.w, 0.0f, 1e-5f);
    // A later rebuild keeps it.
    camera.projectionDirty = true;
    camera.Update();
    EXPECT_EQ(camera.projection, once);
}

TEST(CameraManagerTest, DisplayAspectsAndUpdates)
{
    // Display shapes snap to one of two aspects: 1.25 and 1.5 become 4:3, while 1.6 already
    // becomes 16:9.
    EXPECT_FLOAT_EQ(CCameraManager::AspectForDisplay(1280, 1024), 1.333333f);
    EXPECT_FLOAT_EQ(CCameraManager::AspectForDisplay(1680, 1050), 1.777777f);
    EXPECT_FLOAT_EQ(CCameraManager::AspectForDisplay(1200, 800), 1.333333f);

    // The display mode is a global that other tests share, so it is saved here and restored at the
    // end. The checks between are EXPECT, which carry on after a failure; an ASSERT would skip the
    // restore.
    NGraphicsEngine::SDisplayMode saved = NGraphicsEngine::g_displayMode;
    NGraphicsEngine::g_displayMode.width = 320;
    NGraphicsEngine::g_displayMode.height = 180;
    CCameraManager manager;
    manager.SetAspect(1.777777f);
    CCamera* extra = manager.CreateCamera();
    EXPECT_EQ(&manager.GetActiveCamera(), &manager.GetDefaultCamera());
    manager.GetActiveCamera().SetWorld(CameraAt(1, 2, 3));
    extra->SetWorld(CameraAt(4, 5, 6));
    // One call updates the extra camera as well as the active one and copies the display size into
    // the viewport.
    manager.Update();
    EXPECT_EQ(manager.GetActiveCamera().viewportWidth, 320);
    EXPECT_FLOAT_EQ(manager.GetActiveCamera().aspect, 1.777777f);
    EXPECT_FLOAT_EQ(extra->view.m[3][0], -4.0f);
    manager.GetActiveCamera().SetWorld(CameraAt(7, 2, 3));
    manager.Update();
    // The previous frame's matrices are the last update's published ones.
    EXPECT_FLOAT_EQ(manager.GetActiveCamera().previousView.m[3][0], -1.0f);
    EXPECT_FLOAT_EQ(manager.GetActiveCamera().view.m[3][0], -7.0f);
    EXPECT_FLOAT_EQ(manager.GetActiveCamera().world.m[3][0], 7.0f);
    NGraphicsEngine::g_displayMode = saved;
}
