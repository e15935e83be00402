#pragma once
#include <memory>

class CAmmunition;
class CGameObject;
class CSaveContainer;
class ICollisionEffects;
struct SPhysicsHit;
struct STarget;

// What the world's floor asks of the game above it: the player, the HUD,
// the characters and the effects. The world sits below them all; the game's
// side is made where the game is put together.
class IWorldHost
{
public:
    virtual ~IWorldHost() = default;
    // The player's character; null before the player has one.
    virtual std::shared_ptr<CGameObject> GetPlayerCharacter() const = 0;
    // Writes the player's own state into a save.
    virtual void SavePlayer(CSaveContainer& container) = 0;
    // Gives the smart objects under a root their actions and users.
    virtual void LinkSmartObjects(CGameObject& root) = 0;
    // Whether a contact's other party is a character (a character's push
    // does no damage).
    virtual bool IsCharacter(const CGameObject& object) const = 0;
    // The HUD's damage highlight fades over an object that took damage.
    virtual void HighlightDamage(const std::shared_ptr<CGameObject>& object) = 0;
    // A fresh set of collision effects for a physical object.
    virtual std::shared_ptr<ICollisionEffects> MakeCollisionEffects() = 0;
    // The hit a projectile makes on an object that does not take it itself.
    virtual void DescribeProjectileHit(const CAmmunition& projectile, SPhysicsHit& hit) const = 0;
    // The player's aim lets go of a target leaving the target system.
    virtual void ForgetTarget(const STarget* target) = 0;
};

IWorldHost& GetWorldHost();
