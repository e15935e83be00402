#pragma once
#include "Game/Equipment/Item/Item.h"

// The smoke bottle that shows the wind.
class CSmokeBottleItem : public CItem
{
    GAMEOBJECT_IDENTITY("CSmokeBottleItem", "CSmokeBottleItem", CItem)
    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override
    {
        (void)settings;
        SetItemIndex(itemIndex);
    }
    CSmokeBottleItem() { SetConsumable(true); }
    int32_t GetObjectCategory() const override { return 10; }
};
