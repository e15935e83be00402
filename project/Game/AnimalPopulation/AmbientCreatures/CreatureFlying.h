#pragma once
// Birds and insects: flying sprites with one flight model (an orientation,
// a local velocity driven toward a target, turn rates driven toward target
// rates), drawn as three quads into the shared creature vertex buffer.
#include "Game/AnimalPopulation/AmbientCreatures/CreatureCommon.h"
#include "GameSystem/Resources/InstanceCollection.h"

#include <array>
#include <cstdint>

namespace NGraphicsEngine
{
struct SCreatureVertex;
}

// The keys both flying types share.
struct SFlyingParameters
{
    float bodySize = 0.4f;
    float wingLength = 0.3f;
    int32_t index = 0;
    float spawnFrequency = 1.0f;
    float minAbsoluteAltitude = 0.0f;
    float maxAbsoluteAltitude = 400.0f;
    float minRelativeAltitude = 5.0f;
    float maxRelativeAltitude = 60.0f;
    float wingBeatFrequency = 2.0f;
    float maxVelocity = 4.0f;
    float maxTurnRate = 1.5f;
    float turnRateAcceleration = 0.5f;
    float maxVerticalVelocity = 2.0f;
    float maxVerticalAcceleration = 1.0f;

    // Inside both altitude bands at height y, heightAboveGround over the ground.
    bool IsBelowBand(float y, float heightAboveGround) const
    {
        return y < minAbsoluteAltitude || heightAboveGround < minRelativeAltitude;
    }
    bool IsAboveBand(float y, float heightAboveGround) const
    {
        return y > maxAbsoluteAltitude || heightAboveGround > maxRelativeAltitude;
    }
    // Beyond this the creature leaves: 300 body sizes.
    float GetLeaveDistance() const { return bodySize * 300.0f; }
};

class CCreatureTypeBird : public CCollection<CCreatureTypeBird>
{
public:
    void Read(const CPropertyContainer& node);
    // False: stop trying the birds this frame.
    bool TrySpawn(const SCreatureFrame& frame);

    SFlyingParameters flight;
    bool flock = true;
    int32_t deathEffect = 0;
    float hitDistanceSquared = 1.5f * 1.5f;
};

class CCreatureTypeInsect : public CCollection<CCreatureTypeInsect>
{
public:
    CCreatureTypeInsect();
    void Read(const CPropertyContainer& node);
    bool TrySpawn(const SCreatureFrame& frame);

    SFlyingParameters flight;
    bool allowOverSpawnzone = true;
    std::array<bool, 8> gameZones{};
};

// One flying record; the kind's own states are on the classes below.
class CCreatureInstanceFlying : public CCreatureInstance
{
public:
    static constexpr int kVerticesPerCreature = 18;

    CVector3f velocity;
    CVector3f targetVelocity;
    // Pitch (about x), yaw (about y), roll (about z), radians per second.
    CVector3f rates;
    CVector3f targetRates;
    float wingPhase = 0.0f;
    float heightAboveGround = 0.0f;
    int32_t state = 0;
    int32_t groundCountdown = 0;

protected:
    void Start(const SFlyingParameters& flight, const CVector3f& at);
    // Frees the record beyond the leave distance (false); samples the
    // ground every 5 frames.
    bool KeepOrLeave(const SCreatureFrame& frame, const SFlyingParameters& flight);
    void AdvanceWings(const SFlyingParameters& flight, float dt);
    void Steer(const SFlyingParameters& flight, float dt);
    void Integrate(float dt);
    // 18 vertices at out when the creature is in view: true.
    bool Write(NGraphicsEngine::SCreatureVertex* out, const SCreatureFrame& frame, const SFlyingParameters& flight,
               float bodyLift, float bodyLeft, float wingTip, float wingRoot) const;
};

class CCreatureInstanceBird : public CCreatureInstanceFlying
{
public:
    enum EState : int32_t
    {
        E_CRUISE = 0,
        E_WANDER = 1,
        E_GLIDE = 2,
        E_FOLLOW = 3,
        E_RETURN = 4,
        E_FREE = 6,
    };

    CCreatureInstanceBird() { state = E_FREE; }
    bool IsFree() const { return state == E_FREE; }
    void Spawn(CCreatureTypeBird& type, const CVector3f& at);
    // False once it left (the record is free again).
    bool Update(const SCreatureFrame& frame);
    // Appends 18 vertices at vertexCount when in view.
    void WriteVertices(NGraphicsEngine::SCreatureVertex* vertices, const SCreatureFrame& frame,
                       int32_t& vertexCount) const;
    bool FindLeader(const SCreatureFrame& frame);

    CCreatureTypeBird* type = nullptr;
    CCreatureInstanceBird* leader = nullptr;
};

class CCreatureInstanceInsect : public CCreatureInstanceFlying
{
public:
    enum EState : int32_t
    {
        E_FLY = 0,
        E_RETURN = 1,
        E_FREE = 2,
    };

    CCreatureInstanceInsect() { state = E_FREE; }
    bool IsFree() const { return state == E_FREE; }
    void Spawn(CCreatureTypeInsect& type, const CVector3f& at);
    bool Update(const SCreatureFrame& frame);
    void WriteVertices(NGraphicsEngine::SCreatureVertex* vertices, const SCreatureFrame& frame,
                       int32_t& vertexCount) const;

    CCreatureTypeInsect* type = nullptr;
};

// The up vector (0, 1, 0) packed as the creature vertices carry it.
float PackedCreatureNormal();
