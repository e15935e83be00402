/*
 * Drives a kernel through creating, streaming, activating, updating, applying and removing
 * presentations, and through the delivery of events to them. Event listeners, notification
 * callbacks and the fake render, Lua and import helpers append short strings to one shared log,
 * which tests compare with an exact list, so the order of calls is checked along with their
 * content. Recorders live on a test's stack while the kernel belongs to the fixture, so listeners
 * and notifications are taken off before a test ends. Other checks count hub elements to show who
 * deletes an event or an element, and when.
 */
#include "KernelFakes.h"
#include "VireoTestSupport.h"

#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VREventDispatch.h"
#include "Kernel/VREventRegistrar.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRPerformanceMonitor.h"
#include "Kernel/VRPresentation.h"

#include <memory>
#include <string>
#include <vector>

using namespace Vireo;
using VireoTest::Key;
using VireoTest::TKernelLog;

namespace
{
// Records, per presentation, every event its listeners receive, with the
// kernel's time.
struct SEventRecorder
{
    CKernel* m_Kernel;
    TKernelLog* m_Log;
    // Holds this object's address as user data, so a recorder must neither be copied nor go out of
    // scope while it is registered.
    CHandleEventTriggers m_Listener{&SEventRecorder::OnEvent, this, 0x3FFFFFFF};

    void Listen(CPresentation* presentation)
    {
        // The presentation's address travels as the registration's data, which lets one listener
        // serve several presentations and OnEvent tell them apart. Target -1 with "*" also takes
        // in events aimed at an element, such as the "click" for a node of b.
        presentation->GetEventRegistrar()->AddListener(ELEMENTREF(-1), "*", &m_Listener,
                                                       reinterpret_cast<intptr_t>(presentation));
    }
    void Stop(CPresentation* presentation)
    {
        // Gives the same four values as Listen, so that it names that registration and not the one
        // for another presentation.
        presentation->GetEventRegistrar()->RemoveListener(ELEMENTREF(-1), "*", &m_Listener,
                                                          reinterpret_cast<intptr_t>(presentation));
    }
    static bool OnEvent(const ELEMENTREF* event, void* user, intptr_t data)
    {
        auto* recorder = static_cast<SEventRecorder*>(user);
        // The reference may no longer lead to an element; the lookup then gives null, which is
        // logged as "<gone>" instead of being read.
        const CElement* element = recorder->m_Kernel->GetElement(*event);
        std::string line = reinterpret_cast<CPresentation*>(data)->GetName();
        line += ":" + std::string(element ? GetEventName(element).c_str() : "<gone>");
        // Only update events get the time: with the clock at 5, p1 logs "p1:onUpdate@5", while
        // another event is logged plainly, as in "a:shot".
        if (element && CKernel::IsUpdateEvent(GetEventName(element).c_str()))
            line += "@" + std::to_string(*recorder->m_Kernel->GetTime());
        recorder->m_Log->push_back(line);
        return true;
    }
};

// A presentation type of the host's own, which the kernel must never free.
class CHostPresentation : public CPresentation
{
public:
    CHostPresentation(CElementHub* hub, const char* name) : CPresentation(hub, name) {}
    // Makes the type larger than CPresentation and gives RemovingAndOwnership a field to write
    // after DeletePresentation, a write that would land in freed memory if the kernel had freed
    // the object.
    int m_Extra[16] = {};
};

// Logs the kind and the presentation's name, such as "5:menu". The user pointer must be a
// TKernelLog, as Record passes it.
void RecordNotification(int32_t kind, void* data, void* user)
{
    static_cast<TKernelLog*>(user)->push_back(std::to_string(kind) + ":" + VireoTest::PresentationName(data));
}
} // namespace

class KernelTest : public VireoTest::CPoolChecked
{
protected:
    KernelTest() : m_Kernel(std::make_unique<CKernel>()) {}
    // Ends the kernel while m_Log still exists, since notifications may write to it during
    // teardown. Where a test has already reset the kernel, this does nothing.
    ~KernelTest() override { m_Kernel.reset(); }

    // Adds one registration per entry without merging repeats: after {5, 5}, notification 5 is
    // logged twice.
    void Record(std::initializer_list<int32_t> kinds)
    {
        for (const int32_t kind : kinds)
            m_Kernel->AddNotify(kind, &RecordNotification, &m_Log, -1);
    }
    // Takes off one registration per entry, using the same callback, log and -1 as Record. After
    // Record({5, 5}), a single {5} leaves one in place.
    void Unrecord(std::initializer_list<int32_t> kinds)
    {
        for (const int32_t kind : kinds)
            m_Kernel->RemoveNotify(kind, &RecordNotification, &m_Log, -1);
    }
    CElementHub& Hub() { return *m_Kernel->GetElementHub(); }

    TKernelLog m_Log;
    std::unique_ptr<CKernel> m_Kernel;
};

TEST_F(KernelTest, PresentationLifecycleNotifications)
{
    // The fakes come before the presentation, so the Lua one also sees its creation and logs
    // "lua1:menu" as the first entry.
    VireoTest::CFakeRenderAdapter renderer(m_Kernel.get(), &m_Log);
    VireoTest::CFakeLuaContext lua(m_Kernel.get(), &m_Log, true);
    VireoTest::CFakeImporter importer(
        m_Kernel.get(), &m_Log, {{-1, "scene", "root"}, {0, "behavior", "script"}, {0, "node", "label"}});
    Record({3, 4, 5});

    CPresentation* menu = m_Kernel->CreatePresentation("menu");
    EXPECT_TRUE(m_Kernel->StreamPresentation("menu.xgf", &importer, menu, false));
    EXPECT_FALSE(m_Kernel->StreamPresentation("missing", &importer, menu, false));
    m_Kernel->ActivatePresentation(menu, false); // unchanged: still notified
    // The three elements match the importer's three entries, streamed once from "menu.xgf"; the
    // failed "missing" stream adds none.
    EXPECT_EQ(menu->GetElements().size(), 3u);
    EXPECT_NE(menu->GetData(SAttributeMapId("LuaContext")), nullptr);
    m_Kernel->DeletePresentation(menu);

    // Read by call: lua1 is the creation; 3, the import, lua6, lua7 and 4 are the good stream; 3,
    // the import and 4 are the failed one, which still gets its closing 4 but no lua6 and lua7; 5
    // is the activation; lua6, lua2 and lua7 are the deletion.
    const TKernelLog expected = {"lua1:menu", "3:menu",    "import:menu.xgf", "lua6:menu", "lua7:menu",
                                 "4:menu",    "3:menu",    "import:missing",  "4:menu",    "5:menu",
                                 "lua6:menu", "lua2:menu", "lua7:menu"};
    EXPECT_EQ(m_Log, expected);
    EXPECT_EQ(m_Kernel->GetPresentationCount(), 0u);
    Unrecord({3, 4, 5});
}

TEST_F(KernelTest, UpdateTimesAndPresentationLists)
{
    SEventRecorder recorder{m_Kernel.get(), &m_Log};
    CPresentation* presentations[] = {m_Kernel->CreatePresentation("p1"), m_Kernel->CreatePresentation("p2"),
                                      m_Kernel->CreatePresentation("p3")};
    for (CPresentation* presentation : presentations)
        recorder.Listen(presentation);
    ASSERT_EQ(m_Kernel->GetPresentations()[3], nullptr) << "the list is null-terminated";

    // One time per presentation, in the order they were created. A -1 leaves the clock alone, so
    // p3 is updated at the 7 that p2 set.
    const int32_t times[] = {5, 7, -1};
    m_Kernel->Update(times, nullptr);
    EXPECT_EQ(m_Log, (TKernelLog{"p1:onUpdate@5", "p2:onUpdate@7", "p3:onUpdate@7"}));

    m_Log.clear();
    // The clock still stands at 7 from the previous update, so p2 is logged at 7 here and at 9
    // after the next call, which passes a plain number instead of an array.
    const int32_t keep[] = {-1};
    CPresentation* const onlySecond[] = {presentations[1], nullptr};
    m_Kernel->Update(keep, onlySecond);
    m_Kernel->Update(9, onlySecond);
    // A list that starts with null counts as no list: p1, p2 and p3 are all updated, although p1
    // is the only one named. Null times keep the clock at 9.
    CPresentation* const startsWithNull[] = {nullptr, presentations[0]};
    m_Kernel->Update(nullptr, startsWithNull);
    EXPECT_EQ(m_Log, (TKernelLog{"p2:onUpdate@7", "p2:onUpdate@9", "p1:onUpdate@9", "p2:onUpdate@9",
                                 "p3:onUpdate@9"}));
    EXPECT_TRUE(Hub().ContainsElement(m_Kernel->GetUpdateEvent())) << "the update event lives on";

    for (CPresentation* presentation : presentations)
        recorder.Stop(presentation);
}

TEST_F(KernelTest, ApplyWalksWithNotifications)
{
    VireoTest::CFakeRenderAdapter renderer(m_Kernel.get(), &m_Log);
    m_Kernel->Apply(nullptr);
    EXPECT_TRUE(m_Log.empty()) << "no presentation: neither 8 nor 10";

    CPresentation* first = m_Kernel->CreatePresentation("first");
    CPresentation* second = m_Kernel->CreatePresentation("second");
    Record({6, 7});
    m_Kernel->Apply(nullptr);
    CPresentation* const onlySecond[] = {second, nullptr};
    m_Kernel->Apply(onlySecond);
    // Notifications render8 and render10 enclose the whole walk, once per Apply, while render9, 6
    // and 7 come once per presentation inside it. The second Apply walks only the one listed.
    EXPECT_EQ(m_Log, (TKernelLog{"render8", "render9:first", "6:first", "7:first", "render9:second",
                                 "6:second", "7:second", "render10", "render8", "render9:second", "6:second",
                                 "7:second", "render10"}));
    EXPECT_NE(first, nullptr);
    Unrecord({6, 7});
}

TEST_F(KernelTest, NotificationRegistrations)
{
    Record({5, 5});
    CPresentation* menu = m_Kernel->CreatePresentation("menu");
    m_Kernel->ActivatePresentation(menu, true);
    EXPECT_EQ(m_Log, (TKernelLog{"5:menu", "5:menu"})) << "added twice, called twice";
    m_Log.clear();
    Unrecord({5});
    m_Kernel->ActivatePresentation(menu, true);
    EXPECT_EQ(m_Log, (TKernelLog{"5:menu"}));
    Unrecord({5, 5});     // the second removal finds nothing
    m_Kernel->PopFocus(); // empty stack: nothing
    EXPECT_EQ(m_Kernel->GetFocus(), nullptr);

    for (const char* text : {"onUpdate"})
        EXPECT_TRUE(CKernel::IsUpdateEvent(text));
    // The match is exact in case and length; empty text and null are accepted and give false.
    for (const char* text : {"onUpdateX", "onupdate", "onUpdat", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(CKernel::IsUpdateEvent(text)) << (text ? text : "null");
}

TEST_F(KernelTest, GlobalEvents)
{
    // Fired before any presentation: dropped at the next update.
    m_Kernel->FireEvent("early", "UIContract");
    // The reference is read now because the update empties the global list, and it is needed
    // afterwards to ask the hub about the event.
    const ELEMENTREF early = m_Kernel->GetGlobalEvents().at(0);
    EXPECT_TRUE(IsEventGlobal(Hub().GetElement(early)));
    m_Kernel->Update(0, nullptr);
    EXPECT_FALSE(Hub().ContainsElement(early));
    EXPECT_TRUE(m_Kernel->GetGlobalEvents().empty());

    SEventRecorder recorder{m_Kernel.get(), &m_Log};
    CPresentation* a = m_Kernel->CreatePresentation("a");
    CPresentation* b = m_Kernel->CreatePresentation("b");
    recorder.Listen(a);
    recorder.Listen(b);
    m_Kernel->FireEvent("shot", "UIContract");
    const ELEMENTREF shot = m_Kernel->GetGlobalEvents().at(0);
    TString contract;
    // The second argument of FireEvent ends up in the event's "class" attribute.
    Hub().GetElement(shot)->GetString(Key("class"), &contract, -1, nullptr);
    EXPECT_EQ(contract, "UIContract");
    const ELEMENTREF kept = m_Kernel->CreateEvent(ELEMENTREF(-1), "kept", nullptr, -1);
    // With auto-delete off, the update drops the event from the list but leaves the element, so
    // the test has to delete it itself.
    SetEventAutoDelete(Hub().GetElement(kept), false);
    m_Kernel->QueueEvent(kept);
    m_Kernel->Update(1, nullptr);

    // The walk goes presentation by presentation: the global events in the order they were added,
    // then that presentation's onUpdate. "shot" deletes itself, yet b still receives it, so the
    // deletion has to wait until the last presentation has had its turn.
    EXPECT_EQ(m_Log, (TKernelLog{"a:shot", "a:kept", "a:onUpdate@1", "b:shot", "b:kept", "b:onUpdate@1"}));
    EXPECT_FALSE(Hub().ContainsElement(shot));
    EXPECT_TRUE(Hub().ContainsElement(kept)) << "leaves the list, stays in the hub";
    EXPECT_TRUE(m_Kernel->GetGlobalEvents().empty());
    Hub().DeleteElement(kept);
    recorder.Stop(a);
    recorder.Stop(b);
}

TEST_F(KernelTest, QueuedEventsGoToTheTargetsPresentation)
{
    SEventRecorder recorder{m_Kernel.get(), &m_Log};
    CPresentation* a = m_Kernel->CreatePresentation("a");
    CPresentation* b = m_Kernel->CreatePresentation("b");
    recorder.Listen(a);
    recorder.Listen(b);
    const ELEMENTREF inB = b->CreateElement("node", nullptr);
    // The target lies in b, so the event waits for b's turn and a does not see it; it is delivered
    // just ahead of b's onUpdate.
    m_Kernel->QueueEvent(m_Kernel->CreateEvent(inB, "click", nullptr, -1));
    m_Kernel->Update(0, nullptr);
    EXPECT_EQ(m_Log, (TKernelLog{"a:onUpdate@0", "b:click", "b:onUpdate@0"}));

    // A removed presentation's pending events, and events later aimed at
    // it, are freed; events whose target is gone likewise.
    const size_t baseline = Hub().GetElementCount();
    const ELEMENTREF pending = m_Kernel->CreateEvent(inB, "pending", nullptr, -1);
    m_Kernel->QueueEvent(pending);
    recorder.Stop(b);
    m_Kernel->RemovePresentation(b);
    EXPECT_FALSE(Hub().ContainsElement(pending));
    // A presentation outside the kernel can still create elements in the hub. An event aimed at
    // one of them is freed by QueueEvent itself, without waiting for an update.
    const ELEMENTREF inRemoved = b->CreateElement("node", nullptr);
    const ELEMENTREF late = m_Kernel->CreateEvent(inRemoved, "late", nullptr, -1);
    m_Kernel->QueueEvent(late);
    EXPECT_FALSE(Hub().ContainsElement(late));
    b->DeleteAllElements();
    // Traced from the baseline: "pending" and "late" were added and freed, inRemoved was created
    // and deleted just above, and inB went with the removal, which leaves one fewer.
    EXPECT_EQ(Hub().GetElementCount(), baseline - 1) << "only inB went with the presentation";
    m_Kernel->AddPresentation(b); // taken back: the kernel made it, so it frees it
    recorder.Stop(a);
}

TEST_F(KernelTest, ProcessEventAtOnce)
{
    SEventRecorder recorder{m_Kernel.get(), &m_Log};
    CPresentation* a = m_Kernel->CreatePresentation("a");
    CPresentation* b = m_Kernel->CreatePresentation("b");
    recorder.Listen(a);
    recorder.Listen(b);
    const size_t baseline = Hub().GetElementCount();

    // By name: every presentation gets an event of its own, deleted after.
    m_Kernel->ProcessEvent(ELEMENTREF(-1), "reset", nullptr);
    // Naming a presentation narrows the delivery to it, so a gets no "only".
    m_Kernel->ProcessEvent(ELEMENTREF(-1), "only", b);
    EXPECT_EQ(m_Log, (TKernelLog{"a:reset", "b:reset", "b:only"}));
    EXPECT_EQ(Hub().GetElementCount(), baseline);

    // By reference: an auto-deleting event is gone after the first one.
    m_Log.clear();
    m_Kernel->ProcessEvent(m_Kernel->CreateEvent(ELEMENTREF(-1), "once", nullptr, -1));
    const ELEMENTREF shared = m_Kernel->CreateEvent(ELEMENTREF(-1), "shared", nullptr, -1);
    // Without this, the event would be gone after a's turn, like "once", and b would not see it.
    SetEventAutoDelete(Hub().GetElement(shared), false);
    m_Kernel->ProcessEvent(shared);
    EXPECT_EQ(m_Log, (TKernelLog{"a:once", "a:shared", "b:shared"}));
    Hub().DeleteElement(shared);
    EXPECT_EQ(Hub().GetElementCount(), baseline);
    recorder.Stop(a);
    recorder.Stop(b);
}

TEST_F(KernelTest, RemovingAndOwnership)
{
    Record({2, 6, 7});
    {
        // Not listed: still the bracket, notification 2 and its elements deleted.
        CHostPresentation stray(&Hub(), "stray");
        const ELEMENTREF strayElement = stray.CreateElement("node", nullptr);
        m_Kernel->RemovePresentation(&stray);
        m_Kernel->RemovePresentation(nullptr);
        // The three entries all come from stray, with 2 sent inside the 6 and 7 bracket; removing
        // null adds nothing.
        EXPECT_EQ(m_Log, (TKernelLog{"6:stray", "2:stray", "7:stray"}));
        EXPECT_FALSE(Hub().ContainsElement(strayElement));
    }
    Unrecord({2, 6, 7});

    // The host's presentations are never freed by the kernel, not even by
    // DeletePresentation or the kernel's end.
    auto host = std::make_unique<CHostPresentation>(&Hub(), "host");
    auto lingering = std::make_unique<CHostPresentation>(&Hub(), "lingering");
    m_Kernel->AddPresentation(host.get());
    m_Kernel->AddPresentation(lingering.get());
    CPresentation* removed = m_Kernel->CreatePresentation("removed");
    m_Kernel->RemovePresentation(removed); // still the kernel's: freed at its end
    m_Kernel->DeletePresentation(host.get());
    // Only lingering is still listed: removed was taken off and host left through
    // DeletePresentation.
    EXPECT_EQ(m_Kernel->GetPresentationCount(), 1u);
    host->m_Extra[0] = 1; // still alive
    host.reset();
    // Gives the kernel's end something to clear: the elements of a host presentation go, while the
    // object stays.
    lingering->CreateElement("node", nullptr);
    m_Kernel.reset();
    EXPECT_EQ(lingering->GetElements().size(), 0u);
    lingering.reset(); // its hub is gone; it must not reach for it
}

TEST_F(KernelTest, PerformanceMonitorCountsFocusPushes)
{
    const CPerformanceMonitor& monitor = *m_Kernel->GetPerformanceMonitor();
    ASSERT_EQ(monitor.GetElements().size(), 3u);
    const CElement* performance = Hub().GetElement(monitor.GetPerformanceElement());
    ASSERT_NE(performance, nullptr);
    EXPECT_STREQ(performance->GetClassRecord()->name, "performance");
    EXPECT_STREQ(Hub().GetElement(monitor.GetHeapElement())->GetClassRecord()->name, "memory");
    EXPECT_STREQ(Hub().GetElement(monitor.GetPoolElement())->GetClassRecord()->name, "memory");

    m_Kernel->CreatePresentation("a");
    m_Kernel->CreatePresentation("b");
    // One Update and one Apply over two presentations give 2 + 2 = 4, so the count grows with the
    // presentations walked and not with the calls. The element pointer taken earlier is read again
    // below, as the monitor changes the element in place.
    m_Kernel->Update(0, nullptr);
    m_Kernel->Apply(nullptr);
    uint32_t frames = 0;
    EXPECT_TRUE(performance->GetLong(Key("framecount"), &frames, -1, nullptr));
    EXPECT_EQ(frames, 4u);
    EXPECT_EQ(monitor.GetFrameCount(), 4);
}
