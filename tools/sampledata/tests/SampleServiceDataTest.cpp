/*
 * Writes the sample service data to a temporary folder, reads quilm/service.json back and feeds
 * its sessions to a client session, as a check that the written JSON and the client's readers
 * agree. Each test starts the same way: write, parse, pick one of the sessions by position, then
 * pass its connect reply to FillStores, which has to come before the client's stores are read. The
 * first test looks at the stores and the heartbeat updates, the second applies the spawn data to a
 * recording target, and the third compares the offered scenario with the package file on disk.
 */
#include "SampleEquipment.h"
#include "SampleOnline.h"
#include "TerrainTool.h"

#include "Online/QuilmGameData.h"
#include "Online/QuilmSession.h"
#include "Online/QuilmSpawnData.h"

#include "TestSupport/TempFolder.h"

#include <json/reader.h>
#include <zlib.h>

#include <iterator>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

TEST(SampleServiceDataTest, TheWrittenSessionFillsTheClientsStores)
{
    NTest::CTempFolder temp;
    const std::filesystem::path folder = std::filesystem::path(temp.Path()) / "data";
    std::string error;
    // A failed write or parse ends the test here, since each later check reads from the parsed
    // document.
    ASSERT_TRUE(NSampleData::WriteSampleServiceData(folder.string(), error)) << error;

    std::ifstream file(folder / "quilm" / "service.json", std::ios::binary);
    Json::Value data;
    Json::CharReaderBuilder builder;
    ASSERT_TRUE(Json::parseFromStream(builder, file, &data, &error)) << error;
    // A reference into data, so data has to outlive it.
    const Json::Value& session = data["sessions"][0];
    EXPECT_EQ(session["session_id"].asString(), NSampleData::kSampleSessionId);

    CQuilmSession client;
    client.FillStores(session["connect"]);
    EXPECT_EQ(client.GetUserId(), NSampleData::kSampleUserId);
    // The default inventory and a licence the game leaves to the service.
    const CQuilmInventoryTable& items = client.GetInventory();
    // An assertion rather than an expectation: it also proves there is at least one row, which the
    // read of the last row below needs.
    ASSERT_EQ(size_t(items.GetRowCount()), NSampleData::GetSampleInventory().size() + 1);
    // The rows are searched, so the test does not depend on where the rifle and its rounds stand.
    // An id counts only together with its type, 1 for the rifle and 3 for the ammunition.
    bool rifle = false, rounds = false;
    for (int32_t i = 0; i < items.GetRowCount(); ++i)
    {
        const int32_t id = items.ItemAt(i)->Cell("item_id")->AsInt();
        const int32_t type = items.ItemAt(i)->Cell("type")->AsInt();
        rifle = rifle || (id == NSampleData::kSampleRifleClassId && type == 1);
        rounds = rounds || (id == NSampleData::kSampleRifleAmmunitionClassId && type == 3 &&
                            items.ItemAt(i)->Cell("velocity_falloff")->AsInt() == 100);
    }
    EXPECT_TRUE(rifle);
    EXPECT_TRUE(rounds);
    // The row beyond the default inventory is expected at the end, with type 9.
    EXPECT_EQ(items.ItemAt(items.GetRowCount() - 1)->Cell("type")->AsInt(), 9);
    EXPECT_EQ(client.GetSpawnLicenses().License(-1), 2);
    EXPECT_EQ(client.GetSpawnLicenses().License(2), 1) << "the coyotes take part";
    EXPECT_EQ(client.GetSpawnList().GetEntryCount(), 2);
    EXPECT_EQ(client.GetSkills().WeaponSkill(NSampleData::kSampleRifleClassId), 3);

    // Updates kinds 1, 2, 3, 5 and 6 over the heartbeats; the messages (kind
    // 3) bring a friend, a chat row and a notice.
    const Json::Value& lists = session["heartbeat_updates"];
    // A set, because a kind may come in more than one heartbeat. Comparing the whole set also
    // shows that no other kind, such as 4, was sent.
    std::set<int32_t> kinds;
    for (const Json::Value& list : lists)
    {
        // FillUpdates takes a whole reply, so each list is wrapped under "updates" first. The
        // kinds are collected straight after each fill, before the next list is handed over.
        Json::Value reply;
        reply["updates"] = list;
        client.FillUpdates(reply);
        for (int32_t i = 0; i < client.GetUpdates().GetCount(); ++i)
            kinds.insert(client.GetUpdates().GetKind(i));
    }
    EXPECT_EQ(kinds, (std::set<int32_t>{1, 2, 3, 5, 6}));
    // The starting values differ from the expected ones, so the checks pass only if the call wrote
    // all three.
    std::string score;
    int32_t individual = 0;
    bool trophy = false;
    // Asked after the loop, so the score must still be held as number 0 once the last list has
    // been filled in.
    ASSERT_TRUE(client.GetUpdates().GetTrophyScore(0, score, individual, trophy));
    EXPECT_EQ(score, "120");
    EXPECT_EQ(individual, 7);
    EXPECT_TRUE(trophy);
}

namespace
{
// Keeps what the spawn data writes; animal type i answers species i.
class CRecordedPopulations : public IQuilmPopulationTarget
{
public:
    // The value -1 marks an animal or spawn map that has not been set; AddPopulation starts both
    // that way.
    struct SPopulation
    {
        int32_t id = 0;
        int32_t animal = -1;
        int32_t spawnMap = -1;
        std::vector<SQuilmSpawnGroup> groups;
    };
    std::vector<SPopulation> populations;

    int32_t GetAnimalTypeCount() const override { return 3; }
    // Species ids pass through unchanged, so a test can compare a recorded animal index with a
    // species id directly.
    int32_t FindAnimalTypeIndex(int32_t speciesId) const override { return speciesId; }
    int32_t GetPopulationCount() const override { return int32_t(populations.size()); }
    int32_t GetPopulationId(int32_t population) const override { return populations[size_t(population)].id; }
    int32_t GetPopulationAnimal(int32_t population) const override
    {
        return populations[size_t(population)].animal;
    }
    // Returns the index of the new population. The other methods take this index, not the id, and
    // it stays valid because populations are only ever appended.
    int32_t AddPopulation(int32_t id) override
    {
        populations.push_back({id, -1, -1, {}});
        return int32_t(populations.size()) - 1;
    }
    void SetPopulationAnimal(int32_t population, int32_t animalTypeIndex) override
    {
        populations[size_t(population)].animal = animalTypeIndex;
    }
    // Licences are dropped, as no check here reads them.
    void SetPopulationLicense(int32_t, int32_t) override {}
    void SetPopulationSpawnMap(int32_t population, int32_t spawnMapId) override
    {
        populations[size_t(population)].spawnMap = spawnMapId;
    }
    // Replaces the whole list, so groups set earlier are lost and each one starts from its
    // defaults, even when the count stays the same.
    void ResizeGroups(int32_t population, int32_t count) override
    {
        populations[size_t(population)].groups.assign(size_t(count), SQuilmSpawnGroup());
    }
    SQuilmSpawnGroup GetGroup(int32_t population, int32_t group) const override
    {
        return populations[size_t(population)].groups[size_t(group)];
    }
    // The group must lie below the count last given to ResizeGroups; the index is not checked.
    void SetGroup(int32_t population, int32_t group, const SQuilmSpawnGroup& value) override
    {
        populations[size_t(population)].groups[size_t(group)] = value;
    }
};
} // namespace

// The run shoots a deer of the group beside the start: the sample session must
// send the player to reserve 1 and keep that group active, in place and on the
// deer's own density map, once its spawn data replaces the reserve's definitions.
TEST(SampleServiceDataTest, TheSessionsSpawnDataKeepsReserveOnesDeerBesideTheStart)
{
    NTest::CTempFolder temp;
    const std::filesystem::path folder = std::filesystem::path(temp.Path()) / "data";
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleServiceData(folder.string(), error)) << error;
    std::ifstream file(folder / "quilm" / "service.json", std::ios::binary);
    Json::Value data;
    Json::CharReaderBuilder builder;
    ASSERT_TRUE(Json::parseFromStream(builder, file, &data, &error)) << error;
    CQuilmSession client;
    client.FillStores(data["sessions"][0]["connect"]);

    // Starts at a value that is not the expected one, so a call that wrote nothing would fail the
    // comparison.
    int32_t reserve = -1;
    ASSERT_TRUE(NQuilmSpawnData::GetReserveIndex(client, reserve));
    EXPECT_EQ(reserve, 1);
    // A normal expedition on the ground at the origin, from 8:00, in clear
    // weather.
    const SQuilmExpeditionStart start =
        NQuilmGameData::MakeExpeditionStart(NQuilmGameData::ReadExpedition(client));
    EXPECT_EQ(start.mode, SQuilmExpedition::MODE_NORMAL);
    EXPECT_EQ(start.reserve, 1);
    // The height is rounded up to a whole number, which keeps the start at or above the terrain: a
    // height of 12.3 would give 13.
    EXPECT_EQ(start.position, CVector3f(0.0f, std::ceil(NTerrainTool::HeightAt(0.0f, 0.0f)), 0.0f));
    EXPECT_EQ(start.direction, CVector3f(0.0f, 0.0f, 1.0f));
    // Minutes since midnight: 8 * 60 = 480.
    EXPECT_FLOAT_EQ(start.startTime, 480.0f);
    EXPECT_FLOAT_EQ(start.weather, 0.0f);

    // The target starts with no populations, so whatever it holds afterwards came in through
    // AddPopulation.
    CRecordedPopulations target;
    NQuilmSpawnData::ApplySpawnData(client, target, reserve);
    // Keyed by id, so the checks do not rely on the order in which populations were added.
    std::map<int32_t, CRecordedPopulations::SPopulation> byId;
    for (const auto& population : target.populations)
        byId[population.id] = population;
    // Must come before byId[101], which would otherwise insert a default population for a missing
    // id and hide the real cause.
    ASSERT_EQ(byId.count(101), 1u);
    const CRecordedPopulations::SPopulation& near = byId[101];
    EXPECT_EQ(near.animal, 0);
    // The density map carries the same number as the animal, here 0, so a map left at -1 fails.
    EXPECT_EQ(near.spawnMap, near.animal);
    // Guards the access to groups[1] below.
    ASSERT_GE(near.groups.size(), 2u);
    // The first group only adds to the totals; the next stands 80 m east.
    const SQuilmSpawnGroup& beside = near.groups[1];
    EXPECT_TRUE(beside.active);
    EXPECT_EQ(beside.x, 80);
    EXPECT_EQ(beside.z, 0);
    EXPECT_GT(beside.radius, 0);
    // Only the sum matters, so the split between males and females may change freely.
    EXPECT_GE(beside.males + beside.females, 3);
    ASSERT_EQ(byId.count(102), 1u);
    EXPECT_EQ(byId[102].spawnMap, byId[102].animal);
    for (const SQuilmSpawnGroup& group : byId[102].groups)
        EXPECT_TRUE(group.active);
}

// The second session's scenario expedition offers the served package by its
// CRC-32, and the client reads the entry as the scenario manager asks for it.
TEST(SampleServiceDataTest, TheScenarioSessionOffersTheServedPackage)
{
    NTest::CTempFolder temp;
    const std::filesystem::path folder = std::filesystem::path(temp.Path()) / "data";
    std::string error;
    ASSERT_TRUE(NSampleData::WriteSampleServiceData(folder.string(), error)) << error;
    std::ifstream file(folder / "quilm" / "service.json", std::ios::binary);
    Json::Value data;
    Json::CharReaderBuilder builder;
    ASSERT_TRUE(Json::parseFromStream(builder, file, &data, &error)) << error;
    // The scenario session is found by its position, the second in the list; the id check below
    // catches a changed order.
    const Json::Value& session = data["sessions"][1];
    EXPECT_EQ(session["session_id"].asString(), NSampleData::kSampleScenarioSessionId);
    CQuilmSession client;
    client.FillStores(session["connect"]);
    const SQuilmExpedition expedition = NQuilmGameData::ReadExpedition(client);
    EXPECT_EQ(expedition.mode, SQuilmExpedition::MODE_SCENARIO);
    EXPECT_EQ(expedition.tutorial, 0);
    // Stops the test before scenarios[0] is read from an empty list.
    ASSERT_EQ(expedition.scenarios.size(), 1u);
    const SQuilmScenarioEntry& entry = expedition.scenarios[0];
    EXPECT_EQ(entry.id, NSampleData::kSampleScenarioName);
    // The {port} mark is expected to reach the client as written; reading the expedition does not
    // fill it in.
    EXPECT_EQ(entry.url, "https://127.0.0.1:{port}/files/sample_hunt.scn");
    // The same file name as at the end of the URL, read in binary so the checksum covers the exact
    // bytes.
    std::ifstream served(folder / "quilm" / "files" / "sample_hunt.scn", std::ios::binary);
    const std::string package((std::istreambuf_iterator<char>(served)), std::istreambuf_iterator<char>());
    // A file that did not open would read as an empty package, whose CRC-32 is 0, so that case is
    // stopped here.
    ASSERT_FALSE(package.empty());
    EXPECT_EQ(entry.checksum, uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(package.data()), uInt(package.size()))));
}
