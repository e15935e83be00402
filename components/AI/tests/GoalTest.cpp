/*
 * Tests how goals are picked, configured and copied. The fixture starts AI memory and an event
 * system, holds the world states the picker reads, and keeps each added goal both in its own list
 * and in the picker. The picking tests change priority, disabling, suspension or a world state and
 * compare the id of the picked goal. The other tests load goals from property containers, switch
 * them by events, and register a loaded goal as the prototype from which a factory hands out
 * copies.
 */
#include "AI/Goal.h"
#include "AI/AIMemory.h"
#include "AI/AISystem.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "PlannerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace NVumAI;
using namespace NAITest;

namespace
{
uint32_t GoalPropertyKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace

class AIGoalPicker : public ::testing::Test
{
protected:
    // Both states start as false, so a goal that wants either of them true stays unsatisfied until
    // a test flips it.
    void SetUp() override
    {
        MemStartup();
        events = std::make_unique<CEventSystem>();
        CEventSystem::SetInstance(events.get());
        for (const char* name : {"Fed", "Safe"})
            GetWorldStateEntryForWrite(states, CWorldStateKey::TKeyId(name).GetId()) = BoolState(name, false);
    }
    // Undoes SetUp in reverse. The picker and the goal list both refer to the goals, so both let
    // go before MemShutdown, and the event system stops being the global instance before it is
    // destroyed.
    void TearDown() override
    {
        picker = CGoalPicker();
        goals.clear();
        // Swapping with a temporary gives the buffer back at once. A plain clear() may keep the
        // capacity, which would then be freed with the fixture, after MemShutdown.
        TWorldStateVector().swap(states); // its storage is AI memory
        CEventSystem::SetInstance(nullptr);
        events.reset();
        MemShutdown();
    }

    // Builds a goal that wants a single state to be true and fills it in completely before the
    // picker sees it. The returned reference stays valid when goals grows, because the vector
    // moves shared pointers and not the goals themselves.
    CAgentGoalBase& Add(const char* id, int priority, const char* desired)
    {
        auto goal = NewFactoryObject<CAgentGoalBase>();
        goal->SetGoalId(TFactoryKey(id));
        goal->SetPriority(priority);
        goal->GetDesiredStates().push_back(BoolState(desired, true));
        goals.push_back(goal);
        picker.AddGoal(goal);
        return *goal;
    }
    // A null pick means that no goal qualifies and is reported as "none", so that text must not be
    // used as a goal id.
    std::string Picked() const
    {
        const CAgentGoalBase* goal = picker.PickGoal(states);
        return goal ? goal->GetFactoryKey().GetText() : "none";
    }

    std::unique_ptr<CEventSystem> events;
    TWorldStateVector states;
    CGoalPicker picker;
    std::vector<std::shared_ptr<CAgentGoalBase>> goals;
};

TEST_F(AIGoalPicker, TheMostImportantEligibleUnsatisfiedGoalIsPicked)
{
    EXPECT_EQ(Picked(), "none");
    Add("Low", 5, "Fed");
    CAgentGoalBase& high = Add("High", 7, "Safe");
    EXPECT_EQ(Picked(), "High");
    high.SetDisabled(true);
    EXPECT_EQ(Picked(), "Low");
    high.SetDisabled(false);
    // The suspension is found by the goal's key, not by its address. High still has the higher
    // priority and an unmet state, so Low can win only because of the suspension.
    picker.Suspend(TFactoryKey("High"), 2.0f);
    EXPECT_EQ(Picked(), "Low");
    picker.Suspend(TFactoryKey("High"), 0.0f); // no effect
    EXPECT_EQ(Picked(), "Low");
    // A single update of 2.0 uses up the whole suspension of 2.0, which also shows that the call
    // with 0.0 neither shortened nor removed it.
    picker.Update(2.0f);
    EXPECT_EQ(Picked(), "High");
    // With Safe true, High has nothing left to reach and drops out although its priority is still
    // 7 against 5. Once Fed is true as well, no goal is left.
    GetWorldStateEntryForWrite(states, CWorldStateKey::TKeyId("Safe").GetId()).SetBool(true);
    EXPECT_EQ(Picked(), "Low");
    GetWorldStateEntryForWrite(states, CWorldStateKey::TKeyId("Fed").GetId()).SetBool(true);
    EXPECT_EQ(Picked(), "none");
}

TEST_F(AIGoalPicker, EqualPrioritiesKeepTheOrderTheyWereAddedIn)
{
    Add("First", 5, "Fed");
    Add("Second", 5, "Safe");
    Add("Third", 5, "Safe");
    Add("Top", 9, "Safe");
    std::vector<std::string> order;
    // The entries are read in the picker's own order. Top is added last but leads with 9 against
    // 5, while the three goals of priority 5 stay as they were added.
    for (const CGoalPicker::SEntry& entry : picker.GetEntries())
        order.push_back(entry.goal->GetFactoryKey().GetText());
    EXPECT_EQ(order, (std::vector<std::string>{"Top", "First", "Second", "Third"}));
}

TEST_F(AIGoalPicker, ASuspensionEndsInTheUpdateThatRunsItsTimeOut)
{
    Add("Low", 1, "Fed");
    Add("Goal", 5, "Safe");
    picker.Suspend(TFactoryKey("Goal"), 2.0f);
    // Three updates of 0.5 use 1.5 of the 2.0, so the goal is still held back. The fourth brings
    // the rest to 0 and frees it within that same update. Halves are exact in floating point, so
    // the later comparison with 0.0f needs no tolerance.
    for (int i = 0; i < 3; ++i)
    {
        picker.Update(0.5f);
        EXPECT_EQ(Picked(), "Low") << i;
    }
    picker.Update(0.5f);
    EXPECT_EQ(Picked(), "Goal");
    EXPECT_EQ(picker.GetEntries()[0].suspension, 0.0f);
}

TEST_F(AIGoalPicker, PropertiesOfTheWrongTypeKeepTheirValues)
{
    struct SCase
    {
        const char* name;
        void (*fill)(CPropertyContainer&);
        bool disabled;
        int priority;
        float disableTime;
    };
    // A case sets at most one property on a fresh goal, so the remaining expected values are the
    // defaults: enabled, priority 0, disable time 2. Of the integers 0, 1 and 2 only 1 leaves the
    // goal enabled. A float for an integer property, or an integer for DisableTime, is ignored and
    // not converted.
    const SCase cases[] = {
        {"nothing", [](CPropertyContainer&) {}, false, 0, 2.0f},
        {"spawn 0", [](CPropertyContainer& p) { p.SetInt(GoalPropertyKey("EnabledFromSpawn"), 0); }, true, 0,
         2.0f},
        {"spawn 2", [](CPropertyContainer& p) { p.SetInt(GoalPropertyKey("EnabledFromSpawn"), 2); }, true, 0,
         2.0f},
        {"spawn 1", [](CPropertyContainer& p) { p.SetInt(GoalPropertyKey("EnabledFromSpawn"), 1); }, false, 0,
         2.0f},
        {"spawn float", [](CPropertyContainer& p) { p.SetFloat(GoalPropertyKey("EnabledFromSpawn"), 0.0f); },
         false, 0, 2.0f},
        {"priority", [](CPropertyContainer& p) { p.SetInt(GoalPropertyKey("_priority"), 4); }, false, 4,
         2.0f},
        {"priority float", [](CPropertyContainer& p) { p.SetFloat(GoalPropertyKey("_priority"), 4.0f); },
         false, 0, 2.0f},
        {"disable time", [](CPropertyContainer& p) { p.SetFloat(GoalPropertyKey("DisableTime"), 5.0f); },
         false, 0, 5.0f},
        {"disable time int", [](CPropertyContainer& p) { p.SetInt(GoalPropertyKey("DisableTime"), 5); },
         false, 0, 2.0f},
    };
    CAIFactory factory;
    for (const SCase& c : cases)
    {
        auto goal = NewFactoryObject<CAgentGoalBase>();
        CPropertyContainer node;
        c.fill(node);
        goal->LoadProperties(node, factory);
        EXPECT_EQ(goal->IsDisabled(), c.disabled) << c.name;
        EXPECT_EQ(goal->GetPriority(), c.priority) << c.name;
        EXPECT_EQ(goal->GetDisableTime(), c.disableTime) << c.name;
    }
}

TEST_F(AIGoalPicker, EventsSwitchTheGoalAndAnEventInBothListsEnables)
{
    CAIFactory factory;
    auto goal = NewFactoryObject<CAgentGoalBase>();
    CPropertyContainer node;
    // A list holds several event names separated by spaces. The capital in "Dawn" does not matter:
    // the event "dawn" matches it, and the list reads back in lower case.
    node.SetString(GoalPropertyKey("EnableOnEvent"), "Dawn both");
    node.SetString(GoalPropertyKey("DisableOnEvent"), "dusk both");
    goal->LoadProperties(node, factory);
    CSendEvent::SendMsg("dusk", "", nullptr);
    EXPECT_TRUE(goal->IsDisabled());
    // The goal is disabled at this point and "both" stands in each list, so ending up enabled
    // shows that enabling wins.
    CSendEvent::SendMsg("both", "", nullptr);
    EXPECT_FALSE(goal->IsDisabled());
    CSendEvent::SendMsg("dusk", "", nullptr);
    CSendEvent::SendMsg("dawn", "", nullptr);
    EXPECT_FALSE(goal->IsDisabled());

    // Exposed overrides replace only what they name.
    CPropertyContainer exposed;
    exposed.SetInt(GoalPropertyKey("EnabledFromSpawn"), 0);
    goal->LoadExposedParams(exposed);
    EXPECT_TRUE(goal->IsDisabled());
    EXPECT_EQ(goal->GetEnableEvents(), "dawn both");
}

TEST_F(AIGoalPicker, ContentDefinesAGoalAndEachAgentGetsItsOwnCopy)
{
    CAIFactory factory;
    RegisterCodedWorldStateKey(factory, "Fed");
    CAISystem::RegisterFactoryObject(factory, new CContentGoalFactory);
    CPropertyContainer node;
    node.SetString(GoalPropertyKey("GoalID"), "Feed");
    node.SetInt(GoalPropertyKey("_priority"), 3);
    // Each child of DesiredStates describes one wanted state. KeyString names the world state, and
    // the integer DefaultValue of 1, read as a bool, becomes the wanted value true.
    CPropertyContainer& desired = node.CreateChild(GoalPropertyKey("DesiredStates"));
    CPropertyContainer& fed = desired.CreateChild(GoalPropertyKey("fed"));
    fed.SetString(GoalPropertyKey("KeyString"), "Fed");
    fed.SetString(GoalPropertyKey("DataType"), "bool");
    fed.SetInt(GoalPropertyKey("DefaultValue"), 1);
    auto product = CreateFromFactory(factory, TFactoryKey("CContentGoalFactory"));
    // The static casts below do no checking of their own, so the kind is confirmed first and the
    // test stops if it is wrong.
    ASSERT_TRUE(product && product->IsKindOf(CAgentGoalBase::StaticClassId()));
    auto prototype =
        std::static_pointer_cast<CAgentGoalBase>(std::static_pointer_cast<CAIFactoryObject>(product));
    prototype->LoadProperties(node, factory);
    EXPECT_EQ(prototype->GetFactoryKey(), TFactoryKey("Feed"));
    EXPECT_STREQ(prototype->GetDebugID(), "Feed");
    ASSERT_EQ(prototype->GetDesiredStates().size(), 1u);
    EXPECT_TRUE(prototype->GetDesiredStates()[0].GetBool());
    // From here on the id "Feed" works as a factory key, and creating from it yields a separate
    // goal with the prototype's values.
    CAISystem::RegisterSharedFactoryObject(factory, prototype);

    auto copy = CreateFromFactory(factory, TFactoryKey("Feed"));
    ASSERT_TRUE(copy && copy->IsKindOf(CAgentGoalBase::StaticClassId()));
    auto& goal = static_cast<CAgentGoalBase&>(static_cast<CAIFactoryObject&>(*copy));
    EXPECT_NE(&goal, prototype.get());
    EXPECT_TRUE(goal.IsDefinedByCode());
    EXPECT_EQ(goal.GetPriority(), 3);
    // The agent's own content cannot change what the goal wants.
    CPropertyContainer agentNode;
    agentNode.SetString(GoalPropertyKey("GoalID"), "Other");
    goal.LoadProperties(agentNode, factory);
    EXPECT_EQ(goal.GetFactoryKey(), TFactoryKey("Feed"));
    EXPECT_EQ(goal.GetDesiredStates().size(), 1u);

    // The saved key names the factory that made the prototype, not the goal's own id "Feed".
    CPropertyContainer saved;
    prototype->SaveProperties(saved);
    std::string key;
    EXPECT_TRUE(saved.GetString(GoalPropertyKey("_factory_key"), key));
    EXPECT_EQ(key, "CContentGoalFactory");
}
