#include "Game/Flow/GameStates.h"

#include "Base/Clock.h"
#include "Base/Conc.h"
#include "Base/Debug.h"
#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Base/Profiler.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Slicer.h"
#include "Base/Stream.h"
#include "Base/Vector.h"
#include "Game/AI/AISystemXk3.h"
#include "Game/AI/SpawnSystem.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureManager.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Character/AnimationSamplingGroup.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterExpression.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CharacterRaycastFilter.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Flow/PlayerStatusBlock.h"
#include "Game/Gui/MessageManager.h"
#include "Game/Gui/VireoGui.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/Player/Player.h"
#include "Game/Sound/GameMusic.h"
#include "Game/World/FactionHandler.h"
#include "Game/World/GameWorld.h"
#include "Game/World/RuleSystem/RuleSystem.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "Game/World/WorldInterface.h"
#include "GameSystem/Certification/AttractMode.h"
#include "GameSystem/Game.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Input/InputDevice.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Input/TrackIR.h"
#include "GameSystem/Project.h"
#include "GameSystem/Resources/ResourceLoader.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/Saves/SaveManager.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "GameSystem/Text/Locator.h"
#include "GameSystem/World/AreaSetsManager.h"
#include "GameSystem/World/ObjectCollisionHandler.h"
#include "GameSystem/World/WorldTime.h"
#include "Graphics/CameraManager.h"
#include "Graphics/GraphicsEngine.h"
#include "Graphics/LightManager.h"
#include "Graphics/ModelBatch.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/PostEffectsManager.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/ShadowManager.h"
#include "Gui/QZGui.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmConnection.h"
#include "Online/QuilmSession.h"
#include "Physics/HavokCollisionListener.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "SoundLibrary/SModGUI.h"
#include "SoundLibrary/SoundModule.h"
#include "SoundLibrary/SoundSystem.h"
#include "System/Atmosphere.h"
#include "System/CloudShadowManager.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/RoadManager.h"
#include "System/Landscape/RoadMeshManager.h"
#include "System/Landscape/StreamPatch.h"
#include "System/Landscape/TerrainMap.h"
#include "System/Landscape/VegetationManager.h"
#include "System/Weather.h"
#include "platform/System/Process.h"
#include "platform/System/Time.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
SGameStateData g_stateData;

constexpr int32_t kInitLoaderBudgetUs = 300000;
constexpr int32_t kLoadingBudgetUs = 60000;
constexpr int32_t kPlayBudgetUs = 5000;
constexpr float kInputGateClosedSeconds = 999.0f;
constexpr float kInputGateOpenDelaySeconds = 0.5f;
constexpr int32_t kScenarioSettleFrames = 10;
constexpr int32_t kRunFramesTraced = 60;
constexpr int32_t kPaletteFramesTraced = 300;
const char kAIJobName[] = "do_ai_job";
constexpr int32_t kPauseEffectUid = 16;
constexpr int32_t kPdaEffectUid = 104;
constexpr float kDefaultFocalDistance = 200.0f;
constexpr float kSunDistance = 10000.0f;
// About five degrees of the sun's travel.
constexpr float kSunLogDistance = 1000.0f;

enum EInitSubState : int32_t
{
    E_INIT_CONNECT = 0,
    E_INIT_CREATE_SYSTEMS = 1,
    E_INIT_INITIALIZE_SYSTEMS = 2,
    E_INIT_WAIT_STREAMING = 3,
    E_INIT_EXPEDITION = 4,
    E_INIT_DOWNLOAD = 5,
    E_INIT_SCENARIO_SETTLE = 6,
    E_INIT_FINISH = 7,
};

enum ELoadSubState : int32_t
{
    E_LOAD_SAVES = 0,
    E_LOAD_STREAM = 1,
    E_LOAD_STORED_DATA = 2,
    E_LOAD_SCENARIO = 3,
    E_LOAD_SCENARIO_WAIT = 4,
    E_LOAD_DONE = 5,
};

CResourceStreamer& Streamer() { return *CResourceStreamer::GetInstance(); }

bool IsStateSaveManagerIdle()
{
    const CSaveManagerBase* saves = CSaveManagerBase::GetInstance();
    return !saves || !saves->IsBusyApplying();
}

void UpdateSaves()
{
    if (CSaveManagerBase* saves = CSaveManagerBase::GetInstance())
        saves->Update();
}

// The streamer and the world's locations both at rest.
bool IsStateStreamingIdle()
{
    if (!Streamer().IsIdle())
        return false;
    const CGameWorld* world = CGameWorld::GetInstance();
    return !world || !world->IsStreamingBusy();
}

// The view the player sees through; without a camera manager, the world's
// centre looking along +z.
CMatrix4f CurrentCameraWorld()
{
    if (const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        return cameras->GetActiveCamera().world;
    CMatrix4f view;
    view.SetRow(0, CVector3f(-1.0f, 0.0f, 0.0f), 0.0f);
    view.SetRow(2, CVector3f(0.0f, 0.0f, -1.0f), 0.0f);
    return view;
}

// What follows the view streams around this point.
CVector3f CurrentCameraPosition() { return CurrentCameraWorld().GetTranslation(); }

bool g_terrainAroundCameraReported = false;
int g_terrainWindowReported[2] = {0, 0};

// Once the view has moved the window on (a teleport, a long walk), the trace
// says where it stands now.
void ReportTerrainWindowMove(const CStreamPatchManager& patches, const CVector3f& camera)
{
    const int x = patches.GetWindowX();
    const int z = patches.GetWindowZ();
    if (x == g_terrainWindowReported[0] && z == g_terrainWindowReported[1])
        return;
    g_terrainWindowReported[0] = x;
    g_terrainWindowReported[1] = z;
    DebugPrintf("CGameState: terrain window moved to patches %d..%d x %d..%d, camera at (%.2f, %.2f, %.2f)\n",
                x, x + 7, z, z + 7, camera.x, camera.y, camera.z);
}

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

void UpdateLandscapeForState()
{
    // The view's matrices and frustum for this frame, before the landscape
    // culls its patches with them.
    if (NGraphicsEngine::IGraphicsEngine* graphics = NGraphicsEngine::IGraphicsEngine::GetInstance())
        graphics->UpdateCameras();
    // The sky reads the hour from the render engine.
    const CWorldTime* time = CWorldTime::GetInstance();
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    if (time && engine)
        engine->SetTimeOfDay(time->timeOfDay);
    if (CLandscapeManager* landscape = CLandscapeManager::GetInstance())
    {
        landscape->Update();
        landscape->UpdateSecondHalf();
    }
}

// The terrain window follows the camera; once it is all there the loading
// view is placed 2 m above the ground.
// The animals' navigation patches stream around the view as the terrain does.
void UpdateAnimalNavigation()
{
    if (CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance())
        population->Update(CurrentCameraPosition());
}

// Until the player places it, the view stands at the given point looking
// along +z.
void PlaceLoadingCamera(const CVector3f& position)
{
    NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (!cameras)
        return;
    CMatrix4f world;
    world.SetRow(0, CVector3f(-1.0f, 0.0f, 0.0f), 0.0f);
    world.SetRow(1, CVector3f(0.0f, 1.0f, 0.0f), 0.0f);
    world.SetRow(2, CVector3f(0.0f, 0.0f, -1.0f), 0.0f);
    world.SetTranslation(position);
    cameras->GetActiveCamera().SetWorld(world);
}

void UpdateTerrainStreaming()
{
    CStreamPatchManager* patches = CStreamPatchManager::GetInstance();
    if (!patches)
        return;
    const CVector3f camera = CurrentCameraPosition();
    patches->Update(camera);
    if (g_terrainAroundCameraReported)
    {
        ReportTerrainWindowMove(*patches, camera);
        return;
    }
    if (!patches->IsWindowResident())
        return;
    g_terrainWindowReported[0] = patches->GetWindowX();
    g_terrainWindowReported[1] = patches->GetWindowZ();
    g_terrainAroundCameraReported = true;
    PlaceLoadingCamera(CVector3f(camera.x, GetTerrainHeight(camera) + 2.0f, camera.z));
    DebugPrintf("CGameStateLoad: terrain patches %d..%d x %d..%d resident, camera at (%.2f, %.2f, %.2f)\n",
                patches->GetWindowX(), patches->GetWindowX() + 7, patches->GetWindowZ(),
                patches->GetWindowZ() + 7, camera.x, GetTerrainHeight(camera) + 2.0f, camera.z);
    ReportGroundCollisionBelow(CVector3f(camera.x, GetTerrainHeight(camera) + 2.0f, camera.z));
}

// The physics world steps while the game clock runs at least at a tenth of
// real time, never by less than the floor that kicks no step.
constexpr float kMinPhysicsTimeScale = 0.1f;

bool IsPhysicsTimeScale()
{
    const Base::CClock* clock = Base::CClock::GetInstance();
    return !clock || clock->GetTimeScale() >= kMinPhysicsTimeScale;
}

CPhysicsSystem* SteppingPhysics()
{
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    return physics && IsPhysicsTimeScale() ? physics : nullptr;
}

void KeepPlayerInsideWorld()
{
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    const CPlayer* player = characters ? characters->GetPlayer().get() : nullptr;
    CGameCharacter* character = player ? player->GetGameCharacter() : nullptr;
    if (character && character->IsKindOf(CCharacter::StaticClassId()))
        static_cast<CCharacter*>(character)->KeepInsideWorld();
}

void KickStatePhysics(CPhysicsSystem& physics, float dt)
{
    // The sea answers the step from its own thread: it reads the camera as it
    // stands now.
    if (CGameWorld* world = CGameWorld::GetInstance())
        world->SnapshotCamera(CurrentCameraPosition());
    physics.Update(std::max(dt, CPhysicsSystem::kMinStepTime));
}

void UpdateSound(float dt)
{
    if (NSoundLibrary::CSoundSystem* sound = NSoundLibrary::CSoundSystem::GetInstance())
        sound->Update(dt);
}

void EnableRootSound(bool enabled)
{
    if (NSoundLibrary::CSoundSystem::GetInstance())
        NSoundLibrary::CSMod_Root::GetInstance()->SetEnabled(enabled);
}

// The front-end music (interface sound event 25), once the start-up
// streaming has rested.
void StartFrontEndMusic()
{
    constexpr int32_t kFrontEndMusicBank = 25;
    NSoundLibrary::CSMod_GUI* gui = NSoundLibrary::GetGuiSoundModule();
    if (gui)
        gui->PlayMusic(kFrontEndMusicBank, -1);
}

void SetStateStreamingBudget(int32_t microseconds)
{
    Streamer().SetDeliveryBudget(microseconds);
    CResourceLoader::SetLoaderBudget(microseconds);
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

void ChangeStateDirectly(int32_t state)
{
    if (CGame* game = CGame::GetInstance())
        game->ChangeState(state);
}

NGraphicsEngine::CPostEffectsManager* StateScreenFade()
{
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    return engine ? engine->GetPostEffectsManager() : nullptr;
}

constexpr float kStateFadeBlack[3] = {0.0f, 0.0f, 0.0f};
constexpr float kStateFadeSeconds = 2.0f;

// --- the UI frame ------------------------------------------------------
//
// From StartUiUpdate until StartUiRender waits for it, the UI runtime's
// update job owns the kernel, the presentations and the Lua states: the
// main thread's steps in between touch neither them nor the bridge's
// presentations and message managers (posting events is allowed).

void StartUiUpdate(float dt)
{
    if (CQZGui* ui = CQZGui::GetInstance())
        ui->Update(dt);
}

// The render job fills the UI passes only once the previous draw is done
// and the update job has finished; it runs on the main-thread queue.
void StartUiRender()
{
    CQZGui* ui = CQZGui::GetInstance();
    if (!ui)
        return;
    if (NGraphicsEngine::IGraphicsEngine* graphics = NGraphicsEngine::IGraphicsEngine::GetInstance())
        graphics->WaitForDrawFinished();
    ui->StartRender();
}

void FinishUiRender()
{
    if (CQZGui* ui = CQZGui::GetInstance())
        ui->FinishRender();
}

void UpdateUiBridge()
{
    if (CVireoGui* bridge = CVireoGui::GetInstance())
        bridge->Update();
}

// INIT's and LOAD's UI frame, all in one place.
void RunUiFrame(float dt)
{
    StartUiUpdate(dt);
    StartUiRender();
    FinishUiRender();
    UpdateUiBridge();
}

// UI events the presentations take from the UI runtime's queue.
void PostStateGuiEvent(const char* name)
{
    if (CQZGui* gui = CQZGui::GetInstance())
        gui->PostEvent(name);
}

void NotifyGraphicsLoadBegin()
{
    if (NGraphicsEngine::IGraphicsEngine* graphics = NGraphicsEngine::IGraphicsEngine::GetInstance())
        graphics->OnLoadBegin();
}

// Without a "connect" option the online client is off.
bool IsStateOnlineEnabled()
{
    const CQuilmClient* client = CQuilmClient::GetInstance();
    return client && client->IsEnabled();
}

// The session's heartbeat and the service's notices, every INIT, RUN, PAUSE
// and PDA frame.
void UpdateOnline(float dt)
{
    if (CQuilmClient* client = CQuilmClient::GetInstance())
        client->Update(dt);
}

// --- INIT --------------------------------------------------------------

// A failed start is no success: the message goes to stderr and the process
// ends non-zero.
[[noreturn]] void EndOnConnectionError(int state)
{
    std::string caption = "Connection Error";
    std::string text = "Could not connect to theTervok server.";
    if (state == 3)
    {
        caption = "Invalid Session ID";
        const std::string site = g_stateData.webHost.empty() ? "the service's web site" : g_stateData.webHost;
        text = "Invalid Session ID. Log on onto " + site + " and try again.";
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    NPlatform::MessageBox(caption.c_str(), text.c_str());
    NPlatform::ExitProcess(1);
}

void InitConnect()
{
    if (!IsStateOnlineEnabled())
    {
        g_stateData.initSubState = E_INIT_CREATE_SYSTEMS;
        return;
    }
    const int state = CQuilmClient::GetInstance()->GetConnectionState();
    if (state == CQuilmClient::E_CONNECTED)
    {
        DebugPrintf("CGameStateInit: connected to the online service\n");
        if (CVireoGui* bridge = CVireoGui::GetInstance())
            bridge->SendEvent(CQuilmClient::kMainSlot, "gui_quilm_connected");
        g_stateData.initSubState = E_INIT_CREATE_SYSTEMS;
        return;
    }
    if (state != CQuilmClient::E_CONNECTING)
        EndOnConnectionError(state);
}

bool InitCreateAndInitialize()
{
    if (g_stateData.initSubState == E_INIT_CREATE_SYSTEMS)
    {
        if (!CProject::CreateSystems())
            return false;
        g_stateData.initSubState = E_INIT_INITIALIZE_SYSTEMS;
    }
    if (g_stateData.initSubState != E_INIT_INITIALIZE_SYSTEMS)
        return true;
    // Without a project the systems exist but none is initialised.
    const CProjectManager* projects = CProjectManager::GetInstance();
    if (!CProject::InitializeSystems(projects ? projects->GetCurrentProject().get() : nullptr))
        return false;
    EnableRootSound(false);
    UpdateLandscapeForState();
    Streamer().SetDeliveryBudget(kInitLoaderBudgetUs);
    g_stateData.initSubState = E_INIT_WAIT_STREAMING;
    return true;
}

// --- RUN steps -----------------------------------------------------------

void UpdateEffects(float dt);
void UpdateStatusBlockForState();

bool IsStreamerQuiet()
{
    const CResourceStreamer& streamer = Streamer();
    return streamer.IsIdle();
}

// While the gate is closed no device input reaches the game's actions.
void SetInputGate(bool open)
{
    g_stateData.inputGateOpen = open;
    Input::g_inputEnabled = open;
}

// Every binding of every device back to idle, so that a key held while the
// gate was closed does not act once it opens.
void ResetInputDevices()
{
    const Input::CInputDeviceManager* devices = Input::CInputDeviceManager::GetInstance();
    if (!devices)
        return;
    const uint32_t frame = Input::GetInputFrame();
    devices->ForEachDevice([frame](Input::CInputDevice& device) {
        for (const Input::SDeviceBinding& binding : device.GetBindings())
        {
            Input::SActionState& state = *binding.state;
            state.firstFrame = 0;
            state.updateFrame = frame;
            state.value = 0.0f;
            state.previousValue = 0.0f;
            state.pressed = false;
            state.heldOver = false;
            state.heldTime = 0.0f;
            state.lastHeldTime = 0.0f;
        }
    });
    ++g_stateData.inputResets;
}

void RunFadeIn(float)
{
    if (g_stateData.fadeInCountdown <= 0)
        return;
    --g_stateData.fadeInCountdown;
    if (g_stateData.fadeInCountdown != 0)
        return;
    if (!IsStreamerQuiet() || (CGameWorld::GetInstance() && CGameWorld::GetInstance()->IsStreamingBusy()))
    {
        // Not yet: try again next frame.
        g_stateData.fadeInCountdown = 1;
        return;
    }
    g_stateData.fadeState = 2;
    g_stateData.fadeInCountdown = -1;
    if (NGraphicsEngine::CPostEffectsManager* fade = StateScreenFade())
    {
        fade->SetFade(kStateFadeBlack, 1.0f);
        fade->StartFadeFromColour(kStateFadeBlack, kStateFadeSeconds);
    }
    g_stateData.inputGateTimer = kInputGateOpenDelaySeconds;
    DebugPrintf("CGameStateRun: fade-in from black started\n");
}

// The click that closed a modal box must not reach the game: the devices
// start afresh once the release time has run out.
void RunModalRelease(float dt)
{
    if (g_stateData.modalReleaseTimer <= 0.0f)
        return;
    g_stateData.modalReleaseTimer -= dt;
    if (g_stateData.modalReleaseTimer <= 0.0f)
        ResetInputDevices();
}

void RunInputGate(float dt)
{
    if (g_stateData.inputGateTimer <= 0.0f)
        return;
    g_stateData.inputGateTimer -= dt;
    SetInputGate(false);
    if (g_stateData.inputGateTimer > 0.0f)
        return;
    SetInputGate(true);
    ResetInputDevices();
}

// The hour moves on; the sky and the post effects read it from the render
// engine.
void RunWorldTime(float)
{
    CWorldTime* time = CWorldTime::GetInstance();
    if (!time)
        return;
    time->Advance();
    if (NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance())
        engine->SetTimeOfDay(time->timeOfDay);
}

// The character manager's pre-physics update and phase -1 of every
// character; the physics step's pre-simulation callback gives them phase 0.
void StepCharactersBeforePhysics(float dt)
{
    if (CCharacterManager* characters = CCharacterManager::GetInstance())
    {
        characters->GetExpressionCentral().Update(dt);
        characters->GetUpdateObject()->BeginFrame(dt);
    }
}

void RunCharacters(float dt)
{
    StepCharactersBeforePhysics(dt);
    if (IsPhysicsTimeScale())
        KeepPlayerInsideWorld();
    if (CPhysicsSystem* physics = SteppingPhysics())
        KickStatePhysics(*physics, dt);
}

// The palettes queued last frame are built before phase 0 rewrites a pose.
void RunFinishPalettes(float) { NAnimationSystem::FinishSkinningPaletteJobs(); }

// The frame's palette requests are all in: their jobs run until the frame is
// handed to the graphics engine.
void RunStartPalettes(float) { NAnimationSystem::StartSkinningPaletteJobs(); }

void RunSound(float dt) { UpdateSound(dt); }

void RunPhysicsPostStep(float)
{
    if (CPhysicsSystem* physics = SteppingPhysics(); physics && !physics->IsPaused())
        physics->WaitForStep();
}

void RunCollisions(float) { CGameStateRun::ProcessCollisions(); }

CWeather* RunFrameWeather()
{
    CLandscapeManager* landscape = CLandscapeManager::GetInstance();
    CAtmosphere* atmosphere = landscape ? landscape->GetAtmosphere() : nullptr;
    return atmosphere ? atmosphere->GetWeather() : nullptr;
}

// The streamer, the area sets around the view, and the weather's pre-update
// job, which runs beside nothing: the world waits for it first.
void RunStreaming(float)
{
    Streamer().Update();
    if (IAreaSetsManagerInterface* areaSets = CSingle<IAreaSetsManagerInterface>::GetInstance())
        areaSets->Update(CurrentCameraPosition());
    if (CWeather* weather = RunFrameWeather())
        weather->PreUpdate();
}

void RunWorld(float dt)
{
    // The world's update reads the wind and the lightning the job wrote.
    if (CWeather* weather = RunFrameWeather())
        weather->WaitForPreUpdate();
    if (CGameWorld* world = CGameWorld::GetInstance())
        world->Update(dt);
}

void RecenterPhysicsOnCamera()
{
    if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
        physics->RecenterIfFar(CurrentCameraPosition());
}

// The landscape's visibility work runs inside its update of step 18 on this
// thread, so there is no landscape job to wait for here.
void RunCamera(float)
{
    if (CCameraControlManager* control = CCameraControlManager::GetInstance())
        control->Update();
    RecenterPhysicsOnCamera();
}

void RunSavesAndRules(float)
{
    UpdateSaves();
    if (CSettingsManager* settings = CSettingsManager::GetInstance())
        settings->Update();
    if (NRuleSystem::CRuleSystem* rules = NRuleSystem::CRuleSystem::GetInstance())
        rules->Update();
}

// The view's matrices and frustum for this frame.
void RunGraphicsFrameStart(float)
{
    if (NGraphicsEngine::IGraphicsEngine* graphics = NGraphicsEngine::IGraphicsEngine::GetInstance())
        graphics->UpdateCameras();
}

// The particle job runs beside the frame's middle; it is waited for once the
// landscape has updated. The road meshes follow the camera placed above.
void RunParticlesStart(float dt)
{
    if (NParticleSystem::CParticleManager* particles = NParticleSystem::CParticleManager::GetInstance())
        particles->StartUpdate(dt);
    if (CRoadManager* roads = CRoadManager::GetInstance())
    {
        roads->GetMeshManager().Update();
        roads->GetMeshManager().RenderUpdate();
    }
}

void RunNightLight(float)
{
    const CWorldTime* time = CWorldTime::GetInstance();
    const float timeOfDay = time ? time->timeOfDay : 12.0f;
    const SNightLightSettings& settings = g_stateData.nightLightSettings;
    SNightLight& light = g_stateData.nightLight;
    const CMatrix4f view = CurrentCameraWorld();
    // The camera looks along its negative third row.
    const CVector3f forward = view.GetRow(2) * -1.0f;
    light.position =
        view.GetTranslation() + forward * settings.infrontCam + CVector3f(0.0f, settings.aboveCam, 0.0f);
    light.factor = NightLightFactor(settings, timeOfDay);
    light.color = CVector4f(settings.color.x * light.factor, settings.color.y * light.factor,
                            settings.color.z * light.factor, light.factor);
    light.range = settings.range;
    light.on = light.factor > 0.0f;
    if (NGraphicsEngine::SLight* record = light.light)
    {
        record->position = light.position;
        record->lightColour[0] = light.color.x;
        record->lightColour[1] = light.color.y;
        record->lightColour[2] = light.color.z;
        record->lightColour[3] = light.color.w;
        record->range = light.range;
        record->active = light.on;
    }
}

// The light manager's own update runs once a frame in the graphics engine's
// update; here the frame's light list is taken from what it found visible.
void RunLights(float dt)
{
    RunNightLight(dt);
    if (NGraphicsEngine::CLightManager* lights = NGraphicsEngine::CLightManager::GetInstance())
        lights->BuildFrameLights();
}

// Effects requested since the last RUN frame start here.
void RunPlayEffects(float)
{
    if (CEffectSystem* effects = CEffectSystem::GetInstance())
        effects->PlayEffects();
}

// The player's eyes above the ground under them; 0 without a player body.
float PlayerEyeHeightAboveGround()
{
    const CPlayer* player = CPlayer::GetInstance();
    const CCharacter* character = player ? player->GetHumanCharacter() : nullptr;
    if (!character)
        return 0.0f;
    const CVector3f eye = character->GetBase().GetBoneWorldTransform(CPlayer::kHeadBone).GetTranslation();
    return std::max(eye.y - GetTerrainHeight(eye), 0.0f);
}

// The sun shadow buffers placed around the view: near the camera and ahead of
// it, grown with the camera's and the player's eyes' height above the
// ground; then the cloud shadows scroll with the wind.
void PlaceStateShadows(float dt)
{
    if (!CLandscapeManager::GetInstance())
        return;
    NGraphicsEngine::IGraphicsEngine* graphics = NGraphicsEngine::IGraphicsEngine::GetInstance();
    if (NGraphicsEngine::CShadowManager* shadows = graphics ? graphics->GetShadowManager() : nullptr)
    {
        const CMatrix4f view = CurrentCameraWorld();
        const CVector3f position = view.GetTranslation();
        const CVector3f forward = view.GetRow(2) * -1.0f;
        const float height = position.y - GetTerrainHeight(position);
        shadows->ApplyPlacement(
            NGraphicsEngine::ComputeShadowPlacement(position, forward, height, PlayerEyeHeightAboveGround()));
        shadows->Update();
    }
    if (CCloudShadowManager* clouds = CCloudShadowManager::GetInstance())
        clouds->Update(dt);
}

// The player's update: its job on the main-thread queue (it sends events and
// teleports), waited for at once.
void RunPlayerJob()
{
    const uint32_t key = Conc::MakeJobTypeKey(NCharacterSystem::kUpdatePlayerProxyJob);
    CCharacterManager* characters = CCharacterManager::GetInstance();
    if (!characters || !characters->GetPlayer())
        return;
    Conc::SJob* job = Conc::IsInitialized() && Conc::FindJobType(key) ? Conc::AllocJob() : nullptr;
    if (!job)
    {
        characters->UpdatePlayerProxy();
        return;
    }
    job->typeKey = key;
    job->queue = Conc::QUEUE_MAIN_THREAD;
    NCharacterSystem::CCharacterManagerBase* base = characters;
    Conc::SetJobArgument(*job, 0, reinterpret_cast<uintptr_t>(base));
    const uint32_t id = job->id;
    Conc::SubmitJob(*job);
    while (!Conc::IsJobConfirmed(id))
        Conc::RunPendingJobs();
    Conc::WaitForJob(id, true);
}

// The characters' own update runs in the world's update list.
void RunShadowsAndPlayer(float dt)
{
    PlaceStateShadows(dt);
    RunPlayerJob();
    RecenterPhysicsOnCamera();
}

// The terrain window and the animals' navigation patches follow the view;
// the item table's pending entries arrive one a frame.
void RunTerrainStreaming(float)
{
    UpdateTerrainStreaming();
    UpdateAnimalNavigation();
    if (CItemManager* items = CItemManager::GetInstance())
        items->ProcessQueue();
}

// The scenario's announcement and its notification.
void RunScenario(float)
{
    if (NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance())
        scenarios->Update();
}

// The instance manager draws the dynamic records and walks the model
// collections' grids; then every model batch picks what it draws from the
// camera.
void RunModels()
{
    if (CModelInstanceManager* instances = CModelInstanceManager::GetInstance())
        instances->Update();
    for (CModelBatch* batch = CModelBatch::GetFirst(); batch; batch = batch->GetNext())
        batch->Update();
}

// The AI reads the characters' avatars: it runs once the character job is
// done, on the main thread. Physics changes made meanwhile are deferred and
// applied after the wait.
void RunStateAI()
{
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (physics)
        physics->DeferChanges();
    CGameStateRun::RunAIJob();
    if (physics)
        physics->FlushPendingChanges();
}

void RunFrameMiddle(float)
{
    RunModels();
    RunStateAI();
    UpdateStatusBlockForState();
    if (CLandscapeManager* landscape = CLandscapeManager::GetInstance())
    {
        landscape->Update();
        landscape->UpdateSecondHalf();
    }
}

// The particle job is waited for once the landscape has updated.
void RunParticlesFinish(float)
{
    if (NParticleSystem::CParticleManager* particles = NParticleSystem::CParticleManager::GetInstance())
        particles->FinishUpdate();
}

void RunUiUpdate(float dt) { StartUiUpdate(dt); }
void RunUiRenderStart(float) { StartUiRender(); }
void RunUiRenderWait(float) { FinishUiRender(); }
void RunUiBridge(float) { UpdateUiBridge(); }

void RunSlicer(float dt)
{
    if (CSlicer* slicer = CSlicer::GetInstance())
        slicer->Update(std::max<int64_t>(std::llround(double(dt) * 1e6), 0));
}

// Projectiles in flight, with the frame time of the clock; the spawner loads
// the types' dolls, one at a time, and steps the animal team's agents.
void RunGameplay(float dt)
{
    if (CAmmunitionManager* ammunition = CAmmunitionManager::GetInstance())
        ammunition->Update();
    if (CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance())
        populations->UpdateSpawning(dt);
    if (CFactionHandler* factions = CFactionHandler::GetInstance())
        factions->UpdateBlackboards(dt);
    UpdateOnline(dt);
    if (CSpawnSystem* spawn = CSpawnSystem::GetInstance())
        spawn->GetAnimalSpawner().Update(dt);
}

// The ambient creatures around the camera, then the player's breath,
// resistance and water effects with the rest.
void RunFrameEnd(float dt)
{
    if (CCreatureManager* creatures = CCreatureManager::GetInstance())
        creatures->Update();
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    if (CPlayer* player = characters ? characters->GetPlayer().get() : nullptr)
        player->UpdateEffects();
    UpdateEffects(dt);
}

// The listener follows the view the player sees through; the game music's
// cue waits until its place is in view.
void RunSoundListener(float dt)
{
    NGameSoundLibrary::UpdateSoundListener(dt, CurrentCameraWorld());
    if (NGameSoundLibrary::CGameMusicTervok* music = NGameSoundLibrary::CGameMusicTervok::GetInstance())
        music->Update(dt);
}

// The direction sunlight travels: the sky's, else the sun light's; false
// before either exists.
bool SunlightDirection(CVector3f& direction)
{
    if (const CLandscapeManager* landscape = CLandscapeManager::GetInstance())
        if (const CAtmosphere* sky = landscape->GetAtmosphere())
        {
            direction = sky->GetLightDirection();
            return true;
        }
    if (const NGraphicsEngine::CLightManager* lights = NGraphicsEngine::CLightManager::GetInstance())
    {
        direction = lights->GetSun().direction;
        return true;
    }
    return false;
}

// Where the sunbeams and the lens flare place the sun: far out against the
// light's direction. Logged when it has moved a few degrees.
void WriteSunPosition(NGraphicsEngine::CPostEffectsManager& post)
{
    CVector3f direction;
    if (!SunlightDirection(direction) || direction.LengthSquared() <= 0.0f)
        return;
    const CVector3f sun = direction.Normalized() * -kSunDistance;
    float* parameters = post.GetEffectParameters();
    static CVector3f logged(0.0f, 0.0f, 0.0f);
    if (CVector3f::DistanceSquared(logged, sun) > kSunLogDistance * kSunLogDistance)
    {
        logged = sun;
        DebugPrintf("CGameStateRun: sun position (%.0f, %.0f, %.0f)\n", sun.x, sun.y, sun.z);
    }
    parameters[0] = sun.x;
    parameters[1] = sun.y;
    parameters[2] = sun.z;
}

// The post chain's hour from the render engine, the sun's position, and its
// depth of field at 200 m unless a setting or a cutscene holds one.
void RunPostEffectParameters(float)
{
    // Any render engine keeps the post chain, the application system's or another.
    NGraphicsEngine::IRenderEngine* engine = NGraphicsEngine::IRenderEngine::GetInstance();
    NGraphicsEngine::CPostEffectsManager* post = engine ? engine->GetPostEffectsManager() : nullptr;
    if (!post)
        return;
    using M = NGraphicsEngine::CPostEffectsManager;
    if (!post->IsLocked(M::E_TIME_OF_DAY))
        post->Set(M::E_TIME_OF_DAY, engine->GetTimeOfDay());
    WriteSunPosition(*post);
    // A distance of 0 would put 1/0 into the composite's constants.
    if (!post->IsLocked(M::E_FOCAL_DISTANCE) && !(post->Get(M::E_FOCAL_DISTANCE) > 0.0f))
        post->Set(M::E_FOCAL_DISTANCE, kDefaultFocalDistance);
}

void UpdateEffects(float dt)
{
    if (CEffectSystem* effects = CEffectSystem::GetInstance())
        effects->Update(dt);
}

// A screen's effect: made on first use, started on every entry.
void PlayScreenEffect(std::shared_ptr<CEffect>& effect, int32_t uid, const char* state)
{
    CEffectSystem* effects = CEffectSystem::GetInstance();
    if (!effect && effects)
        effect = effects->GetEffect(uid);
    if (effect && effect->Start())
        DebugPrintf("%s: effect %d playing\n", state, uid);
}

void EndScreenEffect(const std::shared_ptr<CEffect>& effect)
{
    if (effect)
        effect->Stop(false);
}

// The player and the world as the status block shows them.
void UpdateStatusBlockForState()
{
    SWorldStatusInput world;
    if (const CWorldTime* time = CWorldTime::GetInstance())
        world.timeOfDay = time->timeOfDay;
    if (const CWeather* weather = CWeather::GetInstance())
    {
        world.weather1 = weather->severity;
        world.weather2 = weather->precipitation;
    }
    world.running = g_gameState == E_GAME_RUN;
    world.frameTime = GetStateFrameTime();
    SPlayerStatusInput player;
    const CPlayer* owner = CPlayer::GetInstance();
    const bool hasPlayer = owner && ReadPlayerStatus(*owner, player);
    UpdateStatusBlock(hasPlayer ? &player : nullptr, world);
}

// The frame's order, between the wait for the last frame's skinning palettes
// (before phase 0 rewrites a pose) and the start of this frame's.
const std::array<CGameStateRun::SStep, 31> kRunSteps = {{
    {"skinning_palettes_finish", &RunFinishPalettes},
    {"fade_in", &RunFadeIn},
    {"input_gate", &RunInputGate},
    {"world_time", &RunWorldTime},
    {"characters_and_physics_step", &RunCharacters},
    {"sound", &RunSound},
    {"physics_post_step", &RunPhysicsPostStep},
    {"collisions", &RunCollisions},
    {"streamer_and_area_sets", &RunStreaming},
    {"world", &RunWorld},
    {"camera", &RunCamera},
    {"saves_settings_rules", &RunSavesAndRules},
    {"graphics_frame_start", &RunGraphicsFrameStart},
    // The UI update job runs beside the next two steps.
    {"ui_update", &RunUiUpdate},
    {"particles_start", &RunParticlesStart},
    {"night_light_and_lights", &RunLights},
    {"ui_render_start", &RunUiRenderStart},
    {"play_effects", &RunPlayEffects},
    {"shadows_and_player", &RunShadowsAndPlayer},
    {"terrain_streaming", &RunTerrainStreaming},
    {"scenario", &RunScenario},
    {"ui_render_wait", &RunUiRenderWait},
    {"models_ai_status_landscape", &RunFrameMiddle},
    {"ui_bridge", &RunUiBridge},
    {"particles_finish", &RunParticlesFinish},
    {"slicer", &RunSlicer},
    {"gameplay_and_online", &RunGameplay},
    {"effects", &RunFrameEnd},
    {"sound_listener_and_music", &RunSoundListener},
    {"post_effect_parameters", &RunPostEffectParameters},
    {"skinning_palettes_start", &RunStartPalettes},
}};

// Every palette of a running frame is built by its job; none waits beyond
// the frame that queued it.
void TracePaletteBuilds()
{
    const NAnimationSystem::SPaletteBuildStats stats = NAnimationSystem::GetSkinningPaletteStats();
    DebugPrintf("CGameStateRun: %d frames, skinning palettes %llu by jobs, %llu on the queuing thread, at "
                "most %u queued\n",
                kPaletteFramesTraced, static_cast<unsigned long long>(stats.builtByJobs),
                static_cast<unsigned long long>(stats.builtOnCaller), stats.peakQueued);
}

uintptr_t DoStateAIJob(uintptr_t)
{
    auto* ai = dynamic_cast<CAISystemXk3*>(NVumAI::CAISystem::GetInstance());
    if (ai)
        ai->UpdateForGameState(GetStateFrameTime());
    return 0;
}

// PAUSE and PDA keep to 5 ms frames.
void PacePauseFrame()
{
    const int64_t frequency = NPlatform::QueryPerformanceFrequency();
    if (frequency > 0 && g_stateData.periodStart != 0)
    {
        const int64_t elapsedUs =
            (NPlatform::QueryPerformanceCounter() - g_stateData.periodStart) * 1000000 / frequency;
        const int64_t restUs = CGameStatePause::kFramePeriodUs - elapsedUs;
        if (restUs > 0)
            NPlatform::Sleep(static_cast<uint32_t>((restUs + 999) / 1000));
    }
    g_stateData.periodStart = NPlatform::QueryPerformanceCounter();
}

using CGameStateRunFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

void ReadNightLightSettings(const CPropertyContainer& root, SNightLightSettings& settings)
{
    const CPropertyContainer& light = root.GetChild(CPropertyContainer::MakeKey("night_light"));
    light.GetFloat(CPropertyContainer::MakeKey("dawn_start"), settings.dawnStart);
    light.GetFloat(CPropertyContainer::MakeKey("dawn_end"), settings.dawnEnd);
    light.GetFloat(CPropertyContainer::MakeKey("dusk_start"), settings.duskStart);
    light.GetFloat(CPropertyContainer::MakeKey("dusk_end"), settings.duskEnd);
    light.GetFloat(CPropertyContainer::MakeKey("above_cam"), settings.aboveCam);
    light.GetFloat(CPropertyContainer::MakeKey("infront_cam"), settings.infrontCam);
    light.GetVec4(CPropertyContainer::MakeKey("color"), settings.color);
    light.GetFloat(CPropertyContainer::MakeKey("range"), settings.range);
}
} // namespace

SGameStateData& GetGameStateData() { return g_stateData; }

// The UI's scripts read it on the UI update job's worker.
static std::atomic<int32_t> g_runStartupPhase{0};

void ResetGameStateData()
{
    g_stateData = SGameStateData{};
    g_runStartupPhase.store(0);
    g_terrainAroundCameraReported = false;
    g_terrainWindowReported[0] = g_terrainWindowReported[1] = 0;
    Input::g_inputEnabled = true;
    // RUN's entry made the game music; it stops its cue through the sound
    // tree, so it may not outlive the run into the exit handlers.
    NGameSoundLibrary::CGameMusicTervok::DeleteInstance();
}

float NightLightFactor(const SNightLightSettings& settings, float t)
{
    if (t <= settings.dawnStart || t > settings.duskEnd)
        return 1.0f;
    if (t > settings.dawnEnd && t <= settings.duskStart)
        return 0.0f;
    if (t <= settings.dawnEnd)
    {
        const float span = settings.dawnEnd - settings.dawnStart;
        return span > 0.0f ? 1.0f - (t - settings.dawnStart) / span : 0.0f;
    }
    const float span = settings.duskEnd - settings.duskStart;
    return span > 0.0f ? (t - settings.duskStart) / span : 1.0f;
}

// --- INIT ----------------------------------------------------------------

void CGameStateInit::Enter()
{
    DebugPrintf("CGameStateInit: creating the game systems\n");
    CResourceLoader::SetLoaderBudget(kInitLoaderBudgetUs);
    if (IsStateOnlineEnabled())
        CQuilmClient::GetInstance()->StartConnection();
    CSendEvent::SendMsg("gui.loadingscreen.show", "", nullptr);
    g_stateData.initWaitCounter = 0;
}

void CGameStateInit::Update()
{
    Streamer().Update();
    RunUiFrame(GetStateFrameTime());
    UpdateOnline(GetStateFrameTime());
    if (g_stateData.initSubState == E_INIT_CONNECT)
        InitConnect();
    if (g_stateData.initSubState == E_INIT_CONNECT)
        return;
    if (!InitCreateAndInitialize())
        return;
    if (g_stateData.initSubState == E_INIT_WAIT_STREAMING)
    {
        if (!IsStateStreamingIdle())
            return;
        StartFrontEndMusic();
        g_stateData.initSubState = E_INIT_EXPEDITION;
    }
    if (g_stateData.initSubState == E_INIT_EXPEDITION)
        InitCheckScenario();
    if (g_stateData.initSubState == E_INIT_DOWNLOAD && !InitPollScenario())
        return;
    if (g_stateData.initSubState == E_INIT_SCENARIO_SETTLE)
    {
        if (++g_stateData.initWaitCounter <= kScenarioSettleFrames || !IsStateStreamingIdle())
            return;
        g_stateData.initSubState = E_INIT_FINISH;
    }
    if (g_stateData.initSubState == E_INIT_FINISH)
        Finish(GetStateFrameTime());
}

namespace
{
bool IsScenarioExpedition()
{
    const CQuilmClient* client = CQuilmClient::GetInstance();
    SQuilmExpeditionStart start;
    return client && client->GetExpeditionStart(start) && start.mode == SQuilmExpedition::MODE_SCENARIO;
}
} // namespace

// A scenario expedition checks its package (and downloads it when stale); a
// scenario known without a connection is loaded at once.
void CGameStateInit::InitCheckScenario()
{
    g_stateData.initSubState = E_INIT_FINISH;
    NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
    if (!scenarios)
        return;
    const CQuilmClient* client = CQuilmClient::GetInstance();
    if (client && client->IsServiceConnected())
    {
        bool needsDownload = false;
        if (IsScenarioExpedition() && scenarios->CheckAndDownload(needsDownload))
            g_stateData.initSubState = E_INIT_DOWNLOAD;
        return;
    }
    if (scenarios->IsScenarioActive())
    {
        scenarios->LoadScenario();
        g_stateData.initWaitCounter = 0;
        g_stateData.initSubState = E_INIT_SCENARIO_SETTLE;
    }
}

// False while the download runs. A package that does not unpack leaves the
// scenario out.
bool CGameStateInit::InitPollScenario()
{
    NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
    if (!scenarios || !scenarios->PollDownload())
    {
        g_stateData.initSubState = E_INIT_FINISH;
        return true;
    }
    if (scenarios->IsDownloadPending())
        return false;
    scenarios->LoadScenario();
    g_stateData.initWaitCounter = 0;
    g_stateData.initSubState = E_INIT_SCENARIO_SETTLE;
    return true;
}

bool GetServiceExpeditionStart(SExpeditionStart& start)
{
    CQuilmClient* client = CQuilmClient::GetInstance();
    SQuilmExpeditionStart service;
    if (!client || !client->GetExpeditionStart(service))
        return false;
    start.position = service.position;
    start.direction = service.direction;
    start.startMinutes = service.startTime;
    start.weather = service.weather;
    start.reserve = service.reserve;
    start.mode = service.mode;
    const CQuilmConnection* connection = client->GetConnection();
    start.texturesFound = connection && connection->GetPlayerTextures(start.handTexture, start.bodyTexture);
    return true;
}

namespace
{
// The running scenario's own items; false without a scenario or its file.
bool LoadScenarioInventory(CItemManager& items)
{
    const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
    std::string file;
    if (!scenarios || !scenarios->GetInventoryFile(file))
        return false;
    const bool loaded = items.LoadInventory(file);
    DebugPrintf("CGameStateInit: scenario inventory %s%s\n", file.c_str(), loaded ? "" : " not read");
    return loaded;
}

// With a session the expedition decides the items: a normal one takes the
// service's list; a scenario one reports nothing and takes the scenario's.
bool TakeServiceInventory(CItemManager& items)
{
    CQuilmClient* client = CQuilmClient::GetInstance();
    SQuilmExpeditionStart start;
    if (!client || !client->GetExpeditionStart(start))
        return LoadScenarioInventory(items);
    if (start.mode == SQuilmExpedition::MODE_SCENARIO)
    {
        client->SetEventReportingEnabled(false);
        return LoadScenarioInventory(items);
    }
    return client->LoadInventory();
}

// Without an expedition from the service the scenario's spawn places the player.
void PlacePlayerAtScenarioSpawn()
{
    const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
    CGameObject* spawn = scenarios ? scenarios->GetPlayerSpawn() : nullptr;
    CMatrix4f transform;
    if (!spawn || !spawn->GetTransform(transform))
        return;
    CCharacterManager* characters = CCharacterManager::GetInstance();
    if (characters && characters->GetPlayer())
        characters->TeleportPlayer(transform, 0, nullptr);
    else if (CPlayer* player = CPlayer::GetInstance())
        player->Teleport(transform, 0, nullptr);
}

// A view along the direction cannot be built from a vertical or missing one:
// the start then faces +z.
CVector3f ExpeditionStartDirection(const CVector3f& direction)
{
    const bool usable = std::isfinite(direction.x) && std::isfinite(direction.y) &&
                        std::isfinite(direction.z) && direction.LengthXZ() > 0.0f;
    return usable ? direction : CVector3f(0.0f, 0.0f, 1.0f);
}

void PlacePlayerAtExpeditionStart(const SExpeditionStart& start)
{
    const CVector3f& position = start.position;
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
    {
        DebugPrintf("CGameStateInit: the expedition start has no usable position\n");
        return;
    }
    const CMatrix4f transform =
        CPlayer::MakeStartTransform(ExpeditionStartDirection(start.direction), position);
    CCharacterManager* characters = CCharacterManager::GetInstance();
    if (characters && characters->GetPlayer())
        characters->TeleportPlayer(transform, 0, nullptr);
    else if (CPlayer* player = CPlayer::GetInstance())
        player->Teleport(transform, 0, nullptr);
    // The view looks where the player does from where the player placed it.
    if (NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
    {
        NGraphicsEngine::CCamera& camera = cameras->GetActiveCamera();
        CMatrix4f world = transform;
        world.SetTranslation(camera.world.GetTranslation());
        camera.SetWorld(world);
    }
}

// The player's skill values from the service's profile, read under the
// connection's lock; 0 where the profile names none.
CPlayerSkills::TProfileSkill ServiceSkillProfile()
{
    CQuilmClient* client = CQuilmClient::GetInstance();
    CQuilmConnection* connection = client ? client->GetConnection() : nullptr;
    if (!connection)
        return {};
    const CQuilmSkills skills = connection->WithSession([](CQuilmSession& session) { return session.GetSkills(); });
    return [skills](int32_t row, int32_t typeKey) {
        switch (row)
        {
        case CPlayerSkills::E_WEAPON:
            return skills.WeaponSkill(typeKey);
        case CPlayerSkills::E_TRACKING:
            return std::max(skills.TrackingSkill(typeKey), 0);
        default:
            return std::max(skills.SpottingSkill(typeKey), 0);
        }
    };
}

// The sky's weather, or the one weather when there is no sky.
CWeather* StateWeather()
{
    if (CWeather* weather = RunFrameWeather())
        return weather;
    return CWeather::GetInstance();
}

// The service's weather index becomes the severity at once: no transition
// runs towards it. An index that is not a number leaves the weather alone.
void ApplyExpeditionWeather(float index)
{
    CWeather* weather = StateWeather();
    if (!weather)
        return;
    const float severity = CQuilmClient::IndexToWeather(index);
    if (std::isnan(severity))
    {
        DebugPrintf("CGameStateInit: the expedition's weather index is not a number, the weather stays\n");
        return;
    }
    weather->severity = severity;
    weather->targetSeverity = severity;
    weather->transitionTime = 0.0f;
    weather->severityTransition = false;
}

void ApplyExpeditionStart(const SExpeditionStart& start)
{
    CWorldTime* time = CWorldTime::GetInstance();
    if (time && std::isfinite(start.startMinutes))
    {
        // Past the day's end the clock stops at 24 h, so the date moves one
        // day at most.
        time->timeOfDay = std::clamp(start.startMinutes / 60.0f, 0.0f, 24.0f);
        time->NormalizeDate();
    }
    ApplyExpeditionWeather(start.weather);
    if (CPlayer* player = CPlayer::GetInstance())
        player->GetSkills().Reset(ServiceSkillProfile());
    PlacePlayerAtExpeditionStart(start);
    if (start.texturesFound)
    {
        g_stateData.handTexture = start.handTexture;
        g_stateData.bodyTexture = start.bodyTexture;
    }
}
} // namespace

namespace
{
// Any action of the player's map held down.
bool PlayerActionsShowInput()
{
    const CPlayer* player = CPlayer::GetInstance();
    Input::CInputActionMap* actions = player ? player->GetActionMap() : nullptr;
    if (!actions)
        return false;
    for (uint32_t action = 0; action < actions->GetActionCount(); ++action)
        if (actions->GetActionState(action, -1)->pressed)
            return true;
    return false;
}

// Input stops the movie; the mode counts its idle time either way.
void UpdateAttractMode(float dt)
{
    CGame* game = CGame::GetInstance();
    if (!game)
        return;
    CAttractMode& attract = game->GetAttractMode();
    if (!g_stateData.attractModeReported)
    {
        g_stateData.attractModeReported = true;
        DebugPrintf("CGameStateInit: the attract mode is updated by INIT and has %s\n",
                    attract.HasVideoPlayer() ? "a video player" : "no video player");
    }
    if (PlayerActionsShowInput())
        attract.Stop();
    attract.Update(dt);
}
} // namespace

void CGameStateInit::Finish(float dt)
{
    SExpeditionStart start;
    const bool fromService = GetServiceExpeditionStart(start);
    Finish(dt, fromService ? &start : nullptr);
}

void CGameStateInit::Finish(float dt, const SExpeditionStart* start)
{
    UpdateSound(dt);
    if (CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance())
        populations->LoadSettings();
    BuildKeyTables();
    g_stateData.handTexture = kDefaultHandTexture;
    g_stateData.bodyTexture = kDefaultBodyTexture;
    if (start)
    {
        ApplyExpeditionStart(*start);
        const CWeather* weather = StateWeather();
        DebugPrintf("CGameStateInit: expedition start at %.1f h, weather index %d, severity %.2f, mode %d\n",
                    CWorldTime::GetInstance() ? CWorldTime::GetInstance()->timeOfDay : 0.0f,
                    std::isnan(start->weather) ? -1 : int(std::clamp(start->weather, 0.0f, 10.0f)),
                    weather ? weather->severity : 0.0f, start->mode);
    }
    // Only read here: the queue runs when the inventory screen closes.
    else
        PlacePlayerAtScenarioSpawn();
    if (CItemManager* items = CItemManager::GetInstance(); items && !TakeServiceInventory(*items))
        items->LoadDefaultInventory();
    DebugPrintf("CGameStateInit: first-person textures: hands %d, body %d\n", g_stateData.handTexture,
                g_stateData.bodyTexture);
    UpdateAttractMode(dt);
    ChangeStateDirectly(E_GAME_PAUSE);
    CSendEvent::SendMsg("new_game", "", nullptr);
}

void CGameStateInit::Exit() { g_stateData.initSubState = E_INIT_CREATE_SYSTEMS; }

bool CGameStateInit::IsBusy() { return g_stateData.initSubState <= E_INIT_INITIALIZE_SYSTEMS; }

// --- LOAD ----------------------------------------------------------------

void CGameStateLoad::Enter()
{
    if (g_stateData.loadEntered)
        return;
    g_stateData.loadEntered = true;
    NLibrary::g_syncLoadLock = false;
    NotifyGraphicsLoadBegin();
    if (CMessageManager* messages = CMessageManager::GetInstance())
        messages->Clear();
    CSendEvent::SendMsg("gui.hud.reset", "", nullptr);
    // The world-file locations stream in again around wherever the view
    // stands when loading ends.
    if (IGameWorld* world = IGameWorld::GetInstance())
    {
        world->CancelLocationLoad(false);
        world->UnloadAllLocations();
        world->ClearFadeOuts();
    }
    CResourceStreamer& streamer = Streamer();
    streamer.ClearQueues();
    SetStateStreamingBudget(kLoadingBudgetUs);
    if (NSoundLibrary::CSoundSystem::GetInstance())
        NSoundLibrary::CSMod_Root::GetInstance()->QueueModuleSelection();
    EnableRootSound(false);
    if (g_stateData.scenarioStartRequested)
    {
        CSendEvent::SendMsg("gui.loadingscreen.show", "", nullptr);
        g_stateData.keepMuted = false;
        g_stateData.loadSubState = E_LOAD_STREAM;
    }
    else
    {
        g_stateData.loadSubState = E_LOAD_SAVES;
    }
    g_stateData.loadSettleCounter = 0;
    PostStateGuiEvent("gui_loading_enter");
}

namespace
{
// The character the player walks in; null without one.
CGameCharacter* PlayerGameCharacter()
{
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    const CPlayer* player = characters ? characters->GetPlayer().get() : nullptr;
    return player ? player->GetGameCharacter() : nullptr;
}

// The ground under a point: a ray down from above the point and the terrain
// there (so that a point below the ground finds it too) against the world's
// collision, past the character's own body; the terrain height where the
// ray meets nothing. False where neither is there.
bool FindGroundBelow(const CVector3f& position, const CGameCharacter* character, float& ground)
{
    constexpr float kRayStartAbove = 2.0f;
    constexpr float kRayLength = 2400.0f; // deeper than the highest ground
    const bool terrainThere = CTerrainMap::GetInstance() && std::fabs(position.x) < NPatchGrid::kHalfWorld &&
                              std::fabs(position.z) < NPatchGrid::kHalfWorld && IsPatchLoaded(position);
    const float terrain = terrainThere ? GetTerrainHeight(position) : position.y;
    const CVector3f origin(position.x, std::max(position.y, terrain) + kRayStartAbove, position.z);
    if (const CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
    {
        CCharacterRaycastFilter filter(character);
        SPfxRayResult result;
        const SPfxRay ray{origin, CVector3f(0.0f, -1.0f, 0.0f)};
        if (physics->CastRay(ray, 0.0f, kRayLength, result, 0, false, 0, filter))
        {
            ground = origin.y - result.fraction * kRayLength;
            return true;
        }
    }
    if (!terrainThere)
        return false;
    ground = terrain;
    return true;
}

// The player stands on the ground under it, facing as it did.
void PlacePlayerOnGround()
{
    CGameCharacter* character = PlayerGameCharacter();
    CCharacterManager* characters = CCharacterManager::GetInstance();
    CMatrix4f transform;
    if (!character || !characters || !character->GetTransform(transform))
        return;
    const CVector3f position = transform.GetTranslation();
    float ground = 0.0f;
    if (!FindGroundBelow(position, character, ground))
    {
        DebugPrintf("CGameStateLoad: no ground under the player at (%.2f, %.2f), left where it is\n", position.x,
                    position.z);
        return;
    }
    transform.SetTranslation(CVector3f(position.x, ground, position.z));
    characters->TeleportPlayer(transform, 0, nullptr);
    DebugPrintf("CGameStateLoad: player placed on the ground at (%.2f, %.2f, %.2f), moved by %+.2f m\n",
                position.x, ground, position.z, ground - position.y);
}

void LoadStream(float dt)
{
    // What follows the view streams around it: the area sets, the world's
    // locations, the terrain and the animals' navigation.
    if (IAreaSetsManagerInterface* areaSets = CSingle<IAreaSetsManagerInterface>::GetInstance())
        areaSets->Update(CurrentCameraPosition());
    if (CGameWorld* world = CGameWorld::GetInstance())
        world->UpdateStreaming();
    UpdateTerrainStreaming();
    UpdateAnimalNavigation();
    if (IsPhysicsTimeScale())
    {
        StepCharactersBeforePhysics(dt);
        if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
        {
            KickStatePhysics(*physics, dt);
            physics->FinishStep();
        }
    }
    UpdateLandscapeForState();
    if (!IsStateStreamingIdle())
    {
        g_stateData.loadSettleCounter = 0;
        return;
    }
    if (++g_stateData.loadSettleCounter <= CGameStateLoad::kSettleFrames)
        return;
    if (!g_stateData.scenarioStartRequested)
        PlacePlayerOnGround();
    if (!g_stateData.keepMuted)
        if (NGraphicsEngine::CPostEffectsManager* fade = StateScreenFade())
            fade->StartFadeToColour(kStateFadeBlack, kStateFadeSeconds);
    // The first RUN frame builds every road found here at once.
    if (CRoadManager* roads = CRoadManager::GetInstance())
        roads->GetMeshManager().RefreshRoadsInRange();
    if (IsStateSaveManagerIdle())
    {
        if (CSaveManagerBase* saves = CSaveManagerBase::GetInstance())
            saves->ApplyLoadedData();
        if (NRuleSystem::CRuleSystem* rules = NRuleSystem::CRuleSystem::GetInstance())
            rules->ApplySavedState();
    }
    g_stateData.loadSubState = E_LOAD_STORED_DATA;
}

// The save manager's step; once it is idle it may send LOAD back to the
// state it came from.
void LoadSaveManagerStep()
{
    UpdateSaves();
    if (!IsStateSaveManagerIdle())
        return;
    CSaveManagerBase* saves = CSaveManagerBase::GetInstance();
    if (saves && saves->IsReturnToPreviousState())
    {
        saves->SetReturnToPreviousState(false);
        ChangeStateDirectly(g_previousGameState);
        return;
    }
    g_stateData.loadSubState = E_LOAD_STREAM;
}

// The scenario the states asked for: its download polled, then its location
// requested. A package that does not unpack leaves it out.
void LoadScenarioStep()
{
    NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
    if (!scenarios || !scenarios->PollDownload())
    {
        g_stateData.loadSubState = E_LOAD_DONE;
        return;
    }
    if (scenarios->IsDownloadPending())
        return;
    scenarios->LoadScenario();
    g_stateData.loadSubState = E_LOAD_SCENARIO_WAIT;
}

void UpdateLoadCamera()
{
    if (CCameraControlManager* control = CCameraControlManager::GetInstance())
        control->Update();
    NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
    if (cameras && cameras->GetPendingCamera())
    {
        cameras->SetActiveCamera(cameras->GetPendingCamera());
        cameras->SetPendingCamera(nullptr);
    }
}

void LoadDone()
{
    // Loading may have put the view anywhere: the first RUN frame rebuilds
    // the vegetation rings whole around it. Asked once, not every loading
    // frame: each reset rebuilds every ring cell, and a frame's worth of
    // rebuilt trees outruns their deferred release.
    if (CVegetationManager* vegetation = CVegetationManager::GetInstance())
        vegetation->resetRequest = true;
    if (CWorldTime* time = CWorldTime::GetInstance())
        time->running = true;
    if (CCameraControlManager* control = CCameraControlManager::GetInstance())
        control->ResetActiveController();
    g_playerCameraEnabled = true;
    if (!g_stateData.keepMuted)
        if (NGraphicsEngine::CPostEffectsManager* fade = StateScreenFade())
            fade->SetFade(kStateFadeBlack, 1.0f);
    if (CPlayer* player = CPlayer::GetInstance())
        player->SetControlEnabled(true);
    if (!g_stateData.scenarioStartRequested)
        CSendEvent::SendMsg("gui.mainmenu.show", "", nullptr);
    else if (CItemManager* items = CItemManager::GetInstance())
        LoadScenarioInventory(*items);
    ChangeStateDirectly(E_GAME_RUN);
}
} // namespace

void CGameStateLoad::Update()
{
    const float dt = GetStateFrameTime();
    UpdateLoadCamera();
    UpdateSound(dt);
    RunUiFrame(dt);
    KeepPlayerInsideWorld();
    if (g_stateData.loadSubState != E_LOAD_SAVES)
        Streamer().Update();
    NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
    if (scenarios)
        scenarios->CheckScenarioLoaded();
    switch (g_stateData.loadSubState)
    {
    case E_LOAD_SAVES:
        LoadSaveManagerStep();
        break;
    case E_LOAD_STREAM:
        LoadStream(dt);
        break;
    case E_LOAD_STORED_DATA:
        UpdateSaves();
        if (!IsStateSaveManagerIdle())
            break;
        g_stateData.loadSubState = g_stateData.scenarioStartRequested ? E_LOAD_SCENARIO : E_LOAD_DONE;
        PostStateGuiEvent("gui_loading_exit");
        break;
    case E_LOAD_SCENARIO:
        LoadScenarioStep();
        break;
    case E_LOAD_SCENARIO_WAIT:
        if (CGameWorld* world = CGameWorld::GetInstance())
            world->UpdateStreaming();
        if (scenarios && scenarios->IsScenarioLoaded())
            g_stateData.loadSubState = E_LOAD_DONE;
        if (!scenarios)
            g_stateData.loadSubState = E_LOAD_DONE;
        break;
    default:
        LoadDone();
        break;
    }
}

void CGameStateLoad::Exit()
{
    if (!g_stateData.loadEntered)
        return;
    g_stateData.loadEntered = false;
    if (!g_stateData.keepMuted)
        EnableRootSound(true);
    NLibrary::g_syncLoadLock = true;
    SetStateStreamingBudget(kPlayBudgetUs);
}

// --- RUN -----------------------------------------------------------------

void CGameStateRun::Enter()
{
    if (g_stateData.runEntered)
        return;
    g_stateData.runEntered = true;
    ++g_stateData.runEnterCount;
    int32_t notStarted = 0;
    g_runStartupPhase.compare_exchange_strong(notStarted, 1);
    g_stateData.periodStart = NPlatform::QueryPerformanceCounter();
    SetStateStreamingBudget(kPlayBudgetUs);
    EnableRootSound(true);
    NGameSoundLibrary::CGameMusicTervok::CreateInstance(MakeGameMusicWorld());
    if (CPlayer* player = CPlayer::GetInstance())
        player->SetControlEnabled(true);
    if (Input::CTrackIR::IsLibraryLoaded())
        Input::CTrackIR::EnterRun();
    SetInputGate(false);
    ResetInputDevices();
    g_stateData.inputGateTimer = kInputGateClosedSeconds;
    g_stateData.fadeState = 1;
    g_stateData.fadeInCountdown = kFadeInFrames;
}

void CGameStateRun::Exit()
{
    if (!g_stateData.runEntered)
        return;
    g_stateData.runEntered = false;
    NAnimationSystem::FinishSkinningPaletteJobs();
    if (CPlayer* player = CPlayer::GetInstance())
        player->SetControlEnabled(false);
    // No sampling job may still write poses while the game is away from RUN.
    if (CCharacterManager* characters = CCharacterManager::GetInstance())
        for (size_t index = 0; index < CCharacterManager::kSamplingGroupCount; ++index)
            characters->GetSamplingGroup(index).Wait();
    SetInputGate(true);
    if (Input::CTrackIR::IsLibraryLoaded())
        Input::CTrackIR::LeaveRun();
}

void CGameStateRun::LoadSettings()
{
    if (!Conc::FindJobType(Conc::MakeJobTypeKey(kAIJobName)))
        Conc::RegisterJobType(kAIJobName, &DoStateAIJob);
    g_stateData.nightLightSettings = SNightLightSettings{};
    NGraphicsEngine::SLight* record = g_stateData.nightLight.light;
    g_stateData.nightLight = SNightLight{};
    // One light for the process: a second set-up keeps the one it has.
    NGraphicsEngine::CLightManager* lights = NGraphicsEngine::CLightManager::GetInstance();
    if (!record && lights)
        record = lights->CreateListedLight(SNightLight::kLightKind);
    if (record)
        record->active = false;
    g_stateData.nightLight.light = record;
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string name = "Settings\\GameStateRun.bin";
    const std::string path = paths ? paths->GetFullPath(name) : name;
    CPropertyContainer root;
    CGameStateRunFile file;
    if (!file.Load(path, root, 2))
    {
        DebugPrintf("CGameStateRun: no \"%s\", night light defaults kept\n", name.c_str());
        return;
    }
    ReadNightLightSettings(root, g_stateData.nightLightSettings);
    DebugPrintf("CGameStateRun: night light %.1f-%.1f / %.1f-%.1f h, range %.1f\n",
                g_stateData.nightLightSettings.dawnStart, g_stateData.nightLightSettings.dawnEnd,
                g_stateData.nightLightSettings.duskStart, g_stateData.nightLightSettings.duskEnd,
                g_stateData.nightLightSettings.range);
}

void CGameStateRun::ProcessCollisions()
{
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (!physics)
        return;
    std::vector<SCollisionInfo> records;
    physics->GetCollisionListener().GatherCollisions(records);
    CObjectCollisionHandler* handler = CObjectCollisionHandler::GetInstance();
    if (!handler)
        return;
    for (const SCollisionInfo& record : records)
    {
        SPfxContact contact;
        contact.objectA = record.ownerA;
        contact.objectB = record.ownerB;
        std::copy(std::begin(record.position), std::end(record.position), contact.point);
        std::copy(std::begin(record.normal), std::end(record.normal), contact.normal);
        contact.speed = record.strength;
        contact.kindA = record.kindA;
        contact.kindB = record.kindB;
        contact.value2 = record.slideSpeed;
        contact.value4A = record.speedA;
        contact.value4B = record.speedB;
        handler->HandleCollision(contact);
    }
}

void CGameStateRun::RunAIJob()
{
    const uint32_t key = Conc::MakeJobTypeKey(kAIJobName);
    uint32_t id = Conc::kInvalidJobId;
    if (Conc::IsInitialized() && Conc::FindJobType(key))
        id = Conc::StartJob(Conc::QUEUE_MAIN_THREAD, key);
    if (id == Conc::kInvalidJobId)
    {
        DoStateAIJob(0);
        return;
    }
    // A main-thread job runs only while this thread runs the queue: keep
    // running it while waiting, so the wait cannot hang.
    while (!Conc::IsJobConfirmed(id))
        Conc::RunPendingJobs();
    Conc::WaitForJob(id, true);
}

namespace
{
// Where LOAD left the player: its feet against the terrain under them.
void ReportPlayerFeet()
{
    const CGameCharacter* character = PlayerGameCharacter();
    CMatrix4f transform;
    if (!character || !character->GetTransform(transform))
        return;
    const CVector3f feet = transform.GetTranslation();
    DebugPrintf("CGameStateRun: first frame, the player's feet at (%.2f, %.2f, %.2f), %.2f m above the terrain\n",
                feet.x, feet.y, feet.z, feet.y - GetTerrainHeight(feet));
}
} // namespace

std::span<const CGameStateRun::SStep> CGameStateRun::GetSteps() { return kRunSteps; }

int32_t CGameStateRun::GetFrameCount() { return g_stateData.runFrames; }

int32_t CGameStateRun::GetStartupPhase() { return g_runStartupPhase.load(); }

void CGameStateRun::Update()
{
    const float dt = GetStateFrameTime();
    if (g_stateData.runFrames == 0)
        ReportPlayerFeet();
    for (const SStep& step : kRunSteps)
    {
        CProfileScopeGuard scope(step.name, "RUN");
        step.run(dt);
    }
    g_runStartupPhase.store(2);
    RunModalRelease(dt);
    if (++g_stateData.runFrames == kPaletteFramesTraced)
        TracePaletteBuilds();
    // A mark in the trace that the game has been playing for a while.
    if (g_stateData.runFrames != kRunFramesTraced)
        return;
    DebugPrintf("CGameStateRun: %d frames in RUN\n", kRunFramesTraced);
    if (const CWeather* weather = RunFrameWeather())
        DebugPrintf("CWeather: %u pre-update jobs, overcast %.3f, rain %.3f, wind %.2f m/s, %u cloud particles, "
                    "%u drawn, %u vertices\n",
                    weather->GetPreUpdateJobsStarted(), double(weather->overcast), double(weather->precipitation),
                    double(weather->windSpeed), weather->GetCloudParticleCount(), weather->GetDrawCount(),
                    weather->GetVertexCount());
    if (const CCharacterManager* characters = CCharacterManager::GetInstance())
    {
        const NCharacterSystem::CCharacterUpdateGameObject& update = *characters->GetUpdateObject();
        DebugPrintf("CCharacterManager: %u frames begun, %u character updates, %zu characters, enable range "
                    "%d\n",
                    update.GetFramesBegun(), update.GetUpdateCount(), characters->GetCharacters().size(),
                    characters->GetEnableRange());
    }
}

// --- PAUSE ---------------------------------------------------------------

namespace
{
// What the last PAUSE entry paused beside the sound effects.
bool g_pauseHeldMusic = false;
} // namespace

void CGameStatePause::Enter()
{
    if (g_stateData.pauseEntered)
        return;
    g_stateData.pauseEntered = true;
    g_stateData.periodStart = NPlatform::QueryPerformanceCounter();
    // The first pause follows INIT: the devices exist now, so the settings
    // file is read again for its key map and controls to reach them.
    CSettingsManager* settings = CSettingsManager::GetInstance();
    if (settings && g_previousGameState == E_GAME_INIT)
        settings->LoadSettingsFile();
    // The file is replaced whole, so a failed write leaves the old one.
    if (settings && !g_stateData.settingsSavedOnce)
    {
        g_stateData.settingsSavedOnce = true;
        if (!settings->WriteSettingsFile())
            DebugPrintf("CGameStatePause: settings not saved, the previous file stays\n");
    }
    // The inventory pauses the game with the music and voice-overs playing.
    g_pauseHeldMusic = g_bPauseSoundsOnPause;
    if (g_pauseHeldMusic)
    {
        NSoundLibrary::PauseMusicGroup();
        NSoundLibrary::PauseVoiceOverGroup();
    }
    NSoundLibrary::PauseSfxGroup();
    PlayScreenEffect(g_stateData.pauseEffect, kPauseEffectUid, "CGameStatePause");
}

void CGameStatePause::Update()
{
    PacePauseFrame();
    Streamer().Update();
    StartUiUpdate(GetStateFrameTime());
    StartUiRender();
    UpdateOnline(GetStateFrameTime());
    UpdateSaves();
    if (CItemManager* items = CItemManager::GetInstance())
        items->ProcessQueue();
    UpdateEffects(GetStateFrameTime());
    UpdateSound(GetStateFrameTime());
    UpdateStatusBlockForState();
    FinishUiRender();
    UpdateUiBridge();
}

void CGameStatePause::Exit()
{
    if (!g_stateData.pauseEntered)
        return;
    g_stateData.pauseEntered = false;
    if (g_pauseHeldMusic)
    {
        NSoundLibrary::ResumeMusicGroup();
        NSoundLibrary::ResumeVoiceOverGroup();
    }
    NSoundLibrary::ResumeSfxGroup();
    g_pauseHeldMusic = false;
    g_bPauseSoundsOnPause = true;
    EndScreenEffect(g_stateData.pauseEffect);
}

// --- PDA -----------------------------------------------------------------

void CGameStatePda::Enter()
{
    if (g_stateData.pdaEntered)
        return;
    g_stateData.pdaEntered = true;
    PlayScreenEffect(g_stateData.pdaEffect, kPdaEffectUid, "CGameStatePda");
    NSoundLibrary::PauseVoiceOverGroup();
}

void CGameStatePda::Update()
{
    CGameStatePause::Update();
    if (CGameWorld* world = CGameWorld::GetInstance())
        world->UpdateStreaming();
    CGameStateRun::RunAIJob();
    UpdateStatusBlockForState();
}

void CGameStatePda::Exit()
{
    if (!g_stateData.pdaEntered)
        return;
    g_stateData.pdaEntered = false;
    EndScreenEffect(g_stateData.pdaEffect);
    NSoundLibrary::ResumeVoiceOverGroup();
}

void AddGameStates(SGameFlow& flow, int32_t (*buildVersion)())
{
    SetStatusBlockBuildSource(buildVersion);
    flow.states[E_GAME_INIT] = {&CGameStateInit::Enter, &CGameStateInit::Update, &CGameStateInit::Exit,
                                &CGameStateInit::IsBusy};
    flow.states[E_GAME_LOAD] = {&CGameStateLoad::Enter, &CGameStateLoad::Update, &CGameStateLoad::Exit};
    flow.states[E_GAME_RUN] = {&CGameStateRun::Enter, &CGameStateRun::Update, &CGameStateRun::Exit};
    flow.states[E_GAME_PAUSE] = {&CGameStatePause::Enter, &CGameStatePause::Update, &CGameStatePause::Exit};
    flow.states[E_GAME_PDA] = {&CGameStatePda::Enter, &CGameStatePda::Update, &CGameStatePda::Exit};
}
