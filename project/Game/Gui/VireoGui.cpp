#include "Game/Gui/VireoGui.h"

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

void CVireoGui::SendEvent(int slot, const char* name)
{
    CPresentation* presentation = GetPresentation(slot);
    if (!presentation || !name)
        return;
    CQZGui* ui = CQZGui::GetInstance();
    if (ui && presentation->IsRunning())
        ui->PostEvent(name);
    else
        presentation->GetPending().emplace_back(name);
}

void CVireoGui::Update()
{
    for (const auto& presentation : m_presentations)
        presentation->Step();
    // Only the first running presentation's waiting events go out this frame.
    CQZGui* ui = CQZGui::GetInstance();
    for (const auto& presentation : m_presentations)
    {
        if (!presentation->IsRunning())
            continue;
        for (std::deque<std::string>& pending = presentation->GetPending(); ui && !pending.empty();
             pending.pop_front())
            ui->PostEvent(pending.front().c_str());
        break;
    }
}
