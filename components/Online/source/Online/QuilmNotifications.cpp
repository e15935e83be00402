/*
 * Takes service messages in on any thread and hands them on during the main thread's update. Kinds
 * below kFirstNoticeKind go to the chat; the others wait in m_notices until TakeNotice, and their
 * pictures are looked up in the icon cache or downloaded. A finished download only leaves its name
 * in a state shared by every store, and the next update loads the file. m_lock guards a store's
 * two queues and the icon folder's lock guards the shared state; hooks and chat are called with
 * neither held.
 */
#include "Online/QuilmNotifications.h"

#include "Base/Debug.h"
#include "Base/Directory.h"
#include "Base/Hash.h"
#include "Base/PathManager.h"
#include "Online/QuilmChat.h"
#include "platform/System/FileSystem.h"

#include <FreeImage.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

namespace
{
// Shared by every store: the icon folder's lock, how many stores use it,
// and the pictures whose download finished.
struct SIconFolder
{
    std::mutex lock;
    int32_t useCount = 0;
    std::deque<std::string> pending;
    std::string cleanedFolder;
};

// A function-local static is built at the first call, even when threads race for it, so static
// members can reach it without a store.
SIconFolder& IconFolder()
{
    static SIconFolder folder;
    return folder;
}

// Deletes every file of the scanned folder; sub-folders are left alone.
class CIconFolderCallback final : public CCallback
{
public:
    int OnDirectory(const std::string&, const std::string&, const std::string&) override { return 1; }
    int OnFile(const std::string&, const std::string&, const std::string& fullPath) override
    {
        NPlatform::RemoveFile(NPlatform::NormalizePath(fullPath));
        return 0;
    }
};

// Empties the icons folder and returns its path as built, before normalizing; empty when there is
// no data folder.
std::string CleanIconFolder()
{
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string root = paths ? paths->GetDirectory(CPathManager::KeyOf("MasterRoot")) : std::string();
    // Without a data folder there is nothing of ours to clean.
    if (root.empty())
        return {};
    const std::string folder = root + "icons\\";
    const std::string local = NPlatform::NormalizePath(folder);
    NPlatform::CreateDirectories(local);
    CIconFolderCallback callback;
    // The scan gets the path without the trailing separator that folder was given above.
    ScanDirectory(callback, local.substr(0, local.size() - 1));
    return folder;
}

bool IsWebAddress(const std::string& name)
{
    const auto startsWith = [&name](const char* scheme) {
        const size_t length = std::char_traits<char>::length(scheme);
        if (name.size() <= length)
            return false;
        for (size_t index = 0; index < length; ++index)
            if (std::tolower(static_cast<unsigned char>(name[index])) != scheme[index])
                return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}
} // namespace

CQuilmNotifications::CQuilmNotifications(SHooks hooks) : m_hooks(std::move(hooks))
{
    SIconFolder& icons = IconFolder();
    const std::lock_guard lock(icons.lock);
    ++icons.useCount;
    // Done for each new store, not just the first, and under the lock so that two constructors
    // never scan at once.
    icons.cleanedFolder = CleanIconFolder();
}

CQuilmNotifications::~CQuilmNotifications()
{
    SIconFolder& icons = IconFolder();
    const std::lock_guard lock(icons.lock);
    // The last store takes the pending names with it: a later one starts clean.
    if (--icons.useCount == 0)
        icons.pending.clear();
}

void CQuilmNotifications::AddServiceMessage(int32_t kind, const std::string& name, const std::string& text,
                                            uint32_t colour, float seconds)
{
    if (kind < 0)
    {
        DebugPrintf("CQuilmNotifications: a service message of kind %d is dropped\n", kind);
        return;
    }
    CQuilmNotification record;
    record.kind = kind;
    record.name = name;
    record.text = text;
    record.colour = static_cast<int32_t>(colour);
    // A negative or NaN time fails this test and keeps the default of 8 seconds; 0 is taken as
    // given.
    if (seconds >= 0.0f)
        record.duration = seconds;
    // Only the push needs the lock. Kind 99 goes to m_messages, kind 100 to m_notices.
    const std::lock_guard lock(m_lock);
    (kind < kFirstNoticeKind ? m_messages : m_notices).push_back(std::move(record));
}

void CQuilmNotifications::UpdateNotifications(CQuilmChat& chat, bool notRunning)
{
    std::deque<std::string> loaded;
    {
        SIconFolder& icons = IconFolder();
        const std::lock_guard lock(icons.lock);
        // Swapped out so that loading and the registerIcon hook run without the lock, which
        // OnIconDownloaded also takes. Names arriving meanwhile wait for the next update.
        loaded.swap(icons.pending);
    }
    for (const std::string& name : loaded)
        LoadIcon(name, MakeNotificationIconPath(name), false);
    if (notRunning)
        return;

    // Collected under the store lock, acted on after it: the worker adds
    // messages while it holds the connection lock, which a download takes.
    size_t announced = 0;
    // Holds copies of the names, since a notice can be taken from m_notices as soon as the lock is
    // released.
    std::vector<std::string> pictures;
    std::deque<CQuilmNotification> messages;
    {
        const std::lock_guard lock(m_lock);
        for (CQuilmNotification& notice : m_notices)
        {
            if (!notice.isNew)
                continue;
            ++announced;
            if (!notice.name.empty())
                pictures.push_back(notice.name);
            // A notice may wait over many frames; clearing the flag announces it once and starts
            // its picture once.
            notice.isNew = false;
        }
        messages.swap(m_messages);
    }
    for (size_t index = 0; index < announced; ++index)
    {
        DebugPrintf("CQuilmNotifications: a notice announced\n");
        if (m_hooks.postUiEvent)
            m_hooks.postUiEvent("gui_show_notification");
    }
    for (const std::string& name : pictures)
        LoadIcon(name, MakeNotificationIconPath(name), true);
    for (const CQuilmNotification& message : messages)
        chat.OnMessages(message.kind, message.name, message.text);
}

// Hands notices out in order of arrival. One taken before an update has seen it is neither
// announced nor has its picture fetched.
bool CQuilmNotifications::TakeNotice(CQuilmNotification& record)
{
    const std::lock_guard lock(m_lock);
    if (m_notices.empty())
        return false;
    record = std::move(m_notices.front());
    m_notices.pop_front();
    return true;
}

std::string CQuilmNotifications::MakeNotificationIconPath(const std::string& name)
{
    const CPathManager* paths = CPathManager::GetInstance();
    const std::string folder = paths ? paths->GetDirectory(CPathManager::KeyOf("IconsDirectory")) : std::string();
    if (folder.empty())
        return {};
    char file[32];
    // Zero padding keeps the length fixed: a hash of 1234 gives "0000001234.jpg". The extension is
    // the same for every picture type, as the reader goes by content. The folder must bring its
    // own trailing separator.
    std::snprintf(file, sizeof file, "%010u.%s", HashLittle(name.data(), name.size(), 0), "jpg");
    return folder + file;
}

bool CQuilmNotifications::IsReadablePicture(const std::string& path)
{
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return false;
    FIBITMAP* header = FreeImage_Load(format, path.c_str(), FIF_LOAD_NOPIXELS);
    if (!header)
        return false;
    // Both sizes are read before the unload frees the bitmap. A side of 4096 passes; 0 or 4097
    // does not.
    const uint32_t width = FreeImage_GetWidth(header);
    const uint32_t height = FreeImage_GetHeight(header);
    FreeImage_Unload(header);
    return width > 0 && height > 0 && width <= kMaxIconSide && height <= kMaxIconSide;
}

void CQuilmNotifications::LoadIcon(const std::string& name, const std::string& path, bool download)
{
    if (path.empty())
    {
        DebugPrintf("CQuilmNotifications: no icons directory, the picture of a notice is not fetched\n");
        return;
    }
    const std::string file = NPlatform::NormalizePath(path);
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // missing.
    if (std::filesystem::is_regular_file(file, error))
    {
        if (IsReadablePicture(file))
        {
            DebugPrintf("CQuilmNotifications: icon %s %s\n", std::filesystem::path(file).filename().c_str(),
                        download ? "taken from the cache" : "downloaded");
            if (m_hooks.registerIcon)
                m_hooks.registerIcon(file);
            return;
        }
        DebugPrintf("CQuilmNotifications: %s is no readable picture and is deleted\n", file.c_str());
        NPlatform::RemoveFile(file);
    }
    if (!download || !m_hooks.download)
        return;
    // Checked only before a fetch, so a picture already in the cache is used without it.
    if (!IsWebAddress(name))
    {
        DebugPrintf("CQuilmNotifications: a notice's picture is no http or https address, not fetched\n");
        return;
    }
    // The callback is static and holds no pointer to this store, so a download may finish after
    // the store is gone.
    m_hooks.download(name, file, &CQuilmNotifications::OnIconDownloaded);
}

bool CQuilmNotifications::OnIconDownloaded(const std::string& name)
{
    SIconFolder& icons = IconFolder();
    const std::lock_guard lock(icons.lock);
    icons.pending.push_back(name);
    return true;
}

size_t CQuilmNotifications::GetMessageCount() const
{
    const std::lock_guard lock(m_lock);
    return m_messages.size();
}

size_t CQuilmNotifications::GetNoticeCount() const
{
    const std::lock_guard lock(m_lock);
    return m_notices.size();
}

size_t CQuilmNotifications::GetPendingIconCount()
{
    SIconFolder& icons = IconFolder();
    const std::lock_guard lock(icons.lock);
    return icons.pending.size();
}
