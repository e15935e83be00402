#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/World/GameObject.h"

#include <cstdint>
#include <vector>

struct SGameModelInstance;

// Gives the model instances of its parent object an outline colour and width
// and switches their outline on and off by events.
class COutline : public CGameObject, public NEvent::CEventHandler
{
    GAMEOBJECT_IDENTITY("COutline", "COutline", CGameObject)

    static constexpr uint32_t kApplyEventsKey = 0xC9099365u;
    static constexpr uint32_t kShowEventsKey = 0x0AA0FDEDu;
    static constexpr uint32_t kHideEventsKey = 0xF82B8A98u;

    void PostLoad() override;
    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    void Apply();
    void Show();
    void Hide();

    const uint8_t* GetColour() const { return m_colour; }
    int32_t GetWidth() const { return m_width; }
    bool IsVisible() const { return m_visible != 0; }

    // The colour byte of a 0..255 component in linear light (truncated).
    static uint8_t LinearColourByte(float component);

private:
    // The parent's main instance and those of its other children.
    std::vector<SGameModelInstance*> CollectRecords() const;
    void SetShown(bool shown);

    uint8_t m_colour[4] = {255, 255, 255, 255};
    int32_t m_width = 0;
    uint8_t m_visible = 0;
    CSendEvent m_applyEvents;
    CSendEvent m_showEvents;
    CSendEvent m_hideEvents;
};
