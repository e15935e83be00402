// The game flow driven end to end through the event system: prepared handles,
// sends from inside the states' own actions, and events that a worker job
// posts for the end of the frame.
#include "GameSystem/Game.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
std::vector<std::string> g_flowActions;
bool g_flowInitDone = false;

template <int State> void FlowEnter()
{
    g_flowActions.push_back("enter " + std::string(CGame::TraceStateName(State)));
}
template <int State> void FlowExit()
{
    g_flowActions.push_back("exit " + std::string(CGame::TraceStateName(State)));
}
template <int State> void FlowUpdate()
{
    g_flowActions.push_back("update " + std::string(CGame::TraceStateName(State)));
}

// INIT ends as the world's INIT does: to PAUSE, then "new_game" on to LOAD.
void FlowInitUpdate()
{
    FlowUpdate<E_GAME_INIT>();
    if (!g_flowInitDone)
        return;
    CGame::GetInstance()->ChangeState(E_GAME_PAUSE);
    CSendEvent::SendMsg("new_game", "", nullptr);
}

template <int State> void FlowInstall(SGameFlow& flow, void (*update)() = &FlowUpdate<State>)
{
    flow.states[State] = {&FlowEnter<State>, update, &FlowExit<State>, nullptr};
}

class GameEventsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_events = std::make_unique<CEventSystem>();
        CEventSystem::SetInstance(m_events.get());
        SGameFlow flow;
        FlowInstall<E_GAME_INIT>(flow, &FlowInitUpdate);
        FlowInstall<E_GAME_LOAD>(flow);
        FlowInstall<E_GAME_RUN>(flow);
        FlowInstall<E_GAME_PAUSE>(flow);
        FlowInstall<E_GAME_PDA>(flow);
        g_gameState = g_previousGameState = E_GAME_START;
        g_flowActions.clear();
        g_flowInitDone = false;
        m_game = std::make_unique<CGame>(flow);
        CGame::SetInstance(m_game.get());
    }
    void TearDown() override
    {
        m_game.reset();
        m_events.reset();
    }

    std::vector<std::string> TakeActions() { return std::exchange(g_flowActions, {}); }

    std::unique_ptr<CEventSystem> m_events;
    std::unique_ptr<CGame> m_game;
};

TEST_F(GameEventsTest, AWholeSessionRunsOnEvents)
{
    // The menus keep their handles, parsed once.
    CSendEvent resume;
    resume.Parse("resume_game");
    CSendEvent pda;
    pda.Parse("pda_game_state");
    CSendEvent pause;
    pause.Parse("pause_game");
    CSendEvent exitGame;
    exitGame.Parse("exit_game");

    m_game->Update();
    EXPECT_EQ(g_gameState, E_GAME_INIT);
    g_flowInitDone = true;
    TakeActions();
    m_game->Update(); // INIT's end sends "new_game" from inside the frame
    EXPECT_EQ(g_gameState, E_GAME_LOAD);
    EXPECT_EQ(g_previousGameState, E_GAME_PAUSE);
    EXPECT_EQ(TakeActions(),
              (std::vector<std::string>{"update E_GAME_INIT", "exit E_GAME_INIT", "enter E_GAME_PAUSE",
                                        "exit E_GAME_PAUSE", "enter E_GAME_LOAD"}));

    struct SStep
    {
        CSendEvent* event;
        int32_t expected;
    };
    const SStep steps[] = {
        {&pda, E_GAME_LOAD},   {&resume, E_GAME_RUN},  {&pda, E_GAME_PDA},    {&pause, E_GAME_PDA},
        {&resume, E_GAME_RUN}, {&pause, E_GAME_PAUSE}, {&resume, E_GAME_RUN}, {&exitGame, E_GAME_RUN},
    };
    for (const SStep& step : steps)
    {
        step.event->Send(nullptr);
        EXPECT_EQ(g_gameState, step.expected) << step.event->ToString();
    }
    EXPECT_TRUE(m_game->IsQuitRequested());
}

TEST_F(GameEventsTest, AWorkerJobsEventChangesTheStateAtTheEndOfTheFrame)
{
    g_gameState = E_GAME_PAUSE;
    // The UI job runs on a worker and must not run the state actions there.
    std::thread uiJob([] { CSendEvent::PostMsg("Resume_Game", nullptr); });
    uiJob.join();
    EXPECT_EQ(g_gameState, E_GAME_PAUSE);
    EXPECT_TRUE(g_flowActions.empty());

    m_game->Update();
    EXPECT_EQ(g_gameState, E_GAME_RUN);
    EXPECT_EQ(TakeActions(),
              (std::vector<std::string>{"update E_GAME_PAUSE", "exit E_GAME_PAUSE", "enter E_GAME_RUN"}));

    // A worker's "exit_game" ends the loop after the frame that delivers it.
    std::thread quitJob([] { CSendEvent::PostMsg("exit_game", nullptr); });
    quitJob.join();
    EXPECT_FALSE(m_game->IsQuitRequested());
    m_game->Update();
    EXPECT_TRUE(m_game->IsQuitRequested());
}

TEST_F(GameEventsTest, TheGameLeavesNoSubscriptionBehind)
{
    const CEventChannel* newGame = m_events->FindChannel(CEventChannel::MakeKey("new_game"));
    ASSERT_NE(newGame, nullptr);
    EXPECT_EQ(newGame->GetHandlerCount(), 1u);
    EXPECT_EQ(newGame->GetNameId(), m_events->GetDefaultNameId()); // recorded without a label

    CGame::SetInstance(nullptr);
    m_game.reset();
    EXPECT_EQ(m_events->GetChannelCount(), 0u);
    CSendEvent::SendMsg("exit_game new_game", "", nullptr); // nobody listens any more
}
} // namespace
