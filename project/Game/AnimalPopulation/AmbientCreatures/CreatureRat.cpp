#include "Game/AnimalPopulation/AmbientCreatures/CreatureRat.h"

#include "Base/PropertyContainer.h"
#include "Base/Random.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureManager.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureWorld.h"
#include "Game/AnimalPopulation/ClueServices.h"
#include "Game/World/ProjectileSource.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using NCreatures::Between;
using NCreatures::Horizontal;
using NCreatures::kDegrees;
using NCreatures::Key;
using NCreatures::RandomSigned;

namespace
{
// Rats keep 5 m above the water.
constexpr float kDryGround = NCreatures::kWaterLevel + 5.0f;
constexpr float kBuried = 0.5f;
constexpr float kLookAhead = 0.3f;
constexpr float kFleeDistance = 3.0f;
constexpr float kObstacleReach = 10.0f;

CVector3f At(const CVector3f& position, float y) { return CVector3f(position.x, y, position.z); }
} // namespace

CCreatureTypeRat::CCreatureTypeRat() = default;
CCreatureTypeRat::~CCreatureTypeRat() = default;

void CCreatureTypeRat::Read(const CPropertyContainer& node, uint32_t nowMs)
{
    if (node.GetString(Key("ModelName"), modelName))
        modelName += ".rbm";
    if (node.GetString(Key("LegModelName"), legModelName))
        legModelName += ".rbm";
    node.GetFloat(Key("SpawnDistance"), spawnDistance);
    float despawn = 20.0f;
    node.GetFloat(Key("DespawnDistance"), despawn);
    despawnDistanceSquared = despawn * despawn;
    hasSpawnFrequency = node.GetFloat(Key("SpawnFrequency"), spawnFrequency);
    node.GetInt(Key("SpawnEffect"), spawnEffect);
    node.GetInt(Key("DeathEffect"), deathEffect);
    float hitDistance = 0.5f;
    node.GetFloat(Key("HitDistance"), hitDistance);
    hitDistanceSquared = hitDistance * hitDistance;
    node.GetBool(Key("AllowOverSpawnzone"), allowOverSpawnzone);
    NCreatures::ReadGameZones(node, gameZones);
    node.GetFloat(Key("SpawnCooldownMin"), spawnCooldownMin);
    node.GetFloat(Key("SpawnCooldownMax"), spawnCooldownMax);
    node.GetFloat(Key("VelocityMin"), velocityMin);
    node.GetFloat(Key("VelocityMax"), velocityMax);
    node.GetFloat(Key("DirectionChangeCooldownMin"), directionChangeCooldownMin);
    node.GetFloat(Key("DirectionChangeCooldownMax"), directionChangeCooldownMax);
    node.GetInt(Key("FullStopFrequency"), fullStopFrequency);
    // It divides: below 1 reads as the default.
    if (fullStopFrequency < 1)
        fullStopFrequency = 10;
    const CPropertyContainer* death = nullptr;
    if (node.FindByPath("DeathPhysicsObject", death) == 0 && death)
        deathPhysicsObject = std::make_unique<CPropertyContainer>(*death);
    node.GetFloat(Key("HitTorqueMagnitude"), hitTorqueMagnitude);
    node.GetFloat(Key("HitImpulseMagnitude"), hitImpulseMagnitude);
    for (int i = 0; i < kLegCount; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "Leg%i_Offset", i);
        node.GetVec3(Key(name), legOffsets[size_t(i)]);
        std::snprintf(name, sizeof name, "Leg%i_Angle", i);
        CVector3f degrees;
        if (node.GetVec3(Key(name), degrees))
            legAngles[size_t(i)] = degrees * kDegrees;
    }
    nextSpawnMs = nowMs + uint32_t(std::max(0.0f, DrawCooldownMs()));
}

float CCreatureTypeRat::DrawCooldownMs() const { return Between(spawnCooldownMin, spawnCooldownMax) * 1000.0f; }

bool CCreatureTypeRat::TrySpawn(const SCreatureFrame& frame)
{
    if (!hasSpawnFrequency || std::fabs(spawnFrequency * frame.fps * RandomSigned()) <= 1.0f)
        return true;
    CCreatureInstanceRat* rat = frame.manager->FindFreeRat();
    if (!rat)
        return false;
    const CVector3f at =
        frame.cameraPosition + NCreatures::RandomUnitVector() * (spawnDistance * (1.0f + 0.5f * RandomSigned()));
    if (frame.world->GetTerrainHeight(at) <= kDryGround || !frame.world->IsGrass(at))
        return false;
    rat->Spawn(*this, at, Horizontal(at - frame.cameraPosition), frame);
    nextSpawnMs = frame.timeMs + uint32_t(std::max(0.0f, DrawCooldownMs()));
    return true;
}

void CCreatureInstanceRat::Spawn(CCreatureTypeRat& ratType, const CVector3f& at, const CVector3f& spawnHeading,
                                 const SCreatureFrame& frame)
{
    ICreatureWorld& world = *frame.world;
    type = &ratType;
    deathBody = world.CreateDeathBody(ratType.deathPhysicsObject.get());
    heading = smoothedHeading = spawnHeading;
    position = At(at, world.GetTerrainHeight(at) - kBuried);
    transform = NCreatures::LookAlong(position, heading * 2.0f, world.GetTerrainNormal(position));
    body = world.CreateModel(ratType.modelName, transform);
    for (size_t leg = 0; leg < legs.size(); ++leg)
    {
        legTransforms[leg] = transform;
        legs[leg] = world.CreateModel(ratType.legModelName, transform);
    }
    state = E_RISING;
    blend = 0.0f;
    headingCountdown = Between(ratType.directionChangeCooldownMin, ratType.directionChangeCooldownMax);
    speed = Between(ratType.velocityMin, ratType.velocityMax);
    legPhases = {0.1f, 0.3f, 0.7f, 0.1f};
    legDirections = {1.0f, -1.0f, 1.0f, -1.0f};
    hit = false;
    frame.manager->TakeRecord(CCreatureManager::E_RATS);
    if (ratType.spawnEffect != 0)
        world.PlayEffect(ratType.spawnEffect, transform);
}

void CCreatureInstanceRat::Run(const SCreatureFrame& frame, bool turn, CVector3f& lookAt)
{
    ICreatureWorld& world = *frame.world;
    const float dt = frame.dt;
    if (turn)
    {
        const CVector3f forward = transform.GetRow(2).Normalized();
        bool terrain = false;
        const bool blocked = world.CastRay(position, position + heading * kObstacleReach, terrain);
        const bool turnAway = blocked ? !terrain : world.GetTerrainHeight(position + forward) <= kDryGround;
        if (turnAway)
            heading = NCreatures::TurnAboutVertical(forward, 45.0f * kDegrees) * -1.0f;
    }

    headingCountdown -= dt;
    if (headingCountdown <= 0.0f)
    {
        headingCountdown = Between(type->directionChangeCooldownMin, type->directionChangeCooldownMax);
        if (CVector3f::DistanceSquared(frame.cameraPosition, position) < kFleeDistance * kFleeDistance)
        {
            heading = Horizontal(position - frame.cameraPosition);
            speed = type->velocityMax;
            headingCountdown *= 2.0f;
        }
        else if (speed == 0.0f || NPlatform::Rand() % type->fullStopFrequency != 0)
        {
            speed = Between(type->velocityMin, type->velocityMax);
            heading = (heading + NCreatures::RandomUnitVector() * RandomUnitFloat()).Normalized();
        }
        else
        {
            speed = 0.0f;
            headingCountdown *= 2.0f;
        }
    }

    // Along the ground under the rat.
    const CVector3f normal = world.GetTerrainNormal(position);
    const CVector3f side = CVector3f::Cross(normal, heading);
    if (side.LengthSquared() > 0.0f)
        heading = CVector3f::Cross(side, normal).Normalized();
    smoothedHeading = (smoothedHeading + (heading - smoothedHeading) * (20.0f * dt)).Normalized();
    lookAt = position + smoothedHeading * kLookAhead;
    lookAt.y = world.GetTerrainHeight(lookAt);
    position += (lookAt - position) * std::min(1.0f, dt * speed / kLookAhead);
}

void CCreatureInstanceRat::Place(const SCreatureFrame& frame, const CVector3f& lookAt, bool toward)
{
    const CVector3f normal = frame.world->GetTerrainNormal(position);
    const CVector3f forward = toward ? lookAt - position : smoothedHeading;
    transform = NCreatures::LookAlong(position, forward, normal);
    frame.world->PlaceModel(body, transform, 1.0f);
    AnimateLegs(frame);
}

bool CCreatureInstanceRat::Update(const SCreatureFrame& frame, bool turn)
{
    ICreatureWorld& world = *frame.world;
    hit = false;
    const float distanceSquared = CVector3f::DistanceSquared(position, frame.cameraPosition);
    if (state == E_DEAD)
    {
        const CVector3f at = deathBody ? world.GetDeathBodyPosition(deathBody) : position;
        if (CVector3f::DistanceSquared(at, frame.cameraPosition) > type->despawnDistanceSquared)
        {
            Release(frame);
            return false;
        }
        return true;
    }
    CVector3f lookAt = position;
    const float ground = world.GetTerrainHeight(position);
    if (state == E_RISING)
    {
        position.y += (ground - position.y) * blend;
        blend += frame.dt;
        if (position.y >= ground || blend >= 1.0f)
            state = E_RUNNING;
    }
    else if (state == E_SINKING)
    {
        const float buried = ground - kBuried;
        position.y += (buried - position.y) * blend;
        blend += frame.dt;
        if (position.y <= buried || blend >= 1.0f)
        {
            Release(frame);
            return false;
        }
    }
    else if (state == E_RUNNING)
        Run(frame, turn, lookAt);
    Place(frame, lookAt, state == E_RUNNING);
    if (distanceSquared > type->despawnDistanceSquared && state != E_SINKING)
    {
        state = E_SINKING;
        blend = 0.0f;
        if (type->spawnEffect != 0)
            world.PlayEffect(type->spawnEffect, transform);
    }
    return true;
}

void CCreatureInstanceRat::AnimateLegs(const SCreatureFrame& frame)
{
    const float step = speed * 7.5f * frame.dt;
    CMatrix4f bodyRotation = transform;
    bodyRotation.SetTranslation(CVector3f());
    for (size_t leg = 0; leg < legs.size(); ++leg)
    {
        float& phase = legPhases[leg];
        phase += step * legDirections[leg];
        if (phase >= 1.0f)
        {
            phase = 1.0f;
            legDirections[leg] = -1.0f;
        }
        else if (phase <= 0.0f)
        {
            phase = 0.0f;
            legDirections[leg] = 1.0f;
        }
        const float s = leg < 2 ? 1.0f : -1.0f;
        const float lift = 0.3f + (-0.01f - 0.3f) * std::clamp(2.0f * phase, 0.0f, 1.0f);
        const float swing = 0.3f * s + (-0.2f * s - 0.3f * s) * phase;
        const CVector3f angles = type->legAngles[leg] + CVector3f(lift, swing, 0.0f);
        CMatrix4f rotation;
        rotation.SetRotationXYZ(angles);
        CMatrix4f placed = rotation * bodyRotation;
        placed.SetTranslation(position + CVector3f::TransformNormal(type->legOffsets[leg], bodyRotation));
        legTransforms[leg] = placed;
        frame.world->PlaceModel(legs[leg], placed, 1.0f);
    }
}

void CCreatureInstanceRat::Submit(const SCreatureFrame& frame) const
{
    if (state == E_DEAD || state == E_FREE || !frame.world->IsSphereVisible(position, 1.0f))
        return;
    frame.world->SubmitModel(body, false);
    for (SGameModelInstance* leg : legs)
        frame.world->SubmitModel(leg, false);
}

void CCreatureInstanceRat::Release(const SCreatureFrame& frame)
{
    ICreatureWorld& world = *frame.world;
    if (deathBody)
        world.DestroyDeathBody(deathBody);
    deathBody.reset();
    world.ReleaseModel(body);
    body = nullptr;
    for (SGameModelInstance*& leg : legs)
    {
        world.ReleaseModel(leg);
        leg = nullptr;
    }
    state = E_FREE;
    frame.manager->ReturnRecord(CCreatureManager::E_RATS);
}

void CCreatureInstanceRat::OnShot(const CVector3f& point, const SCreatureFrame& frame, int32_t shotId,
                                  IProjectileSource* weapon)
{
    if (IsFree() || hit)
        return;
    ICreatureWorld& world = *frame.world;
    const bool dead = state == E_DEAD;
    const CVector3f at = dead && deathBody ? world.GetDeathBodyPosition(deathBody) : position;
    if (CVector3f::DistanceSquared(point, at) >= type->hitDistanceSquared)
        return;
    const CVector3f player = world.GetPlayerPosition();
    if (!dead)
    {
        if (type->deathEffect != 0)
            world.PlayEffect(type->deathEffect, transform);
        SAnimalHitRecordOut record;
        if (weapon)
        {
            weapon->ForgetShot(shotId);
            weapon->GetReportIds(record.weaponId, record.ammunitionId, record.scopeId);
        }
        record.playerPosition = player;
        record.stance = world.GetPlayerStance();
        record.hidingPlace = world.GetHidingPlace();
        record.animalPosition = at;
        record.distanceCms = int32_t(std::floor(CVector3f::Distance(player, at) * 100.0f));
        record.shotId = shotId;
        world.QueueAnimalHit(record);
        if (deathBody)
            world.DropDeathBody(deathBody, transform);
        state = E_DEAD;
    }
    const CVector3f spin = NCreatures::RandomUnitVector();
    const float x = RandomSigned();
    const float z = RandomSigned();
    const CVector3f away = ((at - player).Normalized() + CVector3f(x, 1.0f, z)).Normalized();
    if (deathBody)
        world.PushDeathBody(deathBody, spin * type->hitTorqueMagnitude, away * type->hitImpulseMagnitude);
    hit = true;
}
