#pragma once
#include "Game/Equipment/Item/Item.h"

// A stand the hunter places against a tree and climbs.
class CTreeStand : public CItem
{
    GAMEOBJECT_IDENTITY("CTreeStand", "CTreeStand", CItem)
    int32_t GetUpdatePriority() const override { return kHeldItemUpdatePriority; }
    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override
    {
        (void)settings;
        SetItemIndex(itemIndex);
    }
    bool IsPlaceable() const override { return true; }
    int32_t GetObjectCategory() const override { return 10; }
};
