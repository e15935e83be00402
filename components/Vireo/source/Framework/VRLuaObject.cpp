/*
 * Stores, copies, pushes and pops Lua values through a registry handle. A copy passes over the Lua
 * stack: the source pushes its value and the target stores the top.
 */
#include "Framework/VRLuaObject.h"

#include "Framework/VRLua.h"

namespace Vireo
{
CLuaObject::CLuaObject(CLuaState* state, int32_t index) : m_Handle(state)
{
    lua_State* lua = state->GetRaw();
    lua_pushvalue(lua, index);
    m_Handle.SetFromTop();
    lua_pop(lua, 1);
}

CLuaObject::CLuaObject(const CLuaObject& other) : m_Handle(other.GetState()) { CopyFrom(other); }

CLuaObject& CLuaObject::operator=(const CLuaObject& other)
{
    // A value cannot cross Lua states, so such an assignment changes nothing.
    if (this != &other && other.GetState() == GetState())
        CopyFrom(other);
    return *this;
}

void CLuaObject::CopyFrom(const CLuaObject& other)
{
    lua_State* lua = GetState()->GetRaw();
    if (!lua)
        return;
    other.m_Handle.Push();
    m_Handle.SetFromTop();
    lua_pop(lua, 1);
}

void CLuaObject::Push()
{
    m_Handle.Push();
    m_PushedIndex = lua_gettop(GetState()->GetRaw());
}

void CLuaObject::Pop()
{
    // Removes by index, so values pushed later stay.
    if (m_PushedIndex > 0)
        lua_remove(GetState()->GetRaw(), m_PushedIndex);
    m_PushedIndex = 0;
}
} // namespace Vireo
