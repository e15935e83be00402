/*
 * Checks how an event fired under a contract name becomes one copy for each contract element filed
 * under that name. The filing table is tested alone first; the other tests run a whole kernel with
 * a scene graph context, a contract context and one presentation. Contract elements are made under
 * the root, and Frame then runs Update before Apply. Apply files elements and Update delivers
 * events, so an element has to live through an Apply before a fired event can reach it. Two
 * listeners turn what arrives into text: m_Delivered holds what the contract elements heard, m_All
 * what the catch-all listener saw.
 */
#include "VireoTestSupport.h"

#include "Kernel/VRContractContext.h"
#include "Kernel/VRContractTable.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VREventRegistrar.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRSceneGraphContext.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Vireo;
using VireoTest::Key;

namespace
{
using TContractLog = std::vector<std::string>;

// A contract name other than "UIContract" whose id shares its bucket.
std::string BucketNeighbour(const char* name)
{
    const uint32_t bucket = CContractTable::BucketOf(HashAttributeName(name));
    // The loop has no limit and ends at the first "Contract<i>" that lands in the bucket. No
    // candidate can equal "UIContract", since each starts with "Contract".
    for (int i = 0;; ++i)
    {
        const std::string candidate = "Contract" + std::to_string(i);
        if (CContractTable::BucketOf(HashAttributeName(candidate.c_str())) == bucket)
            return candidate;
    }
}
} // namespace

TEST(ContractTableTest, BucketsHoldSixFilingsAndCompareKeys)
{
    CContractTable table;
    const uint32_t key = HashAttributeName("UIContract");
    const uint32_t neighbour = HashAttributeName(BucketNeighbour("UIContract").c_str());
    // With equal ids all six filings would fall under one key, and the lists below could not show
    // that keys are compared.
    ASSERT_NE(key, neighbour);
    // Odd elements go under key and even ones under neighbour, so 1 to 6 fill the one shared
    // bucket with three filings each.
    for (ELEMENTREF element = 1; element <= 6; ++element)
        EXPECT_TRUE(table.File(element, element % 2 ? key : neighbour));
    // Key itself has three filings at this point, so the refusal shows that the limit counts the
    // bucket and not the key.
    EXPECT_FALSE(table.File(7, key)) << "a seventh filing in one bucket";
    EXPECT_TRUE(table.File(8, key + 1)) << "another bucket";

    // Collects elements in the order ForEachFiled visits them, so the comparisons below check
    // order as well as membership.
    const auto filed = [&table](uint32_t wanted) {
        std::vector<ELEMENTREF> elements;
        table.ForEachFiled(wanted, [&elements](ELEMENTREF element) { elements.push_back(element); });
        return elements;
    };
    EXPECT_EQ(filed(key), (std::vector<ELEMENTREF>{1, 3, 5}));
    EXPECT_EQ(filed(neighbour), (std::vector<ELEMENTREF>{2, 4, 6}));

    // Unfiling keeps the order and frees room at the end.
    EXPECT_TRUE(table.Unfile(3));
    // The element is no longer filed, so a second call reports false.
    EXPECT_FALSE(table.Unfile(3));
    // Element 9 takes the room that 3 left, but at the end: 1, 3, 5 becomes 1, 5, 9.
    EXPECT_TRUE(table.File(9, key));
    EXPECT_EQ(filed(key), (std::vector<ELEMENTREF>{1, 5, 9}));
    // Six in the shared bucket (1, 2, 4, 5, 6, 9) plus 8 in the other one; the refused 7 is not
    // counted.
    EXPECT_EQ(table.GetFiledCount(), 7u);
}

// The host's set-up: a kernel with the scene graph and contract contexts, a
// presentation whose contract elements serve contracts, and listeners on
// each contract element and on everything.
class ContractContextTest : public VireoTest::CPoolChecked
{
protected:
    // Both contexts take the raw kernel pointer, so the kernel is built first, and both exist
    // before the presentation is created. The member order below has to keep the kernel ahead of
    // the contexts.
    ContractContextTest()
        : m_Kernel(std::make_unique<CKernel>()),
          m_SceneGraph(std::make_unique<CSceneGraphContext>(m_Kernel.get())),
          m_Contracts(std::make_unique<CContractContext>(m_Kernel.get()))
    {
        m_Hud = m_Kernel->CreatePresentation("hud");
        m_Kernel->PushFocus(m_Hud);
        m_Root = Make("scene", "root", ELEMENTREF(-1));
        m_Hud->SetRoot(m_Root);
        m_Kernel->PopFocus();
        m_Hud->GetEventRegistrar()->AddListener(ELEMENTREF(-1), "*", &m_Everything, 0);
    }
    ~ContractContextTest() override
    {
        // The presentation goes while both contexts still live, then the contexts, and last the
        // kernel they point to. Resetting m_Contracts again is harmless in the test that has
        // already done so.
        m_Kernel->DeletePresentation(m_Hud);
        m_Contracts.reset();
        m_SceneGraph.reset();
        m_Kernel.reset();
    }

    ELEMENTREF Make(const char* className, const std::string& label, ELEMENTREF parent)
    {
        const ELEMENTREF element = m_Hud->CreateElement(className, nullptr);
        // ELEMENTREF(-1) stands for "no parent"; the root is made that way.
        if (parent != ELEMENTREF(-1))
            m_Hud->SetParent(element, parent);
        // The label stays in the map after the element is deleted, so a late event would still be
        // logged under a readable name.
        m_Labels[element] = label;
        return element;
    }
    // A contract element under the root, listened to for every event.
    ELEMENTREF MakeContract(const std::string& label, const char* contractName)
    {
        m_Kernel->PushFocus(m_Hud);
        const ELEMENTREF element = Make("contract", label, m_Root);
        m_Kernel->PopFocus();
        // A null contractName leaves the attribute unset, which lets a test supply the name after
        // the element has been seen.
        if (contractName)
        {
            const TString name(contractName);
            m_Kernel->GetElement(element)->SetString(Key("_AKContractClass"), &name);
        }
        m_Hud->GetEventRegistrar()->AddListener(element, "*", &m_Targeted, 0);
        return element;
    }
    // Events fired before a frame meet the filings of earlier Applies, because Update comes first.
    // Elements made since then are filed by the Apply that follows.
    void Frame(int32_t time)
    {
        m_Kernel->Update(time, nullptr);
        m_Kernel->Apply(nullptr);
    }
    void SetActive(ELEMENTREF element, bool active)
    {
        const BOOLEAN value = active ? 1 : 0;
        m_Kernel->GetElement(element)->SetBool(Key("active"), &value);
    }
    // Gives "open" for an untargeted event and "open@left" for one aimed at the element labelled
    // "left", so a log tells a source event from its copies.
    std::string Describe(const ELEMENTREF* event)
    {
        const CElement* element = m_Kernel->GetElement(*event);
        std::string entry = GetEventName(element).c_str();
        const ELEMENTREF target = GetEventTarget(element);
        return target == ELEMENTREF(-1) ? entry : entry + "@" + m_Labels[target];
    }

    static bool OnTargeted(const ELEMENTREF* event, void* user, intptr_t)
    {
        auto* test = static_cast<ContractContextTest*>(user);
        test->m_Delivered.push_back(test->Describe(event));
        return true;
    }
    static bool OnEverything(const ELEMENTREF* event, void* user, intptr_t)
    {
        auto* test = static_cast<ContractContextTest*>(user);
        const std::string entry = test->Describe(event);
        // Drops the untargeted "onUpdate", so that the log is left with the events a test is
        // about.
        if (entry != "onUpdate")
            test->m_All.push_back(entry);
        // False means not handled: this listener watches without claiming the event.
        return false;
    }

    std::unique_ptr<CKernel> m_Kernel;
    std::unique_ptr<CSceneGraphContext> m_SceneGraph;
    std::unique_ptr<CContractContext> m_Contracts;
    CPresentation* m_Hud = nullptr;
    ELEMENTREF m_Root = ELEMENTREF(-1);
    std::map<ELEMENTREF, std::string> m_Labels;
    // Both triggers hold this as user data, which ties them to the fixture's address.
    CHandleEventTriggers m_Targeted{&ContractContextTest::OnTargeted, this, 0x3FFFFFFF};
    CHandleEventTriggers m_Everything{&ContractContextTest::OnEverything, this, 0x3FFFFFFF};
    TContractLog m_Delivered;
    TContractLog m_All;
};

TEST_F(ContractContextTest, FiredContractEventReachesEveryLiveContractElement)
{
    MakeContract("left", "UIContract");
    MakeContract("right", "UIContract");
    // Taken once both contract elements exist, so any later difference comes from events that were
    // not freed.
    const size_t elements = m_Kernel->GetElementHub()->GetElementCount();

    // Not filed before an Apply has reached them.
    m_Kernel->FireEvent("gui_show_notification", "UIContract");
    m_Kernel->Update(0, nullptr);
    EXPECT_TRUE(m_Delivered.empty());
    m_Kernel->Apply(nullptr);
    EXPECT_EQ(m_Contracts->FindData(m_Hud)->GetTable().GetFiledCount(), 2u);

    // The first event reached the catch-all listener even though no copy was made, so its entry
    // has to go before the second round.
    m_All.clear();
    m_Kernel->FireEvent("gui_show_notification", "UIContract");
    Frame(16);
    EXPECT_EQ(m_Delivered, (TContractLog{"gui_show_notification@left", "gui_show_notification@right"}));
    EXPECT_EQ(m_All, (TContractLog{"gui_show_notification", "gui_show_notification@left",
                                   "gui_show_notification@right"}))
        << "the source event reaches its own listeners too";
    EXPECT_EQ(m_Kernel->GetElementHub()->GetElementCount(), elements) << "copies and source are deleted";

    // Filing happens once: later frames add nothing.
    Frame(32);
    EXPECT_EQ(m_Contracts->FindData(m_Hud)->GetTable().GetFiledCount(), 2u);
}

TEST_F(ContractContextTest, OnlyMatchingUntargetedEventsAreCopied)
{
    const ELEMENTREF ui = MakeContract("ui", "UIContract");
    const std::string neighbourName = BucketNeighbour("UIContract");
    MakeContract("neighbour", neighbourName.c_str());
    MakeContract("unnamed", "");
    Frame(0);

    m_Kernel->FireEvent("open", "UIContract");
    m_Kernel->FireEvent("close", neighbourName.c_str());
    m_Kernel->FireEvent("ping", nullptr);
    // It carries the contract's class name but already has a target, so it must arrive once as
    // "aimed@ui" and not be copied as well. It comes first in the log although it was queued last.
    const ELEMENTREF targeted = m_Kernel->CreateEvent(ui, "aimed", "UIContract", -1);
    m_Kernel->QueueEvent(targeted);
    Frame(16);
    // Two contracts in one bucket never get each other's events; an event
    // without a class reaches only a contract of the empty name.
    EXPECT_EQ(m_Delivered, (TContractLog{"aimed@ui", "open@ui", "close@neighbour", "ping@unnamed"}));
}

TEST_F(ContractContextTest, ElementsFiledOnlyWhenLiveAndOnlyOnce)
{
    const ELEMENTREF hidden = MakeContract("hidden", "UIContract");
    const ELEMENTREF late = MakeContract("late", nullptr);
    // An inactive element is passed over without being marked, unlike the nameless one, so a later
    // Apply can still file it.
    SetActive(hidden, false);
    Frame(0);

    // "late" was seen without a name: marked, and not filed when it gets one.
    const TString name("UIContract");
    m_Kernel->GetElement(late)->SetString(Key("_AKContractClass"), &name);
    SetActive(hidden, true);
    m_Kernel->FireEvent("open", "UIContract");
    // Update runs without Apply here, to show that becoming active is not enough until the next
    // Apply.
    m_Kernel->Update(16, nullptr);
    EXPECT_TRUE(m_Delivered.empty()) << "hidden was never live at an Apply";
    m_Kernel->Apply(nullptr);

    m_Kernel->FireEvent("open", "UIContract");
    Frame(32);
    EXPECT_EQ(m_Delivered, (TContractLog{"open@hidden"}));
}

TEST_F(ContractContextTest, DeletedContractElementReceivesNothing)
{
    const ELEMENTREF gone = MakeContract("gone", "UIContract");
    MakeContract("kept", "UIContract");
    Frame(0);
    m_Hud->GetEventRegistrar()->RemoveListener(gone, "*", &m_Targeted, 0);
    m_Kernel->DeleteElement(gone);
    // The count drops as soon as the element is deleted, with no frame in between.
    EXPECT_EQ(m_Contracts->FindData(m_Hud)->GetTable().GetFiledCount(), 1u);

    const size_t elements = m_Kernel->GetElementHub()->GetElementCount();
    m_Kernel->FireEvent("open", "UIContract");
    Frame(16);
    EXPECT_EQ(m_Delivered, (TContractLog{"open@kept"}));
    // One source and one copy: nothing is made for the deleted element.
    EXPECT_EQ(m_All, (TContractLog{"open", "open@kept"}));
    EXPECT_EQ(m_Kernel->GetElementHub()->GetElementCount(), elements);
}

TEST_F(ContractContextTest, ContextLeavesEveryPresentationWhenItDies)
{
    MakeContract("ui", "UIContract");
    Frame(0);
    // The presentation and a filed element are still alive here. Anything the context left behind
    // in the presentation would be called by the frame below, after the context's death.
    m_Contracts.reset();
    m_Kernel->FireEvent("open", "UIContract");
    Frame(16);
    EXPECT_TRUE(m_Delivered.empty());
    EXPECT_EQ(m_All, (TContractLog{"open"}));
}
