/*
 * Checks the obstacle box that accompanies a character's own pathfinding agent, and the readers
 * that fetch typed values from a blackboard. Creation attaches the box to a wrapper, and later
 * updates switch it by the wrapper's IsStationary answer and move it with the character's world
 * matrix. The reader tests store right and wrong value types under the names being read and expect
 * a refusal for the wrong ones.
 */
#include "AI/AgentAvatar.h"
#include "AI/AIMemory.h"
#include "AI/Agent.h"
#include "AI/Blackboard.h"
#include "AI/PathfindingAgent.h"
#include "AI/PathfindingSystem.h"

#include <gtest/gtest.h>

using namespace NVumAI;

namespace
{
class CTestWrapper final : public CPathfindAgentWrapper
{
public:
    // Compares squared length, which avoids a root: a speed of 1.0 still counts as standing, while
    // 1.01 gives 1.0201 and counts as moving.
    bool IsStationary() const override { return velocity.LengthSquared() <= 1.0f; }
    CVector3f velocity;
};

CMatrix4f At(float x, float y, float z)
{
    CMatrix4f world;
    // The translation sits in the fourth row of the matrix.
    world.m[3][0] = x;
    world.m[3][1] = y;
    world.m[3][2] = z;
    return world;
}
} // namespace

class AIAgentAvatar : public ::testing::Test
{
protected:
    void SetUp() override { MemStartup(); }
    void TearDown() override { MemShutdown(); }
};

TEST_F(AIAgentAvatar, TheObstacleBoxIsOnWhileTheCharacterStandsAndFollowsItByTheMetre)
{
    CAIPathfindingSystem pathfinding;
    CTestWrapper wrapper;
    TIntrusivePointer<CAIPathfindingAgent> own(new CAIPredefinedPathfindingAgent);
    // Switched off beforehand so that the check below proves that creation turns the character's
    // own agent on, while the box itself starts off.
    own->SetEnabled(false);
    CreateCharacterPathfindingAgentBox(wrapper, own.Get(), &pathfinding);
    ASSERT_TRUE(wrapper.obstacleAgent);
    EXPECT_TRUE(wrapper.created);
    EXPECT_TRUE(own->IsEnabled());
    EXPECT_FALSE(wrapper.obstacleAgent->IsEnabled());
    EXPECT_EQ(pathfinding.GetAgents().size(), 1u);

    wrapper.velocity = CVector3f(1.0f, 0.0f, 0.0f);
    UpdateObstacleAgent(wrapper, At(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(wrapper.obstacleAgent->IsEnabled());
    wrapper.velocity = CVector3f(1.01f, 0.0f, 0.0f);
    UpdateObstacleAgent(wrapper, At(0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(wrapper.obstacleAgent->IsEnabled());

    wrapper.velocity = CVector3f();
    UpdateObstacleAgent(wrapper, At(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(wrapper.obstacleAgent->GetPosition().x, 1.0f);
    // The character stands at height 0, so the box is placed one metre above its origin.
    EXPECT_EQ(wrapper.obstacleAgent->GetPosition().y, 1.0f);
    // After 0.99 m the box stays where it is; at 2.0 a full metre is reached and it follows.
    UpdateObstacleAgent(wrapper, At(1.99f, 0.0f, 0.0f));
    EXPECT_EQ(wrapper.obstacleAgent->GetPosition().x, 1.0f);
    UpdateObstacleAgent(wrapper, At(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(wrapper.obstacleAgent->GetPosition().x, 2.0f);
}

TEST_F(AIAgentAvatar, ADisallowedBoxNeverComesOn)
{
    CTestWrapper wrapper;
    wrapper.obstacleAllowed = false;
    TIntrusivePointer<CAIPathfindingAgent> own(new CAIPredefinedPathfindingAgent);
    // Passing no pathfinding system is accepted: the box is still created, just not added to a
    // system.
    CreateCharacterPathfindingAgentBox(wrapper, own.Get(), nullptr);
    ASSERT_TRUE(wrapper.obstacleAgent);
    EXPECT_FALSE(wrapper.obstacleAgent->m_userFlagB);
    // The wrapper's velocity is untouched, so standing still alone must not switch the box on.
    UpdateObstacleAgent(wrapper, At(5.0f, 0.0f, 0.0f));
    EXPECT_FALSE(wrapper.obstacleAgent->IsEnabled());
}

TEST_F(AIAgentAvatar, BlackboardReadersGiveNothingForOtherValueTypes)
{
    CAgent agent;
    // The sevens are a marker: a failed read has to leave the caller's vector as it was.
    CVector3f waypoint(7.0f, 7.0f, 7.0f);
    EXPECT_FALSE(GetLastWaypoint(agent, waypoint));
    // An int under the expected name must be refused by type and not read as a vector.
    agent.GetBlackboard().SetValue(TFactoryKey("LastWaypoint"), 3);
    EXPECT_FALSE(GetLastWaypoint(agent, waypoint));
    EXPECT_EQ(waypoint.x, 7.0f);
    agent.GetBlackboard().RemoveValue(TFactoryKey("LastWaypoint"));
    agent.GetBlackboard().SetVector(TFactoryKey("LastWaypoint"), CVector3f(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(GetLastWaypoint(agent, waypoint));
    EXPECT_EQ(waypoint.z, 3.0f);

    IWeaponSystemStatus status;
    CBlackboard blackboard;
    blackboard.Set(TFactoryKey("Weapons"), WeaponSystemStatusPtr(&status), 0.0f);
    EXPECT_EQ(GetWeaponSystemStatus(blackboard.GetValue(TFactoryKey("Weapons")).Get()), &status);
    // Null is a valid argument, so the result of a failed blackboard lookup can be passed straight
    // in.
    EXPECT_EQ(GetWeaponSystemStatus(nullptr), nullptr);
    blackboard.SetValue(TFactoryKey("Other"), 1);
    EXPECT_EQ(GetWeaponSystemStatus(blackboard.GetValue(TFactoryKey("Other")).Get()), nullptr);
}
