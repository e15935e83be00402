#pragma once
// Rats: model instances with four legs that scurry over grass, turn from
// obstacles and water, flee the player and become a physics body when shot.
#include "Game/AnimalPopulation/AmbientCreatures/CreatureCommon.h"
#include "GameSystem/Resources/InstanceCollection.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CGameObject;
class IProjectileSource;
struct SGameModelInstance;

class CCreatureTypeRat : public CCollection<CCreatureTypeRat>
{
public:
    static constexpr int kLegCount = 4;

    CCreatureTypeRat();
    ~CCreatureTypeRat() override;
    void Read(const CPropertyContainer& node, uint32_t nowMs);
    // Only once the clock reached nextSpawnMs. False: no further rat type
    // tries this frame.
    bool TrySpawn(const SCreatureFrame& frame);
    float DrawCooldownMs() const;

    std::string modelName;
    std::string legModelName;
    float spawnDistance = 2.0f;
    float despawnDistanceSquared = 400.0f;
    // No key, no rats: the type never passes its spawn draw.
    float spawnFrequency = 0.0f;
    bool hasSpawnFrequency = false;
    int32_t spawnEffect = 0;
    int32_t deathEffect = 0;
    float hitDistanceSquared = 0.25f;
    bool allowOverSpawnzone = true;
    std::array<bool, 8> gameZones{};
    float spawnCooldownMin = 1.0f;
    float spawnCooldownMax = 5.0f;
    float velocityMin = 2.0f;
    float velocityMax = 3.0f;
    float directionChangeCooldownMin = 0.5f;
    float directionChangeCooldownMax = 1.0f;
    int32_t fullStopFrequency = 10;
    // Null without a "DeathPhysicsObject" child.
    std::unique_ptr<CPropertyContainer> deathPhysicsObject;
    float hitTorqueMagnitude = 5.0f;
    float hitImpulseMagnitude = 0.25f;
    std::array<CVector3f, kLegCount> legOffsets{};
    // Radians.
    std::array<CVector3f, kLegCount> legAngles{};
    uint32_t nextSpawnMs = 0;
};

class CCreatureInstanceRat : public CCreatureInstance
{
public:
    enum EState : int32_t
    {
        E_RISING = 0,
        E_SINKING = 1,
        E_RUNNING = 2,
        E_DEAD = 3,
        E_FREE = 4,
    };

    bool IsFree() const { return state == E_FREE; }
    void Spawn(CCreatureTypeRat& type, const CVector3f& at, const CVector3f& heading, const SCreatureFrame& frame);
    // False once released. The rat whose turn it is casts its obstacle ray.
    bool Update(const SCreatureFrame& frame, bool turn);
    void Submit(const SCreatureFrame& frame) const;
    void Release(const SCreatureFrame& frame);
    void OnShot(const CVector3f& point, const SCreatureFrame& frame, int32_t shotId, IProjectileSource* weapon);
    void AnimateLegs(const SCreatureFrame& frame);

    CCreatureTypeRat* type = nullptr;
    SGameModelInstance* body = nullptr;
    std::array<SGameModelInstance*, CCreatureTypeRat::kLegCount> legs{};
    CMatrix4f transform;
    std::array<CMatrix4f, CCreatureTypeRat::kLegCount> legTransforms{};
    int32_t state = E_FREE;
    CVector3f heading{0.0f, 0.0f, 1.0f};
    CVector3f smoothedHeading{0.0f, 0.0f, 1.0f};
    float speed = 0.0f;
    float headingCountdown = 0.0f;
    std::array<float, CCreatureTypeRat::kLegCount> legPhases{};
    // +1 up, -1 down.
    std::array<float, CCreatureTypeRat::kLegCount> legDirections{};
    bool hit = false;
    // Each rat rises and sinks on its own blend.
    float blend = 0.0f;
    std::shared_ptr<CGameObject> deathBody;

private:
    void Run(const SCreatureFrame& frame, bool turn, CVector3f& lookAt);
    void Place(const SCreatureFrame& frame, const CVector3f& lookAt, bool toward);
};
