/*
 * Writes real crash reports into a temporary folder and reads them back. The tests cover the
 * opening lines, the backtrace that depends on the report type, and paths that cannot be opened.
 * The fixture gives each test its own folder and undoes its changes afterwards.
 */
#include "platform/Crash/CrashDump.h"
#include "platform/System/Crash.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{
class CrashDumpFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name keep runs side by side out of each other's folders.
        m_root = std::filesystem::temp_directory_path() /
                 ("tervok-dumpfile-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_root);
    }
    void TearDown() override
    {
        // The type is shared by the whole process, so a test that changed it would otherwise
        // affect the next one.
        NPlatform::SetCrashDumpType(NPlatform::kCrashDumpFilterMemory);
        std::filesystem::remove_all(m_root);
    }

    std::string Read(const std::string& name)
    {
        std::ifstream file(m_root / name);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::filesystem::path m_root;
};

TEST_F(CrashDumpFileTest, BacktraceOnlyWithThreadData)
{
    NPlatform::SCrashInfo crash;
    crash.signal = SIGFPE;
    crash.code = 1;
    crash.what = "divide";
    const std::string plain = (m_root / "plain.dmp").string();
    ASSERT_TRUE(NPlatform::WriteCrashDumpFile(plain.c_str(), crash, "Build_version_7"));
    const std::string text = Read("plain.dmp");
    // rfind from position 0 can match at the very start only, so this checks a prefix.
    EXPECT_EQ(
        text.rfind(
            "theTervok crash dump\nversion: Build_version_7\ndump type: 0x8\nsignal: 8 SIGFPE\ncode: 1\n", 0),
        0u)
        << text;
    EXPECT_EQ(text.find("backtrace:"), std::string::npos);

    // The new type replaces the old one, so the report shows 0x100 and not 0x108.
    NPlatform::SetCrashDumpType(NPlatform::kCrashDumpWithProcessThreadData);
    const std::string full = (m_root / "full.dmp").string();
    ASSERT_TRUE(NPlatform::WriteCrashDumpFile(full.c_str(), crash, "Build_version_7"));
    EXPECT_NE(Read("full.dmp").find("dump type: 0x100\nsignal:"), std::string::npos);
    EXPECT_NE(Read("full.dmp").find("backtrace:\n"), std::string::npos);
}

TEST_F(CrashDumpFileTest, UnwritablePlaceFails)
{
    const NPlatform::SCrashInfo crash;
    // open() creates the file but not the folders above it.
    const std::string missing = (m_root / "no/such/folder.dmp").string();
    EXPECT_FALSE(NPlatform::WriteCrashDumpFile(missing.c_str(), crash, "v"));
    EXPECT_FALSE(NPlatform::WriteCrashDumpFile("", crash, "v"));
    EXPECT_FALSE(NPlatform::WriteCrashDumpFile(nullptr, crash, "v"));
}
} // namespace
