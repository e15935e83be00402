#pragma once
#include "Physics/RaycastFilter.h"

class CGameCharacter;
class IPfxGameObject;

// Rays a character casts around itself: rigid bodies and height fields
// count, nothing of the casting character does.
class CCharacterRaycastFilter : public CRaycastFilter
{
public:
    // Hits on instances owned by the owner are left out (none for a null
    // owner).
    explicit CCharacterRaycastFilter(const IPfxGameObject* owner)
        : m_owner(owner), m_byOwner(owner != nullptr)
    {
    }
    // The character's physics body is left out, and with it everything its
    // owner holds when the body has one.
    explicit CCharacterRaycastFilter(const CGameCharacter* character);
    bool AcceptInstance(IPfxInstance& instance) const override;

private:
    const IPfxGameObject* m_owner = nullptr;
    const IPfxInstance* m_own = nullptr;
    bool m_byOwner = false;
};
