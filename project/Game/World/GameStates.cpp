#include "Game/World/GameStates.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/EventSystem.h"
#include "Base/Slicer.h"
#include "Base/Vector.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/World/GameWorld.h"
#include "GameSystem/Game.h"
#include "GameSystem/Project.h"
#include "GameSystem/Resources/ResourceLoader.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/Saves/SaveManager.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "GameSystem/Text/Locator.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystem.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainMap.h"

#include <algorithm>
#include <cmath>

namespace
{
enum EInitStep
{
    E_INIT_CREATE_SYSTEMS = 1,
    E_INIT_INITIALIZE_SYSTEMS,
    E_INIT_FINISHED,
};

int g_initStep = E_INIT_CREATE_SYSTEMS;
bool g_ranBefore = false;

constexpr int32_t kInitLoaderBudgetUs = 300000;
constexpr int32_t kLoadingBudgetUs = 60000;
constexpr int32_t kPlayBudgetUs = 5000;

CResourceStreamer& Streamer() { return *CResourceStreamer::GetInstance(); }

// LOAD, PAUSE and RUN step the streamer and the save manager once a frame.
void UpdateStreamingAndSaves()
{
    Streamer().Update();
    if (CSaveManagerBase* saves = CSaveManagerBase::GetInstance())
        saves->Update();
}

// The time-sliced work follows game time; while the clock is paused it still
// moves on by 1 us a frame.
void StepSlicer()
{
    CSlicer* slicer = CSlicer::GetInstance();
    if (!slicer)
        return;
    int64_t elapsed = 1;
    const Base::CClock* clock = Base::CClock::GetInstance();
    if (clock && !clock->IsPaused())
        elapsed = std::max<int64_t>(std::llround(double(clock->GetFrameTime()) * 1e6), 0);
    slicer->Update(elapsed);
}

// Until the player and its camera exist, the view stands at the world's
// centre and the terrain streams around it.
CVector3f CurrentCameraPosition() { return CVector3f(0.0f, 0.0f, 0.0f); }

bool g_terrainAroundCameraReported = false;

// The resident patches carry their ground collision: a ray straight down
// from the view meets it where the terrain query says the ground is.
void ReportGroundCollisionBelow(const CVector3f& camera)
{
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (!physics)
        return;
    constexpr float kRayLength = 2400.0f; // deeper than the highest ground
    SPfxRayResult result;
    const SPfxRay ray{camera, CVector3f(0.0f, -1.0f, 0.0f)};
    if (!physics->CastRayHeightField(ray, 0.0f, kRayLength, result))
    {
        DebugPrintf("CGameStateLoad: no ground collision below the camera\n");
        return;
    }
    DebugPrintf("CGameStateLoad: ground collision below the camera at %.2f\n",
                camera.y - result.fraction * kRayLength);
}

// The terrain window follows the camera; once it is all there the loading
// view is placed 2 m above the ground.
void UpdateTerrainStreaming()
{
    CStreamPatchManager* patches = CStreamPatchManager::GetInstance();
    if (!patches)
        return;
    const CVector3f camera = CurrentCameraPosition();
    patches->Update(camera);
    // The landscape's two halves: climate zones and their atlases, effects, sky.
    if (CLandscapeManager* landscape = CLandscapeManager::GetInstance())
    {
        landscape->Update();
        landscape->UpdateSecondHalf();
    }
    if (g_terrainAroundCameraReported || !patches->IsWindowResident())
        return;
    g_terrainAroundCameraReported = true;
    DebugPrintf("CGameStateLoad: terrain patches %d..%d x %d..%d resident, camera at (%.2f, %.2f, %.2f)\n",
                patches->GetWindowX(), patches->GetWindowX() + 7, patches->GetWindowZ(),
                patches->GetWindowZ() + 7, camera.x, GetTerrainHeight(camera) + 2.0f, camera.z);
    ReportGroundCollisionBelow(CVector3f(camera.x, GetTerrainHeight(camera) + 2.0f, camera.z));
}

// The physics world steps while the game clock runs at least at a tenth of
// real time, never by less than the floor that kicks no step.
constexpr float kMinPhysicsTimeScale = 0.1f;

CPhysicsSystem* SteppingPhysics()
{
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    const Base::CClock* clock = Base::CClock::GetInstance();
    if (!physics || (clock && clock->GetTimeScale() < kMinPhysicsTimeScale))
        return nullptr;
    return physics;
}

void UpdatePhysics(CPhysicsSystem& physics)
{
    // The sea answers the step from its own thread: it reads the camera as it
    // stands now.
    if (CGameWorld* world = CGameWorld::GetInstance())
        world->SnapshotCamera(CurrentCameraPosition());
    const Base::CClock* clock = Base::CClock::GetInstance();
    const float frameTime = clock ? clock->GetFrameTime() : 1.0f / 60.0f;
    physics.Update(std::max(frameTime, CPhysicsSystem::kMinStepTime));
}

// The sound system by its frame time; nothing without it.
void UpdateSound()
{
    NSoundLibrary::CSoundSystem* sound = NSoundLibrary::CSoundSystem::GetInstance();
    if (!sound)
        return;
    const Base::CClock* clock = Base::CClock::GetInstance();
    sound->Update(clock ? clock->GetFrameTime() : 1.0f / 60.0f);
}

void EnableRootSound(bool enabled)
{
    if (NSoundLibrary::CSoundSystem::GetInstance())
        NSoundLibrary::CSMod_Root::GetInstance()->SetEnabled(enabled);
}

// The key names shown by the menus, once the texts are loaded.
void BuildKeyTables()
{
    CSettingsManager* settings = CSettingsManager::GetInstance();
    if (!settings)
        return;
    const CLocator* locator = CLocator::GetInstance();
    if (!locator)
    {
        settings->BuildKeyNameTable();
        return;
    }
    settings->BuildKeyNameTable([locator](const std::string& key) { return locator->GetText(key); });
}
} // namespace

void CGameStateInit::Enter()
{
    DebugPrintf("CGameStateInit: creating the game systems\n");
    CResourceLoader::SetLoaderBudget(kInitLoaderBudgetUs);
}

void CGameStateInit::Update()
{
    Streamer().Update();
    if (g_initStep == E_INIT_CREATE_SYSTEMS)
    {
        if (!CProject::CreateSystems())
            return;
        g_initStep = E_INIT_INITIALIZE_SYSTEMS;
    }
    if (g_initStep == E_INIT_INITIALIZE_SYSTEMS)
    {
        // Without a project the systems exist but none is initialised.
        const CProjectManager* projects = CProjectManager::GetInstance();
        if (!CProject::InitializeSystems(projects ? projects->GetCurrentProject().get() : nullptr))
            return;
        g_initStep = E_INIT_FINISHED;
        EnableRootSound(false);
    }
    if (!Streamer().IsIdle())
        return;
    UpdateSound();
    BuildKeyTables();
    // Only read here: the queue runs when the inventory screen closes.
    if (CItemManager* items = CItemManager::GetInstance())
        items->LoadDefaultInventory();
    CGame* game = CGame::GetInstance();
    if (!game)
        return;
    game->ChangeState(E_GAME_PAUSE);
    CSendEvent::SendMsg("new_game", "", nullptr);
}

void CGameStateInit::Exit() { g_initStep = E_INIT_CREATE_SYSTEMS; }

void CGameStateLoad::Enter()
{
    CResourceStreamer& streamer = Streamer();
    streamer.ClearQueues();
    streamer.SetDeliveryBudget(kLoadingBudgetUs);
    CResourceLoader::SetLoaderBudget(kLoadingBudgetUs);
    if (NSoundLibrary::CSoundSystem::GetInstance())
        NSoundLibrary::CSMod_Root::GetInstance()->QueueModuleSelection();
    EnableRootSound(false);
}

void CGameStateLoad::Update()
{
    UpdateTerrainStreaming();
    UpdateSound();
    UpdateStreamingAndSaves();
    if (CGameWorld* world = CGameWorld::GetInstance())
        world->UpdateStreaming();
    if (CPhysicsSystem* physics = SteppingPhysics())
    {
        UpdatePhysics(*physics);
        physics->FinishStep();
    }
}

void CGameStateLoad::Exit()
{
    EnableRootSound(true);
    CResourceLoader::SetLoaderBudget(kPlayBudgetUs);
}

void CGameStateRun::Enter()
{
    EnableRootSound(true);
    if (g_ranBefore)
        return;
    g_ranBefore = true;
    Streamer().SetDeliveryBudget(kPlayBudgetUs);
    CResourceLoader::SetLoaderBudget(kPlayBudgetUs);
}

void CGameStateRun::Update()
{
    UpdateTerrainStreaming();
    UpdateStreamingAndSaves();
    UpdateSound();
    // The step runs on its own thread while the main thread updates sound
    // and animation, and is waited for before the frame's collisions.
    if (CPhysicsSystem* physics = SteppingPhysics())
        UpdatePhysics(*physics);
    if (CPhysicsSystem* physics = SteppingPhysics(); physics && !physics->IsPaused())
        physics->WaitForStep();
    if (CGameWorld* world = CGameWorld::GetInstance())
    {
        const Base::CClock* clock = Base::CClock::GetInstance();
        world->Update(clock ? clock->GetFrameTime() : 1.0f / 60.0f);
    }
    StepSlicer();
}

void CGameStatePause::Update()
{
    UpdateStreamingAndSaves();
    UpdateSound();
}

bool CGameStateInit::IsBusy() { return g_initStep < E_INIT_FINISHED; }

void CGameStatePause::Enter()
{
    // The first pause follows INIT: the devices exist now, so the settings
    // file is read again for its key map and controls to reach them.
    CSettingsManager* settings = CSettingsManager::GetInstance();
    if (settings && g_previousGameState == E_GAME_INIT)
        settings->LoadSettingsFile();
    NSoundLibrary::PauseMusicGroup();
    NSoundLibrary::PauseVoiceOverGroup();
    NSoundLibrary::PauseSfxGroup();
}

void CGameStatePause::Exit()
{
    NSoundLibrary::ResumeMusicGroup();
    NSoundLibrary::ResumeVoiceOverGroup();
    NSoundLibrary::ResumeSfxGroup();
}

void AddGameStates(SGameFlow& flow)
{
    flow.states[E_GAME_INIT] = {&CGameStateInit::Enter, &CGameStateInit::Update, &CGameStateInit::Exit,
                                &CGameStateInit::IsBusy};
    flow.states[E_GAME_LOAD] = {&CGameStateLoad::Enter, &CGameStateLoad::Update, &CGameStateLoad::Exit};
    flow.states[E_GAME_RUN] = {&CGameStateRun::Enter, &CGameStateRun::Update, &CGameStateRun::Exit};
    flow.states[E_GAME_PAUSE] = {&CGameStatePause::Enter, &CGameStatePause::Update, &CGameStatePause::Exit};
    flow.states[E_GAME_PDA] = {&CGameStatePda::Enter, &CGameStatePda::Update, &CGameStatePda::Exit};
}
