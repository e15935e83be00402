#pragma once

#include <cstdint>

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
// Adds the "__tostring" class event to a registered usertype and its
// "const " twin: the object's own "tostring" method, else its class name.
void AddToStringEvent(lua_State* lua, const char* typeName);
} // namespace NLuaBind
} // namespace Vireo
