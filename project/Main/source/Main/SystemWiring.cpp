#include "Main/SystemWiring.h"

#include "Base/Conc.h"
#include "Base/Debug.h"
#include "Base/Slicer.h"
#include "Game/World/GameWorld.h"
#include "GameSystem/GameSystemManager.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/ObjectCollisionHandler.h"
#include "GameSystem/SaveManager.h"
#include "GameSystem/SettingsManager.h"
#include "Graphics/SkinningPalette.h"
#include "Graphics/TextureManager.h"
#include "Main/Main.h"
#include "Main/SettingsTargets.h"
#include "System/Landscape/LandscapeManager.h"

#include <memory>

const char kSkinningPaletteJob[] = "MakeSkinningPalette";
const char kScaledSkinningPaletteJob[] = "MakeScaledSkinningPalette";

namespace
{
// --- Connecting the game systems -----------------------------------------

// Waits for the game world's RUN state: its settings and its AI job type.
void LoadRunStateSettings() {}

void ApplyQualitySettings()
{
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    if (!settings)
        return;
    if (auto* textures = NGraphicsEngine::CTextureManager::GetInstance())
        textures->SetMipLevelSkip(2 - settings->GetSetting(CSettingsManager::E_SETTING_TEXTURE_QUALITY));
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

// Waits for the landscape's roads: the road manager's decoration creator.
void InstallRoadDecorationCreator() {}

// Waits for the paper-doll system: the naming of its child objects
// ("_child_objects").
void SetUpPaperDollChildNaming() {}

void HandWorldToSaves()
{
    CSaveManager* saves = CSaveManager::GetInstance();
    CGameWorld* world = CGameWorld::GetInstance();
    if (saves && world)
        saves->SetWorld(world);
}

// --- After the second initialisation --------------------------------------

void RegisterSkinningPaletteJobs()
{
    if (!Conc::FindJobType(Conc::MakeJobTypeKey(kSkinningPaletteJob)))
        Conc::RegisterJobType(kSkinningPaletteJob, &NModelSystem::MakeSkinningPalette);
    if (!Conc::FindJobType(Conc::MakeJobTypeKey(kScaledSkinningPaletteJob)))
        Conc::RegisterJobType(kScaledSkinningPaletteJob, &NModelSystem::MakeScaledSkinningPalette);
}

// Waits for the weather and precipitation: their vertex build, pre-update
// and precipitation update jobs.
void RegisterWeatherJobs() {}

// Waits for the landscape: marks its manager ready.
void MarkLandscapeReady() {}

// Waits for the model instances and the ambient creatures: the two values
// the creatures read from the model instance manager.
void ShareModelInstanceValues() {}

// The registry's own two closing operations, which have nothing to do.
void RunRegistryClosingOperations() {}

// Waits for the character system: its context-action creators.
void RegisterContextActionCreators() {}

// Waits for the character system: the player definition and the ragdoll
// pool.
void LoadCharacterDefinitions() {}

void CreateSlicer()
{
    static std::unique_ptr<CSlicer> slicer;
    if (CSlicer::GetInstance())
        return;
    slicer = std::make_unique<CSlicer>();
    CSlicer::SetInstance(slicer.get());
    DebugPrintf("CSlicer: created\n");
}

// Waits for the engine GUI: its late set-up.
void FinishGuiSetUp() {}

void ApplyAllSettings()
{
    if (CSettingsManager* settings = CSettingsManager::GetInstance())
        settings->ApplySettings(true);
}

// Waits for the character system and the sound library: the character
// manager shared with two world-object operations, and the sound library's
// diagnostic callbacks.
void ShareCharacterManagerAndSoundDiagnostics() {}

// Waits for the character system and the game world: the character
// manager's object on the world's update list.
void AddCharacterObjectToWorldUpdates() {}

// Waits for the physics layer: its debug drawer.
void InstallPhysicsDebugDrawer() {}

void CreateObjectCollisionHandler() { CObjectCollisionHandler::CreateInstance(); }
} // namespace

void ConnectGameSystemsSteps()
{
    LoadRunStateSettings();
    ApplyQualitySettings();
    CreateInputDevices();
    InstallRoadDecorationCreator();
    SetUpPaperDollChildNaming();
    // Not one of the registry's steps: from here on the world answers for its
    // records in the saves (its resource items among them).
    HandWorldToSaves();
}

void FinishPostInitializationSteps()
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
    InstallPhysicsDebugDrawer();
    CreateObjectCollisionHandler();
}
