#pragma once
#include "Game/Equipment/Item/Item.h"

// Optics held in both hands.
class CBinoculars : public CItem
{
    GAMEOBJECT_IDENTITY("CBinoculars", "CBinoculars", CItem)
    int32_t GetUpdatePriority() const override { return kHeldItemUpdatePriority; }
    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override
    {
        (void)settings;
        SetItemIndex(itemIndex);
    }
    int32_t GetObjectCategory() const override { return 10; }
};
