// Cost of delivering events to Lua handlers: 1,000 events queued in a
// presentation and dispatched by one kernel update, each to one handler,
// against 1,000 plain protected calls of the same function in a bare state.
#include "Framework/VRLua.h"
#include "Framework/VRLuaContext.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRElementHub.h"
#include "Kernel/VREvent.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRPresentation.h"

#include <benchmark/benchmark.h>

using namespace Vireo;

namespace
{
constexpr int kEventCount = 1000;
constexpr const char kHandler[] = "count = 0\n"
                                  "function onTick( self, event ) count = count + 1 end\n";

void BM_KernelToLuaHandler(benchmark::State& state)
{
    CKernel kernel;
    CLuaContext lua(&kernel);
    CPresentation* presentation = kernel.CreatePresentation("bench");
    const ELEMENTREF root = presentation->CreateElement("scene", nullptr);
    presentation->SetRoot(root);
    kernel.PushFocus(presentation);
    lua.Execute("bench", kHandler, 0);
    lua.Execute("bench", "Presentation.scene:registerForEvent( 0, 'onTick', onTick )", 0);
    kernel.PopFocus();
    CPresentation* const list[] = {presentation, nullptr};
    int32_t time = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kEventCount; ++i)
            presentation->QueueEvent(kernel.CreateEvent(root, "onTick", nullptr, presentation->GetId()));
        kernel.Update(time += 16, list);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEventCount);
    kernel.DeletePresentation(presentation);
}
BENCHMARK(BM_KernelToLuaHandler);

// The reference: the same handler called straight through lua_pcall.
void BM_PlainProtectedCall(benchmark::State& state)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    luaL_dostring(lua, kHandler);
    for (auto _ : state)
    {
        for (int i = 0; i < kEventCount; ++i)
        {
            lua_getglobal(lua, "onTick");
            lua_pushnil(lua);
            lua_pushnil(lua);
            if (lua_pcall(lua, 2, 0, 0) != 0)
                lua_pop(lua, 1);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEventCount);
    lua_close(lua);
}
BENCHMARK(BM_PlainProtectedCall);
} // namespace
