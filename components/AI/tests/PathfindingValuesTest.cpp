/*
 * Checks two blackboard values used by pathfinding: a status that saves its number as a word, and
 * an agent list held by reference. The AI memory starts before each test body and shuts down after
 * it, so the values are made and released in between. The list test follows the reference count
 * while a blackboard is copied and the copy dies.
 */
#include "AI/PathfindingValues.h"
#include "AI/AIMemory.h"
#include "AI/Blackboard.h"
#include "Base/PropertyContainer.h"

#include <gtest/gtest.h>

#include <string>

using namespace NVumAI;

class PathfindingValues : public ::testing::Test
{
protected:
    void SetUp() override { MemStartup(); }
    void TearDown() override { MemShutdown(); }
};

TEST_F(PathfindingValues, TheStatusIsWrittenOutByName)
{
    // The values 7 and -1 lie on either side of the named range 0 to 2, and both fall back to
    // "Unknown".
    const std::pair<int32_t, const char*> cases[] = {
        {0, "Searching"}, {1, "FollowingPath"}, {2, "Idle"}, {7, "Unknown"}, {-1, "Unknown"}};
    for (const auto& [status, name] : cases)
    {
        CPropertyContainer container;
        CBBPathfindStatus value(CAIPathfindStatus{status, 3.0f});
        value.SaveToContainer(container);
        std::string text;
        EXPECT_TRUE(container.GetString(CPropertyContainer::MakeKey("Status"), text));
        EXPECT_EQ(text, name);
    }
}

TEST_F(PathfindingValues, TheAgentListIsSharedByClonesAndComparedByIdentity)
{
    const ipPathfindingAgentList list(new CAIPathfindingAgentList);
    CBlackboard blackboard;
    blackboard.Set(TFactoryKey("pf_ConsideredAgents"), list, 0.0f);
    const CBlackboard::TValuePtr held = blackboard.GetValue(TFactoryKey("pf_ConsideredAgents"));
    ASSERT_TRUE(held && held->IsKindOf(CBBPathfindingAgentList::StaticClassId()));
    {
        const CBlackboard copy(blackboard);
        const CBlackboard::TValuePtr cloned =
            const_cast<CBlackboard&>(copy).GetValue(TFactoryKey("pf_ConsideredAgents"));
        EXPECT_NE(cloned.Get(), held.Get());
        EXPECT_TRUE(cloned->Equals(*held));
        // The pointers held and cloned refer to the blackboard values, not to the list, so they
        // add nothing to its count.
        EXPECT_EQ(list->GetReferenceCount(), 3) << "ours, the blackboard's value and the clone's";
    }
    // The copied blackboard and its value died with the block, which takes the count from 3 back
    // to 2.
    EXPECT_EQ(list->GetReferenceCount(), 2);
    EXPECT_FALSE(CBBPathfindingAgentList(ipPathfindingAgentList(new CAIPathfindingAgentList)).Equals(*held));
    EXPECT_FALSE(CBBUndesiredPosition(SUndesiredPosition{}).Equals(*held)) << "another class";
}
