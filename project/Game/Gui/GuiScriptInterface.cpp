#include "Game/Gui/GuiScriptInterface.h"

#include "Base/BuildVersion.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Gui/MessageManager.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Settings/KeyMap.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "GameSystem/Text/Locator.h"
#include "GameSystem/World/WorldTime.h"
#include "Gui/GuiPresentation.h"
#include "Gui/QZGui.h"

#include <cstdio>

namespace NGuiScript
{
namespace
{
// Game events carry an empty text; it must outlive the end-of-frame pass.
char g_emptyEventData[1] = {};

CInventory* PlayerInventory()
{
    const CItemManager* items = CItemManager::GetInstance();
    return items ? dynamic_cast<CInventory*>(items->GetInventory()) : nullptr;
}

bool TexturesPending() { return CGuiPresentation::GetPendingStreamTextureCount() != 0; }

// Steps 1 and 2 of resuming: the player's actions and every device read
// afresh, so a key that dismissed a screen does not act in the game. The
// frame's own update has run already, so these read again within the frame:
// a key going down now reads as held, not newly pressed, next frame. The
// devices drive the action states, so one pass updates both.
void RefreshInput()
{
    if (Input::CInputDeviceManager* devices = Input::CInputDeviceManager::GetInstance())
        devices->Refresh();
}

// Releases the active presentation's stream textures unless one is still
// on its way (the script then calls again).
void ReleaseScreenTextures()
{
    CGuiPresentation* runtime = CVireoGui::GetActiveRuntime();
    if (!runtime || TexturesPending())
        return;
    runtime->ReleaseStreamTextures();
}

void StreamTexture(const char* path)
{
    if (CGuiPresentation* runtime = CVireoGui::GetActiveRuntime())
        runtime->GetStreamTexture(path);
}
} // namespace

void PostGameEvent(const char* name) { CSendEvent::PostMsg(name, g_emptyEventData); }

void RunOnMainThread(std::function<void()> call)
{
    if (CQZGui* ui = CQZGui::GetInstance())
        ui->RunAfterUpdate(std::move(call));
    else
        call();
}

void StartGame()
{
    const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
    if (scenarios && scenarios->IsScenarioActive())
    {
        PostGameEvent("resume_game");
        return;
    }
    if (CVireoGui* gui = CVireoGui::GetInstance())
    {
        gui->SendEvent(CVireoGui::SLOT_MAIN_MENU, "gui_enter_inventory");
        gui->SendEvent(CVireoGui::SLOT_MAIN_MENU, "gui_enter_lodge");
    }
}

void ResumeGame()
{
    RunOnMainThread(&RefreshInput);
    PostGameEvent("resume_game");
}

void ExitGame() { PostGameEvent("exit_game"); }

void GoLodge()
{
    RunOnMainThread([] {
        CPlayer* player = CPlayer::GetInstance();
        if (!player)
            return;
        player->SetPendingShelterReturn(CPlayer::E_SHELTER_LODGE);
        if (player->GetRestReason() == CPlayer::E_REST_NONE)
            player->SetRestReason(CPlayer::E_REST_CHOSEN);
    });
}

void GoCamp()
{
    RunOnMainThread([] {
        CPlayer* player = CPlayer::GetInstance();
        CInventory* inventory = PlayerInventory();
        if (!player || !player->GetCharacter())
            return;
        if (player->IsFirstAidNeeded())
        {
            if (!inventory || inventory->SumFirstAidKitCounts() <= 0)
                return;
            inventory->UseFirstAidKit();
        }
        else
        {
            if (!inventory || inventory->SumCampCounts() <= 0)
                return;
            inventory->UseCamp();
        }
        player->SetRestReason(CPlayer::E_REST_CHOSEN);
        player->SetPendingShelterReturn(CPlayer::E_SHELTER_CAMP);
    });
}

int32_t GetCampCount()
{
    const CInventory* inventory = PlayerInventory();
    return inventory ? inventory->SumCampCounts() : 0;
}

int32_t GetFirstAidKitCount()
{
    const CInventory* inventory = PlayerInventory();
    return inventory ? inventory->SumFirstAidKitCounts() : 0;
}

bool CanContinueHunting()
{
    const CPlayer* player = CPlayer::GetInstance();
    if (player && player->IsOutsideReserve())
        return false;
    const CWorldTime* time = CWorldTime::GetInstance();
    return time && time->timeOfDay + 1.0f < 19.0f;
}

void ContinueHunting()
{
    RunOnMainThread([] {
        CPlayer* player = CPlayer::GetInstance();
        if (!player || !CanContinueHunting())
            return;
        CInventory* inventory = PlayerInventory();
        if (player->IsFirstAidNeeded())
        {
            if (!inventory || inventory->SumFirstAidKitCounts() == 0)
                return;
            inventory->UseFirstAidKit();
            player->SetRestReason(CPlayer::E_REST_NONE);
            CMatrix4f transform;
            if (const auto character = player->GetCharacter(); character && character->GetTransform(transform))
                player->Teleport(transform, 0, nullptr);
            return;
        }
        if (!inventory || inventory->SumCampCounts() == 0)
            return;
        inventory->UseCamp();
        player->HideFatigueIcons();
    });
}

void EnterInventory()
{
    RunOnMainThread([] {
        const CItemManager* items = CItemManager::GetInstance();
        if (items && !items->IsQueueEmpty())
            return;
        if (CGuiPresentation* runtime = CVireoGui::GetActiveRuntime(); runtime && items)
            for (int32_t type = 0; type < CItemManager::kGroupCount; ++type)
                for (const SItemClass& itemClass : items->GetGroup(type).classes)
                    if (!itemClass.iconFile.empty())
                        runtime->GetStreamTexture(itemClass.iconFile);
        if (CInventory* inventory = PlayerInventory())
            ResetPlayerTervokMateView(*inventory);
    });
}

bool EnterInventoryDone() { return !CVireoGui::GetActiveRuntime() || !TexturesPending(); }

void ExitInventory()
{
    RunOnMainThread([] {
        CGuiPresentation* runtime = CVireoGui::GetActiveRuntime();
        if (runtime && TexturesPending())
            return;
        if (runtime)
            runtime->ReleaseStreamTextures();
        if (CItemManager* items = CItemManager::GetInstance())
        {
            items->ReportSlotChanges();
            items->SortAndEquip();
        }
    });
}

bool ExitInventoryDone()
{
    const CItemManager* items = CItemManager::GetInstance();
    return !items || items->IsQueueEmpty();
}

void EnterConfirmKill()
{
    RunOnMainThread([] {
        if (!CItemManager::GetInstance() || !CVireoGui::GetActiveRuntime())
            return;
        const CConfirmedKillInfo kill = GetConfirmedKillInfo();
        char name[256];
        std::snprintf(name, sizeof name,
                      kill.is_male ? "textures/gui/gui_tervok_animal_textures/%d_animal_male_dif.dds"
                                   : "textures/gui/gui_tervok_animal_textures/%d_animal_female_dif.dds",
                      kill.animal_type);
        StreamTexture(name);
        for (int32_t part = 0; part < int32_t(kill.bodypart_hit.size()); ++part)
        {
            if (kill.bodypart_hit[size_t(part)] == 0)
                continue;
            std::snprintf(name, sizeof name, "textures/gui/gui_tervok_animal_textures/%d_organ_%d_dif.dds",
                          kill.animal_type, part);
            StreamTexture(name);
        }
    });
}

bool EnterConfirmKillDone() { return EnterInventoryDone(); }

void ExitConfirmKill() { RunOnMainThread(&ReleaseScreenTextures); }

void EnterFullscreenMap()
{
    RunOnMainThread([] {
        static const char* const kMapTextures[] = {
            "textures/gui/fsm_a1_dif.dds", "textures/gui/fsm_a2_dif.dds", "textures/gui/fsm_b1_dif.dds",
            "textures/gui/fsm_b2_dif.dds"};
        for (const char* path : kMapTextures)
            StreamTexture(path);
    });
}

bool EnterFullscreenMapDone() { return EnterInventoryDone(); }

void ExitFullscreenMap() { RunOnMainThread(&ReleaseScreenTextures); }

void ModalMessagePauseGame()
{
    RunOnMainThread([] {
        if (IGuiRunState* run = GetGameGuiRunState())
            run->SetModalInput(true);
        if (CModalMessageManager* modal = CModalMessageManager::GetInstance())
            modal->PauseGame();
    });
}

void ModalMessageResumeGame()
{
    RunOnMainThread([] {
        RefreshInput();
        IGuiRunState* run = GetGameGuiRunState();
        if (run)
            run->SetModalInput(false);
        if (Input::CInputDeviceManager* devices = Input::CInputDeviceManager::GetInstance())
            devices->Refresh();
        if (run)
            run->SetModalReleaseTimer(0.5f);
        if (CModalMessageManager* modal = CModalMessageManager::GetInstance())
            modal->ResumeGame();
    });
}

bool ShowLoadingIndicator()
{
    const IGuiRunState* run = GetGameGuiRunState();
    return run && run->GetStartupPhase() == 1;
}

std::string ReplaceActionPlaceholders(const std::string& text)
{
    std::string result = text;
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    if (!settings)
        return result;
    const TKeyMap keyMap = settings->GetAppliedKeyMap();
    for (const auto& [action, keys] : keyMap)
    {
        if (keys.empty() || keys.front() == NKeyMap::kUnboundKey)
            continue;
        const char* actionName = NKeyMap::GetActionDisplayName(action);
        if (!actionName || !*actionName)
            continue;
        const std::string placeholder = std::string("{") + actionName + "}";
        const std::string keyName = settings->HasKeyName(keys.front()) ? settings->GetKeyName(keys.front()) : "";
        if (keyName.empty())
            continue;
        for (size_t at = result.find(placeholder); at != std::string::npos;
             at = result.find(placeholder, at + keyName.size()))
            result.replace(at, placeholder.size(), keyName);
    }
    return result;
}

namespace
{
std::string Localize(const std::string& key)
{
    const CLocator* locator = CLocator::GetInstance();
    return locator ? locator->GetText(key) : key;
}
} // namespace

std::string GetLocalizedString(const std::string& key) { return ReplaceActionPlaceholders(Localize(key)); }

std::string GetText()
{
    CMessageManager* messages = CMessageManager::GetInstance();
    CMessageManager::SMessage message;
    if (!messages || !messages->GetCurrent(message))
        return {};
    messages->CloseCurrent();
    // A notice without a text key shows nothing.
    if (message.texts.empty())
        return {};
    return GetLocalizedString(message.texts.front());
}

std::string GetModalMessageTitle()
{
    const CModalMessageManager* modal = CModalMessageManager::GetInstance();
    if (!modal)
        return {};
    return ReplaceActionPlaceholders(ReplaceActionPlaceholders(Localize(modal->GetTitle())));
}

std::string GetModalMessageText()
{
    const CModalMessageManager* modal = CModalMessageManager::GetInstance();
    if (!modal)
        return {};
    return ReplaceActionPlaceholders(ReplaceActionPlaceholders(Localize(modal->GetText())));
}

std::string GetVersionString()
{
    char text[256];
    std::snprintf(text, sizeof text, "Build version: %d", GetBuildVersion());
    text[sizeof text - 1] = '\0';
    return text;
}

} // namespace NGuiScript
