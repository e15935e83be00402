/*
 * Lets Lua scripts read, write, search, copy and signal one kernel element. The object stores only
 * a reference, and methods that need the element resolve it first and fall back to nil, zero or a
 * default when it is gone. Results go to the calling thread's stack, while objects and function
 * handles pass through the state's main stack and are moved across. Plain values become element
 * attributes, whereas a function assigned to a property is kept in a map by name and registered
 * with the context as an event handler. That registration has to be undone with the same arguments
 * when the property changes or the object dies.
 */
#include "Framework/VRLuaObjectElement.h"

#include "Framework/VRLua.h"
#include "Framework/VRLuaContext.h"
#include "Framework/VRLuaObjectFactory.h"
#include "Framework/VRLuaTimeContext.h"
#include "Kernel/VRAttributeMap.h"
#include "Kernel/VRAttributeNames.h"
#include "Kernel/VRAttributeTypeManager.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRNodeState.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRTimeContext.h"

#include <tolua++.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vireo
{
namespace
{
constexpr int32_t kObjectOwnOnly = 1;
constexpr SAttributeMapId kObjectLuaInitialized{"__luainitialized"};
constexpr SAttributeMapId kObjectLuaFunctionsInitialized{"__luafunctionsinitialized"};

int32_t AbsoluteIndex(lua_State* lua, int32_t index)
{
    // A relative index changes its meaning with each push, so it is turned into a position counted
    // from the bottom: with five values on the stack, -1 becomes 5 and -2 becomes 4.
    // Pseudo-indices lie at or below LUA_REGISTRYINDEX and pass through unchanged, as do positive
    // ones.
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(lua) + index + 1 : index;
}

// Moves the value on top of the state's main stack to the calling thread.
void MoveToCaller(CLuaState* state, lua_State* lua)
{
    // A coroutine has its own stack but shares the global state, so lua_xmove can carry the value
    // over. It is popped from the main stack.
    if (state->GetRaw() != lua)
        lua_xmove(state->GetRaw(), lua, 1);
}

// Wraps the function at the index in a new handle, or returns null when the allocation fails. The
// index belongs to the calling thread but the handle reads the top of the main stack, so a copy is
// pushed, moved there if needed, stored and popped. Both stacks end at their earlier height.
TLuaFunctionPtr ObjectFunctionFrom(CLuaState* state, lua_State* lua, int32_t index)
{
    TLuaFunctionPtr function(VRCreate<CLuaFunction>(
        "CLuaFunction", "Vireo::CLuaObjectElement::RegisterForEvent", __LINE__, state));
    if (!function)
        return nullptr;
    lua_pushvalue(lua, index);
    if (lua != state->GetRaw())
        lua_xmove(lua, state->GetRaw(), 1);
    function->SetFromTop();
    lua_pop(state->GetRaw(), 1);
    return function;
}

// The element's own value of the attribute, pushed; false for types a
// script does not read this way.
bool PushOwnValue(lua_State* lua, const CElement& element, int32_t key)
{
    // Nothing is pushed on any path that returns false, so the caller must supply its own fallback
    // value to keep the stack balanced.
    if (!element.HasAttribute(key, kObjectOwnOnly, nullptr))
        return false;
    uint8_t byte = 0;
    uint16_t half = 0;
    uint32_t word = 0;
    float number = 0;
    TString text;
    switch (element.GetAttributeType(key, kObjectOwnOnly))
    {
    case VT_BOOLEAN:
        element.GetByte(key, &byte, kObjectOwnOnly, nullptr);
        lua_pushboolean(lua, byte != 0);
        return true;
    case VT_INT8:
        element.GetByte(key, &byte, kObjectOwnOnly, nullptr);
        // Signed types are read into unsigned storage and cast back, so the byte 0xFF gives -1
        // here but 255 in the VT_UINT8 case. The 16 and 32 bit cases work the same way.
        lua_pushnumber(lua, int8_t(byte));
        return true;
    case VT_UINT8:
        element.GetByte(key, &byte, kObjectOwnOnly, nullptr);
        lua_pushnumber(lua, byte);
        return true;
    case VT_INT16:
        element.GetShort(key, &half, kObjectOwnOnly, nullptr);
        lua_pushnumber(lua, int16_t(half));
        return true;
    case VT_UINT16:
        element.GetShort(key, &half, kObjectOwnOnly, nullptr);
        lua_pushnumber(lua, half);
        return true;
    case VT_INT32:
        element.GetLong(key, &word, kObjectOwnOnly, nullptr);
        lua_pushnumber(lua, int32_t(word));
        return true;
    case VT_UINT32:
        element.GetLong(key, &word, kObjectOwnOnly, nullptr);
        lua_pushnumber(lua, word);
        return true;
    case VT_FLOAT:
        element.GetFloat(key, &number, kObjectOwnOnly, nullptr);
        lua_pushnumber(lua, double(number));
        return true;
    case VT_STRING:
        element.GetString(key, &text, kObjectOwnOnly, nullptr);
        // The explicit length keeps zero bytes inside the text, where lua_pushstring would stop at
        // the first one.
        lua_pushlstring(lua, text.data(), text.size());
        return true;
    default:
        return false;
    }
}

// The buffer element an asset takes values from when it has none itself.
const CElement* BufferOf(const CElement& element, const CKernel& kernel)
{
    // The element's class decides which attribute holds the buffer reference. Other classes have
    // no buffer and give null, as does a reference that is absent or still -1.
    int32_t key = 0;
    if (element.IsA(NClassBit::model))
        key = NAttributeName::model::k_modelbufref.AsKey();
    else if (element.IsA(NClassBit::behavior))
        key = NAttributeName::behavior::k_scriptbufref.AsKey();
    else if (element.IsA(NClassBit::imagebase))
        key = NAttributeName::imagebase::k_imagebufref.AsKey();
    else
        return nullptr;
    uint32_t reference = ELEMENTREF(-1);
    if (!element.GetLong(key, &reference, kObjectOwnOnly, nullptr) || reference == ELEMENTREF(-1))
        return nullptr;
    return kernel.GetElement(reference);
}

int32_t ClampToInt(double value)
{
    // The negated test also catches NaN, which fails every comparison, and sends it to INT32_MIN.
    // The limits are checked before the cast because casting an out-of-range double is undefined:
    // 3e9 gives 2147483647 and -3e9 gives -2147483648. Values in range lose their fraction, so
    // -2.7 gives -2.
    if (!(value > -2147483648.0))
        return INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return int32_t(value);
}

// The number a string spells, 0 when anything follows it.
double NumberOfText(const char* text)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The end pointer must reach the terminator, so "12" gives 12 but "12abc" gives 0. An empty
    // string converts nothing and also gives 0.
    return end && *end == '\0' ? value : 0.0;
}
} // namespace

CLuaObjectElement::CLuaObjectElement(CLuaState* state, CKernel* kernel, const ELEMENTREF& reference)
    : m_State(state), m_Kernel(kernel), m_Reference(reference), m_TimeContext(state)
{
}

CLuaObjectElement::~CLuaObjectElement()
{
    // Functions assigned as properties are still registered with the context, so each one is
    // pushed and unregistered under its name before the map that holds the handles is destroyed.
    // No calling thread is known here, so the main stack is used. The state must outlive this
    // object, because both the context and the stack are reached through it.
    if (!m_Functions)
        return;
    CLuaContext* context = GetContext();
    lua_State* lua = m_State->GetRaw();
    if (context && lua)
    {
        for (const auto& [name, function] : *m_Functions)
        {
            function->Push();
            context->UnregisterElementForEvent(lua, m_Reference, ELEMENTREF(-1), name.c_str(),
                                               lua_gettop(lua));
            lua_pop(lua, 1);
        }
    }
    VRDestroy(m_Functions);
}

// The pointer is resolved on each call and not cached, so callers have to check it for null every
// time.
CElement* CLuaObjectElement::GetElement() const { return m_Kernel->GetElement(m_Reference); }

CLuaContext* CLuaObjectElement::GetContext() const { return m_State->GetContext(); }

CPresentation* CLuaObjectElement::GetPresentation() const
{
    const CElement* element = GetElement();
    CLuaContext* context = GetContext();
    return element && context ? context->FindPresentation(element->GetOwner()) : nullptr;
}

void CLuaObjectElement::PushObjectOf(lua_State* lua, const ELEMENTREF& reference) const
{
    CLuaContext* context = GetContext();
    CLuaObjectFactory* factory = context ? context->GetFactory(m_State) : nullptr;
    if (!factory)
    {
        lua_pushnil(lua);
        return;
    }
    // The factory leaves the object on the main stack, from where it is moved to the caller.
    // Exactly one value reaches the caller on either path, which the callers count on when they
    // return it or store it in a table.
    factory->Get(reference);
    MoveToCaller(m_State, lua);
}

const char* CLuaObjectElement::GetType() const
{
    const CElement* element = GetElement();
    return element ? element->GetClassRecord()->name : nullptr;
}

bool CLuaObjectElement::IsActive() const
{
    const CElement* element = GetElement();
    // Starts at 1, so a missing element, or a read that leaves the byte untouched, counts as
    // active. IsGlobalActive differs and gives false for a missing element.
    uint8_t active = 1;
    if (element)
        element->GetByte(NAttributeName::element::k_active.AsKey(), &active, kObjectOwnOnly, nullptr);
    return active != 0;
}

void CLuaObjectElement::SetActive(bool active)
{
    if (CElement* element = GetElement())
    {
        const BOOLEAN value = active ? 1 : 0;
        element->SetBool(NAttributeName::element::k_active.AsKey(), &value);
    }
}

bool CLuaObjectElement::IsGlobalActive() const
{
    CElement* element = GetElement();
    // The qualified name is needed, because an unqualified one would find this method and not the
    // free function.
    return element && Vireo::IsGlobalActive(element);
}

float CLuaObjectElement::GetOpacity() const
{
    const CElement* element = GetElement();
    float opacity = 0;
    if (element)
        element->GetFloat(NAttributeName::transparent::k_opacity.AsKey(), &opacity, kObjectOwnOnly, nullptr);
    return opacity;
}

void CLuaObjectElement::SetOpacity(float opacity)
{
    if (CElement* element = GetElement())
        element->SetFloat(NAttributeName::transparent::k_opacity.AsKey(), &opacity);
}

bool CLuaObjectElement::IsTimeIndependent() const
{
    const CElement* element = GetElement();
    return element && IsTimeContext(element);
}

void CLuaObjectElement::PushParent(lua_State* lua)
{
    const CElement* element = GetElement();
    if (!element || !element->GetParent())
    {
        lua_pushnil(lua);
        return;
    }
    PushObjectOf(lua, element->GetParent()->GetId());
}

int32_t CLuaObjectElement::GetNumChildren() const
{
    const CElement* element = GetElement();
    int32_t count = 0;
    if (element)
        for (CElement::CChildIterator child(element); child.Current(); child.Next())
            ++count;
    return count;
}

CElement* CLuaObjectElement::GetChildByIndex(int32_t index) const
{
    const CElement* element = GetElement();
    // Positions count from 1 as in Lua tables, so 0 and negative numbers give null, and so does a
    // position past the last child.
    if (!element || index < 1)
        return nullptr;
    int32_t position = 1;
    for (CElement::CChildIterator child(element); child.Current(); child.Next(), ++position)
        if (position == index)
            return child.Current();
    return nullptr;
}

// Looks in three places in turn: the element's own attribute, the buffer of an asset that lacks
// it, and then a child whose name equals the key. An attribute therefore hides a child of the same
// name. One value is pushed in every case, nil when nothing fits.
void CLuaObjectElement::GetCustomProperty(lua_State* lua, int32_t keyIndex)
{
    keyIndex = AbsoluteIndex(lua, keyIndex);
    const CElement* element = GetElement();
    // The exact type is tested because lua_tostring would accept a number too and rewrite it in
    // place on the caller's stack.
    if (!element || lua_type(lua, keyIndex) != LUA_TSTRING)
    {
        lua_pushnil(lua);
        return;
    }
    const char* name = lua_tostring(lua, keyIndex);
    const int32_t key = SAttributeMapId(name).AsKey();
    const CElement* source = element;
    if (!element->HasAttribute(key, kObjectOwnOnly, nullptr) && element->IsA(NClassBit::asset))
    {
        const CElement* buffer = BufferOf(*element, *m_Kernel);
        if (buffer && buffer->HasAttribute(key, kObjectOwnOnly, nullptr))
            source = buffer;
    }
    // An attribute that exists but has a type PushOwnValue does not handle also falls through to
    // the child search.
    if (PushOwnValue(lua, *source, key))
        return;
    const int32_t nameKey = NAttributeName::asset::k_name.AsKey();
    // With several children of the same name, the first in child order wins.
    for (CElement::CChildIterator child(element); child.Current(); child.Next())
    {
        TString childName;
        if (child.Current()->GetString(nameKey, &childName, kObjectOwnOnly, nullptr) && childName == name)
        {
            PushObjectOf(lua, child.Current()->GetId());
            return;
        }
    }
    lua_pushnil(lua);
}

// Compares one child with a Lua value for the two search methods. The name "type" with a string
// value means the class name; other names must be attributes of the child itself. The kinds have
// to agree: boolean with VT_BOOLEAN, number with VT_FLOAT, string with VT_STRING. Any other
// pairing is no match, and nothing is converted.
bool CLuaObjectElement::ChildMatches(lua_State* lua, const CElement& child, const char* name,
                                     int32_t valueIndex) const
{
    const int valueType = lua_type(lua, valueIndex);
    if (std::strcmp(name, "type") == 0 && valueType == LUA_TSTRING)
        return std::strcmp(child.GetClassRecord()->name, lua_tostring(lua, valueIndex)) == 0;
    const int32_t key = SAttributeMapId(name).AsKey();
    if (!child.HasAttribute(key, kObjectOwnOnly, nullptr))
        return false;
    const int32_t type = child.GetAttributeType(key, kObjectOwnOnly);
    if (valueType == LUA_TBOOLEAN && type == VT_BOOLEAN)
    {
        uint8_t value = 0;
        child.GetByte(key, &value, kObjectOwnOnly, nullptr);
        return (value != 0) == (lua_toboolean(lua, valueIndex) != 0);
    }
    if (valueType == LUA_TNUMBER && type == VT_FLOAT)
    {
        float value = 0;
        child.GetFloat(key, &value, kObjectOwnOnly, nullptr);
        // The stored float is widened to double for the comparison, so a value that a float holds
        // exactly, such as 0.5, compares equal.
        return double(value) == lua_tonumber(lua, valueIndex);
    }
    if (valueType == LUA_TSTRING && type == VT_STRING)
    {
        TString value;
        child.GetString(key, &value, kObjectOwnOnly, nullptr);
        size_t length = 0;
        const char* text = lua_tolstring(lua, valueIndex, &length);
        // Comparing lengths first keeps memcmp within both buffers, and zero bytes inside the text
        // count as part of it.
        return value.size() == length && std::memcmp(value.data(), text, length) == 0;
    }
    return false;
}

void CLuaObjectElement::GetChildWithValue(lua_State* lua, int32_t nameIndex, int32_t valueIndex)
{
    nameIndex = AbsoluteIndex(lua, nameIndex);
    valueIndex = AbsoluteIndex(lua, valueIndex);
    const CElement* element = GetElement();
    // Null unless the name is a string or a number, in which case the search is skipped and nil is
    // pushed.
    const char* name = lua_tostring(lua, nameIndex);
    if (element && name)
    {
        for (CElement::CChildIterator child(element); child.Current(); child.Next())
        {
            if (ChildMatches(lua, *child.Current(), name, valueIndex))
            {
                PushObjectOf(lua, child.Current()->GetId());
                return;
            }
        }
    }
    lua_pushnil(lua);
}

void CLuaObjectElement::GetChildrenWithValue(lua_State* lua, int32_t nameIndex, int32_t valueIndex,
                                             int32_t tableIndex)
{
    // All indices are fixed before the loop, since each pushed object would shift what a relative
    // index points at.
    nameIndex = AbsoluteIndex(lua, nameIndex);
    valueIndex = AbsoluteIndex(lua, valueIndex);
    tableIndex = AbsoluteIndex(lua, tableIndex);
    const CElement* element = GetElement();
    const char* name = lua_tostring(lua, nameIndex);
    if (lua_istable(lua, tableIndex) && element && name)
    {
        // Matches are packed from 1 without gaps: if the first and third of three children match,
        // they land at 1 and 2 and the count is 2.
        int32_t count = 0;
        for (CElement::CChildIterator child(element); child.Current(); child.Next())
        {
            if (!ChildMatches(lua, *child.Current(), name, valueIndex))
                continue;
            PushObjectOf(lua, child.Current()->GetId());
            // Pops the object again, so the stack does not grow with the number of matches.
            lua_rawseti(lua, tableIndex, ++count);
        }
        NLua::SetTableSize(lua, tableIndex, count);
    }
    // The same table is handed back as the result, untouched if the element is gone or the name is
    // unusable.
    lua_pushvalue(lua, tableIndex);
}

void CLuaObjectElement::GetChildValuesFor(lua_State* lua, int32_t nameIndex, int32_t tableIndex)
{
    nameIndex = AbsoluteIndex(lua, nameIndex);
    tableIndex = AbsoluteIndex(lua, tableIndex);
    const CElement* element = GetElement();
    const char* name = lua_tostring(lua, nameIndex);
    if (lua_istable(lua, tableIndex) && element && name)
    {
        const bool byType = std::strcmp(name, "type") == 0;
        const int32_t key = SAttributeMapId(name).AsKey();
        // Position n belongs to child n, unlike the packed list of GetChildrenWithValue, so
        // results can be matched to GetChildByIndex.
        int32_t position = 0;
        for (CElement::CChildIterator child(element); child.Current(); child.Next())
        {
            ++position;
            // A child without a readable value stores nil at its position, which also clears
            // whatever a reused table held there.
            if (byType)
                lua_pushstring(lua, child.Current()->GetClassRecord()->name);
            else if (!PushOwnValue(lua, *child.Current(), key))
                lua_pushnil(lua);
            lua_rawseti(lua, tableIndex, position);
        }
        // Nil entries make the length operator unreliable, so the size is set explicitly. If only
        // the second of three children lacks the value, the size is still 3.
        NLua::SetTableSize(lua, tableIndex, position);
    }
    lua_pushvalue(lua, tableIndex);
}

// Converts the value to the named type in a new stack slot, stores it through SetCustomProperty
// and restores the stack height. A null type name skips the conversion and passes the value on as
// it is. The steps after each check rely on RaiseError not returning.
void CLuaObjectElement::SetAsType(lua_State* lua, int32_t keyIndex, int32_t valueIndex, const char* typeName)
{
    keyIndex = AbsoluteIndex(lua, keyIndex);
    valueIndex = AbsoluteIndex(lua, valueIndex);
    const int keyType = lua_type(lua, keyIndex);
    if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER)
        CLuaContext::RaiseError(lua, CLuaContext::E_UNSUPPORTED_TYPE);
    const int top = lua_gettop(lua);
    bool storeAsLong = false;
    if (typeName)
    {
        const int valueType = lua_type(lua, valueIndex);
        const bool isBool = valueType == LUA_TBOOLEAN;
        const bool isNumber = valueType == LUA_TNUMBER;
        const bool isString = valueType == LUA_TSTRING;
        if (!isBool && !isNumber && !isString)
            CLuaContext::RaiseError(lua, CLuaContext::E_UNSUPPORTED_TYPE);
        const bool flag = lua_toboolean(lua, valueIndex) != 0;
        // Gives every accepted input a numeric form for the float and long cases: "7" gives 7,
        // "7px" gives 0, and true gives 1.
        const double number = isNumber   ? lua_tonumber(lua, valueIndex)
                              : isString ? NumberOfText(lua_tostring(lua, valueIndex))
                                         : (flag ? 1.0 : 0.0);
        // For a string only the exact text "true" counts as true, so "1" and "True" give false,
        // while any number except 0 gives true.
        if (std::strcmp(typeName, "boolean") == 0)
            lua_pushboolean(lua, isBool     ? flag
                                 : isNumber ? number != 0
                                            : std::strcmp(lua_tostring(lua, valueIndex), "true") == 0);
        else if (std::strcmp(typeName, "float") == 0)
            lua_pushnumber(lua, number);
        else if (std::strcmp(typeName, "long") == 0)
        {
            // Rounds to the nearest whole number with halves going up, so 2.5 gives 3 and -2.5
            // gives -2. The result is still a Lua number, so the flag is needed to have it stored
            // as an integer and not as a float.
            lua_pushnumber(lua, std::floor(number + 0.5));
            storeAsLong = true;
        }
        else if (std::strcmp(typeName, "string") == 0)
        {
            if (isBool)
                lua_pushstring(lua, flag ? "true" : "false");
            else if (isNumber)
            {
                char text[32];
                // Six significant digits are kept and trailing zeros dropped: 0.5 gives "0.5" and
                // 1234567 gives "1.23457e+06". Formatting from the double leaves the caller's
                // number as it is, where lua_tostring would turn it into a string in place.
                std::snprintf(text, sizeof(text), "%g", number);
                lua_pushstring(lua, text);
            }
            else
                lua_pushvalue(lua, valueIndex);
        }
        else
            CLuaContext::RaiseError(lua, CLuaContext::E_UNSUPPORTED_TYPE);
        // From here on the converted copy is used, and the caller's value stays unchanged below
        // it.
        valueIndex = lua_gettop(lua);
    }
    // Matters only without a type name, since a converted value is a boolean, number or string.
    if (lua_type(lua, valueIndex) == LUA_TUSERDATA)
        CLuaContext::RaiseError(lua, CLuaContext::E_NOT_NUMBER_OR_STRING);
    SetCustomProperty(lua, keyIndex, valueIndex, storeAsLong);
    lua_settop(lua, top);
}

// Stores a Lua value under a string key. The result is true only when a boolean, number or string
// was written as an attribute; resetting, assigning a function, an unsupported type or a missing
// element gives false.
bool CLuaObjectElement::SetCustomProperty(lua_State* lua, int32_t keyIndex, int32_t valueIndex,
                                          bool storeAsLong)
{
    keyIndex = AbsoluteIndex(lua, keyIndex);
    valueIndex = AbsoluteIndex(lua, valueIndex);
    if (lua_type(lua, keyIndex) != LUA_TSTRING)
        return false;
    const TString name(lua_tostring(lua, keyIndex));
    // Runs before the new value is looked at, whatever its type, so a handler assigned earlier
    // does not stay registered once its name holds something else. It also runs when the element
    // is already gone.
    DropFunctions(lua, name);
    CElement* element = GetElement();
    if (!element)
        return false;
    const int32_t key = SAttributeMapId(name).AsKey();
    switch (lua_type(lua, valueIndex))
    {
    case LUA_TNIL:
        // Assigning nil resets the attribute and stores nothing.
        if (element->HasAttribute(key, kObjectOwnOnly, nullptr))
            element->ResetAttribute(key, -1);
        return false;
    case LUA_TBOOLEAN:
    {
        const BOOLEAN value = lua_toboolean(lua, valueIndex) ? 1 : 0;
        element->SetBool(key, &value);
        return true;
    }
    case LUA_TNUMBER:
        if (storeAsLong)
        {
            // Clamped because a Lua number can exceed the 32 bit range.
            const INT32 value = ClampToInt(lua_tonumber(lua, valueIndex));
            element->SetLong(key, &value);
        }
        else
        {
            // Numbers are stored as floats by default, which are exact for whole numbers only up
            // to 16777216: 16777217 is stored as 16777216. The "long" type of SetAsType avoids
            // this.
            const FLOAT value = FLOAT(lua_tonumber(lua, valueIndex));
            element->SetFloat(key, &value);
        }
        return true;
    case LUA_TSTRING:
    {
        size_t length = 0;
        const char* text = lua_tolstring(lua, valueIndex, &length);
        const TString value(text, length);
        element->SetString(key, &value);
        return true;
    }
    case LUA_TFUNCTION:
        // A function is not an attribute, so it goes into the handler map and the context's
        // registrations.
        AssignFunction(lua, name, valueIndex);
        return false;
    default:
        return false;
    }
}

void CLuaObjectElement::AssignFunction(lua_State* lua, const TString& name, int32_t functionIndex)
{
    // The map is created with the first function, so a null pointer means there is nothing to drop
    // or unregister.
    if (!m_Functions)
        m_Functions = VRCreate<TLuaFunctionMap>("TLuaFunctionMap",
                                                "Vireo::CLuaObjectElement::RegisterForEvent", __LINE__);
    if (!m_Functions)
        return;
    // An existing entry would be kept, but SetCustomProperty has already dropped the old one by
    // now, so the new function gets stored.
    if (m_Functions->find(name) == m_Functions->end())
    {
        TLuaFunctionPtr function = ObjectFunctionFrom(m_State, lua, functionIndex);
        if (function)
            m_Functions->emplace(name, std::move(function));
    }
    // The name doubles as the event name. DropFunctions and the destructor pass the same
    // reference, the same -1 source and the same name to undo this, so all three calls must change
    // together.
    if (CLuaContext* context = GetContext())
        context->RegisterElementForEvent(lua, m_Reference, ELEMENTREF(-1), name.c_str(), functionIndex);
}

void CLuaObjectElement::DropFunctions(lua_State* lua, const TString& name)
{
    if (!m_Functions)
        return;
    const auto found = m_Functions->find(name);
    if (found == m_Functions->end())
        return;
    if (CLuaContext* context = GetContext())
    {
        // Unregistering takes the function itself by stack index, so the stored handle pushes it
        // on the main stack and it is moved to the calling thread, then popped after the call.
        found->second->Push();
        MoveToCaller(m_State, lua);
        context->UnregisterElementForEvent(lua, m_Reference, ELEMENTREF(-1), name.c_str(), lua_gettop(lua));
        lua_pop(lua, 1);
    }
    // Erased last, because the handle supplies the function that is unregistered above.
    m_Functions->erase(found);
}

void CLuaObjectElement::RegisterForEvent(lua_State* lua, const ELEMENTREF& source, const char* name,
                                         int32_t functionIndex, bool add)
{
    if (!name)
        CLuaContext::RaiseError(lua, CLuaContext::E_NO_EVENT_NAME);
    // Goes straight to the context with a source chosen by the caller. No entry is made in
    // m_Functions, which holds only functions assigned as properties.
    CLuaContext* context = GetContext();
    if (!context)
        return;
    functionIndex = AbsoluteIndex(lua, functionIndex);
    if (add)
        context->RegisterElementForEvent(lua, m_Reference, source, name, functionIndex);
    else
        context->UnregisterElementForEvent(lua, m_Reference, source, name, functionIndex);
}

void CLuaObjectElement::RegisterForChange(lua_State* lua, const ELEMENTREF& watched, const char* attribute,
                                          int32_t functionIndex, bool add)
{
    if (!attribute)
        CLuaContext::RaiseError(lua, CLuaContext::E_NO_EVENT_NAME);
    CLuaContext* context = GetContext();
    if (!context)
        return;
    functionIndex = AbsoluteIndex(lua, functionIndex);
    // The watched element comes first and this object second, while the event calls above pass
    // this object's reference first. Both are ELEMENTREF, so the compiler would not notice a swap.
    if (add)
        context->RegisterForChange(lua, watched, m_Reference, attribute, functionIndex);
    else
        context->UnregisterForChange(lua, watched, m_Reference, attribute, functionIndex);
}

// Creates an element of the same class from the source's attribute map, copies its children by
// recursion and only then attaches the copy to the parent. A subtree thus joins its parent when it
// is complete: for A with child B, the copy of B is attached to the copy of A before that one is
// attached. Returns the new reference, or -1 when creation fails.
ELEMENTREF CLuaObjectElement::CopyElement(const CElement& source, const ELEMENTREF& parent,
                                          const ELEMENTREF& excluded, bool shallow)
{
    CElementHub* hub = m_Kernel->GetElementHub();
    const uint32_t classKey = source.GetClassRecord()->key;
    const ELEMENTREF sourceReference = source.GetId();
    CElement* copy = hub->CreateElement(&classKey, source.GetAttributeMap(), source.GetOwner());
    if (!copy)
        return ELEMENTREF(-1);
    const ELEMENTREF reference = copy->GetId();
    CLuaContext* context = GetContext();
    if (copy->IsA(NClassBit::behavior))
    {
        // The copy starts with the source's attributes, including these marks of finished setup.
        // They are reset before the restart so that the copied behavior does not pass for one
        // already set up.
        copy->ResetAttribute(kObjectLuaInitialized.AsKey(), -1);
        copy->ResetAttribute(kObjectLuaFunctionsInitialized.AsKey(), -1);
        if (context)
            context->RestartBehavior(hub->GetElement(reference));
    }
    // Resolved again by reference, since restarting a behavior may have run in between.
    if (CElement* node = hub->GetElement(reference); node && node->IsA(NClassBit::node))
    {
        const BOOLEAN dirty = 1;
        node->SetBool(NAttributeName::node::k_globaltransformdirty.AsKey(), &dirty);
    }
    if (!shallow)
    {
        // Gathered first: copying runs triggers that may change the tree.
        TVector<ELEMENTREF> children;
        // Logic children are left out, and so is the excluded element. The exclusion is passed
        // down, so it holds at every level below, but the element the copy starts from is not
        // tested against it.
        if (const CElement* again = hub->GetElement(sourceReference))
            for (CElement::CChildIterator child(again); child.Current(); child.Next())
                if (!child.Current()->IsA(NClassBit::logic) && child.Current()->GetId() != excluded)
                    children.push_back(child.Current()->GetId());
        // Each child is resolved again just before its turn, and one that has gone by then is
        // skipped.
        for (const ELEMENTREF child : children)
            if (const CElement* childElement = hub->GetElement(child))
                CopyElement(*childElement, reference, excluded, false);
    }
    CPresentation* presentation = context ? context->FindPresentation(source.GetOwner()) : nullptr;
    // With a parent of -1 the copy stays unattached, and its reference is still returned.
    if (parent != ELEMENTREF(-1) && presentation)
        presentation->SetParent(reference, parent);
    return reference;
}

void CLuaObjectElement::Clone(lua_State* lua, bool shallow, const ELEMENTREF& parent,
                              const ELEMENTREF& excluded)
{
    const CElement* element = GetElement();
    if (!element)
    {
        lua_pushnil(lua);
        return;
    }
    // Pushes the object of the copy, not of this element. With shallow set, the children are not
    // copied.
    PushObjectOf(lua, CopyElement(*element, parent, excluded, shallow));
}

void CLuaObjectElement::FireEvent(lua_State* lua, CLuaObjectElement& event, bool process)
{
    CElement* eventElement = event.GetElement();
    CLuaContext* context = GetContext();
    if (!IsEventElement(eventElement))
        CLuaContext::RaiseError(lua, CLuaContext::E_BAD_EVENT_PARAMETERS);
    if (!context)
        return;
    // The dispatch below receives only the event's reference, so the target has to be written into
    // the event element first.
    SetEventTarget(eventElement, m_Reference);
    if (process)
        context->ProcessEvent(lua, event.GetReference(), false);
    else
        context->FireEvent(lua, event.GetReference(), false);
}

void CLuaObjectElement::PushTimeContext(lua_State* lua)
{
    // Once created, the userdata is held by the handle, and later calls push that same object, so
    // a script sees one identity and its state is kept.
    if (m_TimeContext.GetType() == LUATYPE_USERDATA)
    {
        m_TimeContext.Push();
        MoveToCaller(m_State, lua);
        return;
    }
    auto* timeContext =
        VRCreateSized<CLuaTimeContext>("CLuaTimeContext", "Vireo::CLuaObjectElement::TimeContext", __LINE__,
                                       m_Kernel, GetPresentation(), m_Reference);
    // Without the bound type there is no metatable to give the userdata, so the new object is
    // deleted here, before Lua owns it. The handle stays empty, and the next call tries again.
    if (!timeContext || !m_State->IsBound("CLuaTimeContext"))
    {
        VRDeleteSized(timeContext);
        lua_pushnil(lua);
        return;
    }
    // Owned by Lua: a script may keep it after this object is gone.
    lua_State* main = m_State->GetRaw();
    tolua_pushusertype(main, timeContext, "CLuaTimeContext");
    tolua_register_gc(main, lua_gettop(main));
    // The handle reads the top of the main stack, so it has to be set before the value is moved
    // away. Holding it keeps the collector from freeing the time context while this object lives,
    // even if no script refers to it.
    m_TimeContext.SetFromTop();
    MoveToCaller(m_State, lua);
}
} // namespace Vireo
