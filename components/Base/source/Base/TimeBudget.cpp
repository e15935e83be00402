/*
 * Converts a microsecond budget to counter ticks in Start; IsExhausted then deducts the ticks
 * elapsed since the previous call.
 */
#include "Base/TimeBudget.h"

#include "platform/System/Time.h"

void QueryCounterFrequency(int64_t& frequency) { frequency = NPlatform::QueryPerformanceFrequency(); }

void CTimeBudget::Start(int64_t microseconds)
{
    QueryCounterFrequency(m_frequency);
    m_last = NPlatform::QueryPerformanceCounter();
    // Multiplied before dividing to keep precision: 500 microseconds at 10000000 ticks per second
    // give 5000 ticks.
    m_remaining = microseconds * m_frequency / 1000000;
}

bool CTimeBudget::IsExhausted()
{
    const int64_t now = NPlatform::QueryPerformanceCounter();
    if (m_remaining > 0)
    {
        // A counter that went backwards ends the budget at once.
        if (now >= m_last)
            m_remaining -= now - m_last;
        else
            m_remaining = 0;
    }
    m_last = now;
    return m_remaining <= 0;
}
