/*
 * Drives the notification store through hooks that record UI events, downloads and registered
 * icons instead of performing them. Messages enter through AddServiceMessage, which sorts them
 * into chat messages and notices; UpdateNotifications then hands the messages to the chat,
 * announces the notices and fetches or loads their pictures, and TakeNotice removes notices for
 * the UI. A fetched picture waits in a pending list until a later update loads it. Paths come from
 * a global path manager, which the fixture installs and removes around each test.
 */
#include "Online/QuilmNotifications.h"

#include "Base/PathManager.h"
#include "Online/QuilmChat.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

namespace QuilmNotificationsTests
{
// A small JPEG, as the service serves pictures.
std::string JpegBytes(const NTest::CTempFolder& folder)
{
    // The picture goes through a real file, so the returned bytes are exactly what FreeImage
    // encoded and what its reader will accept later.
    const std::string path = folder / "made.jpg";
    FIBITMAP* image = FreeImage_Allocate(8, 4, 24);
    const bool saved = image && FreeImage_Save(FIF_JPEG, image, path.c_str(), JPEG_DEFAULT);
    FreeImage_Unload(image);
    EXPECT_TRUE(saved);
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// A store whose data folder and icons directory are in a temporary folder,
// with a download that writes `served` (failing while it is empty).
class QuilmNotificationsTest : public testing::Test
{
protected:
    QuilmNotificationsTest()
    {
        // The store finds its folders through this global instance, so it must be set before a
        // test builds a store. Only the Icons folder is created here; the data folder stays absent
        // unless a test makes it.
        CPathManager::SetInstance(&paths);
        paths.SetDirectory(CPathManager::KeyOf("MasterRoot"), folder / "data\\");
        paths.SetDirectory(CPathManager::KeyOf("IconsDirectory"), folder / "Icons\\");
        std::filesystem::create_directories(folder / "Icons");
    }
    // The global pointer is cleared in the destructor body, which runs before the member it points
    // to is destroyed.
    ~QuilmNotificationsTest() override { CPathManager::SetInstance(nullptr); }

    // The hooks capture the fixture, so a store made with them must not outlive it. The stores are
    // locals of the test bodies, which end first.
    CQuilmNotifications::SHooks Hooks()
    {
        CQuilmNotifications::SHooks hooks;
        hooks.postUiEvent = [this](const char* name) { ui.push_back(name); };
        // Works synchronously: the done callback runs inside the download call, and its result
        // becomes the result of the hook. The address is recorded even when the fetch is going to
        // fail.
        hooks.download = [this](const std::string& url, const std::string& path,
                                const CQuilmNotifications::TDownloadDone& done) {
            downloads.push_back(url);
            // Failing before the file is opened means that a failed fetch leaves nothing on disk.
            if (served.empty())
                return false;
            // The stream is a temporary that closes at the end of this statement, so the bytes are
            // on disk before done is called.
            std::ofstream(path, std::ios::binary) << served;
            return done(url);
        };
        hooks.registerIcon = [this](const std::string& path) { registered.push_back(path); };
        return hooks;
    }
    // Gives the icon path with forward slashes, since on POSIX systems a backslash is an ordinary
    // character of a file name and not a separator.
    static std::string LocalIconPath(const std::string& name)
    {
        std::string path = CQuilmNotifications::MakeNotificationIconPath(name);
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }

    NTest::CTempFolder folder;
    CPathManager paths;
    std::vector<std::string> ui;
    std::vector<std::string> downloads;
    std::vector<std::string> registered;
    std::string served;
    CQuilmChat chat;
};

TEST_F(QuilmNotificationsTest, KindsChooseTheQueueAndDurationsDefaultToEightSeconds)
{
    NTest::CDiagnostics diagnostics;
    CQuilmNotifications store(Hooks());
    // Columns are the input kind and seconds, then the expected counts and duration. Kinds 0, 42
    // and 99 become messages, 100 and 250 become notices, and negative kinds land in neither
    // queue. The duration is compared only for notices: 3.0 is kept, and the -1.0 of kind 250
    // turns into 8.
    const struct
    {
        int32_t kind;
        float seconds;
        size_t messages;
        size_t notices;
        float duration;
    } cases[] = {
        {100, 3.0f, 0, 1, 3.0f},   {42, 1.0f, 1, 0, 1.0f}, {250, -1.0f, 0, 1, 8.0f},
        {0, 0.0f, 1, 0, 0.0f},     {99, NAN, 1, 0, 8.0f},   {-1, 2.0f, 0, 0, 0.0f},
        {-7, 2.0f, 0, 0, 0.0f},
    };
    for (const auto& step : cases)
    {
        // A new store for each case keeps the counts of one case out of the next.
        CQuilmNotifications fresh(Hooks());
        fresh.AddServiceMessage(step.kind, "n", "t", 0x11223344u, step.seconds);
        EXPECT_EQ(fresh.GetMessageCount(), step.messages) << step.kind;
        EXPECT_EQ(fresh.GetNoticeCount(), step.notices) << step.kind;
        CQuilmNotification notice;
        // TakeNotice returns false when there is no notice, which is the expected result for
        // messages and dropped kinds.
        ASSERT_EQ(fresh.TakeNotice(notice), step.notices == 1) << step.kind;
        if (step.notices == 1)
        {
            EXPECT_EQ(notice.kind, step.kind);
            EXPECT_EQ(notice.duration, step.duration);
            EXPECT_EQ(notice.colour, 0x11223344);
            // Still new, because no update has announced it yet.
            EXPECT_TRUE(notice.isNew);
        }
    }
    EXPECT_EQ(diagnostics.CountContaining("of kind -1 is dropped"), 1u);
    EXPECT_EQ(diagnostics.CountContaining("of kind -7 is dropped"), 1u);
}

TEST_F(QuilmNotificationsTest, OutsideRunNothingMovesThenNoticesAreAnnouncedOnceAndChatKindsReachTheChat)
{
    CQuilmNotifications store(Hooks());
    store.AddServiceMessage(1, "ann", "online", 0, 0.0f);
    store.AddServiceMessage(0, "ann", "hello", 0, 0.0f);
    store.AddServiceMessage(100, "", "Welcome", 0xff000080u, 5.0f);
    store.AddServiceMessage(101, "", "Second", 0, 5.0f);

    // With the second argument true, the messages stay queued and no notice is announced.
    store.UpdateNotifications(chat, true);
    EXPECT_TRUE(ui.empty());
    EXPECT_EQ(store.GetMessageCount(), 2u);
    EXPECT_TRUE(chat.GetFriends().empty());

    store.UpdateNotifications(chat, false);
    // The second update must add nothing: two notices give two UI events in total, not four.
    store.UpdateNotifications(chat, false);
    EXPECT_EQ(ui, (std::vector<std::string>{"gui_show_notification", "gui_show_notification"}));
    EXPECT_EQ(store.GetMessageCount(), 0u);
    // Both messages came from "ann", yet the chat holds one friend. Kind 1 put her online and kind
    // 0 added the row of text.
    ASSERT_EQ(chat.GetFriends().size(), 1u);
    EXPECT_TRUE(chat.GetFriends()[0].online);
    ASSERT_EQ(chat.GetRows().size(), 1u);
    EXPECT_EQ(chat.GetRows()[0].text, "hello");
    EXPECT_TRUE(downloads.empty()) << "a notice without a picture fetches nothing";

    // The notices wait for the UI, in order.
    CQuilmNotification notice;
    ASSERT_TRUE(store.TakeNotice(notice));
    EXPECT_EQ(notice.text, "Welcome");
    // The announcing update cleared the flag but left the notice in the queue for the UI.
    EXPECT_FALSE(notice.isNew);
    ASSERT_TRUE(store.TakeNotice(notice));
    EXPECT_EQ(notice.text, "Second");
    EXPECT_FALSE(store.TakeNotice(notice));
}

TEST_F(QuilmNotificationsTest, IconFilesAreTenDigitsOfTheHashInTheIconsDirectory)
{
    const std::string path = CQuilmNotifications::MakeNotificationIconPath("https://host/files/a.jpg");
    const std::string folderText = folder / "Icons\\";
    ASSERT_EQ(path.substr(0, folderText.size()), folderText);
    EXPECT_TRUE(std::regex_match(path.substr(folderText.size()), std::regex("[0-9]{10}\\.jpg")));
    EXPECT_EQ(path, CQuilmNotifications::MakeNotificationIconPath("https://host/files/a.jpg"));
    // The hash is sensitive to case, so addresses that differ only in one letter's case get
    // separate cache files.
    EXPECT_NE(path, CQuilmNotifications::MakeNotificationIconPath("https://host/files/A.jpg"));

    // Without a path manager there is no icons directory, and the result is an empty path rather
    // than a bare file name.
    CPathManager::SetInstance(nullptr);
    EXPECT_EQ(CQuilmNotifications::MakeNotificationIconPath("https://host/files/a.jpg"), "");
}

TEST_F(QuilmNotificationsTest, APictureIsFetchedOnceThenLoadedFromTheCache)
{
    CQuilmNotifications store(Hooks());
    served = JpegBytes(folder);
    const std::string picture = "https://127.0.0.1/files/welcome.jpg";
    store.AddServiceMessage(100, picture, "Welcome", 0, 8.0f);
    store.UpdateNotifications(chat, false);
    // The notice's picture has no cached file yet, so this update fetches it. The hook's done
    // callback puts it on the pending list, where it stays until the next update.
    EXPECT_EQ(downloads, (std::vector<std::string>{picture}));
    EXPECT_TRUE(registered.empty()) << "loaded on the next update";
    // The pending list is reached through the class and not through a store, so it is not tied to
    // one store object.
    EXPECT_EQ(CQuilmNotifications::GetPendingIconCount(), 1u);

    store.UpdateNotifications(chat, true); // the pending pictures load in any state
    EXPECT_EQ(registered, (std::vector<std::string>{LocalIconPath(picture)}));
    EXPECT_TRUE(std::filesystem::is_regular_file(LocalIconPath(picture)));

    // The same picture again: the cached file, no download.
    store.AddServiceMessage(100, picture, "Again", 0, 8.0f);
    store.UpdateNotifications(chat, false);
    EXPECT_EQ(downloads.size(), 1u);
    // Registered again although nothing was fetched: a cached picture is loaded within the same
    // update that announces its notice, without passing through the pending list.
    EXPECT_EQ(registered.size(), 2u);
    EXPECT_EQ(CQuilmNotifications::GetPendingIconCount(), 0u);
}

TEST_F(QuilmNotificationsTest, ADamagedPictureIsDeletedAndFetchedAgainOnlyWhenAllowed)
{
    NTest::CDiagnostics diagnostics;
    CQuilmNotifications store(Hooks());
    const std::string picture = "http://127.0.0.1/files/broken.jpg";
    const std::string path = LocalIconPath(picture);

    // From the pending list (no download): only deleted.
    std::ofstream(path, std::ios::binary) << "not a picture";
    // Calling the callback directly puts the picture on the pending list without a download, so
    // the next update finds a damaged file there.
    CQuilmNotifications::OnIconDownloaded(picture);
    store.UpdateNotifications(chat, true);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(downloads.empty());
    EXPECT_TRUE(registered.empty());
    EXPECT_EQ(diagnostics.CountContaining("is no readable picture and is deleted"), 1u);

    // Announced: deleted, fetched again, and a failed fetch leaves no file.
    std::ofstream(path, std::ios::binary) << std::string(64, '\xff');
    store.AddServiceMessage(100, picture, "Broken", 0, 8.0f);
    // The file is found but cannot be read, so it is deleted and fetched once more. `served` is
    // empty, the hook returns false, and nothing becomes pending.
    store.UpdateNotifications(chat, false);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(downloads, (std::vector<std::string>{picture}));
    EXPECT_EQ(CQuilmNotifications::GetPendingIconCount(), 0u);
}

TEST_F(QuilmNotificationsTest, OnlyWebAddressesAreFetched)
{
    CQuilmNotifications store(Hooks());
    // With content to serve, a fetch of one of these names would succeed and show up in
    // `downloads`.
    served = "x";
    for (const char* name : {"file:///etc/passwd", "../../x.jpg", "ftp://host/a.jpg", "https://"})
        store.AddServiceMessage(100, name, "odd", 0, 8.0f);
    store.UpdateNotifications(chat, false);
    EXPECT_TRUE(downloads.empty());
    // A refused picture does not hold back its notice; all four are announced.
    EXPECT_EQ(ui.size(), 4u);
}

TEST_F(QuilmNotificationsTest, TheFirstStoreEmptiesTheDataFoldersIconsFolder)
{
    // This folder lies under the data folder and is not the Icons directory in which the other
    // tests keep cached pictures.
    const std::filesystem::path icons = std::filesystem::path(folder.Path()) / "data" / "icons";
    std::filesystem::create_directories(icons / "keep");
    std::ofstream(icons / "old.jpg") << "x";
    std::ofstream(icons / "keep" / "inner.jpg") << "x";
    CQuilmNotifications store(Hooks());
    EXPECT_FALSE(std::filesystem::exists(icons / "old.jpg"));
    EXPECT_TRUE(std::filesystem::exists(icons / "keep" / "inner.jpg")) << "sub-folders are left alone";

    // Without a data folder nothing is created or cleaned.
    CPathManager::SetInstance(nullptr);
    CQuilmNotifications without(Hooks());
    EXPECT_TRUE(std::filesystem::exists(icons / "keep" / "inner.jpg"));
}

// The worker adds messages while it holds the connection lock; the main
// thread's downloads take the same lock. Neither may wait for the other
// while holding the store's lock (a thread sanitizer run checks the order).
TEST_F(QuilmNotificationsTest, WorkerMessagesDuringDownloadsKeepTheLockOrder)
{
    std::mutex connectionLock;
    CQuilmNotifications::SHooks hooks = Hooks();
    // Replaces the fixture's hook with one that needs the connection lock. If the store called it
    // with its own lock held, the main thread would wait for the connection lock while the worker,
    // holding that one, waited for the store: a deadlock.
    hooks.download = [&](const std::string& url, const std::string&, const CQuilmNotifications::TDownloadDone&) {
        const std::lock_guard lock(connectionLock);
        // The connection lock also guards the list against being read or changed by two threads at
        // once, and returning false leaves no picture pending.
        downloads.push_back(url);
        return false;
    };
    CQuilmNotifications store(hooks);
    std::thread worker([&] {
        for (int round = 0; round < 200; ++round)
        {
            const std::lock_guard lock(connectionLock);
            // Each round has its own address, so no picture is cached and every notice needs one
            // download.
            store.AddServiceMessage(100, "https://h/files/" + std::to_string(round) + ".jpg", "n", 0, 1.0f);
            store.AddServiceMessage(0, "ann", "m", 0, 1.0f);
        }
    });
    for (int frame = 0; frame < 200; ++frame)
        store.UpdateNotifications(chat, false);
    worker.join();
    // Messages added after the last frame are still queued when the worker ends; this update moves
    // them before the totals are checked.
    store.UpdateNotifications(chat, false);
    EXPECT_EQ(downloads.size(), 200u);
    EXPECT_EQ(chat.GetRows().size(), 200u);
    // Announced notices stay queued until they are taken, and nobody takes them here.
    EXPECT_EQ(store.GetNoticeCount(), 200u);
}
} // namespace QuilmNotificationsTests
