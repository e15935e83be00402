/*
 * Connects projectiles to the game's systems and implements the flight they share. The world class
 * forwards each query to a physics, landscape, material or effect system and mostly answers with a
 * neutral value when that system is absent. In flight, Integrate moves the projectile and records
 * where it was, Step casts a ray over that stretch and hands hits to the virtual handlers, and
 * CheckRange ends the flight by age. Step depends on the previous position and direction that
 * Integrate leaves, so Integrate has to run first.
 */
#include "Game/Equipment/Item/Ammunition.h"
#include "Game/Effects/DecalRecords.h"

#include "Base/Profiler.h"
#include "Base/SendEvent.h"
#include "Game/AnimalPopulation/AmbientCreatures/CreatureManager.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/IgnoreFilter.h"
#include "Game/Equipment/Item/ShootingRangeTarget.h"
#include "Game/Equipment/Item/StandWorld.h"
#include "Game/World/GameObject.h"
#include "Game/World/GameWorld.h"
#include "Game/World/MaterialSystem.h"
#include "GameSystem/World/GameMaterial.h"
#include "Graphics/ModelCollection.h"
#include "Graphics/ModelInstanceManager.h"
#include "Physics/PfxInstance.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "System/Landscape/LandscapeManager.h"
#include "System/Landscape/TerrainMap.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/System/Random.h"

#include <algorithm>

namespace
{
// Used only by ApplyGravityStep; Integrate takes its gravity from the ammunition type.
constexpr float kGravityStep = 9.81f;

const SGameMaterial& FallbackMaterial()
{
    // Static, because GetMaterial returns a reference that must stay valid after the call.
    static const SGameMaterial material;
    return material;
}
} // namespace

// --- the game's world ----------------------------------------------------------------

const CPhysicsSystem* CGameProjectileWorld::Physics() const
{
    // Looked up on each call and not cached, so the result follows the running physics system. It
    // can be null, and each caller checks for that.
    return m_physics ? m_physics : CPhysicsSystem::GetInstance();
}

bool CGameProjectileWorld::CastRay(const SPfxRay& ray, float length, SPfxRayResult& result,
                                   CRaycastFilter& filter) const
{
    const CPhysicsSystem* physics = Physics();
    if (!physics)
        return false;
    return physics->CastRay(ray, 0.0f, length, result, 0, true, 0, filter);
}

uint32_t CGameProjectileWorld::GetMaterialWord(const SPfxRayResult& result) const
{
    return GetRayHitMaterialWord(result);
}

bool CGameProjectileWorld::IsTerrain(const SPfxRayResult& result) const
{
    const IPfxInstance* instance = GetPfxInstance(result.hitBody);
    // A body without a physics instance counts as not being ground, so its hit goes to OnHit.
    return instance && instance->IsOfType(E_PFX_HEIGHT_FIELD);
}

bool CGameProjectileWorld::CrossesWaterLevel(const CVector3f& previous, const CVector3f& current,
                                             CVector3f& out) const
{
    const CPhysicsSystem* physics = Physics();
    // Without physics the out point is left untouched, so it may be read only after a true result.
    return physics && physics->IntersectSeaLevel(previous, current, &out);
}

float CGameProjectileWorld::GetWaterHeight(float x, float z) const
{
    const CPhysicsSystem* physics = Physics();
    const CPhysicsSystem::IPfxSea* sea = physics ? physics->GetSea() : nullptr;
    return sea ? sea->GetWaterHeight(x, z) : 0.0f;
}

CVector3f CGameProjectileWorld::GetWind() const
{
    const CLandscapeManager* landscape = CLandscapeManager::GetInstance();
    if (!landscape)
        return CVector3f(0.0f, 0.0f, 0.0f);
    return landscape->GetWindDirection() * landscape->GetWindStrength();
}

const SGameMaterial& CGameProjectileWorld::GetMaterial(uint32_t index) const
{
    const CGameWorld* world = CGameWorld::GetInstance();
    const CMaterialSystem* materials = world ? world->GetMaterialSystem() : nullptr;
    return materials ? materials->GetGameMaterial(index) : FallbackMaterial();
}

int32_t CGameProjectileWorld::GetTerrainMaterialIndex(const CVector3f& position) const
{
    // The map is checked before the lookup, and -1 stands for no material in both failing cases.
    if (!CTerrainMap::GetInstance())
        return -1;
    const STerrainMaterial* material = GetTerrainMaterial(position);
    return material ? material->gameMaterial : -1;
}

bool CGameProjectileWorld::HasEffects() const { return CEffectSystem::GetInstance() != nullptr; }

void CGameProjectileWorld::PlayEffect(int32_t id, const SEffectInteractionKey* key, const CMatrix4f& frame,
                                      const CVector3f* velocity, TargetList targets,
                                      const CVector3f* direction, DecalRecordList decalRecords)
{
    CEffectSystem* effects = CEffectSystem::GetInstance();
    if (!effects)
        return;
    // An empty list selects the effect's default interaction, which is what a null key asks for.
    std::vector<SEffectInteractionKey> keys;
    if (key)
        keys.push_back(*key);
    std::weak_ptr<CEffect> handle;
    if (!effects->PlayEffect(id, keys, &frame, velocity, nullptr, &handle, targets, direction))
        return;
    // The records can be handed over only after the effect exists. The handle is weak, so the
    // effect may already be gone by now. The list is copied, but the models it points to are not.
    if (const std::shared_ptr<CEffect> effect = handle.lock(); effect && !decalRecords.empty())
        effect->GetImplementation().SetDecalRecords({decalRecords.begin(), decalRecords.end()});
}

void CGameProjectileWorld::CollectDecalRecords(const CVector3f& point,
                                               std::vector<SGameModelInstance*>& out) const
{
    NDecalRecords::GatherNear(point, out);
}

void CGameProjectileWorld::SendEvent(const char* name) { CSendEvent::SendMsg(name, "", nullptr); }

CVegetationModel* CGameProjectileWorld::FindVegetation(const CVector3f& point, int32_t shapeKey) const
{
    return FindVegetationByShape(point, shapeKey);
}

void CGameProjectileWorld::CreatureHitTest(const CVector3f& position, int32_t shotId,
                                           IProjectileSource* source)
{
    if (CCreatureManager* creatures = CCreatureManager::GetInstance())
        creatures->HitTest(position, shotId, source);
}

void CGameProjectileWorld::ScoreImpact(const CVector3f& position)
{
    CShootingRangeTarget::ScoreImpact(position);
}

// --- the projectile --------------------------------------------------------------------

CAmmunition::CAmmunition(const SConstruction& values, IProjectileWorld& world)
    : CDamageInflictor(values.damage), m_world(world), m_transform(values.transform),
      m_maxRange(values.type ? values.type->maxRange : 0.0f), m_typeKey(values.typeKey),
      m_itemIndex(values.itemIndex), m_projectileClass(values.projectileClass), m_type(values.type),
      m_impulse(values.impulse), m_speedFactor(values.speedFactor), m_fireEffectId(values.fireEffectId),
      m_impactEffectId(values.impactEffectId), m_vehicleDamageFactor(values.vehicleDamageFactor),
      m_vehicleImpulseFactor(values.vehicleImpulseFactor)
{
    // A muzzle matrix looks along its negative third row.
    m_direction = -m_transform.GetRow(2);
    m_previousPosition = m_startPosition = m_transform.GetTranslation();
    // Without a type the speed and the range both stay 0, and the first CheckRange ends the
    // flight.
    if (m_type)
    {
        // Adds a share of velocityRandom: a draw of 16383 gives r of about 0.5, so 800 with a
        // random part of 20 becomes about 810.
        const float r = static_cast<float>(NPlatform::Rand()) / 32767.0f;
        m_speed = m_type->muzzleVelocity + r * m_type->velocityRandom;
    }
    m_launchVelocity = m_direction * m_speed;
}

CAmmunition::~CAmmunition() = default;

void CAmmunition::ResetFlight(const CMatrix4f& muzzle)
{
    m_transform = muzzle;
    m_startPosition = m_previousPosition = muzzle.GetTranslation();
    m_direction = -muzzle.GetRow(2);
    // Integrate computes the position from the start point and the age, so both must be reset
    // together or the projectile would jump along its new path.
    m_age = 0.0f;
    m_alive = true;
    m_launchCounter = 0;
    // The speed is not drawn again here; the launch uses the one the projectile already holds.
    m_launchVelocity = m_direction * m_speed;
}

void CAmmunition::PlayFireEffect()
{
    if (m_fireEffectId == -1 || !m_world.HasEffects())
        return;
    m_world.PlayEffect(m_fireEffectId, nullptr, m_transform);
}

void CAmmunition::Integrate(float dt)
{
    m_age += dt;
    // Has to be saved before SetPosition below, because Step casts its ray from here.
    m_previousPosition = GetPosition();
    const float t = m_age;
    const CVector3f u = m_inheritedVelocity + m_launchVelocity;
    const float gravity = m_type ? m_type->gravity : 0.0f;
    const float windFalloff = m_type ? m_type->windFalloff : 0.0f;
    const CVector3f wind =
        windFalloff != 0.0f ? m_world.GetWind() * windFalloff : CVector3f(0.0f, 0.0f, 0.0f);
    const float half = t * t * 0.5f;
    // Evaluates start + u*t + a*t*t/2 afresh each time, so rounding errors do not build up over
    // frames. With u of 100 along -z, gravity 10, no wind and t = 0.5, the projectile is 50 ahead
    // and 1.25 lower.
    const CVector3f position = m_startPosition + u * t + CVector3f(0.0f, -gravity, 0.0f) * half + wind * half;
    SetPosition(position);
    const CVector3f moved = position - m_previousPosition;
    // A zero move, as with a dt of 0, has no direction to normalize, so the old one is kept.
    if (moved.LengthSquared() > 0.0f)
        m_direction = moved.Normalized();
}

void CAmmunition::Step()
{
    float length = CVector3f::Distance(m_previousPosition, GetPosition());
    // The default of -1 means no look-ahead. A positive value lengthens the ray beyond the current
    // position, so a surface can be hit before it is reached.
    if (m_lookAhead > 0.0f)
        length += m_lookAhead;
    if (length == 0.0f)
        return;
    CIgnoreFilter filter(m_wideIgnoreFilter ? kWideFilterBits : 0u);
    // The list holds plain pointers that are dereferenced here, so the objects in it must still
    // exist whenever a step runs. Null entries are skipped.
    for (const CGameObject* object : m_ignoreList)
    {
        if (object)
            filter.Ignore(static_cast<uint32_t>(object->GetObjectId()));
    }
    SPfxRayResult result;
    const SPfxRay ray{m_previousPosition, m_direction};
    if (m_world.CastRay(ray, length, result, filter))
    {
        // The fraction refers to the whole ray, look-ahead included: 5 flown plus 2 ahead at a
        // fraction of 0.5 puts the hit 3.5 from the previous position.
        const CVector3f hitPoint = m_previousPosition + m_direction * (length * result.fraction);
        // Must come before the range check, which measures from the current position.
        SetPosition(hitPoint);
        // A hit beyond the holder's reach ends the step where it is.
        if (IsBeyondHolderRange())
            return;
        HandleRayHit(result, filter);
    }
    CVector3f crossing;
    // Tested after the hit was handled, so the stretch ends where the hit left the projectile, and
    // water behind a solid surface is not reported.
    if (m_world.CrossesWaterLevel(m_previousPosition, GetPosition(), crossing))
    {
        // The crossing is found against the sea level; its height is then replaced by that of the
        // water surface at the same spot.
        crossing.y = m_world.GetWaterHeight(crossing.x, crossing.z);
        OnWaterHit(SProjectileHit{crossing, CVector3f(0.0f, 1.0f, 0.0f), false});
    }
}

void CAmmunition::HandleRayHit(SPfxRayResult& result, CRaycastFilter& filter)
{
    const CVector3f hitPoint = GetPosition();
    SProjectileHit hit{hitPoint, result.normal, false};
    if ((m_world.GetMaterialWord(result) & kPassThroughBit) != 0)
    {
        // No handler is called. The projectile is put 0.2 behind the surface, and the next
        // Integrate takes that as the previous position, so the next ray starts beyond the surface
        // just passed. With a hit 2 along the stretch, it starts at 2.2.
        SetPosition(hitPoint + m_direction * kPassThroughStep);
        return;
    }
    if (m_world.IsTerrain(result))
    {
        hit.terrain = true;
        // Holding the shared pointer keeps the source alive while its raw pointer is in use. It is
        // null if the source is gone.
        const std::shared_ptr<IProjectileSource> source = GetSource();
        m_world.CreatureHitTest(hitPoint, m_shotId, source.get());
        OnGroundHit(hit);
        m_world.SendEvent("scenario.on_miss_animal");
        return;
    }
    OnHit(hit, result, filter);
}

bool CAmmunition::IsBeyondHolderRange() const
{
    const std::shared_ptr<IProjectileSource> source = GetSource();
    CVector3f holder;
    // With no source or no known holder position there is nothing to measure from, so the hit
    // counts.
    if (!source || !source->GetHolderPosition(holder))
        return false;
    // Measured from where the holder is now, not from where the shot started.
    return CVector3f::Distance(GetPosition(), holder) > m_maxRange;
}

void CAmmunition::CheckRange()
{
    // Checked first because the speed is the divisor below.
    if (m_speed <= 0.0f)
    {
        m_alive = false;
        NotifyMiss();
        return;
    }
    // The range is turned into a flight time: 400 at a speed of 800 allows 0.5 seconds, whatever
    // path was actually flown.
    if (m_age > m_maxRange / m_speed)
    {
        NotifyMiss();
        m_alive = false;
    }
}

void CAmmunition::ApplyGravityStep(float dt)
{
    // Changes only speed and direction; moving the projectile is left to the caller. A level
    // flight at 30 with a dt of 0.1 gains 0.981 downward and a speed of about 30.02.
    CVector3f velocity = m_direction * m_speed;
    velocity.y -= dt * kGravityStep;
    m_speed = velocity.Length();
    if (m_speed > 0.0f)
        m_direction = velocity.Normalized();
}

float CAmmunition::GetDistanceTravelled() const
{
    // The straight line from the start, not the length of the curved path.
    return CVector3f::Distance(m_startPosition, GetPosition());
}

float CAmmunition::GetCurrentVelocity() const
{
    if (m_source.expired() || !m_type)
        return 0.0f;
    // Starts from the type's nominal muzzle velocity, without the random part in m_speed. With 800
    // and a falloff of 0.5, a distance of 300 leaves 650; from 1600 on the result is held at 0.
    const float velocity = m_type->muzzleVelocity - GetDistanceTravelled() * m_type->velocityFalloff;
    return std::max(velocity, 0.0f);
}

float CAmmunition::GetWounding() const
{
    if (!m_type)
        return 0.0f;
    // The constant part remains even when the velocity is 0, for example after the source has
    // gone.
    return GetCurrentVelocity() * m_type->woundingPerVelocity + m_type->woundingConstant;
}

void CAmmunition::NotifyMiss()
{
    if (m_missReported)
        return;
    const std::shared_ptr<IProjectileSource> source = GetSource();
    // Returns without setting the flag, since nobody has been told of the miss.
    if (!source)
        return;
    source->ReportMiss(GetPosition(), m_shotId);
    m_missReported = true;
}
