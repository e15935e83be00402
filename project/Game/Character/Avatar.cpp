/*
 * Gives avatars a default controller hand-over, where a local shared pointer keeps the character
 * alive until the manager's call returns, and a default message answer that claims nothing.
 */
#include "Game/Character/Avatar.h"

#include "Game/Character/CharacterBase.h"
#include "Game/Character/CharacterManager.h"

bool CAvatar::AssignController()
{
    std::shared_ptr<NCharacterSystem::CCharacterBase> character;
    GetCharacter(character);
    CCharacterManager* manager = CCharacterManager::GetInstance();
    if (!character || !manager)
        return false;
    manager->AssignController(*character);
    return true;
}

bool CAvatar::HandleMessage(int32_t message, uintptr_t argument, bool& handled)
{
    (void)message;
    (void)argument;
    handled = false;
    return true;
}
