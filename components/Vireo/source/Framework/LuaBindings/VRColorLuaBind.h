#pragma once

struct lua_State;

// The script class "Color" over the kernel's CColor.
int tolua_Color_open(lua_State* lua);
