/*
 * Starts a weapon's rule system in the state its machine is already in; without a machine or
 * current state, none is set.
 */
#include "Game/Equipment/Item/WeaponRules.h"

#include "Game/Animation/State.h"
#include "Game/Animation/StateMachineInstance.h"

CWeaponRules::CWeaponRules(std::shared_ptr<NAnimationSystem::CStateMachineInstance> instance)
    : CRuleSystem(std::move(instance))
{
    // Asked from the base because the constructor's argument has already been moved from.
    const auto& machine = GetInstance();
    if (const NAnimationSystem::CState* current = machine ? machine->GetCurrentState() : nullptr)
        SetState(current->GetName());
}
