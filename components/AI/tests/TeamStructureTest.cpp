/*
 * Tests the data a team of agents shares: its member list, its blackboard, the communication
 * entries loaded from properties and the list of requests nobody has answered yet. Requests live
 * as one list value under a blackboard key, and an update takes time off each until it runs out.
 * Entries come from a factory and are then found under their own id. The fixture starts the AI
 * memory and an event system before each test body and takes them down in the reverse order.
 */
#include "AI/TeamStructure.h"
#include "AI/AIMemory.h"
#include "AI/AISystem.h"
#include "AI/Blackboard.h"
#include "AI/PlanningAgent.h"
#include "AI/PlanningScheduler.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"

#include <gtest/gtest.h>

#include <memory>

using namespace NVumAI;

namespace
{
uint32_t TeamTestKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Builds one unanswered request; time is the number of seconds it has left.
STeamBBCommEntryRequest Request(const char* key, int32_t value, float time)
{
    STeamBBCommEntryRequest request;
    request.key = key;
    request.value = value;
    request.remainingTime = time;
    return request;
}
} // namespace

class AITeamStructure : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MemStartup();
        events = std::make_unique<CEventSystem>();
        CEventSystem::SetInstance(events.get());
    }
    void TearDown() override
    {
        // The global pointer is cleared first, so that it does not outlast the event system it
        // refers to.
        CEventSystem::SetInstance(nullptr);
        events.reset();
        MemShutdown();
    }

    std::unique_ptr<CEventSystem> events;
};

TEST_F(AITeamStructure, UnansweredRequestsRunOutAndGo)
{
    CBlackboard blackboard;
    UpdateUnansweredRequests(blackboard, 1.0f); // no list: nothing happens
    EXPECT_EQ(blackboard.GetSize(), 0u);

    const TFactoryKey key("UnresponsedCommKeys");
    blackboard.Set(
        key, TCommEntryRequests{Request("a", 1, 0.5f), Request("b", 2, 0.25f), Request("c", 3, 2.0f)}, 0.0f);
    // After 0.25 s, a has 0.25 s left, b has exactly 0 and goes, c has 1.75 s. Reaching zero
    // already counts as run out, and the order of the others is kept.
    UpdateUnansweredRequests(blackboard, 0.25f);
    const TCommEntryRequests& left = *CBBCommEntryRequests::GetValuePtr(blackboard.GetValue(key).Get());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].key, "a");
    EXPECT_FLOAT_EQ(left[0].remainingTime, 0.25f);
    EXPECT_EQ(left[1].key, "c");

    // Another value under the key is left alone.
    blackboard.RemoveValue(key);
    // An int under the list's key: the update must check the value's type before it treats it as a
    // list.
    blackboard.SetValue(key, 7);
    UpdateUnansweredRequests(blackboard, 10.0f);
    EXPECT_EQ(*CBBInt::GetValuePtr(blackboard.GetValue(key).Get()), 7);
}

TEST_F(AITeamStructure, RequestListsCompareWithoutTheirTimes)
{
    CBBCommEntryRequests a(TCommEntryRequests{Request("x", 1, 1.0f), Request("y", 2, 3.0f)});
    // Only the times differ from a, by 8 s and 3 s, so the lists are equal; in c the second value
    // differs.
    CBBCommEntryRequests b(TCommEntryRequests{Request("x", 1, 9.0f), Request("y", 2, 0.0f)});
    CBBCommEntryRequests c(TCommEntryRequests{Request("x", 1, 1.0f), Request("y", 3, 3.0f)});
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.Equals(c));
    CPropertyContainer saved;
    a.SaveToContainer(saved);
    int32_t size = 0;
    std::string text;
    EXPECT_TRUE(saved.GetInt(TeamTestKey("Size"), size));
    EXPECT_EQ(size, 2);
    // Each request is saved under its own key, with that key again as the text.
    EXPECT_TRUE(saved.GetString(TeamTestKey("y"), text));
    EXPECT_EQ(text, "y");
}

TEST_F(AITeamStructure, EntriesReadTheirPropertiesAndRegisterUnderTheirId)
{
    CAISystem system;
    CAISystem::RegisterFactoryObject(system.GetFactory(), new CAITeamCommunicationEntryFactory);
    CPropertyContainer content;
    // The child's name is free; _factory_key picks the factory that builds the object, and EntryID
    // becomes the name it is registered under.
    CPropertyContainer& call = content.CreateChild(TeamTestKey("call"));
    call.SetString(TeamTestKey("_factory_key"), "CAITeamCommunicationEntry");
    call.SetString(TeamTestKey("EntryID"), "Call");
    call.SetString(TeamTestKey("SoundResource"), "moo");
    call.SetFloat(TeamTestKey("MinResponseRange"), 3.0f);
    call.SetInt(TeamTestKey("TeamCooldown"), 4);
    // This entry swaps the two number types of the first. Each value counts only as a float, so
    // the int here leaves the range at 0 just as the int above leaves the cool-down at 0.
    CPropertyContainer& quiet = content.CreateChild(TeamTestKey("quiet"));
    quiet.SetString(TeamTestKey("_factory_key"), "CAITeamCommunicationEntry");
    quiet.SetString(TeamTestKey("EntryID"), "Quiet");
    quiet.SetFloat(TeamTestKey("TeamCooldown"), 4.0f);
    quiet.SetInt(TeamTestKey("MinResponseRange"), 3);
    system.CreateFactoryObjectsFromProperties(content);

    // ASSERT cannot be used in a lambda that returns a value, so the callers check the pointer
    // before they use it.
    const auto entryOf = [&](const char* id) {
        auto object = system.GetFactory().Find(TFactoryKey(id));
        EXPECT_TRUE(object && object->IsKindOf(CAITeamCommunicationEntry::StaticClassId())) << id;
        return std::static_pointer_cast<CAITeamCommunicationEntry>(object);
    };
    auto callEntry = entryOf("Call");
    ASSERT_TRUE(callEntry);
    EXPECT_EQ(callEntry->GetSoundResource(), "moo");
    // The range is kept squared: 3 m gives 9.
    EXPECT_FLOAT_EQ(callEntry->GetMinResponseRangeSquared(), 9.0f);
    EXPECT_FLOAT_EQ(callEntry->GetTeamCooldown(), 0.0f); // an int is no cool-down
    auto quietEntry = entryOf("Quiet");
    ASSERT_TRUE(quietEntry);
    EXPECT_FLOAT_EQ(quietEntry->GetMinResponseRangeSquared(), 0.0f);
    EXPECT_FLOAT_EQ(quietEntry->GetTeamCooldown(), 4.0f);
    // Creating by an entry's id hands back the registered object itself, not a new one.
    EXPECT_EQ(CreateFromFactory(system.GetFactory(), TFactoryKey("Call")).get(), callEntry.get());
}

TEST_F(AITeamStructure, MembersUpdateInOrderAndRemovingTwiceKeepsTheOthers)
{
    CAIFactory factory;
    CPlanningScheduler scheduler;
    // The team is given plain pointers to these agents, so they are declared before it and outlive
    // it.
    CPlanningAgent a(scheduler, factory), b(scheduler, factory), c(scheduler, factory);
    CAITeamStructure team;
    ASSERT_NE(team.GetBlackboard(), nullptr);
    for (CPlanningAgent* agent : {&a, &b, &c})
        team.AddMember(agent);
    team.RemoveMember(&b);
    // The second removal finds no b and must not take a neighbour out instead.
    team.RemoveMember(&b);
    EXPECT_EQ(team.GetMembers(), (CAITeamStructure::TMembers{&a, &c}));

    // The update runs the members (each counts down its start delay) and
    // ages the team's blackboard.
    team.GetBlackboard()->SetValue(TFactoryKey("Short"), 1, 0.5f);
    // One second is more than the 0.5 s lifetime of the value, so it is gone afterwards; b, no
    // longer a member, keeps its full start delay.
    team.Update(1.0f);
    EXPECT_EQ(a.GetStartDelay(), CPlanningAgent::kStartDelayUpdates - 1);
    EXPECT_EQ(b.GetStartDelay(), CPlanningAgent::kStartDelayUpdates);
    EXPECT_EQ(c.GetStartDelay(), CPlanningAgent::kStartDelayUpdates - 1);
    EXPECT_EQ(team.GetBlackboard()->FindEntry(TFactoryKey("Short")), nullptr);

    SetTeamStructure(&team, a.GetBlackboard());
    EXPECT_EQ(*CBBTeamStructure::GetValuePtr(a.GetBlackboard().GetValue(TFactoryKey("TeamStructure")).Get()),
              &team);
}

TEST_F(AITeamStructure, TheTeamCommunicationNamesAreBuiltOnce)
{
    const TAIInputName(&first)[2] = GetTeamCommunicationKeys();
    EXPECT_EQ(first[0].GetText(), "TeamCommunication");
    EXPECT_EQ(first[1].GetText(), "SetAlerted");
    const TAIInputName(&second)[2] = GetTeamCommunicationKeys();
    // Equal addresses show that both calls return the same array, not merely equal names.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first[1], second[1]);
}
