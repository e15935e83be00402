#pragma once
#include "Game/World/Scenario/ScenarioObject.h"
#include "Game/WorldObjects/Triggers/ShapeTrigger.h"

namespace NScenario
{
// The world's shape trigger, switched on at the scenario's start (when
// enabled from start) and off at its stop.
class CScnShapeTrigger : public CShapeTrigger, public IScenarioObject
{
public:
    GAMEOBJECT_IDENTITY("CScnShapeTrigger", "NScenario::CScnShapeTrigger", CShapeTrigger)

    void SetProperties(const CPropertyContainer& node) override;
    void OnScenarioStart() override { SetEnabled(m_enabledFromStart); }
    void OnScenarioStop() override { SetEnabled(false); }

private:
    bool m_enabledFromStart = true;
};
} // namespace NScenario
