/*
 * Checks the helpers that turn a wish to move into pressed inputs on a body and into blackboard
 * entries. The input tests call MoveTowards or HoldInput and read back the action states left on a
 * test avatar. The others cover arrival, the steering target and the saved form of the movement
 * parameters. Action states persist between calls, so moves that follow each other are separated
 * by a release.
 */
#include "AI/MovementOperations.h"
#include "AI/AIMemory.h"
#include "AI/Agent.h"
#include "AI/Blackboard.h"
#include "AI/Steering.h"
#include "GameSystem/Input/InputCode.h"
#include "GameSystem/Settings/KeyMap.h"
#include "PlannerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace NVumAI;
using namespace NVumAI::NMovement;

class AIMovement : public ::testing::Test
{
protected:
    void SetUp() override { MemStartup(); }
    void TearDown() override { MemShutdown(); }

    // An input that is not pressed reads as 0, whatever value its state still holds.
    float Pressed(unsigned action)
    {
        const Input::SActionState* state = avatar.actions.GetActionState(action, 0);
        return state->pressed ? state->value : 0.0f;
    }
    void Release()
    {
        for (unsigned action : {kMoveForward, kMoveBackward, kMoveLeft, kMoveRight})
            *avatar.actions.GetActionState(action, 0) = Input::SActionState();
    }

    NAITest::CTestAvatar avatar;
};

TEST_F(AIMovement, MoveTowardsPressesTheInputsTowardTheTarget)
{
    struct SCase
    {
        const char* name;
        CVector3f target;
        float speed;
        float ramp;
        float forward, backward, left, right;
    };
    const float diagonal = std::sqrt(0.5f);
    // Ahead is negative z and right is positive x. A target at 45 degrees splits the speed into
    // two parts of sqrt(0.5), about 0.707, so speed 0.5 gives about 0.354 on each input. With a
    // ramp of 1 and a target 0.25 away the input is capped at 0.625: speed 1 is cut down to it,
    // while 0.3 lies below and stays. A speed of 3 is clamped to 1.
    const SCase cases[] = {
        {"ahead", {0.0f, 0.0f, -10.0f}, 0.8f, 0.0f, 0.8f, 0.0f, 0.0f, 0.0f},
        {"front right", {5.0f, 0.0f, -5.0f}, 1.0f, 0.0f, diagonal, 0.0f, 0.0f, diagonal},
        {"behind left", {-3.0f, 0.0f, 3.0f}, 0.5f, 0.0f, 0.0f, 0.5f * diagonal, 0.5f * diagonal, 0.0f},
        {"ramp", {0.0f, 0.0f, -0.25f}, 1.0f, 1.0f, 0.625f, 0.0f, 0.0f, 0.0f},
        {"slow ramp", {0.0f, 0.0f, -0.25f}, 0.3f, 1.0f, 0.3f, 0.0f, 0.0f, 0.0f},
        {"clamped", {0.0f, 0.0f, -10.0f}, 3.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const SCase& c : cases)
    {
        Release();
        MoveTowards(avatar, c.target, c.speed, c.ramp);
        EXPECT_NEAR(Pressed(kMoveForward), c.forward, 1e-5f) << c.name;
        EXPECT_NEAR(Pressed(kMoveBackward), c.backward, 1e-5f) << c.name;
        EXPECT_NEAR(Pressed(kMoveLeft), c.left, 1e-5f) << c.name;
        EXPECT_NEAR(Pressed(kMoveRight), c.right, 1e-5f) << c.name;
    }
    // The target is taken into the body's frame: a body moved 10 m along x.
    Release();
    // Row 3 of the matrix holds the position. Body and target now share x = 10, so the target is
    // straight ahead; without the change of frame, the right input would be pressed too.
    avatar.world.m[3][0] = 10.0f;
    MoveTowards(avatar, CVector3f(10.0f, 0.0f, -4.0f), 1.0f, 0.0f);
    EXPECT_NEAR(Pressed(kMoveForward), 1.0f, 1e-5f);
    EXPECT_EQ(Pressed(kMoveRight), 0.0f);
}

// An action holds its body's input by the key map's name for one update:
// pressed at full value, the held times of a long press cleared; a name the
// key map does not know, or an agent without a body, holds nothing.
TEST_F(AIMovement, HoldInputPressesTheNamedActionAtFullValueWithItsHeldTimesCleared)
{
    CAgent agent;
    agent.SetAvatar(&avatar);
    const int32_t id = NKeyMap::FindActionByIdentifier("ANIMAL_SLEEP");
    // A negative id means the name is unknown, which has to be ruled out before the cast to
    // unsigned.
    ASSERT_GE(id, 0);
    Input::SActionState& state = *avatar.actions.GetActionState(uint32_t(id), 0);
    // Values other than the defaults are planted first, so the checks show that HoldInput really
    // overwrites them.
    state.value = 0.3f;
    state.heldTime = 4.0f;
    state.lastHeldTime = 2.0f;
    HoldInput(agent, "ANIMAL_SLEEP");
    EXPECT_TRUE(state.pressed);
    EXPECT_EQ(state.value, 1.0f);
    EXPECT_EQ(state.heldTime, 0.0f);
    EXPECT_EQ(state.lastHeldTime, 0.0f);
    EXPECT_FALSE(state.analog);

    // state is a reference into the avatar, so this assignment releases the input there. Neither
    // of the next two calls may press it again.
    state = Input::SActionState();
    HoldInput(agent, "NO_SUCH_ACTION");
    CAgent bodiless;
    HoldInput(bodiless, "ANIMAL_SLEEP");
    EXPECT_FALSE(state.pressed);
}

TEST_F(AIMovement, ArrivalUsesTheMovementParametersAndTheHeightLimit)
{
    CBlackboard blackboard;
    const CVector3f agent(0.0f, 0.0f, 0.0f);
    // The default threshold of 0.2 is exclusive: 0.19 has arrived, 0.2 has not. Height is left out
    // of that distance and has its own limit, which still accepts 2.0 but not 2.01.
    EXPECT_TRUE(IsAtPosition(blackboard, CVector3f(0.19f, 2.0f, 0.0f), agent));
    EXPECT_FALSE(IsAtPosition(blackboard, CVector3f(0.2f, 0.0f, 0.0f), agent));
    EXPECT_FALSE(IsAtPosition(blackboard, CVector3f(0.0f, 2.01f, 0.0f), agent));
    SMovementParameters parameters;
    parameters.ArrivalThreshold = 1.0f;
    // Parameters on the blackboard take the place of the defaults, so a distance of 0.9 now lies
    // within the threshold of 1.0.
    blackboard.Set(TFactoryKey("MovementParameters"), parameters, 0.0f);
    EXPECT_TRUE(IsAtPosition(blackboard, CVector3f(0.0f, 0.0f, 0.9f), agent));
}

TEST_F(AIMovement, TheSteeringTargetGoesThroughTheBlackboard)
{
    CBlackboard blackboard;
    // The stored value is false and the check still reports a failure: the presence of the entry
    // counts, not its content.
    blackboard.SetValue(TFactoryKey("PathfindingFailed"), false);
    EXPECT_TRUE(HasPathfindingFailed(blackboard));
    blackboard.SetValue(TFactoryKey("LastWaypoint"), 3);
    // A new target also wipes what the previous path left behind, both the failure mark and the
    // last waypoint.
    SetSteeringTarget(blackboard, CVector3f(1.0f, 2.0f, 3.0f), 4.0f);
    EXPECT_FALSE(HasPathfindingFailed(blackboard));
    EXPECT_EQ(blackboard.FindEntry(TFactoryKey("LastWaypoint")), nullptr);
    // The steering is stored as the integer id of its factory key, not as an object.
    EXPECT_EQ(*CBBInt::GetValuePtr(blackboard.GetValue(TFactoryKey("Current_Steering")).Get()),
              TFactoryKey("CAIAnimalSteering").GetId());
    const CBlackboard::SEntry* desired = blackboard.FindEntry(TFactoryKey("Desired_AtPosition"));
    ASSERT_NE(desired, nullptr);
    EXPECT_EQ(desired->lifetime, 30.0f);
    EXPECT_EQ(CBBVector::GetValuePtr(desired->value.Get())->z, 3.0f);
    EXPECT_EQ(blackboard.FindEntry(TFactoryKey("pf_AllowedOffset"))->lifetime, 5.0f);
    ClearDesiredPositions(blackboard);
    EXPECT_EQ(blackboard.FindEntry(TFactoryKey("Desired_AtPosition")), nullptr);
}

TEST(AIMovementParameters, AContainerHoldsTheThresholdAndTheStyleName)
{
    // Style is saved as text, and a number without a name, such as 7, becomes "Unknown". The
    // threshold is never set here, so its default of 0.2 is what gets saved.
    for (const auto& [style, name] : {std::pair{0, "Run"}, {1, "Dash"}, {2, "Walk"}, {7, "Unknown"}})
    {
        SMovementParameters parameters;
        parameters.Style = style;
        CPropertyContainer saved;
        SBBValueTraits<SMovementParameters>::Save(saved, parameters);
        std::string text;
        float threshold = 0.0f;
        EXPECT_TRUE(saved.GetString(CPropertyContainer::MakeKey("Style"), text));
        EXPECT_EQ(text, name);
        EXPECT_TRUE(saved.GetFloat(CPropertyContainer::MakeKey("ArrivalThreshold"), threshold));
        EXPECT_EQ(threshold, 0.2f);
    }
}
