/*
 * Answers the scripts' questions about connection, chat, uploads and notices from the online
 * client and the scenario manager. Reads are made directly on the calling thread and fall back to
 * an empty, zero or default answer when the instance is absent. Changes to the chat or the
 * scenario, and picture loads, are queued with RunOnMainThread and look their target up again when
 * they run. Notices reach scripts as SServerMessage records, converted from the client's queue or
 * assembled from the scenario's notification.
 */
#include "Game/Gui/GuiScriptInterface.h"

#include "Game/Gui/VireoGui.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "Gui/GuiPresentation.h"
#include "Online/QuilmClient.h"
#include "Online/QuilmNotifications.h"

#include <algorithm>

namespace NGuiScript
{
namespace
{
// The chat belongs to the client, so the pointer is fetched for each use and not kept. Each caller
// must handle null.
CQuilmChat* Chat()
{
    CQuilmClient* client = CQuilmClient::GetInstance();
    return client ? &client->GetChat() : nullptr;
}

// Sets only the four colour channels, to their full 255; the other fields keep the record's
// defaults.
SServerMessage WhiteMessage()
{
    SServerMessage message;
    message.color_r = message.color_g = message.color_b = message.color_a = 255;
    return message;
}
} // namespace

std::string FormatNetworkStatus(int32_t animationCounter, bool reconnected)
{
    if (reconnected)
        return GetLocalizedString("[tvk_gui_reconnected]");
    // The clamp comes before the cast, because a negative counter turned into size_t would ask for
    // an enormous string. A counter of -1 gives no dots, 2 gives "..", and 7 gives "..." on each
    // side.
    const std::string dots(size_t(std::clamp(animationCounter, 0, 3)), '.');
    return dots + GetLocalizedString("[tvk_gui_reconnecting]") + dots;
}

std::string GetNetworkStatus()
{
    const CQuilmClient* client = CQuilmClient::GetInstance();
    if (!client)
        return {};
    return FormatNetworkStatus(client->GetConnectAnimationCounter(), client->IsReconnected());
}

int32_t GetNumFilesUploading()
{
    const CQuilmClient* client = CQuilmClient::GetInstance();
    return client ? client->GetNumFilesUploading() : 0;
}

bool IsUploadingScreenShot() { return false; }

// Only posts the request; the upload count can be unchanged when the script reads it right after.
void AbortFileUpload() { PostGameEvent("gui_abort_file_upload"); }

int32_t ChatGetNumTextRows()
{
    const CQuilmChat* chat = Chat();
    return chat ? int32_t(chat->GetRows().size()) : 0;
}

SChatTextRow ChatGetText(int32_t row)
{
    SChatTextRow result;
    if (const CQuilmChat* chat = Chat())
    {
        // Starts false, so the colour is 0 unless FormatRow reports otherwise. The row number is
        // passed on without a range check here.
        bool notIncoming = false;
        result.text = chat->FormatRow(row, notIncoming);
        result.color = notIncoming ? 1 : 0;
    }
    return result;
}

int32_t ChatGetNumFriends()
{
    const CQuilmChat* chat = Chat();
    return chat ? int32_t(chat->GetFriends().size()) : 0;
}

SChatFriend ChatGetFriend(int32_t index)
{
    SChatFriend result;
    const CQuilmChat* chat = Chat();
    // An index outside the list answers with the default record, recognisable by its empty name.
    if (!chat || index < 0 || size_t(index) >= chat->GetFriends().size())
        return result;
    const CQuilmChat::SFriend& entry = chat->GetFriends()[size_t(index)];
    result.name = entry.name;
    result.online = entry.online;
    // The record's party_member is not filled from the entry and stays false.
    result.afk = entry.away;
    return result;
}

std::string ChatGetCurrentText()
{
    const CQuilmChat* chat = Chat();
    return chat ? chat->GetCurrentText() : std::string();
}

std::string ChatSelectFriend(const std::string& name)
{
    // The name is captured by value, since the caller's string may be gone when the call runs. The
    // selection may therefore not have changed yet when the name is returned.
    RunOnMainThread([name] {
        if (CQuilmChat* chat = Chat())
            chat->SelectFriend(chat->FindFriend(name));
    });
    return name;
}

void ChatSetInputEnabled(bool enabled)
{
    RunOnMainThread([enabled] {
        if (CQuilmChat* chat = Chat())
            chat->SetInputEnabled(enabled);
    });
}

int32_t ChatGetCursorPos()
{
    const CQuilmChat* chat = Chat();
    return chat ? chat->GetCursorPos() : 0;
}

float ChatGetFadeTime()
{
    const CQuilmChat* chat = Chat();
    return chat ? chat->GetHideAfter() : 0.0f;
}

SServerMessage MakeServerMessage(const CQuilmNotification& notice)
{
    SServerMessage message;
    message.type = uint32_t(notice.kind);
    message.text = notice.text;
    message.texture_name = notice.name;
    message.timer = notice.duration;
    // Red sits in the highest byte and alpha in the lowest: 0x11223344 gives red 0x11, green 0x22,
    // blue 0x33 and alpha 0x44. The unsigned type makes the shift fill with zeros, so red needs no
    // mask.
    const uint32_t colour = uint32_t(notice.colour);
    message.color_r = colour >> 24;
    message.color_g = (colour >> 16) & 0xffu;
    message.color_b = (colour >> 8) & 0xffu;
    message.color_a = colour & 0xffu;
    return message;
}

SServerMessage GetServerMessage()
{
    // Stays default-built when there is no client, and is converted just the same.
    CQuilmNotification notice;
    if (CQuilmClient* client = CQuilmClient::GetInstance())
        client->GetNotifications().TakeNotice(notice);
    return MakeServerMessage(notice);
}

SServerMessage GetPersistentMessage()
{
    SServerMessage message = WhiteMessage();
    // These fields are set before the manager is looked up, so a script gets a record marked
    // persistent, with empty text, even without one.
    message.type = 100;
    message.timer = -1.0f;
    message.persistant = true;
    const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
    if (!scenarios)
        return message;
    // GetLocalizedString has already replaced placeholders once; this second pass resolves those
    // that came in with a key name.
    message.text = ReplaceActionPlaceholders(GetLocalizedString(scenarios->GetNotificationText()));
    message.texture_name = scenarios->GetNotificationIcon();
    message.identifier = scenarios->GetNotificationSender();
    // The record returns without waiting for the picture, which may still be loading when the
    // script shows it. The runtime is looked up inside the call, as the active one may have
    // changed by then.
    if (!message.texture_name.empty())
        RunOnMainThread([picture = message.texture_name] {
            if (CGuiPresentation* runtime = CVireoGui::GetActiveRuntime())
                runtime->GetStreamTexture(picture);
        });
    return message;
}

std::string GetPersistentMessageHideIdentifier()
{
    const NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance();
    return scenarios ? scenarios->GetHideIdentifier() : std::string();
}

void NotificationFadeOutDone()
{
    RunOnMainThread([] {
        if (NScenario::CScenarioManager* scenarios = NScenario::CScenarioManager::GetInstance())
            scenarios->SetNotificationShown(false);
    });
}
} // namespace NGuiScript
