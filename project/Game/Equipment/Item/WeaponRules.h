#pragma once
#include "Game/Animation/RuleSystem.h"

// The weapon's own rule system: the base's acts, entered in the machine's
// current state when it has one.
class CWeaponRules : public NCharacterSystem::CRuleSystem
{
public:
    explicit CWeaponRules(std::shared_ptr<NAnimationSystem::CStateMachineInstance> instance);
};
