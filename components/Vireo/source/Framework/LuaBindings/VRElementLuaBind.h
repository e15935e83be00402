#pragma once

struct lua_State;

// The classes Element (with the usertypes CElement and CLuaTimeContext),
// Presentation and TimeContext.
int tolua_Element_open(lua_State* lua);
int tolua_Presentation_open(lua_State* lua);
int tolua_TimeContext_open(lua_State* lua);
