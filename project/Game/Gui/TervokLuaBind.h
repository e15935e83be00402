#pragma once

struct lua_State;

// Opens the game's "Tervok" module and its record classes in a
// presentation's Lua state; opening it again registers the same names over
// the earlier ones. Returns 1.
int tolua_Tervok_open(lua_State* lua);
