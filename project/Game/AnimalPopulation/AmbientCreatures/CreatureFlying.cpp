/*
 * Birds and insects share one flight model and differ in the states that choose its targets. A
 * type's TrySpawn draws a chance, finds a free record and a point inside the altitude bands, and
 * starts the creature there. Each Update first checks distance and samples the ground, then beats
 * the wings, eases velocity and turn rates toward their targets, lets the current state set new
 * targets, and integrates the motion. Velocity is kept in the creature's own frame, with +z
 * forward. WriteVertices then appends three quads, a body and two wings, to a shared buffer.
 */
#include "Game/AnimalPopulation/AmbientCreatures/CreatureFlying.h"

#include "Base/PropertyContainer.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureManager.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureWorld.h"
#include "Graphics/RenderBlockCreature.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>

using NCreatures::Approach;
using NCreatures::Key;
using NCreatures::RandomSigned;

namespace
{
// Two key names are passed in because birds and insects spell them differently in the data; the
// other keys are common to both.
void ReadFlight(const CPropertyContainer& node, SFlyingParameters& flight, const char* frequencyKey,
                const char* wingBeatKey)
{
    node.GetFloat(Key("BodySize"), flight.bodySize);
    node.GetFloat(Key("WingLength"), flight.wingLength);
    node.GetInt(Key("Index"), flight.index);
    node.GetFloat(Key(frequencyKey), flight.spawnFrequency);
    node.GetFloat(Key("MinAbsoluteAltitude"), flight.minAbsoluteAltitude);
    node.GetFloat(Key("MaxAbsoluteAltitude"), flight.maxAbsoluteAltitude);
    node.GetFloat(Key("MinRelativeAltitude"), flight.minRelativeAltitude);
    node.GetFloat(Key("MaxRelativeAltitude"), flight.maxRelativeAltitude);
    node.GetFloat(Key(wingBeatKey), flight.wingBeatFrequency);
    node.GetFloat(Key("MaxVelocity"), flight.maxVelocity);
    node.GetFloat(Key("MaxTurnRate"), flight.maxTurnRate);
    node.GetFloat(Key("TurnRateAcceleration"), flight.turnRateAcceleration);
    node.GetFloat(Key("MaxVerticalVelocity"), flight.maxVerticalVelocity);
    node.GetFloat(Key("MaxVerticalAcceleration"), flight.maxVerticalAcceleration);
}

// The ground flying creatures measure from: the water surface at the least.
float FlyingGround(const ICreatureWorld& world, const CVector3f& at)
{
    // Over open water the relative band therefore counts from 200: the default 5 to 60 means a y
    // of 205 to 260.
    return std::max(world.GetTerrainHeight(at), NCreatures::kWaterLevel);
}

// The chance of a spawn this turn: Frequency x fps for a still camera,
// Frequency / (moved x fps) for a moving one, so fast travel spawns little.
bool PassesSpawnDraw(float frequency, const SCreatureFrame& frame)
{
    // At frequency 1 and 60 fps a still camera gives a rate of 60, so about 98 percent of draws
    // pass. With moved at 0.5 the rate is 1/30, and no draw can exceed 1.
    const float rate = frame.moved > 0.1f ? frequency / (frame.moved * frame.fps) : frequency * frame.fps;
    return std::fabs(rate * RandomSigned()) > 1.0f;
}

// Where a flying creature of this size appears: ahead of the camera's
// movement, scattered, at the given share of its leave distance.
CVector3f FlyingSpawnPoint(const SCreatureFrame& frame, const SFlyingParameters& flight, float share)
{
    const float r1 = RandomSigned();
    const float r2 = RandomSigned();
    const float r3 = RandomSigned();
    CVector3f direction = frame.cameraMovement + CVector3f(r1, r2, r3);
    if (direction.LengthSquared() <= 0.0f)
        direction = CVector3f(0.0f, 0.0f, 1.0f);
    direction.Normalize();
    // A share below 1 keeps the new creature inside the distance at which KeepOrLeave gives it up.
    // A bird of body size 0.4 leaves at 120 units and appears at 108; an insect of 0.04 leaves at
    // 12 and appears at 9.6.
    return frame.cameraPosition + direction * (flight.GetLeaveDistance() * share);
}

bool InsideBands(const SFlyingParameters& flight, const CVector3f& at, float ground)
{
    return !flight.IsBelowBand(at.y, at.y - ground) && !flight.IsAboveBand(at.y, at.y - ground);
}

// Two triangles share the diagonal from corner 0 to corner 2, so the corners must run around the
// quad in order. Six vertices are written at out.
void PutQuad(NGraphicsEngine::SCreatureVertex* out, const CVector3f corners[4], const float u[4], const float v[4],
             float normal)
{
    static constexpr int kOrder[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
    {
        const int c = kOrder[i];
        out[i] = NGraphicsEngine::SCreatureVertex{corners[c].x, corners[c].y, corners[c].z, u[c], v[c], normal};
    }
}
} // namespace

float PackedCreatureNormal()
{
    // (0, 1, 0): bytes 127, 254, 127 weighted 1/256, 1 and 256.
    return 127.0f / 256.0f + 254.0f + 127.0f * 256.0f;
}

// --- types ------------------------------------------------------------------

void CCreatureTypeBird::Read(const CPropertyContainer& node)
{
    ReadFlight(node, flight, "Frequency", "WingBeatFrequency");
    node.GetBool(Key("Flock"), flock);
    node.GetInt(Key("DeathEffect"), deathEffect);
    // Stored only as a square, 2.25 for the default, so a distance test needs no root.
    float hitDistance = 1.5f;
    node.GetFloat(Key("HitDistance"), hitDistance);
    hitDistanceSquared = hitDistance * hitDistance;
}

// A failed draw or a point outside the bands lets the next type try, while a lack of free records
// ends the birds' turn, since another type would need one too.
bool CCreatureTypeBird::TrySpawn(const SCreatureFrame& frame)
{
    if (!PassesSpawnDraw(flight.spawnFrequency, frame))
        return true;
    CCreatureInstanceBird* bird = frame.manager->FindFreeBird();
    if (!bird)
        return false;
    const CVector3f at = FlyingSpawnPoint(frame, flight, 0.9f);
    if (!InsideBands(flight, at, FlyingGround(*frame.world, at)))
        return true;
    bird->Spawn(*this, at);
    // Taken only after the bird is really started; the matching ReturnRecord is in Update when it
    // leaves.
    frame.manager->TakeRecord(CCreatureManager::E_BIRDS);
    return true;
}

// Replaces the bird-sized defaults of the shared parameters before Read runs. The index, spawn
// frequency and lowest absolute altitude keep their shared defaults.
CCreatureTypeInsect::CCreatureTypeInsect()
{
    flight.bodySize = 0.04f;
    flight.wingLength = 0.04f;
    flight.maxAbsoluteAltitude = 500.0f;
    flight.minRelativeAltitude = 1.0f;
    flight.maxRelativeAltitude = 10.0f;
    flight.wingBeatFrequency = 7.0f;
    flight.maxVelocity = 0.8f;
    flight.maxTurnRate = 3.0f;
    flight.turnRateAcceleration = 1.0f;
    flight.maxVerticalVelocity = 1.0f;
    flight.maxVerticalAcceleration = 0.2f;
}

void CCreatureTypeInsect::Read(const CPropertyContainer& node)
{
    // The data's own spelling of the wing-beat key.
    ReadFlight(node, flight, "SpawnFrequency", "WingBeatm_SpawnFrequency");
    node.GetBool(Key("AllowOverSpawnzone"), allowOverSpawnzone);
    NCreatures::ReadGameZones(node, gameZones);
}

bool CCreatureTypeInsect::TrySpawn(const SCreatureFrame& frame)
{
    if (!PassesSpawnDraw(flight.spawnFrequency, frame))
        return true;
    CCreatureInstanceInsect* insect = frame.manager->FindFreeInsect();
    if (!insect)
        return false;
    const CVector3f at = FlyingSpawnPoint(frame, flight, 0.8f);
    if (!InsideBands(flight, at, FlyingGround(*frame.world, at)))
        return true;
    // Not under a roof or a canopy.
    bool terrain = false;
    // A hit within 10 units overhead ends the insects' turn for this frame, unlike a point outside
    // the bands, which lets the next type try.
    if (frame.world->CastRay(at, at + CVector3f(0.0f, 10.0f, 0.0f), terrain))
        return false;
    insect->Spawn(*this, at);
    frame.manager->TakeRecord(CCreatureManager::E_INSECTS);
    return true;
}

// --- the shared flight --------------------------------------------------------

void CCreatureInstanceFlying::Start(const SFlyingParameters& flight, const CVector3f& at)
{
    // Starts at full speed straight ahead in its own frame, with the target equal to it, so Steer
    // has nothing to correct at first.
    velocity = targetVelocity = CVector3f(0.0f, 0.0f, flight.maxVelocity);
    rates = targetRates = CVector3f();
    orientation = NCreatures::AxisAngle(CVector3f(0.0f, 1.0f, 0.0f), NCreatures::kTwoPi);
    wingPhase = 0.0f;
    heightAboveGround = 0.0f;
    // Zero makes the first KeepOrLeave sample the ground at once, which replaces the placeholder
    // height above before any band test reads it.
    groundCountdown = 0;
    position = at;
    state = 0;
}

// Only reports that the creature is too far; the caller sets E_FREE and returns the record. It
// must run before the band tests, which read heightAboveGround. That height is up to four frames
// old, because the terrain is asked only every fifth call.
bool CCreatureInstanceFlying::KeepOrLeave(const SCreatureFrame& frame, const SFlyingParameters& flight)
{
    const float leave = flight.GetLeaveDistance();
    if (CVector3f::DistanceSquared(position, frame.cameraPosition) > leave * leave)
        return false;
    if (--groundCountdown < 1)
    {
        heightAboveGround = position.y - FlyingGround(*frame.world, position);
        groundCountdown = 5;
    }
    return true;
}

void CCreatureInstanceFlying::AdvanceWings(const SFlyingParameters& flight, float dt)
{
    // The frequency is in beats per second: 2 beats at a dt of 0.05 advance the phase by about
    // 0.63 radians. Wrapping at a full turn keeps the phase small, so the sine stays precise.
    wingPhase += flight.wingBeatFrequency * NCreatures::kTwoPi * dt;
    wingPhase = std::fmod(wingPhase, NCreatures::kTwoPi);
}

// Closes a share of the gap per step instead of jumping. With a turnRateAcceleration of 0.5 and a
// dt of 0.1, the rates cover 5 percent of the way. Both Updates call this before their states set
// targets, so a new target takes effect on the next frame.
void CCreatureInstanceFlying::Steer(const SFlyingParameters& flight, float dt)
{
    velocity += (targetVelocity - velocity) * dt;
    rates += (targetRates - rates) * (dt * flight.turnRateAcceleration);
}

void CCreatureInstanceFlying::Integrate(float dt)
{
    const CQuaternion yaw = NCreatures::AxisAngle(CVector3f(0.0f, 1.0f, 0.0f), rates.y * dt);
    const CQuaternion pitch = NCreatures::AxisAngle(CVector3f(1.0f, 0.0f, 0.0f), rates.x * dt);
    const CQuaternion roll = NCreatures::AxisAngle(CVector3f(0.0f, 0.0f, 1.0f), rates.z * dt);
    // Turns in the creature's own frame.
    orientation = NCreatures::Compose(orientation, NCreatures::Compose(yaw, NCreatures::Compose(pitch, roll)));
    // Repeated products drift from unit length, which would distort the rotated vectors.
    orientation.Normalize();
    // Velocity is local, so turning the creature also turns its path without any change to
    // velocity.
    position += CQuaternion::Rotate(velocity, orientation) * dt;
}

bool CCreatureInstanceFlying::Write(NGraphicsEngine::SCreatureVertex* out, const SCreatureFrame& frame,
                                    const SFlyingParameters& flight, float bodyLift, float bodyLeft,
                                    float wingTip, float wingRoot) const
{
    // Nothing is written on false, so the caller must not advance its vertex count.
    if (!frame.world->IsPointInRange(position))
        return false;
    const CVector3f right = CQuaternion::Rotate(CVector3f(1.0f, 0.0f, 0.0f), orientation);
    const CVector3f up = CQuaternion::Rotate(CVector3f(0.0f, 1.0f, 0.0f), orientation);
    const CVector3f forward = CQuaternion::Rotate(CVector3f(0.0f, 0.0f, 1.0f), orientation);
    const float half = flight.bodySize * 0.5f;
    const float flap = std::sin(wingPhase);
    // The texture has eight rows, picked by index from 0 to 7. Index 2 spans v from about 0.252 to
    // 0.375; the small inset applies to the upper edge only.
    const float v0 = float(flight.index) / 8.0f + 1.0f / 512.0f;
    const float v1 = float(flight.index + 1) / 8.0f;
    const float normal = PackedCreatureNormal();
    // The body bobs with the wing beat, by at most half its size times bodyLift: 0.02 units for a
    // bird of size 0.4.
    const CVector3f centre = position + up * (half * flap * bodyLift);

    // The body quad stands upright along the forward axis, with the front edge on v0.
    const CVector3f body[4] = {centre + forward * half - up * half, centre + forward * half + up * half,
                               centre - forward * half + up * half, centre - forward * half - up * half};
    // Ends the body at the edge of its half of the texture: a bird's starts at 0.2578 and stops at
    // 0.5, an insect's runs from 0.7578 to 1.
    const float bodyRight = bodyLeft < 0.5f ? 0.5f : 1.0f;
    const float bodyU[4] = {bodyLeft, bodyRight, bodyRight, bodyLeft};
    const float rowV[4] = {v0, v0, v1, v1};
    PutQuad(out, body, bodyU, rowV, normal);

    for (int wing = 0; wing < 2; ++wing)
    {
        // The wing frame turned about the body's forward axis.
        const float angle = (wing == 0 ? 0.75f : -0.75f) * flap;
        const CVector3f wingRight = right * std::cos(angle) + up * std::sin(angle);
        const CVector3f tip = wingRight * (wing == 0 ? -flight.wingLength : flight.wingLength);
        const CVector3f corners[4] = {centre + forward * half, centre + tip + forward * half,
                                      centre + tip - forward * half, centre - forward * half};
        const float u[4] = {wingRoot, wingTip, wingTip, wingRoot};
        // The body fills vertices 0 to 5, the wings 6 to 11 and 12 to 17.
        PutQuad(out + 6 * (wing + 1), corners, u, rowV, normal);
    }
    return true;
}

// --- birds ----------------------------------------------------------------------

void CCreatureInstanceBird::Spawn(CCreatureTypeBird& birdType, const CVector3f& at)
{
    Start(birdType.flight, at);
    type = &birdType;
    // Records are reused, so a leader from an earlier life must not remain.
    leader = nullptr;
    state = E_CRUISE;
}

// Takes the first bird of the same type within 50 body sizes, 20 units at the default size, not
// the nearest. A bird already following this one is passed over, so two birds cannot chase each
// other. On false, leader is left as it was.
bool CCreatureInstanceBird::FindLeader(const SCreatureFrame& frame)
{
    const float reach = type->flight.bodySize * 50.0f;
    for (CCreatureInstanceBird& other : frame.manager->GetBirds())
    {
        if (&other == this || other.IsFree() || other.type != type || other.leader == this)
            continue;
        if (CVector3f::DistanceSquared(other.position, position) < reach * reach)
        {
            leader = &other;
            return true;
        }
    }
    return false;
}

bool CCreatureInstanceBird::Update(const SCreatureFrame& frame)
{
    const SFlyingParameters& flight = type->flight;
    const float dt = frame.dt;
    if (!KeepOrLeave(frame, flight))
    {
        state = E_FREE;
        leader = nullptr;
        frame.manager->ReturnRecord(CCreatureManager::E_BIRDS);
        return false;
    }
    // Overrides whatever state the bird was in, so leaving the bands also ends a follow or a
    // glide.
    if (flight.IsBelowBand(position.y, heightAboveGround) || flight.IsAboveBand(position.y, heightAboveGround))
        state = E_RETURN;

    if (state != E_GLIDE)
        AdvanceWings(flight, dt);
    Steer(flight, dt);
    // Draws a yaw target of up to twice maxTurnRate either way: 3 radians a second at the default
    // 1.5.
    const auto renewYaw = [&] { targetRates.y = flight.maxTurnRate * 2.0f * RandomSigned(); };
    switch (state)
    {
    case E_CRUISE:
        targetVelocity.x = Approach(targetVelocity.x, 0.0f, dt);
        targetVelocity.y = Approach(targetVelocity.y, 0.0f, dt);
        targetVelocity.z = Approach(targetVelocity.z, flight.maxVelocity, dt);
        // The turn targets fade out, so a cruising bird gradually straightens its course.
        targetRates -= targetRates * dt;
        break;
    case E_WANDER:
        targetVelocity.x = Approach(targetVelocity.x, 0.0f, dt);
        targetVelocity.y = Approach(targetVelocity.y, 0.0f, dt);
        targetVelocity.z = Approach(targetVelocity.z, flight.maxVelocity, dt);
        // Passes with a chance of 1 in fps per frame, so the bird picks a new turn about once a
        // second at any frame rate.
        if (frame.fps * std::fabs(RandomSigned()) < 1.0f)
            renewYaw();
        break;
    case E_GLIDE:
        // The wings settle instead of beating: the sine of 3.5 is about -0.35, which holds the
        // tips raised by some 15 degrees.
        wingPhase = Approach(wingPhase, 3.5f, dt);
        targetVelocity.x = Approach(targetVelocity.x, 0.0f, dt);
        targetVelocity.y -= dt * dt;
        targetVelocity.z = Approach(targetVelocity.z, flight.maxVelocity, dt);
        if (std::fabs(RandomSigned()) / dt < 1.0f)
            renewYaw();
        if (velocity.y < -10.0f)
            state = E_CRUISE;
        break;
    case E_FOLLOW:
    {
        // The leader may have left since the last frame, so its state is checked before its
        // position is used.
        if (!leader || leader->IsFree())
        {
            state = E_CRUISE;
            leader = nullptr;
            break;
        }
        CQuaternion inverse = orientation;
        inverse.Inverse();
        // The direction to the leader in the bird's own frame: x is how far it lies to the side, y
        // how far above. A positive yaw turns +z toward +x, so the sign of d.x already steers the
        // right way; 0.5 with a maxTurnRate of 1.5 asks for 0.75 radians a second.
        const CVector3f d = CQuaternion::Rotate(leader->position - position, inverse).Normalized();
        targetRates.y = std::clamp(d.x * flight.maxTurnRate, -flight.maxTurnRate, flight.maxTurnRate);
        targetVelocity.x = Approach(targetVelocity.x, 0.0f, dt);
        targetVelocity.y = Approach(targetVelocity.y, d.y * flight.maxVelocity, dt);
        targetVelocity.z = Approach(targetVelocity.z, flight.maxVelocity, dt);
        break;
    }
    case E_RETURN:
        targetVelocity.x = Approach(targetVelocity.x, 0.0f, dt);
        // Climbs or sinks at up to maxVelocity while still flying forward, and resumes cruising
        // once both bands hold.
        if (flight.IsBelowBand(position.y, heightAboveGround))
        {
            targetVelocity.y = Approach(targetVelocity.y, flight.maxVelocity, dt);
            targetVelocity.z = Approach(targetVelocity.z, flight.maxVelocity, dt);
        }
        else if (flight.IsAboveBand(position.y, heightAboveGround))
        {
            targetVelocity.y = Approach(targetVelocity.y, -flight.maxVelocity, dt);
            targetVelocity.z = Approach(targetVelocity.z, flight.maxVelocity, dt);
        }
        else
            state = E_CRUISE;
        break;
    default:
        break;
    }

    // The chance is 0.2 x dt per frame, about one change every five seconds. The comparison relies
    // on the enum order: following and returning birds lie above E_GLIDE and are left alone.
    if (state <= E_GLIDE && std::fabs(RandomSigned()) / dt < 0.2f)
    {
        // Yields 0 to 3, cruise to follow. Following needs a flocking type and a leader in reach,
        // otherwise the bird cruises.
        state = NPlatform::Rand() % 4;
        if (state == E_FOLLOW && !(type->flock && FindLeader(frame)))
            state = E_CRUISE;
    }
    Integrate(dt);
    return true;
}

void CCreatureInstanceBird::WriteVertices(NGraphicsEngine::SCreatureVertex* vertices, const SCreatureFrame& frame,
                                          int32_t& vertexCount) const
{
    // The buffer needs room for 18 more vertices at vertexCount. Birds use the left half of the
    // texture, with the wings from 0 to 0.25.
    if (Write(vertices + vertexCount, frame, type->flight, 0.1f, 0.2578125f, 0.0f, 0.25f))
        vertexCount += kVerticesPerCreature;
}

// --- insects ------------------------------------------------------------------

void CCreatureInstanceInsect::Spawn(CCreatureTypeInsect& insectType, const CVector3f& at)
{
    Start(insectType.flight, at);
    type = &insectType;
    state = E_FLY;
}

bool CCreatureInstanceInsect::Update(const SCreatureFrame& frame)
{
    const SFlyingParameters& flight = type->flight;
    const float dt = frame.dt;
    if (!KeepOrLeave(frame, flight))
    {
        state = E_FREE;
        frame.manager->ReturnRecord(CCreatureManager::E_INSECTS);
        return false;
    }
    // Taken once, before the creature moves, so the state change and the steering below work from
    // the same answer.
    const bool below = flight.IsBelowBand(position.y, heightAboveGround);
    const bool above = flight.IsAboveBand(position.y, heightAboveGround);
    if (below || above)
        state = E_RETURN;

    AdvanceWings(flight, dt);
    Steer(flight, dt);
    targetVelocity.z = Approach(targetVelocity.z, flight.maxVelocity, dt);
    if (state == E_FLY)
    {
        targetVelocity.x = Approach(targetVelocity.x, 0.0f, dt);
        // About five times a second each: the jittering flight.
        if (frame.fps * std::fabs(RandomSigned()) < 5.0f)
            targetVelocity.y = flight.maxVerticalVelocity * RandomSigned();
        // Each draw passes with a chance of 5 in fps, and the yaw target reaches twice
        // maxTurnRate: 6 radians a second at the insect default of 3.
        if (frame.fps * std::fabs(RandomSigned()) < 5.0f)
            targetRates.y = flight.maxTurnRate * 2.0f * RandomSigned();
    }
    else if (below)
        targetVelocity.y = Approach(targetVelocity.y, flight.maxVelocity, dt);
    else if (above)
        targetVelocity.y = Approach(targetVelocity.y, -flight.maxVelocity, dt);
    else
        state = E_FLY;
    // Comes after the state logic, but the targets set there reach the motion only through the
    // next frame's Steer.
    Integrate(dt);
    return true;
}

void CCreatureInstanceInsect::WriteVertices(NGraphicsEngine::SCreatureVertex* vertices,
                                            const SCreatureFrame& frame, int32_t& vertexCount) const
{
    // Insects bob three times as strongly for their size as birds and use the right half of the
    // texture, with the wings from 0.5 to 0.75.
    if (Write(vertices + vertexCount, frame, type->flight, 0.3f, 0.7578125f, 0.5f, 0.75f))
        vertexCount += kVerticesPerCreature;
}
