/*
 * Checks how carried items, weapons, scopes, ammunition and camps are placed, equipped, used up
 * and released. Two sides have to agree: the item manager holds entries addressed by index, and
 * the inventory holds the objects set up with that index. Tests therefore add an entry first, then
 * create its object, then place it. The fixture writes an items file, loads it into a manager
 * installed as the global instance and hands it the inventory; tests that bring their own
 * inventory give the fixture's back at the end.
 */
#include "Game/Equipment/Item/Inventory.h"

#include "Base/PropertyContainer.h"
#include "EquipmentTool.h"
#include "Game/Character/Character.h"
#include "Game/Character/CombatantComponent.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/Equipment/Item/UrineBottle.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/WeaponScope.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include <gmock/gmock.h>

#include <filesystem>

namespace
{
// A weapon that remembers where it was last equipped; its own attach point is
// the other hand, which weapon slots must ignore.
class CAttachRecordingWeapon final : public CWeapon
{
public:
    CAttachRecordingWeapon() { SetAttachPoint(kOtherHandAttachPoint); }
    void Equip(int32_t attachPoint) override
    {
        // Only notes the argument; the base class still equips the weapon as usual.
        lastAttachPoint = attachPoint;
        CWeapon::Equip(attachPoint);
    }
    // Differs from the 9 expected of weapon slots, so a weapon that was never equipped fails the
    // check.
    int32_t lastAttachPoint = -1;
};

// Counts its held-item steps.
class CSteppedItem final : public CUrineBottle
{
public:
    // Counts and then forwards, so the item behaves like an ordinary bottle while the test sees
    // how often it was stepped.
    bool UpdateHeldItem(float dt, bool showWhenDisabled) override
    {
        ++steps;
        return CUrineBottle::UpdateHeldItem(dt, showWhenDisabled);
    }
    int steps = 0;
};

// The counterpart on a plain item: here the item's own attach point is the one that must be used.
class CAttachRecordingItem final : public CItem
{
public:
    CAttachRecordingItem() { SetAttachPoint(kOtherHandAttachPoint); }
    void Equip(int32_t attachPoint) override
    {
        lastAttachPoint = attachPoint;
        CItem::Equip(attachPoint);
    }
    int32_t lastAttachPoint = -1;
};
} // namespace

namespace NInventoryTest
{
// An item manager with the sample item classes and a table built per test,
// installed while the test runs, and the inventory it fills.
class InventoryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // The file has to exist before InitializeSystem, which is given its path through the
        // settings. A failure prints the writer's message and ends the setup.
        ASSERT_TRUE(NEquipmentTool::WriteItemsFile(folder.Path(), "items.bin",
                                                   NEquipmentTool::DefaultClasses(), error))
            << error;
        CPropertyContainer settings;
        settings.SetString(CPropertyContainer::MakeKey("items_file"),
                           (std::filesystem::path(folder.Path()) / "items.bin").string().c_str());
        ASSERT_TRUE(manager.InitializeSystem(&settings));
        manager.SetInventory(&inventory);
        CItemManager::SetInstance(&manager);
    }
    // Clears the global pointer while the manager member still exists.
    void TearDown() override { CItemManager::SetInstance(nullptr); }

    int32_t Add(int32_t id, int32_t type, int32_t slot, int32_t count = -1, int32_t scopeType = -1)
    {
        SItemInfo entry;
        entry.classId = id;
        entry.type = type;
        entry.slot = slot;
        entry.count = count;
        entry.scopeType = scopeType;
        manager.AddItem(entry);
        // The new entry is the last one, so its index is the count minus one. The tests pass this
        // index around as the item's identity.
        return int32_t(manager.GetItemCount()) - 1;
    }

    // The entry's object, handed to the inventory as the queue would.
    template <class T> std::shared_ptr<T> Object(int32_t index)
    {
        // Setup ties the object to its entry by index. The object is then known to the inventory
        // but sits in no slot until a test places it.
        auto item = std::make_shared<T>();
        item->SetSelfPointer(item);
        item->Setup(index, CPropertyContainer());
        inventory.AddItemObject(item);
        return item;
    }

    NTest::CDiagnostics diagnostics;
    NTest::CTempFolder folder;
    // Declared before the inventory, so it is still alive when the inventory is destroyed.
    CItemManager manager;
    CInventory inventory;
};
} // namespace NInventoryTest
using namespace NInventoryTest;

TEST(InventorySlotsTest, PublicSlotsMapToInternalSlots)
{
    // Public 6 is the exception that maps to internal slot 8. Numbers outside the range, here 7
    // and -1, fall back to 0.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {5, 5}, {6, 8}, {7, 0}, {-1, 0}};
    for (const auto& [publicSlot, internal] : cases)
        EXPECT_EQ(CInventory::SlotFromEquipIndex(publicSlot), internal) << publicSlot;
}

// Weapon slots always use the hands' attach point; other slots the item's own.
TEST_F(InventoryTest, EquipSlotUsesTheWeaponAttachPointOnlyForWeapons)
{
    auto first = Object<CAttachRecordingWeapon>(Add(20, 1, 2));
    auto second = Object<CAttachRecordingWeapon>(Add(20, 1, 3));
    auto large = Object<CAttachRecordingItem>(Add(80, 12, 12));
    // PutIntoSlot takes internal slot numbers, while EquipSlot below takes public ones. That is
    // why the large item goes into 8 and is equipped as 6.
    inventory.PutIntoSlot(1, first);
    inventory.PutIntoSlot(2, second);
    inventory.PutIntoSlot(8, large);
    struct SCase
    {
        int32_t publicSlot;
        int32_t* recorded;
        int32_t expected;
    };
    const SCase cases[] = {{1, &first->lastAttachPoint, 9},
                           {2, &second->lastAttachPoint, 9},
                           {6, &large->lastAttachPoint, CItem::kOtherHandAttachPoint}};
    for (const SCase& c : cases)
    {
        inventory.EquipSlot(c.publicSlot);
        EXPECT_EQ(*c.recorded, c.expected) << c.publicSlot;
        EXPECT_EQ(inventory.GetCurrentSlot(), c.publicSlot);
    }
    // An empty slot changes nothing.
    inventory.EquipSlot(3);
    EXPECT_EQ(inventory.GetCurrentSlot(), 6);
    // The first weapon is still the active one, although slots 2 and 6 were equipped after it.
    EXPECT_EQ(inventory.GetActiveWeapon(), first.get());
}

TEST_F(InventoryTest, ASecondWeaponMovedToTheFirstSlotLeavesTheSecondEmpty)
{
    const int32_t index = Add(20, 1, 3);
    auto weapon = Object<CWeapon>(index);
    // The number given to PlaceObject is a place, not a slot: place 3 is weapon slot 2, place 2 is
    // weapon slot 1, and 0 means stored.
    inventory.PlaceObject(index, 3);
    EXPECT_EQ(inventory.GetSlotItem(2), weapon.get());
    inventory.PlaceObject(index, 2);
    EXPECT_EQ(inventory.GetSlotItem(1), weapon.get());
    EXPECT_EQ(inventory.GetSlotItem(2), nullptr);
    // Stored: out of its slot, its element kept empty.
    inventory.PlaceObject(index, 0);
    EXPECT_EQ(inventory.GetSlotItem(1), nullptr);
    // The list keeps its length when an item is stored, so code that walks it has to expect null
    // elements.
    ASSERT_EQ(inventory.GetItems().size(), 1u);
    EXPECT_EQ(inventory.GetItems()[0], nullptr);
}

// A scope in its slot goes onto a weapon placed later only when the types
// agree; then its first flag bit is cleared.
TEST_F(InventoryTest, AScopeMountsOnlyOnAWeaponOfItsType)
{
    for (const int32_t weaponScopeType : {1, 2})
    {
        // A new inventory for each pass, so that the scope of the first pass cannot be found in
        // the second.
        CInventory fresh;
        manager.SetInventory(&fresh);
        const int32_t scopeIndex = Add(30, 2, 4, -1, 1);
        const int32_t weaponIndex = Add(20, 1, 2, -1, weaponScopeType);
        auto scope = std::make_shared<CWeaponScope>();
        scope->Setup(scopeIndex, CPropertyContainer());
        auto weapon = std::make_shared<CWeapon>();
        weapon->Setup(weaponIndex, CPropertyContainer());
        fresh.AddItemObject(scope);
        fresh.AddItemObject(weapon);
        // The scope goes in first, so the types are compared when the weapon is placed after it.
        fresh.PlaceObject(scopeIndex, 4);
        fresh.PlaceObject(weaponIndex, 2);
        const bool matches = weaponScopeType == 1;
        // The scope stays in its slot whether or not it was mounted; only the weapon's link to it
        // depends on the type.
        EXPECT_EQ(fresh.GetSlotItem(6), scope.get()) << weaponScopeType;
        EXPECT_EQ(weapon->GetScope() == scope, matches) << weaponScopeType;
        EXPECT_EQ(scope->GetScopeFlags() & 1u, matches ? 0u : 1u) << weaponScopeType;
        // Stored, the scope leaves the weapon.
        fresh.PlaceObject(scopeIndex, 0);
        EXPECT_EQ(weapon->GetScope(), nullptr);
    }
    // The local inventories are gone by now, so the manager is pointed back to the one that is
    // still alive.
    manager.SetInventory(&inventory);
}

// Moves one pack of 20 rounds through its places: 7 is the second weapon, 6 the first, 1 the
// backpack and 0 the store.
TEST_F(InventoryTest, AmmunitionMovesBetweenWeaponsAndUnloadsTheOneItLeaves)
{
    auto first = Object<CWeapon>(Add(20, 1, 2));
    auto second = Object<CWeapon>(Add(20, 1, 3));
    inventory.PutIntoSlot(1, first);
    inventory.PutIntoSlot(2, second);
    const int32_t rounds = Add(40, 3, 7, 20);
    inventory.AddAmmunition(rounds);
    inventory.PlaceAmmunition(rounds, 7);
    // Weapons are numbered from 0 here, so the weapon in slot 2 is number 1.
    EXPECT_EQ(inventory.GetWeaponAmmo(1), rounds);
    // Both weapons get loaded rounds by hand, so that the zeros below show that the move unloads
    // the one that loses the ammunition and the one that receives it.
    second->Rounds().loaded = 5;
    first->Rounds().loaded = 2;

    inventory.PlaceAmmunition(rounds, 6);
    EXPECT_EQ(inventory.GetWeaponAmmo(0), rounds);
    EXPECT_EQ(inventory.GetWeaponAmmo(1), -1);
    EXPECT_EQ(second->GetRounds().loaded, 0);
    EXPECT_EQ(first->GetRounds().loaded, 0);
    // Weapon numbers outside 0 and 1 count as 0 rounds instead of failing.
    const std::pair<int32_t, int32_t> counts[] = {{0, 20}, {1, 0}, {2, 0}, {-1, 0}};
    for (const auto& [weapon, count] : counts)
        EXPECT_EQ(inventory.GetWeaponAmmoCount(weapon), count) << weapon;

    // Into the backpack: unloaded, still carried; stored: gone.
    inventory.PlaceAmmunition(rounds, 1);
    EXPECT_EQ(inventory.GetWeaponAmmo(0), -1);
    EXPECT_EQ(inventory.GetAmmunition().size(), 1u);
    inventory.PlaceAmmunition(rounds, 0);
    EXPECT_TRUE(inventory.GetAmmunition().empty());
}

// A used-up item in use stays until it is put away, then leaves next frame.
TEST_F(InventoryTest, AnEquippedUsedUpItemLeavesOnceUnequipped)
{
    const int32_t index = Add(10, 0, 8, 1);
    auto bottle = Object<CUrineBottle>(index);
    inventory.PlaceObject(index, 8);
    inventory.EquipSlot(3);
    // The entry had a single use, so this empties it and marks it for removal. Nothing leaves the
    // slot yet.
    manager.ConsumeItem(-1, index, 1);
    EXPECT_EQ(inventory.GetPendingRemoval(), index);
    inventory.Update(0.1f);
    EXPECT_EQ(inventory.GetSlotItem(3), bottle.get());
    // The first update already drops the item from the list, while the slot keeps it because it is
    // equipped. Only the update after UnequipSlot empties the slot and clears the mark.
    EXPECT_TRUE(inventory.GetItems().empty());
    inventory.UnequipSlot(3);
    inventory.Update(0.1f);
    EXPECT_EQ(inventory.GetSlotItem(3), nullptr);
    EXPECT_EQ(inventory.GetPendingRemoval(), -1);

    // A mark for an entry in no slot is not kept for ever.
    inventory.MarkForRemoval(Add(11, 0, 1, 0));
    inventory.Update(0.1f);
    EXPECT_EQ(inventory.GetPendingRemoval(), -1);
    EXPECT_THAT(diagnostics.Text(), testing::HasSubstr("is in no slot, mark cleared"));
}

// Fills the slots, ammunition, camps and add-ons first, so that an empty container afterwards
// means it was really cleared.
TEST_F(InventoryTest, TheGpsDeviceSurvivesReleaseAll)
{
    inventory.CreateTervokMate(CPropertyContainer());
    ASSERT_NE(inventory.GetTervokMate(), nullptr);
    auto weapon = Object<CWeapon>(Add(20, 1, 2));
    inventory.PutIntoSlot(1, weapon);
    const int32_t rounds = Add(40, 3, 6, 20);
    inventory.AddAmmunition(rounds);
    inventory.PlaceAmmunition(rounds, 6);
    inventory.SetCampCarried(Add(75, 0, 1, 2), true);
    inventory.AddAddOn(1, Add(70, 6, 11));

    inventory.ReleaseAll();
    EXPECT_NE(inventory.GetTervokMate(), nullptr);
    EXPECT_EQ(inventory.GetSlotItem(1), nullptr);
    EXPECT_EQ(inventory.GetWeaponAmmo(0), -1);
    EXPECT_TRUE(inventory.GetItems().empty());
    EXPECT_TRUE(inventory.GetAmmunition().empty());
    EXPECT_TRUE(inventory.GetCamps().empty());
    // The add-ons are kept as well, not only the device.
    EXPECT_EQ(inventory.GetAddOns().size(), 1u);
}

TEST_F(InventoryTest, CountSameItemsAddsTheOtherSlotsOfTheSameClass)
{
    inventory.CreateTervokMate(CPropertyContainer());
    auto first = Object<CUrineBottle>(Add(10, 0, 8, 3));
    auto second = Object<CUrineBottle>(Add(10, 0, 9, 4));
    auto smoke = Object<CUrineBottle>(Add(11, 0, 1, 7));
    inventory.PutIntoSlot(3, first);
    inventory.PutIntoSlot(4, second);
    inventory.PutIntoSlot(5, smoke);
    // The item's own uses are left out: first has 3 and second 4, so asking about first gives 4.
    // The third bottle has the same C++ type but class id 11, so its 7 do not count.
    EXPECT_EQ(inventory.CountSameItems(first.get()), 4);
    EXPECT_EQ(inventory.CountSameItems(second.get()), 3);
    EXPECT_EQ(inventory.CountSameItems(nullptr), 0);
    // The device is of another class than the bottles, so nothing matches it.
    EXPECT_EQ(inventory.CountSameItems(inventory.GetTervokMate()), 0);
}

TEST_F(InventoryTest, CampsAndFirstAidKitsAreCountedAndUsedFromTheFirstWithUsesLeft)
{
    const int32_t empty = Add(75, 0, 1, 0);
    const int32_t full = Add(75, 0, 1, 2);
    inventory.SetCampCarried(empty, true);
    inventory.SetCampCarried(full, true);
    // Carrying the same camp twice must not list it twice.
    inventory.SetCampCarried(full, true);
    EXPECT_EQ(inventory.GetCamps().size(), 2u);
    EXPECT_EQ(inventory.SumCampCounts(), 2);
    // The empty camp comes first in the list and is passed over. Two uses bring the other from 2
    // to 0, at which point it leaves the list, while the camp that was empty from the start
    // remains.
    inventory.UseCamp();
    inventory.UseCamp();
    EXPECT_EQ(manager.GetItemInfo(full).count, 0);
    EXPECT_EQ(inventory.GetCamps(), std::vector<int32_t>{empty});
    EXPECT_EQ(inventory.SumFirstAidKitCounts(), 0);
}

// The character's selection equips the slot; a used-up item in the hands is
// put away through the character.
TEST_F(InventoryTest, TheOwnerSelectsSlotsAndPutsAwayAUsedUpItem)
{
    CCharacter owner;
    // Built with its owner, which is how a placed item comes to know the character as its holder.
    auto inventoryOfOwner = std::make_shared<CInventory>(&owner);
    owner.SetInventory(inventoryOfOwner);
    CInventory& carried = *inventoryOfOwner;
    manager.SetInventory(&carried);
    const int32_t index = Add(10, 0, 8, 1);
    auto bottle = std::make_shared<CUrineBottle>();
    bottle->Setup(index, CPropertyContainer());
    carried.AddItemObject(bottle);
    carried.PlaceObject(index, 8);
    EXPECT_EQ(bottle->GetHolder(), &owner);
    // The timer and the flag get values other than their cleared ones, so the checks after
    // SelectItemSlot show that it resets both.
    owner.SetItemTimer(3.0f);
    owner.SetCarryFlag(0, true);
    carried.FinishPlacement();
    EXPECT_EQ(carried.GetSelectedSlot(), 0) << "nothing current: public slot 0 is selected";
    owner.SelectItemSlot(3);
    EXPECT_EQ(carried.GetCurrentSlot(), 3);
    EXPECT_EQ(carried.GetSelectedSlot(), 3);
    EXPECT_FALSE(owner.GetCarryFlag(0));
    EXPECT_EQ(owner.GetItemTimer(), 0.0f);
    // Marks the item as held. Using it up must then return the value to 0 through the character,
    // without a call to UnequipSlot.
    owner.SetWieldValue(3);
    manager.ConsumeItem(-1, index, 1);
    EXPECT_EQ(owner.GetWieldValue(), 0);
    // The local inventory ends with this test, so the manager must not keep pointing to it.
    manager.SetInventory(&inventory);
}

// In the carrier's frame each held item steps once, and an item used up
// leaves its slot early in the next frame.
TEST_F(InventoryTest, TheCarriersFrameStepsItemsOnceAndTakesOutTheUsedUp)
{
    CCharacter owner;
    auto inventoryOfOwner = std::make_shared<CInventory>(&owner);
    owner.SetInventory(inventoryOfOwner);
    CInventory& carried = *inventoryOfOwner;
    manager.SetInventory(&carried);
    CCombatantComponent component;
    component.Init(owner.GetBase());
    // Runs only the listed phases, in the given order and with 0.02 s each, so the test can stop
    // in the middle of a frame.
    const auto frame = [&](std::initializer_list<int32_t> phases) {
        for (const int32_t phase : phases)
            component.Update(0.02f, phase, owner.GetBase());
    };
    const int32_t index = Add(10, 0, 8, 2);
    auto bottle = std::make_shared<CSteppedItem>();
    bottle->Setup(index, CPropertyContainer());
    carried.AddItemObject(bottle);
    carried.PlaceObject(index, 8);
    ASSERT_EQ(carried.GetSlotItem(3), bottle.get());

    // Both phases run, yet the item is stepped once: just one of the two does the stepping.
    frame({1, 4});
    EXPECT_EQ(bottle->steps, 1);
    // Uses up both remaining uses. The mark alone does not empty the slot: phase 4 leaves the item
    // there, and the next phase 1 takes it out.
    manager.ConsumeItem(-1, index, 2);
    frame({4});
    EXPECT_EQ(carried.GetSlotItem(3), bottle.get()) << "still there for the rest of this frame";
    frame({1});
    EXPECT_EQ(carried.GetSlotItem(3), nullptr);
    EXPECT_EQ(carried.GetPendingRemoval(), -1);
    EXPECT_EQ(bottle->steps, 2);
    manager.SetInventory(&inventory);
}
