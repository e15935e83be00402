/*
 * Checks the equipment writer and the dumper against each other through real files in a temporary
 * folder. One test writes a whole equipment folder and looks for expected pieces in the dumped
 * text of the items file, the inventory and two archives. The other feeds in damaged, absent and
 * empty input and expects a refusal. Since the checks search for substrings, they depend on the
 * exact wording and spacing of the dump.
 */
#include "EquipmentTool.h"

#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace NEquipmentToolTest
{
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
} // namespace NEquipmentToolTest
using namespace NEquipmentToolTest;

TEST(EquipmentTool, WrittenFilesDumpAsTheItemManagerReadsThem)
{
    NTest::CTempFolder folder;
    std::string error;
    // Everything below reads what this one call wrote, so the test stops here if it fails.
    ASSERT_TRUE(NEquipmentTool::WriteEquipment(folder.Path(), error)) << error;

    std::string items;
    ASSERT_TRUE(NEquipmentTool::DumpEquipmentFile(folder / "Settings/items.bin", items)) << items;
    // The match runs across the line break, so it also requires id 20 to be the first class listed
    // under the weapons group.
    EXPECT_TRUE(Has(items, "type 1 \"weapons\" name \"Weapons\"\n  id 20 size 2x1"));
    EXPECT_TRUE(Has(items, "type 0 \"equipment\""));
    EXPECT_TRUE(Has(items, "id 75 size 2x1 icon \"Textures\\icon_item.dds\" resource \"\"\n"));
    EXPECT_TRUE(Has(items, "fps texture 28 \"Textures\\fps_sleeves.dds\""));
    // Searches the whole dump, so no other line may contain this text either.
    EXPECT_FALSE(Has(items, "type 7"));

    // "equip_slot" wins over "slot", as the manager reads it.
    std::string inventory;
    ASSERT_TRUE(NEquipmentTool::DumpEquipmentFile(folder / "Settings/inventory.bin", inventory)) << inventory;
    EXPECT_TRUE(Has(inventory, "id 10 type 0 slot 9 count 5"));
    EXPECT_TRUE(Has(inventory, "id 40 type 3 slot 6 count 20"));

    std::string rounds;
    ASSERT_TRUE(NEquipmentTool::DumpEquipmentFile(folder / "Items/rifle_rounds.eez", rounds)) << rounds;
    EXPECT_TRUE(Has(rounds, "entry \"rifle_rounds.item\""));
    EXPECT_TRUE(Has(rounds, "ammo_velocity = 820"));
    std::string bottle;
    ASSERT_TRUE(NEquipmentTool::DumpEquipmentFile(folder / "Items/smoke_bottle.eez", bottle)) << bottle;
    EXPECT_TRUE(Has(bottle, "class \"smokebottle\"\n"));
    EXPECT_TRUE(Has(bottle, "spray_effect_id = 31"));
}

TEST(EquipmentTool, DamagedOrMissingFilesAreRefusedWithTheReason)
{
    NTest::CTempFolder folder;
    struct SCase
    {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // The lengths are given explicitly because a string built from the bare literal would end at
    // its first zero byte, leaving one byte of the second case instead of four. The names matter
    // too: the ending in "z" sends the first case down the archive path.
    const SCase cases[] = {
        {"cut.eez", std::string("\x78\x9c\x01", 3), "cut.eez"},
        {"cut.bin", std::string("\x05\x00\x00\x00", 4), "not an intact property file"},
    };
    for (const SCase& row : cases)
    {
        std::string out;
        EXPECT_FALSE(NEquipmentTool::DumpEquipmentFile(folder.Write(row.name, row.bytes), out)) << row.name;
        // On failure out carries the reason; for the archive it only has to name the file.
        EXPECT_TRUE(Has(out, row.reason)) << out;
    }
    std::string out;
    EXPECT_FALSE(NEquipmentTool::DumpEquipmentFile(folder / "absent.bin", out));
    EXPECT_FALSE(NEquipmentTool::DumpItemSettings("x.item", std::string(), out));
}
