/*
 * Flies a firearm's bullet and settles what its impacts do. Launch resets the flight, Update moves
 * it on, and the handlers for ground, objects and water decide through m_alive and m_speed how it
 * continues. Random draws against the material's factors choose whether ground stops the bullet
 * and whether an effect shows. An animal hit may first move the bullet from the ray's point onto
 * the skin, so effects are placed by GetPosition() and the order of steps in OnHit matters.
 */
#include "Game/Equipment/Item/Bullet.h"

#include "Base/Debug.h"
#include "Base/Random.h"
#include "Base/Rtti.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalSkin.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Effects/DecalRecords.h"
#include "Game/World/GameObject.h"
#include "Game/World/Physics/PhysicsGameObject.h"
#include "GameSystem/World/GameMaterial.h"
#include "Graphics/ModelInstanceManager.h"
#include "Physics/RaycastFilter.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/System/Random.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{

const char* const kMissAnimalEvent = "scenario.on_miss_animal";

CVector3f BodyVelocity(const SPfxRayResult& result)
{
    const auto* body = dynamic_cast<const NPlatform::CPhysicsBody*>(result.hitBody);
    // No body, or one of another type, counts as standing still.
    if (!body)
        return CVector3f(0.0f, 0.0f, 0.0f);
    const NPlatform::SPhysicsVector v = body->GetLinearVelocity();
    return CVector3f(v.x, v.y, v.z);
}
} // namespace

CBullet::CBullet(const SConstruction& values, float areaDamageRadius, IProjectileWorld& world)
    : CAmmunition(values, world), m_areaDamageRadius(areaDamageRadius)
{
    m_wideIgnoreFilter = true;
}

void CBullet::Launch(const CMatrix4f& muzzle)
{
    ResetFlight(muzzle);
    m_damageKind = 0;
}

bool CBullet::Update(float dt)
{
    // False means that nothing moved, either because the bullet is spent or because no time
    // passed.
    if (!m_alive || dt == 0.0f)
        return false;
    // The loss follows the time step: with dt = 0.05 the bullet gives up 200 * 0.05 = 10 of its
    // speed, whatever its direction.
    if (GetPosition().y < kSlowdownHeight)
        m_speed -= kSlowdownRate * dt;
    Integrate(dt);
    Step();
    CheckRange();
    return true;
}

void CBullet::OnGroundHit(const SProjectileHit& hit)
{
    m_alive = false;
    const int32_t materialIndex = m_world.GetTerrainMaterialIndex(GetPosition());
    const SGameMaterial& material = m_world.GetMaterial(static_cast<uint32_t>(materialIndex));
    // Two separate draws keep stopping and showing independent: a bullet can pass through and
    // still leave a mark. Both are taken before any test, so the count of draws does not depend on
    // the outcome.
    const float stopDraw = RandomUnitFloat();
    const float effectDraw = RandomUnitFloat();
    // For draws spread evenly over 0..1, a factor of 0.3 stops about three bullets in ten.
    const bool stop = stopDraw <= material.bulletCollideFactor;
    if (effectDraw <= material.playEffectFactor && m_world.HasEffects())
    {
        const SEffectInteractionKey key{SEffectInteractionKey::kMaterial, materialIndex};
        m_world.PlayEffect(m_impactEffectId, &key, BuildImpactFrame(GetPosition(), hit.normal));
    }
    if (!stop)
    {
        // Starting a step beyond the surface keeps the next move from meeting the same ground
        // again. The effect above has already been placed at the old position.
        SetPosition(hit.position + m_direction * kPassThroughStep);
        m_alive = true;
    }
    // Ground counts as a miss even when the bullet flies on.
    NotifyMiss();
}

void CBullet::OnHit(const SProjectileHit& hit, SPfxRayResult& result, CRaycastFilter& filter)
{
    (void)filter;
    m_alive = false;
    const uint32_t word = m_world.GetMaterialWord(result);
    // The word carries flags besides the material index, hence the mask.
    const SGameMaterial& material = m_world.GetMaterial(word & kMaterialIndexMask);
    auto* object = dynamic_cast<CPhysicsGameObject*>(result.object);
    const CVector3f velocity = BodyVelocity(result);
    const bool effect = RandomUnitFloat() <= material.playEffectFactor;

    // The struck object stays held until the effect has taken it.
    std::vector<std::weak_ptr<CGameObject>> targets;
    if (object)
    {
        // The list gets a weak pointer, which does not prolong the object's life; an object
        // without a self pointer leaves the list empty.
        if (std::shared_ptr<CGameObject> self = object->GetSelfPointer())
            targets.push_back(self);
    }
    std::vector<SGameModelInstance*> decalRecords;
    // Has to come before HitAnimal, which can move the bullet, so that the records are looked up
    // at the ray's point.
    CollectDecalTargets(object, GetPosition(), m_world, decalRecords);

    // On an animal this can rewrite both m_transform and result.normal, which the effect below
    // uses.
    if (!HitAnimal(object, result))
    {
        NotifyMiss();
        m_world.SendEvent(kMissAnimalEvent);
    }
    bool handled = false;
    // False from the object ends the handling here, without effect or score. Setting handled only
    // drops the effect, and the score is still taken.
    if (object && !object->OnProjectileHit(*this, result, handled))
        return;
    if (!handled && effect && m_world.HasEffects())
    {
        const SEffectInteractionKey key{SEffectInteractionKey::kMaterial, static_cast<int32_t>(word)};
        m_world.PlayEffect(m_impactEffectId, &key, BuildImpactFrame(GetPosition(), result.normal), &velocity,
                           targets, &result.normal, decalRecords);
    }
    // Scored at the ray's point, not at the skin point the bullet may have been moved to.
    m_world.ScoreImpact(hit.position);
}

bool CBullet::HitAnimal(CPhysicsGameObject* object, SPfxRayResult& result)
{
    static const CRtti::TClassId animalClass("CAnimalCharacter");
    // The ray names a physics body: a rigid one, or the animal's character
    // proxy, which is a ghost and so only leaves its shape in the result.
    if (!object || !object->IsKindOf(animalClass) || (!result.hitBody && !result.hitShape))
        return false;
    // The class test above is what makes this unchecked cast valid.
    const auto* animal = static_cast<const CAnimalCharacter*>(object);
    NAnimalSkin::SStruckSkin skin;
    NAnimalSkin::SSkinPlacement placement;
    CMatrix4f skinned;
    // Without a skinned model the bullet stays at the ray's point: still an
    // animal hit.
    if (!animal->GetStruckSkin(result, skin) || !NAnimalSkin::PlaceOnSkin(skin, m_transform, placement) ||
        !placement.found ||
        !NAnimalSkin::SkinToWorld(skin.pose, placement.vertex.bones, placement.vertex.weights, skinned))
        return true;
    // Taken before m_transform is overwritten, to report how far the skin lies from the ray's hit.
    const CVector3f rayPoint = GetPosition();
    // The vertex is stored as the placement gives it, without the skinning matrix; only
    // m_transform and the normal are brought into the world.
    m_skinPoint = placement.vertex.position;
    m_transform = placement.local * skinned;
    result.normal = NAnimalSkin::SkinNormal(placement.vertex.normal, skinned);
    const CPopulationAnimal* entry = animal->GetPopulationEntry();
    DebugPrintf("CBullet: hit animal %d on bone %s, skin point %.2f m from the ray point\n",
                entry ? entry->serialNumber : -1, skin.boneName.c_str(),
                double((GetPosition() - rayPoint).Length()));
    return true;
}

void CBullet::OnWaterHit(const SProjectileHit& hit)
{
    // Moves past the surface along the flight. m_alive is left alone, so the bullet goes on under
    // water at half speed: 800 becomes 400.
    SetPosition(hit.position + m_direction);
    m_speed *= 0.5f;
    if (!m_world.HasEffects())
        return;
    const SEffectInteractionKey key{SEffectInteractionKey::kWater, 1};
    m_world.PlayEffect(m_impactEffectId, &key, BuildImpactFrame(GetPosition(), CVector3f(0.0f, 1.0f, 0.0f)));
}

void CBullet::CollectDecalTargets(const CGameObject* object, const CVector3f& point,
                                  const IProjectileWorld& world, std::vector<SGameModelInstance*>& out)
{
    if (object)
    {
        // A struck object without a model gives no records, and the world's are not searched in
        // its place.
        if (const IModelInstanceHolder* model = object->GetModelInstance())
            NDecalRecords::AddStruck(model->GetModelRecord(), out);
        return;
    }
    std::vector<SGameModelInstance*> near;
    world.CollectDecalRecords(point, near);
    NDecalRecords::AddNear(near, point, out);
}

CMatrix4f CBullet::BuildImpactFrame(const CVector3f& position, const CVector3f& normal)
{
    // Rotating the components gives a helper axis off the normal: (0, 1, 0) yields (0, 0, 1). Only
    // the helper's plane matters, not its exact angle.
    CVector3f up(normal.z, normal.x, normal.y);
    // A normal with three equal parts is its own hint: take another axis.
    if (CVector3f::Cross(up, normal).LengthSquared() < 1e-8f)
        up = std::fabs(normal.y) < 0.9f ? CVector3f(0.0f, 1.0f, 0.0f) : CVector3f(1.0f, 0.0f, 0.0f);
    CMatrix4f frame;
    CMatrix4f::SetLookAtWorld(-normal, frame, CVector3f(0.0f, 0.0f, 0.0f), up);
    // The look-at frame's third row is the normal. Turned half about its
    // side, the third row (the forward axis) points into the surface, so
    // the effects that face away from it (decals, dust) take the normal as
    // the negated third row.
    frame.SetRow(1, -frame.GetRow(1), 0.0f);
    // Negating two rows is a half turn and keeps the frame's handedness; negating one alone would
    // mirror it.
    frame.SetRow(2, -frame.GetRow(2), 0.0f);
    // Comes last because the frame was built about the origin.
    frame.SetTranslation(position);
    return frame;
}
