#pragma once
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/ItemEffect.h"

// The scent bottle.
class CUrineBottle : public CItem
{
    GAMEOBJECT_IDENTITY("CUrineBottle", "CUrineBottle", CItem)
    CUrineBottle() { SetConsumable(true); }

    void Setup(int32_t itemIndex, const CPropertyContainer& settings) override
    {
        SetItemIndex(itemIndex);
        m_spray.ReadSettings(settings);
    }
    bool UpdateHeldItem(float dt, bool showWhenDisabled) override
    {
        (void)dt;
        (void)showWhenDisabled;
        m_spray.Update(Transform());
        return true;
    }
    void FollowHolder() override { FollowHolderAttachBone(); }
    int32_t GetObjectCategory() const override { return 10; }

    CSprayComponent& GetSpray() { return m_spray; }

private:
    CSprayComponent m_spray;
};
