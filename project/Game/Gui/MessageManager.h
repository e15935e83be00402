#pragma once
#include "Base/AppSystem.h"
#include "Base/SendEvent.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// HUD notices shown one at a time, highest priority first. The presentation
// pulls the shown notice's text, which closes it and brings up the next.
// The Lua side reads and closes from the UI update job while the game adds
// on the main thread, so the list and the index share a lock.
class CMessageManager : public CSingle<CMessageManager>
{
public:
    struct SMessage
    {
        int32_t priority = 0;
        // 0 to 6: which UI event shows it.
        int32_t type = 0;
        // Text keys; the first is what the presentation reads.
        std::vector<std::string> texts;
        CSendEvent showEvents;
        CSendEvent closeEvents;
    };

    CMessageManager() = default;
    ~CMessageManager() override;
    CMessageManager(const CMessageManager&) = delete;
    CMessageManager& operator=(const CMessageManager&) = delete;

    // Appends the notice and shows the best one when none is up.
    void Add(const SMessage& message);
    // Shows the best waiting notice (only priorities above -1) when none is up.
    void ShowNext();
    // False when none is shown.
    bool GetCurrent(SMessage& out) const;
    // Fires the shown notice's close events, drops it, shows the next.
    void CloseCurrent();
    bool RemoveAt(int32_t index);
    // Forgets every notice without firing anything.
    void Clear();

    int32_t GetCurrentIndex() const;
    size_t GetCount() const;

private:
    // Under the lock; returns the events to fire once it is let go.
    const char* PickNext(CSendEvent& showEvents);

    mutable std::mutex m_lock;
    int32_t m_current = -1;
    std::vector<SMessage> m_messages;
};

// The one modal message box: the game pauses while it is up and fires the
// stored close events when it is dismissed.
class CModalMessageManager : public CSingle<CModalMessageManager>
{
public:
    CModalMessageManager() = default;
    ~CModalMessageManager() override;
    CModalMessageManager(const CModalMessageManager&) = delete;
    CModalMessageManager& operator=(const CModalMessageManager&) = delete;

    // Stores the box and asks the main presentation to show it; the box
    // counts as shown once the presentation pauses the game.
    void Show(const std::string& title, const std::string& text, const std::string& closeEvents);
    void PauseGame();
    void ResumeGame();

    bool IsShown() const { return m_shown; }
    std::string GetTitle() const;
    std::string GetText() const;

private:
    mutable std::mutex m_lock;
    std::atomic<bool> m_shown = false;
    std::string m_title;
    std::string m_text;
    std::string m_closeEvents;
};
