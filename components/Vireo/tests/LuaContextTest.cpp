/*
 * Runs Lua chunks against a real kernel and checks both what the scripts see and what ends up in
 * the elements. The fixture builds a small scene; its helpers push the presentation's focus,
 * execute a chunk and return the results as one string. Printed, output and error lines go through
 * a listener into a log that tests empty as they read it. Globals set by one chunk stay available
 * to later chunks of the same presentation, and many tests use this to hold an object or function
 * across C++ steps. Events are either processed at once or left for the next frame, so where a
 * test runs a frame matters.
 */
#include "VireoTestSupport.h"

#include "Framework/LuaBindings/VRLuaModules.h"
#include "Framework/VRLua.h"
#include "Framework/VRLuaContext.h"
#include "Framework/VRLuaState.h"
#include "Kernel/VRAnimationTrackContext.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRColor.h"
#include "Kernel/VRComponentContext.h"
#include "Kernel/VRContractContext.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VREventDispatch.h"
#include "Kernel/VREventRegistrar.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRLogicContext.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRSceneGraphContext.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace Vireo;
using VireoTest::Key;

namespace NLuaContextTest
{
using TLines = std::vector<std::string>;

// Puts the channel in front of each line, so that a single list shows both the order of the lines
// and where they came from.
class CLineLog : public CLuaContext::IEvents
{
public:
    void Print(const TString& line) override { m_Lines.push_back("print: " + std::string(line.c_str())); }
    void Output(const TString& line) override { m_Lines.push_back("output: " + std::string(line.c_str())); }
    void Error(const TString& line) override { m_Lines.push_back("error: " + std::string(line.c_str())); }

    TLines m_Lines;
};
} // namespace NLuaContextTest

using NLuaContextTest::CLineLog;
using NLuaContextTest::TLines;

namespace
{

// Counts the events a presentation's registrar hands it for any target.
struct SLuaEventCounter
{
    int m_Calls = 0;
    // The record carries the address of this counter, so a counter must not move or go away while
    // it is registered.
    CHandleEventTriggers m_Record{&SLuaEventCounter::OnEvent, this, 0x3FFFFFFF};

    static bool OnEvent(const ELEMENTREF*, void* user, intptr_t)
    {
        ++static_cast<SLuaEventCounter*>(user)->m_Calls;
        return false;
    }
};

// An error matches by its start (the traceback follows), results exactly.
bool LuaResultMatches(const std::string& result, const std::string& expected)
{
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (expected.rfind("error: ", 0) == 0)
        return result.rfind(expected, 0) == 0;
    return result == expected;
}

// Gives the form in which a script reads an element's id: lowercase hexadecimal without prefix or
// padding, so 255 becomes "ff".
std::string HexOfReference(ELEMENTREF reference)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%x", unsigned(reference));
    return text;
}
} // namespace

// A kernel with the five kernel contexts and a Lua context, as a host sets
// it up; presentations get a scene root with a group "menu" (holding a node
// "item") and a group "other".
class LuaContextTest : public VireoTest::CPoolChecked
{
protected:
    // The contexts already exist here, because the member initialisers run before this body. The
    // listener is added before the first presentation is made, so nothing logged from then on is
    // missed.
    LuaContextTest()
    {
        m_Lua->AddListener(&m_Log);
        m_Presentation = MakePresentation("main");
    }

    // Presentations go first, while the kernel and its contexts still exist, then the contexts in
    // reverse order of creation, and the kernel they point to last. Resetting m_Lua here also
    // matters for the log: m_Log is declared after it and would otherwise be destroyed first,
    // leaving the context with a dangling listener.
    ~LuaContextTest() override
    {
        for (CPresentation* presentation : m_Presentations)
            m_Kernel->DeletePresentation(presentation);
        m_Lua.reset();
        m_Tracks.reset();
        m_Contracts.reset();
        m_Logic.reset();
        m_Components.reset();
        m_SceneGraph.reset();
        m_Kernel.reset();
    }

    // The root takes the presentation's own name, so "main" finds the scene of the default
    // presentation. Scripts count children from 1, which makes "menu" child 1 and "other" child 2.
    // The new presentation is recorded for deletion but does not become m_Presentation.
    CPresentation* MakePresentation(const char* name)
    {
        CPresentation* presentation = m_Kernel->CreatePresentation(name);
        m_Presentations.push_back(presentation);
        const ELEMENTREF root = Add(presentation, "scene", name, ELEMENTREF(-1));
        presentation->SetRoot(root);
        const ELEMENTREF menu = Add(presentation, "group", "menu", root);
        Add(presentation, "node", "item", menu);
        Add(presentation, "group", "other", root);
        return presentation;
    }

    // Creates a named element in the presentation. A parent of -1 leaves it outside the tree,
    // which is how the script buffers are made.
    ELEMENTREF Add(CPresentation* presentation, const char* className, const char* name, ELEMENTREF parent)
    {
        const ELEMENTREF reference = presentation->CreateElement(className, nullptr);
        const TString text(name);
        m_Kernel->GetElement(reference)->SetString(Key("name"), &text);
        if (parent != ELEMENTREF(-1))
            presentation->SetParent(reference, parent);
        return reference;
    }

    // Returns the first element with that name in the presentation's list, or -1 if there is none.
    // Names need not be unique: a clone, for example, keeps the name of its source.
    ELEMENTREF Find(const char* name, CPresentation* presentation = nullptr)
    {
        for (const CElement* element : (presentation ? presentation : m_Presentation)->GetElements())
        {
            TString text;
            if (element->GetString(Key("name"), &text, 1, nullptr) && text == name)
                return element->GetId();
        }
        return ELEMENTREF(-1);
    }

    // The chunk's results as text, or "error: " and the message.
    std::string Run(const std::string& code, CPresentation* presentation = nullptr)
    {
        CPresentation* target = presentation ? presentation : m_Presentation;
        // Execute works on the presentation in focus, so the push has to come before it and the
        // pop after the text has been read.
        m_Kernel->PushFocus(target);
        const bool ran = m_Lua->Execute("test", code.c_str(), int32_t(code.size()));
        // After a successful run this holds the chunk's results, joined without a separator:
        // returning 3 and 3 reads as "33". Copying it keeps the text independent of later runs.
        const std::string text = m_Lua->GetErrorText().c_str();
        m_Kernel->PopFocus();
        return ran ? text : "error: " + text;
    }

    // Moves the clock on by 16 and updates, then applies, the default presentation only. The
    // kernel takes a list that ends with a null pointer.
    void Frame()
    {
        m_Time += 16;
        CPresentation* const list[] = {m_Presentation, nullptr};
        m_Kernel->Update(m_Time, list);
        m_Kernel->Apply(list);
    }

    // Looks the target up in the default presentation, so a test that works on another one has to
    // reassign m_Presentation first.
    void Process(const char* targetName, const char* eventName)
    {
        m_Kernel->ProcessEvent(Find(targetName), eventName, m_Presentation);
    }

    void SetActive(const char* name, bool active)
    {
        const BOOLEAN value = active ? 1 : 0;
        m_Kernel->GetElement(Find(name))->SetBool(Key("active"), &value);
    }

    // Swapping empties the log, so each check sees only the lines written since the previous one.
    TLines TakeLines()
    {
        TLines lines;
        lines.swap(m_Log.m_Lines);
        return lines;
    }

    // Declared before the contexts because their initialisers take its address; members are
    // initialised in order of declaration.
    std::unique_ptr<CKernel> m_Kernel = std::make_unique<CKernel>();
    std::unique_ptr<CSceneGraphContext> m_SceneGraph = std::make_unique<CSceneGraphContext>(m_Kernel.get());
    std::unique_ptr<CComponentContext> m_Components = std::make_unique<CComponentContext>(m_Kernel.get());
    std::unique_ptr<CLogicContext> m_Logic = std::make_unique<CLogicContext>(m_Kernel.get());
    std::unique_ptr<CContractContext> m_Contracts = std::make_unique<CContractContext>(m_Kernel.get());
    std::unique_ptr<CAnimationTrackContext> m_Tracks =
        std::make_unique<CAnimationTrackContext>(m_Kernel.get());
    std::unique_ptr<CLuaContext> m_Lua = std::make_unique<CLuaContext>(m_Kernel.get());
    CLineLog m_Log;
    std::vector<CPresentation*> m_Presentations;
    // The presentation that the helpers use when none is passed.
    CPresentation* m_Presentation = nullptr;
    int32_t m_Time = 0;
};

TEST_F(LuaContextTest, ElementFieldsReadAndWriteAttributesAndChildren)
{
    // Several results are joined, so "nilmenu" means nil for child 0 and "menu" for child 1.
    // Conversions follow their own rules: 2.5 as a long rounds to 3, 'yes' is not a true boolean,
    // and '12abc' as a float gives 0 instead of 12. Assigning nil takes an attribute away, and a
    // name that matches no attribute or child reads as nil.
    const struct
    {
        const char* code;
        const char* expected;
    } cases[] = {
        {"local s = Presentation.scene; s.speed = 3; return s.speed, s:get('speed')", "33"},
        {"local s = Presentation.scene; s:setAsType('count', 2.5, 'long'); return s.count", "3"},
        {"local s = Presentation.scene; s:setAsType('flag', 'yes', 'boolean'); return tostring(s.flag)",
         "false"},
        {"local s = Presentation.scene; s:setAsType('flag', 'true', 'boolean'); return tostring(s.flag)",
         "true"},
        {"local s = Presentation.scene; s:setAsType('f', '12abc', 'float'); return s.f", "0"},
        {"local s = Presentation.scene; s:setAsType('f', '12.5', 'float'); return s.f", "12.5"},
        {"local s = Presentation.scene; s:setAsType('t', 2.5, 'string'); return s.t", "2.5"},
        {"local s = Presentation.scene; s:setAsType('t', true, 'long'); return s.t", "1"},
        {"local s = Presentation.scene; s.speed = 4; s.speed = nil; return tostring(s.speed)", "nil"},
        {"return Presentation.scene.menu.type, Presentation.scene.menu.item.name", "groupitem"},
        {"return tostring(Presentation.scene.nothing)", "nil"},
        {"local s = Presentation.scene; return tostring(s:getChildByIndex(0)), s:getChildByIndex(1).name",
         "nilmenu"},
        {"local s = Presentation.scene; return tostring(s:getChildByIndex(3)), s:getNumChildren()", "nil2"},
        {"local s = Presentation.scene; return s:getChildWithValue('type', 'group').name", "menu"},
        {"local s = Presentation.scene; return s:getChildWithValue('name', 'other').name", "other"},
        {"local s = Presentation.scene; local t = s:getChildValuesFor('name', {}); return t[1], t[2], "
         "table.getn(t)",
         "menuother2"},
        {"local s = Presentation.scene; local t = s:getChildrenWithValue('type', 'group', {}); return "
         "table.getn(t)",
         "2"},
        {"local s = Presentation.scene; return Presentation:getByID(tonumber(s.id, 16)) == s", "true"},
        {"return tostring(Presentation:getByID(12345678))", "nil"},
        {"local m = Presentation.scene.menu; return m.parent == Presentation.scene, "
         "tostring(Presentation.scene.parent)",
         "truenil"},
        {"local m = Presentation.scene.menu; m.active = false; return tostring(m.active), "
         "tostring(m.item.globalactive)",
         "falsefalse"},
        {"local m = Presentation.scene.menu; return m.opacity, tostring(Presentation.scene.timeindependent)",
         "0true"},
        {"return Presentation:tostring(), tostring(Presentation.scene:tostring())", "Presentationnil"},
        {"Presentation.scene:set('x', Presentation.scene)", "error: Value should be a number or a string"},
        {"Presentation.scene:get({})", "error: Unsupported type string"},
        {"Presentation.scene:setAsType('x', 1, 'double')", "error: Unsupported type string"},
        {"Presentation.scene:setAsType('x', {}, 'long')", "error: Unsupported type string"},
    };
    // The cases share one presentation and run in order, so what one writes remains for the next;
    // "menu", for instance, stays inactive once a case has switched it off.
    for (const auto& entry : cases)
    {
        const std::string result = Run(entry.code);
        EXPECT_TRUE(LuaResultMatches(result, entry.expected)) << entry.code << " gave " << result;
    }
}

TEST_F(LuaContextTest, LongAndFloatFieldsKeepTheirTypes)
{
    Run("local s = Presentation.scene; s.speed = 3; s:setAsType('count', 7, 'long')");
    const CElement* scene = m_Kernel->GetElement(m_Presentation->GetRoot());
    // A number assigned to a new field is stored as a float, even a whole one such as 3. Only
    // setAsType with 'long' makes an integer attribute.
    EXPECT_EQ(scene->GetAttributeType(Key("speed"), 1), VT_FLOAT);
    EXPECT_EQ(scene->GetAttributeType(Key("count"), 1), VT_INT32);
    EXPECT_EQ(Run("return Presentation.scene.id"), HexOfReference(m_Presentation->GetRoot()));
}

// The behaviour itself is never given a script type here. The value read from it comes from the
// buffer that its scriptbufref names.
TEST_F(LuaContextTest, AssetsReadWhatTheirBufferHolds)
{
    const ELEMENTREF buffer = Add(m_Presentation, "scriptbuffer", "code", ELEMENTREF(-1));
    const TString type("Lua");
    m_Kernel->GetElement(buffer)->SetString(Key("scripttype"), &type);
    const ELEMENTREF behavior = Add(m_Presentation, "behavior", "logic", m_Presentation->GetRoot());
    m_Kernel->GetElement(behavior)->SetElementRef(Key("scriptbufref"), &buffer);
    EXPECT_EQ(Run("return Presentation.scene.logic.scripttype"), "Lua");
}

// Reading the same child twice must give the same Lua object, which rawequal checks without any
// metamethod. The global keep then holds that object past the deletion of its element: writes are
// ignored, fields read as nil, and the child count is 0.
TEST_F(LuaContextTest, ObjectsAreOnePerElementAndDeadOnesDoNothing)
{
    EXPECT_EQ(Run("keep = Presentation.scene.menu; return rawequal(keep, Presentation.scene.menu)"), "true");
    const ELEMENTREF menu = Find("menu");
    ASSERT_TRUE(DeleteElement(m_Kernel->GetElementHub(), menu));
    EXPECT_EQ(Run("collectgarbage(); keep.speed = 3; return tostring(keep.type), tostring(keep.speed), "
                  "tostring(keep.parent), keep:getNumChildren()"),
              "nilnilnil0");
    EXPECT_EQ(Run("return tostring(Presentation:getByID(" + std::to_string(menu) + "))"), "nil");
}

// Without a parent argument the clone becomes a sibling of its source, whereas an explicit nil
// leaves it without a parent. In "true13menu" the clone sits under the scene, has 1 child, brings
// the scene to 3 children and keeps its name. Passing true first leaves the children out.
TEST_F(LuaContextTest, CloneCopiesSubtreesUnderTheChosenParent)
{
    const struct
    {
        const char* code;
        const char* expected;
    } cases[] = {
        {"local c = Presentation.scene.menu:clone(); return c.parent == Presentation.scene, "
         "c:getNumChildren(), "
         "Presentation.scene:getNumChildren(), c.name",
         "true13menu"},
        {"local c = Presentation.scene.menu:clone(true); return c:getNumChildren()", "0"},
        {"local c = Presentation.scene.menu:clone(false, nil); return tostring(c.parent)", "nil"},
        {"local m = Presentation.scene.menu; local c = m:clone(false, Presentation.scene.other, m.item); "
         "return c.parent.name, c:getNumChildren()",
         "other0"},
        {"Presentation.scene.menu:clone(false, 5)", "error: Reference parent is not a node"},
        {"Presentation.scene.menu:clone(false, nil, 'x')", "error: Reference element is invalid"},
    };
    // Clones pile up in the shared scene, so the first case, which counts the scene's children,
    // has to stay first.
    for (const auto& entry : cases)
    {
        const std::string result = Run(entry.code);
        EXPECT_TRUE(LuaResultMatches(result, entry.expected)) << entry.code << " gave " << result;
    }
}

// Assigning a function to a field registers it as the handler for events with the field's name,
// and assigning nil removes it again.
TEST_F(LuaContextTest, FunctionFieldsHandleEventsOfTheirName)
{
    Run("local s = Presentation.scene; function s:onPing(event) print('ping ' .. event.name) end; "
        "assert(type(s.onPing) == 'function')");
    Process("main", "onPing");
    EXPECT_EQ(TakeLines(), TLines{"print: ping onPing"});
    Run("Presentation.scene.onPing = nil");
    Process("main", "onPing");
    // Runs a frame as well, so that a call put off until later would also show up in the empty log
    // expected next.
    Frame();
    EXPECT_EQ(TakeLines(), TLines{});
}

// Registering the same function twice for one event leaves a single registration, hence one
// "once".
TEST_F(LuaContextTest, RegistrationsAreOnePerFunctionAndRemovalWaitsForTheDispatch)
{
    Run("local s = Presentation.scene; local f = function() print('once') end; "
        "s:registerForEvent(0, 'onPing', f); s:registerForEvent(0, 'onPing', f)");
    Process("main", "onPing");
    EXPECT_EQ(TakeLines(), TLines{"print: once"});

    // f is declared before it is assigned so that its body can name itself when it unregisters.
    // Doing this in the middle of a dispatch must not make the list skip g: the first event prints
    // f and g, the second only g.
    Run("local m = Presentation.scene.menu; local f; "
        "f = function(self) print('f'); self:unregisterForEvent(0, 'onTick', f) end; "
        "m:registerForEvent(0, 'onTick', f); m:registerForEvent(0, 'onTick', function() print('g') end)");
    Process("menu", "onTick");
    Process("menu", "onTick");
    EXPECT_EQ(TakeLines(), (TLines{"print: f", "print: g", "print: g"}));
    EXPECT_TRUE(LuaResultMatches(Run("Presentation.scene:registerForEvent(0, nil, print)"),
                                 "error: EventName argument cannot be nil"));
    EXPECT_NE(Run("Presentation.scene:registerForEvent(nil, 'x', print)").find("argument #1 cannot be nil"),
              std::string::npos);
}

// The first argument names the element whose events are heard, while self in the handler remains
// the element that registered. An event sent to "menu" therefore prints nothing.
TEST_F(LuaContextTest, ElementFormListensToEventsOfTheSource)
{
    Run("local s = Presentation.scene; s:registerForEvent(s.other, 'onPing', "
        "function(self, event) print(self.name .. ' heard ' .. event.name) end)");
    Process("other", "onPing");
    Process("menu", "onPing");
    EXPECT_EQ(TakeLines(), TLines{"print: main heard onPing"});
}

// Two handlers are triggered but one line is logged: the one on the inactive element stays silent,
// and the failing one reports its message and traceback together as a single error line.
TEST_F(LuaContextTest, HandlersOfInactiveElementsAndFailingHandlers)
{
    CLineLog second;
    m_Lua->AddListener(&second);
    Run("local m = Presentation.scene.menu; m:registerForEvent(0, 'onPing', function() print('menu') end); "
        "Presentation.scene:registerForEvent(0, 'onFail', function() error('boom') end)");
    SetActive("menu", false);
    Process("menu", "onPing");
    Process("main", "onFail");
    const TLines lines = TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("error: "), std::string::npos);
    EXPECT_NE(lines[0].find("boom"), std::string::npos);
    EXPECT_NE(lines[0].find("stack traceback"), std::string::npos);
    // Each listener receives the same lines, not only the first one added.
    EXPECT_EQ(second.m_Lines, lines);
    // second is a local and the Lua context outlives this function, so it has to be taken off the
    // list before it goes out of scope.
    m_Lua->RemoveListener(&second);
}

// A scriptlet is an event that carries its code as a parameter. The code runs with self set to the
// event's target, and not at all if the target is inactive.
TEST_F(LuaContextTest, ScriptletsRunOnActiveTargetsOnly)
{
    CElementHub* hub = m_Kernel->GetElementHub();
    for (const bool active : {true, false})
    {
        SetActive("menu", active);
        const ELEMENTREF event =
            m_Kernel->CreateEvent(Find("menu"), "scriptlet", nullptr, m_Presentation->GetId());
        const TString code("print('scriptlet on ' .. self.name)");
        hub->GetElement(event)->SetString(NAttributeName::event::k_param1.AsKey(), &code);
        m_Kernel->PushFocus(m_Presentation);
        // Immediate mode runs the scriptlet within this call, so its output can be checked without
        // a frame. The focus is pushed by hand because Run is not involved.
        m_Presentation->ProcessEvent(nullptr, event, CEventProcessor::MODE_IMMEDIATE);
        m_Kernel->PopFocus();
        EXPECT_EQ(TakeLines(), active ? TLines{"print: scriptlet on menu"} : TLines{}) << active;
    }
    // self is set only while a scriptlet runs and must not remain as a global afterwards.
    EXPECT_EQ(Run("return tostring(self)"), "nil");
}

// The script type is matched with its case, so "lua" does not run, and neither does the script of
// an inactive behaviour.
TEST_F(LuaContextTest, BehavioursRunLuaScriptsAndInitialiseOnce)
{
    const struct
    {
        const char* type;
        bool active;
        TLines expected;
    } cases[] = {
        {"Lua", true, {"print: loaded", "print: init logic"}},
        {"lua", true, {}},
        {"Lua", false, {}},
    };
    for (const auto& entry : cases)
    {
        CPresentation* presentation = MakePresentation("screen");
        // Frame, SetActive and Find all work on m_Presentation, so each case makes its new
        // presentation the default one. The fixture still deletes the earlier ones.
        m_Presentation = presentation;
        const ELEMENTREF buffer = Add(presentation, "scriptbuffer", "code", ELEMENTREF(-1));
        CElement* bufferElement = m_Kernel->GetElement(buffer);
        const TString type(entry.type);
        // The chunk runs with self set to the behaviour, so the function it defines becomes that
        // element's own handler for onInitialize.
        const TString data(
            "print('loaded'); function self:onInitialize(event) print('init ' .. self.name) end");
        bufferElement->SetString(Key("scripttype"), &type);
        bufferElement->SetString(Key("scriptdata"), &data);
        const ELEMENTREF behavior = Add(presentation, "behavior", "logic", presentation->GetRoot());
        m_Kernel->GetElement(behavior)->SetElementRef(Key("scriptbufref"), &buffer);
        SetActive("logic", entry.active);
        // Three frames are run although one load and one init line are expected, which shows that
        // neither is repeated.
        for (int frame = 0; frame < 3; ++frame)
            Frame();
        EXPECT_EQ(TakeLines(), entry.expected) << entry.type << entry.active;
    }
}

// The handler receives the listening element, the changed element, the attribute name and the new
// value; print separates them with tabs. watcher is a global because a later chunk must pass the
// very same function to unregister it.
TEST_F(LuaContextTest, ChangeHandlersWatchOneElement)
{
    Run("local s = Presentation.scene; watcher = function(listener, changed, name, value) "
        "print(listener.name, changed.name, name, value) end; "
        "s:registerForChange(s.menu, 'opacity', watcher); s:registerForChange(s.menu, 'opacity', watcher)");
    Run("Presentation.scene.menu.opacity = 50; Presentation.scene.other.opacity = 20");
    // One line only: the second registration added nothing, and "other" is not being watched.
    EXPECT_EQ(TakeLines(), TLines{"print: main\tmenu\topacity\t50"});
    Run("local s = Presentation.scene; s:unregisterForChange(s.menu, 'opacity', watcher); s.menu.opacity = "
        "10");
    EXPECT_EQ(TakeLines(), TLines{});
}

// The time context of "item" acts on the scene above it, so its effects are read from the root
// element.
TEST_F(LuaContextTest, TimeContextsFollowTheGoverningScene)
{
    const auto resetTime = [this] {
        uint32_t value = 0;
        m_Kernel->GetElement(m_Presentation->GetRoot())->GetLong(Key("resettime"), &value, 1, nullptr);
        return value;
    };
    EXPECT_EQ(Run("tc = Presentation.scene.menu.item:getTimeContext(); "
                  "return rawequal(tc, Presentation.scene.menu.item:getTimeContext()), tc:goToTime(1.9999)"),
              "true1.9999");
    // Scripts give seconds and the attribute holds thousandths, cut and not rounded: 1.9999
    // becomes 1999, while the script still gets 1.9999 back.
    EXPECT_EQ(resetTime(), 1999u);
    EXPECT_EQ(Run("return tc:goToTime(2)"), "2");
    CElement* scene = m_Kernel->GetElement(m_Presentation->GetRoot());
    uint32_t reset = 0;
    // Read again with an assertion that the attribute exists, since the helper above returns 0 for
    // a missing one.
    ASSERT_TRUE(scene->GetLong(Key("resettime"), &reset, 1, nullptr));
    EXPECT_EQ(reset, 2000u);
    const INT32 time = 2500;
    scene->SetLong(Key("time"), &time);
    EXPECT_EQ(Run("return tc:tostring()"), "TimeContext: time: 2.500, paused: FALSE");
    Run("tc:pause()");
    EXPECT_EQ(Run("return tostring(tc.paused)"), "true");
}

// Popping the inner focus does not bring the outer presentation back as the Lua context's current
// one: it stays on the presentation just popped, here second. Only the pop of first makes first
// current.
TEST_F(LuaContextTest, FocusKeepsThePoppedPresentationCurrent)
{
    CPresentation* first = m_Presentation;
    CPresentation* second = MakePresentation("second");
    m_Kernel->PushFocus(first);
    m_Kernel->PushFocus(second);
    m_Kernel->PopFocus();
    EXPECT_EQ(m_Lua->GetPresentation(), second);
    EXPECT_EQ(Run("return Presentation.scene.name", second), "second");
    m_Kernel->PopFocus();
    EXPECT_EQ(m_Lua->GetPresentation(), first);

    // Removing a presentation leaves the context without current data, even though first was the
    // current one. Memory then reads as 0 and collection is refused until the next PushFocus
    // selects a presentation again.
    m_Kernel->RemovePresentation(second);
    EXPECT_EQ(m_Lua->GetCurrentData(), nullptr);
    EXPECT_EQ(m_Lua->GetMemoryInUse(), 0);
    EXPECT_FALSE(m_Lua->CollectGarbage(0));
    m_Kernel->PushFocus(first);
    EXPECT_GT(m_Lua->GetMemoryInUse(), 0);
    EXPECT_TRUE(m_Lua->CollectGarbage(0));
    m_Kernel->PopFocus();
}

// With no presentation to run in, even a valid chunk fails, and the failure still leaves a message
// for the caller.
TEST_F(LuaContextTest, ExecuteWithoutPresentationFails)
{
    m_Kernel->RemovePresentation(m_Presentation);
    EXPECT_FALSE(m_Lua->Execute("test", "return 1", 0));
    EXPECT_FALSE(m_Lua->GetErrorText().empty());
}

// The event belongs to no single presentation, and each of the two must receive it exactly once.
TEST_F(LuaContextTest, ProcessingEverywhereSendsOneCopyPerPresentation)
{
    CPresentation* second = MakePresentation("second");
    SLuaEventCounter counters[2];
    CPresentation* presentations[] = {m_Presentation, second};
    for (int i = 0; i < 2; ++i)
        presentations[i]->GetEventRegistrar()->AddListener(ELEMENTREF(-1), "onAll", &counters[i].m_Record, 0);
    const ELEMENTREF event = m_Kernel->CreateEvent(Find("menu"), "onAll", nullptr, -1);
    // Counted after the event is created, so the equal count later shows that any copies made for
    // the presentations are gone while the event itself remains for the caller to delete.
    const size_t elements = m_Kernel->GetElementHub()->GetElementCount();
    m_Kernel->PushFocus(m_Presentation);
    lua_State* lua = m_Lua->GetCurrentData()->GetState()->GetRaw();
    m_Lua->ProcessEvent(lua, event, true);
    // Visiting the other presentation must not change which one is current.
    EXPECT_EQ(m_Lua->GetPresentation(), m_Presentation);
    m_Kernel->PopFocus();
    EXPECT_EQ(counters[0].m_Calls, 1);
    EXPECT_EQ(counters[1].m_Calls, 1);
    EXPECT_EQ(m_Kernel->GetElementHub()->GetElementCount(), elements);
    // The counters are locals, but the presentations live until the fixture is destroyed, so their
    // records have to be removed here.
    for (int i = 0; i < 2; ++i)
        presentations[i]->GetEventRegistrar()->RemoveListener(ELEMENTREF(-1), "onAll", &counters[i].m_Record,
                                                              0);
    m_Kernel->DeleteElement(event);
}

TEST_F(LuaContextTest, FiringNeedsANameAndATarget)
{
    // A bare event element, given neither a name nor a target.
    const ELEMENTREF event = m_Presentation->CreateElement("event", nullptr);
    m_Kernel->PushFocus(m_Presentation);
    lua_State* lua = m_Lua->GetCurrentData()->GetState()->GetRaw();
    // FireEvent reports failure by raising a Lua error, which needs a protected call around it;
    // outside one, Lua would end the process. A C function cannot capture anything, so the context
    // and the event are passed as arguments.
    lua_pushcfunction(lua, [](lua_State* state) {
        auto* context = static_cast<CLuaContext*>(lua_touserdata(state, 1));
        context->FireEvent(state, ELEMENTREF(lua_tointeger(state, 2)), false);
        return 0;
    });
    lua_pushlightuserdata(lua, m_Lua.get());
    lua_pushinteger(lua, lua_Integer(event));
    ASSERT_NE(lua_pcall(lua, 2, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(lua, -1), "Insufficient/incorrect event parameters");
    // Takes the message off, since this state is the presentation's own and its stack must be left
    // as it was found.
    lua_pop(lua, 1);
    m_Kernel->PopFocus();
}

// The wrapper does not always share the element's class name: a camera or behaviour gets
// CLuaObjectNode, while "node" itself gets the plain CLuaObjectElement, as does an animation
// track.
TEST_F(LuaContextTest, WrapperClassFollowsTheElementClass)
{
    const ELEMENTREF root = m_Presentation->GetRoot();
    const struct
    {
        const char* className;
        const char* wrapper;
    } cases[] = {
        {"scene", "CLuaObjectScene"},   {"model", "CLuaObjectModel"},
        {"text", "CLuaObjectText"},     {"material", "CLuaObjectMaterial"},
        {"image", "CLuaObjectImage"},   {"camera", "CLuaObjectNode"},
        {"behavior", "CLuaObjectNode"}, {"node", "CLuaObjectElement"},
        {"event", "CLuaObjectEvent"},   {"animationtrack", "CLuaObjectElement"},
    };
    for (const auto& entry : cases)
    {
        const ELEMENTREF element = Add(m_Presentation, entry.className, entry.className, root);
        EXPECT_EQ(Run("return tolua.type(Presentation:getByID(" + std::to_string(element) + "))"),
                  entry.wrapper)
            << entry.className;
    }
}

TEST_F(LuaContextTest, NodeVectorsAreLiveAndWriteThrough)
{
    // A vector field has no default object; it reads as nil until the element has the attribute.
    EXPECT_EQ(Run("return tostring(Presentation.scene.menu.position)"), "nil");
    const float position[4] = {1, 2, 3, 1};
    CElement* menu = m_Kernel->GetElement(Find("menu"));
    menu->SetVector4(Key("position"), position);
    Run("local s = Presentation.scene; s:registerForChange(s.menu, 'position', "
        "function(l, c, name, value) print('changed ' .. name) end)");
    // v is tied to the element: setting one component writes the whole vector back to the
    // attribute and triggers change handlers just as a direct assignment would. It is a global so
    // that the next chunks can look at the same object.
    EXPECT_EQ(Run("v = Presentation.scene.menu.position; v.x = 5; return v:tostring()"), "Vector: 5, 2, 3");
    float stored[4] = {};
    menu->GetVector4(Key("position"), stored, 1, nullptr);
    EXPECT_EQ(stored[0], 5.0f);
    EXPECT_EQ(TakeLines(), TLines{"print: changed position"});
    // Assigning a vector copies its values into the existing object and does not replace it, so v
    // shows 7, 8, 9 and is still what the field returns.
    EXPECT_EQ(Run("Presentation.scene.menu.position = Vector:new(7, 8, 9); return v:tostring(), "
                  "rawequal(v, Presentation.scene.menu.position)"),
              "Vector: 7, 8, 9true");
    // Assigning nil leaves the vector unchanged.
    EXPECT_EQ(Run("Presentation.scene.menu.position = nil; return v.y"), "8");
    EXPECT_EQ(Run("return Presentation.scene.menu.localTransform:tostring():sub(1, 7)"), "Matrix:");
}

// A vector or time context held by a script can outlast its element. The vector then goes on
// working as a plain value, so x becomes 4 with nothing to write to, and the time context ignores
// goToTime and reports that it is not paused.
TEST_F(LuaContextTest, ValueObjectsOutliveTheirElementSafely)
{
    const float position[4] = {1, 2, 3, 1};
    m_Kernel->GetElement(Find("menu"))->SetVector4(Key("position"), position);
    Run("keepVector = Presentation.scene.menu.position; keepTime = Presentation.scene.menu:getTimeContext()");
    ASSERT_TRUE(DeleteElement(m_Kernel->GetElementHub(), Find("menu")));
    EXPECT_EQ(Run("collectgarbage(); collectgarbage(); keepVector.x = 4; keepTime:goToTime(1); "
                  "return keepVector.x, tostring(keepTime.paused)"),
              "4false");
}

// Colours behave like vectors: nil until set, then an object that writes through. Setting r to 300
// stores 255, and the packed value in the element has to show the same limit.
TEST_F(LuaContextTest, MaterialAndTextColoursAndScalars)
{
    const ELEMENTREF material = Add(m_Presentation, "material", "glow", m_Presentation->GetRoot());
    const ELEMENTREF text = Add(m_Presentation, "text", "title", m_Presentation->GetRoot());
    const ELEMENTREF image = Add(m_Presentation, "image", "picture", material);
    EXPECT_EQ(Run("return tostring(Presentation.scene.glow.diffuse)"), "nil");
    const UINT32 grey = CColor(64, 64, 64, 255).GetPacked();
    m_Kernel->GetElement(material)->SetColor(Key("diffuse"), &grey);
    EXPECT_EQ(Run("local g = Presentation.scene.glow; g.diffuse.r = 300; g.specularPower = 2.5; "
                  "g.specularEnable = true; return g.diffuse:tostring(), g.specularPower, "
                  "tostring(g.specularEnable)"),
              "Color: 255, 64, 64, 2552.5true");
    uint32_t packed = 0;
    m_Kernel->GetElement(material)->GetLong(Key("diffuse"), &packed, 1, nullptr);
    EXPECT_EQ(packed, CColor(255, 64, 64, 255).GetPacked());
    // Set on the material to show that the image inside it reads its own scaleU: it is 0 before
    // the write and 2 after, which gives "02".
    const float scale = 3;
    m_Kernel->GetElement(material)->SetFloat(Key("scaleu"), &scale);
    EXPECT_EQ(Run("local p = Presentation.scene.glow.picture; local before = p.scaleU; p.scaleU = 2; "
                  "return before, p.scaleU"),
              "02");
    EXPECT_EQ(Run("local t = Presentation.scene.title; t.textString = 'Hi'; return t.textString, "
                  "tostring(t.textColor)"),
              "Hinil");
    TString stored;
    m_Kernel->GetElement(text)->GetString(Key("textstring"), &stored, 1, nullptr);
    EXPECT_EQ(stored, "Hi");
    // A text field takes only strings; unlike ordinary attributes, it does not accept a number.
    EXPECT_TRUE(LuaResultMatches(Run("Presentation.scene.title.textString = 5"), "error: "));
    (void)image;
}

// An event made by a script is deleted together with its Lua object, unless autodelete is set on
// it; then the element stays after the object has been collected.
TEST_F(LuaContextTest, ScriptEventsOwnTheirElementUnlessTheyDeleteThemselves)
{
    CElementHub* hub = m_Kernel->GetElementHub();
    const size_t before = hub->GetElementCount();
    EXPECT_EQ(Run("local e = Event:new('onMade', 'UIContract'); return e.name, tostring(e.target)"),
              "onMadenil");
    // Two collections are run because an object with a finaliser is finalised in one cycle and
    // freed only in a later one.
    EXPECT_EQ(Run("collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(hub->GetElementCount(), before);

    Run("kept = Event:new('onKept'); kept:set_customproperty('autodelete', true); kept = nil");
    Run("collectgarbage(); collectgarbage()");
    // One more than before: the Lua object is gone, but its event is still in the hub.
    EXPECT_EQ(hub->GetElementCount(), before + 1);

    // The same event is sent twice. processEvent calls the handler at once, which gives the line
    // seen before the frame; fireEvent queues it, so its line appears only after Frame.
    Run("local s = Presentation.scene; s.menu:registerForEvent(0, 'onHit', "
        "function(self, e) print(e.name .. ' at ' .. e.target.name) end); "
        "local e = Event:new('onHit'); s.menu:processEvent(e); s.menu:fireEvent(e)");
    EXPECT_EQ(TakeLines(), TLines{"print: onHit at menu"});
    Frame();
    EXPECT_EQ(TakeLines(), TLines{"print: onHit at menu"});
    EXPECT_TRUE(LuaResultMatches(Run("Presentation.scene:fireEvent(Presentation.scene.menu)"),
                                 "error: Insufficient/incorrect event parameters"));
}

TEST_F(LuaContextTest, ScriptModulesOutputCreateAndMoveElements)
{
    // One line is written per argument, so no arguments give no line, while a nil among them still
    // gets its own.
    EXPECT_EQ(Run("vr.output()"), "");
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_EQ(Run("vr.output('a', nil, 1.5)"), "");
    EXPECT_EQ(TakeLines(), (TLines{"output: a", "output: nil", "output: 1.5"}));
    // Argument numbers in the messages are one higher than in the call: the first argument is
    // reported as #2. The moving cases build on each other. Once "item" is under "other",
    // detaching it from the scene does nothing, as the scene is not its parent; detaching it from
    // "other" leaves it without one. Then "other" is placed before "menu", which is why the next
    // case finds "menu" at index 2.
    const struct
    {
        const char* code;
        const char* expected;
    } cases[] = {
        {"local n = vr.createElement('node'); n.name = 'made'; return n.name, tostring(n.parent)", "madenil"},
        {"local g = vr.createElement('group'); vr.deleteElement(g); return 'ok'", "ok"},
        {"vr.createElement('nosuchclass')", "error: [string \"test\"]:1: cannot create an element of class"},
        {"vr.deleteElement(nil)", "error: [string \"test\"]:1: argument #2 cannot be nil"},
        {"vr.fireEvent(nil)", "error: [string \"test\"]:1: argument #2 cannot be nil"},
        {"vr.createElement(1, 2)", "error: [string \"test\"]:1: error in function 'createElement'."},
        // Moving: "item" goes under "other", then back before nothing.
        {"local s = Presentation.scene; local menu = s:getChildByIndex(1); local other = "
         "s:getChildByIndex(2); "
         "local item = menu:getChildByIndex(1); vrscenegraph.attach(other, item); "
         "return menu:getNumChildren(), other:getNumChildren(), item.parent.name",
         "01other"},
        {"local s = Presentation.scene; local other = s:getChildByIndex(2); local item = "
         "other:getChildByIndex(1); "
         "vrscenegraph.detach(s, item); return other:getNumChildren()",
         "1"},
        {"local s = Presentation.scene; local other = s:getChildByIndex(2); local item = "
         "other:getChildByIndex(1); "
         "vrscenegraph.detach(other, item); return other:getNumChildren(), tostring(item.parent)",
         "0nil"},
        {"local s = Presentation.scene; local menu = s:getChildByIndex(1); local other = "
         "s:getChildByIndex(2); "
         "vrscenegraph.attachBefore(s, other, menu); return s:getChildByIndex(1).name",
         "other"},
        {"local s = Presentation.scene; local menu = s:getChildByIndex(2); "
         "vrscenegraph.attachBefore(menu, s:getChildByIndex(1), s)",
         "error: Reference child does not belong to this node."},
        {"vrscenegraph.attach(nil, Presentation.scene)",
         "error: [string \"test\"]:1: argument #2 cannot be nil"},
        {"vrscenegraph.detach(Presentation.scene, nil)",
         "error: [string \"test\"]:1: argument #3 cannot be nil"},
        {"vrscenegraph.attach(Presentation.scene, 3)",
         "error: [string \"test\"]:1: error in function 'attach'."},
    };
    // The predicate form prints both texts when a case fails.
    for (const auto& entry : cases)
        EXPECT_PRED2(LuaResultMatches, Run(entry.code), entry.expected) << entry.code;
}

// The __tostring function returns a table, so the value has no text form and the conversion raises
// an error.
TEST_F(LuaContextTest, OutputRefusesValuesWithoutAStringForm)
{
    const std::string result =
        Run("setmetatable(_G, nil); local t = setmetatable({}, {__tostring = function() return {} end}); "
            "vr.output('first', t)");
    EXPECT_NE(result.find("string expected"), std::string::npos) << result;
    // Arguments are handled one by one, so what came before the failing one has already been
    // written.
    EXPECT_EQ(TakeLines(), (TLines{"output: first"}));
}

TEST_F(LuaContextTest, PerformanceModuleFillsTheCallersTables)
{
    // Two results joined, 1 manager and 9 pools, not the number nineteen.
    EXPECT_EQ(Run("return vr_performance.getPoolMgrCount(), vr_performance.getPoolCount()"), "19");
    // Managers and pools count from 0, unlike children. With one manager, managers[0] is filled
    // and managers[1] stays nil; asking for manager 1 or pool 9 leaves the table empty and raises
    // no error.
    EXPECT_EQ(
        Run("local misc, heap, managers = {}, {}, {}; vr_performance.getAllStatistics(misc, heap, managers); "
            "local none = {}; vr_performance.getPoolMgrStatistics(none, 1); "
            "vr_performance.getPoolStatistics(none, 0, 9); "
            "return type(managers[0]), managers[1] == nil, next(heap) ~= nil, next(misc) ~= nil, "
            "next(none) == nil"),
        "tabletruetruetruetrue");
    // Fractions are cut: 0.9 has to mean manager 0, because rounding it to 1 would leave the table
    // empty. Resetting a pool that does not exist is ignored.
    EXPECT_EQ(Run("local pool = {}; vr_performance.getPoolStatistics(pool, 0.9, 2.5); "
                  "vr_performance.resetPoolStatistics(0, 2); vr_performance.resetPoolStatistics(3, 99); "
                  "vr_performance.resetAllStatistics(); return next(pool) ~= nil"),
              "true");
    EXPECT_PRED2(LuaResultMatches, Run("vr_performance.getHeapStatistics()"),
                 "error: [string \"test\"]:1: error in function 'getHeapStatistics'.");
}
