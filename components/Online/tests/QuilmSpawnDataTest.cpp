#include "Online/QuilmSpawnData.h"
#include "Online/QuilmSession.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>

namespace
{
void FillFrom(CQuilmSession& session, const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << errors;
    session.FillStores(value);
}
} // namespace

// Without a licence list every type takes full part; past its end a type
// has none.
TEST(QuilmSpawnDataTest, LicencesComeFromTheListOrDefaultToFullPart)
{
    CQuilmSession none;
    EXPECT_EQ(NQuilmSpawnData::LicenseOf(none, 4), 1);
    CQuilmSession session;
    FillFrom(session, R"({"spawn_licenses": [0, 1]})");
    EXPECT_EQ(NQuilmSpawnData::LicenseOf(session, 0), 0);
    EXPECT_EQ(NQuilmSpawnData::LicenseOf(session, 1), 1);
    EXPECT_EQ(NQuilmSpawnData::LicenseOf(session, 2), 2);
}

// Hundredths of the type's element; a type the lists do not reach keeps its
// scales.
TEST(QuilmSpawnDataTest, SenseScalesAreHundredthsOfTheTypesElement)
{
    CQuilmSession session;
    FillFrom(session, R"({"global": {"smell": [100, 150], "hearing": [90, 80], "vision": [110, 50]}})");
    float smell = 1.0f, hearing = 1.0f, vision = 1.0f;
    ASSERT_TRUE(NQuilmSpawnData::GetSenseScales(session, 1, smell, hearing, vision));
    EXPECT_FLOAT_EQ(smell, 1.5f);
    EXPECT_FLOAT_EQ(hearing, 0.8f);
    EXPECT_FLOAT_EQ(vision, 0.5f);
    float kept = 1.0f;
    EXPECT_FALSE(NQuilmSpawnData::GetSenseScales(session, 2, kept, kept, kept));
    EXPECT_FALSE(NQuilmSpawnData::GetSenseScales(session, -1, kept, kept, kept));
    EXPECT_FLOAT_EQ(kept, 1.0f);
}

// The lodge number's hundreds are the reserve; without an expedition the
// reserve stays.
TEST(QuilmSpawnDataTest, TheExpeditionsLodgeGivesTheReserve)
{
    struct SCase
    {
        const char* reply;
        bool answered;
        int32_t reserve;
    };
    const SCase cases[] = {
        {R"({"expedition": {"lodge": 305}})", true, 3},
        {R"({"expedition": {"lodge": 203, "mode": 0}})", true, 2},
        {R"({"expedition": {"lodge": 99}})", true, 0},
        {R"({"expedition": {}})", true, 0},
        {R"({"global": {}})", false, -7},
    };
    for (const SCase& c : cases)
    {
        CQuilmSession session;
        FillFrom(session, c.reply);
        int32_t reserve = -7;
        EXPECT_EQ(NQuilmSpawnData::GetReserveIndex(session, reserve), c.answered) << c.reply;
        EXPECT_EQ(reserve, c.reserve) << c.reply;
    }
}
