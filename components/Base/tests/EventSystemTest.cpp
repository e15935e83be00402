/*
 * Drives CEventSystem, its channels and the CSendEvent handles from a fixture that installs a
 * fresh system for each test. A handle turns names into shared channels and handlers subscribe to
 * them; a send calls the handlers at once, while a post waits for DispatchQueued. Handlers record
 * their calls in the fixture's m_log, so a test can compare who was called and in which order.
 * Channels live by use count: handles, subscriptions, a running dispatch and deferred release
 * lists each hold a use, and the lifetime tests count these out.
 */
#include "Base/EventSystem.h"
#include "Base/Debug.h"
#include "Base/Key.h"

#include "TestSupport/Diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Named, not anonymous: the fixture's tests derive from it in unity builds.
namespace event_test
{
struct SEventCall
{
    std::string handler;
    uint32_t key;
    // Compared but not dereferenced: some tests pass plain numbers cast to a pointer.
    void* data;
};
} // namespace event_test

namespace
{
using event_test::SEventCall;

// Logs every call into a log shared by the handlers of one test, so that the
// order across handlers shows.
class CRecordingHandler : public NEvent::CEventHandler
{
public:
    CRecordingHandler(std::vector<SEventCall>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void HandleEvent(CEventChannel* channel, void* data) override
    {
        // Logged before the callback runs, so a send made from inside the callback shows after the
        // handler that made it.
        m_log.push_back({m_name, channel->GetKey(), data});
        if (onEvent)
            onEvent(channel, data);
    }
    std::function<void(CEventChannel*, void*)> onEvent;

private:
    std::vector<SEventCall>& m_log;
    std::string m_name;
};

// Every name is followed by a space, the last one too, so two calls of h give "h h ".
std::string CallNames(const std::vector<SEventCall>& log)
{
    std::string names;
    for (const SEventCall& call : log)
        names += call.handler + " ";
    return names;
}

// Expects lower case because handles lower their names before making keys.
uint32_t EventKey(const char* lowerName) { return MakeKeyFromString(lowerName); }
} // namespace

namespace event_test
{
class EventSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_system = std::make_unique<CEventSystem>();
        // Handles are built without being given a system, so they can reach this one only through
        // the static instance.
        CEventSystem::SetInstance(m_system.get());
    }
    void TearDown() override { m_system.reset(); }

    // Looks a channel up without adding a use, so tests can read use counts through it
    // undisturbed. The pointer may dangle once the last holder lets go. The result is null if no
    // such channel exists.
    CEventChannel* Channel(const char* name) const
    {
        return m_system->FindChannel(CEventChannel::MakeKey(name));
    }
    bool Reported(const std::string& text) const { return m_diagnostics.Contains(text); }

    NTest::CDiagnostics m_diagnostics; // workers report a full queue
    std::unique_ptr<CEventSystem> m_system;
    std::vector<SEventCall> m_log;
};
} // namespace event_test
using event_test::EventSystemTest;

TEST_F(EventSystemTest, ParseLowerCasesAndEndsANameAtEveryBlank)
{
    CSendEvent mixed;
    mixed.Parse("Pause_Game  B");
    ASSERT_NE(mixed.GetChannels(), nullptr);
    std::vector<uint32_t> keys;
    for (const CEventChannel* channel : *mixed.GetChannels())
        keys.push_back(channel->GetKey());
    // The first blank ends "pause_game", the second ends an empty name, and the end of the text
    // ends "b", which makes three keys.
    const std::vector<uint32_t> expected = {EventKey("pause_game"), EventKey(""), EventKey("b")};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(CSendEvent::KeysOfNames("Pause_Game  B"), expected);

    char text[64];
    std::snprintf(text, sizeof text, "%08x %08x %08x ", expected[0], expected[1], expected[2]);
    EXPECT_EQ(mixed.ToString(), text);

    CSendEvent lower;
    lower.Parse("pause_game");
    // Channels are shared by key, so two handles with the same name hold the same pointer.
    EXPECT_EQ(lower.GetChannels()->front(), mixed.GetChannels()->front());

    CRecordingHandler handler(m_log, "h");
    lower.Subscribe(&handler);
    CSendEvent::SendMsg("PAUSE_GAME", "", nullptr);
    EXPECT_EQ(CallNames(m_log), "h ");

    // The empty text empties the handle and lets go of channels nobody else holds.
    mixed.Parse("");
    EXPECT_TRUE(mixed.IsEmpty());
    EXPECT_EQ(mixed.GetChannels(), nullptr);
    // Only mixed held "b", whereas "pause_game" is still held by lower and by the handler's
    // subscription.
    EXPECT_EQ(Channel("b"), nullptr);
    EXPECT_NE(Channel("pause_game"), nullptr);
}

// Each case parses one name through two handles and reads the label the channel ends up with. When
// recording, an empty label is accepted and changes nothing. Otherwise the label must equal the
// channel's, or the channel must still read "N/A" and then takes it.
TEST_F(EventSystemTest, ALabelledChannelRefusesHandlesWithAnotherLabel)
{
    struct SLookup
    {
        const char* label;
        bool record;
    };
    struct SCase
    {
        SLookup first;
        SLookup second;
        bool secondGetsChannel;
        const char* nameAfter;
    };
    const SCase cases[] = {
        {{"", true}, {"", false}, true, ""},    // "N/A" takes the empty label
        {{"", true}, {"", true}, true, "N/A"},  // recording without a label changes nothing
        {{"x", true}, {"x", false}, true, "x"}, // same label
        {{"x", true}, {"", true}, true, "x"},   // recording without a label changes nothing
        {{"x", true}, {"y", true}, false, "x"}, // claimed by another label
        {{"x", true}, {"", false}, false, "x"}, // a plain send to a labelled channel is lost
        {{"", true}, {"y", false}, true, "y"},  // "N/A" takes the first real label
        {{"", false}, {"y", true}, false, ""},  // the empty label is a label too
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.first.label) + (c.first.record ? "+" : "-") + " then " + c.second.label +
                     (c.second.record ? "+" : "-"));
        // Both handles die at the end of each pass and take the channel with them, so no label
        // carries over into the next case.
        CSendEvent first;
        first.Parse("labelled", c.first.label, c.first.record);
        CSendEvent second;
        second.Parse("labelled", c.second.label, c.second.record);
        EXPECT_EQ(!second.IsEmpty(), c.secondGetsChannel);
        ASSERT_EQ(first.GetChannels()->size(), 1u);
        // Read through the first handle, because a refused second handle has no channel list.
        EXPECT_EQ(first.GetChannels()->front()->GetNameId().GetText(), c.nameAfter);
    }
    // The refused name is left out, the others stay.
    CSendEvent owner;
    owner.Parse("mine", "x", true);
    CSendEvent other;
    other.Parse("before mine after", "y", true);
    EXPECT_EQ(other.GetChannels()->size(), 2u);
    EXPECT_FALSE(other.Contains(owner.GetChannels()->front()));
}

TEST_F(EventSystemTest, SendDeliversInSubscriptionOrderWithThePointerWhole)
{
    CRecordingHandler a(m_log, "a");
    CRecordingHandler b(m_log, "b");
    CSendEvent both;
    both.Parse("first second");
    both.Subscribe(&a);
    both.Subscribe(&b);

    // Every bit of a pointer-sized value reaches the handler.
    void* data = reinterpret_cast<void*>(~uintptr_t(0) - 0xf0);
    // Channels are served in the order of their names and handlers in the order they subscribed:
    // "first" calls a and b, then "second" calls a and b. Log entries 0 and 2 therefore start the
    // two channels.
    both.Send(data);
    EXPECT_EQ(CallNames(m_log), "a b a b ");
    for (const SEventCall& call : m_log)
        EXPECT_EQ(call.data, data);
    EXPECT_EQ(m_log[0].key, EventKey("first"));
    EXPECT_EQ(m_log[2].key, EventKey("second"));

    // Subscribing again moves the handler to the end; it is never listed twice.
    m_log.clear();
    both.Resubscribe(&a, "first second");
    both.Send(nullptr);
    EXPECT_EQ(CallNames(m_log), "b a b a ");
    EXPECT_EQ(Channel("first")->GetHandlerCount(), 2u);

    CSendEvent first;
    first.Parse("FIRST");
    EXPECT_TRUE(first.Contains(both.GetChannels()->front()));
    EXPECT_FALSE(first.Contains(both.GetChannels()->back()));

    // An unsubscribed handler keeps its other subscriptions.
    CSendEvent second;
    second.Parse("second");
    // Another handle on the same channel can end the subscription. "first" still calls b then a,
    // "second" only a, which gives "b a a ".
    second.Unsubscribe(&b);
    m_log.clear();
    both.Send(nullptr);
    EXPECT_EQ(CallNames(m_log), "b a a ");
}

TEST_F(EventSystemTest, ANameTwiceInOneHandleIsSubscribedOnce)
{
    CRecordingHandler handler(m_log, "h");
    CSendEvent twice;
    twice.Parse("dup DUP");
    // Both names lower to the same key, so the second one meets a handler that is already listed;
    // it is reported and not added.
    twice.Subscribe(&handler);
    EXPECT_TRUE(Reported("BAD!!! something fishy in event::Subscribe\n"));
    EXPECT_EQ(handler.GetSubscribedChannels().size(), 1u);
    EXPECT_EQ(Channel("dup")->GetHandlerCount(), 1u);
}

TEST_F(EventSystemTest, AHandlerRemovedDuringDispatchIsNotCalledAgain)
{
    CSendEvent event;
    event.Parse("tick");
    CRecordingHandler self(m_log, "self");
    // Held by pointer so that another handler's callback can destroy it. Its destruction also ends
    // its subscription, or the dispatch would reach a dead object.
    auto victim = std::make_unique<CRecordingHandler>(m_log, "victim");
    CRecordingHandler last(m_log, "last");
    for (NEvent::CEventHandler* handler :
         {static_cast<NEvent::CEventHandler*>(&self), static_cast<NEvent::CEventHandler*>(victim.get()),
          static_cast<NEvent::CEventHandler*>(&last)})
        event.Subscribe(handler);

    size_t entriesDuringDispatch = 0;
    self.onEvent = [&](CEventChannel*, void*) {
        event.Unsubscribe(&self);
        victim.reset(); // a later handler dies before its turn
    };
    last.onEvent = [&](CEventChannel* channel, void*) { entriesDuringDispatch = channel->GetHandlerCount(); };

    event.Send(nullptr);
    EXPECT_EQ(CallNames(m_log), "self last ");
    EXPECT_EQ(entriesDuringDispatch, 3u); // only nulled while the channel dispatches
    // The two nulled entries are swept out once the dispatch is over: 3 - 2 = 1.
    EXPECT_EQ(Channel("tick")->GetHandlerCount(), 1u);

    m_log.clear();
    event.Send(nullptr);
    EXPECT_EQ(CallNames(m_log), "last ");
}

TEST_F(EventSystemTest, AHandlerSubscribedDuringDispatchWaitsForTheNext)
{
    CSendEvent event;
    event.Parse("tick");
    CRecordingHandler first(m_log, "first");
    CRecordingHandler late(m_log, "late");
    event.Subscribe(&first);
    first.onEvent = [&](CEventChannel*, void*) {
        // The callback runs again on the second send, where late is already subscribed and must
        // not be added twice.
        if (late.GetSubscribedChannels().empty())
            event.Subscribe(&late);
    };

    event.Send(nullptr);
    EXPECT_EQ(CallNames(m_log), "first ");
    m_log.clear();
    event.Send(nullptr);
    EXPECT_EQ(CallNames(m_log), "first late ");
}

TEST_F(EventSystemTest, ASendOnTheChannelBeingDispatchedIsDropped)
{
    CSendEvent loop;
    loop.Parse("loop");
    CSendEvent other;
    other.Parse("other");
    CRecordingHandler looper(m_log, "looper");
    CRecordingHandler listener(m_log, "listener");
    loop.Subscribe(&looper);
    other.Subscribe(&listener);
    looper.onEvent = [&](CEventChannel*, void*) {
        loop.Send(nullptr);
        CSendEvent::SendMsg("LOOP", "", nullptr);
        other.Send(nullptr); // another channel may be sent from inside
    };

    loop.Send(nullptr);
    EXPECT_EQ(CallNames(m_log), "looper listener ");
    char message[128];
    std::snprintf(message, sizeof message,
                  "AAAAAAAAAAAAAARGGGGHH... INFINITE LOOPS ARE NOT ALLOWED... (%08x)\n", EventKey("loop"));
    // The nested send through the handle and the one by name are each dropped with a report, so
    // the message appears twice while looper is logged once.
    EXPECT_EQ(m_diagnostics.Count(message), 2);
    EXPECT_FALSE(Channel("loop")->IsDispatching());
}

TEST_F(EventSystemTest, AChannelLivesWhileAnyHandleOrSubscriptionHoldsIt)
{
    {
        CSendEvent handle;
        handle.Parse("short");
        CSendEvent copy(handle);
        CSendEvent assigned;
        assigned.Parse("elsewhere");
        assigned = copy;
        EXPECT_EQ(Channel("elsewhere"), nullptr);
        // One use each for handle, copy and assigned. The assignment also released "elsewhere",
        // which had no other holder.
        EXPECT_EQ(Channel("short")->GetUseCount(), 3u);
    }
    EXPECT_EQ(Channel("short"), nullptr);
    EXPECT_EQ(m_system->GetChannelCount(), 0u);

    // A later lookup creates a fresh channel.
    CEventChannel* fresh = m_system->GetChannel("short", "", false);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetUseCount(), 1u);
    CEventChannel::Release(fresh);
    EXPECT_EQ(m_system->GetChannelCount(), 0u);

    // A subscription alone keeps it too.
    CRecordingHandler handler(m_log, "h");
    {
        CSendEvent handle;
        handle.Parse("kept");
        handle.Subscribe(&handler);
    }
    // The handle is gone, so the message reaches the handler only if its subscription kept the
    // channel.
    CSendEvent::SendMsg("kept", "", nullptr);
    EXPECT_EQ(CallNames(m_log), "h ");
}

TEST_F(EventSystemTest, AChannelDroppedByItsOwnHandlerSurvivesTheDispatch)
{
    auto handle = std::make_unique<CSendEvent>();
    handle->Parse("lonely");
    CRecordingHandler handler(m_log, "h");
    handle->Subscribe(&handler);
    CRecordingHandler after(m_log, "after");
    handle->Subscribe(&after);
    handler.onEvent = [&](CEventChannel* channel, void*) {
        handle->Unsubscribe(&handler);
        handle->Unsubscribe(&after);
        handle.reset();
        // Four uses existed as the dispatch began: the handle, two subscriptions and the dispatch
        // itself. The callback gave up three.
        EXPECT_EQ(channel->GetUseCount(), 1u); // only the dispatch holds it now
    };
    // Dispatched on the channel directly, so that no method of the handle is running when the
    // callback destroys it.
    CEventChannel::Dispatch(Channel("lonely"), nullptr);
    EXPECT_EQ(CallNames(m_log), "h ");
    EXPECT_EQ(Channel("lonely"), nullptr);
}

TEST_F(EventSystemTest, ADeferredHandleKeepsItsChannelsUntilTheEndOfTheFrame)
{
    {
        CSendEvent handle(CSendEvent::RELEASE_DEFERRED);
        handle.Parse("deferred");
    }
    ASSERT_NE(Channel("deferred"), nullptr);
    EXPECT_EQ(Channel("deferred")->GetUseCount(), 1u);
    m_system->DispatchQueued();
    EXPECT_EQ(Channel("deferred"), nullptr);

    // The owner of a deferred handle may die inside the handle's own send.
    auto sender = std::make_unique<CSendEvent>(CSendEvent::RELEASE_DEFERRED);
    sender->Parse("a b");
    CRecordingHandler onA(m_log, "onA");
    CRecordingHandler onB(m_log, "onB");
    CSendEvent a;
    a.Parse("a");
    a.Subscribe(&onA);
    CSendEvent b;
    b.Parse("b");
    b.Subscribe(&onB);
    onA.onEvent = [&](CEventChannel*, void*) { sender.reset(); };
    sender->Send(nullptr);
    // onB is still called although the handle died during the call to onA: its channels passed to
    // the deferred list instead of being released.
    EXPECT_EQ(CallNames(m_log), "onA onB ");
    // The uses are the deferred list, the handle a and onA's subscription. DispatchQueued drops
    // the first, leaving 2.
    EXPECT_EQ(Channel("a")->GetUseCount(), 3u);
    m_system->DispatchQueued();
    EXPECT_EQ(Channel("a")->GetUseCount(), 2u);
}

TEST_F(EventSystemTest, ListsDeferredDuringThePassWaitForTheNextFrame)
{
    auto late = std::make_unique<CSendEvent>(CSendEvent::RELEASE_DEFERRED);
    late->Parse("late");
    CSendEvent trigger;
    trigger.Parse("trigger");
    CRecordingHandler handler(m_log, "h");
    trigger.Subscribe(&handler);
    handler.onEvent = [&](CEventChannel*, void*) { late.reset(); };

    // Posted rather than sent, so that the callback defers its list while DispatchQueued is
    // already running.
    ASSERT_TRUE(trigger.Post(nullptr));
    m_system->DispatchQueued();
    EXPECT_EQ(CallNames(m_log), "h ");
    EXPECT_NE(Channel("late"), nullptr);
    m_system->DispatchQueued();
    EXPECT_EQ(Channel("late"), nullptr);
}

TEST_F(EventSystemTest, MoreDeferredListsThanTheRingHoldsAreAllReleased)
{
    const uint32_t count = CEventSystem::kRingCapacity + 500;
    {
        std::vector<CSendEvent> handles(count, CSendEvent(CSendEvent::RELEASE_DEFERRED));
        for (CSendEvent& handle : handles)
            handle.Parse("crowded");
    }
    ASSERT_NE(Channel("crowded"), nullptr);
    // Each handle left one use behind, and the 500 beyond the ring's capacity must not be released
    // early either.
    EXPECT_EQ(Channel("crowded")->GetUseCount(), count);
    m_system->DispatchQueued();
    EXPECT_EQ(Channel("crowded"), nullptr);

    // The ring is usable again afterwards.
    {
        CSendEvent handle(CSendEvent::RELEASE_DEFERRED);
        handle.Parse("again");
    }
    m_system->DispatchQueued();
    EXPECT_EQ(m_system->GetChannelCount(), 0u);
}

TEST_F(EventSystemTest, PostedEventsArriveAtTheEndOfTheFrameInOrder)
{
    CSendEvent pause;
    pause.Parse("pause_game");
    CSendEvent resume;
    resume.Parse("resume_game");
    CRecordingHandler handler(m_log, "h");
    pause.Subscribe(&handler);
    resume.Subscribe(&handler);

    int first = 0;
    int second = 0;
    EXPECT_TRUE(pause.Post(&first));
    EXPECT_TRUE(CSendEvent::PostMsg("Resume_Game", &second));
    // A post is accepted without a listener. It counts as the third pending event but adds nothing
    // to the log, and its channel is gone after the pass.
    EXPECT_TRUE(CSendEvent::PostMsg("nobody_listens", nullptr));
    EXPECT_FALSE(CSendEvent().Post(nullptr));
    EXPECT_FALSE(CSendEvent::PostMsg("", nullptr));
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(m_system->GetPendingPostCount(), 3u);

    m_system->DispatchQueued();
    ASSERT_EQ(m_log.size(), 2u);
    EXPECT_EQ(m_log[0].key, EventKey("pause_game"));
    EXPECT_EQ(m_log[0].data, &first);
    EXPECT_EQ(m_log[1].key, EventKey("resume_game"));
    EXPECT_EQ(m_log[1].data, &second);
    EXPECT_EQ(Channel("nobody_listens"), nullptr);
    EXPECT_EQ(m_system->GetPendingPostCount(), 0u);

    // A handler that posts again is called once per frame.
    m_log.clear();
    handler.onEvent = [&](CEventChannel*, void*) { pause.Post(nullptr); };
    pause.Post(nullptr);
    m_system->DispatchQueued();
    // The first pass delivers one event and the repost waits for this one, so two passes log two
    // calls. If reposts were served in the same pass, it would never end.
    m_system->DispatchQueued();
    EXPECT_EQ(m_log.size(), 2u);
}

TEST_F(EventSystemTest, AFullPostQueueRefusesWithAMessage)
{
    CSendEvent event;
    event.Parse("flood");
    CRecordingHandler handler(m_log, "h");
    event.Subscribe(&handler);
    // The queue takes one event fewer than its capacity: with a capacity of 8, i would run from 0
    // to 6 and the eighth post would be refused.
    for (uint32_t i = 0; i + 1 < CEventSystem::kRingCapacity; ++i)
        ASSERT_TRUE(event.Post(nullptr));
    EXPECT_FALSE(event.Post(nullptr));
    char message[96];
    std::snprintf(message, sizeof message,
                  "CEventSystem: the posted-event queue is full, event %08x dropped\n", EventKey("flood"));
    EXPECT_TRUE(Reported(message));
    m_system->DispatchQueued();
    EXPECT_EQ(m_log.size(), CEventSystem::kRingCapacity - 1);
    EXPECT_TRUE(event.Post(nullptr));
}

TEST_F(EventSystemTest, WorkerThreadsPostToTheMainThread)
{
    constexpr uintptr_t kThreads = 4;
    constexpr uintptr_t kPostsPerThread = 1500; // more than the queue holds at once
    CSendEvent fromHandle;
    fromHandle.Parse("worker.handle");
    CSendEvent byName;
    byName.Parse("worker.name");
    CRecordingHandler handler(m_log, "h");
    fromHandle.Subscribe(&handler);
    byName.Subscribe(&handler);

    std::vector<std::thread> workers;
    for (uintptr_t t = 0; t < kThreads; ++t)
    {
        workers.emplace_back([&fromHandle, t] {
            for (uintptr_t i = 0; i < kPostsPerThread; ++i)
            {
                // Packs worker and index into one value. Worker 2 at index 3 sends 2 * 1500 + 3 +
                // 1 = 3004; the check takes off 1, then 3003 / 1500 gives 2 and the remainder 3.
                // The added 1 keeps the first value from being null.
                void* data = reinterpret_cast<void*>(t * kPostsPerThread + i + 1);
                const bool posted = t % 2 ? CSendEvent::PostMsg("Worker.Name", data) : fromHandle.Post(data);
                if (!posted)
                {
                    // At index 0 this wraps around, which is well defined for an unsigned type,
                    // and the loop's increment brings it back to 0.
                    --i; // the main thread has not drained yet
                    std::this_thread::yield();
                }
            }
        });
    }
    // Must drain before joining: workers retry refused posts until there is room, so a join here
    // first would wait forever. Handlers run inside DispatchQueued, so only this thread touches
    // m_log.
    while (m_log.size() < kThreads * kPostsPerThread)
        m_system->DispatchQueued();
    for (std::thread& worker : workers)
        worker.join();
    // One more pass lets a surplus event show up in the count of 6000.
    m_system->DispatchQueued();

    ASSERT_EQ(m_log.size(), kThreads * kPostsPerThread);
    std::vector<uintptr_t> next(kThreads, 0); // each worker's events in its own order
    for (const SEventCall& call : m_log)
    {
        const uintptr_t value = reinterpret_cast<uintptr_t>(call.data) - 1;
        const uintptr_t t = value / kPostsPerThread;
        ASSERT_LT(t, kThreads);
        // Each value must be exactly the next one of its worker, so a lost, repeated or swapped
        // event shows.
        EXPECT_EQ(value % kPostsPerThread, next[t]++);
        EXPECT_EQ(call.key, EventKey(t % 2 ? "worker.name" : "worker.handle"));
    }
}

TEST_F(EventSystemTest, HandlesAndHandlersMayOutliveTheEventSystem)
{
    CRecordingHandler handler(m_log, "h");
    CSendEvent handle;
    handle.Parse("survivor");
    handle.Subscribe(&handler);
    CSendEvent deferred(CSendEvent::RELEASE_DEFERRED);
    deferred.Parse("survivor other");

    // Destroying the system also clears the static instance, which the next line relies on.
    m_system.reset();
    EXPECT_EQ(CEventSystem::GetInstance(), nullptr);
    handle.Send(nullptr); // the channels stay valid
    EXPECT_EQ(CallNames(m_log), "h ");
    deferred.Parse(""); // and are released without the system

    // A new system starts with its own channels.
    m_system = std::make_unique<CEventSystem>();
    CEventSystem::SetInstance(m_system.get());
    CSendEvent fresh;
    fresh.Parse("survivor");
    // The old channel is still held by handle and handler, so its address cannot have been reused
    // and the comparison is meaningful.
    EXPECT_NE(fresh.GetChannels()->front(), handle.GetChannels()->front());
}
