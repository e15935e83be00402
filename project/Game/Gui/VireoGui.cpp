#include "Game/Gui/VireoGui.h"

#include "Base/Debug.h"
#include "Gui/GuiPresentation.h"
#include "Gui/QZGui.h"

void CVireoGui::CPresentation::Load(int priority)
{
    if (!m_container)
        m_container = MakeRef<CResourceContainer>();
    m_container->Load(m_name + ".bl", 0, priority);
}

void CVireoGui::CPresentation::Activate()
{
    m_active = true;
    if (!m_container || m_container->GetState() == CResourceContainer::STATE_IDLE)
        Load(2);
    if (m_runtime)
        m_runtime->SetRunning(true);
}

void CVireoGui::CPresentation::Deactivate()
{
    m_active = false;
    if (!m_runtime)
        return;
    m_runtime->SetRunning(false);
    m_runtime->ReleaseStreamTextures();
}

bool CVireoGui::CPresentation::IsRunning() const
{
    return m_active && m_container && m_container->GetState() == CResourceContainer::STATE_LOADED &&
           m_runtime;
}

void CVireoGui::CPresentation::Step()
{
    if (m_container)
        m_container->Update();
    if (!m_runtime && m_container && m_container->GetState() == CResourceContainer::STATE_LOADED)
        if (CQZGui* ui = CQZGui::GetInstance())
            m_runtime = ui->FindPresentation(m_name);
    if (m_runtime)
        m_runtime->SetRunning(m_active);
}

CVireoGui::CVireoGui() = default;
CVireoGui::~CVireoGui() = default;

void CVireoGui::AddHighlight(const std::shared_ptr<CGameObject>& object, uint32_t colour, float value)
{
    std::erase_if(m_highlights, [&object](const SHighlight& entry) {
        const std::shared_ptr<CGameObject> held = entry.object.lock();
        return !held || held == object;
    });
    if (object)
        m_highlights.push_back({object, colour, value});
}

bool CVireoGui::InitializeSystem(const CPropertyContainer*)
{
    if (!m_presentations.empty())
        return true;
    m_presentations.push_back(std::make_unique<CPresentation>("gui/loadscreen"));
    m_presentations.push_back(std::make_unique<CPresentation>("gui/main_menu"));
    m_presentations[SLOT_LOADSCREEN]->Load(0);
    m_presentations[SLOT_MAIN_MENU]->Load(3);
    // The start-up loading screen.
    m_presentations[SLOT_LOADSCREEN]->Activate();
    SendEvent(SLOT_LOADSCREEN, "frontend_show_loadscreen_event");
    return true;
}

CVireoGui::CPresentation* CVireoGui::GetPresentation(int slot) const
{
    if (slot < 0 || slot >= int(m_presentations.size()))
        return nullptr;
    return m_presentations[size_t(slot)].get();
}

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

void CVireoGui::SendEvent(int32_t slot, const std::string& name)
{
    const CPresentation* presentation = GetPresentation(slot);
    CQZGui* ui = CQZGui::GetInstance();
    if (ui && presentation && presentation->IsRunning())
        ui->PostEvent(name.c_str());
    else
        QueuePendingEvent(slot, name);
}

void CVireoGui::Update()
{
    for (const auto& presentation : m_presentations)
        presentation->Step();
    // Only the first running presentation's waiting events go out this frame.
    CQZGui* ui = CQZGui::GetInstance();
    for (size_t slot = 0; slot < m_presentations.size() && slot < size_t(kSlotCount); ++slot)
    {
        if (!m_presentations[slot]->IsRunning())
            continue;
        for (std::deque<std::string>& pending = m_pending[slot]; ui && !pending.empty(); pending.pop_front())
            ui->PostEvent(pending.front().c_str());
        break;
    }
}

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
