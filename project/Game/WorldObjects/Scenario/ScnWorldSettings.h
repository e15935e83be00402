#pragma once
#include "Game/World/GameObject.h"
#include "Game/World/Scenario/ScenarioObject.h"

#include <cstdint>

namespace NScenario
{
// Sets the world's time of day and weather when the scenario starts, and
// tells the population whether its periodic events run during it.
class CScnWorldSettings : public CGameObject, public IScenarioObject
{
public:
    GAMEOBJECT_IDENTITY("CScnWorldSettings", "NScenario::CScnWorldSettings", CGameObject)

    static constexpr uint32_t kPrecipitationKey = 0xAE06C80Au;
    static constexpr uint32_t kWindDirectionKey = 0xB7309270u;
    static constexpr uint32_t kPopulationEventsKey = 0x6CA60537u;

    void SetProperties(const CPropertyContainer& node) override;
    void OnScenarioStart() override;
    void OnScenarioStop() override {}

    float GetTimeOfDay() const { return m_timeOfDay; }
    float GetSeverity() const { return m_severity; }

private:
    float m_timeOfDay = 12.0f;
    float m_severity = 1.0f;
    float m_precipitation = 0.0f;
    float m_windDirection = 0.0f;
    int32_t m_reserve = 0;
};
} // namespace NScenario
