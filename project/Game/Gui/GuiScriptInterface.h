#pragma once
#include "Game/Gui/GuiScriptRecords.h"

#include <cstdint>
#include <functional>
#include <string>

// What the presentations' "Tervok" module does in the game. The functions
// run on the UI update job's worker as well as on the main thread; what
// changes main-thread-only systems goes through RunOnMainThread.
namespace NGuiScript
{
// The RUN state's values the module reads and sets; the game flow answers.
class IGuiRunState
{
public:
    virtual ~IGuiRunState() = default;
    // 0 before the first RUN, 1 while RUN starts the world, then 2.
    virtual int32_t GetStartupPhase() const = 0;
    virtual void SetModalInput(bool on) = 0;
    virtual void SetModalReleaseTimer(float seconds) = 0;
};
// Defined by the game flow; null when it has none.
IGuiRunState* GetGameGuiRunState();

// Now when no UI update job runs (the caller is the main thread), else
// queued in call order for the main thread right after the job's end.
void RunOnMainThread(std::function<void()> call);

// Game flow and screens.
void StartGame();
void ResumeGame();
void ExitGame();
void GoLodge();
void GoCamp();
int32_t GetCampCount();
int32_t GetFirstAidKitCount();
void ContinueHunting();
bool CanContinueHunting();
void EnterInventory();
bool EnterInventoryDone();
void ExitInventory();
bool ExitInventoryDone();
void EnterConfirmKill();
bool EnterConfirmKillDone();
void ExitConfirmKill();
void EnterFullscreenMap();
bool EnterFullscreenMapDone();
void ExitFullscreenMap();
void ModalMessagePauseGame();
void ModalMessageResumeGame();
bool ShowLoadingIndicator();

// Texts.
// Every "{action name}" becomes the display name of the action's first key.
std::string ReplaceActionPlaceholders(const std::string& text);
std::string GetLocalizedString(const std::string& key);
// The shown notice's first text, which closes it; empty without one.
std::string GetText();
std::string GetModalMessageTitle();
std::string GetModalMessageText();
std::string GetVersionString();

// The last confirmed kill; an empty record until kills are confirmed.
CConfirmedKillInfo GetConfirmedKillInfo();
} // namespace NGuiScript
