#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Game/AI/SpawnSystem.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObjectFactory.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "Graphics/CameraManager.h"
#include "Graphics/DisplaySettings.h"
#include "Graphics/GraphicsEngine.h"
#include "Physics/PfxHeightFieldInstance.h"
#include "Physics/PhysicsSystem.h"
#include "System/Landscape/VegetationGrassPatch.h"
#include "TerrainTool.h"
#include "platform/System/AsyncIo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <numbers>

namespace NClueGameServicesTest
{
// Heights of the sample terrain around a corner.
class CClueSampleGround final : public CPfxSampledHeightField
{
public:
    CClueSampleGround(CPhysicsSystem& system, const SPfxHeightFieldInfo& info, IPfxInstance* instance,
                      const CVector3f& corner)
        : CPfxSampledHeightField(system, info, corner, instance), m_corner(corner)
    {
    }
    float GetHeightAt(int x, int z) const override
    {
        return HasBody() ? NTerrainTool::HeightAt(m_corner.x + float(x), m_corner.z + float(z)) : 0.0f;
    }

private:
    CVector3f m_corner;
};

TEST(ClueGameServices, TheViewConeAndFrustumAreTheActiveCamerasOwn)
{
    NGraphicsEngine::CCameraManager cameras;
    NGraphicsEngine::CCameraManager::SetInstance(&cameras);
    NGraphicsEngine::CCamera& camera = cameras.GetActiveCamera();
    camera.fov = std::numbers::pi_v<float> / 3.0f;
    camera.projectionDirty = true;
    const CVector3f eye(0.0f, 10.0f, 0.0f);
    CMatrix4f view;
    CMatrix4f::SetLookAtWorld(eye + CVector3f(0.0f, 0.0f, 1.0f), view, eye, CVector3f(0.0f, 1.0f, 0.0f));
    camera.SetWorld(view);
    cameras.Update();
    IClueServices& services = GetGameClueServices();
    EXPECT_NEAR(services.GetViewCosine(), 0.866f, 1e-3f);
    // The camera looks along the view's -z row.
    const CVector3f ahead = eye - view.GetRow(2) * 20.0f;
    const CVector3f behind = eye + view.GetRow(2) * 20.0f;
    const CVector3f half(0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(services.IsBoxInView(ahead - half, ahead + half));
    EXPECT_FALSE(services.IsBoxInView(behind - half, behind + half));
    // Focus and spotting score along the direction the view looks.
    CVector3f position;
    CVector3f forward;
    ASSERT_TRUE(services.GetCamera(position, forward));
    EXPECT_NEAR(CVector3f::Distance(position, eye), 0.0f, 1e-4f);
    EXPECT_GT(CVector3f::Dot(forward, (ahead - eye).Normalized()), 0.999f);
    NGraphicsEngine::CCameraManager::SetInstance(nullptr);
    EXPECT_FALSE(services.IsBoxInView(ahead - half, ahead + half));
}

TEST(ClueGameServices, ARayThroughTheSampleHillMeetsTheTerrainAndOneAboveItDoesNot)
{
    CPhysicsSystem physics;
    CPhysicsSystem::SetInstance(&physics);
    const CVector3f corner(-64.0f, 0.0f, -64.0f);
    auto ground = std::make_shared<CPfxHeightFieldInstance>(
        physics, CVector3f(128.0f, 2200.0f, 128.0f), CVector3f(1.0f, 1.0f, 1.0f),
        [&corner](CPhysicsSystem& owner, const SPfxHeightFieldInfo& info, IPfxInstance* instance) {
            return std::make_unique<CClueSampleGround>(owner, info, instance, corner);
        });
    IClueServices& services = GetGameClueServices();
    const auto groundAt = [](float x, float z) { return CVector3f(x, NTerrainTool::HeightAt(x, z), z); };
    // From 2 m above one side of the ground to 2 m below the other: the
    // line goes into the hill.
    const CVector3f from = groundAt(-20.0f, -20.0f) + CVector3f(0.0f, 2.0f, 0.0f);
    const CVector3f into = groundAt(20.0f, 20.0f) - CVector3f(0.0f, 2.0f, 0.0f);
    EXPECT_TRUE(services.RayHitsTerrain(from, into));
    const CVector3f high(0.0f, 2000.0f, 0.0f);
    EXPECT_FALSE(services.RayHitsTerrain(high, high + CVector3f(30.0f, 0.0f, 30.0f)));
    EXPECT_FALSE(services.RayHitsTerrain(from, from));
    ground.reset();
    CPhysicsSystem::SetInstance(nullptr);
}

#ifdef TERVOK_SAMPLE_DATA_DIR
// The sample deer scrape's entity archive loads through the spawn system's
// one entity loader: busy, then done; the clue takes the entity and the
// loader is idle again. A missing archive fails and leaves nothing to take.
TEST(ClueGameServices, TheSampleScrapeLoadsThroughTheSpawnSystemsEntityLoader)
{
    const std::filesystem::path data = TERVOK_SAMPLE_DATA_DIR;
    CPathManager paths;
    paths.SetMasterRoot(data.string() + "/");
    CPathManager::SetInstance(&paths);
    CGameObjectFactory factory;
    factory.RegisterCreators();
    IGameObjectFactory::SetInstance(&factory);
    CResourceStreamer streamer;
    streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
    CSpawnSystem spawn;
    CSpawnSystem::SetInstance(&spawn);
    spawn.GetEntitySpawner().SetEntityStreamer(&streamer);
    const std::shared_ptr<void> restore(nullptr, [](void*) {
        CSpawnSystem::SetInstance(nullptr);
        IGameObjectFactory::SetInstance(nullptr);
        CPathManager::SetInstance(nullptr);
    });
    IClueServices& services = GetGameClueServices();
    const auto settle = [&]() {
        int32_t state = services.GetEntityLoadState();
        for (int frame = 0; frame < 20000 && state == IClueServices::E_LOAD_BUSY; ++frame)
        {
            streamer.Update();
            NPlatform::SleepEx(1, true);
            state = services.GetEntityLoadState();
        }
        return state;
    };
    EXPECT_EQ(services.GetEntityLoadState(), IClueServices::E_LOAD_IDLE);
    CMatrix4f placement;
    placement.SetTranslation(CVector3f(12.0f, 205.0f, -7.0f));
    ASSERT_TRUE(services.StartEntityLoad("Entities\\deer_scrape.eez", placement));
    EXPECT_FALSE(services.StartEntityLoad("Entities\\deer_scrape.eez", placement)) << "one load at a time";
    ASSERT_EQ(settle(), IClueServices::E_LOAD_DONE);
    EXPECT_NE(services.TakeLoadedEntity(), nullptr);
    EXPECT_EQ(services.GetEntityLoadState(), IClueServices::E_LOAD_IDLE);

    ASSERT_TRUE(services.StartEntityLoad("Entities\\no_such_clue.eez", placement));
    EXPECT_EQ(settle(), IClueServices::E_LOAD_FAILED);
    EXPECT_EQ(services.TakeLoadedEntity(), nullptr);
    streamer.ClearQueues();
}
#endif
} // namespace NClueGameServicesTest

// Spotting counts within the player's range and from the player's share of
// the screen, both from the skills file; nothing counts without a player.
TEST(ClueGameServices, TheSpottingRangeAndShareAreThePlayersSkills)
{
    IClueServices& services = GetGameClueServices();
    ASSERT_EQ(CPlayer::GetInstance(), nullptr);
    EXPECT_FLOAT_EQ(services.GetSpottingRangeSquared(), 0.0f);
    EXPECT_FLOAT_EQ(services.GetMinimumScreenShare(), 0.0f);
    CPlayer player;
    CPlayer::SetInstance(&player);
    CPropertyContainer file;
    CPropertyContainer& settings = file.CreateChild(CPropertyContainer::MakeKey("spotting_settings"));
    settings.SetFloat(CPropertyContainer::MakeKey("spotting_counter_distance"), 120.0f);
    settings.SetFloat(CPropertyContainer::MakeKey("screen_coverage_percentage_threshold"), 0.5f);
    player.GetSkills().Load(file);
    EXPECT_FLOAT_EQ(services.GetSpottingRangeSquared(), 14400.0f);
    EXPECT_FLOAT_EQ(services.GetMinimumScreenShare(), 0.5f);
    CPlayer::SetInstance(nullptr);
}

namespace NClueGameServicesTest
{
// Screen shares are taken of the back buffer's samples in use; the pool's
// indicators give way to the scope's view.
TEST(ClueGameServices, TheScreenIsTheDisplayInUseAndTheScopeViewHidesIndicators)
{
    const NGraphicsEngine::SDisplayMode saved = NGraphicsEngine::g_displayMode;
    const IClueServices& services = GetGameClueServices();
    const struct
    {
        int width, height, multisample;
        float samples;
    } cases[] = {
        {800, 600, 0, 480000.0f}, // 4,800 visible pixels are one percent
        {800, 600, 1, 480000.0f},
        {400, 300, 4, 480000.0f},
        {1280, 720, 2, 1843200.0f},
    };
    for (const auto& one : cases)
    {
        NGraphicsEngine::g_displayMode.width = one.width;
        NGraphicsEngine::g_displayMode.height = one.height;
        NGraphicsEngine::g_displayMode.multisample = one.multisample;
        EXPECT_FLOAT_EQ(services.GetScreenSamples(), one.samples) << one.width << "x" << one.height;
    }
    // No device yet: no division by zero.
    NGraphicsEngine::g_displayMode = NGraphicsEngine::SDisplayMode();
    EXPECT_GT(services.GetScreenSamples(), 0.0f);
    NGraphicsEngine::g_displayMode = saved;

    g_bScopeView = true;
    EXPECT_TRUE(services.IsScopeOverlayShown());
    g_bScopeView = false;
    EXPECT_FALSE(services.IsScopeOverlayShown());
}

// The spotting information is the HUD's: its events go to the HUD's slot
// (kept until it runs), not out as game events no presentation hears.
TEST(ClueGameServices, SpottingEventsGoToTheHud)
{
    IClueServices& services = GetGameClueServices();
    services.SendUiEvent("gui_show_spotting_info"); // no bridge: dropped
    CVireoGui bridge;
    CVireoGui::SetInstance(&bridge); // the destructor clears it
    services.SendUiEvent("gui_hide_spotting_info");
    services.SendUiEvent("gui_show_spotting_info");
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::kMainSlot),
              (std::deque<std::string>{"gui_hide_spotting_info", "gui_show_spotting_info"}));
}
} // namespace NClueGameServicesTest
// An animal's request reaches the frame's grass benders, the dying animal's
// directly and the bedding's through the check of the count; a sixth is
// refused either way.
TEST(ClueGameServices, AnimalsBendTheGrassUntilTheFrameHoldsFive)
{
    IClueServices& services = GetGameClueServices();
    const uint32_t parity = NGraphicsEngine::GetGraphicsFrameCounter() & 1u;
    ClearGrassBenders(parity);
    EXPECT_TRUE(services.AddVegetationCollider(CVector3f(3.0f, 1.0f, -2.0f), 0.7f));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(services.BendGrass(CVector3f(float(i), 0.0f, 0.0f), 1.5f));
    float entries[5][3];
    ASSERT_EQ(GetGrassBenders(parity, entries), 5);
    EXPECT_FLOAT_EQ(entries[0][0], 3.0f);
    EXPECT_FLOAT_EQ(entries[0][1], -2.0f);
    EXPECT_FLOAT_EQ(entries[0][2], 0.7f);
    EXPECT_FALSE(services.BendGrass(CVector3f(), 1.0f));
    EXPECT_FALSE(services.AddVegetationCollider(CVector3f(), 1.0f));
    ClearGrassBenders(parity);
}
