/*
 * Declares a timer object that takes its commands as events and gives the HUD a value and a
 * caption. It implements both the timer and the bar interface because TTriggerHud registers it as
 * one or the other, depending on a property.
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

// One or more countdowns that send their events as they run out; may loop,
// and shows its first countdown as a HUD timer or bar.
class CTimeTrigger : public CGameObject,
                     public NEvent::CEventHandler,
                     public CVireoGui::IVireoTimer,
                     public CVireoGui::IVireoBar,
                     public TTriggerHud<CTimeTrigger>
{
    GAMEOBJECT_IDENTITY("CTimeTrigger", "CTimeTrigger", CGameObject)

    struct SEntry
    {
        // Seconds left; 0 means spent, and Update skips the entry.
        float remaining = 0.0f;
        // Full length in seconds, above zero in m_entries because AddEntry refuses other values.
        float initial = 0.0f;
        CSendEvent handle;
    };

    CTimeTrigger() = default;
    ~CTimeTrigger() override;

    void SetProperties(const CPropertyContainer& node) override;
    void PostLoad() override;
    bool Update(float dt) override;
    void SaveState(CSaveContainer& container) override;
    void LoadState(CSaveContainer& container) override;
    const CSaveObjectInfo* GetSaveObjectInfo() const override { return &m_saveInfo; }
    void HandleEvent(CEventChannel* channel, void* data) override;

    // Refills every entry and leaves the timer stopped; Start must follow to run it.
    void Reset();

    // What the HUD shows: the first countdown's seconds and its bar fill.
    float GetTimerValue() const override;
    float GetBarValue() const override;
    // Both captions return the text read by ReadHud, which is empty when the property is missing.
    const std::string& GetTimerName() const override { return m_text; }
    const std::string& GetBarName() const override { return m_text; }

    bool IsRunning() const { return m_running; }
    const std::vector<SEntry>& GetEntries() const { return m_entries; }

private:
    void AddEntry(float time, const std::string& events);
    void Start();

    bool m_running = false;
    bool m_loop = false;
    bool m_reverse = false;
    // Seconds that each add-time event puts on the first entry.
    float m_timeToAdd = 0.0f;
    std::vector<SEntry> m_entries;
    CSaveObjectInfo m_saveInfo;
    CSendEvent m_startEvents;
    CSendEvent m_stopEvents;
    CSendEvent m_restartEvents;
    CSendEvent m_showEvents;
    CSendEvent m_hideEvents;
    CSendEvent m_addTimeEvents;
};
