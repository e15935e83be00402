/*
 * Runs the disk storage for saves against real files in a temporary home folder: writing, reading,
 * deleting, searching and the names shown to the user. The fixture installs a device manager
 * before it makes the disk, because a disk registers itself when it is constructed, and takes both
 * down in the opposite order. File calls return 0 for success and 1 for failure or no match, while
 * reading a missing file gives 8. The last two tests check name formatting and status texts
 * without a disk.
 */
#include "GameSystem/Input/PCDisk.h"
#include "GameSystem/Input/StorageDeviceManager.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::vector<uint8_t> StorageTestRead(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty vector, so the tests compare sizes or
    // contents.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

class StorageDeviceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Display names contain a time of day, which depends on the time zone; tzset makes the C
        // library take up the new TZ value.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void SetUp() override
    {
        // Has to come before the disk is made, or the disk would not find this manager to register
        // with.
        Input::CStorageDeviceManager::SetInstance(&manager);
        disk = std::make_unique<Input::CPCDisk>();
        saves = std::filesystem::path(disk->GetSaveFolder());
        // Starts each test without a save folder, so the first write has to create it and no
        // earlier file can match a search.
        std::filesystem::remove_all(saves);
    }
    void TearDown() override
    {
        // The disk goes first, while its manager is still installed; the pointer is then cleared
        // because the manager dies with the fixture.
        disk.reset();
        Input::CStorageDeviceManager::SetInstance(nullptr);
    }
    // Header and data go into one file, back to back. Without data, the file holds the header
    // alone.
    int Write(const std::string& name, const std::string& header, const std::string& data = {})
    {
        return disk->WriteFile(name, header.data(), header.size(), data.data(), data.size());
    }

    // Constructed with the fixture and so before SetUp makes the disk, which picks its root from
    // the home folder of that moment.
    NTest::CTempHome home;
    NTest::CDiagnostics diagnostics;
    Input::CStorageDeviceManager manager;
    std::unique_ptr<Input::CPCDisk> disk;
    std::filesystem::path saves;
};

TEST_F(StorageDeviceTest, RootIsUnderDocumentsAndMadeOnce)
{
    // The returned root ends in a slash, so the expected path needs one as well.
    const std::string root = (home / "Documents/theTervok") + "/";
    EXPECT_EQ(disk->GetRootFolder(), root);
    EXPECT_TRUE(std::filesystem::is_directory(root));

    // The disk keeps the root it made; writing makes the folders again.
    std::filesystem::remove_all(root);
    EXPECT_EQ(disk->GetRootFolder(), root);
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_EQ(Write("Settings", "abc"), 0);
    EXPECT_EQ(StorageTestRead(saves / "Settings").size(), 3u);

    // Each disk takes the user's folders as they are when it is made.
    NTest::CTempHome other;
    Input::CPCDisk second;
    EXPECT_EQ(second.GetRootFolder(), (other / "Documents/theTervok") + "/");
    EXPECT_TRUE(std::filesystem::is_directory(second.GetRootFolder()));
    EXPECT_EQ(disk->GetRootFolder(), root);
}

TEST_F(StorageDeviceTest, DevicesRegisterInOrderForTheirLifetime)
{
    ASSERT_EQ(manager.GetDevices().size(), 1u);
    {
        // Registers in its constructor and leaves in its destructor, so the braces set how long
        // the list has two entries.
        Input::CPCDisk second;
        ASSERT_EQ(manager.GetDevices().size(), 2u);
        EXPECT_EQ(manager.GetDevice(0), disk.get());
        EXPECT_EQ(manager.GetDevice(1), &second);
    }
    EXPECT_EQ(manager.GetDevices().size(), 1u);
    // An index past the end gives null.
    EXPECT_EQ(manager.GetDevice(1), nullptr);

    EXPECT_FALSE(disk->IsMounted());
    EXPECT_TRUE(disk->Mount());
    EXPECT_TRUE(disk->IsMounted());
    disk->Unmount();
    EXPECT_FALSE(disk->IsMounted());
    // Taking the flag also clears it: the second call returns false though nothing happened in
    // between.
    EXPECT_TRUE(disk->TakeChangedFlag());
    EXPECT_FALSE(disk->TakeChangedFlag());
    EXPECT_EQ(disk->GetRequiredSpace(), 2269184u);
}

TEST_F(StorageDeviceTest, WritesNeverShortenAFile)
{
    EXPECT_EQ(Write("theTervokSave01.sav", std::string(40, 'a')), 0);
    // The 8 + 12 = 20 new bytes replace the first 20 of 40, and the remaining 20 keep their old
    // content. Readers therefore cannot take the file size as the length of the last write.
    EXPECT_EQ(Write("theTervokSave01.sav", std::string(8, 'b'), std::string(12, 'c')), 0);
    const std::vector<uint8_t> bytes = StorageTestRead(saves / "theTervokSave01.sav");
    ASSERT_EQ(bytes.size(), 40u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              std::string(8, 'b') + std::string(12, 'c') + std::string(20, 'a'));

    EXPECT_EQ(Write("theTervokSave02.sav", "header"), 0);
    EXPECT_EQ(StorageTestRead(saves / "theTervokSave02.sav").size(), 6u);
    // No temporary file stays behind.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(saves), std::filesystem::directory_iterator()), 2);
}

TEST_F(StorageDeviceTest, FailedWriteKeepsTheOldSave)
{
    ASSERT_EQ(Write("theTervokSave04.sav", "old save"), 0);
    // The temporary file cannot be made where a folder stands.
    std::filesystem::create_directory(saves / ".theTervokSave04.sav.tmp");
    // The nine new bytes would have covered all eight old ones; the write gives up at the
    // temporary file, before the real save is touched.
    EXPECT_EQ(Write("theTervokSave04.sav", "new save!"), 1);
    const std::vector<uint8_t> bytes = StorageTestRead(saves / "theTervokSave04.sav");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old save");
    EXPECT_FALSE(diagnostics.Lines().empty());
}

TEST_F(StorageDeviceTest, ReadFile)
{
    char buffer[16];
    // Starts at a wrong value to show that a failed read still sets the count to 0.
    size_t got = 99;
    // Not there yet: "not found", so that a first run is no failure.
    EXPECT_EQ(disk->ReadFile("theTervokSave05.sav", buffer, sizeof(buffer), &got), 8);
    EXPECT_EQ(got, 0u);

    ASSERT_EQ(Write("theTervokSave05.sav", "0123456789"), 0);
    // The filler shows how far a read writes: when 4 bytes are asked for, the fifth has to stay
    // 'x'.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(disk->ReadFile("theTervokSave05.sav", buffer, 4, &got), 0);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, 5), "0123x");
    // A short file: what it holds, then zeros.
    EXPECT_EQ(disk->ReadFile("theTervokSave05.sav", buffer, sizeof(buffer), &got), 0);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    // Of the 16 bytes asked for, the file has 10. The rest of the buffer is zeroed over the
    // filler, but the count stays at 10.
    EXPECT_EQ(buffer[15], 0);
}

TEST_F(StorageDeviceTest, NamesOutsideTheSaveFolderAreRefused)
{
    char buffer[4];
    // Parent paths, subfolders, backslashes, ".." and the empty name are all refused, for writing,
    // reading and deleting alike. A read gives 1 here, not the 8 of a missing file.
    for (const char* name : {"../escape.sav", "a/b.sav", "..\\x.sav", "..", ""})
    {
        EXPECT_EQ(Write(name, "data"), 1) << name;
        EXPECT_EQ(disk->ReadFile(name, buffer, sizeof(buffer)), 1) << name;
        EXPECT_EQ(disk->DeleteFile(name), 1) << name;
    }
    // This is where "../escape.sav" would have landed.
    EXPECT_FALSE(std::filesystem::exists(saves.parent_path() / "escape.sav"));
}

TEST_F(StorageDeviceTest, DeleteFile)
{
    // Deleting a missing file is a plain failure with a logged message, unlike reading one.
    EXPECT_EQ(disk->DeleteFile("theTervokSave06.sav"), 1);
    EXPECT_NE(diagnostics.Text().find("strerror says open failed: "), std::string::npos);
    ASSERT_EQ(Write("theTervokSave06.sav", "x"), 0);
    EXPECT_EQ(disk->DeleteFile("theTervokSave06.sav"), 0);
    EXPECT_FALSE(std::filesystem::exists(saves / "theTervokSave06.sav"));
}

TEST_F(StorageDeviceTest, FindListsMatchingFiles)
{
    std::string name;
    uint64_t size = 0;
    // The save folder does not exist yet; a search then simply finds nothing.
    EXPECT_EQ(disk->FindFirst("*.sav", name, size), 1);
    EXPECT_EQ(disk->FindNext(name, size), 1);
    EXPECT_FALSE(disk->TakeChangedFlag()); // listing clears it

    // Written out of order on purpose: the search has to return 00, 03 and 07 sorted by name, and
    // leave out "Settings", which does not fit the pattern.
    ASSERT_EQ(Write("theTervokSave03.sav", "abc"), 0);
    ASSERT_EQ(Write("theTervokSave00.sav", "abcdef"), 0);
    ASSERT_EQ(Write("Settings", "s"), 0);
    ASSERT_EQ(Write("theTervokSave07.sav", "x"), 0);
    EXPECT_EQ(disk->FindFirst("theTervokSave0?.sav", name, size), 0);
    EXPECT_EQ(name, "theTervokSave00.sav");
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(disk->FindNext(name, size), 0);
    EXPECT_EQ(name, "theTervokSave03.sav");
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(disk->FindNext(name, size), 0);
    EXPECT_EQ(disk->FindNext(name, size), 1);
    disk->FindClose();
    EXPECT_EQ(disk->FindNext(name, size), 1);
    // A search without a match leaves nothing for FindNext, not even entries of the earlier
    // search.
    EXPECT_EQ(disk->FindFirst("nothing*", name, size), 1);
    EXPECT_EQ(disk->FindNext(name, size), 1);
}

TEST_F(StorageDeviceTest, ListFilesGivesDisplayNames)
{
    ASSERT_EQ(Write("theTervokSave00.sav", "a"), 0);
    ASSERT_EQ(Write("theTervokSave03.sav", "b"), 0);
    std::filesystem::last_write_time(saves / "theTervokSave03.sav",
                                     std::filesystem::file_time_type::clock::now());
    Input::IStorageDevice::SaveNameList list;
    // The start of a file name is enough here, with no wildcard or extension; the save with number
    // 00 is not listed.
    disk->ListFiles("theTervokSave03", list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, "theTervokSave03.sav");
    EXPECT_NE(list[0].second.find(" User save #3"), std::string::npos);
    // The time is the current one and cannot be compared as text, but the date part has a fixed
    // width, so the total length can.
    EXPECT_EQ(list[0].second.size(), std::string("2024-01-01 00:00 User save #3").size());
}

TEST(StorageDeviceManager, FormatSaveName)
{
    // Set again here because this test does not use the fixture and may run alone.
    setenv("TZ", "UTC", 1);
    tzset();
    struct SCase
    {
        const char* file;
        int64_t time;
        const char* display;
    };
    // The number comes from the file name without its leading zero, so 03 shows as #3. Number 0 is
    // the automatic save, and a name without digits, such as "x", is treated the same. Time
    // 1700000000 is 22:13:20 UTC; the seconds are dropped.
    const SCase cases[] = {
        {"theTervokSave00.sav", 0, "1970-01-01 00:00 Automatic save"},
        {"theTervokSave03.sav", 1700000000, "2023-11-14 22:13 User save #3"},
        {"theTervokSave11.sav", 1700000000, "2023-11-14 22:13 User save #11"},
        {"x", 0, "1970-01-01 00:00 Automatic save"},
    };
    for (const SCase& c : cases)
    {
        const auto names = Input::CStorageDeviceManager::FormatSaveName(c.file, c.time);
        EXPECT_EQ(names.first, c.file);
        EXPECT_EQ(names.second, c.display);
    }
}

TEST(StorageDeviceManager, StatusTextIds)
{
    struct SCase
    {
        int code;
        const char* id;
    };
    // Different codes can share a text, even 0 and 1, so the id cannot be used to tell success
    // from failure. Unknown codes such as 2 and -1 get a fixed sentence and not null.
    const SCase cases[] = {
        {0, "pc_loadsave_15_a"},
        {1, "pc_loadsave_15_a"},
        {2, "The GetText function has been called with a unknown state"},
        {8, "pc_loadsave_9_a"},
        {24, "pc_loadsave_9_a"},
        {14, "pc_loadsave_10_a"},
        {20, "Harddrive"},
        {25, "pc_loadsave_11_a"},
        {-1, "The GetText function has been called with a unknown state"},
    };
    for (const SCase& c : cases)
        EXPECT_STREQ(Input::CPCDisk::GetStatusTextId(c.code), c.id) << c.code;
}
