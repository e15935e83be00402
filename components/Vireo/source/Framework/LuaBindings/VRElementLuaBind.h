#pragma once

struct lua_State;

// The classes Element (with the usertypes CElement and CLuaTimeContext),
// Presentation and TimeContext.
int tolua_Element_open(lua_State* lua);
int tolua_Presentation_open(lua_State* lua);
int tolua_TimeContext_open(lua_State* lua);
// The element classes with members of their own.
int tolua_LuaObjectEvent_open(lua_State* lua);
int tolua_Node_open(lua_State* lua);
int tolua_Image_open(lua_State* lua);
int tolua_Material_open(lua_State* lua);
int tolua_Text_open(lua_State* lua);
int tolua_Scene_open(lua_State* lua);
int tolua_Model_open(lua_State* lua);
