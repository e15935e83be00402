/*
 * Exercises the element hub: the order of creation and deletion triggers, ids that go stale,
 * unlinking on deletion, and attribute listeners found by class and attribute key. Each test gets
 * a fresh hub with the attribute types registered. The callbacks are static functions that find
 * their record through the user pointer, so a record must stay at its address while it is
 * registered. The tests compare the logged lines or call counts with what each step should
 * produce.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"

#include <memory>
#include <string>
#include <vector>

using namespace Vireo;
using VireoTest::Key;

namespace
{
// Records which trigger ran for which element, in order.
struct STriggerLog
{
    std::vector<std::string> m_Lines;
    struct SRecord
    {
        CElementCreationTriggers m_Triggers;
        STriggerLog* m_Log;
        std::string m_Name;
    };
    static void OnCreate(CElement* element, void* user) { Write(element, user, "+"); }
    static void OnDelete(CElement* element, void* user) { Write(element, user, "-"); }
    static void Write(CElement* element, void* user, const char* what)
    {
        auto* record = static_cast<SRecord*>(user);
        // Builds lines such as "+all:node": the sign for creation or deletion, the record's name,
        // then the class of the element.
        record->m_Log->m_Lines.push_back(what + record->m_Name + ":" + element->GetClassRecord()->name);
    }
    // The user pointer is left null because the record's final address is unknown until the caller
    // holds it. The caller must set it before registering, since Write dereferences it.
    SRecord Make(const char* name) { return {{&OnCreate, &OnDelete, nullptr}, this, name}; }
};

struct SCallCounter
{
    // Counts its calls and, when m_RemoveOnCall is set, also takes that listener off the hub from
    // inside the call. m_Hub and both keys must then be filled in too; the keys are members
    // because the hub takes them by pointer.
    int m_Calls = 0;
    CElementHub* m_Hub = nullptr;
    CElementAttributeTrigger* m_RemoveOnCall = nullptr;
    uint32_t m_ClassKey = 0;
    uint32_t m_AttributeKey = 0;
    static void Count(CElement*, const uint32_t*, void* user)
    {
        auto* counter = static_cast<SCallCounter*>(user);
        ++counter->m_Calls;
        if (counter->m_RemoveOnCall)
            counter->m_Hub->RemoveAttributeListener(&counter->m_ClassKey, &counter->m_AttributeKey,
                                                    counter->m_RemoveOnCall);
    }
};
} // namespace

class ElementHubTest : public VireoTest::CPoolChecked
{
protected:
    ElementHubTest() : m_Hub(std::make_unique<CElementHub>())
    {
        // Done before any test creates an element.
        RegisterAttributeTypes(&m_Hub->GetVariantHeap());
    }

    std::unique_ptr<CElementHub> m_Hub;
};

TEST_F(ElementHubTest, CreationAndDeletionTriggerOrder)
{
    STriggerLog log;
    auto all = log.Make("all");
    auto node = log.Make("node");
    auto nodeAgain = log.Make("node2");
    // The records are in their final place now, so their own addresses can serve as user data.
    for (auto* record : {&all, &node, &nodeAgain})
        record->m_Triggers.m_UserData = record;
    const uint32_t anyClass = CElementHub::kAllClasses;
    const uint32_t nodeKey = HashAttributeName("node");
    // Registered before the all-classes trigger, yet expected to run after it. Registration order
    // counts just among triggers of the same key: node before node2.
    m_Hub->RegisterCreationTrigger(&nodeKey, &node.m_Triggers);
    m_Hub->RegisterCreationTrigger(&anyClass, &all.m_Triggers);
    m_Hub->RegisterCreationTrigger(&nodeKey, &nodeAgain.m_Triggers);

    CElement* element = m_Hub->CreateElement("node", 0);
    // A camera counts as a kind of node for attribute listeners, but here the node triggers stay
    // silent and the log gets "+all:camera" alone.
    m_Hub->CreateElement("camera", 0);
    m_Hub->DeleteElement(element->GetId());
    const std::vector<std::string> expected = {"+all:node", "+node:node", "+node2:node", "+all:camera",
                                               "-all:node", "-node:node", "-node2:node"};
    EXPECT_EQ(log.m_Lines, expected) << "-1 first; a base class's key does not run for derived classes";

    m_Hub->UnregisterCreationTrigger(&nodeKey, &node.m_Triggers);
    // The second call finds nothing to remove and must leave node2, filed under the same key, in
    // place.
    m_Hub->UnregisterCreationTrigger(&nodeKey, &node.m_Triggers);
    log.m_Lines.clear();
    m_Hub->CreateElement("node", 0);
    EXPECT_EQ(log.m_Lines, (std::vector<std::string>{"+all:node", "+node2:node"}));

    // The hub's own destruction calls no on-delete callback.
    log.m_Lines.clear();
    // The camera and the second node are still alive here, so an on-delete call would show up in
    // the log.
    m_Hub.reset();
    EXPECT_TRUE(log.m_Lines.empty());
}

TEST_F(ElementHubTest, StaleHandlesAreRefused)
{
    CElement* first = m_Hub->CreateElement("node", 0);
    const ELEMENTREF old = first->GetId();
    // 0 and -1 are both refused as ids in the loop further down, so no live element may carry
    // either.
    EXPECT_NE(old, 0u);
    EXPECT_NE(old, ELEMENTREF(-1));
    EXPECT_EQ(m_Hub->GetElement(old), first);
    EXPECT_TRUE(m_Hub->DeleteElement(old));
    EXPECT_FALSE(m_Hub->ContainsElement(old));
    EXPECT_EQ(m_Hub->GetElement(old), nullptr);
    EXPECT_FALSE(m_Hub->DeleteElement(old)) << "deleting twice is refused";

    // The slot is reused under a new generation.
    CElement* second = m_Hub->CreateElement("node", 0);
    EXPECT_NE(second->GetId(), old);
    // The low 20 bits are the slot and match, while the whole ids differ: what changed is the
    // generation above them.
    EXPECT_EQ(second->GetId() & 0xFFFFFu, old & 0xFFFFFu);
    EXPECT_FALSE(m_Hub->ContainsElement(old));
    EXPECT_EQ(m_Hub->GetElement(old), nullptr);

    // The last value names the slot after second's. It is tried before holder is created, since a
    // new element could take that slot.
    for (ELEMENTREF bogus : {ELEMENTREF(0), ELEMENTREF(-1), ELEMENTREF(0x12345), second->GetId() + 1})
        EXPECT_FALSE(m_Hub->ContainsElement(bogus)) << std::hex << bogus;

    // A reference held in an attribute is checked when followed.
    CElement* holder = m_Hub->CreateElement("behavior", 0);
    // Storing the dead id is accepted; the check comes when the reference is followed, which gives
    // null.
    holder->SetElementRef(Key("scriptbufref"), &old);
    EXPECT_EQ(holder->GetReferencedElement(
                  static_cast<const ELEMENTREF*>(holder->GetValuePtr(Key("scriptbufref"), nullptr, -1))),
              nullptr);
    const ELEMENTREF live = second->GetId();
    EXPECT_EQ(holder->GetReferencedElement(&live), second);
}

TEST_F(ElementHubTest, DeletingUnlinksFromTheTree)
{
    CElement* root = m_Hub->CreateElement("node", 0);
    CElement* middle = m_Hub->CreateElement("node", 0);
    CElement* leaf = m_Hub->CreateElement("node", 0);
    CElement* sibling = m_Hub->CreateElement("node", 0);
    // AppendChild fills the parent's list and SetParent the child's link back, so both are needed
    // for a complete tie. The tree is root with middle and sibling, and leaf under middle.
    root->AppendChild(middle);
    middle->SetParent(root);
    root->AppendChild(sibling);
    sibling->SetParent(root);
    middle->AppendChild(leaf);
    leaf->SetParent(middle);

    const ELEMENTREF leafId = leaf->GetId();
    EXPECT_TRUE(m_Hub->DeleteElement(middle->GetId()));
    EXPECT_TRUE(m_Hub->ContainsElement(leafId)) << "children stay registered";
    EXPECT_EQ(leaf->GetParent(), nullptr);
    EXPECT_EQ(root->GetFirstChild(), sibling);
    // Root, leaf and sibling remain; deleting middle cost one element, not its subtree.
    EXPECT_EQ(m_Hub->GetElementCount(), 3u);
}

TEST_F(ElementHubTest, AttributeListeners)
{
    SCallCounter counter;
    CElementAttributeTrigger listener{&SCallCounter::Count, &counter};
    const uint32_t nodeKey = HashAttributeName("node");
    // A declared attribute is listened to by its index: the writes through Key("position") below
    // arrive under 17.
    const uint32_t position = 17;
    m_Hub->RegisterTrigger(&nodeKey, &position, &listener);
    m_Hub->RegisterTrigger(&nodeKey, &position, &listener);

    const float vector[4] = {1, 2, 3, 0};
    CElement* camera = m_Hub->CreateElement("camera", 0);
    camera->SetVector4(Key("position"), vector);
    EXPECT_EQ(counter.m_Calls, 2) << "registered twice, called twice; derived classes heard";

    // One call takes off one of the two equal registrations, so the next write is heard once.
    m_Hub->RemoveAttributeListener(&nodeKey, &position, &listener);
    counter.m_Calls = 0;
    camera->SetVector4(Key("position"), vector);
    EXPECT_EQ(counter.m_Calls, 1);

    // Same bucket, other key: not heard.
    const uint32_t sameBucket = position + CElementHub::kListenerBuckets;
    SCallCounter other;
    CElementAttributeTrigger otherListener{&SCallCounter::Count, &other};
    m_Hub->RegisterTrigger(&nodeKey, &sameBucket, &otherListener);
    camera->SetVector4(Key("position"), vector);
    EXPECT_EQ(other.m_Calls, 0);
    m_Hub->RemoveAttributeListener(&nodeKey, &sameBucket, &otherListener);

    // A listener that removes itself while called: the rest still run, the
    // removed entry is not called again.
    counter.m_Calls = 0;
    counter.m_Hub = m_Hub.get();
    counter.m_RemoveOnCall = &listener;
    counter.m_ClassKey = nodeKey;
    counter.m_AttributeKey = position;
    // The first write counts 1 and removes the last registration during the call; the second write
    // finds no listener, so the count stays at 1.
    camera->SetVector4(Key("position"), vector);
    camera->SetVector4(Key("position"), vector);
    EXPECT_EQ(counter.m_Calls, 1);

    // Writes to an element of an unrelated class are not heard.
    const uint32_t five = 5;
    m_Hub->RegisterTrigger(&nodeKey, &five, &otherListener);
    const uint32_t number = 5;
    // Index 5 is written on both classes, but a memory element is not a node. The text element
    // below is one, and the same write is heard there.
    m_Hub->CreateElement("memory", 0)->SetULong(5, &number);
    EXPECT_EQ(other.m_Calls, 0);
    m_Hub->CreateElement("text", 0)->SetULong(5, &number);
    EXPECT_EQ(other.m_Calls, 1);
    // The hub belongs to the fixture and outlives this local listener, so it must not keep the
    // pointer.
    m_Hub->RemoveAttributeListener(&nodeKey, &five, &otherListener);
}
