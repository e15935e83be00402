/*
 * The constructor sets the machine's initial state by name, reading the instance back through
 * GetInstance because the parameter has been moved from; without an instance, machine or initial
 * state it sets none.
 */
#include "Game/Character/CharacterRules.h"

#include "Game/Animation/State.h"
#include "Game/Animation/StateMachine.h"
#include "Game/Animation/StateMachineInstance.h"

CCharacterRules::CCharacterRules(std::shared_ptr<NAnimationSystem::CStateMachineInstance> instance)
    : CRuleSystem(std::move(instance))
{
    const auto& layer = GetInstance();
    if (!layer || !layer->GetStateMachine())
        return;
    if (const NAnimationSystem::CState* initial = layer->GetStateMachine()->GetInitialState())
        SetState(initial->GetName());
}
