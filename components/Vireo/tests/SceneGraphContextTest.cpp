/*
 * Checks the scene graph and component contexts together on a real kernel, with a fake Lua
 * context, renderer and importer that write to one log. Each test loads a small scene, runs frames
 * at chosen times and then reads the live element list, the local times and the events raised. An
 * update evaluates time and activity, and the apply pass after it walks the live elements.
 * Contexts set up only presentations created after them, so the order of construction matters.
 * Slide changes, activation and time control are driven by events, as a host would drive them.
 */
#include "KernelFakes.h"
#include "VireoTestSupport.h"

#include "Kernel/VRComponentContext.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VREventRegistrar.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRNodeState.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRSceneGraphContext.h"
#include "Kernel/VRTimeContext.h"

#include <memory>
#include <string>
#include <vector>

using namespace Vireo;
using VireoTest::Key;
using VireoTest::TKernelLog;

namespace
{
using TNames = std::vector<std::string>;

// Records "event:target" for every event a presentation's listeners get.
struct SSceneEventLog
{
    CKernel* m_Kernel;
    TKernelLog* m_Log;
    // The trigger stores the address of this object, so the object must stay where it is while the
    // listener is registered.
    CHandleEventTriggers m_Listener{&SSceneEventLog::OnEvent, this, 0x3FFFFFFF};

    static bool OnEvent(const ELEMENTREF* event, void* user, intptr_t)
    {
        auto* log = static_cast<SSceneEventLog*>(user);
        // An event is itself an element, so its name and target are read from it. An event without
        // a target appears with "?", as in "onUpdate:?".
        const CElement* element = log->m_Kernel->GetElement(*event);
        log->m_Log->push_back(std::string(GetEventName(element).c_str()) + ":" +
                              VireoTest::ElementName(log->m_Kernel->GetElement(GetEventTarget(element))));
        return false;
    }
};
} // namespace

// The host's order: the kernel, the Lua context, the scene graph context,
// the component context, then the presentations.
class SceneGraphContextTest : public VireoTest::CPoolChecked
{
protected:
    // Members are built in the order of their declaration, which is the host's order. Each
    // importer row holds the index of its parent row, a class and a name: "label" has parent 1,
    // the group "menu", and "ghost" has parent 6, the inactive-to-be "hidden".
    SceneGraphContextTest()
        : m_Kernel(std::make_unique<CKernel>()),
          m_Lua(std::make_unique<VireoTest::CFakeLuaContext>(m_Kernel.get(), &m_Log, true)),
          m_SceneGraph(std::make_unique<CSceneGraphContext>(m_Kernel.get())),
          m_Components(std::make_unique<CComponentContext>(m_Kernel.get())),
          m_Renderer(std::make_unique<VireoTest::CFakeRenderAdapter>(m_Kernel.get(), &m_Log)),
          m_Importer(m_Kernel.get(), &m_Log,
                     {{-1, "scene", "root"},
                      {0, "group", "menu"},
                      {1, "component", "comp"},
                      {2, "behavior", "script"},
                      {1, "node", "label"},
                      {0, "contract", "rules"},
                      {0, "node", "hidden"},
                      {6, "behavior", "ghost"}})
    {
    }
    ~SceneGraphContextTest() override
    {
        // Presentations leave before the contexts that set them up.
        for (CPresentation* presentation : m_Presentations)
            m_Kernel->DeletePresentation(presentation);
        // The contexts go in the reverse order of their construction, and the kernel they all use
        // goes last.
        m_Renderer.reset();
        m_Components.reset();
        m_SceneGraph.reset();
        m_Lua.reset();
        m_Kernel.reset();
    }

    // Creates a presentation, streams the importer's scene into it and remembers it, so the
    // destructor can delete it before the contexts.
    CPresentation* Load(const char* name)
    {
        CPresentation* presentation = m_Kernel->CreatePresentation(name);
        EXPECT_TRUE(m_Kernel->StreamPresentation(name, &m_Importer, presentation, false));
        m_Presentations.push_back(presentation);
        return presentation;
    }
    CElement* Element(const char* name) { return m_Kernel->GetElement(m_Importer[name]); }
    // Reads the live list up to its -1 terminator and returns the names, in the order the
    // traversal uses.
    TNames Live(const CPresentation* presentation) const
    {
        TNames names;
        for (const ELEMENTREF* entry = presentation->GetSceneGraph()->GetElementList().GetEntries();
             *entry != ELEMENTREF(-1); ++entry)
            names.push_back(VireoTest::ElementName(m_Kernel->GetElement(*entry)));
        return names;
    }
    int32_t LocalTime(const char* name)
    {
        // The start value is one the tests never expect, so a missing attribute cannot pass for a
        // time of 0.
        uint32_t time = 0xDEAD;
        Element(name)->GetLong(Key("time"), &time, -1, nullptr);
        return int32_t(time);
    }
    // Prepares a "set" event with the attribute name in "param1". The caller still has to add the
    // value as "param2", since its type depends on the attribute, and then send the event.
    ELEMENTREF MakeSet(const char* target, const char* attribute)
    {
        const ELEMENTREF event = m_Kernel->CreateEvent(m_Importer[target], "set", nullptr, -1);
        const TString text(attribute);
        m_Kernel->GetElement(event)->SetString(Key("param1"), &text);
        return event;
    }
    // One host frame: the update comes first, because the apply pass works on the live list it has
    // built.
    void Frame(int32_t time)
    {
        m_Kernel->Update(time, nullptr);
        m_Kernel->Apply(nullptr);
    }

    TKernelLog m_Log;
    // Kept apart from the log above, so a test can compare listener events without the calls of
    // the contexts and the renderer.
    TKernelLog m_Events;
    // The order from here to the renderer is also the order of construction; moving a line changes
    // which context sees the kernel first.
    std::unique_ptr<CKernel> m_Kernel;
    std::unique_ptr<VireoTest::CFakeLuaContext> m_Lua;
    std::unique_ptr<CSceneGraphContext> m_SceneGraph;
    std::unique_ptr<CComponentContext> m_Components;
    std::unique_ptr<VireoTest::CFakeRenderAdapter> m_Renderer;
    VireoTest::CFakeImporter m_Importer;
    std::vector<CPresentation*> m_Presentations;
};

TEST_F(SceneGraphContextTest, FramesNotifyInOrderAndCollectLiveElements)
{
    CPresentation* menu = Load("menu");
    // With this offset "label" is not live at 0 and 50, but is at 150.
    const INT32 hundred = 100;
    Element("label")->SetLong(Key("timeoffset"), &hundred);
    const BOOLEAN no = 0;
    // This also keeps "ghost" out of the live list, because it lies under "hidden".
    Element("hidden")->SetBool(Key("active"), &no);
    EXPECT_EQ(m_Log, (TKernelLog{"lua1:menu", "import:menu", "lua6:menu", "lua7:menu"}));

    // Only the behavior and the contract are visited in the render walk, between the second "lua6"
    // and "lua7". The log is therefore the same in all three frames, although "label" joins the
    // live list in the last.
    const TKernelLog frameLog = {"lua6:menu",       "lua7:menu", "render8",
                                 "render9:menu",    "lua6:menu", "traverse1:script",
                                 "traverse1:rules", "lua7:menu", "render10"};
    const TNames early = {"root", "menu", "comp", "script", "rules"};
    const TNames late = {"root", "menu", "comp", "script", "label", "rules"};
    struct SFrame
    {
        int32_t m_Time;
        TNames m_Live;
    };
    for (const SFrame& frame : {SFrame{0, early}, SFrame{50, early}, SFrame{150, late}})
    {
        m_Log.clear();
        Frame(frame.m_Time);
        EXPECT_EQ(m_Log, frameLog) << frame.m_Time;
        EXPECT_EQ(Live(menu), frame.m_Live) << frame.m_Time;
        EXPECT_EQ(LocalTime("comp"), frame.m_Time);
    }
    EXPECT_TRUE(IsGlobalActive(Element("label")));
    // Nothing was set on "ghost" itself: it is inactive through its parent.
    EXPECT_FALSE(IsGlobalActive(Element("ghost")));

    // The render walk follows the live list: hiding the menu at run time
    // leaves only the root and the contract.
    Element("menu")->SetBool(Key("active"), &no);
    m_Log.clear();
    Frame(200);
    EXPECT_EQ(Live(menu), (TNames{"root", "rules"}));
    // In a full frame entry 5 is "traverse1:script". With the menu hidden its component and script
    // drop out, and "rules" moves up to that place.
    EXPECT_EQ(m_Log[5], "traverse1:rules");
}

TEST_F(SceneGraphContextTest, SetSlideRestartsTheComponent)
{
    CPresentation* menu = Load("menu");
    SSceneEventLog events{m_Kernel.get(), &m_Events};
    menu->GetEventRegistrar()->AddListener(ELEMENTREF(-1), "*", &events.m_Listener, 0);
    Frame(0);
    Frame(400);
    ASSERT_EQ(LocalTime("comp"), 400);

    // The second round sets the slide that is already shown and must restart all the same. It also
    // steps from 700 back to 600, and the root's time follows.
    for (const int32_t slide : {2, 2})
    {
        m_Events.clear();
        const ELEMENTREF set = MakeSet("comp", "slide");
        m_Kernel->GetElement(set)->SetLong(Key("param2"), &slide);
        // The event is only queued here; it takes effect inside the next update, before that
        // update computes the times.
        m_Kernel->QueueEvent(set);
        m_Kernel->Update(600, nullptr);
        EXPECT_EQ(m_Events, (TKernelLog{"set:comp", "onslidechange:comp", "onUpdate:?"}))
            << "same slide restarts too";
        EXPECT_EQ(GetAttributeLong(Element("comp"), SAttributeMapId("slide")), 2);
        EXPECT_EQ(LocalTime("comp"), 0);
        EXPECT_EQ(LocalTime("root"), 600) << "only the component restarts";
        m_Kernel->Update(700, nullptr);
        // The component restarted at 600, so at 700 its own time is 100.
        EXPECT_EQ(LocalTime("comp"), 100);
    }

    // A paused component restarts too, and runs again.
    PauseTimeContext(Element("comp"));
    m_Kernel->Update(800, nullptr);
    // Paused at 100, the component keeps that time while the kernel goes on to 800.
    EXPECT_EQ(LocalTime("comp"), 100);
    const INT32 three = 3;
    const ELEMENTREF set = MakeSet("comp", "slide");
    m_Kernel->GetElement(set)->SetLong(Key("param2"), &three);
    m_Kernel->QueueEvent(set);
    m_Kernel->Update(900, nullptr);
    EXPECT_EQ(LocalTime("comp"), 0);
    EXPECT_FALSE(IsTimeContextPaused(Element("comp")));
    // The log is a local object, while the presentation lives until the fixture is destroyed. The
    // listener must be removed before the log goes.
    menu->GetEventRegistrar()->RemoveListener(ELEMENTREF(-1), "*", &events.m_Listener, 0);
}

TEST_F(SceneGraphContextTest, ActivationRaisesComponentEvents)
{
    // A deeper scene replaces the default one before anything is loaded: "c2" lies in a scene
    // nested under "panel", and "c3" under the separate group "other".
    m_Importer = VireoTest::CFakeImporter(m_Kernel.get(), &m_Log,
                                          {{-1, "scene", "root"},
                                           {0, "group", "panel"},
                                           {1, "component", "c1"},
                                           {1, "scene", "inner"},
                                           {3, "component", "c2"},
                                           {0, "group", "other"},
                                           {5, "component", "c3"}});
    CPresentation* menu = Load("menu");
    SSceneEventLog events{m_Kernel.get(), &m_Events};
    menu->GetEventRegistrar()->AddListener(ELEMENTREF(-1), "oncomponentactivate", &events.m_Listener, 0);

    // Activation reaches the components under the panel, through the nested scene as well, but not
    // "c3". Deactivation raises nothing.
    for (const BOOLEAN value : {BOOLEAN(1), BOOLEAN(0)})
    {
        m_Events.clear();
        const ELEMENTREF set = MakeSet("panel", "active");
        m_Kernel->GetElement(set)->SetBool(Key("param2"), &value);
        m_Kernel->ProcessEvent(set);
        // Neither of the two values written, so a failed read would be noticed.
        uint8_t active = 0xFF;
        Element("panel")->GetByte(Key("active"), &active, -1, nullptr);
        EXPECT_EQ(active, value);
        const TKernelLog expected =
            value ? TKernelLog{"oncomponentactivate:c1", "oncomponentactivate:c2"} : TKernelLog{};
        EXPECT_EQ(m_Events, expected);
    }

    // "setbatch" copies to every listed element and activates under each, in
    // list order; "slide" through "setbatch" raises no slide change.
    m_Events.clear();
    const ELEMENTREF batch = m_Kernel->CreateEvent(ELEMENTREF(-1), "setbatch", nullptr, -1);
    CElement* batchEvent = m_Kernel->GetElement(batch);
    // "other" comes first, so its "c3" is reported before "c1". A listed component is reported
    // itself, not only the ones below an element.
    const ELEMENTREF targets[] = {m_Importer["other"], m_Importer["c1"]};
    batchEvent->SetElementRefArray(Key("targetidlist"), targets, 2);
    const TString active("active");
    batchEvent->SetString(Key("param1"), &active);
    const BOOLEAN yes = 1;
    batchEvent->SetBool(Key("param2"), &yes);
    m_Kernel->ProcessEvent(batch);
    EXPECT_EQ(m_Events, (TKernelLog{"oncomponentactivate:c3", "oncomponentactivate:c1"}));
    menu->GetEventRegistrar()->RemoveListener(ELEMENTREF(-1), "oncomponentactivate", &events.m_Listener, 0);
}

TEST_F(SceneGraphContextTest, TimeControlEvents)
{
    Load("menu");
    Frame(0);
    Frame(300);
    // Sends an event to the component and has it processed at once. A negative time means that the
    // event carries no "time" attribute.
    const auto send = [&](const char* name, float seconds = -1.0f) {
        const ELEMENTREF event = m_Kernel->CreateEvent(m_Importer["comp"], name, nullptr, -1);
        if (seconds >= 0.0f)
            m_Kernel->GetElement(event)->SetFloat(Key("time"), &seconds);
        m_Kernel->ProcessEvent(event);
    };
    send("pause");
    m_Kernel->Update(1000, nullptr);
    EXPECT_EQ(LocalTime("comp"), 300);
    // Event times are in seconds, local times in milliseconds: 1.5 becomes 1500. The jump takes
    // effect although the component is paused.
    send("gototime", 1.5f);
    m_Kernel->Update(1100, nullptr);
    EXPECT_EQ(LocalTime("comp"), 1500) << "paused at the new time";
    send("play");
    m_Kernel->Update(1200, nullptr);
    // The first update after "play" still shows 1500. Time counts from that update on, so 100 ms
    // later it is 1600.
    EXPECT_EQ(LocalTime("comp"), 1500);
    m_Kernel->Update(1300, nullptr);
    EXPECT_EQ(LocalTime("comp"), 1600);
    // 0.0019 seconds are 1.9 ms, and the fraction is cut off, not rounded: the local time is 1.
    send("gototime", 0.0019f);
    m_Kernel->Update(1400, nullptr);
    EXPECT_EQ(LocalTime("comp"), 1);

    // Untargeted or stale targets are ignored.
    const size_t elements = m_Kernel->GetElementHub()->GetElementCount();
    for (const char* name : {"set", "play", "pause", "gototime", "onslidechange"})
        m_Kernel->ProcessEvent(ELEMENTREF(-1), name, nullptr);
    const ELEMENTREF gone = m_Importer["ghost"];
    m_Kernel->DeleteElement(gone);
    m_Kernel->ProcessEvent(gone, "set", nullptr);
    // Only the deleted "ghost" is missing. The six ignored events have left no elements behind.
    EXPECT_EQ(m_Kernel->GetElementHub()->GetElementCount(), elements - 1);
}

TEST_F(SceneGraphContextTest, NodeStateCachesFollowWrites)
{
    Load("menu");
    Frame(0);
    CElement* label = Element("label");
    // Reading once before the write matters: the second read must give a new result, not the one
    // computed here.
    EXPECT_FLOAT_EQ(GetGlobalOpacity(label), 100.0f);
    const FLOAT half = 50.0f;
    Element("menu")->SetFloat(Key("opacity"), &half);
    // The opacity of the parent scales that of the child: 100 times 50 percent is 50.
    EXPECT_FLOAT_EQ(GetGlobalOpacity(label), 50.0f);
}

TEST_F(SceneGraphContextTest, ContextDataPerPresentation)
{
    // Added before the contexts exist: never set up, never rebuilt.
    m_Components.reset();
    m_SceneGraph.reset();
    CPresentation* early = Load("early");
    m_SceneGraph = std::make_unique<CSceneGraphContext>(m_Kernel.get());
    m_Components = std::make_unique<CComponentContext>(m_Kernel.get());
    // Created after both contexts, so this one gets their data.
    CPresentation* later = Load("later");

    const uint32_t sceneKey = SAttributeMapId("SceneGraphContext");
    const uint32_t componentKey = SAttributeMapId("ComponentContext");
    EXPECT_EQ(early->GetData(sceneKey), nullptr);
    EXPECT_EQ(early->GetData(componentKey), nullptr);
    auto* components = static_cast<CComponentContextData*>(later->GetData(componentKey));
    ASSERT_NE(components, nullptr);
    // The component list starts with room for ten and is still empty, because no frame has run
    // since the import.
    EXPECT_EQ(components->GetComponents().Capacity(), 10u);
    EXPECT_EQ(components->GetComponents().Count(), 0u);
    EXPECT_NE(later->GetData(sceneKey), nullptr);

    Frame(0);
    // Without context data the live list is not built and holds just its terminator.
    EXPECT_TRUE(Live(early).empty());
    // All eight imported elements are live, since this test sets neither "active" nor a time
    // offset.
    EXPECT_EQ(Live(later).size(), 8u);

    // The focus follows the kernel's stack; after a pop it still names the
    // popped presentation.
    m_Kernel->PushFocus(later);
    EXPECT_EQ(m_SceneGraph->GetFocusedPresentation(), later);
    EXPECT_EQ(m_Components->GetFocusedData(), components);
    m_Kernel->PopFocus();
    EXPECT_EQ(m_Components->GetFocusedPresentation(), later);

    // Creating and deleting scenes and components is quietly observed.
    const ELEMENTREF scene = later->CreateElement("scene", nullptr);
    // The contexts are told of both steps; afterwards the id must no longer lead to an element.
    m_Kernel->DeleteElement(scene);
    EXPECT_EQ(m_Kernel->GetElementHub()->GetElement(scene), nullptr);
}
