// The module's confirmed-kill, spotting, trophy-photo and scenario functions.
#include "Game/Gui/GuiScriptInterface.h"
#include "Game/Gui/TervokLuaBind.h"
#include "Game/Gui/VireoGui.h"

#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/PathManager.h"
#include "Base/SendEvent.h"
#include "Framework/VRLua.h"
#include "Game/Gui/GuiSystem.h"
#include "Game/Character/Character.h"
#include "Game/Equipment/Item/Inventory.h"
#include "Game/Equipment/Item/Item.h"
#include "Game/Player/Player.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace NTervokKillsScenariosTest
{
// Records the sends of the given game event names, in order.
class CEventLog final : public NEvent::CEventHandler
{
public:
    explicit CEventLog(std::vector<std::string> names) : m_names(std::move(names))
    {
        // The vector is sized before the first subscription, so no handle moves once it is
        // subscribed. Handle and name share an index, which lets HandleEvent turn a channel back
        // into a name.
        m_handles.resize(m_names.size());
        for (size_t index = 0; index < m_names.size(); ++index)
            m_handles[index].Resubscribe(this, m_names[index].c_str());
    }
    ~CEventLog() override
    {
        for (CSendEvent& handle : m_handles)
            handle.Unsubscribe(this);
    }
    void HandleEvent(CEventChannel* channel, void*) override
    {
        // A handler is given the channel and not the event's name, so each handle is asked whether
        // it holds that channel. A name listed twice would match at both indexes.
        for (size_t index = 0; index < m_handles.size(); ++index)
            if (m_handles[index].Contains(channel))
                sent.push_back(m_names[index]);
    }
    std::vector<std::string> sent;

private:
    std::vector<std::string> m_names;
    std::vector<CSendEvent> m_handles;
};

// A series of scenarios with one of them current.
class CSeriesService final : public NScenario::IScenarioService
{
public:
    CSeriesService(int32_t count, int32_t current) : m_count(count), m_current(current) {}
    bool GetScenarios(std::vector<NScenario::SScenarioEntry>& entries, int32_t& index) const override
    {
        // Assigning replaces whatever the caller's list held. A count of 3 gives hunt0, hunt1 and
        // hunt2; a count of 0 gives an empty list and still reports success with the current
        // index.
        entries.assign(size_t(m_count), NScenario::SScenarioEntry{});
        for (int32_t number = 0; number < m_count; ++number)
            entries[size_t(number)].name = "hunt" + std::to_string(number);
        index = m_current;
        return true;
    }
    bool DownloadFile(const std::string&, const std::string&, const DownloadCallback&) override { return false; }

private:
    int32_t m_count;
    int32_t m_current;
};

// An item that remembers whether it was last shown or hidden.
class CShownItem final : public CItem
{
public:
    void SetModelVisible(bool show) override { shown = show; }
    // Starts as true, so a false after entering the trophy mode proves that SetModelVisible(false)
    // was called.
    bool shown = true;
};

class TervokKillsScenariosTest : public testing::Test
{
protected:
    TervokKillsScenariosTest()
    {
        // The Lua state already exists here, since its member initializer runs before this body.
        // The instances are set before the module is opened, and they point to members of this
        // fixture.
        CEventSystem::SetInstance(&m_events);
        CPathManager::SetInstance(&m_paths);
        m_paths.SetDirectory(CPathManager::KeyOf("ScenarioDownloadDirectory"), m_folder.Path() + "/");
        luaL_openlibs(lua);
        tolua_Tervok_open(lua);
    }
    ~TervokKillsScenariosTest() override
    {
        // The Lua state closes first, while the event system and the paths are still reachable.
        // The manager goes next, and the two instances are cleared before the members they point
        // to are destroyed.
        lua_close(lua);
        m_scenarios.reset();
        CPathManager::SetInstance(nullptr);
        CEventSystem::SetInstance(nullptr);
    }

    // A running series: the manager is the instance until the test ends.
    void StartSeries(int32_t count, int32_t current)
    {
        // The manager was built with a raw pointer to the service, so the old manager has to go
        // before the assignment below destroys its service. This matters when a test starts
        // several series.
        m_scenarios.reset();
        m_service = std::make_unique<CSeriesService>(count, current);
        m_scenarios = std::make_unique<NScenario::CScenarioManager>(m_service.get());
        NScenario::CScenarioManager::SetInstance(m_scenarios.get());
        ASSERT_TRUE(m_scenarios->InitializeSystem(nullptr));
    }

    // The chunk's results joined by blanks, or the error.
    std::string Eval(const std::string& chunk)
    {
        // The chunk is pasted in as an argument list, so it must be one expression or several
        // split by commas. select('#') counts nil results too. A lone call without results gives
        // an empty string, which is how tests check that a call ran without an error.
        const std::string code = "local function join(...) local texts = {} for i = 1, select('#', ...) do "
                                 "texts[i] = tostring((select(i, ...))) end return table.concat(texts, ' ') "
                                 "end results = join(" +
                                 chunk + ")";
        if (luaL_dostring(lua, code.c_str()) != 0)
        {
            // The text is copied before the pop, because Lua may free the string once it is off
            // the stack.
            std::string error = lua_tostring(lua, -1);
            lua_pop(lua, 1);
            return "error: " + error;
        }
        lua_getglobal(lua, "results");
        std::string text = lua_tostring(lua, -1);
        lua_pop(lua, 1);
        return text;
    }

    NTest::CDiagnostics m_diagnostics;
    NTest::CTempFolder m_folder;
    CEventSystem m_events;
    CPathManager m_paths;
    std::unique_ptr<CSeriesService> m_service;
    std::unique_ptr<NScenario::CScenarioManager> m_scenarios;
    lua_State* lua = luaL_newstate();
};

struct SScoreRow
{
    int32_t deviceScore;
    const char* individual;
    int32_t serviceScore;
    const char* expected;
};

// Equal scores with a text give the text, and equal scores without one give no_score, even at -1
// and -1. Unequal scores give an empty string: 12 against 11 drops "Big Ben".
TEST(ConfirmKillScore, TheServicesTextCountsOnlyForTheDevicesLastKill)
{
    const SScoreRow rows[] = {
        {12, "Big Ben 154 4/8", 12, "Big Ben 154 4/8"},
        // Taken once: the next call finds the text gone and the score -1.
        {12, "", -1, ""},
        {12, "Big Ben", 11, ""},
        {12, "", 12, "no_score"},
        {-1, "", -1, "no_score"},
    };
    for (const SScoreRow& row : rows)
        EXPECT_EQ(NGuiScript::ChooseConfirmKillScore(row.deviceScore, row.individual, row.serviceScore), row.expected)
            << row.deviceScore << " \"" << row.individual << "\" " << row.serviceScore;
}

TEST_F(TervokKillsScenariosTest, AScenarioHasNoScoreAndNoTrophyShot)
{
    EXPECT_EQ(Eval("Tervok.IsTrophyShotEnabled(), Tervok.GetConfirmKillAllowTrophyShot()"), "true true");
    StartSeries(3, 0);
    EXPECT_EQ(Eval("Tervok.GetConfirmKillScore(), Tervok.IsTrophyShotEnabled()"), "no_score false");
}

TEST_F(TervokKillsScenariosTest, WithoutTheGpsDeviceTheKillRecordIsEmptyAndThereIsNoScore)
{
    EXPECT_EQ(Eval("Tervok.GetConfirmKillScore(), Tervok.GetConfirmedKilInfo().animal_type, "
                   "Tervok.GetConfirmedKilInfo().facts_text[0] == ''"),
              "no_score 0 true");
}

// The pounds are the kilograms times about 2.2046, shown to one decimal: 80.0 gives 176.4. Sex 0
// is male and 1 is female, while 2 leaves the third line empty.
TEST(SpottingInfo, TheLinesNameSpeciesWeightInBothUnitsAndSex)
{
    const CSpottingInfo buck = NGuiScript::MakeSpottingInfo("deer", 80.0f, 0);
    EXPECT_EQ(buck.facts_text[0], "[tvk_gui_tervokmate_species]deer");
    EXPECT_EQ(buck.facts_text[1], "[tvk_gui_tervokmate_weight] 80.0 [tvk_unit_kg] (176.4 [tvk_unit_pound])");
    EXPECT_EQ(buck.facts_text[2], "[tvk_gui_tervokmate_gender_male]");
    EXPECT_EQ(buck.facts_text[3], "");
    EXPECT_EQ(buck.facts_text[4], "");
    EXPECT_EQ(NGuiScript::MakeSpottingInfo("deer", 55.5f, 1).facts_text[2], "[tvk_gui_tervokmate_gender_female]");
    EXPECT_EQ(NGuiScript::MakeSpottingInfo("deer", 55.5f, 2).facts_text[2], "") << "neither sex";
}

// The five lengths add up to 0 only when each line is an empty string: a nil line would raise an
// error, and Eval would return its text instead. The indexes run from 0 to 4, not from 1 as in
// usual Lua tables.
TEST_F(TervokKillsScenariosTest, NothingSpottedGivesFiveEmptyLines)
{
    EXPECT_EQ(Eval("(function() local s = Tervok.GetSpottingInfo() local n = 0 for i = 0, 4 do "
                   "n = n + #s.facts_text[i] end return n end)()"),
              "0");
}

TEST_F(TervokKillsScenariosTest, ThePhotoKeepsTheScreensSizeWithoutAControllerOfItsOwn)
{
    // With no GUI system set, the arguments come back as whole numbers, so 3.7 is cut to 3.
    EXPECT_EQ(Eval("Tervok.GetTrophyShotPhotoSize(3.7, 4)"), "3 4") << "nothing to ask";
    CGuiSystem screen;
    screen.SetScreenSize(1280, 720);
    CGuiSystem::SetInstance(&screen);
    EXPECT_EQ(Eval("Tervok.GetTrophyShotPhotoSize()"), "1280 720");
    CGuiSystem::SetInstance(nullptr);
}

TEST_F(TervokKillsScenariosTest, TheTrophyModeSwitchesTheControllerAndTellsTheScreensInOrder)
{
    CVireoGui bridge;
    CVireoGui::SetInstance(&bridge);
    CPlayer player;
    CPlayer::SetInstance(&player);
    auto character = std::make_shared<CCharacter>();
    auto inventory = std::make_shared<CInventory>(character.get());
    character->SetInventory(inventory);
    auto knife = std::make_shared<CShownItem>();
    knife->SetSelfPointer(knife);
    inventory->PutIntoSlot(3, knife);
    player.SetHumanCharacter(character);

    EXPECT_EQ(Eval("Tervok.EnterTrophyShot()"), "");
    EXPECT_EQ(player.GetControllerMode(), 1);
    EXPECT_TRUE(bridge.IsTrophyShotView());
    EXPECT_FALSE(knife->shown) << "the camera sees no carried item";
    EXPECT_EQ(Eval("Tervok.ExitTrophyShot()"), "");
    EXPECT_EQ(player.GetControllerMode(), 0);
    EXPECT_FALSE(bridge.IsTrophyShotView());
    EXPECT_TRUE(knife->shown);
    // Both events are still waiting in the main menu's slot, so one look after both calls shows
    // their order.
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::SLOT_MAIN_MENU),
              (std::deque<std::string>{"gui_show_trophyshot", "gui_hide_trophyshot"}));
    // Without the trophy controller the photo calls do nothing.
    for (const char* call : {"Tervok.TrophyShotTakePhoto()", "Tervok.TrophyShotDiscardPhoto()",
                             "Tervok.TrophyShotConfirmPhoto()"})
        EXPECT_EQ(Eval(call), "") << call;

    // The character is taken from the player and both instances are cleared while the local
    // objects are still alive.
    player.SetHumanCharacter(nullptr);
    CPlayer::SetInstance(nullptr);
    CVireoGui::SetInstance(nullptr);
}

struct SLeftRow
{
    int32_t count;
    int32_t current;
    const char* expected;
};

TEST_F(TervokKillsScenariosTest, ScenariosLeftCountAfterTheCurrentOne)
{
    EXPECT_EQ(Eval("Tervok.GetNumScenariosLeft(), Tervok.GetCanResumeScenario()"), "-1 false") << "no manager";
    // The result is count - current - 1: 3 at 0 leaves 2, 3 at 2 leaves 0, and an empty series
    // gives -1. That last value equals the one without a manager, and the resume flag tells the
    // two cases apart.
    for (const SLeftRow& row : {SLeftRow{3, 0, "2 true"}, SLeftRow{3, 2, "0 true"}, SLeftRow{0, 0, "-1 true"}})
    {
        StartSeries(row.count, row.current);
        EXPECT_EQ(Eval("Tervok.GetNumScenariosLeft(), Tervok.GetCanResumeScenario()"), row.expected)
            << row.count << " scenarios at " << row.current;
    }
}

TEST_F(TervokKillsScenariosTest, RestartSendsTheRestartBeforeTheResumeAndNextItsOwnEvent)
{
    // The log has to subscribe before the first call. The sends wait in the queue, so each
    // DispatchQueued must come before the check on the log.
    CEventLog log({"scenario.restart", "resume_game", "scenario.next"});
    EXPECT_EQ(Eval("Tervok.RestartScenario()"), "");
    m_events.DispatchQueued();
    EXPECT_EQ(log.sent, (std::vector<std::string>{"scenario.restart", "resume_game"}));
    EXPECT_EQ(Eval("Tervok.NextScenario()"), "");
    m_events.DispatchQueued();
    EXPECT_EQ(log.sent.back(), "scenario.next");
}

TEST_F(TervokKillsScenariosTest, ObjectiveMissionAndNoticeTexts)
{
    EXPECT_EQ(Eval("Tervok.GetScenarioObjective()"), "");
    StartSeries(1, 0);
    m_scenarios->SetObjective("[tvk_objective_find_the_stand]");
    EXPECT_EQ(Eval("Tervok.GetScenarioObjective()"), "[tvk_objective_find_the_stand]");
    // Mission and objective names are both empty, and the two blanks at the front are the
    // separators after them. The objective set on the manager above does not show in GetObjective.
    EXPECT_EQ(Eval("Tervok.GetMission().name, Tervok.GetObjective().name, Tervok.GetNotice().txt"),
              "  DO NOT USE ANYMORE. CODE WILL BE REMOVED.");
    EXPECT_EQ(Eval("Tervok.GetNotice().txt == Tervok.GetNotice().txt"), "true");
}
} // namespace NTervokKillsScenariosTest
