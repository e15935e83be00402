#include "Game/Flow/GameStates.h"

#include "Base/Clock.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/Slicer.h"
#include "Base/Stream.h"
#include "EquipmentTool.h"
#include "Game/AI/AISystemXk3.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/TreeStand.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Flow/PlayerStatusBlock.h"
#include "Game/Player/Player.h"
#include "Game/World/LocationStreaming.h"
#include "Game/World/WorldInterface.h"
#include "GameSystem/Certification/AttractMode.h"
#include "GameSystem/Certification/VideoPlayer.h"
#include "GameSystem/Game.h"
#include "GameSystem/Resources/ResourceLoader.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/Saves/SaveManager.h"
#include "GameSystem/World/WorldTime.h"
#include "Graphics/Camera.h"
#include "Graphics/CameraManager.h"
#include "Graphics/LightManager.h"
#include "Graphics/RenderEngine.h"
#include "GameSystem/GameSystemManager.h"
#include "GameSystem/World/AreaSetsManager.h"
#include "InputTestSupport.h"
#include "Online/QuilmClient.h"
#include "Physics/PhysicsSystem.h"
#include "ScriptedSoundCore.h"
#include "SoundLibrary/SModGUI.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Weather.h"
#include "TerrainTool.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include "platform/Physics/PhysicsWorld.h"

#include "System/Landscape/VegetationManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace NGameStatesTest
{
class GameStates : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetGameStateData();
        m_syncLoadLock = NLibrary::g_syncLoadLock;
        m_loaderBudget = CResourceLoader::GetLoaderBudget();
        m_deliveryBudget = CResourceStreamer::GetInstance()->GetDeliveryBudget();
    }
    // The states set process-wide loading switches; later tests in the same
    // process expect them as they were.
    void TearDown() override
    {
        CResourceStreamer::GetInstance()->ClearQueues();
        ResetGameStateData();
        NLibrary::g_syncLoadLock = m_syncLoadLock;
        CResourceLoader::SetLoaderBudget(m_loaderBudget);
        CResourceStreamer::GetInstance()->SetDeliveryBudget(m_deliveryBudget);
    }

private:
    bool m_syncLoadLock = false;
    int32_t m_loaderBudget = 0;
    int32_t m_deliveryBudget = 0;
};

// The gate over a keyboard whose space key drives one action.
class GameStatesInputGate : public InputFixture
{
protected:
    static constexpr uint32_t kJump = 3;
    void SetUp() override
    {
        InputFixture::SetUp();
        ResetGameStateData();
        m_keyboard = AddDevice(NPlatform::kInputDeviceTypeKeyboard, "Keyboard");
        ASSERT_TRUE(m_manager->CreateDevices());
        m_map = AcquireMap();
        ASSERT_TRUE(m_map->Bind(0, Input::E_DEVICE_KEYBOARD, kJump, Input::E_CLASS_BUTTON, kSpace, 48));
    }
    void TearDown() override
    {
        CGameStateRun::Exit();
        ResetGameStateData();
        InputFixture::TearDown();
    }
    const Input::SActionState& Jump() { return *m_map->GetActionState(kJump, 0); }

    static constexpr uint32_t kSpace = 0x39;
    NPlatform::SInputGuid m_keyboard;
    Input::CInputActionMap* m_map = nullptr;
};

// An item manager over the sample item classes and an inventory it fills.
class StatusBlockItems : public testing::Test
{
protected:
    void SetUp() override
    {
        InitStatusBlock();
        std::string error;
        ASSERT_TRUE(NEquipmentTool::WriteItemsFile(m_folder.Path(), "items.bin",
                                                   NEquipmentTool::DefaultClasses(), error))
            << error;
        CPropertyContainer settings;
        settings.SetString(CPropertyContainer::MakeKey("items_file"),
                           (std::filesystem::path(m_folder.Path()) / "items.bin").string().c_str());
        ASSERT_TRUE(m_items.InitializeSystem(&settings));
        m_items.SetInventory(&m_inventory);
        CItemManager::SetInstance(&m_items);
    }
    void TearDown() override
    {
        CItemManager::SetInstance(nullptr);
        InitStatusBlock();
    }

    int32_t Add(int32_t id, int32_t type, int32_t slot, int32_t count = -1)
    {
        SItemInfo entry;
        entry.classId = id;
        entry.type = type;
        entry.slot = slot;
        entry.count = count;
        m_items.AddItem(entry);
        return int32_t(m_items.GetItemCount()) - 1;
    }
    template <class T> std::shared_ptr<T> Object(int32_t index)
    {
        auto item = std::make_shared<T>();
        item->SetSelfPointer(item);
        item->Setup(index, CPropertyContainer());
        m_inventory.AddItemObject(item);
        return item;
    }
    // The block after one update from the inventory as it stands.
    const SPlayerStatusBlock& Update()
    {
        SPlayerStatusInput player;
        ReadEquippedItemStatus(m_inventory, &m_items, player);
        SWorldStatusInput world;
        world.frameTime = 0.5f;
        UpdateStatusBlock(&player, world);
        return GetPlayerStatusBlock();
    }

    NTest::CDiagnostics m_diagnostics;
    NTest::CTempFolder m_folder;
    CItemManager m_items;
    CInventory m_inventory;
};

// A movie player that counts the stops it is given.
class CCountingVideoPlayer final : public IVideoPlayer
{
public:
    explicit CCountingVideoPlayer(int& stops) : m_stops(stops) {}
    bool Open(const uint8_t*, size_t) override { return true; }
    void Stop() override { ++m_stops; }
    bool IsPlaying() const override { return true; }

private:
    int& m_stops;
};

class CStateCountingAIUpdate final : public NVumAI::IAIAutoUpdate
{
public:
    explicit CStateCountingAIUpdate(int& count) : m_count(count) {}
    void Update(const NVumAI::TAITeamStructures&, float) override { ++m_count; }

private:
    int& m_count;
};
// The particle job runs beside the frame's middle; effects started this frame
// launch their systems after it began and update them the next frame.
TEST(GameStateRunSteps, TheParticleJobStartsBeforeTheQueuedEffects)
{
    std::vector<std::string> names;
    for (const CGameStateRun::SStep& step : CGameStateRun::GetSteps())
        names.emplace_back(step.name);
    const auto at = [&](const char* name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    ASSERT_LT(at("particles_start"), std::ptrdiff_t(names.size()));
    EXPECT_LT(at("particles_start"), at("play_effects"));
}

// Records what the loading state asks of the world's locations.
class CLocationCallLog final : public IGameWorld
{
public:
    CLocationCallLog() { IGameWorld::SetInstance(this); }
    ~CLocationCallLog() override { IGameWorld::SetInstance(nullptr); }
    CLocationCallLog(const CLocationCallLog&) = delete;
    CLocationCallLog& operator=(const CLocationCallLog&) = delete;
    void AddObject(const std::shared_ptr<CGameObject>&) override {}
    void AddToUpdateList(const std::shared_ptr<CGameObject>&) override {}
    void RemoveFromUpdateList(const std::shared_ptr<CGameObject>&) override {}
    std::shared_ptr<CGameObject> CreateObject(const char*, bool) override { return nullptr; }
    std::vector<std::weak_ptr<CGameObject>> GetUpdateList() const override { return {}; }
    void FadeOutObject(const std::shared_ptr<CGameObject>&, float, bool) override {}
    std::shared_ptr<CGameObject> FindObject(uint64_t) const override { return nullptr; }
    void ClearFadeOuts() override { calls.push_back("clear_fade_outs"); }
    bool RequestLocation(const std::string&) override { return false; }
    bool RequestGlobalLocation(const std::string&) override { return false; }
    bool RequestDynamicLocation(const std::string&) override { return false; }
    bool RequestUnloadLocation(const std::string&) override { return false; }
    bool UnloadLocation(const std::string&) override { return false; }
    bool IsLocationLoaded(const std::string&) const override { return false; }
    void UnloadAllLocations() override { calls.push_back("unload_all"); }
    void ClearLocations() override {}
    void CancelLocationLoad(bool force) override { calls.push_back(force ? "cancel_forced" : "cancel"); }
    void SetLocationDisabled(const std::string&, bool) override {}
    void ForgetLocationObject(const CLocation*) override {}
    bool FindWorldLocation(const std::string&, SLocationInfo**, SLocationInfo**) override { return false; }
    const std::deque<SLocationInfo>& GetWorldLocations() const override { return worldLocations; }
    void SetStreamingMargin(const CVector3f&) override {}
    void UpdateStreaming() override {}
    void PollLocationStreaming() override {}
    bool StartUnloadOutside(const CVector3f&) override { return false; }
    void StartLoadAt(const CVector3f&) override {}
    std::vector<std::string> calls;
    std::deque<SLocationInfo> worldLocations;
};
} // namespace NGameStatesTest
using namespace NGameStatesTest;

// The states set the streaming budgets as the world loads and plays.
TEST_F(GameStates, StreamingBudgetsFollowTheStates)
{
    CResourceStreamer& streamer = *CResourceStreamer::GetInstance();

    CGameStateInit::Enter();
    EXPECT_EQ(CResourceLoader::GetLoaderBudget(), 300000);

    CGameStateLoad::Enter();
    EXPECT_EQ(CResourceLoader::GetLoaderBudget(), 60000);
    EXPECT_EQ(streamer.GetDeliveryBudget(), 60000);
    CGameStateLoad::Update();
    CGameStateLoad::Exit();
    EXPECT_EQ(CResourceLoader::GetLoaderBudget(), 5000);
    EXPECT_EQ(streamer.GetDeliveryBudget(), 5000);

    CGameStateRun::Enter();
    EXPECT_EQ(streamer.GetDeliveryBudget(), 5000);
    CGameStateRun::Update();
    EXPECT_TRUE(streamer.IsIdle());
}

// The loading frame that hands over to RUN asks the vegetation for whole
// rings around the view; other frames leave them to grow within their
// budget.
TEST_F(GameStates, LoadingAsksForWholeVegetationRingsOnceDone)
{
    CVegetationManager vegetation;
    vegetation.resetRequest = false;
    CGameStateRun::Update();
    GetGameStateData().loadSubState = 1;
    CGameStateLoad::Update();
    EXPECT_FALSE(vegetation.resetRequest);
    GetGameStateData().loadSubState = 5;
    CGameStateLoad::Update();
    EXPECT_TRUE(vegetation.resetRequest);
}

// An enter action runs once per entry; an exit without an entry does nothing.
TEST_F(GameStates, EnteringTwiceRunsTheEnterActionOnce)
{
    const SGameStateData& data = GetGameStateData();
    CGameStateRun::Exit();
    EXPECT_FALSE(data.runEntered);
    CGameStateRun::Enter();
    CGameStateRun::Enter();
    EXPECT_EQ(data.runEnterCount, 1);
    CGameStateRun::Exit();
    EXPECT_TRUE(data.inputGateOpen);
    CGameStateRun::Enter();
    EXPECT_EQ(data.runEnterCount, 2);

    CGameStatePda::Enter();
    CGameStatePda::Enter();
    EXPECT_TRUE(data.pdaEntered);
    CGameStatePda::Exit();
    CGameStatePda::Exit();
    EXPECT_FALSE(data.pdaEntered);
}

// LOAD needs more than 30 frames in a row with idle streaming; one busy frame
// starts the count again.
TEST_F(GameStates, ABusyStreamingFrameRestartsTheLoadCount)
{
    CResourceStreamer& streamer = *CResourceStreamer::GetInstance();
    const SGameStateData& data = GetGameStateData();
    CGameStateLoad::Enter();
    CGameStateLoad::Update(); // the save manager step
    ASSERT_EQ(data.loadSubState, 1);
    for (int frame = 0; frame < CGameStateLoad::kSettleFrames; ++frame)
        CGameStateLoad::Update();
    EXPECT_EQ(data.loadSettleCounter, CGameStateLoad::kSettleFrames);
    streamer.Lock("test");
    CGameStateLoad::Update();
    streamer.Unlock();
    EXPECT_EQ(data.loadSettleCounter, 0);
    EXPECT_EQ(data.loadSubState, 1);
    for (int frame = 0; frame < CGameStateLoad::kSettleFrames; ++frame)
        CGameStateLoad::Update();
    EXPECT_EQ(data.loadSubState, 1);
    CGameStateLoad::Update();
    EXPECT_EQ(data.loadSubState, 2);
    CGameStateLoad::Update();
    EXPECT_EQ(data.loadSubState, 5);
    CGameStateLoad::Exit();
}

// The fade-in starts on the tenth RUN frame at the earliest, and waits for
// streaming to rest; it lifts the screen from full black.
TEST_F(GameStates, TheFadeInStartsNoEarlierThanTheTenthRunFrame)
{
    CResourceStreamer& streamer = *CResourceStreamer::GetInstance();
    const SGameStateData& data = GetGameStateData();
    NGraphicsEngine::IRenderEngine engine;
    NGraphicsEngine::IRenderEngine::SetInstance(&engine);
    NGraphicsEngine::CPostEffectsManager& fade = *engine.GetPostEffectsManager();
    const float white[3] = {1.0f, 1.0f, 1.0f};
    fade.SetFade(white, 0.0f);
    fade.StartFadeToColour(white, 0.25f);
    CGameStateRun::Enter();
    EXPECT_FALSE(data.inputGateOpen);
    for (int frame = 1; frame < CGameStateRun::kFadeInFrames; ++frame)
    {
        CGameStateRun::Update();
        EXPECT_EQ(data.fadeState, 1) << frame;
    }
    streamer.Lock("test");
    CGameStateRun::Update();
    EXPECT_EQ(data.fadeState, 1);
    EXPECT_FLOAT_EQ(fade.GetFadeAlpha(), 0.0f);
    streamer.Unlock();
    CGameStateRun::Update();
    EXPECT_EQ(data.fadeState, 2);
    EXPECT_EQ(data.fadeInCountdown, -1);
    EXPECT_FLOAT_EQ(fade.GetFadeAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(fade.GetFadeColour()[0], 0.0f);
    EXPECT_TRUE(fade.IsFadingOut());
    EXPECT_FALSE(fade.IsFadingIn());
    NGraphicsEngine::IRenderEngine::SetInstance(nullptr);
    EXPECT_FALSE(data.inputGateOpen);
    // Set to half a second, then counted down by this frame's input step.
    EXPECT_NEAR(data.inputGateTimer, 0.5f - GetStateFrameTime(), 1e-5f);
    CGameStateRun::Exit();
}

// Full at night, off by day, fading across dawn and dusk.
TEST(NightLight, TheFactorHoldsAcrossDawnAndDusk)
{
    const SNightLightSettings settings;
    const struct
    {
        float time;
        float factor;
    } cases[] = {{0.0f, 1.0f},  {5.0f, 1.0f},    {5.5f, 0.5f},  {6.0f, 0.0f}, {12.0f, 0.0f},
                 {18.0f, 0.0f}, {18.25f, 0.25f}, {19.0f, 1.0f}, {23.9f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(NightLightFactor(settings, c.time), c.factor, 1e-5f) << c.time;
}

// The light follows the time of day; its colour's fourth component is the
// factor.
TEST_F(GameStates, TheNightLightFollowsTheWorldTime)
{
    CWorldTime time;
    CWorldTime::SetInstance(&time);
    time.timeOfDay = 18.5f;
    CGameStateRun::Update();
    const SNightLight& light = GetGameStateData().nightLight;
    EXPECT_NEAR(light.factor, 0.5f, 1e-5f);
    EXPECT_NEAR(light.color.w, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(light.range, 3.0f);
    CWorldTime::SetInstance(nullptr);
}

// The AI updates exactly once per RUN frame, on the main thread.
TEST_F(GameStates, TheRunFrameUpdatesTheAIOnce)
{
    CAISystemXk3 ai;
    NVumAI::CAISystem::SetInstance(&ai);
    int updates = 0;
    ai.RegisterAutoUpdate(std::make_unique<CStateCountingAIUpdate>(updates));
    const int32_t previous = g_gameState;
    g_gameState = E_GAME_RUN;
    CGameStateRun::Update();
    EXPECT_EQ(updates, 1);
    CGameStateRun::Update();
    EXPECT_EQ(updates, 2);
    g_gameState = previous;
    NVumAI::CAISystem::SetInstance(nullptr);
}

// RUN moves the time-sliced work on by the game frame time; a paused clock
// still moves it by 1 us. The other states leave it alone.
TEST_F(GameStates, RunStepsTheSlicerByTheFrameTime)
{
    CSlicer slicer;
    CSlicer::SetInstance(&slicer);
    Base::CClock clock;
    Base::CClock::SetInstance(&clock);

    CGameStateRun::Update();
    const int64_t frame = std::llround(double(clock.GetFrameTime()) * 1e6);
    EXPECT_GT(frame, 1);
    EXPECT_EQ(slicer.GetCurrentTime(), frame);
    clock.Pause();
    CGameStateRun::Update();
    EXPECT_EQ(slicer.GetCurrentTime(), frame + 1);
    CGameStateLoad::Update();
    CGameStatePause::Update();
    EXPECT_EQ(slicer.GetCurrentTime(), frame + 1);
    EXPECT_EQ(slicer.GetUpdateCount(), 2u);

    Base::CClock::SetInstance(nullptr);
    CSlicer::SetInstance(nullptr);
}

// LOAD steps the physics world and waits for it in the same frame; RUN waits
// before the frame goes on.
TEST_F(GameStates, LoadAndRunStepThePhysicsWorld)
{
    CPhysicsSystem physics;
    CPhysicsSystem::SetInstance(&physics);
    NPlatform::SPhysicsTransform start;
    start.SetPosition({0.0f, 10.0f, 0.0f});
    auto body = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateSphere(0.5f), 1.0f, start,
                                                NPlatform::EMotionType::Dynamic);
    physics.GetWorld().Add(body);

    GetGameStateData().loadSubState = 1;
    CGameStateLoad::Update();
    EXPECT_FALSE(physics.IsStepInProgress());
    const float afterLoad = body->GetLinearVelocity().y;
    EXPECT_LT(afterLoad, 0.0f);
    CGameStateRun::Update();
    EXPECT_FALSE(physics.IsStepInProgress());
    EXPECT_FALSE(physics.IsDeferring());
    const float afterRun = body->GetLinearVelocity().y;
    EXPECT_LT(afterRun, afterLoad);

    physics.SetPaused(true);
    CGameStateLoad::Update();
    CGameStateRun::Update();
    EXPECT_FALSE(physics.IsStepInProgress());
    EXPECT_EQ(body->GetLinearVelocity().y, afterRun);
    CPhysicsSystem::SetInstance(nullptr);
}

// The block starts with its signatures and start values; a PDA frame
// leaves its velocity at zero.
TEST(PlayerStatusBlock, StartsWithTheSignatureAndStartValues)
{
    const SPlayerStatusBlock& block = GetPlayerStatusBlock();
    const uint8_t expectedStart[] = {0x93, 0x0a, 0x43, 0xfa, 0x88, 0x17, 0x72, 0xfa};
    EXPECT_EQ(std::memcmp(&block, expectedStart, sizeof(expectedStart)), 0);
    InitStatusBlock();
    EXPECT_EQ(block.item_id, -1);
    EXPECT_EQ(block.not_running, 1);
    EXPECT_EQ(block.build, -1);
    EXPECT_EQ(block.ammo_count, 0);
}

TEST(PlayerStatusBlock, UpdatesPlayerItemAndWorldParts)
{
    InitStatusBlock();
    SetStatusBlockBuildSource([] { return int32_t(1234); });
    SPlayerStatusInput player;
    player.position[0] = 2.0f;
    player.forward[0] = 1.0f;
    player.forward[2] = 0.0f;
    player.itemId = 7;
    player.itemCount = 3;
    player.itemIsWeapon = true;
    player.weaponAmmoCount = 12;
    player.sniperViewBlend = 0.99f;
    SWorldStatusInput world;
    world.frameTime = 0.5f;
    world.running = true;
    world.timeOfDay = 6.5f;
    UpdateStatusBlock(&player, world);
    const SPlayerStatusBlock& block = GetPlayerStatusBlock();
    EXPECT_EQ(block.build, 1234);
    EXPECT_FLOAT_EQ(block.velocity[0], 4.0f);
    EXPECT_NEAR(block.heading, 1.5707964f, 1e-5f);
    EXPECT_EQ(block.item_id, 7);
    EXPECT_EQ(block.ammo_count, 12);
    EXPECT_EQ(block.sniper_view, 0);
    EXPECT_EQ(block.not_running, 0);
    EXPECT_FLOAT_EQ(block.time_of_day, 6.5f);
    // Taking the item away keeps the last ammunition count.
    player.itemId = -1;
    UpdateStatusBlock(&player, world);
    EXPECT_EQ(block.item_id, -1);
    EXPECT_EQ(block.item_count, 0);
    EXPECT_EQ(block.ammo_count, 12);
    EXPECT_FLOAT_EQ(block.velocity[0], 0.0f);
    SetStatusBlockBuildSource(nullptr);
    InitStatusBlock();
}

TEST(PlayerStatusBlock, APdaFrameLeavesTheVelocityAtZero)
{
    ResetGameStateData();
    InitStatusBlock();
    CGameStatePda::Update();
    const SPlayerStatusBlock& block = GetPlayerStatusBlock();
    EXPECT_EQ(block.velocity[0], 0.0f);
    EXPECT_EQ(block.velocity[1], 0.0f);
    EXPECT_EQ(block.velocity[2], 0.0f);
    EXPECT_EQ(block.not_running, 1);
}

// Every entry to LOAD drops the world-file locations, so that a new game
// streams them again around its start.
TEST_F(GameStates, LoadingUnloadsTheWorldFileLocations)
{
    CLocationCallLog world;
    CGameStateLoad::Enter();
    EXPECT_EQ(world.calls, (std::vector<std::string>{"cancel", "unload_all", "clear_fade_outs"}));
    CGameStateLoad::Enter();
    EXPECT_EQ(world.calls.size(), 3u) << "entered once";
    CGameStateLoad::Exit();
}

// The save manager's return flag sends LOAD back to the state it came from
// and is cleared; without it LOAD streams on.
TEST_F(GameStates, TheSaveManagersReturnFlagSendsLoadBack)
{
    CEventSystem events;
    CEventSystem::SetInstance(&events);
    SGameFlow flow;
    AddGameStates(flow);
    CGame game(flow);
    CGame::SetInstance(&game);
    CSaveManager saves;
    CSaveManagerBase::SetInstance(&saves);
    const int32_t state = g_gameState;
    const int32_t previous = g_previousGameState;

    g_gameState = E_GAME_PAUSE;
    CGameStatePause::Enter();
    saves.SetReturnToPreviousState(true);
    game.ChangeState(E_GAME_LOAD);
    CGameStateLoad::Update();
    EXPECT_EQ(g_gameState, E_GAME_PAUSE);
    EXPECT_FALSE(saves.IsReturnToPreviousState());
    EXPECT_FALSE(GetGameStateData().loadEntered);

    game.ChangeState(E_GAME_LOAD);
    CGameStateLoad::Update();
    EXPECT_EQ(g_gameState, E_GAME_LOAD);
    EXPECT_EQ(GetGameStateData().loadSubState, 1);
    CGameStateLoad::Exit();

    g_gameState = state;
    g_previousGameState = previous;
    CSaveManagerBase::SetInstance(nullptr);
    CGame::SetInstance(nullptr);
    CEventSystem::SetInstance(nullptr);
}

// The service's start time is clamped to the day before the date rolls, the
// player starts at its position looking along its direction, and the
// service's textures replace the defaults only when it has them.
TEST_F(GameStates, TheExpeditionStartSetsTheClockThePlaceAndTheTextures)
{
    CWorldTime time;
    CWorldTime::SetInstance(&time);
    NGraphicsEngine::CCameraManager cameras;
    NGraphicsEngine::CCameraManager::SetInstance(&cameras);
    CPlayer player;
    CPlayer::SetInstance(&player);
    const SGameStateData& data = GetGameStateData();

    const struct
    {
        float minutes;
        float hours;
        int dayStep;
    } clocks[] = {{1500.0f, 0.0f, 1}, {600.0f, 10.0f, 0}, {-90.0f, 0.0f, 0}};
    for (const auto& c : clocks)
    {
        time.day = 128;
        time.timeOfDay = 11.0f;
        SExpeditionStart start;
        start.startMinutes = c.minutes;
        CGameStateInit::Finish(0.0f, &start);
        EXPECT_FLOAT_EQ(time.timeOfDay, c.hours) << c.minutes;
        EXPECT_EQ(time.day, 128 + c.dayStep) << c.minutes;
    }
    EXPECT_EQ(data.handTexture, CGameStateInit::kDefaultHandTexture);
    EXPECT_EQ(data.bodyTexture, CGameStateInit::kDefaultBodyTexture);

    SExpeditionStart start;
    start.startMinutes = 480.0f;
    start.position = CVector3f(10.0f, 3.0f, 20.0f);
    start.direction = CVector3f(3.0f, 0.0f, 4.0f);
    start.handTexture = 5;
    start.bodyTexture = 6;
    start.texturesFound = true;
    CGameStateInit::Finish(0.0f, &start);
    const CMatrix4f& view = cameras.GetActiveCamera().world;
    const CVector3f forward = view.GetRow(2) * -1.0f;
    EXPECT_NEAR(forward.x, 0.6f, 1e-5f);
    EXPECT_NEAR(forward.z, 0.8f, 1e-5f);
    EXPECT_NEAR(view.GetTranslation().x, 10.0f, 1e-5f);
    EXPECT_NEAR(view.GetTranslation().z, 20.0f, 1e-5f);
    EXPECT_EQ(data.handTexture, 5);
    EXPECT_EQ(data.bodyTexture, 6);

    // No direction, or one straight up, faces +z; no expedition keeps the
    // default textures.
    for (const CVector3f& direction : {CVector3f(0.0f, 0.0f, 0.0f), CVector3f(0.0f, 2.0f, 0.0f)})
    {
        start.direction = direction;
        CGameStateInit::Finish(0.0f, &start);
        EXPECT_NEAR((cameras.GetActiveCamera().world.GetRow(2) * -1.0f).z, 1.0f, 1e-5f);
    }
    CGameStateInit::Finish(0.0f, nullptr);
    EXPECT_EQ(data.handTexture, CGameStateInit::kDefaultHandTexture);

    CPlayer::SetInstance(nullptr);
    NGraphicsEngine::CCameraManager::SetInstance(nullptr);
    CWorldTime::SetInstance(nullptr);
}

// The frame runs the fixed order of the play state, each step once.
TEST_F(GameStates, TheRunFrameKeepsItsFixedOrder)
{
    const std::vector<std::string> expected = {"skinning_palettes_finish",
                                               "fade_in",
                                               "input_gate",
                                               "world_time",
                                               "characters_and_physics_step",
                                               "sound",
                                               "physics_post_step",
                                               "collisions",
                                               "streamer_and_area_sets",
                                               "world",
                                               "camera",
                                               "saves_settings_rules",
                                               "graphics_frame_start",
                                               "ui_update",
                                               "particles_start",
                                               "night_light_and_lights",
                                               "ui_render_start",
                                               "play_effects",
                                               "shadows_and_player",
                                               "terrain_streaming",
                                               "scenario",
                                               "ui_render_wait",
                                               "models_ai_status_landscape",
                                               "ui_bridge",
                                               "particles_finish",
                                               "slicer",
                                               "gameplay_and_online",
                                               "effects",
                                               "sound_listener_and_music",
                                               "post_effect_parameters",
                                               "skinning_palettes_start"};
    std::vector<std::string> names;
    for (const CGameStateRun::SStep& step : CGameStateRun::GetSteps())
        names.emplace_back(step.name);
    EXPECT_EQ(names, expected);
}

// The night light is the light manager's camera light: placed ahead of and
// above the view the player sees through, off by day, full at night.
TEST_F(GameStates, TheNightLightFollowsTheCameraThroughTheDay)
{
    NTest::CDiagnostics diagnostics;
    NGraphicsEngine::CLightManager lights;
    NGraphicsEngine::CLightManager::SetInstance(&lights);
    NGraphicsEngine::CCameraManager cameras;
    NGraphicsEngine::CCameraManager::SetInstance(&cameras);
    CWorldTime time;
    CWorldTime::SetInstance(&time);
    CMatrix4f view; // looks along -z
    view.SetTranslation(CVector3f(1000.0f, 30.0f, 0.0f));
    cameras.GetActiveCamera().SetWorld(view);

    CGameStateRun::LoadSettings();
    CGameStateRun::LoadSettings(); // a second set-up keeps the one light
    EXPECT_EQ(lights.GetListedCount(), 1);
    SGameStateData& data = GetGameStateData();
    NGraphicsEngine::SLight* light = data.nightLight.light;
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->kind, 99);
    EXPECT_FALSE(light->active);
    data.nightLightSettings.infrontCam = 2.0f;
    data.nightLightSettings.aboveCam = 1.0f;

    const struct
    {
        float time;
        bool active;
        float colour;
    } cases[] = {{12.0f, false, 0.0f}, {0.0f, true, 1.0f}, {18.5f, true, 0.5f}};
    for (const auto& c : cases)
    {
        time.timeOfDay = c.time;
        time.running = false;
        CGameStateRun::Update();
        EXPECT_EQ(light->active, c.active) << c.time;
        EXPECT_NEAR(light->lightColour[0], c.colour, 1e-5f) << c.time;
        EXPECT_NEAR(light->lightColour[3], c.colour, 1e-5f) << c.time;
        EXPECT_FLOAT_EQ(light->range, 3.0f);
        EXPECT_FLOAT_EQ(light->position.x, 1000.0f);
        EXPECT_FLOAT_EQ(light->position.y, 31.0f);
        EXPECT_FLOAT_EQ(light->position.z, -2.0f);
    }
    CWorldTime::SetInstance(nullptr);
    NGraphicsEngine::CCameraManager::SetInstance(nullptr);
    NGraphicsEngine::CLightManager::SetInstance(nullptr);
}

// A key held while the gate is closed does nothing; opening the gate resets
// every device, so the key counts as a new press from then on.
TEST_F(GameStatesInputGate, OpeningTheGateResetsEveryDevice)
{
    const SGameStateData& data = GetGameStateData();
    CGameStateRun::Enter();
    EXPECT_FALSE(data.inputGateOpen);
    NPlatform::SetKeyDown(m_keyboard, uint8_t(kSpace), true);
    Frame();
    EXPECT_FALSE(Jump().pressed);
    const int32_t resets = data.inputResets;

    GetGameStateData().inputGateTimer = 0.01f; // the fade-in has run
    CGameStateRun::Update();
    EXPECT_TRUE(data.inputGateOpen);
    EXPECT_EQ(data.inputResets, resets + 1);
    EXPECT_EQ(Jump().firstFrame, 0u);
    Frame();
    EXPECT_TRUE(Jump().pressed);
    EXPECT_EQ(Jump().firstFrame, CurrentFrame());

    // Leaving play opens the gate for the menus.
    CGameStateRun::Enter();
    CGameStateRun::Exit();
    CGameStateRun::Enter();
    EXPECT_FALSE(Input::g_inputEnabled);
    CGameStateRun::Exit();
    EXPECT_TRUE(Input::g_inputEnabled);
}

// INIT's last step hands the game's attract mode the frame time and stops it
// while the player's actions show input; it says once what it drives.
TEST_F(GameStatesInputGate, InitsLastStepUpdatesTheAttractModeAndStopsItOnInput)
{
    NTest::CDiagnostics diagnostics;
    const int32_t state = g_gameState;
    const int32_t previous = g_previousGameState;
    CGame game;
    CGame::SetInstance(&game);
    CAttractMode& attract = game.GetAttractMode();
    int stops = 0;
    attract.SetVideoPlayer(std::make_unique<CCountingVideoPlayer>(stops));
    // The player's own steering binds its key map to "player": the test's
    // key drives a map of its own.
    CPlayer player;
    Input::CInputActionMap* actions = AcquireMap("attract");
    ASSERT_TRUE(actions->Bind(0, Input::E_DEVICE_KEYBOARD, kJump, Input::E_CLASS_BUTTON, kSpace, 48));
    player.SetActionMap(actions);
    CPlayer::SetInstance(&player);

    CGameStateInit::Finish(0.25f, nullptr);
    CGameStateInit::Finish(0.5f, nullptr);
    EXPECT_FLOAT_EQ(attract.GetIdleTime(), 0.75f);
    EXPECT_EQ(stops, 0);

    NPlatform::SetKeyDown(m_keyboard, uint8_t(kSpace), true);
    Frame();
    ASSERT_TRUE(actions->GetActionState(kJump, 0)->pressed);
    CGameStateInit::Finish(0.5f, nullptr);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(attract.GetState(), CAttractMode::E_IDLE);
    EXPECT_FLOAT_EQ(attract.GetIdleTime(), 0.0f);

    NPlatform::SetKeyDown(m_keyboard, uint8_t(kSpace), false);
    Frame();
    CGameStateInit::Finish(0.5f, nullptr);
    EXPECT_EQ(stops, 1);
    EXPECT_FLOAT_EQ(attract.GetIdleTime(), 0.5f);
    EXPECT_EQ(diagnostics.CountContaining("the attract mode is updated by INIT and has a video player"), 1u);

    CPlayer::SetInstance(nullptr);
    CGame::SetInstance(nullptr);
    g_gameState = state;
    g_previousGameState = previous;
}

// The first equipped item of the nine slots: its table id and count; a
// weapon adds the count of the ammunition in its slot, another item 0; with
// nothing equipped the id turns -1 and the ammunition count stays.
TEST_F(StatusBlockItems, TheEquippedItemAndItsAmmunition)
{
    auto rifle = Object<CWeapon>(Add(20, 1, 2));
    m_inventory.PutIntoSlot(1, rifle);
    const int32_t rounds = Add(40, 3, 6, 20);
    m_inventory.AddAmmunition(rounds);
    m_inventory.PlaceAmmunition(rounds, 6);
    rifle->Rounds().loaded = 3;
    m_inventory.EquipSlot(1);
    ASSERT_TRUE(rifle->IsEquipped());
    const SPlayerStatusBlock& block = Update();
    EXPECT_EQ(block.item_id, 20);
    EXPECT_EQ(block.item_count, rifle->GetCount());
    EXPECT_EQ(block.ammo_count, 20);

    m_inventory.UnequipAll(false);
    Update();
    EXPECT_EQ(block.item_id, -1);
    EXPECT_EQ(block.item_count, 0);
    EXPECT_EQ(block.ammo_count, 20);

    auto stand = Object<CTreeStand>(Add(80, 12, 12, 4));
    m_inventory.PutIntoSlot(8, stand);
    m_inventory.EquipSlot(6);
    ASSERT_TRUE(stand->IsEquipped());
    Update();
    EXPECT_EQ(block.item_id, 80);
    EXPECT_EQ(block.ammo_count, 0);
}

// The block follows the player's character: where it stands, how fast it
// moved since the last frame and where it looks.
TEST_F(GameStates, TheStatusBlockFollowsThePlayerCharacter)
{
    NTest::CDiagnostics diagnostics;
    InitStatusBlock();
    CPlayer player;
    CPlayer::SetInstance(&player);
    player.LoadSettings(CPropertyContainer());
    CCharacter* character = player.GetHumanCharacter();
    ASSERT_NE(character, nullptr);
    player.SetFlags(1);
    player.SetSniperViewBlend(1.0f);
    CMatrix4f world;
    world.SetTranslation(CVector3f(3.0f, 0.0f, 0.0f));
    character->SetTransform(world);

    CGameStatePause::Update();
    const SPlayerStatusBlock& block = GetPlayerStatusBlock();
    EXPECT_FLOAT_EQ(block.position[0], 3.0f);
    EXPECT_NEAR(block.velocity[0], 3.0f / GetStateFrameTime(), 1e-2f);
    EXPECT_EQ(block.player_flags, 1u);
    EXPECT_EQ(block.sniper_view, 1);
    EXPECT_EQ(block.item_id, -1);
    EXPECT_NEAR(block.heading, std::atan2(0.0f, -1.0f), 1e-5f);
    // The PDA frame updates twice: the second sees no movement.
    world.SetTranslation(CVector3f(4.0f, 0.0f, 0.0f));
    character->SetTransform(world);
    CGameStatePda::Update();
    EXPECT_FLOAT_EQ(block.position[0], 4.0f);
    EXPECT_EQ(block.velocity[0], 0.0f);
    InitStatusBlock();
}

// The service's weather index becomes the weather's severity at once (a
// transition under way is cancelled) and comes back unchanged in the
// heartbeat; an index beyond 0..10 is clamped, one that is no number leaves
// the weather alone.
TEST_F(GameStates, TheExpeditionWeatherSetsTheSeverityAtOnce)
{
    NTest::CDiagnostics diagnostics;
    CWeather weather;
    CWeather::SetInstance(&weather);
    const struct
    {
        float index;
        float severity;
        int32_t heartbeat;
    } cases[] = {{4.0f, 1.1f, 4}, {0.0f, 0.5f, 0}, {10.0f, 2.0f, 10}, {14.0f, 2.0f, 10}, {-2.0f, 0.5f, 0}};
    for (const auto& c : cases)
    {
        weather.SetSeverity(30.0f, 1.9f);
        SExpeditionStart start;
        start.weather = c.index;
        CGameStateInit::Finish(0.0f, &start);
        EXPECT_NEAR(weather.severity, c.severity, 1e-6f) << c.index;
        EXPECT_FALSE(weather.severityTransition) << c.index;
        EXPECT_EQ(CQuilmClient::WeatherToIndex(weather.severity), c.heartbeat) << c.index;
    }
    EXPECT_TRUE(diagnostics.Saw("weather index 4, severity 1.10, mode 0"));
    weather.severity = 0.8f;
    SExpeditionStart start;
    start.weather = std::numeric_limits<float>::quiet_NaN();
    CGameStateInit::Finish(0.0f, &start);
    EXPECT_FLOAT_EQ(weather.severity, 0.8f);
    EXPECT_TRUE(diagnostics.Saw("weather index is not a number"));
    CWeather::SetInstance(nullptr);
}

namespace NGameStatesTest
{
// Creates and initialises nothing, each sequence in one call.
class CInstantSystems final : public IGameSystemManager
{
public:
    CInstantSystems() { CSingle<IGameSystemManager>::SetInstance(this); }
    ~CInstantSystems() override { CSingle<IGameSystemManager>::SetInstance(nullptr); }
    CInstantSystems(const CInstantSystems&) = delete;
    CInstantSystems& operator=(const CInstantSystems&) = delete;
    void CreateAndInitializeCoreSystems() override {}
    void ShutdownSystems() override {}
    void ShutdownGameSystems() override {}
    void RegisterSystem(const char*, std::unique_ptr<IAppSystemCreator>) override {}
    void RegisterCoreSystems() override {}
    void CreateSystems() override {}
    void ConnectGuiScripting() override {}
    void InitializeSystems() override {}
    void SetUpPostEffects() override {}
    void RegisterGameSystems() override {}
    bool CreateSystemsTimeSliced(int64_t) override { return true; }
    void ConnectGameSystems() override {}
    bool InitializeSystemsTimeSliced(int64_t, const CPropertyContainer*) override { return true; }
    bool PostInitializeSystemsTimeSliced(int64_t, const CPropertyContainer*) override { return true; }
};
} // namespace NGameStatesTest

// The front-end music (interface event 25) waits for the start-up streaming
// to rest; the systems being ready is not enough. The GUI module has no
// layers, so each request it gets leaves a line that records it.
TEST_F(GameStates, TheFrontEndMusicStartsOnceTheStreamingRests)
{
    NTest::CDiagnostics diagnostics;
    NSoundTest::CScriptedSoundSystem sound;
    ASSERT_NE(NSoundLibrary::CreateChildModule<NSoundLibrary::CSMod_GUI>(*NSoundLibrary::CSMod_Root::GetInstance(),
                                                                         NSoundLibrary::CSMod_Root::E_GROUP_GUI),
              nullptr);
    CInstantSystems systems;
    CResourceStreamer& streamer = *CResourceStreamer::GetInstance();
    const SGameStateData& data = GetGameStateData();
    streamer.Lock("test");
    for (int frame = 0; frame < 10; ++frame)
        CGameStateInit::Update();
    EXPECT_EQ(data.initSubState, 3) << "the systems are up, the streaming is not at rest";
    EXPECT_FALSE(diagnostics.Saw("bank 25 sound -1"));
    streamer.Unlock();
    CGameStateInit::Update();
    EXPECT_EQ(diagnostics.CountContaining("CSMod_GUI: no layer for bank 25 sound -1"), 1u);
    CGameStateInit::Exit();
}

namespace NGameStatesTest
{
// One resident patch of the sample terrain at the world's centre, a player
// with a character and a camera over it.
class GameStatesGround : public GameStates
{
protected:
    void SetUp() override
    {
        GameStates::SetUp();
        ASSERT_TRUE(m_landscape.Init(nullptr));
        const std::vector<uint8_t> bytes = NTerrainTool::BuildPatchFile(32, 32);
        ASSERT_TRUE(m_landscape.GetStreamPatchManager()->GetSlot(32, 32).OnPatchData(
            32, 32, bytes.data(), uint32_t(bytes.size())));
        CCharacterManager::SetInstance(&m_characters);
        m_player->LoadSettings(CPropertyContainer());
        m_characters.SetPlayer(m_player);
        NGraphicsEngine::CCameraManager::SetInstance(&m_cameras);
        CSingle<IAreaSetsManagerInterface>::SetInstance(&m_areaSets);
    }
    void TearDown() override
    {
        CSingle<IAreaSetsManagerInterface>::SetInstance(nullptr);
        NGraphicsEngine::CCameraManager::SetInstance(nullptr);
        m_characters.SetPlayer(nullptr);
        CCharacterManager::SetInstance(nullptr);
        GameStates::TearDown();
    }

    // The player and the view at a point; the player faces +x.
    void PlacePlayer(const CVector3f& position)
    {
        CMatrix4f transform;
        transform.SetRow(0, CVector3f(0.0f, 0.0f, -1.0f), 0.0f);
        transform.SetRow(2, CVector3f(1.0f, 0.0f, 0.0f), 0.0f);
        transform.SetTranslation(position);
        m_player->GetGameCharacter()->Teleport(transform);
        CMatrix4f view;
        view.SetTranslation(position + CVector3f(0.0f, 2.0f, 0.0f));
        m_cameras.GetActiveCamera().SetWorld(view);
    }
    CMatrix4f PlayerTransform() const
    {
        CMatrix4f transform;
        EXPECT_TRUE(m_player->GetGameCharacter()->GetTransform(transform));
        return transform;
    }
    // LOAD's streaming sub-state until it is done.
    void RunLoadStreaming()
    {
        SGameStateData& data = GetGameStateData();
        data.loadSubState = 1;
        data.loadSettleCounter = 0;
        for (int frame = 0; frame < CGameStateLoad::kSettleFrames + 5 && data.loadSubState == 1; ++frame)
            CGameStateLoad::Update();
        EXPECT_EQ(data.loadSubState, 2);
    }

    NTest::CDiagnostics m_diagnostics;
    CLandscapeManager m_landscape{nullptr};
    CCharacterManager m_characters;
    std::shared_ptr<CPlayer> m_player = std::make_shared<CPlayer>();
    NGraphicsEngine::CCameraManager m_cameras;
    CAreaSetsManager m_areaSets;
};
} // namespace NGameStatesTest

// LOAD stands the player on the ground under it, facing as before, unless a
// scenario start places it; the area sets stream around the view meanwhile.
TEST_F(GameStatesGround, LoadPutsThePlayerOnTheGroundUnlessAScenarioStarts)
{
    const CVector3f start(300.0f, 0.0f, 200.0f);
    const float ground = GetTerrainHeight(start);
    ASSERT_TRUE(IsPatchLoaded(start));
    PlacePlayer(CVector3f(start.x, ground - 50.0f, start.z));
    RunLoadStreaming();
    const CMatrix4f placed = PlayerTransform();
    EXPECT_NEAR(placed.GetTranslation().y, ground, 1e-3f);
    EXPECT_FLOAT_EQ(placed.GetTranslation().x, start.x);
    EXPECT_FLOAT_EQ(placed.GetTranslation().z, start.z);
    EXPECT_NEAR(placed.GetRow(2).x, 1.0f, 1e-5f) << "it faces as it did";
    EXPECT_TRUE(m_diagnostics.Saw("CGameStateLoad: player placed on the ground at (300.00, "));
    // The view at (300, 200) lies in the area-set cell around the centre.
    EXPECT_EQ(m_areaSets.GetLastCameraCell().x, 0.0f);
    EXPECT_EQ(m_areaSets.GetLastCameraCell().z, 0.0f);

    GetGameStateData().scenarioStartRequested = true;
    PlacePlayer(CVector3f(1200.0f, ground - 50.0f, start.z));
    RunLoadStreaming();
    EXPECT_NEAR(PlayerTransform().GetTranslation().y, ground - 50.0f, 1e-3f);
    EXPECT_EQ(m_areaSets.GetLastCameraCell().x, 2048.0f);
}

// Off the resident terrain and over no collision there is no ground: the
// player stays where it is, with one line.
TEST_F(GameStatesGround, WithoutGroundThePlayerStaysWhereItIs)
{
    PlacePlayer(CVector3f(5000.0f, 120.0f, 5000.0f));
    RunLoadStreaming();
    EXPECT_FLOAT_EQ(PlayerTransform().GetTranslation().y, 120.0f);
    EXPECT_EQ(m_diagnostics.CountContaining("CGameStateLoad: no ground under the player at (5000.00, 5000.00)"),
              1u);
}
