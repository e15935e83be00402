/*
 * Drives a presentation's event processor and listener registrar, and checks the order in which
 * events pass the triggers of kind 0, the listeners and the triggers of kind 2 before they are
 * deleted. Recorders act as trigger or listener and write "tag:event" to one shared log, which
 * each test compares as a whole. A recorder may also queue or delete events, or claim one by
 * returning true. Events are made directly in the hub and then queued or passed to ProcessEvent.
 * Several tests end by comparing the hub's element count with m_Baseline to find events that were
 * not freed.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VREventDispatch.h"
#include "Kernel/VREventRegistrar.h"
#include "Kernel/VRPresentation.h"
#include "TestSupport/Diagnostics.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Vireo;
using VireoTest::Key;

namespace
{
using TLog = std::vector<std::string>;

std::string EventNameOf(const CElementHub& hub, ELEMENTREF reference)
{
    const CElement* element = hub.GetElement(reference);
    // The id is looked up afresh on each use, so a deleted event gives "<gone>" and not a dangling
    // pointer.
    return element ? GetEventName(element).c_str() : "<gone>";
}

// A processor trigger or a registrar listener that writes "tag:event" and
// may act on the event.
struct SRecorder
{
    TLog* m_Log;
    const CElementHub* m_Hub;
    std::string m_Tag;
    // Optional. Without an action Record returns false, which leaves the event unhandled.
    std::function<bool(ELEMENTREF)> m_Action;
    // This trigger and the listener below hold the recorder's own address, so a recorder must not
    // be copied or moved once it is registered.
    CEventProcessorTriggers m_Trigger{&SRecorder::OnTrigger, this, 0x3FFFFFFF};
    CHandleEventTriggers m_Listener{&SRecorder::OnListen, this, 0x3FFFFFFF};

    SRecorder(TLog* log, const CElementHub* hub, std::string tag, int32_t priority = 0x3FFFFFFF)
        : m_Log(log), m_Hub(hub), m_Tag(std::move(tag))
    {
        // Applies to the processor trigger alone; the listener keeps its default.
        m_Trigger.m_Priority = priority;
    }
    bool Record(ELEMENTREF event)
    {
        // Logged before the action runs, because an action may delete the event and its name would
        // then be lost.
        m_Log->push_back(m_Tag + ":" + EventNameOf(*m_Hub, event));
        return m_Action ? m_Action(event) : false;
    }
    static bool OnTrigger(const ELEMENTREF* event, void* user)
    {
        return static_cast<SRecorder*>(user)->Record(*event);
    }
    static bool OnListen(const ELEMENTREF* event, void* user, intptr_t)
    {
        return static_cast<SRecorder*>(user)->Record(*event);
    }
};
} // namespace

class EventDispatchTest : public VireoTest::CPoolChecked
{
protected:
    EventDispatchTest()
    {
        RegisterAttributeTypes(&m_Hub.GetVariantHeap());
        m_Presentation = std::make_unique<CPresentation>(&m_Hub, "events");
        // Counted after the presentation is built, so whatever it creates for itself is part of
        // the baseline.
        m_Baseline = m_Hub.GetElementCount();
    }

    ELEMENTREF MakeEvent(const char* name, ELEMENTREF target = ELEMENTREF(-1))
    {
        return CreateEvent(&m_Hub, target, name, nullptr, -1)->GetId();
    }
    CEventProcessor& Processor() { return *m_Presentation->GetEventProcessor(); }
    CEventRegistrar& Registrar() { return *m_Presentation->GetEventRegistrar(); }
    bool Alive(ELEMENTREF reference) const { return m_Hub.ContainsElement(reference); }

    // Declared before the presentation, which holds a pointer to it and so has to be destroyed
    // first.
    CElementHub m_Hub;
    std::unique_ptr<CPresentation> m_Presentation;
    TLog m_Log;
    size_t m_Baseline = 0;
};

// Kind 0 sees the batch and its follow-ups, kind 1 the whole batch with the
// update event last, kind 2 what no listener handled; then the deletion.
TEST_F(EventDispatchTest, PhasesRunInOrder)
{
    SRecorder logic(&m_Log, &m_Hub, "L");
    SRecorder contract(&m_Log, &m_Hub, "C");
    SRecorder scene(&m_Log, &m_Hub, "S", 0x3FFFFFFE);
    SRecorder listener(&m_Log, &m_Hub, "listen");
    SRecorder unhandled(&m_Log, &m_Hub, "K2");
    Processor().AddTriggers(0, &logic.m_Trigger);
    Processor().AddTriggers(0, &contract.m_Trigger);
    Processor().AddTriggers(0, &scene.m_Trigger); // lower priority: first, though registered last
    Processor().AddTriggers(2, &unhandled.m_Trigger);
    Registrar().AddListener(ELEMENTREF(-1), "*", &listener.m_Listener, 0);

    const ELEMENTREF a = MakeEvent("a");
    const ELEMENTREF b = MakeEvent("b");
    ELEMENTREF followUp = ELEMENTREF(-1), late = ELEMENTREF(-1);
    scene.m_Action = [&](ELEMENTREF event) {
        // Queues "f" while kind 0 is running, so it is taken up in a follow-up pass of the same
        // call, after the whole batch.
        if (EventNameOf(m_Hub, event) == "a")
            m_Presentation->QueueEvent(followUp = MakeEvent("f"));
        return false;
    };
    listener.m_Action = [&](ELEMENTREF event) {
        const std::string name = EventNameOf(m_Hub, event);
        // The same request from a listener comes too late for this call, and "late" stays pending.
        if (name == "a")
            m_Presentation->QueueEvent(late = MakeEvent("late"));
        // Leaves "b" as the one event that nobody handles, which makes it the only one to reach
        // kind 2.
        return name != "b";
    };

    const ELEMENTREF global = MakeEvent("g");
    SetEventGlobal(m_Hub.GetElement(global), true);
    const ELEMENTREF update = MakeEvent("upd");
    // The update event is passed to both calls below, so it has to survive the first.
    SetEventAutoDelete(m_Hub.GetElement(update), false);
    m_Presentation->QueueEvent(a);
    m_Presentation->QueueEvent(b);
    const TVector<ELEMENTREF> globals{global};
    // The globals travel in a list of their own and come ahead of the queued events.
    m_Presentation->ProcessEvent(&globals, update, CEventProcessor::MODE_UPDATE);

    // Each event passes S, L and C before the next one starts. "upd" is missing from the kind 0
    // part and is heard last by the listener; "f" follows the batch in both parts.
    const TLog expected = {"S:g",      "L:g",      "C:g",      "S:a",      "L:a",        "C:a",
                           "S:b",      "L:b",      "C:b",      "S:f",      "L:f",        "C:f",
                           "listen:g", "listen:a", "listen:b", "listen:f", "listen:upd", "K2:b"};
    EXPECT_EQ(m_Log, expected);
    EXPECT_FALSE(Alive(a));
    EXPECT_FALSE(Alive(b));
    EXPECT_FALSE(Alive(followUp));
    EXPECT_TRUE(Alive(global)) << "global events are the kernel's to delete";
    EXPECT_TRUE(Alive(update)) << "does not auto-delete";
    EXPECT_TRUE(Alive(late)) << "queued by a listener: waits for the next call";
    EXPECT_EQ(Processor().GetPendingCount(), 1u);

    // The next call takes it up; mode 2 leaves its event out altogether.
    m_Log.clear();
    // The update event is handed over again but does not appear in the log in this mode. "late" is
    // handled by the listener, so K2 stays silent too.
    m_Presentation->ProcessEvent(nullptr, update, 2);
    EXPECT_EQ(m_Log, (TLog{"S:late", "L:late", "C:late", "listen:late"}));
    EXPECT_FALSE(Alive(late));

    Registrar().RemoveListener(ELEMENTREF(-1), "*", &listener.m_Listener, 0);
    for (SRecorder* recorder : {&logic, &contract, &scene})
        Processor().RemoveTriggers(0, &recorder->m_Trigger);
    Processor().RemoveTriggers(2, &unhandled.m_Trigger);
    // These two are left to the test: one is global and the other does not delete itself.
    for (ELEMENTREF reference : {global, update})
        m_Hub.DeleteElement(reference);
    EXPECT_EQ(m_Hub.GetElementCount(), m_Baseline);
}

TEST_F(EventDispatchTest, ImmediateEventComesBeforePendingOnes)
{
    SRecorder kindZero(&m_Log, &m_Hub, "K0");
    SRecorder listener(&m_Log, &m_Hub, "listen");
    Processor().AddTriggers(0, &kindZero.m_Trigger);
    Registrar().AddListener(ELEMENTREF(-1), "*", &listener.m_Listener, 0);

    // Queued first, yet expected after "now" in both phases.
    m_Presentation->QueueEvent(MakeEvent("pending"));
    const ELEMENTREF global = MakeEvent("g");
    SetEventGlobal(m_Hub.GetElement(global), true);
    const TVector<ELEMENTREF> globals{global};
    // Unlike an update event, the immediate one goes through kind 0 as well. Nothing here keeps
    // its id, so the processor has to free it, which the count at the end confirms.
    m_Presentation->ProcessEvent(&globals, MakeEvent("now"), CEventProcessor::MODE_IMMEDIATE);

    EXPECT_EQ(m_Log, (TLog{"K0:g", "K0:now", "K0:pending", "listen:g", "listen:now", "listen:pending"}));
    EXPECT_TRUE(Alive(global));
    m_Hub.DeleteElement(global);
    Processor().RemoveTriggers(0, &kindZero.m_Trigger);
    Registrar().RemoveListener(ELEMENTREF(-1), "*", &listener.m_Listener, 0);
    EXPECT_EQ(m_Hub.GetElementCount(), m_Baseline);
}

TEST_F(EventDispatchTest, EventRefStandsForItsEvents)
{
    SRecorder kindZero(&m_Log, &m_Hub, "K0");
    SRecorder unhandled(&m_Log, &m_Hub, "K2");
    SRecorder listener(&m_Log, &m_Hub, "listen");
    Processor().AddTriggers(0, &kindZero.m_Trigger);
    Processor().AddTriggers(2, &unhandled.m_Trigger);
    Registrar().AddListener(ELEMENTREF(-1), "*", &listener.m_Listener, 0);

    const ELEMENTREF referenced[] = {MakeEvent("r1"), MakeEvent("r2"), MakeEvent("r3")};
    const uint32_t eventRefKey = SAttributeMapId("eventref");
    CElement* eventRef = m_Hub.CreateElement(&eventRefKey, -1);
    // The eventref has no log entry of its own; the processor puts the three listed events in its
    // place, in array order.
    eventRef->SetElementRefArray(Key("referenceeventarray"), referenced, 3);
    const ELEMENTREF eventRefId = eventRef->GetId();
    m_Presentation->ProcessEvent(nullptr, eventRefId, CEventProcessor::MODE_IMMEDIATE);

    // The listener has no action and so handles nothing, which is why all three go on to K2.
    EXPECT_EQ(m_Log, (TLog{"K0:r1", "K0:r2", "K0:r3", "listen:r1", "listen:r2", "listen:r3", "K2:r1", "K2:r2",
                           "K2:r3"}));
    // The wrapper is freed like any other processed event, while the events it lists are left to
    // their maker.
    EXPECT_FALSE(Alive(eventRefId));
    for (const ELEMENTREF reference : referenced)
    {
        EXPECT_TRUE(Alive(reference)) << "referenced events are not the processor's";
        m_Hub.DeleteElement(reference);
    }
    Processor().RemoveTriggers(0, &kindZero.m_Trigger);
    Processor().RemoveTriggers(2, &unhandled.m_Trigger);
    Registrar().RemoveListener(ELEMENTREF(-1), "*", &listener.m_Listener, 0);
}

TEST_F(EventDispatchTest, KindTwoNeedsAKindOneTrigger)
{
    // A bare processor: no dispatch, so no kind-1 trigger at all.
    CEventProcessor processor(&m_Hub);
    SRecorder unhandled(&m_Log, &m_Hub, "K2");
    processor.AddTriggers(2, &unhandled.m_Trigger);
    const ELEMENTREF lonely = MakeEvent("x");
    // With no kind 1 trigger the event is not offered to kind 2 either, although nobody has
    // handled it.
    processor.ProcessEvent(nullptr, &lonely, CEventProcessor::MODE_IMMEDIATE);
    EXPECT_TRUE(m_Log.empty());

    // One trigger that handles keeps the event from kind 2; the triggers
    // after it still run. Without a handler the event reaches kind 2.
    SRecorder handler(&m_Log, &m_Hub, "H");
    SRecorder after(&m_Log, &m_Hub, "after");
    // True for any real id, so this trigger claims each event it is offered.
    handler.m_Action = [](ELEMENTREF event) { return event != ELEMENTREF(-1); };
    processor.AddTriggers(1, &handler.m_Trigger);
    processor.AddTriggers(1, &after.m_Trigger);
    const ELEMENTREF handled = MakeEvent("y");
    processor.ProcessEvent(nullptr, &handled, CEventProcessor::MODE_IMMEDIATE);
    EXPECT_EQ(m_Log, (TLog{"H:y", "after:y"}));

    m_Log.clear();
    // What remains is a kind 1 trigger that returns false, so "z" moves on to kind 2.
    processor.RemoveTriggers(1, &handler.m_Trigger);
    const ELEMENTREF ignored = MakeEvent("z");
    processor.ProcessEvent(nullptr, &ignored, CEventProcessor::MODE_IMMEDIATE);
    EXPECT_EQ(m_Log, (TLog{"after:z", "K2:z"}));
    // Covers x, y and z: even the event that reached nobody was freed.
    EXPECT_EQ(m_Hub.GetElementCount(), m_Baseline);
}

TEST_F(EventDispatchTest, FollowUpPassesStopAtTheCap)
{
    // Held in an optional so that the capture can be ended by hand, before the checks start.
    std::optional<NTest::CDiagnostics> diagnostics(std::in_place);
    int listened = 0;
    SRecorder chain(&m_Log, &m_Hub, "chain");
    // Each event offered queues another one, so the chain would not end by itself.
    chain.m_Action = [&](ELEMENTREF) {
        m_Presentation->QueueEvent(MakeEvent("again"));
        return false;
    };
    SRecorder listener(&m_Log, &m_Hub, "listen");
    // The counter is above 0 after the increment, so the listener claims each event while counting
    // it.
    listener.m_Action = [&](ELEMENTREF) { return ++listened > 0; };
    Processor().AddTriggers(0, &chain.m_Trigger);
    Registrar().AddListener(ELEMENTREF(-1), "*", &listener.m_Listener, 0);

    m_Presentation->ProcessEvent(nullptr, MakeEvent("start"), CEventProcessor::MODE_IMMEDIATE);
    const std::vector<std::string> lines = diagnostics->Lines();
    diagnostics.reset();

    // The start event plus one "again" for each pass: with the 64 named in the message, 65. The
    // last of these queues one more, which is dropped.
    EXPECT_EQ(listened, 1 + CEventProcessor::kMaxFollowUpPasses);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("64 follow-up passes"), std::string::npos) << lines[0];
    EXPECT_EQ(m_Hub.GetElementCount(), m_Baseline) << "the dropped event is freed too";
    EXPECT_EQ(Processor().GetPendingCount(), 0u);
    Processor().RemoveTriggers(0, &chain.m_Trigger);
    Registrar().RemoveListener(ELEMENTREF(-1), "*", &listener.m_Listener, 0);
}

TEST_F(EventDispatchTest, DeletedEventsAreNotOfferedAgain)
{
    // Priority 0 puts the deleter ahead of the later recorder, which has the higher default.
    SRecorder deleter(&m_Log, &m_Hub, "del", 0);
    // Returns the result of the deletion, so a second offer of the same event would add another
    // log line and return false.
    deleter.m_Action = [&](ELEMENTREF event) { return m_Hub.DeleteElement(event); };
    SRecorder later(&m_Log, &m_Hub, "later");
    SRecorder listener(&m_Log, &m_Hub, "listen");
    Processor().AddTriggers(0, &deleter.m_Trigger);
    Processor().AddTriggers(0, &later.m_Trigger);
    Registrar().AddListener(ELEMENTREF(-1), "*", &listener.m_Listener, 0);

    // Queued twice: offered once, deleted once.
    const ELEMENTREF twice = MakeEvent("twice");
    m_Presentation->QueueEvent(twice);
    m_Presentation->QueueEvent(twice);
    // ELEMENTREF(-1) passes no event of its own, so the call works through the queue alone.
    m_Presentation->ProcessEvent(nullptr, ELEMENTREF(-1), 2);
    // The first offer deletes the event. After that the later trigger, the second queue entry and
    // the listener are all skipped.
    EXPECT_EQ(m_Log, (TLog{"del:twice"}));
    EXPECT_EQ(m_Hub.GetElementCount(), m_Baseline);
    Processor().RemoveTriggers(0, &deleter.m_Trigger);

    // Without the deleter an auto-deleting event queued twice reaches the
    // listeners twice and is deleted once.
    m_Log.clear();
    const ELEMENTREF again = MakeEvent("again");
    m_Presentation->QueueEvent(again);
    m_Presentation->QueueEvent(again);
    m_Presentation->ProcessEvent(nullptr, ELEMENTREF(-1), 2);
    // Both entries pass kind 0 and then the listener, so the deletion has to wait until the phases
    // are over; freeing the event after its first entry would lose the second.
    EXPECT_EQ(m_Log, (TLog{"later:again", "later:again", "listen:again", "listen:again"}));
    EXPECT_EQ(m_Hub.GetElementCount(), m_Baseline);
    Processor().RemoveTriggers(0, &later.m_Trigger);
    Registrar().RemoveListener(ELEMENTREF(-1), "*", &listener.m_Listener, 0);
}

TEST_F(EventDispatchTest, ListenersByTargetAndName)
{
    const uint32_t nodeKey = SAttributeMapId("node");
    const ELEMENTREF target = m_Hub.CreateElement(&nodeKey, -1)->GetId();
    SRecorder exact(&m_Log, &m_Hub, "exact");
    SRecorder anyName(&m_Log, &m_Hub, "anyname");
    SRecorder other(&m_Log, &m_Hub, "other");
    // Three listeners on one target: the matching name, any name, and a name that must stay silent
    // for "press".
    Registrar().AddListener(target, "press", &exact.m_Listener, 0);
    Registrar().AddListener(target, "*", &anyName.m_Listener, 0);
    Registrar().AddListener(target, "release", &other.m_Listener, 0);

    // Bubbly or not, the same listeners.
    for (const bool bubbly : {false, true})
    {
        m_Log.clear();
        const ELEMENTREF event = MakeEvent("press", target);
        const BOOLEAN flag = bubbly ? 1 : 0;
        // The flag is set on the event itself before processing, and the expected log is the same
        // for both values.
        m_Hub.GetElement(event)->SetBool(Key("isbubbly"), &flag);
        m_Presentation->ProcessEvent(nullptr, event, CEventProcessor::MODE_IMMEDIATE);
        EXPECT_EQ(m_Log, (TLog{"exact:press", "anyname:press"})) << bubbly;
    }

    // A non-event reaching the dispatch (through an eventref) reaches nobody.
    m_Log.clear();
    const uint32_t eventRefKey = SAttributeMapId("eventref");
    CElement* eventRef = m_Hub.CreateElement(&eventRefKey, -1);
    // Wraps the plain node in an eventref, which brings an element that is not an event as far as
    // the dispatch.
    eventRef->SetElementRefArray(Key("referenceeventarray"), &target, 1);
    m_Presentation->ProcessEvent(nullptr, eventRef->GetId(), CEventProcessor::MODE_IMMEDIATE);
    EXPECT_TRUE(m_Log.empty());
    // Being listed in the eventref does not hand the node to the processor, so it must outlive the
    // call.
    EXPECT_TRUE(Alive(target));

    // Each listener is removed with the target and name it was added under, while the target still
    // exists.
    Registrar().RemoveListener(target, "press", &exact.m_Listener, 0);
    Registrar().RemoveListener(target, "*", &anyName.m_Listener, 0);
    Registrar().RemoveListener(target, "release", &other.m_Listener, 0);
    m_Hub.DeleteElement(target);
}
