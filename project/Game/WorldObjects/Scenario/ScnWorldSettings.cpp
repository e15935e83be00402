/*
 * Reads world settings from the properties and applies them in two stages. The population event
 * switch goes to the scenario manager as soon as the properties are read, while time of day and
 * weather wait in members until OnScenarioStart.
 */
#include "Game/WorldObjects/Scenario/ScnWorldSettings.h"

#include "Base/PropertyContainer.h"
#include "Game/World/Scenario/ScenarioManager.h"
#include "GameSystem/World/WorldTime.h"
#include "System/Weather.h"

namespace NScenario
{
void CScnWorldSettings::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetFloat(CPropertyContainer::MakeKey("time_of_day"), m_timeOfDay);
    node.GetFloat(CPropertyContainer::MakeKey("severity"), m_severity);
    node.GetFloat(kPrecipitationKey, m_precipitation);
    node.GetFloat(kWindDirectionKey, m_windDirection);
    node.GetInt(CPropertyContainer::MakeKey("reserve"), m_reserve);
    // Not kept: the last settings read decide, and a missing key clears it.
    bool populationEvents = false;
    node.GetBool(kPopulationEventsKey, populationEvents);
    if (CScenarioManager* scenarios = CScenarioManager::GetInstance())
        scenarios->SetWorldSettings(populationEvents);
    RegisterScenarioObject(GetSelfPointer(), this);
}

void CScnWorldSettings::OnScenarioStart()
{
    if (CWorldTime* time = CWorldTime::GetInstance())
    {
        time->timeOfDay = m_timeOfDay;
        // Runs after the new time of day is stored, so that the date is normalized from that
        // value.
        time->NormalizeDate();
    }
    CWeather* weather = CWeather::GetInstance();
    // The time of day has been applied by now, so a missing weather object skips just the weather.
    if (!weather)
        return;
    weather->StartAt(m_severity);
    weather->SetPrecipitationNow(m_precipitation);
    weather->SetWindDirection(m_windDirection);
}
} // namespace NScenario
