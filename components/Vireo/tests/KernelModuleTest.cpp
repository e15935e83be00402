/*
 * Runs Lua scripts that create their own kernel, presentations and readers, and checks results,
 * error texts and object lifetimes from the script's side. The fixture opens the host modules and
 * writes a good and a bad presentation file to a temporary folder, whose path the scripts see as a
 * global. Run flattens the outcome of a chunk into one line, and Starts compares its beginning.
 * The chunks of one test share the globals of one Lua state, so the rows of a table build on those
 * before them and must keep their order.
 */
#include "VireoTestSupport.h"

#include "Framework/LuaBindings/VRLuaModules.h"
#include "Framework/VRLua.h"
#include "Framework/VRLuaState.h"

#include <TestSupport/Diagnostics.h>
#include <TestSupport/TempFolder.h>

#include <memory>
#include <string>

using namespace Vireo;

namespace NKernelModuleTest
{
const char kScreen[] = R"(<?xml version="1.0"?>
<presentation version="4">
  <scenegraph>
    <scene xmlid="1" name="screen"><text xmlid="2" name="caption"/></scene>
  </scenegraph>
</presentation>
)";

// A host state whose scripts make their own kernel, as a host script does.
class KernelModuleTest : public VireoTest::CPoolChecked
{
protected:
    KernelModuleTest()
    {
        EXPECT_TRUE(OpenLuaModules(m_Host->GetRaw(), GetHostLuaModules()));
        m_Screen = m_Folder.Write("screen.xgf", kScreen);
        // Differs from the good file in its version number and in having no scene graph; the tests
        // expect both readers to answer false for it.
        m_Folder.Write("bad.xgf", "<presentation version=\"3\"/>");
        // The slash at the end lets scripts append a bare file name to the global.
        Run("folder = '" + m_Folder.Path() + "/'");
    }

    ~KernelModuleTest() override { m_Host.reset(); }

    // Results are joined with single spaces, and failures to compile or run come back as "error: "
    // with the message. The stack height is restored in both cases.
    std::string Run(const std::string& code)
    {
        lua_State* lua = m_Host->GetRaw();
        const int top = lua_gettop(lua);
        if (luaL_loadstring(lua, code.c_str()) != 0 || lua_pcall(lua, 0, LUA_MULTRET, 0) != 0)
        {
            std::string error = std::string("error: ") + lua_tostring(lua, -1);
            lua_settop(lua, top);
            return error;
        }
        std::string text;
        for (int i = top + 1; i <= lua_gettop(lua); ++i)
        {
            // Booleans and nil are handled first because lua_tostring gives a null pointer for
            // them, which must not be added to a string.
            if (lua_isboolean(lua, i))
                text += lua_toboolean(lua, i) ? "true" : "false";
            else if (lua_isnil(lua, i))
                text += "nil";
            else
                text += lua_tostring(lua, i);
            // No space follows the last value, but an empty last value leaves the one before it:
            // true and "" give "true ".
            text += i < lua_gettop(lua) ? " " : "";
        }
        lua_settop(lua, top);
        return text;
    }

    // An error matches by its message after the chunk's position.
    static bool Starts(const std::string& text, const std::string& start)
    {
        const std::string prefix = "error: [string \"...\"]:1: ";
        // Without the error prefix, the expectation only has to match the beginning of the text.
        // With it, the position is ignored: for "argument #1 cannot be nil" the text must start
        // with "error: " and contain those words somewhere.
        if (start.rfind(prefix, 0) != 0)
            return text.rfind(start, 0) == 0;
        return text.rfind("error: ", 0) == 0 && text.find(start.substr(prefix.size())) != std::string::npos;
    }

    NTest::CTempFolder m_Folder;
    std::string m_Screen;
    std::unique_ptr<CLuaState> m_Host = std::make_unique<CLuaState>(nullptr, CLuaState::LIB_HOST);
};

TEST_F(KernelModuleTest, UpdateSetsTheClockThatPresentationsRead)
{
    // Execute runs in the current presentation, so a script variable "who" is planted in a and in
    // b, and last() reads it back through getError to tell which one is current. The time is in
    // milliseconds and loses its fraction: 1500.9 becomes 1500, which runTime reports as 1.5
    // seconds. With no list given, b is updated last.
    EXPECT_EQ(Run("kernel = Kernel:new(); lua = LuaContext:new(kernel); a = kernel:createPresentation('a'); "
                  "b = kernel:createPresentation(); "
                  "lua:registerForEvent(a, 'onPing', function() end); "
                  "for name, p in pairs({a = a, b = b}) do kernel:pushFocus(p); kernel:popFocus(); "
                  "lua:execute('mark', 'who = [[' .. name .. ']]') end; "
                  "function last() lua:execute('ask', 'return who'); return lua:getError() end; "
                  "kernel:update(1500.9); return a.runTime, last()"),
              "1.5 b");
    // The Lua context follows the focus, so it names the last presentation updated.
    const struct
    {
        // A list limits the update: {a} leaves a current, while an empty list acts like none and
        // ends on b again. A nil ends the list early, so {a, nil, b} stops at a. The row with two
        // popFocus calls after one push shows that popping once too often is accepted.
        const char* code;
        const char* expected;
    } cases[] = {
        {"kernel:update(2000, {a}); local first = last(); kernel:update(2250, {}); return a.runTime, first, "
         "last()",
         "2.25 a b"},
        {"kernel:update(2500, {a, nil, b}); return a.runTime, last()", "2.5 a"},
        {"kernel:updateWithTimes({3000, 4000, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, "
         "-1, -1, "
         "-1}, {b, a}); return a.runTime, last()",
         "4 a"},
        {"kernel:apply(); kernel:apply({b}); kernel:pushFocus(a); kernel:popFocus(); kernel:popFocus(); "
         "kernel:activatePresentation(b, false); kernel:fireEvent('onPing', 'contract'); return 'ok'",
         "ok"},
        {"kernel:updateWithTimes({1, 2, 3}, {a})",
         "error: [string \"...\"]:1: error in function 'updateWithTimes'."},
        {"kernel:update(1, {a, 'b'})", "error: [string \"...\"]:1: error in function 'update'."},
        {"kernel:apply({lua})", "error: [string \"...\"]:1: error in function 'apply'."},
        {"kernel:pushFocus(nil)", "error: [string \"...\"]:1: argument #1 cannot be nil"},
        {"kernel:processEvent(a.root, 'onPing', nil); kernel:processEvent(b.root, 'onPing', a); return "
         "'sent'",
         "error: [string \"...\"]:1: argument #1 cannot be nil"},
    };
    // The error rows cover a list of times that is too short, list entries of the wrong type, and
    // nil arguments. In the last row the nil comes from a.root, since a never received a root
    // element.
    for (const auto& entry : cases)
    {
        const std::string result = Run(entry.code);
        EXPECT_TRUE(Starts(result, entry.expected)) << entry.code << "\n" << result;
    }
}

TEST_F(KernelModuleTest, PresentationsRaiseOnceDeletedOrTheirKernelIsGone)
{
    // Deleting nil is accepted. The new presentation c may land at the address that a had, so
    // rawequal makes sure that the script does not get a's old object back for it.
    EXPECT_EQ(
        Run("kernel = Kernel:new(); a = kernel:createPresentation('a'); b = kernel:createPresentation('b'); "
            "kernel:deletePresentation(nil); kernel:deletePresentation(a); "
            "c = kernel:createPresentation('c'); return rawequal(a, c), c:tostring()"),
        "false Presentation");
    EXPECT_TRUE(Starts(Run("return a:tostring()"), "error: [string \"...\"]:1: invalid 'self'"));
    EXPECT_TRUE(Starts(Run("return a.runTime"), "error: [string \"...\"]:1: invalid 'self'"));
    // A deleted presentation inside a list is reported as such, while one passed directly is
    // reported with its argument number.
    EXPECT_TRUE(Starts(Run("kernel:update(1, {a})"), "error: [string \"...\"]:1: a deleted presentation"));
    EXPECT_TRUE(Starts(Run("kernel:pushFocus(a)"), "error: [string \"...\"]:1: argument #1 is a deleted"));
    // Only the kernel's global is dropped. The script still holds b and c, so this shows that
    // presentations do not keep their kernel alive and raise once it is gone.
    EXPECT_EQ(Run("kernel = nil; collectgarbage(); collectgarbage(); return 'gone'"), "gone");
    EXPECT_TRUE(Starts(Run("return b:tostring()"), "error: [string \"...\"]:1: invalid 'self'"));
    EXPECT_TRUE(Starts(Run("return c.root"), "error: [string \"...\"]:1: invalid 'self'"));
}

TEST_F(KernelModuleTest, ReadersLoadByExtensionAndReportTheirErrors)
{
    const struct
    {
        // A name without a known extension finds no reader, so load answers false and there is
        // still no error text. The extension is matched without regard to case: "A.XGF" finds a
        // reader.
        const char* code;
        // False from a load or import comes with an error text once a reader has looked at the
        // file, as for bad.xgf. Passing nil for the presentation raises a Lua error instead of
        // answering false.
        const char* expected;
    } cases[] = {
        {"kernel = Kernel:new(); p = kernel:createPresentation('p'); loader = "
         "PresentationLoader:new(kernel); "
         "return loader:getErrorString()",
         "nil"},
        {"return loader:load(folder .. 'screen', p), loader:getErrorString(), loader:getLoader('x.txt')",
         "false nil nil"},
        {"return loader:load(folder .. 'screen.xgf', p), p.root ~= nil, loader:getLoader('A.XGF') ~= nil",
         "true true true"},
        {"return loader:load(folder .. 'bad.xgf', p), loader:getErrorString() ~= nil", "false true"},
        {"return loader:getLoader('a.bgf') ~= nil, loader:getErrorString()", "true "},
        {"loader:load('a.xgf', nil)", "error: [string \"...\"]:1: argument #2 cannot be nil"},
        {"PresentationLoader:new(nil)", "error: [string \"...\"]:1: argument #1 cannot be nil"},
        {"reader = XGFSerializer:new(kernel); q = kernel:createPresentation('q'); "
         "return reader:import(folder .. 'screen.xgf', q), reader:getErrorString()",
         "true "},
        {"return reader:import(folder .. 'missing.xgf', q), reader:import(folder .. 'bad.xgf', q), "
         "#reader:getErrorString() > 0",
         "false false true"},
        {"reader:import('x.xgf', nil)", "error: [string \"...\"]:1: argument #2 cannot be nil"},
        {"s = kernel:createPresentation('s'); return kernel:streamPresentation(folder .. 'screen.xgf', "
         "reader, s), "
         "kernel:streamPresentation(folder .. 'screen.xgf', loader:getLoader('x.xgf'), s, true)",
         "true true"},
        // Readers keep their kernel alive.
        {"kernel = nil; p = nil; q = nil; s = nil; collectgarbage(); collectgarbage(); "
         "return loader:getLoader('y.bgf') ~= nil",
         "true"},
    };
    for (const auto& entry : cases)
    {
        const std::string result = Run(entry.code);
        EXPECT_TRUE(Starts(result, entry.expected)) << entry.code << "\n" << result;
    }
}

TEST_F(KernelModuleTest, DebugOutputWritesTextFormsAndRefusesOthers)
{
    // Has to exist before the script writes, because the output is looked up in its text
    // afterwards.
    NTest::CDiagnostics diagnostics;
    EXPECT_EQ(Run("vrdebug.output('a', 1, nil, true)"), "");
    // The values are written one after another without separators, and nil and true appear as
    // words.
    EXPECT_NE(diagnostics.Text().find("a1niltrue"), std::string::npos) << diagnostics.Text();
    // The __tostring here returns a table. The output function must raise an error for that rather
    // than write something in its place.
    EXPECT_NE(Run("vrdebug.output(setmetatable({}, {__tostring = function() return {} end}))")
                  .find("string expected"),
              std::string::npos);
    // Run returns text, so the number is compared as the string "9".
    EXPECT_EQ(Run("return vr_performance.getPoolCount()"), "9");
}
} // namespace NKernelModuleTest
