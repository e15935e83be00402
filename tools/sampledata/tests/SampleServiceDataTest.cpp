#include "SampleOnline.h"

#include "Online/QuilmSession.h"

#include "TestSupport/TempFolder.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

TEST(SampleServiceDataTest, TheWrittenSessionFillsTheClientsStores)
{
    NTest::CTempFolder temp;
    const std::filesystem::path folder = std::filesystem::path(temp.Path()) / "data";
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleServiceData(folder.string(), error)) << error;

    std::ifstream file(folder / "quilm" / "service.json", std::ios::binary);
    Json::Value data;
    Json::CharReaderBuilder builder;
    ASSERT_TRUE(Json::parseFromStream(builder, file, &data, &error)) << error;
    const Json::Value& session = data["sessions"][0];
    EXPECT_EQ(session["session_id"].asString(), NSampleData::kSampleSessionId);

    CQuilmSession client;
    client.FillStores(session["connect"]);
    EXPECT_EQ(client.GetUserId(), NSampleData::kSampleUserId);
    const CQuilmInventoryItem* example = client.GetInventory().FindByGuid("g1");
    ASSERT_NE(example, nullptr);
    EXPECT_EQ(example->GetSlot(), 3);
    EXPECT_EQ(example->GetCellCount(), 3);
    EXPECT_EQ(example->Cell("foo"), nullptr);
    const CQuilmInventoryItem* rifle = client.GetInventory().FindByGuid("f0000010");
    ASSERT_NE(rifle, nullptr);
    EXPECT_EQ(rifle->Cell("item_id")->AsInt(), NSampleData::kSampleRifleClassId);
    EXPECT_EQ(rifle->Cell("type")->AsInt(), 1);
    EXPECT_EQ(client.GetSpawnLicenses().License(-1), 2);
    EXPECT_EQ(client.GetSpawnLicenses().License(2), 2);
    EXPECT_EQ(client.GetSpawnList().GetEntryCount(), 2);
    EXPECT_EQ(client.GetSkills().WeaponSkill(NSampleData::kSampleRifleClassId), 3);

    // Updates kinds 1, 2, 3, 5 and 6 over the heartbeats, and a notice.
    const Json::Value& lists = session["heartbeat_updates"];
    std::set<int32_t> kinds;
    for (const Json::Value& list : lists)
    {
        Json::Value reply;
        reply["updates"] = list;
        client.FillUpdates(reply);
        for (int32_t i = 0; i < client.GetUpdates().GetCount(); ++i)
            kinds.insert(client.GetUpdates().GetKind(i));
    }
    EXPECT_EQ(kinds, (std::set<int32_t>{1, 2, 3, 5, 6, 100}));
    std::string score;
    int32_t individual = 0;
    bool trophy = false;
    ASSERT_TRUE(client.GetUpdates().GetTrophyScore(0, score, individual, trophy));
    EXPECT_EQ(score, "120");
    EXPECT_EQ(individual, 7);
    EXPECT_TRUE(trophy);
}
