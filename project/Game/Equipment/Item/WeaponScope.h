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
};
