/*
 * Runs the built vrhost program through a shell and checks its exit status and its exact or
 * partial output. The tests go through RunHost, which collects the text of both output streams and
 * the status in an SRun. They cover chunk results, error messages, the order of a script's entry
 * functions and the pool's byte count around a run.
 */
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
struct SRun
{
    int m_Status;
    std::string m_Output;
};

// Arguments are single-quoted for the shell; none of them holds a quote.
SRun RunHost(const std::string& arguments)
{
    // Standard error is merged into the pipe, so usage texts and stray messages also appear in the
    // compared output.
    const std::string command = std::string(VRHOST_TOOL_PATH) + " " + arguments + " 2>&1";
    SRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    size_t read = 0;
    while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.m_Output.append(buffer, read);
    const int status = pclose(pipe);
    // A host ended by a signal has no exit code and gives -1, the same as a pipe that could not be
    // opened, so neither can pass for 0 or 1.
    run.m_Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
} // namespace

TEST(VrHostTest, ChunksPrintTheirResultsOrTheError)
{
    const struct
    {
        const char* chunk;
        int status;
        const char* output;
    } cases[] = {
        {"return \"ok\", 5", 0, "ok5\n"},
        {"print(1)", 0, ""},
        {"return io.popen, os.execute, loadlib, package, io.open, os.getenv", 0, "nilnilnilnilnilnil\n"},
        {"return table.getn({1, 2, 3}), type(debug), type(os.clock())", 0, "3tablenumber\n"},
    };
    // Results are printed side by side with no separator, so "ok" and 5 read "ok5". A chunk
    // without results prints no line at all, and print(1) is expected to leave the output empty.
    for (const auto& item : cases)
    {
        const SRun run = RunHost(std::string("-e '") + item.chunk + "'");
        EXPECT_EQ(run.m_Status, item.status) << item.chunk;
        EXPECT_EQ(run.m_Output, item.output) << item.chunk;
    }
}

TEST(VrHostTest, AnErrorPrintsItsMessageAndTraceback)
{
    const SRun run = RunHost("-e 'error(\"x\")'");
    EXPECT_EQ(run.m_Status, 1);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rest of the traceback open.
    EXPECT_EQ(run.m_Output.rfind("LUA error: (command line):1: x\nstack traceback:", 0), 0u) << run.m_Output;
}

TEST(VrHostTest, ScriptEntryFunctionsRunInOrder)
{
    NTest::CTempFolder folder;
    const std::string path = folder.Write("host.lua", "function Initialize() io.write('I') end\n"
                                                      "function Update() io.write('U') end\n"
                                                      "function Terminate() io.write('T\\n') end\n"
                                                      "return 'loaded'\n");
    const SRun run = RunHost(path + " --frames 3");
    EXPECT_EQ(run.m_Status, 0);
    EXPECT_EQ(run.m_Output, "loaded\nIUUUT\n");

    // The script has no Initialize, yet "stop" must appear: a missing entry function must not end
    // the run before Update.
    const std::string broken = folder.Write("broken.lua", "function Update() error('stop') end\n");
    const SRun failed = RunHost(broken + " --frames 2");
    EXPECT_EQ(failed.m_Status, 1);
    EXPECT_NE(failed.m_Output.find("LUA error: "), std::string::npos);
    EXPECT_NE(failed.m_Output.find("stop"), std::string::npos);
}

TEST(VrHostTest, TheStateGivesBackEveryPoolByte)
{
    // The chunk returns nothing, so no result line comes between the two pool lines that sscanf
    // expects back to back.
    const SRun run = RunHost("-e 'local t = {} for i = 1, 1000 do t[i] = tostring(i) end' --memory");
    ASSERT_EQ(run.m_Status, 0) << run.m_Output;
    long before = -1;
    long after = -2;
    ASSERT_EQ(
        std::sscanf(run.m_Output.c_str(), "pool bytes before: %ld\npool bytes after: %ld", &before, &after),
        2)
        << run.m_Output;
    EXPECT_EQ(before, after);
}
