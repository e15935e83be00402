#include "Game/Effects/Effect.h"

void CEffect::Start()
{
    m_time = 0.0f;
    m_state = STATE_PLAYING;
}

void CEffect::Stop(bool immediate)
{
    if (immediate)
    {
        Signal(1);
        m_state = STATE_STOPPED;
        return;
    }
    if (m_state != STATE_PLAYING)
        return;
    if (m_time >= m_hold)
    {
        Signal(0);
        m_state = STATE_RELEASING;
        return;
    }
    m_state = STATE_HOLDING;
}

void CEffect::Signal(int32_t signal)
{
    // No component instances yet: nothing to pass the signal to.
    (void)signal;
}

void CEffect::Update(float frameTime)
{
    if (m_state == STATE_STOPPED)
        return;
    m_time += frameTime;
    // Without components a release ends at once; a hold ends at its time.
    if (m_state == STATE_RELEASING)
        m_state = STATE_STOPPED;
    else if (m_state == STATE_HOLDING && m_time >= m_hold)
        Stop(false);
}
