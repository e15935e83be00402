/*
 * Drives the script bindings from Lua source inside a host state and compares the text that comes
 * back. Kernel and presentation are made in C++ and handed over as globals; the scripts build
 * context objects on that kernel, and Run turns their results or errors into one string. A
 * presentation has to exist and to have had the focus before a Lua context can execute code in it.
 */
#include "VireoTestSupport.h"

#include "Framework/LuaBindings/VRLuaModules.h"
#include "Framework/VRLua.h"
#include "Framework/VRLuaState.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRPresentation.h"

#include <tolua++.h>

#include <memory>
#include <string>

using namespace Vireo;

// A host state that attaches the kernel's contexts and a LuaContext from
// script, as a host script does; the kernel comes from the native side.
class HostContextTest : public VireoTest::CPoolChecked
{
protected:
    HostContextTest()
    {
        lua_State* lua = m_Host->GetRaw();
        EXPECT_TRUE(OpenLuaModules(lua, GetHostLuaModules()));
        // Pushed without passing ownership, so m_Kernel stays the owner and Lua's collector does
        // not delete the kernel.
        tolua_pushusertype(lua, m_Kernel.get(), "CKernel");
        lua_setglobal(lua, "kernel");
    }

    ~HostContextTest() override
    {
        if (m_Presentation)
            m_Kernel->DeletePresentation(m_Presentation);
        // The state goes before the kernel, so the contexts that scripts built on that kernel do
        // not outlive it.
        m_Host.reset();
        m_Kernel.reset();
    }

    void MakePresentation()
    {
        m_Presentation = m_Kernel->CreatePresentation("main");
        const ELEMENTREF root = m_Presentation->CreateElement("scene", nullptr);
        // Scripts read this back as scene.name. The root element and the presentation share the
        // text "main" but hold it separately.
        const TString name("main");
        m_Kernel->GetElement(root)->SetString(VireoTest::Key("name"), &name);
        m_Presentation->SetRoot(root);
        tolua_pushusertype(m_Host->GetRaw(), m_Presentation, "CPresentation");
        lua_setglobal(m_Host->GetRaw(), "presentation");
        // The Lua context follows the focus; the last one popped stays current.
        m_Kernel->PushFocus(m_Presentation);
        m_Kernel->PopFocus();
    }

    // Returns the results of a chunk joined without a separator, or "error: " and the message when
    // it does not compile or raises. The stack goes back to its former height either way, so calls
    // can follow one another.
    std::string Run(const std::string& code)
    {
        lua_State* lua = m_Host->GetRaw();
        const int top = lua_gettop(lua);
        // The call runs only if loading succeeded, and both leave their message on top of the
        // stack when they fail.
        if (luaL_loadstring(lua, code.c_str()) != 0 || lua_pcall(lua, 0, LUA_MULTRET, 0) != 0)
        {
            std::string error = std::string("error: ") + lua_tostring(lua, -1);
            lua_settop(lua, top);
            return error;
        }
        std::string text;
        for (int i = top + 1; i <= lua_gettop(lua); ++i)
            text += lua_isboolean(lua, i) ? (lua_toboolean(lua, i) ? "true" : "false") : lua_tostring(lua, i);
        lua_settop(lua, top);
        return text;
    }

    std::unique_ptr<CKernel> m_Kernel = std::make_unique<CKernel>();
    std::unique_ptr<CLuaState> m_Host = std::make_unique<CLuaState>(nullptr, CLuaState::LIB_HOST);
    CPresentation* m_Presentation = nullptr;
};

TEST_F(HostContextTest, ScriptsAttachContextsAndExecuteInThePresentation)
{
    // Without a current presentation, execute answers false and getError holds the reason; joined,
    // they give the expected text. The contexts are kept in a global so that they stay alive until
    // the test drops them.
    EXPECT_EQ(
        Run("contexts = { SceneGraphContext:new(kernel), ComponentContext:new(kernel), "
            "LogicContext:new(kernel), ContractContext:new(kernel), AnimationTrackContext:new(kernel) }; "
            "lua = LuaContext:new(kernel); return tostring(lua:execute('x', 'return 1')), lua:getError()"),
        "falseno current presentation");
    MakePresentation();
    const struct
    {
        // After a successful execute, getError holds the values the chunk returned: 1 and "a"
        // become "1a", and with the leading true the text is "true1a". After a failure it holds
        // the message.
        const char* code;
        const char* expected;
    } cases[] = {
        {"return lua:execute('x', 'return 1, \"a\"'), lua:getError()", "true1a"},
        {"return lua:execute('x', 'return'), lua:getError()", "true"},
        {"return lua:execute('chunk', 'return +'), lua:getError()",
         "false[string \"chunk\"]:1: unexpected symbol near '+'"},
        {"return lua:execute('x', 'return Presentation.scene.name')", "true"},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(Run(entry.code), entry.expected) << entry.code;
    EXPECT_NE(Run("SceneGraphContext:new(nil)").find("argument #1 cannot be nil"), std::string::npos);
    EXPECT_EQ(Run("contexts = nil; collectgarbage(); collectgarbage(); return 'ok'"), "ok");
}

TEST_F(HostContextTest, FirstRegistrationTakesTheHostStateOver)
{
    // The context is created first, because it has to be there when MakePresentation pushes the
    // focus that it follows.
    Run("lua = LuaContext:new(kernel)");
    MakePresentation();
    EXPECT_EQ(m_Host->GetContext(), nullptr);
    // The same handler is registered twice for one event; the count of 1 further down shows that
    // the second registration adds no second call.
    EXPECT_EQ(Run("count = 0; handler = function(root, event) count = count + 1; seen = root.name .. ' ' .. "
                  "event.name end; lua:registerForEvent(presentation, 'onPing', handler); "
                  "lua:registerForEvent(presentation, 'onPing', handler)"),
              "");
    // Creating a LuaContext left the host state without an owner; the registration above is what
    // gave it one.
    CLuaContext* owner = m_Host->GetContext();
    ASSERT_NE(owner, nullptr);
    m_Kernel->ProcessEvent(m_Presentation->GetRoot(), "onPing", m_Presentation);
    EXPECT_EQ(Run("return count, seen"), "1main onPing");
    Run("other = LuaContext:new(kernel); other:registerForEvent(presentation, 'onPing', handler); "
        "lua = nil; collectgarbage(); collectgarbage()");
    // Neither a registration through a second context nor dropping the script's reference to the
    // first one changes the owner.
    EXPECT_EQ(m_Host->GetContext(), owner);
    Run("lua:unregisterForEvent(presentation, 'onPing', handler)");
    EXPECT_EQ(Run("return presentation.scene.name, presentation:tostring()"), "mainPresentation");
}
