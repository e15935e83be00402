/*
 * Checks a presentation as the owner of named data objects and elements, the order of children
 * under a parent, the element list that ends in -1, and the traverser that calls triggers by
 * element class. The presentation fixture puts one presentation on a hub of its own, without a
 * kernel. The traverser fixture builds on it and writes the scene graph's element list by hand, so
 * no frame has to run. Its triggers append lines to a shared log, and the tests compare that log
 * as a whole to fix the order of the calls.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VRElementTraverser.h"
#include "Kernel/VREvent.h"
#include "Kernel/VRPresentation.h"

#include <memory>
#include <string>
#include <vector>

using namespace Vireo;
using VireoTest::Key;

// Named: a fixture holds one, and unity builds warn about fixture fields of
// anonymous types.
namespace PresentationTestSupport
{
// Collects one line per trigger call. The records point back to the log, so it must outlive them
// and stay in place.
struct STraverseLog
{
    std::vector<std::string> m_Lines;
    struct SRecord
    {
        CElementTraverseTriggers m_Trigger;
        STraverseLog* m_Log;
        std::string m_Tag;
    };
    static void OnTraverse(int32_t kind, CElement* element, void* user)
    {
        // The user pointer leads to the record, which supplies the tag and the log. A call for
        // element "b1" in kind 0 with tag "A" gives "A0:b1".
        auto* record = static_cast<SRecord*>(user);
        TString name;
        element->GetString(Key("name"), &name, -1, nullptr);
        record->m_Log->m_Lines.push_back(record->m_Tag + std::to_string(kind) + ":" + name.c_str());
    }
    std::unique_ptr<SRecord> Make(const char* tag)
    {
        auto record = std::make_unique<SRecord>(SRecord{{&OnTraverse, 0x7fffffff, nullptr}, this, tag});
        // The trigger needs the address of its own record, which is known only once the record
        // exists. The record stays on the heap because moving it would leave this pointer behind.
        record->m_Trigger.m_UserData = record.get();
        return record;
    }
};
} // namespace PresentationTestSupport

namespace
{

// A data object of a chosen key.
class CKeyedData : public CPresentation::IData
{
public:
    explicit CKeyedData(uint32_t key, int* destroyed) : m_Key(key), m_Destroyed(destroyed) {}
    // Counting in the destructor lets the tests see who destroys an object, and when.
    ~CKeyedData() override { ++*m_Destroyed; }
    uint32_t GetKey() const override { return m_Key; }

private:
    uint32_t m_Key;
    int* m_Destroyed;
};

// The object lives in a sized block, so whoever still owns it runs the destructor and then gives
// the block back with VRDeleteSized.
CKeyedData* MakeKeyedData(uint32_t key, int* destroyed)
{
    return VRCreateSized<CKeyedData>("CKeyedData", "PresentationTest", __LINE__, key, destroyed);
}
} // namespace

class PresentationTest : public VireoTest::CPoolChecked
{
protected:
    PresentationTest()
    {
        // The attribute types are registered with the hub's variant heap before anything is
        // created on the hub.
        RegisterAttributeTypes(&m_Hub.GetVariantHeap());
        m_Presentation = std::make_unique<CPresentation>(&m_Hub, "menu");
    }

    // Creates an element without a parent. The name is optional and is needed only where a test
    // prints it.
    ELEMENTREF Make(const char* className, const char* name = nullptr)
    {
        const ELEMENTREF reference = m_Presentation->CreateElement(className, nullptr);
        if (name)
        {
            const TString text(name);
            m_Presentation->GetElement(reference)->SetString(Key("name"), &text);
        }
        return reference;
    }
    // Returns the children in sibling order. Next() hands out the current child and steps on, so
    // the loop has no step of its own.
    std::vector<ELEMENTREF> ChildrenOf(ELEMENTREF parent) const
    {
        std::vector<ELEMENTREF> children;
        for (CElement::CChildIterator it(m_Hub.GetElement(parent)); it.Current();)
            children.push_back(it.Next()->GetId());
        return children;
    }

    // Declared before the presentation, so the hub is destroyed after it.
    CElementHub m_Hub;
    std::unique_ptr<CPresentation> m_Presentation;
};

TEST_F(PresentationTest, IdsCountUpAndNamesAreTerminated)
{
    const int32_t first = m_Presentation->GetId();
    {
        CPresentation unnamed(&m_Hub, nullptr);
        // The unnamed presentation is gone after this block, but its id stays used up: the next
        // one gets first + 2.
        EXPECT_EQ(unnamed.GetId(), first + 1);
        EXPECT_STREQ(unnamed.GetName(), "");
    }
    const std::string longName(400, 'x');
    CPresentation named(&m_Hub, longName.c_str());
    EXPECT_EQ(named.GetId(), first + 2) << "ids are never reused";
    // 400 characters do not fit: the name is cut to kNameSize - 1, which leaves room for the
    // terminator.
    EXPECT_EQ(std::string(named.GetName()), longName.substr(0, CPresentation::kNameSize - 1));
    EXPECT_STREQ(m_Presentation->ToString(), "Presentation");
}

TEST_F(PresentationTest, DataSlots)
{
    int destroyed = 0;
    EXPECT_EQ(m_Presentation->GetData(Key("LuaContext")), nullptr);

    // Keys 31 apart share a home slot; slot 0 follows slot 30.
    const uint32_t base = 0x80000000u + 30 - (0x80000000u % 31); // home slot 30
    // 0x80000000 leaves 2 when divided by 31, so 28 is added and the base is 0x8000001C. Adding 31
    // or 62 keeps the remainder at 30.
    ASSERT_EQ(base % 31, 30u);
    CKeyedData* first = MakeKeyedData(base, &destroyed);
    CKeyedData* second = MakeKeyedData(base + 31, &destroyed);
    CKeyedData* third = MakeKeyedData(base + 62, &destroyed);
    for (CKeyedData* data : {first, second, third})
        ASSERT_TRUE(m_Presentation->AddData(data));
    EXPECT_EQ(m_Presentation->GetData(base + 31), second);
    EXPECT_EQ(m_Presentation->GetData(base + 62), third);

    // Removing the first keeps the ones placed behind it reachable; the
    // removed object stays its owner's.
    EXPECT_TRUE(m_Presentation->RemoveData(base));
    EXPECT_FALSE(m_Presentation->RemoveData(base));
    EXPECT_EQ(m_Presentation->GetData(base), nullptr);
    EXPECT_EQ(m_Presentation->GetData(base + 62), third);
    EXPECT_EQ(destroyed, 0);
    // Removal handed the object back without destroying it, so the test does both steps by hand.
    first->~CKeyedData();
    VRDeleteSized(first);

    // Fill every slot; the 32nd is refused.
    for (uint32_t i = 0; i < CPresentation::kDataSlots - 2; ++i)
        ASSERT_TRUE(m_Presentation->AddData(MakeKeyedData(0x80000100u + i, &destroyed))) << i;
    CKeyedData* extra = MakeKeyedData(0x80001000u, &destroyed);
    // A refused object stays with the caller. With the first one, two have now been destroyed by
    // hand.
    EXPECT_FALSE(m_Presentation->AddData(extra));
    extra->~CKeyedData();
    VRDeleteSized(extra);
    EXPECT_EQ(destroyed, 2);

    m_Presentation.reset();
    EXPECT_EQ(destroyed, 2 + 31) << "attached data goes with the presentation";
}

TEST_F(PresentationTest, ElementSetHoldsOnlyOwnElements)
{
    const ELEMENTREF root = Make("group");
    const ELEMENTREF child = Make("node");
    m_Presentation->SetParent(child, root);
    CPresentation other(&m_Hub, "other");
    // Two elements that must not be counted: one made by another presentation but placed under
    // this root, and one made directly on the hub.
    const ELEMENTREF foreign = other.CreateElement("node", nullptr);
    m_Presentation->SetParent(foreign, root);
    const uint32_t nodeKey = SAttributeMapId("node");
    const ELEMENTREF kernelOwned = m_Hub.CreateElement(&nodeKey, -1)->GetId();
    EXPECT_EQ(m_Presentation->GetElements().size(), 2u);
    // An unknown class name gives -1 instead of an element.
    EXPECT_EQ(m_Presentation->CreateElement("nosuchclass", nullptr), ELEMENTREF(-1));

    m_Presentation->DeleteAllElements();
    EXPECT_TRUE(m_Presentation->GetElements().empty());
    EXPECT_FALSE(m_Hub.ContainsElement(root));
    EXPECT_FALSE(m_Hub.ContainsElement(child));
    EXPECT_TRUE(m_Hub.ContainsElement(foreign));
    EXPECT_TRUE(m_Hub.ContainsElement(kernelOwned));
    // The foreign element survives the deletion of its parent and is left without one.
    EXPECT_EQ(m_Presentation->GetParentId(foreign), ELEMENTREF(-1));
    // No presentation owns this element, so the test deletes it.
    m_Hub.DeleteElement(kernelOwned);
}

TEST_F(PresentationTest, InsertElementBefore)
{
    const ELEMENTREF parent = Make("group");
    const ELEMENTREF a = Make("node");
    const ELEMENTREF b = Make("node");
    const ELEMENTREF c = Make("node");
    const ELEMENTREF stranger = Make("node");
    ASSERT_TRUE(m_Presentation->SetParent(a, parent));
    ASSERT_TRUE(m_Presentation->SetParent(b, parent));

    EXPECT_TRUE(m_Presentation->InsertElementBefore(c, b, parent));
    EXPECT_EQ(ChildrenOf(parent), (std::vector<ELEMENTREF>{a, c, b}));
    EXPECT_EQ(m_Presentation->GetParentId(c), parent);

    // Cases that cannot place the child change nothing.
    EXPECT_FALSE(m_Presentation->InsertElementBefore(c, c, parent)) << "its own sibling";
    EXPECT_FALSE(m_Presentation->InsertElementBefore(c, stranger, parent)) << "sibling not a child";
    // The parent would go under c, which is its own child.
    EXPECT_FALSE(m_Presentation->InsertElementBefore(parent, a, c)) << "would close a cycle";
    // An id whose element has been deleted is refused like the other cases.
    const ELEMENTREF stale = Make("node");
    m_Hub.DeleteElement(stale);
    EXPECT_FALSE(m_Presentation->InsertElementBefore(stale, a, parent));
    EXPECT_EQ(ChildrenOf(parent), (std::vector<ELEMENTREF>{a, c, b}));
    EXPECT_EQ(m_Presentation->GetParentId(c), parent);

    // Into a parent without children the sibling does not matter; parent -1
    // only detaches.
    EXPECT_TRUE(m_Presentation->InsertElementBefore(b, stranger, c));
    EXPECT_EQ(ChildrenOf(c), (std::vector<ELEMENTREF>{b}));
    EXPECT_TRUE(m_Presentation->InsertElementBefore(a, b, ELEMENTREF(-1)));
    EXPECT_EQ(m_Presentation->GetParentId(a), ELEMENTREF(-1));
    EXPECT_EQ(ChildrenOf(parent), (std::vector<ELEMENTREF>{c}));
    // Detaching c takes the last child away from the parent; b stays under c.
    EXPECT_TRUE(m_Presentation->DetachElement(c));
    EXPECT_TRUE(ChildrenOf(parent).empty());
}

TEST_F(PresentationTest, ElementRefListStaysTerminated)
{
    CElementRefList list;
    // A new list can be read at once, because its first entry is already the terminator.
    EXPECT_EQ(list.GetEntries()[0], ELEMENTREF(-1));
    // Five entries more than one growth step force the storage to grow. The values start at 1, so
    // index i holds i + 1 and index kGrowth + 4 holds kGrowth + 5.
    for (ELEMENTREF i = 1; i <= CElementRefList::kGrowth + 5; ++i)
        list.Append(i);
    list.Terminate();
    EXPECT_EQ(list.GetCount(), CElementRefList::kGrowth + 5);
    EXPECT_EQ(list.GetEntries()[CElementRefList::kGrowth + 4], CElementRefList::kGrowth + 5);
    EXPECT_EQ(list.GetEntries()[CElementRefList::kGrowth + 5], ELEMENTREF(-1));
    list.Reset();
    EXPECT_EQ(list.GetEntries()[0], ELEMENTREF(-1));
}

class TraverserTest : public PresentationTest
{
protected:
    // Replaces the live list with the given elements, in the given order. Append does the adding
    // and Terminate closes the list with -1, which readers use as its end.
    void Collect(std::initializer_list<ELEMENTREF> elements)
    {
        CElementRefList& list = m_Presentation->GetSceneGraph()->GetElementList();
        list.Reset();
        for (const ELEMENTREF element : elements)
            list.Append(element);
        list.Terminate();
    }
    CElementTraverser m_Traverser;
    PresentationTestSupport::STraverseLog m_Log;
};

TEST_F(TraverserTest, PassesKindsAndExactClasses)
{
    const ELEMENTREF behavior = Make("behavior", "b1");
    const ELEMENTREF group = Make("group", "g");
    const ELEMENTREF contract = Make("contract", "c1");
    const ELEMENTREF node = Make("node", "n");
    Collect({behavior, group, contract, node});

    auto kindZero = m_Log.Make("A");
    auto kindOne = m_Log.Make("B");
    auto nodeOnly = m_Log.Make("N");
    const uint32_t scriptClasses[] = {SAttributeMapId("behavior"), SAttributeMapId("contract")};
    const uint32_t nodeClass[] = {SAttributeMapId("node")};
    // Same bucket as "node", another key: never called.
    const uint32_t sharedBucket[] = {SAttributeMapId("node") - CElementTraverser::kBucketCount};
    // Kind 1 is registered before kind 0 on purpose: the log must still show kind 0 first. Within
    // a kind the calls follow the element list, so b1 comes before c1.
    m_Traverser.RegisterTraverse(1, scriptClasses, &kindOne->m_Trigger);
    m_Traverser.RegisterTraverse(0, scriptClasses, &kindZero->m_Trigger);
    m_Traverser.RegisterTraverse(2, nodeClass, &nodeOnly->m_Trigger);
    // If the traverser compared buckets only, this trigger would add "A2:n" to the log.
    m_Traverser.RegisterTraverse(2, sharedBucket, &kindZero->m_Trigger);
    m_Presentation->Traverse(&m_Traverser);

    EXPECT_EQ(m_Log.m_Lines, (std::vector<std::string>{"A0:b1", "A0:c1", "B1:b1", "B1:c1", "N2:n"}))
        << "a node trigger sees no group";

    // Registered twice, called twice; one unregistration removes one entry.
    m_Log.m_Lines.clear();
    m_Traverser.RegisterTraverse(1, scriptClasses, &kindOne->m_Trigger);
    m_Traverser.UnregisterTraverse(0, scriptClasses, &kindZero->m_Trigger);
    m_Presentation->Traverse(&m_Traverser);
    // Both entries are called for one element before the next element is visited: b1 twice, then
    // c1 twice.
    EXPECT_EQ(m_Log.m_Lines, (std::vector<std::string>{"B1:b1", "B1:b1", "B1:c1", "B1:c1", "N2:n"}));
    m_Log.m_Lines.clear();
    // Two entries of this trigger stand, from the two registrations. Three removals leave none,
    // and the surplus one changes nothing.
    m_Traverser.UnregisterTraverse(1, scriptClasses, &kindOne->m_Trigger);
    m_Traverser.UnregisterTraverse(1, scriptClasses, &kindOne->m_Trigger); // nothing left: no effect
    m_Traverser.UnregisterTraverse(1, scriptClasses, &kindOne->m_Trigger);
    m_Presentation->Traverse(&m_Traverser);
    EXPECT_EQ(m_Log.m_Lines, (std::vector<std::string>{"N2:n"}));

    // An empty list calls nothing.
    m_Log.m_Lines.clear();
    Collect({});
    m_Presentation->Traverse(&m_Traverser);
    EXPECT_TRUE(m_Log.m_Lines.empty());
}
