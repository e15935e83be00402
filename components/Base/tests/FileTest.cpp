#include "Base/File.h"

#include "FileTestSupport.h"
#include "platform/System/FileSystem.h"

#include <gtest/gtest.h>

using namespace NLibrary;

namespace
{
std::string BackslashedForTest(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
} // namespace

class SyncLockReset : public ::testing::Test
{
protected:
    void TearDown() override { g_syncLoadLock = false; }
    CTempFolder m_folder;
};

TEST_F(SyncLockReset, PlainFileStatusAndPositions)
{
    m_folder.Write("ten.bin", "0123456789");
    CFile file(m_folder / "ten.bin");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetSize(), 10);
    file.SeekFromEnd(-4);
    EXPECT_EQ(file.Tell(), 6);
    char buffer[8] = {};
    size_t read = 0;
    EXPECT_EQ(file.Read(buffer, 1, 4, &read), READ_OK);
    EXPECT_FALSE(file.IsEof());
    EXPECT_EQ(file.Read(buffer, 1, 4, &read), READ_END);
    EXPECT_EQ(read, 0u);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Read(buffer, 1, 1, &read), READ_ERROR);
    EXPECT_EQ(file.GetName(), "");
}

TEST_F(SyncLockReset, OpenRefusalsLeaveAnOpenFileAlone)
{
    m_folder.Write("a/b.txt", "b");
    const std::string path = m_folder.Path() + "/a/b.txt";
    CFile file(path);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetName(), BackslashedForTest(path));
    EXPECT_FALSE(file.Open(""));
    EXPECT_TRUE(file.IsOpen());

    g_syncLoadLock = true;
    EXPECT_FALSE(file.Open(path));
    EXPECT_TRUE(file.IsOpen());
    CFile unlocked;
    EXPECT_TRUE(unlocked.Open(path, 0, false));
    CFile writer;
    EXPECT_TRUE(writer.Open(m_folder / "new.txt", 1));

    g_syncLoadLock = false;
    EXPECT_FALSE(file.Open(m_folder / "missing.txt"));
    EXPECT_FALSE(file.IsOpen());
}

TEST(FileSystem, DataNamesResolveOnThisFileSystem)
{
    CTempFolder folder;
    folder.Write("Settings/KeyMap_Keyboard.bin", "keys");
    folder.Write("settings2/x.txt", "x");
    const std::string wanted = folder.Path() + "/Settings/KeyMap_Keyboard.bin";
    EXPECT_EQ(NPlatform::ResolvePath(folder.Path() + "\\Settings\\keymap_keyboard.bin"), wanted);
    EXPECT_EQ(NPlatform::ResolvePath(folder.Path() + "/SETTINGS/KEYMAP_KEYBOARD.BIN"), wanted);
    // A new name keeps its own case, in the folder that matched.
    EXPECT_EQ(NPlatform::ResolvePath(folder.Path() + "\\settings\\New.bin"), folder.Path() + "/Settings/New.bin");
    EXPECT_EQ(NPlatform::ResolvePath(folder.Path() + "\\nothing\\Here\\"), folder.Path() + "/nothing/Here/");

    std::vector<NPlatform::SDirectoryEntry> entries;
    folder.Write("b.txt", "bb");
    folder.Write("a.txt", "a");
    ASSERT_TRUE(NPlatform::ListDirectory(folder.Path(), entries));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "Settings");
    EXPECT_TRUE(entries[0].isDirectory);
    EXPECT_EQ(entries[1].name, "a.txt");
    EXPECT_EQ(entries[2].name, "b.txt");
    EXPECT_EQ(entries[2].size, 2u);
    EXPECT_FALSE(NPlatform::ListDirectory(folder / "missing", entries));
}
