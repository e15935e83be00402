/*
 * Checks CFile's read results and positions, and which failed opens keep the file already open.
 */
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
    // The lock is global, so it is cleared even when a test stops halfway with it set.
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
    // Four bytes before the end of ten is position 6.
    EXPECT_EQ(file.Tell(), 6);
    char buffer[8] = {};
    size_t read = 0;
    EXPECT_EQ(file.Read(buffer, 1, 4, &read), READ_OK);
    // The read stopped exactly at position 10; the end is reported only when a further read finds
    // nothing.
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
    // Passing false as the third argument ignores the lock, and the writer below opens despite it.
    EXPECT_TRUE(unlocked.Open(path, 0, false));
    CFile writer;
    EXPECT_TRUE(writer.Open(m_folder / "new.txt", 1));

    g_syncLoadLock = false;
    // A missing file, unlike an empty path or the lock, costs the file that was open.
    EXPECT_FALSE(file.Open(m_folder / "missing.txt"));
    EXPECT_FALSE(file.IsOpen());
}
