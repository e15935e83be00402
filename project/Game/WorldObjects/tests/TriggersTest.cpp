/*
 * Drives trigger objects without a running level: property containers are filled with settings,
 * triggers are built from them, and named events or time steps are pushed in. The results are read
 * from the triggers' getters or from a CTriggerLog, which has to subscribe before the events it
 * should hear are sent. Events travel through the CEventSystem that each fixture installs in SetUp
 * and takes away in TearDown, so logs and triggers are locals of the test bodies and are gone by
 * then. HUD tests also install a CVireoGui, and the button tests feed an action map, first by
 * setting its states directly and later through a simulated keyboard and a player.
 */
#include "Base/ConvertToHashedKeys.h"
#include "Base/EventChannel.h"
#include "Base/EventHandler.h"
#include "Base/EventSystem.h"
#include "Base/Matrix.h"
#include "Base/PropertyContainer.h"
#include "Base/SendEvent.h"
#include "Game/Gui/VireoGui.h"
#include "Game/Player/Player.h"
#include "Game/Steering/SteeringUtil.h"
#include "Game/World/EventRouter.h"
#include "Game/World/GameObjectFactory.h"
#include "Game/World/WorldEventData.h"
#include "Game/WorldObjects/Triggers/ButtonTrigger.h"
#include "Game/WorldObjects/Triggers/CountTrigger.h"
#include "Game/WorldObjects/Triggers/CreationTrigger.h"
#include "Game/WorldObjects/Triggers/DistanceTrigger.h"
#include "Game/WorldObjects/Triggers/EventTrigger.h"
#include "Game/WorldObjects/Triggers/TimeTrigger.h"
#include "GameSystem/Input/InputActionMap.h"
#include "GameSystem/Saves/SaveContainer.h"
#include "SampleData.h"
#include "TestSupport/Diagnostics.h"

#include "InputTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace triggers_test
{
// Records, in order, which of its names were sent, and any text payload.
class CTriggerLog final : public NEvent::CEventHandler
{
public:
    // Each handle is created in its place in the map and then parsed and subscribed there, so a
    // subscribed handle is not copied or moved afterwards. A name given twice would parse and
    // subscribe the same handle again.
    explicit CTriggerLog(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
        {
            CSendEvent& handle = handles[name];
            handle.Parse(name.c_str());
            handle.Subscribe(this);
        }
    }
    void HandleEvent(CEventChannel* channel, void* data) override
    {
        // The event arrives as a channel, not a name, so the handles are searched for the one that
        // contains it. The loop does not stop at the first match: a channel held by two names is
        // recorded under both.
        for (const auto& [name, handle] : handles)
            if (handle.Contains(channel))
            {
                heard.push_back(name);
                // The lookup gives null when the payload is not tagged as text, so texts can be
                // shorter than heard and the two lists do not line up by index.
                if (const std::string* text = GetWorldEventData<std::string>(data))
                    texts.push_back(*text);
            }
    }
    size_t Count(const std::string& name) const
    {
        return size_t(std::count(heard.begin(), heard.end(), name));
    }
    std::map<std::string, CSendEvent> handles;
    std::vector<std::string> heard;
    std::vector<std::string> texts;
};

uint32_t TriggerKey(const char* name) { return CPropertyContainer::MakeKey(name); }
// The label is empty here because these events carry either no payload or one wrapped as world
// event data. Position events need their own label and go through SendPosition.
void Send(const char* name, void* data = nullptr) { CSendEvent::SendMsg(name, "", data); }
// Position events are declared with the matrix label.
void SendPosition(void* data) { CSendEvent::SendMsg("probe", "CMatrix4f*", data); }

// Follows a fixed order: the trigger gets its self pointer first and reads its properties second,
// so it can already refer to itself while SetProperties sets it up. PostLoad is not called here;
// tests that need it call it themselves.
template <class T> std::shared_ptr<T> MakeTrigger(const CPropertyContainer& node)
{
    auto trigger = std::make_shared<T>();
    trigger->SetSelfPointer(trigger);
    trigger->SetProperties(node);
    return trigger;
}

// The translation sits in the fourth row of the matrix, so x, y and z go to m[3][0], m[3][1] and
// m[3][2].
CMatrix4f At(float x, float y, float z)
{
    CMatrix4f matrix;
    matrix.m[3][0] = x;
    matrix.m[3][1] = y;
    matrix.m[3][2] = z;
    return matrix;
}
// A button trigger reading a map the test drives.
class CTestButtonTrigger final : public CButtonTrigger
{
public:
    // Replaces the lookup of the action map. The pointer starts as null, which lets a test run the
    // trigger before any map exists and supply one later.
    Input::CInputActionMap* GetActionMap() const override { return map; }
    Input::CInputActionMap* map = nullptr;
};
} // namespace triggers_test
using namespace triggers_test;

class TriggersTest : public testing::Test
{
protected:
    void SetUp() override { CEventSystem::SetInstance(&events); }
    // The instance pointer is cleared here because events is a member and is destroyed with the
    // fixture, right after this call.
    void TearDown() override { CEventSystem::SetInstance(nullptr); }
    CEventSystem events;
};

TEST_F(TriggersTest, DistanceIsKeptAsAHalfAndIgnoredAxesTakeTheTriggersValue)
{
    CTriggerLog log({"in", "out"});
    CPropertyContainer node;
    node.SetInt(TriggerKey("enabled"), 1);
    // A half float has steps of 1/32 between 32 and 64. 33.3 * 32 = 1065.6 rounds to 1066, and
    // 1066 / 32 = 33.3125, which is the value expected below.
    node.SetFloat(CDistanceTrigger::kDistanceKey, 33.3f);
    auto kept = MakeTrigger<CDistanceTrigger>(node);
    EXPECT_FLOAT_EQ(kept->GetDistance(), 33.3125f);

    // The node is reused for a second trigger. The first was built before the position event was
    // set, so it does not listen to "probe" and cannot add to the log.
    node.SetFloat(CDistanceTrigger::kDistanceKey, 10.0f);
    node.SetInt(CDistanceTrigger::kIgnoreYKey, 1);
    node.SetString(CDistanceTrigger::kPositionEventKey, "probe");
    node.SetString(CDistanceTrigger::kEnteredKey, "in");
    node.SetString(CDistanceTrigger::kLeftKey, "out");
    auto trigger = MakeTrigger<CDistanceTrigger>(node);
    // Event mode: a tagged matrix is tested, anything else is ignored.
    CMatrix4f below = At(9.9f, -100.0f, 0.0f);
    // A bare matrix without the world event wrapper. It lies at the origin, well inside the
    // distance of 10, so a trigger that read it anyway would send "in" and fail the check below.
    CMatrix4f raw = At(0.0f, 0.0f, 0.0f);
    SendPosition(&raw);
    SendPosition(nullptr);
    EXPECT_TRUE(log.heard.empty());
    // At x = 9.9 the position is just inside 10. The y of -100 would put it far outside, so "in"
    // is heard only if y is really left out of the distance.
    SWorldEventData data = MakeWorldEventData(below);
    SendPosition(&data);
    EXPECT_EQ(log.heard, std::vector<std::string>{"in"});
    // Leaving never sends in event mode.
    CMatrix4f far = At(50.0f, 0.0f, 0.0f);
    // x = 50 is outside, yet "out" is expected to stay silent although the node names it. Coming
    // back to 9.9 then gives the second "in".
    data = MakeWorldEventData(far);
    SendPosition(&data);
    data = MakeWorldEventData(below);
    SendPosition(&data);
    EXPECT_EQ(log.heard, (std::vector<std::string>{"in", "in"}));
}

TEST_F(TriggersTest, OnceDisablesOnlyWhenTheHandleHasEvents)
{
    CTriggerLog log({"in"});
    // Both passes use the once flag. Without an entered event there is nothing to send, so the
    // trigger must stay enabled; with one, it sends and then switches itself off.
    for (const bool withEvent : {false, true})
    {
        CPropertyContainer node;
        node.SetInt(TriggerKey("enabled"), 1);
        node.SetInt(CDistanceTrigger::kOnceKey, 1);
        node.SetFloat(CDistanceTrigger::kDistanceKey, 5.0f);
        if (withEvent)
            node.SetString(CDistanceTrigger::kEnteredKey, "in");
        auto trigger = MakeTrigger<CDistanceTrigger>(node);
        // Tests a position directly, with no position event in the node. The point is 1 away
        // against a distance of 5, so both passes end up inside.
        trigger->TestPosition(CVector3f(1.0f, 0.0f, 0.0f));
        const uint8_t flags = trigger->GetTriggerFlags();
        // The enabled flag is the opposite of withEvent, while the inside flag is set in both
        // passes: entering is noted whether or not an event goes out.
        EXPECT_EQ((flags & CDistanceTrigger::kEnabled) != 0, !withEvent);
        EXPECT_TRUE(flags & CDistanceTrigger::kInside);
    }
    EXPECT_EQ(log.Count("in"), 1u);
}

TEST_F(TriggersTest, CounterLoopsWrapsAndIgnoresCountsWhileDisabled)
{
    CTriggerLog log({"full", "empty", "zero"});
    for (const bool loop : {true, false})
    {
        // The log outlives both passes, so it is emptied before the next counter is built.
        // Clearing before the build also means a "zero" sent during creation would show up.
        log.heard.clear();
        CPropertyContainer node;
        node.SetInt(TriggerKey("enabled"), 1);
        node.SetInt(TriggerKey("loop"), loop ? 1 : 0);
        node.SetInt(TriggerKey("max_count"), 3);
        node.SetString(TriggerKey("up_event"), "up");
        node.SetString(TriggerKey("down_event"), "down");
        node.SetString(TriggerKey("max_event"), "full");
        node.SetString(TriggerKey("disable_event"), "off");
        // A child component fires its event when the count arrives at its number, here 0. The
        // counter already starts at 0, but the expected lists hold no "zero" before "full", so
        // starting there does not count as arriving.
        CPropertyContainer& component = node.CreateChild(TriggerKey("at_zero"));
        component.SetString(TriggerKey("_class"), "SCountComponent");
        component.SetInt(TriggerKey("count"), 0);
        component.SetString(TriggerKey("event"), "zero");
        auto counter = MakeTrigger<CCountTrigger>(node);
        // With loop the count runs 1, 2, 3, 0, 1: "full" at the third event, "zero" at the fourth,
        // and 1 at the end. The wrap takes a step of its own, so a maximum of 3 gives a cycle of
        // four values. Without loop it runs 1, 2, 3, 3, 3, and staying at the maximum does not
        // send "full" again.
        for (int i = 0; i < 5; ++i)
            Send("up");
        if (loop)
        {
            EXPECT_EQ(log.heard, (std::vector<std::string>{"full", "zero"}));
            EXPECT_EQ(counter->GetCount(), 1);
        }
        else
        {
            EXPECT_EQ(log.heard, std::vector<std::string>{"full"});
            EXPECT_EQ(counter->GetCount(), 3);
        }
        // Once disabled, the counter has to ignore "down", so the count stays at 1 or 3 according
        // to the pass.
        Send("off");
        Send("down");
        EXPECT_EQ(counter->GetCount(), loop ? 1 : 3);
        // The counter is destroyed before the event is sent once more. There is nothing to
        // compare; the send must simply not reach the object that is gone. Dropping it here also
        // keeps it from hearing the next pass, which uses the same event names.
        counter.reset();
        Send("up");
    }
}

TEST_F(TriggersTest, CounterBarAndSaveRecord)
{
    // A maximum of 0 must not hand the HUD a non-finite fill.
    CPropertyContainer empty;
    // With no settings the count and the maximum are both 0, and a plain 0 / 0 would not be a
    // number. The bar has to read as empty instead.
    EXPECT_EQ(MakeTrigger<CCountTrigger>(empty)->GetBarValue(), 0.0f);

    CPropertyContainer node;
    // The object and instance ids identify the record in the save container. The restored counter
    // is built from the same node, so it looks up the record the first one wrote.
    node.SetInt(TriggerKey("_object_id"), 5501);
    node.SetInt(TriggerKey("_instance_id"), 1);
    node.SetInt(TriggerKey("enabled"), 1);
    node.SetInt(TriggerKey("max_count"), 4);
    node.SetString(TriggerKey("up_event"), "up");
    auto counter = MakeTrigger<CCountTrigger>(node);
    Send("up");
    EXPECT_FLOAT_EQ(counter->GetBarValue(), 0.25f);
    CSaveContainer container;
    counter->SaveState(container);
    // The first counter goes away before the second is built. A new counter starts at 0, so the
    // count of 1 checked below can come only from the saved record, not from the earlier event.
    counter.reset();
    auto restored = MakeTrigger<CCountTrigger>(node);
    restored->LoadState(container);
    EXPECT_EQ(restored->GetCount(), 1);
}

TEST_F(TriggersTest, OnlyTheFirstShownCounterOwnsTheHudAndGivesItBackWhenGone)
{
    // Declared before the triggers, so it is destroyed after them and they can still give back
    // their HUD slots when they go out of scope.
    CVireoGui bridge;
    CVireoGui::SetInstance(&bridge); // the destructor clears it
    CPropertyContainer node;
    node.SetInt(TriggerKey("enabled"), 1);
    node.SetInt(TriggerKey("visible"), 1);
    node.SetInt(TriggerKey("max_count"), 4);
    node.SetString(TriggerKey("text"), "deer");
    node.SetString(TriggerKey("hide_event"), "hide_count");
    // Visible counters claim the HUD while their properties are read. The first finds it free and
    // becomes the owner; the second finds it taken and leaves the owner as it is.
    auto first = MakeTrigger<CCountTrigger>(node);
    auto second = MakeTrigger<CCountTrigger>(node);
    CVireoGui::IVireoCounter* owner = bridge.GetCounterOwner();
    ASSERT_EQ(owner, static_cast<CVireoGui::IVireoCounter*>(first.get()));
    EXPECT_EQ(owner->GetCounterTarget(), 4);
    EXPECT_EQ(owner->GetCounterName(), "deer");
    // Hiding the second leaves the first's counter up.
    second->SetVisible(false);
    EXPECT_EQ(bridge.GetCounterOwner(), owner);
    // Destroying the owner frees the slot. The second counter was hidden above, so it does not
    // step in and the owner becomes null.
    first.reset();
    EXPECT_EQ(bridge.GetCounterOwner(), nullptr);
    // One show and one hide are queued in all, both from the first counter. The second counter's
    // claim and its hiding must not add any, or the HUD would blink or vanish under the real
    // owner.
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::kMainSlot),
              (std::deque<std::string>{"gui_show_counter_event", "gui_hide_counter_event"}));

    // A reversed countdown shown as a bar fills as it runs.
    CPropertyContainer timed;
    timed.SetInt(TriggerKey("active"), 1);
    timed.SetInt(TriggerKey("visible"), 1);
    timed.SetInt(0xa6c2ceb8u, 1);
    timed.SetInt(TriggerKey("reverse"), 1);
    timed.SetFloat(TriggerKey("time"), 4.0f);
    timed.SetString(TriggerKey("expired_event"), "rang");
    auto timer = MakeTrigger<CTimeTrigger>(timed);
    // PostLoad comes before the first Update, the same order the other timer tests keep.
    timer->PostLoad();
    timer->Update(1.0f);
    ASSERT_EQ(bridge.GetBarOwner(), static_cast<CVireoGui::IVireoBar*>(timer.get()));
    // After 1 of 4 seconds the reversed bar shows the elapsed share, 1 / 4 = 0.25, and not the
    // 0.75 that remains.
    EXPECT_FLOAT_EQ(bridge.GetBarOwner()->GetBarValue(), 0.25f);
    EXPECT_EQ(bridge.GetTimerOwner(), nullptr);
    timer->SetVisible(false);
    EXPECT_EQ(bridge.GetBarOwner(), nullptr);
    // The queue still holds the earlier counter events, so just its last entry is compared.
    EXPECT_EQ(bridge.GetPendingEvents(CVireoGui::kMainSlot).back(), "gui_hide_bar_event");
}

TEST_F(TriggersTest, NumberedEventsStopAtTheFirstGapAndHideComponents)
{
    CPropertyContainer node;
    node.SetInt(TriggerKey("enabled"), 1);
    node.SetString(TriggerKey("send_event0"), "a");
    node.SetString(TriggerKey("send_event1"), "b");
    node.SetString(TriggerKey("send_event2"), "c");
    node.SetString(TriggerKey("send_event4"), "d"); // after the gap: never read
    CPropertyContainer& ignored = node.CreateChild(TriggerKey("ignored"));
    ignored.SetString(TriggerKey("_class"), "SEventTriggerComponent");
    ignored.SetString(TriggerKey("event_name"), "d");
    auto trigger = MakeTrigger<CEventTrigger>(node);
    // Events 0, 1 and 2 make the three groups. Reading on past the missing number 3, or counting
    // the child component beside numbered events, would give four or more.
    EXPECT_EQ(trigger->GetGroupCount(), 3);
}

TEST_F(TriggersTest, EventTriggerCommands)
{
    // The command keys are hashes; the tests name them by value.
    constexpr uint32_t kNext = 0x9cf8b80u;
    constexpr uint32_t kPrevious = 0xe8b4469cu;
    constexpr uint32_t kAll = 0x63f8bec3u;
    CTriggerLog log({"a", "b", "c", "d"});
    CPropertyContainer node;
    node.SetInt(TriggerKey("_object_id"), 5502);
    node.SetInt(TriggerKey("_instance_id"), 1);
    node.SetInt(TriggerKey("enabled"), 1);
    node.SetString(kNext, "next");
    node.SetString(kPrevious, "previous");
    node.SetString(kAll, "all");
    node.SetString(TriggerKey("send_event0"), "a");
    node.SetString(TriggerKey("send_event1"), "b");
    node.SetString(TriggerKey("send_event2"), "c");
    node.SetInt(TriggerKey("pass_text"), 1);
    node.SetString(TriggerKey("text"), "hello");
    auto trigger = MakeTrigger<CEventTrigger>(node);
    // "next" sends the event at the current index and then moves on. Four sends give a, b, c, a
    // and leave the index at 1, where the next steps pick up.
    for (int i = 0; i < 4; ++i)
        Send("next");
    EXPECT_EQ(log.heard, (std::vector<std::string>{"a", "b", "c", "a"}));
    EXPECT_EQ(log.texts.size(), 4u);
    EXPECT_EQ(log.texts.front(), "hello");
    log.heard.clear();
    Send("next"); // index 1 -> 2
    Send("next"); // -> 0
    // "previous" also sends first and moves afterwards: it sends "a" at index 0 and then wraps
    // back to 2, the last group.
    Send("previous");
    EXPECT_EQ(trigger->GetIndex(), 2);
    // "all" starts from the first group whatever the index is: with the index at 2 it still sends
    // a, b, c.
    Send("all");
    EXPECT_EQ(log.heard, (std::vector<std::string>{"b", "c", "a", "a", "b", "c"}));

    // A saved index beyond the groups is clamped.
    CSaveContainer container;
    // The record is written by hand under the ids set in the node above. Field 1 is the index,
    // stored as four bytes; with three groups, 9 has to come back as 2.
    container.BeginObject(5502, 1);
    const int32_t index = 9;
    container.WriteField(1, &index, 4);
    container.EndObject();
    trigger->LoadState(container);
    EXPECT_EQ(trigger->GetIndex(), 2);

    // Components group by position, ascending: 5, 1, 5 gives two groups.
    CPropertyContainer grouped;
    grouped.SetInt(TriggerKey("enabled"), 1);
    // A different event name from the first trigger's, which is still alive and would otherwise
    // answer too and add its own a, b, c to the log.
    grouped.SetString(kAll, "all_grouped");
    const struct
    {
        const char* name;
        int position;
        const char* event;
    } components[] = {{"x", 5, "a"}, {"y", 1, "b"}, {"z", 5, "c"}};
    for (const auto& c : components)
    {
        CPropertyContainer& child = grouped.CreateChild(TriggerKey(c.name));
        child.SetString(TriggerKey("_class"), "SEventTriggerComponent");
        child.SetString(TriggerKey("event_name"), c.event);
        child.SetInt(0x70b3c547u, c.position);
    }
    auto byPosition = MakeTrigger<CEventTrigger>(grouped);
    // "a" and "c" share position 5 and so form one group, with "b" alone at position 1.
    EXPECT_EQ(byPosition->GetGroupCount(), 2);
    log.heard.clear();
    Send("all_grouped");
    // All three events are sent, and "b" comes first because 1 sorts before 5. The order of "a"
    // and "c" within their group is left open.
    ASSERT_EQ(log.heard.size(), 3u);
    EXPECT_EQ(log.heard.front(), "b");
}

TEST_F(TriggersTest, TimeTriggerLoopsAddsTimeAndRestoresOnlyPresentEntries)
{
    CTriggerLog log({"short", "long", "third"});
    CPropertyContainer node;
    node.SetInt(TriggerKey("_object_id"), 5503);
    node.SetInt(TriggerKey("_instance_id"), 1);
    node.SetInt(TriggerKey("active"), 1);
    node.SetInt(TriggerKey("loop"), 1);
    node.SetFloat(TriggerKey("time_to_add"), 1.0f);
    node.SetString(0x8a7ede88u, "more");
    const struct
    {
        const char* name;
        float time;
        // The entry with a time of 0 must be dropped, which is why three entries are expected
        // below although the node and its children describe four.
        const char* event;
    } entries[] = {{"t1", 5.0f, "long"}, {"t2", 7.0f, "third"}, {"t3", 0.0f, "none"}};
    // The first countdown comes from the node's own keys, the rest from its children.
    node.SetFloat(TriggerKey("time"), 2.0f);
    node.SetString(TriggerKey("expired_event"), "short");
    for (const auto& e : entries)
    {
        CPropertyContainer& child = node.CreateChild(TriggerKey(e.name));
        child.SetString(TriggerKey("_class"), "STimerComponent");
        child.SetFloat(TriggerKey("timer"), e.time);
        child.SetString(TriggerKey("timer_event"), e.event);
    }
    auto timer = MakeTrigger<CTimeTrigger>(node);
    ASSERT_EQ(timer->GetEntries().size(), 3u);
    EXPECT_EQ(timer->GetEntries()[0].initial, 2.0f);
    timer->PostLoad();
    // The countdowns run side by side and restart together once the longest has ended, so a round
    // lasts 7 seconds. Over 14 seconds they expire at 2, 5 and 7 and again at 9, 12 and 14, twice
    // each. Were each to loop by itself, "short" would be heard seven times.
    for (int second = 0; second < 14; ++second)
        timer->Update(1.0f);
    EXPECT_EQ(log.Count("short"), 2u);
    EXPECT_EQ(log.Count("long"), 2u);
    EXPECT_EQ(log.Count("third"), 2u);
    EXPECT_TRUE(timer->IsRunning());
    // The second round has just ended, so each entry is back at its initial time. The added second
    // goes to the first entry alone, giving 3, 5 and 7.
    Send("more");
    for (const CTimeTrigger::SEntry& entry : timer->GetEntries())
        EXPECT_FLOAT_EQ(entry.remaining, entry.initial + (&entry == &timer->GetEntries()[0] ? 1.0f : 0.0f));

    // A record that says two entries restores two, whatever the file holds.
    for (const int32_t count : {2, 9, -1})
    {
        CSaveContainer container;
        container.BeginObject(5503, 1);
        container.WriteField(2, &count, 4);
        for (uint16_t i = 0; i < 3; ++i)
        {
            const float remaining = 0.5f;
            // Field 2 holds the count, and the remaining times sit in fields 1000, 1005 and 1010.
            // Three are written in each pass, so it is the count that decides how many are taken.
            container.WriteField(uint16_t(1000 + 5 * i), &remaining, 4);
        }
        container.EndObject();
        // Puts the remaining times back to their initial values, so the 0.5 restored in one pass
        // cannot pass for a result of the next.
        timer->Reset();
        timer->LoadState(container);
        const auto& restored = timer->GetEntries();
        // Gives 2, 3 and 0 for the counts 2, 9 and -1. The sign is tested before the cast, because
        // -1 as a size_t would become huge and then be cut to 3.
        const size_t expected = count < 0 ? 0 : std::min<size_t>(size_t(count), 3);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(restored[i].remaining, i < expected ? 0.5f : restored[i].initial) << count;
    }
}

TEST_F(TriggersTest, SampleGlobalTriggersCountToTheRouterAndFireCreationOnce)
{
    CPropertyContainerIdString named;
    NSampleData::AddSampleGlobalObjects(named, "camp");
    CPropertyContainer objects;
    ConvertToHashedKeys(named, objects);
    CTriggerLog log({NSampleData::kSampleRouterOffEvent, NSampleData::kSampleTallyFullEvent, "made"});

    NTest::CDiagnostics diagnostics;
    // Declared before the list of created objects, so the triggers are destroyed first and the HUD
    // they point to is still there.
    CVireoGui bridge;
    CVireoGui::SetInstance(&bridge); // the destructor clears it
    CGameObjectFactory factory;
    factory.RegisterCreators();
    std::vector<std::shared_ptr<CGameObject>> created;
    std::shared_ptr<CTimeTrigger> clock;
    std::shared_ptr<CCountTrigger> tally;
    for (auto it = objects.FirstChild(); it != objects.End(); it = objects.NextChild(it))
    {
        const CPropertyContainer& node = objects.ChildAt(it);
        std::string className;
        ASSERT_TRUE(node.GetString(TriggerKey("_class"), className));
        auto object = std::dynamic_pointer_cast<CGameObject>(factory.CreateObject(className));
        ASSERT_TRUE(object) << className;
        // The settings are a copy, because the node is read through a const reference and the
        // extra event is needed only by the object built here.
        CPropertyContainer settings(node);
        if (className == "CCreationTrigger")
            settings.SetString(CCreationTrigger::kEventsKey, "made");
        object->SetProperties(settings);
        created.push_back(object);
        if (auto asClock = std::dynamic_pointer_cast<CTimeTrigger>(object))
            clock = asClock;
        if (auto asTally = std::dynamic_pointer_cast<CCountTrigger>(object))
            tally = asTally;
    }
    ASSERT_TRUE(clock && tally);
    // The clock and the tally take the HUD timer and counter.
    EXPECT_EQ(bridge.GetTimerOwner(), static_cast<CVireoGui::IVireoTimer*>(clock.get()));
    EXPECT_EQ(bridge.GetCounterOwner(), static_cast<CVireoGui::IVireoCounter*>(tally.get()));
    for (const auto& object : created)
        object->PostLoad();
    // The creation trigger sends during PostLoad. The last check of the test asks again, after the
    // clock has run, that it did not repeat.
    EXPECT_EQ(log.Count("made"), 1u);

    const float step = NSampleData::kSampleClockSeconds;
    // Each step is as long as the clock's whole countdown, so one Update makes it expire once and
    // raises the tally by one. Stopping one short of the maximum shows that nothing fires early.
    for (int tick = 0; tick < NSampleData::kSampleTallyMaximum - 1; ++tick)
        clock->Update(step);
    EXPECT_EQ(tally->GetCount(), NSampleData::kSampleTallyMaximum - 1);
    EXPECT_TRUE(log.heard == std::vector<std::string>{"made"});
    // The last expiry fills the tally, and within this one call the full event and the router's
    // off event are each heard once.
    clock->Update(step);
    EXPECT_EQ(log.Count(NSampleData::kSampleTallyFullEvent), 1u);
    EXPECT_EQ(log.Count(NSampleData::kSampleRouterOffEvent), 1u);
    EXPECT_EQ(log.Count("made"), 1u);
}

TEST_F(TriggersTest, ButtonSequenceNeedsOrderAndTime)
{
    CTriggerLog log({"combo"});
    CPropertyContainer node;
    node.SetInt(CButtonTrigger::kActionKeys[0], 1);
    node.SetInt(CButtonTrigger::kActionKeys[1], 0); // not above 0: skipped
    node.SetInt(CButtonTrigger::kActionKeys[2], 2);
    node.SetInt(CButtonTrigger::kActionKeys[3], 3);
    node.SetString(CButtonTrigger::kCompletedKey, "combo");
    auto trigger = MakeTrigger<CTestButtonTrigger>(node);
    EXPECT_EQ(trigger->GetSequence(), (std::vector<uint32_t>{1, 2, 3}));
    // Returns true even though there is no map to read, so a trigger that has to wait keeps being
    // updated.
    EXPECT_TRUE(trigger->Update(0.1f)); // no map yet: waits

    Input::CInputActionMap map(nullptr, "buttons", 4);
    map.SetEnabled(true);
    trigger->map = &map;
    // Holds an action down for exactly one Update and lets go right after, so each call counts as
    // one press and a leftover flag cannot advance the sequence later.
    const auto press = [&](uint32_t action, float dt) {
        map.GetActionState(action, 0)->pressed = true;
        trigger->Update(dt);
        map.GetActionState(action, 0)->pressed = false;
    };
    press(1, 0.1f);
    // Action 3 comes while 2 is expected. It neither advances the sequence nor throws away the
    // first press: 2 is accepted next, and the later 3 completes the combination.
    press(3, 0.1f);
    press(2, 0.1f);
    EXPECT_TRUE(log.heard.empty());
    press(3, 0.1f);
    EXPECT_EQ(log.Count("combo"), 1u);

    // Too slow after the first press: the sequence starts again.
    press(1, 0.1f);
    trigger->Update(1.5f);
    EXPECT_EQ(trigger->GetPosition(), 0);
    // The sequence is back at its start and waits for action 1, so 2 and 3 alone do nothing and
    // the count stays at 1.
    press(2, 0.1f);
    press(3, 0.1f);
    EXPECT_EQ(log.Count("combo"), 1u);
}

// The real player's steering map on a simulated keyboard: W, S, W in time
// completes the sequence; without a character the trigger waits.
class ButtonTriggerPlayerTest : public InputFixture
{
protected:
    // The base fixture is set up first because it provides the input manager. The keyboard is
    // added before CreateDevices so that the manager finds it, and the player is made last.
    void SetUp() override
    {
        InputFixture::SetUp();
        CEventSystem::SetInstance(&m_events);
        m_keyboard = AddDevice(NPlatform::kInputDeviceTypeKeyboard, "Keyboard");
        ASSERT_TRUE(m_manager->CreateDevices());
        m_player = std::make_unique<CPlayer>();
        CPlayer::SetInstance(m_player.get());
    }
    // Undoes SetUp in reverse. Each instance pointer is cleared before its object goes away, and
    // the base fixture is taken down last.
    void TearDown() override
    {
        CPlayer::SetInstance(nullptr);
        m_player.reset();
        CEventSystem::SetInstance(nullptr);
        InputFixture::TearDown();
    }
    // One frame with the key down, one with it up; the trigger runs in both.
    void Tap(uint8_t scanCode, CButtonTrigger& trigger)
    {
        for (const bool down : {true, false})
        {
            // The key changes first, Frame then carries it into the input state, and the trigger
            // reads it after that. The second round, with the key up, makes a later tap of the
            // same key a new press, which the sequence W, S, W depends on.
            NPlatform::SetKeyDown(m_keyboard, scanCode, down);
            Frame();
            trigger.Update(kFrameTime);
        }
    }

    CEventSystem m_events;
    NPlatform::SInputGuid m_keyboard;
    std::unique_ptr<CPlayer> m_player;
};

TEST_F(ButtonTriggerPlayerTest, CompletesOnThePlayersKeys)
{
    constexpr uint8_t kW = 0x11;
    constexpr uint8_t kS = 0x1F;
    constexpr uint32_t kForward = 10;
    constexpr uint32_t kBack = 11;
    Input::CInputActionMap* map = m_player->GetActionMap();
    ASSERT_TRUE(map);
    // Binds the two actions to the scan codes of W and S, so the test does not depend on a stored
    // key profile.
    CSteeringUtil::LoadActionMapFromProfile(
        {{int32_t(kForward), {CSteeringUtil::FindKeyId(0, kW, Input::E_DEVICE_KEYBOARD, 0)}},
         {int32_t(kBack), {CSteeringUtil::FindKeyId(0, kS, Input::E_DEVICE_KEYBOARD, 0)}}},
        *map);
    CTriggerLog log({"combo"});
    CPropertyContainer node;
    node.SetInt(CButtonTrigger::kActionKeys[0], int32_t(kForward));
    node.SetInt(CButtonTrigger::kActionKeys[1], int32_t(kBack));
    node.SetInt(CButtonTrigger::kActionKeys[2], int32_t(kForward));
    node.SetString(CButtonTrigger::kCompletedKey, "combo");
    auto trigger = MakeTrigger<CButtonTrigger>(node);

    // The right keys in the right order, but with no character set. The position must stay at 0,
    // so these taps cannot count towards the sequence once a character appears.
    for (const uint8_t key : {kW, kS, kW})
        Tap(key, *trigger);
    EXPECT_TRUE(log.heard.empty()) << "no character: the sequence waits";
    EXPECT_EQ(trigger->GetPosition(), 0);

    // A plain game object is enough here: what matters to the trigger is that the player has a
    // character.
    auto character = std::make_shared<CGameObject>();
    m_player->SetCharacter(character);
    Tap(kW, *trigger);
    Tap(kS, *trigger);
    // Two taps ran the trigger four times, yet the position is 2: the frames with the key up
    // neither advance the sequence nor reset it.
    EXPECT_EQ(trigger->GetPosition(), 2);
    Tap(kW, *trigger);
    EXPECT_EQ(log.Count("combo"), 1u);
    // The player lives until TearDown, so the character is taken off it before this test's own
    // pointer goes out of scope.
    m_player->SetCharacter(nullptr);
}
