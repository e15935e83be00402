/*
 * Feeds a table of JSON rows to LoadInventory and checks what reaches the game side through a
 * target that records its calls. FillTable turns JSON text into the table; the loader then reads
 * the rows in order and calls the target, which logs every call in one list and keeps the passed
 * records in two others. The single call list is what lets the tests check order across different
 * methods, not just the values.
 */
#include "Online/QuilmClientHost.h"
#include "Online/QuilmInventoryTable.h"
#include "Online/QuilmItemList.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>

namespace
{
// Keeps the calls in order: "clear", "add <guid>", "factors <type>", "index".
class CRecordedItems final : public IQuilmItemTarget
{
public:
    void ClearItems() override { calls.push_back("clear"); }
    void AddItem(const SQuilmItemRecord& item) override
    {
        calls.push_back("add " + item.guid);
        items.push_back(item);
    }
    void RebuildItemGuidIndex() override { calls.push_back("index"); }
    void SetAmmunitionFactors(const SQuilmAmmunitionFactors& value) override
    {
        calls.push_back("factors " + std::to_string(value.ammoType));
        factors.push_back(value);
    }
    std::vector<std::string> calls;
    std::vector<SQuilmItemRecord> items;
    std::vector<SQuilmAmmunitionFactors> factors;
};

// A parse error is reported with EXPECT_TRUE, so the test goes on and fills the table with
// whatever the parser left in the value.
void FillTable(CQuilmInventoryTable& table, const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << errors;
    table.Fill(value);
}
} // namespace

// Each type reads only its own extra cells; the types kept by the service
// never reach the game's table or its guid index.
TEST(QuilmItemListTest, RowsBecomeItemsByTheirType)
{
    CQuilmInventoryTable table;
    FillTable(table, R"([
        {"guid": "rifle", "item_id": 11, "type": 1, "name": "Rifle", "units": 1, "data1": 4, "slot": 2,
         "ammo_type": 5, "scope_interface": 6, "velocity_falloff": 300},
        {"guid": "scope", "item_id": 12, "type": 2, "ammo_type": 5, "scope_interface": 6},
        {"guid": "rounds", "item_id": 13, "type": 3, "ammo_type": 5, "scope_interface": 6, "units": 20,
         "velocity_falloff": 250, "penetration_factor": 100, "wounding_factor": -50},
        {"guid": "licence", "item_id": 14, "type": 9},
        {"guid": "seven", "type": 7}, {"guid": "eleven", "type": 11},
        {"guid": "odd", "item_id": 15, "type": 42, "slot": "3", "units": 9999999999}])");
    CRecordedItems target;
    NQuilmItemList::LoadInventory(table, target);

    // A type 3 row sends its factors before the item itself, so "factors 5" stands ahead of "add
    // rounds". The rows of type 9, 7 and 11 leave no call, while the unknown type 42 is still
    // added. The index comes last, once all items are in.
    const std::vector<std::string> calls = {"clear",   "add rifle", "add scope", "factors 5",
                                            "add rounds", "add odd", "index"};
    EXPECT_EQ(target.calls, calls);
    ASSERT_EQ(target.items.size(), 4u);
    const SQuilmItemRecord& rifle = target.items[0];
    EXPECT_EQ(rifle.itemId, 11);
    EXPECT_EQ(rifle.name, "Rifle");
    EXPECT_EQ(rifle.data1, 4);
    EXPECT_EQ(rifle.slot, 2);
    EXPECT_EQ(rifle.ammoType, 5);
    EXPECT_EQ(rifle.scopeInterface, 6);
    EXPECT_EQ(target.items[1].ammoType, 0) << "a scope's ammunition cell is not read";
    EXPECT_EQ(target.items[1].scopeInterface, 6);
    EXPECT_EQ(target.items[2].ammoType, 5);
    EXPECT_EQ(target.items[2].scopeInterface, 0);
    EXPECT_EQ(target.items[2].units, 20);
    // Cells of the wrong type or range read as 0.
    EXPECT_EQ(target.items[3].slot, 0);
    // 9999999999 is above 2147483647, the largest signed 32-bit number.
    EXPECT_EQ(target.items[3].units, 0);

    // Only the type 3 row yields factors: the rifle has a velocity_falloff of 300, but it is not
    // passed on. The cells are hundredths, so 250 becomes 2.5 and -50 becomes -0.5, sign kept.
    ASSERT_EQ(target.factors.size(), 1u);
    EXPECT_FLOAT_EQ(target.factors[0].velocityFalloff, 2.5f);
    EXPECT_FLOAT_EQ(target.factors[0].penetration, 1.0f);
    EXPECT_FLOAT_EQ(target.factors[0].wounding, -0.5f);
}

TEST(QuilmItemListTest, AnEmptyListLeavesTheGameWithoutItems)
{
    CQuilmInventoryTable table;
    CRecordedItems target;
    NQuilmItemList::LoadInventory(table, target);
    // Clearing still happens with no rows, so items from an earlier load cannot remain.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"clear", "index"}));
}
