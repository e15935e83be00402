/*
 * Checks arguments, converts numbers, raises errors and manages object lifetime for functions that
 * Lua calls through tolua++. A bound function checks its stack first, then reads self and the
 * values, and last pushes its result as owned by Lua or as a reference. The raise functions leave
 * by a Lua error, so code after them can rely on what was checked. State kept between calls lives
 * in the Lua registry: the common equality event and the tables of KeepAlive. AddClassEvents needs
 * the class registered already, because it finds the metatables by name.
 */
#include "Framework/LuaBindings/VRLuaBindingSupport.h"

#include "Framework/VRLua.h"
#include "Kernel/VRMemoryPool.h"

#include <tolua++.h>

#include <cmath>
#include <cstdlib>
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
        // The metatable just pushed is itself the registry key, and the name takes its place on
        // the stack.
        lua_rawget(lua, LUA_REGISTRYINDEX);
        className = lua_tostring(lua, -1);
    }
    const int classIndex = lua_gettop(lua);
    // A CPresentation answers with its class name before its own tostring field is looked up.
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

// Registry key of the one "__eq" event all classes share.
constexpr const char* kSharedEqKey = "tervok.class_eq_event";

void ShareEqEvent(lua_State* lua, const char* typeName)
{
    luaL_getmetatable(lua, typeName);
    if (!lua_istable(lua, -1))
    {
        lua_pop(lua, 1);
        return;
    }
    lua_getfield(lua, LUA_REGISTRYINDEX, kSharedEqKey);
    if (lua_isnil(lua, -1))
    {
        // The first class's event, which is tolua++'s own, becomes everyone's.
        lua_pop(lua, 1);
        lua_pushliteral(lua, "__eq");
        lua_rawget(lua, -2);
        lua_pushvalue(lua, -1);
        lua_setfield(lua, LUA_REGISTRYINDEX, kSharedEqKey);
    }
    lua_pushliteral(lua, "__eq");
    // The stack holds metatable, event, key; the insert makes it metatable, key, event, the order
    // lua_rawset needs.
    lua_insert(lua, -2);
    lua_rawset(lua, -3);
    lua_pop(lua, 1);
}
} // namespace

bool IsNumber(lua_State* lua, int index, bool def, tolua_Error* error)
{
    // Only an absent argument passes here. An explicit nil counts towards lua_gettop, so it goes
    // on to the type test and fails even when def is set.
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
    // The negated comparison also catches NaN, which compares false with everything; it ends as
    // INT32_MIN instead of reaching the cast, where it would be undefined.
    if (!(value > double(INT32_MIN)))
        return INT32_MIN;
    if (value > double(INT32_MAX))
        return INT32_MAX;
    return int32_t(value);
}

uint32_t ToUnsigned(lua_State* lua, int index)
{
    const double value = std::trunc(lua_tonumber(lua, index));
    if (std::isnan(value))
        return 0; // what the conversion gives on x86, without relying on it
    // Just under 2^63 (about 9.223e18), so the cast to int64_t stays defined even for infinities.
    // In range, 4294967301 is 2^32 + 5 and comes out as 5.
    const double limit = 9.2e18;
    return uint32_t(uint64_t(int64_t(value > limit ? limit : value < -limit ? -limit : value)));
}

void CheckArguments(lua_State* lua, int first, const char* kinds, const char* errorText)
{
    tolua_Error error;
    int index = first;
    for (const char* kind = kinds; *kind; ++kind, ++index)
    {
        bool ok = false;
        switch (*kind)
        {
        case 'n':
            ok = IsNumber(lua, index, false, &error);
            break;
        case 'o':
            ok = IsNumber(lua, index, true, &error);
            break;
        case 's':
            ok = tolua_isstring(lua, index, 0, &error) != 0;
            break;
        case 'b':
            ok = tolua_isboolean(lua, index, 0, &error) != 0;
            break;
        default:
            break;
        }
        if (!ok)
            RaiseCheckError(lua, errorText, &error);
    }
    // index now stands one past the last letter: first 2 with kinds "ns" checks 2 and 3 and
    // demands that nothing is at 4.
    if (!tolua_isnoobj(lua, index, &error))
        RaiseCheckError(lua, errorText, &error);
}

void AddClassEvents(lua_State* lua, const char* typeName)
{
    const std::string constName = std::string("const ") + typeName;
    SetToString(lua, typeName);
    SetToString(lua, constName.c_str());
    ShareEqEvent(lua, typeName);
    ShareEqEvent(lua, constName.c_str());
}

void* ToObject(lua_State* lua, int index) { return tolua_tousertype(lua, index, nullptr); }

void RaiseInvalidSelf(lua_State* lua, const char* native)
{
    luaL_error(lua, "invalid 'self' in function '%s'", native);
    std::abort(); // luaL_error does not return
}

void RaiseInvalidVariable(lua_State* lua, const char* variable)
{
    luaL_error(lua, "invalid 'self' in accessing variable '%s'", variable);
    std::abort();
}

void RaiseNilArgument(lua_State* lua, int parameter)
{
    luaL_error(lua, "argument #%d cannot be nil", parameter);
    std::abort();
}

void RaiseCheckError(lua_State* lua, const char* text, tolua_Error* error)
{
    tolua_error(lua, text, error);
    std::abort();
}

void* AllocateNew(std::size_t size, const char* source, const char* function, int32_t line)
{
    return VRNew(size, int32_t(size), "char[]", source, function, line);
}

void PushOwned(lua_State* lua, void* object, const char* typeName)
{
    if (!object)
    {
        lua_pushnil(lua);
        return;
    }
    tolua_pushusertype(lua, object, typeName);
    // From here tolua++ runs the class's collector when the userdata is garbage collected, so the
    // class must be registered with one that can free this object.
    tolua_register_gc(lua, lua_gettop(lua));
}

void PushReference(lua_State* lua, void* object, const char* typeName)
{
    tolua_pushusertype(lua, object, typeName);
}
void KeepAlive(lua_State* lua, const char* key, int holderIndex, int ownerIndex)
{
    // Made absolute first, as the pushes below shift relative positions: with five values on the
    // stack, -1 becomes 5 and -2 becomes 4.
    holderIndex = holderIndex < 0 ? lua_gettop(lua) + holderIndex + 1 : holderIndex;
    ownerIndex = ownerIndex < 0 ? lua_gettop(lua) + ownerIndex + 1 : ownerIndex;
    lua_getfield(lua, LUA_REGISTRYINDEX, key);
    if (!lua_istable(lua, -1))
    {
        lua_pop(lua, 1);
        lua_newtable(lua);
        lua_newtable(lua);
        // Weak keys let the holder be collected despite its entry; the owner, a strong value, is
        // then released with it.
        lua_pushliteral(lua, "k");
        lua_setfield(lua, -2, "__mode");
        lua_setmetatable(lua, -2);
        lua_pushvalue(lua, -1);
        lua_setfield(lua, LUA_REGISTRYINDEX, key);
    }
    lua_pushvalue(lua, holderIndex);
    lua_pushvalue(lua, ownerIndex);
    // A second call for the same holder replaces its owner, so one key keeps one owner per holder.
    // The holder must not be nil, which Lua refuses as a table key.
    lua_rawset(lua, -3);
    lua_pop(lua, 1);
}

void Forget(lua_State* lua, void* object, const char* typeName)
{
    if (!object)
        return;
    const int top = lua_gettop(lua);
    // tolua++ keeps the userdata of each pointer in its class's box, else
    // in the shared one.
    luaL_getmetatable(lua, typeName);
    if (lua_istable(lua, -1))
    {
        lua_pushliteral(lua, "tolua_ubox");
        lua_rawget(lua, -2);
    }
    else
        lua_pushnil(lua);
    if (!lua_istable(lua, -1))
    {
        lua_pop(lua, 1);
        lua_pushliteral(lua, "tolua_ubox");
        lua_rawget(lua, LUA_REGISTRYINDEX);
    }
    if (lua_istable(lua, -1))
    {
        lua_pushlightuserdata(lua, object);
        lua_rawget(lua, -2);
        // Clearing the slot reaches each Lua variable that shares this userdata; the comparison
        // leaves it alone if it points elsewhere.
        if (auto* slot = static_cast<void**>(lua_touserdata(lua, -1)); slot && *slot == object)
            *slot = nullptr;
        lua_pop(lua, 1);
        lua_pushlightuserdata(lua, object);
        lua_pushnil(lua);
        lua_rawset(lua, -3);
    }
    lua_settop(lua, top);
}
} // namespace Vireo::NLuaBind
