// The screen functions that act on the player's equipment and rest.
#include "Game/Gui/GuiScriptInterface.h"

#include "Game/Character/CharacterManager.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/World/WorldTime.h"
#include "Gui/GuiPresentation.h"

#include <cstdio>

namespace NGuiScript
{
namespace
{
// The player's action map: its two mouse buttons.
constexpr uint32_t kMouseButtonActions[] = {49, 48};

// Null when there is no manager or its inventory is not a CInventory; the callers below test for
// that.
CInventory* PlayerInventory()
{
    const CItemManager* items = CItemManager::GetInstance();
    return items ? dynamic_cast<CInventory*>(items->GetInventory()) : nullptr;
}
} // namespace

// Button 0 reads action 49 and button 1 reads action 48. The range test comes first because the
// number indexes the two-entry table; any other button counts as not pressed.
bool GetButtonPressed(int32_t button)
{
    if (button < 0 || button > 1 || !CCharacterManager::GetInstance())
        return false;
    const CPlayer* player = CPlayer::GetInstance();
    Input::CInputActionMap* actions = player ? player->GetActionMap() : nullptr;
    return actions && actions->GetActionState(kMouseButtonActions[button], -1)->pressed;
}

void GoLodge()
{
    RunOnMainThread([] {
        CPlayer* player = CPlayer::GetInstance();
        if (!player)
            return;
        player->SetPendingShelterReturn(CPlayer::E_SHELTER_LODGE);
        // A rest reason that is already set stays; only E_REST_NONE is replaced by the player's
        // own choice.
        if (player->GetRestReason() == CPlayer::E_REST_NONE)
            player->SetRestReason(CPlayer::E_REST_CHOSEN);
    });
}

// Camping costs one supply: a first aid kit when the player needs first aid, otherwise a camp. If
// the needed kind has run out, the function returns before touching the player, so no rest starts
// without payment.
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
    // The hunt can go on only if an hour from now is still before 19: at 17.5 the sum is 18.5 and
    // the answer is yes, at exactly 18.0 it is 19.0 and the answer is no. Without a world clock
    // the answer is no.
    return time && time->timeOfDay + 1.0f < 19.0f;
}

void ContinueHunting()
{
    RunOnMainThread([] {
        CPlayer* player = CPlayer::GetInstance();
        // Tested again on the main thread, because time and position may have changed since the
        // screen asked.
        if (!player || !CanContinueHunting())
            return;
        CInventory* inventory = PlayerInventory();
        // First aid takes precedence over the camp: it uses a kit, clears the rest reason and
        // teleports the character to its own current transform, then returns, so no camp is spent
        // in the same call.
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

// Does nothing while the item manager's queue still holds entries, the same condition that
// ExitInventoryDone reports. Otherwise it requests the icon of each item class that names one;
// these are the file names GetItemInfo hands to the screen.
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

void ExitInventory()
{
    RunOnMainThread([] {
        CGuiPresentation* runtime = CVireoGui::GetActiveRuntime();
        // While textures are pending the whole exit is skipped, including the slot report and the
        // sorting below, so a later call has to complete it. With no active runtime there is
        // nothing to wait for and the items are handled at once.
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

// A missing item manager counts as done, so a screen waiting on this answer is not held up when
// there is nothing to finish.
bool ExitInventoryDone()
{
    const CItemManager* items = CItemManager::GetInstance();
    return !items || items->IsQueueEmpty();
}

// Requests the pictures the kill screen needs: one of the animal by sex, and one for each body
// part with a nonzero hit entry. For a male of type 3 hit in part 2 these are
// 3_animal_male_dif.dds and 3_organ_2_dif.dds.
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

} // namespace NGuiScript
