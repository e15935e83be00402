#include "ScnPack.h"

#include "TestSupport/TempFolder.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace
{
// The program's output and exit code.
int RunTool(const std::string& arguments, std::string& output)
{
    const std::string command = std::string(SCNPACK_TOOL_PATH) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe))
        output += buffer;
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

// The program packs files under their own names and lists them back with
// sizes and checksums; a package cut short is refused with the reason.
TEST(ScnPackTool, WritesAndListsAPackage)
{
    NTest::CTempFolder folder;
    const std::string a = folder.Write("web_hunt_settings.bin", "abc");
    const std::string b = folder.Write("empty.bin", "");
    const std::string package = (folder / "hunt.scn");
    std::string output;
    ASSERT_EQ(RunTool("write " + package + " " + a + " " + b, output), 0) << output;
    output.clear();
    ASSERT_EQ(RunTool("list " + package, output), 0) << output;
    std::string bytes;
    ASSERT_TRUE(NScnPack::ReadFile(package, bytes));
    char crc[32];
    std::snprintf(crc, sizeof(crc), "crc32 %08x\n", NScnPack::Crc32(bytes));
    EXPECT_EQ(output, "web_hunt_settings.bin 3 352441c2\nempty.bin 0 00000000\n" + std::string(crc));

    ASSERT_TRUE(NScnPack::WriteFile(package, bytes.substr(0, bytes.size() - 1)));
    output.clear();
    EXPECT_EQ(RunTool("list " + package, output), 1);
    EXPECT_THAT(output, testing::HasSubstr("cut short"));
}

// The writer refuses what the game would not unpack.
TEST(ScnPackTool, RefusesLongNamesAndOversizeEntries)
{
    std::string package, error;
    EXPECT_TRUE(NScnPack::BuildPackage({{"a", std::string(NScnPack::kMaxEntryBytes, 'x')}}, package, error));
    EXPECT_FALSE(NScnPack::BuildPackage({{"a", std::string(NScnPack::kMaxEntryBytes + 1, 'x')}}, package, error));
    EXPECT_FALSE(NScnPack::BuildPackage({{std::string(256, 'n'), "x"}}, package, error));
}
