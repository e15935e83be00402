#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

struct lua_State;
struct tolua_Error;

namespace Vireo
{
// What every runtime binding shares on top of tolua++.
namespace NLuaBind
{
// A number check that takes numbers only (tolua++'s own also takes numeric
// strings). def: the argument may be missing.
bool IsNumber(lua_State* lua, int index, bool def, tolua_Error* error);
// Integer arguments: truncated toward zero, held to the 32-bit range.
int32_t ToInteger(lua_State* lua, int index, int32_t def);
// Unsigned arguments: through a 64-bit integer, keeping the low 32 bits, so
// -1 reads as 0xffffffff.
uint32_t ToUnsigned(lua_State* lua, int index);
// The arguments from index first on, one letter each: n number, o optional
// number (missing means 0), s string (nil reads as empty), b boolean. Nothing
// may follow them; otherwise raises errorText and does not return.
void CheckArguments(lua_State* lua, int first, const char* kinds, const char* errorText);
// Adds the "__tostring" class event to a registered usertype and its
// "const " twin (the object's own "tostring" method, else its class name),
// and gives both the one "__eq" event that every class shares: Lua 5.1 only
// calls "__eq" when both operands carry the same function, so "==" between
// objects of two classes reaches the first one's ".eq".
void AddClassEvents(lua_State* lua, const char* typeName);

// The object at index, null when it holds none.
void* ToObject(lua_State* lua, int index);
// Raise a Lua error and do not return.
[[noreturn]] void RaiseInvalidSelf(lua_State* lua, const char* native);
[[noreturn]] void RaiseInvalidVariable(lua_State* lua, const char* variable);
[[noreturn]] void RaiseNilArgument(lua_State* lua, int parameter);
// The check failure of a bound function: text such as "#ferror in function 'set'.".
[[noreturn]] void RaiseCheckError(lua_State* lua, const char* text, tolua_Error* error);

// The object a method runs on; null raises the text naming the native function.
template <class T> T* Self(lua_State* lua, const char* native)
{
    auto* self = static_cast<T*>(ToObject(lua, 1));
    if (!self)
        RaiseInvalidSelf(lua, native);
    return self;
}

// A value object that the callee takes by reference; nil raises.
template <class T> const T& NotNil(lua_State* lua, int index, int parameter)
{
    const auto* value = static_cast<const T*>(ToObject(lua, index));
    if (!value)
        RaiseNilArgument(lua, parameter);
    return *value;
}

// A block of the runtime's pool for the "new" of a binding, tagged "char[]".
void* AllocateNew(std::size_t size, const char* source, const char* function, int32_t line);
// Pushes an object that Lua owns from now on; nil when there is none.
void PushOwned(lua_State* lua, void* object, const char* typeName);
// Pushes an object that stays the native side's.
void PushReference(lua_State* lua, void* object, const char* typeName);
// The object at holderIndex keeps the one at ownerIndex alive for as long as
// it lives (a weak-keyed registry table under key maps the one to the other).
void KeepAlive(lua_State* lua, const char* key, int holderIndex, int ownerIndex);
// A native object about to be freed: the userdata that hold it now hold
// null, so later calls raise instead of reaching freed memory, and a new
// object at the same address gets a userdata of its own.
void Forget(lua_State* lua, void* object, const char* typeName);

template <class T, class... TArgs>
int PushNew(lua_State* lua, const char* typeName, const char* source, const char* function, int32_t line,
            TArgs... args)
{
    void* block = AllocateNew(sizeof(T), source, function, line);
    PushOwned(lua, block ? ::new (block) T(args...) : nullptr, typeName);
    return 1;
}
} // namespace NLuaBind
} // namespace Vireo
