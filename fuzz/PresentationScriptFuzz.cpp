// Scripts of presentation data, through the Lua context: the input is a
// list of event names (one per line) and a behaviour's script. Whatever the
// script does to its elements, the kernel and the host must come through,
// and tearing the presentation down must give every runtime block back.
#include "Framework/VRLua.h"
#include "Framework/VRLuaContext.h"
#include "Framework/VRLuaState.h"
#include "FuzzSupport/FuzzSupport.h"
#include "Kernel/VRAttributeMapId.h"
#include "Kernel/VRComponentContext.h"
#include "Kernel/VRElement.h"
#include "Kernel/VRKernel.h"
#include "Kernel/VRLogicContext.h"
#include "Kernel/VRMemoryPool.h"
#include "Kernel/VRPresentation.h"
#include "Kernel/VRSceneGraphContext.h"

#include <string>

using namespace Vireo;

namespace
{
// A script that runs for ever or eats all memory is the host's to bound,
// not a fault of the runtime: the fuzzer bounds both.
constexpr int kInstructionLimit = 2000000;
// The shift gives 67,108,864 bytes (64 MiB). The limit applies to growth only, so a script can
// still shrink or free blocks once it is reached.
constexpr size_t kMemoryLimit = 64u << 20;

struct SLimits
{
    lua_Alloc m_Allocate = nullptr;
    void* m_User = nullptr;
    size_t m_Bytes = 0;
    int m_Instructions = 0;
};
// The hook and the allocator are plain functions with no object of their own, so they share this
// one global. Limit() clears it for each Lua state it is given, so one input's counts don't carry
// into the next.
SLimits g_Limits;

void* LimitedAllocate(void* user, void* block, size_t oldSize, size_t newSize)
{
    // Returning null is how a Lua allocator reports failure. The old block stays valid and Lua
    // raises an ordinary memory error. Shrinking must not be refused, since Lua relies on it, so
    // the test looks only at requests that grow.
    if (newSize > oldSize && g_Limits.m_Bytes + (newSize - oldSize) > kMemoryLimit)
        return nullptr;
    void* moved = g_Limits.m_Allocate(user, block, oldSize, newSize);
    // A free also returns null, so newSize is tested as well to tell it from a failed request,
    // which must leave the count alone. Growing a block from 100 to 160 bytes adds 60. With no old
    // block, oldSize is not a size to give back and counts as 0.
    if (moved || newSize == 0)
        g_Limits.m_Bytes = g_Limits.m_Bytes + newSize - (block ? oldSize : 0);
    return moved;
}

void CountInstructions(lua_State* lua, lua_Debug*)
{
    // The step must equal the count passed to lua_sethook. The limit is exceeded on the 2001st
    // call, at 2,001,000 instructions. The counter is not reset between frames, so a script that
    // catches the error meets it again at its next hook call.
    g_Limits.m_Instructions += 1000;
    if (g_Limits.m_Instructions > kInstructionLimit)
        luaL_error(lua, "instruction limit");
}

void Limit(lua_State* lua)
{
    g_Limits = {};
    // The original allocator and its user pointer are saved before the replacement goes in,
    // because LimitedAllocate forwards every request to them.
    g_Limits.m_Allocate = lua_getallocf(lua, &g_Limits.m_User);
    lua_setallocf(lua, &LimitedAllocate, g_Limits.m_User);
    lua_sethook(lua, &CountInstructions, LUA_MASKCOUNT, 1000);
}

// Creates an element, names it and hangs it under the parent; a parent of -1 leaves it outside the
// tree. The reference is returned even when no element stands behind it, so callers that need the
// element must look it up.
ELEMENTREF AddElement(CPresentation* presentation, const char* className, const char* name, ELEMENTREF parent)
{
    const ELEMENTREF reference = presentation->CreateElement(className, nullptr);
    CElement* element = presentation->GetElement(reference);
    if (!element)
        return reference;
    const TString text(name);
    element->SetString(SAttributeMapId("name").AsKey(), &text);
    if (parent != ELEMENTREF(-1))
        presentation->SetParent(reference, parent);
    return reference;
}

class CQuietListener : public CLuaContext::IEvents
{
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NFuzz::QuietDiagnostics();
    const std::vector<std::string_view> parts = NFuzz::SplitInput(data, size, 2);
    // The baseline is taken before the kernel exists, and the final check compares against it
    // rather than zero, so blocks already held at entry don't count as a leak.
    const int32_t blocks = GetGlobalPoolManager().GetOutstandingBlocks();
    {
        // The kernel is declared first because the contexts take its address; destruction runs in
        // reverse, so it outlives them all.
        CKernel kernel;
        CSceneGraphContext sceneGraph(&kernel);
        CComponentContext components(&kernel);
        CLogicContext logic(&kernel);
        CLuaContext lua(&kernel);
        CQuietListener listener;
        lua.AddListener(&listener);

        CPresentation* presentation = kernel.CreatePresentation("fuzz");
        const ELEMENTREF root = AddElement(presentation, "scene", "root", ELEMENTREF(-1));
        presentation->SetRoot(root);
        const ELEMENTREF menu = AddElement(presentation, "group", "menu", root);
        AddElement(presentation, "text", "title", menu);
        AddElement(presentation, "node", "item", menu);
        // The script buffer has no parent. The behaviour under root reaches it only through its
        // scriptbufref attribute.
        const ELEMENTREF buffer = AddElement(presentation, "scriptbuffer", "script", ELEMENTREF(-1));
        const TString type("Lua");
        const TString script(parts[1].data(), parts[1].size());
        presentation->GetElement(buffer)->SetString(SAttributeMapId("scripttype").AsKey(), &type);
        presentation->GetElement(buffer)->SetString(SAttributeMapId("scriptdata").AsKey(), &script);
        const ELEMENTREF behavior = AddElement(presentation, "behavior", "logic", root);
        if (CElement* element = presentation->GetElement(behavior))
            element->SetElementRef(SAttributeMapId("scriptbufref").AsKey(), &buffer);
        // The limits go in before the first event or update, so the script's work in the frame
        // loop below runs under them.
        if (CLuaContextData* scripts = lua.FindData(presentation))
            Limit(scripts->GetState()->GetRaw());

        const std::string names(parts[0]);
        // The null entry ends the list that Update and Apply receive.
        CPresentation* const list[] = {presentation, nullptr};
        for (int frame = 1; frame <= 3; ++frame)
        {
            size_t start = 0;
            while (start < names.size())
            {
                // Without a further newline, find gives npos and min cuts it to the end of the
                // text. "a\n\nb" gives "a", an empty name and "b"; empty names are fired too.
                const size_t end = std::min(names.find('\n', start), names.size());
                const std::string name = names.substr(start, end - start);
                start = end + 1;
                kernel.FireEvent(name.c_str(), "UIContract");
                // Asked again for every name, since handling an earlier event may have removed the
                // root.
                if (kernel.ContainsElement(root))
                    kernel.ProcessEvent(root, name.c_str(), presentation);
            }
            kernel.Update(frame * 16, list);
            kernel.Apply(list);
        }
        kernel.DeletePresentation(presentation);
    }
    // This stands outside the inner scope so that the contexts and the kernel have been destroyed
    // before blocks are counted.
    if (GetGlobalPoolManager().GetOutstandingBlocks() != blocks)
        NFuzz::Fail("runtime blocks left after the presentation went", __FILE__, __LINE__);
    return 0;
}
