#include "Game/Character/Character.h"

#include "Base/Key.h"
#include "Game/Character/CharacterComponent.h"
#include "GameSystem/Game.h"

void CCharacter::UpdatePhase(int32_t phase, float dt)
{
    if (!IsEnabled() || g_gameState != E_GAME_RUN || !GetComponent())
        return;
    GetComponent()->Update(dt, phase, GetBase());
}

void CCharacter::SetCharacterName(const std::string& name)
{
    m_name = name;
    m_nameHash = MakeKeyFromString(name);
}
