/*
 * Tests the mini games in three layers: the box geometry, the view that hosts a game, and two real
 * games. The host tests put a recording game at index 1 and feed key states through the view,
 * counting the starts, presses, releases and scores that result. The game tests bypass the host:
 * they call Start and Update themselves and write positions, lives or timers directly to stage a
 * situation before a small step. Their fixtures seed the shared random generator before creating
 * the game, so runs repeat.
 */
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Game/Equipment/Item/TervokMate/BustThrough.h"
#include "Game/Equipment/Item/TervokMate/LaneBandit/LaneBanditMiniGame.h"
#include "Game/Equipment/Item/TervokMate/MiniGame.h"
#include "Game/Equipment/Item/TervokMate/MiniGameView.h"
#include "Game/Equipment/Item/TervokMate/TervokMate.h"
#include "platform/System/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace MiniGameTests
{
using CBox = CMiniGame::CBox;

// ---- the box routines ----

struct SSweepCase
{
    const char* name;
    CBox a;
    CBox b;
    bool hit;
    float time;
    // Points from a towards b: a box b arriving from the left gives (-1, 0), whichever of the two
    // is moving.
    CVector2f normal;
};

// a rests at the origin (half size 1) unless it moves too.
CBox Still() { return CBox{0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}; }
// The box stores where it is now first and where it came from second, so the arguments are swapped
// into that order.
CBox Moving(float fromX, float fromY, float toX, float toY) { return CBox{toX, toY, fromX, fromY, 1.0f, 1.0f}; }

TEST(MiniGameBoxTest, SweepCases)
{
    // Time is the fraction of the step before contact. Head-on along x, b's right face goes from
    // -2 to 0 and meets a's left face at -1 halfway, so 0.5. With two axes the later entry
    // decides: from (-3, -2.5), y closes its gap of 0.5 at 0.25 and x its gap of 1 at 0.5, so the
    // x face is hit. Motion is relative, so boxes moving alike never meet.
    const SSweepCase cases[] = {
        {"head-on along x", Still(), Moving(-3, 0, -1, 0), true, 0.5f, {-1, 0}},
        {"head-on along y from above", Still(), Moving(0, 3, 0, 1), true, 0.5f, {0, 1}},
        {"moving apart", Still(), Moving(-3, 0, -5, 0), false, 0, {0, 0}},
        {"grazing along a face", Still(), Moving(-3, 2, -1, 2), false, 0, {0, 0}},
        {"tie on both axes goes to y", Still(), Moving(-3, -3, -1, -1), true, 0.5f, {0, -1}},
        {"y reached first: the x face", Still(), Moving(-3, -2.5f, -1, -0.5f), true, 0.5f, {-1, 0}},
        {"beyond the step", Still(), Moving(-5, 0, -4, 0), false, 0, {0, 0}},
        {"already overlapping", Still(), Moving(-0.5f, 0, 0.5f, 0), false, 0, {0, 0}},
        {"both moving alike", Moving(0, 0, 2, 0), Moving(-3, 0, -1, 0), false, 0, {0, 0}},
        {"a runs into b", Moving(0, 0, 2, 0), Moving(3, 0, 3, 0), true, 0.5f, {1, 0}},
    };
    for (const SSweepCase& c : cases)
    {
        // Values that no expected hit contains, so a hit that forgets to write its outputs fails.
        // After a miss the outputs are not checked.
        CVector2f normal(9.0f, 9.0f);
        float time = -1.0f;
        EXPECT_EQ(CBox::Sweep(c.a, c.b, normal, time), c.hit) << c.name;
        if (!c.hit)
            continue;
        EXPECT_FLOAT_EQ(time, c.time) << c.name;
        EXPECT_FLOAT_EQ(normal.x, c.normal.x) << c.name;
        EXPECT_FLOAT_EQ(normal.y, c.normal.y) << c.name;
    }
}

TEST(MiniGameBoxTest, OverlapCountsTouchingAndContactLiesInTheOverlap)
{
    const CBox a = Still();
    // Centres 2 apart with half sizes 1 and 1 share an edge, which counts here, whereas Sweep
    // reports no hit for a box sliding along a face at that distance.
    EXPECT_TRUE(CBox::Overlaps(a, CBox{2.0f, 0.0f, 2.0f, 0.0f, 1.0f, 1.0f})) << "touching";
    EXPECT_FALSE(CBox::Overlaps(a, CBox{2.01f, 0.0f, 2.01f, 0.0f, 1.0f, 1.0f}));
    CVector2f point;
    EXPECT_FALSE(CBox::Contact(a, CBox{3.0f, 0.0f, 3.0f, 0.0f, 1.0f, 1.0f}, point));
    ASSERT_TRUE(CBox::Contact(a, CBox{1.5f, 0.5f, 1.5f, 0.5f, 1.0f, 1.0f}, point));
    // The point is the middle of the shared area: x runs from 0.5 to 1, giving 0.75, and y from
    // -0.5 to 1, giving 0.25.
    EXPECT_FLOAT_EQ(point.x, 0.75f);
    EXPECT_FLOAT_EQ(point.y, 0.25f);
    ASSERT_TRUE(CBox::Contact(CBox{2.0f, 0.0f, 2.0f, 0.0f, 1.0f, 1.0f}, CBox{0.5f, 0.0f, 0.5f, 0.0f, 1.0f, 1.0f},
                              point));
    EXPECT_FLOAT_EQ(point.x, 1.25f) << "a on the right: from b's right face";
    EXPECT_FLOAT_EQ(point.y, 0.0f) << "level centres keep b's y";
}

// ---- the host ----

// Counts what the host asks of it; its run ends when told.
class CRecordingGame final : public CMiniGame
{
public:
    explicit CRecordingGame(SGpsDisplay& display) : CMiniGame(nullptr, display) {}
    void Start() override { ++starts; }
    // Returning false is how a game tells the host that its run is over.
    bool Update(float) override { return !endRun; }
    void OnLeftPressed() override { ++leftPressed; }
    void OnRightPressed() override { ++rightPressed; }
    void OnLeftReleased() override { ++leftReleased; }
    void OnRightReleased() override { ++rightReleased; }
    // A fixed value, so the score in the host's report can be recognised as coming from here.
    int32_t GetScore() const override { return 42; }

    bool endRun = false;
    int starts = 0, leftPressed = 0, rightPressed = 0, leftReleased = 0, rightReleased = 0;
};

class MiniGameHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The event system is installed before the device is created and removed after the device
        // is gone, so it is available for the device's whole life.
        CEventSystem::SetInstance(&events);
        device = std::make_shared<CTervokMate>();
        device->SetSelfPointer(device);
        device->ReadSettings(CPropertyContainer());
        view = device->GetMiniGameView();
        ASSERT_NE(view, nullptr);
        auto recording = std::make_unique<CRecordingGame>(device->GetDisplay());
        // The pointer is taken before the move, since the view owns the game afterwards. It is
        // borrowed and must not be used once the view has dropped the game.
        game = recording.get();
        view->SetGame(1, std::move(recording));
        device->SelectMiniGame(1);
    }

    void TearDown() override
    {
        device.reset();
        CEventSystem::SetInstance(nullptr);
    }

    void Open()
    {
        device->SwitchView(CTervokMate::VIEW_MINIGAME);
        view->ShowStartScreen();
    }

    // One frame as the host sees it: key states first, so that Update acts on this frame's input,
    // with the display's frame begun in between.
    void Frame(bool left, bool right)
    {
        view->HandleInput(left, right);
        device->GetDisplay().BeginFrame();
        view->Update(0.02f, CVector3f(), CVector3f());
    }

    CEventSystem events;
    std::shared_ptr<CTervokMate> device;
    CMiniGameView* view = nullptr;
    CRecordingGame* game = nullptr;
};

TEST_F(MiniGameHostTest, AKeyHeldWhenTheStartScreenAppearsStartsNothing)
{
    // The key is already down before the start screen opens, so no frame on that screen sees it
    // change from up to down. Starting needs a release and then a fresh press, which may be of
    // either key.
    Frame(true, false);
    Open();
    for (int i = 0; i < 5; ++i)
        Frame(true, false);
    EXPECT_EQ(game->state, CMiniGame::STATE_START_SCREEN);
    EXPECT_EQ(game->starts, 0);
    Frame(false, false);
    Frame(false, true);
    EXPECT_EQ(game->state, CMiniGame::STATE_PLAYING);
    EXPECT_EQ(game->starts, 1);
    EXPECT_EQ(game->rightPressed, 0) << "the starting press is not also a move";
}

TEST_F(MiniGameHostTest, BothKeysHeldThroughARunGiveOnePressAndReleaseEach)
{
    Open();
    Frame(true, false);
    ASSERT_EQ(game->state, CMiniGame::STATE_PLAYING);
    Frame(false, false);
    EXPECT_EQ(game->leftPressed, 0) << "the starting press";
    EXPECT_EQ(game->leftReleased, 1) << "its release is the game's";
    for (int i = 0; i < 10; ++i)
        Frame(true, true);
    Frame(false, false);
    Frame(false, false);
    EXPECT_EQ(game->leftPressed, 1);
    EXPECT_EQ(game->rightPressed, 1);
    // The first release ends the starting press, and the second ends the ten held frames. The
    // right key took no part in the start, so it has one of each.
    EXPECT_EQ(game->leftReleased, 2);
    EXPECT_EQ(game->rightReleased, 1);
}

TEST_F(MiniGameHostTest, ARunReportsOneScoreWithTheSelectedIndexAndLeavingStopsTheGame)
{
    Open();
    Frame(true, false);
    // Lets go of the starting key, so that no key is down when the run ends and the start screen
    // returns.
    Frame(false, false);
    EXPECT_EQ(view->GetReports().count, 0);
    game->endRun = true;
    // The first of these three frames ends the run. The other two show that the score is not
    // reported again.
    Frame(false, false);
    Frame(false, false);
    Frame(false, false);
    EXPECT_EQ(view->GetReports().count, 1);
    EXPECT_EQ(view->GetReports().gameId, 1);
    EXPECT_EQ(view->GetReports().score, 42);
    EXPECT_EQ(game->state, CMiniGame::STATE_START_SCREEN) << "back on the start screen";
    // The device still counts as running a mini game on the start screen. It stops when the view
    // is left.
    EXPECT_TRUE(device->IsMiniGameRunning());

    device->SwitchView(CTervokMate::VIEW_MAP);
    EXPECT_EQ(game->state, CMiniGame::STATE_IDLE);
    EXPECT_FALSE(device->IsMiniGameRunning());
}

TEST_F(MiniGameHostTest, WithNoneSelectedTheViewPlaysSound5AndReturnsToTheMap)
{
    // Clears the selection that SetUp made, so the view opens with no game to host.
    device->StopMiniGame();
    device->SwitchView(CTervokMate::VIEW_MINIGAME);
    // Compared with the count beforehand, since earlier steps may already have played the sound.
    const int32_t before = device->GetGuiSoundCount(5);
    Frame(true, true);
    EXPECT_EQ(device->GetGuiSoundCount(5), before + 1);
    EXPECT_EQ(device->GetView(), CTervokMate::VIEW_MAP);
}

TEST_F(MiniGameHostTest, TheDeviceCarriesBothGamesAndTheInventoryStopsTheSelectedOne)
{
    // Index 1 holds the recording game from SetUp, so the built-in game is looked for at index 0.
    ASSERT_NE(dynamic_cast<CBustThrough*>(view->GetGame(0)), nullptr);
    Open();
    Frame(true, false);
    ASSERT_EQ(game->state, CMiniGame::STATE_PLAYING);
    device->StopMiniGame();
    EXPECT_EQ(game->state, CMiniGame::STATE_IDLE);
    // Stopping also drops the selection, with -1 meaning none, and returns the device to the map.
    EXPECT_EQ(device->GetSelectedMiniGame(), -1);
    EXPECT_EQ(device->GetView(), CTervokMate::VIEW_MAP);
}

// ---- Bust Through ----

class BustThroughTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display.Init();
        // The seed is set before the game is built and started, so that random choices made there
        // repeat too. TearDown sets it again, leaving later tests a known sequence.
        NPlatform::SRand(1);
        game = std::make_unique<CBustThrough>(nullptr, display);
        game->Start();
    }
    void TearDown() override { NPlatform::SRand(1); }

    bool Step(float dt)
    {
        display.BeginFrame();
        return game->Update(dt);
    }

    // The ball just above the paddle, falling straight down.
    void DropOnPaddle(float ballX)
    {
        // Without this the ball would still be waiting for its launch and would not move in the
        // next step.
        game->launchDelay = 0.0f;
        game->ballPosition = CVector2f(ballX, 0.07f);
        game->ballVelocity = CVector2f(0.0f, -0.7f);
    }

    SGpsDisplay display;
    std::unique_ptr<CBustThrough> game;
};

TEST_F(BustThroughTest, TheBallWaitsOneSecondWhileThePaddleMoves)
{
    game->OnRightPressed();
    Step(0.5f);
    Step(0.4f);
    EXPECT_FLOAT_EQ(game->ballPosition.x, 0.5f);
    EXPECT_FLOAT_EQ(game->ballPosition.y, 0.2f);
    EXPECT_GT(game->paddlePosition.x, 0.5f);
    // The first two steps add up to 0.9 s, just short of the one-second wait. This one brings the
    // total to 1.1 s, so the ball must have left its start height.
    Step(0.2f);
    EXPECT_GT(game->ballPosition.y, 0.2f);

    // Holding right, then pressing and releasing left: at rest.
    game->OnLeftPressed();
    game->OnLeftReleased();
    EXPECT_EQ(game->paddleVelocity.x, 0.0f);
    game->OnRightPressed();
    game->OnLeftReleased();
    EXPECT_EQ(game->paddleVelocity.x, 1.0f) << "a release stops only a move its way";
}

TEST_F(BustThroughTest, ThePaddleSendsTheBallByWhereItHits)
{
    // The paddle is still at its starting x of 0.5, so this is a centre hit, and the ball goes
    // straight up at full speed.
    DropOnPaddle(0.5f);
    Step(0.02f);
    EXPECT_NEAR(game->ballVelocity.x, 0.0f, 1e-6f);
    EXPECT_NEAR(game->ballVelocity.y, game->speed, 1e-6f);

    // At an edge: along normalise(+-1, v), v the reflected vertical speed.
    DropOnPaddle(0.575f);
    Step(0.02f);
    // Read after the step because the speed grows with time. The direction is scaled back to that
    // speed: at about 0.7 the length is about 1.22, giving roughly 0.57 across and 0.40 up.
    float v = game->speed;
    float length = std::sqrt(1.0f + v * v);
    EXPECT_NEAR(game->ballVelocity.x, game->speed / length, 1e-5f);
    EXPECT_NEAR(game->ballVelocity.y, game->speed * v / length, 1e-5f);

    DropOnPaddle(0.425f);
    Step(0.02f);
    v = game->speed;
    length = std::sqrt(1.0f + v * v);
    EXPECT_NEAR(game->ballVelocity.x, -game->speed / length, 1e-5f);
    EXPECT_NEAR(game->ballVelocity.y, game->speed * v / length, 1e-5f);
}

TEST_F(BustThroughTest, AClearedWallRaisesTheLevelAndTheSpeedGain)
{
    Step(0.5f);
    // At level 1 the speed gains 0.01 a second: 0.7 + 0.5 * 0.01 = 0.705. It grows even while the
    // ball waits to launch.
    EXPECT_NEAR(game->speed, 0.705f, 1e-6f);

    // Only the bottom right brick is left; the ball rises into it.
    for (auto& brick : game->bricks)
        brick.alive = false;
    game->bricks.back().alive = true;
    // The counter has to agree with the cleared bricks: one short of the full wall, so the next
    // hit completes it.
    game->bricksBroken = CBustThrough::kBrickCount - 1;
    game->launchDelay = 0.0f;
    game->ballPosition = CVector2f(game->bricks.back().box.x, 0.65f);
    game->ballVelocity = CVector2f(0.0f, 0.7f);
    const int32_t scoreBefore = game->score;
    Step(0.02f);
    EXPECT_EQ(game->level, 2);
    EXPECT_EQ(game->score, scoreBefore + 1);
    // Clearing the wall resets this per-wall count but keeps the score, which goes up by one for
    // the last brick.
    EXPECT_EQ(game->bricksBroken, 0);
    EXPECT_TRUE(game->bricks.front().alive) << "a new wall";
    EXPECT_FLOAT_EQ(game->ballPosition.y, 0.2f);
    Step(0.5f);
    // The new level starts again from 0.7 with twice the gain: 0.7 + 0.5 * 0.02 = 0.71.
    EXPECT_NEAR(game->speed, 0.71f, 1e-6f);
}

TEST_F(BustThroughTest, TheThirdLostBallEndsTheRunWithTheBricksBrokenAsScore)
{
    game->score = 7;
    // Moves the paddle to the left, far from the ball at 0.8, so that it cannot save it.
    game->paddlePosition.x = 0.075f;
    for (int ball = 1; ball <= 3; ++ball)
    {
        game->launchDelay = 0.0f;
        // One step at -0.7 for 0.02 s moves the ball down by 0.014, from 0.015 to the bottom of
        // the screen.
        game->ballPosition = CVector2f(0.8f, 0.015f);
        game->ballVelocity = CVector2f(0.0f, -0.7f);
        const bool running = Step(0.02f);
        EXPECT_EQ(running, ball < 3) << "ball " << ball;
    }
    EXPECT_EQ(game->GetScore(), 7);
    EXPECT_EQ(game->highScore, 7u);
    // The lives are refilled as the run ends, while the score stays readable so that the host can
    // still fetch it.
    EXPECT_EQ(game->lives, 3) << "ready for the next run";
}

// ---- Lane Bandit ----

class LaneBanditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display.Init();
        NPlatform::SRand(1);
        game = std::make_unique<CLaneBanditMinigame>(nullptr, display);
        game->Start();
    }
    void TearDown() override { NPlatform::SRand(1); }

    // Runs the player alone for two seconds, enough to finish a lane change. The game itself is
    // not updated, so no traffic or event can interfere.
    void Settle()
    {
        for (int i = 0; i < 100; ++i)
            game->player.Update(0.02f);
    }

    bool Step(float dt)
    {
        display.BeginFrame();
        return game->Update(dt);
    }

    // A computer car of the type standing in a lane.
    NLaneBandit::CMover& Place(int32_t type, int32_t lane, float y)
    {
        auto car = std::make_unique<NLaneBandit::CAICar>();
        car->Init(NLaneBandit::VehicleTypes()[size_t(type)], CVector2f(0.0f, y), lane, &game->lanes);
        // The car is entered in its lane before the move below, because the local pointer is empty
        // afterwards. The returned reference belongs to the game.
        NLaneBandit::AddToLane(*car);
        return game->AddMover(std::move(car));
    }

    SGpsDisplay display;
    std::unique_ptr<CLaneBanditMinigame> game;
};

TEST_F(LaneBanditTest, LaneChangesWaitForTheCarToSettleAndStopAtTheEdges)
{
    EXPECT_FLOAT_EQ(game->player.position.x, 0.5f);
    game->OnLeftPressed();
    game->OnLeftPressed();
    EXPECT_EQ(game->player.lane, 1) << "the second press came before it settled";
    Settle();
    game->OnLeftPressed();
    Settle();
    EXPECT_EQ(game->player.lane, 0);
    game->OnLeftPressed();
    EXPECT_EQ(game->player.lane, 0);
    // The lanes lie 0.16 apart around 0.5: lane 0 at 0.18, lane 2 in the middle and lane 4 at
    // 0.82. The tolerance allows for a car that has settled only approximately.
    EXPECT_NEAR(game->player.position.x, 0.18f, 0.03f);
    EXPECT_EQ(game->lanes.chaseLane, 0) << "the police chase the player's lane";
    // Four presses reach lane 4 from lane 0. The other two must be ignored at the edge.
    for (int i = 0; i < 6; ++i)
    {
        game->OnRightPressed();
        Settle();
    }
    EXPECT_EQ(game->player.lane, 4);
    EXPECT_NEAR(game->player.position.x, 0.82f, 0.03f);
}

TEST_F(LaneBanditTest, ALaneTakesOnlyTrafficOfItsSpeedWhileOccupied)
{
    // Leaves lane 0 as the one open lane, so every spawn attempt has to deal with the car placed
    // there.
    for (int32_t lane = 1; lane < NLaneBandit::kLaneCount; ++lane)
        game->lanes.lanes[size_t(lane)].open = false;
    Place(1, 0, 0.9f);
    int failures = 0;
    // The type of car is random, so many attempts are made. Those that succeed must drive at
    // -0.55, and at least one must be refused.
    for (int i = 0; i < 40; ++i)
    {
        const size_t before = game->GetMovers().size();
        if (!game->SpawnCar())
        {
            ++failures;
            continue;
        }
        ASSERT_EQ(game->GetMovers().size(), before + 1);
        EXPECT_EQ(game->GetMovers().back()->lane, 0);
        EXPECT_FLOAT_EQ(game->GetMovers().back()->velocity.y, -0.55f);
    }
    EXPECT_GT(failures, 0) << "the slow types were turned away";

    // Empty, it accepts a slow car.
    game->Restart(true);
    for (int32_t lane = 1; lane < NLaneBandit::kLaneCount; ++lane)
        game->lanes.lanes[size_t(lane)].open = false;
    bool slowAccepted = false;
    for (int i = 0; i < 40 && !slowAccepted; ++i)
    {
        // A fast car accepted by an earlier attempt would keep slow ones out, so every attempt
        // starts from an empty road with the other lanes closed again.
        game->Restart(true);
        for (int32_t lane = 1; lane < NLaneBandit::kLaneCount; ++lane)
            game->lanes.lanes[size_t(lane)].open = false;
        slowAccepted = game->SpawnCar() && game->GetMovers().back()->velocity.y == -0.35f;
    }
    EXPECT_TRUE(slowAccepted);
}

TEST_F(LaneBanditTest, ClosedTruckLanesGetNoTrafficUntilTheTruckHasLeft)
{
    ASSERT_TRUE(game->SpawnTruck());
    ASSERT_NE(game->truck, nullptr);
    // The test spawns the truck directly, so it sets the event itself. The check for EVENT_NONE
    // further down depends on it.
    game->activeEvent = CLaneBanditMinigame::EVENT_TRUCK;
    int32_t closed = 0;
    for (const NLaneBandit::SLane& lane : game->lanes.lanes)
        closed += lane.open ? 0 : 1;
    EXPECT_EQ(closed, 2);
    // Results are ignored, since refusals are expected. What matters is that no car that did get
    // in stands in a closed lane.
    for (int i = 0; i < 30; ++i)
        game->SpawnCar();
    for (const auto& mover : game->GetMovers())
    {
        if (mover.get() == game->truck)
            continue;
        EXPECT_TRUE(game->lanes.lanes[size_t(mover->lane)].open);
    }

    // Puts the truck beyond the bottom of the screen, so the next step removes it, ends the event
    // and reopens its lanes.
    game->truck->y = -1.0f;
    Step(0.01f);
    EXPECT_EQ(game->truck, nullptr);
    EXPECT_EQ(game->activeEvent, CLaneBanditMinigame::EVENT_NONE);
    for (const NLaneBandit::SLane& lane : game->lanes.lanes)
        EXPECT_TRUE(lane.open);
}

TEST_F(LaneBanditTest, APoliceCarThatHitsTrafficDropsBackAndEndsItsEvent)
{
    ASSERT_TRUE(game->SpawnPolice());
    game->activeEvent = CLaneBanditMinigame::EVENT_POLICE;
    NLaneBandit::CMover* police = game->police;
    ASSERT_NE(police, nullptr);
    // Lane 2 is where the player starts, and the chase lane follows the player.
    EXPECT_EQ(police->lane, 2) << "the chase lane, clear";
    // A car 0.05 away in the same lane overlaps the police car, so the next step finds the
    // collision.
    Place(2, 2, police->y + 0.05f);
    Step(0.01f);
    EXPECT_EQ(game->activeEvent, CLaneBanditMinigame::EVENT_NONE);
    EXPECT_FLOAT_EQ(police->velocity.y, -0.35f);
    EXPECT_EQ(game->police, police) << "it stays until it leaves the screen";
}

TEST_F(LaneBanditTest, AfterTheThirdCrashTheExplosionRunsTwoSecondsAndTheRunEnds)
{
    // Ten steps of 0.25 s make 2.5 s, and the score keeps the whole part, 2.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Step(0.25f));
    EXPECT_EQ(game->GetScore(), 2) << "whole seconds driven";

    game->lives = 1;
    // Placed level with the player in its starting lane, so the crash comes in the next step and
    // takes the last life.
    Place(1, 2, game->player.y);
    Step(0.01f);
    EXPECT_EQ(game->lives, 0);
    EXPECT_FLOAT_EQ(game->crashTimer, 2.0f);
    EXPECT_TRUE(Step(1.0f)) << "the explosion plays";
    EXPECT_FALSE(game->GetMovers().empty()) << "the world is frozen";
    // The second full second brings the timer from 1 to 0, which is when the false return ends the
    // run.
    EXPECT_FALSE(Step(1.0f)) << "the road restarted and the run is over";
    EXPECT_TRUE(game->GetMovers().empty());
    EXPECT_EQ(game->player.lane, 2);
    // The two seconds of explosion do not count as driving. Otherwise the score would be 4.
    EXPECT_EQ(game->GetScore(), 2);
    EXPECT_EQ(game->highScore, 2);
}
} // namespace MiniGameTests
