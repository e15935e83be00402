#pragma once

#include <span>

struct lua_State;

namespace Vireo
{
// One runtime Lua module: its registration function opens tolua++ and
// binds the module's names into the state.
struct SLuaModule
{
    const char* m_Name;
    int (*m_Open)(lua_State* lua);
};

// The modules of the host application's state and of a presentation's
// state, each in the order they are opened.
std::span<const SLuaModule> GetHostLuaModules();
std::span<const SLuaModule> GetPresentationLuaModules();

// Opens the modules in order, each under protection; a module that fails
// is reported and the rest still open. False when any failed.
bool OpenLuaModules(lua_State* lua, std::span<const SLuaModule> modules);
} // namespace Vireo
