#pragma once
#include "Game/Animation/RuleSystem.h"

// The rule system of one animation layer of the game's characters: starts
// its layer in the initial state of the layer's machine.
class CCharacterRules : public NCharacterSystem::CRuleSystem
{
public:
    explicit CCharacterRules(std::shared_ptr<NAnimationSystem::CStateMachineInstance> instance);
};
