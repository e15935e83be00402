#pragma once
#include "Game/Equipment/Item/Item.h"

// A blind the hunter places on the ground.
class CGroundBlind : public CItem
{
    GAMEOBJECT_IDENTITY("CGroundBlind", "CGroundBlind", CItem)
    int32_t GetUpdatePriority() const override { return kHeldItemUpdatePriority; }
    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override
    {
        (void)settings;
        SetItemIndex(itemIndex);
    }
    bool IsPlaceable() const override { return true; }
    int32_t GetObjectCategory() const override { return 10; }
};
