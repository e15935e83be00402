/*
 * Fills a CQuilmSession from JSON replies and checks what its stores answer. FillStores takes a
 * connect reply and feeds the inventory, skills, spawn list, expedition, global values and
 * licences; FillUpdates takes a list of updates that is read by position and kind. The tests cover
 * well-formed replies, a second fill that has to replace the first, and damaged replies whose
 * sections have the wrong JSON type. Readers are expected to answer a fixed fallback for absent or
 * mistyped values, and that fallback differs from store to store.
 */
#include "Online/QuilmSession.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{
// A text that does not parse fails the test without ending it, and the value is returned all the
// same.
Json::Value ParseReply(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << errors;
    return value;
}

// The reply holds several special cases on purpose: a slot given as a string, the guid g1 in two
// rows, a column "foo" the table does not know, and a spawn entry without groups.
const char* const kConnectReply = R"({
  "err": 0,
  "account": {"user_id": 42},
  "inventory": [
    {"slot": 3, "guid": "g1", "units": 5, "foo": 1},
    {"slot": "3", "guid": "g2", "units": 1},
    {"slot": 1, "guid": "g1", "units": 9}
  ],
  "skills": {"weapon": {"17": 4, "18": 2}, "tracking": [1, 2, 3], "spotting": [5]},
  "expedition": {"mode": 0, "lodge": 2, "tutorial_data": [{"a": 1}, {"b": 2}]},
  "spawn": [
    {"population_id": 101, "min_feature": 1, "max_feature": 3,
     "group": [{"min_weight": 50, "max_weight": 90}, {"min_weight": 60, "max_weight": 80}]},
    {"population_id": 102}
  ],
  "global": {"slot_delta": 4, "hand_texture": 2, "body_texture": 3, "smell": [10, 20], "hearing": [30], "vision": [40]},
  "spawn_licenses": [1, 0, 2]
})";
} // namespace

TEST(QuilmStores, ItemListRowsAndReaders)
{
    CQuilmSession session;
    session.FillStores(ParseReply(kConnectReply));
    const CQuilmInventoryTable& table = session.GetInventory();
    ASSERT_EQ(table.GetRowCount(), 3);
    EXPECT_EQ(table.ColumnIndex("slot"), 0);
    // Columns have fixed positions that do not depend on the reply: "index" is 16 although no row
    // here carries it.
    EXPECT_EQ(table.ColumnIndex("index"), 16);
    EXPECT_EQ(table.ColumnIndex("foo"), -1);
    EXPECT_EQ(table.ColumnIndex("END_OF_HEADERS"), -1);

    const CQuilmInventoryItem* first = table.ItemAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetSlot(), 3);
    // Four members were sent but three cells exist, because "foo" has no column and is dropped.
    EXPECT_EQ(first->GetCellCount(), 3);
    EXPECT_EQ(first->Cell("foo"), nullptr);
    EXPECT_EQ(first->Cell("units")->AsInt(), 5);
    EXPECT_EQ(first->Cell("guid")->AsText(), "g1");
    // AsText does not turn numbers into text: a cell holding 5 reads as an empty string.
    EXPECT_EQ(first->Cell("units")->AsText(), "");
    EXPECT_EQ(first->Cell("item_id"), nullptr);

    // A slot given as a string is slot 0, and so is its cell.
    EXPECT_EQ(table.ItemAt(1)->GetSlot(), 0);
    // The cell is rewritten as the integer 0, so the row's slot and its cell agree.
    EXPECT_TRUE(table.ItemAt(1)->Cell("slot")->GetValue().isInt());
    EXPECT_EQ(table.ItemAt(3), nullptr);
    EXPECT_EQ(table.ItemAt(-1), nullptr);

    // The last row of a guid wins.
    EXPECT_EQ(table.FindByGuid("g1"), table.ItemAt(2));
    EXPECT_EQ(table.FindByGuid("nobody"), nullptr);
    EXPECT_EQ(session.GetUserId(), 42);
}

// The table is filled directly from an array here, without a session around it.
TEST(QuilmStores, AddUnitsAndSetSlotChangeTheLastRowOfTheGuid)
{
    CQuilmInventoryTable table;
    table.Fill(ParseReply(R"([{"guid": "g1", "units": 5}, {"guid": "g2", "units": 2147483647}])"));
    table.AddUnits("g1", -2);
    // 5 units plus -2 leaves 3; a negative amount takes units away.
    EXPECT_EQ(table.FindByGuid("g1")->Cell("units")->AsInt(), 3);
    table.AddUnits("g3", 10);
    // No row carries g3, so the call changes nothing and g1 still has its 3 units.
    EXPECT_EQ(table.FindByGuid("g1")->Cell("units")->AsInt(), 3);
    // Saturates instead of wrapping.
    table.AddUnits("g2", 1);
    EXPECT_EQ(table.FindByGuid("g2")->Cell("units")->AsInt(), 2147483647);
    table.SetSlot("g1", 5);
    // SetSlot has to change the row's slot and its cell together, since callers can read either
    // one.
    EXPECT_EQ(table.FindByGuid("g1")->GetSlot(), 5);
    EXPECT_EQ(table.FindByGuid("g1")->Cell("slot")->AsInt(), 5);
}

TEST(QuilmStores, SkillsSpawnGlobalLicencesAndExpedition)
{
    CQuilmSession session;
    session.FillStores(ParseReply(kConnectReply));

    const CQuilmSkills& skills = session.GetSkills();
    EXPECT_EQ(skills.WeaponSkill(17), 4);
    // A weapon without an entry answers 0, while a tracking or spotting index outside its list
    // answers -1.
    EXPECT_EQ(skills.WeaponSkill(99), 0);
    EXPECT_EQ(skills.GetTrackingCount(), 3);
    EXPECT_EQ(skills.TrackingSkill(2), 3);
    EXPECT_EQ(skills.TrackingSkill(3), -1);
    EXPECT_EQ(skills.TrackingSkill(-1), -1);
    EXPECT_EQ(skills.SpottingSkill(0), 5);

    const CQuilmSpawnList& spawn = session.GetSpawnList();
    // An assertion, not an expectation: the entry pointers below are used without a null check.
    ASSERT_EQ(spawn.GetEntryCount(), 2);
    const CQuilmSpawnEntry* entry = spawn.Entry(0);
    ASSERT_EQ(entry->GetGroupCount(), 2);
    int32_t minimum = 0;
    int32_t maximum = 0;
    CQuilmSpawnEntry::ReadFeatureRange(entry->GetValue(), minimum, maximum);
    EXPECT_EQ(minimum, 1);
    EXPECT_EQ(maximum, 3);
    // Group(1) is the second group, with the weights 60 and 80; the ranges of the entry and of its
    // groups are read by separate functions into the same two variables.
    CQuilmSpawnEntry::ReadWeightRange(*entry->Group(1), minimum, maximum);
    EXPECT_EQ(minimum, 60);
    EXPECT_EQ(maximum, 80);
    EXPECT_EQ(entry->Group(2), nullptr);
    // An entry without a "group" member still exists and simply counts 0 groups.
    EXPECT_EQ(spawn.Entry(1)->GetGroupCount(), 0);
    EXPECT_EQ(spawn.Entry(2), nullptr);

    const CQuilmGlobal& global = session.GetGlobal();
    EXPECT_EQ(global.SlotDelta(), 4);
    EXPECT_EQ(global.BodyTexture(), 3);
    EXPECT_EQ(global.Smell(1), 20);
    // The hearing list has one value, so index 5 lies past its end and reads as 0, not as the -1
    // of the skill lists.
    EXPECT_EQ(global.Hearing(5), 0);

    const CQuilmSpawnLicenseList& licenses = session.GetSpawnLicenses();
    EXPECT_EQ(licenses.License(0), 1);
    EXPECT_EQ(licenses.License(2), 2);
    // Indices on both sides of the list answer 2, the same value the third entry holds by its own
    // right.
    EXPECT_EQ(licenses.License(-1), 2);
    EXPECT_EQ(licenses.License(3), 2);

    EXPECT_EQ(session.GetExpedition().GetTutorialDataCount(), 2);
    EXPECT_EQ((*session.GetExpedition().TutorialData(1))["b"].asInt(), 2);
}

// Filling twice has to leave 3 rows, not 6, and the row indices have to start at 0 again.
TEST(QuilmStores, ASecondConnectReplacesTheStores)
{
    CQuilmSession session;
    session.FillStores(ParseReply(kConnectReply));
    session.FillStores(ParseReply(kConnectReply));
    EXPECT_EQ(session.GetInventory().GetRowCount(), 3);
    EXPECT_EQ(session.GetInventory().ItemAt(2)->GetRowIndex(), 2);
    EXPECT_EQ(session.GetSpawnList().GetEntryCount(), 2);
    EXPECT_EQ(session.GetSpawnList().Entry(1)->GetValue()["population_id"].asInt(), 102);
    EXPECT_EQ(session.GetExpedition().GetTutorialDataCount(), 2);
}

// Each getter checks the kind of the update at its position and returns false when it is another
// one.
TEST(QuilmStores, UpdatesByKind)
{
    CQuilmSession session;
    session.FillUpdates(ParseReply(R"({"err": 0, "updates": [
        {"update": 6, "score": "120", "individual": 7, "trophy_shot": 1},
        {"update": 1, "mission": 3, "objective": 2},
        {"update": 2, "mission": 4},
        {"update": 3, "type": 1, "destination": "hud", "text": "Hello", "colour": 4294901760, "timer": 5},
        {"update": 5, "population_id": 101, "group": 1},
        {"update": "6", "score": "1"},
        {"nothing": 0}
    ]})"));
    const CQuilmUpdateList& updates = session.GetUpdates();
    // Entries without a usable kind are counted too, so a position in the list equals the position
    // in the reply.
    ASSERT_EQ(updates.GetCount(), 7);

    std::string score;
    int32_t individual = 0;
    bool trophy = false;
    ASSERT_TRUE(updates.GetTrophyScore(0, score, individual, trophy));
    EXPECT_EQ(score, "120");
    EXPECT_EQ(individual, 7);
    EXPECT_TRUE(trophy);
    // "update" as a string equals no kind.
    EXPECT_FALSE(updates.GetTrophyScore(5, score, individual, trophy));
    // A kind of the wrong type reads as 0, a missing one as -1, and so does a position past the
    // end.
    EXPECT_EQ(updates.GetKind(5), 0);
    EXPECT_EQ(updates.GetKind(6), -1);
    EXPECT_EQ(updates.GetKind(7), -1);

    int32_t mission = 0;
    int32_t objective = 0;
    ASSERT_TRUE(updates.GetObjective(1, mission, objective));
    EXPECT_EQ(mission, 3);
    EXPECT_EQ(objective, 2);
    // The update at position 2 has kind 2, which names a mission only, so the objective reader
    // refuses it.
    EXPECT_FALSE(updates.GetObjective(2, mission, objective));
    ASSERT_TRUE(updates.GetMission(2, mission));
    EXPECT_EQ(mission, 4);

    int32_t type = 0;
    int32_t timer = 0;
    uint32_t colour = 0;
    std::string destination;
    std::string text;
    ASSERT_TRUE(updates.GetMessage(3, type, destination, text, colour, timer));
    EXPECT_EQ(destination, "hud");
    EXPECT_EQ(text, "Hello");
    // 4294901760 is larger than the highest int32_t, so the colour has to be read as an unsigned
    // number.
    EXPECT_EQ(colour, 4294901760u);
    EXPECT_EQ(timer, 5);

    int32_t population = 0;
    int32_t group = 0;
    ASSERT_TRUE(updates.GetPopulationGroup(4, population, group));
    EXPECT_EQ(population, 101);
    EXPECT_EQ(group, 1);

    session.ClearUpdates();
    EXPECT_EQ(session.GetUpdates().GetCount(), 0);
    EXPECT_EQ(session.GetUpdates().GetKind(0), -1);
}

// Replies come from the network: nothing a section holds may throw, wrap or
// read past a table.
TEST(QuilmStores, DamagedSectionsFillWithoutThrowing)
{
    // Nearly every section has the wrong shape: an object where a list belongs, a list where an
    // object belongs, or text for a number. One reply covers them all, so a throw in one section
    // would also keep the later ones from filling.
    const char* const damaged = R"({
      "err": 0,
      "account": "nobody",
      "inventory": [7, "x", {"slot": -5, "guid": 12, "units": "many"}, {"slot": 4294967296, "guid": "g"}, null],
      "skills": {"weapon": [1, 2], "tracking": {"0": 1}, "spotting": "high"},
      "expedition": ["not", "an", "object"],
      "spawn": {"group": [1]},
      "global": {"slot_delta": "4", "smell": {"a": 1}, "vision": [-1, 3.5, "7"]},
      "spawn_licenses": ["1", -3, 1e40, {"x": 1}]
    })";
    CQuilmSession session;
    ASSERT_NO_THROW(session.FillStores(ParseReply(damaged)));
    EXPECT_EQ(session.GetUserId(), 0);

    const CQuilmInventoryTable& table = session.GetInventory();
    // Each element takes a row, even 7, "x" and null, which keeps row numbers equal to positions
    // in the reply.
    ASSERT_EQ(table.GetRowCount(), 5);
    EXPECT_EQ(table.ItemAt(0)->GetCellCount(), 0);
    // A negative slot is a valid integer and is kept as it is; only the type and the range are
    // checked.
    EXPECT_EQ(table.ItemAt(2)->GetSlot(), -5);
    EXPECT_EQ(table.ItemAt(2)->Cell("guid")->AsText(), "");
    EXPECT_EQ(table.ItemAt(2)->Cell("units")->AsInt(), 0);
    // 4294967296 does not fit an int32_t and reads as 0; Json::Value::asInt would throw on it.
    EXPECT_EQ(table.ItemAt(3)->GetSlot(), 0);
    EXPECT_EQ(table.FindByGuid("g"), table.ItemAt(3));
    // The session hands out its table as const; the cast lets the test change the row that the
    // damaged reply produced.
    CQuilmInventoryTable& writable = const_cast<CQuilmInventoryTable&>(table);
    ASSERT_NO_THROW(writable.AddUnits("g", 3));
    // This row came without units, so the count starts from 0 and a cell is made for the 3.
    EXPECT_EQ(table.FindByGuid("g")->Cell("units")->AsInt(), 3);

    const CQuilmSkills& skills = session.GetSkills();
    EXPECT_EQ(skills.WeaponSkill(0), 0);
    EXPECT_EQ(skills.GetTrackingCount(), 0);
    EXPECT_EQ(skills.TrackingSkill(0), -1);
    EXPECT_EQ(skills.SpottingSkill(0), -1);

    EXPECT_EQ(session.GetExpedition().GetTutorialDataCount(), 0);
    EXPECT_EQ(session.GetSpawnList().GetEntryCount(), 0);
    EXPECT_EQ(session.GetGlobal().SlotDelta(), 0);
    EXPECT_EQ(session.GetGlobal().Smell(0), 0);
    // The integer -1 is kept, while 3.5 and "7" are not integers and read as 0. Bad elements keep
    // their place in the list.
    EXPECT_EQ(session.GetGlobal().Vision(0), -1);
    EXPECT_EQ(session.GetGlobal().Vision(1), 0);
    EXPECT_EQ(session.GetGlobal().Vision(2), 0);

    const CQuilmSpawnLicenseList& licenses = session.GetSpawnLicenses();
    // Four elements give four licences. Bad ones inside the list read as 0, which is not the 2
    // given for an index past its end.
    ASSERT_EQ(licenses.GetCount(), 4);
    EXPECT_EQ(licenses.License(0), 0);
    EXPECT_EQ(licenses.License(1), -3);
    EXPECT_EQ(licenses.License(2), 0);
    EXPECT_EQ(licenses.License(3), 0);

    // Updates of the wrong type read as none; a negative or oversized colour as 0.
    ASSERT_NO_THROW(session.FillUpdates(ParseReply(R"({"updates": {"update": 3}})")));
    EXPECT_EQ(session.GetUpdates().GetCount(), 0);
    session.FillUpdates(ParseReply(R"({"updates": [
        {"update": 3, "colour": -1, "text": 5, "timer": "9"},
        {"update": 3, "colour": 4294967296},
        "text", [1]
    ]})"));
    int32_t type = 0;
    int32_t timer = 0;
    // Starting from 7 shows that the 0 below was written by GetMessage and not merely left over.
    uint32_t colour = 7;
    std::string destination;
    std::string text;
    // A message with mistyped fields still counts as a message; only the fields themselves fall
    // back to 0 or empty text.
    ASSERT_TRUE(session.GetUpdates().GetMessage(0, type, destination, text, colour, timer));
    EXPECT_EQ(colour, 0u);
    EXPECT_EQ(text, "");
    EXPECT_EQ(timer, 0);
    colour = 7;
    ASSERT_TRUE(session.GetUpdates().GetMessage(1, type, destination, text, colour, timer));
    EXPECT_EQ(colour, 0u);
    // A text and a list are not objects, so they have no kind, yet both keep their place.
    EXPECT_EQ(session.GetUpdates().GetKind(2), -1);
    EXPECT_EQ(session.GetUpdates().GetKind(3), -1);

    // A reply that is not an object empties every store.
    ASSERT_NO_THROW(session.FillStores(ParseReply("[1, 2]")));
    EXPECT_EQ(session.GetInventory().GetRowCount(), 0);
    EXPECT_EQ(session.GetSpawnLicenses().GetCount(), 0);
}
