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

    // The range finder's last distance in metres; -1 when it found nothing.
    float GetRange() const { return m_range; }
    void SetRange(float metres) { m_range = metres; }

private:
    float m_range = -1.0f;
};
