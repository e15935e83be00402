/*
 * Tests the game's state machine by sending named events and running frames against a flow whose
 * actions only write to a log. Each test puts the game into a state, triggers something and
 * compares the state, the previous state and the order of logged actions. One parameterised suite
 * tries the state events in every state; single tests cover frame order, scene rendering, the
 * clock, the random generator and the memory line.
 */
#include "GameSystem/Game.h"

#include "Base/Clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The flow takes plain function pointers, which cannot reach the fixture, so what they record is
// global and SetUp has to reset it for each test.
std::vector<std::string> g_actions;
bool g_initBusy = false;
std::vector<bool> g_renderScene;

// The actions take no arguments, so the state is a template parameter: each state gets its own
// function that knows which name to log.
template <int State> void Enter()
{
    g_actions.push_back("enter " + std::string(CGame::TraceStateName(State)));
}
template <int State> void Exit() { g_actions.push_back("exit " + std::string(CGame::TraceStateName(State))); }
template <int State> void Update()
{
    g_actions.push_back("update " + std::string(CGame::TraceStateName(State)));
}
bool InitBusy() { return g_initBusy; }
void RecordRenderScene(bool render) { g_renderScene.push_back(render); }

bool g_gameTestRootWindow = false;
bool GameTestHasRootWindow() { return g_gameTestRootWindow; }

template <int State> void Install(SGameFlow& flow, bool (*busy)() = nullptr)
{
    flow.states[State] = {&Enter<State>, &Update<State>, &Exit<State>, busy};
}

class GameTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The event system must be in place before the game is built, because the game subscribes
        // to its events on construction.
        m_events = std::make_unique<CEventSystem>();
        CEventSystem::SetInstance(m_events.get());
        SGameFlow flow;
        Install<E_GAME_INIT>(flow, &InitBusy);
        Install<E_GAME_LOAD>(flow);
        Install<E_GAME_RUN>(flow);
        Install<E_GAME_PAUSE>(flow);
        Install<E_GAME_PDA>(flow);
        flow.services.setRenderScene = &RecordRenderScene;
        flow.services.guiHasRootWindow = &GameTestHasRootWindow;
        g_gameTestRootWindow = false;
        g_gameState = g_previousGameState = E_GAME_START;
        g_actions.clear();
        g_renderScene.clear();
        g_initBusy = false;
        m_game = std::make_unique<CGame>(flow);
    }

    void TearDown() override
    {
        // The game goes first, since its destruction removes its subscriptions from the event
        // system, which must still exist then.
        m_game.reset();
        m_events.reset();
    }

    // Writes the state directly, so no exit or enter action runs and the log starts empty. The
    // previous state becomes E_GAME_START, which no rule allows as a source, so a matching
    // previous state after an event can only come from that transition.
    void PutInState(int32_t state)
    {
        g_gameState = state;
        g_previousGameState = E_GAME_START;
        g_actions.clear();
    }

    std::unique_ptr<CEventSystem> m_events;
    std::unique_ptr<CGame> m_game;
};

struct STransition
{
    const char* event;
    int32_t from;
    int32_t to; // the same state: ignored
};

class GameTransitionTest : public GameTest, public testing::WithParamInterface<STransition>
{
};

// An ignored event must run no action at all; an accepted one runs the old state's exit before the
// new state's enter.
TEST_P(GameTransitionTest, EventMovesOnlyFromItsAllowedStates)
{
    const STransition& t = GetParam();
    PutInState(t.from);
    CSendEvent::SendMsg(t.event, "", nullptr);
    EXPECT_EQ(g_gameState, t.to);
    if (t.to == t.from)
    {
        EXPECT_TRUE(g_actions.empty());
        return;
    }
    EXPECT_EQ(g_previousGameState, t.from);
    const std::vector<std::string> expected = {std::string("exit ") + CGame::TraceStateName(t.from),
                                               std::string("enter ") + CGame::TraceStateName(t.to)};
    EXPECT_EQ(g_actions, expected);
}

// Crosses seven events with all six states, giving 42 cases. For example, "resume_game" in
// E_GAME_PDA expects E_GAME_RUN, while "pause_game" there expects E_GAME_PDA again.
std::vector<STransition> AllTransitions()
{
    struct SRule
    {
        const char* event;
        std::vector<int32_t> allowed;
        int32_t target;
    };
    const SRule rules[] = {
        {"new_game", {E_GAME_RUN, E_GAME_PAUSE}, E_GAME_LOAD},
        {"__reload_world", {E_GAME_RUN, E_GAME_PAUSE}, E_GAME_LOAD},
        {"load_game", {E_GAME_RUN, E_GAME_PAUSE}, E_GAME_LOAD},
        {"continue_game", {E_GAME_RUN, E_GAME_PAUSE}, E_GAME_LOAD},
        {"pause_game", {E_GAME_INIT, E_GAME_RUN}, E_GAME_PAUSE},
        {"resume_game", {E_GAME_LOAD, E_GAME_PAUSE, E_GAME_PDA}, E_GAME_RUN},
        {"pda_game_state", {E_GAME_RUN}, E_GAME_PDA},
    };
    std::vector<STransition> cases;
    for (const SRule& rule : rules)
        for (int32_t state = E_GAME_START; state < kGameStateCount; ++state)
        {
            bool allowed = false;
            for (const int32_t a : rule.allowed)
                allowed = allowed || a == state;
            // Equal from and to states mean "ignored". This is unambiguous because no rule lists
            // its own target among the allowed states.
            cases.push_back({rule.event, state, allowed ? rule.target : state});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EventByState, GameTransitionTest, testing::ValuesIn(AllTransitions()),
                         [](const testing::TestParamInfo<STransition>& paramInfo) {
                             // Gives names such as "pause_game_in_E_GAME_RUN". GoogleTest needs
                             // them unique and made of letters, digits and underscores.
                             return std::string(paramInfo.param.event) + "_in_" +
                                    CGame::TraceStateName(paramInfo.param.from);
                         });

TEST_F(GameTest, EventNamesAreCaseInsensitive)
{
    PutInState(E_GAME_RUN);
    CSendEvent::SendMsg("Pause_Game", "", nullptr);
    EXPECT_EQ(g_gameState, E_GAME_PAUSE);
}

TEST_F(GameTest, ExitAndUploadAbortWorkInEveryState)
{
    for (int32_t state = E_GAME_START; state < kGameStateCount; ++state)
    {
        // The quit flag outlasts an iteration; left set, it would hide a state that ignores
        // "exit_game".
        m_game->SetQuit(false);
        PutInState(state);
        CSendEvent::SendMsg("exit_game gui_abort_file_upload", "", nullptr);
        EXPECT_TRUE(m_game->IsQuitRequested()) << state;
        EXPECT_TRUE(m_game->IsUploadAborted());
        EXPECT_EQ(g_gameState, state);
    }
}

TEST_F(GameTest, FirstFrameEntersInitWithoutUpdatingIt)
{
    m_game->Update();
    m_game->EndFrame();
    EXPECT_EQ(g_gameState, E_GAME_INIT);
    EXPECT_EQ(g_previousGameState, E_GAME_START);
    // The first frame only moves from E_GAME_START to INIT and enters it; INIT's update waits for
    // the second frame.
    EXPECT_EQ(g_actions, (std::vector<std::string>{"enter E_GAME_INIT"}));
    m_game->Update();
    EXPECT_EQ(g_actions.back(), "update E_GAME_INIT");
    // INIT draws no scene.
    EXPECT_EQ(g_renderScene, (std::vector<bool>{false}));
}

TEST_F(GameTest, SceneIsRenderedOnlyInRunAndStart)
{
    for (int32_t state = E_GAME_START; state < kGameStateCount; ++state)
    {
        PutInState(state);
        m_game->EndFrame();
    }
    // One entry per state from E_GAME_START upwards: true at position 0 for START and at position
    // 3 for RUN.
    EXPECT_EQ(g_renderScene, (std::vector<bool>{true, false, false, true, false, false}));
}

TEST_F(GameTest, PauseIsIgnoredWhileInitCreatesSystems)
{
    PutInState(E_GAME_INIT);
    // With this flag off, the same event would move INIT to PAUSE, as the transition table
    // expects. The flag holds back the event only, not a direct ChangeState.
    g_initBusy = true;
    CSendEvent::SendMsg("pause_game", "", nullptr);
    EXPECT_EQ(g_gameState, E_GAME_INIT);
    EXPECT_TRUE(g_actions.empty());
    // INIT's own end still goes to PAUSE.
    m_game->ChangeState(E_GAME_PAUSE);
    EXPECT_EQ(g_actions, (std::vector<std::string>{"exit E_GAME_INIT", "enter E_GAME_PAUSE"}));
}

TEST_F(GameTest, ExitGameLetsTheFrameFinish)
{
    PutInState(E_GAME_RUN);
    CSendEvent::SendMsg("exit_game", "", nullptr);
    m_game->Update();
    m_game->EndFrame();
    EXPECT_TRUE(m_game->IsQuitRequested());
    // Quitting is just a request: the state is still updated and its scene still rendered, and no
    // exit action runs.
    EXPECT_EQ(g_actions, (std::vector<std::string>{"update E_GAME_RUN"}));
    EXPECT_EQ(g_renderScene, (std::vector<bool>{true}));
}

TEST_F(GameTest, EveryFrameUpdatesTheClockFirst)
{
    Base::CClock clock;
    Base::CClock::SetInstance(&clock);
    // Switched on beforehand so that the last check can see the game's update turn it off.
    clock.SetFixedStep(true);
    m_game->Update();
    m_game->Update();
    EXPECT_EQ(clock.GetFrameCounter(), 2u);
    EXPECT_FALSE(clock.IsFixedStep());
}

TEST(RandomTest, NextFloatFollowsTheGenerator)
{
    CRandom random;
    // The first step leaves the seed at 2531011. Shifted right by 16 bits that is 38, as 38 *
    // 65536 = 2490368, and the scaling turns it into about 0.00116.
    EXPECT_FLOAT_EQ(random.NextFloat(), float(38.0 * 32769.0 / 1073741824.0));
    EXPECT_EQ(random.seed, 2531011);
    for (int i = 0; i < 1000; ++i)
    {
        const float value = random.NextFloat();
        ASSERT_GE(value, 0.0f);
        // The bound includes 1: the largest 15-bit value, 32767, times 32769 is 2^30 - 1, and
        // divided by 2^30 this rounds to 1.0 as a float.
        ASSERT_LE(value, 1.0f);
    }
}

TEST_F(GameTest, MemoryLineIsFormattedOnlyWhileTheGuiHasItsRootWindow)
{
    // A megabyte counts as 1048576 bytes: 3 * 1048576 + 524288 gives 3.50 and 1310720 gives 1.25.
    EXPECT_EQ(CGame::FormatMemStats(3 * 1048576 + 524288, 1310720),
              "3.50 MB free memory (Physical)\n 1.25 MB free memory (MemoryManager)");

    m_game->OutputMemStats(); // no root window yet
    EXPECT_EQ(m_game->GetMemStatsText(), "");
    m_game->Update();
    EXPECT_EQ(m_game->GetMemStatsText(), "");
    g_gameTestRootWindow = true;
    m_game->Update();
    // The amounts depend on the machine, so only the fixed text around them is looked for.
    EXPECT_NE(m_game->GetMemStatsText().find(" MB free memory (Physical)\n "), std::string::npos);
    EXPECT_NE(m_game->GetMemStatsText().find(" MB free memory (MemoryManager)"), std::string::npos);
}

} // namespace
