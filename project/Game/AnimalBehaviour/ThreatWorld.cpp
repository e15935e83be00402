/*
 * Answers the animals' threat questions from the running game's singletons: characters, landscape,
 * physics, clock and zone map. Each query fetches its singleton afresh and gives a neutral answer
 * when there is none: no player, still air, a clear ray, time 0 or zone 0. The object keeps no
 * state of its own. Senses built without a world of their own share the single instance behind
 * GetGameThreatWorld.
 */
#include "Game/AnimalBehaviour/ThreatWorld.h"

#include "AI/AIHitReports.h"
#include "AI/Agent.h"
#include "AI/AgentAvatar.h"
#include "Base/Clock.h"
#include "Game/Character/CharacterManager.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "System/Landscape/GameZoneMap.h"
#include "System/Landscape/LandscapeManager.h"

namespace
{
// The player's stance, poses, flags and enterables come with the player
// system; until then he stands on the ground, still and silent.
class CGameThreatWorld final : public IThreatWorld
{
public:
    bool GetPlayer(SThreatPlayer& out) const override
    {
        const CCharacterManager* characters = CCharacterManager::GetInstance();
        if (!characters || !characters->GetPlayer())
            return false;
        // Resets every field first, so a reused struct keeps nothing from an earlier call; apart
        // from the position the caller sees the defaults, such as standing, speed 0 and weapon
        // threat 1.
        out = SThreatPlayer();
        out.position = characters->GetPlayerPosition();
        return true;
    }
    CVector3f GetWind() const override
    {
        const CLandscapeManager* landscape = CLandscapeManager::GetInstance();
        if (!landscape)
            return CVector3f(0.0f, 0.0f, 0.0f);
        return landscape->GetWindDirection() * landscape->GetWindStrength();
    }
    // No weather brings rain yet.
    void GetRain(float& intensity, float& zoneFactor) const override
    {
        intensity = 0.0f;
        zoneFactor = 0.0f;
    }
    // The game keeps no camera the animals can ask yet.
    bool GetCameraPosition(CVector3f&) const override { return false; }
    bool IsRayBlocked(const CVector3f& from, const CVector3f& direction, float length) const override
    {
        const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
        if (!physics)
            return false;
        SPfxRayResult result;
        return physics->CastRay(SPfxRay{from, direction}, 0.0f, length, result, 0, false, nullptr, 0);
    }
    uint32_t GetClockMilliseconds() const override
    {
        Base::CClock* clock = Base::CClock::GetInstance();
        return clock ? clock->GetTimeMs() : 0u;
    }
    bool GetLastHitMilliseconds(const NVumAI::CAgent& agent, uint32_t& out) const override
    {
        // The cast gives null both for an agent without an avatar and for an avatar that keeps no
        // hit memory; either way the answer is that no hit was recorded.
        const auto* memory = dynamic_cast<const NVumAI::IAIHitMemory*>(agent.GetAvatar());
        const NVumAI::SAIHitRecord* record = memory ? memory->GetHitRecord() : nullptr;
        if (!record)
            return false;
        out = record->timeStamp;
        return true;
    }
    uint8_t GetGameZone(const CVector3f& position) const override
    {
        const CGameZoneMap* zones = CGameZoneMap::GetInstance();
        return zones ? zones->GetGameZoneByte(position) : 0;
    }
    // No scenario object spawns animals yet.
    void OnAnimalDefensive(const CAnimalCharacter&) const override {}
};
} // namespace

const IThreatWorld& GetGameThreatWorld()
{
    // Built on the first call and kept until the program ends, so a sense may hold its address.
    static const CGameThreatWorld world;
    return world;
}
