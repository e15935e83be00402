/*
 * Calls MakeCrashDumpPath on a temporary folder and checks the shape of the name, its running
 * number, its process id and the fallback for an unusable folder.
 */
#include "Base/CrashDumpName.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

TEST(CrashDump, NamesCountUpInTheirFolder)
{
    CTempFolder folder;
    const std::string dumps = folder / "Dumps/Crash";
    const std::string first = MakeCrashDumpPath(dumps);
    const std::string second = MakeCrashDumpPath(dumps);
    EXPECT_TRUE(std::filesystem::is_directory(dumps));
    const std::regex shape(R"((.*)\\tervok_tervok_v(\d{8})_t(\d{6})_(\d+)_(\d+)_(\d+)\.dmp)");
    std::smatch a, b;
    ASSERT_TRUE(std::regex_match(first, a, shape)) << first;
    ASSERT_TRUE(std::regex_match(second, b, shape)) << second;
    EXPECT_EQ(a[1].str(), dumps);
    EXPECT_EQ(std::stoi(b[4].str()), std::stoi(a[4].str()) + 1);
    EXPECT_EQ(std::stol(a[5].str()), static_cast<long>(getpid()));

    // A plain file stands where the folder should be, so the path falls back to the current
    // directory.
    folder.Write("file", "not a folder");
    EXPECT_EQ(MakeCrashDumpPath(folder / "file").rfind(".\\tervok_tervok_v", 0), 0u);
}
