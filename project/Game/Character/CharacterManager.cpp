#include "Game/Character/CharacterManager.h"

#include "Game/Animation/Conditions/AnimationConditions.h"
#include "Game/Animation/States/AnimationStateTypes.h"
#include "Game/Character/CharacterStateTypes.h"

CCharacterManager::~CCharacterManager()
{
    UnregisterAnimationStates();
    UnregisterAnimationConditions();
    NCharacterSystem::UnregisterCharacterStateTypes();
}

bool CCharacterManager::InitializeSystem(const CPropertyContainer* settings)
{
    const bool found = CCharacterManagerBase::InitializeSystem(settings);
    RegisterAnimationStates();
    RegisterAnimationConditions();
    return found;
}

void CCharacterManager::RegisterAnimationStates() { NAnimationSystem::RegisterAnimationStateTypes(); }

void CCharacterManager::UnregisterAnimationStates() { NAnimationSystem::UnregisterAnimationStateTypes(); }

void CCharacterManager::RegisterAnimationConditions() { NAnimationSystem::RegisterAnimationConditionTypes(); }

void CCharacterManager::UnregisterAnimationConditions()
{
    NAnimationSystem::UnregisterAnimationConditionTypes();
}
