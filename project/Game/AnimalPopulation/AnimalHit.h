#pragma once
#include "Base/Matrix.h"
#include "Base/Vector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace NAnimationSystem
{
class IRagdollInstance;
}
class IProjectileSource;

// The weapon that fired: its item, ammunition and scope ids (-1 when none)
// and the weapon itself, told which of its shots hit.
struct SAnimalShotSource
{
    int32_t weaponItemId = -1;
    int32_t ammunitionTypeId = -1;
    int32_t scopeTypeId = -1;
    std::weak_ptr<IProjectileSource> weapon;
};

// What an animal's hit handling reads of the projectile that struck it, and
// the two marks it leaves on it. The projectile code fills it from its
// projectile and ammunition type.
struct SAnimalProjectile
{
    CMatrix4f transform;
    // Unit.
    CVector3f direction{0.0f, 0.0f, -1.0f};
    float impulse = 0.0f;
    float distanceTravelled = 0.0f;
    float currentVelocity = 0.0f;
    // Velocity x "wounding_per_velocity" + "wounding_constant".
    float wounding = 0.0f;
    // The ammunition type's "penetration", "penetration_loss_per_organ_hit"
    // and "constant_dps".
    float penetration = 0.0f;
    float penetrationLossPerOrgan = 0.0f;
    float constantDps = 0.0f;
    int32_t damageType = 0;
    int32_t shotId = 0;
    // 2 is an arrow.
    int32_t kind = 1;
    // Carried into the hit report unread.
    uint32_t reportValue = 0;

    // The weapon that fired is still there; the agent's filter refuses
    // projectiles whose shooter is gone.
    bool knownShooter = true;

    bool hitAnimal = false;
    bool hitOrgan = false;
    // The organs the hit wounded, in the order of the shot, and those on its
    // line it did not get through.
    std::vector<int32_t> woundedOrgans;
    std::vector<int32_t> unwoundedOrgans;
    // What the hit worked with: the penetration it started the organs with
    // and the wounding the struck part took.
    float penetrationTotal = 0.0f;
    float woundTotal = 0.0f;
    SAnimalShotSource source;
};

// The physics body the projectile struck.
struct SAnimalHit
{
    std::string bodyName;
    CVector3f point;
    CVector3f normal{0.0f, 1.0f, 0.0f};
    // Pushes the game object that owns the body; empty when none does.
    std::function<void(const CVector3f& impulse, const CVector3f& point)> push;
    // The body is one of a ragdoll; the organ query walks that ragdoll.
    const NAnimationSystem::IRagdollInstance* ragdoll = nullptr;
};

// What the population hears of a hit.
struct SAnimalHitReport
{
    float distance = 0.0f;
    uint32_t projectileValue = 0;
    bool running = false;
    float damageMultiplier = 1.0f;
    std::string text;
    float damage = 0.0f;
    int32_t shotId = 0;
    // The struck body part's text, and the organs the shot went through.
    std::vector<std::string> bodyParts;
    std::vector<int32_t> organs;
    SAnimalShotSource source;
};

// One projectile's way into an animal, for the player's ballistics text.
struct SShotBallistics
{
    // Counts the hits recorded: a reader shows each once.
    uint32_t serial = 0;
    float exitVelocity = 0.0f;
    float distance = 0.0f;
    float velocityFalloff = 0.0f;
    float hitVelocity = 0.0f;
    float penetration = 0.0f;
    float woundingPerVelocity = 0.0f;
    float woundingConstant = 0.0f;
    float penetrationTotal = 0.0f;
    float woundTotal = 0.0f;
    std::vector<std::string> penetratedOrgans;
    std::vector<std::string> notPenetratedOrgans;
    std::string bodyHit;
};
