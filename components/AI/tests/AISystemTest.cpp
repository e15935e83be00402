#include "AI/AISystem.h"
#include "AI/AIMemory.h"
#include "AI/ActionPlanner.h"
#include "AI/Blackboard.h"
#include "AI/GlobalPathfinding.h"
#include "AI/Goal.h"
#include "AI/PlanningAgent.h"
#include "AI/PlanningScheduler.h"
#include "AI/TeamStructure.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "TestSupport/Diagnostics.h"
#include "TestSupport/FakeTime.h"
#include "TestSupport/MemoryStream.h"
#include "TestSupport/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace NVumAI;

namespace
{
// Containers are addressed by key, not by text, so the tests must derive their keys through
// MakeKey to meet the ones the system looks up.
uint32_t SystemTestKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// A search that needs a set number of iterations.
class CFakeSearch final : public IPlanSearch
{
public:
    explicit CFakeSearch(int iterations) : left(iterations) {}
    bool IsSearching() const override { return left > 0; }
    void SetCallIterationLimit(int limit) override { callLimit = limit; }
    // Runs at most callLimit iterations and returns how many it really ran, which lets the
    // scheduler charge them to its budget. With 4 left and a limit of 5 it runs 4 and returns 4;
    // with 10 left and a limit of 1 it runs 1.
    int RunSearchStep() override
    {
        const int run = std::min(left, callLimit);
        left -= run;
        done += run;
        return run;
    }
    void SetCompletionStamp(int value) override { stamp = value; }

    int left;
    // Zero until the scheduler sets it, so a step taken without a limit makes no progress.
    int callLimit = 0;
    int done = 0;
    // Stays 0 while the search has not been completed by the scheduler, whose first stamp in these
    // tests is 1.
    int stamp = 0;
};

// Writes each call into a journal owned by the test, so that the order and number of calls can be
// compared as a whole. The journal is held by reference and must still exist whenever Initialize
// or Update runs.
class CCountingService final : public IAIAutoUpdate
{
    // The class name given here is what files the service on the team blackboards and lets
    // FindSoundEventSystem return it.
    RTTI_CLASS_IDENTITY("CAISoundEventSystem", IAIAutoUpdate)

public:
    explicit CCountingService(std::vector<std::string>& journal) : m_journal(journal) {}
    void Initialize() override { m_journal.push_back("initialize"); }
    void Update(const TAITeamStructures& teams, float) override
    {
        // The team count goes into the entry, so a team left out of the update shows up as a
        // different string.
        m_journal.push_back("update " + std::to_string(teams.size()));
    }

private:
    std::vector<std::string>& m_journal;
};

// A content key node under a container.
void AddKeyNode(CPropertyContainer& parent, const char* child, const char* name, const char* type, int value)
{
    // The _factory_key string picks the registered factory that turns the node into an object. The
    // default is written as an int even for a bool key, where 1 reads back as true.
    CPropertyContainer& node = parent.CreateChild(SystemTestKey(child));
    node.SetString(SystemTestKey("_factory_key"), "CContentWorldStateKeyFactory");
    node.SetString(SystemTestKey("KeyString"), name);
    node.SetString(SystemTestKey("DataType"), type);
    node.SetInt(SystemTestKey("DefaultValue"), value);
}

std::string BinaryBytes(const CPropertyContainer& root)
{
    NTest::CMemoryWriteStream stream;
    TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>::WriteBinaryContainer(stream,
                                                                                                      root);
    // Built from the iterator range, so zero bytes inside the binary data do not cut the string
    // short.
    return std::string(stream.bytes.begin(), stream.bytes.end());
}

// Looks a key up by name and checks the object's class before the cast, since a factory may hold
// other kinds of object under a name. A miss gives a default key; it is static so that the
// returned reference stays valid.
const CWorldStateKey& KeyIn(const CAIFactory& factory, const char* name)
{
    static CWorldStateKey none;
    auto object = factory.Find(TFactoryKey(name));
    if (!object || !object->IsKindOf(CWorldStateKeyFactory::StaticClassId()))
        return none;
    return static_cast<CWorldStateKeyFactory&>(*object).GetKey();
}
} // namespace

TEST(AIPlanningScheduler, ALongSearchHoldsTheFrontAndResumesInTheNextUpdate)
{
    NTest::CFakeTime time;
    time.SetTickStep(100); // each read of the counter costs 100 us
    CPlanningScheduler scheduler;
    scheduler.SetMode(CPlanningScheduler::kTimeBudget);
    // With 100 us per read, five reads use up the budget. The ten iterations of longSearch
    // therefore cannot fit into one update, whatever the speed of the machine.
    scheduler.SetTimeBudget(500);
    CFakeSearch longSearch(10), shortSearch(1), dropped(3);
    scheduler.Enqueue(&longSearch);
    scheduler.Enqueue(&shortSearch);
    // Queued a second time on purpose: the four calls leave three entries, because a search
    // already waiting is not added again.
    scheduler.Enqueue(&longSearch);
    scheduler.Enqueue(&dropped);
    EXPECT_EQ(scheduler.GetQueue().size(), 3u);
    scheduler.Remove(&dropped);

    scheduler.Work();
    EXPECT_GT(longSearch.done, 0);
    EXPECT_LT(longSearch.done, 10);
    // On a time budget a step is limited to one iteration, which allows the clock to be checked
    // between iterations.
    EXPECT_EQ(longSearch.callLimit, 1);
    // The unfinished search keeps the front, so the short one gets nothing yet although a single
    // iteration would finish it.
    EXPECT_EQ(shortSearch.done, 0);
    EXPECT_EQ(scheduler.GetQueue().front(), &longSearch);
    // The cap of 20 updates ends the loop even if a search never finishes; the stamps below would
    // then fail instead of the test hanging.
    for (int update = 0; update < 20 && !scheduler.GetQueue().empty(); ++update)
        scheduler.Work();
    // Stamps count completions on across updates, so they show that the long search finished
    // before the short one.
    EXPECT_EQ(longSearch.stamp, 1);
    EXPECT_EQ(shortSearch.stamp, 2);
    EXPECT_EQ(dropped.stamp, 0);
    EXPECT_EQ(dropped.done, 0);

    // A budget that has run out before the first step runs none.
    CFakeSearch waiting(1);
    scheduler.SetTimeBudget(0);
    scheduler.Enqueue(&waiting);
    scheduler.Work();
    EXPECT_EQ(waiting.done, 0);
}

TEST(AIPlanningScheduler, AnIterationBudgetGoesOnToTheNextSearchUntilItIsUsed)
{
    // No mode is set, so this test relies on the one a new scheduler starts with.
    CPlanningScheduler scheduler;
    CFakeSearch first(3), second(4), third(1);
    for (CFakeSearch* search : {&first, &second, &third})
        scheduler.Enqueue(search);
    scheduler.Work(); // budget 0: nothing
    EXPECT_EQ(first.done, 0);
    scheduler.SetIterationBudget(5);
    scheduler.Work();
    EXPECT_EQ(first.stamp, 1);
    // The budget is compared between searches and is not cut down for the next one. The first uses
    // 3 of 5, the second still gets a limit of 5 and finishes with 4; at 7 the budget is used up
    // and the third has to wait.
    EXPECT_EQ(second.stamp, 2);
    EXPECT_EQ(second.callLimit, 5);
    EXPECT_EQ(third.done, 0);
    EXPECT_EQ(scheduler.GetQueue().size(), 1u);
}

class AISystemContent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pools come first because the objects made below draw on them, and the event system
        // is installed before the AI system is constructed.
        MemStartup();
        events = std::make_unique<CEventSystem>();
        CEventSystem::SetInstance(events.get());
        system = std::make_unique<CAISystem>();
        // One coded key and the content factories, as the game registers them.
        RegisterCodedWorldStateKey(system->GetFactory(), "Idle_Done")->dataType = CWorldStateKey::kBool;
        // Content nodes name their maker, so these factories must be registered before any content
        // is loaded; a node with an unregistered name is skipped along with its children.
        CAISystem::RegisterFactoryObject(system->GetFactory(), new CContentWorldStateKeyFactoryFactory);
        CAISystem::RegisterFactoryObject(system->GetFactory(), new CContentGoalFactory);
        CAISystem::RegisterFactoryObject(system->GetFactory(), new CAITeamCommunicationEntryFactory);
    }
    void TearDown() override
    {
        // The AI system goes while the event system and the pools still exist. The instance
        // pointer is cleared before its object is destroyed, so it never dangles.
        system.reset();
        CEventSystem::SetInstance(nullptr);
        events.reset();
        MemShutdown();
    }

    // The settings node naming the test's AI folder.
    CPropertyContainer Settings(bool withRoads = false) const
    {
        CPropertyContainer settings;
        settings.SetString(SystemTestKey("AIPath"), (folder.Path() + "/").c_str());
        // No test writes roads.bin, so asking for roads exercises start-up with a road file that
        // cannot be read.
        if (withRoads)
            settings.SetString(SystemTestKey("RoadNetworkFile"), "roads.bin");
        return settings;
    }

    NTest::CTempFolder folder;
    std::unique_ptr<CEventSystem> events;
    std::unique_ptr<CAISystem> system;
};

TEST_F(AISystemContent, CodedKeysStayAndALaterContentKeyWins)
{
    CPropertyContainer first;
    // Clashes with the coded key and differs in type, so an overwrite would show as a changed
    // dataType.
    AddKeyNode(first, "a", "Idle_Done", "int", 7);
    AddKeyNode(first, "b", "Hungry", "bool", 0);
    system->CreateFactoryObjectsFromProperties(first);
    EXPECT_TRUE(system->GetFactory()
                    .Find(TFactoryKey("Idle_Done"))
                    ->IsKindOf(CCodedWorldStateKeyFactory::StaticClassId()));
    EXPECT_EQ(KeyIn(system->GetFactory(), "Idle_Done").dataType, CWorldStateKey::kBool);
    EXPECT_FALSE(KeyIn(system->GetFactory(), "Hungry").GetBool());

    CPropertyContainer second;
    AddKeyNode(second, "c", "Hungry", "bool", 1);
    system->CreateFactoryObjectsFromProperties(second);
    // The same name with default 1 has replaced the earlier content key with default 0.
    EXPECT_TRUE(KeyIn(system->GetFactory(), "Hungry").GetBool());
}

TEST_F(AISystemContent, UnknownFactoryKeysSkipTheirContainerAndDeepNestingIsCutOff)
{
    NTest::CDiagnostics diagnostics;
    CPropertyContainer content;
    CPropertyContainer& unknown = content.CreateChild(SystemTestKey("unknown"));
    unknown.SetString(SystemTestKey("_factory_key"), "NoSuchFactory");
    // Valid in itself: if it is missing afterwards, the whole container was skipped and not just
    // the node with the unknown factory.
    AddKeyNode(unknown, "inner", "Skipped", "bool", 1);
    CPropertyContainer* deep = &content.CreateChild(SystemTestKey("deep"));
    // Goes five levels past the limit, which the message checked below gives as 64, so the bottom
    // key is out of reach.
    for (int level = 0; level < CAISystem::kMaxContentDepth + 5; ++level)
        deep = &deep->CreateChild(SystemTestKey("level"));
    AddKeyNode(*deep, "bottom", "TooDeep", "bool", 1);
    // A sound sibling of both bad branches, showing that they do not stop the rest of the content
    // from loading.
    AddKeyNode(content, "kept", "Kept", "bool", 1);
    system->CreateFactoryObjectsFromProperties(content);
    EXPECT_FALSE(system->GetFactory().Contains(TFactoryKey("Skipped")));
    EXPECT_FALSE(system->GetFactory().Contains(TFactoryKey("TooDeep")));
    EXPECT_TRUE(system->GetFactory().Contains(TFactoryKey("Kept")));
    EXPECT_TRUE(diagnostics.Saw("NoSuchFactory"));
    EXPECT_TRUE(diagnostics.Saw("nested deeper than 64"));
}

TEST_F(AISystemContent, ServicesReachEveryTeamBlackboardAndLoadingContentResynchronisesAgents)
{
    std::vector<std::string> journal;
    CAITeamStructure early;
    // One team is registered before the service and one after it, because the service has to reach
    // the blackboard in either order.
    system->RegisterTeamStructure(&early);
    auto owned = std::make_unique<CCountingService>(journal);
    // Ownership moves to the system on registration; the raw pointer is kept to compare identity
    // later.
    CCountingService* service = owned.get();
    system->RegisterAutoUpdate(std::move(owned));
    CAITeamStructure late;
    system->RegisterTeamStructure(&late);
    system->RegisterTeamStructure(&late);
    EXPECT_EQ(system->GetTeamStructures().size(), 2u);
    for (CAITeamStructure* team : {&early, &late})
    {
        const CBlackboard::SEntry* entry =
            team->GetBlackboard()->FindEntry(TFactoryKey("CAISoundEventSystem"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(*CBBAutoUpdate::GetValuePtr(entry->value.Get()), service);
        EXPECT_EQ(entry->lifetime, 0.0f);
    }
    EXPECT_EQ(system->FindSoundEventSystem(), service);

    // Created before Brand_New exists, so its world state has no entry for that key.
    CPlanningAgent agent(system->GetPlanningScheduler(), system->GetFactory());
    late.AddMember(&agent);
    const int32_t id = CWorldStateKey::TKeyId("Brand_New").GetId();
    // Asking for an id the world state lacks gives an entry with a different id, which is how
    // absence is detected here.
    EXPECT_NE(GetWorldStateEntry(agent.GetWorldState(), id).key.GetId(), id);
    CPropertyContainer content;
    AddKeyNode(content, "new", "Brand_New", "bool", 1);
    // Loading content also brings the agents of registered teams up to date: the agent gains the
    // new key with its default of 1, read as true.
    system->CreateFactoryObjectsFromProperties(content);
    EXPECT_TRUE(GetWorldStateEntry(agent.GetWorldState(), id).GetBool());

    system->Update(0.1f);
    EXPECT_EQ(journal, (std::vector<std::string>{"update 2"}));
    // The teams and the agent are locals that die before TearDown destroys the system, so the
    // links between them are undone here.
    late.RemoveMember(&agent);
    system->UnregisterTeamStructure(&early);
    system->UnregisterTeamStructure(&late);
}

TEST_F(AISystemContent, StartUpReadsBothSettingsFilesAndNamesTheOneThatFails)
{
    NTest::CDiagnostics diagnostics;
    const CPropertyContainer settings = Settings(true);
    // The folder is still empty, so start-up stops at the first file and names it.
    EXPECT_FALSE(system->InitializeSystem(&settings));
    EXPECT_TRUE(diagnostics.Saw("aisystem.bin"));

    CPropertyContainer root;
    // This container has no factory key of its own; the loader has to walk through it to reach the
    // key inside.
    AddKeyNode(root.CreateChild(SystemTestKey("WorldStateKeys")), "k", "From_File", "bool", 1);
    CPropertyContainer& goal = root.CreateChild(SystemTestKey("goal"));
    goal.SetString(SystemTestKey("_factory_key"), "CContentGoalFactory");
    goal.SetString(SystemTestKey("GoalID"), "Graze");
    folder.Write("aisystem.bin", BinaryBytes(root));
    // Cleared so that the next message can only come from the following call.
    diagnostics.Clear();
    EXPECT_FALSE(system->InitializeSystem(&settings));
    EXPECT_TRUE(diagnostics.Saw("aiparams.bin"));
    // What the first file made stays.
    EXPECT_TRUE(system->GetFactory().Contains(TFactoryKey("From_File")));

    std::string damaged = BinaryBytes(root);
    // Half a file must be refused as a whole read, unlike the zero-length file further down, which
    // counts as valid and empty.
    damaged.resize(damaged.size() / 2);
    folder.Write("aiparams.bin", damaged);
    EXPECT_FALSE(system->InitializeSystem(&settings));

    std::vector<std::string> journal;
    system->RegisterAutoUpdate(std::make_unique<CCountingService>(journal));
    folder.Write("aiparams.bin", "");
    diagnostics.Clear();
    EXPECT_TRUE(system->InitializeSystem(&settings));
    // Services are initialized once by the start-up that succeeds.
    EXPECT_EQ(journal, (std::vector<std::string>{"initialize"}));
    EXPECT_TRUE(system->GetFactory().Find(TFactoryKey("Graze"))->IsKindOf(CAgentGoalBase::StaticClassId()));
    // No road file: global pathfinding stays off and start-up still succeeds.
    EXPECT_EQ(system->GetGlobalPathfinding(), nullptr);
    EXPECT_TRUE(diagnostics.Saw("global pathfinding off"));
}

TEST_F(AISystemContent, ATeamStructureWithoutItsBlackboardStillTakesPartInEveryUpdate)
{
    std::vector<void*> filler;
    // Drains the pool until allocation returns null, first in large blocks and then in small ones
    // that use up the remaining gaps.
    while (void* block = MemAlloc(4096))
        filler.push_back(block);
    while (void* block = MemAlloc(16))
        filler.push_back(block);
    // Constructed while the pool is empty, which is what leaves it without a blackboard. The
    // filler is freed straight afterwards so that the calls below can allocate again.
    CAITeamStructure starved;
    for (void* block : filler)
        MemFree(block, EMemPool::Object);
    // Checks the premise: if the team had got a blackboard, the rest would prove nothing.
    ASSERT_EQ(starved.GetBlackboard(), nullptr);

    std::vector<std::string> journal;
    system->RegisterTeamStructure(&starved);
    system->RegisterAutoUpdate(std::make_unique<CCountingService>(journal));
    system->Update(0.1f);
    EXPECT_EQ(journal, (std::vector<std::string>{"update 1"}));
    system->UnregisterTeamStructure(&starved);
}
