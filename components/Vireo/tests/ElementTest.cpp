/*
 * Tests elements themselves: building one of each class with and without a template, editing child
 * lists, looking attributes up through ancestors, and reporting writes to listeners. The fixture's
 * hub owns the elements, so the tests create them freely and leave them to go with it. Place links
 * two elements in both directions, and Children turns a child list into letters that can be
 * compared with a string. The reporting tests register a local SReports and take it off again
 * before it goes out of scope.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeMapFactory.h"
#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"

#include <string>
#include <vector>

using namespace Vireo;
using VireoTest::Key;

class ElementTest : public VireoTest::CPoolChecked
{
protected:
    ElementTest() { RegisterAttributeTypes(&m_Hub.GetVariantHeap()); }

    CElement* Make(const char* className = "node") { return m_Hub.CreateElement(className, 7); }

    // Links child under parent the way the scene graph does.
    static void Place(CElement* parent, CElement* child)
    {
        // AppendChild can refuse, and setting the parent anyway would leave the child pointing at
        // a parent that does not list it.
        if (parent->AppendChild(child))
            child->SetParent(parent);
    }

    // Each child is written as the letter of its index in names, so a list of the first and third
    // element reads "AC". A child that is not in names adds nothing.
    static std::string Children(const CElement* parent, const std::vector<CElement*>& names)
    {
        std::string list;
        // Next hands out the current child and moves on, so the loop header has no step of its
        // own.
        for (CElement::CChildIterator it(parent); it.Current();)
        {
            const CElement* child = it.Next();
            for (size_t i = 0; i < names.size(); ++i)
            {
                if (names[i] == child)
                    list += char('A' + i);
            }
        }
        return list;
    }

    CElementHub m_Hub;
};

TEST_F(ElementTest, EveryClassWithAndWithoutTemplate)
{
    CAttributeMapFactory factory;
    for (int32_t i = 0; i < EC_COUNT; ++i)
    {
        const STypeInfo2& record = GetClassRecord(i);
        SCOPED_TRACE(record.name);
        CElement* plain = m_Hub.CreateElement(record.name, 3);
        ASSERT_NE(plain, nullptr);
        // Compares addresses: the element refers to the shared record and not to a copy.
        EXPECT_EQ(plain->GetClassRecord(), &record);
        EXPECT_EQ(plain->GetOwner(), 3);
        EXPECT_EQ(plain->GetAttributeMap()->GetHasValueMask(), 0u);
        EXPECT_EQ(plain->GetParent(), nullptr);
        EXPECT_EQ(plain->GetFirstChild(), nullptr);

        // A template of the class's own kind: the first and the last
        // attribute, and a dynamic one.
        CAttributeMap* templateMap = factory.Create(record.classBit, &m_Hub.GetVariantHeap());
        ASSERT_NE(templateMap, nullptr);
        const TString text("from the template");
        const int32_t number = 42;
        // These bytes serve as the value for whatever type the attribute has. The test checks that
        // a value is present, not what it reads as.
        const float values[16] = {42};
        // Both indices are 0 for a class with a single attribute. A count of 0 would wrap around,
        // so the loop relies on each class having at least one.
        for (uint32_t index : {0u, record.count - 1})
        {
            const int32_t type = record.types[index];
            // The setter follows the declared type: text for strings and variants, a pointer with
            // a count for arrays, and raw bytes for the rest.
            if (type == VT_STRING || type == VT_VARIANT)
                templateMap->SetString(int32_t(index), &text, true);
            else if (IsArrayType(type))
                templateMap->SetArrayValue(int32_t(index), type, values, 1, true);
            else
                templateMap->SetValue(int32_t(index), type, values, true);
            EXPECT_TRUE(templateMap->HasValue(int32_t(index)));
        }
        // Goes in by key, as the dynamic attribute beside the two declared ones.
        templateMap->SetLong(Key("xmlid"), &number, true);
        const uint32_t key = record.key;
        CElement* built = m_Hub.CreateElement(&key, templateMap, 4);
        // Destroyed before the checks, so the element must hold values of its own and not point
        // into the template.
        DestroyAttributeMap(templateMap);
        ASSERT_NE(built, nullptr);
        for (uint32_t index : {0u, record.count - 1})
            EXPECT_TRUE(built->HasAttribute(int32_t(index), -1, nullptr));
        uint32_t xmlid = 0;
        // With -1 GetLong asks the element alone, so the 42 has to come from the template and not
        // from a parent.
        EXPECT_TRUE(built->GetLong(Key("xmlid"), &xmlid, -1, nullptr));
        EXPECT_EQ(xmlid, 42u);
    }
    EXPECT_EQ(m_Hub.CreateElement("nosuchclass", 0), nullptr);
    const uint32_t unknown = 0x80001234u;
    EXPECT_EQ(m_Hub.CreateElement(&unknown, 0), nullptr);
}

TEST_F(ElementTest, RemoveChild)
{
    struct SCase
    {
        int m_Removed; // index into A, B, C; 3 is an element outside the list
        const char* m_Left;
    };
    // Covers the middle, the first and the last child, then an element that was never in the list,
    // which must leave "ABC" untouched.
    const SCase cases[] = {{1, "AC"}, {0, "BC"}, {2, "AB"}, {3, "ABC"}};
    for (const SCase& test : cases)
    {
        CElement* parent = Make();
        std::vector<CElement*> elements{Make(), Make(), Make(), Make()};
        // Only the first three are linked; elements[3] stays outside for the last case.
        for (int i = 0; i < 3; ++i)
            Place(parent, elements[size_t(i)]);
        CElement* removed = elements[size_t(test.m_Removed)];
        parent->RemoveChild(removed);
        EXPECT_EQ(Children(parent, elements), test.m_Left) << "removing " << test.m_Removed;
        EXPECT_EQ(removed->GetNextSibling(), nullptr) << "a removed child carries no sibling";
    }
}

TEST_F(ElementTest, InsertChildBefore)
{
    struct SCase
    {
        int m_Before; // index into A, B, C; 3 is an element outside the list
        bool m_Result;
        const char* m_List; // X is the inserted one
    };
    const SCase cases[] = {{1, true, "AXBC"}, {0, true, "XABC"}, {2, true, "ABXC"}, {3, false, "ABC"}};
    for (const SCase& test : cases)
    {
        CElement* parent = Make();
        std::vector<CElement*> elements{Make(), Make(), Make(), Make()};
        for (int i = 0; i < 3; ++i)
            Place(parent, elements[size_t(i)]);
        CElement* inserted = Make();
        EXPECT_EQ(parent->InsertChildBefore(inserted, elements[size_t(test.m_Before)]), test.m_Result);
        std::vector<CElement*> names = elements;
        // Cuts the outsider, then pads with nulls up to index 22, so that the inserted element
        // lands at 23 and prints as 'A' + 23 = 'X'. The nulls match no child.
        names.resize(3);
        names.resize(23, nullptr);
        names.push_back(inserted); // 'X'
        EXPECT_EQ(Children(parent, names), test.m_List);
    }
    CElement* empty = Make();
    CElement* only = Make();
    // An empty parent accepts the child although the given neighbour is not in its list. The same
    // request to a parent with children is refused, as in the last case above.
    EXPECT_TRUE(empty->InsertChildBefore(only, Make()));
    EXPECT_EQ(empty->GetFirstChild(), only);
}

// Moving children around never links a list into a cycle.
TEST_F(ElementTest, LinksNeverMakeCycles)
{
    CElement* root = Make();
    CElement* child = Make();
    CElement* grandchild = Make();
    Place(root, child);
    Place(child, grandchild);

    // An element may not go under itself, its parent or its grandparent, as each of these would
    // close a loop.
    EXPECT_FALSE(root->AppendChild(root));
    EXPECT_FALSE(grandchild->AppendChild(root));
    EXPECT_FALSE(grandchild->AppendChild(child));
    // The position is valid, since grandchild is in child's list; the refusal is due to root being
    // an ancestor of child.
    EXPECT_FALSE(child->InsertChildBefore(root, grandchild));
    // Inserting an element before itself would make it its own sibling.
    EXPECT_FALSE(child->InsertChildBefore(grandchild, grandchild));
    EXPECT_FALSE(root->CanAdopt(root));
    // Moving a deeper descendant up to root makes no loop, so it is allowed.
    EXPECT_TRUE(root->CanAdopt(grandchild));

    // Appending again moves to the end; a child appended elsewhere leaves
    // its old list first.
    CElement* second = Make();
    Place(root, second);
    // Root's list was child, second. Appending child again gives second, child, with no double
    // entry.
    Place(root, child);
    EXPECT_EQ(root->GetFirstChild(), second);
    EXPECT_EQ(second->GetNextSibling(), child);
    EXPECT_EQ(child->GetNextSibling(), nullptr);
    // Child moves from root's list to second's, so second must lose its sibling link as well as
    // gain a child.
    Place(second, child);
    EXPECT_EQ(root->GetFirstChild(), second);
    EXPECT_EQ(second->GetNextSibling(), nullptr);
    EXPECT_EQ(second->GetFirstChild(), child);
}

TEST_F(ElementTest, AncestorSearch)
{
    CElement* grandparent = Make("group");
    CElement* parent = Make("node");
    CElement* element = Make("camera");
    Place(grandparent, parent);
    Place(parent, element);
    const int32_t priority = 9;
    grandparent->SetLong(Key("priority"), &priority);

    uint32_t value = 0;
    ELEMENTREF owner = 0;
    // With 0 GetLong climbs through the parents, and owner receives the id of the element that
    // held the value. With -1, below, it stops at the element itself.
    EXPECT_TRUE(element->GetLong(Key("priority"), &value, 0, &owner));
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(owner, grandparent->GetId());
    EXPECT_FALSE(element->GetLong(Key("priority"), &value, -1, &owner));
    EXPECT_TRUE(element->HasAttribute(3, 0, &owner)) << "by index, through related classes";

    const float data[2] = {1, 2};
    parent->SetFloatArray(Key("dynamicfloats"), data, 2);
    // GetArrayData takes its last argument the other way round from GetLong: -1 climbs and finds
    // the parent's array, 0 stays on the element.
    EXPECT_NE(element->GetArrayData(Key("dynamicfloats"), nullptr, -1), nullptr);
    EXPECT_EQ(element->GetArrayData(Key("dynamicfloats"), nullptr, 0), nullptr);

    // Across unrelated classes an index is asked only where it names the
    // same attribute.
    CElement* buffer = Make("buffer");
    const int32_t index = 4; // "bufferindex" of buffer, "timeoffset" of node
    buffer->SetLong(index, &priority);
    CElement* asset = Make("node");
    // An asset of class node sits under a buffer, so the climb crosses between classes that number
    // their attributes differently.
    Place(buffer, asset);
    EXPECT_FALSE(asset->GetLong(index, &value, 0, nullptr)) << "index 4 names another attribute up there";
    // A key means the same in each class, so this lookup may climb where the index above may not.
    EXPECT_EQ(asset->GetAttributeType(Key("bufferindex"), 0), VT_INT32) << "the key is asked of each class";
}

namespace
{
struct SReports
{
    // Keeps the element and the reported key of each call in order, so a test can check how many
    // reports came and under which key.
    std::vector<std::pair<ELEMENTREF, uint32_t>> m_Calls;
    static void Record(CElement* element, const uint32_t* key, void* user)
    {
        static_cast<SReports*>(user)->m_Calls.emplace_back(element->GetId(), *key);
    }
};
} // namespace

TEST_F(ElementTest, WritesAreReported)
{
    SReports reports;
    CElementAttributeTrigger listener{&SReports::Record, &reports};
    const uint32_t nodeKey = HashAttributeName("node");
    // A declared attribute is listened to by its index, an undeclared one by its id, hence two
    // registrations for the one listener.
    const uint32_t priorityIndex = 3;
    const uint32_t dynamicKey = uint32_t(Key("custom"));
    m_Hub.RegisterTrigger(&nodeKey, &priorityIndex, &listener);
    m_Hub.RegisterTrigger(&nodeKey, &dynamicKey, &listener);

    CElement* parent = Make("node");
    CElement* child = Make("camera");
    CElement* grandchild = Make("camera");
    Place(parent, child);
    Place(child, grandchild);
    const int32_t value = 1;
    // Three writes, heard for the cameras too although the listener is filed under node. The
    // custom write then makes the fourth report, which is m_Calls[3].
    for (CElement* element : {parent, child, grandchild})
        element->SetLong(Key("priority"), &value);
    child->SetLong(Key("custom"), &value);
    ASSERT_EQ(reports.m_Calls.size(), 4u);
    EXPECT_EQ(reports.m_Calls[3].second, dynamicKey) << "an undeclared id is reported as the id";

    // Refused writes change nothing and report nothing.
    const TString text("x");
    // Priority holds a number, so the text is refused and the count stays at 4.
    child->SetString(Key("priority"), &text);
    EXPECT_EQ(reports.m_Calls.size(), 4u);

    reports.m_Calls.clear();
    // Removes the child's own value. The grandchild lies below it and is reported as well, while
    // the parent's value stays.
    EXPECT_TRUE(child->ResetAttribute(Key("priority"), 0));
    EXPECT_EQ(reports.m_Calls.size(), 2u) << "the child and its descendant";
    EXPECT_TRUE(parent->HasAttribute(Key("priority"), -1, nullptr));
    // The child has no value of its own any more, so there is nothing to reset, even though its
    // parent still has one.
    EXPECT_FALSE(child->ResetAttribute(Key("priority"), 0));

    reports.m_Calls.clear();
    parent->SetLong(Key("priority"), &value);
    child->SetLong(Key("priority"), &value);
    // Drops the reports of the two writes that set the stage.
    reports.m_Calls.clear();
    CElement* between = Make("node");
    Place(parent, between);
    EXPECT_FALSE(between->ResetAttribute(Key("priority"), 0)) << "nothing here: its subtree is not visited";
    grandchild->NotifyAttributeChanged(Key("priority"), 0);
    // The total covers all that happened since the last clear: placing between, its reset and this
    // notification.
    EXPECT_EQ(reports.m_Calls.size(), 3u);

    // The hub outlives the local listener, so both registrations must go before the test returns.
    m_Hub.RemoveAttributeListener(&nodeKey, &priorityIndex, &listener);
    m_Hub.RemoveAttributeListener(&nodeKey, &dynamicKey, &listener);
}

TEST_F(ElementTest, CopyAttributeReportsValuesNotArrays)
{
    SReports reports;
    CElementAttributeTrigger listener{&SReports::Record, &reports};
    // Registered under "element", yet the writes to a modelbuffer are heard, since listeners also
    // hear derived classes.
    const uint32_t elementKey = HashAttributeName("element");
    const uint32_t modelDataIndex = 5;
    const uint32_t bufferDataIndex = 2;
    m_Hub.RegisterTrigger(&elementKey, &modelDataIndex, &listener);
    m_Hub.RegisterTrigger(&elementKey, &bufferDataIndex, &listener);

    CElement* from = Make("modelbuffer");
    CElement* to = Make("modelbuffer");
    const TString text("v 0 0 0");
    from->SetString(Key("modeldata"), &text);
    const uint8_t bytes[3] = {1, 2, 3};
    from->SetUCharArray(Key("bufferdata"), bytes, 3);
    // Forgets the reports of filling the source, so that only the copies are counted.
    reports.m_Calls.clear();
    EXPECT_TRUE(to->CopyAttribute(Key("modeldata"), Key("modeldata"), *from));
    // False does not mean that the array stayed behind: the three bytes are found in the target
    // below. It goes with the missing report, as the single call counted next belongs to
    // modeldata.
    EXPECT_FALSE(to->CopyAttribute(Key("bufferdata"), Key("bufferdata"), *from));
    EXPECT_EQ(reports.m_Calls.size(), 1u);
    int32_t copied = 0;
    EXPECT_TRUE(to->GetArrayBytes(Key("bufferdata"), nullptr, &copied, -1, nullptr));
    EXPECT_EQ(copied, 3);

    m_Hub.RemoveAttributeListener(&elementKey, &modelDataIndex, &listener);
    m_Hub.RemoveAttributeListener(&elementKey, &bufferDataIndex, &listener);
}
