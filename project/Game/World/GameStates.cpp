#include "Game/World/GameStates.h"

#include "Base/Debug.h"
#include "Base/EventSystem.h"
#include "GameSystem/Game.h"
#include "GameSystem/Text/Locator.h"
#include "GameSystem/Project.h"
#include "GameSystem/Resources/ResourceLoader.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/Saves/SaveManager.h"
#include "GameSystem/Settings/SettingsManager.h"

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
    }
    if (!Streamer().IsIdle())
        return;
    BuildKeyTables();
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
}

void CGameStateLoad::Update() { UpdateStreamingAndSaves(); }

void CGameStateLoad::Exit() { CResourceLoader::SetLoaderBudget(kPlayBudgetUs); }

void CGameStateRun::Enter()
{
    if (g_ranBefore)
        return;
    g_ranBefore = true;
    Streamer().SetDeliveryBudget(kPlayBudgetUs);
    CResourceLoader::SetLoaderBudget(kPlayBudgetUs);
}

void CGameStateRun::Update() { UpdateStreamingAndSaves(); }

void CGameStatePause::Update() { UpdateStreamingAndSaves(); }

bool CGameStateInit::IsBusy() { return g_initStep < E_INIT_FINISHED; }

void CGameStatePause::Enter()
{
    // The first pause follows INIT: the devices exist now, so the settings
    // file is read again for its key map and controls to reach them.
    CSettingsManager* settings = CSettingsManager::GetInstance();
    if (settings && g_previousGameState == E_GAME_INIT)
        settings->LoadSettingsFile();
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
