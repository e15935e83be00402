/*
 * Draws real frames without a window and reads the pixels back to check what a scope and a
 * laser-aimed rifle put on screen. Each test sets up its object, runs the post update that submits
 * the drawing, ends the frame and samples colours against a white background. The laser test swaps
 * the game's services for a stub with a single wall, so the distance to the hit point is under the
 * test's control.
 */
#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/WeaponScope.h"
#include "Game/Equipment/Item/WeaponServices.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "platform/Render/RenderDevice.h"
#include "platform/Window/Window.h"

#include "HeadlessDrawFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace NWeaponScopeDrawTest
{
// A scope drawn by the software rasteriser over a white frame.
class WeaponScopeDrawTest : public HeadlessDrawFixture
{
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    void SetUp() override
    {
        StartEngine(kWidth, kHeight, SampleDataFolder());
    }

    void TearDown() override
    {
        StopEngine();
    }

    // Draws one frame over white with the scope's post update before it.
    std::vector<uint8_t> DrawFrame(CWeaponScope& scope)
    {
        auto& engine = *NGraphicsEngine::CRenderEngine::GetInstance();
        // The clearing pass is made on the first frame and kept for later ones, so a second
        // DrawFrame in the same test adds no second pass. It cannot be made earlier than SetUp,
        // which starts the engine.
        if (!m_clear)
        {
            m_clear = engine.CreateRenderPass(0, true);
            m_clear->SetClearColour(true);
            m_clear->SetClearDepth(true);
            m_clear->SetClearColourValue(1.0f, 1.0f, 1.0f, 1.0f);
        }
        scope.PostUpdate(1.0f / 30.0f);
        // Ending the frame has to come after the post update and before the read back, or the
        // pixels would lack what the scope submitted.
        m_engine->EndFrame();
        return ReadBack();
    }

    // Rows follow one another with four bytes per pixel, so pixel (2, 2) starts at byte (2 * 320 +
    // 2) * 4 = 2568. There is no bounds check; the tests assert the buffer size before they
    // sample.
    static int Red(const std::vector<uint8_t>& rgba, int x, int y)
    {
        return rgba[(size_t(y) * kWidth + size_t(x)) * 4];
    }

    NGraphicsEngine::CRenderPass* m_clear = nullptr;
};

TEST_F(WeaponScopeDrawTest, TheRingDarkensOutsideTheEllipseOnlyWhileTheOverlayFlagIsSet)
{
    CWeaponScope scope;
    scope.SetEnabled(true);
    scope.SetScopeFlags(CWeaponScope::kFlagOverlay);
    const std::vector<uint8_t> ring = DrawFrame(scope);
    ASSERT_EQ(ring.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_TRUE(scope.DrewRingMask());
    // The ellipse is 1.05 high: the whole height inside at the middle
    // column, and 1.05 / aspect wide, so the far left and right are dark.
    struct SPoint
    {
        const char* what;
        int x, y;
        bool dark;
    };
    // At 320 by 240 the aspect is 4 / 3, so the ellipse reaches 1.05 / 1.333 = 0.79 of the half
    // width, about 126 pixels either side of the middle. Columns 2 and 317 lie well beyond that,
    // while row 2 at the middle column is still inside.
    const SPoint points[] = {
        {"centre", kWidth / 2, kHeight / 2, false},
        {"top middle", kWidth / 2, 2, false},
        {"left edge", 2, kHeight / 2, true},
        {"right edge", kWidth - 3, kHeight / 2, true},
        {"top-left corner", 2, 2, true},
        {"bottom-right corner", kWidth - 3, kHeight - 3, true},
    };
    for (const SPoint& point : points)
    {
        SCOPED_TRACE(point.what);
        // The limits of 40 and 220 leave room for blending and rounding instead of demanding exact
        // colours.
        if (point.dark)
            EXPECT_LT(Red(ring, point.x, point.y), 40);
        else
            EXPECT_GT(Red(ring, point.x, point.y), 220);
    }

    // The same scope is drawn again with its flags cleared, so the corner that was dark must come
    // back white.
    scope.SetScopeFlags(0);
    const std::vector<uint8_t> clear = DrawFrame(scope);
    ASSERT_EQ(clear.size(), ring.size());
    EXPECT_FALSE(scope.DrewRingMask());
    EXPECT_GT(Red(clear, 2, 2), 220);
}
// A world of one wall: every ray stops at the given distance along itself.
class CLaserWallServices final : public IWeaponServices
{
public:
    uint32_t GetPlayerFlags() const override { return 0; }
    CGameCharacter* GetPlayerCharacter() const override { return nullptr; }
    bool PlayerAllowsShot() const override { return true; }
    bool IsScenarioRunning() const override { return false; }
    bool ScenarioGrantsUnlimitedAmmunition() const override { return false; }
    void NotifyScenario(EScenarioNote) override {}
    void CountShot() override {}
    void ReportShot(const SShotReport&) override {}
    void NotifyGunshot(const CVector3f&, float) override {}
    void ConsumeAmmunition(int32_t) override {}
    void AddCameraShake(float, float, float, float) override {}
    void AddCameraRecoil(const CVector3f&, float, float, float, float) override {}
    void SendUiEvent(const char*) override {}
    // The hit lies wallDistance along the direction of the ray, however long the segment is. From
    // the origin towards -z with a distance of 3 it is (0, 0, -3). A distance of zero or less
    // means there is no wall, and hit is left untouched.
    bool CastRay(const CVector3f& from, const CVector3f& to, const std::vector<const CGameObject*>&,
                 CVector3f& hit) override
    {
        if (wallDistance <= 0.0f)
            return false;
        hit = from + (to - from).Normalized() * wallDistance;
        return true;
    }
    void PlayWeaponSound(const CWeapon&, int32_t) override {}
    void StopFireSound(const CWeapon&) override {}
    void PlaceWeaponSounds(const CWeapon&) override {}
    std::shared_ptr<CEffect> StartFireEffect(int32_t, const CMatrix4f&, const CVector3f&) override { return {}; }
    IFiredProjectile* LaunchProjectile(CWeapon&, const CMatrix4f&, const std::vector<const CGameObject*>&) override
    {
        return nullptr;
    }
    // Public and mutable so that a test can move or remove the wall between frames.
    float wallDistance = 3.0f;
};

// A laser-aimed rifle held at the eye, barrel down the view: its spot is
// drawn on the wall ahead in the laser's red at the middle of the frame;
// without a wall, or with the rifle put away, none is drawn.
TEST_F(WeaponScopeDrawTest, TheLaserSpotLandsWhereTheBarrelsLineMeetsTheWall)
{
    NGraphicsEngine::CCamera& camera = m_cameras.GetActiveCamera();
    camera.fov = 0.5f;
    camera.SetAspect(float(kWidth) / float(kHeight));
    // The field of view is written straight into the camera, so the projection is marked stale
    // before the camera manager's Update.
    camera.projectionDirty = true;
    CMatrix4f view;
    CMatrix4f::SetLookAtWorld(CVector3f(0.0f, 0.0f, -1.0f), view, CVector3f(), CVector3f(0.0f, 1.0f, 0.0f));
    camera.SetWorld(view);
    m_cameras.Update();

    CPropertyContainer settings;
    CPropertyContainer& parameters = settings.CreateChild(CPropertyContainer::MakeKey("weapon_parameters"));
    parameters.SetString(CPropertyContainer::MakeKey("model"), "rifle.rbm");
    parameters.SetInt(CPropertyContainer::MakeKey("laser_aim"), 1);
    // Declared ahead of the rifle, which is given its address, so that it is destroyed after the
    // rifle.
    CLaserWallServices wall;
    auto rifle = std::make_shared<CWeapon>();
    rifle->SetServices(&wall);
    rifle->Setup(2, settings);
    ASSERT_NE(rifle->GetLaserBlock(), nullptr);
    rifle->SetEnabled(true);
    rifle->SetModelVisible(true);

    CWeaponScope scope;
    // The rifle's post update must come first, because DrawFrame ends the frame and the spot has
    // to be submitted by then. The scope is there because DrawFrame needs one; its overlay flag is
    // not set here.
    const auto drawLaser = [&]() {
        rifle->PostUpdate(1.0f / 30.0f);
        return DrawFrame(scope);
    };
    // The low bit of the frame counter selects the laser matrix in use for the frame. It is read
    // before drawing, while the counter still belongs to that frame.
    const uint32_t parity = NGraphicsEngine::GetGraphicsFrameCounter() & 1u;
    const std::vector<uint8_t> spot = drawLaser();
    ASSERT_EQ(spot.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_TRUE(rifle->IsLaserSpotShown());
    // The middle pixel starts at byte (120 * 320 + 160) * 4 = 154240. High red alone would also
    // fit the white background, so low green is what proves the spot is there.
    const uint8_t* centre = &spot[(size_t(kHeight / 2) * kWidth + kWidth / 2) * 4];
    EXPECT_GT(centre[0], 200);
    EXPECT_LT(centre[1], 120);
    EXPECT_GT(Red(spot, 2, 2), 220) << "the spot is small";
    const CVector3f placed = rifle->GetLaserMatrices()[parity].GetTranslation();
    // The tolerance lets the spot sit slightly off the wall surface.
    EXPECT_NEAR(placed.z, -3.0f, 0.05f);

    wall.wallDistance = 0.0f;
    const std::vector<uint8_t> open = drawLaser();
    EXPECT_FALSE(rifle->IsLaserSpotShown());
    // Green is sampled here, since red is high both for the spot and for the bare white frame.
    EXPECT_GT(open[(size_t(kHeight / 2) * kWidth + kWidth / 2) * 4 + 1], 220);

    // The wall is put back first, so the hidden model is the one thing left that can suppress the
    // spot.
    wall.wallDistance = 3.0f;
    rifle->SetModelVisible(false);
    drawLaser();
    EXPECT_FALSE(rifle->IsLaserSpotShown());
}
} // namespace NWeaponScopeDrawTest
