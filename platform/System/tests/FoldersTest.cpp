/*
 * Checks where user folders are placed and how a named mutex passes between owners. The fixture
 * redirects the environment variables that both depend on to a temporary folder, so the real home
 * folder is not touched.
 */
#include "platform/System/Folders.h"
#include "platform/System/NamedMutex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
// Points $HOME and the XDG folders at a fresh temporary folder.
class UserFoldersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and test name keep test programs running side by side out of each other's
        // folders.
        m_root = std::filesystem::temp_directory_path() /
                 ("tervok-folders-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_root);
        setenv("HOME", m_root.c_str(), 1);
        // Cleared so that the defaults under $HOME apply, whatever the surrounding session has
        // set.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        setenv("XDG_RUNTIME_DIR", m_root.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::filesystem::path m_root;
};

TEST_F(UserFoldersTest, FoldersMapUnderHome)
{
    const std::string home = m_root.string();
    struct SCase
    {
        NPlatform::EUserFolder folder;
        std::string expected;
    };
    const SCase cases[] = {
        {NPlatform::EUserFolder::AppData, home + "/.config"},
        {NPlatform::EUserFolder::LocalAppData, home + "/.local/share"},
        {NPlatform::EUserFolder::Documents, home + "/Documents"},
        {NPlatform::EUserFolder::Pictures, home + "/Pictures"},
    };
    // Asks twice: without the create flag the path is reported but not made, with it the folder
    // exists afterwards.
    for (const SCase& c : cases)
    {
        std::string path;
        ASSERT_TRUE(NPlatform::GetUserFolder(c.folder, path, false));
        EXPECT_EQ(path, c.expected);
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_TRUE(NPlatform::GetUserFolder(c.folder, path, true));
        EXPECT_TRUE(std::filesystem::is_directory(path));
    }
}

TEST_F(UserFoldersTest, XdgVariablesWinAndMissingHomeFails)
{
    setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    std::string path;
    ASSERT_TRUE(NPlatform::GetUserFolder(NPlatform::EUserFolder::AppData, path, false));
    EXPECT_EQ(path, (m_root / "config").string());

    unsetenv("HOME");
    // A marker value, to show that a failed lookup leaves the output string alone.
    path = "untouched";
    EXPECT_FALSE(NPlatform::GetUserFolder(NPlatform::EUserFolder::Documents, path, false));
    EXPECT_EQ(path, "untouched");
}

// Two objects in one process compete for the name, so ownership belongs to the object and not to
// the process.
TEST_F(UserFoldersTest, NamedMutexHasOneOwnerAtATime)
{
    NPlatform::CNamedMutex first;
    ASSERT_TRUE(first.Create("Local\\TERVOK-test", true));
    EXPECT_TRUE(first.IsOwned());
    EXPECT_FALSE(first.AlreadyExists());
    // The backslash cannot stay in a file name and becomes an underscore; the file lies in
    // XDG_RUNTIME_DIR.
    EXPECT_EQ(NPlatform::CNamedMutex::LockFilePath("Local\\TERVOK-test"),
              (m_root / "Local_TERVOK-test.lock").string());

    NPlatform::CNamedMutex second;
    // Create succeeds even though the mutex is taken; AlreadyExists and IsOwned tell the caller
    // how it went.
    ASSERT_TRUE(second.Create("Local\\TERVOK-test", true));
    EXPECT_TRUE(second.AlreadyExists());
    EXPECT_FALSE(second.IsOwned());

    first.Close();
    // Closing the first object frees the name, so this wait ends with ownership.
    EXPECT_TRUE(second.Wait());
    EXPECT_TRUE(second.IsOwned());
}
} // namespace
