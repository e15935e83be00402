/*
 * Finds whose state machine is running, stepping from the instance's stored owner to the character
 * base, then to the game character, then to its motion record. Each step passes null on, so a
 * caller has to check just the last result. The two switches stop at the character base and do
 * nothing without one.
 */
#include "Game/Character/States/StateOwner.h"

#include "Game/Animation/StateMachineInstance.h"
#include "Game/Character/CharacterBase.h"
#include "Game/Character/GameCharacter.h"

namespace NAnimationSystem
{
void SetInstanceOwner(CStateMachineInstance& instance, CRtti* owner) { instance.SetOwner(owner); }

CRtti* GetInstanceOwner(const CStateMachineInstance& instance)
{
    // The cast checks nothing; it relies on SetInstanceOwner having taken the owner as a CRtti
    // pointer.
    return static_cast<CRtti*>(instance.GetOwner());
}

NCharacterSystem::CCharacterBase* GetOwnerCharacterBase(const CStateMachineInstance& instance)
{
    CRtti* owner = GetInstanceOwner(instance);
    // The class id is tested first because static_cast below would accept an owner of another
    // class, such as a weapon.
    if (!owner || !owner->IsKindOf(NCharacterSystem::CCharacterBase::StaticClassId()))
        return nullptr;
    return static_cast<NCharacterSystem::CCharacterBase*>(owner);
}

CGameCharacter* GetOwnerCharacter(const CStateMachineInstance& instance)
{
    const NCharacterSystem::CCharacterBase* base = GetOwnerCharacterBase(instance);
    return base ? base->GetGameCharacter() : nullptr;
}

SCharacterMotion* GetOwnerMotion(const CStateMachineInstance& instance)
{
    CGameCharacter* character = GetOwnerCharacter(instance);
    return character ? &character->GetMotion() : nullptr;
}

SCharacterMotion* GetBlendMotion(const CStateMachineInstance& instance, const AnimationList& animations,
                                 size_t count)
{
    return animations.size() == count ? GetOwnerMotion(instance) : nullptr;
}

void SetOwnerVelocityControlled(const CStateMachineInstance& instance, bool on)
{
    if (NCharacterSystem::CCharacterBase* base = GetOwnerCharacterBase(instance))
        base->SetVelocityControlled(on);
}

void SetOwnerJumpControlled(const CStateMachineInstance& instance, bool on)
{
    if (NCharacterSystem::CCharacterBase* base = GetOwnerCharacterBase(instance))
        base->SetJumpControlled(on);
}
} // namespace NAnimationSystem
