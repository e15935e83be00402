#pragma once

struct lua_State;

// The script class "Matrix" over the kernel's CMatrix.
int tolua_Matrix_open(lua_State* lua);
