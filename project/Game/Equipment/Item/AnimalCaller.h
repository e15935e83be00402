#pragma once
#include "Game/Equipment/Item/Item.h"

// A call that lures animals.
class CAnimalCaller : public CItem
{
    GAMEOBJECT_IDENTITY("CAnimalCaller", "CAnimalCaller", CItem)
    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override
    {
        (void)settings;
        SetItemIndex(itemIndex);
    }
    int32_t GetObjectCategory() const override { return 10; }
};
