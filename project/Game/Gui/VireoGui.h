#pragma once
#include "Base/AppSystem.h"
#include "Base/EventHandler.h"
#include "Base/SendEvent.h"
#include "Base/TimeBudget.h"
#include "Game/Gui/MessageManager.h"
#include "GameSystem/Resources/ResourceContainer.h"
#include "GameSystem/Resources/ResourceHandler.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CGameObject;
class CGuiPresentation;
class CStreamQueueItem;
namespace Input
{
class CInputActionMap;
}

// The photo camera's view is up; a weapon scope's view is up. Read by the
// weapons, spotting, the load state and the modal pause.
extern std::atomic<bool> g_bCameraItemView;
extern std::atomic<bool> g_bScopeView;
// The HUD has been told the weapon is raised.
extern bool g_bAimRaised;
// Entering the pause state pauses music and voice-over unless the inventory
// cleared this; leaving it sets it again.
extern bool g_bPauseSoundsOnPause;

// Bridges the game to its UI presentations: loads each presentation's file
// set, switches the screen mode, turns game events into UI events, reads
// the menu input and lends the HUD bar, timer and counter to one game
// object each.
class CVireoGui : public NEvent::CEventHandler,
                  public CSingle<CVireoGui>,
                  public IAppSystem,
                  public IResourceHandler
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

    enum EGuiMode : int32_t
    {
        MODE_NONE = 0,
        MODE_STARTUP_LOADING = 1,
        MODE_MAIN_MENU = 2,
        MODE_PAUSE_MENU = 3,
        MODE_GAME_OVER = 4,
        MODE_HUD = 5,
        MODE_PDA = 6,
        MODE_CREDITS = 7,
        MODE_END_SCREEN = 8,
        MODE_LOADING = 9,
        MODE_CUTSCENE = 10,
        MODE_NO_REQUEST = 11,
    };

    // The action ids the menu input reads.
    enum EAction : int32_t
    {
        ACTION_MAP = 0,
        ACTION_INVENTORY = 21,
        ACTION_ALT_USE_ITEM = 30,
        ACTION_ZOOM_IN2 = 33,
        ACTION_ZOOM_OUT2 = 34,
        ACTION_GUI_OK = 39,
        ACTION_GUI_CANCEL = 40,
        ACTION_GUI_UP = 41,
        ACTION_GUI_DOWN = 42,
        ACTION_GUI_LEFT = 43,
        ACTION_GUI_RIGHT = 44,
        ACTION_GUI_PAUSE = 47,
        ACTION_GUI_CLICK_LEFT = 48,
        ACTION_GUI_CLICK_RIGHT = 49,
        ACTION_GUI_DELETE = 50,
    };
    static constexpr int32_t kActionCount = 94;
    // The action's id in the game's action map, or -1.
    static int32_t FindActionId(const std::string& name);

    // One presentation of the game: the file set named name + ".bl" and
    // the runtime presentation made from it.
    class CPresentation
    {
    public:
        explicit CPresentation(std::string name) : m_name(std::move(name)) {}

        void Load(int priority);
        // Lets go of the set's resources and the runtime presentation.
        void Unload();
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

    struct SInputBinding
    {
        int32_t action = -1;
        std::string event;
    };

    // What the player offers for an action this frame.
    struct SActionPromptRecord
    {
        std::string text;
        int32_t value = 0;
    };

    // Where UI events go; the UI runtime's queue unless a test listens.
    using UiEventSink = std::function<void(const char* name)>;

    // startAtOnce: the first main menu takes its start choice by itself, as
    // an unattended run (a start option on the command line) needs.
    explicit CVireoGui(UiEventSink sink = {}, bool startAtOnce = false);
    ~CVireoGui() override;
    CVireoGui(const CVireoGui&) = delete;
    CVireoGui& operator=(const CVireoGui&) = delete;

    const char* GetName() const override { return "CVireoGui"; }
    // Subscribes the game events, loads the fonts, the loading screen and
    // the main menu, and asks for the start-up loading screen.
    bool InitializeSystem(const CPropertyContainer* settings) override;
    bool PostInitializeSystem(const CPropertyContainer* settings) override { return LoadInputFile(settings); }
    void ShutdownSystem() override;
    void HandleEvent(CEventChannel* channel, void* data) override;

    // Queues the file named by "input_file" under the master root.
    bool LoadInputFile(const CPropertyContainer* settings);
    bool ResourceCreated(const std::string& name, const void* data, uint32_t size) override;
    void ResourceFailed() override;
    std::vector<SInputBinding> GetInputBindings() const { return m_inputBindings; }
    bool IsInputFileLoaded() const { return m_inputFileLoaded; }

    // The bridge's per-frame step, after the UI's render job.
    void Update();

    CPresentation* GetPresentation(int slot) const;
    // The first running presentation in slot order, or null.
    CPresentation* GetActivePresentation() const;
    // The runtime behind the running bridge's active presentation, or null.
    static CGuiPresentation* GetActiveRuntime();

    // A new mode takes effect at the next Update; leaving the HUD or the PDA
    // screen tells the presentation at once.
    void RequestMode(int32_t mode);
    int32_t GetCurrentMode() const { return m_currentMode; }
    int32_t GetRequestedMode() const { return m_requestedMode; }

    // Posts the UI event now when the slot's presentation runs, else keeps
    // it in the slot's queue; an unknown slot is refused.
    void SendEvent(int32_t slot, const std::string& name);
    // One entry per name: a repeated name moves to the end.
    void QueuePendingEvent(int32_t slot, const std::string& name);
    std::deque<std::string> GetPendingEvents(int32_t slot) const;

    // The menu input of one frame (see Update).
    void UpdateMenuInput();
    void CheckFsmOpen(Input::CInputActionMap& actions);
    void CheckFsmClose(Input::CInputActionMap& actions);
    // The PDA screen; it may not open again within 150 ms of closing.
    void ShowFsm();
    void HideFsm();
    void ShowPauseMenu();
    bool IsFsmShown() const { return m_fsmShown; }
    bool IsPdaDisabled() const { return m_pdaDisabled; }
    bool IsHudForceHidden() const { return m_hudForceHidden; }
    void SetTrophyShotView(bool on) { m_trophyShotView = on; }
    bool IsTrophyShotView() const { return m_trophyShotView; }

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

    // The player's watchtower prompt: requested every frame it is offered.
    void RequestActionPrompt(int32_t actionId, const SActionPromptRecord& prompt);
    void UpdateActionPrompt();

    // Tints the object; the colour's highest byte then fades to 0 over the
    // duration (0: never fades).
    void StartHighlightFade(uint32_t colour, const std::shared_ptr<CGameObject>& object, float duration);
    void UpdateHighlightFades();
    size_t GetHighlightFadeCount() const { return m_highlightFades.size(); }

    CMessageManager& GetMessageManager() { return m_messages; }
    CModalMessageManager& GetModalMessageManager() { return m_modalMessage; }

private:
    struct SHighlightFade
    {
        float rate = 0.0f;
        std::weak_ptr<CGameObject> object;
    };
    struct SActionPromptHalf
    {
        std::string text;
        int32_t value = 0;
    };

    void PostUiEvent(const char* name) const;
    bool HandleModeEvent(const CEventChannel* channel);
    bool HandleOtherEvent(const CEventChannel* channel, void* data);
    void ApplyRequestedMode();
    void FlushPendingEvents();
    void UpdateAimEvents();
    float GetTimeStep() const;

    UiEventSink m_sink;
    bool m_startAtOnce = false;
    bool m_selectAtNextUpdate = false;
    std::vector<CSendEvent> m_handles;
    bool m_promptsEnabled = true;
    std::vector<SInputBinding> m_inputBindings;
    bool m_inputFileLoaded = false;
    std::list<SHighlightFade> m_highlightFades;
    std::shared_ptr<CStreamQueueItem> m_inputFileRequest;
    std::vector<std::unique_ptr<CPresentation>> m_presentations;
    CTimeBudget m_fsmBudget;
    bool m_pdaDisabled = false;
    bool m_hudForceHidden = false;
    bool m_fsmShown = false;
    std::atomic<bool> m_trophyShotView = false;
    int32_t m_requestedMode = MODE_NO_REQUEST;
    int32_t m_currentMode = MODE_NO_REQUEST;
    float m_repeatInterval = 0.15f;
    float m_firstRepeatDelay = 0.5f;
    float m_repeatCountdown = 0.0f;
    int32_t m_repeatAction = -1;
    const char* m_repeatEvent = "";
    uint8_t m_promptCurrent = 0;
    std::array<uint8_t, 2> m_promptWritten{};
    std::array<SActionPromptHalf, 2> m_promptHalves;
    TRefPtr<CResourceContainer> m_fonts;
    // The UI update job sends too.
    mutable std::mutex m_pendingLock;
    std::deque<std::string> m_pending[kSlotCount];
    IVireoBar* m_barOwner = nullptr;
    IVireoTimer* m_timerOwner = nullptr;
    IVireoCounter* m_counterOwner = nullptr;
    CMessageManager m_messages;
    CModalMessageManager m_modalMessage;
};
