#pragma once
#include "Base/AppSystem.h"
#include "GameSystem/Resources/ResourceContainer.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class CGuiPresentation;

// Bridges the game to its UI presentations: loads each presentation's file
// set, shows the active ones and sends them UI events.
class CVireoGui : public IAppSystem, public CSingle<CVireoGui>
{
public:
    enum ESlot : int
    {
        SLOT_LOADSCREEN = 0,
        SLOT_MAIN_MENU = 1,
    };

    // One presentation of the game: the file set named name + ".bl" and
    // the runtime presentation made from it.
    class CPresentation
    {
    public:
        explicit CPresentation(std::string name) : m_name(std::move(name)) {}

        void Load(int priority);
        void Activate();
        // Active, its set loaded and its runtime presentation found.
        bool IsRunning() const;
        // The per-frame step: the set's loading, then the runtime
        // presentation's binding and running flag.
        void Step();

        const std::string& GetName() const { return m_name; }
        CGuiPresentation* GetRuntime() const { return m_runtime; }
        bool IsActive() const { return m_active; }
        std::deque<std::string>& GetPending() { return m_pending; }

    private:
        std::string m_name;
        TRefPtr<CResourceContainer> m_container;
        CGuiPresentation* m_runtime = nullptr;
        bool m_active = false;
        std::deque<std::string> m_pending;
    };

    CVireoGui();
    ~CVireoGui() override;

    const char* GetName() const override { return "CVireoGui"; }
    // Loads the loading screen and the main menu and shows the loading
    // screen.
    bool InitializeSystem(const CPropertyContainer* settings) override;

    // Posts the UI event now when the slot's presentation runs, else keeps
    // it for that slot.
    void SendEvent(int slot, const char* name);
    // The bridge's per-frame step, after the UI's render job.
    void Update();

    CPresentation* GetPresentation(int slot) const;

private:
    std::vector<std::unique_ptr<CPresentation>> m_presentations;
};
