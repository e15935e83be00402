#pragma once
#include "Game/Animation/States/RuleState.h"

#include <cstddef>

class CGameCharacter;
class CRtti;
struct SCharacterMotion;
namespace NCharacterSystem
{
class CCharacterBase;
}

// Whose machine an instance runs. Owners are handed over as class-identity
// objects (a character's base part, a weapon, an animated model), so the
// states can tell them apart; nothing else may be stored as the owner.
namespace NAnimationSystem
{
class CStateMachineInstance;

void SetInstanceOwner(CStateMachineInstance& instance, CRtti* owner);
CRtti* GetInstanceOwner(const CStateMachineInstance& instance);
// The owner when it is a character's base part, else null.
NCharacterSystem::CCharacterBase* GetOwnerCharacterBase(const CStateMachineInstance& instance);
// The character around the owner; null for no owner or one outside a character.
CGameCharacter* GetOwnerCharacter(const CStateMachineInstance& instance);
SCharacterMotion* GetOwnerMotion(const CStateMachineInstance& instance);
// A locomotion blend's set-up: the owner's motion record when the state plays
// exactly `count` animations, else null (the blend then does nothing).
SCharacterMotion* GetBlendMotion(const CStateMachineInstance& instance, const AnimationList& animations,
                                 size_t count);
// The owner's switches that hand its motion to the animation while a state is
// current; nothing without a character's base part.
void SetOwnerVelocityControlled(const CStateMachineInstance& instance, bool on);
void SetOwnerJumpControlled(const CStateMachineInstance& instance, bool on);
} // namespace NAnimationSystem
