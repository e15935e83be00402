#pragma once
#include "Base/AppSystem.h"
#include "GameSystem/Resources/ResourceContainer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class CGameObject;
class CGuiPresentation;

// Bridges the game to its UI presentations: loads each presentation's file
// set, shows the active ones, sends them UI events, and lends the HUD bar,
// timer and counter to one game object each.
class CVireoGui : public IAppSystem, public CSingle<CVireoGui>
{
public:
    enum ESlot : int
    {
        SLOT_LOADSCREEN = 0,
        SLOT_MAIN_MENU = 1,
    };
    // The main presentation: the HUD and the menus.
    static constexpr int32_t kMainSlot = SLOT_MAIN_MENU;
    static constexpr int32_t kSlotCount = 2;

    // One presentation of the game: the file set named name + ".bl" and
    // the runtime presentation made from it.
    class CPresentation
    {
    public:
        explicit CPresentation(std::string name) : m_name(std::move(name)) {}

        void Load(int priority);
        void Activate();
        // Hides the presentation and lets go of the textures it streamed in;
        // what the next mode shows asks for its own.
        void Deactivate();
        // Active, its set loaded and its runtime presentation found.
        bool IsRunning() const;
        // The per-frame step: the set's loading, then the runtime
        // presentation's binding and running flag.
        void Step();

        const std::string& GetName() const { return m_name; }
        CGuiPresentation* GetRuntime() const { return m_runtime; }
        bool IsActive() const { return m_active; }

    private:
        std::string m_name;
        TRefPtr<CResourceContainer> m_container;
        CGuiPresentation* m_runtime = nullptr;
        bool m_active = false;
    };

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

    CVireoGui();
    ~CVireoGui() override;
    CVireoGui(const CVireoGui&) = delete;
    CVireoGui& operator=(const CVireoGui&) = delete;

    const char* GetName() const override { return "CVireoGui"; }
    // Loads the loading screen and the main menu and shows the loading
    // screen.
    bool InitializeSystem(const CPropertyContainer* settings) override;
    // The bridge's per-frame step, after the UI's render job.
    void Update();

    CPresentation* GetPresentation(int slot) const;

    // Posts the UI event now when the slot's presentation runs, else keeps
    // it in the slot's queue; an unknown slot is refused.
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

    // A damaged object shown highlighted; one entry per object, the latest wins.
    struct SHighlight
    {
        std::weak_ptr<CGameObject> object;
        uint32_t colour = 0;
        float value = 0.0f;
    };
    void AddHighlight(const std::shared_ptr<CGameObject>& object, uint32_t colour, float value);
    const std::vector<SHighlight>& GetHighlights() const { return m_highlights; }

private:
    std::vector<SHighlight> m_highlights;
    std::vector<std::unique_ptr<CPresentation>> m_presentations;
    std::deque<std::string> m_pending[kSlotCount];
    IVireoBar* m_barOwner = nullptr;
    IVireoTimer* m_timerOwner = nullptr;
    IVireoCounter* m_counterOwner = nullptr;
};
