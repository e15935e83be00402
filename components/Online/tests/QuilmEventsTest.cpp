/*
 * Checks the event queue of a session without any network: records are added through the AddEvent
 * methods and then compared as JSON, either as exact text against a stored file or member by
 * member. Some calls also change the inventory, which FillStores must have loaded first.
 * CopyEvents and EventsText leave the queue alone, while TakeEvents empties it.
 */
#include "Base/Hash.h"
#include "Online/QuilmEventLists.h"
#include "Online/QuilmJson.h"
#include "Online/QuilmSession.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
std::string ReadGolden(const std::string& name)
{
    // Binary mode keeps line ends as stored, since the comparison is exact. A file that cannot be
    // opened yields empty text, so the comparison fails instead of passing unnoticed.
    std::ifstream file(std::string(ONLINE_TEST_DATA_DIR) + "/golden/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << errors;
    return value;
}

// The second item lacks slot and units on purpose, so that tests can watch those cells being
// created.
Json::Value InventoryReply()
{
    return ParseJson(R"({"inventory": [
        {"slot": 2, "guid": "g1", "units": 5, "item_id": 7},
        {"guid": "g2", "item_id": 8}
    ]})");
}
} // namespace

TEST(QuilmEvents, FixtureQueueWritesItsGoldenText)
{
    CQuilmSession session;
    session.AddEventShot(100, 20, -300, 0, 0, 1000, 1, 2, 11, 12, 13, 5000, 1);
    session.AddEventShot(101, 21, -301, 707, 0, 707, 2, 2, 11, 12, 13, 6000, 2);
    // A null list still queues a record, which is why the count below is five.
    session.AddEventItems(nullptr);
    CQuilmSession::STrophyFeatures features;
    features.leftPoints = 5;
    features.rightPoints = 6;
    features.leftPalmWidth = 120;
    features.greatestSpan = 480;
    session.AddEventTrophy(7, features);
    session.AddEventAnimalHit(100, 20, -300, 1, 2, 3, 7, 0, 150, 22, -250, 11, 12, 13, 4, 0, 5000, 1, true,
                              2);
    EXPECT_EQ(session.GetEventCount(), 5);
    // Compares the whole text, so a change in member order, spacing or number format fails here
    // too.
    EXPECT_EQ(session.EventsText(), ReadGolden("event_queue.json"));
}

TEST(QuilmEvents, RecordsKeepTheirShapesOnTheWire)
{
    CQuilmSession session;
    session.AddEventItems(nullptr);
    session.AddEventTrophy(7, {});
    session.AddEventAnimalHit(0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0);
    // The constructor already holds the first animal and Append adds the second, so the record has
    // two items.
    CQuilmPhotoAnimalList animals(3, 1, 2, 3, true, false, 4);
    animals.Append(4, 5, 6, 7, false, true, 0);
    session.AddEventSnapshot("photo.jpg", 0, 0, 0, 0, 0, 0, 0, 0, 60, &animals);
    CQuilmShotList shots(1, 2, 3, 1, 11, 12, 13, 5000, 0);
    session.AddEventItems(&shots);

    const Json::Value events = session.CopyEvents();
    ASSERT_EQ(events.size(), 5u);
    // A record of code 20 without items has its code only.
    EXPECT_EQ(NQuilm::CompactText(events[0]), "{\"event\":20}\n");
    // getMemberNames returns the names sorted, so this checks which members exist, not their order
    // in the text.
    EXPECT_EQ(events[1].getMemberNames(), (std::vector<std::string>{"event", "features", "individual"}));
    // Features left at their defaults are still written, all eleven of them.
    EXPECT_EQ(events[1]["features"].size(), 11u);
    EXPECT_TRUE(events[2]["has_license"].isBool());
    EXPECT_FALSE(events[2]["has_license"].asBool());
    ASSERT_EQ(events[3]["items"].size(), 2u);
    // The animal flags go out as the integers 0 and 1, whereas has_license above stays a JSON
    // boolean.
    EXPECT_TRUE(events[3]["items"][0]["dead"].isInt());
    EXPECT_EQ(events[3]["items"][0]["dead"].asInt(), 1);
    EXPECT_EQ(events[3]["items"][1]["spotted"].asInt(), 1);
    EXPECT_EQ(events[3]["items"][1]["dead"].asInt(), 0);
    EXPECT_EQ(events[4]["items"].size(), 1u);
    EXPECT_EQ(events[4]["items"][0]["distance_cms"].asInt(), 5000);
}

TEST(QuilmEvents, SnapshotsOfOnePathHashDistinctNames)
{
    CQuilmSession session;
    session.AddEventSnapshot("shot.jpg", 0, 0, 0, 0, 0, 0, 0, 0, 60, nullptr);
    session.AddEventSnapshot("shot.jpg", 0, 0, 0, 0, 0, 0, 0, 0, 60, nullptr);
    const Json::Value events = session.CopyEvents();
    const auto hashOf = [](const std::string& name) {
        // The hash is unsigned; the cast gives the signed value that the record stores, which may
        // be negative.
        return static_cast<int32_t>(HashLittle(name.data(), name.size(), 0));
    };
    // A number is appended to the path before hashing, so two snapshots of the same path stay
    // distinguishable.
    EXPECT_EQ(events[0]["hash"].asInt(), hashOf("shot.jpg_0"));
    EXPECT_EQ(events[1]["hash"].asInt(), hashOf("shot.jpg_1"));
    // A null animal list leaves the member out instead of writing an empty array.
    EXPECT_FALSE(events[0].isMember("items"));
}

TEST(QuilmEvents, ItemEventsUpdateTheItemListBeforeTheRecord)
{
    CQuilmSession session;
    session.FillStores(InventoryReply());
    // The quantity is a change, not a total: 5 units minus 2 leaves the 3 checked below.
    session.AddEventItemQuantity("g1", "", -2);
    session.AddEventItemSlot("g1", 4);
    // The second item has neither units nor slot: both cells are created.
    session.AddEventItemQuantity("g2", "g1", 3);
    session.AddEventItemSlot("g2", 6);
    // An unknown guid changes no item but is still recorded, which makes the fifth event.
    session.AddEventItemQuantity("nobody", "", 9);

    const CQuilmInventoryTable& table = session.GetInventory();
    EXPECT_EQ(table.FindByGuid("g1")->Cell("units")->AsInt(), 3);
    // The slot is readable both through GetSlot and as a cell, and a move must update the two
    // together.
    EXPECT_EQ(table.FindByGuid("g1")->GetSlot(), 4);
    EXPECT_EQ(table.FindByGuid("g1")->Cell("slot")->AsInt(), 4);
    const CQuilmInventoryItem* second = table.FindByGuid("g2");
    ASSERT_NE(second->Cell("units"), nullptr);
    EXPECT_EQ(second->Cell("units")->AsInt(), 3);
    EXPECT_EQ(second->Cell("slot")->AsInt(), 6);
    // Two cells came from the reply, guid and item_id; units and slot make four.
    EXPECT_EQ(second->GetCellCount(), 4);
    EXPECT_EQ(session.GetEventCount(), 5);
    EXPECT_EQ(session.CopyEvents()[1]["slot"].asInt(), 4);
}

TEST(QuilmEvents, TakingTheEventsEmptiesTheQueueInOrder)
{
    CQuilmSession session;
    session.AddEventShot(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
    session.AddEventShot(2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2);
    const Json::Value taken = session.TakeEvents();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0]["event"].asInt(), 21);
    EXPECT_EQ(taken[0]["shot_id"].asInt(), 1);
    EXPECT_EQ(taken[1]["shot_id"].asInt(), 2);
    EXPECT_EQ(session.GetEventCount(), 0);
    // An emptied queue is still written as an array, and the session accepts new records
    // afterwards.
    EXPECT_EQ(session.EventsText(), "[]\n");
    session.AddEventPosition18(1, 2, 3);
    EXPECT_EQ(session.CopyEvents()[0]["event"].asInt(), 18);
}
