#pragma once
#include "Game/Equipment/Item/Item.h"

// A scope mounted on a weapon; it keeps the base category.
class CWeaponScope : public CItem
{
    GAMEOBJECT_IDENTITY("CWeaponScope", "CWeaponScope", CItem)
    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override
    {
        (void)settings;
        SetItemIndex(itemIndex);
    }
    // Bit 0 is cleared when the scope goes onto a weapon.
    uint32_t GetScopeFlags() const { return m_scopeFlags; }
    void SetScopeFlags(uint32_t flags) { m_scopeFlags = flags; }

private:
    uint32_t m_scopeFlags = 1u;
};
