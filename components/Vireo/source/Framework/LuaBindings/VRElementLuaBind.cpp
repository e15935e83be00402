#include "Framework/LuaBindings/VRElementLuaBind.h"

#include "Framework/LuaBindings/VRLuaBindingSupport.h"
#include "Framework/VRLua.h"
#include "Framework/VRLuaBindings.h"
#include "Framework/VRLuaContext.h"
#include "Framework/VRLuaObjectElement.h"
#include "Framework/VRLuaTimeContext.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRPresentation.h"

#include <tolua++.h>

#include <cmath>
#include <cstdio>

using Vireo::CLuaContext;
using Vireo::CLuaObjectElement;
using Vireo::CLuaTimeContext;
using Vireo::CPresentation;
using Vireo::ELEMENTREF;
namespace NLuaBind = Vireo::NLuaBind;

namespace
{
constexpr const char* kElementType = "CLuaObjectElement";

// Every check runs before anything changes; a failed one raises.
void Check(lua_State* lua, bool passed, const char* function, tolua_Error* error)
{
    if (passed)
        return;
    char text[96];
    std::snprintf(text, sizeof(text), "#ferror in function '%s'.", function);
    NLuaBind::RaiseCheckError(lua, text, error);
}

bool IsElement(lua_State* lua, int index, bool def, tolua_Error* error)
{
    return tolua_isusertype(lua, index, kElementType, def ? 1 : 0, error) != 0;
}

CLuaObjectElement* Element(lua_State* lua, const char* native)
{
    return NLuaBind::Self<CLuaObjectElement>(lua, native);
}

// An element argument or nil: its handle, or -1.
ELEMENTREF ElementReference(lua_State* lua, int index)
{
    const auto* element = static_cast<const CLuaObjectElement*>(NLuaBind::ToObject(lua, index));
    return element ? element->GetReference() : ELEMENTREF(-1);
}

int CollectElement(lua_State* lua)
{
    auto* element = static_cast<CLuaObjectElement*>(tolua_tousertype(lua, 1, nullptr));
    if (element)
    {
        element->~CLuaObjectElement();
        Vireo::VRDeleteSized(element);
    }
    return 0;
}

int CollectTimeContext(lua_State* lua)
{
    auto* timeContext = static_cast<CLuaTimeContext*>(tolua_tousertype(lua, 1, nullptr));
    if (timeContext)
    {
        timeContext->~CLuaTimeContext();
        Vireo::VRDeleteSized(timeContext);
    }
    return 0;
}

// ---- Element properties

CLuaObjectElement* VariableSelf(lua_State* lua, const char* name)
{
    auto* self = static_cast<CLuaObjectElement*>(tolua_tousertype(lua, 1, nullptr));
    if (!self)
        NLuaBind::RaiseInvalidVariable(lua, name);
    return self;
}

int GetType(lua_State* lua)
{
    const char* type = VariableSelf(lua, "type")->GetType();
    if (type)
        lua_pushstring(lua, type);
    else
        lua_pushnil(lua);
    return 1;
}

int GetId(lua_State* lua)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%x", unsigned(VariableSelf(lua, "id")->GetReference()));
    lua_pushstring(lua, text);
    return 1;
}

int GetActive(lua_State* lua)
{
    lua_pushboolean(lua, VariableSelf(lua, "active")->IsActive());
    return 1;
}

int SetActive(lua_State* lua)
{
    CLuaObjectElement* self = VariableSelf(lua, "active");
    tolua_Error error;
    if (!tolua_isboolean(lua, 2, 0, &error))
        tolua_error(lua, "#vinvalid type in variable assignment.", &error);
    self->SetActive(lua_toboolean(lua, 2) != 0);
    return 0;
}

int GetGlobalActive(lua_State* lua)
{
    lua_pushboolean(lua, VariableSelf(lua, "globalactive")->IsGlobalActive());
    return 1;
}

int GetOpacity(lua_State* lua)
{
    lua_pushnumber(lua, double(VariableSelf(lua, "opacity")->GetOpacity()));
    return 1;
}

int SetOpacity(lua_State* lua)
{
    CLuaObjectElement* self = VariableSelf(lua, "opacity");
    tolua_Error error;
    if (!NLuaBind::IsNumber(lua, 2, false, &error))
        tolua_error(lua, "#vinvalid type in variable assignment.", &error);
    self->SetOpacity(float(lua_tonumber(lua, 2)));
    return 0;
}

int GetParent(lua_State* lua)
{
    VariableSelf(lua, "parent")->PushParent(lua);
    return 1;
}

int GetTimeIndependent(lua_State* lua)
{
    lua_pushboolean(lua, VariableSelf(lua, "timeindependent")->IsTimeIndependent());
    return 1;
}

// ---- Element methods

int ElementToString(lua_State* lua)
{
    tolua_Error error;
    Check(lua, IsElement(lua, 1, false, &error) && tolua_isnoobj(lua, 2, &error), "tostring", &error);
    Element(lua, "ToString");
    lua_pushnil(lua);
    return 1;
}

int ElementEquals(lua_State* lua)
{
    tolua_Error error;
    Check(lua,
          tolua_isusertype(lua, 1, "const CLuaObjectElement", 0, &error) &&
              tolua_isusertype(lua, 2, "const CLuaObjectElement", 0, &error) && tolua_isnoobj(lua, 3, &error),
          ".eq", &error);
    const CLuaObjectElement* self = Element(lua, "operator==");
    lua_pushboolean(lua,
                    self->GetReference() == NLuaBind::NotNil<CLuaObjectElement>(lua, 2, 1).GetReference());
    return 1;
}

int ElementGet(lua_State* lua)
{
    tolua_Error error;
    Check(lua,
          IsElement(lua, 1, false, &error) && !tolua_isnoobj(lua, 2, &error) && tolua_isnoobj(lua, 3, &error),
          "get", &error);
    CLuaObjectElement* self = Element(lua, "Get");
    const int keyType = lua_type(lua, 2);
    if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER)
        CLuaContext::RaiseError(lua, CLuaContext::E_UNSUPPORTED_TYPE);
    self->GetCustomProperty(lua, 2);
    return 1;
}

int ElementSet(lua_State* lua)
{
    tolua_Error error;
    Check(lua,
          IsElement(lua, 1, false, &error) && !tolua_isnoobj(lua, 2, &error) && tolua_isnoobj(lua, 4, &error),
          "set", &error);
    Element(lua, "Set")->SetAsType(lua, 2, 3, nullptr);
    return 0;
}

int ElementSetAsType(lua_State* lua)
{
    tolua_Error error;
    Check(lua,
          IsElement(lua, 1, false, &error) && !tolua_isnoobj(lua, 2, &error) &&
              tolua_isstring(lua, 4, 0, &error) && tolua_isnoobj(lua, 5, &error),
          "setAsType", &error);
    Element(lua, "SetAsType")->SetAsType(lua, 2, 3, lua_tostring(lua, 4));
    return 0;
}

int ElementGetNumChildren(lua_State* lua)
{
    tolua_Error error;
    Check(lua, IsElement(lua, 1, false, &error) && tolua_isnoobj(lua, 2, &error), "getNumChildren", &error);
    lua_pushnumber(lua, Element(lua, "getNumChildren")->GetNumChildren());
    return 1;
}

int ElementGetChildByIndex(lua_State* lua)
{
    tolua_Error error;
    Check(lua,
          IsElement(lua, 1, false, &error) && NLuaBind::IsNumber(lua, 2, false, &error) &&
              tolua_isnoobj(lua, 3, &error),
          "getChildByIndex", &error);
    CLuaObjectElement* self = Element(lua, "getChildByIndex");
    const Vireo::CElement* child = self->GetChildByIndex(NLuaBind::ToInteger(lua, 2, 0));
    if (!child)
    {
        lua_pushnil(lua);
        return 1;
    }
    Vireo::CLuaBindings::GetByID(lua, child->GetId());
    return 1;
}

int ElementGetChildWithValue(lua_State* lua)
{
    tolua_Error error;
    Check(lua,
          IsElement(lua, 1, false, &error) && tolua_isstring(lua, 2, 0, &error) &&
              tolua_isnoobj(lua, 4, &error),
          "getChildWithValue", &error);
    Element(lua, "getChildWithValue")->GetChildWithValue(lua, 2, 3);
    return 1;
}

int ElementGetChildrenWithValue(lua_State* lua)
{
    tolua_Error error;
    Check(lua,
          IsElement(lua, 1, false, &error) && tolua_isstring(lua, 2, 0, &error) &&
              tolua_isnoobj(lua, 5, &error),
          "getChildrenWithValue", &error);
    Element(lua, "getChildrenWithValue")->GetChildrenWithValue(lua, 2, 3, 4);
    return 1;
}

int ElementGetChildValuesFor(lua_State* lua)
{
    tolua_Error error;
    Check(lua,
          IsElement(lua, 1, false, &error) && tolua_isstring(lua, 2, 0, &error) &&
              tolua_isnoobj(lua, 4, &error),
          "getChildValuesFor", &error);
    Element(lua, "getChildValuesFor")->GetChildValuesFor(lua, 2, 3);
    return 1;
}

int ElementGetTimeContext(lua_State* lua)
{
    tolua_Error error;
    Check(lua, IsElement(lua, 1, false, &error) && tolua_isnoobj(lua, 2, &error), "getTimeContext", &error);
    Element(lua, "getTimeContext")->PushTimeContext(lua);
    return 1;
}

// clone([alone], [parent], [left out]): an absent parent is the element's
// own, an explicit nil none.
int ElementClone(lua_State* lua)
{
    tolua_Error error;
    Check(lua,
          IsElement(lua, 1, false, &error) && tolua_isboolean(lua, 2, 1, &error) &&
              tolua_isnoobj(lua, 5, &error),
          "clone", &error);
    CLuaObjectElement* self = Element(lua, "clone");
    const int count = lua_gettop(lua);
    ELEMENTREF parent = ELEMENTREF(-1);
    if (count < 3)
    {
        const Vireo::CElement* element = self->GetElement();
        if (element && element->GetParent())
            parent = element->GetParent()->GetId();
    }
    else if (!lua_isnil(lua, 3))
    {
        if (!IsElement(lua, 3, false, &error))
            CLuaContext::RaiseError(lua, CLuaContext::E_PARENT_NOT_NODE);
        parent = ElementReference(lua, 3);
    }
    ELEMENTREF excluded = ELEMENTREF(-1);
    if (count >= 4 && !lua_isnil(lua, 4))
    {
        if (!IsElement(lua, 4, false, &error))
            CLuaContext::RaiseError(lua, CLuaContext::E_INVALID_ELEMENT);
        excluded = ElementReference(lua, 4);
    }
    self->Clone(lua, lua_toboolean(lua, 2) != 0, parent, excluded);
    return 1;
}

int FireOrProcess(lua_State* lua, const char* name, bool process)
{
    tolua_Error error;
    Check(lua,
          IsElement(lua, 1, false, &error) && IsElement(lua, 2, false, &error) &&
              tolua_isnoobj(lua, 3, &error),
          name, &error);
    CLuaObjectElement* self = Element(lua, name);
    auto& event = const_cast<CLuaObjectElement&>(NLuaBind::NotNil<CLuaObjectElement>(lua, 2, 1));
    self->FireEvent(lua, event, process);
    return 0;
}

int ElementFireEvent(lua_State* lua) { return FireOrProcess(lua, "fireEvent", false); }
int ElementProcessEvent(lua_State* lua) { return FireOrProcess(lua, "processEvent", true); }

// The number form is tried first; otherwise the first argument is the source.
int RegisterEvent(lua_State* lua, const char* name, bool add)
{
    tolua_Error error;
    const bool numberForm = IsElement(lua, 1, false, &error) && NLuaBind::IsNumber(lua, 2, false, &error) &&
                            tolua_isnoobj(lua, 5, &error);
    if (!numberForm)
        Check(lua,
              IsElement(lua, 1, false, &error) && IsElement(lua, 2, false, &error) &&
                  tolua_isnoobj(lua, 5, &error),
              name, &error);
    CLuaObjectElement* self = Element(lua, name);
    ELEMENTREF source = ELEMENTREF(-1);
    if (!numberForm)
        source = NLuaBind::NotNil<CLuaObjectElement>(lua, 2, 1).GetReference();
    self->RegisterForEvent(lua, source, lua_isstring(lua, 3) ? lua_tostring(lua, 3) : nullptr, 4, add);
    return 0;
}

int ElementRegisterForEvent(lua_State* lua) { return RegisterEvent(lua, "registerForEvent", true); }
int ElementUnregisterForEvent(lua_State* lua) { return RegisterEvent(lua, "unregisterForEvent", false); }

int RegisterChange(lua_State* lua, const char* name, bool add)
{
    tolua_Error error;
    Check(lua,
          IsElement(lua, 1, false, &error) && IsElement(lua, 2, false, &error) &&
              tolua_isnoobj(lua, 5, &error),
          name, &error);
    CLuaObjectElement* self = Element(lua, name);
    const ELEMENTREF watched = NLuaBind::NotNil<CLuaObjectElement>(lua, 2, 1).GetReference();
    self->RegisterForChange(lua, watched, lua_isstring(lua, 3) ? lua_tostring(lua, 3) : nullptr, 4, add);
    return 0;
}

int ElementRegisterForChange(lua_State* lua) { return RegisterChange(lua, "registerForChange", true); }
int ElementUnregisterForChange(lua_State* lua) { return RegisterChange(lua, "unregisterForChange", false); }

int ElementGetCustomProperty(lua_State* lua)
{
    tolua_Error error;
    Check(lua, IsElement(lua, 1, false, &error) && tolua_isnoobj(lua, 3, &error), "get_customproperty",
          &error);
    Element(lua, "GetCustomProperty")->GetCustomProperty(lua, 2);
    return 1;
}

int ElementSetCustomProperty(lua_State* lua)
{
    tolua_Error error;
    Check(lua, IsElement(lua, 1, false, &error) && tolua_isnoobj(lua, 4, &error), "set_customproperty",
          &error);
    lua_pushboolean(lua, Element(lua, "SetCustomProperty")->SetCustomProperty(lua, 2, 3, false));
    return 1;
}

// ---- Any other field: the element's attributes, events and children.

// Whether tolua++ has a setter for the key somewhere up the class chain.
bool HasVariableSetter(lua_State* lua)
{
    if (lua_type(lua, 2) != LUA_TSTRING || !lua_getmetatable(lua, 1))
        return false;
    bool found = false;
    while (!found && lua_istable(lua, -1))
    {
        lua_pushliteral(lua, ".set");
        lua_rawget(lua, -2);
        if (lua_istable(lua, -1))
        {
            lua_pushvalue(lua, 2);
            lua_rawget(lua, -2);
            found = lua_iscfunction(lua, -1) != 0;
            lua_pop(lua, 1);
        }
        lua_pop(lua, 1);
        if (!lua_getmetatable(lua, -1))
            lua_pushnil(lua);
        lua_remove(lua, -2);
    }
    lua_pop(lua, 1);
    return found;
}

int ElementIndexEvent(lua_State* lua)
{
    lua_settop(lua, 2);
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_pushvalue(lua, 1);
    lua_pushvalue(lua, 2);
    lua_call(lua, 2, 1);
    if (!lua_isnil(lua, -1))
        return 1;
    lua_pop(lua, 1);
    auto* self = static_cast<CLuaObjectElement*>(tolua_tousertype(lua, 1, nullptr));
    if (!self || lua_type(lua, 2) != LUA_TSTRING)
    {
        lua_pushnil(lua);
        return 1;
    }
    self->GetCustomProperty(lua, 2);
    return 1;
}

// Attributes and functions go to the element; what it does not take (a
// function too, so that the script reads it back) is kept as a Lua field.
int ElementNewIndexEvent(lua_State* lua)
{
    lua_settop(lua, 3);
    auto* self = static_cast<CLuaObjectElement*>(tolua_tousertype(lua, 1, nullptr));
    // The object of a deleted element keeps nothing.
    if (self && !self->GetElement())
        return 0;
    if (self && !HasVariableSetter(lua) && self->SetCustomProperty(lua, 2, 3, false))
        return 0;
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    lua_call(lua, 3, 0);
    return 0;
}

void WrapEvent(lua_State* lua, const char* typeName, const char* event, lua_CFunction wrapper)
{
    luaL_getmetatable(lua, typeName);
    if (!lua_istable(lua, -1))
    {
        lua_pop(lua, 1);
        return;
    }
    lua_pushstring(lua, event);
    lua_pushstring(lua, event);
    lua_rawget(lua, -3);
    lua_pushcclosure(lua, wrapper, 1);
    lua_rawset(lua, -3);
    lua_pop(lua, 1);
}

// ---- Presentation

CPresentation* PresentationSelf(lua_State* lua, const char* name)
{
    auto* self = static_cast<CPresentation*>(tolua_tousertype(lua, 1, nullptr));
    if (!self)
        NLuaBind::RaiseInvalidVariable(lua, name);
    return self;
}

int PresentationRoot(lua_State* lua)
{
    void* root = Vireo::CLuaBindings::GetRoot(PresentationSelf(lua, "root"));
    if (root)
        tolua_pushusertype(lua, root, "CElement");
    else
        lua_pushnil(lua);
    return 1;
}

int PresentationRunTime(lua_State* lua)
{
    PresentationSelf(lua, "runTime");
    lua_pushnumber(lua, double(Vireo::CLuaBindings::GetRunTime(lua)));
    return 1;
}

int PresentationScene(lua_State* lua)
{
    Vireo::CLuaBindings::PushScene(lua, PresentationSelf(lua, "scene"));
    return 1;
}

int PresentationToString(lua_State* lua)
{
    tolua_Error error;
    Check(lua, tolua_isusertype(lua, 1, "CPresentation", 0, &error) && tolua_isnoobj(lua, 2, &error),
          "tostring", &error);
    lua_pushstring(lua, NLuaBind::Self<CPresentation>(lua, "ToString")->ToString());
    return 1;
}

int PresentationGetById(lua_State* lua, const char* name)
{
    tolua_Error error;
    Check(lua,
          tolua_isusertype(lua, 1, "CPresentation", 0, &error) && NLuaBind::IsNumber(lua, 2, false, &error) &&
              tolua_isnoobj(lua, 3, &error),
          name, &error);
    NLuaBind::Self<CPresentation>(lua, "CLuaBindings::GetByID");
    const double id = std::trunc(lua_tonumber(lua, 2));
    if (!(id >= 0 && id <= 4294967295.0))
    {
        lua_pushnil(lua);
        return 1;
    }
    Vireo::CLuaBindings::GetByID(lua, uint32_t(id));
    return 1;
}

int PresentationGetByID(lua_State* lua) { return PresentationGetById(lua, "getByID"); }
int PresentationGetByIdLower(lua_State* lua) { return PresentationGetById(lua, "getById"); }

// ---- TimeContext

CLuaTimeContext* TimeSelf(lua_State* lua, const char* native)
{
    return NLuaBind::Self<CLuaTimeContext>(lua, native);
}

int TimeContextPaused(lua_State* lua)
{
    auto* self = static_cast<CLuaTimeContext*>(tolua_tousertype(lua, 1, nullptr));
    if (!self)
        NLuaBind::RaiseInvalidVariable(lua, "paused");
    lua_pushboolean(lua, self->IsPaused());
    return 1;
}

int TimeContextTime(lua_State* lua)
{
    auto* self = static_cast<CLuaTimeContext*>(tolua_tousertype(lua, 1, nullptr));
    if (!self)
        NLuaBind::RaiseInvalidVariable(lua, "time");
    lua_pushnumber(lua, double(self->GetTime()));
    return 1;
}

bool IsTimeContextSelf(lua_State* lua, tolua_Error* error)
{
    return tolua_isusertype(lua, 1, "CLuaTimeContext", 0, error) != 0;
}

int TimeContextPlay(lua_State* lua)
{
    tolua_Error error;
    Check(lua, IsTimeContextSelf(lua, &error) && tolua_isnoobj(lua, 2, &error), "play", &error);
    TimeSelf(lua, "Play")->Play();
    return 0;
}

int TimeContextPause(lua_State* lua)
{
    tolua_Error error;
    Check(lua, IsTimeContextSelf(lua, &error) && tolua_isnoobj(lua, 2, &error), "pause", &error);
    TimeSelf(lua, "Pause")->Pause();
    return 0;
}

int TimeContextGoToTime(lua_State* lua)
{
    tolua_Error error;
    Check(lua,
          IsTimeContextSelf(lua, &error) && NLuaBind::IsNumber(lua, 2, false, &error) &&
              tolua_isnoobj(lua, 3, &error),
          "goToTime", &error);
    const float seconds = float(lua_tonumber(lua, 2));
    TimeSelf(lua, "GoToTime")->GoToTime(seconds);
    lua_pushvalue(lua, 2);
    return 1;
}

int TimeContextToString(lua_State* lua)
{
    tolua_Error error;
    Check(lua, IsTimeContextSelf(lua, &error) && tolua_isnoobj(lua, 2, &error), "tostring", &error);
    lua_pushstring(lua, TimeSelf(lua, "ToString")->ToString());
    return 1;
}
} // namespace

int tolua_Element_open(lua_State* lua)
{
    tolua_open(lua);
    tolua_usertype(lua, kElementType);
    tolua_usertype(lua, "CElement");
    tolua_usertype(lua, "CLuaTimeContext");
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    tolua_cclass(lua, "Element", kElementType, "", &CollectElement);
    tolua_beginmodule(lua, "Element");
    tolua_variable(lua, "type", &GetType, nullptr);
    tolua_variable(lua, "id", &GetId, nullptr);
    tolua_variable(lua, "active", &GetActive, &SetActive);
    tolua_variable(lua, "globalactive", &GetGlobalActive, nullptr);
    tolua_variable(lua, "opacity", &GetOpacity, &SetOpacity);
    tolua_variable(lua, "parent", &GetParent, nullptr);
    tolua_variable(lua, "timeindependent", &GetTimeIndependent, nullptr);
    tolua_function(lua, "tostring", &ElementToString);
    tolua_function(lua, ".eq", &ElementEquals);
    tolua_function(lua, "get", &ElementGet);
    tolua_function(lua, "set", &ElementSet);
    tolua_function(lua, "setAsType", &ElementSetAsType);
    tolua_function(lua, "getNumChildren", &ElementGetNumChildren);
    tolua_function(lua, "getChildByIndex", &ElementGetChildByIndex);
    tolua_function(lua, "getChildWithValue", &ElementGetChildWithValue);
    tolua_function(lua, "getChildrenWithValue", &ElementGetChildrenWithValue);
    tolua_function(lua, "getChildValuesFor", &ElementGetChildValuesFor);
    tolua_function(lua, "getTimeContext", &ElementGetTimeContext);
    tolua_function(lua, "clone", &ElementClone);
    tolua_function(lua, "fireEvent", &ElementFireEvent);
    tolua_function(lua, "processEvent", &ElementProcessEvent);
    tolua_function(lua, "registerForEvent", &ElementRegisterForEvent);
    tolua_function(lua, "unregisterForEvent", &ElementUnregisterForEvent);
    tolua_function(lua, "registerForChange", &ElementRegisterForChange);
    tolua_function(lua, "unregisterForChange", &ElementUnregisterForChange);
    tolua_function(lua, "get_customproperty", &ElementGetCustomProperty);
    tolua_function(lua, "set_customproperty", &ElementSetCustomProperty);
    tolua_endmodule(lua);
    tolua_endmodule(lua);
    NLuaBind::AddClassEvents(lua, kElementType);
    WrapEvent(lua, kElementType, "__index", &ElementIndexEvent);
    WrapEvent(lua, kElementType, "__newindex", &ElementNewIndexEvent);
    // Without its class (the host state) a time context still needs its
    // collector: tolua++'s default one would hand pool memory to free().
    luaL_getmetatable(lua, "CLuaTimeContext");
    lua_pushliteral(lua, ".collector");
    lua_pushcfunction(lua, &CollectTimeContext);
    lua_rawset(lua, -3);
    lua_pop(lua, 1);
    return 1;
}

int tolua_Presentation_open(lua_State* lua)
{
    tolua_open(lua);
    tolua_usertype(lua, "CPresentation");
    tolua_usertype(lua, "CElement");
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    tolua_cclass(lua, "Presentation", "CPresentation", "", nullptr);
    tolua_beginmodule(lua, "Presentation");
    tolua_variable(lua, "root", &PresentationRoot, nullptr);
    tolua_variable(lua, "runTime", &PresentationRunTime, nullptr);
    tolua_variable(lua, "scene", &PresentationScene, nullptr);
    tolua_function(lua, "tostring", &PresentationToString);
    tolua_function(lua, "getByID", &PresentationGetByID);
    tolua_function(lua, "getById", &PresentationGetByIdLower);
    tolua_endmodule(lua);
    tolua_endmodule(lua);
    NLuaBind::AddClassEvents(lua, "CPresentation");
    return 1;
}

int tolua_TimeContext_open(lua_State* lua)
{
    tolua_open(lua);
    tolua_usertype(lua, "CLuaTimeContext");
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    tolua_cclass(lua, "TimeContext", "CLuaTimeContext", "", &CollectTimeContext);
    tolua_beginmodule(lua, "TimeContext");
    tolua_variable(lua, "paused", &TimeContextPaused, nullptr);
    tolua_variable(lua, "time", &TimeContextTime, nullptr);
    tolua_function(lua, "play", &TimeContextPlay);
    tolua_function(lua, "pause", &TimeContextPause);
    tolua_function(lua, "goToTime", &TimeContextGoToTime);
    tolua_function(lua, "tostring", &TimeContextToString);
    tolua_endmodule(lua);
    tolua_endmodule(lua);
    NLuaBind::AddClassEvents(lua, "CLuaTimeContext");
    return 1;
}
