#pragma once
#include "Game/Equipment/Item/Item.h"

// A gun or bow; its behaviour grows with the weapon classes.
class CWeapon : public CItem
{
    GAMEOBJECT_IDENTITY("CWeapon", "CWeapon", CItem)
    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override
    {
        (void)settings;
        SetItemIndex(itemIndex);
    }
    CWeapon() { SetConsumable(true); }
    // Loaded rounds are the weapon's own; the table count is not drawn on here.
    bool Consume(int32_t amount) override
    {
        (void)amount;
        return false;
    }
    bool IsWeapon() const override { return true; }
    int32_t GetObjectCategory() const override { return 10; }
};
