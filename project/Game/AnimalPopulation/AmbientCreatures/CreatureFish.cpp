/*
 * Schools of fish appear near the camera, swim toward short-range targets in a depth band under
 * the water surface and vanish once too far away. The type holds the tuning and decides when and
 * where a school starts; the instance is one fish with its model. TrySpawn passes free records
 * from the manager to Spawn, then Update moves each fish and Submit draws it until Release gives
 * back model and record. Fish of one type group loosely because PickTarget lets a follower copy
 * its leader's target.
 */
#include "Game/AnimalPopulation/AmbientCreatures/CreatureFish.h"

#include "Base/PropertyContainer.h"
#include "Base/Random.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureManager.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureWorld.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>

using NCreatures::Between;
using NCreatures::Horizontal;
using NCreatures::kDegrees;
using NCreatures::Key;
using NCreatures::kWaterLevel;
using NCreatures::RandomSigned;

void CCreatureTypeFish::Read(const CPropertyContainer& node, uint32_t nowMs)
{
    if (node.GetString(Key("ModelName"), modelName))
        modelName += ".rbm";
    node.GetFloat(Key("VelocityMin"), velocityMin);
    node.GetFloat(Key("VelocityMax"), velocityMax);
    node.GetFloat(Key("SizeFactorMin"), sizeFactorMin);
    node.GetFloat(Key("SizeFactorMax"), sizeFactorMax);
    node.GetInt(Key("NumSpawnsMin"), numSpawnsMin);
    node.GetInt(Key("NumSpawnsMax"), numSpawnsMax);
    node.GetFloat(Key("SpawnCooldownMin"), spawnCooldownMin);
    node.GetFloat(Key("SpawnCooldownMax"), spawnCooldownMax);
    node.GetFloat(Key("FlockSearchRadius"), flockSearchRadius);
    // Range tests compare squares, so a radius changed elsewhere must renew this value with it.
    flockSearchRadiusSquared = flockSearchRadius * flockSearchRadius;
    node.GetFloat(Key("DepthMin"), depthMin);
    node.GetFloat(Key("DepthMax"), depthMax);
    node.GetFloat(Key("SpawnFrequency"), spawnFrequency);
    node.GetFloat(Key("RequiredSpawnDepth"), requiredSpawnDepth);
    node.GetFloat(Key("DrawDistance"), drawDistance);
    drawDistanceSquared = drawDistance * drawDistance;
    // Has to follow the cooldown keys it draws from. A negative draw is cut to 0 because
    // converting a negative float to an unsigned integer is undefined.
    nextSpawnMs = nowMs + uint32_t(std::max(0.0f, DrawCooldownMs()));
}

int32_t CCreatureTypeFish::DrawSchoolSize() const
{
    // The size is drawn modulo the range: an empty range would divide by 0.
    const int32_t range = numSpawnsMax - numSpawnsMin;
    if (range <= 0)
        return numSpawnsMin;
    // With the defaults 3 and 6 the range is 3, so a school has 3, 4 or 5 fish.
    return numSpawnsMin + NPlatform::Rand() % range;
}

float CCreatureTypeFish::DrawCooldownMs() const { return Between(spawnCooldownMin, spawnCooldownMax) * 1000.0f; }

// Depth counts down from the surface at 200, so the defaults 2 and 500 give a y between 198 and
// -300.
float CCreatureTypeFish::DrawDepthY() const { return kWaterLevel - Between(depthMin, depthMax); }

// nextSpawnMs is not tested here; the caller has to compare the clock first.
bool CCreatureTypeFish::TrySpawn(const SCreatureFrame& frame)
{
    // The draw passes when rate times the random number exceeds 1 in size. Frequency 500, moved 1
    // and 60 fps give about 8.3, so some 88 percent pass; a rate of 1 or less never does.
    const float rate =
        frame.moved > 0.1f ? spawnFrequency / (frame.moved * frame.fps) : spawnFrequency * frame.fps;
    if (std::fabs(rate * RandomSigned()) <= 1.0f)
        return true;
    const float r1 = RandomSigned();
    const float r2 = RandomSigned();
    const CVector3f direction =
        Horizontal(CVector3f(frame.cameraMovement.x + r1, 0.0f, frame.cameraMovement.z + r2));
    // 75 to 100 percent of the draw distance, 30 to 40 units by default, measured before y is
    // replaced by the drawn depth.
    CVector3f school = frame.cameraPosition + direction * (drawDistance * (0.75f + 0.25f * RandomUnitFloat()));
    school.y = DrawDepthY();
    const float ground = frame.world->GetTerrainHeight(school);
    if (kWaterLevel - ground < requiredSpawnDepth)
        return true;
    if (ground >= school.y)
        return false;
    // Set only once the site is accepted, so a rejected place costs no cooldown.
    nextSpawnMs = frame.timeMs + uint32_t(std::max(0.0f, DrawCooldownMs()));
    const int32_t count = DrawSchoolSize();
    for (int32_t i = 0; i < count; ++i)
    {
        // The offsets add up: each fish lies within 0.7 per axis of the one before it, not of the
        // first.
        const float dx = 0.7f * RandomSigned();
        const float dy = 0.7f * RandomSigned();
        const float dz = 0.7f * RandomSigned();
        school += CVector3f(dx, dy, dz);
        CCreatureInstanceFish* fish = frame.manager->FindFreeFish();
        if (!fish)
            break;
        fish->Spawn(*this, school, frame);
    }
    return false;
}

void CCreatureInstanceFish::Spawn(CCreatureTypeFish& fishType, const CVector3f& at, const SCreatureFrame& frame)
{
    type = &fishType;
    position = at;
    orientation = NCreatures::AxisAngle(CVector3f(0.0f, 1.0f, 0.0f), NCreatures::kTwoPi * RandomSigned());
    velocity = NCreatures::RandomUnitVector();
    leader = nullptr;
    leaderCountdown = kSearchFrames;
    rayCountdown = kSearchFrames;
    opacity = 0.0f;
    // Reads type, position, velocity and leader, so those must be set before this call.
    PickTarget(frame);
    speed = Between(fishType.velocityMin, fishType.velocityMax);
    sizeFactor = Between(fishType.sizeFactorMin, fishType.sizeFactorMax);
    CMatrix4f placed;
    placed.SetTranslation(at);
    model = frame.world->CreateModel(fishType.modelName, placed);
    active = true;
    frame.manager->TakeRecord(CCreatureManager::E_FISH);
}

void CCreatureInstanceFish::KeepInBand(CVector3f& point) const
{
    // std::clamp needs depthMin to be no greater than depthMax.
    point.y = std::clamp(point.y, kWaterLevel - type->depthMax, kWaterLevel - type->depthMin);
}

void CCreatureInstanceFish::PickTarget(const SCreatureFrame& frame)
{
    const ICreatureWorld& world = *frame.world;
    if (leader)
        target = leader->target + NCreatures::RandomUnitVector() * 0.5f;
    else
    {
        const CVector3f heading = NCreatures::TurnAboutVertical(Horizontal(velocity), 35.0f * kDegrees * RandomSigned());
        target = position + heading * (3.0f + 3.0f * RandomUnitFloat());
        target.y = type->DrawDepthY();
        const CVector3f along = Horizontal(target - position);
        // Grounded means under a quarter unit of clearance at the target; shoreAhead checks
        // whether the bed one unit further on reaches the top of the band.
        const bool grounded = !(world.GetTerrainHeight(target) <= target.y - 0.25f);
        const bool shoreAhead = world.GetTerrainHeight(target + along) >= kWaterLevel - type->depthMin;
        if (grounded || shoreAhead)
        {
            // Away from the shallows, to the side.
            const float turn = (70.0f + 70.0f * RandomUnitFloat()) * kDegrees;
            target = position + NCreatures::TurnAboutVertical(along * -1.0f, turn);
        }
    }
    target.y = std::max(target.y, world.GetTerrainHeight(target) + 0.25f);
    // The band is applied last, so it wins over the ground clearance where both cannot hold.
    KeepInBand(target);
}

// A lost leader is dropped on the next update, but a new one is sought only every tenth. Only
// leaderless fish search and only leaderless fish qualify, so the links cannot close into a ring.
// The first match is taken, not the nearest.
void CCreatureInstanceFish::FollowOrFindLeader(const SCreatureFrame& frame)
{
    if (leader && (!leader->active ||
                   CVector3f::DistanceSquared(leader->position, position) > type->flockSearchRadiusSquared))
        leader = nullptr;
    if (--leaderCountdown > 0)
        return;
    leaderCountdown = kSearchFrames;
    if (leader || type->flockSearchRadius <= 0.0f)
        return;
    for (CCreatureInstanceFish& other : frame.manager->GetFish())
        if (&other != this && other.active && other.type == type && !other.leader &&
            CVector3f::DistanceSquared(other.position, position) <= type->flockSearchRadiusSquared)
        {
            leader = &other;
            return;
        }
}

bool CCreatureInstanceFish::Update(const SCreatureFrame& frame)
{
    const float dt = frame.dt;
    // Opacity grows by 0.2 a second up to about 0.32, then by twice its own square, reaching 1
    // after roughly 2.7 seconds.
    if (opacity < 1.0f)
        opacity = std::min(1.0f, opacity + std::max(0.1f, opacity * opacity) * dt * 2.0f);

    // Behind the camera a fish lives up to twice as far in squared distance.
    const CVector3f fromCamera = position - frame.cameraPosition;
    const CVector3f backward = frame.camera.GetRow(2).Normalized();
    // With a draw distance of 40 the squared limit rises from 1600 to at most 3200, about 56.6
    // units.
    const float behind = std::max(0.0f, CVector3f::Dot(backward, fromCamera.Normalized()));
    if (fromCamera.LengthSquared() > type->drawDistanceSquared * (1.0f + behind))
    {
        Release(frame);
        return false;
    }

    FollowOrFindLeader(frame);
    CVector3f next = position + velocity * dt;
    if (CVector3f::DistanceSquared(next, target) < 1.0f)
        PickTarget(frame);
    if (--rayCountdown <= 0)
    {
        rayCountdown = kSearchFrames;
        bool terrain = false;
        const CVector3f toward = (target - next).Normalized();
        if (frame.world->CastRay(next, next + toward * 2.0f, terrain))
            PickTarget(frame);
    }
    const CVector3f d = (target - next).Normalized();
    // A dot product of 0.5 is 60 degrees: a fish facing further off than that also brakes, which
    // tightens its turn.
    if (CVector3f::Dot(velocity.Normalized(), d) <= 0.5f)
        velocity -= velocity * dt;
    // Blends toward speed along d, so the velocity settles at that length while the target stays
    // ahead.
    velocity = velocity * (1.0f - dt) + d * (speed * dt);

    KeepInBand(next);
    position = next;
    CMatrix4f placed = NCreatures::LookAlong(position, velocity, CVector3f(0.0f, 1.0f, 0.0f));
    // Only the three axis rows are scaled; scaling row 3 would move the fish.
    for (int row = 0; row < 3; ++row)
        placed.SetRow(row, placed.GetRow(row) * sizeFactor, 0.0f);
    frame.world->PlaceModel(model, placed, opacity);
    return true;
}

void CCreatureInstanceFish::Submit(const SCreatureFrame& frame) const
{
    if (model && frame.world->IsSphereVisible(position, 1.0f))
        frame.world->SubmitModel(model, frame.cameraPosition.y < kWaterLevel);
}

// Call once per Spawn, since the record is returned without a look at active. Clearing model makes
// Submit skip the fish.
void CCreatureInstanceFish::Release(const SCreatureFrame& frame)
{
    active = false;
    leader = nullptr;
    frame.manager->ReturnRecord(CCreatureManager::E_FISH);
    if (model)
        frame.world->ReleaseModel(model);
    model = nullptr;
}
