/*
 * Queues HUD notices, picks the one that is up, and holds the single modal message box. Adding a
 * notice or closing the shown one leads to ShowNext, where PickNext chooses an index under the
 * lock and the UI and game events go out afterwards. The shown notice stays in the list until it
 * is closed, so m_current is an index into m_messages, or -1 for none. Both managers copy events
 * out under their mutex and fire them after releasing it: std::mutex is not recursive, and a
 * handler that called back in would lock it twice.
 */
#include "Game/Gui/MessageManager.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/MainThread.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Physics/PhysicsSystem.h"

namespace
{
// Indexed by SMessage::type, so the order must not change; entry 0 also serves types outside the
// table.
const char* const kNoticeEvents[] = {
    "showtext",
    "gui_show_icon_shootingrange",
    "gui_show_icon_clayshootingrange",
    "gui_show_icon_archeryrange",
    "gui_show_icon_hit",
    "gui_show_icon_scent_eliminator",
    "gui_show_centernotification",
};

// The Lua side closes notices from the UI update job: off the main thread
// the game events wait for the frame's end, in the order they were fired.
void FireNoticeEvents(const CSendEvent& events)
{
    if (events.IsEmpty())
        return;
    if (IsMainThread())
        events.Send(nullptr);
    else
        events.Post(nullptr);
}

void SendToMainPresentation(const char* name)
{
    if (CVireoGui* bridge = CVireoGui::GetInstance())
        bridge->SendEvent(CVireoGui::kMainSlot, name);
}
} // namespace

CMessageManager::~CMessageManager() = default;

void CMessageManager::Add(const SMessage& message)
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_messages.push_back(message);
    }
    ShowNext();
}

const char* CMessageManager::PickNext(CSendEvent& showEvents)
{
    if (m_current != -1)
        return nullptr;
    int32_t best = -1;
    int32_t bestIndex = -1;
    // The strict comparison keeps the earliest of equal priorities: 3, 7, 7 gives index 1.
    // Starting from -1 leaves out priorities of -1 and below.
    for (size_t index = 0; index < m_messages.size(); ++index)
        if (m_messages[index].priority > best)
        {
            best = m_messages[index].priority;
            bestIndex = int32_t(index);
        }
    if (bestIndex < 0)
        return nullptr;
    m_current = bestIndex;
    const SMessage& shown = m_messages[size_t(bestIndex)];
    showEvents = shown.showEvents;
    if (shown.type >= 0 && shown.type < int32_t(std::size(kNoticeEvents)))
        return kNoticeEvents[shown.type];
    // An unknown type is still shown: with type 9, m_current is already set and the notice goes
    // out under entry 0, so it can be closed like the others.
    DebugPrintf("!!! WARNING: Invalid message type specified!\n");
    return kNoticeEvents[0];
}

void CMessageManager::ShowNext()
{
    CSendEvent showEvents;
    const char* uiEvent = nullptr;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        uiEvent = PickNext(showEvents);
    }
    if (!uiEvent)
        return;
    SendToMainPresentation(uiEvent);
    FireNoticeEvents(showEvents);
}

bool CMessageManager::GetCurrent(SMessage& out) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_current < 0 || size_t(m_current) >= m_messages.size())
        return false;
    out = m_messages[size_t(m_current)];
    return true;
}

void CMessageManager::CloseCurrent()
{
    CSendEvent closeEvents;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        if (m_current < 0 || size_t(m_current) >= m_messages.size())
            return;
        // Copied first, because the erase destroys the notice.
        closeEvents = m_messages[size_t(m_current)].closeEvents;
        m_messages.erase(m_messages.begin() + m_current);
        // PickNext refuses to choose while this is not -1, so the ShowNext below depends on the
        // reset.
        m_current = -1;
    }
    // The close events go out before the next notice's show events.
    FireNoticeEvents(closeEvents);
    ShowNext();
}

bool CMessageManager::RemoveAt(int32_t index)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    if (index < 0 || size_t(index) >= m_messages.size())
        return false;
    m_messages.erase(m_messages.begin() + index);
    return true;
}

void CMessageManager::Clear()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_messages.clear();
    m_current = -1;
}

int32_t CMessageManager::GetCurrentIndex() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_current;
}

size_t CMessageManager::GetCount() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_messages.size();
}

CModalMessageManager::~CModalMessageManager() = default;

void CModalMessageManager::Show(const std::string& title, const std::string& text,
                                const std::string& closeEvents)
{
    {
        // One lock over the three fields keeps a title from being stored beside another box's
        // text.
        const std::lock_guard<std::mutex> guard(m_lock);
        m_title = title;
        m_text = text;
        m_closeEvents = closeEvents;
    }
    SendToMainPresentation("gui_show_modal_message");
}

std::string CModalMessageManager::GetTitle() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_title;
}

std::string CModalMessageManager::GetText() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_text;
}

void CModalMessageManager::PauseGame()
{
    if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
        physics->SetPaused(true);
    if (Base::CClock* clock = Base::CClock::GetInstance(); clock && !clock->IsPaused())
        clock->Pause();
    if (CPlayer* player = CPlayer::GetInstance())
    {
        player->SetControlEnabled(false);
        player->SetCharacterActive(false);
        if (g_bScopeView)
            player->HideCharacterModel();
    }
    // Atomic, so IsShown reads it without the lock.
    m_shown = true;
}

void CModalMessageManager::ResumeGame()
{
    if (CPhysicsSystem* physics = CPhysicsSystem::GetInstance())
        physics->SetPaused(false);
    if (Base::CClock* clock = Base::CClock::GetInstance())
        clock->Resume();
    if (CPlayer* player = CPlayer::GetInstance())
    {
        player->SetControlEnabled(true);
        player->SetCharacterActive(true);
        if (g_bScopeView)
            player->HideCharacterModel();
    }
    std::string closeEvents;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        closeEvents = m_closeEvents;
    }
    if (!closeEvents.empty())
    {
        CSendEvent events;
        events.Parse(closeEvents.c_str());
        FireNoticeEvents(events);
    }
    // Cleared last: handlers run by a direct Send above still find the box shown.
    m_shown = false;
}
