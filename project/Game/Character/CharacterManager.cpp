#include "Game/Character/CharacterManager.h"

#include "Game/Animation/Conditions/AnimationConditions.h"
#include "Game/Animation/States/AnimationStateTypes.h"

CCharacterManager::~CCharacterManager()
{
    UnregisterAnimationStates();
    UnregisterAnimationConditions();
}

bool CCharacterManager::InitializeSystem(const CPropertyContainer*)
{
    RegisterAnimationStates();
    RegisterAnimationConditions();
    return true;
}

void CCharacterManager::RegisterAnimationStates() { NAnimationSystem::RegisterAnimationStateTypes(); }

void CCharacterManager::UnregisterAnimationStates() { NAnimationSystem::UnregisterAnimationStateTypes(); }

void CCharacterManager::RegisterAnimationConditions() { NAnimationSystem::RegisterAnimationConditionTypes(); }

void CCharacterManager::UnregisterAnimationConditions()
{
    NAnimationSystem::UnregisterAnimationConditionTypes();
}
