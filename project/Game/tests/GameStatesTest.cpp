#include "Game/World/GameStates.h"

#include "Base/Clock.h"
#include "Base/Slicer.h"

#include "GameSystem/Resources/ResourceLoader.h"
#include "GameSystem/Resources/ResourceStreamer.h"
#include "Physics/PhysicsSystem.h"
#include "platform/Physics/PhysicsWorld.h"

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

// LOAD steps the physics world and waits for it in the same frame; RUN waits
// before the frame goes on.
TEST(GameStates, LoadAndRunStepThePhysicsWorld)
{
    CPhysicsSystem physics;
    CPhysicsSystem::SetInstance(&physics);
    NPlatform::SPhysicsTransform start;
    start.SetPosition({0.0f, 10.0f, 0.0f});
    auto body = NPlatform::CPhysicsBody::Create(NPlatform::CPhysicsShape::CreateSphere(0.5f), 1.0f, start,
                                                NPlatform::EMotionType::Dynamic);
    physics.GetWorld().Add(body);

    CGameStateLoad::Update();
    EXPECT_FALSE(physics.IsStepInProgress());
    const float afterLoad = body->GetLinearVelocity().y;
    EXPECT_LT(afterLoad, 0.0f);
    CGameStateRun::Update();
    EXPECT_FALSE(physics.IsStepInProgress());
    const float afterRun = body->GetLinearVelocity().y;
    EXPECT_LT(afterRun, afterLoad);

    physics.SetPaused(true);
    CGameStateLoad::Update();
    CGameStateRun::Update();
    EXPECT_FALSE(physics.IsStepInProgress());
    EXPECT_EQ(body->GetLinearVelocity().y, afterRun);
    CPhysicsSystem::SetInstance(nullptr);
}
