#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
#include <deque>
#include <string>

// Bridges game events to UI events, and lends the HUD bar, timer and counter
// to one game object each.
class CVireoGui : public IAppSystem, public CSingle<CVireoGui>
{
public:
    // The main presentation: the HUD and the menus.
    static constexpr int32_t kMainSlot = 1;
    static constexpr int32_t kSlotCount = 2;

    // What the HUD pulls from the owner of its bar. A destroyed owner gives
    // its slot back.
    class IVireoBar
    {
    public:
        virtual ~IVireoBar();
        // 0 to 1.
        virtual float GetBarValue() const = 0;
        virtual const std::string& GetBarName() const = 0;
    };

    class IVireoTimer
    {
    public:
        virtual ~IVireoTimer();
        // Seconds.
        virtual float GetTimerValue() const = 0;
        virtual const std::string& GetTimerName() const = 0;
    };

    class IVireoCounter
    {
    public:
        virtual ~IVireoCounter();
        virtual int32_t GetCounterValue() const = 0;
        virtual int32_t GetCounterTarget() const = 0;
        virtual const std::string& GetCounterName() const = 0;
    };

    CVireoGui() = default;
    CVireoGui(const CVireoGui&) = delete;
    CVireoGui& operator=(const CVireoGui&) = delete;

    const char* GetName() const override { return "CVireoGui"; }
    // The bridge's per-frame step, after the UI's render job.
    void Update() {}

    // Addresses a UI event to the presentation in the slot. No presentation
    // runs under the bridge yet, so every event waits in the slot's queue;
    // an unknown slot is refused.
    void SendEvent(int32_t slot, const std::string& name);
    void QueuePendingEvent(int32_t slot, const std::string& name);
    const std::deque<std::string>& GetPendingEvents(int32_t slot) const;

    // Takes the slot when it is free; the owner then has its show event sent.
    // True while the caller owns the slot.
    bool ShowBar(IVireoBar* owner);
    bool ShowTimer(IVireoTimer* owner);
    bool ShowCounter(IVireoCounter* owner);
    // Only the owner may hide: sends the hide event and frees the slot.
    void HideBar(const IVireoBar* owner);
    void HideTimer(const IVireoTimer* owner);
    void HideCounter(const IVireoCounter* owner);

    IVireoBar* GetBarOwner() const { return m_barOwner; }
    IVireoTimer* GetTimerOwner() const { return m_timerOwner; }
    IVireoCounter* GetCounterOwner() const { return m_counterOwner; }

private:
    std::deque<std::string> m_pending[kSlotCount];
    IVireoBar* m_barOwner = nullptr;
    IVireoTimer* m_timerOwner = nullptr;
    IVireoCounter* m_counterOwner = nullptr;
};
