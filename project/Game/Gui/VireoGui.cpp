/*
 * Bridges game events and player input to the GUI's presentations. Game events arrive in
 * HandleEvent, which turns them into a mode request, a UI event or a change of local state. Update
 * runs once a frame: it steps the presentations, delivers waiting UI events, applies the requested
 * mode and then, outside loading, handles prompts, menu input, aiming and highlight fades. A UI
 * event for a presentation that is not yet running waits in a queue for its slot, which a mutex
 * guards. InitializeSystem has to run first, since it subscribes the events and creates the
 * presentations.
 */
#include "Game/Gui/VireoGui.h"

#include "Base/Clock.h"
#include "Base/Debug.h"
#include "Base/EventChannel.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"
#include "Game/Equipment/Item/CameraItem.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/WeaponScope.h"
#include "Game/Player/Player.h"
#include "Game/World/Cutscene/CutsceneManager.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "GameSystem/Game.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/Settings/KeyMap.h"
#include "Gui/GuiPresentation.h"
#include "Gui/QZGui.h"

#include <algorithm>
#include <cstring>

// EV_SNIPER_ON sets one of these two flags according to the kind of item it carries; EV_SNIPER_OFF
// clears both.
std::atomic<bool> g_bCameraItemView = false;
std::atomic<bool> g_bScopeView = false;
// Remembers that the raised event went out for aiming, so that UpdateAimEvents posts one lowered
// event when aiming ends and not one each frame.
bool g_bAimRaised = false;
bool g_bPauseSoundsOnPause = true;

namespace
{
// The subscribed game events, in handle order.
enum EBridgeEvent : size_t
{
    // The values index both kBridgeEventNames and m_handles, so a new entry needs its name at the
    // same position in that table.
    EV_HUD_SHOW_FORCE,
    EV_HUD_HIDE_FORCE,
    EV_HUD_SHOW,
    EV_HUD_HIDE,
    EV_PDA_SHOW,
    EV_MAINMENU_SHOW,
    EV_PAUSEMENU_SHOW,
    EV_GAMEOVERMENU_SHOW,
    EV_CREDITSCREEN_SHOW,
    EV_ENDSCREEN_SHOW,
    EV_FRONTEND_SHOW,
    EV_BLACKMARKET_SHOW,
    EV_LOADINGSCREEN_SHOW,
    EV_MENU_HIDE,
    EV_CUTSCENE,
    EV_WEAPON_RAISEAIM,
    EV_HUD_RESET,
    EV_CROSSHAIR_SHOW,
    EV_CROSSHAIR_HIDE,
    EV_AIM_SHOW,
    EV_AIM_HIDE,
    EV_PARACHUTE_OPEN,
    EV_PARACHUTE_CLOSE,
    EV_SNIPER_OFF,
    EV_SNIPER_ON,
    EV_SIGNAL_SHOW,
    EV_SIGNAL_HIDE,
    EV_TRANSMISSION_SHOW,
    EV_TRANSMISSION_HIDE,
    EV_CHALLENGE_SHOW,
    EV_CHALLENGE_HIDE,
    EV_CHECKPOINT_BONUS,
    EV_CHECKPOINT_COMPLETE,
    EV_PDA_DISABLE,
    EV_PDA_ENABLE,
    EV_TEXTS_RELOADED,
    EV_DISARM_SHOW,
    EV_DISARM_FAIL,
    EV_DISARM_COMPLETE,
    EV_SAVE_STATE_CHANGED,
    EV_CHECKPOINT_SAVED,
    EV_SUBTITLE_SHOW,
    EV_SUBTITLE_HIDE,
    EV_SAVE_FAILED,
    EV_LOAD_FAILED,
    EV_DELETE_FAILED,
    EV_NO_SPACE_LEFT,
    EV_STORAGE_LOST,
    EV_STORAGE_WARNING,
    EV_NOT_ENOUGH_SPACE_AT_BOOT,
    EV_PROFILE_SIGNED_OUT,
    EV_INTELLIGENCE_FILE_SHOW,
    EV_PLAYER_RUN,
    EV_PLAYER_STAND,
    EV_PLAYER_CROUCH,
    EV_PLAYER_PRONE,
    EV_SHOW_FSM,
    EV_HIDE_FSM,
    EV_TOGGLE_FSM,
    EV_SHOW_PAUSEMENU,
    // The items send it as a game event when a consumable is taken up or
    // used; the HUD hears it only through the bridge.
    EV_SHOW_CONSUMABLE,
    // Sizes the name table and the handle vector, so it has to stay last.
    EV_COUNT
};

// InitializeSystem subscribes handle n to name n. The compiler rejects surplus names, but a
// forgotten one leaves a null pointer at the end and a swapped pair connects the wrong events.
const char* const kBridgeEventNames[EV_COUNT] = {
    "gui.hud.show.force",
    "gui.hud.hide.force",
    "gui.hud.show",
    "gui.hud.hide",
    "gui.pda.show",
    "gui.mainmenu.show",
    "gui.pausemenu.show",
    "gui.gameovermenu.show",
    "gui.creditscreen.show",
    "gui.endscreen.show",
    "gui.frontend.show",
    "gui.blackmarket.show",
    "gui.loadingscreen.show",
    "gui.menu.hide",
    "gui.cutscene",
    "gui.weapon.raiseaim",
    "gui.hud.reset",
    "gui.crosshair.show",
    "gui.crosshair.hide",
    "gui.aim.show",
    "gui.aim.hide",
    "gui.parachutebutton.open",
    "gui.parachutebutton.close",
    "gui.sniper.off",
    "gui.sniper.on",
    "gui.signalstrength.show",
    "gui.signalstrength.hide",
    "gui.transmission.show",
    "gui.transmission.hide",
    "gui.challenge.show",
    "gui.challenge.hide",
    "gui.challenge.checkpoint.bonus",
    "gui.challenge.checkpoint.complete",
    "gui.pda.disable",
    "gui.pda.enable",
    "__locator_texts_reloaded",
    "gui.disarm.show",
    "gui.disarm.fail",
    "gui.disarm.complete",
    "gui.savemanager.state.changed",
    "gui.savemanager.checkpoint.saved",
    "gui.subtitle.show",
    "gui.subtitle.hide",
    "gui.savemanager.save.failed",
    "gui.savemanager.load.failed",
    "gui.savemanager.delete.failed",
    "gui.savemanager.nospaceleft",
    "gui.savemanager.storage.lost",
    "gui.storage.warning",
    "gui.storage.notenoughspaceatboot",
    "gui.profile.signed.out",
    "gui.intelligencefile.show",
    "gui.player.do.run",
    "gui.player.do.stand",
    "gui.player.do.crouch",
    "gui.player.do.prone",
    "gui.show.fsm",
    "gui.hide.fsm",
    "gui.toggle.fsm",
    "gui.show.pausemenu",
    "gui_show_consumable",
};

// Pairs a game event with the mode it requests. Several events may share a mode: EV_MAINMENU_SHOW
// and EV_FRONTEND_SHOW both lead to MODE_MAIN_MENU.
struct SModeEvent
{
    EBridgeEvent event;
    int32_t mode;
};
// "gui.hud.hide" is not here: it only leaves the HUD.
constexpr SModeEvent kModeEvents[] = {
    {EV_HUD_SHOW, CVireoGui::MODE_HUD},
    {EV_PDA_SHOW, CVireoGui::MODE_PDA},
    {EV_MAINMENU_SHOW, CVireoGui::MODE_MAIN_MENU},
    {EV_PAUSEMENU_SHOW, CVireoGui::MODE_PAUSE_MENU},
    {EV_GAMEOVERMENU_SHOW, CVireoGui::MODE_GAME_OVER},
    {EV_CREDITSCREEN_SHOW, CVireoGui::MODE_CREDITS},
    {EV_ENDSCREEN_SHOW, CVireoGui::MODE_END_SCREEN},
    {EV_FRONTEND_SHOW, CVireoGui::MODE_MAIN_MENU},
    {EV_LOADINGSCREEN_SHOW, CVireoGui::MODE_LOADING},
    {EV_BLACKMARKET_SHOW, CVireoGui::MODE_PDA},
    {EV_MENU_HIDE, CVireoGui::MODE_NONE},
    {EV_CUTSCENE, CVireoGui::MODE_CUTSCENE},
};

// Game events that only post a UI event.
struct SPostedEvent
{
    EBridgeEvent event;
    const char* uiEvent;
};
// These go out through PostUiEvent at once, with no slot and no queue, so nothing holds them back
// for a presentation that is still loading.
constexpr SPostedEvent kPostedEvents[] = {
    {EV_WEAPON_RAISEAIM, "gui_aim_weapon_raised_event"},
    {EV_CROSSHAIR_SHOW, "gui_show_crosshair_event"},
    {EV_CROSSHAIR_HIDE, "gui_hide_crosshair_event"},
    {EV_AIM_SHOW, "gui_show_aim_event"},
    {EV_AIM_HIDE, "gui_hide_aim_event"},
    {EV_SIGNAL_SHOW, "gui_show_signalstrength"},
    {EV_SIGNAL_HIDE, "gui_hide_signalstrength"},
    {EV_TRANSMISSION_SHOW, "gui_show_transmission"},
    {EV_TRANSMISSION_HIDE, "gui_hide_transmission"},
    {EV_CHALLENGE_SHOW, "gui_show_checkpoint_event"},
    {EV_CHALLENGE_HIDE, "gui_hide_checkpoint_event"},
    {EV_CHECKPOINT_BONUS, "gui_checkpoint_bonus_event"},
    {EV_CHECKPOINT_COMPLETE, "gui_checkpoint_add_event"},
    {EV_TEXTS_RELOADED, "hud_reset_text_event"},
    {EV_DISARM_SHOW, "gui_disarm_show"},
    {EV_DISARM_FAIL, "gui_disarm_fail"},
    {EV_DISARM_COMPLETE, "gui_disarm_complete"},
    {EV_SAVE_STATE_CHANGED, "gui_save_state_changed"},
    {EV_CHECKPOINT_SAVED, "gui_checkpoint_saved"},
    {EV_SAVE_FAILED, "gui_save_failed"},
    {EV_NO_SPACE_LEFT, "gui_no_space_left"},
    {EV_LOAD_FAILED, "gui_load_failed"},
    {EV_DELETE_FAILED, "gui_delete_failed"},
    {EV_STORAGE_LOST, "gui_lost_storage"},
    {EV_STORAGE_WARNING, "gui_storage_warning"},
    {EV_NOT_ENOUGH_SPACE_AT_BOOT, "gui_not_enough_space_at_boot"},
    {EV_INTELLIGENCE_FILE_SHOW, "pda_show_intelligence_file"},
    {EV_SHOW_CONSUMABLE, "gui_show_consumable"},
};

// Game events that address one presentation.
struct SSentEvent
{
    EBridgeEvent event;
    int32_t slot;
    const char* uiEvent;
};
// These go through SendEvent, so an event for a slot that is not running yet is kept and delivered
// later.
constexpr SSentEvent kSentEvents[] = {
    {EV_SUBTITLE_SHOW, CVireoGui::kMainSlot, "gui_show_subtitle"},
    {EV_SUBTITLE_HIDE, CVireoGui::kMainSlot, "gui_hide_subtitle"},
    {EV_PROFILE_SIGNED_OUT, CVireoGui::SLOT_LOADSCREEN, "gui_sign_out"},
    {EV_PLAYER_RUN, CVireoGui::kMainSlot, "gui_show_icon_run"},
    {EV_PLAYER_STAND, CVireoGui::kMainSlot, "gui_show_icon_stand"},
    {EV_PLAYER_CROUCH, CVireoGui::kMainSlot, "gui_show_icon_crouch"},
    {EV_PLAYER_PRONE, CVireoGui::kMainSlot, "gui_show_icon_prone"},
};

using CInputFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

// HideFsm starts the budget with this amount, and ShowFsm refuses until it is used up, which stops
// the FSM from reopening straight after it closes.
constexpr int64_t kFsmLockoutUs = 150000;

bool ActionPressed(Input::CInputActionMap& actions, int32_t action)
{
    // A nonzero firstFrame means the action is down, and it equals updateFrame only in the frame
    // the press began. With firstFrame 120 the test holds at updateFrame 120 and fails at 121, so
    // a held key counts as one press.
    const Input::SActionState* state = actions.GetActionState(uint32_t(action), -1);
    return state->firstFrame != 0 && state->firstFrame == state->updateFrame;
}

bool ActionHeld(Input::CInputActionMap& actions, int32_t action)
{
    return actions.GetActionState(uint32_t(action), -1)->firstFrame != 0;
}

void SendGameEvent(const char* name) { CSendEvent::SendMsg(name, "", nullptr); }

// Byte 3 of the tint is what fades.
uint32_t FadeTint(uint32_t colour, float amount)
{
    // The clamp keeps the value from going negative, which could not be converted to an unsigned
    // number. The conversion drops the fraction, so 115.25 becomes 115 and a fade ends a little
    // sooner than its duration says.
    const float faded = std::clamp(float(colour >> 24) - amount, 0.0f, 255.0f);
    return (colour & 0x00FFFFFFu) | (uint32_t(faded) << 24);
}
} // namespace

// FindActionId walks the key map's table up to this class's own count, so the two counts have to
// agree.
static_assert(CVireoGui::kActionCount == NKeyMap::kActionCount, "one action table");

int32_t CVireoGui::FindActionId(const std::string& name)
{
    // The key map's table: exact names, as the input bindings file spells them.
    for (int32_t id = 0; id < kActionCount; ++id)
        if (const char* identifier = NKeyMap::GetActionIdentifier(id); identifier && name == identifier)
            return id;
    // ResourceCreated takes a negative id as an unknown action and skips that binding.
    return -1;
}

// --- presentations ---------------------------------------------------------

void CVireoGui::CPresentation::Load(int priority)
{
    // The container is made on the first load and kept afterwards, so Activate can load again
    // through the same one after an Unload.
    if (!m_container)
        m_container = MakeRef<CResourceContainer>();
    m_container->Load(m_name + ".bl", 0, priority);
}

void CVireoGui::CPresentation::Unload()
{
    if (m_container)
        m_container->Unload();
    // The GUI may already be gone when the bridge is destroyed, so the runtime is destroyed only
    // through a live instance. The pointer is cleared either way, and Step looks the runtime up
    // afresh after a later load.
    if (m_runtime)
        if (CQZGui* ui = CQZGui::GetInstance())
            ui->DestroyPresentation(m_runtime);
    m_runtime = nullptr;
}

void CVireoGui::CPresentation::Activate()
{
    // The flag is set even when nothing is loaded yet: Step reads it once the runtime turns up and
    // starts the presentation then.
    m_active = true;
    // Only an idle or absent container starts a load, so activating during a load does not start a
    // second one.
    if (!m_container || m_container->GetState() == CResourceContainer::STATE_IDLE)
        Load(2);
    if (m_runtime)
        m_runtime->SetRunning(true);
}

void CVireoGui::CPresentation::Deactivate()
{
    // Cleared before the runtime check, so that a presentation still loading does not start
    // running when Step finds its runtime.
    m_active = false;
    if (!m_runtime)
        return;
    m_runtime->SetRunning(false);
    m_runtime->ReleaseStreamTextures();
}

bool CVireoGui::CPresentation::IsRunning() const
{
    // Being active is not enough: the resources must be loaded and the runtime found. SendEvent
    // and FlushPendingEvents rely on this to decide whether a UI event can be delivered.
    return m_active && m_container && m_container->GetState() == CResourceContainer::STATE_LOADED &&
           m_runtime;
}

void CVireoGui::CPresentation::Step()
{
    // The container is updated first, so a load that completes here lets the runtime be looked up
    // in the same frame.
    if (m_container)
        m_container->Update();
    // The lookup is repeated each frame until it yields a runtime; after that the pointer is kept
    // until Unload.
    if (!m_runtime && m_container && m_container->GetState() == CResourceContainer::STATE_LOADED)
        if (CQZGui* ui = CQZGui::GetInstance())
            m_runtime = ui->FindPresentation(m_name);
    if (m_runtime)
        m_runtime->SetRunning(m_active);
}

// --- life ------------------------------------------------------------------

CVireoGui::CVireoGui(UiEventSink sink, bool startAtOnce)
    : m_sink(std::move(sink)), m_startAtOnce(startAtOnce), m_handles(EV_COUNT)
{
    // A zero budget means there is no lockout before the first HideFsm.
    m_fsmBudget.Start(0);
    // Both managers are members of this object but are reached through global pointers, which the
    // destructor has to withdraw again.
    CMessageManager::SetInstance(&m_messages);
    CModalMessageManager::SetInstance(&m_modalMessage);
}

CVireoGui::~CVireoGui()
{
    for (const auto& presentation : m_presentations)
        presentation->Unload();
    // The pointer is cleared only if it still refers to this object's member, so a bridge created
    // later keeps its own registration.
    if (CMessageManager::GetInstance() == &m_messages)
        CMessageManager::SetInstance(nullptr);
    if (CModalMessageManager::GetInstance() == &m_modalMessage)
        CModalMessageManager::SetInstance(nullptr);
}

bool CVireoGui::InitializeSystem(const CPropertyContainer*)
{
    // The presentations also serve as the mark that setup has been done; a second call returns
    // here and neither subscribes nor loads again.
    if (!m_presentations.empty())
        return true;
    for (size_t index = 0; index < EV_COUNT; ++index)
        m_handles[index].Resubscribe(this, kBridgeEventNames[index]);
    m_fonts = MakeRef<CResourceContainer>();
    m_fonts->Load("gui/fonts/fonts.bl", 0, 2);
    // The position in the vector is the slot number, so the order of these two lines has to match
    // the SLOT_ constants that index it below.
    m_presentations.push_back(std::make_unique<CPresentation>("gui/loadscreen"));
    m_presentations.push_back(std::make_unique<CPresentation>("gui/main_menu"));
    m_presentations[SLOT_LOADSCREEN]->Load(0);
    m_presentations[SLOT_MAIN_MENU]->Load(3);
    // Only a request: the load screen is shown when the next Update applies it, and its event
    // waits in the queue if the resources are not ready by then.
    RequestMode(MODE_STARTUP_LOADING);
    return true;
}

void CVireoGui::ShutdownSystem()
{
    if (m_fonts)
        m_fonts->Unload();
}

void CVireoGui::PostUiEvent(const char* name) const
{
    // A sink given to the constructor replaces the GUI as receiver, so an event never goes to
    // both. With neither present the event is dropped.
    if (m_sink)
    {
        m_sink(name);
        return;
    }
    if (CQZGui* ui = CQZGui::GetInstance())
        ui->PostEvent(name);
}

// --- input file ------------------------------------------------------------

bool CVireoGui::LoadInputFile(const CPropertyContainer* settings)
{
    std::string name;
    // The input file is optional. Without settings or a file name the call still succeeds, but no
    // request is made and m_inputFileLoaded is left as it was.
    if (!settings || !settings->GetStringByName("input_file", name) || name.empty())
        return true;
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string path = (paths ? paths->GetDirectory(CPathManager::KeyOf("MasterRoot")) : "") + name;
    // The bridge passes itself as the receiver of the result, which comes back through
    // ResourceCreated or ResourceFailed. The member holds the request until one of them resets it.
    m_inputFileRequest = std::make_shared<CStreamQueueItem>(name, path, this, false);
    CResourceStreamer::GetInstance()->Enqueue(3, m_inputFileRequest);
    return true;
}

bool CVireoGui::ResourceCreated(const std::string& name, const void* data, uint32_t size)
{
    NLibrary::CRamStream stream(data, size, name);
    CPropertyContainer root;
    CInputFile file;
    file.LoadFromStream(0, stream, root);
    // A broken file is reported and adds no bindings, yet the code below still marks the file as
    // loaded, just as ResourceFailed does.
    if (file.GetLastParseResult() == CSimpleXMLParser::PARSE_ERROR)
        DebugPrintf("CVireoGui: %s is no XML property file\n", name.c_str());
    else
    {
        const CPropertyContainer& input = root.GetChild(CPropertyContainer::MakeKey("gui_input"));
        for (auto position = input.FirstChild(); position != input.End();
             position = input.NextChild(position))
        {
            const CPropertyContainer& entry = input.ChildAt(position);
            std::string action;
            std::string event;
            entry.GetStringByName("action", action);
            entry.GetStringByName("event", event);
            const int32_t id = FindActionId(action);
            // One misspelt action costs only its own binding; the remaining entries are still
            // read.
            if (id < 0)
            {
                DebugPrintf("CVireoGui: unknown input action \"%s\" in %s\n", action.c_str(), name.c_str());
                continue;
            }
            m_inputBindings.push_back({id, event});
        }
    }
    DebugPrintf("CVireoGui: %zu input bindings read\n", m_inputBindings.size());
    m_inputFileRequest.reset();
    m_inputFileLoaded = true;
    return true;
}

void CVireoGui::ResourceFailed()
{
    DebugPrintf("CVireoGui: the input file could not be read\n");
    m_inputFileRequest.reset();
    // A failed read also counts as finished. The flag therefore says that the request is over, not
    // that bindings exist.
    m_inputFileLoaded = true;
}

// --- presentations and modes -----------------------------------------------

CVireoGui::CPresentation* CVireoGui::GetPresentation(int slot) const
{
    // An invalid slot, or one whose presentation has not been created, gives null. Before
    // InitializeSystem that is the result for any slot.
    if (slot < 0 || slot >= int(m_presentations.size()))
        return nullptr;
    return m_presentations[size_t(slot)].get();
}

CVireoGui::CPresentation* CVireoGui::GetActivePresentation() const
{
    // Slot order decides if more than one is running: the lowest running slot wins, as in
    // FlushPendingEvents.
    for (const auto& presentation : m_presentations)
        if (presentation->IsRunning())
            return presentation.get();
    return nullptr;
}

CGuiPresentation* CVireoGui::GetActiveRuntime()
{
    const CVireoGui* gui = GetInstance();
    const CPresentation* active = gui ? gui->GetActivePresentation() : nullptr;
    return active ? active->GetRuntime() : nullptr;
}

void CVireoGui::RequestMode(int32_t mode)
{
    if (mode == m_currentMode)
        return;
    // The switch itself waits for ApplyRequestedMode. There is room for one request, so if a pause
    // menu and then a game over are requested in one frame, only the game over is applied.
    m_requestedMode = mode;
    // The mode being left gets its hide event now, while its presentation is still active;
    // ApplyRequestedMode deactivates it later.
    if (m_currentMode == MODE_HUD)
        PostUiEvent("gui_hide");
    else if (m_currentMode == MODE_PDA)
        PostUiEvent("pda_off_event");
}

void CVireoGui::ApplyRequestedMode()
{
    if (m_requestedMode == MODE_NO_REQUEST)
        return;
    if (m_currentMode == MODE_HUD)
        SendGameEvent("gui.minimap.hide");
    // The request is cleared before any event is sent below. If one of those events leads back to
    // RequestMode, the new request survives and is applied by the next Update.
    m_currentMode = m_requestedMode;
    m_requestedMode = MODE_NO_REQUEST;
    // Everything is switched off first, then the chosen mode activates its own presentation. A
    // mode without a case below, such as MODE_NONE, therefore leaves nothing active.
    for (const auto& presentation : m_presentations)
        presentation->Deactivate();
    // Activation has to come before SendEvent, which tests IsRunning. A presentation still loading
    // fails that test, so its event is queued and goes out once it runs.
    const auto show = [this](int32_t slot, const char* uiEvent, const char* gameEvent) {
        if (CPresentation* presentation = GetPresentation(slot))
            presentation->Activate();
        SendEvent(slot, uiEvent);
        if (gameEvent)
            SendGameEvent(gameEvent);
    };
    switch (m_currentMode)
    {
    case MODE_STARTUP_LOADING:
    case MODE_LOADING:
        show(SLOT_LOADSCREEN, "frontend_show_loadscreen_event", nullptr);
        break;
    case MODE_MAIN_MENU:
        show(SLOT_MAIN_MENU, "frontend_show_main_event", "pause_game");
        if (m_startAtOnce)
        {
            // What the menu's start choice sends; the HUD then resumes the
            // game. The menu's own select follows once its scripts run.
            m_startAtOnce = false;
            // The select is put off to the next Update, where the queue is flushed before it is
            // posted. If the menu is running by then, its show event reaches it ahead of the
            // select.
            m_selectAtNextUpdate = true;
            DebugPrintf("CVireoGui: main menu shown, its start choice taken at once\n");
            SendGameEvent("gui.hud.show");
        }
        break;
    case MODE_PAUSE_MENU:
        show(SLOT_LOADSCREEN, "frontend_show_pause_event", "pause_game");
        break;
    case MODE_GAME_OVER:
        show(SLOT_LOADSCREEN, "frontend_show_death_event", "pause_game");
        break;
    case MODE_HUD:
        show(SLOT_MAIN_MENU, "gui_show", "resume_game");
        break;
    case MODE_CUTSCENE:
        if (CPresentation* presentation = GetPresentation(SLOT_MAIN_MENU))
            presentation->Activate();
        // This event is queued even if the presentation is already running, so it goes out in a
        // later Update, after the presentations have been stepped, and not during the switch.
        QueuePendingEvent(SLOT_MAIN_MENU, "gui_cutscene");
        break;
    default:
        break;
    }
}

// --- events ----------------------------------------------------------------

void CVireoGui::HandleEvent(CEventChannel* channel, void* data)
{
    // The two forced events are tested before the gate below, since EV_HUD_SHOW_FORCE has to get
    // through to lift it.
    if (m_handles[EV_HUD_HIDE_FORCE].Contains(channel))
    {
        RequestMode(MODE_NONE);
        m_hudForceHidden = true;
        return;
    }
    if (m_handles[EV_HUD_SHOW_FORCE].Contains(channel))
    {
        RequestMode(MODE_HUD);
        m_hudForceHidden = false;
        return;
    }
    // While the HUD is forced hidden, other game events are dropped, not stored. A menu requested
    // in that time does not appear when the HUD returns.
    if (m_hudForceHidden)
        return;
    if (HandleModeEvent(channel))
        return;
    HandleOtherEvent(channel, data);
}

bool CVireoGui::HandleModeEvent(const CEventChannel* channel)
{
    if (m_handles[EV_HUD_HIDE].Contains(channel))
    {
        // Hiding the HUD must not close another screen: with the pause menu up, the event is
        // consumed and the mode stays as it is.
        if (m_currentMode == MODE_HUD)
            RequestMode(MODE_NONE);
        return true;
    }
    for (const SModeEvent& entry : kModeEvents)
        if (m_handles[entry.event].Contains(channel))
        {
            RequestMode(entry.mode);
            return true;
        }
    return false;
}

bool CVireoGui::HandleOtherEvent(const CEventChannel* channel, void* data)
{
    for (const SPostedEvent& entry : kPostedEvents)
        if (m_handles[entry.event].Contains(channel))
        {
            PostUiEvent(entry.uiEvent);
            return true;
        }
    for (const SSentEvent& entry : kSentEvents)
        if (m_handles[entry.event].Contains(channel))
        {
            SendEvent(entry.slot, entry.uiEvent);
            return true;
        }
    if (m_handles[EV_SNIPER_OFF].Contains(channel))
    {
        PostUiEvent("gui_hide_scope");
        g_bCameraItemView = false;
        g_bScopeView = false;
    }
    else if (m_handles[EV_SNIPER_ON].Contains(channel))
    {
        // The sender has to pass a CItem or null as the event's data, because the cast is
        // unchecked. The item's overlay name completes the UI event, so an overlay \"scope\" gives
        // \"gui_show_scope\".
        const CItem* item = static_cast<const CItem*>(data);
        PostUiEvent(("gui_show_" + (item ? item->GetZoomOverlay() : std::string())).c_str());
        if (item && item->IsKindOf(CCameraItem::StaticClassId()))
            g_bCameraItemView = true;
        else if (item &&
                 (item->IsKindOf(CWeaponScope::StaticClassId()) || item->IsKindOf(CWeapon::StaticClassId())))
            g_bScopeView = true;
    }
    else if (m_handles[EV_PDA_DISABLE].Contains(channel))
        m_pdaDisabled = true;
    else if (m_handles[EV_PDA_ENABLE].Contains(channel))
        m_pdaDisabled = false;
    else if (m_handles[EV_SHOW_FSM].Contains(channel))
    {
        if (!m_fsmShown)
            ShowFsm();
    }
    else if (m_handles[EV_HIDE_FSM].Contains(channel))
    {
        if (m_fsmShown)
            HideFsm();
    }
    else if (m_handles[EV_TOGGLE_FSM].Contains(channel))
    {
        if (m_fsmShown)
            HideFsm();
        else
            ShowFsm();
    }
    else if (m_handles[EV_SHOW_PAUSEMENU].Contains(channel))
        ShowPauseMenu();
    else
        return false;
    return true;
}

// --- sending ---------------------------------------------------------------

void CVireoGui::SendEvent(int32_t slot, const std::string& name)
{
    const CPresentation* presentation = GetPresentation(slot);
    // The slot only decides between posting now and waiting. Once posted, the event carries no
    // slot, so the receivers tell it apart by its name.
    if (presentation && presentation->IsRunning())
        PostUiEvent(name.c_str());
    else
        QueuePendingEvent(slot, name);
}

void CVireoGui::QueuePendingEvent(int32_t slot, const std::string& name)
{
    if (slot < 0 || slot >= kSlotCount)
    {
        DebugPrintf("CVireoGui: no presentation slot %d for \"%s\"\n", int(slot), name.c_str());
        return;
    }
    const std::lock_guard<std::mutex> guard(m_pendingLock);
    std::deque<std::string>& pending = m_pending[slot];
    // A name waits at most once, and queuing it again moves it to the end: with A, B waiting,
    // another A gives B, A. A show and a hide thus keep the order of their latest requests.
    std::erase(pending, name);
    pending.push_back(name);
}

std::deque<std::string> CVireoGui::GetPendingEvents(int32_t slot) const
{
    if (slot < 0 || slot >= kSlotCount)
        return {};
    // The result is a copy made under the lock; the events themselves stay queued for
    // FlushPendingEvents.
    const std::lock_guard<std::mutex> guard(m_pendingLock);
    return m_pending[slot];
}

void CVireoGui::FlushPendingEvents()
{
    // Only the first running presentation's waiting events go out this frame.
    for (size_t slot = 0; slot < m_presentations.size() && slot < size_t(kSlotCount); ++slot)
    {
        if (!m_presentations[slot]->IsRunning())
            continue;
        std::deque<std::string> pending;
        {
            // The lock covers only the swap. PostUiEvent may lead to code that queues again, which
            // would block on this mutex if it were still held; such new events wait for a later
            // frame.
            const std::lock_guard<std::mutex> guard(m_pendingLock);
            pending.swap(m_pending[slot]);
        }
        for (const std::string& name : pending)
            PostUiEvent(name.c_str());
        return;
    }
}

// --- frame -----------------------------------------------------------------

void CVireoGui::Update()
{
    // Stepping comes first, so a presentation whose load completes now counts as running for the
    // flush right after.
    for (const auto& presentation : m_presentations)
        presentation->Step();
    FlushPendingEvents();
    if (m_selectAtNextUpdate)
    {
        // The select the menu's input would give: its script starts the game.
        m_selectAtNextUpdate = false;
        PostUiEvent("onSelect");
    }
    ApplyRequestedMode();
    // Presentations, queued events and mode changes go on during loading, so the load screen can
    // appear; input, prompts and fades stop here.
    if (g_gameState == E_GAME_LOAD)
        return;
    UpdateActionPrompt();
    UpdateMenuInput();
    UpdateAimEvents();
    UpdateHighlightFades();
}

void CVireoGui::UpdateAimEvents()
{
    const CPlayer* player = CPlayer::GetInstance();
    if (!player || !player->GetCharacter())
        return;
    const bool reloading = player->IsCharacterReloading();
    // Posted in each frame of a reload, whether the player aims or not, and without touching
    // g_bAimRaised.
    if (reloading)
        PostUiEvent("gui_aim_weapon_raised_event");
    if (player->IsCharacterAiming())
    {
        if (!g_bAimRaised)
        {
            PostUiEvent("gui_aim_weapon_raised_event");
            g_bAimRaised = true;
        }
    }
    else if (g_bAimRaised && !reloading)
    {
        PostUiEvent("gui_aim_weapon_lowered_event");
        g_bAimRaised = false;
    }
}

float CVireoGui::GetTimeStep() const
{
    // The key repeat and the highlight fades both count with this step.
    return Base::StepFrameTime(Base::kPausedFrameTime);
}

// --- menu input ------------------------------------------------------------

void CVireoGui::UpdateMenuInput()
{
    const CPlayer* player = CPlayer::GetInstance();
    if (!player || m_currentMode == MODE_LOADING || !player->GetActionMap())
        return;
    Input::CInputActionMap& actions = *player->GetActionMap();
    const float step = GetTimeStep();
    int32_t newRepeat = -1;

    struct SDirection
    {
        int32_t action;
        const char* event;
    };
    static constexpr SDirection kDirections[] = {
        {ACTION_GUI_UP, "onUp"},
        {ACTION_GUI_DOWN, "onDown"},
        {ACTION_GUI_RIGHT, "onRight"},
        {ACTION_GUI_LEFT, "onLeft"},
    };
    // Two directions pressed in the same frame both post their events, but only the later one in
    // the table is repeated.
    for (const SDirection& direction : kDirections)
        if (ActionPressed(actions, direction.action))
        {
            PostUiEvent(direction.event);
            m_repeatEvent = direction.event;
            newRepeat = direction.action;
        }
    // The click actions are crossed on purpose: the presentations expect it.
    if (ActionPressed(actions, ACTION_GUI_CLICK_RIGHT))
    {
        PostUiEvent("on_click_left");
        m_repeatEvent = "on_click_left";
        newRepeat = -1;
    }
    if (ActionPressed(actions, ACTION_GUI_CLICK_LEFT))
    {
        PostUiEvent("on_click_right");
        m_repeatEvent = "on_click_right";
        newRepeat = -1;
    }
    if (ActionHeld(actions, ACTION_ZOOM_IN2))
        PostUiEvent("on_zoom_in");
    if (ActionHeld(actions, ACTION_ZOOM_OUT2))
        PostUiEvent("on_zoom_out");
    // Skipping needs a cutscene that is really playing as well as the mode, since the mode can be
    // set without one.
    if (m_currentMode == MODE_CUTSCENE && IsCutscenePlaying() &&
        (ActionPressed(actions, ACTION_GUI_OK) || ActionPressed(actions, ACTION_GUI_CANCEL)))
        SendGameEvent("cutscene.skip");
    const CPresentation* mainPresentation = GetPresentation(kMainSlot);
    const bool mainRunning = mainPresentation && mainPresentation->IsRunning();
    if (!mainRunning && ActionPressed(actions, ACTION_GUI_PAUSE))
        PostUiEvent("onStart");
    if (ActionPressed(actions, ACTION_GUI_OK))
        PostUiEvent("onSelect");
    if (ActionPressed(actions, ACTION_INVENTORY))
    {
        // With the game paused or a view open, the inventory key acts as a back key, so one key
        // both opens and leaves the inventory.
        if (g_gameState == E_GAME_PAUSE || m_fsmShown || m_trophyShotView)
            PostUiEvent("onBack");
        else
        {
            // The inventory pauses the game but not its sounds.
            g_bPauseSoundsOnPause = false;
            SendGameEvent("pause_game");
            SendEvent(kMainSlot, "gui_enter_inventory");
        }
    }
    // While a modal message is shown, cancel does not reach the pause menu.
    if (ActionPressed(actions, ACTION_GUI_CANCEL) && !m_modalMessage.IsShown())
        ShowPauseMenu();
    if (ActionPressed(actions, ACTION_GUI_DELETE))
        PostUiEvent("onDelete");

    // A new direction starts with the longer wait of m_firstRepeatDelay. With a first delay of 0.5
    // and an interval of 0.1, a held key posts on the press, again after about 0.5 and then about
    // every 0.1.
    if (newRepeat != -1 && newRepeat != m_repeatAction)
    {
        m_repeatAction = newRepeat;
        m_repeatCountdown = m_firstRepeatDelay;
    }
    if (m_repeatAction != -1)
    {
        if (ActionHeld(actions, m_repeatAction))
        {
            m_repeatCountdown -= step;
            if (m_repeatCountdown <= 0.0f)
            {
                PostUiEvent(m_repeatEvent);
                // The countdown is set afresh, not added to, so a long frame gives one repeat and
                // no burst to catch up.
                m_repeatCountdown = m_repeatInterval;
            }
        }
        else
            m_repeatAction = -1;
    }

    if (!mainRunning)
        return;
    // Only one of the two checks runs in a frame. ACTION_MAP both opens and closes the FSM, so
    // running both in turn would close it on the press that opened it.
    if (m_fsmShown)
        CheckFsmClose(actions);
    else
        CheckFsmOpen(actions);
}

void CVireoGui::CheckFsmOpen(Input::CInputActionMap& actions)
{
    const CPlayer* player = CPlayer::GetInstance();
    // These conditions bind the key only; EV_SHOW_FSM and EV_TOGGLE_FSM call ShowFsm directly.
    if (ActionPressed(actions, ACTION_MAP) && !m_pdaDisabled && player && player->GetCharacterHealth() > 0.0f)
        ShowFsm();
}

void CVireoGui::CheckFsmClose(Input::CInputActionMap& actions)
{
    // Cancel has already passed through ShowPauseMenu in this frame. That call saw m_fsmShown
    // still set and did not pause the game, so closing the FSM has to come after it.
    if (ActionPressed(actions, ACTION_MAP) || ActionPressed(actions, ACTION_GUI_CANCEL) ||
        ActionPressed(actions, ACTION_ALT_USE_ITEM))
        HideFsm();
}

void CVireoGui::ShowFsm()
{
    // A refused call changes nothing and sends nothing; the caller is not told.
    if (g_gameState != E_GAME_RUN || !m_fsmBudget.IsExhausted())
        return;
    m_fsmShown = true;
    PostUiEvent("gui_show_fsm");
    SendGameEvent("pda_game_state");
}

void CVireoGui::HideFsm()
{
    m_fsmShown = false;
    PostUiEvent("gui_hide_fsm");
    SendGameEvent("resume_game");
    // The lockout runs from the moment of closing, however the FSM was closed.
    m_fsmBudget.Start(kFsmLockoutUs);
}

void CVireoGui::ShowPauseMenu()
{
    // Pausing is for plain play only. If the game is already paused, or the FSM or the trophy view
    // is open, just the back event goes out.
    if (g_gameState != E_GAME_PAUSE && !m_fsmShown && !m_trophyShotView)
    {
        SendGameEvent("pause_game");
        const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
        PostUiEvent(scenarios && scenarios->IsScenarioActive() ? "frontend_show_scenario_pause_event"
                                                               : "onPause");
    }
    PostUiEvent("onBack");
}

// --- HUD owners ------------------------------------------------------------

CVireoGui::IVireoBar::~IVireoBar()
{
    // An owner that dies while shown gives up its slot here, so the bridge keeps no pointer to a
    // dead object. The bridge itself may be gone first, hence the test.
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

namespace
{
template <class TOwner> bool ClaimHudSlot(TOwner*& slot, TOwner* owner)
{
    // Without this test a null owner would match an empty slot and the claim would seem to
    // succeed.
    if (!owner)
        return false;
    if (!slot)
        slot = owner;
    // The first owner keeps the slot until it releases it. If A holds it, B gets false, while A
    // may claim again and gets true.
    return slot == owner;
}

template <class TOwner> bool ReleaseHudSlot(TOwner*& slot, const TOwner* owner)
{
    // Only the holder can release, so the destructor of an owner that was refused does not hide
    // the display of another. A null owner must not match an empty slot.
    if (!owner || slot != owner)
        return false;
    slot = nullptr;
    return true;
}
} // namespace

bool CVireoGui::ShowBar(IVireoBar* owner)
{
    // False means another owner holds the bar or the owner is null. The bridge does not remember
    // the refusal, so the caller has to try again.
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

// --- action prompt ---------------------------------------------------------

void CVireoGui::RequestActionPrompt(int32_t actionId, const SActionPromptRecord& prompt)
{
    // A prompt lasts only as long as it is requested in each frame. If there are several requests
    // between two updates, the last one wins.
    if (!m_promptsEnabled || actionId < 0 || actionId >= kActionCount || prompt.text.empty())
        return;
    SActionPromptHalf& half = m_promptHalves[m_promptCurrent & 1];
    half.text = prompt.text;
    half.value = prompt.value;
    m_promptWritten[m_promptCurrent & 1] = 1;
}

void CVireoGui::UpdateActionPrompt()
{
    // After the flip the current half holds the older frame's text and the other half the text
    // just requested. Older \"-1\" and newer \"Use\" sends the show event; \"Use\" in both sends
    // nothing; older \"Use\" and newer \"-1\" sends the hide event.
    m_promptCurrent ^= 1;
    const size_t current = m_promptCurrent & 1;
    m_promptWritten[current] = 0;
    if (m_promptHalves[0].text != m_promptHalves[1].text)
        SendEvent(kMainSlot, m_promptHalves[current].text == "-1" ? "gui_show_watchtower_spacebar_event"
                                                                  : "gui_hide_watchtower_spacebar_event");
    // Reset only after the comparison, which still needs the old text. The half then stays at
    // \"-1\", meaning no prompt, unless a request fills it before the next update.
    m_promptHalves[current].text = "-1";
}

// --- highlight fades -------------------------------------------------------

void CVireoGui::StartHighlightFade(uint32_t colour, const std::shared_ptr<CGameObject>& object,
                                   float duration)
{
    if (!object)
        return;
    // The rate is the share of full strength lost per unit of time: a duration of 2 gives 0.5. A
    // duration of zero gives rate 0, so the tint stays instead of dividing by zero.
    const float rate = duration == 0.0f ? 0.0f : 1.0f / duration;
    if (IModelInstanceHolder* model = object->GetModelInstance())
        model->SetTintColour(colour);
    // An object has one entry at most. A second entry would fade the same tint twice in each
    // frame, so a repeated start only replaces the rate.
    for (SHighlightFade& entry : m_highlightFades)
        if (entry.object.lock() == object)
        {
            entry.rate = rate;
            return;
        }
    m_highlightFades.push_back({rate, object});
}

void CVireoGui::UpdateHighlightFades()
{
    const float step = GetTimeStep();
    for (auto entry = m_highlightFades.begin(); entry != m_highlightFades.end();)
    {
        const std::shared_ptr<CGameObject> object = entry->object.lock();
        IModelInstanceHolder* model = object ? object->GetModelInstance() : nullptr;
        // The entry holds a weak reference and does not keep the object alive; once the object is
        // gone, its entry goes too. An object that merely lacks a model keeps its entry and is
        // tried again next frame.
        if (!object)
        {
            entry = m_highlightFades.erase(entry);
            continue;
        }
        if (model)
        {
            // The tint is read back from the model, so the fade goes on from whatever colour is
            // set there. With a duration of 2 and a step of 0.1 the amount is 0.5 * 0.1 * 255 =
            // 12.75, and a top byte of 128 becomes 115.
            const uint32_t faded = FadeTint(model->GetTintColour(), entry->rate * step * 255.0f);
            model->SetTintColour(faded);
            if ((faded >> 24) == 0)
            {
                // Erasing returns the next entry, so the loop must not advance as well or it would
                // skip one.
                entry = m_highlightFades.erase(entry);
                continue;
            }
        }
        ++entry;
    }
}
