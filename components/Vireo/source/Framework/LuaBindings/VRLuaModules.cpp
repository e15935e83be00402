#include "Framework/LuaBindings/VRLuaModules.h"

#include "Framework/VRLua.h"

#include "Base/Debug.h"

namespace Vireo
{
// The module bindings join these lists as they are written.
std::span<const SLuaModule> GetHostLuaModules() { return {}; }

std::span<const SLuaModule> GetPresentationLuaModules() { return {}; }

bool OpenLuaModules(lua_State* lua, std::span<const SLuaModule> modules)
{
    bool opened = true;
    for (const SLuaModule& module : modules)
    {
        lua_pushcfunction(lua, module.m_Open);
        if (lua_pcall(lua, 0, 0, 0) == 0)
            continue;
        DebugPrintf("ERROR: Lua: module %s failed to open: %s\n", module.m_Name, lua_tostring(lua, -1));
        lua_pop(lua, 1);
        opened = false;
    }
    return opened;
}
} // namespace Vireo
