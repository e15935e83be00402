#include "Game/Character/CharacterRaycastFilter.h"

#include "Physics/PfxInstance.h"

bool CCharacterRaycastFilter::AcceptInstance(IPfxInstance& instance) const
{
    if (!instance.IsOfType(E_PFX_RIGID_BODY) && !instance.IsOfType(E_PFX_HEIGHT_FIELD))
        return false;
    return !m_character || instance.GetOwner() != m_character;
}
