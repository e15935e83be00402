#include "Main/SystemWiring.h"

#include "AI/AIMemory.h"
#include "Base/Clock.h"
#include "Base/Conc.h"
#include "Base/Debug.h"
#include "Base/Slicer.h"
#include "Game/AI/AISystemXk3.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/PopulationServices.h"
#include "Game/Animation/PoseProducer.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Game/Character/ContextActionFactory.h"
#include "Game/Character/SmartObjects/SmartObjectAction.h"
#include "Game/Effects/DecalManager.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/ItemReporter.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/Flow/GameStates.h"
#include "Game/Gui/GuiCallback.h"
#include "Game/Gui/GuiSystem.h"
#include "Game/Player/Player.h"
#include "Game/World/AreaSetLocationService.h"
#include "Game/World/GameWorld.h"
#include "Game/WorldObjects/ContextActions.h"
#include "GameSystem/GameSystemManager.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Saves/SaveManager.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "GameSystem/World/AreaSetsManager.h"
#include "GameSystem/World/ObjectCollisionHandler.h"
#include "Graphics/ChildObjectKeys.h"
#include "Graphics/RenderEngine.h"
#include "Graphics/TextureManager.h"
#include "Main/Main.h"
#include "Main/PhysicsViewHooks.h"
#include "Main/QuilmClientHost.h"
#include "Main/SettingsTargets.h"
#include "Physics/PhysicsSystem.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/RoadManager.h"
#include "System/Landscape/RoadMeshManager.h"
#include "System/Landscape/TerrainPatch.h"
#include "System/Weather.h"

#include <memory>

const char kSkinningPaletteJob[] = "MakeSkinningPalette";
const char kScaledSkinningPaletteJob[] = "MakeScaledSkinningPalette";
const char kAIJob[] = "do_ai_job";

namespace
{
// --- Connecting the game systems -----------------------------------------

// The RUN state's AI job type and its night light.
void LoadRunStateSettings() { CGameStateRun::LoadSettings(); }

void ApplyQualitySettings()
{
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    if (!settings)
        return;
    if (auto* textures = NGraphicsEngine::CTextureManager::GetInstance())
        textures->SetMipLevelSkip(2 - settings->GetSetting(CSettingsManager::E_SETTING_TEXTURE_QUALITY));
    CTerrainPatch::UpdateDetailLevel();
    if (CLandscapeManager* landscape = CLandscapeManager::GetInstance())
        landscape->SetSceneComplexity(settings->GetSetting(CSettingsManager::E_SETTING_SCENE_COMPLEXITY));
}

void CreateInputDevices()
{
    Input::CInputDeviceManager* input = Input::CInputDeviceManager::GetInstance();
    if (!input)
        return;
    ConfigureHeadTracker();
    input->CreateDevices();
}

// The game's decorations of roads: it makes no object for them, so their
// records and lights exist and the lights stay off.
class CRoadDecorationCreator final : public IDecoratorCreator
{
public:
    std::shared_ptr<IRoadDecoration> Create(const CPropertyContainer&, const CMatrix4f&) override { return {}; }
};

void InstallRoadDecorationCreator()
{
    if (CRoadManager* roads = CRoadManager::GetInstance())
        roads->GetMeshManager().SetDecorationCreator(std::make_unique<CRoadDecorationCreator>());
}

// The keys of the child objects ("_child_objects"), built before any job
// thread reads objects.
void SetUpPaperDollChildNaming() { NPaperDoll::BuildChildObjectKeys(); }

// The area sets' locations are the game world's, from before the manager
// loads its general set.
void InstallAreaSetLocations()
{
    static std::unique_ptr<CGameWorldAreaSetLocations> service;
    CGameWorld* world = CGameWorld::GetInstance();
    auto* areaSets = dynamic_cast<CAreaSetsManager*>(CSingle<IAreaSetsManagerInterface>::GetInstance());
    if (!world || !areaSets)
        return;
    service = std::make_unique<CGameWorldAreaSetLocations>(world->GetLocationStreaming());
    areaSets->SetLocationService(service.get());
}

// The game world's records once it exists (the save manager may be made
// before it), else the framework's own.
class CGameWorldSaves final : public ISaveWorld
{
public:
    void SaveGlobalState(CSaveContainer& container) override { World().SaveGlobalState(container); }
    void LoadGlobalState(CSaveContainer& container) override { World().LoadGlobalState(container); }
    void SaveExtraState(CSaveContainer& container) override { World().SaveExtraState(container); }
    void LoadExtraState(CSaveContainer& container) override { World().LoadExtraState(container); }
    void SaveObjectStates(CSaveContainer& container) override { World().SaveObjectStates(container); }
    void LoadObjectStates(CSaveContainer& container) override { World().LoadObjectStates(container); }
    void SaveGlobalObjects(CSaveContainer& container) override { World().SaveGlobalObjects(container); }
    bool GetPlayerHealth(float& health) override { return World().GetPlayerHealth(health); }
    bool SetPlayerTransform(const float (&matrix)[16]) override { return World().SetPlayerTransform(matrix); }
    bool IsInLoadState() const override { return World().IsInLoadState(); }

private:
    static ISaveWorld& World()
    {
        static ISaveWorld framework;
        if (CGameWorld* world = CGameWorld::GetInstance())
            return *world;
        return framework;
    }
};

// --- After the second initialisation --------------------------------------

// The animation system's palette builders read its request queues.
void RegisterSkinningPaletteJobs()
{
    if (!Conc::FindJobType(Conc::MakeJobTypeKey(kSkinningPaletteJob)))
        Conc::RegisterJobType(kSkinningPaletteJob, &NAnimationSystem::MakeSkinningPaletteJob);
    if (!Conc::FindJobType(Conc::MakeJobTypeKey(kScaledSkinningPaletteJob)))
        Conc::RegisterJobType(kScaledSkinningPaletteJob, &NAnimationSystem::MakeScaledSkinningPaletteJob);
}

// The weather's pre-update and vertex jobs; the precipitation's update job
// waits for the precipitation.
void RegisterWeatherJobs() { CWeather::RegisterJobs(); }

// The landscape runs its per-frame work once the game systems are up.
void MarkLandscapeReady()
{
    if (CLandscapeManager* landscape = CLandscapeManager::GetInstance())
        landscape->SetSystemsRunning(true);
}

// Waits for the model instances and the ambient creatures: the two values
// the creatures read from the model instance manager.
void ShareModelInstanceValues() {}

// The registry's own two closing operations, which have nothing to do.
void RunRegistryClosingOperations() {}

// The player definition, then the ragdoll pool.
void LoadCharacterDefinitions()
{
    CCharacterManager* characters = CCharacterManager::GetInstance();
    if (!characters)
        return;
    characters->LoadPlayerDefinition();
    characters->LoadRagdollPool();
}

void CreateSlicer()
{
    static std::unique_ptr<CSlicer> slicer;
    if (CSlicer::GetInstance())
        return;
    slicer = std::make_unique<CSlicer>();
    CSlicer::SetInstance(slicer.get());
    DebugPrintf("CSlicer: created\n");
}

// The engine GUI's late set-up: its key map, once the input devices exist.
void FinishGuiSetUp()
{
    if (CGuiSystem* gui = CGuiSystem::GetInstance())
        gui->CreateInputMap();
}

void ApplyAllSettings()
{
    if (CSettingsManager* settings = CSettingsManager::GetInstance())
        settings->ApplySettings(true);
}

// Waits for the character system and the sound library: the character
// manager shared with two world-object operations, and the sound library's
// diagnostic callbacks.
void ShareCharacterManagerAndSoundDiagnostics() {}

// The character manager's object on the world's update list.
void AddCharacterObjectToWorldUpdates()
{
    CCharacterManager* characters = CCharacterManager::GetInstance();
    CGameWorld* world = CGameWorld::GetInstance();
    if (characters && world)
        world->AddToUpdateList(characters->GetUpdateObject());
}

// The player's inventory: until the player has a character it carries the
// items itself. Its GPS device comes from the settings; the item manager
// fills the other slots, and the world updates it every frame.
void CreatePlayerInventory()
{
    static std::shared_ptr<CInventory> inventory;
    CItemManager* items = CItemManager::GetInstance();
    if (inventory || !items)
        return;
    // Uses and slot changes of the owned items go to the online service.
    static CQuilmItemReporter reporter;
    items->SetReporter(&reporter);
    inventory = std::make_shared<CInventory>();
    inventory->SetSelfPointer(inventory);
    inventory->PostLoad();
    items->SetInventory(inventory.get());
    if (CGameWorld* world = CGameWorld::GetInstance())
        world->AddToUpdateList(inventory);
    if (CPlayer* player = CPlayer::GetInstance())
        player->TakeOverCarriedInventory();
    const CTervokMate* mate = inventory->GetTervokMate();
    DebugPrintf(
        "CInventory: the player's inventory, GPS device in slot 0 (range %.0f m)%s, current slot %d\n",
        mate ? double(mate->GetRange()) : 0.0, mate && mate->IsEquipped() ? " equipped" : "",
        inventory->GetCurrentSlot());
}

// The floating origin follows the active camera, and the physics debugger
// draws through the render engine's primitive renderer.
void InstallPhysicsDebugDrawer()
{
    if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
        InstallPhysicsViewHooks(*physics);
}

void CreateObjectCollisionHandler(const CObjectCollisionHandler::SObjectOperations& operations)
{
    CObjectCollisionHandler::CreateInstance(operations);
}
} // namespace

namespace
{
bool g_aiMemoryStarted = false;
} // namespace

void LoadPostEffectsSettings()
{
    NGraphicsEngine::CRenderEngine* engine = NGraphicsEngine::CRenderEngine::GetInstance();
    if (NGraphicsEngine::CPostEffectsManager* effects = engine ? engine->GetPostEffectsManager() : nullptr)
        effects->LoadSettings("post_effects");
}

void StartAIMemory()
{
    if (g_aiMemoryStarted)
        return;
    NVumAI::MemStartup();
    g_aiMemoryStarted = true;
}

void ConnectGuiScripting()
{
    static CGuiCallback callback;
    if (CQZGui* ui = CQZGui::GetInstance())
        ui->SetGuiCallback(&callback);
}

void StopAIMemory()
{
    if (!g_aiMemoryStarted)
        return;
    NVumAI::MemShutdown();
    g_aiMemoryStarted = false;
}

ISaveWorld& GameWorldSaves()
{
    static CGameWorldSaves saves;
    return saves;
}

// The ammunition manager owns the world's decals; the clue table places its
// marks through them. Decals start as the ammunition option stands; the
// settings' apply step switches them later.
void ShareDecalManager()
{
    CAmmunitionManager* ammunition = CAmmunitionManager::GetInstance();
    CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance();
    if (!ammunition || !population)
        return;
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    ammunition->GetDecalManager().SetEnabled(
        !settings || settings->GetSetting(CSettingsManager::E_SETTING_AMMUNITION) != 0);
    population->SetDecalManager(&ammunition->GetDecalManager());
}

// The online service names an animal's coat by the texture its paper doll
// wears.
void InstallAnimalTextureLookup()
{
    if (CAnimalPopulationManager* population = CAnimalPopulationManager::GetInstance())
        population->SetTextureLookup(GameAnimalTexture);
}

void ConnectGameSystemsSteps()
{
    LoadRunStateSettings();
    ApplyQualitySettings();
    CreateInputDevices();
    InstallRoadDecorationCreator();
    SetUpPaperDollChildNaming();
    InstallAreaSetLocations();
}

void FinishPostInitializationSteps(const CObjectCollisionHandler::SObjectOperations& collisionOperations)
{
    RegisterSkinningPaletteJobs();
    RegisterWeatherJobs();
    CMain::DropEmptyArchiveSystem();
    MarkLandscapeReady();
    ShareModelInstanceValues();
    RunRegistryClosingOperations();
    RegisterContextActionCreators();
    LoadCharacterDefinitions();
    CreateSlicer();
    FinishGuiSetUp();
    ApplyAllSettings();
    ShareCharacterManagerAndSoundDiagnostics();
    AddCharacterObjectToWorldUpdates();
    CreatePlayerInventory();
    ShareDecalManager();
    InstallAnimalTextureLookup();
    InstallPhysicsDebugDrawer();
    CreateObjectCollisionHandler(collisionOperations);
}
