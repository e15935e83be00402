// Every way the framework reaches the layers above it is installed here, at
// the top, where all are linked:
//   - the registry's system tables, project nodes and wiring steps
//     (CGameSystemManager's constructor, InstallSystemTable);
//   - the game flow's state bodies and frame hooks, and the attract mode's
//     host (CGame's constructor, InstallGameFlow);
//   - the collision handler's object operations (CreateInstance, in the
//     post-initialisation);
//   - the save manager's world (its constructor, through the table);
//   - the settings manager's targets (InstallSettingsTargets);
//   - the sound core's realisation and the reader of event senders (the
//     sound system's constructor, through the table).
// The resource world and location content (containers, locations, load
// requests) are handed to those objects' constructors by their owners in the
// game.
#include "Main/AttractModeHost.h"
#include "Main/Main.h"
#include "Main/QuilmClientHost.h"
#include "Main/SettingsTargets.h"

#include "Base/BuildVersion.h"
#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Designer/FMODdesigner_SoundSystem.h"
#include "Game/AI/AIPatchResource.h"
#include "Game/AI/AISystemXk3.h"
#include "Game/AI/AITeam.h"
#include "Game/AI/SpawnSystem.h"
#include "Game/AnimalBehaviour/AnimalBodyMaker.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureManager.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Animation/AnimatedSkeletonManager.h"
#include "Game/Animation/AnimationInstanceManager.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSetManager.h"
#include "Game/Animation/ConstraintFactory.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Animation/TrackEvents.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/ContextActionFactory.h"
#include "Game/Character/SmartObjects/AIActionPrototypeHandler.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Effects/MotionBlur.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/ItemSettingsResource.h"
#include "Game/Flow/GameStates.h"
#include "Game/Gui/GuiSystem.h"
#include "Game/Gui/VireoGui.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/World/Cutscene/Cutscene.h"
#include "Game/World/FactionHandler.h"
#include "Game/World/GameWorld.h"
#include "Game/World/Physics/PhysicsCollisionOperations.h"
#include "Game/World/RuleSystem/RuleSystem.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "Game/World/TargetSystem.h"
#include "GameSystem/AppSystemCreator.h"
#include "GameSystem/CommandLineOptions.h"
#include "GameSystem/Game.h"
#include "GameSystem/GameSystemManager.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Input/StorageDeviceManager.h"
#include "GameSystem/Project.h"
#include "GameSystem/Resources/ExportedEntityManager.h"
#include "GameSystem/Saves/SaveManager.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "GameSystem/Text/LocalizedTextResource.h"
#include "GameSystem/Text/Locator.h"
#include "GameSystem/World/AreaSetsManager.h"
#include "GameSystem/World/ObjectCollisionHandler.h"
#include "GameSystem/World/WorldTime.h"
#include "Graphics/CameraManager.h"
#include "Graphics/Font.h"
#include "Graphics/LightManager.h"
#include "Graphics/Model.h"
#include "Graphics/ModelBatch.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/ModelManager.h"
#include "Graphics/PDManager.h"
#include "Graphics/PaletteManager.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/SkinnedMergeModel.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "Gui/QZGui.h"
#include "Main/SystemWiring.h"
#include "Online/QuilmClient.h"
#include "Physics/PfxInstanceResource.h"
#include "Physics/PhysicsSystem.h"
#include "SoundLibrary/SoundSystem.h"
#include "System/CloudShadowManager.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/RoadManager.h"

#include <memory>

namespace
{
template <class T, class TSingle = T> void Register(IGameSystemManager& manager, const char* name)
{
    manager.RegisterSystem(name, std::make_unique<CAppSystemCreator<T, TSingle>>());
}

// A system whose constructor takes its upward seams.
template <class T, class TSingle = T, class TMake>
void RegisterMade(IGameSystemManager& manager, const char* name, TMake make)
{
    manager.RegisterSystem(name, std::make_unique<CAppSystemCreator<T, TSingle>>(std::move(make)));
}

// What the save manager writes and reads of the world beyond the framework's
// own records.
ISaveWorld* GetSaveWorld() { return &GameWorldSaves(); }

// The sound core's realisation over our sound layer.
NSoundLibrary::SoundCoreFactory GetSoundCoreFactory()
{
    return &NSoundLibrary::CreateFMODdesignerSoundSystem;
}

// The sender of the events that character sounds hear: animation track events
// and the weapons' sound events both send a track event record, whose owner
// is the character's base.
const void* ReadSoundEventSender(const void* eventData)
{
    return static_cast<const NAnimationSystem::STrackEventRecord*>(eventData)->owner;
}

// The game objects' collision operations: those of the world's physics objects.
CObjectCollisionHandler::SObjectOperations GetCollisionOperations()
{
    return GetPhysicsObjectCollisionOperations();
}

// The AI system's creator also answers the smart-object actions' prototype
// queries while its system exists.
class CAISystemCreator final : public CAppSystemCreator<CAISystemXk3, NVumAI::CAISystem>,
                               public CAIActionPrototypeHandler
{
public:
    IAppSystem* Create() override
    {
        IAppSystem* system = CAppSystemCreator::Create();
        if (system)
            CAIActionPrototypeHandler::SetInstance(this);
        return system;
    }
    void Destroy(IAppSystem* system) override
    {
        CAIActionPrototypeHandler::SetInstance(nullptr);
        CAppSystemCreator::Destroy(system);
    }
};

void RegisterCoreTable(IGameSystemManager& m)
{
    Register<NGraphicsEngine::CGraphicsEnginePC_D3D, NGraphicsEngine::IGraphicsEngine>(m, "CGraphicsEngine");
    Register<NGraphicsEngine::CCameraManager>(m, "CCameraManager");
    Register<NGraphicsEngine::CTextureManager>(m, "CTextureManager");
    Register<NGraphicsEngine::CRenderBlockFactory>(m, "CRenderBlockFactory");
    Register<NGraphicsEngine::CRenderEngine, NGraphicsEngine::IRenderEngine>(m, "CRenderEngine");
    Register<Base::CClock>(m, "CClock");
    Register<CPhysicsSystem>(m, "CPhysicsSystem");
    Register<NGraphicsEngine::CLightManager>(m, "CLightManager");
    Register<NModelSystem::CModelManager>(m, "CModelManager");
    RegisterMade<CModelInstanceManager>(m, "CModelInstanceManager", [] {
        return std::make_unique<CModelInstanceManager>([](const CVector3f& point) {
            const CLandscapeManager* landscape = CLandscapeManager::GetInstance();
            return landscape ? landscape->GetZoneValueAt(point) : 0.0f;
        });
    });
    Register<CGameWorld>(m, "CGameWorld");
    Register<CQZGui>(m, "CQZGui");
    // "/start": an unattended run goes past the main menu as a player would.
    RegisterMade<CVireoGui>(m, "CVireoGui", [] {
        return std::make_unique<CVireoGui>(CVireoGui::UiEventSink{}, CCommandLine().HasOption("start"));
    });
    Register<CGuiSystem>(m, "CGuiSystem");
    // Core systems initialise without their node, and INIT connects before
    // the game systems: the client's settings come with its creation.
    RegisterMade<CQuilmClient>(m, "CQuilmClient", [] {
        const CProjectManager* projects = CProjectManager::GetInstance();
        const CProject* project = projects ? projects->GetCurrentProject().get() : nullptr;
        SSystemNode node;
        const bool found =
            project && CProject::FindSystemNode(&project->GetSystemList(), "CQuilmClient", node);
        return std::make_unique<CQuilmClient>(&GetQuilmClientHost(), g_connectText, GetBuildVersion(),
                                              found ? node.params : nullptr);
    });
}

void RegisterGameTable(IGameSystemManager& m)
{
    Register<NAnimationSystem::CConstraintFactory>(m, "CConstraintFactory");
    Register<NCharacterSystem::CContextActionFactory>(m, "CContextActionFactory");
    Register<Input::CInputDeviceManager>(m, "CInputDeviceManager");
    RegisterMade<NSoundLibrary::CSoundSystem>(m, "CSoundSystem", [] {
        return std::make_unique<NSoundLibrary::CSoundSystem>(GetSoundCoreFactory(), &ReadSoundEventSender);
    });
    Register<CWorldTime>(m, "CWorldTime");
    Register<CLandscapeManager>(m, "CLandscapeManager");
    Register<CLocator>(m, "CLocator");
    // Team agents of the animal kinds get animal bodies.
    RegisterMade<CSpawnSystem>(m, "CSpawnSystem",
                               [] { return std::make_unique<CSpawnSystem>(&GetGameAnimalBodyMaker()); });
    Register<CItemManager>(m, "CItemManager");
    Register<NModelSystem::CPaletteManager>(m, "CPaletteManager");
    Register<NParticleSystem::CParticleManager>(m, "CParticleManager");
    Register<NAnimationSystem::IAnimationManager>(m, "IAnimationManager");
    Register<NAnimation::CAnimatedSkeletonManager>(m, "CAnimatedSkeletonManager");
    Register<NAnimationSystem::CAnimationSetManager>(m, "CAnimationSetManager");
    Register<NAnimation::CAnimationInstanceManager>(m, "CAnimationInstanceManager");
    m.RegisterSystem("CAISystem", std::make_unique<CAISystemCreator>());
    Register<NPaperDoll::CPDManager>(m, "CPDManager");
    Register<CCharacterManager>(m, "CCharacterManager");
    Register<CCameraControlManager>(m, "CCameraControlManager");
    Register<CAmmunitionManager>(m, "CAmmunitionManager");
    Register<CExportedEntityManager>(m, "CExportedEntityManager");
    Register<CTargetSystem>(m, "CTargetSystem");
    Register<CRoadManager>(m, "CRoadManager");
    Register<CMotionBlur>(m, "CMotionBlur");
    Register<CCloudShadowManager>(m, "CCloudShadowManager");
    Register<Input::CStorageDeviceManager>(m, "CStorageDeviceManager");
    Register<CAreaSetsManager, IAreaSetsManagerInterface>(m, "CAreaSetsManager");
    Register<CEffectSystem>(m, "CEffectSystem");
    Register<NRuleSystem::CRuleSystem>(m, "CRuleSystem");
    Register<CFactionHandler>(m, "CFactionHandler");
    RegisterMade<CSaveManager>(m, "CSaveManager",
                               [] { return std::make_unique<CSaveManager>(GetSaveWorld()); });
    Register<CCreatureManager>(m, "CCreatureManager");
    Register<NScenario::CScenarioManager>(m, "CScenarioManager");
    Register<CAnimalPopulationManager>(m, "CAnimalPopulationManager");
}

void ConnectGameSystemsTogether()
{
    ConnectGameSystemsSteps();
    if (const IGameSystemManager* manager = CSingle<IGameSystemManager>::GetInstance())
        DebugPrintf("CGameSystemManager: %zu systems created\n",
                    static_cast<const CGameSystemManager*>(manager)->GetCreated().size());
}

void FinishPostInitialization() { FinishPostInitializationSteps(GetCollisionOperations()); }

void UpdateGraphics()
{
    if (auto* engine = NGraphicsEngine::CGraphicsEnginePC_D3D::GetInstance())
        engine->Update();
}

// The UI runtime's frame belongs to the game states, in each state's order;
// the end of the frame keeps only the engine GUI.
void UpdateGui()
{
    if (CGuiSystem* gui = CGuiSystem::GetInstance())
        gui->Update();
}

bool GuiHasRootWindow()
{
    const CGuiSystem* gui = CGuiSystem::GetInstance();
    return gui && gui->HasRootWindow();
}

void SetRenderScene(bool render)
{
    if (auto* engine = NGraphicsEngine::CGraphicsEnginePC_D3D::GetInstance())
        engine->SetRenderScene(render);
}

void EndGraphicsFrame()
{
    // The frame draws the palettes its characters queued: their jobs are done
    // before it is handed over.
    NAnimationSystem::FinishSkinningPaletteJobs();
    if (auto* engine = NGraphicsEngine::CGraphicsEnginePC_D3D::GetInstance())
        engine->EndFrame();
}

void ShutdownOnline()
{
    if (CQuilmClient* client = CQuilmClient::GetInstance())
        client->EndSession();
}

} // namespace

CGameSystemManager::SHooks InstallSystemTable()
{
    NAnimationSystem::DeclareAnimationResources();
    CQZGui::DeclareResources();
    NGraphicsEngine::DeclareTextureResources();
    NModelSystem::DeclareModelResources();
    NGraphicsEngine::DeclareSkinnedMergeModelResources();
    DeclareModelBatchResources();
    NGraphicsEngine::DeclareFontResources();
    DeclarePhysicsResources();
    DeclareAITeamResources();
    DeclareAnimalBehaviourResources();
    DeclareItemResources();
    NPaperDoll::DeclarePaperDollResources();
    NCutscene::DeclareCutsceneResources();
    DeclareLocalizedTextResources();
    CGameSystemManager::SHooks hooks;
    hooks.coreTable = &RegisterCoreTable;
    hooks.gameTable = &RegisterGameTable;
    hooks.nodeFinder = &CProject::FindSystemNode;
    hooks.wiring.startAIMemory = &StartAIMemory;
    hooks.wiring.connectGuiScripting = &ConnectGuiScripting;
    hooks.wiring.setUpPostEffects = &LoadPostEffectsSettings;
    hooks.wiring.connectGameSystems = &ConnectGameSystemsTogether;
    hooks.wiring.finishPostInitialization = &FinishPostInitialization;
    return hooks;
}

SGameFlow InstallGameFlow()
{
    SGameFlow flow;
    AddGameStates(flow, [] { return int32_t(GetBuildVersion()); });
    flow.services.graphicsUpdate = &UpdateGraphics;
    flow.services.guiUpdate = &UpdateGui;
    flow.services.setRenderScene = &SetRenderScene;
    flow.services.graphicsEndFrame = &EndGraphicsFrame;
    flow.services.shutdownOnline = &ShutdownOnline;
    flow.services.guiHasRootWindow = &GuiHasRootWindow;
    flow.attractModeHost = &GetAttractModeHost();
    return flow;
}

void InstallSettingsTargets(CSettingsManager& settings) { settings.SetTargets(&GetSettingsTargets()); }
