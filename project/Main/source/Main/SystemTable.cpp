// The system table: which class each registration creates. It names classes
// of every subsystem, so it lives here at the top, where all are linked.
#include "Main/Main.h"

#include "AI/AISystemXk3.h"
#include "AI/SpawnSystem.h"
#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureManager.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Animation/AnimatedSkeletonManager.h"
#include "Game/Animation/AnimationInstanceManager.h"
#include "Game/Animation/AnimationManager.h"
#include "Game/Animation/AnimationSetManager.h"
#include "Game/Animation/ConstraintFactory.h"
#include "Game/Camera/CameraControlManager.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/ContextActionFactory.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Effects/MotionBlur.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Gui/GuiSystem.h"
#include "Game/Gui/VireoGui.h"
#include "Game/ParticleSystem/ParticleManager.h"
#include "Game/Player/TargetSystem.h"
#include "Game/World/FactionHandler.h"
#include "Game/World/GameWorld.h"
#include "Game/World/RuleSystem/RuleSystem.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "GameSystem/AppSystemCreator.h"
#include "GameSystem/AreaSetsManager.h"
#include "GameSystem/ExportedEntityManager.h"
#include "GameSystem/Game.h"
#include "GameSystem/GameSystemManager.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Input/StorageDeviceManager.h"
#include "GameSystem/Locator.h"
#include "GameSystem/ObjectCollisionHandler.h"
#include "GameSystem/SaveManager.h"
#include "GameSystem/SettingsManager.h"
#include "GameSystem/WorldTime.h"
#include "Graphics/CameraManager.h"
#include "Main/SettingsTargets.h"
#include "Graphics/LightManager.h"
#include "Graphics/ModelInstanceManager.h"
#include "Graphics/ModelManager.h"
#include "Graphics/PDManager.h"
#include "Graphics/PaletteManager.h"
#include "Graphics/RenderBlockFactory.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/TextureManager.h"
#include "Graphics/Win32/GraphicsEngine_Win32.h"
#include "Gui/QZGui.h"
#include "Online/QuilmClient.h"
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

void RegisterCoreTable(IGameSystemManager& m)
{
    Register<NGraphicsEngine::CGraphicsEnginePC_D3D, NGraphicsEngine::IGraphicsEngine>(m, "CGraphicsEngine");
    Register<NGraphicsEngine::CCameraManager>(m, "CCameraManager");
    Register<NGraphicsEngine::CTextureManager>(m, "CTextureManager");
    Register<NGraphicsEngine::CRenderBlockFactory>(m, "CRenderBlockFactory");
    Register<NGraphicsEngine::CRenderEngine>(m, "CRenderEngine");
    Register<Base::CClock>(m, "CClock");
    Register<CPhysicsSystem>(m, "CPhysicsSystem");
    Register<NGraphicsEngine::CLightManager>(m, "CLightManager");
    Register<NModelSystem::CModelManager>(m, "CModelManager");
    Register<CModelInstanceManager>(m, "CModelInstanceManager");
    Register<CGameWorld>(m, "CGameWorld");
    Register<CQZGui>(m, "CQZGui");
    Register<CVireoGui>(m, "CVireoGui");
    Register<CGuiSystem>(m, "CGuiSystem");
    Register<CQuilmClient>(m, "CQuilmClient");
}

void RegisterGameTable(IGameSystemManager& m)
{
    Register<NAnimationSystem::CConstraintFactory>(m, "CConstraintFactory");
    Register<NCharacterSystem::CContextActionFactory>(m, "CContextActionFactory");
    Register<Input::CInputDeviceManager>(m, "CInputDeviceManager");
    Register<NSoundLibrary::CSoundSystem>(m, "CSoundSystem");
    Register<CWorldTime>(m, "CWorldTime");
    Register<CLandscapeManager>(m, "CLandscapeManager");
    Register<CLocator>(m, "CLocator");
    Register<CSpawnSystem>(m, "CSpawnSystem");
    Register<CItemManager>(m, "CItemManager");
    Register<NModelSystem::CPaletteManager>(m, "CPaletteManager");
    Register<NParticleSystem::CParticleManager>(m, "CParticleManager");
    Register<NAnimationSystem::IAnimationManager>(m, "IAnimationManager");
    Register<NAnimation::CAnimatedSkeletonManager>(m, "CAnimatedSkeletonManager");
    Register<NAnimationSystem::CAnimationSetManager>(m, "CAnimationSetManager");
    Register<NAnimation::CAnimationInstanceManager>(m, "CAnimationInstanceManager");
    Register<CAISystemXk3, NVumAI::CAISystem>(m, "CAISystem");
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
    Register<CSaveManager>(m, "CSaveManager");
    Register<CCreatureManager>(m, "CCreatureManager");
    Register<NScenario::CScenarioManager>(m, "CScenarioManager");
    Register<CAnimalPopulationManager>(m, "CAnimalPopulationManager");
}

void ConnectGameSystemsTogether()
{
    if (const CSettingsManager* settings = CSettingsManager::GetInstance())
    {
        if (auto* textures = NGraphicsEngine::CTextureManager::GetInstance())
            textures->SetMipLevelSkip(2 - settings->GetSetting(CSettingsManager::E_SETTING_TEXTURE_QUALITY));
        if (CLandscapeManager* landscape = CLandscapeManager::GetInstance())
            landscape->SetSceneComplexity(settings->GetSetting(CSettingsManager::E_SETTING_SCENE_COMPLEXITY));
    }
    if (Input::CInputDeviceManager* input = Input::CInputDeviceManager::GetInstance())
    {
        ConfigureHeadTracker();
        input->CreateDevices();
    }
    if (const IGameSystemManager* manager = CSingle<IGameSystemManager>::GetInstance())
        DebugPrintf("CGameSystemManager: %zu systems created\n",
                    static_cast<const CGameSystemManager*>(manager)->GetCreated().size());
}

void FinishPostInitialization()
{
    if (CSettingsManager* settings = CSettingsManager::GetInstance())
        settings->ApplySettings(true);
    CObjectCollisionHandler::CreateInstance();
}

void UpdateGraphics()
{
    if (auto* engine = NGraphicsEngine::CGraphicsEnginePC_D3D::GetInstance())
        engine->Update();
}

void UpdateGui()
{
    if (CGuiSystem* gui = CGuiSystem::GetInstance())
        gui->Update();
}

void SetRenderScene(bool render)
{
    if (auto* engine = NGraphicsEngine::CGraphicsEnginePC_D3D::GetInstance())
        engine->SetRenderScene(render);
}

void EndGraphicsFrame()
{
    if (auto* engine = NGraphicsEngine::CGraphicsEnginePC_D3D::GetInstance())
        engine->EndFrame();
}

void ShutdownOnline()
{
    CQuilmClient* client = CQuilmClient::GetInstance();
    if (client && client->GetConnectionState() == CQuilmClient::E_CONNECTED)
        client->Disconnect();
}
} // namespace

void InstallSystemTable()
{
    CGameSystemManager::SetSystemTables(&RegisterCoreTable, &RegisterGameTable);
    CGameSystemManager::SWiring wiring;
    wiring.connectGameSystems = &ConnectGameSystemsTogether;
    wiring.finishPostInitialization = &FinishPostInitialization;
    CGameSystemManager::SetWiring(wiring);
}

void InstallGameServices()
{
    SGameServices services;
    services.graphicsUpdate = &UpdateGraphics;
    services.guiUpdate = &UpdateGui;
    services.setRenderScene = &SetRenderScene;
    services.graphicsEndFrame = &EndGraphicsFrame;
    services.shutdownOnline = &ShutdownOnline;
    CGame::SetServices(services);
}
