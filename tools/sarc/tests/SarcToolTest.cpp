/*
 * Checks the SARC tool at two levels: the NSarcTool functions called directly, and the built
 * program run through a shell for its exit status and output. The files live in a temporary folder
 * made anew for each test. Good archives come from PackFolder, while the damaged ones are made
 * with CSarcWriter or by cutting its result.
 */
#include "SarcTool.h"

#include "GameSystem/Resources/SarcFile.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace
{
using CSarcToolFolder = NTest::CTempFolder;

// Returns the tool's exit status, or -1 if it could not be started or did not exit normally.
// Messages on stderr are dropped.
int RunSarcTool(const std::string& arguments, std::string* output = nullptr)
{
    const std::string command = std::string(SARC_TOOL_PATH) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[256];
    size_t got = 0;
    // The pipe is read to its end even when no output is wanted, so the tool can finish writing
    // before pclose waits for it.
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        if (output)
            output->append(buffer, got);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(SarcTool, PackedFolderListsAndExtractsByteExact)
{
    CSarcToolFolder root;
    // More than the 65536 bytes InflateFile takes per step, so inflating needs several rounds.
    const std::string deer(70000, 'd');
    root.Write("src/models/deer.rbm", deer);
    root.Write("src/b.dds", "texture");
    root.Write("src/empty.txt", "");
    // Offsets count inflated bytes, so stored and compressed archives must give the same listing.
    for (int level : {0, 9})
    {
        std::string error;
        ASSERT_TRUE(NSarcTool::PackFolder(root / "src", root / "setz", level, error)) << error;
        // The names take 5 + 9 + 15 = 29 bytes, so 16 + 36 + 29 = 81. The 7 bytes of b.dds move
        // the next entry to 88, and the empty file adds nothing, so two entries share that offset.
        std::ostringstream listing;
        ASSERT_TRUE(NSarcTool::ListFile(root / "setz", listing, error)) << error;
        // Header 16, table 3 records of 12 + name bytes: data starts at 81.
        EXPECT_EQ(listing.str(), "81 7 b.dds\n88 0 empty.txt\n88 70000 models\\deer.rbm\n");

        ASSERT_TRUE(NSarcTool::ExtractEntry(root / "setz", "models\\deer.rbm", root / "out.rbm", error))
            << error;
        EXPECT_EQ(root.Read("out.rbm"), deer);
        ASSERT_TRUE(NSarcTool::ExtractEntry(root / "setz", "b.dds", root / "out.dds", error)) << error;
        EXPECT_EQ(root.Read("out.dds"), "texture");
    }
}

TEST(SarcTool, BadInputIsRefusedWithAReason)
{
    CSarcToolFolder root;
    std::string bad;
    // A table whose one entry (64 bytes in, 16 long) lies past the data.
    static const char kPastEnd[] = "\4\0\0\0SARC\0\0\0\0\x11\0\0\0\5\0\0\0a.dds\x40\0\0\0\x10\0\0\0";
    // The length is passed because the literal holds zero bytes; the - 1 drops the terminator. The
    // entry would end at 64 + 16 = 80.
    CSarcWriter::Deflate(std::string(kPastEnd, sizeof kPastEnd - 1), 6, bad, bad);
    root.Write("pastendz", bad);
    root.Write("notzlibz", "plain text");
    std::string notSarc;
    // A complete zlib stream, so it passes the inflating step and fails only at the table.
    CSarcWriter::Deflate(std::string(50, 'x'), 6, notSarc, notSarc);
    root.Write("notsarcz", notSarc);
    std::string packed;
    {
        CSarcWriter writer;
        std::string error;
        writer.Add("a.dds", std::string(5000, 'a'), error);
        writer.BuildCompressed(packed, 9, error);
    }
    // A zlib stream ends in a 4-byte checksum, so cutting 6 bytes removes that and a little of the
    // data.
    root.Write("truncatedz", packed.substr(0, packed.size() - 6));

    // Each file is paired with part of its message, so a refusal for another reason fails the
    // test.
    const struct
    {
        const char* file;
        const char* reason;
    } cases[] = {
        {"missingz", "cannot open"},
        {"notzlibz", "not one complete zlib stream"},
        {"truncatedz", "not one complete zlib stream"},
        {"notsarcz", "no readable SARC table"},
        {"pastendz", "runs past the end"},
    };
    for (const auto& c : cases)
    {
        std::ostringstream listing;
        std::string error;
        EXPECT_FALSE(NSarcTool::ListFile(root / c.file, listing, error)) << c.file;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
        // Nothing may be listed before the whole table has been checked.
        EXPECT_TRUE(listing.str().empty()) << c.file;
    }

    std::string error;
    EXPECT_FALSE(NSarcTool::PackFolder(root / "nofolder", root / "outz", 9, error));
    root.Write("src/a.dds", "a");
    ASSERT_TRUE(NSarcTool::PackFolder(root / "src", root / "outz", 9, error));
    EXPECT_FALSE(NSarcTool::ExtractEntry(root / "outz", "b.dds", root / "b.dds", error));
    EXPECT_NE(error.find("no entry b.dds"), std::string::npos);
}

TEST(SarcTool, CommandLine)
{
    CSarcToolFolder root;
    root.Write("src/x.dds", "x");
    EXPECT_EQ(RunSarcTool(""), 2);
    // A level has one digit, so this is a usage error, not a failed pack.
    EXPECT_EQ(RunSarcTool("pack " + (root / "src") + " " + (root / "outz") + " --level 10"), 2);
    EXPECT_EQ(RunSarcTool("pack " + (root / "src") + " " + (root / "outz") + " --level 0"), 0);
    std::string listing;
    EXPECT_EQ(RunSarcTool("list " + (root / "outz"), &listing), 0);
    // One entry with a 5-byte name: 16 + 12 + 5 = 33.
    EXPECT_EQ(listing, "33 1 x.dds\n");
    // A single raw byte is no complete zlib stream, so the operation itself fails.
    EXPECT_EQ(RunSarcTool("list " + (root / "src/x.dds")), 1);
}
