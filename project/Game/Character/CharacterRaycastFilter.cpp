#include "Game/Character/CharacterRaycastFilter.h"

#include "Game/Character/GameCharacter.h"
#include "Physics/PfxCharacterInstance.h"

CCharacterRaycastFilter::CCharacterRaycastFilter(const CGameCharacter* character)
{
    const CPfxCharacterInstance* body = character ? character->GetPhysicsInstance() : nullptr;
    m_own = body;
    m_owner = body ? body->GetOwner() : nullptr;
    m_byOwner = m_owner != nullptr;
}

bool CCharacterRaycastFilter::AcceptInstance(IPfxInstance& instance) const
{
    if (!instance.IsOfType(E_PFX_RIGID_BODY) && !instance.IsOfType(E_PFX_HEIGHT_FIELD))
        return false;
    if (&instance == m_own)
        return false;
    return !m_byOwner || instance.GetOwner() != m_owner;
}
