#pragma once
#include "Game/Gui/GuiScriptRecords.h"

#include <cstdint>
#include <functional>
#include <string>

struct CQuilmNotification;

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
// The active presentation's stream textures: whether one is on its way, one
// asked for, all released unless one is still coming (the script then calls
// again).
bool TexturesPending();
void StreamTexture(const char* path);
void ReleaseScreenTextures();
// Every game event a script sends goes this one way: posted for the frame's
// end, so events arrive in the order the script called for them, whichever
// thread it runs on.
void PostGameEvent(const char* name);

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

// Confirmed kills, spotting and the trophy photo. Without the GPS device in
// the inventory's first slot the kill record is empty and there is no score.
CConfirmedKillInfo GetConfirmedKillInfo();
// "no_score" in a scenario; the service's text for the device's last kill,
// handed out once.
std::string GetConfirmKillScore();
// The device's and the service's scores must match: else the empty text;
// with a text, that text; else "no_score".
std::string ChooseConfirmKillScore(int32_t deviceScore, const std::string& individual, int32_t serviceScore);
// True when the online client gives no answer.
bool GetConfirmKillAllowTrophyShot();
// Five lines: species, weight in kilograms and pounds, sex, two empty.
CSpottingInfo GetSpottingInfo();
CSpottingInfo MakeSpottingInfo(const std::string& speciesName, float weightKg, int32_t sex);
bool IsTrophyShotEnabled();
// The mode changes run on the main thread, in the order the screens rely on.
void EnterTrophyShot();
void ExitTrophyShot();
void TrophyShotTakePhoto();
void TrophyShotConfirmPhoto();
void TrophyShotDiscardPhoto();
// The trophy controller's photo size, or the screen's when it keeps the
// captured size; nothing written without either.
void GetTrophyShotPhotoSize(int32_t& width, int32_t& height);

// Scenarios and missions.
std::string GetScenarioObjective();
void RestartScenario();
void NextScenario();
int32_t GetNumScenariosLeft();
bool GetCanResumeScenario();
SLuaMissionInfo GetMission();
SLuaObjectiveInfo GetObjective();
SLuaNoticeInfo GetNotice();

// Settings and key mapping. A kind 0..5 names one of the options menu's
// settings (master volume, gamma, inverted mouse, look speed, aim speed, head
// tracker); slots count from 1. Values and key maps change at once; applying
// a setting to the systems runs on the main thread.
int32_t GetSettingValue(int32_t kind);
int32_t GetDefaultSettingValue(int32_t kind);
bool SetSettingValue(int32_t kind, int32_t value);
bool SaveSettings();
std::string GetKeyFromAction(const std::string& action, int32_t slot);
std::string GetDefaultKeyFromAction(const std::string& action, int32_t slot);
SActionToKeyInfoList GetActionsFromKey(const std::string& action, const std::string& key);
SActionToKeyInfoList GetLinkedActionsFromAction(const std::string& action);
void MapAction(const std::string& action, int32_t slot);
void UnmapAction(const std::string& action, const std::string& key);
void ResetActionToDefaultKeys(const std::string& action);
void ConfirmKeyMapping();
void CancelKeyMapping();
void CancelCurrentKeyMapping();
void ApplyPendingKey();
std::string GetPendingKey();

// Inventory and items. Indices outside the item manager's tables answer
// neutrally: the kept record, no change, false or an empty list.
SLuaItemInfo GetItemInfo(int32_t index);
// The assignment runs on the main thread.
void UpdateItem(int32_t index, int32_t flipped, int32_t position, int32_t slot);
bool CanUseItemSlot(int32_t index, int32_t slot);
bool GetInventorySlotLocked();
SLuaItemInfoList GetInventoryItems();
SLuaItemInfoList GetCategoryItems(int32_t category);
SLuaItemInfoList GetClothItems();
SLuaCategoryInfoList GetCategoryList(int32_t mode);
bool IsEquipedItemAConsumable();
// 0 with no item in use.
int32_t GetNumUsesLeftInEquipedItem();
int32_t GetNumUsesLeftOfEquipedItemInBackpack();
std::string GetEquippedItemInfoLine();
int32_t GetPocketSlots();

// Screen, cursor and input. The presentations' space is 720 units high with
// its origin at the screen's centre and y upward.
// False, and nothing written, without the engine GUI system.
bool GetScreenSize(int32_t& width, int32_t& height);
bool GetCursorPos(float& x, float& y);
// The frame's mouse movement through the same mapping as a position.
bool GetCursorPosRel(float& x, float& y);
void SetCursorPos(float x, float y);
// Button 0 and 1: the player's two mouse-button actions.
bool GetButtonPressed(int32_t button);
void GetGameTime(int32_t& hours, int32_t& minutes);
// The camera item's photos: always 640 by 480.
void GetScreenshotResolution(int32_t& width, int32_t& height);
// The element id is hexadecimal text; the file name's folders are dropped.
bool SetElementTexture(const std::string& elementId, const std::string& fileName);
// Screen pixels to the presentations' space and back (clamped to the screen).
void ScreenToUi(float px, float py, float width, float height, float& ux, float& uy);
void UiToScreen(float ux, float uy, int32_t width, int32_t height, int32_t& px, int32_t& py);

// Online status, chat, uploads and notifications. Without the online client
// each answers neutrally; what changes the chat or the scenario runs on the
// main thread.
// Dots for the connect screen's animation step either side of the
// reconnecting text, or the reconnected text.
std::string GetNetworkStatus();
std::string FormatNetworkStatus(int32_t animationCounter, bool reconnected);
int32_t GetNumFilesUploading();
bool IsUploadingScreenShot();
void AbortFileUpload();
int32_t ChatGetNumTextRows();
// Row 0 is the newest; color 1 for a row the player sent.
SChatTextRow ChatGetText(int32_t row);
int32_t ChatGetNumFriends();
SChatFriend ChatGetFriend(int32_t index);
std::string ChatGetCurrentText();
// Selects the friend of that name (none when nobody has it); returns the name.
std::string ChatSelectFriend(const std::string& name);
void ChatSetInputEnabled(bool enabled);
int32_t ChatGetCursorPos();
float ChatGetFadeTime();
// The next service notice, or the default record without one.
SServerMessage GetServerMessage();
SServerMessage MakeServerMessage(const CQuilmNotification& notice);
// The scenario's persistent notification; its picture streams on the main thread.
SServerMessage GetPersistentMessage();
std::string GetPersistentMessageHideIdentifier();
void NotificationFadeOutDone();

// Position, map markers and range finder.
// False, and nothing written, while the player has no character in the world.
bool GetPlayerPos(float& x, float& y, float& z, float& heading);
int32_t GetNumMapIcons();
// A record of zeros past the markers in use.
SMapIcon GetMapIcon(int32_t number);
int32_t GetRangeInMeters();
int32_t GetRangeInFeet();
// The marker is placed on the main thread.
void SetMarkerPos(float x, float z);
} // namespace NGuiScript
