#pragma once
#include "Game/Equipment/Item/Item.h"

// The photo camera: it never runs out.
class CCameraItem : public CItem
{
    GAMEOBJECT_IDENTITY("CCameraItem", "CCameraItem", CItem)
    int32_t GetUpdatePriority() const override { return kHeldItemUpdatePriority; }
    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override
    {
        (void)settings;
        SetItemIndex(itemIndex);
    }
    int32_t GetObjectCategory() const override { return 10; }
    bool Consume(int32_t amount) override
    {
        (void)amount;
        return true;
    }
    int32_t GetCount() const override { return 2; }
};
