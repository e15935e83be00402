#pragma once
#include "Framework/VRRuntimeAppBase.h"

// The game's runtime application: the host Lua state with the runtime's
// modules. The game only reads its error text.
class CLuaRunTime final : public Vireo::CRuntimeAppBase
{
public:
    CLuaRunTime() = default;
    ~CLuaRunTime() override = default;
};
