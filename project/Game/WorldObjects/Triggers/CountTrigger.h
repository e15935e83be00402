/*
 * Declares a counter that the HUD can read through two interfaces, as a number with a target or as
 * a bar with a fill. Both take their values from m_count and m_maximum, and their name from the
 * same text. Counting happens entirely in HandleEvent, so the object asks for no updates.
 */
#pragma once
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Game/Gui/VireoGui.h"
#include "Game/World/GameObject.h"
#include "Game/WorldObjects/Triggers/TriggerHud.h"
#include "GameSystem/Saves/SaveContainer.h"

#include <string>
#include <vector>

// A counter driven by events: sends on reaching its maximum, its minimum or a
// listed value, may wrap, and shows as a HUD counter or bar.
class CCountTrigger : public CGameObject,
                      public NEvent::CEventHandler,
                      public CVireoGui::IVireoCounter,
                      public CVireoGui::IVireoBar,
                      public TTriggerHud<CCountTrigger>
{
    GAMEOBJECT_IDENTITY("CCountTrigger", "CCountTrigger", CGameObject)

    struct SComponent
    {
        // The value that triggers the handle; it stays -1 when the properties give none, which
        // matches a count of -1.
        int32_t count = -1;
        CSendEvent handle;
    };

    CCountTrigger() = default;
    ~CCountTrigger() override;

    void SetProperties(const CPropertyContainer& node) override;
    bool Update(float dt) override;
    bool NeedsUpdate() const override { return false; }
    // Changes the flag alone; the count and the HUD stay as they are.
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    // What the HUD shows.
    int32_t GetCount() const { return m_count; }
    int32_t GetMaximum() const { return m_maximum; }
    // count / maximum; 0 with a maximum of 0 so the bar never gets a
    // non-finite fill.
    float GetBarValue() const override;
    const std::string& GetBarName() const override { return m_text; }
    int32_t GetCounterValue() const override { return m_count; }
    int32_t GetCounterTarget() const override { return m_maximum; }
    const std::string& GetCounterName() const override { return m_text; }

    bool IsEnabled() const { return m_enabled; }

private:
    // CountUp and CountDown do not check m_enabled; HandleEvent does so before calling them.
    void CountUp();
    void CountDown();
    void SendComponents() const;

    bool m_enabled = false;
    // Chooses between wrapping to the opposite limit and staying at the limit reached.
    bool m_loop = false;
    // The count returns to this value on a reset event, whatever the limits are.
    int32_t m_start = 0;
    int32_t m_maximum = 0;
    int32_t m_minimum = 0;
    int32_t m_count = 0;
    std::vector<SComponent> m_components;
    CSaveObjectInfo m_saveInfo;
    CSendEvent m_enableEvents;
    CSendEvent m_disableEvents;
    CSendEvent m_showEvents;
    CSendEvent m_hideEvents;
    CSendEvent m_upEvents;
    CSendEvent m_downEvents;
    CSendEvent m_resetEvents;
    CSendEvent m_maximumEvents;
    CSendEvent m_minimumEvents;
};
