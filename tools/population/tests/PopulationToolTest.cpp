/*
 * Tests the population tool from outside, by running the program and checking its exit code and
 * printed text. RunPopulationTool does the running for the tests that need it. The fixture first
 * has the tool write its sample data into a fresh temporary folder, which the dump tests then read
 * back. The antler tests need no data folder, and the land test skips the program and checks the
 * default populations against the terrain height directly.
 */
#include "PopulationTool.h"
#include "PopulationDump.h"
#include "TerrainTool.h"

#include "TestSupport/TempFolder.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <sys/wait.h>

namespace
{
struct SPopulationToolRun
{
    // Stays -1 when the program could not be started or did not end by a normal exit, so it cannot
    // be mistaken for one of the tool's own codes.
    int exitCode = -1;
    std::string output;
};

// The arguments reach the shell as they are, so blanks separate them and a path containing one
// would be split. Error output is dropped and only standard output is compared.
SPopulationToolRun RunPopulationTool(const std::string& arguments)
{
    SPopulationToolRun run;
    const std::string command = std::string(POPULATION_TOOL_PATH) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    // A line longer than the buffer simply arrives in several pieces, which are joined here.
    // Reading to the end before pclose also keeps the tool from blocking on a full pipe.
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
} // namespace

class PopulationToolTest : public testing::Test
{
protected:
    // Runs before every test of the fixture, each with its own folder. If the write fails, the
    // fatal assertion keeps the test body from running on missing data.
    void SetUp() override { ASSERT_EQ(RunPopulationTool("write " + folder.Path()).exitCode, 0); }
    NTest::CTempFolder folder;
};

// Ids follow the quilm ids, not the file order; reserve 1 holds 101 and 102
// with their group totals, the coyote pair of 103 beside 102 and the
// pheasants of 104.
TEST_F(PopulationToolTest, DumpOfReserveOneListsTheTypesByQuilmIdAndItsFourDefinitions)
{
    const SPopulationToolRun run = RunPopulationTool("dump --reserve 1 " + folder.Path());
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.output, testing::ContainsRegex("type deer 1 quilm 0 class 1[^\n]*\n"
                                                   "type pheasant 2 quilm 1 class 2[^\n]*\n"
                                                   "type coyote 3 quilm 2 class 3"));
    // The order is part of the check. The wildcard group lets other lines stand between 101 and
    // 102, but 103 has to follow directly after the last group of 102. Group 0 is matched only as
    // a line, without its counts.
    EXPECT_THAT(run.output,
                testing::ContainsRegex("population 101 deer licence 1 males 3 females 5 groups 2\n"
                                       "  group 0 [^\n]*\n  group 1 males 1 females 2 radius 30 at 80 0\n"
                                       "(.|\n)*population 102 deer licence 1 males 2 females 2 groups 2\n"
                                       "[^\n]*\n  group 1 males 2 females 2 radius 30 at 1000 0\n"
                                       "population 103 coyote licence 1 males 1 females 1 groups 2\n"
                                       "[^\n]*\n  group 1 males 1 females 1 radius 10 at 1040 40\n"));
    EXPECT_THAT(run.output, testing::ContainsRegex("population 104 pheasant licence 1 males 2 females 2 groups 2\n"
                                                   "[^\n]*\n  group 1 males 2 females 2 radius 15 at 160 60\n"));
    EXPECT_THAT(run.output, testing::Not(testing::HasSubstr("population 215")));
}

TEST_F(PopulationToolTest, DumpOfReserveTwoListsOnly215)
{
    const SPopulationToolRun run = RunPopulationTool("dump --reserve 2 " + folder.Path());
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_THAT(run.output,
                testing::HasSubstr("population 215 pheasant licence 1 males 3 females 3 groups 1\n"));
    // The text is a prefix that covers 101 to 104 in one check.
    EXPECT_THAT(run.output, testing::Not(testing::HasSubstr("population 10")));
}

TEST_F(PopulationToolTest, BadArgumentsAndAMissingFolderFail)
{
    // Code 2 stands for arguments the tool does not accept, 1 for a well-formed command whose
    // folder does not exist.
    EXPECT_EQ(RunPopulationTool("dump --reserve x " + folder.Path()).exitCode, 2);
    EXPECT_EQ(RunPopulationTool("dump " + (folder / "none")).exitCode, 1);
    EXPECT_EQ(RunPopulationTool("list").exitCode, 2);
}

// The fixed group places lie on land above the water (200 m).
TEST(PopulationSampleData, FixedGroupPlacesAreOnLand)
{
    for (const NPopulationTool::SPopulationSpec& population : NPopulationTool::DefaultPopulations())
    {
        for (const NPopulationTool::SGroupSpec& group : population.groups)
        {
            // Both coordinates zero mark a group without a fixed place. A group at 80, 0 is still
            // checked, as only one of them is zero.
            if (group.x == 0 && group.z == 0)
                continue;
            // The limit is 5 m above the water level, so a place right at the shore fails as well.
            EXPECT_GT(NTerrainTool::HeightAt(float(group.x), float(group.z)), 205.0f)
                << population.index << " at " << group.x << ", " << group.z;
        }
    }
}

TEST(PopulationAntlerTool, OneSeedPrintsOneTrophyTwiceAndBadOptionsFail)
{
    const SPopulationToolRun run = RunPopulationTool("antler --seed 7 --weight 0.6");
    ASSERT_EQ(run.exitCode, 0);
    const size_t split = run.output.find('\n');
    ASSERT_NE(split, std::string::npos);
    const std::string first = run.output.substr(0, split + 1);
    // The first line is kept with its line break, so the whole output must be that line twice and
    // nothing more. This shows that the same seed repeats its result within one run.
    EXPECT_EQ(run.output, first + first);
    EXPECT_THAT(first, testing::StartsWith("trophy: greatest_span="));
    EXPECT_THAT(first, testing::HasSubstr(" right_circumference="));
    EXPECT_NE(RunPopulationTool("antler --seed 8 --weight 0.6").output, run.output);
    // In turn: a weight of 2, an option without its value, an unknown option and a seed that is
    // not a number.
    for (const char* bad : {"antler --weight 2", "antler --seed", "antler --colour red", "antler --seed x"})
        EXPECT_EQ(RunPopulationTool(bad).exitCode, 2) << bad;
}
