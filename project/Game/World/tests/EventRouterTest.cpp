/*
 * Checks named events that pass through a two-state router, and faction relations set by an event
 * or read from a property tree. The fixture installs an event system and two logs, one on each
 * router output, so a test sends an event by name and then counts what each log heard. The router
 * passes its input to the output of its current state, which other events or a loaded save can
 * change. The faction tests work on a local handler and read the relations back from it.
 */
#include "Game/World/EventRouter.h"
#include "Base/EventChannel.h"
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/World/FactionHandler.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Fixtures hold some of these: a named namespace keeps their linkage.
namespace event_router_test
{
// Counts the events of the names it listens to.
class CRouterLog final : public NEvent::CEventHandler
{
public:
    explicit CRouterLog(const char* names)
    {
        // Names are parsed into channels first, since subscribing works on the handle's channels.
        handle.Parse(names);
        handle.Subscribe(this);
    }
    void HandleEvent(CEventChannel* channel, void* data) override
    {
        (void)data;
        // Adds an entry for each matching channel in the handle, so the size of heard counts
        // deliveries.
        for (const CEventChannel* listened : *handle.GetChannels())
            if (listened == channel)
                heard.push_back(channel);
    }
    CSendEvent handle;
    std::vector<CEventChannel*> heard;
};

uint32_t RouterKey(const char* name) { return CPropertyContainer::MakeKey(name); }
} // namespace event_router_test
using namespace event_router_test;

class EventRouterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The event system goes in first, because the logs parse and subscribe as they are built.
        CEventSystem::SetInstance(&events);
        onLog = std::make_unique<CRouterLog>("gate_open");
        offLog = std::make_unique<CRouterLog>("gate_shut");
    }
    void TearDown() override
    {
        // The router, logs and setter go while the event system is still installed; clearing the
        // instance comes last.
        router.reset();
        onLog.reset();
        offLog.reset();
        setter.reset();
        CEventSystem::SetInstance(nullptr);
    }
    void MakeRouter(bool state)
    {
        CPropertyContainer node;
        node.SetInt(RouterKey("_object_id"), 7);
        node.SetInt(RouterKey("_instance_id"), 2);
        node.SetInt(CEventRouter::kStateKey, state ? 1 : 0);
        node.SetString(CEventRouter::kOnEventsKey, "gate_open");
        node.SetString(CEventRouter::kOffEventsKey, "gate_shut");
        node.SetString(CEventRouter::kInputEventsKey, "lever");
        node.SetString(CEventRouter::kSetOnEventsKey, "power_on");
        node.SetString(CEventRouter::kSetOffEventsKey, "power_off");
        router = std::make_unique<CEventRouter>();
        router->SetProperties(node);
    }

    CEventSystem events;
    std::unique_ptr<CRouterLog> onLog;
    std::unique_ptr<CRouterLog> offLog;
    std::unique_ptr<CEventRouter> router;
    std::unique_ptr<CFactionRelationSetter> setter;
};

TEST_F(EventRouterTest, InputGoesToTheOutputOfTheStateAndSavesKeepIt)
{
    MakeRouter(false);
    CSendEvent::SendMsg("lever", "", nullptr);
    EXPECT_EQ(offLog->heard.size(), 1u);
    EXPECT_TRUE(onLog->heard.empty());
    // Changing the state sends nothing to the outputs: after this and one more lever, each log
    // holds exactly one event.
    CSendEvent::SendMsg("power_on", "", nullptr);
    CSendEvent::SendMsg("lever", "", nullptr);
    EXPECT_EQ(onLog->heard.size(), 1u);
    EXPECT_EQ(offLog->heard.size(), 1u);

    CSaveContainer container;
    router->SaveState(container);
    // The save was taken in the on state, so after this only the load can bring that state back.
    CSendEvent::SendMsg("power_off", "", nullptr);
    EXPECT_FALSE(router->GetState());
    router->LoadState(container);
    EXPECT_TRUE(router->GetState());

    // A fresh router whose record is missing keeps what its properties said.
    router.reset();
    MakeRouter(false);
    CSaveContainer empty;
    router->LoadState(empty);
    EXPECT_FALSE(router->GetState());
}

TEST_F(EventRouterTest, ASetterChangesBothRelationsOrWarns)
{
    NTest::CDiagnostics diagnostics;
    CFactionHandler handler;
    CFactionHandler::SetInstance(&handler);
    struct SCase
    {
        int32_t faction1, faction2, relation;
        const char* warning; // null: sets the relation
    };
    // Faction indices run from 0 to 3, so 7 is refused, and a pair naming the same faction twice
    // is left alone.
    const SCase cases[] = {
        {0, 2, 1, nullptr},
        {1, 1, 1, "No action taken"},
        {0, 7, 1, "invalid faction properties."},
        {2, 1, 3, "relation is bad"}, // becomes allied and still works
    };
    for (const SCase& c : cases)
    {
        diagnostics.Clear();
        // The first faction's row starts at 5, a relation no case sets, so the check on that row
        // passes only if the setter wrote it. The condition keeps the index within the four
        // factions.
        handler.GetFaction(c.faction1 < 4 ? c.faction1 : 0).relations.fill(5);
        CPropertyContainer node;
        node.SetInt(RouterKey("faction_1"), c.faction1);
        node.SetInt(RouterKey("faction_2"), c.faction2);
        node.SetInt(RouterKey("relation"), c.relation);
        node.SetString(RouterKey("event"), "diplomacy");
        setter = std::make_unique<CFactionRelationSetter>();
        setter->SetProperties(node);
        EXPECT_EQ(setter->GetObjectId(), 0u); // never registered
        CSendEvent::SendMsg("diplomacy", "", nullptr);
        if (c.warning)
        {
            EXPECT_TRUE(diagnostics.Saw(c.warning)) << c.faction1 << " " << c.faction2;
        }
        if (!c.warning || c.relation == 3)
        {
            // A relation of 3 is reported yet still carried out, with 0 in its place.
            const int32_t expected = c.relation == 3 ? 0 : c.relation;
            EXPECT_EQ(handler.GetFaction(c.faction1).GetRelation(c.faction2), expected);
            EXPECT_EQ(handler.GetFaction(c.faction2).GetRelation(c.faction1), expected);
        }
        // The setter is a fixture member but the handler is local, so the setter is dropped before
        // the handler goes.
        setter.reset();
    }
    CFactionHandler::SetInstance(nullptr);
}

TEST_F(EventRouterTest, TheRelationsFileSetsTheFactionsItNames)
{
    CPropertyContainer root;
    CPropertyContainer& factions = root.CreateChild(RouterKey("Factions"));
    CPropertyContainer& predators = factions.CreateChild(RouterKey("Predators"));
    predators.SetInt(RouterKey("Rel_Prey"), 1);
    CPropertyContainer& npc = factions.CreateChild(RouterKey("NPC"));
    npc.SetInt(RouterKey("Rel_Predators"), 1);
    npc.SetInt(RouterKey("Rel_Prey"), 1);
    CFactionHandler handler;
    // A marker id: if it survives the read, the faction was left alone.
    handler.GetFaction(1).id = 9;
    handler.ReadRelations(root);
    // The indices are Predators 0, Prey 1 and NPC 2; relations the tree does not name read 0.
    EXPECT_EQ(handler.GetFaction(0).relations, (std::array<int32_t, 4>{0, 1, 0, 0}));
    EXPECT_EQ(handler.GetFaction(1).id, 9); // no "Prey": untouched
    EXPECT_EQ(handler.GetFaction(2).id, 2);
    EXPECT_EQ(handler.GetFaction(2).relations, (std::array<int32_t, 4>{1, 1, 0, 0}));

    NTest::CDiagnostics diagnostics;
    // 4 is the first index past the four relations.
    handler.GetFaction(0).SetRelation(4, 1);
    EXPECT_TRUE(diagnostics.Saw("CFaction::SetRelation: 4 names no faction\n"));

    // Missing settings and a path that leads to no file must both end in false.
    EXPECT_FALSE(handler.InitializeSystem(nullptr));
    CPropertyContainer settings;
    settings.SetString(RouterKey("faction_relations"), "no/such/file.bin");
    EXPECT_FALSE(handler.InitializeSystem(&settings));
}
