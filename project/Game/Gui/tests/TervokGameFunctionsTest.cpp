/*
 * Runs short Lua chunks against the Tervok functions and compares the text they produce with
 * settings, items, inventory, player and map objects set up in C++. The base fixture owns the Lua
 * state and turns results into strings; derived fixtures add a settings manager with recording
 * targets, then an item table with an inventory, then a GPS device with map icons. The bound
 * functions find their managers through static instances, so a fixture installs its own objects
 * before a test and clears the pointers afterwards. Tests that leave a manager out check that the
 * functions answer neutrally instead of raising.
 */
#include "Game/Gui/TervokLuaBind.h"

#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "EquipmentTool.h"
#include "Framework/VRLua.h"
#include "Game/AnimalPopulation/AnimalPopulationManager.h"
#include "Game/Character/Character.h"
#include "Game/Equipment/Item/Binoculars.h"
#include "Game/Equipment/Item/Enterable.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Equipment/Item/TervokMate/MapView.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "Game/Equipment/Item/UrineBottle.h"
#include "Game/Equipment/Item/Weapon.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Settings/ActionMap.h"
#include "GameSystem/Settings/KeyMap.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "SettingsTestSupport.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace NTervokGameFunctionsTest
{
// A presentation's Lua state with the module.
class TervokGameLuaTest : public testing::Test
{
protected:
    TervokGameLuaTest()
    {
        CEventSystem::SetInstance(&events);
        luaL_openlibs(lua);
        tolua_Tervok_open(lua);
    }
    ~TervokGameLuaTest() override
    {
        // The state is closed first, so whatever Lua finalizes still finds the event system
        // installed.
        lua_close(lua);
        CEventSystem::SetInstance(nullptr);
    }

    std::string Run(const std::string& chunk)
    {
        // An empty result means success; otherwise the error text is copied before the pop lets
        // Lua release it.
        if (luaL_dostring(lua, chunk.c_str()) == 0)
            return "";
        std::string error = lua_tostring(lua, -1);
        lua_pop(lua, 1);
        return error;
    }

    // The chunk's results joined by blanks.
    std::string Eval(const std::string& chunk)
    {
        // The chunk is a list of expressions placed in the argument list of join. Using
        // select('#', ...) counts nil results too, which then show as "nil". Only the last
        // expression keeps all its results: a lone Tervok.GetPlayerPos() gives four words, but it
        // would give one if another expression followed.
        const std::string error =
            Run("local function join(...) local texts = {} for i = 1, select('#', ...) do "
                "texts[i] = tostring((select(i, ...))) end return table.concat(texts, ' ') "
                "end results = join(" +
                chunk + ")");
        // Returned as text, so a failing chunk shows its message in the comparison and the results
        // of an earlier Eval are not read by mistake.
        if (!error.empty())
            return "error: " + error;
        lua_getglobal(lua, "results");
        std::string text = lua_tostring(lua, -1);
        lua_pop(lua, 1);
        return text;
    }

    // A list record's entries, joined by blanks.
    std::string List(const std::string& call)
    {
        // The infos of a record are indexed from 0, unlike ordinary Lua tables, so the loop ends
        // at count - 1. Two entries 0 and 5 give "2:0 5", and an empty list gives "0:".
        return Eval(
            "(function() local list = " + call +
            " local texts = {} for i = 0, list.count - 1 do texts[#texts + 1] = tostring(list.infos[i]) "
            "end return list.count .. ':' .. table.concat(texts, ' ') end)()");
    }

    CEventSystem events;
    lua_State* lua = luaL_newstate();
};

// --- settings and key mapping ----------------------------------------------

// The shipped keyboard map, "[...]" texts shown as themselves but for the
// unassigned text, and a counter that moves only when the test moves it.
class TervokOptionsTest : public TervokGameLuaTest
{
protected:
    void SetUp() override
    {
        // The default map and the targets are in place before InitializeSystem, so the manager can
        // start from them.
        targets.defaultKeyMap = NActionMap::GetBuiltInKeyboardKeyMap();
        settings.emplace();
        settings->SetTargets(&targets);
        settings->InitializeSystem(nullptr);
        // Every text but one is returned as it came, so a key named by a text stays recognisable,
        // as "[UP]" does, and an empty slot reads "(none)".
        settings->BuildKeyNameTable(
            [](const std::string& key) { return key == "[tvk_gui_frontend_unassigned]" ? "(none)" : key; });
        CSettingsManager::SetInstance(&*settings);
    }
    // The pointer is cleared while the manager still exists; the member itself is destroyed later,
    // with the fixture.
    void TearDown() override { CSettingsManager::SetInstance(nullptr); }

    // The capture's pause runs out with the key down.
    void PressDuringCapture(const char* identifier)
    {
        // Needs a capture already started by MapAction. The list of active inputs is replaced, so
        // exactly this one key is down, and it stays down after the call because nothing here
        // clears it.
        targets.activeInputs = {
            Input::MakeInputCode(0, Input::E_CLASS_BUTTON, Input::E_DEVICE_KEYBOARD,
                                 NActionMap::GetKeyInput(NKeyMap::FindKeyByIdentifier(identifier)).element)};
        // Time moves past the pause before the single Update, which can therefore finish the
        // capture at once.
        time.Advance(200000);
        settings->Update();
    }

    CSettingsTestFolder folder;
    NTest::CFakeTime time;
    CRecordingTargets targets;
    // Declared after the targets, whose address it holds, so it is destroyed before them. It is
    // optional so that SetUp decides when it is constructed.
    std::optional<CSettingsManager> settings;
};

TEST_F(TervokOptionsTest, SettingKindsNameTheirIndicesDefaultsAndTheHeadTrackerState)
{
    // Kinds 6 and -1 are outside the range and give -1. Kind 5 is left out here because its answer
    // depends on the head tracker's state, checked below.
    EXPECT_EQ(Eval("Tervok.GetDefaultSettingValue(0), Tervok.GetDefaultSettingValue(1), "
                   "Tervok.GetDefaultSettingValue(2), Tervok.GetDefaultSettingValue(3), "
                   "Tervok.GetDefaultSettingValue(4), Tervok.GetDefaultSettingValue(6), "
                   "Tervok.GetDefaultSettingValue(-1)"),
              "100 50 0 50 50 -1 -1");
    settings->StoreSetting(CSettingsManager::E_SETTING_HEAD_TRACKER, 0);
    // A negative state replaces both the value and the default. With state 1 the stored 0 and the
    // default 1 come through.
    const std::pair<int, const char*> trackers[] = {{-1, "-1 -1"}, {-2, "-2 -2"}, {1, "0 1"}};
    for (const auto& [state, shown] : trackers)
    {
        targets.headTrackerState = state;
        EXPECT_EQ(Eval("Tervok.GetSettingValue(5), Tervok.GetDefaultSettingValue(5)"), shown) << state;
    }
    // 2.9 is cut to kind 2, whose default is 0; rounding to 3 would reach a kind whose default is
    // 50.
    EXPECT_EQ(Eval("Tervok.GetSettingValue(6), Tervok.GetSettingValue(2.9)"), "-1 0");
}

TEST_F(TervokOptionsTest, SettingAValueStoresItsGroupAndAppliesIt)
{
    // Lua evaluates the arguments from left to right, so the second call reads what the first one
    // stored. 40.7 is cut to 40, written to the settings 0 to 2, and reaches the targets as 40 /
    // 100 = 0.4.
    EXPECT_EQ(Eval("Tervok.SetSettingValue(0, 40.7), Tervok.GetSettingValue(0)"), "true 40");
    for (int index = 0; index <= 2; ++index)
        EXPECT_EQ(settings->GetSetting(index), 40) << index;
    EXPECT_FLOAT_EQ(targets.volume, 0.4f);

    // Events from the volume change are discarded, so the single entry expected below belongs to
    // the two calls that follow.
    targets.sentEvents.clear();
    EXPECT_EQ(Eval("Tervok.SetSettingValue(1, 30), Tervok.SetSettingValue(3, 80)"), "true true");
    EXPECT_EQ(settings->GetSetting(CSettingsManager::E_SETTING_GAMMA), 30);
    EXPECT_EQ(targets.sentEvents, std::vector<std::string>{"gui_settings_changed@1"});
    EXPECT_FLOAT_EQ(targets.look, 1.6f);

    // Kinds outside the range are refused with false, and the stored settings must not move.
    EXPECT_EQ(Eval("Tervok.SetSettingValue(6, 1), Tervok.SetSettingValue(-1, 1)"), "false false");
    EXPECT_EQ(settings->GetSetting(1), 40) << "the volume's neighbours stay";
}

TEST_F(TervokOptionsTest, SaveSettingsAnswersWhatTheWriteDid)
{
    EXPECT_EQ(Eval("Tervok.SaveSettings()"), "false") << "no file name yet";
    settings->SetSettingsFileName(folder.Config());
    EXPECT_EQ(Eval("Tervok.SaveSettings()"), "true");
    EXPECT_TRUE(std::filesystem::exists(settings->GetSettingsFileName()));
    // A folder where the file should be: the write fails.
    const std::filesystem::path blocked = folder.Root() / "blocked";
    // SetSettingsFileName takes a folder and the manager adds the file's own name. A directory of
    // exactly that name is created in the blocked folder, so opening the path for writing fails on
    // any platform.
    std::filesystem::create_directories(blocked /
                                        std::filesystem::path(settings->GetSettingsFileName()).filename());
    settings->SetSettingsFileName(blocked.string());
    EXPECT_EQ(Eval("Tervok.SaveSettings()"), "false");
}

TEST_F(TervokOptionsTest, KeyNamesCountSlotsFromOneAndShowTheUnassignedText)
{
    // Slot 1 is the first key. Slots 0 and 3, an unknown action and NOT_USED all answer with the
    // unassigned text instead of an error.
    EXPECT_EQ(Eval("Tervok.GetKeyFromAction('Reload', 1), Tervok.GetKeyFromAction('Reload', 0), "
                   "Tervok.GetKeyFromAction('Reload', 3), Tervok.GetKeyFromAction('Nope', 1), "
                   "Tervok.GetKeyFromAction('NOT_USED', 1)"),
              "R (none) (none) (none) (none)");
    EXPECT_EQ(Eval("Tervok.GetDefaultKeyFromAction('Move forward', 2), Tervok.GetPendingKey()"),
              "[UP] (none)");

    // The list names the actions already holding the key, as a warning before it is given to
    // another one. It is empty when the asking action holds the key itself, so no conflict with
    // itself is reported.
    EXPECT_EQ(List("Tervok.GetActionsFromKey('Reload', '[MOUSE1]')"), "3:Fire weapon Raise weapon Use item");
    EXPECT_EQ(List("Tervok.GetActionsFromKey('Fire weapon', '[MOUSE1]')"), "0:") << "the action has the key";
    EXPECT_EQ(List("Tervok.GetActionsFromKey('Reload', 'no such key')"), "0:");
    // The action asked about is part of its own linked group and comes first; an action without
    // links gives an empty list, not a list of itself.
    EXPECT_EQ(List("Tervok.GetLinkedActionsFromAction('Use item')"), "3:Use item Raise weapon Fire weapon");
    EXPECT_EQ(List("Tervok.GetLinkedActionsFromAction('Reload')"), "0:");
    EXPECT_EQ(List("Tervok.GetLinkedActionsFromAction('')"), "0:");
}

TEST_F(TervokOptionsTest, MapActionCapturesIntoTheSlotBeforeItsNumber)
{
    // An unknown action is ignored without an error and must not leave the manager waiting for a
    // key.
    ASSERT_EQ(Run("Tervok.MapAction('Nope', 1)"), "");
    EXPECT_FALSE(settings->IsCapturing());
    ASSERT_EQ(Run("Tervok.MapAction('Reload', 1)"), "");
    EXPECT_TRUE(settings->IsCapturing());
    PressDuringCapture("K");
    // Script slot 1 is the first entry of the action's keys, so K replaces R there and the second
    // slot stays empty.
    EXPECT_EQ(Eval("Tervok.GetKeyFromAction('Reload', 1), Tervok.GetKeyFromAction('Reload', 2)"), "K (none)");
    EXPECT_EQ(targets.postedEvents, std::vector<std::string>{"gui_key_mapped_ok"});
    // The captured key was never confirmed, so cancelling brings back R.
    ASSERT_EQ(Run("Tervok.CancelKeyMapping()"), "");
    EXPECT_EQ(Eval("Tervok.GetKeyFromAction('Reload', 1)"), "R");
}

TEST_F(TervokOptionsTest, UnmapActionDropsUnconfirmedEditsAndOneKey)
{
    // J is captured but not confirmed, which leaves the edited map different from the applied one
    // before the unmapping.
    ASSERT_EQ(Run("Tervok.MapAction('Crouch', 1)"), "");
    PressDuringCapture("J");
    ASSERT_EQ(Eval("Tervok.GetKeyFromAction('Crouch', 1)"), "J");
    // Unmapping works on the applied map and takes effect without a confirmation. The edited map
    // then equals it, which is why the J on Crouch is gone.
    ASSERT_EQ(Run("Tervok.UnmapAction('Move forward', 'W')"), "");
    EXPECT_EQ(settings->GetEditedKeyMap(), settings->GetAppliedKeyMap());
    // Removing W leaves its slot empty; [UP] stays in slot 2 and does not move up.
    EXPECT_EQ(Eval("Tervok.GetKeyFromAction('Move forward', 1), Tervok.GetKeyFromAction('Move forward', 2), "
                   "Tervok.GetKeyFromAction('Crouch', 1) ~= 'J'"),
              "(none) [UP] true");
    // Unknown names change nothing.
    const TKeyMap before = settings->GetAppliedKeyMap();
    ASSERT_EQ(Run("Tervok.UnmapAction('Nope', 'R') Tervok.UnmapAction('Reload', 'Nope') "
                  "Tervok.ResetActionToDefaultKeys('Nope')"),
              "");
    EXPECT_EQ(settings->GetAppliedKeyMap(), before);
}

TEST_F(TervokOptionsTest, AConfirmedResetBringsBackTheDefaultKeys)
{
    // Applied at once, so Reload has no key in either map before the reset.
    ASSERT_EQ(Run("Tervok.UnmapAction('Reload', 'R')"), "");
    ASSERT_EQ(Eval("Tervok.GetKeyFromAction('Reload', 1)"), "(none)");
    ASSERT_EQ(Run("Tervok.ResetActionToDefaultKeys('Reload')"), "");
    // The key shown to scripts comes from the edited map, so R is back here while the applied map
    // still holds kUnboundKey. Only ConfirmKeyMapping carries the reset over.
    EXPECT_EQ(Eval("Tervok.GetKeyFromAction('Reload', 1)"), "R");
    EXPECT_EQ(settings->GetAppliedKeyMap().at(NKeyMap::ACTION_RELOAD),
              std::vector<int32_t>{NKeyMap::kUnboundKey});
    ASSERT_EQ(Run("Tervok.ConfirmKeyMapping()"), "");
    EXPECT_EQ(settings->GetAppliedKeyMap().at(NKeyMap::ACTION_RELOAD),
              std::vector<int32_t>{NKeyMap::FindKeyByIdentifier("R")});
}

TEST_F(TervokOptionsTest, APendingDuplicateIsShownAndAppliedOrDropped)
{
    // W already belongs to Move forward, so the capture does not store it but keeps it as the
    // pending key until the script decides.
    ASSERT_EQ(Run("Tervok.MapAction('Reload', 2)"), "");
    PressDuringCapture("W");
    EXPECT_EQ(Eval("Tervok.GetPendingKey()"), "W");
    // Applying takes the key from its former action as well as giving it to Reload, so W is never
    // bound twice.
    ASSERT_EQ(Run("Tervok.ApplyPendingKey()"), "");
    EXPECT_EQ(Eval("Tervok.GetKeyFromAction('Reload', 2), Tervok.GetKeyFromAction('Move forward', 1)"),
              "W (none)");
    ASSERT_EQ(Run("Tervok.CancelCurrentKeyMapping()"), "");
    EXPECT_EQ(Eval("Tervok.GetPendingKey()"), "(none)");
}

// Uses the base fixture, which installs no settings manager. Without a key name table the
// unassigned text appears as its raw key, not as "(none)".
TEST_F(TervokGameLuaTest, WithoutASettingsManagerTheOptionsAnswerNeutrally)
{
    EXPECT_EQ(Eval("Tervok.GetSettingValue(0), Tervok.SetSettingValue(0, 1), Tervok.SaveSettings()"),
              "-1 false false");
    EXPECT_EQ(Eval("Tervok.GetKeyFromAction('Reload', 1), Tervok.GetPendingKey()"),
              "[tvk_gui_frontend_unassigned] [tvk_gui_frontend_unassigned]");
    EXPECT_EQ(List("Tervok.GetLinkedActionsFromAction('Use item')"), "0:");
    // The commands have no result to check; the point is that none of them raises.
    EXPECT_EQ(Run("Tervok.MapAction('Reload', 1) Tervok.ApplyPendingKey() Tervok.ConfirmKeyMapping()"), "");
}

// --- inventory, items, position, map and range finder ----------------------

// The sample item classes, an empty table, and the player's character
// carrying the inventory the manager fills.
class TervokItemsTest : public TervokGameLuaTest
{
protected:
    void SetUp() override
    {
        std::string error;
        // The item classes go through a real file, written here and named to the manager through
        // its settings. The assertions are fatal because nothing after them makes sense without
        // the classes.
        ASSERT_TRUE(NEquipmentTool::WriteItemsFile(folder.Path(), "items.bin",
                                                   NEquipmentTool::DefaultClasses(), error))
            << error;
        CPropertyContainer itemSettings;
        itemSettings.SetString(CPropertyContainer::MakeKey("items_file"),
                               (std::filesystem::path(folder.Path()) / "items.bin").string().c_str());
        ASSERT_TRUE(items.InitializeSystem(&itemSettings));
        owner = std::make_shared<CCharacter>();
        // The inventory gets its owner as a raw pointer and the manager gets the inventory the
        // same way, so the fixture keeps both in shared pointers for the whole test.
        inventory = std::make_shared<CInventory>(owner.get());
        owner->SetInventory(inventory);
        items.SetInventory(inventory.get());
        CItemManager::SetInstance(&items);
        CPlayer::SetInstance(&player);
    }
    // Player and item manager are members of the fixture, so the static pointers must be cleared
    // before the members are destroyed.
    void TearDown() override
    {
        CPlayer::SetInstance(nullptr);
        CItemManager::SetInstance(nullptr);
    }

    // Appends one entry to the item table and returns its index. The invPos argument is the raw
    // position word: bit 31 is the flipped mark, the rest is the position, and position 0 means
    // not placed.
    int32_t Add(int32_t id, int32_t type, int32_t slot, int32_t count, int32_t invPos = 0,
                const char* name = "")
    {
        SItemInfo entry;
        entry.classId = id;
        entry.type = type;
        entry.slot = slot;
        entry.count = count;
        entry.invPos = invPos;
        entry.name = name;
        items.AddItem(entry);
        // New entries go to the end of the table, so the last index is the one just added.
        return int32_t(items.GetItemCount()) - 1;
    }

    // The entry's object in an internal slot of the inventory.
    template <class T> std::shared_ptr<T> Carry(int32_t index, int32_t internalSlot)
    {
        // Joins an item object to its table entry: the object learns its own shared pointer, then
        // its index, and only then enters the inventory. Being in a slot does not put it in use;
        // tests call EquipSlot for that.
        auto item = std::make_shared<T>();
        item->SetSelfPointer(item);
        item->Setup(index, CPropertyContainer());
        inventory->AddItemObject(item);
        inventory->PutIntoSlot(internalSlot, item);
        return item;
    }

    // Makes a table index available to chunks under a name, so they need no hard-coded numbers.
    void SetIndex(const char* name, int32_t value)
    {
        lua_pushnumber(lua, value);
        lua_setglobal(lua, name);
    }

    NTest::CDiagnostics diagnostics;
    NTest::CTempFolder folder;
    CItemManager items;
    std::shared_ptr<CCharacter> owner;
    std::shared_ptr<CInventory> inventory;
    CPlayer player;
};

// The table has a single entry, so 1 is already the first index past its end, and 0/0 hands over a
// NaN. Each must be refused before it is used as an index.
TEST_F(TervokItemsTest, ItemInfoSplitsThePositionWordAndKeepsTheLastRecord)
{
    // The word has bit 31 set and 37 below it, so the script sees inv_pos 37 and flipped 1. The
    // equipment slot 2 comes from a separate field.
    const int32_t rifle = Add(20, 1, 2, -1, int32_t(0x80000000u | 37u), "Rifle");
    SetIndex("rifle", rifle);
    EXPECT_EQ(Eval("(function() local i = Tervok.GetItemInfo(rifle) return i.size_x, i.size_y, i.inv_pos, "
                   "i.equ_pos, i.flipped, i.count, i.name, i.icon end)()"),
              "2 1 37 2 1 -1 Rifle Textures\\icon_item.dds");
    // Outside the table: the record built last, unchanged.
    for (const char* index : {"1", "-1", "2147483647", "0/0"})
        EXPECT_EQ(Eval("(function() local i = Tervok.GetItemInfo(" + std::string(index) +
                       ") return i.name, i.inv_pos end)()"),
                  "Rifle 37")
            << index;
}

TEST_F(TervokItemsTest, ListsTakeTheEntriesTheirRulesAllow)
{
    Add(20, 1, 2, -1, 5);                    // 0: placed, unlimited
    Add(30, 2, 0, 3, 0);                     // 1: units, not placed
    Add(40, 3, 0, 0, 7);                     // 2: placed, used up
    Add(10, 8, 0, 0, 0);                     // 3: clothing, none left
    Add(10, 11, 0, 1, int32_t(0x80000000u)); // 4: flipped but not placed
    Add(10, 7, 0, 2, 9);                     // 5: clothing, placed
    // Inventory items must be placed and not used up: entry 2 fails on its count, entry 4 because
    // only its flipped bit is set. Clothing follows other rules: entry 3 is listed with none left,
    // and the order is by types 7, 8, 11 rather than by table index. Category types 14 and -1 give
    // empty lists.
    const std::pair<const char*, const char*> cases[] = {
        {"Tervok.GetInventoryItems()", "2:0 5"},
        {"Tervok.GetCategoryItems(2)", "1:1"},
        {"Tervok.GetCategoryItems(3)", "0:"},
        {"Tervok.GetCategoryItems(8)", "0:"},
        {"Tervok.GetClothItems()", "3:5 3 4"},
        {"Tervok.GetCategoryItems(14)", "0:"},
        {"Tervok.GetCategoryItems(-1)", "0:"},
        {"Tervok.GetCategoryList(1)", "5:    "},
        {"Tervok.GetCategoryList(0)",
         "8:Equipment Weapons Scopes Ammunition Callers Binoculars Add-ons Large "
         "equipment"},
    };
    for (const auto& [call, shown] : cases)
        EXPECT_EQ(List(call), shown) << call;
    // The five clothing categories have empty names, which is why their list above shows only the
    // four blanks between them. Their types still tell them apart.
    EXPECT_EQ(Eval("(function() local l = Tervok.GetCategoryList(1) return l.types[0], l.types[4] end)()"),
              "7 11");
    EXPECT_EQ(Eval("(function() local l = Tervok.GetCategoryList(7) return l.types[6], l.types[7] end)()"),
              "6 12")
        << "any mode but 1 lists the others, without 13";
}

TEST_F(TervokItemsTest, ListsStopAt256Entries)
{
    // Positions start at 1 because 0 would mean not placed and keep the first entry out of the
    // inventory list.
    for (int32_t i = 0; i < 300; ++i)
        Add(10, 0, 0, 1, 1 + i);
    // Entries past the limit are dropped, so infos[255] is the last one and holds table index 255.
    EXPECT_EQ(Eval("Tervok.GetInventoryItems().count, Tervok.GetInventoryItems().infos[255], "
                   "Tervok.GetCategoryItems(0).count"),
              "256 255 256");
}

TEST_F(TervokItemsTest, UpdateItemMovesTheSlotsHolderAndIgnoresIndicesOutsideTheTables)
{
    const int32_t first = Add(10, 0, 8, 1, 3);
    const int32_t second = Add(11, 0, 9, 1, 4);
    SetIndex("second", second);
    // The arguments are the entry, the flipped mark, the position and the slot. Slot 8 passes from
    // the first entry to the second, and the second's old slot 9 becomes empty.
    ASSERT_EQ(Run("Tervok.UpdateItem(second, 1, 12, 8)"), "");
    EXPECT_EQ(items.GetSlotEntry(8), second);
    EXPECT_EQ(items.GetSlotEntry(9), -1);
    EXPECT_EQ(Eval("(function() local i = Tervok.GetItemInfo(second) return i.inv_pos, i.flipped, i.equ_pos "
                   "end)()"),
              "12 1 8");
    // The changed slot is also marked in the entry's flags, so other code can notice the move.
    EXPECT_NE(items.GetItemInfo(second).flags & SItemInfo::kFlagSlotChanged, 0);
    ASSERT_EQ(Run("Tervok.UpdateItem(second, 0, 12, 8)"), "");
    EXPECT_EQ(Eval("Tervok.GetItemInfo(second).flipped"), "0");

    // Two entries exist, so 7 and -1 name none, and 13 and -1 are no slots. A bad slot must reject
    // the whole call: position 5 may not be stored either, so 12 remains.
    ASSERT_EQ(Run("Tervok.UpdateItem(7, 0, 1, 1) Tervok.UpdateItem(-1, 0, 1, 1) "
                  "Tervok.UpdateItem(second, 0, 5, 13) Tervok.UpdateItem(second, 0, 5, -1)"),
              "");
    EXPECT_EQ(items.GetItemInfo(second).slot, 8);
    EXPECT_EQ(items.GetItemInfo(second).invPos, 12);
    // The displaced entry keeps 8 in its own record; the slot table, not this field, says who
    // holds the slot.
    EXPECT_EQ(items.GetItemInfo(first).slot, 8);
}

TEST_F(TervokItemsTest, SlotUseFollowsTheItemManagersRules)
{
    const int32_t rifle = Add(20, 1, 2, -1);
    const int32_t bottle = Add(10, 0, 1, 2);
    SetIndex("rifle", rifle);
    SetIndex("bottle", bottle);
    // The same slot 3 accepts the rifle and refuses the bottle, so the answer depends on the
    // item's kind. Entry 9 is not in the table, and slots 13 and -1 do not exist.
    EXPECT_EQ(Eval("Tervok.CanUseItemSlot(rifle, 3), Tervok.CanUseItemSlot(bottle, 3), "
                   "Tervok.CanUseItemSlot(bottle, 8), Tervok.CanUseItemSlot(9, 0), "
                   "Tervok.CanUseItemSlot(rifle, 13), Tervok.CanUseItemSlot(rifle, -1)"),
              "true false true false false false");
}

TEST_F(TervokItemsTest, TheItemInUseAnswersForUsesAmmunitionAndRange)
{
    // One query for all six answers, so each kind of item also shows what it does not answer.
    const char* const query =
        "Tervok.IsEquipedItemAConsumable(), Tervok.GetNumUsesLeftInEquipedItem(), "
        "Tervok.GetNumUsesLeftOfEquipedItemInBackpack(), Tervok.GetEquippedItemInfoLine(), "
        "Tervok.GetRangeInMeters(), Tervok.GetRangeInFeet()";
    EXPECT_EQ(Eval(query), "false 0 0 no_info -1 -1") << "nothing in use";

    auto bottle = Carry<CUrineBottle>(Add(10, 0, 8, 5), 3);
    // A second entry of the same class that is not in use; its 2 are the uses in the backpack,
    // apart from the 5 in the hand.
    Carry<CUrineBottle>(Add(10, 0, 9, 2), 4);
    inventory->EquipSlot(3);
    EXPECT_EQ(Eval(query), "true 5 2 no_info -1 -1");
    // Each item is taken out of use before the next, since the queries look at whichever one is
    // equipped.
    inventory->UnequipSlot(3);

    auto binoculars = Carry<CBinoculars>(Add(60, 5, 10, -1), 5);
    inventory->EquipSlot(5);
    // Feet are computed from the exact range, not from the cut metres: 99.9 m is about 327.8 ft
    // and gives 327, while 99 m would give 324.
    binoculars->SetRange(99.9f);
    EXPECT_EQ(Eval("Tervok.GetRangeInMeters(), Tervok.GetRangeInFeet()"), "99 327");
    binoculars->SetRange(-1.0f);
    // The -1 for no measurement is converted like a distance, about -3.28, and cut to -3, so
    // scripts must test for a negative value and not for -1 in feet.
    EXPECT_EQ(Eval("Tervok.GetRangeInMeters(), Tervok.GetRangeInFeet()"), "-1 -3") << "nothing measured";
    inventory->UnequipSlot(5);

    auto rifle = Carry<CWeapon>(Add(20, 1, 2, -1, 0, "Rifle"), 1);
    // Rounds in the weapon count as uses even though no ammunition entry is assigned yet, hence 4
    // uses next to "no_info".
    rifle->Rounds().loaded = 4;
    inventory->EquipSlot(1);
    EXPECT_EQ(Eval("Tervok.GetEquippedItemInfoLine(), Tervok.GetNumUsesLeftInEquipedItem(), "
                   "Tervok.GetRangeInMeters(), Tervok.GetRangeInFeet()"),
              "no_info 4 -1 -1")
        << "a rifle with nothing loaded";
    const int32_t rounds = Add(40, 3, 6, 20, 0, "Rifle rounds");
    // The entry is made known to the inventory before it is placed. Placing it is what gives the
    // rifle its ammunition index, and the info line then shows that entry's name.
    inventory->AddAmmunition(rounds);
    inventory->PlaceAmmunition(rounds, 6);
    ASSERT_EQ(rifle->GetWeaponAmmoIndex(), rounds);
    EXPECT_EQ(Eval("Tervok.GetEquippedItemInfoLine()"), "Rifle rounds");
    // Compared with the inventory's own count, so the test checks that the script gets that answer
    // without fixing how it is worked out.
    EXPECT_EQ(Eval("Tervok.GetNumUsesLeftOfEquipedItemInBackpack()"),
              std::to_string(inventory->CountSameItems(rifle.get())));
}

// A place to sit in that holds whoever enters.
class CHoldingPlace final : public IEnterable
{
public:
    bool KeepsNavigation() const override { return false; }
    void Use(CCharacter&) override {}
    bool AllowsProne() const override { return false; }
    int32_t GetLookMode() const override { return kStanceLookMode; }
    bool AllowsLookModeChange() const override { return false; }
};

TEST_F(TervokItemsTest, SlotsLockWhileThePlayerSitsInLargeEquipment)
{
    EXPECT_EQ(Eval("Tervok.GetInventorySlotLocked(3)"), "false") << "no character";
    player.SetHumanCharacter(owner);
    EXPECT_EQ(Eval("Tervok.GetInventorySlotLocked(3)"), "false");
    // Held by the test itself, so the place outlives the checks whatever the character keeps of
    // it.
    const auto stand = std::make_shared<CHoldingPlace>();
    owner->SetOccupiedPlaceable(stand);
    // Even -8, which is no slot, is reported as locked: sitting in the place locks everything,
    // whatever number is asked about.
    EXPECT_EQ(Eval("Tervok.GetInventorySlotLocked(3), Tervok.GetInventorySlotLocked(-8)"), "true true");
}

// A character standing at a place with a transform of its own.
class CStandingObject final : public CGameObject
{
public:
    // Hands out whatever the test wrote into the member, and returning true reports that a
    // transform is available.
    bool GetTransform(CMatrix4f& matrix) const override
    {
        matrix = transform;
        return true;
    }
    CMatrix4f transform;
};

TEST_F(TervokItemsTest, ThePlayersPositionAndHeadingComeFromItsTransform)
{
    // With no character the four arguments come back untouched, so a script can pass its last
    // known position and keep it.
    EXPECT_EQ(Eval("Tervok.GetPlayerPos(1, 2, 3, 4)"), "1 2 3 4") << "no character: left as given";
    const auto standing = std::make_shared<CStandingObject>();
    player.SetCharacter(standing);
    standing->transform.SetTranslation(CVector3f(10.0f, 20.0f, -30.0f));
    EXPECT_EQ(Eval("Tervok.GetPlayerPos()"), "10 20 -30 0") << "facing +z";
    // Rows 0 and 2 are the object's side and forward axes. Turning forward from +z to +x is a
    // quarter turn, so the heading becomes pi / 2, about 1.5707964.
    standing->transform.SetRow(0, CVector3f(0.0f, 0.0f, -1.0f), 0.0f);
    standing->transform.SetRow(2, CVector3f(1.0f, 0.0f, 0.0f), 0.0f);
    // select(4, ...) drops the three coordinates. The heading has passed through text, so it is
    // compared with a tolerance.
    EXPECT_NEAR(std::stof(Eval("select(4, Tervok.GetPlayerPos())")), 1.5707964f, 1e-5f) << "facing +x";
}

TEST_F(TervokItemsTest, WithoutAnItemManagerTheItemsAnswerNeutrally)
{
    // Only the item manager is removed; the player set up by the fixture stays installed.
    CItemManager::SetInstance(nullptr);
    EXPECT_EQ(List("Tervok.GetInventoryItems()"), "0:");
    EXPECT_EQ(List("Tervok.GetClothItems()"), "0:");
    EXPECT_EQ(Eval("Tervok.GetCategoryList(0).count, Tervok.CanUseItemSlot(0, 0), Tervok.GetNumMapIcons(), "
                   "Tervok.GetPocketSlots(), Tervok.GetRangeInMeters()"),
              "0 false 0 0 -1");
    // A marker needs the device from the inventory, so without a manager the call has nothing to
    // mark and must simply return.
    EXPECT_EQ(Run("Tervok.UpdateItem(0, 0, 1, 1) Tervok.SetMarkerPos(1, 2)"), "");
}

// The GPS device in the first slot, its map with two reserve icons and one
// position marker.
class TervokMapTest : public TervokItemsTest
{
protected:
    void SetUp() override
    {
        // Runs first because the inventory that receives the device is created there.
        TervokItemsTest::SetUp();
        CAnimalPopulationManager::SetInstance(&population);
        // The reserve number selects the settings child of the same number, so 1 makes the map use
        // "reserve_1" built below.
        population.SetReserve(1);
        CPropertyContainer settings;
        CPropertyContainer& reserve = settings.CreateChild(CPropertyContainer::MakeKey("reserve_1"));
        CPropertyContainer& lodges = reserve.CreateChild(CPropertyContainer::MakeKey("lodge_icons"));
        for (const auto& [name, x] : {std::pair<const char*, float>{"a", 300.0f}, {"b", -50.0f}})
        {
            CPropertyContainer& icon = lodges.CreateChild(CPropertyContainer::MakeKey(name));
            icon.SetVec3(CPropertyContainer::MakeKey("position"), CVector3f(x, 4.0f, 8.0f));
            icon.SetInt(CPropertyContainer::MakeKey("map_icon_type"), 2);
        }
        // The device gets its own shared pointer and its icons before it enters the inventory slot
        // where the script functions look for it.
        device = std::make_shared<CTervokMate>();
        device->SetSelfPointer(device);
        device->ReadSettings(settings);
        inventory->PutIntoSlot(CInventory::kTervokMateSlot, device);
    }
    void TearDown() override
    {
        // Undone in the opposite order of SetUp, with the base fixture last.
        CAnimalPopulationManager::SetInstance(nullptr);
        TervokItemsTest::TearDown();
    }

    CAnimalPopulationManager population;
    std::shared_ptr<CTervokMate> device;
};

TEST_F(TervokMapTest, MarkersInUseAreNumberedWithoutGaps)
{
    // Icons are numbered from 0 with the reserve's own first, so number 1 is icon "b" at x -50.
    ASSERT_EQ(Eval("Tervok.GetNumMapIcons()"), "2");
    EXPECT_EQ(Eval("(function() local i = Tervok.GetMapIcon(1) return i.x, i.y, i.z, i.type end)()"),
              "-50 4 8 2");
    // The call gives only x and z. The marker takes the next free number, 2, with y set to 0, and
    // one GUI sound is counted on the device.
    ASSERT_EQ(Run("Tervok.SetMarkerPos(12.5, -7)"), "");
    EXPECT_EQ(device->GetGuiSoundCount(4), 1);
    EXPECT_EQ(Eval("Tervok.GetNumMapIcons()"), "3");
    EXPECT_EQ(Eval("(function() local i = Tervok.GetMapIcon(2) return i.x, i.y, i.z, i.type end)()"),
              "12.5 0 -7 " + std::to_string(CMapIcon::kPositionMarkerType));
    // Three icons exist, so 3 is the first number without one. Such numbers give a record of zeros
    // rather than nil, and scripts can read its fields without a check.
    for (const char* number : {"3", "-1", "1e9"})
        EXPECT_EQ(Eval("(function() local i = Tervok.GetMapIcon(" + std::string(number) +
                       ") return i.x, i.y, i.z, i.type end)()"),
                  "0 0 0 0")
            << number;
}
} // namespace NTervokGameFunctionsTest
