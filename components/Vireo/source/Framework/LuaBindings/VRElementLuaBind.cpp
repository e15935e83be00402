/*
 * Presents the element tree, presentations and time contexts to scripts as tolua++ classes. A call
 * is checked, its object is taken from slot 1, and the work goes to the wrapped class, whose
 * result is left on the Lua stack. Fields tolua++ does not resolve reach ElementIndexEvent and
 * ElementNewIndexEvent, which treat them as custom properties of the element. Vectors, colours and
 * matrices are handed out as live objects, tied to their owner through a weak-keyed registry
 * table. A derived class is built by OpenElementClass, its members and CloseElementClass in that
 * order, as the last step wraps the event handlers already installed.
 */
#include "Framework/LuaBindings/VRElementLuaBind.h"

#include "Framework/LuaBindings/VRLuaBindingSupport.h"
#include "Framework/VRLua.h"
#include "Framework/VRLuaBindings.h"
#include "Framework/VRLuaContext.h"
#include "Framework/VRLuaObjectElement.h"
#include "Framework/VRLuaObjectFactory.h"
#include "Framework/VRLuaObjectTypes.h"
#include "Framework/VRLuaState.h"
#include "Framework/VRLuaTimeContext.h"
#include "Kernel/VRColor.h"
#include "Kernel/VRElement.h"
#include "Kernel/VREvent.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRMatrix.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRRotation.h"
#include "Kernel/VRVector3.h"

#include <tolua++.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

using Vireo::CColor;
using Vireo::CLuaContext;
using Vireo::CLuaObjectElement;
using Vireo::CLuaObjectEvent;
using Vireo::CLuaObjectMaterial;
using Vireo::CLuaObjectNode;
using Vireo::CLuaObjectText;
using Vireo::CLuaTimeContext;
using Vireo::CMatrix;
using Vireo::CPresentation;
using Vireo::CVector3;
using Vireo::ELEMENTREF;
using Vireo::SLuaScalarMember;
namespace NLuaBind = Vireo::NLuaBind;

namespace
{
constexpr const char* kElementType = "CLuaObjectElement";

// Every check runs before anything changes; a failed one raises.
void Check(lua_State* lua, bool passed, const char* function, tolua_Error* error)
{
    // When the checks pass, error is never read, so callers may leave it uninitialised.
    if (passed)
        return;
    char text[96];
    std::snprintf(text, sizeof(text), "#ferror in function '%s'.", function);
    NLuaBind::RaiseCheckError(lua, text, error);
}

// Nil passes this test just as an element does, so callers that need an object must also rule out
// a null pointer.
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
    // The cast itself tests nothing; callers run IsElement on the slot first.
    const auto* element = static_cast<const CLuaObjectElement*>(NLuaBind::ToObject(lua, index));
    return element ? element->GetReference() : ELEMENTREF(-1);
}

// One collector serves the base class and each class opened through OpenElementClass, so derived
// parts are destroyed through a CLuaObjectElement pointer. The destructor is called by hand
// because VRDeleteSized is given the memory as a separate step.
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

// Registered from two places, tolua_Element_open and tolua_TimeContext_open, so time contexts are
// released the same way whether or not their class is opened.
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
    // Property access brings no type check of its own, only this null test. The name goes into the
    // error the script sees.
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
    // Lower-case hexadecimal without prefix or padding: handle 255 reads "ff". A 32-bit handle
    // needs at most eight digits, so the buffer has room. The presentation's getById takes a
    // number, so a script must convert this text from base 16 first.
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
    // In a tolua++ setter slot 1 is the object and slot 2 the assigned value.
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
    // Lua's double is narrowed to float, so reading the property back may give a slightly
    // different number. No range is applied here.
    self->SetOpacity(float(lua_tonumber(lua, 2)));
    return 0;
}

int GetParent(lua_State* lua)
{
    // PushParent leaves the result on the stack itself; the returned count relies on it pushing
    // one value.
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
    // Compares handles, not object addresses, so two Lua objects that wrap the same element are
    // equal.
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
    // lua_type tests the key's real type, so booleans, tables, nil and the like raise before any
    // property is looked up.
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
    // Slot 2 is the key and slot 3 the value. The null says that no type was named; setAsType
    // passes its name there.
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
    // The argument order is key, value, type name, so the name sits in slot 4 after self.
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
    // The index is passed on with no offset, so GetChildByIndex, not Lua's habit of counting from
    // one, decides which child is first.
    const Vireo::CElement* child = self->GetChildByIndex(NLuaBind::ToInteger(lua, 2, 0));
    if (!child)
    {
        lua_pushnil(lua);
        return 1;
    }
    // The child is looked up again by id so that the script receives a script object and not the
    // raw element pointer.
    Vireo::CLuaBindings::GetByID(lua, child->GetId());
    return 1;
}

int ElementGetChildWithValue(lua_State* lua)
{
    tolua_Error error;
    // Slot 2 must be text. Slot 3 may hold any type, since only its index is passed on, and slot 4
    // must be empty.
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
    // As in getChildWithValue, but with one more optional slot: 3 and 4 both go on by index,
    // unchecked here.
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
    // Slot 2 is the required text and slot 3 an optional extra, read by the element itself.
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
    // The argument count tells a missing parent from an explicit nil, so it must be taken before
    // anything is pushed. clone(true) gives 2 and uses the element's own parent; clone(true, nil)
    // gives 3 and leaves the parent at -1.
    const int count = lua_gettop(lua);
    ELEMENTREF parent = ELEMENTREF(-1);
    if (count < 3)
    {
        const Vireo::CElement* element = self->GetElement();
        // An element that is gone or has no parent keeps -1, the same as an explicit nil.
        if (element && element->GetParent())
            parent = element->GetParent()->GetId();
    }
    else if (!lua_isnil(lua, 3))
    {
        // The opening check lets slots 3 and 4 through untested, so each is tested where it is
        // used and gets its own error code.
        if (!IsElement(lua, 3, false, &error))
            CLuaContext::RaiseError(lua, CLuaContext::E_PARENT_NOT_NODE);
        parent = ElementReference(lua, 3);
    }
    ELEMENTREF excluded = ELEMENTREF(-1);
    // Here a missing argument and nil mean the same: nothing is left out.
    if (count >= 4 && !lua_isnil(lua, 4))
    {
        if (!IsElement(lua, 4, false, &error))
            CLuaContext::RaiseError(lua, CLuaContext::E_INVALID_ELEMENT);
        excluded = ElementReference(lua, 4);
    }
    // A missing first argument reads as false in lua_toboolean.
    self->Clone(lua, lua_toboolean(lua, 2) != 0, parent, excluded);
    return 1;
}

// Shared by fireEvent and processEvent, which differ only in the flag handed to FireEvent and in
// the name used for errors.
int FireOrProcess(lua_State* lua, const char* name, bool process)
{
    tolua_Error error;
    Check(lua,
          IsElement(lua, 1, false, &error) && IsElement(lua, 2, false, &error) &&
              tolua_isnoobj(lua, 3, &error),
          name, &error);
    CLuaObjectElement* self = Element(lua, name);
    // NotNil returns a const reference while FireEvent takes a plain one. The type check above
    // asked for the plain type.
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
    // The failed number test may have left its own details in error, so the element form is
    // checked from the start and reports its own failure.
    if (!numberForm)
        Check(lua,
              IsElement(lua, 1, false, &error) && IsElement(lua, 2, false, &error) &&
                  tolua_isnoobj(lua, 5, &error),
              name, &error);
    CLuaObjectElement* self = Element(lua, name);
    ELEMENTREF source = ELEMENTREF(-1);
    // In the number form source stays -1 and the number itself is not used.
    if (!numberForm)
        source = NLuaBind::NotNil<CLuaObjectElement>(lua, 2, 1).GetReference();
    // lua_isstring also accepts numbers, which lua_tostring turns into text; anything else becomes
    // a null name. Slot 4 is passed by index for the element to read.
    self->RegisterForEvent(lua, source, lua_isstring(lua, 3) ? lua_tostring(lua, 3) : nullptr, 4, add);
    return 0;
}

int ElementRegisterForEvent(lua_State* lua) { return RegisterEvent(lua, "registerForEvent", true); }
int ElementUnregisterForEvent(lua_State* lua) { return RegisterEvent(lua, "unregisterForEvent", false); }

// Unlike event registration, this has no number form: slot 2 must be the element to watch, and nil
// raises.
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
    // Goes straight to the custom property, without the key type test that get makes.
    Element(lua, "GetCustomProperty")->GetCustomProperty(lua, 2);
    return 1;
}

int ElementSetCustomProperty(lua_State* lua)
{
    tolua_Error error;
    Check(lua, IsElement(lua, 1, false, &error) && tolua_isnoobj(lua, 4, &error), "set_customproperty",
          &error);
    // The script gets true or false for whether the element took the value. ElementNewIndexEvent
    // uses the same answer to choose its fallback.
    lua_pushboolean(lua, Element(lua, "SetCustomProperty")->SetCustomProperty(lua, 2, 3, false));
    return 1;
}

// ---- Any other field: the element's attributes, events and children.

// Whether tolua++ has a setter for the key somewhere up the class chain.
bool HasVariableSetter(lua_State* lua)
{
    // Declared variables have names, so a key that is not a string cannot have a setter. If there
    // is no metatable nothing has been pushed, and returning here leaves the stack as it was.
    if (lua_type(lua, 2) != LUA_TSTRING || !lua_getmetatable(lua, 1))
        return false;
    bool found = false;
    // Each round keeps one class table on top of the stack and replaces it with its own metatable,
    // which in tolua++ is the parent class. For a Text object and the key "position", the Text
    // table has no match and the Node table ends the search.
    while (!found && lua_istable(lua, -1))
    {
        lua_pushliteral(lua, ".set");
        // Raw reads are needed: an ordinary lookup would run the class's __index handler.
        lua_rawget(lua, -2);
        if (lua_istable(lua, -1))
        {
            lua_pushvalue(lua, 2);
            lua_rawget(lua, -2);
            found = lua_iscfunction(lua, -1) != 0;
            lua_pop(lua, 1);
        }
        lua_pop(lua, 1);
        // lua_getmetatable pushes nothing when there is none, so a nil is pushed in its place.
        // lua_remove then always has a table to drop from below, and the nil ends the loop.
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
    // Upvalue 1 is the __index handler that was in place before WrapEvent. It is asked first, so
    // class members and fields kept in Lua hide custom properties of the same name.
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_pushvalue(lua, 1);
    lua_pushvalue(lua, 2);
    lua_call(lua, 2, 1);
    // Only nil goes further; false is a real result. A declared property that reads as nil, such
    // as parent on a root, therefore also falls through to the custom property lookup.
    if (!lua_isnil(lua, -1))
        return 1;
    lua_pop(lua, 1);
    auto* self = static_cast<CLuaObjectElement*>(tolua_tousertype(lua, 1, nullptr));
    // Other key types, such as numbers in object[1], yield nil without asking the element.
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
    // The setter test comes first so that a declared variable goes to its own setter even if the
    // element would accept the name as an attribute. A true result from SetCustomProperty ends the
    // assignment.
    if (self && !HasVariableSetter(lua) && self->SetCustomProperty(lua, 2, 3, false))
        return 0;
    // The earlier handler is moved below object, key and value, which gives lua_call the function
    // followed by its three arguments.
    lua_pushvalue(lua, lua_upvalueindex(1));
    lua_insert(lua, 1);
    lua_call(lua, 3, 0);
    return 0;
}

void WrapEvent(lua_State* lua, const char* typeName, const char* event, lua_CFunction wrapper)
{
    luaL_getmetatable(lua, typeName);
    // A type name without a metatable is skipped quietly, with the stack restored.
    if (!lua_istable(lua, -1))
    {
        lua_pop(lua, 1);
        return;
    }
    // The name is pushed twice: rawget uses up the upper copy to fetch the old handler, and the
    // lower one stays as the key for rawset. The old handler becomes the wrapper's upvalue, so
    // this has to run after the handlers are installed and once per class, or wrappers would nest.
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
    // No collection is registered, so Lua does not own the root element.
    if (root)
        tolua_pushusertype(lua, root, "CElement");
    else
        lua_pushnil(lua);
    return 1;
}

int PresentationRunTime(lua_State* lua)
{
    // Called only to raise on an invalid object; the time itself is read from the Lua state.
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
    // Fractions are dropped first, so 7.9 looks up 7. The test is written as a negation so that
    // NaN fails it too, and 4294967296 gives nil instead of an overflowing conversion to uint32_t.
    const double id = std::trunc(lua_tonumber(lua, 2));
    if (!(id >= 0 && id <= 4294967295.0))
    {
        lua_pushnil(lua);
        return 1;
    }
    Vireo::CLuaBindings::GetByID(lua, uint32_t(id));
    return 1;
}

// Both spellings run the same lookup; the name only affects error messages.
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
    // Returns the script's own argument, not the value narrowed to float above.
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

// ---- Element classes with members of their own

// A value object a property hands out keeps its element object alive while
// a script holds it: a weak-keyed registry table maps one to the other.
constexpr const char* kValueOwnersKey = "tervok.value_owners";

// Expects the owning element object in slot 1, as it is in a property getter, and leaves just the
// value or nil on top.
void PushBoundValue(lua_State* lua, void* value, const char* typeName)
{
    if (!value)
    {
        lua_pushnil(lua);
        return;
    }
    // Pushed without registering collection, because the value belongs to the element object and
    // must not be destroyed by Lua.
    tolua_pushusertype(lua, value, typeName);
    lua_getfield(lua, LUA_REGISTRYINDEX, kValueOwnersKey);
    // The table is made on first use in each state. Mode "k" makes the keys weak, so an entry does
    // not keep its value object alive and disappears with it.
    if (!lua_istable(lua, -1))
    {
        lua_pop(lua, 1);
        lua_newtable(lua);
        lua_newtable(lua);
        lua_pushliteral(lua, "k");
        lua_setfield(lua, -2, "__mode");
        lua_setmetatable(lua, -2);
        lua_pushvalue(lua, -1);
        lua_setfield(lua, LUA_REGISTRYINDEX, kValueOwnersKey);
    }
    // The value is the key and the owner the entry, so the owner stays reachable while a script
    // holds the value. A script can keep node.position and let go of node.
    lua_pushvalue(lua, -2);
    lua_pushvalue(lua, 1);
    lua_rawset(lua, -3);
    lua_pop(lua, 1);
}

// T must fit the class the accessor is registered under, because the cast from the stored pointer
// is not checked.
template <class T> T* Wrapper(lua_State* lua, const char* variable)
{
    auto* self = static_cast<T*>(tolua_tousertype(lua, 1, nullptr));
    if (!self)
        NLuaBind::RaiseInvalidVariable(lua, variable);
    return self;
}

// The position of a row matters: the ranges below and the accessors' template arguments are
// indexes into this table. Adding or removing a row means changing the ranges after it as well.
constexpr SLuaScalarMember kScalars[] = {
    // image
    {"scaleU", "scaleu", SLuaScalarMember::KIND_FLOAT},
    {"scaleV", "scalev", SLuaScalarMember::KIND_FLOAT},
    {"mappingType", "mappingtype", SLuaScalarMember::KIND_UCHAR},
    {"opacityPropagate", "opacitypropagate", SLuaScalarMember::KIND_UCHAR},
    {"remoteSource", "remotesource", SLuaScalarMember::KIND_STRING},
    {"pivotU", "pivotu", SLuaScalarMember::KIND_FLOAT},
    {"pivotV", "pivotv", SLuaScalarMember::KIND_FLOAT},
    {"mappingMode", "mappingmode", SLuaScalarMember::KIND_UCHAR},
    {"rotationUV", "rotationuv", SLuaScalarMember::KIND_FLOAT},
    {"tilingModeHorz", "tilingmodehorz", SLuaScalarMember::KIND_UCHAR},
    {"tilingModeVert", "tilingmodevert", SLuaScalarMember::KIND_UCHAR},
    {"positionU", "positionu", SLuaScalarMember::KIND_FLOAT},
    {"positionV", "positionv", SLuaScalarMember::KIND_FLOAT},
    // material
    {"shadeType", "shadetype", SLuaScalarMember::KIND_UCHAR},
    {"specularPower", "specularpower", SLuaScalarMember::KIND_FLOAT},
    {"blendMode", "blendmode", SLuaScalarMember::KIND_UCHAR},
    {"specularEnable", "specularenable", SLuaScalarMember::KIND_BOOLEAN},
    {"emissivePower", "emissivepower", SLuaScalarMember::KIND_FLOAT},
    {"fillMode", "fillmode", SLuaScalarMember::KIND_UCHAR},
    {"culling", "culling", SLuaScalarMember::KIND_UCHAR},
    // text
    {"boxWidth", "boxwidth", SLuaScalarMember::KIND_FLOAT},
    {"renderStyle", "renderstyle", SLuaScalarMember::KIND_UCHAR},
    {"textString", "textstring", SLuaScalarMember::KIND_STRING},
    {"vertScroll", "vertscroll", SLuaScalarMember::KIND_FLOAT},
    {"textType", "texttype", SLuaScalarMember::KIND_UCHAR},
    {"horzScroll", "horzscroll", SLuaScalarMember::KIND_FLOAT},
    {"boxHeight", "boxheight", SLuaScalarMember::KIND_FLOAT},
};
// Each pair is a half-open range, start included and end not. Image rows are 0 to 12, material
// rows 13 to 19 and text rows 20 to 26, so the last end equals the table's size.
constexpr size_t kImageScalars[] = {0, 13};
constexpr size_t kMaterialScalars[] = {13, 20};
constexpr size_t kTextScalars[] = {20, 27};

// The row number is a template argument because a lua_CFunction receives only the state. The base
// wrapper type suffices, as image, material and text rows share this code.
template <size_t N> int GetScalar(lua_State* lua)
{
    Vireo::PushScalarMember(lua, *Wrapper<CLuaObjectElement>(lua, kScalars[N].m_LuaName), kScalars[N]);
    return 1;
}

template <size_t N> int SetScalar(lua_State* lua)
{
    CLuaObjectElement* self = Wrapper<CLuaObjectElement>(lua, kScalars[N].m_LuaName);
    tolua_Error error;
    bool valid = false;
    switch (kScalars[N].m_Kind)
    {
    case SLuaScalarMember::KIND_STRING:
        // Tests the exact type, so a number is refused here although Lua would convert it.
        valid = lua_type(lua, 2) == LUA_TSTRING;
        break;
    case SLuaScalarMember::KIND_BOOLEAN:
        valid = tolua_isboolean(lua, 2, 0, &error) != 0;
        break;
    default:
        valid = NLuaBind::IsNumber(lua, 2, false, &error);
        break;
    }
    if (!valid)
    {
        // The plain lua_type test does not fill error, so it is set by hand for every kind;
        // tolua_error uses the index to name the type it was given.
        error.index = 2;
        error.array = 0;
        error.type = "value";
        tolua_error(lua, "#vinvalid type in variable assignment.", &error);
    }
    Vireo::WriteScalarMember(lua, 2, *self, kScalars[N]);
    return 0;
}

template <size_t... N> void BindScalars(lua_State* lua, const size_t (&range)[2], std::index_sequence<N...>)
{
    (
        [&] {
            // N is a compile-time constant but the range is not, so each row is compiled in and
            // this test picks at run time. For the material range, row 14 is bound and row 20 is
            // not.
            if (N >= range[0] && N < range[1])
                tolua_variable(lua, kScalars[N].m_LuaName, &GetScalar<N>, &SetScalar<N>);
        }(),
        ...);
}

void BindScalars(lua_State* lua, const size_t (&range)[2])
{
    BindScalars(lua, range, std::make_index_sequence<std::size(kScalars)>());
}

// The order fixes the numbers used as Which: they select the name here, the vector in GetVector
// and the type in IsRotation. BindNodeMembers must pass the same numbers.
constexpr const char* kVectorNames[] = {"position", "rotation",         "scale",
                                        "pivot",    "positionVelocity", "rotationVelocity"};

template <int32_t Which> int GetNodeVector(lua_State* lua)
{
    CLuaObjectNode* self = Wrapper<CLuaObjectNode>(lua, kVectorNames[Which]);
    PushBoundValue(lua, self->GetVector(Which), CLuaObjectNode::IsRotation(Which) ? "CRotation" : "CVector3");
    return 1;
}

// Assigning copies into the bound object, which writes the element; nil
// changes nothing.
template <int32_t Which> int SetNodeVector(lua_State* lua)
{
    CLuaObjectNode* self = Wrapper<CLuaObjectNode>(lua, kVectorNames[Which]);
    // Runs before the type check, and without touching the node.
    if (lua_isnil(lua, 2))
        return 0;
    tolua_Error error;
    const char* type = CLuaObjectNode::IsRotation(Which) ? "const CRotation" : "const CVector3";
    if (!tolua_isusertype(lua, 2, type, 0, &error))
        tolua_error(lua, "#vinvalid type in variable assignment.", &error);
    // A rotation is read through a CVector3 pointer as well, which depends on CRotation starting
    // with the same layout.
    const auto* value = static_cast<const CVector3*>(tolua_tousertype(lua, 2, nullptr));
    CVector3* bound = self->GetVector(Which);
    // The bound object stays the same one, so a script that read the property earlier sees the new
    // numbers through it.
    if (bound && value)
        bound->Set(value->x, value->y, value->z);
    return 0;
}

template <bool Global> int GetNodeTransform(lua_State* lua)
{
    CLuaObjectNode* self = Wrapper<CLuaObjectNode>(lua, Global ? "lastGlobalTransform" : "localTransform");
    PushBoundValue(lua, self->GetTransform(Global), "CMatrix");
    return 1;
}

template <bool WithDescendants> int NodeCalcBBox(lua_State* lua)
{
    const char* name = WithDescendants ? "calcBBox" : "calcBBoxSelf";
    tolua_Error error;
    // The vectors receive the result, so the plain type is required and not the const one. The
    // script passes two vectors of its own and reads them afterwards; nothing is returned.
    Check(lua,
          tolua_isusertype(lua, 1, "CLuaObjectNode", 0, &error) &&
              tolua_isusertype(lua, 2, "CVector3", 0, &error) &&
              tolua_isusertype(lua, 3, "CVector3", 0, &error) && tolua_isnoobj(lua, 4, &error),
          name, &error);
    CLuaObjectNode* self = NLuaBind::Self<CLuaObjectNode>(lua, name);
    // Both references are resolved before the box is calculated, so a nil second vector raises
    // with the first still unchanged.
    auto& minimum = const_cast<CVector3&>(NLuaBind::NotNil<CVector3>(lua, 2, 1));
    auto& maximum = const_cast<CVector3&>(NLuaBind::NotNil<CVector3>(lua, 3, 2));
    self->CalculateBox(WithDescendants, minimum, maximum);
    return 0;
}

// Indexed by Which, so the order has to agree with GetColor and with the template arguments in
// tolua_Material_open.
constexpr const char* kColorNames[] = {"diffuse", "ambient", "specular"};

// Shared by the material colours and the text colour. Assigning nil returns early and leaves the
// colour alone.
int SetBoundColor(lua_State* lua, CColor* bound)
{
    if (lua_isnil(lua, 2))
        return 0;
    tolua_Error error;
    if (!tolua_isusertype(lua, 2, "const CColor", 0, &error))
        tolua_error(lua, "#vinvalid type in variable assignment.", &error);
    const auto* value = static_cast<const CColor*>(tolua_tousertype(lua, 2, nullptr));
    if (value)
        Vireo::AssignColor(bound, *value);
    return 0;
}

template <int32_t Which> int GetMaterialColor(lua_State* lua)
{
    PushBoundValue(lua, Wrapper<CLuaObjectMaterial>(lua, kColorNames[Which])->GetColor(Which), "CColor");
    return 1;
}

template <int32_t Which> int SetMaterialColor(lua_State* lua)
{
    return SetBoundColor(lua, Wrapper<CLuaObjectMaterial>(lua, kColorNames[Which])->GetColor(Which));
}

int GetTextColor(lua_State* lua)
{
    PushBoundValue(lua, Wrapper<CLuaObjectText>(lua, "textColor")->GetTextColor(), "CColor");
    return 1;
}

int SetTextColor(lua_State* lua)
{
    return SetBoundColor(lua, Wrapper<CLuaObjectText>(lua, "textColor")->GetTextColor());
}

int GetEventName(lua_State* lua)
{
    // The object can outlast its element; the name then reads as nil.
    const Vireo::CElement* element = Wrapper<CLuaObjectEvent>(lua, "name")->GetElement();
    if (!element)
    {
        lua_pushnil(lua);
        return 1;
    }
    const Vireo::TString& name = Vireo::GetEventName(element);
    lua_pushlstring(lua, name.data(), name.size());
    return 1;
}

int SetEventName(lua_State* lua)
{
    CLuaObjectEvent* self = Wrapper<CLuaObjectEvent>(lua, "name");
    tolua_Error error;
    if (!tolua_isstring(lua, 2, 0, &error))
        tolua_error(lua, "#vinvalid type in variable assignment.", &error);
    // Without an element the assignment does nothing, though a wrong type has already raised.
    if (Vireo::CElement* element = self->GetElement())
        Vireo::SetEventName(element, lua_tostring(lua, 2));
    return 0;
}

int GetEventTarget(lua_State* lua)
{
    const Vireo::CElement* element = Wrapper<CLuaObjectEvent>(lua, "target")->GetElement();
    // A missing element and an event without a target both come out as -1, which the script sees
    // as nil.
    const ELEMENTREF target = element ? Vireo::GetEventTarget(element) : ELEMENTREF(-1);
    if (target == ELEMENTREF(-1))
    {
        lua_pushnil(lua);
        return 1;
    }
    Vireo::CLuaBindings::GetByID(lua, target);
    return 1;
}

// Event:new(name [, contract]): a new event element the object owns.
int EventNew(lua_State* lua)
{
    tolua_Error error;
    // Slot 1 is the class table. The contract in slot 3 is optional, and a null pointer stands for
    // it when it is left out.
    Check(lua,
          tolua_isusertable(lua, 1, "CLuaObjectEvent", 0, &error) && tolua_isstring(lua, 2, 0, &error) &&
              tolua_isstring(lua, 3, 1, &error) && tolua_isnoobj(lua, 4, &error),
          "new", &error);
    CLuaContext& context = Vireo::CLuaBindings::ContextOf(lua);
    Vireo::CKernel* kernel = context.GetKernel();
    const char* contract = lua_isstring(lua, 3) ? lua_tostring(lua, 3) : nullptr;
    const ELEMENTREF event = kernel->CreateEvent(ELEMENTREF(-1), lua_tostring(lua, 2), contract, -1);
    // The handle is resolved before use, so a failed creation ends in nil for the script.
    Vireo::CElement* element = kernel->GetElement(event);
    if (!element)
    {
        lua_pushnil(lua);
        return 1;
    }
    // Automatic deletion is switched off so that the object marked as owning below decides how
    // long the event lives.
    Vireo::SetEventAutoDelete(element, false);
    Vireo::CLuaBindings::GetByID(lua, event);
    // Index -1 is the object GetByID has just pushed, which is also the function's result.
    if (auto* object = static_cast<CLuaObjectEvent*>(tolua_tousertype(lua, -1, nullptr)))
        object->SetOwning(true);
    return 1;
}

void OpenElementClass(lua_State* lua, const char* luaName, const char* typeName, const char* baseName)
{
    tolua_open(lua);
    tolua_usertype(lua, kElementType);
    tolua_usertype(lua, typeName);
    // Compares the text, since equal names need not share a pointer. The base type has to be known
    // before tolua_cclass links the classes, so Text can be opened before Node.
    if (std::string(baseName) != kElementType)
        tolua_usertype(lua, baseName);
    // The property getters push these types and the setters check against them, so their names
    // must exist even in a state that never opens their own classes.
    for (const char* valueType : {"CVector3", "CRotation", "CColor", "CMatrix"})
        tolua_usertype(lua, valueType);
    tolua_module(lua, nullptr, 0);
    tolua_beginmodule(lua, nullptr);
    tolua_cclass(lua, luaName, typeName, baseName, &CollectElement);
    tolua_beginmodule(lua, luaName);
}

void CloseElementClass(lua_State* lua, const char* typeName)
{
    tolua_endmodule(lua);
    tolua_endmodule(lua);
    NLuaBind::AddClassEvents(lua, typeName);
    // Installed on each class separately, after AddClassEvents, because every wrapper keeps the
    // handler it finds in that class's metatable.
    WrapEvent(lua, typeName, "__index", &ElementIndexEvent);
    WrapEvent(lua, typeName, "__newindex", &ElementNewIndexEvent);
}

void BindNodeMembers(lua_State* lua)
{
    tolua_function(lua, "calcBBox", &NodeCalcBBox<true>);
    tolua_function(lua, "calcBBoxSelf", &NodeCalcBBox<false>);
    // The template numbers follow kVectorNames: 0 is position and 5 rotationVelocity.
    tolua_variable(lua, "position", &GetNodeVector<0>, &SetNodeVector<0>);
    tolua_variable(lua, "rotation", &GetNodeVector<1>, &SetNodeVector<1>);
    tolua_variable(lua, "scale", &GetNodeVector<2>, &SetNodeVector<2>);
    tolua_variable(lua, "pivot", &GetNodeVector<3>, &SetNodeVector<3>);
    tolua_variable(lua, "positionVelocity", &GetNodeVector<4>, &SetNodeVector<4>);
    tolua_variable(lua, "rotationVelocity", &GetNodeVector<5>, &SetNodeVector<5>);
    // With no setter registered, HasVariableSetter finds none, and an assignment to this name is
    // offered to the element as a custom property.
    tolua_variable(lua, "lastGlobalTransform", &GetNodeTransform<true>, nullptr);
    tolua_variable(lua, "localTransform", &GetNodeTransform<false>, nullptr);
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
    // Written straight into the metatable under the key from which tolua++ takes a type's
    // collector.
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
    // A null collector fits an object that scripts are handed but do not own.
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

int tolua_LuaObjectEvent_open(lua_State* lua)
{
    OpenElementClass(lua, "Event", "CLuaObjectEvent", kElementType);
    tolua_function(lua, "new", &EventNew);
    tolua_variable(lua, "name", &GetEventName, &SetEventName);
    tolua_variable(lua, "target", &GetEventTarget, nullptr);
    CloseElementClass(lua, "CLuaObjectEvent");
    return 1;
}

int tolua_Node_open(lua_State* lua)
{
    OpenElementClass(lua, "Node", "CLuaObjectNode", kElementType);
    BindNodeMembers(lua);
    CloseElementClass(lua, "CLuaObjectNode");
    return 1;
}

int tolua_Image_open(lua_State* lua)
{
    OpenElementClass(lua, "Image", "CLuaObjectImage", kElementType);
    BindScalars(lua, kImageScalars);
    CloseElementClass(lua, "CLuaObjectImage");
    return 1;
}

int tolua_Material_open(lua_State* lua)
{
    OpenElementClass(lua, "Material", "CLuaObjectMaterial", kElementType);
    BindScalars(lua, kMaterialScalars);
    tolua_variable(lua, "diffuse", &GetMaterialColor<0>, &SetMaterialColor<0>);
    tolua_variable(lua, "ambient", &GetMaterialColor<1>, &SetMaterialColor<1>);
    tolua_variable(lua, "specular", &GetMaterialColor<2>, &SetMaterialColor<2>);
    CloseElementClass(lua, "CLuaObjectMaterial");
    return 1;
}

int tolua_Text_open(lua_State* lua)
{
    // Node is the base here, so position, calcBBox and the other node members are inherited and
    // only text's own are added.
    OpenElementClass(lua, "Text", "CLuaObjectText", "CLuaObjectNode");
    BindScalars(lua, kTextScalars);
    tolua_variable(lua, "textColor", &GetTextColor, &SetTextColor);
    CloseElementClass(lua, "CLuaObjectText");
    return 1;
}

int tolua_Scene_open(lua_State* lua)
{
    // Adds no members of its own: a scene has what Node offers, plus custom properties through the
    // wrapped events.
    OpenElementClass(lua, "Scene", "CLuaObjectScene", "CLuaObjectNode");
    CloseElementClass(lua, "CLuaObjectScene");
    return 1;
}

int tolua_Model_open(lua_State* lua)
{
    OpenElementClass(lua, "Model", "CLuaObjectModel", "CLuaObjectNode");
    CloseElementClass(lua, "CLuaObjectModel");
    return 1;
}
