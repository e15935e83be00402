#pragma once

struct lua_State;

// The modules of a presentation's state: output, events and element
// creation (vr), and moving elements in the tree (vrscenegraph).
int tolua_vr_open(lua_State* lua);
int tolua_vrscenegraph_open(lua_State* lua);
