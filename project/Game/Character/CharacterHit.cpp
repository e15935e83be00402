/*
 * Takes a character through being hit, staggering, dying and coming back. A projectile hit is
 * packed into a record; OnHit asks the avatar, shows blood, looks up the struck ragdoll bone, adds
 * to the stagger accumulator and pushes the body. Blood is an effect at the wound plus decals
 * placed by ray casts. The accumulator, its peak and the threshold are shared state: hits raise
 * the first two, UpdateHitDecay lowers the accumulator and finally resets the peak, and
 * ApplyHitThreshold sets the threshold from the description.
 */
#include "Game/Character/Character.h"

#include "Base/Debug.h"
#include "Base/Random.h"
#include "Game/Animation/RagdollInstance.h"
#include "Game/Character/Avatar.h"
#include "Game/Character/CharacterRaycastFilter.h"
#include "Game/Character/CharacterSounds.h"
#include "Game/Effects/DecalRecords.h"
#include "Game/Effects/Effect.h"
#include "Game/Effects/EffectSystem.h"
#include "Game/Equipment/Item/Ammunition.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/World/ModelInstanceHolder.h"
#include "Graphics/ModelCollection.h"
#include "Graphics/ModelInstanceManager.h"
#include "Physics/PfxInstance.h"
#include "Physics/PfxRigidBody.h"
#include "Physics/PhysicsSystem.h"
#include "Physics/RaycastFilter.h"
#include "platform/Physics/PhysicsObjects.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Hits through OnHit use this strength, which lies between the two decal limits of 40 and 150: one
// decal along the shot and one cast downwards.
constexpr float kHitBloodStrength = 100.0f;
constexpr float kDecalStrength = 40.0f;
constexpr float kManyDecalsStrength = 150.0f;
constexpr float kDecalScatter = 0.2f;
constexpr float kBloodDecalRayLength = 3.0f;
constexpr float kPainDamage = 10.0f;
constexpr float kPeakResetLevel = 0.001f;
constexpr int32_t kImpulseBone = 2;
constexpr int32_t kImpulseDamageKind = 1;
// Projectiles pass through shapes with this material bit: no decal there.
constexpr uint32_t kPassThroughMaterialBit = 0x20u;

// A random decal kind 0..3 as the blood always drew it.
int32_t RandomDecalKind()
{
    // The 0.01 keeps the top value in range: 32767 gives 3.99 and so 3, while 0 gives -0.01, made
    // positive and cut to 0.
    return int32_t(std::fabs(float(NPlatform::Rand()) / 32767.0f * 4.0f - 0.01f));
}

// An effect frame whose forward axis points back along the shot.
CMatrix4f FacingAgainst(const CVector3f& direction, const CVector3f& position)
{
    CVector3f back = -direction;
    // A zero direction cannot be normalized, so the forward axis falls back to +z.
    if (back.LengthSquared() <= 0.0f)
        back = CVector3f(0.0f, 0.0f, 1.0f);
    back.Normalize();
    CVector3f up(0.0f, 1.0f, 0.0f);
    // Near the vertical the cross product would almost vanish, so another up axis is taken; a
    // decal on a flat floor, with its normal straight up, comes this way.
    if (std::fabs(CVector3f::Dot(back, up)) > 0.999f)
        up = CVector3f(1.0f, 0.0f, 0.0f);
    CVector3f right = CVector3f::Cross(up, back);
    right.Normalize();
    up = CVector3f::Cross(back, right);
    CMatrix4f frame;
    frame.SetRow(0, right, 0.0f);
    frame.SetRow(1, up, 0.0f);
    frame.SetRow(2, back, 0.0f);
    frame.SetTranslation(position);
    return frame;
}

// The model instances a blood decal is projected onto.
std::vector<SGameModelInstance*> DecalTargets(const SPfxRayResult& result, const CVector3f& point)
{
    std::vector<SGameModelInstance*> records;
    const IPfxInstance* instance = GetPfxInstance(result.hitBody);
    if ((instance && instance->GetType() == E_PFX_HEIGHT_FIELD) ||
        (GetRayHitMaterialWord(result) & kPassThroughMaterialBit) != 0)
        return records;
    // A struck game object is handled through its own model instance; without a model holder the
    // list stays empty and no neighbours are searched.
    if (const auto* object = dynamic_cast<const CGameObject*>(result.object))
    {
        if (const auto* holder = dynamic_cast<const CModelInstanceHolder*>(object->GetModelInstance()))
            NDecalRecords::AddStruck(holder->GetRecord(), records);
        return records;
    }
    std::vector<SGameModelInstance*> near;
    NDecalRecords::GatherNear(point, near);
    NDecalRecords::AddNear(near, point, records);
    return records;
}
} // namespace

bool CCharacter::OnProjectileHit(CAmmunition& projectile, SPfxRayResult& result, bool& handled)
{
    SCharacterHitRecord hit;
    hit.position = projectile.GetPosition();
    hit.direction = projectile.GetDirection();
    hit.damage = projectile.GetWounding();
    hit.shooterKnown = projectile.GetSource() != nullptr;
    const bool taken = OnHit(hit, result.hitBody);
    // The blood stands in for the projectile's own impact effect.
    handled = hit.handled;
    return taken;
}

bool CCharacter::OnHit(SCharacterHitRecord& hit, const NPlatform::CPhysicsObject* body)
{
    // Set before the avatar can refuse, so a refused hit also counts as handled for the
    // projectile.
    hit.handled = true;
    if (CAvatar* avatar = GetAvatar(); avatar && !avatar->OnProjectileHit(hit.shooterKnown))
        return false;
    ShowBlood(hit.direction, hit.position, kHitBloodStrength);

    // Stays at its default when there is no ragdoll or no body matches; the damage is still passed
    // on to AccumulateDamage.
    NAnimationSystem::RagdollRBGroupIdString bodyPart;
    const std::shared_ptr<NAnimationSystem::IRagdollInstance> ragdoll = GetBase().GetRagdollInstance();
    if (ragdoll)
    {
        if (const auto* impl = dynamic_cast<const NAnimationSystem::CRagdollInstanceImpl*>(ragdoll.get()))
        {
            const auto& bodies = impl->GetBodies();
            for (size_t i = 0; i < bodies.size(); ++i)
                if (bodies[i] && body && bodies[i]->GetRigidBody().get() == body)
                {
                    bodyPart = NAnimationSystem::RagdollRBGroupIdString(impl->GetBodyBoneName(i).c_str());
                    break;
                }
        }
    }
    else
        DebugPrintf("[Warning] Character got fired at without a Ragdoll.\n");

    AccumulateDamage(hit.direction, hit.damage, bodyPart);

    IPfxInstance* instance = ::GetPfxInstance(body);
    if (auto* rigid = dynamic_cast<CPfxRigidBody*>(instance); rigid && rigid->GetOwner())
        ApplyPointImpulse(*rigid, hit.direction * (hit.damage * GetHitImpulseFactor()), hit.position);
    return true;
}

// The avatar has the first say: when it returns true, the amount it wrote is the result and
// ApplyDamage is not called.
float CCharacter::TakeDamage(float amount, int32_t kind, bool direct)
{
    float taken = 0.0f;
    if (CAvatar* avatar = GetAvatar(); avatar && avatar->TakeCharacterDamage(amount, kind, direct, taken))
        return taken;
    return ApplyDamage(amount, kind, 0, true);
}

void CCharacter::ApplyImpulse(const CVector3f& direction, float damage, float force, int32_t source, float extra)
{
    (void)source;
    (void)extra;
    TakeDamage(damage, kImpulseDamageKind, true);
    // A character linked to a smart object has already been dealt the damage above but is not
    // pushed.
    if (IsSmartObjectLinkAlive())
        return;
    if (const auto ragdoll = GetBase().GetRagdollInstance())
        ragdoll->ApplyImpulseAtBone(kImpulseBone, direction * (force * GetRagdollImpulseFactor()));
}

// The total must exceed the threshold: with a threshold of 50 and no decay in between, hits of 30
// and 20 do not stagger, but any further damage does. A stagger does not clear the total here, so
// later hits stagger again until UpdateHitDecay has lowered it. Pain is voiced for a living
// character when this single hit is over 10.
void CCharacter::AccumulateDamage(const CVector3f& direction, float damage,
                                  const NAnimationSystem::RagdollRBGroupIdString& bodyPart)
{
    if (m_respawn)
        return;
    SetLastHit(direction, bodyPart);
    m_stumbleAccumulator += damage;
    m_peakDamage = std::max(m_peakDamage, m_stumbleAccumulator);
    if (m_stumbleAccumulator <= m_stumbleThreshold)
        return;
    // A stagger interrupts whatever the upper body was doing.
    m_control->actionFlags.fill(false);
    if (!IsDead() && m_sounds && damage > kPainDamage)
        m_sounds->PlayPainExpression();
}

void CCharacter::UpdateHitDecay(float dt)
{
    // Exponential decay gives the same result for one long step or two half steps, apart from the
    // clamp: at rate 1, a total of 20 falls to about 12.1 after 0.5. It only approaches zero, so
    // the peak is reset at a small level instead.
    m_stumbleAccumulator =
        std::clamp(m_stumbleAccumulator * std::exp(-GetDamageDecayRate() * dt), 0.0f, GetDamageCap());
    if (m_stumbleAccumulator < kPeakResetLevel)
        m_peakDamage = 0.0f;
}

// Below 40 only the effect plays. From 40 one decal follows the shot; from 150 four do, one of
// each kind, three of them scattered. From 40 on, a last decal is also cast straight down from a
// point past the wound.
void CCharacter::ShowBlood(const CVector3f& direction, const CVector3f& position, float strength)
{
    CEffectSystem* effects = CEffectSystem::GetInstance();
    if (!effects)
        return;
    const CMatrix4f frame = FacingAgainst(direction, position);
    const CEffectSystem::InputMap inputs{{0, strength}};
    effects->PlayEffect(kBloodEffect, &frame, &inputs);
    if (strength < kDecalStrength)
        return;
    if (strength >= kManyDecalsStrength)
    {
        PlaceBloodDecal(position, direction, 0);
        for (int32_t kind = 1; kind < 4; ++kind)
            PlaceBloodDecal(position, direction + CVector3f::RandomUnit() * kDecalScatter, kind);
    }
    else
        PlaceBloodDecal(position, direction, RandomDecalKind());
    PlaceBloodDecal(position + direction, CVector3f(0.0f, -1.0f, 0.0f), RandomDecalKind());
}

void CCharacter::PlaceBloodDecal(const CVector3f& start, const CVector3f& direction, int32_t kind)
{
    const CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    CEffectSystem* effects = CEffectSystem::GetInstance();
    if (!physics || !effects || direction.LengthSquared() <= 0.0f)
        return;
    const CVector3f along = direction.Normalized();
    CCharacterRaycastFilter filter(static_cast<const CGameCharacter*>(this));
    SPfxRayResult result;
    if (!physics->CastRay(SPfxRay{start, along}, 0.0f, kBloodDecalRayLength, result, 0, false, 0, filter))
        return;
    // The fraction scales the full ray: 0.5 puts the point 1.5 from the start.
    const CVector3f point = start + along * (kBloodDecalRayLength * result.fraction);
    // The decal looks into the surface it lies on.
    const CMatrix4f frame = FacingAgainst(result.normal, point);
    const CEffectSystem::InputMap inputs{{0, float(kind)}};
    std::weak_ptr<CEffect> handle;
    if (!effects->PlayEffect(kBloodDecalEffect, std::vector<SEffectInteractionKey>(), &frame, nullptr, &inputs,
                             &handle))
        return;
    std::vector<SGameModelInstance*> records = DecalTargets(result, point);
    if (const std::shared_ptr<CEffect> played = handle.lock(); played && !records.empty())
        played->GetImplementation().SetDecalRecords(std::move(records));
}

void CCharacter::OnDeath()
{
    const bool player = IsPlayer();
    // Refused for the player, who never goes limp.
    RequestRagdoll(player ? kPlayerRagdollOwnerId : kRagdollOwnerId);
    if (CAvatar* avatar = GetAvatar())
        avatar->StopEffects();
    RemoveTargetRecord();
    if (player)
        CSendEvent::SendMsg("ply.killed", "", nullptr);
    else if (m_inventory)
        if (CWeapon* weapon = m_inventory->GetActiveWeapon())
            weapon->EndFireSequence();
    // Unequipping follows EndFireSequence because that weapon is looked up as the active one.
    if (m_inventory)
        m_inventory->UnequipAll(false);
    m_control->actionFlags[0] = false;
    m_control->actionFlags[1] = false;
}

void CCharacter::Respawn()
{
    Activate();
    SetHealth(GetMaxHealth());
    ClearDead();
    ResetState(true);
    GetBase().UpdateAnimation(1.0f);
}

// The threshold is a copy, so this must run again after the description's reaction values change.
// For the player the description itself is overwritten with the largest float, which no finite
// total exceeds.
void CCharacter::ApplyHitThreshold()
{
    // The player's own body never staggers.
    if (m_description.isPlayer)
        m_description.hitReaction[kExtremeImpactForce] = std::numeric_limits<float>::max();
    m_stumbleThreshold = m_description.hitReaction[kExtremeImpactForce];
}
