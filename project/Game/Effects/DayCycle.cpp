#include "Game/Effects/DayCycle.h"

#include "Base/PropertyContainer.h"
#include "GameSystem/World/WorldTime.h"
#include "System/Weather.h"

#include <cmath>

CDayCycle::~CDayCycle()
{
    CWorldTime* time = CWorldTime::GetInstance();
    if (time && std::fabs(m_timeScale - 1.0f) < 1e-6f)
        time->timeScale = 1.0f;
    CWeather* weather = CWeather::GetInstance();
    if (weather && weather->severity != 1.0f)
        weather->SetSeverity(60.0f, 1.0f);
}

void CDayCycle::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetFloat(kSetTimeKey, m_setTime);
    node.GetFloat(kAddTimeKey, m_addTime);
    node.GetFloat(kSetWeatherTimeKey, m_setWeatherTime);
    node.GetFloat(kAddWeatherTimeKey, m_addWeatherTime);
    node.GetFloat(kTimeScaleKey, m_timeScale);
    node.GetFloat(kSeverityKey, m_severity);
    node.GetFloat(kSpareKey, m_spare);
    node.GetFloat(kTransitionTimeKey, m_transitionTime);
    CSendEvent::LoadAndSubscribe(m_applyEvents, kApplyEventsKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_pauseEvents, kPauseEventsKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_startEvents, kStartEventsKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_normalSpeedEvents, kNormalSpeedEventsKey, this, "", node);
}

bool CDayCycle::Update(float dt)
{
    (void)dt;
    return false;
}

void CDayCycle::HandleEvent(CEventChannel* channel, void* data)
{
    (void)data;
    if (m_applyEvents.Contains(channel))
        Apply();
    if (m_pauseEvents.Contains(channel))
        Pause();
    if (m_startEvents.Contains(channel))
        Start();
    if (m_normalSpeedEvents.Contains(channel))
        NormalSpeed();
}

void CDayCycle::Apply()
{
    if (CWorldTime* time = CWorldTime::GetInstance())
    {
        if (m_setTime != -1.0f)
        {
            time->timeOfDay = m_setTime;
            time->NormalizeDate();
            time->Advance();
        }
        if (m_addTime != -1.0f)
        {
            time->timeOfDay += m_addTime;
            time->NormalizeDate();
            time->Advance();
        }
        time->timeScale = m_timeScale;
    }
    CWeather* weather = CWeather::GetInstance();
    if (!weather)
        return;
    if (m_setWeatherTime != -1.0f)
        weather->weatherTime = m_setWeatherTime * kWeatherTimeUnit;
    if (m_addWeatherTime != -1.0f)
        weather->weatherTime += m_addWeatherTime * kWeatherTimeUnit;
    if (m_severity == -1.0f)
        return;
    if (m_transitionTime == 0.0f)
    {
        weather->severity = m_severity;
        weather->targetSeverity = m_severity;
        weather->severityTransition = false;
    }
    else if (m_transitionTime != -1.0f)
        weather->SetSeverity(m_transitionTime, m_severity);
}

void CDayCycle::Pause()
{
    if (CWorldTime* time = CWorldTime::GetInstance())
        time->running = false;
}

void CDayCycle::Start()
{
    if (CWorldTime* time = CWorldTime::GetInstance())
        time->running = true;
}

void CDayCycle::NormalSpeed()
{
    if (CWorldTime* time = CWorldTime::GetInstance())
        time->timeScale = 1.0f;
}
