#pragma once

struct lua_State;

// The kernel's contexts as the host state's scripts make them, with the
// usertype CKernel they are made for.
int tolua_LuaContext_open(lua_State* lua);
int tolua_LogicContext_open(lua_State* lua);
int tolua_SceneGraphContext_open(lua_State* lua);
int tolua_ComponentContext_open(lua_State* lua);
int tolua_ContractContext_open(lua_State* lua);
int tolua_AnimationTrackContext_open(lua_State* lua);
