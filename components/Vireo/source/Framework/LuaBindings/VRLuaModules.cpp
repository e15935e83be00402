/*
 * Lists the Lua modules for two kinds of state and opens such a list in a given state. A caller
 * takes the host or the presentation list and hands it to OpenLuaModules, which runs the open
 * functions one after another. An open function binds into whichever state it gets, so the same
 * one can stand in both lists. Order can matter: the first class to go through AddClassEvents in a
 * state supplies the equality event that later classes share.
 */
#include "Framework/LuaBindings/VRLuaModules.h"

#include "Framework/LuaBindings/VRColorLuaBind.h"
#include "Framework/LuaBindings/VRContextLuaBind.h"
#include "Framework/LuaBindings/VRElementLuaBind.h"
#include "Framework/LuaBindings/VRKernelLuaBind.h"
#include "Framework/LuaBindings/VRMatrixLuaBind.h"
#include "Framework/LuaBindings/VRRotationLuaBind.h"
#include "Framework/LuaBindings/VRScriptModulesLuaBind.h"
#include "Framework/LuaBindings/VRVectorLuaBind.h"

#include "Framework/VRLua.h"

#include "Base/Debug.h"

namespace Vireo
{
namespace
{
constexpr SLuaModule kHostModules[] = {
    {"vrdebug", &tolua_vrdebug_open},
    {"Kernel", &tolua_Kernel_open},
    {"Presentation", &tolua_Presentation_open},
    {"XGFSerializer", &tolua_XGFSerializer_open},
    {"PresentationLoader", &tolua_PresentationLoader_open},
    {"LuaContext", &tolua_LuaContext_open},
    {"LogicContext", &tolua_LogicContext_open},
    {"SceneGraphContext", &tolua_SceneGraphContext_open},
    {"ComponentContext", &tolua_ComponentContext_open},
    {"ContractContext", &tolua_ContractContext_open},
    {"AnimationTrackContext", &tolua_AnimationTrackContext_open},
    {"vr_performance", &tolua_vr_performance_open},
    {"Element", &tolua_Element_open},
    {"Event", &tolua_LuaObjectEvent_open},
    {"Node", &tolua_Node_open},
    {"Model", &tolua_Model_open},
    {"Scene", &tolua_Scene_open},
    {"Text", &tolua_Text_open},
    {"Material", &tolua_Material_open},
    {"Image", &tolua_Image_open},
    {"Vector", &tolua_Vector3_open},
    {"Matrix", &tolua_Matrix_open},
    {"Rotation", &tolua_Rotation_open},
    {"Color", &tolua_Color_open},
};

constexpr SLuaModule kPresentationModules[] = {
    {"Presentation", &tolua_Presentation_open},
    {"vr", &tolua_vr_open},
    {"vrscenegraph", &tolua_vrscenegraph_open},
    {"Element", &tolua_Element_open},
    {"Event", &tolua_LuaObjectEvent_open},
    {"Node", &tolua_Node_open},
    {"Model", &tolua_Model_open},
    {"Scene", &tolua_Scene_open},
    {"Text", &tolua_Text_open},
    {"Material", &tolua_Material_open},
    {"Image", &tolua_Image_open},
    {"TimeContext", &tolua_TimeContext_open},
    {"Vector", &tolua_Vector3_open},
    {"Rotation", &tolua_Rotation_open},
    {"Matrix", &tolua_Matrix_open},
    {"Color", &tolua_Color_open},
    {"vr_performance", &tolua_vr_performance_open},
};
} // namespace

// The span refers to a constant array with static lifetime, so a caller may keep it.
std::span<const SLuaModule> GetHostLuaModules() { return kHostModules; }

std::span<const SLuaModule> GetPresentationLuaModules() { return kPresentationModules; }

bool OpenLuaModules(lua_State* lua, std::span<const SLuaModule> modules)
{
    bool opened = true;
    for (const SLuaModule& module : modules)
    {
        lua_pushcfunction(lua, module.m_Open);
        // Zero results are requested, so whatever the open function returns is dropped and a
        // success leaves the stack as it was.
        if (lua_pcall(lua, 0, 0, 0) == 0)
            continue;
        // The failed call leaves one error value on the stack. It is read before the pop, after
        // which Lua may collect it; without the pop, each failed module would leave a value
        // behind.
        DebugPrintf("ERROR: Lua: module %s failed to open: %s\n", module.m_Name, lua_tostring(lua, -1));
        lua_pop(lua, 1);
        opened = false;
    }
    return opened;
}
} // namespace Vireo
