/*
 * Runs both dump functions on sample data in a temporary folder and searches the text they return.
 * The first test starts the AI system on written settings and checks factory entries, then the
 * order of the senses. The second dumps a sample team file, cuts the text into one section per
 * agent type, and ends with the failures. Most checks look for substrings, so extra entries in a
 * listing do not break them.
 */
#include "AIDump.h"
#include "SampleAI.h"

#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

namespace NAIDumpTest
{
class AIDump : public ::testing::Test
{
protected:
    NTest::CTempFolder folder;
};
} // namespace NAIDumpTest
using namespace NAIDumpTest;

TEST_F(AIDump, PrintsTheCodedKeysWithTheirTypesAndDefaults)
{
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleAISettings(folder.Path(), error)) << error;
    std::string out;
    ASSERT_TRUE(NAIDump::DumpFactory(folder.Path(), out)) << out;
    // The entry for CContentGoalFactory stops after the space, so it matches whatever class id
    // follows the key.
    for (const char* line :
         {"Combat_State CCodedWorldStateKeyFactory int 0\n",
          "Area_Threatened CCodedWorldStateKeyFactory bool true\n",
          "TargetOnRoof CCodedWorldStateKeyFactory bool false\n",
          "Strolling CCodedWorldStateKeyFactory bool false\n", "CContentGoalFactory ",
          "UseFeeder CAISmartObjectActionPrototype\n", "CAIPathfindingOnFootSteering CAISteeringPrototype\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    // The seven animal senses, in the order the AI start-up registers them.
    size_t at = 0;
    for (const char* line :
         {"CHungerSense CHungerSensePrototype\n", "CCorpseSense CCorpseSensePrototype\n",
          "CThreatenedSense CThreatenedSensePrototype\n", "CTiredSense CTiredSensePrototype\n",
          "CGoToLeaderSense CGoToLeaderSensePrototype\n", "CSplineSense CSplineSensePrototype\n",
          "CRespondToCallSense CRespondToCallSensePrototype\n"})
    {
        // Each search starts behind the previous hit, so a sense listed before its predecessor is
        // not found and the test stops.
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << out;
        at = found + 1;
    }
}

TEST_F(AIDump, PrintsTheTeamFileTypesAndRefusesDamage)
{
    const std::string bytes = NSampleData::SampleAnimalTeamFile();
    ASSERT_FALSE(bytes.empty());
    std::string out;
    ASSERT_TRUE(NAIDump::DumpTeamFile(folder.Write("animal.aiteam", bytes), out)) << out;
    for (const char* line :
         {"type deer\n", "    CustomAgentData\n", "AgentTypeIndex: int 1\n", "    eat (CAction_AnimalEat)\n",
          "    hunger (CHungerSense)\n", "    walk_spline (CAction_AnimalFollowSpline)\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    // Three types; the corpse sense and the corpse meal are the coyote's, so
    // a grouped deer's hunger is its hunger sense's alone.
    const auto section = [&out](const std::string& type) {
        // The line break in the pattern keeps a name from matching a longer one that starts with
        // it.
        const size_t from = out.find("type " + type + "\n");
        if (from == std::string::npos)
            return std::string();
        // Starting at from + 1 skips the section's own heading. For the last type find returns
        // npos, and substr cuts the oversized length at the end of the text.
        return out.substr(from, out.find("type ", from + 1) - from);
    };
    EXPECT_NE(section("pheasant"), "");
    // A missing section would pass this too, but the "type deer" line was already found above.
    EXPECT_EQ(section("deer").find("CCorpseSense"), std::string::npos) << section("deer");
    EXPECT_EQ(section("deer").find("CAction_AnimalEatCorpse"), std::string::npos);
    const std::string coyote = section("coyote");
    for (const char* line : {"AgentTypeIndex: int 3\n", "    corpse (CCorpseSense)\n",
                             "    eat_corpse (CAction_AnimalEatCorpse)\n", "    angry (CAction_AnimalAngry)\n"})
        EXPECT_NE(coyote.find(line), std::string::npos) << line << coyote;

    // Half the bytes still make a file that opens, so the reason must be the damage. DumpTeamFile
    // clears out first, so the earlier listing cannot satisfy the next check.
    EXPECT_FALSE(NAIDump::DumpTeamFile(folder.Write("cut.aiteam", bytes.substr(0, bytes.size() / 2)), out));
    EXPECT_NE(out.find("damaged team file"), std::string::npos);
    EXPECT_FALSE(NAIDump::DumpFactory(folder / "nowhere", out));
}
