/*
 * Tests planning actions from their property nodes up to a complete search. MakeAction builds an
 * action through a prototype, and the action's preconditions and effects are read from that
 * prototype, which the fixture keeps alive. The search works backwards: it starts with the goal's
 * conditions, and RegressNode replaces those an action's effects meet by that action's
 * preconditions until the world state satisfies what is left. Other tests cover events that switch
 * an action on and off, the blackboard request made on activation, and nested content lists.
 */
#include "AI/PlanningAction.h"
#include "AI/AIMemory.h"
#include "AI/AISystem.h"
#include "AI/Agent.h"
#include "AI/PlanningSearch.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace NVumAI;

namespace
{
// Writes the raw value directly, so a test can store numbers such as 3 or 42 under a key typed as
// bool. With planning set, the value is a placeholder for an action to fill in later.
CWorldStateKey Condition(const char* name, uint32_t value, bool planning = false)
{
    CWorldStateKey key;
    key.key = CWorldStateKey::TKeyId(name);
    key.dataType = CWorldStateKey::kBool;
    key.value = value;
    key.planningVariable = planning;
    return key;
}

uint32_t PropertyKey(const char* name) { return CPropertyContainer::MakeKey(name); }

class CTestAction : public CAIPlanningAction
{
    RTTI_CLASS_IDENTITY("CTestAction", CAIPlanningAction)

public:
    int Update(CAgent&, float, CActionContextData*) override { return kFinished; }
    // On success the variable gets the recognisable value 42 and loses its planning flag, which
    // marks it as settled. A refusal leaves it untouched.
    bool ResolvePlanningVariable(CWorldStateKey& variable, CActionContextData*, CActionContextData*) override
    {
        if (!resolves)
            return false;
        variable.value = 42;
        variable.planningVariable = false;
        return true;
    }
    bool resolves = false;
};

class CTestPrototype : public CSpecificActionPrototype<CTestAction>
{
public:
    CTestPrototype(std::initializer_list<CWorldStateKey> preconditions,
                   std::initializer_list<CWorldStateKey> effects)
    {
        m_preconditions.assign(preconditions);
        m_effects.assign(effects);
    }
};

class CTestContentPrototype : public CAIContentCreatedActionPrototype
{
    RTTI_CLASS_IDENTITY("CTestContentPrototype", CAIContentCreatedActionPrototype)
};

// Prints entries in the order of the set, each followed by a space. Expected strings therefore end
// in a space, as in "AtFood=1 ", and an empty set gives an empty string.
std::string NamesOf(const TWorldStateSet& set)
{
    std::string names;
    for (const CWorldStateKey& entry : set)
        names += std::string(entry.key.GetText()) + "=" + std::to_string(entry.value) + " ";
    return names;
}

// Successors of a planning node: one regressed node per usable action.
class CTestPlanningMap
{
public:
    using TNodeList = std::vector<CAIPlanningNode>;
    std::vector<CAIPlanningAction*> actions;

    // Disabled actions are passed over before any regression. RegressNode returns null for an
    // action that contradicts the open conditions, and that action adds no successor; otherwise
    // the node is copied into the output and the original is freed.
    void GetSuccessors(const TPlanningPathNode& node, TNodeList& out)
    {
        for (CAIPlanningAction* action : actions)
        {
            if (action->IsDisabled())
                continue;
            if (std::unique_ptr<CAIPlanningNode> regressed = RegressNode(node, *action))
                out.push_back(*regressed);
        }
    }
};
using TPlanningSearch = CAStarCoreFunc<CPlanningGoal, CPlanningStorage, CTestPlanningMap>;
} // namespace

class AIPlanningAction : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MemStartup();
        events = std::make_unique<CEventSystem>();
        CEventSystem::SetInstance(events.get());
    }
    // Everything holding AI memory goes before the memory does.
    void TearDown() override
    {
        // Actions are locals of the test bodies and have been released by now. The event system
        // goes after them, and its instance pointer is cleared first so that it never points to a
        // dead object.
        prototypes.clear();
        factory.reset();
        CEventSystem::SetInstance(nullptr);
        events.reset();
        MemShutdown();
    }

    // An action made through a registered prototype, loaded from the node.
    std::shared_ptr<CTestAction> MakeAction(std::initializer_list<CWorldStateKey> preconditions,
                                            std::initializer_list<CWorldStateKey> effects,
                                            const CPropertyContainer& node = CPropertyContainer())
    {
        auto prototype = NewFactoryObject<CTestPrototype>(preconditions, effects);
        // The fixture keeps the prototype because the action's preconditions and effects live in
        // it. A test can also reach the newest one through prototypes.back().
        prototypes.push_back(prototype);
        prototype->SetSelf(prototype);
        auto product = prototype->Create();
        auto action = std::static_pointer_cast<CTestAction>(product);
        action->SetFactory(prototype);
        // Loading comes after SetFactory, and it applies even an empty node, which leaves the
        // defaults: cost 3 and enabled.
        action->LoadProperties(node, *factory);
        return action;
    }

    std::unique_ptr<CEventSystem> events;
    std::unique_ptr<CAIFactory> factory = std::make_unique<CAIFactory>();
    std::vector<std::shared_ptr<CAIActionPrototype>> prototypes;
};

TEST_F(AIPlanningAction, PropertiesLoadAndSaveByTheTable)
{
    struct SCase
    {
        const char* name;
        void (*fill)(CPropertyContainer&);
        int32_t cost;
        bool disabled;
    };
    // Any nonzero int for EnabledFromSpawn enables the action, as the 2 shows. An entry of the
    // wrong type counts as absent: the float 0.0 does not disable, and the float cost 7.0 leaves
    // the default 3.
    const SCase cases[] = {
        {"defaults", [](CPropertyContainer&) {}, 3, false},
        {"spawn 0", [](CPropertyContainer& n) { n.SetInt(PropertyKey("EnabledFromSpawn"), 0); }, 3, true},
        {"spawn 2", [](CPropertyContainer& n) { n.SetInt(PropertyKey("EnabledFromSpawn"), 2); }, 3, false},
        {"spawn as float", [](CPropertyContainer& n) { n.SetFloat(PropertyKey("EnabledFromSpawn"), 0.0f); },
         3, false},
        {"int cost", [](CPropertyContainer& n) { n.SetInt(PropertyKey("PenaltyCost"), 7); }, 7, false},
        {"float cost", [](CPropertyContainer& n) { n.SetFloat(PropertyKey("PenaltyCost"), 7.0f); }, 3, false},
    };
    for (const SCase& c : cases)
    {
        CPropertyContainer node;
        c.fill(node);
        auto action = MakeAction({}, {}, node);
        EXPECT_EQ(action->GetPenaltyCost(), c.cost) << c.name;
        EXPECT_EQ(action->IsDisabled(), c.disabled) << c.name;

        CPropertyContainer saved;
        action->SaveProperties(saved);
        CPropertyContainerIdString exposed;
        action->SaveExposedProperties(exposed);
        CPropertyContainerIdString params;
        action->SaveExposedParams(params);
        int32_t fromSpawn = -1;
        EXPECT_TRUE(saved.GetInt(PropertyKey("EnabledFromSpawn"), fromSpawn));
        // The saved flag is the current state reduced to 0 or 1, so the action loaded with 2 saves
        // 1.
        EXPECT_EQ(fromSpawn, c.disabled ? 0 : 1) << c.name;
        EXPECT_TRUE(exposed.GetInt(CPropertyContainerIdString::MakeKey("EnabledFromSpawn"), fromSpawn));
        // The exposed properties carry the default 1 even for a disabled action, whereas the
        // exposed params checked next carry its actual state.
        EXPECT_EQ(fromSpawn, 1) << c.name;
        EXPECT_TRUE(params.GetInt(CPropertyContainerIdString::MakeKey("EnabledFromSpawn"), fromSpawn));
        EXPECT_EQ(fromSpawn, c.disabled ? 0 : 1) << c.name;
        std::string key;
        EXPECT_TRUE(saved.GetString(PropertyKey("_factory_key"), key));
        EXPECT_EQ(key, "CTestAction");
        // The factory key belongs to the full save and must not appear among the params.
        EXPECT_FALSE(params.Contains(CPropertyContainerIdString::MakeKey("_factory_key")));
    }
}

// The event lists are stored in lower case, and sent names match whatever their case. The word
// "alarm" stands in both lists to show which side prevails.
TEST_F(AIPlanningAction, EventsEnableAndDisableWithEnableWinning)
{
    CPropertyContainer node;
    // The two spaces between the names survive loading, yet both names still work as separate
    // events.
    node.SetString(PropertyKey("EnableOnEvent"), "Wake_Up  ALARM");
    node.SetString(PropertyKey("DisableOnEvent"), "go_to_sleep alarm");
    node.SetInt(PropertyKey("EnabledFromSpawn"), 0);
    auto action = MakeAction({}, {}, node);
    EXPECT_EQ(action->GetEnableEvents(), "wake_up  alarm");
    EXPECT_TRUE(action->IsDisabled());

    CSendEvent::SendMsg("wake_up", "", nullptr);
    EXPECT_FALSE(action->IsDisabled());
    CSendEvent::SendMsg("GO_TO_SLEEP", "", nullptr);
    EXPECT_TRUE(action->IsDisabled());
    // The action is disabled at this point, so finding it enabled afterwards proves that the
    // enabling list prevailed and not that the event was ignored.
    CSendEvent::SendMsg("alarm", "", nullptr);
    EXPECT_FALSE(action->IsDisabled());

    // Exposed parameters without "EnableOnEvent" keep the list and its subscription.
    CPropertyContainer exposed;
    // The flag takes effect at once, so this load also disables the action that "alarm" had just
    // enabled.
    exposed.SetInt(PropertyKey("EnabledFromSpawn"), 0);
    action->LoadExposedParams(exposed);
    EXPECT_TRUE(action->IsDisabled());
    EXPECT_EQ(action->GetEnableEvents(), "wake_up  alarm");
    CSendEvent::SendMsg("wake_up", "", nullptr);
    EXPECT_FALSE(action->IsDisabled());

    // A full load without them clears both lists.
    action->LoadProperties(CPropertyContainer(), *factory);
    EXPECT_EQ(action->GetEnableEvents(), "");
    EXPECT_EQ(action->GetDisableEvents(), "");
    // Before the reload this event disabled the action; now it must have no effect, which shows
    // that the subscription went with the list.
    CSendEvent::SendMsg("go_to_sleep", "", nullptr);
    EXPECT_FALSE(action->IsDisabled());
}

TEST_F(AIPlanningAction, ActivatePostsTheTeamCommunicationRequest)
{
    CAgent agent;
    auto silent = MakeAction({}, {});
    silent->Activate(agent, nullptr);
    // Without a TeamCommKey nothing is posted, so the blackboard of the fresh agent stays empty.
    EXPECT_EQ(agent.GetBlackboard().GetSize(), 0u);

    CPropertyContainer node;
    node.SetString(PropertyKey("TeamCommKey"), "SetAlerted");
    auto talker = MakeAction({}, {}, node);
    talker->Activate(agent, nullptr);
    const CBlackboard::SEntry* request = agent.GetBlackboard().FindEntry(TFactoryKey("CommEntryRequest"));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(*CBBString::GetValuePtr(request->value.Get()), "SetAlerted");
    // The request carries a limited lifetime of 30 rather than staying in the blackboard for good.
    EXPECT_FLOAT_EQ(request->lifetime, 30.0f);
}

// Key nodes may sit directly in a list or under further nodes, and loading walks down to find
// them. A key has to be registered with the factory to be accepted.
TEST_F(AIPlanningAction, ContentListsReadNestedKeyNodes)
{
    for (const char* name : {"Hungry", "Tired"})
        RegisterCodedWorldStateKey(*factory, name);
    CPropertyContainer node;
    CPropertyContainer& effects = node.CreateChild(PropertyKey("Effects"));
    CPropertyContainer& hungry = effects.CreateChild(PropertyKey("a"));
    hungry.SetString(PropertyKey("KeyString"), "Hungry");
    hungry.SetString(PropertyKey("DataType"), "bool");
    hungry.SetInt(PropertyKey("DefaultValue"), 0);
    effects.CreateChild(PropertyKey("b")) = hungry; // the same entry again
    CPropertyContainer& nested = effects.CreateChild(PropertyKey("c")).CreateChild(PropertyKey("d"));
    nested.SetString(PropertyKey("_factory_key"), "Tired");
    nested.SetString(PropertyKey("KeyString"), "Tired");
    nested.SetString(PropertyKey("DataType"), "bool");
    // This name was never registered, so its entry is dropped while its neighbours are still read.
    CPropertyContainer& unknown = effects.CreateChild(PropertyKey("e"));
    unknown.SetString(PropertyKey("KeyString"), "NotRegistered");
    node.CreateChild(PropertyKey("Preconditions")).CreateChild(PropertyKey("x")) = hungry;

    // A list nested deeper than the limit stops with a diagnostic.
    CPropertyContainer* deep = &node.GetChild(PropertyKey("Preconditions"));
    // The loop goes two levels past the limit, which puts the "Tired" entry below it out of reach.
    for (int level = 0; level < CAIContentCreatedActionPrototype::kMaxListDepth + 2; ++level)
        deep = &deep->CreateChild(PropertyKey("deeper"));
    deep->SetString(PropertyKey("KeyString"), "Tired");

    // Set up before the load so that it is in place when the depth message is given.
    NTest::CDiagnostics diagnostics;
    auto prototype = NewFactoryObject<CTestContentPrototype>();
    prototype->LoadProperties(node, *factory);
    // Entries a and b are equal and give one effect; d is found one level further down. "Tired"
    // has no DefaultValue and comes out as 0.
    EXPECT_EQ(NamesOf(prototype->GetEffects()), "Hungry=0 Tired=0 ");
    // The entry at normal depth survives although the same list also ran into the depth limit, and
    // "Tired" is missing.
    EXPECT_EQ(NamesOf(prototype->GetPreconditions()), "Hungry=0 ");
    EXPECT_TRUE(diagnostics.Saw("nested deeper than 64"));

    CPropertyContainer saved;
    prototype->SaveProperties(saved);
    EXPECT_EQ(saved.GetEntryKind(PropertyKey("Effects")), 1u);
    // The two loaded effects are not written back: the saved child exists but holds nothing.
    EXPECT_TRUE(saved.GetChild(PropertyKey("Effects")).IsEmpty());
    EXPECT_EQ(saved.GetEntryKind(PropertyKey("Preconditions")), 1u);
}

// Covers both halves of a backward step: whether an action may stand before the open conditions,
// and which conditions remain once it does.
TEST_F(AIPlanningAction, ConsistencyAndRegression)
{
    struct SCase
    {
        const char* name;
        // The conditions of the node being expanded, which some earlier action still has to bring
        // about.
        std::vector<CWorldStateKey> open;
        std::vector<CWorldStateKey> preconditions;
        std::vector<CWorldStateKey> effects;
        bool consistent;
        // What NamesOf gives for the new node. For an inconsistent case no node exists and this
        // text is not compared.
        std::string regressed;
    };
    // Conditions met by an effect drop out, the others keep their order, and preconditions not
    // already present are appended. In the first case Hungry=0 is met and AtFood=1 takes its
    // place. A precondition that clashes with an open condition rejects the action, unless an
    // effect covers that condition: needing Hungry=1 to produce Hungry=0 is allowed. An unresolved
    // planning variable is rejected when its key has an open condition, even if an effect meets
    // that condition.
    const SCase cases[] = {
        {"effect meets the condition, precondition added",
         {Condition("Hungry", 0)},
         {Condition("AtFood", 1)},
         {Condition("Hungry", 0)},
         true,
         "AtFood=1 "},
        {"every condition met, no preconditions: empty node",
         {Condition("Hungry", 0), Condition("Tired", 0)},
         {},
         {Condition("Hungry", 0), Condition("Tired", 0)},
         true,
         ""},
        {"unrelated conditions stay in order",
         {Condition("Tired", 0), Condition("Hungry", 0), Condition("Calm", 1)},
         {},
         {Condition("Hungry", 0)},
         true,
         "Tired=0 Calm=1 "},
        {"precondition against an open condition",
         {Condition("Hungry", 0), Condition("AtFood", 0)},
         {Condition("AtFood", 1)},
         {Condition("Hungry", 0)},
         false,
         ""},
        {"precondition equal to an open condition is not repeated",
         {Condition("Hungry", 0), Condition("AtFood", 1)},
         {Condition("AtFood", 1)},
         {Condition("Hungry", 0)},
         true,
         "AtFood=1 "},
        {"precondition whose clash the action's effects cover",
         {Condition("Hungry", 0)},
         {Condition("Hungry", 1)},
         {Condition("Hungry", 0)},
         true,
         "Hungry=1 "},
        {"planning-variable precondition meeting a condition",
         {Condition("Target", 3)},
         {Condition("Target", 0, true)},
         {Condition("Target", 3)},
         false,
         ""},
        {"planning-variable precondition without a condition",
         {Condition("Hungry", 0)},
         {Condition("Target", 0, true)},
         {Condition("Hungry", 0)},
         true,
         "Target=0 "},
    };
    for (const SCase& c : cases)
    {
        auto action = MakeAction({}, {});
        // This is the prototype MakeAction has just stored. Filling its lists after the action
        // exists works because the action looks them up there.
        auto prototype = std::static_pointer_cast<CAIActionPrototype>(prototypes.back());
        prototype->GetPreconditions().assign(c.preconditions.begin(), c.preconditions.end());
        prototype->GetEffects().assign(c.effects.begin(), c.effects.end());
        CAIPlanningNode node;
        node.conditions.assign(c.open.begin(), c.open.end());

        EXPECT_EQ(IsActionConsistent(node.conditions, *action), c.consistent) << c.name;
        std::unique_ptr<CAIPlanningNode> regressed = RegressNode(node, *action);
        // RegressNode makes the same judgement as IsActionConsistent and reports a refusal as
        // null, so callers need no separate check.
        ASSERT_EQ(regressed != nullptr, c.consistent) << c.name;
        if (!regressed)
            continue;
        EXPECT_EQ(NamesOf(regressed->conditions), c.regressed) << c.name;
        // The new node remembers the action that led to it, which is how a finished search can be
        // read back as a plan.
        EXPECT_EQ(regressed->action, action.get());
        EXPECT_TRUE(MemOwns(regressed.get(), EMemPool::Object));
    }
    // An action without a prototype cannot be planned with.
    CTestAction orphan;
    CAIPlanningNode node;
    EXPECT_FALSE(RegressNode(node, orphan));
}

TEST_F(AIPlanningAction, PlanningVariablesResolveAlongTheSearchPath)
{
    auto resolver = MakeAction({}, {});
    auto bystander = MakeAction({}, {});
    resolver->resolves = true;

    // The chain runs from expanded through middle to root, each node pointing to its parent. The
    // root has no action, as at the start of a search.
    TPlanningPathNode root;
    TPlanningPathNode middle;
    middle.action = resolver.get();
    middle.parent = &root;
    TPlanningPathNode expanded;
    expanded.action = bystander.get();
    expanded.parent = &middle;

    TWorldStateSet effects;
    effects.push_back(Condition("Target", 0, true));
    // This effect is not a planning variable, so it must not appear among the resolved ones.
    effects.push_back(Condition("Hungry", 0));
    CActionContextData context;
    ResolvePlanningVariables(effects, &expanded, context);
    // The bystander refuses to resolve, so 42 can only have come from the resolver one parent up.
    EXPECT_EQ(NamesOf(context.resolvedVariables), "Target=42 ");
    EXPECT_EQ(context.marker, INT32_MIN);

    // The walk stops at a node without an action.
    CActionContextData none;
    middle.action = nullptr;
    ResolvePlanningVariables(effects, &expanded, none);
    // With the resolver off the path nobody supplies a value, and an unresolved variable is left
    // out rather than recorded with its placeholder.
    EXPECT_TRUE(none.resolvedVariables.empty());
}

TEST_F(AIPlanningAction, ASearchRegressesFromTheGoalToTheWorldState)
{
    // Eat needs to be at food; walking there needs to be awake; the agent is
    // hungry, asleep and not at food.
    auto eat = MakeAction({Condition("AtFood", 1)}, {Condition("Hungry", 0)});
    // From the goal Hungry=0, eat leaves AtFood=1, walk turns that into Awake=1, and wake leaves
    // no condition at all, which the world state satisfies trivially.
    auto walk = MakeAction({Condition("Awake", 1)}, {Condition("AtFood", 1)});
    auto wake = MakeAction({}, {Condition("Awake", 1)});
    TWorldStateVector states;
    for (const CWorldStateKey& entry :
         {Condition("Hungry", 1), Condition("AtFood", 0), Condition("Awake", 0)})
        GetWorldStateEntryForWrite(states, entry.key.GetId()) = entry;

    TPlanningSearch search;
    CTestPlanningMap map;
    map.actions = {eat.get(), walk.get(), wake.get()};
    search.SetMap(&map);
    search.Reset();
    search.SetTargetWorldState(&states);
    CAIPlanningNode goal;
    goal.conditions.push_back(Condition("Hungry", 0));
    static TPlanningPathNode goalMarker;
    ASSERT_TRUE(search.Start(goal, &goalMarker));
    search.Search();
    ASSERT_EQ(search.GetStatus(), TPlanningSearch::kFound);

    std::vector<CAIPlanningAction*> plan;
    // The node where the search ended is the first step to carry out, so following the parents
    // gives the actions in execution order. The walk ends at the start node, which has no action.
    for (const TPlanningPathNode* node = search.GetGoalNode(); node && node->action; node = node->GetParent())
        plan.push_back(node->action);
    EXPECT_EQ(plan, (std::vector<CAIPlanningAction*>{wake.get(), walk.get(), eat.get()}));
    EXPECT_TRUE(IsSatisfiedBy(search.GetGoalNode()->conditions, states));
    // Three actions at the default penalty cost of 3 add up to 9.
    EXPECT_EQ(search.GetGoalNode()->g, 9);
}

TEST_F(AIPlanningAction, ASearchThatCannotSucceedEndsAtTheTotalLimit)
{
    // Two actions undo each other and nothing brings "Fed" about: the open
    // set never empties.
    auto a = MakeAction({Condition("Left", 1)}, {Condition("Right", 1)});
    auto b = MakeAction({Condition("Right", 1)}, {Condition("Left", 1)});
    // This is the other way to "Left", but it asks for "Fed", which none of the three actions has
    // as an effect.
    auto c = MakeAction({Condition("Fed", 1)}, {Condition("Left", 1)});
    // With no entries at all, the world state cannot satisfy any condition the regression leaves
    // open.
    TWorldStateVector states;
    TPlanningSearch search;
    CTestPlanningMap map;
    map.actions = {a.get(), b.get(), c.get()};
    search.SetMap(&map);
    search.Reset();
    search.SetTargetWorldState(&states);
    CAIPlanningNode goal;
    // Action a turns Right=1 into Left=1, and b turns that back into Right=1, so these two alone
    // could go on without end.
    goal.conditions.push_back(Condition("Right", 1));
    static TPlanningPathNode goalMarker;
    ASSERT_TRUE(search.Start(goal, &goalMarker));
    search.Search();
    EXPECT_EQ(search.GetStatus(), TPlanningSearch::kLimitReached);
    // The count stops exactly at the limit, and the status differs from kFound, so a caller can
    // tell giving up from success.
    EXPECT_EQ(search.GetIterationsTotal(), CPlanningGoal::kTotalIterationLimit);
}
