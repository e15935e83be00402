/*
 * Checks how the expedition part of a service reply becomes game data. Each test feeds JSON text
 * through a session's stores, reads an SQuilmExpedition from them and, for the start values,
 * converts that once more with MakeExpeditionStart.
 */
#include "Online/QuilmGameData.h"
#include "Online/QuilmSession.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>

namespace
{
// The session ends with this function; the expedition is returned by value and used after it.
SQuilmExpedition ExpeditionFrom(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << errors;
    CQuilmSession session;
    session.FillStores(value);
    return NQuilmGameData::ReadExpedition(session);
}
} // namespace

TEST(QuilmGameDataTest, TheExpeditionStartConvertsTheServiceUnits)
{
    const SQuilmExpedition expedition = ExpeditionFrom(R"({"expedition": {"expedition_id": 9, "lodge": 305,
        "x": -12, "y": 40, "z": 7, "dir_x": 0, "dir_y": 0, "dir_z": -1000, "start_time": 480, "end_time": 960,
        "weather": 4, "mode": 0}})");
    EXPECT_EQ(expedition.expeditionId, 9);
    EXPECT_EQ(expedition.endTime, 960);
    const SQuilmExpeditionStart start = NQuilmGameData::MakeExpeditionStart(expedition);
    EXPECT_EQ(start.position, CVector3f(-12.0f, 40.0f, 7.0f));
    // Directions arrive in thousandths, so -1000 becomes -1.0, while the position is taken over
    // unscaled.
    EXPECT_EQ(start.direction, CVector3f(0.0f, 0.0f, -1.0f));
    EXPECT_FLOAT_EQ(start.startTime, 480.0f);
    EXPECT_FLOAT_EQ(start.weather, 4.0f);
    // The reserve is the hundreds part of the lodge number: 305 gives 3.
    EXPECT_EQ(start.reserve, 3);
    EXPECT_EQ(start.mode, SQuilmExpedition::MODE_NORMAL);
}

// Only a scenario expedition has a tutorial and scenario files; missing or
// mistyped members read as 0.
TEST(QuilmGameDataTest, ScenarioEntriesBelongToScenarioExpeditionsOnly)
{
    // Closes only its own array; each use below adds the mode in front and the two closing braces
    // behind.
    const char* data = R"("tutorial": 2, "tutorial_data": [
        {"crc32": 4000000000, "id": "first", "url": "https://host/first.scn", "x": 10, "y": 2, "z": -30},
        {"crc32": -5, "id": 7, "x": 1.5}])";
    const SQuilmExpedition normal = ExpeditionFrom(std::string(R"({"expedition": {"mode": 0, )") + data + "}}");
    // The tutorial member is present but ignored in mode 0, and -1 stands for no tutorial.
    EXPECT_EQ(normal.tutorial, -1);
    EXPECT_TRUE(normal.scenarios.empty());

    const SQuilmExpedition scenario = ExpeditionFrom(std::string(R"({"expedition": {"mode": 1, )") + data + "}}");
    EXPECT_EQ(scenario.tutorial, 2);
    ASSERT_EQ(scenario.scenarios.size(), 2u);
    // 4000000000 does not fit a signed 32-bit integer, so the checksum must be read as unsigned.
    EXPECT_EQ(scenario.scenarios[0].checksum, 4000000000u);
    EXPECT_EQ(scenario.scenarios[0].id, "first");
    EXPECT_EQ(scenario.scenarios[0].url, "https://host/first.scn");
    EXPECT_EQ(scenario.scenarios[0].z, -30);
    // The second entry is kept despite its bad members: the negative checksum and the fractional x
    // read as 0, the numeric id as empty text.
    EXPECT_EQ(scenario.scenarios[1].checksum, 0u);
    EXPECT_EQ(scenario.scenarios[1].id, "");
    EXPECT_EQ(scenario.scenarios[1].x, 0);

    // A reply without an expedition yields defaults that still convert, with reserve 0.
    const SQuilmExpedition none = ExpeditionFrom(R"({"global": {}})");
    EXPECT_EQ(none.mode, SQuilmExpedition::MODE_NORMAL);
    EXPECT_EQ(none.tutorial, -1);
    EXPECT_EQ(NQuilmGameData::MakeExpeditionStart(none).reserve, 0);
}
