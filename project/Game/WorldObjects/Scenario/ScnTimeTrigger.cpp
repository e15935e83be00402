/*
 * Counts up the frame time while running and sends the elapsed event once the set time is reached.
 * Start and stop events switch the counting through HandleEvent, and a scenario start resets it to
 * the configured initial state. Update does the counting and either starts over or stops.
 */
#include "Game/WorldObjects/Scenario/ScnTimeTrigger.h"

#include "Base/PropertyContainer.h"

namespace NScenario
{
CScnTimeTrigger::~CScnTimeTrigger()
{
    m_start.Unsubscribe(this);
    m_stop.Unsubscribe(this);
}

void CScnTimeTrigger::SetProperties(const CPropertyContainer& node)
{
    CGameObject::SetProperties(node);
    node.GetFloat(CPropertyContainer::MakeKey("time"), m_time);
    node.GetBool(CPropertyContainer::MakeKey("loop"), m_loop);
    node.GetBool(kRunningFromStartKey, m_runningFromStart);
    CSendEvent::LoadAndSubscribe(m_start, kStartEventKey, this, "", node);
    CSendEvent::LoadAndSubscribe(m_stop, kStopEventKey, this, "", node);
    CSendEvent::Load(m_elapsedEvent, kElapsedEventKey, "", node);
    m_elapsed = 0.0f;
    m_running = false;
    RegisterScenarioObject(GetSelfPointer(), this);
}

void CScnTimeTrigger::OnScenarioStart()
{
    m_elapsed = 0.0f;
    m_running = m_runningFromStart;
}

void CScnTimeTrigger::HandleEvent(CEventChannel* channel, void*)
{
    if (m_start.Contains(channel))
    {
        m_running = true;
        m_elapsed = 0.0f;
    }
    else if (m_stop.Contains(channel))
        m_running = false;
}

bool CScnTimeTrigger::Update(float dt)
{
    if (!m_running || m_time < 0.0f)
        return true;
    m_elapsed += dt;
    // The overshoot is dropped in a loop: with a time of 1.0 and steps of 0.4 it fires at 1.2 and
    // counts from 0 again.
    if (m_elapsed >= m_time)
    {
        m_elapsedEvent.Send(nullptr);
        if (m_loop)
            m_elapsed = 0.0f;
        else
            m_running = false;
    }
    return true;
}
} // namespace NScenario
