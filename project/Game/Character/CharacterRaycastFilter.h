#pragma once
#include "Physics/RaycastFilter.h"

class CGameCharacter;

// Rays that look around a character: rigid bodies and height fields count,
// the character's own body does not.
class CCharacterRaycastFilter : public CRaycastFilter
{
public:
    explicit CCharacterRaycastFilter(const CGameCharacter* character);
    bool AcceptInstance(IPfxInstance& instance) const override;

private:
    const IPfxInstance* m_own = nullptr;
};
