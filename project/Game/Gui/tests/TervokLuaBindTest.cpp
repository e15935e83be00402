/*
 * Runs small Lua chunks against the Tervok module and compares their results, joined into one
 * text, with the expected text. A base fixture opens the module in a new Lua state with its own
 * event system; the travel and online fixtures build on it and put items, player, clock or online
 * client behind the module. These objects are reached through static instances, so they are set
 * before a chunk needs them and cleared before the objects die. Events sent from Lua wait in a
 * queue until the test dispatches them.
 */
#include "Game/Gui/TervokLuaBind.h"

#include "Base/BuildVersion.h"
#include "Base/EventChannel.h"
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "EquipmentTool.h"
#include "Framework/VRLua.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/ItemManager.h"
#include "Game/Gui/GuiScriptInterface.h"
#include "Game/Gui/MessageManager.h"
#include "Game/Player/Player.h"
#include "Game/World/GameObject.h"
#include "GameSystem/Settings/KeyMap.h"
#include "GameSystem/Settings/SettingsManager.h"
#include "GameSystem/World/WorldTime.h"
#include "Online/QuilmClient.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace NTervokLuaBindTest
{
// Records the deliveries of the given game events, in order.
class CGameEventOrder final : public NEvent::CEventHandler
{
public:
    explicit CGameEventOrder(std::vector<std::string> names) : m_names(std::move(names))
    {
        // Growing the vector later would move handles that are already subscribed, so it gets its
        // full size first.
        m_handles.resize(m_names.size());
        for (size_t index = 0; index < m_names.size(); ++index)
            m_handles[index].Resubscribe(this, m_names[index].c_str());
    }
    void HandleEvent(CEventChannel* channel, void*) override
    {
        for (size_t index = 0; index < m_handles.size(); ++index)
            if (m_handles[index].Contains(channel))
                delivered.push_back(m_names[index]);
    }
    std::vector<std::string> delivered;

private:
    std::vector<std::string> m_names;
    std::vector<CSendEvent> m_handles;
};

// A Lua state with the module, as a presentation has it.
class TervokLuaTest : public testing::Test
{
protected:
    TervokLuaTest()
    {
        CEventSystem::SetInstance(&events);
        luaL_openlibs(lua);
        tolua_Tervok_open(lua);
    }
    ~TervokLuaTest() override
    {
        // The state is closed while the event system is still the instance. A derived fixture's
        // own instances are already cleared by then, since its teardown runs before this
        // destructor.
        lua_close(lua);
        CEventSystem::SetInstance(nullptr);
    }

    // The error text, empty when the chunk ran.
    std::string Run(const std::string& chunk)
    {
        if (luaL_dostring(lua, chunk.c_str()) == 0)
            return "";
        std::string error = lua_tostring(lua, -1);
        lua_pop(lua, 1);
        return error;
    }

    // The chunk's results joined by blanks.
    std::string Eval(const std::string& chunk)
    {
        // Run supplies the error handling, and the joined text travels back through the Lua global
        // "results". The extra parentheses around select cut its result to the one value at
        // position i.
        const std::string error = Run("local function join(...) local texts = {} for i = 1, select('#', ...) do "
                                      "texts[i] = tostring((select(i, ...))) end return table.concat(texts, ' ') "
                                      "end results = join(" +
                                      chunk + ")");
        if (!error.empty())
            return "error: " + error;
        lua_getglobal(lua, "results");
        std::string text = lua_tostring(lua, -1);
        lua_pop(lua, 1);
        return text;
    }

    CEventSystem events;
    lua_State* lua = luaL_newstate();
};

TEST_F(TervokLuaTest, OpeningTwiceKeepsOneModuleTableWithEveryFunction)
{
    // The first table and its size are kept in Lua globals, so they can be compared after the
    // second opening. The count was taken before that opening and covers each entry of the table,
    // so adding a function to the module changes the 106 below.
    ASSERT_EQ(Run("first = Tervok; count = 0; for _ in pairs(Tervok) do count = count + 1 end"), "");
    tolua_Tervok_open(lua);
    EXPECT_EQ(Eval("rawequal(first, Tervok), count"), "true 106");
    EXPECT_EQ(Eval("Tervok.GetVersionString()"), "Build version: " + std::to_string(GetBuildVersion()));
    // The record classes live in the global table, not in the module.
    EXPECT_EQ(Eval("type(ItemInfo), type(SMapIcon), type(Tervok.ItemInfo)"), "table table nil");
}

TEST_F(TervokLuaTest, WrongCallsRaiseTheirFunctionsErrorAndChangeNothing)
{
    // The cases cover a missing argument, one too many and wrong types. Only a part of the message
    // is compared, as Lua may put the chunk's position around it.
    const std::pair<const char*, const char*> cases[] = {
        {"Tervok.GetItemInfo()", "error in function 'GetItemInfo'"},
        {"Tervok.ExitGame(1)", "error in function 'ExitGame'"},
        {"Tervok.MapAction('Reload', 'x')", "error in function 'MapAction'"},
        {"Tervok.SetCursorPos(1)", "error in function 'SetCursorPos'"},
        // Numbers only: a numeric string is refused.
        {"Tervok.GetCursorPos('5')", "error in function 'GetCursorPos'"},
        {"Tervok.GetLocalizedString({})", "error in function 'GetLocalizedString'"},
        {"Tervok.ChatSetInputEnabled(1)", "error in function 'ChatSetInputEnabled'"},
    };
    for (const auto& [chunk, error] : cases)
        EXPECT_NE(Run(chunk).find(error), std::string::npos) << chunk;
    // ExitGame(1) was among the wrong calls, so an empty queue shows that the arguments are
    // checked before the event is posted. The correct call then adds exactly one post.
    EXPECT_EQ(events.GetPendingPostCount(), 0u) << "the game was left";
    EXPECT_EQ(Run("Tervok.ExitGame()"), "");
    EXPECT_EQ(events.GetPendingPostCount(), 1u);
}

TEST_F(TervokLuaTest, ArrayFieldsKeepToTheirLuaBounds)
{
    ASSERT_EQ(Run("kill = Tervok.GetConfirmedKilInfo(); categories = Tervok.GetCategoryList(0);"
                  "keys = Tervok.GetActionsFromKey('A', 'Reload')"),
              "");
    // These are valid indexes, with 4 and 7 the last ones in their arrays. The 3.7 goes into a
    // whole-number field and reads back as 3. The assignments sit in a function called on the
    // spot, because Eval accepts expressions only.
    EXPECT_EQ(Eval("(function() kill.facts_text[4] = 'last'; kill.bodypart_hit[30] = 3.7;"
                   "categories.infos[7] = 'x' return kill.facts_text[4], kill.bodypart_hit[30],"
                   "categories.infos[7] end)()"),
              "last 3 x");
    // Indexes start at 0, so facts_text with its last index 4 refuses 5, and infos refuses 8.
    // Reads and writes are both checked, and so is a negative index.
    const char* outOfRange[] = {"return kill.facts_text[5]", "return kill.shot_range_text[-1]",
                                "return kill.ragdoll_part_hit[64]", "return categories.infos[8]",
                                "categories.types[8] = 1", "return keys.infos[6]"};
    for (const char* chunk : outOfRange)
        EXPECT_NE(Run(chunk).find("array indexing out of range."), std::string::npos) << chunk;
    EXPECT_NE(Run("return kill.facts_text['a']").find("invalid type in array indexing."), std::string::npos);
}

TEST_F(TervokLuaTest, RecordsAreFreshCopiesWithCheckedFields)
{
    // Two calls with the same argument must give two records. Changing the name and count of a
    // must leave b as it was, which is why b.count is kept beforehand. The count -2.9 is cut
    // towards zero to -2.
    ASSERT_EQ(Run("a = Tervok.GetItemInfo(0); b = Tervok.GetItemInfo(0); kept = b.count; a.name = 'rifle';"
                  "a.count = -2.9; row = Tervok.ChatGetText(0); row.color = 4294967295"),
              "");
    EXPECT_EQ(Eval("rawequal(a, b), a.name, b.name ~= 'rifle', a.count, b.count == kept"),
              "false rifle true -2 true");
    // An unsigned 32-bit value reaches Lua as the nearest float.
    EXPECT_EQ(Eval("string.format('%.0f', row.color)"), "4294967296");
    // A string field takes nil and reads back as an empty string, while a table or a text for a
    // number is refused below.
    EXPECT_EQ(Eval("(function() a.icon = nil return a.icon == '' end)()"), "true");
    EXPECT_NE(Run("a.size_x = 'wide'").find("invalid type in variable assignment."), std::string::npos);
    EXPECT_NE(Run("row.text = {}").find("invalid type in variable assignment."), std::string::npos);
    // Dropping the references and forcing a collection makes Lua release the records here, while
    // the state is still open.
    EXPECT_EQ(Run("a = nil; b = nil; row = nil; collectgarbage('collect')"), "");
}

TEST_F(TervokLuaTest, UnwrittenOutParametersComeBackAsGiven)
{
    // Nothing is set up that could fill these values. Missing arguments count as 0, whole-number
    // parameters cut 5.9 to 5, and GetPlayerPos keeps the fraction of 1.5 and returns four values.
    EXPECT_EQ(Eval("Tervok.GetCursorPos(5, 7)"), "5 7");
    EXPECT_EQ(Eval("Tervok.GetCursorPos()"), "0 0");
    EXPECT_EQ(Eval("Tervok.GetScreenSize(5.9)"), "5 0");
    EXPECT_EQ(Eval("Tervok.GetPlayerPos(1.5, 2)"), "1.5 2 0 0");
}

TEST_F(TervokLuaTest, EventsSentOnAWorkerArriveInCallOrderAtTheFramesEnd)
{
    struct SCase
    {
        const char* script;
        std::vector<std::string> expected;
    };
    CGameEventOrder order({"exit_game", "resume_game", "scenario.restart", "scenario.next", "gui_abort_file_upload"});
    for (const SCase& test :
         {SCase{"Tervok.ExitGame() Tervok.ResumeGame() Tervok.ExitGame()", {"exit_game", "resume_game", "exit_game"}},
          // The scenario's events take the same way as the others.
          SCase{"Tervok.ExitGame() Tervok.RestartScenario() Tervok.NextScenario() Tervok.AbortFileUpload()",
                {"exit_game", "scenario.restart", "resume_game", "scenario.next", "gui_abort_file_upload"}}})
    {
        // The recorder serves both cases, so the deliveries of the case before have to go first.
        order.delivered.clear();
        std::string error;
        // The worker uses the Lua state alone: the main thread waits in join before it touches the
        // state or reads the error. The sends must still be undelivered afterwards, and
        // DispatchQueued then delivers them on the main thread. The repeated exit_game must arrive
        // twice, so equal events are not merged.
        std::thread worker([&] { error = Run(test.script); });
        worker.join();
        ASSERT_EQ(error, "") << test.script;
        EXPECT_TRUE(order.delivered.empty()) << test.script;
        events.DispatchQueued();
        EXPECT_EQ(order.delivered, test.expected) << test.script;
    }
}

TEST(TervokVersionTest, TheBuildNumberCountsHoursFrom2008)
{
    // Both strings have the form of __DATE__ and __TIME__, where a single-digit day is padded with
    // a second blank, as in the line below. Midnight on the first day is expected as 24, not 0.
    EXPECT_EQ(GetBuildVersionNumber("Aug 18 2011", "10:14:35"), 820330);
    EXPECT_EQ(GetBuildVersionNumber("Jan  1 2008", "00:00:00"), 24);
}

TEST_F(TervokLuaTest, HuntingGoesOnUntilSixInTheEvening)
{
    CWorldTime time;
    CWorldTime::SetInstance(&time);
    // The time is in hours, so 17:59 is 17 + 59/60, about 17.98. The limit itself is already too
    // late: 18.0 gives false. Early morning counts as allowed.
    const std::pair<float, const char*> cases[] = {
        {17.0f + 59.0f / 60.0f, "true"}, {18.0f, "false"}, {5.0f, "true"}, {23.0f, "false"}};
    for (const auto& [hour, allowed] : cases)
    {
        time.timeOfDay = hour;
        EXPECT_EQ(Eval("Tervok.CanContinueHunting()"), allowed) << hour;
    }
    CWorldTime::SetInstance(nullptr);
}

// The player with a character, and an inventory holding two camps.
class TervokTravelTest : public TervokLuaTest
{
protected:
    void SetUp() override
    {
        std::string error;
        // The file must exist before the item manager is initialized from the settings that name
        // it. A failed assertion here makes GoogleTest skip the test body but still run TearDown.
        ASSERT_TRUE(NEquipmentTool::WriteItemsFile(folder.Path(), "items.bin", NEquipmentTool::DefaultClasses(),
                                                   error))
            << error;
        CPropertyContainer settings;
        settings.SetString(CPropertyContainer::MakeKey("items_file"),
                           (std::filesystem::path(folder.Path()) / "items.bin").string().c_str());
        ASSERT_TRUE(items.InitializeSystem(&settings));
        items.SetInventory(&inventory);
        CItemManager::SetInstance(&items);
        SItemInfo camp;
        camp.classId = CItemManager::kCampClassId;
        camp.slot = 1;
        // One entry with a count of 2 gives the two camps from which the tests below count down.
        camp.count = 2;
        items.AddItem(camp);
        inventory.SetCampCarried(0, true);
        player.SetCharacter(character);
        CPlayer::SetInstance(&player);
        // Ten o'clock lies before the limit of 18, so a refused trip is not caused by the hour
        // unless a test changes it.
        time.timeOfDay = 10.0f;
        CWorldTime::SetInstance(&time);
    }
    void TearDown() override
    {
        CWorldTime::SetInstance(nullptr);
        CPlayer::SetInstance(nullptr);
        CItemManager::SetInstance(nullptr);
    }

    NTest::CDiagnostics diagnostics;
    NTest::CTempFolder folder;
    CItemManager items;
    CInventory inventory;
    CPlayer player;
    std::shared_ptr<CGameObject> character = std::make_shared<CGameObject>();
    CWorldTime time;
};

TEST_F(TervokTravelTest, GoCampNeedsAFirstAidKitWhileFirstAidIsDue)
{
    // With first aid due and no kit, neither call may set a shelter return or use up one of the
    // two camps.
    player.SetRestReason(CPlayer::E_REST_FIRST_AID);
    ASSERT_EQ(Eval("Tervok.GetCampCount(), Tervok.GetFirstAidKitCount()"), "2 0");
    ASSERT_EQ(Run("Tervok.GoCamp() Tervok.ContinueHunting()"), "");
    EXPECT_EQ(player.GetPendingShelterReturn(), CPlayer::E_SHELTER_NONE);
    EXPECT_EQ(Eval("Tervok.GetCampCount()"), "2") << "the camps stay untouched";

    // With the reason cleared, the same GoCamp call goes through: it asks for the return to the
    // camp, sets the reason to chosen and takes the camps from 2 to 1.
    player.SetRestReason(CPlayer::E_REST_NONE);
    ASSERT_EQ(Run("Tervok.GoCamp()"), "");
    EXPECT_EQ(player.GetPendingShelterReturn(), CPlayer::E_SHELTER_CAMP);
    EXPECT_EQ(player.GetRestReason(), CPlayer::E_REST_CHOSEN);
    EXPECT_EQ(Eval("Tervok.GetCampCount()"), "1");
}

TEST_F(TervokTravelTest, GoLodgeSetsTheReasonOnlyWhenThereIsNone)
{
    ASSERT_EQ(Run("Tervok.GoLodge()"), "");
    EXPECT_EQ(player.GetPendingShelterReturn(), CPlayer::E_SHELTER_LODGE);
    EXPECT_EQ(player.GetRestReason(), CPlayer::E_REST_CHOSEN);
    // A reason that is already there must outlive the trip, so fatigue stays and is not replaced
    // by chosen.
    player.SetRestReason(CPlayer::E_REST_FATIGUE);
    ASSERT_EQ(Run("Tervok.GoLodge()"), "");
    EXPECT_EQ(player.GetRestReason(), CPlayer::E_REST_FATIGUE);
    EXPECT_EQ(Eval("Tervok.GetCampCount()"), "2") << "the lodge costs nothing";
}

TEST_F(TervokTravelTest, ContinueHuntingUsesACampOnlyBeforeSix)
{
    player.SetRestReason(CPlayer::E_REST_FATIGUE);
    // At 18.5 the call must leave both camps. At 12.0 it uses one and clears the fatigue, but
    // unlike GoCamp it asks for no shelter return.
    time.timeOfDay = 18.5f;
    ASSERT_EQ(Run("Tervok.ContinueHunting()"), "");
    EXPECT_EQ(Eval("Tervok.GetCampCount()"), "2");
    time.timeOfDay = 12.0f;
    ASSERT_EQ(Run("Tervok.ContinueHunting()"), "");
    EXPECT_EQ(Eval("Tervok.GetCampCount()"), "1");
    EXPECT_EQ(player.GetRestReason(), CPlayer::E_REST_NONE);
    EXPECT_EQ(player.GetPendingShelterReturn(), CPlayer::E_SHELTER_NONE) << "the player stays where it is";
}

TEST_F(TervokLuaTest, ActionPlaceholdersShowTheFirstBoundKey)
{
    CSettingsManager settings;
    settings.BuildKeyNameTable();
    CSettingsManager::SetInstance(&settings);
    // The key name table has to be built before this lookup. The index found is used in the
    // bindings below, where -1 marks an empty slot: reload has R in its first slot, the other
    // action only in its second.
    const int32_t r = settings.GetKeyNameTable().FindKey("R");
    ASSERT_GE(r, 0);
    settings.FillAppliedFromBindings({{NKeyMap::ACTION_RELOAD, {r}}, {NKeyMap::ACTION_FIRE_RIGHT, {-1, r}}});
    const std::string fire = std::string("{") + NKeyMap::GetActionDisplayName(NKeyMap::ACTION_FIRE_RIGHT) + "}";
    const std::pair<std::string, std::string> cases[] = {
        {"Press {Reload} to reload", "Press R to reload"},
        {"{Reload}{Reload}", "RR"},
        // The first slot is empty: the placeholder stays.
        {fire + " now", fire + " now"},
        {"{Reload", "{Reload"},
    };
    for (const auto& [text, shown] : cases)
    {
        // Passing the text through a Lua global avoids quoting it inside the chunk.
        lua_pushstring(lua, text.c_str());
        lua_setglobal(lua, "text");
        EXPECT_EQ(Eval("Tervok.GetLocalizedString(text)"), shown) << text;
    }
    CSettingsManager::SetInstance(nullptr);
}

TEST_F(TervokLuaTest, GetTextTakesTheShownNoticeAndShowsTheNext)
{
    CMessageManager messages;
    CMessageManager::SetInstance(&messages);
    CMessageManager::SMessage first;
    first.priority = 2;
    first.texts = {"first"};
    CMessageManager::SMessage second;
    second.priority = 1;
    second.texts = {"second", "unused"};
    CMessageManager::SMessage bare;
    messages.Add(first);
    messages.Add(second);
    messages.Add(bare);
    // The notice with priority 2 comes before the one with priority 1, and "unused" shows that
    // just the first text of a notice is returned. The last two calls meet a notice without texts
    // and one call more than there are notices; the brackets make their empty results visible.
    EXPECT_EQ(Eval("Tervok.GetText(), Tervok.GetText(), '[' .. Tervok.GetText() .. ']', "
                   "'[' .. Tervok.GetText() .. ']'"),
              "first second [] []");
    EXPECT_EQ(messages.GetCount(), 0u);
    CMessageManager::SetInstance(nullptr);
}
} // namespace NTervokLuaBindTest

namespace NTervokOnlineTest
{
// The module against an online client without a service or a game.
class TervokOnlineTest : public NTervokLuaBindTest::TervokLuaTest
{
protected:
    TervokOnlineTest() { CQuilmClient::SetInstance(&client); }
    // The instance is cleared before the client member is destroyed, and the base fixture closes
    // the Lua state after that.
    ~TervokOnlineTest() override { CQuilmClient::SetInstance(nullptr); }

    CQuilmClient client;
};

// The counter is the number of dots on either side, so 2 gives two before and two after. Once
// reconnected, the counter no longer matters.
TEST(TervokNetworkStatusTest, DotsEitherSideWhileReconnecting)
{
    const struct
    {
        int32_t counter;
        bool reconnected;
        const char* text;
    } cases[] = {
        {2, false, "..[tvk_gui_reconnecting].."},
        {0, false, "[tvk_gui_reconnecting]"},
        {3, false, "...[tvk_gui_reconnecting]..."},
        {2, true, "[tvk_gui_reconnected]"},
    };
    for (const auto& step : cases)
        EXPECT_EQ(NGuiScript::FormatNetworkStatus(step.counter, step.reconnected), step.text) << step.counter;
}

TEST_F(TervokOnlineTest, ServerMessagesTakeTheNoticesInOrderThenTheDefaultRecord)
{
    const char* read = "string.format('%.0f', m.type), m.text, m.texture_name, m.timer, m.color_r, m.color_g, "
                       "m.color_b, m.color_a, m.identifier, m.persistant";
    // The second argument comes back as the texture name and the third as the text. The colour is
    // read as red, green, blue and alpha from the highest byte down: 0xff000080 gives 255, 0, 0,
    // 128. The identifier is empty, hence the two blanks before the last value.
    client.GetNotifications().AddServiceMessage(100, "https://h/p.jpg", "Hi", 0xff000080u, 3.0f);
    client.GetNotifications().AddServiceMessage(42, "ann", "a chat kind", 0, 3.0f);
    ASSERT_EQ(Run("m = Tervok.GetServerMessage()"), "");
    EXPECT_EQ(Eval(read), "100 Hi https://h/p.jpg 3 255 0 0 128  false");
    ASSERT_EQ(Run("m = Tervok.GetServerMessage()"), "");
    // The message of type 42 is passed over, so the second call already gives the default record:
    // no text or texture, 8 as the timer and opaque white. The type shown is what 4294967295
    // becomes as a float.
    EXPECT_EQ(Eval(read), "4294967296   8 255 255 255 255  false");

    ASSERT_EQ(Run("m = Tervok.GetPersistentMessage()"), "");
    EXPECT_EQ(Eval(read), "100   -1 255 255 255 255  true");
}

TEST_F(TervokOnlineTest, ChatFunctionsReadTheChatAndSelectOnTheMainThread)
{
    CQuilmChat& chat = client.GetChat();
    chat.OnMessages(CQuilmChat::MESSAGE_FRIEND_ONLINE, "bob", "");
    chat.OnMessages(CQuilmChat::MESSAGE_TEXT, "bob", "hi");
    chat.Open();
    for (const char c : std::string("/y yo"))
        chat.InsertCharacter(c);
    chat.SubmitInput();

    // The newest row has index 0, so the line just submitted comes before bob's. Its "/y" turns
    // into "to all". The friend's coming online adds a friend but no row, and an index past the
    // end gives an empty text.
    EXPECT_EQ(Eval("Tervok.ChatGetNumTextRows(), Tervok.ChatGetText(0).color, Tervok.ChatGetText(1).color,"
                   "Tervok.ChatGetText(0).text:match('to all: yo$') ~= nil, Tervok.ChatGetText(1).text:match('bob: "
                   "hi$') ~= nil, Tervok.ChatGetText(2).text"),
              "2 1 0 true true ");
    EXPECT_EQ(Eval("Tervok.ChatGetNumFriends(), Tervok.ChatGetFriend(0).name, Tervok.ChatGetFriend(0).online,"
                   "Tervok.ChatGetFriend(0).afk, Tervok.ChatGetFriend(0).party_member, Tervok.ChatGetFriend(1).name"),
              "1 bob true false false ");
    // The prompt "to bob > " has nine characters, blanks included, and the cursor stands behind it
    // at 9. The two blanks before the 9 are the prompt's last one and the separator.
    EXPECT_EQ(Eval("Tervok.ChatSelectFriend('bob'), Tervok.ChatGetCurrentText(), Tervok.ChatGetCursorPos()"),
              "bob to bob >  9");
    // An unknown name is still handed back, but the prompt then has no target and the selected
    // index is -1.
    EXPECT_EQ(Eval("Tervok.ChatSelectFriend('zed'), Tervok.ChatGetCurrentText()"), "zed  > ");
    EXPECT_EQ(chat.GetSelectedFriend(), -1);
    ASSERT_EQ(Run("Tervok.ChatSetInputEnabled(false)"), "");
    EXPECT_FALSE(chat.IsInputEnabled());
    EXPECT_EQ(Eval("Tervok.ChatGetFadeTime(), Tervok.IsUploadingScreenShot(), Tervok.GetNumFilesUploading()"),
              "5 false 0");
}
} // namespace NTervokOnlineTest
