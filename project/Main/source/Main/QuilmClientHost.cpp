/*
 * Answers the online client's questions about the game and carries out its requests. The class
 * keeps no state: each method looks up the manager it needs when called, so it works before the
 * game's systems exist and after they are gone. Queries then give a fallback value and requests do
 * nothing. GetQuilmClientHost returns the one shared object behind the interface.
 */
#include "Main/QuilmClientHost.h"

#include "Base/Matrix.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Game.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/World/WorldTime.h"
#include "Gui/GuiPresentation.h"
#include "Gui/QZGui.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmClientHost.h"
#include "System/Atmosphere.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Weather.h"

namespace
{
class CQuilmClientHost final : public IQuilmClientHost
{
public:
    bool GetPlayer(SQuilmPlayerReport& report) const override
    {
        // Returns false without touching the report when there is no character manager or no
        // player.
        const CCharacterManager* characters = CCharacterManager::GetInstance();
        const CPlayer* player = characters ? characters->GetPlayer().get() : nullptr;
        if (!player)
            return false;
        // Until the player has a character in the world it stands at the
        // origin; the distance waits for the player's movement.
        report = SQuilmPlayerReport();
        // Stance and distance belong to the player itself, so they are reported even while it has
        // no character to take a position from.
        report.stance = player->GetStance();
        report.distanceTravelled = player->GetDistanceTravelled();
        CMatrix4f transform;
        // The shared pointer keeps the character alive while its transform is read.
        if (const std::shared_ptr<CGameObject> character = player->GetCharacter();
            character && character->GetTransform(transform))
        {
            const CVector3f position = transform.GetTranslation();
            report.x = position.x;
            report.y = position.y;
            report.z = position.z;
        }
        return true;
    }

    float GetWeatherValue() const override
    {
        const CLandscapeManager* landscape = CLandscapeManager::GetInstance();
        const CAtmosphere* atmosphere = landscape ? landscape->GetAtmosphere() : nullptr;
        const CWeather* weather = atmosphere ? atmosphere->GetWeather() : nullptr;
        // The weather hangs off the landscape's atmosphere; a gap anywhere in that chain gives 1.
        return weather ? weather->severity : 1.0f;
    }

    float GetTimeOfDay() const override
    {
        const CWorldTime* time = CWorldTime::GetInstance();
        // Reads as 0 while there is no world clock.
        return time ? time->timeOfDay : 0.0f;
    }

    bool IsGameRunning() const override { return g_gameState == E_GAME_RUN; }

    void SendBridgeEvent(int32_t slot, const char* name) override
    {
        if (CVireoGui* bridge = CVireoGui::GetInstance())
            bridge->SendEvent(slot, name);
    }

    void PostUiEvent(const char* name) override
    {
        if (CQZGui* gui = CQZGui::GetInstance())
            gui->PostEvent(name);
    }

    void StreamIcon(const std::string& path) override
    {
        // Wants both the streamer and an active GUI runtime. The texture returned is dropped; the
        // call is made for the request itself.
        if (!CResourceStreamer::GetInstance())
            return;
        if (CGuiPresentation* runtime = CVireoGui::GetActiveRuntime())
            runtime->GetStreamTexture(path);
    }

    void SetChatKeys(bool chatOpen) override
    {
        // An open chat takes the keyboard away from the game's input. The mouse is switched on in
        // both cases, so closing the chat also undoes an earlier mouse lock.
        Input::g_keyboardInputEnabled = !chatOpen;
        Input::g_mouseInputEnabled = true;
    }

    void SetPopulationGroup(int32_t population, int32_t group) override
    {
        if (CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance())
            populations->EnableGroup(population, group);
    }

    void ClearItems() override
    {
        if (CItemManager* items = CItemManager::GetInstance())
            items->ClearItems();
    }

    void AddItem(const SQuilmItemRecord& record) override
    {
        CItemManager* items = CItemManager::GetInstance();
        if (!items)
            return;
        // Copies the record field by field, since the two sides name things differently: itemId
        // becomes classId, units becomes count, data1 becomes invPos and scopeInterface becomes
        // scopeType. Fields not set here keep SItemInfo's defaults.
        SItemInfo item;
        item.classId = record.itemId;
        item.type = record.type;
        item.count = record.units;
        item.invPos = record.data1;
        item.slot = record.slot;
        item.scopeType = record.scopeInterface;
        item.ammoType = record.ammoType;
        item.name = record.name;
        item.guid = record.guid;
        items->AddItem(item);
    }

    void RebuildItemGuidIndex() override
    {
        // A separate step, so that a caller can add a whole list of items and rebuild the index
        // once at the end.
        if (CItemManager* items = CItemManager::GetInstance())
            items->RebuildGuidIndex();
    }

    void SetAmmunitionFactors(const SQuilmAmmunitionFactors& factors) override
    {
        // The braces fill the override by position: ammunition type, velocity falloff,
        // penetration, wounding. The order must follow the parameter type.
        if (CAmmunitionManager* ammunition = CAmmunitionManager::GetInstance())
            ammunition->SetServiceOverride(
                {factors.ammoType, factors.velocityFalloff, factors.penetration, factors.wounding});
    }
};

} // namespace

IQuilmClientHost& GetQuilmClientHost()
{
    static CQuilmClientHost host;
    return host;
}
