#pragma once
#include "Physics/RaycastFilter.h"

class IPfxGameObject;

// Line-of-sight rays: rigid bodies and height fields count, bodies of the
// given character (none with a null character) do not.
class CCharacterRaycastFilter : public CRaycastFilter
{
public:
    explicit CCharacterRaycastFilter(const IPfxGameObject* character) : m_character(character) {}
    bool AcceptInstance(IPfxInstance& instance) const override;

private:
    const IPfxGameObject* m_character;
};
