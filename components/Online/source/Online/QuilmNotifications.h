#pragma once
#include "Online/QuilmConnection.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

class CQuilmChat;

// One message of the service: a chat kind (0 to 99) or a notice for the
// player (100 and above), whose name is its picture's address.
struct CQuilmNotification
{
    static constexpr float kDefaultDuration = 8.0f;
    int32_t kind = -1;
    std::string name;
    std::string text;
    float duration = kDefaultDuration;
    // Red, green, blue, alpha from the top byte down.
    int32_t colour = -1;
    bool isNew = true;
    std::string further;
};

// The service's messages on their way from the connection's worker to the
// main thread: chat kinds go to the chat, notices wait for the UI to take
// them, and the notices' pictures are fetched into the icon cache (files
// named by a hash of the picture's address, so no address chooses where a
// file goes).
class CQuilmNotifications final : public IQuilmServiceMessages
{
public:
    static constexpr int32_t kFirstNoticeKind = 100;
    // Pictures larger than this either way are not taken.
    static constexpr uint32_t kMaxIconSide = 4096;

    using TDownloadDone = std::function<bool(const std::string& url)>;
    // What the store asks of the client around it; any may be empty.
    struct SHooks
    {
        std::function<void(const char* name)> postUiEvent;
        // Fetches url to path (as written) and calls done after a
        // successful transfer; the answer is done's, or false.
        std::function<bool(const std::string& url, const std::string& path, const TDownloadDone& done)> download;
        // A readable picture for the UI's presentation.
        std::function<void(const std::string& path)> registerIcon;
    };

    explicit CQuilmNotifications(SHooks hooks = {});
    ~CQuilmNotifications() override;
    CQuilmNotifications(const CQuilmNotifications&) = delete;
    CQuilmNotifications& operator=(const CQuilmNotifications&) = delete;

    // Any thread (the connection's worker, under the connection lock).
    void AddServiceMessage(int32_t kind, const std::string& name, const std::string& text, uint32_t colour,
                           float seconds) override;
    // Main thread, every frame: loads the pictures whose download finished;
    // unless notRunning, announces new notices, starts their pictures and
    // hands the chat kinds to the chat.
    void UpdateNotifications(CQuilmChat& chat, bool notRunning);
    // The front notice into record; false when there is none.
    bool TakeNotice(CQuilmNotification& record);

    // The icon file of a picture: "IconsDirectory" + ten digits + ".jpg";
    // empty without an icons directory.
    static std::string MakeNotificationIconPath(const std::string& name);
    // A readable picture at path is registered; an unreadable one is
    // deleted, then, when download is set, the picture is fetched again.
    void LoadIcon(const std::string& name, const std::string& path, bool download);
    // After a download: the next update loads the file.
    static bool OnIconDownloaded(const std::string& name);
    // Header only: a picture FreeImage knows, of a sensible size.
    static bool IsReadablePicture(const std::string& path);

    size_t GetMessageCount() const;
    size_t GetNoticeCount() const;
    static size_t GetPendingIconCount();

private:
    SHooks m_hooks;
    mutable std::mutex m_lock;
    std::deque<CQuilmNotification> m_messages;
    std::deque<CQuilmNotification> m_notices;
};
