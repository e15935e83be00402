#pragma once

struct lua_State;

// The script class "Rotation" over the kernel's CRotation.
int tolua_Rotation_open(lua_State* lua);
