/*
 * Lets scripts build kernel contexts and, for the Lua context, run code and hook presentation
 * events. Each class goes through OpenContextClass, any members of its own, and CloseContextClass,
 * in that order, because the members land in whichever tolua++ module is open. NewContext creates
 * a context for a kernel, gives it to Lua and ties the kernel's object to it, and CollectContext
 * destroys it again. Registering a host event may also attach the running state to a context,
 * which is then pinned in the registry.
 */
#include "Framework/LuaBindings/VRContextLuaBind.h"

#include "Framework/LuaBindings/VRLuaBindingSupport.h"
#include "Framework/VRLua.h"
#include "Framework/VRLuaContext.h"
#include "Framework/VRLuaState.h"
#include "Kernel/VRAnimationTrackContext.h"
#include "Kernel/VRComponentContext.h"
#include "Kernel/VRContractContext.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRLogicContext.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRSceneGraphContext.h"

#include <tolua++.h>

#include <cstdio>

using Vireo::CKernel;
using Vireo::CLuaContext;
namespace NLuaBind = Vireo::NLuaBind;

namespace
{
// A context keeps its kernel's Lua object alive for as long as it lives:
// a weak-keyed registry table maps the one to the other. Lua runs the
// collectors of one cycle newest first, so a context always goes before a
// kernel made ahead of it.
constexpr const char* kContextKernelsKey = "tervok.context_kernels";
// The LuaContext that took the host state over, held by the state.
constexpr const char* kHostContextKey = "tervok.host_context";

// The checks are evaluated by the caller before this runs, and error is read only when one has
// failed. Longer names are cut to fit the buffer, not written past it.
void CheckContextCall(lua_State* lua, bool passed, const char* function, tolua_Error* error)
{
    if (passed)
        return;
    char text[96];
    std::snprintf(text, sizeof(text), "#ferror in function '%s'.", function);
    NLuaBind::RaiseCheckError(lua, text, error);
}

// T has to be the type the class was registered with, since the pointer comes back untyped.
template <class T> int CollectContext(lua_State* lua)
{
    Vireo::VRDestroy(static_cast<T*>(tolua_tousertype(lua, 1, nullptr)));
    return 0;
}

// T:new(kernel): a context attached to the kernel, owned by Lua.
template <class T> int NewContext(lua_State* lua, const char* typeName, const char* scope)
{
    tolua_Error error;
    // Slot 1 is the class table and slot 2 the kernel, so the script writes
    // LogicContext:new(kernel) with nothing after it.
    CheckContextCall(lua,
                     tolua_isusertable(lua, 1, typeName, 0, &error) &&
                         tolua_isusertype(lua, 2, "CKernel", 0, &error) && tolua_isnoobj(lua, 3, &error),
                     "new", &error);
    auto* kernel = static_cast<CKernel*>(NLuaBind::ToObject(lua, 2));
    // Nil passes the usertype check, so it is caught here, before a context is built on a null
    // kernel. The 1 is the script's own count of arguments, without the class table.
    if (!kernel)
        NLuaBind::RaiseNilArgument(lua, 1);
    T* context = Vireo::VRCreate<T>(typeName, scope, __LINE__, kernel);
    if (!context)
    {
        lua_pushnil(lua);
        return 1;
    }
    NLuaBind::PushOwned(lua, context, typeName);
    // Must follow PushOwned, because lua_gettop names the new context's slot; slot 2 is still the
    // kernel. A script may then drop its kernel variable and keep using the context.
    NLuaBind::KeepAlive(lua, kContextKernelsKey, lua_gettop(lua), 2);
    return 1;
}

// Leaves two modules open, the global one and the class, so the caller can add members before
// CloseContextClass. CKernel is registered here too, because NewContext checks its argument
// against that name.
template <class T>
void OpenContextClass(lua_State* lua, const char* luaName, const char* typeName, lua_CFunction create)
{
    tolua_open(lua);
    tolua_usertype(lua, "CKernel");
    tolua_usertype(lua, typeName);
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    tolua_cclass(lua, luaName, typeName, "", &CollectContext<T>);
    tolua_beginmodule(lua, luaName);
    tolua_function(lua, "new", create);
}

void CloseContextClass(lua_State* lua, const char* typeName)
{
    // One call closes the class and one the global module, matching the two opened in
    // OpenContextClass.
    tolua_endmodule(lua);
    tolua_endmodule(lua);
    NLuaBind::AddClassEvents(lua, typeName);
}

// One name yields everything: LogicContext gives NewLogicContext, OpenLogicContext, the script
// class "LogicContext" and the type name "CLogicContext". A class with further members cannot use
// this, since the class is closed straight after it is opened.
#define VR_KERNEL_CONTEXT(Name)                                                                              \
    int New##Name(lua_State* lua)                                                                            \
    {                                                                                                        \
        return NewContext<Vireo::C##Name>(lua, "C" #Name, "tolua_" #Name "_new");                            \
    }                                                                                                        \
    int Open##Name(lua_State* lua)                                                                           \
    {                                                                                                        \
        OpenContextClass<Vireo::C##Name>(lua, #Name, "C" #Name, &New##Name);                                 \
        CloseContextClass(lua, "C" #Name);                                                                   \
        return 1;                                                                                            \
    }
VR_KERNEL_CONTEXT(LogicContext)
VR_KERNEL_CONTEXT(SceneGraphContext)
VR_KERNEL_CONTEXT(ComponentContext)
VR_KERNEL_CONTEXT(ContractContext)
VR_KERNEL_CONTEXT(AnimationTrackContext)
#undef VR_KERNEL_CONTEXT

int NewLuaContext(lua_State* lua)
{
    return NewContext<CLuaContext>(lua, "CLuaContext", "tolua_LuaContext_new");
}

int LuaContextExecute(lua_State* lua)
{
    tolua_Error error;
    CheckContextCall(lua,
                     tolua_isusertype(lua, 1, "CLuaContext", 0, &error) &&
                         tolua_isstring(lua, 2, 0, &error) && tolua_isstring(lua, 3, 0, &error) &&
                         tolua_isnoobj(lua, 4, &error),
                     "execute", &error);
    CLuaContext* self = NLuaBind::Self<CLuaContext>(lua, "Execute");
    // The length comes from Lua, so code with zero bytes in it is passed whole. Both strings stay
    // valid during the call because they remain on the stack.
    size_t length = 0;
    const char* code = lua_tolstring(lua, 3, &length);
    lua_pushboolean(lua, self->Execute(lua_tostring(lua, 2), code, int32_t(length)));
    return 1;
}

int LuaContextGetError(lua_State* lua)
{
    tolua_Error error;
    CheckContextCall(lua, tolua_isusertype(lua, 1, "CLuaContext", 0, &error) && tolua_isnoobj(lua, 2, &error),
                     "getError", &error);
    // The text is taken by reference and copied by lua_pushlstring with its full length, zero
    // bytes included.
    const Vireo::TString& text = NLuaBind::Self<CLuaContext>(lua, "GetReturnString")->GetReturnText();
    lua_pushlstring(lua, text.data(), text.size());
    return 1;
}

int RegisterHostEvent(lua_State* lua, const char* name, bool add)
{
    tolua_Error error;
    // Slots 1 to 3 are type-checked and slot 5 must be empty. Slot 4 is handed on by its index,
    // whatever it holds.
    CheckContextCall(lua,
                     tolua_isusertype(lua, 1, "CLuaContext", 0, &error) &&
                         tolua_isusertype(lua, 2, "CPresentation", 0, &error) &&
                         tolua_isstring(lua, 3, 0, &error) && tolua_isnoobj(lua, 5, &error),
                     name, &error);
    CLuaContext* self = NLuaBind::Self<CLuaContext>(lua, add ? "RegisterForEvent" : "UnregisterForEvent");
    auto* presentation = static_cast<Vireo::CPresentation*>(NLuaBind::ToObject(lua, 2));
    if (!presentation)
        NLuaBind::RaiseNilArgument(lua, 1);
    if (!add)
    {
        self->UnregisterForEvent(lua, presentation, lua_tostring(lua, 3), 4);
        return 0;
    }
    const Vireo::CLuaState* state = Vireo::CLuaState::FromLua(lua);
    // Read before registering, because RegisterForEvent may attach the state to self. Only a
    // change from no context to self pins the object; a second registration finds owned already
    // true and skips it.
    const bool owned = state && state->GetContext();
    self->RegisterForEvent(lua, presentation, lua_tostring(lua, 3), 4);
    // The state holds the context that took it over, so it cannot go first.
    if (!owned && state && state->GetContext() == self)
    {
        // The registry reference is a strong one, so the context is not collected while the field
        // stands, even if the script drops it.
        lua_pushvalue(lua, 1);
        lua_setfield(lua, LUA_REGISTRYINDEX, kHostContextKey);
    }
    return 0;
}

int LuaContextRegisterForEvent(lua_State* lua) { return RegisterHostEvent(lua, "registerForEvent", true); }
int LuaContextUnregisterForEvent(lua_State* lua)
{
    return RegisterHostEvent(lua, "unregisterForEvent", false);
}
} // namespace

int tolua_LuaContext_open(lua_State* lua)
{
    OpenContextClass<CLuaContext>(lua, "LuaContext", "CLuaContext", &NewLuaContext);
    // registerForEvent and unregisterForEvent check their argument against this name, so it has to
    // be known to tolua++ in this state.
    tolua_usertype(lua, "CPresentation");
    tolua_function(lua, "execute", &LuaContextExecute);
    tolua_function(lua, "getError", &LuaContextGetError);
    tolua_function(lua, "registerForEvent", &LuaContextRegisterForEvent);
    tolua_function(lua, "unregisterForEvent", &LuaContextUnregisterForEvent);
    CloseContextClass(lua, "CLuaContext");
    return 1;
}

// The Open functions have internal linkage; these give them names other sources can call.
int tolua_LogicContext_open(lua_State* lua) { return OpenLogicContext(lua); }
int tolua_SceneGraphContext_open(lua_State* lua) { return OpenSceneGraphContext(lua); }
int tolua_ComponentContext_open(lua_State* lua) { return OpenComponentContext(lua); }
int tolua_ContractContext_open(lua_State* lua) { return OpenContractContext(lua); }
int tolua_AnimationTrackContext_open(lua_State* lua) { return OpenAnimationTrackContext(lua); }
