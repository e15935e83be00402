#include "Game/Character/CharacterManager.h"

#include "Game/Animation/Conditions/AnimationConditions.h"
#include "Game/Animation/States/AnimationStateTypes.h"
#include "Game/Character/CharacterStateTypes.h"
#include "Game/Character/CharacterUpdateGameObject.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "Physics/PhysicsSystem.h"

CCharacterManager::CCharacterManager()
    : m_update(std::make_shared<NCharacterSystem::CCharacterUpdateGameObject>(*this)),
      m_prePhysics(
          std::make_unique<NCharacterSystem::CCharacterManagerPrePhysicsUpdateCallbackObject>(*m_update))
{
    m_update->SetSelfPointer(m_update);
}

CCharacterManager::~CCharacterManager()
{
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (m_prePhysicsRegistered && physics)
        physics->RemovePreSimulationCallback(m_prePhysics.get());
    UnregisterAnimationStates();
    UnregisterAnimationConditions();
    NCharacterSystem::UnregisterCharacterStateTypes();
}

bool CCharacterManager::InitializeSystem(const CPropertyContainer* settings)
{
    const bool found = CCharacterManagerBase::InitializeSystem(settings);
    CPhysicsSystem* physics = CPhysicsSystem::GetInstance();
    if (physics && !m_prePhysicsRegistered)
    {
        physics->AddPreSimulationCallback(m_prePhysics.get());
        m_prePhysicsRegistered = true;
    }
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

void CCharacterManager::TeleportPlayer(const CMatrix4f& transform, int32_t flag,
                                       const NAnimationSystem::StateIdString* state)
{
    // The player's own teleport takes the flag and the state once it has an
    // animated body; until then the character is placed.
    (void)flag;
    (void)state;
    const CPlayer* player = CPlayer::GetInstance();
    const std::shared_ptr<CGameObject> character = player ? player->GetCharacter() : nullptr;
    if (character)
        character->Teleport(transform);
}
