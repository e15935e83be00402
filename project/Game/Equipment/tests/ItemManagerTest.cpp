/*
 * Drives the item manager from a written items file to finished item objects, and checks what it
 * tells the inventory and the reporter on the way. The fixture writes the class table and one
 * compressed settings archive for each class that names a factory, then initializes the manager
 * from them. Tests add entries, call SortAndEquip and run frames until the queue is empty, because
 * loads complete over several frames. Recording doubles turn the manager's calls into strings, so
 * their order can be compared. The last three tests are built when a sample data folder is
 * configured and use its files instead.
 */
#include "Game/Equipment/Item/ItemManager.h"
#include "Base/PathManager.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/PropertyFileText.h"
#include "Game/Character/GameCharacter.h"
#include "Game/Equipment/Item/AmmunitionManager.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Equipment/Item/ItemInventory.h"
#include "Game/Equipment/Item/ItemSettingsResource.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Equipment/Item/WeaponScope.h"
#include "GameSystem/Resources/ResourceFactory.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "GameSystem/Resources/SarcFile.h"
#include "SampleEquipment.h"
#include "platform/System/AsyncIo.h"

#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace NItemManagerTest
{
using CTestItemFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t K(const char* name) { return CPropertyContainer::MakeKey(name); }

bool SaveTestFile(const std::string& path, const CPropertyContainer& root)
{
    return NPropertyFileText::SaveReplacing(path, [&root](NLibrary::CStream& stream) {
        return CTestItemFile::WriteBinaryContainer(stream, root);
    });
}

// An item archive: path + "z" holding the settings as "<stem>.item".
bool SaveItemArchive(const std::string& path, const CPropertyContainer& root)
{
    // The stream writes straight into this string's storage, so the string must not be resized
    // until writing is done. 65536 bytes is the limit for one settings container.
    std::string bytes(1 << 16, '\0');
    NLibrary::CRamStream out(bytes.data(), bytes.size(), "settings.item");
    if (!CTestItemFile::WriteBinaryContainer(out, root))
        return false;
    // Cuts the buffer to the bytes written; otherwise the archive would carry the unused zeros as
    // part of the settings.
    bytes.resize(size_t(out.Tell()));
    CSarcWriter writer;
    std::string error, packed;
    // The entry is named after the stem, so the path "20.ee" gives an entry "20.item" inside the
    // file "20.eez".
    if (!writer.Add(std::filesystem::path(path).stem().string() + ".item", bytes, error) ||
        !writer.BuildCompressed(packed, 6, error))
        return false;
    std::ofstream file(path + "z", std::ios::binary);
    file.write(packed.data(), std::streamsize(packed.size()));
    // A failed open shows up here too, since writing to a stream that did not open leaves it in a
    // failed state.
    return bool(file);
}

// The creator of item settings, the streamer the manager loads through and
// the manager as the creator finds it; each restored afterwards.
class CItemLoadingWorld
{
public:
    // Registers the creator before anything is streamed, because the streamed settings are turned
    // into objects through it. The manager must already exist, and the globals set here point to
    // it and to a member of this object.
    explicit CItemLoadingWorld(CItemManager& manager)
    {
        factory.SetCreator(factory.GetTypeId("CItemSettingsResource"),
                           MakeResourceCreator<CItemSettingsResource>());
        streamer.SetDeliveryBudget(CResourceStreamer::kLoadingDeliveryBudgetUs);
        manager.SetEntityStreamer(&streamer);
        CItemManager::SetInstance(&manager);
        CAmmunitionManager::SetInstance(&ammunition);
    }
    // Sets the globals to null, not to what they held before, so two of these objects must not be
    // alive at once.
    ~CItemLoadingWorld()
    {
        CAmmunitionManager::SetInstance(nullptr);
        CItemManager::SetInstance(nullptr);
    }

    // One frame: the streamer's step, its completions, then the queue's step.
    void Frame(CItemManager& manager)
    {
        streamer.Update();
        // An alertable sleep, which lets completion routines waiting on this thread run. The queue
        // is stepped after it and can therefore act on loads that completed in this frame.
        NPlatform::SleepEx(1, true);
        manager.ProcessQueue();
    }

    CResourceFactory factory;
    CResourceStreamer streamer;
    CAmmunitionManager ammunition;
};

// Records what the manager asks of the inventory, in order.
class CRecordingInventory final : public IItemInventory
{
public:
    void ReleaseAll() override { calls.push_back("release"); }
    void ReequipAfterSort() override { calls.push_back("reequip"); }
    void SetCampCarried(int32_t index, bool carried) override { Note("camp", index, carried); }
    void SetFirstAidCarried(int32_t index, bool carried) override { Note("firstaid", index, carried); }
    void PlaceObject(int32_t index, int32_t slot) override { Note("object", index, slot); }
    void PlaceAmmunition(int32_t index, int32_t slot) override { Note("ammo", index, slot); }
    void PlaceAddOn(int32_t index, int32_t slot) override { Note("addon", index, slot); }
    // Keeps a shared reference, so the created objects can still be examined after the queue has
    // finished.
    void AddItemObject(const std::shared_ptr<CItem>& item) override
    {
        calls.push_back(std::string("created ") + item->GetClassName());
        items.push_back(item);
    }
    // Has no slot to note, so the second number is a fixed 0, as it is for removals.
    void AddAmmunition(int32_t index) override { Note("ammolist", index, 0); }
    // Notes the entry first although the call passes the minigame first: entry 4 with minigame 9
    // reads "addonlist 4 9".
    void AddAddOn(int32_t minigame, int32_t index) override { Note("addonlist", index, minigame); }
    void MarkForRemoval(int32_t index) override { Note("remove", index, 0); }
    void FinishPlacement() override { calls.push_back("finish"); }

    std::vector<std::string> calls;
    std::vector<std::shared_ptr<CItem>> items;

private:
    // Joins the call as name, entry index and value, so placing entry 0 in slot 6 reads "ammo 0
    // 6".
    void Note(const char* what, int32_t index, int32_t value)
    {
        calls.push_back(std::string(what) + " " + std::to_string(index) + " " + std::to_string(value));
    }
};

class CRecordingReporter final : public IItemReporter
{
public:
    // Fields are separated by bars. An entry without guid and parent that loses 2 is recorded as
    // "||2".
    void ReportItemQuantity(const std::string& guid, const std::string& parent, int32_t amount) override
    {
        quantities.push_back(guid + "|" + parent + "|" + std::to_string(amount));
    }
    bool ReportItemSlot(const std::string& guid, int32_t invPos, int32_t slot) override
    {
        slots.push_back(guid + "|" + std::to_string(invPos) + "|" + std::to_string(slot));
        return true;
    }
    std::vector<std::string> quantities;
    std::vector<std::string> slots;
};

struct SClassRow
{
    // Also indexes the 14 position counters in SetUp, so it must lie between 0 and 13.
    int32_t type;
    int32_t id;
    const char* factory; // null: no resource file
};

// A small items file in a temporary folder, with settings files beside it.
class ItemManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Id 20 appears under type 1 and again under type 5, to show which one a lookup finds. Id
        // 50 names a factory that does not exist, though its settings archive is valid.
        const SClassRow rows[] = {{1, 20, "weapon"},       {2, 30, "scope"},  {3, 40, "rounds"},
                                  {0, 75, nullptr},        {0, 122, nullptr}, {0, 10, "urinespray"},
                                  {4, 50, "no_such_item"}, {6, 70, "addon"},  {5, 20, nullptr}};
        CPropertyContainer root;
        // One counter per type, so the records in a group get the keys 0, 1, 2 in row order. Type
        // 0 holds ids 75, 122 and 10 under those keys.
        uint32_t position[14] = {};
        for (const SClassRow& row : rows)
        {
            const uint32_t groupKey = K(CItemManager::GetGroupKey(row.type));
            // Several rows can share a group, so it is created for the first of them and fetched
            // for the rest.
            CPropertyContainer& group =
                root.Contains(groupKey) ? root.GetChild(groupKey) : root.CreateChild(groupKey);
            group.SetString(K("name"), "group");
            CPropertyContainer& record = group.CreateChild(position[row.type]++);
            record.SetInt(K("id"), row.id);
            if (row.factory)
                record.SetString(K("resource_file"), WriteSettings(row).c_str());
        }
        CPropertyContainer& fps = root.CreateChild(K("fps_textures"));
        fps.CreateChild(0u).SetInt(K("id"), 22);
        fps.GetChild(0u).SetString(K("texture"), "hands.dds");
        const std::string items = Path("items.bin");
        ASSERT_TRUE(SaveTestFile(items, root));
        CPropertyContainer settings;
        settings.SetString(K("items_file"), items.c_str());
        // Has to follow the save, since this call reads the items file.
        ASSERT_TRUE(manager.InitializeSystem(&settings));
        manager.SetInventory(&inventory);
        manager.SetReporter(&reporter);
    }

    std::string Path(const char* name) const
    {
        return (std::filesystem::path(folder.Path()) / name).string();
    }

    // Returns the path without the trailing "z" that the file on disk has. The class table stores
    // this form, and the manager reports it as the loaded name.
    std::string WriteSettings(const SClassRow& row)
    {
        CPropertyContainer root;
        root.SetString(K("class"), row.factory);
        // The add-on test sees this 9 again as the minigame in "addonlist 4 9".
        root.CreateChild(K("settings")).SetInt(K("minigame_id"), 9);
        const std::string path = Path((std::to_string(row.id) + ".ee").c_str());
        // EXPECT and not ASSERT, because a fatal GoogleTest assertion returns nothing and cannot
        // be used in a function that returns a string.
        EXPECT_TRUE(SaveItemArchive(path, root));
        return path;
    }

    // The default count of -1 means unlimited, so consuming from such an entry leaves it
    // unchanged.
    static SItemInfo Entry(int32_t id, int32_t type, int32_t slot, int32_t count = -1)
    {
        SItemInfo entry;
        entry.classId = id;
        entry.type = type;
        entry.slot = slot;
        entry.count = count;
        return entry;
    }

    void RunQueue()
    {
        // The limit turns a queue that gets stuck into a failed test instead of an endless loop.
        for (int step = 0; step < 20000 && !manager.IsQueueEmpty(); ++step)
            loading.Frame(manager);
        // A fatal assertion in a helper ends the helper alone; the calling test still goes on to
        // its own checks.
        ASSERT_TRUE(manager.IsQueueEmpty());
    }

    // Declared first and so destroyed last, which keeps the folder in place while the members
    // below are torn down.
    NTest::CTempFolder folder;
    CItemManager manager;
    // Takes the manager in its initializer, so it has to be declared after it.
    CItemLoadingWorld loading{manager};
    CRecordingInventory inventory;
    CRecordingReporter reporter;
};
} // namespace NItemManagerTest
using namespace NItemManagerTest;

TEST_F(ItemManagerTest, ClassesArePackedByTypeAndTheFirstIdWins)
{
    int32_t packed = 0;
    ASSERT_TRUE(manager.FindItemClassById(30, packed));
    // The type sits in the upper 16 bits and the index within its group in the lower ones: type 2,
    // index 0 is 131072.
    EXPECT_EQ(packed, (2 << 16) | 0);
    ASSERT_TRUE(manager.FindItemClassById(20, packed));
    // Id 20 resolves to type 1 and not to type 5, which lists the same id.
    EXPECT_EQ(packed, (1 << 16) | 0);
    EXPECT_FALSE(manager.FindItemClassById(99, packed));
    EXPECT_STREQ(manager.GetFpsTexture(22), "hands.dds");
    EXPECT_EQ(manager.GetFpsTexture(28), nullptr);

    CItemManager missing;
    CPropertyContainer settings;
    settings.SetString(K("items_file"), Path("absent.bin").c_str());
    EXPECT_FALSE(missing.InitializeSystem(&settings));
    EXPECT_FALSE(missing.InitializeSystem(nullptr));
}

TEST_F(ItemManagerTest, AddItemSkipsUnknownClassesAndKeepsBadSlotsStored)
{
    NTest::CDiagnostics diagnostics;
    // Class 99 is unknown and type 17 has no group, so both are skipped. The scope's slot 44 is
    // out of range, so it is kept as entry 1 in slot 0, which leaves two entries.
    manager.AddItem(Entry(99, 1, 2));
    manager.AddItem(Entry(20, 1, 2));
    manager.AddItem(Entry(30, 2, 44));
    manager.AddItem(Entry(40, 17, 6));
    ASSERT_EQ(manager.GetItemCount(), 2u);
    EXPECT_EQ(manager.GetSlotEntry(2), 0);
    EXPECT_EQ(manager.GetItemInfo(1).slot, 0);
    EXPECT_EQ(manager.GetSlotEntry(0), 1);
    // 65536 is type 1 shifted up by 16 bits with index 0, the packed class of the rifle.
    EXPECT_NE(diagnostics.Text().find("AddItem: id:20 - info_index:65536\n"), std::string::npos);
    EXPECT_EQ(diagnostics.Text().find("AddItem: id:99"), std::string::npos);
}

TEST_F(ItemManagerTest, InventoryFileEquipSlotWinsGuidsAreNumberedAndBadRecordsSkipped)
{
    CPropertyContainer root;
    CPropertyContainer& first = root.CreateChild(0u);
    first.SetInt(K("id"), 20);
    first.SetInt(K("type"), 1);
    // Both slot keys are given so that they disagree; the equipment slot 2 wins over this 3.
    first.SetInt(K("slot"), 3);
    first.SetInt(K("equip_slot"), 2);
    root.CreateChild(1u).SetInt(K("id"), 30); // no type
    CPropertyContainer& third = root.CreateChild(2u);
    third.SetInt(K("id"), 40);
    third.SetInt(K("type"), 3);
    ASSERT_TRUE(SaveTestFile(Path("inventory.bin"), root));

    NTest::CDiagnostics diagnostics;
    ASSERT_TRUE(manager.LoadInventory(Path("inventory.bin")));
    ASSERT_EQ(manager.GetItemCount(), 2u);
    const SItemInfo& rifle = manager.GetItemInfo(0);
    EXPECT_EQ(rifle.slot, 2);
    EXPECT_EQ(rifle.guid, "_DEBUG_GUID_-268435441 ");
    const SItemInfo& rounds = manager.GetItemInfo(1);
    EXPECT_EQ(rounds.count, -1);
    EXPECT_EQ(rounds.scopeType, -1);
    EXPECT_EQ(rounds.ammoType, -1);
    // One higher than the first guid although a record lies between them, so a skipped record uses
    // up no number. The space at the end belongs to the guid.
    EXPECT_EQ(rounds.guid, "_DEBUG_GUID_-268435440 ");
    EXPECT_EQ(manager.FindItemByGuid(rounds.guid), 1);
    EXPECT_NE(diagnostics.Text().find("without \"id\" or \"type\""), std::string::npos);
    // Loading the inventory also starts the queue, without a separate call to SortAndEquip.
    EXPECT_FALSE(manager.IsQueueEmpty());
    EXPECT_FALSE(manager.ReadInventoryFile(Path("absent.bin")));
    // A failed read still empties the list: the two entries loaded before are gone.
    EXPECT_EQ(manager.GetItemCount(), 0u);
}

TEST_F(ItemManagerTest, EqualGuidsIndexTheFirstEntry)
{
    SItemInfo entry = Entry(20, 1, 2);
    entry.guid = "same";
    manager.AddItem(entry);
    manager.AddItem(entry);
    // Both entries carry the same guid. They both stay in the list, while the index keeps the
    // lower position, 0.
    manager.RebuildGuidIndex();
    EXPECT_EQ(manager.GetItemCount(), 2u);
    EXPECT_EQ(manager.FindItemByGuid("same"), 0);
    EXPECT_EQ(manager.FindItemByGuid("other"), -1);
}

TEST_F(ItemManagerTest, TheQueuePlacesWeaponsFirstAndCreatesObjects)
{
    // Entries are added out of placement order, and the numbers in the expected calls are these
    // positions: 0 rounds, 1 scope, 2 weapon, 3 camp, 4 add-on, 5 the class without an object.
    manager.AddItem(Entry(40, 3, 6, 20));
    manager.AddItem(Entry(30, 2, 4));
    manager.AddItem(Entry(20, 1, 2));
    manager.AddItem(Entry(75, 0, 1, 1));
    manager.AddItem(Entry(70, 6, 11));
    manager.AddItem(Entry(50, 4, 8));
    // Drops whatever was recorded while the entries were added, so the comparison covers the sort
    // and the queue alone.
    inventory.calls.clear();
    manager.SortAndEquip();
    RunQueue();
    // The calls follow the item types, 0 to 6, whatever the order of adding. Entry 5 is placed
    // without a "created" call before it because its factory is unknown, and the add-on is listed
    // under minigame 9 before it is placed.
    const std::vector<std::string> expected = {
        "reequip",      "camp 3 1", "created CWeapon", "object 2 2",    "created CWeaponScope", "object 1 4",
        "ammolist 0 0", "ammo 0 6", "object 5 8",      "addonlist 4 9", "addon 4 11",           "finish"};
    EXPECT_EQ(inventory.calls, expected);
    for (size_t index = 0; index < manager.GetItemCount(); ++index)
        EXPECT_EQ(manager.GetItemInfo(int32_t(index)).flags & 3, 3) << index;
    // The first object created is the weapon, and it carries its position in the manager's list,
    // 2.
    EXPECT_EQ(inventory.items[0]->GetItemIndex(), 2);
    EXPECT_TRUE(inventory.items[0]->GetSelfPointer());
    // The rounds registered their kind under their class id.
    EXPECT_EQ(loading.ammunition.FindType(40), 0u);
    // The weapon and the scope add no kinds of their own.
    EXPECT_EQ(loading.ammunition.GetTypeCount(), 1u);
    // Each carried entry keeps what its archive created.
    EXPECT_EQ(manager.GetItemInfo(2).loadedResources.size(), 1u);
    EXPECT_EQ(manager.GetItemInfo(2).loadedNames, std::vector<std::string>{Path("20.ee")});
}

TEST_F(ItemManagerTest, ADamagedArchiveFailsItsEntryAndTheQueueMovesOn)
{
    {
        // Overwrites the valid archive that SetUp wrote. The inner scope closes the file, so its
        // bytes are on disk before the queue opens it.
        std::ofstream damaged(Path("20.eez"), std::ios::binary);
        damaged << "not a zlib stream at all, only words";
    }
    manager.AddItem(Entry(20, 1, 2));
    manager.AddItem(Entry(30, 2, 4));
    NTest::CDiagnostics diagnostics;
    manager.SortAndEquip();
    RunQueue();
    EXPECT_NE(diagnostics.Text().find("CItemManager::OnEntityLoaded: FAILED TO LOAD: index: 0"),
              std::string::npos);
    // A failed load leaves just the lowest flag set, while a completed entry has both. The scope
    // behind it in the queue still completes.
    EXPECT_EQ(manager.GetItemInfo(0).flags & 3, 1);
    EXPECT_EQ(manager.GetItemInfo(1).flags & 3, 3);
    ASSERT_EQ(inventory.items.size(), 1u);
    EXPECT_STREQ(inventory.items[0]->GetClassName(), "CWeaponScope");
}

TEST_F(ItemManagerTest, StoredEntriesAreReleasedAndFailedLoadsMoveOn)
{
    // Slot 0 means stored and not carried, so this entry ends with neither flag set and its
    // archive plays no part.
    manager.AddItem(Entry(20, 1, 0));
    manager.AddItem(Entry(10, 0, 9));
    // Removes the file before the queue starts, so the load fails on a missing file. It ends with
    // the same message and flag as a damaged archive.
    std::filesystem::remove(Path("10.eez"));
    NTest::CDiagnostics diagnostics;
    manager.SortAndEquip();
    RunQueue();
    EXPECT_EQ(manager.GetItemInfo(0).flags & 3, 0);
    EXPECT_EQ(manager.GetItemInfo(1).flags & 3, 1);
    EXPECT_NE(diagnostics.Text().find("CItemManager::OnEntityLoaded: FAILED TO LOAD: index: 1"),
              std::string::npos);
}

TEST_F(ItemManagerTest, ObjectlessTypesAndUnknownClassesNeverBecomeObjects)
{
    for (int32_t type : {7, 8, 9, 10, 11, 13})
    {
        // These types have an empty group key, so no class can be listed for them in the items
        // file.
        EXPECT_STREQ(CItemManager::GetGroupKey(type), "") << type;
    }
    EXPECT_EQ(manager.CreateItemObject("no_such_item", CPropertyContainer(), 0), nullptr);
    manager.AddItem(Entry(50, 4, 8));
    manager.SortAndEquip();
    RunQueue();
    EXPECT_TRUE(inventory.items.empty());
    // The load itself succeeded, so the entry counts as complete even though no object came of it.
    EXPECT_EQ(manager.GetItemInfo(0).flags & 3, 3);
}

TEST_F(ItemManagerTest, CanEquipInSlotFollowsTheSlotTable)
{
    // Slot 2 gets the weapon that the scope and ammunition checks depend on. The other entries go
    // to slot 1, which leaves the slots from 3 up empty.
    manager.AddItem(Entry(20, 1, 2));
    manager.AddItem(Entry(30, 2, 1));
    manager.AddItem(Entry(40, 3, 1));
    manager.AddItem(Entry(75, 0, 1));
    manager.AddItem(Entry(10, 0, 1));
    manager.AddItem(Entry(50, 4, 1));
    manager.AddItem(Entry(70, 6, 1));
    struct SCase
    {
        int32_t slot;
        int32_t entry;
        bool accepted;
    };
    // Entry 0 is a weapon with scope and ammunition types -1, like the scope
    // and rounds (entries 1 and 2); slot 3 holds no weapon.
    const SCase cases[] = {{0, 3, true},   {1, 6, true},   {2, 0, true},  {2, 1, false},  {3, 0, true},
                           {4, 1, true},   {5, 1, false},  {4, 2, false}, {6, 2, true},   {7, 2, false},
                           {8, 3, false},  {9, 4, true},   {8, 5, true},  {10, 5, false}, {11, 6, true},
                           {12, 0, false}, {13, 0, false}, {2, 99, false}};
    // Slots 4 and 6 belong to the weapon in slot 2, and 5 and 7 to the one in slot 3. The scope is
    // thus accepted in 4 but refused in 5, and the rounds in 6 but not in 7. Index 99 lies beyond
    // the list and is refused.
    for (const SCase& row : cases)
        EXPECT_EQ(manager.CanEquipInSlot(row.slot, row.entry), row.accepted) << row.slot << " " << row.entry;
}

TEST_F(ItemManagerTest, AssignSlotClearsTheOldCellOnlyWhenItNamesTheEntry)
{
    manager.AddItem(Entry(20, 1, 2));
    manager.AddItem(Entry(20, 1, 2));
    // Both entries were added for slot 2; the cell names the later one, while entry 0 still has 2
    // as its own slot.
    EXPECT_EQ(manager.GetSlotEntry(2), 1);
    // The arguments are entry, inventory position and slot. Entry 0 leaves slot 2, but the cell
    // there names entry 1 and must survive.
    manager.AssignSlot(0, 4, 3);
    EXPECT_EQ(manager.GetSlotEntry(2), 1);
    EXPECT_EQ(manager.GetSlotEntry(3), 0);
    manager.AssignSlot(1, 5, 1);
    // Now the moving entry is the one the cell names, so the cell is emptied to -1.
    EXPECT_EQ(manager.GetSlotEntry(2), -1);
    EXPECT_EQ(manager.GetItemInfo(1).invPos, 5);

    manager.ReportSlotChanges();
    EXPECT_EQ(reporter.slots.size(), 2u);
    // Both moved entries were reported by the first call, so this one has nothing left to send.
    manager.ReportSlotChanges();
    EXPECT_EQ(reporter.slots.size(), 2u);
}

TEST_F(ItemManagerTest, ConsumeNeverTouchesUnlimitedAndNeverGoesBelowZero)
{
    // Both -1 and -2 stand for an unlimited count, and taking from such an entry changes neither
    // value.
    manager.AddItem(Entry(10, 0, 9, -1));
    manager.AddItem(Entry(10, 0, 9, -2));
    manager.AddItem(Entry(10, 0, 9, 5));
    manager.AddItem(Entry(75, 0, 1, 1));
    struct SCase
    {
        int32_t index;
        int32_t amount;
        int32_t count;
        const char* removal; // the inventory call, or null for none
    };
    // The rows run in order on the same entries, so the fourth starts from the 3 that the third
    // left. Taking 9 from 3 ends at 0 and marks the entry for removal, while a camp that reaches 0
    // is set as not carried instead.
    const SCase cases[] = {{0, 1, -1, nullptr},
                           {1, 3, -2, nullptr},
                           {2, 2, 3, nullptr},
                           {2, 9, 0, "remove 2 0"},
                           {3, 1, 0, "camp 3 0"}};
    for (const SCase& row : cases)
    {
        inventory.calls.clear();
        manager.ConsumeItem(-1, row.index, row.amount);
        EXPECT_EQ(manager.GetItemInfo(row.index).count, row.count) << row.index;
        if (row.removal)
            EXPECT_EQ(inventory.calls, std::vector<std::string>{row.removal});
        else
            EXPECT_TRUE(inventory.calls.empty());
    }
    // An entry that is used up also goes back to slot 0.
    EXPECT_EQ(manager.GetItemInfo(2).slot, 0);
    // Unlimited entries report nothing; the over-draw reports what was there.
    const std::vector<std::string> reported = {"||2", "||3", "||1"};
    EXPECT_EQ(reporter.quantities, reported);
}

#ifdef TERVOK_SAMPLE_DATA_DIR
TEST(ItemManagerSampleDataTest, TheDefaultInventoryPlacesWeaponsBeforeScopesAndAmmunition)
{
    const std::filesystem::path data = TERVOK_SAMPLE_DATA_DIR;
    CPropertyContainer settings;
    settings.SetString(K("items_file"), "Settings\\items.bin");
    CPathManager paths;
    paths.SetMasterRoot(data.string() + "/");
    CPathManager::SetInstance(&paths);
    // Declared after the path manager and so destroyed before it. The global pointer is cleared in
    // time even when a fatal assertion returns early.
    struct SPathsGuard
    {
        ~SPathsGuard() { CPathManager::SetInstance(nullptr); }
    } guard;
    CItemManager manager;
    CItemLoadingWorld loading(manager);
    ASSERT_TRUE(manager.InitializeSystem(&settings));
    ASSERT_TRUE(manager.ReadInventoryFile((data / "Settings" / "inventory.bin").string()));
    // Compared with the sample list and not with a fixed number, so no record of the file may be
    // skipped.
    ASSERT_EQ(manager.GetItemCount(), NSampleData::GetSampleInventory().size());
    // The record with both slot keys sits in its equipment slot.
    EXPECT_EQ(manager.GetItemInfo(manager.FindItemByTypeId(10)).slot, 9);

    CRecordingInventory inventory;
    manager.SetInventory(&inventory);
    manager.SortAndEquip();
    for (int step = 0; step < 20000 && !manager.IsQueueEmpty(); ++step)
        loading.Frame(manager);
    ASSERT_TRUE(manager.IsQueueEmpty());
    // Gives the position of a call in the record, or the size of the record when the call was not
    // made.
    const auto at = [&](const char* call) {
        return std::find(inventory.calls.begin(), inventory.calls.end(), call) - inventory.calls.begin();
    };
    const int32_t rifle = manager.FindItemByTypeId(20);
    const int32_t scope = manager.FindItemByTypeId(30);
    const int32_t rounds = manager.FindItemByTypeId(40);
    const std::string rifleCall = "object " + std::to_string(rifle) + " 2";
    const std::string scopeCall = "object " + std::to_string(scope) + " 4";
    const std::string roundsCall = "ammo " + std::to_string(rounds) + " 6";
    // Fatal, because a call that is missing has the largest position and would make the order
    // checks below pointless.
    ASSERT_LT(at(rifleCall.c_str()), std::ptrdiff_t(inventory.calls.size()));
    EXPECT_LT(at(rifleCall.c_str()), at(scopeCall.c_str()));
    EXPECT_LT(at(scopeCall.c_str()), at(roundsCall.c_str()));
    // Needed as well as the order check: if the rounds were never placed, their position would be
    // the size of the record and the line above would still pass.
    EXPECT_LT(at(roundsCall.c_str()), std::ptrdiff_t(inventory.calls.size()));
    EXPECT_EQ(inventory.calls.back(), "finish");
    // Every class with an object was built from its archive: rifle, bow,
    // scope, caller, binoculars, camera, scent and smoke bottles, tree stand
    // and ground blind; the rounds and the arrows registered their kinds.
    EXPECT_EQ(inventory.items.size(), 10u);
    EXPECT_EQ(loading.ammunition.FindType(40), 0u);
    // A lookup that fails returns the number of types, so a smaller result shows that the arrows
    // are registered, whatever their index.
    EXPECT_LT(loading.ammunition.FindType(41), loading.ammunition.GetTypeCount());
}

// The default inventory sorted into the player's slots: the rifle with its
// scope and rounds, the GPS device from its settings, the current slot
// selected again.
TEST(ItemManagerSampleDataTest, SortAndEquipFillsThePlayersSlots)
{
    const std::filesystem::path data = TERVOK_SAMPLE_DATA_DIR;
    CPathManager paths;
    paths.SetMasterRoot(data.string() + "/");
    CPathManager::SetInstance(&paths);
    struct SPathsGuard
    {
        ~SPathsGuard() { CPathManager::SetInstance(nullptr); }
    } guard;
    CItemManager manager;
    CItemLoadingWorld loading(manager);
    CPropertyContainer settings;
    settings.SetString(K("items_file"), "Settings\\items.bin");
    ASSERT_TRUE(manager.InitializeSystem(&settings));
    auto inventory = std::make_shared<CInventory>();
    // Prepares the inventory before the manager is given it and can place anything into it.
    inventory->PostLoad();
    manager.SetInventory(inventory.get());
    ASSERT_TRUE(manager.LoadDefaultInventory());
    manager.SortAndEquip();
    for (int step = 0; step < 20000 && !manager.IsQueueEmpty(); ++step)
        loading.Frame(manager);
    ASSERT_TRUE(manager.IsQueueEmpty());

    const CTervokMate* mate = inventory->GetTervokMate();
    ASSERT_NE(mate, nullptr);
    EXPECT_FLOAT_EQ(mate->GetRange(), 25.0f) << "read from settings\\tervokmate.bin";
    EXPECT_TRUE(mate->IsEquipped());
    const int32_t rifle = manager.FindItemByTypeId(20);
    // The player's slots are numbered differently from the item slots: the rifle from item slot 2
    // is found in 1, its scope in 6 and the scent bottle in 4.
    const auto* weapon = dynamic_cast<const CWeapon*>(inventory->GetSlotItem(1));
    ASSERT_NE(weapon, nullptr);
    EXPECT_EQ(weapon->GetItemIndex(), rifle);
    ASSERT_NE(weapon->GetScope(), nullptr);
    // Both sides are compared as pointers to the item base, which shows that the mounted scope and
    // the item in the slot are one object and not two copies.
    EXPECT_EQ(static_cast<CItem*>(weapon->GetScope().get()), inventory->GetSlotItem(6));
    EXPECT_EQ(inventory->GetWeaponAmmo(0), manager.FindItemByTypeId(40));
    EXPECT_EQ(inventory->GetWeaponAmmoCount(0), 20);
    EXPECT_EQ(inventory->GetCurrentSlot(), 0);
    EXPECT_EQ(inventory->GetSelectedSlot(), 0);
    EXPECT_EQ(inventory->GetSlotItem(4)->GetClassName(), std::string("CUrineBottle"));
    EXPECT_EQ(inventory->GetCamps().size(), 2u);
    // The sum of the counts over the two camp entries, so it stays apart from the number of
    // entries checked above.
    EXPECT_EQ(inventory->SumCampCounts(), 2);
}

namespace NItemManagerTest
{
// A character whose right hand is 1.5 m above its origin.
class CSampleHolder final : public CGameCharacter
{
public:
    // Gives the same hand for whatever attach point is asked for, so the test depends on the
    // height alone.
    bool GetAttachBoneMatrix(int32_t attachPoint, CMatrix4f& out) const override
    {
        (void)attachPoint;
        out.SetIdentity();
        out.SetTranslation({0.0f, 1.5f, 0.0f});
        return true;
    }
};
} // namespace NItemManagerTest

// The sample rifle and its scope, built from their archives through the item
// queue, carry their settings and go into a character's hand.
TEST(ItemManagerSampleDataTest, TheSampleRifleAndScopeEquipOnACharacter)
{
    const std::filesystem::path data = TERVOK_SAMPLE_DATA_DIR;
    CPathManager paths;
    paths.SetMasterRoot(data.string() + "/");
    CPathManager::SetInstance(&paths);
    struct SPathsGuard
    {
        ~SPathsGuard() { CPathManager::SetInstance(nullptr); }
    } guard;
    CItemManager manager;
    CItemLoadingWorld loading(manager);
    CPropertyContainer settings;
    settings.SetString(K("items_file"), "Settings\\items.bin");
    ASSERT_TRUE(manager.InitializeSystem(&settings));
    auto inventory = std::make_shared<CInventory>();
    inventory->PostLoad();
    manager.SetInventory(inventory.get());
    ASSERT_TRUE(manager.LoadDefaultInventory());
    manager.SortAndEquip();
    for (int step = 0; step < 20000 && !manager.IsQueueEmpty(); ++step)
        loading.Frame(manager);
    ASSERT_TRUE(manager.IsQueueEmpty());

    // The inventory owns the rifle; this plain pointer is valid as long as the inventory lives,
    // which here is to the end of the test.
    auto* rifle = dynamic_cast<CWeapon*>(inventory->GetSlotItem(1));
    ASSERT_NE(rifle, nullptr);
    const SWeaponParameters& parameters = rifle->GetParameters();
    EXPECT_EQ(parameters.name, "rifle");
    EXPECT_EQ(parameters.magazineSize, 5);
    EXPECT_EQ(parameters.reloadAmount, 5);
    EXPECT_EQ(parameters.cartridgeBones.size(), 5u);
    EXPECT_EQ(parameters.caseBones.size(), 5u);
    ASSERT_NE(rifle->GetScope(), nullptr);
    EXPECT_EQ(rifle->GetScopeBone(), 1);
    EXPECT_FLOAT_EQ(rifle->GetZoomFactor(), 4.0f);
    // The weight includes the mounted scope: 3.5 and 0.6 add up to 4.1.
    EXPECT_FLOAT_EQ(rifle->GetWeight(), 3.5f + 0.6f);

    CSampleHolder holder;
    // The holder must be set before the item is equipped and told to follow, since the bone
    // position comes from it.
    rifle->SetHolder(&holder);
    rifle->Equip(CItem::kDefaultAttachPoint);
    rifle->FollowHolder();
    CMatrix4f placed;
    rifle->GetTransform(placed);
    EXPECT_TRUE(rifle->IsEquipped());
    EXPECT_TRUE(rifle->IsModelVisible());
    // The holder was never moved from the origin, so the height is the hand's 1.5 alone.
    EXPECT_FLOAT_EQ(placed.GetTranslation().y, 1.5f);
    rifle->Unequip(CItem::kDefaultAttachPoint);
    // The holder is declared after the inventory and is destroyed before it. Without this call the
    // rifle would be left pointing to a destroyed character.
    rifle->SetHolder(nullptr);
}
#endif
