/*
 * Registers two global tables of plain functions, vr and vrscenegraph, that forward script calls
 * to CLuaBindings. Scripts call them with a dot, so slot 1 is the first real argument and not a
 * self. Except for output, a function first checks its slots, then turns them into native
 * pointers, and only then calls the binding. OpenModule and CloseModule bracket the registrations
 * and have to be used as a pair.
 */
#include "Framework/LuaBindings/VRScriptModulesLuaBind.h"

#include "Framework/LuaBindings/VRLuaBindingSupport.h"
#include "Framework/VRLua.h"
#include "Framework/VRLuaBindings.h"
#include "Framework/VRLuaObjectElement.h"

#include <tolua++.h>

#include <cstdio>

using Vireo::CLuaBindings;
using Vireo::CLuaObjectElement;
namespace NLuaBind = Vireo::NLuaBind;

namespace
{
constexpr const char* kScriptElementType = "CLuaObjectElement";

// Returns only when the check passed. The text around the name takes 24 bytes with the terminator,
// so names up to 72 characters fit into the 96; a longer one is cut off by snprintf.
void CheckModuleCall(lua_State* lua, bool passed, const char* function, tolua_Error* error)
{
    if (passed)
        return;
    char text[96];
    std::snprintf(text, sizeof(text), "#ferror in function '%s'.", function);
    NLuaBind::RaiseCheckError(lua, text, error);
}

bool IsScriptElement(lua_State* lua, int index, bool def, tolua_Error* error)
{
    return tolua_isusertype(lua, index, kScriptElementType, def ? 1 : 0, error) != 0;
}

// Plain functions count the state as argument #1.
CLuaObjectElement* ScriptElementArg(lua_State* lua, int index)
{
    auto* element = static_cast<CLuaObjectElement*>(NLuaBind::ToObject(lua, index));
    // tolua's type check accepts nil, so a null pointer can still arrive here. Slot 2 is reported
    // as argument 3.
    if (!element)
        NLuaBind::RaiseNilArgument(lua, index + 1);
    return element;
}

int VrOutput(lua_State* lua)
{
    CLuaBindings::Output(lua, 1, false);
    return 0;
}

int VrFireEvent(lua_State* lua)
{
    tolua_Error error;
    CheckModuleCall(lua,
                    tolua_isusertype(lua, 1, "CLuaObjectEvent", 0, &error) && tolua_isnoobj(lua, 2, &error),
                    "fireEvent", &error);
    CLuaBindings::FireEvent(lua, *ScriptElementArg(lua, 1));
    return 0;
}

int VrCreateElement(lua_State* lua)
{
    tolua_Error error;
    CheckModuleCall(lua, tolua_isstring(lua, 1, 0, &error) && tolua_isnoobj(lua, 2, &error), "createElement",
                    &error);
    const char* className = lua_tostring(lua, 1);
    CLuaBindings::CreateElement(lua, className);
    // CreateElement leaves its result on top of the stack, and nil there means failure. className
    // points into the string in slot 1, so that slot must stay in place until the message is
    // built.
    if (lua_isnil(lua, -1))
        luaL_error(lua, "cannot create an element of class '%s'", className);
    return 1;
}

int VrDeleteElement(lua_State* lua)
{
    tolua_Error error;
    CheckModuleCall(lua, IsScriptElement(lua, 1, false, &error) && tolua_isnoobj(lua, 2, &error),
                    "deleteElement", &error);
    CLuaBindings::DeleteElement(lua, *ScriptElementArg(lua, 1));
    return 0;
}

// With a count of 3 the last element is optional: attachBefore(parent, child) passes because slot
// 3 may be missing and slot 4 is empty. With 2, anything in slot 3 fails.
void CheckTreeCall(lua_State* lua, int count, const char* function)
{
    tolua_Error error;
    bool passed = IsScriptElement(lua, 1, false, &error) && IsScriptElement(lua, 2, false, &error);
    if (passed && count == 3)
        passed = IsScriptElement(lua, 3, true, &error);
    CheckModuleCall(lua, passed && tolua_isnoobj(lua, count + 1, &error), function, &error);
}

int SceneGraphAttach(lua_State* lua)
{
    CheckTreeCall(lua, 2, "attach");
    // Scripts name the parent first, the binding takes the child first. Fetching the parent in its
    // own statement also fixes which nil is reported first.
    CLuaObjectElement* parent = ScriptElementArg(lua, 1);
    CLuaBindings::Attach(lua, ScriptElementArg(lua, 2), parent);
    return 0;
}

int SceneGraphDetach(lua_State* lua)
{
    CheckTreeCall(lua, 2, "detach");
    CLuaObjectElement* parent = ScriptElementArg(lua, 1);
    CLuaBindings::Detach(lua, ScriptElementArg(lua, 2), parent);
    return 0;
}

int SceneGraphAttachBefore(lua_State* lua)
{
    CheckTreeCall(lua, 3, "attachBefore");
    CLuaObjectElement* parent = ScriptElementArg(lua, 1);
    CLuaObjectElement* child = ScriptElementArg(lua, 2);
    // Read without ScriptElementArg, because that would raise for the sibling a script may leave
    // out.
    auto* before = static_cast<CLuaObjectElement*>(NLuaBind::ToObject(lua, 3));
    CLuaBindings::AttachBefore(lua, child, parent, before);
    return 0;
}

// Leaves two tables on the stack, the globals and the named module, so that the caller's
// tolua_function calls fill the module. CloseModule pops both.
void OpenModule(lua_State* lua, const char* name)
{
    tolua_open(lua);
    tolua_usertype(lua, kScriptElementType);
    tolua_usertype(lua, "CLuaObjectEvent");
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    tolua_module(lua, name, 0);
    tolua_beginmodule(lua, name);
}

void CloseModule(lua_State* lua)
{
    tolua_endmodule(lua);
    tolua_endmodule(lua);
}
} // namespace

int tolua_vr_open(lua_State* lua)
{
    OpenModule(lua, "vr");
    tolua_function(lua, "output", &VrOutput);
    tolua_function(lua, "fireEvent", &VrFireEvent);
    tolua_function(lua, "createElement", &VrCreateElement);
    tolua_function(lua, "deleteElement", &VrDeleteElement);
    CloseModule(lua);
    return 1;
}

int tolua_vrscenegraph_open(lua_State* lua)
{
    OpenModule(lua, "vrscenegraph");
    tolua_function(lua, "attach", &SceneGraphAttach);
    tolua_function(lua, "detach", &SceneGraphDetach);
    tolua_function(lua, "attachBefore", &SceneGraphAttachBefore);
    CloseModule(lua);
    return 1;
}
