#pragma once
#include "Game/Equipment/Item/Item.h"

// The scent bottle.
class CUrineBottle : public CItem
{
    GAMEOBJECT_IDENTITY("CUrineBottle", "CUrineBottle", CItem)
    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override
    {
        (void)settings;
        SetItemIndex(itemIndex);
    }
    CUrineBottle() { SetConsumable(true); }
    int32_t GetObjectCategory() const override { return 10; }
};
