/*
 * Runs the on-foot steering against a real pathfinding system and reads what it publishes. A
 * target goes in through the blackboard as Desired_AtPosition; each step updates the steering and
 * then the system. Results come back as blackboard entries, the character's path state and the
 * pressed forward action. The steering holds two requests, current and next, and swaps them when
 * the target moves, so that the body can keep its old path while a new one is sought. The body
 * moves just when a test places it.
 */
#include "AI/AIMemory.h"
#include "AI/Agent.h"
#include "AI/AgentAvatar.h"
#include "AI/Blackboard.h"
#include "AI/MovementOperations.h"
#include "AI/PathRequest.h"
#include "AI/PathfindingAgent.h"
#include "AI/PathfindingSystem.h"
#include "AI/PathfindingValues.h"
#include "AI/Steering.h"
#include "Base/EventSystem.h"
#include "Game/AnimalBehaviour/AIPathfindingOnFootSteering.h"
#include "Game/Character/GameCharacter.h"
#include "GameSystem/Input/InputActionMap.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <optional>
#include <vector>

using namespace NVumAI;

namespace NOnFootSteeringTest
{
// The position is a plain field, so the agent stands wherever a test puts it.
class COnFootAgent : public CAgent
{
public:
    CVector3f GetPosition() const override { return position; }
    CVector3f position{0.0f, 0.0f, 0.0f};
};

// Supplies what the steering needs of a body: a world matrix, an enabled action map, a pathfinding
// agent and a character. It has no bones and reports no velocity, so pressing forward does not
// move it.
class COnFootAvatar : public CAgentAvatarBase
{
public:
    COnFootAvatar() { actions.SetEnabled(true); }
    int GetBoneIndex(const std::string&) override { return -1; }
    void GetBoneTransform(int, CMatrix4f&) override {}
    const CMatrix4f* GetWorldMatrix() const override { return &world; }
    Input::CInputActionMap* GetInputActionMap() override { return &actions; }
    void GetVelocity(CVector3f& velocity) const override { velocity = CVector3f(0.0f, 0.0f, 0.0f); }
    CAIPathfindingAgent* GetPathfindingAgent() override { return pathfinding.Get(); }
    void* GetOwnerObject() override { return nullptr; }
    IAISmartObjectInterface* GetSmartObjectInterface() override { return nullptr; }
    void GetCharacter(std::shared_ptr<CRtti>& out) const override { out = character; }
    bool AllowsProgressCheck() const override { return true; }

    CMatrix4f world;
    Input::CInputActionMap actions{nullptr, "on_foot", 94};
    TIntrusivePointer<CAIPathfindingAgent> pathfinding;
    std::shared_ptr<CGameCharacter> character;
};

// Keeps a copy of each path before refusing it, so a test can tell how often it was asked and
// about what.
class CRejectAll : public IAIPathValidator
{
public:
    bool IsPathAcceptable(const std::vector<CVector3f>& path) override
    {
        paths.push_back(path);
        return false;
    }
    std::vector<std::vector<CVector3f>> paths;
};

// The optionals let TearDown destroy the parts in a chosen order instead of the reverse order of
// the fields.
class OnFootSteering : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MemStartup();
        CEventSystem::SetInstance(&events);
        system.emplace();
        system->Create(nullptr, "");
        agent.emplace();
        avatar.emplace();
        avatar->pathfinding = TIntrusivePointer<CAIPathfindingAgent>(new CAIPredefinedPathfindingAgent);
        avatar->character = std::make_shared<CGameCharacter>();
        // The agent gets a plain pointer to the avatar, so the avatar has to be complete here and
        // must outlive the agent.
        agent->SetAvatar(&*avatar);
        steering = std::make_unique<CAIPathfindingOnFootSteering>();
        steering->SetPathfindingSystem(&*system);
        steering->Init(*agent);
        steering->Activate(*agent);
    }
    void TearDown() override
    {
        // Users go before what they use: the steering before agent and system, the agent before
        // its avatar. The event system is unhooked while `events` still exists, and memory is shut
        // down last.
        steering.reset();
        agent.reset();
        avatar.reset();
        system->Destroy();
        system.reset();
        CEventSystem::SetInstance(nullptr);
        MemShutdown();
    }

    // A request made by the steering reaches the system within the same step, but the steering
    // sees the outcome no earlier than the next one. That is why one step after a new target the
    // status is still searching.
    void Step()
    {
        steering->Update(0.1f, *agent);
        system->Update();
    }
    // Steps until the current request follows a path; false after ten.
    bool StepUntilFollowing()
    {
        for (int i = 0; i < 10; ++i)
        {
            Step();
            if (steering->GetLastState() == CAIPathRequest::kFollowing)
                return true;
        }
        return false;
    }
    void Desire(const CVector3f& target)
    {
        agent->GetBlackboard().SetVector(TFactoryKey("Desired_AtPosition"), target);
    }
    // Agent position and world matrix are separate sources, so both must change together. Row 3 of
    // the matrix holds the translation.
    void PlaceBody(const CVector3f& position)
    {
        agent->position = position;
        avatar->world.m[3][0] = position.x;
        avatar->world.m[3][1] = position.y;
        avatar->world.m[3][2] = position.z;
    }
    // Gives nothing both for a missing entry and for one of another class, so dereferencing the
    // result also relies on the entry being a vector.
    std::optional<CVector3f> Vector(const char* key)
    {
        const CBlackboard::TValuePtr value = agent->GetBlackboard().GetValue(TFactoryKey(key));
        if (!value || !value->IsKindOf(CBBVector::StaticClassId()))
            return std::nullopt;
        return static_cast<const CBBVector&>(*value).Get();
    }
    // Needs the entry that Init publishes, because the pointer is used unchecked.
    CAIPathfindStatus Status()
    {
        return *CBBPathfindStatus::GetValuePtr(
            agent->GetBlackboard().GetValue(TFactoryKey("PathfindStatus")).Get());
    }
    float Forward()
    {
        const Input::SActionState* state = avatar->actions.GetActionState(NMovement::kMoveForward, 0);
        return state->pressed ? state->value : 0.0f;
    }

    CEventSystem events;
    std::optional<CAIPathfindingSystem> system;
    std::optional<COnFootAvatar> avatar;
    std::optional<COnFootAgent> agent;
    std::unique_ptr<CAIPathfindingOnFootSteering> steering;
};
} // namespace NOnFootSteeringTest
using namespace NOnFootSteeringTest;

// SetUp has run Init and Activate but no update, so these are the starting values. An x of
// -FLT_MAX stands for no waypoint.
TEST_F(OnFootSteering, InitBindsTheEntriesItPublishes)
{
    CBlackboard& blackboard = agent->GetBlackboard();
    EXPECT_TRUE(blackboard.GetValue(TFactoryKey("MovementParameters"))
                    ->IsKindOf(CBBMovementParameters::StaticClassId()));
    EXPECT_TRUE(blackboard.GetValue(TFactoryKey("pf_ConsideredAgents"))
                    ->IsKindOf(CBBPathfindingAgentList::StaticClassId()));
    EXPECT_EQ(Vector("CurrentWayPoint")->x, -FLT_MAX);
    EXPECT_EQ(Status(), (CAIPathfindStatus{CAIPathfindStatus::kIdle, 0.0f}));
}

// A shift of 0.1 m leaves the request alone; 0.3 m starts a new one.
TEST_F(OnFootSteering, ATargetMovedBeyondATenthOfAMetreSwapsTheRequestsAndTheOldPathIsKept)
{
    Desire(CVector3f(0.0f, 0.0f, -4.0f));
    Step();
    EXPECT_FALSE(avatar->character->GetPathState().pathReady) << "a request clears the ready flags";
    EXPECT_EQ(Status().status, CAIPathfindStatus::kSearching);
    ASSERT_TRUE(StepUntilFollowing());
    EXPECT_TRUE(avatar->character->GetPathState().pathReady);
    EXPECT_EQ(avatar->character->GetPathState().movementTarget, CVector3f(0.0f, 0.0f, -4.0f));
    const CAIPathRequest* first = steering->GetCurrentRequest();

    Desire(CVector3f(0.1f, 0.0f, -4.0f));
    Step();
    EXPECT_EQ(steering->GetCurrentRequest(), first);
    EXPECT_EQ(first->GetState(), CAIPathRequest::kFollowing);
    EXPECT_EQ(Status().status, CAIPathfindStatus::kFollowingPath);

    Desire(CVector3f(0.3f, 0.0f, -4.0f));
    Step();
    // After the swap the followed request sits in the next slot and the current slot belongs to
    // the new target. The new one still reads as cancelled in this step and starts waiting in the
    // following one.
    EXPECT_EQ(steering->GetNextRequest(), first);
    EXPECT_EQ(first->GetState(), CAIPathRequest::kFollowing) << "the body keeps its old path";
    EXPECT_EQ(steering->GetCurrentRequest()->GetState(), CAIPathRequest::kCancelled);
    EXPECT_EQ(*Vector("CurrentWayPoint"), CVector3f(0.0f, 0.0f, -4.0f));
    EXPECT_GT(Forward(), 0.0f) << "still walking the old path";

    Step();
    EXPECT_EQ(steering->GetCurrentRequest()->GetState(), CAIPathRequest::kWaiting)
        << "the new request follows";
    // Only when the new path is ready is the old request cancelled, so the body is never left
    // without a path in between.
    ASSERT_TRUE(StepUntilFollowing());
    EXPECT_EQ(steering->GetNextRequest()->GetState(), CAIPathRequest::kCancelled)
        << "the new path replaced it";
    EXPECT_EQ(steering->GetCurrentRequest()->GetStoredTarget(), CVector3f(0.3f, 0.0f, -4.0f));
}

TEST_F(OnFootSteering, RemovingTheTargetResetsBothRequestsAndClearsTheWaypoint)
{
    Desire(CVector3f(0.0f, 0.0f, -6.0f));
    ASSERT_TRUE(StepUntilFollowing());
    Step();
    EXPECT_EQ(Vector("CurrentWayPoint")->z, -6.0f);

    agent->GetBlackboard().RemoveValue(TFactoryKey("Desired_AtPosition"));
    Step();
    EXPECT_EQ(steering->GetCurrentRequest()->GetState(), CAIPathRequest::kCancelled);
    EXPECT_EQ(steering->GetNextRequest()->GetState(), CAIPathRequest::kCancelled);
    EXPECT_EQ(Vector("CurrentWayPoint")->x, -FLT_MAX);
    EXPECT_EQ(avatar->character->GetPathState().movementTarget.x, -FLT_MAX);
    EXPECT_EQ(Status().status, CAIPathfindStatus::kIdle);
}

// The target stays on the blackboard, so a refusal leads to another request. Twelve steps are
// enough for at least two refusals.
TEST_F(OnFootSteering, AValidatorRejectingEveryPathFailsEachFoundPath)
{
    CRejectAll validator;
    agent->GetBlackboard().Set(TFactoryKey("PathfindingValidator"), IAIPathValidatorPtr(&validator), 0.0f);
    Desire(CVector3f(3.0f, 0.0f, 0.0f));
    for (int i = 0; i < 12; ++i)
        Step();
    ASSERT_GE(validator.paths.size(), 2u) << "each new request is rejected again";
    // The predefined agent's path consists of the target alone.
    EXPECT_EQ(validator.paths[0], std::vector<CVector3f>{CVector3f(3.0f, 0.0f, 0.0f)});
    EXPECT_EQ(Vector("PathfindingFailed"), CVector3f(3.0f, 0.0f, 0.0f));
    EXPECT_FALSE(Vector("LastWaypoint")) << "no rejected path is followed";
    EXPECT_EQ(Forward(), 0.0f);
}

// The target lies 0.1 m from the body, near enough to count as reached without moving it. Arrival
// must clear the target without reporting a failure.
TEST_F(OnFootSteering, APathFollowedToItsEndRemovesTheTarget)
{
    Desire(CVector3f(0.0f, 0.0f, -0.1f));
    ASSERT_TRUE(StepUntilFollowing());
    Step();
    EXPECT_EQ(steering->GetLastState(), CAIPathRequest::kIdle) << "arrived";
    EXPECT_FALSE(Vector("PathfindingFailed"));
    EXPECT_FALSE(Vector("Desired_AtPosition"));
}

TEST_F(OnFootSteering, TheLastWaypointSlowsDownWithinTheSlowDownDistance)
{
    struct SCase
    {
        float distance;
        int32_t style;
        float forward;
    };
    // Within 2 m a run eases from 1 towards the walking value of 0.5, in line with 0.5 + 0.5 *
    // distance / 2: 1 m gives 0.75 and 0.4 m gives 0.6. A walk is already at 0.5 and does not slow
    // further.
    const SCase cases[] = {
        {4.0f, SMovementParameters::kRun, 1.0f},  {2.0f, SMovementParameters::kRun, 1.0f},
        {1.0f, SMovementParameters::kRun, 0.75f}, {0.4f, SMovementParameters::kRun, 0.6f},
        {4.0f, SMovementParameters::kWalk, 0.5f}, {0.4f, SMovementParameters::kWalk, 0.5f},
    };
    for (const SCase& c : cases)
    {
        SMovementParameters parameters;
        parameters.slowDownDistance = 2.0f;
        parameters.Style = c.style;
        agent->GetBlackboard().Set(TFactoryKey("MovementParameters"), parameters, 0.0f);
        // Back to the start, since the previous case left the body close to the same target and
        // the new path would end almost at once.
        PlaceBody(CVector3f(0.0f, 0.0f, 0.0f));
        Desire(CVector3f(0.0f, 0.0f, -8.0f));
        ASSERT_TRUE(StepUntilFollowing());
        // Sets the remaining distance directly: 1 m left puts the body at z = -7.
        PlaceBody(CVector3f(0.0f, 0.0f, -8.0f + c.distance));
        Step();
        EXPECT_NEAR(Forward(), c.forward, 1e-5f) << c.distance << " m, style " << c.style;
        // Dropping the target and stepping once resets both requests, so the next case starts a
        // new path although its target is the same.
        agent->GetBlackboard().RemoveValue(TFactoryKey("Desired_AtPosition"));
        Step();
    }
}
