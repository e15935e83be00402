#pragma once

struct lua_State;

// The host state's machinery: the kernel, the presentation readers and the
// debugger output; the memory statistics are in every state.
int tolua_Kernel_open(lua_State* lua);
int tolua_PresentationLoader_open(lua_State* lua);
int tolua_XGFSerializer_open(lua_State* lua);
int tolua_vrdebug_open(lua_State* lua);
int tolua_vr_performance_open(lua_State* lua);
