/*
 * Gives scripts a colour class over CColor, built with tolua++. tolua_Color_open is the way in: it
 * registers the usertype and then fills the class with functions and variables. A bound method
 * first checks the types on the stack, then takes its object from slot 1, then works on it, so a
 * bad call leaves the colour as it was. Colours made by new and copy are registered for collection
 * and end in tolua_collect_CColor, while set and setColor push the object they were called on and
 * hand over no new ownership.
 */
#include "Framework/LuaBindings/VRColorLuaBind.h"

#include "Framework/LuaBindings/VRLuaBindingSupport.h"
#include "Framework/VRLua.h"
#include "Framework/VRLuaBindings.h"
#include "Kernel/VRColor.h"
#include "Kernel/VRMemoryPool.h"

#include <tolua++.h>

#include <new>

using Vireo::CColor;
namespace NLuaBind = Vireo::NLuaBind;

// Every check runs before anything changes; a failed one raises and does
// not return.
namespace
{
constexpr const char* kSource = "..\\Framework\\LuaBindings\\VRColorLuaBind.cpp";

// Needed even after a type check, because tolua++ lets nil pass as any usertype. luaL_error does
// not return, so the pointer handed back is never null.
CColor* Self(lua_State* lua, const char* native)
{
    auto* self = static_cast<CColor*>(tolua_tousertype(lua, 1, nullptr));
    if (!self)
        luaL_error(lua, "invalid 'self' in function '%s'", native);
    return self;
}

// index is the stack slot, parameter the number shown to the script. They differ by one because
// slot 1 holds self: setColor passes 2 and 1.
const CColor& NotNil(lua_State* lua, int index, int parameter)
{
    const auto* value = static_cast<const CColor*>(tolua_tousertype(lua, index, nullptr));
    if (!value)
        luaL_error(lua, "argument #%d cannot be nil", parameter);
    return *value;
}

bool IsSelf(lua_State* lua, tolua_Error* error) { return tolua_isusertype(lua, 1, "CColor", 0, error); }

// The cast is unchecked, so this must be registered only for CColor.
int tolua_collect_CColor(lua_State* lua)
{
    Vireo::VRDestroy(static_cast<CColor*>(tolua_tousertype(lua, 1, nullptr)));
    return 0;
}

int tolua_Color_Color_new00(lua_State* lua)
{
    tolua_Error error;
    // Slot 1 is the class table itself, as in Color:new(...), so the components start at slot 2.
    // All four may be left out, but slot 6 must be empty.
    if (!tolua_isusertable(lua, 1, "CColor", 0, &error) || !NLuaBind::IsNumber(lua, 2, true, &error) ||
        !NLuaBind::IsNumber(lua, 3, true, &error) || !NLuaBind::IsNumber(lua, 4, true, &error) ||
        !NLuaBind::IsNumber(lua, 5, true, &error) || !tolua_isnoobj(lua, 6, &error))
    {
        tolua_error(lua, "#ferror in function 'new'.", &error);
        return 0;
    }
    // A component that is left out becomes 255: Color:new(10, 20) gives r=10, g=20, b=255, a=255.
    const int32_t r = NLuaBind::ToInteger(lua, 2, 255);
    const int32_t g = NLuaBind::ToInteger(lua, 3, 255);
    const int32_t b = NLuaBind::ToInteger(lua, 4, 255);
    const int32_t a = NLuaBind::ToInteger(lua, 5, 255);
    void* block = Vireo::VRNew(sizeof(CColor), int32_t(sizeof(CColor)), "char[]", kSource,
                               "tolua_Color_Color_new00", __LINE__);
    // A failed allocation gives the script nil instead of an error, and the constructor is not
    // run.
    if (!block)
    {
        lua_pushnil(lua);
        return 1;
    }
    tolua_pushusertype(lua, ::new (block) CColor(r, g, b, a), "CColor");
    // Makes Lua the owner of the object just pushed; without this the collector would not destroy
    // it.
    tolua_register_gc(lua, lua_gettop(lua));
    return 1;
}

int tolua_Color_Color_set00(lua_State* lua)
{
    tolua_Error error;
    // Unlike in new, no component has a default here, alpha included.
    if (!IsSelf(lua, &error) || !NLuaBind::IsNumber(lua, 2, false, &error) ||
        !NLuaBind::IsNumber(lua, 3, false, &error) || !NLuaBind::IsNumber(lua, 4, false, &error) ||
        !NLuaBind::IsNumber(lua, 5, false, &error) || !tolua_isnoobj(lua, 6, &error))
    {
        tolua_error(lua, "#ferror in function 'set'.", &error);
        return 0;
    }
    CColor* self = Self(lua, "Set");
    self->Set(NLuaBind::ToInteger(lua, 2, 0), NLuaBind::ToInteger(lua, 3, 0), NLuaBind::ToInteger(lua, 4, 0),
              NLuaBind::ToInteger(lua, 5, 0));
    // Returning self lets a script chain calls.
    tolua_pushusertype(lua, self, "CColor");
    return 1;
}

int tolua_Color_Color_setColor00(lua_State* lua)
{
    tolua_Error error;
    // The const form of the type accepts constant and plain colours alike, since the argument is
    // only read.
    if (!IsSelf(lua, &error) || !tolua_isusertype(lua, 2, "const CColor", 0, &error) ||
        !tolua_isnoobj(lua, 3, &error))
    {
        tolua_error(lua, "#ferror in function 'setColor'.", &error);
        return 0;
    }
    CColor* self = Self(lua, "Set");
    self->Set(NotNil(lua, 2, 1));
    tolua_pushusertype(lua, self, "CColor");
    return 1;
}

int tolua_Color_Color_tostring00(lua_State* lua)
{
    tolua_Error error;
    if (!IsSelf(lua, &error) || !tolua_isnoobj(lua, 2, &error))
    {
        tolua_error(lua, "#ferror in function 'tostring'.", &error);
        return 0;
    }
    // lua_pushstring copies the text, so it need not outlive this call.
    lua_pushstring(lua, Vireo::CLuaBindings::ColorToString(*Self(lua, "CLuaBindings::ColorToString")));
    return 1;
}

int tolua_Color_Color_copy00(lua_State* lua)
{
    tolua_Error error;
    if (!IsSelf(lua, &error) || !tolua_isnoobj(lua, 2, &error))
    {
        tolua_error(lua, "#ferror in function 'copy'.", &error);
        return 0;
    }
    CColor* copy = Vireo::CLuaBindings::ColorCopy(lua, *Self(lua, "CLuaBindings::ColorCopy"));
    if (!copy)
    {
        lua_pushnil(lua);
        return 1;
    }
    // The copy is a separate object with its own collection, so it may outlive the original.
    tolua_pushusertype(lua, copy, "CColor");
    tolua_register_gc(lua, lua_gettop(lua));
    return 1;
}

int tolua_Color_Color__eq00(lua_State* lua)
{
    tolua_Error error;
    if (!tolua_isusertype(lua, 1, "const CColor", 0, &error) ||
        !tolua_isusertype(lua, 2, "const CColor", 0, &error) || !tolua_isnoobj(lua, 3, &error))
    {
        tolua_error(lua, "#ferror in function '.eq'.", &error);
        return 0;
    }
    const CColor* self = Self(lua, "operator==");
    lua_pushboolean(lua, *self == NotNil(lua, 2, 1));
    return 1;
}

// A lua_CFunction carries no data of its own, so the member is a template argument and each
// variable gets its own function.
template <uint8_t CColor::*Component> int GetComponent(lua_State* lua, const char* name)
{
    const auto* self = static_cast<const CColor*>(tolua_tousertype(lua, 1, nullptr));
    if (!self)
        luaL_error(lua, "invalid 'self' in accessing variable '%s'", name);
    lua_pushnumber(lua, self->*Component);
    return 1;
}

// Assignment goes through the int32_t setter, not straight into the uint8_t field, so the setter
// decides what becomes of a value such as 300. tolua++ passes the object in slot 1 and the new
// value in slot 2.
template <void (CColor::*Setter)(int32_t)> int SetComponent(lua_State* lua, const char* name)
{
    auto* self = static_cast<CColor*>(tolua_tousertype(lua, 1, nullptr));
    if (!self)
        luaL_error(lua, "invalid 'self' in accessing variable '%s'", name);
    tolua_Error error;
    if (!NLuaBind::IsNumber(lua, 2, false, &error))
        tolua_error(lua, "#vinvalid type in variable assignment.", &error);
    (self->*Setter)(NLuaBind::ToInteger(lua, 2, 0));
    return 0;
}

int tolua_get_CColor_r(lua_State* lua) { return GetComponent<&CColor::r>(lua, "r"); }
int tolua_get_CColor_g(lua_State* lua) { return GetComponent<&CColor::g>(lua, "g"); }
int tolua_get_CColor_b(lua_State* lua) { return GetComponent<&CColor::b>(lua, "b"); }
int tolua_get_CColor_a(lua_State* lua) { return GetComponent<&CColor::a>(lua, "a"); }
int tolua_set_CColor_r(lua_State* lua) { return SetComponent<&CColor::SetR>(lua, "r"); }
int tolua_set_CColor_g(lua_State* lua) { return SetComponent<&CColor::SetG>(lua, "g"); }
int tolua_set_CColor_b(lua_State* lua) { return SetComponent<&CColor::SetB>(lua, "b"); }
int tolua_set_CColor_a(lua_State* lua) { return SetComponent<&CColor::SetA>(lua, "a"); }
} // namespace

int tolua_Color_open(lua_State* lua)
{
    tolua_open(lua);
    tolua_usertype(lua, "CColor");
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    // The empty base name means no parent class.
    tolua_cclass(lua, "Color", "CColor", "", &tolua_collect_CColor);
    tolua_beginmodule(lua, "Color");
    tolua_function(lua, "new", &tolua_Color_Color_new00);
    tolua_function(lua, "set", &tolua_Color_Color_set00);
    tolua_function(lua, "setColor", &tolua_Color_Color_setColor00);
    tolua_function(lua, "tostring", &tolua_Color_Color_tostring00);
    tolua_function(lua, "copy", &tolua_Color_Color_copy00);
    // The leading dot marks an operator: tolua++ looks this name up when Lua's == reaches the
    // class.
    tolua_function(lua, ".eq", &tolua_Color_Color__eq00);
    tolua_variable(lua, "r", &tolua_get_CColor_r, &tolua_set_CColor_r);
    tolua_variable(lua, "g", &tolua_get_CColor_g, &tolua_set_CColor_g);
    tolua_variable(lua, "b", &tolua_get_CColor_b, &tolua_set_CColor_b);
    tolua_variable(lua, "a", &tolua_get_CColor_a, &tolua_set_CColor_a);
    tolua_endmodule(lua);
    tolua_endmodule(lua);
    NLuaBind::AddClassEvents(lua, "CColor");
    return 1;
}
