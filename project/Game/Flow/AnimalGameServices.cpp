// The animals' view of the running game: the player, his character, his
// weapon and his areas, which only the top of the game may name.
#include "AI/Agent.h"
#include "AI/AgentAvatar.h"
#include "Base/Clock.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/AnimalBehaviour/ThreatWorld.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/AnimalPopulation/Scenario/ScnAnimalSpawn.h"
#include "Game/Character/AgentAvatar.h"
#include "Game/Character/Character.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Equipment/Item/GroundBlind.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/TreeStand.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Player/Player.h"
#include "Graphics/CameraManager.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "System/Landscape/GameZoneMap.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Weather.h"

#include <algorithm>

namespace NAnimalGameServices
{
// Null while there is no player or he has no human character. The pointer carries no ownership, so
// the methods below fetch it anew on each call instead of keeping it.
const CCharacter* PlayerCharacter()
{
    const CPlayer* player = CPlayer::GetInstance();
    return player ? player->GetHumanCharacter() : nullptr;
}

class CGameAnimalWorld final : public CLandscapeAnimalWorld
{
public:
    // Either of the two area bits is enough: the flags are masked with both and compared with
    // zero, so other areas the player stands in at the same time do not matter.
    bool IsPlayerInShootingArea() const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        return player &&
               (player->GetAreaFlags() & (CPlayer::E_AREA_TARGET_RANGE | CPlayer::E_AREA_TRAP_SHOOTING)) != 0;
    }
    // Nobody charges a player who is carrying something on his character.
    bool IsPlayerChargeable() const override
    {
        const CCharacter* character = PlayerCharacter();
        // With no character there is nothing attached, so the answer is true; a caller that needs
        // a player to exist must check that elsewhere.
        return !character || !character->GetBase().HasAttachedObject();
    }
};

// The failed-call level and the scenario's defensive event have no owner
// yet: they stay neutral. The weather keeps no zone
// factor beside its precipitation, so rain counts everywhere in full.
class CGameThreatWorld final : public IThreatWorld
{
public:
    // Fills a snapshot of the player for the threat evaluation. It returns false, leaving the
    // caller's struct untouched, unless both the player and his human character exist.
    bool GetPlayer(SThreatPlayer& out) const override
    {
        const CPlayer* player = CPlayer::GetInstance();
        const CCharacter* character = PlayerCharacter();
        if (!player || !character)
            return false;
        // The reset must come before the fields are filled: the sense modifiers are appended
        // further down, so a reused struct would otherwise gather the old entries as well. It also
        // restores the defaults for the weapon and hiding place, which are set only under a
        // condition.
        out = SThreatPlayer();
        out.position = character->GetBase().GetWorldTransform().GetTranslation();
        out.speed = player->GetSpeed();
        // Active as long as any cooldown is left: 0.5 counts, exactly 0 does not.
        out.flushActive = player->GetFlushCooldown() > 0.0f;
        out.onTower = (player->GetAreaFlags() & CPlayer::E_AREA_HUNTING_TOWER) != 0;
        out.stance = character->GetStance(true);
        out.firing = character->IsFiring();
        out.shot = character->IsJustFired();
        for (const SSenseScale& scale : player->GetSenseScales())
            out.senseModifiers.push_back({scale.kind, scale.value, scale.remaining});
        const CInventory* inventory = character->GetInventory();
        // Without an inventory or an active weapon the fire threat keeps the default of the fresh
        // struct.
        if (const CWeapon* weapon = inventory ? inventory->GetActiveWeapon() : nullptr)
            out.fireThreatValue = weapon->GetParameters().fireThreatValue;
        if (const std::shared_ptr<IEnterable> place = character->GetOccupiedPlaceable())
        {
            if (place->IsKindOf(CTreeStandEnterable::StaticClassId()))
                out.enterable = SThreatPlayer::kTreeStand;
            else if (place->IsKindOf(CGroundBlindEnterable::StaticClassId()))
                out.enterable = SThreatPlayer::kGroundBlind;
            // The two factors are taken from whatever the character occupies, even when it is
            // neither a tree stand nor a ground blind and the kind above stays at its default.
            out.enterableSmellFactor = place->GetSmellSenseFactor();
            out.enterableHearingFactor = place->GetHearingSenseFactor();
        }
        return true;
    }
    CVector3f GetWind() const override
    {
        const CLandscapeManager* landscape = CLandscapeManager::GetInstance();
        if (!landscape)
            return CVector3f(0.0f, 0.0f, 0.0f);
        // One vector carries both values: direction (1, 0, 0) at strength 3 gives (3, 0, 0). A
        // missing landscape reads as no wind.
        return landscape->GetWindDirection() * landscape->GetWindStrength();
    }
    void GetRain(float& intensity, float& zoneFactor) const override
    {
        const CWeather* weather = CWeather::GetInstance();
        // Held to the range 0 to 1, so a precipitation of 1.4 reads as 1 and a missing weather
        // object as dry.
        intensity = weather ? std::clamp(weather->precipitation, 0.0f, 1.0f) : 0.0f;
        zoneFactor = 0.0f;
    }
    bool GetCameraPosition(CVector3f& out) const override
    {
        const NGraphicsEngine::CCameraManager* cameras = NGraphicsEngine::CCameraManager::GetInstance();
        if (!cameras)
            return false;
        out = cameras->GetActiveCamera().world.GetTranslation();
        return true;
    }
    bool IsRayBlocked(const CVector3f& from, const CVector3f& direction, float length) const override
    {
        const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
        if (!physics)
            return false;
        SPfxRayResult result;
        // The length bounds the cast along the given direction, which is passed on as it comes.
        // The hit details are dropped, as only the yes or no matters here.
        return physics->CastRay(SPfxRay{from, direction}, 0.0f, length, result, 0, false, nullptr, 0);
    }
    uint32_t GetClockMilliseconds() const override
    {
        Base::CClock* clock = Base::CClock::GetInstance();
        return clock ? clock->GetTimeMs() : 0u;
    }
    bool GetLastHitMilliseconds(const NVumAI::CAgent& agent, uint32_t& out) const override
    {
        return GetAgentLastHitMilliseconds(agent, out);
    }
    uint8_t GetGameZone(const CVector3f& position) const override
    {
        const CGameZoneMap* zones = CGameZoneMap::GetInstance();
        return zones ? zones->GetGameZoneByte(position) : 0;
    }
    // The threat has reached its highest level: the scenario's alarmed event.
    void OnAnimalDefensive(const CAnimalCharacter& body) const override
    {
        // A body without a population entry has nothing to name to the scenario, so it raises no
        // event.
        if (const CPopulationAnimal* entry = body.GetPopulationEntry())
            NScenario::NotifyScenarioAnimalAlarmed(*entry);
    }
};
} // namespace NAnimalGameServices

const IAnimalWorld& GetGameAnimalWorld()
{
    // Built on the first call and kept until the program ends, so the reference may be held. The
    // object has no fields; its answers come from the game's state at the time of each call.
    static const NAnimalGameServices::CGameAnimalWorld world;
    return world;
}

const IThreatWorld& GetGameThreatWorld()
{
    static const NAnimalGameServices::CGameThreatWorld world;
    return world;
}
