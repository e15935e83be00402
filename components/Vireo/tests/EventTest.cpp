/*
 * Checks the event element helpers and the listener registry against fixed expectations. The first
 * fixture owns an element hub whose variant heap receives the attribute types before a test body
 * runs, because the tests write and read typed attributes through elements of that hub. The second
 * fixture needs no hub: it holds a bare registrar, uses plain numbers as element references, and
 * tags registrations with integers. Gather turns a lookup into the list of those integers, so one
 * comparison covers both content and order.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VREventRegistrar.h"

#include <vector>

using namespace Vireo;
using VireoTest::Key;

class EventTest : public VireoTest::CPoolChecked
{
protected:
    // The hub member is built before this body runs, so its heap already exists when the types go
    // into it.
    EventTest() { RegisterAttributeTypes(&m_Hub.GetVariantHeap()); }
    CElementHub m_Hub;
};

TEST_F(EventTest, Classes)
{
    // The three answers overlap: an eventref and a logicevent also count as events, while
    // customevent and customfunction do not.
    struct SCase
    {
        const char* m_Class;
        bool m_Event;
        bool m_EventRef;
        bool m_Logic;
    };
    const SCase cases[] = {
        {"event", true, false, false},        {"eventref", true, true, false},
        {"animateevent", true, false, false}, {"logicevent", true, false, true},
        {"customevent", false, false, false}, {"customfunction", false, false, false},
        {"node", false, false, false},
    };
    for (const SCase& test : cases)
    {
        const CElement* element = m_Hub.CreateElement(test.m_Class, 0);
        EXPECT_EQ(IsEventElement(element), test.m_Event) << test.m_Class;
        EXPECT_EQ(IsEventRefElement(element), test.m_EventRef) << test.m_Class;
        EXPECT_EQ(IsLogicEventElement(element), test.m_Logic) << test.m_Class;
    }
}

TEST_F(EventTest, DefaultsAndLocalReads)
{
    CElement* event = m_Hub.CreateElement("event", -1);
    // With no attribute set, the element getters answer ELEMENTREF(-1), the name is empty, and
    // auto delete is the one flag here that starts out true.
    EXPECT_EQ(GetEventName(event), "");
    EXPECT_EQ(GetEventTarget(event), ELEMENTREF(-1));
    EXPECT_EQ(GetEventActiveElement(event), ELEMENTREF(-1));
    EXPECT_TRUE(GetEventAutoDelete(event));
    EXPECT_FALSE(IsEventBubbly(event));
    EXPECT_EQ(GetEventBubbleType(event), 0);
    EXPECT_FALSE(IsEventGlobal(event));
    // Both outputs are null, so the call has to answer whether there is a list without writing
    // through them.
    EXPECT_FALSE(GetEventTargetList(event, nullptr, nullptr));

    // Values on an ancestor do not count.
    CElement* parent = m_Hub.CreateElement("event", -1);
    // Parent and child are linked from both ends, so a getter that climbed the tree would reach
    // the values set below.
    parent->AppendChild(event);
    event->SetParent(parent);
    const ELEMENTREF target = parent->GetId();
    const BOOLEAN yes = 1, no = 0;
    SetEventTarget(parent, target);
    // The flags on the parent are the opposite of the child's defaults, so an inherited value
    // would show up as a changed answer.
    parent->SetBool(Key("autodelete"), &no);
    parent->SetBool(Key("global"), &yes);
    parent->SetBool(Key("isbubbly"), &yes);
    EXPECT_EQ(GetEventTarget(event), ELEMENTREF(-1));
    EXPECT_TRUE(GetEventAutoDelete(event));
    EXPECT_FALSE(IsEventGlobal(event));
    EXPECT_FALSE(IsEventBubbly(event));

    // The bubble type is signed: -1 has to come back as -1 and not as 255.
    const INT8 minusOne = -1;
    event->GetAttributeMap()->SetChar(Key("bubbletype"), &minusOne, true);
    EXPECT_EQ(GetEventBubbleType(event), -1);

    SetEventAutoDelete(event, false);
    EXPECT_FALSE(GetEventAutoDelete(event));
    // Going back to the default removes the local attribute instead of storing a true, which the
    // HasAttribute check below confirms.
    SetEventAutoDelete(event, true);
    EXPECT_TRUE(GetEventAutoDelete(event));
    EXPECT_FALSE(event->HasAttribute(Key("autodelete"), -1, nullptr)) << "no local value left";
}

TEST_F(EventTest, CreateEventSetsTargetNameAndClass)
{
    const ELEMENTREF target = m_Hub.CreateElement("node", 1)->GetId();
    CElement* event = CreateEvent(&m_Hub, target, "onPress", "UIContract", -1);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->GetOwner(), -1);
    EXPECT_EQ(GetEventTarget(event), target);
    EXPECT_EQ(GetEventName(event), "onPress");
    TString eventClass;
    EXPECT_TRUE(event->GetString(Key("class"), &eventClass, -1, nullptr));
    EXPECT_EQ(eventClass, "UIContract");

    // Null clears the name to an empty string, whereas the class setter below ignores null.
    SetEventName(event, nullptr);
    EXPECT_EQ(GetEventName(event), "");
    SetEventClass(event, nullptr);
    EXPECT_TRUE(event->GetString(Key("class"), &eventClass, -1, nullptr));
    EXPECT_EQ(eventClass, "UIContract") << "a null class changes nothing";

    CElement* logic = CreateLogicEvent(&m_Hub, nullptr, 2);
    ASSERT_TRUE(IsLogicEventElement(logic));
    EXPECT_EQ(GetLogicEventResults(logic, nullptr), 0);
    const ELEMENTREF results[2] = {target, event->GetId()};
    SetLogicEventResults(logic, results, 2);
    // The getter returns the count and hands out a pointer to the list; the test reads through it
    // and does not free it. The call above passes null to ask for the count alone.
    const ELEMENTREF* stored = nullptr;
    EXPECT_EQ(GetLogicEventResults(logic, &stored), 2);
    EXPECT_EQ(stored[1], event->GetId());

    // On an "eventref", index 14 is another list: the results stay apart.
    CElement* reference = m_Hub.CreateElement("eventref", 0);
    SetLogicEventResults(reference, results, 2);
    EXPECT_FALSE(reference->HasAttribute(14, -1, nullptr));

    EXPECT_TRUE(DeleteElement(&m_Hub, event->GetId()));
    // The class name is null here, so the hash alone selects what is created.
    EXPECT_NE(CreateElementOfClass(&m_Hub, nullptr, 0, HashAttributeName("animateevent")), nullptr);
}

namespace
{
// The first two fields stay null because these tests only look listeners up and never invoke them;
// the priority is what affects the order.
CHandleEventTriggers MakeListener(int32_t priority) { return {nullptr, nullptr, priority}; }

// Starts from an empty list, since GetListeners adds to what it is given, and keeps only the data
// values in the order of the lookup.
std::vector<intptr_t> Gather(const CEventRegistrar& registrar, ELEMENTREF target, const char* name)
{
    CEventRegistrar::TListenerList listeners;
    registrar.GetListeners(target, name, listeners);
    std::vector<intptr_t> data;
    for (const auto& listener : listeners)
        data.push_back(listener.m_Data);
    return data;
}
} // namespace

class EventRegistrarTest : public VireoTest::CPoolChecked
{
protected:
    CEventRegistrar m_Registrar;
};

TEST_F(EventRegistrarTest, ListsInLookupOrder)
{
    const ELEMENTREF target = 0x00100001u;
    const ELEMENTREF other = 0x00100002u;
    const ELEMENTREF any = ELEMENTREF(-1);
    CHandleEventTriggers usual = MakeListener(0x3FFFFFFF);
    // Registered in the reverse of the expected order and with equal priority, so the result 1, 2,
    // 3, 4 cannot come from insertion order. The 9 belongs to another target and must not turn up
    // in the cases below.
    m_Registrar.AddListener(any, "*", &usual, 4);
    m_Registrar.AddListener(any, "click", &usual, 3);
    m_Registrar.AddListener(target, "*", &usual, 2);
    m_Registrar.AddListener(target, "click", &usual, 1);
    m_Registrar.AddListener(other, "click", &usual, 9);

    struct SCase
    {
        ELEMENTREF m_Target;
        const char* m_Name;
        std::vector<intptr_t> m_Data;
    };
    // A lookup goes from specific to general: own name (1), own "*" (2), any target with the name
    // (3), any target with "*" (4). For "hover" only the "*" entries 2 and 4 remain. Asking for
    // the any target or for "*" itself must not list an entry twice, and a target without
    // listeners still gets 3 and 4.
    const SCase cases[] = {
        {target, "click", {1, 2, 3, 4}}, {target, "hover", {2, 4}},      {any, "click", {3, 4}},
        {target, "*", {2, 4}},           {0x00300003u, "click", {3, 4}},
    };
    for (const SCase& test : cases)
        EXPECT_EQ(Gather(m_Registrar, test.m_Target, test.m_Name), test.m_Data) << test.m_Name;

    // Appends without clearing.
    CEventRegistrar::TListenerList listeners{{nullptr, 77}};
    m_Registrar.GetListeners(any, "click", listeners);
    EXPECT_EQ(listeners.size(), 3u);
}

TEST_F(EventRegistrarTest, PriorityOrder)
{
    const ELEMENTREF target = 0x00100001u;
    CHandleEventTriggers usual = MakeListener(0x3FFFFFFF);
    CHandleEventTriggers early = MakeListener(1);
    CHandleEventTriggers negative = MakeListener(-5);
    // A null listener is a valid registration. It is added first here to show that it still sorts
    // behind those that carry a priority.
    m_Registrar.AddListener(target, "tick", nullptr, 0);
    m_Registrar.AddListener(target, "tick", &usual, 1);
    m_Registrar.AddListener(target, "tick", &usual, 2);
    m_Registrar.AddListener(target, "tick", &early, 3);
    m_Registrar.AddListener(target, "tick", &negative, 4);
    m_Registrar.AddListener(target, "tick", nullptr, 5);
    // Lower priorities come first: -5 (data 4), 1 (data 3), then the two at 0x3FFFFFFF in the
    // order they were added (1, 2), and last the null listeners, also in the order they were added
    // (0, 5).
    EXPECT_EQ(Gather(m_Registrar, target, "tick"), (std::vector<intptr_t>{4, 3, 1, 2, 0, 5}));
}

TEST_F(EventRegistrarTest, Removal)
{
    const ELEMENTREF target = 0x00100001u;
    CHandleEventTriggers usual = MakeListener(0x3FFFFFFF);
    int object = 0;
    // A real address serves as data, so the comparison below also shows that a value as wide as a
    // pointer comes back whole.
    const intptr_t pointer = reinterpret_cast<intptr_t>(&object);
    m_Registrar.AddListener(target, "tick", &usual, pointer);
    // The same registration twice counts twice; the registrar does not merge duplicates.
    m_Registrar.AddListener(target, "tick", &usual, pointer);
    EXPECT_EQ(Gather(m_Registrar, target, "tick").size(), 2u);
    m_Registrar.RemoveListener(target, "tick", &usual, pointer + 1);
    EXPECT_EQ(Gather(m_Registrar, target, "tick").size(), 2u) << "other data: nothing removed";
    // One call takes away one registration, so the second of the pair must survive until the next
    // call.
    m_Registrar.RemoveListener(target, "tick", &usual, pointer);
    EXPECT_EQ(Gather(m_Registrar, target, "tick"), (std::vector<intptr_t>{pointer}));
    m_Registrar.RemoveListener(target, "tick", &usual, pointer);
    EXPECT_TRUE(Gather(m_Registrar, target, "tick").empty());
    // Removing under a name that has no listeners must do no harm, and a name whose list has run
    // empty must accept a new listener.
    m_Registrar.RemoveListener(target, "never", &usual, pointer);
    m_Registrar.AddListener(target, "tick", &usual, 8);
    EXPECT_EQ(Gather(m_Registrar, target, "tick"), (std::vector<intptr_t>{8}));
}
