#include "Game/Player/Player.h"

#include "Game/World/GameObject.h"

void CPlayer::Teleport(const CMatrix4f& transform, int32_t flag, const char* state)
{
    (void)flag;
    (void)state;
    if (const std::shared_ptr<CGameObject> character = GetCharacter())
        character->Teleport(transform);
}
