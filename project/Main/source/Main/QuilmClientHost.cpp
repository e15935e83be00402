#include "Main/QuilmClientHost.h"

#include "Base/Matrix.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Character/CharacterManager.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Game.h"
#include "GameSystem/World/WorldTime.h"
#include "Gui/QZGui.h"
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
        const CCharacterManager* characters = CCharacterManager::GetInstance();
        const CPlayer* player = characters ? characters->GetPlayer().get() : nullptr;
        if (!player)
            return false;
        // Until the player has a character in the world it stands at the
        // origin; stance and distance wait for the player's movement.
        report = SQuilmPlayerReport();
        CMatrix4f transform;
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
        return weather ? weather->severity : 1.0f;
    }

    float GetTimeOfDay() const override
    {
        const CWorldTime* time = CWorldTime::GetInstance();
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

    void SetPopulationGroup(int32_t population, int32_t group) override
    {
        if (CAnimalPopulationManager* populations = CAnimalPopulationManager::GetInstance())
            populations->EnableGroup(population, group);
    }
};
} // namespace

IQuilmClientHost& GetQuilmClientHost()
{
    static CQuilmClientHost host;
    return host;
}
