#pragma once

// The runtime's scripts were written for Lua 5.0 with single-precision
// numbers; the runtime runs them on Debian's Lua 5.1, where numbers are
// doubles. Every number that crosses to or from native code goes through the
// width native code names (a read gives a float, so 16777217 reads as
// 16777216); only numbers computed inside a script keep double precision.
// What 5.0 offered and 5.1 changed is put back by CLuaState: table.getn and
// table.setn over a weak size table, collectgarbage and gcinfo with the 5.0
// count and threshold, the traceback from debug.traceback. Include this
// header only in units that talk to Lua directly.

extern "C"
{
#include <lua5.1/lauxlib.h>
#include <lua5.1/lua.h>
#include <lua5.1/lualib.h>
}
