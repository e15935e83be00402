#pragma once

struct lua_State;

// The script class "Vector" over the kernel's CVector3.
int tolua_Vector3_open(lua_State* lua);
