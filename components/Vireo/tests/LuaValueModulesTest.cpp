/*
 * Checks that scripts changing a C++ vector, rotation or color through its Lua binding tell the
 * listener exactly once per write, and that reads, copies and failing calls tell it nothing. A
 * helper state owns the listener, the three values and the Lua state, and publishes the values as
 * globals. Scripts run through it return an empty string on success or the error text, after which
 * the tests read the shared call counter.
 */
#include "VireoTestSupport.h"

#include "Framework/LuaBindings/VRLuaModules.h"
#include "Framework/VRLua.h"
#include "Kernel/VRColor.h"
#include "Kernel/VRRotation.h"
#include "Kernel/VRVector3.h"

#include <tolua++.h>

#include <string>

using namespace Vireo;

namespace
{
// Both overloads raise the same counter, so a test need not know which kind of value changed. The
// expected 7 is the user number given to the values when they are constructed.
class CValueListener : public CVector3::INotify, public CColor::INotify
{
public:
    void OnChanged(int32_t user, const CVector3&) override
    {
        EXPECT_EQ(user, 7);
        ++m_Calls;
    }
    void OnChanged(int32_t user, const CColor&) override
    {
        EXPECT_EQ(user, 7);
        ++m_Calls;
    }
    int m_Calls = 0;
};

// A host state with the value modules and three bound objects as globals.
class CValueModulesState
{
public:
    CValueModulesState()
    {
        luaL_openlibs(m_Lua);
        // The modules register the class names, so they must be open before Bind pushes an object
        // under one of those names.
        EXPECT_TRUE(OpenLuaModules(m_Lua, GetHostLuaModules()));
        Bind(&m_Vector, "CVector3", "vector");
        Bind(&m_Rotation, "CRotation", "rotation");
        Bind(&m_Color, "CColor", "color");
    }
    // Runs before the members are destroyed, so the bound objects still exist while Lua cleans up
    // its userdata.
    ~CValueModulesState() { lua_close(m_Lua); }
    CValueModulesState(const CValueModulesState&) = delete;
    CValueModulesState& operator=(const CValueModulesState&) = delete;

    std::string Run(const std::string& script)
    {
        if (luaL_dostring(m_Lua, script.c_str()) == 0)
            return "";
        // The message is copied before the pop, since Lua may collect the string once it is off
        // the stack.
        std::string error = lua_tostring(m_Lua, -1);
        lua_pop(m_Lua, 1);
        return error;
    }

    // Declared before the three values because their initializers take its address.
    CValueListener m_Listener;
    CVector3 m_Vector{&m_Listener, 7};
    CRotation m_Rotation{&m_Listener, 7};
    CColor m_Color{&m_Listener, 7};

private:
    void Bind(void* object, const char* type, const char* name)
    {
        tolua_pushusertype(m_Lua, object, type);
        lua_setglobal(m_Lua, name);
    }

    lua_State* m_Lua = luaL_newstate();
};
} // namespace

class LuaValueModulesTest : public VireoTest::CPoolChecked
{
};

TEST_F(LuaValueModulesTest, EveryWriteOfABoundValueNotifiesOnce)
{
    // Some entries, such as normalizing a zero vector, need not change the value at all; the write
    // itself is what has to be reported.
    const char* writes[] = {
        "vector:set(1, 2, 3)",
        "vector:setVector(Vector:new(1, 1, 1))",
        "vector:add(Vector:new(1, 1, 1))",
        "vector:subtract(Vector:new(1, 1, 1))",
        "vector:scale(2)",
        "vector:cross(Vector:new(0, 1, 0))",
        "vector:normalize()",
        "vector:set(0, 0, 0); vector:normalize()",
        "vector:minVector(Vector:new())",
        "vector:maxVector(Vector:new())",
        "vector:linear(Vector:new(4, 4, 4), 0.5)",
        "vector:transform(Matrix:new())",
        "vector.x = 4",
        "vector.z = 4",
        "rotation:set(1, 2, 3)",
        "rotation:setRotation(Rotation:new())",
        "rotation:lookAt(Vector:new(1, 0, 0))",
        "rotation:add(Rotation:new())",
        "rotation:scale(3)",
        "rotation.y = 1",
        "color:set(1, 2, 3, 4)",
        "color:setColor(Color:new())",
        "color.g = 300",
    };
    for (const char* write : writes)
    {
        // A fresh state per entry starts the counter at zero and keeps one write from affecting
        // the next.
        CValueModulesState state;
        // A semicolon marks the entry that holds two statements, which therefore has to notify
        // twice.
        const bool twoWrites = std::string(write).find(';') != std::string::npos;
        EXPECT_EQ(state.Run(write), "") << write;
        EXPECT_EQ(state.m_Listener.m_Calls, twoWrites ? 2 : 1) << write;
    }
}

TEST_F(LuaValueModulesTest, ReadsCopiesAndFailedCallsDoNotNotify)
{
    CValueModulesState state;
    state.m_Vector.Set(3, 4, 0);
    // Cleared after the setup, so that only the scripts below can raise it.
    state.m_Listener.m_Calls = 0;
    // The length is 5 because 3, 4, 0 gives the root of 9 + 16. Objects made by new or copy are
    // not tied to the listener, so writing to them leaves the counter alone.
    EXPECT_EQ(state.Run("assert(vector:length() == 5 and vector.x == 3 and vector == Vector:new(3, 4, 0))\n"
                        "local free = Vector:new(vector); free:set(1, 1, 1); free.x = 2\n"
                        "local copy = rotation:copy(); copy:set(1, 1, 1)\n"
                        "local text = tostring(color)"),
              "");
    // Too few arguments, nil instead of a vector and text instead of a number each raise a Lua
    // error. The checks at the end show that none of them notified or left a partly written
    // vector.
    EXPECT_NE(state.Run("vector:set(1, 2)"), "");
    EXPECT_NE(state.Run("vector:setVector(nil)"), "");
    EXPECT_NE(state.Run("color.r = 'x'"), "");
    EXPECT_EQ(state.m_Listener.m_Calls, 0);
    EXPECT_EQ(state.m_Vector, CVector3(3, 4, 0));
}
