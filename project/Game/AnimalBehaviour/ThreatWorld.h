#pragma once
#include "Base/Vector.h"

#include <cstdint>
#include <vector>

class CAnimalCharacter;
namespace NVumAI
{
class CAgent;
}

// What the animals' threat senses and their flight read of the player.
struct SThreatPlayer
{
    // Stance of the destination pose.
    static constexpr int32_t kStanding = 0;
    static constexpr int32_t kCrouching = 1;
    static constexpr int32_t kProne = 2;
    // The enterable the player occupies.
    static constexpr int32_t kNoEnterable = 0;
    static constexpr int32_t kTreeStand = 1;
    static constexpr int32_t kGroundBlind = 2;

    // A timed modifier of one sense: kind 0 sight, 1 hearing, 2 smell.
    struct SSenseModifier
    {
        int32_t kind = 0;
        float factor = 1.0f;
        float timeLeft = 0.0f;
    };

    CVector3f position;
    float speed = 0.0f;
    // 0 to 1: how badly the last animal call was played.
    float failedCallLevel = 0.0f;
    bool flushActive = false;
    // The firing flag: set while the trigger has just been pulled.
    bool firing = false;
    // The shot flag: set while the player has just fired.
    bool shot = false;
    int32_t stance = kStanding;
    bool onTower = false;
    int32_t enterable = kNoEnterable;
    float enterableSmellFactor = 1.0f;
    float enterableHearingFactor = 1.0f;
    // The active weapon's "fire_threat_value"; 1 without one.
    float fireThreatValue = 1.0f;
    std::vector<SSenseModifier> senseModifiers;
};

// The player, weather, camera, physics and clock as the animals' threat
// senses see them. The game hands its own in; tests a small fake.
class IThreatWorld
{
public:
    virtual ~IThreatWorld() = default;

    // False without a player character.
    virtual bool GetPlayer(SThreatPlayer& out) const = 0;
    // Not normalised; zero in still air.
    virtual CVector3f GetWind() const = 0;
    // The precipitation intensity and the zone factor beside it, 0 to 1.
    virtual void GetRain(float& intensity, float& zoneFactor) const = 0;
    // False without an active camera.
    virtual bool GetCameraPosition(CVector3f& out) const = 0;
    // Whether anything lies on the segment from `from` over `length` along
    // the unit direction.
    virtual bool IsRayBlocked(const CVector3f& from, const CVector3f& direction, float length) const = 0;
    // The game clock in milliseconds.
    virtual uint32_t GetClockMilliseconds() const = 0;
    // When the agent's avatar last recorded a hit; false for never.
    virtual bool GetLastHitMilliseconds(const NVumAI::CAgent& agent, uint32_t& out) const = 0;
    // The game-zone byte of the world position.
    virtual uint8_t GetGameZone(const CVector3f& position) const = 0;
    // The animal turned defensive: the scenario object that spawned it, if
    // any, sends its defensive event. Main thread.
    virtual void OnAnimalDefensive(const CAnimalCharacter& body) const = 0;
};

// The running game's.
const IThreatWorld& GetGameThreatWorld();
