#pragma once
#include "Base/AppSystem.h"

namespace NScenario
{
// Loads and runs scenarios.
class CScenarioManager : public IAppSystem, public CSingle<CScenarioManager>
{
public:
    const char* GetName() const override { return "CScenarioManager"; }

    // A scenario is active while one is loaded and playing; none is yet.
    bool IsScenarioActive() const { return false; }
};
} // namespace NScenario
