#include "Framework/LuaBindings/VRLuaBindingSupport.h"

#include "Framework/VRLua.h"

#include <tolua++.h>

#include <cmath>
#include <string>

namespace Vireo::NLuaBind
{
namespace
{
int ClassToStringEvent(lua_State* lua)
{
    // The class name the registry gives the object's metatable, if any.
    const char* className = nullptr;
    if (lua_getmetatable(lua, 1))
    {
        lua_rawget(lua, LUA_REGISTRYINDEX);
        className = lua_tostring(lua, -1);
    }
    const int classIndex = lua_gettop(lua);
    if (className && std::string(className) == "CPresentation")
        return 1;
    lua_getfield(lua, 1, "tostring");
    if (lua_isfunction(lua, -1))
    {
        lua_pushvalue(lua, 1);
        lua_call(lua, 1, 1);
        return 1;
    }
    if (!className)
        return 0;
    lua_pushvalue(lua, classIndex);
    return 1;
}

void SetToString(lua_State* lua, const char* typeName)
{
    luaL_getmetatable(lua, typeName);
    if (lua_istable(lua, -1))
    {
        // Raw: tolua++'s class tables answer writes through their own events.
        lua_pushliteral(lua, "__tostring");
        lua_pushcfunction(lua, &ClassToStringEvent);
        lua_rawset(lua, -3);
    }
    lua_pop(lua, 1);
}
} // namespace

bool IsNumber(lua_State* lua, int index, bool def, tolua_Error* error)
{
    if (def && lua_gettop(lua) < std::abs(index))
        return true;
    if (lua_type(lua, index) == LUA_TNUMBER)
        return true;
    error->index = index;
    error->array = 0;
    error->type = "number";
    return false;
}

int32_t ToInteger(lua_State* lua, int index, int32_t def)
{
    if (lua_gettop(lua) < std::abs(index))
        return def;
    const double value = std::trunc(lua_tonumber(lua, index));
    if (!(value > double(INT32_MIN)))
        return INT32_MIN;
    if (value > double(INT32_MAX))
        return INT32_MAX;
    return int32_t(value);
}

void AddToStringEvent(lua_State* lua, const char* typeName)
{
    SetToString(lua, typeName);
    SetToString(lua, (std::string("const ") + typeName).c_str());
}
} // namespace Vireo::NLuaBind
