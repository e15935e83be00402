/*
 * Carries the scripts' requests for screens, pausing and texts into the game. Work on textures,
 * input devices or the modal state is wrapped in a call for RunOnMainThread, which hands it to the
 * UI object, while game flow requests mostly leave as named events through PostGameEvent. Screens
 * that stream textures share one cycle: ask for them on entry, poll a Done function, release them
 * on exit. Displayed texts pass from Localize into ReplaceActionPlaceholders, so wording and key
 * names are resolved at each call.
 */
#include "Game/Gui/GuiScriptInterface.h"

#include "Base/BuildVersion.h"
#include "Base/Matrix.h"
#include "Base/SendEvent.h"
#include "Game/Gui/MessageManager.h"
#include "Game/Gui/VireoGui.h"
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "GameSystem/Input/InputDeviceManager.h"
#include "GameSystem/Settings/KeyMap.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "GameSystem/Text/Locator.h"
#include "GameSystem/World/WorldTime.h"
#include "Gui/GuiPresentation.h"
#include "Gui/QZGui.h"

#include <cstdio>

namespace NGuiScript
{
namespace
{
// Game events carry an empty text; it must outlive the end-of-frame pass.
char g_emptyEventData[1] = {};

// Steps 1 and 2 of resuming: the player's actions and every device read
// afresh, so a key that dismissed a screen does not act in the game. The
// frame's own update has run already, so these read again within the frame:
// a key going down now reads as held, not newly pressed, next frame. The
// devices drive the action states, so one pass updates both.
void RefreshInput()
{
    if (Input::CInputDeviceManager* devices = Input::CInputDeviceManager::GetInstance())
        devices->Refresh();
}

} // namespace

// Asks the presentation class, not an instance, so the count can be read without an active
// runtime.
bool TexturesPending() { return CGuiPresentation::GetPendingStreamTextureCount() != 0; }

void ReleaseScreenTextures()
{
    CGuiPresentation* runtime = CVireoGui::GetActiveRuntime();
    // A release that meets a pending texture is dropped, not postponed: nothing here remembers it.
    // The test is made when the queued call runs, which can be later than the script's request.
    if (!runtime || TexturesPending())
        return;
    runtime->ReleaseStreamTextures();
}

void StreamTexture(const char* path)
{
    if (CGuiPresentation* runtime = CVireoGui::GetActiveRuntime())
        runtime->GetStreamTexture(path);
}

// Without an active runtime this answers true even if the count is not zero, so a script polling
// it is not kept waiting by a screen that has nothing to show.
bool EnterInventoryDone() { return !CVireoGui::GetActiveRuntime() || !TexturesPending(); }

void PostGameEvent(const char* name) { CSendEvent::PostMsg(name, g_emptyEventData); }

void RunOnMainThread(std::function<void()> call)
{
    // A queued call can outlive the function that made it, so callers capture values, not
    // references to their arguments. Without the UI object there is no queue, and the call runs in
    // place before this returns.
    if (CQZGui* ui = CQZGui::GetInstance())
        ui->RunAfterUpdate(std::move(call));
    else
        call();
}

void StartGame()
{
    // With a scenario active, starting only means resuming: the early return keeps the menu's
    // inventory and lodge events from being sent as well.
    const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
    if (scenarios && scenarios->IsScenarioActive())
    {
        PostGameEvent("resume_game");
        return;
    }
    if (CVireoGui* gui = CVireoGui::GetInstance())
    {
        gui->SendEvent(CVireoGui::SLOT_MAIN_MENU, "gui_enter_inventory");
        gui->SendEvent(CVireoGui::SLOT_MAIN_MENU, "gui_enter_lodge");
    }
}

void ResumeGame()
{
    // The refresh is handed over before the event is posted. The event waits for the frame's end,
    // so the input is read again before the game acts on it.
    RunOnMainThread(&RefreshInput);
    PostGameEvent("resume_game");
}

void ExitGame() { PostGameEvent("exit_game"); }

// Waits on nothing but the stream textures, so the inventory's test serves here too.
bool EnterConfirmKillDone() { return EnterInventoryDone(); }

void ExitConfirmKill() { RunOnMainThread(&ReleaseScreenTextures); }

void EnterFullscreenMap()
{
    // The path table is static and the lambda captures nothing, so the queued call does not depend
    // on this function's stack.
    RunOnMainThread([] {
        static const char* const kMapTextures[] = {
            "textures/gui/fsm_a1_dif.dds", "textures/gui/fsm_a2_dif.dds", "textures/gui/fsm_b1_dif.dds",
            "textures/gui/fsm_b2_dif.dds"};
        for (const char* path : kMapTextures)
            StreamTexture(path);
    });
}

bool EnterFullscreenMapDone() { return EnterInventoryDone(); }

void ExitFullscreenMap() { RunOnMainThread(&ReleaseScreenTextures); }

void ModalMessagePauseGame()
{
    // Both steps share one queued call, so no other queued work can run between switching to modal
    // input and pausing.
    RunOnMainThread([] {
        if (IGuiRunState* run = GetGameGuiRunState())
            run->SetModalInput(true);
        if (CModalMessageManager* modal = CModalMessageManager::GetInstance())
            modal->PauseGame();
    });
}

void ModalMessageResumeGame()
{
    RunOnMainThread([] {
        // The devices are read twice: here while modal input is still on, and again after it is
        // switched off, so that the last reading before the game resumes was made in the non-modal
        // state.
        RefreshInput();
        IGuiRunState* run = GetGameGuiRunState();
        // The run state and the modal manager are tested separately: without a run state the game
        // is still resumed.
        if (run)
            run->SetModalInput(false);
        if (Input::CInputDeviceManager* devices = Input::CInputDeviceManager::GetInstance())
            devices->Refresh();
        // Set after the modal flag is cleared and before ResumeGame, so the half second is already
        // in place when the game continues.
        if (run)
            run->SetModalReleaseTimer(0.5f);
        if (CModalMessageManager* modal = CModalMessageManager::GetInstance())
            modal->ResumeGame();
    });
}

bool ShowLoadingIndicator()
{
    const IGuiRunState* run = GetGameGuiRunState();
    return run && run->GetStartupPhase() == 1;
}

std::string ReplaceActionPlaceholders(const std::string& text)
{
    std::string result = text;
    const CSettingsManager* settings = CSettingsManager::GetInstance();
    if (!settings)
        return result;
    const TKeyMap keyMap = settings->GetAppliedKeyMap();
    for (const auto& [action, keys] : keyMap)
    {
        // An action without a first key keeps its placeholder in the text, so the player sees
        // "{name}" and not a gap.
        if (keys.empty() || keys.front() == NKeyMap::kUnboundKey)
            continue;
        const char* actionName = NKeyMap::GetActionDisplayName(action);
        if (!actionName || !*actionName)
            continue;
        const std::string placeholder = std::string("{") + actionName + "}";
        const std::string keyName = settings->HasKeyName(keys.front()) ? settings->GetKeyName(keys.front()) : "";
        // An empty name would delete the placeholder without a trace, so it is left standing.
        if (keyName.empty())
            continue;
        // The search goes on behind the inserted name, so a key name that contains its own
        // placeholder cannot loop forever. With "Fire" on "LMB", "{Fire} or {Fire}" is replaced at
        // 0, searched from 3 and replaced again at 7.
        for (size_t at = result.find(placeholder); at != std::string::npos;
             at = result.find(placeholder, at + keyName.size()))
            result.replace(at, placeholder.size(), keyName);
    }
    return result;
}

namespace
{
std::string Localize(const std::string& key)
{
    const CLocator* locator = CLocator::GetInstance();
    // Without a locator the key itself is shown.
    return locator ? locator->GetText(key) : key;
}
} // namespace

std::string GetLocalizedString(const std::string& key) { return ReplaceActionPlaceholders(Localize(key)); }

std::string GetText()
{
    CMessageManager* messages = CMessageManager::GetInstance();
    CMessageManager::SMessage message;
    if (!messages || !messages->GetCurrent(message))
        return {};
    // The message was taken into a local record first, so its texts remain usable after closing.
    // Closing comes before the test for texts, so a notice without any does not stay current.
    messages->CloseCurrent();
    // A notice without a text key shows nothing.
    if (message.texts.empty())
        return {};
    return GetLocalizedString(message.texts.front());
}

std::string GetModalMessageTitle()
{
    const CModalMessageManager* modal = CModalMessageManager::GetInstance();
    if (!modal)
        return {};
    // One pass walks the key map once, so a placeholder brought in by a key name stays if its
    // action was already passed. The second pass resolves it.
    return ReplaceActionPlaceholders(ReplaceActionPlaceholders(Localize(modal->GetTitle())));
}

std::string GetModalMessageText()
{
    const CModalMessageManager* modal = CModalMessageManager::GetInstance();
    if (!modal)
        return {};
    return ReplaceActionPlaceholders(ReplaceActionPlaceholders(Localize(modal->GetText())));
}

std::string GetVersionString()
{
    char text[256];
    // Longer text would be cut at 255 characters, as snprintf counts the terminator in the size.
    std::snprintf(text, sizeof text, "Build version: %d", GetBuildVersion());
    text[sizeof text - 1] = '\0';
    return text;
}

} // namespace NGuiScript
