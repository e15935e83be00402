#pragma once
#include "Base/AppSystem.h"

#include <cstdint>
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
    // The loaded scenario's world setting (key 0x6ca60537): ambient animal
    // calls go on while it runs.
    static constexpr uint32_t kAmbientCallsKey = 0x6ca60537u;
    bool AllowsAmbientAnimalCalls() const { return true; }
    // The running scenario's clue flags: clues age, and entity clues may move
    // to a free spot.
    bool LetsClueTimePass() const { return true; }
    bool AllowsCluePositionSearch() const { return true; }
};
} // namespace NScenario
