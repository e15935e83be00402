#include "Game/World/GameStates.h"

#include "Base/Clock.h"
#include "Base/Slicer.h"

#include "GameSystem/ResourceLoader.h"
#include "GameSystem/ResourceStreamer.h"

#include <gtest/gtest.h>

#include <cmath>

// The states set the streaming budgets as the world loads and plays.
TEST(GameStates, StreamingBudgetsFollowTheStates)
{
    CResourceStreamer& streamer = *CResourceStreamer::GetInstance();

    CGameStateInit::Enter();
    EXPECT_EQ(CResourceLoader::GetLoaderBudget(), 300000);

    CGameStateLoad::Enter();
    EXPECT_EQ(CResourceLoader::GetLoaderBudget(), 60000);
    EXPECT_EQ(streamer.GetDeliveryBudget(), 60000);
    CGameStateLoad::Update();
    CGameStateLoad::Exit();
    EXPECT_EQ(CResourceLoader::GetLoaderBudget(), 5000);

    CGameStateRun::Enter();
    EXPECT_EQ(streamer.GetDeliveryBudget(), 5000);
    CGameStateRun::Update();

    // Only the first entry into RUN resets them.
    CGameStateLoad::Enter();
    CGameStateLoad::Exit();
    CGameStateRun::Enter();
    EXPECT_EQ(streamer.GetDeliveryBudget(), 60000);
    EXPECT_TRUE(streamer.IsIdle());
}

// RUN moves the time-sliced work on by the game frame time; a paused clock
// still moves it by 1 us. The other states leave it alone.
TEST(GameStates, RunStepsTheSlicerByTheFrameTime)
{
    CSlicer slicer;
    CSlicer::SetInstance(&slicer);
    Base::CClock clock;
    Base::CClock::SetInstance(&clock);

    CGameStateRun::Update();
    const int64_t frame = std::llround(double(clock.GetFrameTime()) * 1e6);
    EXPECT_GT(frame, 1);
    EXPECT_EQ(slicer.GetCurrentTime(), frame);
    clock.Pause();
    CGameStateRun::Update();
    EXPECT_EQ(slicer.GetCurrentTime(), frame + 1);
    CGameStateLoad::Update();
    CGameStatePause::Update();
    EXPECT_EQ(slicer.GetCurrentTime(), frame + 1);
    EXPECT_EQ(slicer.GetUpdateCount(), 2u);

    Base::CClock::SetInstance(nullptr);
    CSlicer::SetInstance(nullptr);
}
