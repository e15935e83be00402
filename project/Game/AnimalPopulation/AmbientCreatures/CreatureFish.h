#pragma once
// Fish: schools of model instances under the water surface near the camera.
#include "Game/AnimalPopulation/AmbientCreatures/CreatureCommon.h"
#include "GameSystem/Resources/InstanceCollection.h"

#include <cstdint>
#include <string>

struct SGameModelInstance;

class CCreatureTypeFish : public CCollection<CCreatureTypeFish>
{
public:
    // Reads the keys; the first school waits a cooldown from now.
    void Read(const CPropertyContainer& node, uint32_t nowMs);
    // Only once the clock reached nextSpawnMs. False: no further fish type
    // tries this frame.
    bool TrySpawn(const SCreatureFrame& frame);
    // How many fish a school has: NumSpawnsMin up to NumSpawnsMax - 1.
    int32_t DrawSchoolSize() const;
    float DrawCooldownMs() const;
    // A depth y of the band, below the surface.
    float DrawDepthY() const;

    std::string modelName;
    float velocityMin = 1.0f;
    float velocityMax = 1.0f;
    float sizeFactorMin = 1.0f;
    float sizeFactorMax = 1.0f;
    int32_t numSpawnsMin = 3;
    int32_t numSpawnsMax = 6;
    float spawnCooldownMin = 1.0f;
    float spawnCooldownMax = 5.0f;
    float flockSearchRadius = 2.0f;
    float flockSearchRadiusSquared = 4.0f;
    float depthMin = 2.0f;
    float depthMax = 500.0f;
    float spawnFrequency = 500.0f;
    float requiredSpawnDepth = 2.0f;
    float drawDistance = 40.0f;
    float drawDistanceSquared = 1600.0f;
    uint32_t nextSpawnMs = 0;
};

class CCreatureInstanceFish : public CCreatureInstance
{
public:
    static constexpr int32_t kSearchFrames = 10;

    void Spawn(CCreatureTypeFish& type, const CVector3f& at, const SCreatureFrame& frame);
    void PickTarget(const SCreatureFrame& frame);
    // False once released by distance.
    bool Update(const SCreatureFrame& frame);
    void Submit(const SCreatureFrame& frame) const;
    void Release(const SCreatureFrame& frame);

    bool active = false;
    SGameModelInstance* model = nullptr;
    CCreatureTypeFish* type = nullptr;
    CVector3f velocity;
    CVector3f target;
    CCreatureInstanceFish* leader = nullptr;
    float speed = 0.0f;
    float sizeFactor = 1.0f;
    int32_t leaderCountdown = kSearchFrames;
    int32_t rayCountdown = kSearchFrames;
    float opacity = 0.0f;

private:
    void FollowOrFindLeader(const SCreatureFrame& frame);
    void KeepInBand(CVector3f& point) const;
};
