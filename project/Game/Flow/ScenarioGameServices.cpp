/*
 * Lets the scenario code act on the running game through two interfaces, one for the list of
 * scenarios and their download, the other for the world, the player, the screens and the handheld
 * device. Neither object holds data: singletons are looked up at each call, and a missing one
 * turns the call into a no-op or a false, null or -1 result. A scenario start sets a request flag
 * in the game state data and then switches to the load state; a location is requested by one call
 * and its loading asked about by another.
 */
#include "Game/World/Scenario/ScenarioManager.h"

#include "Base/Debug.h"
#include "Base/SyncReadScope.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/Flow/GameStates.h"
#include "Game/Gui/MessageManager.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Game/World/WorldInterface.h"
#include "GameSystem/Game.h"
#include "GameSystem/Input/InputActionMap.h"
#include "Graphics/CameraManager.h"
#include "Gui/QZGui.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmConnection.h"
#include "System/Weather.h"

namespace NScenario
{
namespace NScenarioGameDetail
{
// The scenario list of a scenario expedition, and its download.
class CGameScenarioService final : public IScenarioService
{
public:
    // Appends to entries without clearing them, so index fits only a list that was empty at the
    // call. On false, entries and index are untouched.
    bool GetScenarios(std::vector<SScenarioEntry>& entries, int32_t& index) const override
    {
        const CQuilmClient* client = CQuilmClient::GetInstance();
        int32_t count = 0;
        int32_t tutorial = -1;
        if (!client || !client->GetScenarioCount(count, tutorial))
            return false;
        for (int32_t i = 0; i < count; ++i)
        {
            SScenarioEntry entry;
            if (client->GetScenarioEntry(i, entry.checksum, entry.name, entry.url, entry.start))
                entries.push_back(std::move(entry));
        }
        // A number outside the list becomes -1: with 3 entries, 0 to 2 are kept, while 3 gives -1.
        index = tutorial >= 0 && tutorial < int32_t(entries.size()) ? tutorial : -1;
        return true;
    }

    bool DownloadFile(const std::string& url, const std::string& path, const DownloadCallback& done) override
    {
        CQuilmClient* client = CQuilmClient::GetInstance();
        CQuilmConnection* connection = client ? client->GetConnection() : nullptr;
        // Without a client or a connection the answer is false, and done is not passed on to
        // anyone.
        return connection && connection->DownloadFile(url, path, done);
    }
};

class CGameScenarioHost final : public IScenarioHost
{
    // Walks from the player to its human character to the inventory and gives null as soon as a
    // link is missing. The caller does not own the result.
    static CInventory* PlayerInventory()
    {
        const CPlayer* player = CPlayer::GetInstance();
        const CCharacter* human = player ? player->GetHumanCharacter() : nullptr;
        return human ? human->GetInventory() : nullptr;
    }

public:
    bool RequestLocation(const std::string& name) override
    {
        IGameWorld* world = IGameWorld::GetInstance();
        return world && world->RequestDynamicLocation(name);
    }
    bool IsLocationLoaded(const std::string& name) const override
    {
        const IGameWorld* world = IGameWorld::GetInstance();
        return world && world->IsLocationLoaded(name);
    }
    void UnloadLocation(const std::string& name) override
    {
        if (IGameWorld* world = IGameWorld::GetInstance())
            world->UnloadLocation(name);
    }
    void PostUiEvent(const char* name) override
    {
        if (CQZGui* ui = CQZGui::GetInstance())
            ui->PostEvent(name);
    }
    void SendPresentationEvent(int32_t slot, const char* name) override
    {
        if (CVireoGui* bridge = CVireoGui::GetInstance())
            bridge->SendEvent(slot, name);
    }
    int32_t GetRunFadeState() const override { return GetGameStateData().fadeState; }
    void StartScenarioLoad() override
    {
        // Set before the state change, so that the load state finds the request whether
        // ChangeState acts at once or later.
        GetGameStateData().scenarioStartRequested = true;
        if (CGame* game = CGame::GetInstance())
            game->ChangeState(E_GAME_LOAD);
    }
    void TeleportPlayer(const CVector3f& position) override
    {
        CMatrix4f transform;
        transform.SetTranslation(position);
        CCharacterManager* characters = CCharacterManager::GetInstance();
        // The character manager is used if it has a player character, otherwise the player object
        // is moved directly. Just one of the two runs, so the player is not teleported twice.
        if (characters && characters->GetPlayer())
            characters->TeleportPlayer(transform, 0, nullptr);
        else if (CPlayer* player = CPlayer::GetInstance())
            player->Teleport(transform, 0, nullptr);
        // The camera moves along, or the view would stay behind until something else moved it. It
        // keeps its orientation: the matrix is copied, its translation replaced, and the whole set
        // through SetWorld.
        if (NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance())
        {
            NGraphicsEngine::CCamera& camera = cameras->GetActiveCamera();
            CMatrix4f world = camera.world;
            world.SetTranslation(position);
            camera.SetWorld(world);
        }
    }
    void RespawnPopulations() override
    {
        if (CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance())
            populations->SetupPopulations(populations->GetReserve(), true);
    }
    void SetWeatherSeverity(float severity) override
    {
        if (CWeather* weather = CWeather::GetInstance())
        {
            weather->severity = severity;
            // Cleared with the new value, so that the severity counts as reached and not as still
            // changing.
            weather->severityTransition = false;
        }
    }
    bool GetPlayerPosition(CVector3f& position) const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        const std::shared_ptr<CGameObject> character = player ? player->GetCharacter() : nullptr;
        CMatrix4f transform;
        if (!character || !character->GetTransform(transform))
            return false;
        position = transform.GetTranslation();
        return true;
    }
    int32_t GetPlayerStance() const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        const CCharacter* human = player ? player->GetHumanCharacter() : nullptr;
        return human ? human->GetStance(false) : -1;
    }
    // Uses the whole transform, orientation included. Unlike TeleportPlayer it has no fallback
    // without a character manager and leaves the camera alone.
    void PlacePlayer(const CMatrix4f& transform) override
    {
        if (CCharacterManager* characters = CCharacterManager::GetInstance())
            characters->TeleportPlayer(transform, 0, nullptr);
    }
    void ResetPlayerEquipment() override
    {
        const CPlayer* player = CPlayer::GetInstance();
        const CCharacter* human = player ? player->GetHumanCharacter() : nullptr;
        if (CInventory* inventory = human ? human->GetInventory() : nullptr)
        {
            // The items are put away first and the selection cleared after, so that no slot stays
            // selected for an item that is no longer equipped.
            inventory->UnequipAll(false);
            inventory->SetSelectedSlot(-1);
        }
        // Outside the test above, so the device is reset even when there is no inventory.
        ResetPlayerTervokMate();
    }
    float GetGpsRange() const override { return GetPlayerTervokMateRange(); }
    bool IsClueInView(const SClue& clue) const override
    {
        const CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance();
        return populations && populations->IsClueInView(clue);
    }
    int32_t AddGpsMarker(const CVector3f& position) override { return AddPlayerTervokMateMarker(position); }
    void SetGpsMarkerPosition(int32_t index, const CVector3f& position) override
    {
        SetPlayerTervokMateMarkerPosition(index, position);
    }
    void RemoveGpsMarker(int32_t index) override { RemovePlayerTervokMateMarker(index); }
    bool GetCameraTransform(CMatrix4f& transform) const override
    {
        const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        if (!cameras)
            return false;
        transform = cameras->GetActiveCamera().world;
        return true;
    }
    void ShowModalMessage(const std::string& title, const std::string& text, const std::string& third) override
    {
        if (CModalMessageManager* messages = CModalMessageManager::GetInstance())
            messages->Show(title, text, third);
    }
    void SetActionEnabled(int32_t action, bool enabled) override
    {
        const CPlayer* player = CPlayer::GetInstance();
        // The sign is tested before the cast, which would turn -1 into 4294967295.
        if (Input::CInputActionMap* actions = player ? player->GetActionMap() : nullptr; actions && action >= 0)
            actions->SetActionEnabled(uint32_t(action), enabled);
    }
    void EnableAllActions() override
    {
        const CPlayer* player = CPlayer::GetInstance();
        if (Input::CInputActionMap* actions = player ? player->GetActionMap() : nullptr)
            actions->EnableAllActions();
    }
    void SetInventorySlotEnabled(int32_t slot, bool enabled) override
    {
        const CPlayer* player = CPlayer::GetInstance();
        const CCharacter* human = player ? player->GetHumanCharacter() : nullptr;
        CInventory* inventory = human ? human->GetInventory() : nullptr;
        // Slots run from 0 to kSlotCount - 1; a number outside that range is ignored.
        if (inventory && slot >= 0 && slot < CInventory::kSlotCount)
            inventory->SetSlotEnabled(slot, enabled);
    }
    void SetGpsAlternateUseEnabled(bool enabled) override
    {
        if (CTervokMate* device = GetPlayerTervokMate())
        {
            device->SetAlternateUseAllowed(enabled);
            device->SetMapAllowed(enabled);
        }
    }
    bool FindOwnedItem(int32_t itemType, int32_t& entry, int32_t& slot) const override
    {
        const CItemManager* items = CItemManager::GetInstance();
        const int32_t found = items ? items->FindItemByTypeId(itemType) : -1;
        // A type that is not found fails here, before entry and slot are written, so both keep the
        // caller's values on false.
        if (!items || !items->IsValidIndex(found))
            return false;
        entry = found;
        slot = items->GetItemInfo(found).slot;
        return true;
    }
    int32_t GetFirstEquippedEntry() const override
    {
        const CItem* item = PlayerInventory() ? PlayerInventory()->GetFirstEquippedItem() : nullptr;
        return item ? item->GetItemIndex() : -1;
    }
    // Asks for the active weapon and not the first equipped item, so the answer can be -1 while
    // GetFirstEquippedEntry gives an item.
    int32_t GetActiveWeaponEntry() const override
    {
        const CWeapon* weapon = PlayerInventory() ? PlayerInventory()->GetActiveWeapon() : nullptr;
        return weapon ? weapon->GetItemIndex() : -1;
    }
    bool IsGpsDeviceInHand() const override
    {
        const CItem* item = PlayerInventory() ? PlayerInventory()->GetFirstEquippedItem() : nullptr;
        // Compares the exact class: an item of a class derived from CTervokMate would not match,
        // as it would with IsKindOf.
        return item && *item->GetClassId() == CTervokMate::StaticClassId();
    }
    // The marker's model is made at the scenario's start, in RUN, from its
    // file on disk.
    std::unique_ptr<CModelInstanceHolder> CreateModel(const std::string& file, const CMatrix4f& world) override
    {
        // Named, so that it lives to the end of the method and covers the read in Create; an
        // unnamed one would end at once.
        const NLibrary::CSyncReadScope reading(__LINE__, __FILE__, "Scenario marker model");
        std::unique_ptr<CModelInstanceHolder> model = CModelInstanceHolder::Create(file, world);
        // A holder without a record is dropped here, so the caller gets one with a record or null.
        // The move is written out because the result of a conditional is not moved by itself.
        return model && model->GetRecord() ? std::move(model) : nullptr;
    }
};
} // namespace NScenarioGameDetail

IScenarioService& GetGameScenarioService()
{
    static NScenarioGameDetail::CGameScenarioService service;
    return service;
}

IScenarioHost& GetGameScenarioHost()
{
    static NScenarioGameDetail::CGameScenarioHost host;
    return host;
}
} // namespace NScenario
