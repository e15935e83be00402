#include "Game/Character/GameCharacter.h"

#include "Physics/PfxCharacterInstance.h"
#include "Physics/PfxCharacterProxy.h"

float CGameCharacter::GetVerticalVelocity() const
{
    return m_physics ? m_physics->GetProxy().GetLinearVelocity().y : 0.0f;
}
