#include "Game/Gui/VireoGui.h"

#include "Base/Debug.h"

CVireoGui::IVireoBar::~IVireoBar()
{
    if (CVireoGui* bridge = CVireoGui::GetInstance())
        bridge->HideBar(this);
}

CVireoGui::IVireoTimer::~IVireoTimer()
{
    if (CVireoGui* bridge = CVireoGui::GetInstance())
        bridge->HideTimer(this);
}

CVireoGui::IVireoCounter::~IVireoCounter()
{
    if (CVireoGui* bridge = CVireoGui::GetInstance())
        bridge->HideCounter(this);
}

void CVireoGui::SendEvent(int32_t slot, const std::string& name) { QueuePendingEvent(slot, name); }

void CVireoGui::QueuePendingEvent(int32_t slot, const std::string& name)
{
    if (slot < 0 || slot >= kSlotCount)
    {
        DebugPrintf("CVireoGui: no presentation slot %d for \"%s\"\n", int(slot), name.c_str());
        return;
    }
    m_pending[slot].push_back(name);
}

const std::deque<std::string>& CVireoGui::GetPendingEvents(int32_t slot) const
{
    static const std::deque<std::string> none;
    return slot >= 0 && slot < kSlotCount ? m_pending[slot] : none;
}

namespace
{
template <class TOwner> bool ClaimHudSlot(TOwner*& slot, TOwner* owner)
{
    if (!owner)
        return false;
    if (!slot)
        slot = owner;
    return slot == owner;
}

template <class TOwner> bool ReleaseHudSlot(TOwner*& slot, const TOwner* owner)
{
    if (!owner || slot != owner)
        return false;
    slot = nullptr;
    return true;
}
} // namespace

bool CVireoGui::ShowBar(IVireoBar* owner)
{
    if (!ClaimHudSlot(m_barOwner, owner))
        return false;
    SendEvent(kMainSlot, "gui_show_bar_event");
    return true;
}

bool CVireoGui::ShowTimer(IVireoTimer* owner)
{
    if (!ClaimHudSlot(m_timerOwner, owner))
        return false;
    SendEvent(kMainSlot, "gui_show_timer_event");
    return true;
}

bool CVireoGui::ShowCounter(IVireoCounter* owner)
{
    if (!ClaimHudSlot(m_counterOwner, owner))
        return false;
    SendEvent(kMainSlot, "gui_show_counter_event");
    return true;
}

void CVireoGui::HideBar(const IVireoBar* owner)
{
    if (ReleaseHudSlot(m_barOwner, owner))
        SendEvent(kMainSlot, "gui_hide_bar_event");
}

void CVireoGui::HideTimer(const IVireoTimer* owner)
{
    if (ReleaseHudSlot(m_timerOwner, owner))
        SendEvent(kMainSlot, "gui_hide_timer_event");
}

void CVireoGui::HideCounter(const IVireoCounter* owner)
{
    if (ReleaseHudSlot(m_counterOwner, owner))
        SendEvent(kMainSlot, "gui_hide_counter_event");
}
