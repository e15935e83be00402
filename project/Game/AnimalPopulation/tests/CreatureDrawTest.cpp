/*
 * Draws ambient birds through the engine without a window and checks the pixels that come back.
 * The fixture starts the engine with a fixed camera, MakeBird lets a creature manager spawn a bird
 * and poses it in front of that camera, and DrawFrame updates the creatures, ends the engine's
 * frame and returns the image. MakeBird has to run before DrawFrame, which uses the manager it
 * creates. A test that wants a background other than black must set up the clear pass before its
 * first DrawFrame.
 */
#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureFlying.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureManager.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureWorld.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/RenderBlockCreature.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderBlockInstance.h"
#include "Graphics/RenderBlockKinds.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/RenderPass.h"
#include "Graphics/ShaderFactory.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "platform/Render/RenderDevice.h"
#include "platform/System/Random.h"
#include "platform/Window/Window.h"

#include "HeadlessDrawFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace NCreatureDrawTest
{
uint32_t K(const char* name) { return CPropertyContainer::MakeKey(name); }

// A still world over the sea; the camera is the engine's.
class CStillWorld final : public ICreatureWorld
{
public:
    bool IsClockPaused() const override { return false; }
    // So short that the bird hardly moves in an update, which lets the pose set by MakeBird hold
    // for the frames that follow.
    float GetFrameTime() const override { return 1e-6f; }
    float GetFrameRate() const override { return 30.0f; }
    uint32_t GetTimeMs() const override { return 0; }
    bool GetCamera(CMatrix4f& world) const override
    {
        // Takes the engine's active camera, so the creatures are laid out for the same view they
        // are drawn with.
        world = NGraphicsEngine::CCameraManager::GetInstance()->GetActiveCamera().world;
        return true;
    }
    // Range and visibility both say yes, so no bird is left out for its position.
    bool IsPointInRange(const CVector3f&) const override { return true; }
    bool IsSphereVisible(const CVector3f&, float) const override { return true; }
    uint32_t GetRenderFrame() const override { return 0; }
    void GetWeather(float& s, float& p) const override { s = p = 0.0f; }
    float GetTerrainHeight(const CVector3f&) const override { return -100.0f; }
    CVector3f GetTerrainNormal(const CVector3f&) const override { return CVector3f(0.0f, 1.0f, 0.0f); }
    bool IsGrass(const CVector3f&) const override { return false; }
    bool CastRay(const CVector3f&, const CVector3f&, bool&) const override { return false; }
    SGameModelInstance* CreateModel(const std::string&, const CMatrix4f&) override { return nullptr; }
    void ReleaseModel(SGameModelInstance*) override {}
    void PlaceModel(SGameModelInstance*, const CMatrix4f&, float) override {}
    void SubmitModel(SGameModelInstance*, bool) override {}
    void PlayEffect(int32_t, const CMatrix4f&) override {}
    std::shared_ptr<CGameObject> CreateDeathBody(const CPropertyContainer*) override { return nullptr; }
    void DestroyDeathBody(const std::shared_ptr<CGameObject>&) override {}
    void DropDeathBody(const std::shared_ptr<CGameObject>&, const CMatrix4f&) override {}
    void PushDeathBody(const std::shared_ptr<CGameObject>&, const CVector3f&, const CVector3f&) override {}
    CVector3f GetDeathBodyPosition(const std::shared_ptr<CGameObject>&) const override { return {}; }
    CVector3f GetPlayerPosition() const override { return {}; }
    int32_t GetPlayerStance() const override { return 0; }
    int32_t GetHidingPlace() const override { return 0; }
    void QueueAnimalHit(const SAnimalHitRecordOut&) override {}
};

// Birds drawn by the software rasteriser over a black frame, seen from a
// camera at the origin looking down -z.
class CreatureDrawTest : public HeadlessDrawFixture
{
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    void SetUp() override
    {
        StartEngine(kWidth, kHeight, SampleDataFolder());
        // A fatal failure inside StartEngine returns only from that function, so it is checked
        // here before the cameras are touched.
        if (HasFatalFailure())
            return;

        NGraphicsEngine::CCamera& camera = m_cameras.GetActiveCamera();
        camera.fov = std::numbers::pi_v<float> / 3.0f;
        camera.SetAspect(float(kWidth) / float(kHeight));
        // The field of view is written straight into the camera, so the flag is set to have the
        // projection rebuilt; it must be set before Update runs.
        camera.projectionDirty = true;
        CMatrix4f view;
        CMatrix4f::SetLookAtWorld(CVector3f(0.0f, 0.0f, -1.0f), view, CVector3f(), CVector3f(0.0f, 1.0f, 0.0f));
        camera.SetWorld(view);
        m_cameras.Update();
    }

    void TearDown() override
    {
        // The manager holds a render block, so it goes while the engine is still running.
        manager.reset();
        StopEngine();
    }

    // One large bird 3 m ahead, its wings level.
    void MakeBird()
    {
        // A fixed seed makes the spawn come out the same in every run.
        NPlatform::SRand(3);
        CPropertyContainer root;
        CPropertyContainer& birds = root.CreateChild(K("Birds"));
        birds.SetInt(K("MaxAmount"), 2);
        // The world reports 0 for both weather values, well under these two thresholds, so the
        // weather does not keep the birds away.
        birds.SetFloat(K("WeatherSeverityThreshold"), 10.0f);
        birds.SetFloat(K("PrecipitationThreshold"), 10.0f);
        CPropertyContainer& bird = birds.CreateChild(K("crow"));
        bird.SetFloat(K("BodySize"), 2.0f);
        bird.SetFloat(K("WingLength"), 2.0f);
        // High enough for the single Update below to spawn a bird despite the tiny frame time; the
        // check on the first record depends on it.
        bird.SetFloat(K("Frequency"), 1e6f);
        // The altitude limits are so wide that no spawn height is turned down.
        bird.SetFloat(K("MinRelativeAltitude"), -1e4f);
        bird.SetFloat(K("MaxRelativeAltitude"), 1e4f);
        bird.SetFloat(K("MinAbsoluteAltitude"), -1e4f);
        manager = std::make_unique<CCreatureManager>(&world);
        manager->Setup(root);
        ASSERT_NE(manager->GetBlock(), nullptr);
        manager->Update();
        CCreatureInstanceBird& record = manager->GetBirds()[0];
        ASSERT_FALSE(record.IsFree());
        // Facing the camera side-on: the body's quad is in the view plane.
        record.orientation = NCreatures::AxisAngle(CVector3f(0.0f, 1.0f, 0.0f), 1.5707963f);
        record.position = CVector3f(0.0f, 0.0f, -3.0f);
        // The spawn frame put the block on the list once: draw it away.
        m_engine->EndFrame();
        // Clears what the spawn frame counted, so the test sees the draws of its own frame.
        manager->GetBlock()->drawCount = 0;
    }

    // Updates the creatures (a fish turn: no spawn) and draws one frame.
    std::vector<uint8_t> DrawFrame()
    {
        auto& engine = *NGraphicsEngine::CRenderEngine::GetInstance();
        // Made once and kept for later frames. A pass that a test has already stored here is used
        // as it is, with its own colour.
        if (!m_clear)
        {
            m_clear = engine.CreateRenderPass(0, true);
            m_clear->SetClearColour(true);
            m_clear->SetClearDepth(true);
            m_clear->SetClearColourValue(0.0f, 0.0f, 0.0f, 1.0f);
        }
        manager->SetFrameCounter(1);
        // The update must come before EndFrame, because it puts the creatures' block on the list
        // that EndFrame draws.
        manager->Update();
        m_engine->EndFrame();
        return ReadBack();
    }

    static int WhitePixels(const std::vector<uint8_t>& rgba)
    {
        int white = 0;
        // Steps through whole RGBA pixels; the bound keeps a cut-off last pixel from being read.
        // Alpha is ignored, and values above 240 count as white so that small rounding differences
        // do not matter.
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            white += rgba[i] > 240 && rgba[i + 1] > 240 && rgba[i + 2] > 240;
        return white;
    }

    NGraphicsEngine::CRenderPass* m_clear = nullptr;
    // Declared before the manager, which keeps a pointer to it, so it is destroyed after the
    // manager.
    CStillWorld world;
    std::unique_ptr<CCreatureManager> manager;
};

// One draw for every bird shows the atlas' dark body over a white frame;
// the same frame with the instance's alpha at 0 stays white.
TEST_F(CreatureDrawTest, BirdsDrawInOneCallAndAnInstanceOfAlphaZeroDrawsNothing)
{
    MakeBird();
    // Created after MakeBird, so the spawn frame runs without it, and before DrawFrame, which
    // would otherwise make a black one.
    m_clear = NGraphicsEngine::CRenderEngine::GetInstance()->CreateRenderPass(0, true);
    m_clear->SetClearColour(true);
    m_clear->SetClearDepth(true);
    m_clear->SetClearColourValue(1.0f, 1.0f, 1.0f, 1.0f);
    // All 320 * 240 = 76800 pixels, the count for a frame in which nothing was drawn.
    const int white = kWidth * kHeight;
    const std::vector<uint8_t> drawn = DrawFrame();
    EXPECT_EQ(manager->GetPrimitiveCount(), 6u);
    EXPECT_EQ(manager->GetBlock()->drawCount, 1u);
    EXPECT_LT(WhitePixels(drawn), white) << "the bird darkens part of the frame";

    // Changed between the two frames; the check relies on the Update inside DrawFrame leaving this
    // alpha alone.
    manager->GetInstanceData()->colour0[3] = 0;
    const std::vector<uint8_t> hidden = DrawFrame();
    // Still one draw and not two, without a reset in between, so the count stands for the last
    // frame. The call is made even at alpha 0; only its effect on the pixels disappears.
    EXPECT_EQ(manager->GetBlock()->drawCount, 1u);
    EXPECT_EQ(WhitePixels(hidden), white);
}
} // namespace NCreatureDrawTest
