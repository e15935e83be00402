#include "Game/Character/CharacterRaycastFilter.h"

#include "Game/Character/GameCharacter.h"
#include "Physics/PfxCharacterInstance.h"

CCharacterRaycastFilter::CCharacterRaycastFilter(const CGameCharacter* character)
    : m_own(character ? character->GetPhysicsInstance() : nullptr)
{
}

bool CCharacterRaycastFilter::AcceptInstance(IPfxInstance& instance) const
{
    if (&instance == m_own)
        return false;
    const int32_t type = instance.GetType();
    return type == E_PFX_RIGID_BODY || type == E_PFX_HEIGHT_FIELD;
}
