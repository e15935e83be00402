#pragma once
#include "Base/AppSystem.h"

namespace NVumAI
{
// The AI framework: agents, planning and their per-frame update.
class CAISystem : public IAppSystem, public CSingle<CAISystem>
{
public:
    const char* GetName() const override { return "CAISystem"; }
};
} // namespace NVumAI
