#pragma once
#include "Base/Rtti.h"

#include <cstdint>
#include <memory>

class CVector3f;

namespace NCharacterSystem
{
class CCharacterBase;
}

// What owns a character in the world and drives it through a controller:
// the player, or an AI agent's avatar.
class CAvatar : public virtual CRtti
{
    RTTI_CLASS_IDENTITY("CAvatar", CRtti)

public:
    CAvatar() = default;
    ~CAvatar() override = default;
    CAvatar(const CAvatar&) = delete;
    CAvatar& operator=(const CAvatar&) = delete;

    // The frame's aim, before the character's look and accuracy use it.
    virtual void SyncAimTargetToCharacter() {}
    // Sets the character's aim accuracy limit for the frame.
    virtual void UpdateAimAccuracy() {}
    // The character's accuracy after dt.
    virtual float StepAimAccuracy(float dt)
    {
        (void)dt;
        return 0.0f;
    }
    // May move the character's look point.
    virtual void ConstrainLookTarget(CVector3f& point) { (void)point; }
    // Has the character manager choose the owned character's controller;
    // false without a character or a manager.
    virtual bool AssignController();
    // Not handled here: handled false, answered true.
    virtual bool HandleMessage(int32_t message, uintptr_t argument, bool& handled);
    virtual void GetCharacter(std::shared_ptr<NCharacterSystem::CCharacterBase>& out) const = 0;
    // Radians per second the character turns towards its target.
    virtual float GetTurnRate() const = 0;
    virtual float GetSecondRate() const = 0;
    // The hit filter: whether a projectile hit on the character counts. A
    // projectile whose shooter is gone counts for nobody.
    virtual bool OnProjectileHit(bool shooterKnown) { return shooterKnown; }
    // The character died: effects the avatar runs stop.
    virtual void StopEffects() {}
    // An avatar with its own health model takes the character's damage;
    // false leaves it to the character.
    virtual bool TakeCharacterDamage(float amount, int32_t kind, bool direct, float& taken)
    {
        (void)amount;
        (void)kind;
        (void)direct;
        (void)taken;
        return false;
    }
};
