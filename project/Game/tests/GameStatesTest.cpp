#include "Game/World/GameStates.h"

#include "GameSystem/Resources/ResourceLoader.h"
#include "GameSystem/Resources/ResourceStreamer.h"

#include <gtest/gtest.h>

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
