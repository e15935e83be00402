/*
 * Checks which folder GetRuntimeFolder picks when XDG_RUNTIME_DIR is unset. Each test runs in its
 * own directory tree, with TMPDIR and HOME pointed into it, so the real folders of the user stay
 * out of play.
 */
#include "platform/System/Folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Lock files without $XDG_RUNTIME_DIR: a private folder in a temporary folder
// of the test's own.
class RuntimeFolderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before TMPDIR is changed below, because temp_directory_path reads that
        // variable. Process id and test name keep parallel runs apart.
        m_root = std::filesystem::temp_directory_path() /
                 ("tervok-runtime-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_root / "tmp");
        std::filesystem::create_directories(m_root / "home");
        if (const char* tmp = std::getenv("TMPDIR"))
            m_savedTmp = tmp;
        setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
        setenv("HOME", (m_root / "home").c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CACHE_HOME");
        m_private = m_root / "tmp" / ("tervok-" + std::to_string(::getuid()));
    }
    void TearDown() override
    {
        if (m_savedTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", m_savedTmp.c_str(), 1);
        std::filesystem::remove_all(m_root);
    }

    std::filesystem::path m_root;
    std::filesystem::path m_private;
    std::string m_savedTmp;
};

TEST_F(RuntimeFolderTest, PrivateFolderInTheTemporaryFolder)
{
    EXPECT_EQ(NPlatform::GetRuntimeFolder(), m_private.string());
    struct stat status = {};
    // lstat does not follow links, so a link in this place could not pass for the folder.
    ASSERT_EQ(::lstat(m_private.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// The chmod after mkdir is needed because the umask cuts the mode given to mkdir.
TEST_F(RuntimeFolderTest, FolderOpenToOthersIsNotUsed)
{
    // Open to others, or a link planted in its place: the cache folder serves.
    const std::string cache = (m_root / "home" / ".cache").string();
    ::mkdir(m_private.c_str(), 0777);
    ::chmod(m_private.c_str(), 0777);
    EXPECT_EQ(NPlatform::GetRuntimeFolder(), cache);
    std::filesystem::remove(m_private);
    std::filesystem::create_directory_symlink(m_root / "home", m_private);
    EXPECT_EQ(NPlatform::GetRuntimeFolder(), cache);
    // SetUp creates home but not .cache, so the calls above must have made it.
    EXPECT_TRUE(std::filesystem::is_directory(cache));
}
} // namespace
