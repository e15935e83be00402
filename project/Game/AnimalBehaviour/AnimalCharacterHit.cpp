/*
 * Turns a projectile's strike on an animal into wounds, lost health, blood, a push and a flinch,
 * and puts the body into its dead state. OnHit runs the steps in a fixed order: the organs along
 * the shot and the struck body part decide the wounds, the entry collects them, and the population
 * manager gets its report before health is taken. OnDeath and LieDead both hand the body to the
 * ragdoll; LieDead also zeroes the health itself and leaves a flag with which UpdatePoseEnd sets
 * the dead state once more.
 */
#include "Base/Debug.h"
#include "Base/Hash.h"
#include "Base/Random.h"
#include "Game/AnimalBehaviour/AnimalAIKeys.h"
#include "Game/AnimalBehaviour/AnimalCharacter.h"
#include "Game/AnimalBehaviour/AnimalWorld.h"
#include "Game/AnimalPopulation/AnimalHit.h"
#include "Game/AnimalPopulation/AnimalPopulation.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/AnimalPopulation/AnimalType.h"
#include "Game/AnimalPopulation/PopulationAnimal.h"
#include "Game/Animation/RagdollPool.h"
#include "Game/Character/Avatar.h"
#include "Game/Character/CharacterManager.h"
#include "GameSystem/Text/Locator.h"
#include "platform/System/Random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace
{
constexpr size_t kMaxOrganResults = 8;
constexpr float kOrganQueryBefore = 1.0f;
constexpr float kOrganQueryBeyond = 3.0f;
constexpr int32_t kWoundDecalEffect = 23;
constexpr int32_t kBloodDecalEffect = 0;
constexpr float kDecalRayLength = 3.0f;
constexpr float kBloodDecalThreshold = 40.0f;
constexpr float kBloodManyDecals = 150.0f;
constexpr float kBloodScatter = 0.2f;
constexpr float kHitBloodAmount = 100.0f;
constexpr int32_t kDeathCollisionLayer = 26;
constexpr int32_t kDeathRagdollMode = 10;
constexpr int32_t kImpactDamageType = 1;

std::string LocalisedText(const std::string& key)
{
    const CLocator* locator = CLocator::GetInstance();
    // Without a locator the key itself is shown, so callers always have some text to join into the
    // report.
    return locator ? locator->GetText(key) : key;
}

// A body without a type looks up its damage records under id 0.
int32_t CharacterTableTypeId(const CAnimalType* type) { return type ? type->typeId.GetId() : 0; }

// trunc(|4 x r - 0.01|) for r in [0, 1]: a decal variant 0..3.
int32_t DecalVariant(float r) { return int32_t(std::fabs(4.0f * r - 0.01f)); }

// The organ ids along the shot through the struck ragdoll, each once.
std::vector<int32_t> OrgansAlongShot(const SAnimalHit& hit, const CVector3f& direction)
{
    std::vector<int32_t> organs;
    if (!hit.ragdoll)
        return organs;
    std::array<int32_t, kMaxOrganResults> found{};
    // The segment starts 1 unit before the hit point and ends 3 beyond it, for a direction of
    // length one, so a point just inside the skin still catches what lies at the surface. The
    // outer min keeps the loop inside the array should the query report more hits than it had room
    // for.
    const size_t count = std::min(hit.ragdoll->QuerySegment(hit.point - direction * kOrganQueryBefore,
                                                            hit.point + direction * kOrganQueryBeyond,
                                                            found.data(), found.size()),
                                  found.size());
    // Ids outside the manager's organ table name nothing.
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    // Without a manager the table size is 0, which drops each id found.
    const size_t table = characters ? characters->GetInternalCount() : 0;
    for (size_t i = 0; i < count; ++i)
    {
        // With a table of 8, the ids 4, 0, 4, 9 leave just 4: 0 is not a valid organ, the second 4
        // is a repeat and 9 is past the table. The order found is kept, because OnHit lowers the
        // penetration from one organ to the next.
        const int32_t organ = found[i];
        if (organ > 0 && size_t(organ) < table && std::find(organs.begin(), organs.end(), organ) == organs.end())
            organs.push_back(organ);
    }
    return organs;
}

// The type's ragdoll damage part of the struck body; 1.0 without one.
float BodyPartMultiplier(const std::string& bodyName, int32_t typeId)
{
    const CCharacterManager* characters = CCharacterManager::GetInstance();
    if (!characters || bodyName.empty())
        return 1.0f;
    CCharacterManager::SDamageRecord part;
    // Part records are found by the lookup3 hash of the body name with seed 0, together with the
    // type id. A name with another spelling or letter case hashes differently and falls back to
    // 1.0.
    if (!characters->FindRagdollPartDamage(typeId, HashLittle(bodyName.data(), bodyName.size(), 0), part))
        return 1.0f;
    return part.multiplier;
}
} // namespace

// Takes the damage first and then pushes the centre bone by force along the direction. The push
// needs ragdoll mode 0, so a body that OnDeath or LieDead has already switched over gets none from
// here.
void CAnimalCharacter::ApplyImpactDamage(const CVector3f& direction, float damage, float force, void* source)
{
    TakeDamage(damage, kImpactDamageType, source);
    // The override record is the character base's; without one the push goes on.
    if (m_ragdollMode == 0 && GetBase().GetRagdollInstance())
        GetBase().GetRagdollInstance()->ApplyImpulseAtBone(kCentreBone, direction * force);
}

// Returns false when the hit is refused and true once it has been handled, even if it did no
// damage, as on a corpse or a body without an entry. The projectile is changed on the way: its
// marks, penetration and wound totals and organ lists are filled in for whoever reads it
// afterwards.
bool CAnimalCharacter::OnHit(SAnimalProjectile& projectile, const SAnimalHit& hit)
{
    // 1. Hits that must not count.
    if ((m_entry && m_entry->group && !m_entry->group->hitsEnabled) || m_world.IsPlayerInShootingArea())
        return false;
    // 2. The projectile is marked before the avatar's filter can refuse it.
    projectile.hitAnimal = true;
    // The agent's filter: a refused projectile stays marked.
    if (CAvatar* avatar = GetAvatar(); avatar && !avatar->OnProjectileHit(projectile.knownShooter))
        return false;

    const CAnimalType* type = GetAnimalType();
    const int32_t typeId = CharacterTableTypeId(type);
    const CVector3f& direction = projectile.direction;
    // 3. The organs along the shot.
    const std::vector<int32_t> organs = OrgansAlongShot(hit, direction);

    // 4. The report.
    SAnimalHitReport report;
    report.distance = projectile.distanceTravelled;
    report.projectileValue = projectile.reportValue;
    // Read before any damage or flinch, so the report tells whether the animal was running when it
    // was struck.
    report.running = IsRunning();
    report.shotId = projectile.shotId;
    report.source = projectile.source;
    float multiplier = 1.0f;

    bool showBlood = false;
    // Sampled before the damage, so that step 6 can tell a body that was already dead from one
    // this hit kills. A dead body skips all of step 5 and is not reported again.
    const bool alive = GetHealth() > 0.0f;
    if (m_entry && alive)
    {
        // 5.1 Organs, while the remaining penetration gets through.
        std::string organText;
        // Penetration scales with the speed left at impact: 0.5 at a velocity of 600 gives 300. It
        // is stored even when no organ was struck.
        projectile.penetrationTotal = projectile.penetration * projectile.currentVelocity;
        if (!organs.empty())
        {
            projectile.hitOrgan = true;
            float penetration = projectile.penetrationTotal;
            const CCharacterManager* characters = CCharacterManager::GetInstance();
            for (const int32_t organ : organs)
            {
                // An organ without a record for this type cannot be wounded and goes to the
                // unwounded list.
                const CCharacterManager::SDamageRecord* record =
                    characters ? characters->GetInternalDamage(typeId, organ) : nullptr;
                if (record && penetration > record->penetrationThreshold)
                {
                    SAnimalWound wound;
                    wound.time = record->dotDuration;
                    wound.damagePerSecond = record->dotPerSecond;
                    wound.organ = organ;
                    // The entry gets the organ's loss multiplier along with the wound; the wounds
                    // added in 5.3 pass a neutral 1.0.
                    m_entry->AddWound(wound, record->penetrationLossMultiplier);
                    report.organs.push_back(organ);
                    projectile.woundedOrgans.push_back(organ);
                    char key[48];
                    std::snprintf(key, sizeof(key), "[tvk_gui_internal_%d]", int(organ));
                    organText += " - " + LocalisedText(key);
                }
                else
                    projectile.unwoundedOrgans.push_back(organ);
                // Each organ costs penetration whether or not it was wounded. With a total of 10,
                // a loss of 4 and thresholds of 5, 7 and 1, the organs meet 10, 6 and 2: the first
                // and third are wounded, the second is spared. A spared organ therefore does not
                // end the loop.
                penetration -= projectile.penetrationLossPerOrgan;
            }
        }
        // 5.2 The body part and its multiplier.
        std::string partText;
        if (const CCharacterManager* characters = CCharacterManager::GetInstance())
            partText = LocalisedText(characters->GetBodyPartTextId(hit.bodyName, typeId));
        // An unnamed body keeps the 1.0 set above, so the wounding value counts unchanged.
        if (!hit.bodyName.empty())
            multiplier = BodyPartMultiplier(hit.bodyName, typeId);
        report.damageMultiplier = multiplier;
        projectile.woundTotal = projectile.wounding * multiplier;

        // 5.3 The damage model.
        bool registered = false;
        float healthDamage = 0.0f;
        // Types with useDot, and bodies without a type, lose health through wounds over time; the
        // others lose it at once in 5.7. An entry without a population has a duration of 0 and so
        // gets no timed wound.
        if (!type || type->useDot)
        {
            const float duration =
                m_entry->population ? m_entry->population->GetManager().GetWoundDuration() : 0.0f;
            // A wound of no duration has no rate: none is added.
            const float amount = duration > 0.0f ? projectile.wounding * multiplier / duration : 0.0f;
            // Spreads the full damage over the duration: wounding 60 with multiplier 1.5 over 30
            // seconds gives a rate of 3 per second, 90 in all.
            if (amount > 0.0f)
            {
                m_entry->AddWound(SAnimalWound{duration, amount, false, -1}, 1.0f);
                registered = true;
            }
            if (projectile.constantDps > 0.0f)
            {
                // This wound carries a rate but a time of 0 and sets the flag that the timed wound
                // leaves false. The body part's multiplier does not touch it.
                m_entry->AddWound(SAnimalWound{0.0f, projectile.constantDps, true, -1}, 1.0f);
                registered = true;
            }
        }
        else
        {
            const float damage = projectile.wounding * multiplier;
            if (damage > 0.0f)
            {
                healthDamage = damage;
                registered = true;
            }
        }
        // 5.4
        m_lastHitDirection = -direction;
        // 5.5 Wounds that add up to death take all the health at once.
        if (m_entry->IsWoundFatal())
        {
            // Replaces the direct damage instead of adding to it. For a useDot type this is the
            // one way the hit itself lowers health. The check must follow the organ and damage
            // wounds, or it would miss those this hit has just added.
            healthDamage = GetHealth();
            registered = true;
            showBlood = true;
            m_entry->DropWoundClue();
        }
        // 5.6
        if (registered)
        {
            // A hit on an unnamed body is still reported, but without text, damage or body part.
            if (!hit.bodyName.empty())
            {
                report.text = partText + organText;
                report.damage = projectile.wounding * multiplier;
                report.bodyParts.push_back(partText);
            }
            // The manager is told before TakeDamage runs below, so this hit's direct damage has
            // not yet come off the health at that point.
            if (m_entry->population)
                m_entry->population->GetManager().OnAnimalHit(*m_entry, report);
            // Damage over time bleeds: the hit shows blood.
            showBlood = showBlood || (!type || type->useDot);
        }
        // 5.7
        if (healthDamage > 0.0f)
            TakeDamage(healthDamage, projectile.damageType, nullptr);
    }

    // 6. Blood.
    if (!m_entry || !alive || showBlood || GetHealth() <= 0.0f)
    {
        // A living animal with an entry that is struck for direct damage and survives shows no
        // blood. Health is read again here, since 5.7 may just have used it up.
        PlaceWoundEffect(projectile, hit);
        // An amount of 100 lies between the two decal limits of 40 and 150: SpawnBlood plays the
        // splash, casts one decal ray along the shot and one to the ground.
        SpawnBlood(hit.point, direction, kHitBloodAmount);
    }
    // 7. The push.
    if (hit.push)
    {
        if (!GetBase().GetRagdollInstance())
            DebugPrintf("[Warning] Character got fired at without a Ragdoll.\n");
        // Runs for corpses as well, after the damage, so a body killed by this shot is still
        // thrown by it.
        hit.push(direction * projectile.impulse, hit.point);
    }
    // 8. The flinch.
    if (GetHealth() > 0.0f)
    {
        // Looked up anew because the text from step 5.2 exists just for a living animal with an
        // entry, while a body without one can also flinch.
        std::string partText;
        if (const CCharacterManager* characters = CCharacterManager::GetInstance())
            partText = LocalisedText(characters->GetBodyPartTextId(hit.bodyName, typeId));
        OnHitReaction(direction, hit.bodyName, partText);
        m_hitReactionTime = kHitReactionTime;
    }
    // 9.
    if (m_entry && m_entry->linkHitEvent)
        m_entry->linkHitEvent();
    return true;
}

// Places the wound decal on a hit that can push. The effect's position is the projectile's own,
// while the hit point travels in inputs 0 to 2; input 3 is 0 for projectile kind 2 and 1 for the
// others. If no shared pointer owns the body, the lock comes back empty and the effect plays
// without a target.
void CAnimalCharacter::PlaceWoundEffect(const SAnimalProjectile& projectile, const SAnimalHit& hit)
{
    if (!hit.push)
        return;
    SAnimalEffect effect;
    effect.id = kWoundDecalEffect;
    effect.position = projectile.transform.GetTranslation();
    effect.facing = projectile.direction;
    effect.inputs = {
        {0, hit.point.x}, {1, hit.point.y}, {2, hit.point.z}, {3, projectile.kind == 2 ? 0.0f : 1.0f}};
    effect.decal = true;
    // The wound goes on this body's skinned model, pressed along the shot.
    if (const std::shared_ptr<CAnimalCharacter> self = weak_from_this().lock())
        effect.targets.push_back(std::static_pointer_cast<CGameObject>(self));
    effect.direction = projectile.direction;
    m_world.PlayEffect(effect);
}

// Plays a splash that faces back against the shot, then, from an amount of 40 upwards, casts rays
// to put blood on surfaces nearby. A type without hit effects gets neither, and that early return
// also keeps the modulo below from dividing by zero.
void CAnimalCharacter::SpawnBlood(const CVector3f& point, const CVector3f& direction, float amount)
{
    const CAnimalType* type = GetAnimalType();
    if (!type || type->hitEffects.empty())
        return;
    SAnimalEffect splash;
    splash.id = type->hitEffects[size_t(NPlatform::Rand()) % type->hitEffects.size()];
    splash.position = point;
    splash.facing = -direction;
    m_world.PlayEffect(splash);
    if (amount < kBloodDecalThreshold)
        return;
    const auto decalRay = [this](const CVector3f& origin, CVector3f along, int32_t variant) {
        // A zero vector has no direction to normalise. The direction comes by value because it is
        // normalised in place.
        if (along.LengthSquared() <= 0.0f)
            return;
        along.Normalize();
        SAnimalRayHit found;
        if (!m_world.CastRay(origin, origin + along * kDecalRayLength, this, found))
            return;
        // Surfaces of kind 24 or 14, or with material bit 5 set, take no blood.
        if (found.surfaceKind == 24 || found.surfaceKind == 14 || (found.materialFlags & (1u << 5)) != 0)
            return;
        SAnimalEffect decal;
        decal.id = kBloodDecalEffect;
        decal.position = found.point;
        decal.facing = -found.normal;
        decal.inputs = {{0, float(variant)}};
        decal.decal = true;
        m_world.PlayEffect(decal);
    };
    // A large amount gives variants 0 to 3 once each, the first straight along the shot and the
    // others turned aside by a random offset of length 0.2. A smaller one casts a single ray with
    // a drawn variant: 0.5 gives 1.99 and so variant 1.
    if (amount >= kBloodManyDecals)
    {
        decalRay(point, direction, 0);
        for (int32_t variant = 1; variant < 4; ++variant)
            decalRay(point, direction + CVector3f::RandomUnit() * kBloodScatter, variant);
    }
    else
        decalRay(point, direction, DecalVariant(RandomUnitFloat()));
    // Looks for ground just behind the animal: a hit at (5, 2, 0) flying along +x casts from (6,
    // 2, 0) down to (6, -1, 0). This ray is cast for both amounts.
    decalRay(point + direction, CVector3f(0.0f, -1.0f, 0.0f),
             DecalVariant(float(NPlatform::Rand()) / 32767.0f));
}

// Hands the body to the ragdoll, marks the entry dead and clears the movement flags so that none
// outlives the animal.
void CAnimalCharacter::OnDeath()
{
    m_ragdollMode = kDeathRagdollMode;
    GetBase().SetRagdollWanted(true);
    // The filter change reaches the physics world through its deferred changes.
    GetBase().SetCollisionLayer(kDeathCollisionLayer);
    OnPhaseStep("avatar death");
    DebugPrintf("CAnimalCharacter: animal %d died\n", m_entry ? m_entry->serialNumber : -1);
    if (m_entry)
        m_entry->SetDead();
    m_controlStateRecord.stott = false;
    m_controlStateRecord.trot = false;
    m_controlStateRecord.charge = false;
    m_controlStateRecord.flying = false;
    if (!m_features.empty())
    {
        // Feature bodies hang on the ragdoll. It was only requested above and may not exist yet,
        // in which case the flag keeps the work for later.
        if (GetBase().GetRagdollInstance())
            BuildFeatureBodies();
        else
            m_featureBodiesPending = true;
    }
    const CAnimalType* type = GetAnimalType();
    // The limits reach only a ragdoll that already exists at this moment.
    if (m_entry && type && GetBase().GetRagdollInstance())
        GetBase().GetRagdollInstance()->LimitVelocities(type->ragdollMaxLinearVelocity,
                                                        type->ragdollMaxAngularVelocity);
}

// Lays the body down as a corpse without OnDeath's other effects: the entry is not marked dead, no
// feature bodies are asked for and no velocity limits are set.
void CAnimalCharacter::LieDead()
{
    // Twice: the second copies it into the previous health, so no drop is seen.
    SetHealth(0.0f);
    SetHealth(0.0f);
    m_ragdollMode = kDeathRagdollMode;
    GetBase().SetRagdollWanted(true);
    GetBase().SetCollisionLayer(kDeathCollisionLayer);
    m_controlStateRecord.stott = false;
    m_controlStateRecord.trot = false;
    m_controlStateRecord.charge = false;
    m_controlStateRecord.flying = false;
    // Makes UpdatePoseEnd set the dead state once more, in case the state set here does not last
    // until the next pose.
    m_lieDeadPending = true;
    SetLayerState(GetLayerCount(), NAnimalAIKeys::S_DEAD());
    // Before the body is initialised no state callback reports it.
    if (!InState(NAnimalAIKeys::S_DEAD()))
        SetBaseLayerState(NAnimalAIKeys::S_DEAD());
}

void CAnimalCharacter::BuildFeatureBodies()
{
    m_featureBodiesPending = false;
    // The feature models carry no physics description yet: the bodies and
    // their constraints to "ragdoll_Head" wait for them.
    for (const SAnimalFeature& feature : m_features)
        if (feature.hasPhysics && !feature.model.empty())
            OnPhaseStep("feature body");
}

// Holds the corpse where it lies until UnfreezeCorpse; without a ragdoll nothing is held.
void CAnimalCharacter::FreezeCorpse()
{
    // Feature bodies are not built yet, so only the ragdoll is held.
    if (GetBase().GetRagdollInstance())
        GetBase().GetRagdollInstance()->SetFixed(true);
    OnPhaseStep("freeze corpse");
}

void CAnimalCharacter::UnfreezeCorpse()
{
    if (GetBase().GetRagdollInstance())
        GetBase().GetRagdollInstance()->SetFixed(false);
    OnPhaseStep("unfreeze corpse");
}

// Runs in the pose phase after the other two pose steps and before the pose is sampled, so a state
// forced here shows in the same frame.
void CAnimalCharacter::UpdatePoseEnd()
{
    if (m_lieDeadPending)
    {
        // Cleared first, so the state is forced once per LieDead.
        m_lieDeadPending = false;
        SetLayerState(GetLayerCount(), NAnimalAIKeys::S_DEAD());
    }
    // No dying animation in water.
    if (IsInDyingState() && !InState(NAnimalAIKeys::S_DEAD()) && GetPosition().y < kWaterLevel)
    {
        // Cuts the dying animation short. Once S_DEAD is reached the check above fails, so this is
        // not repeated each frame.
        SetLayerState(GetLayerCount(), NAnimalAIKeys::S_DEAD());
        SetBaseLayerState(NAnimalAIKeys::S_DEAD());
    }
}
