/*
 * Checks the application base that runs Lua scripts for a host: loading a script, calling its
 * entry functions, evaluating chunks, and passing values, callbacks and objects in. Results and
 * errors both come back through the same error string, which the fixture reads after each step.
 * Globals stay in the Lua state from one load to the next, so later chunks can look at what
 * earlier ones left.
 */
#include "VireoTestSupport.h"

#include "Framework/VRLua.h"
#include "Framework/VRRuntimeAppBase.h"

#include <tolua++.h>

#include <string>

using namespace Vireo;

namespace
{
// Stands for a host type whose address is handed to Lua.
struct SHostObject
{
    int m_Value;
};

// Appends the value it receives, or "?" if that is not a string. For report(1, 'last') the log
// gets "last", so the callback sees the last argument.
void CountCall(CLuaState*, const SLuaVariant& value, void* user)
{
    *static_cast<std::string*>(user) += value.IsString() ? value.m_Value.m_Text : "?";
}

int BindHostObject(lua_State* lua)
{
    // Makes the type name known to tolua, without which an object of this type cannot be set as a
    // global.
    tolua_open(lua);
    tolua_usertype(lua, "SHostObject");
    return 0;
}
} // namespace

class RuntimeAppBaseTest : public VireoTest::CPoolChecked
{
protected:
    std::string Text() const { return m_App.GetErrorString().c_str(); }
    // Runs a chunk that must succeed and returns its results as one joined text.
    std::string Evaluate(const char* chunk)
    {
        EXPECT_TRUE(m_App.Execute("eval", chunk)) << Text();
        return Text();
    }

    CRuntimeAppBase m_App;
};

TEST_F(RuntimeAppBaseTest, LoadRunsTheScriptAndBindsItsEntries)
{
    ASSERT_TRUE(m_App.Load("first", "calls = '' function Initialize() calls = calls .. 'I' end\n"
                                    "function Update() calls = calls .. 'U' return false end\n"
                                    "return 'ok', 5"));
    // The script's own return values are joined: 'ok' and 5 give "ok5".
    EXPECT_EQ(Text(), "ok5");
    EXPECT_TRUE(m_App.Initialize());
    EXPECT_TRUE(m_App.Update());
    // The call itself succeeded; GetResult carries the false that the script returned.
    EXPECT_FALSE(m_App.GetResult());
    EXPECT_EQ(Evaluate("return calls"), "IU");

    // The second script has no Initialize: nothing of the first survives.
    ASSERT_TRUE(m_App.Load("second", "Initialize = nil Update = nil"));
    // An entry the script does not define counts as success. The text "IU" below shows that the
    // old functions were not called again.
    EXPECT_TRUE(m_App.Initialize());
    EXPECT_TRUE(m_App.Update());
    EXPECT_TRUE(m_App.Terminate());
    EXPECT_EQ(Evaluate("return calls"), "IU");

    EXPECT_FALSE(m_App.Load("third", "error('at load')"));
    // The message of a failed load is followed by the Lua stack traceback.
    EXPECT_NE(Text().find("at load\nstack traceback:"), std::string::npos) << Text();
}

TEST_F(RuntimeAppBaseTest, SerializeFailureAsksForTheErrorString)
{
    ASSERT_TRUE(m_App.Load("save", "function Serialize(text) seen = text end\n"
                                   "function GetErrorString(text) return 'could not save ', text end"));
    // Serialize returns nothing here, which counts as failure. The script's GetErrorString then
    // gets the same text, and its two results are joined to "could not save slot1".
    EXPECT_FALSE(m_App.Serialize("slot1"));
    EXPECT_EQ(Text(), "could not save slot1");
    EXPECT_EQ(Evaluate("return seen"), "slot1");

    ASSERT_TRUE(m_App.Load("save", "function Serialize(text) return true end"));
    EXPECT_TRUE(m_App.Serialize("slot2"));
    EXPECT_TRUE(m_App.GetResult());
}

TEST_F(RuntimeAppBaseTest, ExecuteReportsCompileAndConversionErrors)
{
    EXPECT_FALSE(m_App.Execute("broken chunk", "return +"));
    // The chunk name given to Execute is what Lua prints in front of the line number.
    EXPECT_NE(Text().find("[string \"broken chunk\"]:1:"), std::string::npos) << Text();
    EXPECT_EQ(Evaluate("return true, nil, 2.5"), "truenil2.5");
    EXPECT_TRUE(m_App.GetResult());

    // A result whose conversion raises is a failure, not a crash.
    EXPECT_FALSE(
        m_App.Execute("bad", "return setmetatable({}, {__tostring = function() error('no text') end})"));
    EXPECT_NE(Text().find("no text"), std::string::npos) << Text();
    // The depth is checked after the failure, so values left behind by the broken conversion would
    // show up here.
    EXPECT_EQ(m_App.GetLuaState()->GetTop(), 1);
}

TEST_F(RuntimeAppBaseTest, GlobalsFromTheHost)
{
    const TString names[] = {TString("alpha"), TString("beta")};
    m_App.SetGlobalStringArray("names", 2, names);
    m_App.SetGlobalStringArray("none", 0, nullptr);
    m_App.SetGlobal("title", "Tervok");
    // The arrays start at index 0, yet getn gives 2 for the two names. The other array exists but
    // is empty: its length is 0 and next finds nothing.
    EXPECT_EQ(Evaluate("return names[0], names[1], table.getn(names), table.getn(none), next(none), title"),
              "alphabeta20nilTervok");

    std::string seen;
    m_App.RegisterCallback("report", &CountCall, reinterpret_cast<void*>(&CountCall), &seen);
    Evaluate("report(1, 'last') report('x')");
    EXPECT_EQ(seen, "lastx");

    SHostObject object{3};
    // The type is not bound yet, so the global ends up nil. After the binding the same call works,
    // and Lua gives back the same address.
    m_App.SetGlobalObject("unbound", "SHostObject", &object);
    EXPECT_EQ(Evaluate("return unbound"), "nil");
    m_App.WithLuaState(&BindHostObject);
    m_App.SetGlobalObject("host", "SHostObject", &object);
    SLuaVariant value;
    m_App.GetLuaState()->GetGlobal("host", value);
    EXPECT_EQ(m_App.GetLuaState()->ToObject("SHostObject", -1), &object);
    // GetGlobal left the value on the stack for ToObject to read, so it is popped again.
    m_App.GetLuaState()->Pop(1);
}
