#pragma once
#include "Base/AppSystem.h"

#include <string>

namespace NScenario
{
// Loads and runs scenarios.
class CScenarioManager : public IAppSystem, public CSingle<CScenarioManager>
{
public:
    const char* GetName() const override { return "CScenarioManager"; }

    // A scenario is active while one is loaded and playing; none is yet.
    bool IsScenarioActive() const { return false; }
    // The running scenario's populations file; false, name untouched, while
    // none runs.
    bool GetPopulationsFile(std::string& name) const
    {
        (void)name;
        return IsScenarioActive();
    }
};
} // namespace NScenario
